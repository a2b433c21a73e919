#include "gui/kit/GridCtrl.h"

#include "controls/framework/Gdi.h"
#include "gui/kit/GridWidths.h"
#include "gui/kit/InPlaceNumEdit.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/tests/PeakResident.h"

#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

TEST(GridWidthsTest, Widening) {
    struct Case {
        std::vector<int> widths;
        int client, firstN;
        std::vector<int> expected;
    } cases[] = {
        // 300 over 100 + 50 + 50: factor 1.5.
        {{100, 50, 50}, 300, -1, {150, 75, 75}},
        // 100 over 30 x 3: 33.33 each rounds to 33; one pixel left goes to the first.
        {{30, 30, 30}, 100, -1, {34, 33, 33}},
        // 101 over 3 x 30: 34 + 34 + 33 ... 33.67 rounds to 34 each (102): one taken from the first.
        {{30, 30, 30}, 101, -1, {33, 34, 34}},
        // The zero-width column stays 0 and gets no remainder.
        {{0, 30, 30, 30}, 100, -1, {0, 34, 33, 33}},
        // Over the first 2 of 3: factor 200 / 100 applies to all, no remainder spread.
        {{50, 50, 40}, 200, 2, {100, 100, 80}},
        // A sum of 0 is left alone.
        {{0, 0}, 200, -1, {0, 0}},
        // firstN past the end covers all; 12.5 rounds to 13 each, 26 - 25 comes off the first.
        {{10, 10}, 25, 7, {12, 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(widenedWidths(c.widths, c.client, c.firstN), c.expected);
}

class GridCtrlTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(420, 220);
        grid = new GridCtrl(host.get());
        grid->setGeometry(10, 10, 400, 200);
        grid->SetRowCount(5);
        grid->SetColumnCount(4);
        grid->SetFixedRowCount(1);
        for (int c = 0; c < 4; ++c) {
            grid->SetColumnWidth(c, 90);
            grid->SetItemText(0, c, "H" + std::to_string(c));
        }
        for (int r = 1; r < 5; ++r)
            for (int c = 0; c < 4; ++c) grid->SetItemText(r, c, std::to_string(r) + "." + std::to_string(c));
        grid->onNotify = [this](const GridNotify& n) { seen.push_back(n); };
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(kvui::testing::waitFor([&] { return host->isVisible(); }));
        grid->setFocus();
    }
    void TearDown() override {
        host.reset();
        OffscreenTest::TearDown();
    }
    QPoint centre(int row, int column) const { return grid->visualRect(grid->model()->index(row, column)).center(); }
    std::vector<GridNotify> codes(int code) const {
        std::vector<GridNotify> out;
        for (const GridNotify& n : seen)
            if (n.code == code) out.push_back(n);
        return out;
    }

    std::unique_ptr<QWidget> host;
    GridCtrl* grid = nullptr;
    std::vector<GridNotify> seen;
};

TEST_F(GridCtrlTest, NotificationsCarryTheirCell) {
    QWidget* vp = grid->viewport();
    // Taking the focus does not make a focus cell.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(grid->GetFocusRow(), -1);
    struct Step {
        const char* what;
        std::function<void()> act;
        int code, row, column;
    } steps[] = {
        {"click", [&] { QTest::mouseClick(vp, Qt::LeftButton, {}, centre(2, 1)); }, NM_CLICK, 2, 1},
        {"focus cell moved", [] {}, GVN_SELCHANGED, 2, 1},
        {"right click", [&] { QTest::mouseClick(vp, Qt::RightButton, {}, centre(3, 2)); }, NM_RCLICK, 3, 2},
        {"hover", [&] { QTest::mouseMove(vp, centre(4, 3)); }, NM_HOVER, 4, 3},
        {"hover over no cell", [&] { QTest::mouseMove(vp, QPoint(395, 190)); }, NM_HOVER, -1, -1},
        {"focus cell moved by the right click", [] {}, GVN_SELCHANGED, 3, 2},
        {"arrow key", [&] { QTest::keyClick(grid, Qt::Key_Down); }, GVN_SELCHANGED, 4, 2},
    };
    for (const Step& s : steps) {
        s.act();
        QApplication::processEvents();
        // The focus cell moves with each click, after its click notification.
        const std::vector<GridNotify> of = codes(s.code);
        ASSERT_FALSE(of.empty()) << s.what;
        EXPECT_EQ(of.back().row, s.row) << s.what;
        EXPECT_EQ(of.back().column, s.column) << s.what;
    }
    EXPECT_EQ(codes(NM_CLICK).size(), 1u);
    EXPECT_EQ(codes(NM_RCLICK).size(), 1u);
    EXPECT_TRUE(codes(GVN_ENDLABELEDIT).empty());
}

TEST_F(GridCtrlTest, PastedBlockSendsOneEndOfEditPerCell) {
    grid->SetFocusCell(2, 1);
    EXPECT_TRUE(seen.empty());  // the owner's own move is not reported
    grid->SetItemReadOnly(3, 3, true);
    fake.ui->loadText("clipboard \"a\\tb\\tc\\r\\nd\\te\\tf\\r\\n\"");
    seen.clear();
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    const std::vector<GridNotify> ends = codes(GVN_ENDLABELEDIT);
    // 3 x 2 at (2, 1): (3, 3) is read-only, so 5 cells.
    ASSERT_EQ(ends.size(), 5u);
    const char* texts[] = {"a", "b", "c", "d", "e"};
    const int rows[] = {2, 2, 2, 3, 3}, columns[] = {1, 2, 3, 1, 2};
    for (size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i].text, texts[i]);
        EXPECT_EQ(ends[i].row, rows[i]);
        EXPECT_EQ(ends[i].column, columns[i]);
        EXPECT_EQ(ends[i].exitChar, 0);
    }
    EXPECT_EQ(grid->GetItemText(3, 2), "e");
    EXPECT_EQ(grid->GetItemText(3, 3), "3.3");
    // A block reaching past the grid: the cells outside are dropped.
    seen.clear();
    grid->SetFocusCell(4, 3);
    grid->PasteText("x\ty\nz\n");
    ASSERT_EQ(codes(GVN_ENDLABELEDIT).size(), 1u);
    EXPECT_EQ(grid->GetItemText(4, 3), "x");
}

// A paste larger than any grid can take is refused before it is split, at
// each limit: a heading and one record per well of a 16 x 24 plate (385
// lines, 385 cells in any line), 1 MiB of text; and a whole sheet's worth of
// tabs. The grid stays as it was, the owner hears of nothing, and the process
// does not grow by a string per cell.
TEST_F(GridCtrlTest, PasteLargerThanAnyGridIsRefusedBeforeTheSplit) {
    const std::string tooLarge = "The clipboard holds more data than a grid can take.  Please copy at most 385 rows "
                                 "and 385 columns (1 MB of text).";
    auto lines = [](int n, const char* last) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "a\n";
        return text + last;
    };
    auto cells = [](int n) {
        std::string text = "b";
        for (int i = 1; i < n; ++i) text += "\tb";
        return text + "\n";
    };
    // One line of two cells, `bytes` bytes in all.
    auto sized = [](size_t bytes) { return "c\t" + std::string(bytes - 3, 'd') + "\n"; };
    struct Case {
        const char* what;
        std::string text;
        int pasted;         // cells of the grid that take a text; 0: refused
        const char* first;  // the focus cell's text after the paste
    };
    const Case cases[] = {
        // From the focus cell (1, 0) the grid takes 4 rows and 4 columns.
        {"385 lines", lines(385, ""), 4, "a"},
        {"386 lines", lines(386, ""), 0, ""},
        {"385 lines, the last without a line feed", lines(384, "a"), 4, "a"},
        {"386 lines, the last without a line feed", lines(385, "a"), 0, ""},
        {"385 cells in a line", cells(385), 4, "b"},
        {"386 cells in a line", cells(386), 0, ""},
        {"386 cells in a later line", "a\n" + cells(386), 0, ""},
        {"1 MiB", sized(1u << 20), 2, "c"},
        {"1 MiB and a byte", sized((1u << 20) + 1), 0, ""},
        {"16 MiB of tabs", std::string(16u << 20, '\t'), 0, ""},
    };
    auto texts = [this] {
        std::vector<std::string> all;
        for (int r = 0; r < grid->GetRowCount(); ++r)
            for (int c = 0; c < grid->GetColumnCount(); ++c) all.push_back(grid->GetItemText(r, c));
        return all;
    };
    auto messages = [this] {
        size_t n = 0;
        for (const kvui::Question& q : fake.ui->questions()) n += q.kind == kvui::QuestionKind::Message;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid->SetFocusCell(1, 0);
        grid->SetItemText(1, 0, "1.0");
        const std::vector<std::string> before = texts();
        const size_t asked = messages();
        seen.clear();
        ASSERT_TRUE(kvguitest::resetPeakResident());
        const size_t start = kvguitest::peakResident();
        ASSERT_GT(start, 0u);
        grid->PasteText(c.text);
        const size_t grown = kvguitest::peakResident() - start;
        // A split of 16 MiB of tabs is 16 Mi strings; the sanitizers' own
        // growth stays well below this.
        EXPECT_LT(grown, size_t(16u << 20)) << grown / 1024 << " KiB";
        EXPECT_EQ(codes(GVN_ENDLABELEDIT).size(), size_t(c.pasted));
        if (c.pasted > 0) {
            EXPECT_EQ(messages(), asked);
            EXPECT_EQ(grid->GetItemText(1, 0), c.first);
        } else {
            EXPECT_EQ(messages(), asked + 1);
            if (messages() > asked) {
                EXPECT_EQ(fake.ui->questions().back().text, tooLarge);
            }
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(texts(), before);
        }
    }
}

TEST_F(GridCtrlTest, EditCellOpensTheEditorOfTheCellsKind) {
    EXPECT_FALSE(grid->EditCell(0, 1));  // a heading
    ASSERT_TRUE(grid->EditCell(1, 1));
    auto* text = dynamic_cast<QLineEdit*>(grid->CurrentEditor());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "1.1");
    EXPECT_EQ(text->cursorPosition(), 3);  // as a click: caret after the text
    QTest::keyClicks(text, "x");
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(codes(GVN_ENDLABELEDIT).size(), 1u);
    EXPECT_EQ(codes(GVN_ENDLABELEDIT)[0].text, "1.1x");
    EXPECT_EQ(codes(GVN_ENDLABELEDIT)[0].exitChar, 13);
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(grid->GetItemText(1, 1), "1.1x");
    // Tab ends the edit (not a move of the focus out of the grid) and edits
    // the next cell with its text selected.
    ASSERT_TRUE(grid->EditCell(1, 1));
    QTest::keyClick(grid->CurrentEditor(), Qt::Key_Tab);
    ASSERT_EQ(codes(GVN_ENDLABELEDIT).size(), 2u);
    EXPECT_EQ(codes(GVN_ENDLABELEDIT)[1].exitChar, 9);
    EXPECT_EQ(grid->GetFocusColumn(), 2);
    auto* next = dynamic_cast<QLineEdit*>(grid->CurrentEditor());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->selectedText(), "1.2");
}

TEST_F(GridCtrlTest, ListCellEditsThroughItsOptions) {
    grid->SetCellEditor(2, 2, kListEditor, {"Unknown", "Standard", "NTC"});
    grid->SetItemText(2, 2, "Unknown");
    ASSERT_TRUE(grid->EditCell(2, 2));
    auto* list = dynamic_cast<QComboBox*>(grid->CurrentEditor());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentText(), "Unknown");
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    const std::vector<GridNotify> ends = codes(GVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "Standard");
    EXPECT_EQ(grid->GetItemText(2, 2), "Standard");
}

TEST_F(GridCtrlTest, NumericCellEditor) {
    for (int r = 1; r < 5; ++r) grid->SetCellEditor(r, 3, kNumericEditor);
    grid->SetItemText(1, 3, "21.5");
    grid->SetItemFormat(1, 3, Qt::AlignRight);

    // Typing starts the edit and replaces the text.
    grid->SetFocusCell(1, 3);
    QTest::keyClick(grid, Qt::Key_7);
    auto* num = dynamic_cast<MFCGridCtrl::CInPlaceNumEdit*>(grid->CurrentEditor());
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->text(), "7");
    EXPECT_TRUE(num->alignment() & Qt::AlignRight);
    EXPECT_TRUE(num->exitOnArrows());
    QTest::keyClick(num, Qt::Key_Minus);  // 1e-30 up: no "-"
    EXPECT_EQ(num->text(), "7");
    // A long number widens the editor, up to the grid's right edge.
    const int narrow = num->width();
    QTest::keyClicks(num, ".123456E1234567890123");
    EXPECT_EQ(num->text(), "7.123456E12345678901");  // 20 characters at most
    EXPECT_GT(num->width(), narrow);
    EXPECT_LE(num->geometry().right() + 1, grid->viewport()->width());
    num->setText("7");
    QTest::keyClick(num, Qt::Key_Return);
    std::vector<GridNotify> ends = codes(GVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "7.0000000");
    EXPECT_EQ(ends[0].exitChar, 13);

    // A click on the focus cell starts with the caret after the text;
    // Escape gives the first text back, once.
    seen.clear();
    grid->SetItemText(1, 3, "21.5");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(1, 3));
    num = dynamic_cast<MFCGridCtrl::CInPlaceNumEdit*>(grid->CurrentEditor());
    ASSERT_NE(num, nullptr);
    EXPECT_FALSE(num->exitOnArrows());
    EXPECT_EQ(num->cursorPosition(), 4);
    EXPECT_FALSE(num->hasSelectedText());
    QTest::keyClicks(num, "9");
    EXPECT_EQ(num->text(), "21.59");
    QTest::keyClick(num, Qt::Key_Left);  // a click-started edit keeps the arrows
    EXPECT_TRUE(grid->IsEditing());
    QTest::keyClick(num, Qt::Key_Escape);
    QApplication::processEvents();
    ends = codes(GVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "21.5");
    EXPECT_EQ(ends[0].exitChar, 27);
    EXPECT_EQ(grid->GetItemText(1, 3), "21.5");

    // Down ends a typed edit and goes on editing the cell below.
    seen.clear();
    grid->SetFocusCell(2, 3);
    QTest::keyClick(grid, Qt::Key_5);
    num = dynamic_cast<MFCGridCtrl::CInPlaceNumEdit*>(grid->CurrentEditor());
    ASSERT_NE(num, nullptr);
    QTest::keyClick(num, Qt::Key_Down);
    ends = codes(GVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].row, 2);
    EXPECT_EQ(ends[0].exitChar, VK_DOWN);
    EXPECT_EQ(grid->GetFocusRow(), 3);
    ASSERT_TRUE(grid->IsEditing());
    auto* next = dynamic_cast<MFCGridCtrl::CInPlaceNumEdit*>(grid->CurrentEditor());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->row(), 3);
    EXPECT_EQ(next->selectedText(), "3.3");  // a movement key selects the whole text
    // An empty cell left by the focus stays empty (not 0).
    next->clear();
    grid->setFocus();
    QApplication::processEvents();
    ends = codes(GVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].text, "");
    EXPECT_EQ(ends[1].exitChar, 0);
}

TEST_F(GridCtrlTest, CellStylesAndAPictureBesideANumericEdit) {
    grid->SetItemBkColour(1, 0, kvctl::gdi::color(0x00C80000));  // RGB(0, 0, 200)
    grid->SetItemFgColour(1, 0, Qt::white);
    grid->SetItemFont(1, 0, -11, 1000, true);
    EXPECT_EQ(grid->GetItemBkColour(1, 0), QColor(0, 0, 200));
    EXPECT_EQ(grid->GetItemFgColour(1, 0), QColor(Qt::white));
    EXPECT_TRUE(grid->IsItemEditable(1, 0));
    grid->SetItemReadOnly(1, 0, true);
    EXPECT_FALSE(grid->IsItemEditable(1, 0));
    grid->SetRedraw(false);
    EXPECT_FALSE(grid->updatesEnabled());
    grid->SetRedraw(true);

    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Reaction Volume"));
    auto* edit = new CNumericEdit;
    edit->SetDigits(3);
    edit->SetRange(10, 100);
    edit->setText("5");
    layout->addWidget(edit);
    grid->setParent(&dialog);
    layout->addWidget(grid);
    dialog.resize(420, 260);
    QImage picture;
    kvui::testing::grabPng(&dialog, "", &picture);
    EXPECT_GT(kvui::testing::countColour(picture, QColor(0, 0, 200)), 200);
    EXPECT_GT(kvui::testing::countColour(picture, QColor(255, 208, 208)), 200);
    grid->setParent(host.get());
}

TEST_F(GridCtrlTest, WideningLeavesRoomForTheScrollBarThatNewRowsBring) {
    ASSERT_FALSE(grid->verticalScrollBar()->isVisible());
    grid->SetRowCount(60);
    grid->ExpandColumnsToFit();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return grid->verticalScrollBar()->isVisible(); }));
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += grid->GetColumnWidth(c);
    EXPECT_EQ(sum, grid->viewport()->width());
}

}  // namespace
