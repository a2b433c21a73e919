// The plate window on the slot's run: its defaults and grids, loading a
// plate (sets, groups, types), the well-set operations, the dye lists from
// the dyes folder and the default lists or from the run's calibrations, and
// the checks of OK, OK itself and Cancel. Messages and dialogs are answered
// by the fake seams; the run-control events are recorded.
#include "analysis/CRun.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/DialogPlateExcelImport.h"
#include "gui/setup/DialogPlateMain.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/setup/DlgManageDyes.h"
#include "gui/setup/DlgManagePRDyes.h"
#include "gui/setup/tests/FakePlateControls.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/shell/MainMenus.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "testkit/TempDir.h"
#include "ui/Seams.h"
#include "ui/qt/CommandTable.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTableWidget>
#include <QDialog>
#include <QImage>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using platetest::FakeControls;

// A stand-in of the status view: its existence means an instrument.
class NoStatus : public StatusView {
public:
    // Every override reports success and draws nothing, so pointing the slot's statusView here
    // turns on the window's instrument paths without any status window being shown.
    bool Create(void*, int) override { return true; }
    bool SetWindowPos(const kvui::ScreenRect&) override { return true; }
    void ShowView(bool) override {}
    void RedrawNow() override {}
    void DestroyWindow() override {}
};

// One dye record of a plate under construction: "FAM", well, kind.
struct Use {
    // Dye name used as the plate's table key; fill looks the table up by this text and adds it on
    // first use.
    const char* dye;
    // Well index counted row by row: on a 12-column plate well 13 is B2 (row 1, column 1).
    int32_t well;
    DyeWell::WellContents kind;
    // label and quantity default to "" and 0, so the three-item brace lists used throughout leave
    // a well with no description and no amount.
    const char* label = "";
    float quantity = 0.0f;
};

// Rebuilds a plate: size first, then one record per Use; a second Use of the same dye reuses the
// table found, and a repeated dye and well overwrites the earlier record.
void fill(PlateSet& plate, int32_t rows, int32_t columns, const std::vector<Use>& uses)
{
    plate.clear();
    // The size is set before any dye table is added; every well index in uses must be below rows ×
    // columns.
    plate.setSize(rows, columns);
    for (const Use& u : uses) {
        DyeWellTable* t = plate.findTable(u.dye);
        if (!t)
            t = plate.addDye(u.dye);
        // The record is reached by reference, so the three assignments below write into the plate
        // itself.
        DyeWell& rec = t->at(u.well);
        rec.contents = u.kind;
        rec.label = u.label;
        rec.quantity = u.quantity;
    }
}

// Clears every well of the set and then marks the listed ones, so the mask ends up exactly the
// list; an empty list leaves the set with no wells (PictureWithFourDyes relies on this), and a
// repeated well is harmless.
void setMask(WellSet& set, const std::vector<int32_t>& wells)
{
    for (int32_t w = 0; w < set.getWellCount(); ++w)
        set.setMask(w, 0);
    for (int32_t w : wells)
        set.setMask(w, 1);
}

// Builds a calibration carrying only plate, dye, own channel and notes; the notes let two
// calibrations of the same plate and dye differ, which the digest test needs.
DyeCalibration plateWindowCalibration(const char* plate, const char* dye, int32_t channel, const char* notes = "")
{
    DyeCalibration c;
    c.setPlate(plate);
    c.setDye(dye);
    c.setOwnChannel(channel);
    c.setNotes(notes);
    return c;
}

// Each test gets a temporary folder as application folder and a fresh slot table and run; the
// window loads defaultplates.txt and defaultdyes.txt from that folder and dye files from its dyes
// subfolder, and every run-control event code lands in events.
class PlateWindowTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        // The offscreen base must be up before the controls are registered and any widget is made.
        OffscreenTest::SetUp();
        std::string why;
        // ASSERT in SetUp stops the test here if the custom controls cannot be registered; why
        // carries the reason into the failure text.
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        // The previous KV_APP_DIR is kept so TearDown can put it back, or unset it when there was
        // none.
        if (const char* v = std::getenv("KV_APP_DIR"))
            savedApp_ = v, hadApp_ = true;
        // The overwrite flag 1 replaces any existing value, so the files writeApp puts in dir()
        // are the lists the window loads.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        savedDyes_ = appPaths().unitDyeFolder;
        // The dye folder is moved into the temporary folder and then created (mkdir's result is
        // not checked), so dyeFile can write into it and no dye files from elsewhere appear in the
        // lists.
        appPaths().unitDyeFolder = dir() + "/dyes";
        ::mkdir(appPaths().unitDyeFolder.c_str(), 0755);
        // Starting from a reset slot table keeps state from an earlier test out of curSlot().
        theSlotTable().reset();
        registerEmptyViewPages();
        // The callback captures this; TearDown replaces it with an empty function before the
        // fixture goes away.
        SetRunEventPanel(0, [this](int code) { events.push_back(code); });
        // newRun gives the current slot the run whose plate runPlate() and open() work on.
        curSlot().run.newRun();
    }
    // Order matters: the window first, since it was loaded from the slot's run, then the slot's
    // views, the slot table, callbacks and factories, paths and environment, and the offscreen
    // base last.
    void TearDown() override
    {
        window.reset();
        InstrumentSlot& slot = curSlot();
        // statusView may point at status_, a member of this fixture; it is cleared before the view
        // is destroyed so nothing in the slot still refers to it.
        slot.statusView = nullptr;
        DestroyView(slot);
        // masterView is deleted and nulled by hand; deleting a null pointer does nothing, so a
        // test that never made one passes through.
        delete slot.masterView;
        slot.masterView = nullptr;
        theSlotTable().reset();
        SetRunEventPanel(0, {});
        // Both factories are emptied so a plate view registered by one test (registerPlateView)
        // does not serve the next.
        setEmptyViewFactory({});
        setViewFactory(ViewPlate, {});
        // savedDyes_ was taken in SetUp before the folder was moved.
        appPaths().unitDyeFolder = savedDyes_;
        if (hadApp_)
            setenv("KV_APP_DIR", savedApp_.c_str(), 1);
        else
            unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }

    // Dereferences the run's plate pointer without a check; SetUp's newRun is what gives the run a
    // plate.
    PlateSet& runPlate() { return *curSlot().run.getPlateInterface().getPlate(); }
    RunData& runData() { return curSlot().run.getRun()->getRunData(); }

    // Sets machine info for an 8 × 12 plate with n colours; the tests read n as the most dyes a
    // well may hold, e.g. colours(2) gives "a maximum of 2 dyes per well" in
    // OkChecksTheWellsAndSets.
    void colours(int n)
    {
        // All three, or the machine's model gives them (and sizes the plate).
        OptionMap info;
        info.setInt("inst.nrows", 8);
        info.setInt("inst.ncolumns", 12);
        info.setInt("inst.ncolors", n);
        curSlot().run.setMachInfo(info);
    }
    // The tests reload (open or downloadplate) after calling this, since the window checks for an
    // instrument when it loads.
    void attachInstrument() { curSlot().statusView = &status_; }

    // The window, created and loaded from the run's plate.
    CFrmPlate& open()
    {
        // A new window replaces the previous one, which its unique_ptr deletes; the steps run
        // Create, setPlate, downloadplate, ShowView, so the plate is loaded before the window is
        // shown.
        window = std::make_unique<CFrmPlate>();
        // EXPECT rather than ASSERT because this helper returns a reference; a failed Create is
        // reported and the test goes on.
        EXPECT_TRUE(window->Create(nullptr, CFrmPlate::IDD));
        window->setPlate(curSlot().run);
        window->downloadplate();
        window->ShowView(true);
        return *window;
    }

    // Works on the window's real plate control: every well up to m_wellCount is deselected first,
    // so the result is exactly the listed wells and an empty list deselects all.
    void select(const std::vector<int32_t>& wells)
    {
        CWellmap& plate = window->pane()->plateControl();
        for (int32_t w = 0; w < window->m_wellCount; ++w)
            plate.Setselection(w, false);
        for (int32_t w : wells)
            plate.Setselection(w, true);
    }

    // Collects only Message questions, in the order asked over the whole test; dialogs are not
    // counted, which is why tests compare counts against an earlier messages().size().
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message)
                out.push_back(q.text);
        return out;
    }

    // Names as the set grid model lists them, in its current sort order, which can differ from the
    // order of m_wellSets.
    std::vector<std::string> setNames() const
    {
        std::vector<std::string> out;
        for (const SetRow& r : window->m_plateModel.setRows)
            out.push_back(r.name);
        return out;
    }
    // Index into setRows of the first selected row, or -1 when none is; the grid row is this index
    // plus one because row 0 holds the headings.
    int selectedRow() const
    {
        const auto& rows = window->m_plateModel.setRows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].selected)
                return static_cast<int>(i);
        return -1;
    }
    GridCtrl* setGrid() const { return window->pane()->gridCtrl(plateid::kSetGrid); }
    // Row 0 is the heading row; a missing item counts as normal weight, so an unbuilt heading
    // never reads as the sorted column.
    int headingWeight(int column) const
    {
        const QTableWidgetItem* item = static_cast<QTableWidget*>(setGrid())->item(0, column);
        return item ? item->font().weight() : QFont::Normal;
    }
    // Writes the cell text and then calls the edit handler, the pair a user's edit produces; row 1
    // is the first set because row 0 holds the headings.
    void typeInto(int row, int column, const std::string& text)
    {
        setGrid()->SetItemText(row, column, text);
        window->OnWellSetEdited(row, column);
    }

    // dir() is KV_APP_DIR after SetUp, so names like defaultplates.txt written here are the lists
    // the window reads on its next load.
    void writeApp(const std::string& name, const std::string& bytes) { kvtest::writeFile(dir() + "/" + name, bytes); }
    // An empty file whose name alone carries the dye and plate type, e.g. "FAM_white96".
    void dyeFile(const std::string& name) { kvtest::writeFile(appPaths().unitDyeFolder + "/" + name, ""); }

    // Held by the fixture so TearDown can destroy it before the slot it was loaded from.
    std::unique_ptr<CFrmPlate> window;
    // Event codes from the run-event panel, in order; tests clear it before the step they check.
    std::vector<int> events;

private:
    NoStatus status_;
    std::string savedApp_;
    bool hadApp_ = false;
    std::string savedDyes_;
};

}  // namespace

// Checks the state after Create alone, before any plate is set or loaded, then loads an empty run
// plate.
TEST_F(PlateWindowTest, AFreshWindowAndItsGrids)
{
    window = std::make_unique<CFrmPlate>();
    ASSERT_TRUE(window->Create(nullptr, CFrmPlate::IDD));
    CFrmPlate& w = *window;
    // A created window starts as a 1 × 1 plate of one well with two dyes assumed.
    EXPECT_EQ(w.m_rows, 1);
    EXPECT_EQ(w.m_columns, 1);
    EXPECT_EQ(w.m_wellCount, 1);
    EXPECT_EQ(w.m_dyeCount, 2);
    EXPECT_EQ(w.m_plateTypeName, "Unknown");
    EXPECT_EQ(w.m_noneLabel, "<None>");
    EXPECT_TRUE(w.m_reloadAvailability);
    EXPECT_FALSE(w.m_instrumentAttached);
    EXPECT_EQ(w.m_setSortKey, 0);
    EXPECT_EQ(w.m_prevSetSortKey, 0);
    // The well listing starts sorted by key 3 with key 5 as the secondary;
    // TheListingAndItsSortKeys shows key 3 listing wells row by row.
    EXPECT_EQ(w.m_wellSortKey, 3);
    EXPECT_EQ(w.m_wellSortKey2, 5);
    // One working-well entry per well, matching m_wellCount.
    EXPECT_EQ(w.m_workingWells.size(), 1u);
    ASSERT_TRUE(w.m_editPlate.hasPlate());
    EXPECT_EQ(w.m_editPlate.getPlate()->getWellCount(), 0);

    // The twelve set colours.
    ASSERT_EQ(w.m_setColors.GetColorCount(), 12);
    // Checked entry by entry: new sets take these colours in list order and wrap after twelve, as
    // SetColoursAndMarks shows for the thirteenth set.
    const uint32_t palette[12] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00AAFF, 0xFF00FF, 0xC8C800,
                                  0x00D2D2, 0x004080, 0xF0F064, 0x00C878, 0xFF0096, 0xFF9600};
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(w.m_setColors.GetColor(c), palette[c]) << c;

    GridCtrl* contents = w.pane()->gridCtrl(plateid::kContentsGrid);
    EXPECT_EQ(contents->GetColumnCount(), 6);
    EXPECT_EQ(contents->GetFixedRowCount(), 0);
    // Six columns: the dye name, four kind columns of 15 each, and the description at 70; a
    // passive reference adds one more column, as the next test shows.
    const int contentWidths[] = {30, 15, 15, 15, 15, 70};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(contents->GetColumnWidth(c), contentWidths[c]) << c;
    // The dye list is a one-column grid.
    EXPECT_EQ(w.pane()->gridCtrl(plateid::kDyeGrid)->GetColumnCount(), 1);
    GridCtrl* wells = w.pane()->gridCtrl(plateid::kWellGrid);
    EXPECT_EQ(wells->GetColumnCount(), 4);
    EXPECT_EQ(wells->GetFixedRowCount(), 1);
    // The well listing has a heading row with these four titles; its data rows start at row 1.
    const char* wellHeads[] = {"Well", "Dye", "Content", "Description"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(wells->GetItemText(0, c), wellHeads[c]);
    GridCtrl* sets = setGrid();
    EXPECT_EQ(sets->GetColumnCount(), 5);
    EXPECT_EQ(sets->GetFixedRowCount(), 1);
    // The set grid's first heading is empty; name, type, control and description are columns 1 to
    // 4, the numbers typeInto and OnWellSetGridClick use.
    const char* setHeads[] = {"", "Name", "Type", "Control", "Description"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(sets->GetItemText(0, c), setHeads[c]);
    // The contents pictures: present and absent for each of the five kinds.
    EXPECT_EQ(w.contentsImages().size(), 10u);
    EXPECT_EQ(w.contentsImages()[0].size(), QSize(30, 30));

    // A new run's plate of no wells loads as such.
    runPlate().clear();
    // A 0 × 0 plate: loading it leaves no wells but still one well group.
    runPlate().setSize(0, 0);
    w.setPlate(curSlot().run);
    w.downloadplate();
    EXPECT_EQ(w.m_wellCount, 0);
    EXPECT_EQ(w.m_wellGroups.groups.size(), 1u);
    // Cancel without edits asks nothing and sends one event; the same code 20481 is what a
    // successful OK records elsewhere in this file.
    w.CancelPlate();
    EXPECT_EQ(events, std::vector<int>{20481});
}

TEST_F(PlateWindowTest, PassiveReferencesAddTheSeventhColumn)
{
    // Runs the same checks with and without a passive reference dye, opening a new window each
    // time.
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive);
        std::vector<Use> uses = {{"FAM", 0, DyeWell::Sample, "s1"}};
        // ROX as PassiveRef in well 0 next to FAM is what turns the passive-reference flag on at
        // loading.
        if (passive)
            uses.push_back({"ROX", 0, DyeWell::PassiveRef});
        fill(runPlate(), 1, 2, uses);
        CFrmPlate& w = open();
        GridCtrl* contents = w.pane()->gridCtrl(plateid::kContentsGrid);
        const int columns = passive ? 7 : 6;
        EXPECT_EQ(contents->GetColumnCount(), columns);
        // Whatever the count, the last column is the 70-wide description.
        EXPECT_EQ(contents->GetColumnWidth(columns - 1), 70);
        EXPECT_EQ(w.GetPassiveRefFlag(), passive);

        // FAM selected on well A1: its row with the description last.
        w.m_plateModel.SelectDyes({"FAM"});
        // Both selections feed the refresh: the contents grid gets one row per selected dye over
        // the selected wells, here exactly one.
        select({0});
        w.RefreshFromSelection();
        ASSERT_EQ(contents->GetRowCount(), 1);
        EXPECT_EQ(contents->GetItemText(0, 0), "FAM");
        EXPECT_EQ(contents->GetItemText(0, columns - 1), "s1");
        EXPECT_TRUE(contents->IsItemEditable(0, columns - 1));
        // Only the description cell is editable; the kind columns change contents by click
        // (OnContentCellClick), not by typing.
        for (int c = 1; c < columns - 1; ++c)
            EXPECT_FALSE(contents->IsItemEditable(0, c)) << c;

        // Switching the flag moves the description; the row keeps its dye.
        w.m_plateModel.SetPassiveRefColumn(!passive);
        // other is the count for the opposite flag, so the description must now sit in the new
        // last column.
        const int other = passive ? 6 : 7;
        EXPECT_EQ(contents->GetColumnCount(), other);
        EXPECT_EQ(contents->GetItemText(0, 0), "FAM");
        EXPECT_EQ(contents->GetItemText(0, other - 1), "s1");
        // Destroyed at the loop's end so the next open starts from the refilled plate.
        window.reset();
    }
}

// Runs without the fixture: the window is never created and all its controls are FakeControls,
// which record each cell write.
TEST(PlateWindowCache, AnUnchangedRefreshRewritesNoCell)
{
    CFrmPlate w;
    FakeControls c;
    w.AttachControls(&c);
    // The fake plate control is sized directly; the window's size fields are set by hand below to
    // match.
    c.wells.SetPlateSize(1, 3);
    w.m_rows = 1;
    w.m_columns = 3;
    w.m_wellCount = 3;
    // One vector of rows per well: well 0 holds FAM with kind 2, well 1 FAM with kind 3 and amount
    // 5, well 2 nothing; the tests pair kind 2 with Sample and 3 with Standard (see
    // LoadingSetsAndGroups).
    w.m_workingWells = {{{2, "FAM", 0.0, true, "a"}}, {{3, "FAM", 5.0, true, "b"}}, {}};
    DyeEntry fam("FAM");
    fam.selected = true;
    // Only a selected dye gives a contents row, so FAM is marked selected before the list is
    // filled.
    ASSERT_TRUE(w.m_plateModel.FillDyeGrid({fam}));
    c.wells.SetSelection(0, true);
    c.wells.SetSelection(1, true);
    w.RefreshFromSelection();
    // Wells 0 and 1 selected with one dye: a single contents row covering both wells.
    ASSERT_EQ(c.contentsGrid.rows, 1);
    EXPECT_EQ(c.contentsGrid.at(0, 0).text, "FAM");
    // Kinds Sample (column 4) and Standard (column 3) present, the others absent.
    EXPECT_EQ(c.contentsGrid.at(0, 1).image, 1);
    EXPECT_EQ(c.contentsGrid.at(0, 2).image, 3);
    EXPECT_EQ(c.contentsGrid.at(0, 3).image, 6);
    EXPECT_EQ(c.contentsGrid.at(0, 4).image, 4);
    // Three rows in the wells grid: the heading plus FAM in wells 0 and 1.
    EXPECT_EQ(c.wellGrid.rows, 3);

    // Counts are taken after the first refresh; the second refresh must add no touches and write
    // no cell, since nothing changed.
    const int contents = c.contentsGrid.touches;
    const int wells = c.wellGrid.touches;
    c.contentsGrid.written.clear();
    c.wellGrid.written.clear();
    w.RefreshFromSelection();
    EXPECT_TRUE(c.contentsGrid.written.empty());
    EXPECT_TRUE(c.wellGrid.written.empty());
    EXPECT_EQ(c.contentsGrid.touches, contents);
    EXPECT_EQ(c.wellGrid.touches, wells);
    // Locals are destroyed in reverse order, so c dies before w; detaching first leaves w with no
    // pointer into c.
    w.AttachControls(nullptr);
}

TEST_F(PlateWindowTest, WellSetOperations)
{
    // A 2 × 12 plate of 24 wells with only well 0 used; the Sets view is shown before the set
    // operations.
    fill(runPlate(), 2, 12, {{"FAM", 0, DyeWell::Sample}});
    CFrmPlate& w = open();
    w.OnShowSets();

    // New Set without selected wells is refused.
    w.OnNewWellSet();
    // The refusal adds no set and shows this message, the first of the three counted at the end.
    EXPECT_EQ(messages(), std::vector<std::string>{"You must have wells selected in order to create a well set."});
    EXPECT_TRUE(w.m_wellSets.empty());

    // Four sets of three wells: New Set, New Set 2 .. 4, the last selected.
    for (int s = 0; s < 4; ++s) {
        // Set s takes wells 3s to 3s+2, so the second set (index 1) holds wells 3, 4 and 5, as its
        // mask below shows.
        select({3 * s, 3 * s + 1, 3 * s + 2});
        w.OnNewWellSet();
    }
    // Names take the lowest free number: the first set is plain "New Set", then 2, 3, 4; the
    // newest set becomes the selected row.
    EXPECT_EQ(setNames(), (std::vector<std::string>{"New Set", "New Set 2", "New Set 3", "New Set 4"}));
    EXPECT_EQ(selectedRow(), 3);
    ASSERT_EQ(w.m_wellSets.size(), 4u);
    // A new set is a Replicate with "<None>" stored as control, though the grid shows "N/A" for a
    // non-calibrator's control.
    EXPECT_EQ(w.m_wellSets[1].type, SetReplicate);
    EXPECT_EQ(w.m_wellSets[1].internalControl, "<None>");
    EXPECT_EQ(w.m_wellSets[1].mask, (std::vector<bool>{false, false, false, true, true, true, false, false, false,
                                                       false, false, false, false, false, false, false, false, false,
                                                       false, false, false, false, false, false}));
    // Colour by list place: index 2 takes the palette's third entry.
    EXPECT_EQ(w.m_wellSets[2].colour, 0xFF0000u);
    // Grid row 2 is m_wellSets index 1 because row 0 holds the headings.
    EXPECT_EQ(setGrid()->GetItemText(2, 1), "New Set 2");
    EXPECT_EQ(setGrid()->GetItemText(2, 2), "Replicate");
    EXPECT_EQ(setGrid()->GetItemText(2, 3), "N/A");

    // Renaming New Set 2 away frees its name; a duplicate name is refused.
    typeInto(2, 1, "Reps");
    // After the rename "New Set 2" is free again, so the next new set takes that name and is
    // appended at the end of the list.
    EXPECT_EQ(setNames()[1], "Reps");
    select({20});
    w.OnNewWellSet();
    EXPECT_EQ(setNames().back(), "New Set 2");
    // Row 1 is "New Set"; the duplicate is refused with a message, and both the record and the
    // cell keep the old name.
    typeInto(1, 1, "Reps");
    EXPECT_EQ(messages().back(), "You must choose a unique name.");
    EXPECT_EQ(setNames()[0], "New Set");
    EXPECT_EQ(setGrid()->GetItemText(1, 1), "New Set");

    // Types: Calibrator offers the controls; any other text is no type.
    typeInto(1, 2, "Calibrator");
    // Calibrator opens the control column: "<None>" plus the dyes on the plate, here FAM alone.
    EXPECT_EQ(w.FindWellSetRecord("New Set")->type, SetCalibrator);
    EXPECT_EQ(setGrid()->GetItemText(1, 3), "<None>");
    EXPECT_EQ(setGrid()->GetCellOptions(1, 3), (std::vector<std::string>{"<None>", "FAM"}));
    typeInto(1, 3, "FAM");
    EXPECT_EQ(w.FindWellSetRecord("New Set")->internalControl, "FAM");
    // Type text is matched exactly: lower-case "replicate" gives Unknown, and the control column
    // goes back to "N/A".
    typeInto(1, 2, "replicate");
    EXPECT_EQ(w.FindWellSetRecord("New Set")->type, SetUnknown);
    EXPECT_EQ(setGrid()->GetItemText(1, 2), "Unknown");
    EXPECT_EQ(setGrid()->GetItemText(1, 3), "N/A");
    typeInto(1, 4, "first three");
    EXPECT_EQ(w.FindWellSetRecord("New Set")->description, "first three");

    // Update: the selected row's set takes the selected wells.
    w.OnWellSetGridClick(3, 1);
    // Row 3 is index 2, "New Set 3", since the list now reads New Set, Reps, New Set 3, New Set 4,
    // New Set 2.
    EXPECT_EQ(selectedRow(), 2);
    select({});
    w.OnUpdateWellSet();
    EXPECT_EQ(messages().back(), "You must have wells selected in order to update a well set.");
    // Update replaces the whole mask: New Set 3 loses wells 6 to 8 and keeps only 23.
    select({23});
    w.OnUpdateWellSet();
    std::vector<bool> only23(24, false);
    only23[23] = true;
    EXPECT_EQ(w.FindWellSetRecord("New Set 3")->mask, only23);

    // Delete: the last of the rows selects the new last row; a middle one
    // the row now at its place.
    EXPECT_EQ(setNames(), (std::vector<std::string>{"New Set", "Reps", "New Set 3", "New Set 4", "New Set 2"}));
    // Row 5 is index 4, the last row; after its deletion the new last row, index 3, is selected.
    w.OnWellSetGridClick(5, 2);
    w.OnDeleteWellSet();
    EXPECT_EQ(setNames(), (std::vector<std::string>{"New Set", "Reps", "New Set 3", "New Set 4"}));
    EXPECT_EQ(selectedRow(), 3);
    // Row 2 is index 1, Reps, a middle row: the selection stays at index 1, which now holds New
    // Set 3.
    w.OnWellSetGridClick(2, 1);
    w.OnDeleteWellSet();
    EXPECT_EQ(setNames(), (std::vector<std::string>{"New Set", "New Set 3", "New Set 4"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(w.FindWellSetRecord("Reps"), nullptr);
    // Colours again in list order.
    EXPECT_EQ(w.m_wellSets[1].colour, 0x00FF00u);
    // Each delete leaves a row selected while any remain, so three more deletes empty the list.
    w.OnDeleteWellSet();
    w.OnDeleteWellSet();
    w.OnDeleteWellSet();
    EXPECT_TRUE(setNames().empty());
    EXPECT_EQ(selectedRow(), -1);
    // With no selected row, delete neither changes the list nor asks anything.
    w.OnDeleteWellSet();  // nothing selected: nothing happens
    EXPECT_TRUE(w.m_wellSets.empty());
    // Only the heading row is left.
    EXPECT_EQ(setGrid()->GetRowCount(), 1);
    // The three messages: new set without wells, the duplicate name, update without wells.
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(PlateWindowTest, SetColoursAndMarks)
{
    // A 2 × 12 plate with no dyes; sets are made from selected wells alone.
    fill(runPlate(), 2, 12, {});
    CFrmPlate& w = open();
    w.OnShowSets();
    // Thirteen sets, one well each: the 13th takes colour 0 again.
    for (int s = 0; s < 13; ++s) {
        // Set s holds just well s.
        select({s});
        w.OnNewWellSet();
    }
    ASSERT_EQ(w.m_wellSets.size(), 13u);
    // Index 11 takes the twelfth palette entry and index 12 wraps to the first: colour =
    // palette[index % 12].
    EXPECT_EQ(w.m_wellSets[11].colour, 0xFF9600u);
    EXPECT_EQ(w.m_wellSets[12].colour, 0x0000FFu);
    // The grid model's row carries the same colour as the record.
    EXPECT_EQ(w.m_plateModel.setRows[12].colour, 0x0000FFu);

    // Well 0 in the first and the last set: the later set's colour, both names.
    select({0, 1});
    // Grid row 13 is index 12, the last set, which takes wells 0 and 1; then row 1, the first set,
    // takes 0 and 2, so well 0 is in both and well 2 in the first set and in index 2.
    w.OnWellSetGridClick(13, 1);
    w.OnUpdateWellSet();
    w.OnWellSetGridClick(1, 1);
    select({0, 2});
    w.OnUpdateWellSet();
    // Make the last set's colour differ from the first's.
    typeInto(13, 1, "Last");
    // The colour is set directly; RefreshWellSetMarks reads colours as they stand, so the mark
    // shows 0x123456 rather than a palette entry.
    w.m_wellSets[12].colour = 0x123456;
    w.RefreshWellSetMarks();
    ASSERT_GE(w.m_plateModel.wellMarks.size(), 3u);
    // Well 0: the later set in list order, Last, gives the colour; the names are joined in list
    // order with ", ".
    EXPECT_EQ(w.m_plateModel.wellMarks[0], (WellMark{0x123456, true}));
    EXPECT_EQ(w.m_plateModel.wellSetNames[0], "New Set, Last");
    // Well 2: New Set 3 (index 2) comes after New Set, so its colour wins.
    EXPECT_EQ(w.m_plateModel.wellMarks[2], (WellMark{0xFF0000, true}));
    EXPECT_EQ(w.m_plateModel.wellSetNames[2], "New Set, New Set 3");
    // Well 23 belongs to no set and stays unmarked.
    EXPECT_FALSE(w.m_plateModel.wellMarks[23].marked);

    // OK refuses the shared wells and stays.
    EXPECT_FALSE(w.AcceptPlate());
    // The refusal is a message with no event, so the window stays open.
    EXPECT_EQ(messages().back(),
              "Some wells are in more than one well set.\nThis problem needs to be corrected before the plate can "
              "be saved.");
    EXPECT_TRUE(events.empty());
}

TEST_F(PlateWindowTest, SortingTheSetGrid)
{
    // A 1 × 4 plate; sets are added as b, a, C with descriptions running opposite to the names, so
    // name and description sorts differ.
    PlateSet& p = runPlate();
    fill(p, 1, 4, {});
    // The second argument is the set type; LoadingSetsAndGroups reads 2 as Calibrator and 3 as
    // Replicate.
    WellSet* b = p.getWellSet("b", 3);
    setMask(*b, {0});
    b->setDescription("zz");
    WellSet* a = p.getWellSet("a", 2);
    setMask(*a, {1});
    a->setDescription("yy");
    WellSet* c = p.getWellSet("C", 3);
    setMask(*c, {2});
    c->setDescription("xx");
    CFrmPlate& w = open();
    // Loaded in name order (byte order: "C" first).
    EXPECT_EQ(setNames(), (std::vector<std::string>{"C", "a", "b"}));
    // One click on a heading, and the key and order expected after it.
    struct Click {
        int column;
        int key;
        std::vector<std::string> order;
    };
    const std::vector<Click> clicks = {
        {1, 1, {"C", "a", "b"}},  // name ascending, case matters
        {1, 2, {"b", "a", "C"}},  // name descending
        {4, 3, {"C", "a", "b"}},  // description ascending: xx yy zz
        {2, 5, {"C", "b", "a"}},  // type: Replicate (1) before Calibrator (2), stable
        {2, 6, {"a", "C", "b"}},
        {4, 3, {"C", "a", "b"}},
        {4, 4, {"b", "a", "C"}},
    };
    // Each click works on the order the click before left, which matters for the stable type
    // sorts.
    for (const Click& k : clicks) {
        // before is kept so the test can check that m_prevSetSortKey takes it.
        const int before = w.m_setSortKey;
        // Row 0 is the heading row, so these clicks sort rather than select.
        w.OnWellSetGridClick(0, k.column);
        // A heading clicked again flips to the other key of its pair (1 to 2, 5 to 6, 3 to 4); a
        // different heading starts at its ascending key.
        EXPECT_EQ(w.m_setSortKey, k.key);
        EXPECT_EQ(w.m_prevSetSortKey, before);
        // Type sort example: from C, a, b, key 5 puts the Replicates C and b before the Calibrator
        // a, keeping C before b; key 6 then puts a first and still keeps C before b.
        EXPECT_EQ(setNames(), k.order) << k.column;
        // Exactly the sorted column's heading is bold; the other headings are normal.
        for (int h = 1; h <= 4; ++h)
            EXPECT_EQ(headingWeight(h) >= QFont::Bold, h == k.column) << k.column << " " << h;
    }
    // A new set stops the sorting and puts the headings back.
    select({3});
    // Adding a set resets the sort key to 0 and the headings to normal weight.
    w.OnNewWellSet();
    EXPECT_EQ(w.m_setSortKey, 0);
    EXPECT_EQ(headingWeight(4), QFont::Normal);
}

TEST_F(PlateWindowTest, LoadingSetsAndGroups)
{
    PlateSet& p = runPlate();
    // A 2 × 3 plate: FAM a Standard of 12.5 in well 0, HEX a Sample in well 1; three sets of types
    // 2, 3 and 5.
    fill(p, 2, 3, {{"FAM", 0, DyeWell::Standard, "std", 12.5f}, {"HEX", 1, DyeWell::Sample, "x"}});
    setMask(*p.getWellSet("cal", 2), {0, 1});
    setMask(*p.getWellSet("rep", 3), {2});
    setMask(*p.getWellSet("odd", 5), {3});
    p.findWellSet("cal")->setInternalControl("HEX");
    CFrmPlate& w = open();
    // Sets load sorted by name: cal, odd, rep.
    ASSERT_EQ(w.m_wellSets.size(), 3u);
    EXPECT_EQ(w.m_wellSets[0].name, "cal");
    EXPECT_EQ(w.m_wellSets[0].type, SetCalibrator);
    EXPECT_EQ(w.m_wellSets[0].internalControl, "HEX");
    EXPECT_EQ(w.m_wellSets[1].name, "odd");
    // Type 5 is none the window names, so it loads as Unknown and the grid shows "Unknown" in its
    // row (row 2).
    EXPECT_EQ(w.m_wellSets[1].type, SetUnknown);
    EXPECT_EQ(w.m_wellSets[2].type, SetReplicate);
    // A set loaded without an internal control gets "<None>".
    EXPECT_EQ(w.m_wellSets[2].internalControl, "<None>");
    EXPECT_EQ(w.m_wellSets[2].mask, (std::vector<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(setGrid()->GetItemText(2, 2), "Unknown");
    EXPECT_EQ(w.m_rows, 2);
    EXPECT_EQ(w.m_columns, 3);
    // The plate control is sized from the loaded plate: 3 columns.
    EXPECT_EQ(w.pane()->plateControl().Getcolumns(), 3);
    // Only dyes a well uses appear in its working rows, each as {kind, dye, amount, flag,
    // description}, the amount taken from the float quantity.
    EXPECT_EQ(w.m_workingWells[0], (std::vector<WellDescRow>{{3, "FAM", 12.5, true, "std"}}));
    EXPECT_EQ(w.m_workingWells[1], (std::vector<WellDescRow>{{2, "HEX", 0.0, true, "x"}}));

    // No analysis sets: one group "Default" of every well, selected.
    ASSERT_EQ(w.m_wellGroups.groups.size(), 1u);
    // With no analysis sets the window makes one "Default" group holding all six wells and selects
    // it.
    EXPECT_EQ(w.m_wellGroups.groups[0].name, "Default");
    EXPECT_EQ(w.m_wellGroups.groups[0].mask, std::vector<bool>(6, true));
    EXPECT_EQ(w.m_wellGroups.selected, 0);
    EXPECT_EQ(w.pane()->comboBox(plateid::kWellGroupList)->currentText().toStdString(), "Default");

    // Groups in name order; "Default" selected when present, else the first.
    setMask(*p.getAnalysisSet("Zeta"), {0});
    // Analysis sets added after opening appear only once downloadplate reloads the plate.
    setMask(*p.getAnalysisSet("Default"), {0, 1, 2, 3, 4, 5});
    setMask(*p.getAnalysisSet("Alpha"), {1});
    w.downloadplate();
    ASSERT_EQ(w.m_wellGroups.groups.size(), 3u);
    // Groups sorted by name: Alpha, Default, Zeta; Default at index 1 is selected and named in the
    // model.
    EXPECT_EQ(w.m_wellGroups.groups[0].name, "Alpha");
    EXPECT_EQ(w.m_wellGroups.selected, 1);
    EXPECT_EQ(w.m_plateModel.wellGroup, "Default");
    // Without "Default" the first group, Alpha, is selected and shown in the combo box.
    p.removeAnalysisSet("Default");
    w.downloadplate();
    EXPECT_EQ(w.m_wellGroups.selected, 0);
    EXPECT_EQ(w.pane()->comboBox(plateid::kWellGroupList)->currentText().toStdString(), "Alpha");
}

TEST_F(PlateWindowTest, OkChecksTheWellsAndSets)
{
    // At most two dyes per well on an 8 × 12 plate.
    colours(2);
    // Fifteen wells with three dyes: A1 .. A12, B1 .. B3.
    std::vector<Use> three;
    // Fifteen wells hold three dyes each, one over the limit.
    for (int32_t w = 0; w < 15; ++w)
        for (const char* d : {"FAM", "HEX", "ROX"})
            three.push_back({d, w, DyeWell::Sample});
    // Wells are named by row letter and column from 1; indexes 0 to 11 give A1 to A12 on one line,
    // 12 to 14 give B1 to B3 on the next.
    const std::string tooMany = "This instrument type can have a maximum of 2 dyes per well.\n"
                                "The following wells have too many dyes:\n\n"
                                "A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12\n"
                                "B1 B2 B3\n";
    const std::string inconsistent =
        "The contents of one or more well sets is not consistent.\nAll the wells within a well set need to have "
        "the same contents.\nAll internal control dyes need to be present in their calibrator wellset.\n\nThis "
        "problem needs to be corrected before the plate can be saved.";
    // A plate with both faults gets this third, combined text as one message rather than two.
    const std::string both =
        "The contents of one or more well sets is not consistent.\nAll the wells within a well set need to have "
        "the same contents.\nAll internal control dyes need to be present in their calibrator wellset.\n\nAlso, "
        "some wells are in more than one well set.\n\nThese problems need to be corrected before the plate can "
        "be saved.";
    const std::string shared =
        "Some wells are in more than one well set.\nThis problem needs to be corrected before the plate can be "
        "saved.";
    // Each case refills the plate, puts well 0 in the Default group and adds replicate sets s0, s1
    // ... with the wells given.
    struct Case {
        const char* name;
        std::vector<Use> uses;
        std::vector<std::vector<int32_t>> sets;  // replicate sets "s0", "s1" ...
        std::string message;                      // "" when accepted
    };
    // In "shared wells only" s0 = {0, 1} and s1 = {1} share well 1; in "inconsistent only" well 0
    // is Sample and well 1 Blank inside one set.
    const std::vector<Case> cases = {
        {"three dyes", three, {}, tooMany},
        {"shared wells only", {{"FAM", 0, DyeWell::Sample}, {"FAM", 1, DyeWell::Sample}}, {{0, 1}, {1}}, shared},
        {"inconsistent only", {{"FAM", 0, DyeWell::Sample}, {"FAM", 1, DyeWell::Blank}}, {{0, 1}}, inconsistent},
        {"both", {{"FAM", 0, DyeWell::Sample}, {"FAM", 1, DyeWell::Blank}}, {{0, 1}, {1}}, both},
        {"two passive references",
         {{"ROX", 0, DyeWell::PassiveRef}, {"TAM", 0, DyeWell::PassiveRef}},
         {},
         "Wells may not contain more then one passive reference"},
        {"two dyes", {{"FAM", 0, DyeWell::Sample}, {"HEX", 0, DyeWell::Sample}}, {{0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(runPlate(), 8, 12, c.uses);
        setMask(*runPlate().getAnalysisSet("Default"), {0});
        for (size_t s = 0; s < c.sets.size(); ++s)
            setMask(*runPlate().getWellSet("s" + std::to_string(s), 3), c.sets[s]);
        // The snapshot is taken before the window opens and compared with operator== after a
        // refusal.
        const PlateSet before = runPlate();
        events.clear();
        CFrmPlate& w = open();
        // Messages asked while opening are left out of the comparison.
        const size_t asked = messages().size();
        const bool accepted = w.AcceptPlate();
        EXPECT_EQ(accepted, c.message.empty());
        if (c.message.empty()) {
            EXPECT_EQ(messages().size(), asked);
            // An accepted plate asks nothing and records one event.
            EXPECT_EQ(events, std::vector<int>{20481});
        } else {
            ASSERT_EQ(messages().size(), asked + 1);
            EXPECT_EQ(messages().back(), c.message);
            // A refusal shows exactly one message, records no event and leaves the run's plate as
            // it was.
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(runPlate() == before);
        }
        // Each case opens a fresh window.
        window.reset();
    }
}

TEST_F(PlateWindowTest, ARefusedOkLeavesThePlateTypeAlone)
{
    // The list offers A only, so the pane shows A for a plate of type white96.
    writeApp("defaultplates.txt", "A\r\n");
    // Well 0 Sample and well 1 Blank in one replicate set: inconsistent, so OK is refused.
    fill(runPlate(), 1, 2, {{"FAM", 0, DyeWell::Sample}, {"FAM", 1, DyeWell::Blank}});
    runPlate().setPlateName("white96");
    setMask(*runPlate().getWellSet("s", 3), {0, 1});
    CFrmPlate& w = open();
    // The plate's own type is not on the list, so the pane shows the list's A.
    EXPECT_EQ(w.m_plateModel.plateType, "A");
    EXPECT_FALSE(w.AcceptPlate());
    // The refused OK wrote nothing, the plate name included.
    EXPECT_EQ(runPlate().getPlateName(), "white96");
    // Mended, OK names the plate by the chosen type.
    w.m_workingWells[1][0].contents = DyeWell::Sample;
    // With well 1's FAM turned Sample through the working rows the set is consistent; OK then
    // names the plate after the pane's type, A.
    EXPECT_TRUE(w.AcceptPlate());
    EXPECT_EQ(runPlate().getPlateName(), "A");
}

TEST_F(PlateWindowTest, DyeSeparation)
{
    // Calibrations without tables show nothing to compare: two dyes in one
    // well count as alike; in separate wells they are never compared.
    PlateSet together, apartWells;
    fill(together, 1, 2, {{"FAM", 0, DyeWell::Sample}, {"HEX", 0, DyeWell::Sample}});
    fill(apartWells, 1, 2, {{"FAM", 0, DyeWell::Sample}, {"HEX", 1, DyeWell::Sample}});
    // The window is never created; the cases call CheckDyeSeparation on it directly with the plate
    // given.
    window = std::make_unique<CFrmPlate>();
    const std::string question = "These dyes may not separate well:\nFAM - HEX\nWould you still like to proceed?";
    struct Case {
        const char* name;
        const PlateSet* plate;
        std::vector<DyeCalibration> calibrations;
        // 0 queues no answer, so no question is expected.
        int answer;  // 0: nothing asked
        std::string message;
        bool passed;
    };
    // Calibrations for w96 without tables, one per dye.
    const std::vector<DyeCalibration> both = {plateWindowCalibration("w96", "FAM", 0), plateWindowCalibration("w96", "HEX", 1)};
    const std::vector<DyeCalibration> stranger = {plateWindowCalibration("w96", "FAM", 0), plateWindowCalibration("w96", "HEX", 1),
                                                  plateWindowCalibration("w96", "ROX", 2)};
    const std::vector<DyeCalibration> lacking = {plateWindowCalibration("w96", "FAM", 0)};
    // Yes lets the check pass, No and Cancel fail it; calibrations that do not match the plate's
    // dyes give "Unable to test" and still pass.
    const std::vector<Case> cases = {
        {"apart", &apartWells, both, 0, "", true},
        {"alike, Yes", &together, both, kvui::IDYES, question, true},
        {"alike, No", &together, both, kvui::IDNO, question, false},
        {"alike, Cancel", &together, both, kvui::IDCANCEL, question, false},
        {"a calibration of a dye not on the plate", &together, stranger, 0, "Unable to test dyes for compatibility.",
         true},
        {"a used dye without one", &apartWells, lacking, 0, "Unable to test dyes for compatibility.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t asked = messages().size();
        // The queued answer is taken by the next message question.
        if (c.answer)
            fake.ui->answerMessage(c.answer);
        // Each case replaces the calibrations; messages stay cumulative, so asked marks where this
        // case starts.
        window->m_calibrations = c.calibrations;
        EXPECT_EQ(window->CheckDyeSeparation(*c.plate), c.passed);
        if (c.message.empty()) {
            EXPECT_EQ(messages().size(), asked);
        } else {
            ASSERT_EQ(messages().size(), asked + 1);
            EXPECT_EQ(messages().back(), c.message);
        }
    }
}

TEST_F(PlateWindowTest, CalibrationsBroughtInLineByDigest)
{
    // Each case starts from a new run holding FAM "a" and HEX "b" for w96 and gives the window its
    // own list.
    struct Case {
        const char* name;
        std::vector<DyeCalibration> window;
        std::vector<std::string> after;  // "plate:dye:notes"
        // modified is whether the slot's data record is flagged after the check.
        bool modified;
    };
    const std::vector<Case> cases = {
        {"the same", {plateWindowCalibration("w96", "FAM", 0, "a"), plateWindowCalibration("w96", "HEX", 1, "b")},
         {"w96:FAM:a", "w96:HEX:b"}, false},
        {"one kept, one removed, one added",
         {plateWindowCalibration("w96", "FAM", 0, "a"), plateWindowCalibration("w96", "ROX", 2, "c")},
         {"w96:FAM:a", "w96:ROX:c"}, true},
        {"a changed calibration replaced", {plateWindowCalibration("w96", "FAM", 0, "new"), plateWindowCalibration("w96", "HEX", 1, "b")},
         {"w96:FAM:new", "w96:HEX:b"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run per case so calibrations from the previous case are gone.
        curSlot().run.newRun();
        runData().addDyeCalibration(plateWindowCalibration("w96", "FAM", 0, "a"));
        runData().addDyeCalibration(plateWindowCalibration("w96", "HEX", 1, "b"));
        // Cleared so any flag seen afterwards comes from CheckDyeCalibrations.
        curSlot().dataRecord.modified = false;
        window = std::make_unique<CFrmPlate>();
        window->m_calibrations = c.window;
        // The check returns true in each case; the run's list ends up as the window's, and the
        // flag is raised only when they differed.
        EXPECT_TRUE(window->CheckDyeCalibrations());
        std::vector<std::string> after;
        for (const DyeCalibration& k : runData().calibrations())
            after.push_back(k.getPlate() + ":" + k.getDye() + ":" + k.getNotes());
        // Sorted so the comparison does not depend on the order the run keeps them in.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(curSlot().dataRecord.modified, c.modified);
    }
}

TEST_F(PlateWindowTest, DyeChecksNeedAnInstrument)
{
    // FAM is in use but white96 has no calibration of it.
    fill(runPlate(), 1, 2, {{"FAM", 0, DyeWell::Sample}});
    // white96 is the plate type calibrations are looked up for.
    runPlate().setPlateName("white96");
    setMask(*runPlate().getAnalysisSet("Default"), {0, 1});
    // Without an instrument both dye checks are skipped.
    CFrmPlate& w = open();
    // No instrument: AcceptPlate passes without either dye check and asks nothing.
    EXPECT_TRUE(w.AcceptPlate());
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // With one, the run's calibrations decide: HEX only, so FAM is
    // uncalibrated and in use.
    runData().addDyeCalibration(plateWindowCalibration("white96", "HEX", 1));
    attachInstrument();
    events.clear();
    CFrmPlate& x = open();
    // With an instrument the list comes from the run's calibrations for white96: HEX calibrated
    // first, then FAM appended as uncalibrated and in use.
    ASSERT_EQ(x.m_plateModel.dyes.size(), 2u);
    EXPECT_EQ(x.m_plateModel.dyes[0].name, "HEX");
    EXPECT_FALSE(x.m_plateModel.dyes[0].uncalibrated);
    EXPECT_EQ(x.m_plateModel.dyes[1].name, "FAM");
    EXPECT_TRUE(x.m_plateModel.dyes[1].uncalibrated);
    EXPECT_TRUE(x.m_plateModel.dyes[1].inUse);
    // The refusal names uncalibrated dyes in use and records no event.
    EXPECT_FALSE(x.AcceptPlate());
    EXPECT_EQ(messages().back(), "Some dyes in use are not calibrated for the current plate.");
    EXPECT_TRUE(events.empty());
}

TEST_F(PlateWindowTest, DyeListsFromTheDyesFolderAndTheDefaultLists)
{
    // Dye files are named dye_plate type; SYBRGreen1 shows cut to its first eight characters,
    // "SYBRGree".
    dyeFile("FAM_white96");
    dyeFile("SYBRGreen1_white96");
    dyeFile("FAM_");
    dyeFile("FAM");
    ::mkdir((appPaths().unitDyeFolder + "/ROX_white96").c_str(), 0755);
    // The default dye list repeats X and holds a blank line; the default plate list repeats A.
    writeApp("defaultdyes.txt", "X\r\nX\r\n\r\nFAM\r\n");
    writeApp("defaultplates.txt", "A\r\nB\r\nA\r\n");
    // ROX is used by the plate but has only a folder, not a file, for white96, so it shows
    // uncalibrated.
    fill(runPlate(), 1, 2, {{"ROX", 0, DyeWell::Sample}});
    runPlate().setPlateName("white96");
    CFrmPlate& w = open();

    auto entries = [&w](const std::string& type) {
        std::vector<std::string> out;
        for (const DyeEntry& d : w.m_dyeAvailability[type])
            out.push_back(d.name + (d.uncalibrated ? "*" : ""));
        return out;
    };
    // Three plate types: white96 from the files, A and B from the default list with the repeat
    // dropped.
    EXPECT_EQ(w.m_dyeAvailability.size(), 3u);
    // white96 lists its calibrated dyes first, then the default dyes marked uncalibrated: X once,
    // and FAM not again since it is calibrated already.
    EXPECT_EQ(entries("white96"), (std::vector<std::string>{"FAM", "SYBRGree", "X*", "*"}));
    // A type with no files gets the default list in file order, repeats dropped, all uncalibrated.
    EXPECT_EQ(entries("A"), (std::vector<std::string>{"X*", "*", "FAM*"}));
    EXPECT_EQ(entries("B"), (std::vector<std::string>{"X*", "*", "FAM*"}));
    // The offered types are sorted.
    EXPECT_EQ(w.m_plateModel.plateTypes, (std::vector<std::string>{"A", "B", "white96"}));

    // The plate's type is shown; its dyes sorted without regard to case, the
    // empty name left out, the used ROX kept in.
    EXPECT_EQ(w.m_plateModel.plateType, "white96");
    auto shown = [&w] {
        std::vector<std::string> out;
        for (const DyeEntry& d : w.m_plateModel.dyes)
            out.push_back(d.name + (d.uncalibrated ? "*" : "") + (d.inUse ? "+" : ""));
        return out;
    };
    // ROX comes last as a used dye the list does not hold.
    EXPECT_EQ(shown(), (std::vector<std::string>{"FAM", "SYBRGree", "X*", "ROX*+"}));

    // Type A offers X and FAM uncalibrated; ROX stays in use; the selection
    // keeps the names the new list has.
    w.m_plateModel.SelectDyes({"FAM", "SYBRGree"});
    // Changing type rebuilds the list from that type's entries, keeps dyes in use, and drops
    // selected names the new list lacks: SYBRGree goes, FAM stays.
    w.ApplyPlateType("A");
    EXPECT_EQ(shown(), (std::vector<std::string>{"FAM*", "X*", "ROX*+"}));
    EXPECT_EQ(w.m_plateModel.SelectedDyeNames(), std::vector<std::string>{"FAM"});
    EXPECT_EQ(w.pane()->comboBox(plateid::kPlateTypeList)->currentText().toStdString(), "A");

    // An unknown type: only the dyes in use.
    w.ApplyPlateType("nothing");
    // A type with no entry offers nothing but the used dyes.
    EXPECT_EQ(shown(), std::vector<std::string>{"ROX*+"});
}

TEST_F(PlateWindowTest, ManagePlatesAndDyes)
{
    // One plate type and one default dye to start from.
    writeApp("defaultplates.txt", "A\r\n");
    writeApp("defaultdyes.txt", "X\r\n");
    fill(runPlate(), 1, 2, {});
    CFrmPlate& w = open();
    EXPECT_EQ(w.m_plateModel.plateTypes, std::vector<std::string>{"A"});

    // Plates: the dialog's list written (CR LF) and offered.
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* d) {
        // The dialog arrives as void*; it is cast to QDialog and then dynamic_cast to the expected
        // class, so a wrong dialog fails the ASSERT.
        auto* dialog = dynamic_cast<DlgManageDyes*>(static_cast<QDialog*>(d));
        ASSERT_NE(dialog, nullptr);
        // Plates and dyes share DlgManageDyes; plateMode tells which list it edits.
        EXPECT_TRUE(dialog->plateMode);
        dialog->names = {"A", "C"};
    });
    w.OnManagePlates();
    // The accepted list is written with CR LF endings and offered at once; the current type A
    // stays chosen.
    EXPECT_EQ(kvtest::readFile(dir() + "/defaultplates.txt"), "A\r\nC\r\n");
    EXPECT_EQ(w.m_plateModel.plateTypes, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(w.m_plateModel.plateType, "A");

    // Dyes: cancelled changes nothing; OK writes and offers.
    fake.ui->answerDialog(kvui::DialogRejected);
    // Rejected: the file is left as it was.
    w.OnManageDyes();
    EXPECT_EQ(kvtest::readFile(dir() + "/defaultdyes.txt"), "X\r\n");
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* d) {
        auto* dialog = dynamic_cast<DlgManageDyes*>(static_cast<QDialog*>(d));
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->plateMode);
        dialog->names = {"X", "Y"};
    });
    w.OnManageDyes();
    EXPECT_EQ(kvtest::readFile(dir() + "/defaultdyes.txt"), "X\r\nY\r\n");
    ASSERT_EQ(w.m_plateModel.dyes.size(), 2u);
    // The new dye Y is offered after X.
    EXPECT_EQ(w.m_plateModel.dyes[1].name, "Y");

    // With an instrument Manage Plates does nothing.
    attachInstrument();
    // Reload so the window sees the instrument.
    w.downloadplate();
    // A copy of the table, to show that Manage Plates leaves it alone.
    const auto table = w.m_dyeAvailability;
    // With an instrument Manage Plates neither changes the file nor the table.
    w.OnManagePlates();
    EXPECT_EQ(kvtest::readFile(dir() + "/defaultplates.txt"), "A\r\nC\r\n");
    EXPECT_EQ(w.m_dyeAvailability.size(), table.size());

    // Manage Dyes with an instrument edits the calibrations: cancelled
    // nothing, OK the dialog's list.
    fake.ui->answerDialog(kvui::DialogRejected);
    // Rejected: the window's calibration list stays empty.
    w.OnManageDyes();
    EXPECT_TRUE(w.m_calibrations.empty());
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* d) {
        // With an instrument Manage Dyes opens DlgManagePRDyes, which edits calibrations instead
        // of names.
        auto* dialog = dynamic_cast<DlgManagePRDyes*>(static_cast<QDialog*>(d));
        ASSERT_NE(dialog, nullptr);
        dialog->calibrations = {plateWindowCalibration("p1", "FAM", 0), plateWindowCalibration("p2", "HEX", 1)};
    });
    w.OnManageDyes();
    ASSERT_EQ(w.m_calibrations.size(), 2u);
    // Plate types now come from the calibrations' plates.
    EXPECT_EQ(w.m_plateModel.plateTypes, (std::vector<std::string>{"p1", "p2"}));
    // Each type lists every calibrated dye, marked uncalibrated where that type has no calibration
    // of it.
    ASSERT_EQ(w.m_dyeAvailability["p1"].size(), 2u);
    EXPECT_FALSE(w.m_dyeAvailability["p1"][0].uncalibrated);  // FAM on p1
    EXPECT_TRUE(w.m_dyeAvailability["p1"][1].uncalibrated);   // HEX only on p2
}

// What loading shows is what the window builds back: a description on an
// Empty well and the plate's own type name (not offered by the type list)
// stay, so Cancel right after loading asks nothing; a description typed on
// an Empty well is stored by OK.
TEST_F(PlateWindowTest, EmptyWellDescriptionsAndThePlateTypeSurviveLoading)
{
    PlateSet& p = runPlate();
    // FAM Sample in well 0 with "s", and FAM Empty in well 1 with a description.
    fill(p, 2, 3, {{"FAM", 0, DyeWell::Sample, "s"}, {"FAM", 1, DyeWell::Empty, "kept on an empty well"}});
    p.setPlateName("stored96");
    setMask(*p.getAnalysisSet("Default"), {0, 1, 2, 3, 4, 5});
    writeApp("defaultplates.txt", "white96\r\n");

    CFrmPlate& w = open();
    // plateType is the pane's choice from the list; m_plateTypeName keeps the plate's own name.
    EXPECT_EQ(w.m_plateModel.plateType, "white96") << "the list does not offer the plate's own type";
    EXPECT_EQ(w.m_plateTypeName, "stored96");
    // No question means the loaded state counts as unchanged.
    w.CancelPlate();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(events, std::vector<int>{20481});

    // Reload after Cancel before editing again.
    w.downloadplate();
    // Well 4 has no FAM row; setting its description creates an Empty one, which OK stores.
    w.SetWellDyeDescription(4, "FAM", "typed");
    ASSERT_TRUE(w.AcceptPlate());
    const DyeWellTable* fam = p.findTable("FAM");
    ASSERT_NE(fam, nullptr);
    EXPECT_EQ(fam->at(4).contents, DyeWell::Empty);
    EXPECT_EQ(fam->at(4).label, "typed");
    EXPECT_EQ(fam->at(1).label, "kept on an empty well");
    EXPECT_EQ(fam->at(0).label, "s");
    // OK renames the plate to the pane's type.
    EXPECT_EQ(p.getPlateName(), "white96") << "OK names the plate after the type chosen";
}

// A dye that is Empty in every well keeps the descriptions it has: one
// loaded with the plate (so Cancel right after loading asks nothing) and one
// typed for a dye no well holds yet, both stored by OK.
TEST_F(PlateWindowTest, ADyeEmptyInEveryWellKeepsItsDescriptions)
{
    PlateSet& p = runPlate();
    // HEX appears only as Empty in well 2.
    fill(p, 2, 3, {{"FAM", 0, DyeWell::Sample, "s"}, {"HEX", 2, DyeWell::Empty, "HEX left out here"}});
    setMask(*p.getAnalysisSet("Default"), {0, 1, 2, 3, 4, 5});

    CFrmPlate& w = open();
    w.CancelPlate();
    EXPECT_EQ(messages(), std::vector<std::string>{});

    w.downloadplate();
    // ROX is on no well; the description makes an Empty ROX row in well 3.
    w.SetWellDyeDescription(3, "ROX", "typed for ROX");
    ASSERT_TRUE(w.AcceptPlate());
    const DyeWellTable* hex = p.findTable("HEX");
    const DyeWellTable* rox = p.findTable("ROX");
    ASSERT_NE(hex, nullptr);
    ASSERT_NE(rox, nullptr);
    EXPECT_EQ(hex->at(2).contents, DyeWell::Empty);
    EXPECT_EQ(hex->at(2).label, "HEX left out here");
    EXPECT_EQ(rox->at(3).contents, DyeWell::Empty);
    EXPECT_EQ(rox->at(3).label, "typed for ROX");
    // No dye is in use for them: the used dyes stay FAM alone.
    EXPECT_EQ(p.getUsedDyeNames(-1), std::vector<std::string>{"FAM"});
}

TEST_F(PlateWindowTest, OkStoresThePlateAndCancelAsks)
{
    PlateSet& p = runPlate();
    // A FAM Standard of 2.5 in well 0 and a HEX Sample in well 4; units "ng".
    fill(p, 2, 3, {{"FAM", 0, DyeWell::Standard, "s", 2.5f}, {"HEX", 4, DyeWell::Sample, "h"}});
    p.setPlateName("white96");
    p.setStandardUnits("ng");
    setMask(*p.getAnalysisSet("Default"), {0, 1, 2, 3, 4, 5});
    writeApp("defaultplates.txt", "white96\r\n");

    // Cancel right after loading: no question.
    CFrmPlate& w = open();
    // Cancel without edits: no question, one event, and the master view becomes current.
    w.CancelPlate();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(events, std::vector<int>{20481});
    EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);

    // After an edit: asked; No stays, Yes leaves the plate as it was.
    events.clear();
    select({1, 2});
    w.OnNewWellSet();
    // No is queued for "Discard Any Changes?": the window stays and no event is sent.
    fake.ui->answerMessage(kvui::IDNO);
    w.CancelPlate();
    EXPECT_EQ(messages(), std::vector<std::string>{"Discard Any Changes?"});
    EXPECT_TRUE(events.empty());
    // Yes closes with the event; the new set never reached the run's plate.
    fake.ui->answerMessage(kvui::IDYES);
    w.CancelPlate();
    EXPECT_EQ(events, std::vector<int>{20481});
    EXPECT_TRUE(p.getWellSetNames().empty());

    // OK: the plate as built by hand, the event, the master view.
    events.clear();
    // Reload from the unchanged run plate, then build the same set again and describe it.
    w.downloadplate();
    select({1, 2});
    w.OnNewWellSet();
    typeInto(1, 4, "pair");
    ASSERT_TRUE(w.AcceptPlate());
    EXPECT_EQ(events, std::vector<int>{20481});
    // expected is built by hand with the same fill and sets; operator== compares it with what OK
    // stored.
    PlateSet expected;
    fill(expected, 2, 3, {{"FAM", 0, DyeWell::Standard, "s", 2.5f}, {"HEX", 4, DyeWell::Sample, "h"}});
    setMask(*expected.getAnalysisSet("Default"), {0, 1, 2, 3, 4, 5});
    WellSet* set = expected.getWellSet("New Set", 3);
    setMask(*set, {1, 2});
    set->setDescription("pair");
    EXPECT_TRUE(p == expected);
    // Name and units are checked on their own besides the comparison.
    EXPECT_EQ(p.getPlateName(), "white96");
    EXPECT_EQ(p.getStandardUnits(), "ng");
    EXPECT_EQ(p.findWellSet("New Set")->getDescription(), "pair");
}

TEST_F(PlateWindowTest, OkAfterAWatchedRunAnalysesAgain)
{
    fill(runPlate(), 1, 2, {{"FAM", 0, DyeWell::Sample}});
    setMask(*runPlate().getAnalysisSet("Default"), {0, 1});
    // The same plate in three slot states; only Idle should leave the slot's set null after OK.
    for (int32_t state : {SlotIdle, SlotWatching, SlotShowingRun}) {
        SCOPED_TRACE(state);
        curSlot().state = state;
        // Cleared before each OK so a non-null set afterwards comes from this OK.
        curSlot().currentAnalysisSet = nullptr;
        CFrmPlate& w = open();
        ASSERT_TRUE(w.AcceptPlate());
        // Processing the run again makes the plate's group the slot's set.
        EXPECT_EQ(curSlot().currentAnalysisSet != nullptr, state != SlotIdle);
        // A fresh window for each state.
        window.reset();
    }
}

TEST_F(PlateWindowTest, TheViewSwitchLoadsTheRunsPlate)
{
    // Lets SwitchView create the plate view.
    registerPlateView();
    std::vector<Use> uses;
    // 96 wells: FAM everywhere, HEX in every third well, ROX as Blank in rows A to D (wells 0 to
    // 47).
    for (int32_t w = 0; w < 96; ++w) {
        // w % 12 == 0 is the first column of each row, where FAM is a Standard.
        uses.push_back({"FAM", w, w % 12 == 0 ? DyeWell::Standard : DyeWell::Sample});
        if (w % 3 == 0)
            uses.push_back({"HEX", w, DyeWell::Sample});
        if (w < 48)
            uses.push_back({"ROX", w, DyeWell::Blank});
    }
    fill(runPlate(), 8, 12, uses);
    setMask(*runPlate().getWellSet("Standards", 3), {0, 12, 24, 36});
    setMask(*runPlate().getWellSet("Calibrators", 2), {1, 2, 3, 13, 14, 15});
    setMask(*runPlate().getWellSet("Unknowns", 3), {50, 51, 52, 62, 63, 64, 74, 75, 76});
    // SwitchView makes the window, loads the run's plate and stores the view in the slot's
    // plateView.
    ASSERT_TRUE(SwitchView(ViewPlate));
    auto* view = dynamic_cast<CFrmPlate*>(curSlot().plateView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(theSlotTable().currentViewKind, ViewPlate);
    EXPECT_EQ(view->m_wellCount, 96);
    EXPECT_EQ(view->m_wellSets.size(), 3u);
    EXPECT_EQ(view->m_plateModel.dyes.size(), 3u);

    // The picture: Sets view, three dyes selected on a few wells.
    view->OnShowSets();
    view->m_plateModel.SelectDyes({"FAM", "HEX", "ROX"});
    view->pane()->plateControl().Setselection(0, true);
    view->pane()->plateControl().Setselection(1, true);
    view->RefreshFromSelection();
    // Resized to the pane before grabbing so the picture shows it whole.
    view->window()->resize(view->pane()->size());
    QImage image;
    // The grab must give PNG data and an image, and no message may have been asked.
    EXPECT_FALSE(kvui::testing::grabPng(view->window(), "", &image).empty());
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

// --- editing ------------------------------------------------------------------

namespace {

// Section colours the fake plate control records; the tests compare them as numbers.
constexpr uint32_t kPlateWindowWhite = 0xFFFFFF;     // Empty
constexpr uint32_t kRed = 0x0000FF;       // Sample
constexpr uint32_t kGreen = 0x00FF00;     // Standard
constexpr uint32_t kGreyWell = 0x828282;  // outside the group, or no dye

// The window loaded from the run's plate, then working on recording
// controls of the plate's size.
class PlateEditingTest : public PlateWindowTest {
protected:
    // Opens the real window on the run's plate, then redirects it to fakes sized to match;
    // refreshes after this write into fakes.
    CFrmPlate& openOnFakes(int32_t rows, int32_t columns)
    {
        CFrmPlate& w = open();
        // Sized before attaching so the fake can hold every well's sections before the window
        // writes.
        fakes.wells.SetPlateSize(rows, columns);
        w.AttachControls(&fakes);
        return w;
    }
    // Clears the fake's selection, then selects the listed wells.
    void selectFake(const std::vector<int32_t>& wells)
    {
        fakes.wells.ClearWellSelections();
        for (int32_t w : wells)
            fakes.wells.SetSelection(w, true);
    }
    // Sets the preference the window reads for fixed sections; tests turn it back off at their
    // end.
    void fixedSections(bool on) { theSlotTable().preferences.setBool(kPrefFixedWellSections, on); }
    void TearDown() override
    {
        // Detached before the base TearDown destroys the window, so the window holds no pointer to
        // fakes then.
        if (window)
            window->AttachControls(nullptr);
        PlateWindowTest::TearDown();
    }

    // Records cell writes, sections per well, and the unselectable and highlighted wells.
    FakeControls fakes;
};

}  // namespace

TEST_F(PlateEditingTest, PaintingTheWells)
{
    // Four dyes per well, so fixed sections gives four.
    colours(4);
    // Well 0 has B Sample, well 1 A Standard and B Sample, well 2 nothing.
    fill(runPlate(), 1, 3, {{"B", 0, DyeWell::Sample}, {"A", 1, DyeWell::Standard}, {"B", 1, DyeWell::Sample}});
    setMask(*runPlate().getAnalysisSet("Default"), {0, 1, 2});
    // G1 holds wells 0 and 1 only.
    setMask(*runPlate().getAnalysisSet("G1"), {0, 1});
    struct Case {
        const char* name;
        std::vector<std::string> dyes;
        bool fixed;
        const char* group;
        std::vector<uint32_t> well0, well1, well2;
    };
    const std::vector<Case> cases = {
        {"no dye selected", {}, false, "Default", {kGreyWell}, {kGreyWell}, {kGreyWell}},
        // B is the second selected dye (place 1): section 0.
        {"A and B", {"A", "B"}, false, "Default", {kRed, kPlateWindowWhite}, {kRed, kGreen}, {kPlateWindowWhite, kPlateWindowWhite}},
        // Fixed sections, four channels: the first present dye lands in section 3.
        {"A and B, fixed", {"A", "B"}, true, "Default", {kPlateWindowWhite, kPlateWindowWhite, kPlateWindowWhite, kRed},
         {kRed, kPlateWindowWhite, kPlateWindowWhite, kGreen}, {kPlateWindowWhite, kPlateWindowWhite, kPlateWindowWhite, kPlateWindowWhite}},
        {"outside the group", {"A", "B"}, false, "G1", {kRed, kPlateWindowWhite}, {kRed, kGreen}, {kGreyWell}},
    };
    // One window for all cases; each sets the preference, group and dyes, then repaints.
    CFrmPlate& w = openOnFakes(1, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixedSections(c.fixed);
        // The group index is set directly and ApplyWellGroup repaints.
        w.m_wellGroups.selected = w.FindGroupIndex(c.group);
        w.m_plateModel.SelectDyes(c.dyes);
        w.ApplyWellGroup();
        // Unfixed with dyes selected, each well gets one section per selected dye, the first
        // selected at the highest: in "A and B", well 1 shows B (Sample) in section 0 and A
        // (Standard) in section 1.
        EXPECT_EQ(fakes.wells.sections(0), c.well0);
        EXPECT_EQ(fakes.wells.sections(1), c.well1);
        EXPECT_EQ(fakes.wells.sections(2), c.well2);
    }
    fixedSections(false);
}

TEST_F(PlateEditingTest, TheListingAndItsSortKeys)
{
    // A 2 × 2 plate: FAM in wells 0 to 2 (well 1 Blank), HEX a Standard of 4 in well 3.
    fill(runPlate(), 2, 2,
         {{"FAM", 0, DyeWell::Sample, "a1"}, {"FAM", 1, DyeWell::Blank, "a2"}, {"FAM", 2, DyeWell::Sample, "b1"},
          {"HEX", 3, DyeWell::Standard, "b2", 4.0f}});
    CFrmPlate& w = openOnFakes(2, 2);
    // Both dyes over all four wells make eight pairs, four of them empty.
    w.m_plateModel.SelectDyes({"FAM", "HEX"});
    selectFake({0, 1, 2, 3});
    w.RefreshFromSelection();
    auto listing = [&w] {
        std::vector<std::string> out;
        for (const WellRow& r : w.m_plateModel.wellRows)
            out.push_back(CFrmPlateCore::WellName(r.row, r.column) + r.dye);
        return out;
    };
    // Key 3 first: rows of A, then B; the empty rows left out.
    EXPECT_EQ(listing(), (std::vector<std::string>{"A1FAM", "A2FAM", "B1FAM", "B2HEX"}));
    // The amount comes from the quantity.
    EXPECT_EQ(w.m_plateModel.wellRows[3].amount, 4.0);
    // Four clicks on "Well": keys 4, 1, 2, 3.
    const std::vector<std::pair<int, std::vector<std::string>>> clicks = {
        {4, {"B2HEX", "B1FAM", "A2FAM", "A1FAM"}},
        {1, {"A1FAM", "B1FAM", "A2FAM", "B2HEX"}},
        {2, {"B2HEX", "A2FAM", "B1FAM", "A1FAM"}},
        {3, {"A1FAM", "A2FAM", "B1FAM", "B2HEX"}},
    };
    // Clicking "Well" steps from key 3 through 4, 1, 2 and back to 3; key 1 reads column by column
    // (A1, B1, A2, B2), 2 its reverse, 3 row by row, 4 its reverse; the old key becomes the
    // secondary.
    for (const auto& [key, order] : clicks) {
        const int before = w.m_wellSortKey;
        w.OnWellGridClick(0, 0);
        EXPECT_EQ(w.m_wellSortKey, key);
        EXPECT_EQ(w.m_wellSortKey2, before);
        EXPECT_EQ(listing(), order) << key;
        // The heading weight the fake records for the sorted column.
        EXPECT_EQ(fakes.wellGrid.at(0, 0).weight, 1000);
    }
    // Contents, then the primary key kept as the secondary one.
    w.OnWellGridClick(0, 2);
    // Contents: Blank A2 first, then the Samples A1 and B1 in key-3 order, then the Standard B2.
    EXPECT_EQ(w.m_wellSortKey, 9);
    EXPECT_EQ(w.m_wellSortKey2, 3);
    EXPECT_EQ(listing(), (std::vector<std::string>{"A2FAM", "A1FAM", "B1FAM", "B2HEX"}));
    // The "Well" heading drops back once another column sorts.
    EXPECT_EQ(fakes.wellGrid.at(0, 0).weight, 400);

    // Show Empties lists the empty pairs too (not under fixed sections).
    fakes.buttonChecks[plateid::kShowEmpties] = true;
    // With Show Empties checked, all 2 × 2 × 2 well and dye pairs are listed.
    w.OnShowEmpties();
    EXPECT_EQ(w.m_plateModel.wellRows.size(), 8u);
    fixedSections(true);
    // Fixed sections drop the empties again: four rows.
    w.RefreshFromSelection();
    EXPECT_EQ(w.m_plateModel.wellRows.size(), 4u);
    fixedSections(false);
}

TEST_F(PlateEditingTest, SettingContentsDescriptionsAndAmounts)
{
    // Four dyes per well, and wells 0 to 4 already hold four others, leaving no room for FAM.
    colours(4);
    std::vector<Use> uses;
    // Wells 0 to 4 already use four other dyes each.
    for (int32_t w = 0; w < 5; ++w)
        for (const char* d : {"A", "B", "C", "D"})
            uses.push_back({d, w, DyeWell::Sample});
    uses.push_back({"FAM", 95, DyeWell::Sample});
    fill(runPlate(), 8, 12, uses);
    // FAM is only in well 95 at the start.
    CFrmPlate& w = openOnFakes(8, 12);
    fixedSections(true);
    w.m_plateModel.SelectDyes({"FAM"});
    std::vector<int32_t> all;
    for (int32_t x = 0; x < 96; ++x)
        all.push_back(x);
    // All 96 wells selected.
    selectFake(all);
    w.RefreshFromSelection();
    // Column 3 is Standard.
    w.OnContentCellClick(0, 3);
    // 91 of 96 take Standard; wells 0 to 4 are refused, stay Empty for FAM, and one message says
    // so.
    EXPECT_EQ(messages(), std::vector<std::string>{"Some selected wells are full, and could not accept the new content."});
    int standards = 0;
    for (int32_t x = 0; x < 96; ++x)
        standards += w.GetDyeKind(x, "FAM") == DyeWell::Standard;
    EXPECT_EQ(standards, 91);
    EXPECT_EQ(w.GetDyeKind(0, "FAM"), 0);
    fixedSections(false);

    // Each kind column sets its kind; the name column sets nothing.
    const std::vector<std::pair<int, int32_t>> columns = {{1, 0}, {2, 1}, {3, 3}, {4, 2}, {0, 2}, {5, 2}};
    selectFake({95});
    w.RefreshFromSelection();
    for (const auto& [column, kind] : columns) {
        // The clicks run in order, so the name and description clicks find Sample.
        w.OnContentCellClick(0, column);
        EXPECT_EQ(w.GetDyeKind(95, "FAM"), kind) << column;
    }

    // Descriptions from the contents grid (every selected well) and the wells grid.
    selectFake({94, 95});
    // Wells 94 and 95 are H11 and H12 (row 7, columns 10 and 11), listing rows 1 and 2.
    w.RefreshFromSelection();
    // Text typed in row 0's description, then the handler: it goes to every selected well.
    fakes.contentsGrid.userTypes(0, 5, "mix");
    w.OnContentDescriptionEdited(0, 5);
    EXPECT_EQ(w.GetDyeDescription(94, "FAM"), "mix");
    EXPECT_EQ(w.GetDyeDescription(95, "FAM"), "mix");
    ASSERT_EQ(w.m_plateModel.wellRows.size(), 2u);  // H11 then H12
    // Row 2 of the listing is H12, so only well 95 changes.
    fakes.wellGrid.userTypes(2, 3, "own");
    w.OnWellDescriptionEdited(2, 3);
    EXPECT_EQ(w.GetDyeDescription(95, "FAM"), "own");
    // The contents row's description goes empty once the selected wells' descriptions differ.
    EXPECT_EQ(w.m_plateModel.contentsRows[0].description, "");  // the two wells differ now

    // An amount on a Sample well is kept; the kind stays.
    w.SetWellDyeStandardAmount(95, "FAM", 7.5);
    // An amount does not turn a Sample into a Standard.
    EXPECT_EQ(w.GetDyeKind(95, "FAM"), DyeWell::Sample);
    EXPECT_EQ(w.GetWellUsedRows(95).at(0).amount, 7.5);
    // An amount or description for a dye the well lacks creates its row.
    w.SetWellDyeStandardAmount(50, "ROX", 2.0);
    w.SetWellDyeDescription(51, "ROX", "r");
    // A new row: kind 0 (Empty), the flag set, the amount or description given.
    EXPECT_EQ(w.m_workingWells[50].back(), (WellDescRow{0, "ROX", 2.0, true, ""}));
    EXPECT_EQ(w.m_workingWells[51].back(), (WellDescRow{0, "ROX", 0.0, true, "r"}));
    // The ROX rows are Empty, so ROX is not in use; the names come sorted.
    EXPECT_EQ(w.GetUsedDyeNames(), (std::vector<std::string>{"A", "B", "C", "D", "FAM"}));
}

TEST_F(PlateEditingTest, SwapDyes)
{
    // Well 0 FAM Standard (10) with HEX Sample; well 1 FAM only; well 2 ROX only; well 3 FAM
    // Standard (6) only.
    fill(runPlate(), 1, 4,
         {{"FAM", 0, DyeWell::Standard, "std1", 10.0f}, {"HEX", 0, DyeWell::Sample, "s"},
          {"FAM", 1, DyeWell::Sample, "x"}, {"ROX", 2, DyeWell::Sample}, {"FAM", 3, DyeWell::Standard, "q", 6.0f}});
    writeApp("defaultdyes.txt", "FAM\r\nHEX\r\nROX\r\n");
    writeApp("defaultplates.txt", "w\r\n");
    CFrmPlate& w = open();
    auto swapState = [&w] {
        // Has the window update the command's state as a menu would; 1 is enabled, 0 greyed.
        kvui::CommandUpdate u(plateid::kSwapDyesCommand);
        w.UpdateCommand(u);
        return u.enabledState();
    };
    // Three dyes: refused, the item greyed.
    w.m_plateModel.SelectDyes({"FAM", "HEX", "ROX"});
    w.RefreshFromSelection();
    // Three dyes: greyed, and running it anyway shows the two-dyes message.
    EXPECT_EQ(swapState(), 0);
    w.OnSwapDyes();
    EXPECT_EQ(messages(), std::vector<std::string>{"You must have exactly two dyes selected."});

    w.m_plateModel.SelectDyes({"FAM", "HEX"});
    w.RefreshFromSelection();
    EXPECT_EQ(swapState(), 1);
    // No to the confirmation: nothing is swapped.
    fake.ui->answerMessage(kvui::IDNO);
    w.OnSwapDyes();
    EXPECT_EQ(w.GetDyeKind(0, "FAM"), DyeWell::Standard);
    fake.ui->answerMessage(kvui::IDYES);
    // Yes: the swap runs over every well.
    w.OnSwapDyes();
    EXPECT_EQ(messages().back(), "This will swap the two selected dyes'\ncontents and descriptions in all wells.\nProceed?");
    // Both present: exchanged.
    EXPECT_EQ(w.GetWellUsedRows(0), (std::vector<WellDescRow>{{2, "FAM", 0.0, true, "s"}, {3, "HEX", 10.0, true, "std1"}}));
    // FAM only: HEX takes its contents, FAM is left empty.
    EXPECT_EQ(w.m_workingWells[1], (std::vector<WellDescRow>{{0, "FAM", 0.0, true, ""}, {2, "HEX", 0.0, true, "x"}}));
    // Neither: nothing.
    EXPECT_EQ(w.m_workingWells[2], (std::vector<WellDescRow>{{2, "ROX", 0.0, true, ""}}));
    // A standard of FAM only: HEX becomes the standard with its amount.
    EXPECT_EQ(w.m_workingWells[3], (std::vector<WellDescRow>{{0, "FAM", 0.0, true, ""}, {3, "HEX", 6.0, true, "q"}}));
}

TEST_F(PlateEditingTest, FixedSectionsPassiveReferencesAndSelectInUse)
{
    // Four channels; five dyes in well 1 exceed them.
    colours(4);
    std::vector<Use> uses;
    for (const char* d : {"A", "B", "C", "D", "E"})
        uses.push_back({d, 1, DyeWell::Sample});
    // The ROX passive reference in well 2 turns the passive flag on.
    uses.push_back({"ROX", 2, DyeWell::PassiveRef});
    fill(runPlate(), 1, 3, uses);
    // Only A and B are offered as default dyes.
    writeApp("defaultdyes.txt", "A\r\nB\r\n");
    writeApp("defaultplates.txt", "w\r\n");
    CFrmPlate& w = open();
    // Five dyes in well 1 on four channels: the well selected, the message,
    // no check mark.
    w.OnFixedWellSections();
    EXPECT_EQ(messages(), std::vector<std::string>{"You may not have more than 4 dyes per well within that "
                                                   "interface.\nThe wells you'll need to modify have been selected."});
    // The wells that break the limit are selected: well 1 only.
    EXPECT_EQ(w.SelectedWells(), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(w.IsFixedSections());
    // The command state applied to a QAction shows it unchecked.
    kvui::CommandUpdate fixed(plateid::kFixedWellSectionsCommand);
    w.UpdateCommand(fixed);
    QAction action(nullptr);
    fixed.applyTo(&action);
    EXPECT_FALSE(action.isChecked());

    // Passive references cannot be turned off while used.
    EXPECT_TRUE(w.GetPassiveRefFlag());
    // Refused while well 2 holds a passive reference.
    w.OnPassiveReferences();
    EXPECT_EQ(messages().back(),
              "You have passive references defined on this plate. Please remove all passive references.");
    EXPECT_TRUE(w.GetPassiveRefFlag());

    // Select In-Use: a used dye the list does not offer (written by the
    // spreadsheet import, say) is named, the others are selected.
    w.SetWellContents(0, "CY5", DyeWell::Sample);
    // CY5 in well 0 is in use but not offered: it is named, and every other used dye is selected,
    // ROX included.
    w.RefreshDyeList();
    EXPECT_EQ(messages().back(), "Warning: the following used dyes are unavailable for selecting:\n\nCY5\n");
    EXPECT_EQ(w.m_plateModel.SelectedDyeNames(), (std::vector<std::string>{"A", "B", "C", "D", "E", "ROX"}));
    // CY5 removed so it is no longer used.
    w.m_workingWells[0].clear();
    w.OnDeselectAllDyes();
    EXPECT_TRUE(w.m_plateModel.SelectedDyeNames().empty());
    // Row 1 of the dye list is B; a second click on it deselects it.
    w.OnDyeListClick(1, 0);
    EXPECT_EQ(w.m_plateModel.SelectedDyeNames(), std::vector<std::string>{"B"});
    w.OnDyeListClick(1, 0);
    EXPECT_TRUE(w.m_plateModel.SelectedDyeNames().empty());

    // Without the used wells the sections can be fixed and passive
    // references turned off.
    w.m_workingWells[1].clear();
    // Wells 1 and 2 emptied: no well over the limit and no passive reference left.
    w.m_workingWells[2].clear();
    // Each call toggles fixed sections.
    w.OnFixedWellSections();
    EXPECT_TRUE(w.IsFixedSections());
    w.OnFixedWellSections();
    EXPECT_FALSE(w.IsFixedSections());
    w.OnPassiveReferences();
    EXPECT_FALSE(w.GetPassiveRefFlag());
    // Passive references off: back to six contents columns.
    EXPECT_EQ(w.pane()->gridCtrl(plateid::kContentsGrid)->GetColumnCount(), 6);
}

TEST_F(PlateEditingTest, WellGroupsAndViews)
{
    // A 1 × 4 plate without dyes; Default holds all four wells, G1 wells 0 and 1, G2 wells 1 and
    // 2.
    fill(runPlate(), 1, 4, {});
    setMask(*runPlate().getAnalysisSet("Default"), {0, 1, 2, 3});
    setMask(*runPlate().getAnalysisSet("G1"), {0, 1});
    setMask(*runPlate().getAnalysisSet("G2"), {1, 2});
    CFrmPlate& w = openOnFakes(1, 4);
    // Picks a group as the combo box would: sets the fake's index, then calls the handler.
    auto choose = [&](const char* name) {
        fakes.wellGroups.current = w.FindGroupIndex(name);
        w.OnWellGroupSelected();
    };
    choose("G1");
    // Wells outside the group are unselectable and painted grey.
    EXPECT_EQ(fakes.wells.unselectable, (std::set<int32_t>{2, 3}));
    EXPECT_EQ(fakes.wells.sections(3), std::vector<uint32_t>{kGreyWell});
    selectFake({0});
    // G2 hides well 0; back in G1 it is selected again.
    choose("G2");
    // Switching to G2 drops well 0 from the selection; back in G1 it is selected again.
    EXPECT_EQ(w.SelectedWells(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(fakes.wells.unselectable, (std::set<int32_t>{0, 3}));
    choose("G1");
    EXPECT_EQ(w.SelectedWells(), (std::vector<bool>{true, false, false, false}));

    // The Sets view shows the whole plate; the Wells view goes back to the
    // group of the list.
    w.OnShowSets();
    // Sets view: edit state 1, the whole plate selectable, Default chosen.
    EXPECT_EQ(w.GetDyeEditState(), 1);
    EXPECT_TRUE(fakes.wells.unselectable.empty());
    EXPECT_EQ(w.m_wellGroups.selected, w.FindGroupIndex("Default"));
    w.OnShowWells();
    // Wells view: state 0 and the list's group G1 again.
    EXPECT_EQ(w.GetDyeEditState(), 0);
    EXPECT_EQ(fakes.wells.unselectable, (std::set<int32_t>{2, 3}));

    // The chosen group deleted in the manager: "Default" chosen.
    fake.ui->answerDialog(kvui::DialogAccepted, [&w](void* d) {
        auto* dialog = dynamic_cast<DialogWellGroupManager*>(static_cast<QDialog*>(d));
        ASSERT_NE(dialog, nullptr);
        auto& groups = w.m_wellGroups.groups;
        // The callback deletes G1 itself and reports it as the active group.
        groups.erase(groups.begin() + w.FindGroupIndex("G1"));
        dialog->changed = true;
        dialog->activeGroupName = "G1";
    });
    w.OnManageWellGroups();
    EXPECT_EQ(w.GetWellGroupNames(), (std::vector<std::string>{"Default", "G2"}));
    // The active group is gone, so Default, index 0, is chosen, and the combo and plate follow.
    EXPECT_EQ(w.m_wellGroups.selected, 0);
    EXPECT_EQ(fakes.wellGroups.entries, (std::vector<std::string>{"Default", "G2"}));
    EXPECT_EQ(fakes.wellGroups.current, 0);
    EXPECT_TRUE(fakes.wells.unselectable.empty());
    // A name already present is refused; a new name is added.
    EXPECT_FALSE(w.AddWellGroup({"G2", {}}));
    EXPECT_TRUE(w.AddWellGroup({"G3", {true, true, true, true}}));
}

TEST_F(PlateEditingTest, PlateMenuStates)
{
    fill(runPlate(), 1, 2, {{"FAM", 0, DyeWell::Sample}});
    CFrmPlate& w = open();
    struct Case {
        int command;
        bool enabled;
    };
    // Mode 0 is the Wells view, mode 1 the Sets view.
    for (int mode : {0, 1}) {
        if (mode == 1)
            w.OnShowSets();
        // Only Manage Dyes depends on the view: greyed in the Sets view.
        const std::vector<Case> cases = {{plateid::kManageDyesCommand, mode == 0},
                                         {plateid::kManagePlatesCommand, true},
                                         {plateid::kPasteFromExcelCommand, true},
                                         {plateid::kPassiveReferencesCommand, true},
                                         {plateid::kFixedWellSectionsCommand, true}};
        for (const Case& c : cases) {
            kvui::CommandUpdate u(c.command);
            w.UpdateCommand(u);
            EXPECT_EQ(u.enabledState(), c.enabled ? 1 : 0) << c.command << " mode " << mode;
        }
    }
    // An id the window does not handle returns false; Swap Dyes is handled and shows its refusal,
    // since no two dyes are selected.
    EXPECT_FALSE(w.OnCommand(32000));
    EXPECT_TRUE(w.OnCommand(plateid::kSwapDyesCommand));
    EXPECT_EQ(messages(), std::vector<std::string>{"You must have exactly two dyes selected."});
}

TEST_F(PlateEditingTest, PictureWithFourDyes)
{
    colours(4);
    std::vector<Use> uses;
    const char* dyes[] = {"FAM", "HEX", "ROX", "CY5"};
    const DyeWell::WellContents kinds[] = {DyeWell::Sample, DyeWell::Standard, DyeWell::Blank, DyeWell::Sample};
    // Dye d goes in well w unless w + d is a multiple of 3, its kind rotating with the row: well
    // 13 (B2) gets FAM since 13 % 3 = 1, as kinds[(1 + 0) % 4], Standard.
    for (int32_t w = 0; w < 96; ++w)
        for (int d = 0; d < 4; ++d)
            if ((w + d) % 3 != 0)
                uses.push_back({dyes[d], w, kinds[(w / 12 + d) % 4]});
    fill(runPlate(), 8, 12, uses);
    // Default emptied, then all 96 wells marked one by one.
    setMask(*runPlate().getAnalysisSet("Default"), {});
    for (int32_t w = 0; w < 96; ++w)
        runPlate().getAnalysisSet("Default")->setMask(w, 1);
    CFrmPlate& w = open();
    w.m_plateModel.SelectDyes({"CY5", "FAM", "HEX", "ROX"});
    select({13, 14, 25});
    w.RefreshFromSelection();
    // Four selected dyes, four contents rows.
    EXPECT_EQ(w.m_plateModel.contentsRows.size(), 4u);
    w.window()->resize(w.pane()->size());
    QImage image;
    EXPECT_FALSE(kvui::testing::grabPng(w.window(), "", &image).empty());
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(PlateEditingTest, PasteFromExcel)
{
    fill(runPlate(), 8, 12, {});
    writeApp("defaultdyes.txt", "FAM\r\nHEX\r\n");
    writeApp("defaultplates.txt", "w\r\n");
    CFrmPlate& w = open();
    // Nothing on the clipboard: the import's own message, nothing written.
    kvui::setClipboardText("");
    // Empty clipboard: the import's own message, and nothing written.
    w.OnPasteFromExcel();
    EXPECT_EQ(messages(), std::vector<std::string>{"There is no data in the clipboard or the clipboard cannot be opened."});

    // A heading row, then HEX rows for A2 and A3.
    kvui::setClipboardText("Well\tDye\tContents\tDescription\nA2\tHEX\tSample\tx\nA3\tHEX\tBlank\ty\n");
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* p) {
        auto* d = dynamic_cast<DialogPlateExcelImport*>(static_cast<QDialog*>(p));
        ASSERT_NE(d, nullptr);
        // The callback fills and applies the import as the dialog would on show and OK.
        d->OnShowWindow();
        EXPECT_TRUE(d->ApplyToPlate());
    });
    w.OnPasteFromExcel();
    // Only the earlier message.
    EXPECT_EQ(messages().size(), 1u) << messages().back();
    // A2 is well 1 and A3 well 2; Sample shows as kind 2, Blank as 1.
    EXPECT_EQ(w.GetWellUsedRows(1), (std::vector<WellDescRow>{{2, "HEX", 0.0, true, "x"}}));
    EXPECT_EQ(w.GetWellUsedRows(2), (std::vector<WellDescRow>{{1, "HEX", 0.0, true, "y"}}));
    // The dyes in use selected afterwards.
    EXPECT_EQ(w.m_plateModel.SelectedDyeNames(), std::vector<std::string>{"HEX"});
}

TEST_F(PlateEditingTest, HoverHighlightsTheDyesSection)
{
    // Four channels; A and B in well 0, B as Blank in well 1.
    colours(4);
    fill(runPlate(), 1, 3, {{"A", 0, DyeWell::Sample}, {"B", 0, DyeWell::Sample}, {"B", 1, DyeWell::Blank}});
    CFrmPlate& w = openOnFakes(1, 3);
    w.m_plateModel.SelectDyes({"A", "B"});
    selectFake({0, 1});
    w.RefreshFromSelection();
    using Marks = std::set<std::pair<int32_t, int32_t>>;
    // B is the second selected dye: section 0 of every well using it.
    w.OnContentGridHover(1, 0);
    // The highlight is a set of (well, section) pairs.
    EXPECT_EQ(fakes.wells.highlighted, (Marks{{0, 0}, {1, 0}}));
    // The listing: A1 A, A1 B, A2 B; the row of A1 A is section 1 (place 0 of 2).
    w.OnWellGridHover(1, 0);
    EXPECT_EQ(fakes.wells.highlighted, (Marks{{0, 1}}));
    // Fixed sections: B's place among well A2's dyes in use is 0: section 3.
    fixedSections(true);
    // Row 3 of the listing is A2 B.
    w.OnWellGridHover(3, 0);
    EXPECT_EQ(fakes.wells.highlighted, (Marks{{1, 3}}));
    fixedSections(false);
}

TEST_F(PlateEditingTest, APlateWithoutADefaultGroup)
{
    // No Default group: G1 holds well 0, G2 wells 1 and 2.
    fill(runPlate(), 1, 3, {});
    setMask(*runPlate().getAnalysisSet("G1"), {0});
    setMask(*runPlate().getAnalysisSet("G2"), {1, 2});
    CFrmPlate& w = openOnFakes(1, 3);
    w.ApplyWellGroup();
    // The first group, G1, is chosen; wells 1 and 2 are unselectable.
    EXPECT_EQ(w.m_wellGroups.selected, 0);
    EXPECT_EQ(fakes.wells.unselectable, (std::set<int32_t>{1, 2}));
    // The Sets view: every well selectable.
    w.OnShowSets();
    EXPECT_TRUE(fakes.wells.unselectable.empty());
    // The manager's group gone and no "Default": the first group.
    fake.ui->answerDialog(kvui::DialogAccepted, [&w](void* d) {
        auto* dialog = dynamic_cast<DialogWellGroupManager*>(static_cast<QDialog*>(d));
        ASSERT_NE(dialog, nullptr);
        dialog->changed = true;
        // The manager names a group that does not exist.
        dialog->activeGroupName = "Gone";
    });
    w.OnManageWellGroups();
    // With neither that group nor Default, the first group, G1, is chosen and its unselectable
    // wells come back.
    EXPECT_EQ(w.m_wellGroups.selected, 0);
    EXPECT_EQ(w.m_plateModel.wellGroup, "G1");
    EXPECT_EQ(fakes.wells.unselectable, (std::set<int32_t>{1, 2}));
}

// The main frame's Plate menu asks the window: Swap Dyes only with exactly two
// dyes selected, nothing without the window; the commands reach it.
TEST_F(PlateEditingTest, MainFramePlateMenuRules)
{
    fill(runPlate(), 1, 4, {{"FAM", 0, DyeWell::Sample}, {"HEX", 1, DyeWell::Sample}, {"ROX", 2, DyeWell::Sample}});
    writeApp("defaultdyes.txt", "FAM\r\nHEX\r\nROX\r\n");
    writeApp("defaultplates.txt", "w\r\n");
    // A bare widget as the main frame; the command table builds its actions on it.
    QWidget frame;
    kvui::CommandTable table(&frame);
    addMainCommands(table, &frame);
    // Updates the command's state, then reads it from its action.
    auto enabled = [&table](int id) {
        table.update(id);
        return table.action(id)->isEnabled();
    };
    // Without a plate view in the slot Swap Dyes is greyed while Manage Dyes stays on.
    EXPECT_FALSE(enabled(mainid::kSwapDyes));  // no plate window
    EXPECT_TRUE(enabled(mainid::kManageDyes));
    CFrmPlate& w = open();
    // The menu finds the window through the slot's plateView.
    curSlot().plateView = &w;
    const struct {
        std::vector<std::string> dyes;
        bool swap;
    } cases[] = {{{"FAM"}, false}, {{"FAM", "HEX"}, true}, {{"FAM", "HEX", "ROX"}, false}};
    for (const auto& c : cases) {
        w.m_plateModel.SelectDyes(c.dyes);
        w.RefreshFromSelection();
        // Swap is enabled only with exactly two dyes.
        EXPECT_EQ(enabled(mainid::kSwapDyes), c.swap) << c.dyes.size();
    }
    // The Sets list edits dyes: no swap, no dye management.
    w.m_plateModel.SelectDyes({"FAM", "HEX"});
    w.OnShowSets();
    // Sets view: neither swap nor dye management.
    EXPECT_FALSE(enabled(mainid::kSwapDyes));
    EXPECT_FALSE(enabled(mainid::kManageDyes));
    w.OnShowWells();
    // Passive references: checked as the window's flag, toggled through it.
    const bool before = w.m_plateModel.passiveReferences;
    // Running the command toggles the window's passive-reference flag; the update then checks the
    // action to match.
    EXPECT_TRUE(table.run(mainid::kPassiveReferences));
    EXPECT_NE(w.m_plateModel.passiveReferences, before);
    table.update(mainid::kPassiveReferences);
    EXPECT_EQ(table.action(mainid::kPassiveReferences)->isChecked(), w.m_plateModel.passiveReferences);
    // Cleared so the slot does not point at the window that TearDown destroys.
    curSlot().plateView = nullptr;
}
