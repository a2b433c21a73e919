// The fixture of window tests: one QApplication per test program on the
// offscreen platform, a fixed 96 dpi, the Fusion style and the DejaVu fonts
// (Debian fonts-dejavu-core, loaded from /usr/share/fonts/truetype/dejavu/;
// DejaVu Sans 8 pt is the application font; the dialogs laid out in dialog
// units take kvui::dialogFont, DejaVu Sans Condensed of fonts-dejavu-extra),
// so pictures come out the same on every machine; fake seams installed, so
// no test blocks on a modal box. ui/testing/LayoutWalker.h checks that a
// window's controls lie inside it and their captions fit them.
//
// Pictures are written as PNG to the test output folder: KV_TEST_OUTPUT_DIR
// when set, else "<build folder>/test-output" (build/test/test-output for the
// test build), named "<Suite>.<Test>.png" or "<Suite>.<Test>-<name>.png";
// pictures put on the (fake) clipboard as "<Suite>.<Test>-clipboard-<n>.png".
#pragma once

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <string>

class QApplication;
class QWidget;

namespace kvui::testing {

// The test program's application (made at the first call).
QApplication* offscreenApp();

// Serves events until `done` answers true (true) or `limitMs` has passed
// (false). The limit only guards against a hang.
bool waitFor(const std::function<bool()>& done, int limitMs = 20000);

std::string testOutputDir();
// Writes the image as "<Suite>.<Test>[-name].png" in the output folder;
// returns the path ("" on failure).
std::string savePng(const QImage& image, const std::string& name = std::string());
// Renders the widget (and its children) and writes it as above; `image`,
// when given, receives the picture.
std::string grabPng(QWidget* widget, const std::string& name = std::string(), QImage* image = nullptr);

// Pixel probes. A pixel matches when each of its red, green and blue parts
// is within `tolerance` of the colour's.
bool colourMatches(QRgb pixel, const QColor& colour, int tolerance = 0);
// The bounding rectangle of the matching pixels of `area` (the whole image
// when null); a null rectangle when none matches.
QRect findColour(const QImage& image, const QColor& colour, int tolerance = 0, const QRect& area = QRect());
// The number of matching pixels in `area` (the whole image when null).
int countColour(const QImage& image, const QColor& colour, int tolerance = 0, const QRect& area = QRect());

class OffscreenTest : public kvtest::TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    kvui::FakeSeams fake;

private:
    std::unique_ptr<kvui::ScopedSeams> seams_;
};

}  // namespace kvui::testing
