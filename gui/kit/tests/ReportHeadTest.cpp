/*
 * Tests the report helpers. InsertReportHead puts text right after a page's opening html-body line
 * ending in CRLF. SpaceBackslashes adds a blank after each backslash. DotFileName and SaveColorDot
 * name and write one-pixel JPEG colour dots. RemovePrintedReport deletes only the program's own
 * report folder. The fixture sets KV_APP_DIR to the test folder for each test and unsets it
 * afterwards.
 */
#include "gui/kit/HtmlReport.h"

#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class ReportHeadTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }
};

TEST_F(ReportHeadTest, TheHeadGoesRightAfterThePagesOwnHead) {
    const std::string page = dir() + "/run1.html";
    kvtest::writeFile(page, "<html><body>\r\n<table></table>\r\n</body></html>\r\n");
    ASSERT_TRUE(InsertReportHead(page, "<p>head</p>\r\n"));
    EXPECT_EQ(kvtest::readFile(page), "<html><body>\r\n<p>head</p>\r\n<table></table>\r\n</body></html>\r\n");

    // Without the head (a short page among them) the page stays as it was.
    for (const std::string& text : {std::string("<html><body>\n<table></table>"), std::string("<html>"),
                                   std::string()}) {
        kvtest::writeFile(page, text);
        // A page that does not start with the CRLF head, including the LF-only one, is refused and
        // left byte for byte.
        EXPECT_FALSE(InsertReportHead(page, "<p>head</p>")) << text;
        EXPECT_EQ(kvtest::readFile(page), text);
    }
    EXPECT_FALSE(InsertReportHead(dir() + "/missing.html", "<p>head</p>"));
    // Inserting into a missing page does not create it.
    EXPECT_FALSE(fs::exists(dir() + "/missing.html"));

    EXPECT_EQ(SpaceBackslashes("C:\\data\\a.tad"), "C:\\ data\\ a.tad");
    EXPECT_EQ(SpaceBackslashes("/home/u/a.tad"), "/home/u/a.tad");
}

TEST_F(ReportHeadTest, ColourDotsAreOnePixelJpegsNamedRedGreenBlue) {
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("jpg"));
    // Colours are kept blue-green-red: 0x0000FF is red.
    EXPECT_EQ(DotFileName(0x0000FF), "dot_FF0000.jpg");
    // The three byte pairs are reversed, so 12 34 56 becomes 563412.
    EXPECT_EQ(DotFileName(0x123456), "dot_563412.jpg");
    const std::string folder = dir() + "/";
    ASSERT_EQ(SaveColorDot(folder, 0x0000FF), "dot_FF0000.jpg");
    const std::string bytes = kvtest::readFile(folder + "dot_FF0000.jpg");
    ASSERT_GT(bytes.size(), 3u);
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");  // a JPEG stream
    QImage dot;
    ASSERT_TRUE(dot.load(QString::fromStdString(folder + "dot_FF0000.jpg"), "JPG"));
    EXPECT_EQ(dot.size(), QSize(1, 1));
    // JPEG is lossy, so the pixel is compared with a tolerance of 8.
    EXPECT_TRUE(kvui::testing::colourMatches(dot.pixel(0, 0), QColor(255, 0, 0), 8));
    // A second group of that colour shares the file.
    EXPECT_EQ(SaveColorDot(folder, 0x0000FF), "dot_FF0000.jpg");
    // A folder that does not exist yields an empty name.
    EXPECT_EQ(SaveColorDot(dir() + "/missing/", 0x0000FF), "");
}

TEST_F(ReportHeadTest, OnlyTheProgramsOwnReportFolderIsRemoved) {
    const std::string own = dir() + "/data/LM_HTML_REPORT";
    const std::string elsewhere = dir() + "/reports";
    fs::create_directories(own);
    fs::create_directories(elsewhere);
    kvtest::writeFile(elsewhere + "/keep.txt", "x");
    kvtest::writeFile(own + "/index.html", "page");
    fs::create_directory_symlink(elsewhere, own + "/link");

    // A report path outside the own folder is refused, and nothing there is touched.
    EXPECT_FALSE(RemovePrintedReport(elsewhere + "/index.html"));
    EXPECT_TRUE(fs::exists(elsewhere + "/keep.txt"));
    EXPECT_TRUE(RemovePrintedReport(own + "/index.html"));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(elsewhere + "/keep.txt"));  // the link inside was not followed

    // The report folder as a link to another folder is not removed.
    fs::create_directory_symlink(elsewhere, own);
    // The own folder is now itself a link, so removal is refused and the linked folder keeps its
    // file.
    EXPECT_FALSE(RemovePrintedReport(own + "/index.html"));
    EXPECT_TRUE(fs::exists(elsewhere + "/keep.txt"));
}

}  // namespace
