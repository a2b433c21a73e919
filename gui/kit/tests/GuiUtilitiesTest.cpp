#include "gui/kit/GuiUtilities.h"

#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "gui/kit/tests/KitLog.h"
#include "core/StringUtils.h"
#include "testkit/CommaLocale.h"
#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records every box and the thread it was shown on, and lets the fakes answer.
class RecordingBoxes : public kvui::MessageBoxes {
public:
    explicit RecordingBoxes(std::shared_ptr<kvui::FakeUi> ui) : ui_(std::move(ui)) {}
    int show(const kvui::MessageBoxRequest& r) override {
        std::lock_guard<std::mutex> lock(m_);
        requests.push_back(r);
        threads.push_back(QThread::currentThread());
        return ui_->show(r);
    }
    std::mutex m_;
    std::vector<kvui::MessageBoxRequest> requests;
    std::vector<QThread*> threads;

private:
    std::shared_ptr<kvui::FakeUi> ui_;
};

std::vector<std::string> crlfLines(const std::string& bytes, bool* allCrlf) {
    std::vector<std::string> lines;
    *allCrlf = !bytes.empty() && bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos) {
            *allCrlf = false;
            lines.push_back(bytes.substr(pos));
            break;
        }
        if (nl == pos || bytes[nl - 1] != '\r') *allCrlf = false;
        lines.push_back(bytes.substr(pos, nl > pos && bytes[nl - 1] == '\r' ? nl - 1 - pos : nl - pos));
        pos = nl + 1;
    }
    return lines;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

class GuiUtilitiesTest : public kvui::testing::OffscreenTest {};

TEST_F(GuiUtilitiesTest, FormatDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {1.0 / 3.0, 3, "0.333"},
        {-inf, 3, "-Infinity"},
        {inf, 5, "+Infinity"},
        {std::nan(""), 3, "Not a Number"},
        {1234.5678, 6, "1234.57"},
        {1234.5678, 2, "1.2e+03"},
        {0.00001234, 3, "1.23e-05"},
        {-2.5, 4, "-2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDouble(c.value, c.digits), c.text) << c.value << " " << c.digits;

    // A decimal comma in the environment does not reach the text.
    kvtest::CommaLocale comma(dir());
    if (!comma.ok()) GTEST_SKIP() << "no comma locale here";
    EXPECT_EQ(FormatDouble(2.5, 3), "2.5");
    EXPECT_EQ(FormatDouble(1.0 / 3.0, 3), "0.333");
}

TEST_F(GuiUtilitiesTest, FitGridRect) {
    struct Case {
        const char* name;
        QRect rect;
        int rows, columns;
        bool headers, centred;
        QRect fitted;
    };
    const Case cases[] = {
        // 9 rows and 13 columns: 200 / 9 = 22 against 300 / 13 = 23, squares
        // of 22, 286 wide; centred, the left edge moves right by (300 - 286) / 2 = 7.
        {"worked example", QRect(10, 20, 300, 200), 8, 12, true, true, QRect(17, 20, 286, 200)},
        {"not centred", QRect(10, 20, 300, 200), 8, 12, true, false, QRect(10, 20, 286, 200)},
        // 100 / 13 = 7 against 400 / 9 = 44: squares of 7, 63 high, the top
        // moves down by (400 - 63) / 2 = 168.
        {"tall", QRect(0, 0, 100, 400), 8, 12, true, true, QRect(0, 168, 100, 63)},
        // 200 / 8 = 25 and 310 / 12 = 25: a tie keeps the width and sizes
        // the height: 25 x 8 = 200.
        {"tie", QRect(0, 0, 310, 200), 8, 12, false, true, QRect(0, 0, 310, 200)},
        {"no rows", QRect(5, 5, 50, 50), 0, 12, false, true, QRect(5, 5, 50, 50)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitGridRect(c.rect, c.rows, c.columns, c.headers, c.centred), c.fitted) << c.name;
}

TEST_F(GuiUtilitiesTest, WellNames) {
    const std::pair<std::pair<int, int>, const char*> cases[] = {
        {{0, 12}, "A1"}, {{13, 12}, "B2"}, {{95, 12}, "H12"}, {{383, 24}, "P24"}, {{5, 0}, ""}, {{-1, 12}, ""},
    };
    for (const auto& [in, name] : cases) EXPECT_EQ(WellNameFromIndex(in.first, in.second), name) << in.first;
}

TEST_F(GuiUtilitiesTest, RunEventRouting) {
    kvguitest::KitLog log(dir());
    log.lines();
    std::vector<std::string> got;
    auto panel = [&](int code) { got.push_back(stringPrintf("panel %#x", code)); };
    auto master = [&](int code) { got.push_back(stringPrintf("master %#x", code)); };
    struct Case {
        int code;
        bool masterView;
        std::vector<std::string> route;
    };
    const std::vector<Case> cases = {
        {0x3000, true, {"panel 0x3000", "master 0x3000", "panel 0x3005"}},
        {0x2001, true, {"master 0x2001", "panel 0x2001"}},
        {0x2103, true, {"master 0x2103", "panel 0x2103"}},
        {0x2004, true, {"panel 0x2004", "panel 0x3005"}},
        {0x3003, true, {"panel 0x3003"}},
        {0x400f, true, {"panel 0x400f"}},
        {0x5001, true, {"panel 0x5001"}},
        {0xf000, true, {"master 0xf000", "panel 0xf000"}},
        {0xf000, false, {"panel 0xf000"}},
        {0x3000, false, {"panel 0x3000", "panel 0x3005"}},
        {0x1234, true, {}},
    };
    for (const Case& c : cases) {
        SetRunEventPanel(0, panel);
        SetRunEventMasterView(0, c.masterView ? RunEventReceiver(master) : RunEventReceiver());
        got.clear();
        NotifyRunEvent(c.code, 0);
        EXPECT_EQ(got, c.route) << std::hex << c.code;
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"NotifyRunEvent: unknown event code 0x1234 for slot 0\n"});

    // Another slot has receivers of its own.
    got.clear();
    NotifyRunEvent(0x3000, 1);
    EXPECT_TRUE(got.empty());

    // From a worker thread: handed to the receivers on the GUI thread.
    QThread* on = nullptr;
    SetRunEventPanel(0, [&](int) { on = QThread::currentThread(); });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        NotifyRunEvent(0x5000, 0);
        done = true;
    });
    EXPECT_TRUE(kvui::testing::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(on, QThread::currentThread());
    SetRunEventPanel(0, {});
    SetRunEventMasterView(0, {});
}

TEST_F(GuiUtilitiesTest, MessageBoxesCarryCaptionOwnerAndWholeText) {
    auto boxes = std::make_shared<RecordingBoxes>(fake.ui);
    kvui::setMessageBoxes(boxes);
    QWidget main;
    EXPECT_EQ(SetMessageBoxOwner(&main), nullptr);

    fake.ui->answerMessage(kvui::IDNO);
    const char* fromOutside = "run %s 100%";  // a file name is an argument, never the format
    EXPECT_EQ(MessageBoxType(kvui::MB_YESNOCANCEL | kvui::MB_ICONQUESTION, "Save %s?", fromOutside), kvui::IDNO);
    EXPECT_EQ(MessageBoxf("%s", std::string(5000, 'x').c_str()), kvui::IDOK);
    ASSERT_EQ(boxes->requests.size(), 2u);
    EXPECT_EQ(boxes->requests[0].text, "Save run %s 100%?");
    EXPECT_EQ(boxes->requests[0].caption, "Lumetra Monitor");
    EXPECT_EQ(boxes->requests[0].type, kvui::MB_YESNOCANCEL | kvui::MB_ICONQUESTION);
    EXPECT_EQ(boxes->requests[0].owner, &main);
    EXPECT_EQ(boxes->requests[1].text.size(), 5000u);  // no fixed-size buffer
    EXPECT_EQ(boxes->requests[1].type, kvui::MB_OK);

    // The previous owner comes back; a destroyed owner is none.
    {
        QWidget splash;
        EXPECT_EQ(SetMessageBoxOwner(&splash), &main);
    }
    EXPECT_EQ(GetMessageBoxOwner(), nullptr);
    SetMessageBoxOwner(nullptr);
}

TEST_F(GuiUtilitiesTest, BoxFromAWorkerThreadIsAnsweredOnTheGuiThread) {
    auto boxes = std::make_shared<RecordingBoxes>(fake.ui);
    kvui::setMessageBoxes(boxes);
    fake.ui->answerMessage(kvui::IDYES);
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = MessageBoxType(kvui::MB_YESNO, "Proceed with %d wells?", 96); });
    EXPECT_TRUE(kvui::testing::waitFor([&] { return answer.load() != 0; }));
    worker.join();
    EXPECT_EQ(answer.load(), kvui::IDYES);
    ASSERT_EQ(boxes->threads.size(), 1u);
    EXPECT_EQ(boxes->threads[0], QThread::currentThread());
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Proceed with 96 wells?");
}

TEST_F(GuiUtilitiesTest, CopyTextNeedsAWindow) {
    fake.ui->setText("before");
    EXPECT_FALSE(CopyTextToClipboard("A1\t0.5", nullptr));
    EXPECT_EQ(kvui::clipboardText(), "before");
    QWidget w;
    EXPECT_TRUE(CopyTextToClipboard("A1\t0.5", &w));
    EXPECT_EQ(kvui::clipboardText(), "A1\t0.5");
}

class ColorMatrixExportTest : public kvtest::TempDirTest {};

TEST_F(ColorMatrixExportTest, SectionsRowsAndFormulas) {
    // Two colours, one plate-read step, two cycles: two reads of 8 x 12.
    kvrunkit::SyntheticRunSpec spec;
    spec.colours = 2;
    spec.cycles = 2;
    CoreInterface core;
    kvrunkit::SyntheticRun(spec).fill(*core.getRun());
    ASSERT_TRUE(core.hasStatusHistory());
    ASSERT_EQ(ExportColorMatrixFormulas(core, file("matrix.csv")), 0);
    bool crlf = false;
    const std::vector<std::string> lines = crlfLines(kvtest::readFile(file("matrix.csv")), &crlf);
    EXPECT_TRUE(crlf) << "every line ends in CR LF";

    // Rows 1-20: two reads of 10 lines (header, rows A-H, empty); each colour
    // block is the row letter, 12 values and an empty cell.
    ASSERT_EQ(lines.size(), 46u);
    const std::string numbers = "1,2,3,4,5,6,7,8,9,10,11,12";
    const std::string zeros = repeat("0.000000,", 12);
    EXPECT_EQ(lines[0], "pr:1 clr:1," + numbers + ",,pr:1 clr:2," + numbers);
    EXPECT_EQ(lines[1], "A," + zeros + ",A," + zeros);
    EXPECT_EQ(lines[8], "H," + zeros + ",H," + zeros);
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "pr:2 clr:1," + numbers + ",,pr:2 clr:2," + numbers);
    EXPECT_EQ(lines[19], "");

    // Rows 21-38: the intermediate section; the criteria headers on row 23,
    // the row letters on 24, one line per plate column on rows 25-36.
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "Intermediate Data");
    EXPECT_EQ(lines[22], repeat("pr:1 clr:1,", 8) + repeat("pr:1 clr:2,", 8));
    EXPECT_EQ(lines[23], "A,B,C,D,E,F,G,H,A,B,C,D,E,F,G,H,");
    // Colour 1's database is columns A-M of rows 1-20, colour 2's O-AA; the
    // criteria of plate row A are A23:A24 (colour 1) and I23:I24 (colour 2);
    // plate column 1 is field 2 (the row letter is field 1).
    const std::string span1 = "DMAX(A1:M20,2,A23:A24)-DMIN(A1:M20,2,A23:A24)";
    const std::string span2 = "DMAX(O1:AA20,2,I23:I24)-DMIN(O1:AA20,2,I23:I24)";
    const std::string rowB1 = "DMAX(A1:M20,2,B23:B24)-DMIN(A1:M20,2,B23:B24)";
    const std::string rowB2 = "DMAX(O1:AA20,2,J23:J24)-DMIN(O1:AA20,2,J23:J24)";
    std::vector<std::string> cells;
    {
        std::stringstream in(lines[24]);
        std::string cell;
        while (std::getline(in, cell, ',')) cells.push_back(cell);
    }
    // 16 cells (two colours x eight plate rows), each with the 8 commas of
    // its four functions and one after it.
    ASSERT_EQ(cells.size(), 16u * 9u);
    const std::string first = "\"=(" + span1 + ")/(" + span2 + ")\",";
    EXPECT_EQ(lines[24].substr(0, first.size()), first);
    EXPECT_NE(lines[24].find("\"=(" + rowB1 + ")/(" + rowB2 + ")\","), std::string::npos);
    // Colour 2's cells put colour 2 first.
    EXPECT_NE(lines[24].find("\"=(" + span2 + ")/(" + span1 + ")\","), std::string::npos);
    // The last plate column is field 13.
    EXPECT_EQ(lines[35].substr(0, 26), "\"=(DMAX(A1:M20,13,A23:A24)");
    EXPECT_EQ(lines[36], "End Intermediate");
    EXPECT_EQ(lines[37], "");

    // Rows 39-42: the contribution matrix over the values of rows 25-36
    // (10 x 2 reads + 5 = 25): colour 1 in plate row B (column B) and colour
    // 2 in plate row A (column I).
    EXPECT_EQ(lines[38], "");
    EXPECT_EQ(lines[39], "Color Cont. Matrix");
    EXPECT_EQ(lines[40], "1,\"=SQRT(AVERAGE(B25:B36)*AVERAGE(I25:I36))\",");
    EXPECT_EQ(lines[41], "\"=SQRT(AVERAGE(I25:I36)*AVERAGE(B25:B36))\",1,");

    // Rows 43-46: the separation matrix, the inverse of the 2 x 2 block at
    // A41:B42 (title on row 40, so its rows are 41 and 42).
    EXPECT_EQ(lines[42], "");
    EXPECT_EQ(lines[43], "Color Sep. Matrix (currently a guess for > 2 colors)");
    EXPECT_EQ(lines[44], "\"=INDEX(MINVERSE(A41:B42),1,1)\",\"=INDEX(MINVERSE(A41:B42),1,2)\",");
    EXPECT_EQ(lines[45], "\"=INDEX(MINVERSE(A41:B42),2,1)\",\"=INDEX(MINVERSE(A41:B42),2,2)\",");
}

// The formulas name cells by spreadsheet column: one letter to Z, two to
// ZZ (26 + 26 x 26 = 702), three from there; at every edge the letter
// before carries.
TEST(SpreadsheetColumnNames, TheLettersCarryAtEachEdge) {
    const std::pair<int, const char*> cases[] = {{0, ""},    {1, "A"},    {26, "Z"},   {27, "AA"},
                                                 {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [number, name] : cases) EXPECT_EQ(SpreadsheetColumnName(number), name) << number;
}

TEST_F(ColorMatrixExportTest, Failures) {
    CoreInterface empty;
    empty.newRun();
    EXPECT_EQ(ExportColorMatrixFormulas(empty, file("none.csv")), -10);
    EXPECT_FALSE(std::filesystem::exists(file("none.csv")));

    CoreInterface core;
    kvrunkit::SyntheticRun().fill(*core.getRun());
    EXPECT_EQ(ExportColorMatrixFormulas(core, file("missing/folder/matrix.csv")), -20);
}
