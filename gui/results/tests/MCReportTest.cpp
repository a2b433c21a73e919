/*
 * Checks the melting-curve window's HTML report: the head it writes for each display type, with
 * the user, data file and dye escaped; the report saved beside its graph and plate bitmaps; the
 * printed report sent to PDF through the print form; and the failures that stop a report. The
 * fixture points KV_APP_DIR at the test folder, clears the slot table, opens an 8 by 12 run whose
 * wells all peak at 70 degrees, and sets a user name and data path. The export dialog and print
 * form are scripted through the fake UI. answerExport keeps the page the dialog wrote in written,
 * so the saved file can be checked against it.
 */
#include "gui/results/tests/MCWindowFixture.h"

#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/tests/ReportTestKit.h"
#include "gui/shell/SlotTable.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

namespace {

using mctest::MCWindowTest;
namespace fs = std::filesystem;

// The head of the report, written here from the report's line list.
std::string expectedHead(const std::string& base, const std::string& user, const std::string& dataFile,
                         const std::string& dye, const std::string& displayType) {
    // The head as the report must write it: a small style block, then a table with the plate
    // picture beside the user, data file, active dye and display type, then the graph picture
    // beside its caption, then a note table. Both picture names are the base name with _plate.bmp
    // or _graph.bmp.
    return "<style type=\"text/css\">"
           "body {font:11px arial; margin-left: 3%; margin-right: 3%; }"
           "td {font:11px arial;}"
           "</style>\n"
           "<table frame=void width=100% rules=none>"
           "<tr><td><img src=\"" +
           base + "_plate.bmp\"></td>\r\n<td>User:" + user + "<br>\r\nData File:" + dataFile +
           "<br>\r\nActive dye: (" + dye + ")<br>\r\nDisplay Type:" + displayType +
           "</td></tr><tr><td>&nbsp;</td><td>&nbsp;</td></tr>\r\n"
           "<tr><td><img src=\"" +
           base +
           "_graph.bmp\"></td>\r\n"
           "<td>Melting Curve Graph</td>"
           "</tr></table><br><br>\r\n"
           "<table width=100% frame=all rules=none>"
           "<tr><td>Note</td>"
           "</tr></table><br><br>\r\n";
}

class MCReportTest : public MCWindowTest {
protected:
    void SetUp() override {
        MCWindowTest::SetUp();
        // The slot table is cleared here before the run opens and again in TearDown, so user names
        // and paths set by one test do not carry into the next.
        theSlotTable().reset();
        // The third argument overwrites any KV_APP_DIR already set; the printed-report test
        // expects its staged files under this folder's data directory.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvrunkit::SyntheticRunSpec setup = mctest::smallSpec();
        setup.rows = 8;
        setup.columns = 12;
        makeRun(plan([](int32_t, size_t) { return mctest::peakAt(70.0); }, setup));
        open();
        theSlotTable().userName = "Bob";
        curSlot().dataRecord.path = "C:\\data\\a.tad";
    }
    void TearDown() override {
        theSlotTable().reset();
        unsetenv("KV_APP_DIR");
        MCWindowTest::TearDown();
    }
    void answerExport(const std::string& file, std::function<void(const std::string&)> edit = {}) {
        reporttest::answerExport(*fake.ui, file, written, std::move(edit));
    }
    std::vector<std::string> messages() { return reporttest::messages(*fake.ui); }
    std::string written;
};

TEST_F(MCReportTest, HeadsByDisplayTypeAndEscapedNames) {
    struct Case {
        int mode;
        bool relative;
        const char* text;
    };
    // graphMode 1, 2 and 3 choose the intensity, derivative or combined line, relativeIntensities
    // adds Relative to it, and mode 0 writes no display type at all.
    const Case cases[] = {
        {1, true, "Relative intensity data.<br>\r\n"},
        {1, false, "Intensity data.<br>\r\n"},
        {2, true, "Relative derivative (-dI/dT).<br>\r\n"},
        {2, false, "Derivative (-dI/dT).<br>\r\n"},
        {3, true, "Relative intensity and derivative (-dI/dT).<br>\r\n"},
        {3, false, "Intensity and derivative (-dI/dT).<br>\r\n"},
        {0, true, ""},
    };
    ASSERT_NE(win->SelectedPrefs(), nullptr);
    ASSERT_EQ(win->m_dyeCombo->currentText().toStdString(), "FAM");
    for (const Case& c : cases) {
        win->SelectedPrefs()->graphMode = c.mode;
        win->SelectedPrefs()->relativeIntensities = c.relative;
        EXPECT_EQ(win->ReportHead("run1"), expectedHead("run1", "Bob", "C:\\ data\\ a.tad", "FAM", c.text))
            << c.mode << c.relative;
    }
    // Texts from the user and the file are escaped; the base name in src too.
    theSlotTable().userName = "<Bob & co>";
    curSlot().dataRecord.path = "/data/\"x\".tad";
    win->SelectedPrefs()->graphMode = 0;
    // The base name is escaped where it sits in the src attributes too, so r<1 appears as r&lt;1.
    EXPECT_EQ(win->ReportHead("r<1"),
              expectedHead("r&lt;1", "&lt;Bob &amp; co&gt;", "/data/&quot;x&quot;.tad", "FAM", ""));
    // No dye selected: an empty dye name and no display type.
    win->m_dyeCombo->setCurrentIndex(-1);
    EXPECT_EQ(win->ReportHead("run1"), expectedHead("run1", "&lt;Bob &amp; co&gt;", "/data/&quot;x&quot;.tad", "", ""));
}

TEST_F(MCReportTest, SavedReportHasItsPicturesBesideIt) {
    win->SelectedPrefs()->graphMode = 2;
    win->SelectedPrefs()->relativeIntensities = false;
    answerExport(dir() + "/run1.html");
    EXPECT_TRUE(win->PrintHtmlReport());
    EXPECT_TRUE(messages().empty());
    // The saved file is the dialog's page with the head inserted right after its opening
    // <html><body> line, so it must equal those 14 characters, then the head, then the rest of
    // written.
    ASSERT_EQ(written.substr(0, 14), "<html><body>\r\n");
    EXPECT_EQ(kvtest::readFile(dir() + "/run1.html"),
              "<html><body>\r\n" +
                  expectedHead("run1", "Bob", "C:\\ data\\ a.tad", "FAM", "Derivative (-dI/dT).<br>\r\n") +
                  written.substr(14));
    QImage graph, plate;
    ASSERT_TRUE(graph.load(QString::fromStdString(dir() + "/run1_graph.bmp"), "BMP"));
    EXPECT_EQ(graph.size(), QSize(320, 160));
    // 9 x 13 square cells in 240 x 160: 160 / 9 = 17 against 240 / 13 = 18,
    // cells of 17, 13 x 17 = 221 wide, the height kept.
    ASSERT_TRUE(plate.load(QString::fromStdString(dir() + "/run1_plate.bmp"), "BMP"));
    EXPECT_EQ(plate.size(), QSize(221, 160));
}

TEST_F(MCReportTest, ThePrintedReportShowsItsGraphAndTheViewsRows) {
    // Three wells selected on the plate as the user selects them: their
    // curves in the melting graph.
    for (int w : {0, 4, 9}) win->m_plate->Setselection(w, true);
    const std::string pdf = dir() + "/out.pdf";
    reporttest::PrintedPage page;
    bool printed = false;
    // An empty answer from the export dialog sends the report to the print form rather than to a
    // file.
    answerExport("");
    reporttest::answerPrintFormPainted(*fake.ui, pdf, page, printed);
    EXPECT_TRUE(win->PrintHtmlReport());
    ASSERT_TRUE(printed);
    kvui::testing::savePng(page.image);
    // The print form shows every picture of the page too.
    EXPECT_EQ(page.inForm, reporttest::pictureNames(page));

    for (const char* picture : {"index_graph.bmp", "index_plate.bmp"})
        EXPECT_GT(reporttest::shownShare(page, picture), 0.95) << picture;
    const QRect graph = page.pictures["index_graph.bmp"];
    EXPECT_EQ(graph.size(), QSize(320, 160));
    // (The three curves are one peak: the last drawn covers the others.)
    int curvePixels = 0;
    // Each well's pixels are counted in that well's colour inside the graph's rectangle; because
    // the curves coincide, only their total must pass 10.
    for (int w : {0, 4, 9})
        curvePixels +=
            kvui::testing::countColour(page.image, reporttest::colourOf(win->m_wellColors.GetItemRGB(w)), 8, graph);
    EXPECT_GT(curvePixels, 10);
    EXPECT_EQ(page.pictures["index_plate.bmp"].size(), QSize(221, 160));

    // The report's last two tables are the view's, row by row (FAM's rows,
    // the dye shown).
    ASSERT_GE(page.tables.size(), 2u);
    // Keeps the heading row and only the rows whose Dye cell is FAM; a grid with no Dye column
    // keeps only its heading.
    auto famRows = [](const GridCtrl& grid) {
        std::vector<std::vector<std::string>> rows = reporttest::gridRows(grid);
        std::vector<std::vector<std::string>> kept{rows.front()};
        int dye = -1;
        for (size_t c = 0; c < rows.front().size(); ++c)
            if (rows.front()[c] == "Dye") dye = int(c);
        for (size_t r = 1; r < rows.size(); ++r)
            if (dye >= 0 && rows[r][size_t(dye)] == "FAM") kept.push_back(rows[r]);
        return kept;
    };
    EXPECT_GT(famRows(*win->m_wellGrid).size(), 1u);
    // The last two printed tables are the set grid and then the well grid, each cut to FAM's rows.
    EXPECT_EQ(page.tables[page.tables.size() - 2], famRows(*win->m_setGrid));
    EXPECT_EQ(page.tables.back(), famRows(*win->m_wellGrid));
    // The head's empty cells are blank, not the entity's name.
    EXPECT_EQ(page.text.find("&nbsp"), std::string::npos);
}

TEST_F(MCReportTest, APageWithoutItsHeadIsLeftUnchanged) {
    // The edit replaces the page with one lacking the <html><body> line; the report then fails,
    // names the file in its message and leaves the file exactly as it was.
    answerExport(dir() + "/run1.html", [](const std::string& page) { kvtest::writeFile(page, "<html>\r\nmine"); });
    EXPECT_FALSE(win->PrintHtmlReport());
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Error saving " + dir() + "/run1.html;  HTML report may be incomplete"});
    EXPECT_EQ(kvtest::readFile(dir() + "/run1.html"), "<html>\r\nmine");

    // A picture that cannot be saved (a folder in its place) ends the
    // report with its name; the page stays as the dialog wrote it.
    fs::create_directories(dir() + "/run2_plate.bmp");
    answerExport(dir() + "/run2.html");
    EXPECT_FALSE(win->PrintHtmlReport());
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1], "Error saving " + dir() + "/run2_plate.bmp;  HTML report may be incomplete");
    EXPECT_EQ(kvtest::readFile(dir() + "/run2.html"), written);
    EXPECT_TRUE(fs::exists(dir() + "/run2_graph.bmp"));

    // Cancel writes nothing.
    fake.ui->answerDialog(kvui::DialogRejected, {}, "Print HTML Report");
    EXPECT_TRUE(win->PrintHtmlReport());
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(MCReportTest, APrintedReportGoesToPdfAndOnlyItsFolderIsRemoved) {
    fs::create_directories(dir() + "/data");
    kvtest::writeFile(dir() + "/data/keep.txt", "x");
    const std::string pdf = dir() + "/out.pdf";
    bool printed = false;
    answerExport("");
    // The print form is answered on the report staged at data/LM_HTML_REPORT under KV_APP_DIR,
    // with its plate bitmap beside it, and it writes the PDF to pdf.
    reporttest::answerPrintForm(*fake.ui, dir() + "/data/LM_HTML_REPORT/index.html", dir() + "/data/LM_HTML_REPORT/index_plate.bmp", pdf,
                                printed);
    EXPECT_TRUE(win->PrintHtmlReport());
    EXPECT_TRUE(printed);
    EXPECT_EQ(kvtest::readFile(pdf).substr(0, 4), "%PDF");
    // After printing, the staging folder is removed, but the rest of the data folder, here
    // keep.txt, stays.
    EXPECT_FALSE(fs::exists(dir() + "/data/LM_HTML_REPORT"));
    EXPECT_TRUE(fs::exists(dir() + "/data/keep.txt"));
}

}  // namespace
