// Shared pieces of the graph control's tests: a control of 400 x 300 pixels,
// calls by dispatch id, graphs filled from literal reads, a recorder of
// events and painting into an image at 96 dpi.
#pragma once

#include "controls/Curvex/TableShorthands.h"
#include "controls/Curvex/CurvexGraphCtrl.h"
#include "ui/testing/Offscreen.h"

#include <QImage>
#include <QPainter>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace gtest_graph {

using curvex::CCurvexGraphCtrl;
using kvctl::Variant;

// One set of shorthands for every fixture, so that tests using several
// fixtures' namespaces see the same functions.
using curvex::tables::B;
using curvex::tables::F;
using curvex::tables::L;
using curvex::tables::S;

inline QImage paint(CCurvexGraphCtrl& c, int dpi = 96, QColor fill = Qt::magenta) {
    QImage img(c.size(), QImage::Format_RGB32);
    img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    img.fill(fill);
    QPainter p(&img);
    c.draw(p, c.rect(), c.rect());
    return img;
}

class GraphCtlTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        ctl = std::make_unique<CCurvexGraphCtrl>();
        ctl->resize(400, 300);
        for (const auto& e : CCurvexGraphCtrl::events().events()) {
            std::string name = e.name;
            ctl->connect(e.id, [this, name](const kvctl::Args& a) {
                events.push_back(a.empty() ? name : name + " " + std::to_string(a[0].i));
            });
        }
    }
    void TearDown() override {
        ctl.reset();
        OffscreenTest::TearDown();
    }

    // A graph of the given reads at x = base + i * scaleX.
    curvex::Graph& addGraph(const std::string& key, uint32_t colour, std::initializer_list<float> reads,
                            float base = 1.0f, float scaleX = 1.0f) {
        std::vector<float> v(reads);
        return addGraph(key, colour, v, base, scaleX);
    }
    curvex::Graph& addGraph(const std::string& key, uint32_t colour, const std::vector<float>& reads, float base = 1.0f,
                            float scaleX = 1.0f) {
        ctl->graphList.addGraph(key, colour, int32_t(reads.size()), base, scaleX, 0);
        curvex::Graph& g = *ctl->graphList.findGraph(key);
        for (std::size_t i = 0; i < reads.size(); ++i) g.well.setRead(std::ptrdiff_t(i), reads[i]);
        return g;
    }

    kvctl::HRESULT put(int id, kvctl::Args args) {
        return ctl->invoke(id, kvctl::InvokeKind::PropPut, args);
    }
    Variant get(int id, kvctl::Args args = {}) {
        Variant out;
        std::string error;
        EXPECT_EQ(ctl->invoke(id, kvctl::InvokeKind::PropGet, args, &out, &error), kvctl::S_OK) << id << ": " << error;
        return out;
    }
    const curvex::Scale& primary() const { return ctl->scaleArray.at(ctl->scaleArray.primaryIndex); }

    std::unique_ptr<CCurvexGraphCtrl> ctl;
    std::vector<std::string> events;
};

}  // namespace gtest_graph
