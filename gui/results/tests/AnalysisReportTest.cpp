// The analysis window's HTML report: its head in both analysis types, the
// pictures and colour dots beside the page, the failures and printing.
#include "analysis/AnalSet.h"
#include "analysis/AnalysisGroup.h"
#include "analysis/AnalysisGroupSet.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/DialogPrintForm.h"
#include "gui/results/DialogAnalysisOutput.h"
#include "gui/results/tests/AnalysisWindowFixture.h"
#include "gui/results/tests/ReportTestKit.h"
#include "gui/shell/SlotTable.h"

#include <QImage>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using analysistest::AnalysisWindowTest;
namespace fs = std::filesystem;

// kStyle opens every expected head: the style block, then the outer table that the rows below
// fill.
const char* const kStyle =
    "<style type=\"text/css\">"
    "body {font:11px arial; margin-left: 3%; margin-right: 3%; }"
    "td {font:11px arial;}"
    "</style>\n"
    "<table frame=void width=100% rules=none>";
// kNote ends every head, after the groups table or the expression line.
const char* const kNote =
    "<table width=100% frame=all rules=none>"
    "<tr><td>Note</td>"
    "</tr></table><br><br>\r\n";

// The head down to the graph, written here from the report's line list.
std::string headTop(const std::string& base, const std::string& user, const std::string& dataFile,
                    const std::string& plate, const std::string& graphSize) {
    return std::string(kStyle) + "<tr><td>User:" + user + "<br></td></tr><tr><td></td></tr>\r\n" +
           "<tr><td>Data File:" + dataFile + "<br></td></tr>\r\n" +
           "<tr><td align=\"center\"><img src=\"" + base + "_files/plate.bmp\"></td></tr>\r\n" +
           "<tr><td align=\"center\">Dye: FAM (X Axis) ROX (Y Axis)<br></td></tr>\r\n" +
           "<tr><td align=\"center\">Plate: " + plate + "<br></td></tr>\r\n" +
           "<tr><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n" +
           "<tr><td align=\"center\"><img src=\"" + base + "_files/graph.bmp\"" + graphSize + "></td></tr>\r\n";
}

std::string groupRow(const std::string& base, const std::string& rgb, const std::string& name, int count) {
    // The dot picture of a group is named after its colour as six hex digits and is shown at 50 x
    // 15. The count is the group's number of points.
    return "  <tr align=\"center\">\n    <td width=\"1px\"><img src=\"" + base + "_files/dot_" + rgb +
           ".jpg\" height=15 width=50/></td>\n    <td>" + name + "</td>\n    <td>" + std::to_string(count) +
           "</td>\n  </tr>\n";
}

std::string genoHead(const std::string& top, const std::string& rows) {
    // The genotyping head adds the graph's caption, then a groups table of Color, Group Name and
    // Group Size, then the note.
    return top + "<tr><td align=\"center\">C(T) Analysis Graph<br></td></tr>\r\n" + "</table><br><br>\r\n" +
           "<table width=70% frame=all rules=all>\r\n" +
           "<tr align=\"center\"><td width=\"1px\">Color</td><td>Group Name</td><td>Group Size</td></tr>\r\n" +
           rows + "</table><br><br>\r\n" + kNote;
}

std::string exprHead(const std::string& top) {
    // The expression head has no groups table, only the "Gene Expression" line and the note,
    // written with its tags exactly as the report writes them.
    return top + "</tr><tr><td align=\"center\">Gene Expression<br>\r\n" + "</td></tr></table><br><br>\r\n" + kNote;
}

class AnalysisReportTest : public AnalysisWindowTest {
protected:
    // Each test starts from an 8 x 12 run named "Plate 1", in genotyping with FAM as dye X (0) and
    // ROX as dye Y (1), and with a group set and list ready. The scatter and bars get fixed sizes,
    // so the head's width and height attributes can be predicted. KV_APP_DIR points at the test
    // folder.
    void SetUp() override {
        AnalysisWindowTest::SetUp();
        theSlotTable().reset();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvrunkit::SyntheticRunSpec setup = analysistest::smallSpec();
        setup.rows = 8;
        setup.columns = 12;
        makeRun(setup);
        plate().setPlateName("Plate 1");
        openAnalysis();
        ASSERT_EQ(ana->m_display.analysisType, 0);
        ASSERT_EQ(ana->m_update.dyeX, 0);
        ASSERT_EQ(ana->m_update.dyeY, 1);
        ASSERT_NE(ana->m_pGroupSet, nullptr);
        ASSERT_GE(ana->GroupList(), 0);
        ana->m_pScatter->widget()->resize(300, 200);
        ana->m_pBars->widget()->resize(500, 180);
        theSlotTable().userName = "Bob";
        curSlot().dataRecord.path = "C:\\data\\a.tad";
    }
    // The slot table and KV_APP_DIR are restored before the base fixture tears down.
    void TearDown() override {
        theSlotTable().reset();
        unsetenv("KV_APP_DIR");
        AnalysisWindowTest::TearDown();
    }
    // The group gets no foci, so it holds no points unless a test sets them.
    void addGroup(const std::string& key, const std::string& name, int colour) {
        AnalysisGroup g;
        g.setKey(key);
        g.setName(name);
        g.setColorIndex(colour);
        ana->m_pGroupSet->addGroup(ana->GroupList(), g);
    }
    void answerExport(const std::string& file, std::function<void(const std::string&)> edit = {}) {
        // The next export dialog is answered with file. The page text goes into written, and edit,
        // when given, can change the file.
        reporttest::answerExport(*fake.ui, file, written, std::move(edit));
    }
    std::vector<std::string> messages() { return reporttest::messages(*fake.ui); }
    std::string written;
};

TEST_F(AnalysisReportTest, HeadsOfBothAnalysisTypesWithEscapedNames) {
    // Palette colours 0 and 1 are pure red and pure green; the ellipses are
    // not drawn, so no group holds a point.
    addGroup("internal_0", "AA", 0);
    addGroup("internal_1", "B<b>", 1);
    addGroup("internal_2", "CC", 0);
    // Both colour-0 groups give red rows, and the name "B<b>" is escaped in its cell.
    const std::string rows = groupRow("run1", "FF0000", "AA", 0) + groupRow("run1", "00FF00", "B&lt;b&gt;", 0) +
                             groupRow("run1", "FF0000", "CC", 0);
    EXPECT_EQ(ana->ReportHead("run1"),
              genoHead(headTop("run1", "Bob", "C:\\ data\\ a.tad", "Plate 1", "width=300 height=200"), rows));

    // Expression: no groups table, the bar graph's size; Graph Only writes
    // the width as 620.
    pane().m_analysisType->setCurrentIndex(1);
    ana->OnAnalysisTypeChange();
    ASSERT_EQ(ana->m_display.analysisType, 1);
    ana->m_pBars->widget()->resize(500, 180);
    ana->m_display.setGraphOnly(false);
    EXPECT_EQ(ana->ReportHead("run1"),
              exprHead(headTop("run1", "Bob", "C:\\ data\\ a.tad", "Plate 1", "width=500 height=180")));
    // In Graph Only the head gives the width as 620, even though the widget was resized back to
    // 500. Outside it, the widget's own 500 x 180 is used.
    ana->m_display.setGraphOnly(true);
    ana->m_pBars->widget()->resize(500, 180);  // the pane's layout changed it
    EXPECT_EQ(ana->ReportHead("run1"),
              exprHead(headTop("run1", "Bob", "C:\\ data\\ a.tad", "Plate 1", "width=620 height=180")));

    // Texts of the user, the file and the plate escaped, the base name in
    // src too; a path without backslashes unchanged.
    theSlotTable().userName = "<Bob & co>";
    curSlot().dataRecord.path = "/data/\"x\".tad";
    run().getConfig().plate().setPlateName("P<1>");
    // The base name "r<1" is escaped in the picture paths too.
    EXPECT_EQ(ana->ReportHead("r<1"), exprHead(headTop("r&lt;1", "&lt;Bob &amp; co&gt;", "/data/&quot;x&quot;.tad",
                                                       "P&lt;1&gt;", "width=620 height=180")));
}

TEST_F(AnalysisReportTest, GroupSizesAreTheScatterPointsInsideTheirEllipses) {
    // One ellipse around the whole scatter, one far off it.
    const auto circle = [this](const std::string& name, int colour, float x, float r) {
        // Both foci at (x, x) and a distance sum of 2r make the ellipse a circle of radius r
        // around that point.
        AnalysisGroup g;
        g.setName(name);
        g.setColorIndex(colour);
        g.setFocus1X(x);
        g.setFocus1Y(x);
        g.setFocus2X(x);
        g.setFocus2Y(x);
        g.setSumDist(2.0f * r);
        ana->m_pGroupSet->addGroup(ana->GroupList(), g);
    };
    // A radius of 1e6 holds every scatter point; a radius of 1 around -1e5 holds none.
    circle("All", 2, 0.0f, 1.0e6f);
    circle("None", 3, -1.0e5f, 1.0f);
    // Group sizes come from drawing the ellipses. Without this call, both sizes would be 0, as in
    // the first test.
    ana->DrawGroupEllipses();
    // Every well of the 8 x 12 plate holds both dyes: 96 points.
    const std::string rows = groupRow("run1", "0000FF", "All", 96) + groupRow("run1", "FFAA00", "None", 0);
    EXPECT_EQ(ana->ReportHead("run1"),
              genoHead(headTop("run1", "Bob", "C:\\ data\\ a.tad", "Plate 1", "width=300 height=200"), rows));
}

TEST_F(AnalysisReportTest, SavedReportHasItsPicturesAndOneDotPerColour) {
    addGroup("internal_0", "AA", 0);
    addGroup("internal_1", "BB", 1);
    addGroup("internal_2", "CC", 0);
    answerExport(dir() + "/run1.html");
    EXPECT_TRUE(ana->PrintHtmlReport(0));
    EXPECT_TRUE(messages().empty());
    // The saved page is written's first 14 characters, then the head, then the rest of written, so
    // the head is inserted straight after the opening tags.
    ASSERT_EQ(written.substr(0, 14), "<html><body>\r\n");
    const std::string rows =
        groupRow("run1", "FF0000", "AA", 0) + groupRow("run1", "00FF00", "BB", 0) + groupRow("run1", "FF0000", "CC", 0);
    const std::string page = kvtest::readFile(dir() + "/run1.html");
    EXPECT_EQ(page, "<html><body>\r\n" +
                        genoHead(headTop("run1", "Bob", "C:\\ data\\ a.tad", "Plate 1", "width=300 height=200"), rows) +
                        written.substr(14));
    EXPECT_EQ(page.substr(page.size() - 16), "</body></html>\r\n");

    const std::string files = dir() + "/run1_files/";
    QImage graph, plate, red, green;
    ASSERT_TRUE(graph.load(QString::fromStdString(files + "graph.bmp"), "BMP"));
    // The scatter is saved at its widget size.
    EXPECT_EQ(graph.size(), QSize(300, 200));
    // 9 x 13 square cells in 240 x 160: 160 / 9 = 17 against 240 / 13 = 18,
    // cells of 17, 13 x 17 = 221 wide, the height kept.
    ASSERT_TRUE(plate.load(QString::fromStdString(files + "plate.bmp"), "BMP"));
    EXPECT_EQ(plate.size(), QSize(221, 160));
    // One file per colour: two groups of red share theirs.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(files)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dot_00FF00.jpg", "dot_FF0000.jpg", "graph.bmp", "plate.bmp"}));
    ASSERT_TRUE(red.load(QString::fromStdString(files + "dot_FF0000.jpg"), "JPG"));
    // Each dot file is a single pixel. Because JPG loses precision, its colour is checked within a
    // margin (at least 250, at most 5).
    ASSERT_EQ(red.size(), QSize(1, 1));
    const QColor r = red.pixelColor(0, 0);
    EXPECT_GE(r.red(), 250);
    EXPECT_LE(r.green(), 5);
    EXPECT_LE(r.blue(), 5);
    ASSERT_TRUE(green.load(QString::fromStdString(files + "dot_00FF00.jpg"), "JPG"));
    EXPECT_GE(green.pixelColor(0, 0).green(), 250);
    EXPECT_LE(green.pixelColor(0, 0).red(), 5);

    // Expression writes the bar graph at its window size and no dots.
    pane().m_analysisType->setCurrentIndex(1);
    ana->OnAnalysisTypeChange();
    // The expression report saves the bars at 500 x 180 and no dot files, since it has no groups
    // table.
    ana->m_pBars->widget()->resize(500, 180);
    answerExport(dir() + "/run2.html");
    EXPECT_TRUE(ana->PrintHtmlReport(0));
    ASSERT_TRUE(graph.load(QString::fromStdString(dir() + "/run2_files/graph.bmp"), "BMP"));
    EXPECT_EQ(graph.size(), QSize(500, 180));
    EXPECT_FALSE(fs::exists(dir() + "/run2_files/dot_FF0000.jpg"));
    EXPECT_NE(kvtest::readFile(dir() + "/run2.html").find("Gene Expression"), std::string::npos);
}

TEST_F(AnalysisReportTest, ThePrintedReportShowsItsGraphDotsAndTheViewsRows) {
    // A group around the whole scatter, and every well and set shown in
    // the tables.
    AnalysisGroup all;
    all.setName("All");
    all.setColorIndex(1);
    // A distance sum of 2e6 around the default foci makes a circle that takes in the whole
    // scatter, so the group's row has points.
    all.setSumDist(2.0e6f);
    ana->m_pGroupSet->addGroup(ana->GroupList(), all);
    ana->DrawGroupEllipses();
    // Show All puts every well and set into the output tables, which the page must then repeat.
    ana->m_pOutput->m_showAll->click();
    const std::string pdf = dir() + "/out.pdf";
    reporttest::PrintedPage page;
    bool printed = false;
    answerExport("");
    reporttest::answerPrintFormPainted(*fake.ui, pdf, page, printed);
    EXPECT_TRUE(ana->PrintHtmlReport(0));
    ASSERT_TRUE(printed);
    kvui::testing::savePng(page.image);
    // The print form shows every picture of the page too.
    EXPECT_EQ(page.inForm, reporttest::pictureNames(page));

    // The scatter (300 x 200, its points dark) and the plate where the page
    // places them; the group's green dot in the groups table.
    for (const char* picture : {"index_files/graph.bmp", "index_files/plate.bmp"})
        EXPECT_GT(reporttest::shownShare(page, picture), 0.95) << picture;
    const QRect graph = page.pictures["index_files/graph.bmp"];
    EXPECT_EQ(graph.size(), QSize(300, 200));
    // More than 10 near-black pixels (tolerance 40) inside the graph's rectangle show the
    // scatter's points were drawn.
    EXPECT_GT(kvui::testing::countColour(page.image, Qt::black, 40, graph), 10);
    const QRect dot = page.pictures["index_files/dot_00FF00.jpg"];
    EXPECT_EQ(dot.size(), QSize(50, 15));
    // At least 50 x 15 x 9 / 10 = 675 of the dot's 750 pixels must be pure green within tolerance
    // 8.
    EXPECT_GT(kvui::testing::countColour(page.image, QColor(0, 255, 0), 8, dot), 50 * 15 * 9 / 10);

    // The groups table, then the view's two tables row by row.
    ASSERT_GE(page.tables.size(), 3u);
    const std::vector<std::vector<std::string>> wells = reporttest::gridRows(*ana->m_pOutWellGrid);
    EXPECT_GT(wells.size(), 12u);
    EXPECT_EQ(page.tables[page.tables.size() - 2], reporttest::gridRows(*ana->m_pOutGroupGrid));
    EXPECT_EQ(page.tables.back(), wells);
    EXPECT_EQ(page.text.find("&nbsp"), std::string::npos);
}

TEST_F(AnalysisReportTest, FailuresNameTheFileAndLeaveThePage) {
    addGroup("internal_0", "AA", 0);
    // The message names the full path, followed by two spaces before "HTML report".
    const auto message = [this](const std::string& file) {
        return "Error saving " + dir() + file + ";  HTML report may be incomplete";
    };
    // A page without its head.
    answerExport(dir() + "/run1.html", [](const std::string& page) { kvtest::writeFile(page, "<html>\r\nmine"); });
    EXPECT_FALSE(ana->PrintHtmlReport(0));
    EXPECT_EQ(messages(), std::vector<std::string>{message("/run1.html")});
    EXPECT_EQ(kvtest::readFile(dir() + "/run1.html"), "<html>\r\nmine");
    EXPECT_FALSE(fs::exists(dir() + "/run1_files/dot_FF0000.jpg"));

    // A picture or a dot that cannot be saved (a folder in its place).
    struct Case {
        const char* page;
        const char* blocked;
    };
    const Case cases[] = {
        {"/run2.html", "/run2_files/graph.bmp"},
        {"/run3.html", "/run3_files/plate.bmp"},
        {"/run4.html", "/run4_files/dot_FF0000.jpg"},
    };
    // n counts the messages so far; each blocked case must add exactly one.
    size_t n = 1;
    for (const Case& c : cases) {
        // A folder at the picture's path makes its save fail. The message names that picture, and
        // the page keeps the text it was written with.
        fs::create_directories(dir() + c.blocked);
        answerExport(dir() + c.page);
        EXPECT_FALSE(ana->PrintHtmlReport(0)) << c.page;
        ASSERT_EQ(messages().size(), ++n) << c.page;
        EXPECT_EQ(messages().back(), message(c.blocked));
        EXPECT_EQ(kvtest::readFile(dir() + c.page), written) << c.page;
    }

    // Cancel writes nothing.
    fake.ui->answerDialog(kvui::DialogRejected, {}, "Print HTML Report");
    EXPECT_TRUE(ana->PrintHtmlReport(0));
    EXPECT_EQ(messages().size(), n);
}

TEST_F(AnalysisReportTest, APrintedReportGoesToPdfAndOnlyItsFolderIsRemoved) {
    fs::create_directories(dir() + "/data");
    kvtest::writeFile(dir() + "/data/keep.txt", "x");
    const std::string pdf = dir() + "/out.pdf";
    bool printed = false;
    answerExport("");
    // The report is built in LM_HTML_REPORT under data and printed to a PDF. Afterwards only that
    // folder is removed; keep.txt beside it stays.
    reporttest::answerPrintForm(*fake.ui, dir() + "/data/LM_HTML_REPORT/index.html", dir() + "/data/LM_HTML_REPORT/index_files/plate.bmp", pdf,
                                printed);
    EXPECT_TRUE(ana->PrintHtmlReport(0));
    EXPECT_TRUE(printed);
    EXPECT_EQ(kvtest::readFile(pdf).substr(0, 4), "%PDF");
    EXPECT_FALSE(fs::exists(dir() + "/data/LM_HTML_REPORT"));
    EXPECT_TRUE(fs::exists(dir() + "/data/keep.txt"));
}

}  // namespace
