// The quantitation standards dialog (rows, amounts, sorting, paste, the
// unit list and OK), the units file, the units manager, and the plate
// window taking the standards back.
#include "core/PlateSet.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/DialogQuantStandards.h"
#include "gui/setup/PlateControls.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "testkit/TempDir.h"
#include "ui/Seams.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Standard {
    const char* dye;
    int32_t well;
    float quantity;
};

// Builds a plate of the given size and standard unit, marking each listed well as a Standard in
// its dye's table with the given quantity; the well is a row-major index, so well 4 on a 2x3 plate
// is B2.
PlateSet plateOf(int32_t rows, int32_t columns, const std::vector<Standard>& standards, const char* units = "")
{
    PlateSet p;
    p.setSize(rows, columns);
    p.setStandardUnits(units);
    for (const Standard& s : standards) {
        // A dye seen again reuses its table, so dyes enter the plate in the order they first
        // appear in the list, and rows sharing a well follow that order.
        DyeWellTable* t = p.findTable(s.dye);
        if (!t)
            t = p.addDye(s.dye);
        t->at(s.well).contents = DyeWell::Standard;
        t->at(s.well).quantity = s.quantity;
    }
    return p;
}

// True whenever stat succeeds, so a directory at the path counts as existing too.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Each test points KV_APP_DIR at its own temporary directory, so the units file is read and
// written there, then restores the earlier value or unsets it.
class QuantStandardsTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        OffscreenTest::SetUp();
        // The value is copied at once because the pointer from getenv is not kept valid across the
        // setenv that follows.
        if (const char* v = std::getenv("KV_APP_DIR"))
            saved_ = v, had_ = true;
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            setenv("KV_APP_DIR", saved_.c_str(), 1);
        else
            unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }

    // The plate goes into the dialog's copy before InitDialog, and the rows and unit choice
    // checked below come from that copy.
    std::unique_ptr<DialogQuantitationStandards> open(const PlateSet& plate)
    {
        auto d = std::make_unique<DialogQuantitationStandards>();
        d->m_plateCopy = plate;
        d->InitDialog();
        return d;
    }
    // Row 0 of the grid is the heading, so data starts at row 1; each entry is well, dye and
    // amount joined by single spaces.
    static std::vector<std::string> cells(const DialogQuantitationStandards& d)
    {
        std::vector<std::string> out;
        for (int r = 1; r < d.grid()->GetRowCount(); ++r)
            out.push_back(d.grid()->GetItemText(r, 0) + " " + d.grid()->GetItemText(r, 1) + " " +
                          d.grid()->GetItemText(r, 2));
        return out;
    }
    static std::vector<std::string> comboItems(const DialogQuantitationStandards& d)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.units()->count(); ++i)
            out.push_back(d.units()->itemText(i).toStdString());
        return out;
    }
    // Keeps only the Message-kind questions the fake UI recorded, in the order they were asked.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message)
                out.push_back(q.text);
        return out;
    }
    std::string unitsFile() const { return dir() + "/units"; }

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace

TEST_F(QuantStandardsTest, RowsAndAmounts)
{
    // No standards: the heading row only; OK still wants a unit.
    auto none = open(plateOf(2, 3, {}));
    EXPECT_EQ(none->grid()->GetRowCount(), 1);
    EXPECT_EQ(none->grid()->GetItemText(0, 2), "Amount");
    // Index -1 leaves no unit chosen, so OK has an empty name to refuse.
    none->units()->setCurrentIndex(-1);
    none->OnOK();
    EXPECT_EQ(messages(),
              std::vector<std::string>{
                  "You cannot leave the standard units name blank.  Please choose name from the list provided."});

    // A well that is a standard in two dyes: two rows, in the plate's dye order.
    auto d = open(plateOf(2, 3, {{"HEX", 4, 2.0f}, {"FAM", 4, 1.5f}, {"FAM", 0, 12345.6f}}));
    // Amounts keep four significant digits, so 12345.6 reads 1.235e+04 while 2 and 1.5 carry no
    // trailing zeros.
    EXPECT_EQ(cells(*d), (std::vector<std::string>{"A1 FAM 1.235e+04", "B2 HEX 2", "B2 FAM 1.5"}));
    ASSERT_EQ(d->m_standardRows.size(), 3u);
    // Grid row 2 is m_standardRows[1]: well B2, which is zero-based row 1, column 1.
    EXPECT_EQ(d->m_standardRows[1].row, 1);
    EXPECT_EQ(d->m_standardRows[1].column, 1);

    // Typed amounts: anything that is not a finite number is 0.
    const std::vector<std::pair<std::string, double>> typed = {
        {"abc", 0.0}, {"2.5", 2.5}, {" +7", 7.0}, {"3e2", 300.0}, {"1,5", 1.0},
        {"inf", 0.0}, {"nan", 0.0}, {"1e999", 0.0}, {"-4", -4.0},
    };
    for (const auto& [text, value] : typed) {
        d->grid()->SetItemText(2, 2, text);
        d->OnEndEditAmount(2, 2);
        EXPECT_EQ(d->m_standardRows[1].amount, value) << text;
    }
    // The cell is rewritten with the parsed value, so "abc" reads back as "0".
    d->grid()->SetItemText(2, 2, "abc");
    d->OnEndEditAmount(2, 2);
    EXPECT_EQ(d->grid()->GetItemText(2, 2), "0");

    // OK writes the amounts and the unit into the copy.
    d->grid()->SetItemText(3, 2, "9");
    d->OnEndEditAmount(3, 2);
    d->units()->setCurrentIndex(d->units()->findText(QStringLiteral("copies")));
    d->OnOK();
    EXPECT_FALSE(d->m_cancelled);
    EXPECT_EQ(d->m_plateCopy.getStandardUnits(), "copies");
    EXPECT_EQ(d->m_plateCopy.findTable("FAM")->at(4).quantity, 9.0f);
    EXPECT_EQ(d->m_plateCopy.findTable("HEX")->at(4).quantity, 0.0f);
    // Cancel after OK still sets m_cancelled, since the dialog object is not closed here.
    d->OnCancel();
    EXPECT_TRUE(d->m_cancelled);
}

TEST_F(QuantStandardsTest, SortClicksAndPaste)
{
    // Wells 0 to 3 are A1, A2, B1, B2, with dyes HEX, FAM, FAM, ROX.
    auto d = open(plateOf(2, 2, {{"HEX", 0, 3.0f}, {"FAM", 1, 1.0f}, {"FAM", 2, 2.0f}, {"ROX", 3, 0.5f}}));
    auto order = [&d] {
        std::vector<std::string> out;
        for (const QuantStandardRow& r : d->m_standardRows)
            out.push_back(r.wellName);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"A1", "A2", "B1", "B2"}));
    struct Click {
        int column;
        int key;
        std::vector<std::string> order;
    };
    // Clicking a heading cell steps the sort key: the Well column goes 1, 2, 3, 0 (well down, by
    // column then row, that reversed, then back to well order), Dye gives 4 and 5 (dye name up,
    // then down) and Amount gives 6 and 7 (amount up, then down).
    const std::vector<Click> clicks = {
        {0, 1, {"B2", "B1", "A2", "A1"}}, {0, 2, {"A1", "B1", "A2", "B2"}}, {0, 3, {"B2", "A2", "B1", "A1"}},
        {0, 0, {"A1", "A2", "B1", "B2"}}, {1, 4, {"A2", "B1", "A1", "B2"}}, {1, 5, {"B2", "A1", "A2", "B1"}},
        {2, 6, {"B2", "A2", "B1", "A1"}}, {2, 7, {"A1", "B1", "A2", "B2"}},
    };
    for (const Click& c : clicks) {
        d->OnGridClick(0, c.column);
        // The sort key is read from the class, not from this dialog.
        EXPECT_EQ(QuantStandardRow::sortKey(), c.key);
        EXPECT_EQ(order(), c.order) << c.key;
    }

    // The Paste menu on the Amount column: pasted amounts reach the rows.
    int menus = 0;
    // Stands in for the real popup: counts each call, checks the menu id and answers as if Paste
    // were chosen.
    d->popupMenu = [&menus](int menu) {
        ++menus;
        EXPECT_EQ(menu, plateid::kPasteMenu);
        return plateid::kPasteCommand;
    };
    // A right-click on the Dye column opens no menu at all.
    d->OnGridRClick(1, 1);
    EXPECT_EQ(menus, 0);
    // Two pasted lines starting at the focus cell fill the amounts of the first two rows in their
    // current order.
    kvui::setClipboardText("8\n9\n");
    d->grid()->SetFocusCell(1, 2);
    d->OnGridRClick(1, 2);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(d->m_standardRows[0].amount, 8.0);
    EXPECT_EQ(d->m_standardRows[1].amount, 9.0);
}

TEST_F(QuantStandardsTest, TheUnitList)
{
    // "pg" without a units file: selected among the built-in names.
    auto d = open(plateOf(1, 2, {}, "pg"));
    // The list is sorted by name and holds the plate's "pg", while m_fileUnits stays empty.
    EXPECT_EQ(comboItems(*d), (std::vector<std::string>{"copies", "ge", "molecules", "moles", "ng", "pg"}));
    EXPECT_EQ(d->units()->currentText().toStdString(), "pg");
    EXPECT_TRUE(d->m_fileUnits.empty());
    // No unit: the first built-in name.
    EXPECT_EQ(open(plateOf(1, 2, {}))->units()->currentText().toStdString(), "moles");

    // The manager's list "pg" and "fg" saved: two lines, no "units_bak".
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* p) {
        auto* m = dynamic_cast<DialogManageStandards*>(static_cast<QDialog*>(p));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_builtInUnits.size(), 5u);
        m->m_fileUnits = {"pg", "fg"};
    });
    d->OnManageunits();
    // Saving writes one name per line, each ending in a newline, in the manager's list order.
    EXPECT_EQ(kvtest::readFile(unitsFile()), "pg\nfg\n");
    EXPECT_FALSE(exists(dir() + "/units_bak"));
    // "fg" joins the sorted list and "pg" is shown once even though it is now in the file too.
    EXPECT_EQ(comboItems(*d), (std::vector<std::string>{"copies", "fg", "ge", "molecules", "moles", "ng", "pg"}));
    EXPECT_EQ(d->units()->currentText().toStdString(), "pg");

    // Escape keeps what was added.
    fake.ui->answerInput(true, "xy");
    fake.ui->answerDialog(kvui::DialogRejected, [](void* p) {
        dynamic_cast<DialogManageStandards*>(static_cast<QDialog*>(p))->OnAdd();
    });
    d->OnManageunits();
    EXPECT_EQ(kvtest::readFile(unitsFile()), "pg\nfg\nxy\n");

    // A units file that cannot be replaced: the message, the old file kept.
    ::mkdir((dir() + "/units_bak").c_str(), 0755);
    fake.ui->answerDialog(kvui::DialogAccepted);
    d->OnManageunits();
    EXPECT_EQ(messages().back(), "Unable to save standards to file \"" + dir() + "/units_bak\".");
    EXPECT_EQ(kvtest::readFile(unitsFile()), "pg\nfg\nxy\n");
}

TEST_F(QuantStandardsTest, TheUnitsFileReader)
{
    // A carriage return before each newline is dropped, a final newline is optional, a blank line
    // gives an empty name, spaces are kept, and an empty file gives no names.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"pg\nfg\n", {"pg", "fg"}},
        {"pg\nfg", {"pg", "fg"}},
        {"pg\r\nfg\r\n", {"pg", "fg"}},
        {"pg\n\nfg\n", {"pg", "", "fg"}},
        {" a b \n", {" a b "}},
        {"", {}},
    };
    for (const auto& [bytes, names] : cases) {
        kvtest::writeFile(unitsFile(), bytes);
        // The stale entry shows that the reader replaces the vector's contents rather than
        // appending to them.
        std::vector<std::string> read = {"left over"};
        EXPECT_TRUE(LoadStandardUnitFile(unitsFile(), read));
        EXPECT_EQ(read, names) << bytes;
    }
    std::vector<std::string> read = {"left over"};
    // A missing file returns false and still leaves the vector empty.
    EXPECT_FALSE(LoadStandardUnitFile(dir() + "/none", read));
    EXPECT_TRUE(read.empty());
    // A folder that does not exist gives the result 2.
    EXPECT_EQ(SaveStandardUnits(dir() + "/no/such/folder/units", {"x"}), 2);
}

TEST_F(QuantStandardsTest, TheUnitsManager)
{
    DialogManageStandards m;
    // The built-in names are unsorted here and the file repeats "ng", to show how the list merges
    // them.
    m.m_builtInUnits = {"moles", "copies", "ge", "molecules", "ng"};
    m.m_fileUnits = {"pg", "ng"};
    m.InitDialog();
    m.show();
    auto shown = [&m] {
        std::vector<std::string> out;
        for (int i = 0; i < m.list()->count(); ++i)
            out.push_back(m.list()->item(i)->text().toStdString());
        return out;
    };
    // Both lists are merged and sorted, so "ng" appears twice; with nothing selected, Remove is
    // disabled.
    EXPECT_EQ(shown(), (std::vector<std::string>{"copies", "ge", "molecules", "moles", "ng", "ng", "pg"}));
    EXPECT_FALSE(m.control(DialogManageStandards::IDC_REMOVE)->isEnabled());

    struct Add {
        bool ok;
        std::string text;
        std::string message;  // "" when added
    };
    // The duplicate check is case-sensitive ("NG" is accepted), it covers built-in and file names
    // alike, only the empty name is invalid, and a cancelled prompt adds nothing and shows no
    // message.
    const std::vector<Add> adds = {
        {true, "NG", ""},
        {true, "ng", "Sorry, but \"ng\" already exists and cannot be duplicated."},
        {true, "pg", "Sorry, but \"pg\" already exists and cannot be duplicated."},
        {true, "", "Sorry, but \"\" is not a valid quantitation unit name."},
        {true, "   ", ""},
        {false, "zz", ""},
    };
    for (const Add& a : adds) {
        const size_t asked = messages().size();
        const size_t before = m.m_fileUnits.size();
        fake.ui->answerInput(a.ok, a.text);
        m.OnAdd();
        const bool added = a.ok && a.message.empty();
        EXPECT_EQ(m.m_fileUnits.size(), before + (added ? 1 : 0)) << a.text;
        if (!a.message.empty())
            EXPECT_EQ(messages().back(), a.message);
        else
            EXPECT_EQ(messages().size(), asked);
    }
    EXPECT_EQ(m.m_fileUnits, (std::vector<std::string>{"pg", "ng", "NG", "   "}));
    // The last question is the prompt from the cancelled add, checked here by its title.
    EXPECT_EQ(fake.ui->questions().back().title, "Add Quantitation Unit Name");

    // Enter runs Add.
    fake.ui->answerInput(true, "fg");
    // Return sent to the dialog runs OnAdd, which takes the queued "fg".
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&m, &enter);
    EXPECT_EQ(m.m_fileUnits.back(), "fg");

    // Remove: nothing selected; a built-in name (both "ng" entries); a user name.
    m.list()->clearSelection();
    m.OnRemove();
    EXPECT_EQ(messages().back(), "Unfortunately, no standard is selected to be removed.");
    // Both "ng" rows are refused, the file's copy included, because the name is also built in;
    // m_fileUnits keeps its "ng".
    for (int i = 0; i < m.list()->count(); ++i) {
        if (m.list()->item(i)->text() != QStringLiteral("ng"))
            continue;
        m.list()->clearSelection();
        m.list()->item(i)->setSelected(true);
        EXPECT_TRUE(m.control(DialogManageStandards::IDC_REMOVE)->isEnabled());
        m.OnRemove();
        EXPECT_EQ(messages().back(), "The quantitation unit name \"ng\" cannot be deleted; it is a default name.");
    }
    m.list()->findItems(QStringLiteral("pg"), Qt::MatchExactly).front()->setSelected(true);
    m.OnRemove();
    // Only "pg" leaves m_fileUnits; the other names keep their order, and Remove is disabled again
    // afterwards.
    EXPECT_EQ(m.m_fileUnits, (std::vector<std::string>{"ng", "NG", "   ", "fg"}));
    EXPECT_TRUE(m.list()->findItems(QStringLiteral("pg"), Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(m.control(DialogManageStandards::IDC_REMOVE)->isEnabled());
}

TEST_F(QuantStandardsTest, ThePlateWindowTakesTheStandardsBack)
{
    std::string why;
    // The plate window can only be created once its controls are registered.
    ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
    theSlotTable().reset();
    registerEmptyViewPages();
    curSlot().run.newRun();
    PlateSet& plate = *curSlot().run.getPlateInterface().getPlate();
    plate = plateOf(2, 3, {{"FAM", 1, 1.0f}, {"FAM", 2, 2.0f}}, "ng");
    // Well 0 becomes a Sample, so only wells 1 and 2 are standards and the dialog shows two rows.
    plate.findTable("FAM")->at(0).contents = DyeWell::Sample;
    {
        CFrmPlate w;
        ASSERT_TRUE(w.Create(nullptr, CFrmPlate::IDD));
        w.setPlate(curSlot().run);
        // The plate is loaded into the window before the dialog is opened from it.
        w.downloadplate();
        // Cancelled: nothing taken.
        fake.ui->answerDialog(kvui::DialogRejected);
        w.OnSpecifyQuantStandards();
        EXPECT_EQ(w.GetWellUsedRows(1).at(0).amount, 1.0);
        fake.ui->answerDialog(kvui::DialogAccepted, [](void* p) {
            auto* d = dynamic_cast<DialogQuantitationStandards*>(static_cast<QDialog*>(p));
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->m_standardRows.size(), 2u);
            EXPECT_EQ(d->units()->currentText().toStdString(), "ng");
            // Grid row 2 is well 2, the second standard in well order.
            d->grid()->SetItemText(2, 2, "40");
            d->OnEndEditAmount(2, 2);
            d->units()->setCurrentIndex(d->units()->findText(QStringLiteral("copies")));
            d->OnOK();
        });
        w.OnSpecifyQuantStandards();
        // Only the edited standard changes; the Sample well reports 0 and the unit follows the
        // dialog's choice.
        EXPECT_EQ(w.GetWellUsedRows(2).at(0).amount, 40.0);
        EXPECT_EQ(w.GetWellUsedRows(1).at(0).amount, 1.0);
        EXPECT_EQ(w.GetWellUsedRows(0).at(0).amount, 0.0);
        EXPECT_EQ(w.m_standardUnits, "copies");
        QImage image;
        // A separate dialog built from the same plate must render to a non-empty image.
        DialogQuantitationStandards shown;
        shown.m_plateCopy = plate;
        shown.InitDialog();
        EXPECT_FALSE(kvui::testing::grabPng(&shown, "standards", &image).empty());
    }
    // The view is destroyed before its master view is deleted, then the slot table and the view
    // factory are reset so later tests start empty.
    DestroyView(curSlot());
    delete curSlot().masterView;
    curSlot().masterView = nullptr;
    theSlotTable().reset();
    setEmptyViewFactory({});
}
