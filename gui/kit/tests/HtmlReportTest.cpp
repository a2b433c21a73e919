/*
 * Checks htmlReport byte for byte, and checks writeReportFile on disk. The page is kHead, then the
 * set table's rows, kBetween, the well table's rows and kTail. A column prints only when its
 * checked flag is set, and a non-empty dye filter keeps the heading row plus the rows whose Dye
 * cell matches. The shared strings keep the page's exact mix of CRLF and bare LF line ends.
 */
#include "gui/kit/HtmlReport.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A set grid of three columns and a well grid of two, as the views fill them.
ReportTable setGrid() {
    ReportTable t;
    // The last two rows test cell mapping. The empty Ct of Std 2 and the lone % both print as -,
    // and <50 is escaped to &lt;50.
    t.rows = {{"Set", "Dye", "Ct"}, {"Std 1", "FAM", "21.5"}, {"Std 2", "ROX", ""}, {"<50 copies", "FAM", "%"}};
    t.checked = {true, true, true};
    return t;
}

ReportTable wellGrid() {
    ReportTable t;
    t.rows = {{"Well", "Dye"}, {"A1", "FAM"}, {"B1", "ROX"}};
    t.checked = {true, true};
    return t;
}

const char* const kHead = "<html><body>\r\n<table width=100% border=\"1\" rules=all>\r\n";
// This string ends in a bare \n, unlike the other line ends, and the expected pages keep it that
// way.
const char* const kBetween = "</table>\r\n<br><br><table width=100% border=\"1\" rules=all>\n";
const char* const kTail = "</table>\r\n</body></html>\r\n";

TEST(HtmlReportTest, BothGridsByteForByte) {
    const std::string expected =
        std::string(kHead) +
        "<tr align=\"center\"><td>Set</td><td>Dye</td><td>Ct</td></tr>\r\n"
        "<tr align=\"center\"><td>Std 1</td><td>FAM</td><td>21.5</td></tr>\r\n"
        "<tr align=\"center\"><td>Std 2</td><td>ROX</td><td>-</td></tr>\r\n"
        "<tr align=\"center\"><td>&lt;50 copies</td><td>FAM</td><td>-</td></tr>\r\n" +
        kBetween +
        "<tr align=\"center\"><td>Well</td><td>Dye</td></tr>\r\n"
        "<tr align=\"center\"><td>A1</td><td>FAM</td></tr>\r\n"
        "<tr align=\"center\"><td>B1</td><td>ROX</td></tr>\r\n" +
        kTail;
    EXPECT_EQ(htmlReport(setGrid(), wellGrid(), ""), expected);
}

TEST(HtmlReportTest, DyeFilterKeepsHeadingAndMatchingRows) {
    ReportTable sets = setGrid();
    sets.checked = {true, false, true};  // the Dye column filters though it is not printed
    const std::string expected =
        std::string(kHead) +
        "<tr align=\"center\"><td>Set</td><td>Ct</td></tr>\r\n"
        "<tr align=\"center\"><td>Std 1</td><td>21.5</td></tr>\r\n"
        "<tr align=\"center\"><td>&lt;50 copies</td><td>-</td></tr>\r\n" +
        kBetween +
        "<tr align=\"center\"><td>Well</td><td>Dye</td></tr>\r\n"
        "<tr align=\"center\"><td>A1</td><td>FAM</td></tr>\r\n" +
        kTail;
    // With FAM, the ROX row of Std 2 is dropped. The well table is filtered the same way, which
    // leaves only A1 under its heading.
    EXPECT_EQ(htmlReport(sets, wellGrid(), "FAM"), expected);
}

TEST(HtmlReportTest, EdgeCases) {
    // Every well column unchecked: the kept rows are empty rows.
    ReportTable wells = wellGrid();
    wells.checked = {false, false};
    ReportTable noSets;
    const std::string page = htmlReport(noSets, wells, "");
    // An empty set table still emits its opening and closing tags. The three well rows come out
    // with no cells at all.
    EXPECT_EQ(page, std::string(kHead) + kBetween +
                        "<tr align=\"center\"></tr>\r\n<tr align=\"center\"></tr>\r\n<tr align=\"center\"></tr>\r\n" +
                        kTail);
    // "%" alone is "-", 5% stays; the other entities.
    ReportTable cells;
    cells.rows = {{"%", "5%", "a&b", "\"q\"", "x>y"}};
    cells.checked = {true, true, true, true, true};
    EXPECT_NE(htmlReport(cells, ReportTable(), "").find(
                  "<td>-</td><td>5%</td><td>a&amp;b</td><td>&quot;q&quot;</td><td>x&gt;y</td>"),
              std::string::npos);
    // A filter on a grid without a "Dye" heading keeps only the heading row.
    ReportTable nodye;
    nodye.rows = {{"Well"}, {"FAM"}};
    nodye.checked = {true};
    // The FAM row is dropped even though its only cell reads FAM, because without a Dye heading no
    // row after the first can match.
    EXPECT_EQ(htmlReport(ReportTable(), nodye, "FAM"),
              std::string(kHead) + kBetween + "<tr align=\"center\"><td>Well</td></tr>\r\n" + kTail);
}

class HtmlReportFileTest : public kvtest::TempDirTest {};

TEST_F(HtmlReportFileTest, MissingFoldersAreMadeAndASecondReportReplacesTheFirst) {
    const std::string path = dir() + "/data/LM_HTML_REPORT/index.html";
    ASSERT_TRUE(writeReportFile(path, "first"));
    EXPECT_EQ(kvtest::readFile(path), "first");
    ASSERT_TRUE(writeReportFile(path, "second"));
    EXPECT_EQ(kvtest::readFile(path), "second");
    // A folder that cannot be made: false, nothing written.
    kvtest::writeFile(dir() + "/plain", "x");
    std::string why;
    // A regular file stands where a folder must be made, so making the folders fails and the
    // reason string is filled in.
    EXPECT_FALSE(writeReportFile(dir() + "/plain/sub/index.html", "x", &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
