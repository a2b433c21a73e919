/*
 * Builds the one QApplication all window tests share, on the offscreen platform with 96 DPI, no
 * scaling, the Fusion style and DejaVu Sans at 8 points, so pixel measurements repeat from run to
 * run. It also provides helpers that pump events until a condition holds, save images as PNGs
 * named after the running test, and locate or count a colour in an image within a per-channel
 * tolerance. OffscreenTest::SetUp creates the application on first use and installs fake seams for
 * each test. TearDown removes the seams before the temporary directory goes.
 */
#include "ui/testing/Offscreen.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#ifndef KV_TEST_OUTPUT_DIR
#define KV_TEST_OUTPUT_DIR "test-output"
#endif

namespace kvui::testing {

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";
const char* const kFonts[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                              "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};

// QApplication keeps references to argc and argv, so they must outlive it; hence these statics.
int g_argc = 1;
char g_arg0[] = "kvtest";
char* g_argv[] = {g_arg0, nullptr};

// Returns "Suite.Test", or "test" when no test is running.
std::string testName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return "test";
    std::string n = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : n)
        if (c == '/') c = '_';  // parameterised names
    return n;
}

// Ends the application after the last test, so Qt frees what it holds.
class AppEnd : public ::testing::Environment {
public:
    // Deleting the application in the global environment's teardown runs after the last test.
    void TearDown() override { delete QCoreApplication::instance(); }
};

int channelOf(QRgb p, int which) { return which == 0 ? qRed(p) : which == 1 ? qGreen(p) : qBlue(p); }

}  // namespace

QApplication* offscreenApp() {
    // Later calls reuse the application made by the first call.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    // The environment must be set before QApplication is constructed for the platform, DPI and
    // scaling settings to take effect.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    unsetenv("QT_SCALE_FACTOR");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    unsetenv("QT_STYLE_OVERRIDE");
    auto* app = new QApplication(g_argc, g_argv);
    ::testing::AddGlobalTestEnvironment(new AppEnd);  // ends it after the last test
    // Failure is reported only if none of the fonts could be loaded.
    bool loaded = false;
    for (const char* f : kFonts)
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(kFontDir) + QString::fromLatin1(f)) >= 0)
            loaded = true;
    if (!loaded) ADD_FAILURE() << "the DejaVu fonts (fonts-dejavu-core) are not in " << kFontDir;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    // NoFontMerging keeps Qt from borrowing glyphs from other fonts, which would change text
    // widths.
    font.setStyleStrategy(QFont::NoFontMerging);
    QApplication::setFont(font);
    QApplication::setPalette(QApplication::style()->standardPalette());
    return app;
}

bool waitFor(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        // The condition is checked after each round of events, so it gets at least one check even
        // when the limit has already passed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
        if (deadline.hasExpired()) return false;
    }
}

std::string testOutputDir() {
    const char* v = std::getenv("KV_TEST_OUTPUT_DIR");
    // A non-empty KV_TEST_OUTPUT_DIR environment variable overrides the compiled default; the
    // folder is created if it is missing.
    std::string dir = v && *v ? v : KV_TEST_OUTPUT_DIR;
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

std::string savePng(const QImage& image, const std::string& name) {
    // With output folder "out", this gives "out/WindowKitTest.GrabAndProbe-window.png". An empty
    // string is returned if the save fails.
    std::string path = testOutputDir() + "/" + testName() + (name.empty() ? "" : "-" + name) + ".png";
    return image.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

std::string grabPng(QWidget* widget, const std::string& name, QImage* image) {
    // Converting to RGB32 drops alpha, so pixel comparisons see colour only.
    QImage img = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image) *image = img;
    return savePng(img, name);
}

// Red, green and blue must each lie within `tolerance`; alpha is ignored.
bool colourMatches(QRgb pixel, const QColor& colour, int tolerance) {
    QRgb c = colour.rgb();
    for (int k = 0; k < 3; ++k)
        if (std::abs(channelOf(pixel, k) - channelOf(c, k)) > tolerance) return false;
    return true;
}

QRect findColour(const QImage& image, const QColor& colour, int tolerance, const QRect& area) {
    // A null area means the whole image; any other area is clipped to the image.
    QRect a = area.isNull() ? image.rect() : area.intersected(image.rect());
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (colourMatches(image.pixel(x, y), colour, tolerance)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // Returns the bounding box of all matches, which may include pixels that do not match. Red
    // patches at (8,4) and (40,30)–(42,32) with tolerance 3 give (8,4)–(42,32). When nothing
    // matches, the result is a null rectangle.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

int countColour(const QImage& image, const QColor& colour, int tolerance, const QRect& area) {
    QRect a = area.isNull() ? image.rect() : area.intersected(image.rect());
    int n = 0;
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (colourMatches(image.pixel(x, y), colour, tolerance)) ++n;
    return n;
}

void OffscreenTest::SetUp() {
    // The temporary directory is set up first, then the application, then the seams.
    kvtest::TempDirTest::SetUp();
    offscreenApp();
    // Pictures put on the clipboard go to the output folder as
    // "<Suite>.<Test>-clipboard-<n>.png".
    const std::string name = testName();
    fake.ui->setImageFiles(
        [name](int n) { return testOutputDir() + "/" + name + "-clipboard-" + std::to_string(n) + ".png"; });
    seams_ = std::make_unique<kvui::ScopedSeams>(fake.set());
}

void OffscreenTest::TearDown() {
    // The seams are removed before the temporary directory is torn down.
    seams_.reset();
    kvtest::TempDirTest::TearDown();
}

}  // namespace kvui::testing
