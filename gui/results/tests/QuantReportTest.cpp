// The quantitation window's HTML report (head, pictures, failures, print)
// and its four clipboard copies.
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/results/QuantView.h"
#include "gui/results/tests/QuantWindowFixture.h"
#include "gui/results/tests/ReportTestKit.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/ViewSwitch.h"
#include "testkit/TempDir.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

namespace {

using quanttest::QuantWindowTest;
namespace fs = std::filesystem;

// The head of the report, written here line by line from the report's list.
std::string expectedHead(const std::string& base, const std::string& user, const std::string& dataFile,
                         const std::string& dyeLine, const std::string& threshold, const std::string& modeLine,
                         const std::string& equation) {
    return "<style type=\"text/css\">"
           "body {font:11px arial; margin-left: 3%; margin-right: 3%; }"
           "td {font:11px arial;}"
           "</style>\n"
           "<table frame=void width=100% rules=none>"
           "<tr><td><img src=\"" +
           base + "_plate.bmp\"></td>\r\n" +
           "<td>User:" + user + "<br>\r\n" +
           "Data File:" + dataFile + "<br>\r\n" +
           dyeLine +
           "C(T) Threshold: " + threshold + "<br>\r\n" +
           modeLine +
           "</td></tr></table><br><br>\r\n"
           "<table frame=void width=100% rules=none>\r\n"
           "<tr><td>Quantitation Graph</td>\r\n"
           "<td>C(T) Control Graph " +
           equation + "</td></tr>\r\n" +
           "<tr align=\"center\">\r\n"
           "<td><img src=\"" +
           base + "_graph.bmp\"></td>\r\n" +
           "<td><img src=\"" + base + "_ctrlgraph.bmp\"></td></tr></table><br><br>\r\n" +
           "<table width=100% frame=all rules=none>"
           "<tr><td>Note</td>"
           "</tr></table><br><br>\r\n";
}

const char* const kEquation = "y = -3.3x + 40.0   R = 0.999";

class QuantReportTest : public QuantWindowTest {
protected:
    void SetUp() override {
        QuantWindowTest::SetUp();
        theSlotTable().reset();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvrunkit::SyntheticRunSpec setup = quanttest::smallSpec();
        setup.rows = 8;
        setup.columns = 12;
        makeRun(setup);
        open();
        ASSERT_FALSE(win->m_dyeNames.empty());
        ASSERT_EQ(win->m_dyeNames[0], "FAM");
        ASSERT_EQ(win->m_appliedOpts.dye, 0);
        ASSERT_FALSE(win->m_appliedDyeOpts.empty());
        theSlotTable().userName = "Bob";
        curSlot().dataRecord.path = "C:\\data\\a.tad";
        win->m_graphsPane->m_equation->setText(kEquation);
    }
    void TearDown() override {
        setViewFactory(ViewQuant, {});
        curSlot().currentAnalysisSet = nullptr;
        theSlotTable().reset();
        unsetenv("KV_APP_DIR");
        QuantWindowTest::TearDown();
    }
    void answerExport(const std::string& file, std::function<void(const std::string&)> edit = {}) {
        reporttest::answerExport(*fake.ui, file, written, std::move(edit));
    }
    std::vector<std::string> messages() { return reporttest::messages(*fake.ui); }
    std::string written;
};

TEST_F(QuantReportTest, HeadsByDyeChoiceAndThresholdMode) {
    struct Case {
        bool allDyes;
        int mode;
        float threshold;
        const char* dyeLine;
        const char* threshold6;
        const char* modeLine;
    };
    const Case cases[] = {
        {false, 1, 0.5f, "Active Dye: (FAM)<br>\r\n", "0.500000", "Threshold has been set manually.<br>"},
        {false, 3, 0.5f, "Active Dye: (FAM)<br>\r\n", "0.500000", "Threshold has been set via signal to noise.<br>"},
        // All dyes: the threshold and its mode are still the selected dye's.
        {true, 3, 1234.25f, "Active Dye: All Dyes<br>\r\n", "1234.250000",
         "Threshold has been set via signal to noise.<br>"},
        // A mode the window never keeps writes no mode line.
        {false, 2, 0.0f, "Active Dye: (FAM)<br>\r\n", "0.000000", ""},
    };
    for (const Case& c : cases) {
        win->m_allDyes = c.allDyes;
        win->m_appliedDyeOpts[0].thresholdMode = c.mode;
        win->m_appliedDyeOpts[0].threshold = c.threshold;
        EXPECT_EQ(win->ReportHead("run1"),
                  expectedHead("run1", "Bob", "C:\\ data\\ a.tad", c.dyeLine, c.threshold6, c.modeLine, kEquation))
            << c.allDyes << " " << c.mode;
    }
    // A path without backslashes is unchanged; texts from the user, the file
    // and the equation are escaped, the base name in src too.
    win->m_allDyes = false;
    win->m_appliedDyeOpts[0].thresholdMode = 1;
    win->m_appliedDyeOpts[0].threshold = 0.5f;
    theSlotTable().userName = "<Bob & co>";
    curSlot().dataRecord.path = "/data/\"x\".tad";
    win->m_dyeNames[0] = "F<M";
    win->m_graphsPane->m_equation->setText("y<1");
    EXPECT_EQ(win->ReportHead("r<1"),
              expectedHead("r&lt;1", "&lt;Bob &amp; co&gt;", "/data/&quot;x&quot;.tad", "Active Dye: (F&lt;M)<br>\r\n",
                           "0.500000", "Threshold has been set manually.<br>", "y&lt;1"));
}

TEST_F(QuantReportTest, SavedReportHasItsHeadAndThreePicturesBesideIt) {
    win->m_appliedDyeOpts[0].thresholdMode = 1;
    win->m_appliedDyeOpts[0].threshold = 0.5f;
    answerExport(dir() + "/run1.html");
    EXPECT_TRUE(win->PrintHtmlReport(0));
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(written.substr(0, 14), "<html><body>\r\n");
    const std::string page = kvtest::readFile(dir() + "/run1.html");
    EXPECT_EQ(page, "<html><body>\r\n" +
                        expectedHead("run1", "Bob", "C:\\ data\\ a.tad", "Active Dye: (FAM)<br>\r\n", "0.500000",
                                     "Threshold has been set manually.<br>", kEquation) +
                        written.substr(14));
    const std::string end = "</body></html>\r\n";
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end);

    QImage graph, ctrlGraph, plate;
    ASSERT_TRUE(graph.load(QString::fromStdString(dir() + "/run1_graph.bmp"), "BMP"));
    EXPECT_EQ(graph.size(), QSize(320, 160));
    ASSERT_TRUE(ctrlGraph.load(QString::fromStdString(dir() + "/run1_ctrlgraph.bmp"), "BMP"));
    EXPECT_EQ(ctrlGraph.size(), QSize(320, 160));
    // 8 x 12 wells with a heading row and column, 9 x 13 square cells in
    // 240 x 160: 160 / 9 = 17 against 240 / 13 = 18, cells of 17, so
    // 13 x 17 = 221 wide, the height kept.
    ASSERT_TRUE(plate.load(QString::fromStdString(dir() + "/run1_plate.bmp"), "BMP"));
    EXPECT_EQ(plate.size(), QSize(221, 160));
}

TEST_F(QuantReportTest, FailuresLeaveTheDialogsPage) {
    // A picture that cannot be saved (a folder in its place) ends the
    // report with its name; the page stays as the dialog wrote it.
    fs::create_directories(dir() + "/run2_ctrlgraph.bmp");
    answerExport(dir() + "/run2.html");
    EXPECT_FALSE(win->PrintHtmlReport(0));
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Error saving " + dir() + "/run2_ctrlgraph.bmp;  HTML report may be incomplete"});
    EXPECT_EQ(kvtest::readFile(dir() + "/run2.html"), written);
    EXPECT_TRUE(fs::exists(dir() + "/run2_graph.bmp"));
    EXPECT_FALSE(fs::exists(dir() + "/run2_plate.bmp"));

    // A page that cannot be read again: nothing inserted, no message.
    answerExport(dir() + "/run3.html", [](const std::string& page) {
        fs::remove(page);
        fs::create_directories(page);
    });
    EXPECT_FALSE(win->PrintHtmlReport(0));
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir() + "/run3.html"));

    // A page that lost its own head is named and left as it is.
    answerExport(dir() + "/run4.html", [](const std::string& page) { kvtest::writeFile(page, "<html>\r\nmine"); });
    EXPECT_FALSE(win->PrintHtmlReport(0));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1], "Error saving " + dir() + "/run4.html;  HTML report may be incomplete");
    EXPECT_EQ(kvtest::readFile(dir() + "/run4.html"), "<html>\r\nmine");

    // Cancel writes nothing.
    fake.ui->answerDialog(kvui::DialogRejected, {}, "Print HTML Report");
    EXPECT_TRUE(win->PrintHtmlReport(0));
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(QuantReportTest, APrintedReportGoesToPdfAndOnlyItsFolderIsRemoved) {
    fs::create_directories(dir() + "/data");
    kvtest::writeFile(dir() + "/data/keep.txt", "x");
    const std::string pdf = dir() + "/out.pdf";
    bool printed = false;
    answerExport("");
    reporttest::answerPrintForm(*fake.ui, dir() + "/data/LM_HTML_REPORT/index.html", dir() + "/data/LM_HTML_REPORT/index_ctrlgraph.bmp", pdf,
                                printed);
    EXPECT_TRUE(win->PrintHtmlReport(0));
    EXPECT_TRUE(printed);
    EXPECT_EQ(kvtest::readFile(pdf).substr(0, 4), "%PDF");
    EXPECT_FALSE(fs::exists(dir() + "/data/LM_HTML_REPORT"));
    EXPECT_TRUE(fs::exists(dir() + "/data/keep.txt"));
}

TEST_F(QuantReportTest, ThePrintedReportShowsItsGraphsAndTheViewsRows) {
    // Four wells selected on the plate as the user selects them: their
    // curves in the amplification graph, their rows in the well table.
    for (int w : {0, 1, 2, 13}) win->m_plate->Setselection(w, true);
    win->OnPlateSelectionDone();
    const std::string pdf = dir() + "/out.pdf";
    reporttest::PrintedPage page;
    bool printed = false;
    answerExport("");
    reporttest::answerPrintFormPainted(*fake.ui, pdf, page, printed);
    EXPECT_TRUE(win->PrintHtmlReport(0));
    ASSERT_TRUE(printed);
    kvui::testing::savePng(page.image);
    // The print form shows every picture of the page too.
    EXPECT_EQ(page.inForm, reporttest::pictureNames(page));

    // The pictures where the page places them: each well's curve colour in
    // the amplification graph, the standard graph and the plate there too.
    ASSERT_EQ(page.pictures.count("index_graph.bmp"), 1u);
    ASSERT_EQ(page.pictures.count("index_ctrlgraph.bmp"), 1u);
    ASSERT_EQ(page.pictures.count("index_plate.bmp"), 1u);
    for (const char* picture : {"index_graph.bmp", "index_ctrlgraph.bmp", "index_plate.bmp"})
        EXPECT_GT(reporttest::shownShare(page, picture), 0.95) << picture;
    const QRect graph = page.pictures["index_graph.bmp"];
    EXPECT_EQ(graph.size(), QSize(320, 160));
    for (int w : {0, 1, 2, 13}) {
        const QColor curve = reporttest::colourOf(win->m_wellColors.GetItemRGB(w));
        EXPECT_GT(kvui::testing::countColour(page.image, curve, 8, graph), 10) << "well " << w;
    }
    EXPECT_EQ(page.pictures["index_plate.bmp"].size(), QSize(221, 160));

    // The report's last two tables are the view's, row by row: FAM's rows
    // only (the selected dye), every column ticked.
    ASSERT_GE(page.tables.size(), 2u);
    auto famRows = [](const GridCtrl& grid) {
        std::vector<std::vector<std::string>> rows = reporttest::gridRows(grid);
        std::vector<std::vector<std::string>> kept{rows.front()};
        for (size_t r = 1; r < rows.size(); ++r)
            if (rows[r][1] == "FAM") kept.push_back(rows[r]);
        return kept;
    };
    const std::vector<std::vector<std::string>> wells = famRows(*win->m_wellGrid);
    EXPECT_EQ(wells.size(), 5u);
    EXPECT_EQ(page.tables[page.tables.size() - 2], famRows(*win->m_setGrid));
    EXPECT_EQ(page.tables.back(), wells);
    EXPECT_EQ(page.text.find("&nbsp"), std::string::npos);
}

TEST_F(QuantReportTest, ClipboardCopiesOfGraphsPlateAndTables) {
    ASSERT_TRUE(win->CopyDataGraph());
    EXPECT_EQ(fake.ui->image().width, 600);
    EXPECT_EQ(fake.ui->image().height, 500);

    // The standard graph under a 20-pixel caption band holding the equation:
    // dark text inside the band, none when the equation is empty.
    const QRect band(1, 1, 598, 18);
    auto darkInBand = [&]() {
        const kvui::ClipboardImage clip = fake.ui->image();
        QImage picture;
        EXPECT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(clip.png.data()), int(clip.png.size()), "PNG"));
        EXPECT_EQ(picture.size(), QSize(600, 520));
        return kvui::testing::countColour(picture, Qt::black, 100, band);
    };
    win->CopyStandardGraph();
    EXPECT_GT(darkInBand(), 20);
    win->m_graphsPane->m_equation->setText("");
    win->CopyStandardGraph();
    EXPECT_EQ(darkInBand(), 0);

    // 8 x 12 with a heading row and column, 9 x 13 square cells in
    // 375 x 250: 250 / 9 = 27 against 375 / 13 = 28, cells of 27, so
    // 13 x 27 = 351 wide, the height kept.
    ASSERT_TRUE(win->CopyPlate());
    EXPECT_EQ(fake.ui->image().width, 351);
    EXPECT_EQ(fake.ui->image().height, 250);

    // The tables are brought up to date first: emptied rows come back.
    win->m_outputPane->m_showAll->click();
    ASSERT_FALSE(win->m_view.wellRows().empty());
    ASSERT_TRUE(win->m_view.SetWellRows({}));
    win->CopyCalculations();
    const std::string text = kvui::clipboardText();
    EXPECT_EQ(text.substr(0, 15), "Well / Set\tDye\t");
    EXPECT_NE(text.find("\r\nA1\tFAM\t"), std::string::npos) << text.substr(0, 400);
}

TEST_F(QuantReportTest, TheViewHandsTheReportAndCopiesToItsWindow) {
    registerQuantView();
    std::unique_ptr<ShellView> view(viewFactory(ViewQuant)(ViewQuant));
    auto* quantView = dynamic_cast<CFrmQuantView*>(view.get());
    ASSERT_NE(quantView, nullptr);
    ResultView& result = *quantView;
    QWidget frame;
    ASSERT_TRUE(view->Create(&frame, viewRow(ViewQuant)->dialogId));
    curSlot().currentAnalysisSet = run().findAnalSet("All");
    result.SetRun(core);
    result.LoadRun();

    result.CopyStandardGraph();
    EXPECT_EQ(fake.ui->image().height, 520);
    result.CopyPlate();
    EXPECT_EQ(fake.ui->image().height, 250);
    result.CopyDataGraph();
    EXPECT_EQ(fake.ui->image().height, 500);
    answerExport(dir() + "/view.html");
    result.PrintHtmlReport(0);
    EXPECT_EQ(kvtest::readFile(dir() + "/view.html").find("Quantitation Graph") != std::string::npos, true);
    EXPECT_TRUE(fs::exists(dir() + "/view_ctrlgraph.bmp"));
    view->DestroyWindow();
    curSlot().currentAnalysisSet = nullptr;
}

}  // namespace
