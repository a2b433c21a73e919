// Shared pieces of the plate control's tests: a control of 400 x 300 pixels
// after a reset, a recorder of its events, and painting into an image.
#pragma once

#include "controls/Wellmap/WellmapCtrl.h"
#include "ui/testing/Offscreen.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

namespace wmtest {

using wellmap::CWellmapCtrl;

// Every event as "Name" or "Name arg".
struct EventLog {
    std::vector<std::string> lines;
    void attach(CWellmapCtrl& c) {
        for (const auto& e : CWellmapCtrl::events().events()) {
            std::string name = e.name;
            c.connect(e.id, [this, name](const kvctl::Args& a) {
                lines.push_back(a.empty() ? name : name + " " + std::to_string(a[0].i));
            });
        }
    }
    void clear() { lines.clear(); }
};

// Paints the control into an image of its size at `dpi`.
inline QImage paint(CWellmapCtrl& c, int dpi = 96) {
    QImage img(c.size(), QImage::Format_RGB32);
    img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    img.fill(Qt::magenta);
    QPainter p(&img);
    c.draw(p, c.rect(), c.rect());
    return img;
}

// The centre of well (i, j) by the rule the paint places wells with.
inline QPoint centre(const CWellmapCtrl& c, int i, int j) {
    const auto& L = c.layout();
    return QPoint(wellmap::roundHalfAway((j + 0.5) * L.cellWidth + L.wellsLeft),
                  wellmap::roundHalfAway((i + 0.5) * L.cellHeight + L.wellsTop));
}

class WellmapTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        ctl = std::make_unique<CWellmapCtrl>();
        ctl->resetState();
        ctl->resize(400, 300);
        log.attach(*ctl);
    }
    void TearDown() override {
        ctl.reset();
        OffscreenTest::TearDown();
    }
    // A move over and a press on the point (after a paint for the layout).
    void moveTo(QPoint p, unsigned flags = 0) { ctl->onMouseMove(p.x(), p.y(), flags); }
    void press(QPoint p, unsigned flags = 0) {
        ctl->onMouseMove(p.x(), p.y(), flags);
        ctl->onLButtonDown(p.x(), p.y(), flags | wellmap::MK_LBUTTON);
    }

    std::unique_ptr<CWellmapCtrl> ctl;
    EventLog log;
};

}  // namespace wmtest
