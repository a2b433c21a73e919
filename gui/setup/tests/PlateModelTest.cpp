// The plate editor's view cache and its reactions, against recording
// stand-ins of the pane's controls.
#include "core/OptionMap.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/app/SlotTable.h"
#include "gui/setup/tests/FakePlateControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platetest::FakeControls;

namespace {

// The dye grid paints a selected dye's row with kBlue behind kWhite text, and every other row with
// kWhite behind kBlack text.
constexpr uint32_t kBlue = 0xC80000;  // RGB(0, 0, 200) as 0x00BBGGRR
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// Builds a dye entry with its three flags set; the font and colour cases below show how selected
// and uncalibrated change a row.
DyeEntry dye(const char* name, bool selected, bool uncalibrated, bool inUse)
{
    DyeEntry d(name);
    d.selected = selected;
    d.uncalibrated = uncalibrated;
    d.inUse = inUse;
    return d;
}

// Builds a set row whose description is the name plus " text", so "Cal" gives "Cal text" (checked
// in column 4), and whose internal control is "HEX" only for calibrators, kNoneLabel for every
// other type.
SetRow setRow(const char* name, int type, uint32_t colour)
{
    SetRow r;
    r.name = name;
    r.description = std::string(name) + " text";
    r.type = type;
    r.internalControl = type == SetCalibrator ? "HEX" : kNoneLabel;
    r.choices = {kNoneLabel, "FAM", "HEX"};
    r.colour = colour;
    return r;
}

// Gives one flag per well, true for the listed wells: maskOf(6, {0, 1}) is {true, true, false,
// false, false, false}; each listed index is expected in [0, count).
std::vector<bool> maskOf(int count, std::initializer_list<int> wells)
{
    std::vector<bool> m(static_cast<size_t>(count), false);
    for (int w : wells)
        m[static_cast<size_t>(w)] = true;
    return m;
}

// Each test starts from a 2 by 3 plate of six wells whose core writes into the recording controls
// in ctl.
class PlateModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frm.m_rows = 2;
        frm.m_columns = 3;
        frm.m_wellCount = 6;
        // The working wells are sized to the well count so a test can assign a well's entries
        // directly, as m_workingWells[2] below.
        frm.m_workingWells.resize(6);
        frm.AttachControls(&ctl);
    }

    // Two sets sharing well 1; well 5 in none. The grid shows them.
    void twoSets()
    {
        // Reps holds wells 0 and 1 and Cal wells 1, 2 and 3, so well 1 lies in both sets, well 3
        // only in Cal, and wells 4 and 5 in neither.
        frm.m_wellSets = {
            {"Reps", "", SetReplicate, maskOf(6, {0, 1}), kNoneLabel},
            {"Cal", "", SetCalibrator, maskOf(6, {1, 2, 3}), "HEX"},
        };
        // The grid rows follow the record order, so grid row 1 is Reps and grid row 2 is Cal, with
        // row 0 as the heading.
        ASSERT_TRUE(frm.m_plateModel.FillSetGrid({setRow("Reps", SetReplicate, 0x0000FF), setRow("Cal", SetCalibrator, 0x00FF00)}));
        // Mode 1 is the Sets mode; the hover test relies on it, because a well hover in mode 0
        // leaves the rows' bold unchanged.
        ASSERT_TRUE(frm.m_plateModel.ShowMode(1));
    }

    // Reads the model's cached emphasised flags, one per set row in grid order, rather than the
    // fonts in the fake grid.
    std::vector<bool> boldRows() const
    {
        std::vector<bool> out;
        for (const SetRow& r : frm.m_plateModel.setRows)
            out.push_back(r.emphasised);
        return out;
    }

    CFrmPlateCore frm;
    FakeControls ctl;
};

}  // namespace

// A core that never had controls attached refuses every fill and setter, and its cache keeps its
// defaults: no dyes, no set rows, an empty plate type, mode 0 and no passive references.
TEST_F(PlateModelTest, WithoutAViewEveryOperationFails)
{
    CFrmPlateCore bare;
    PlateModel& m = bare.m_plateModel;
    EXPECT_FALSE(m.FillDyeGrid({DyeEntry("FAM")}));
    EXPECT_FALSE(m.HighlightDyes({"FAM"}));
    EXPECT_FALSE(m.SelectDyes({"FAM"}));
    EXPECT_FALSE(m.FillWellGrid({WellRow()}));
    EXPECT_FALSE(m.FillSetGrid({SetRow()}));
    EXPECT_FALSE(m.FillSetRow(0, SetRow()));
    EXPECT_FALSE(m.SetSetRowBold(0, true, true));
    EXPECT_FALSE(m.SetSetRowType(0, 1));
    EXPECT_FALSE(m.FillPlateTypeList({"white96"}));
    EXPECT_FALSE(m.FillWellGroupList({"Default"}));
    EXPECT_FALSE(m.SetPlateType("white96"));
    EXPECT_FALSE(m.SetWellGroup("Default"));
    EXPECT_FALSE(m.ShowMode(1));
    EXPECT_FALSE(m.ShowPassiveReferences(true));
    EXPECT_TRUE(m.dyes.empty());
    EXPECT_TRUE(m.setRows.empty());
    EXPECT_TRUE(m.plateType.empty());
    EXPECT_EQ(m.mode, 0);
    EXPECT_FALSE(m.passiveReferences);

    // Controls taken away again: the model has no view.
    frm.AttachControls(nullptr);
    EXPECT_FALSE(frm.m_plateModel.FillDyeGrid({DyeEntry("FAM")}));
    // Nothing was filled before the detach, so a touch count of zero shows the refused fill wrote
    // nothing to the old controls.
    EXPECT_EQ(ctl.dyeGrid.touches, 0);
}

// FAM, the selected row, is written with height -14, weight 1000 and blue behind white; the other
// rows get height -11, weight 400 and white behind black, and HEX, the uncalibrated one, is the
// only italic row.
TEST_F(PlateModelTest, DyeGridFontsAndColours)
{
    ASSERT_TRUE(frm.m_plateModel.FillDyeGrid({
        dye("FAM", true, false, true),
        dye("HEX", false, true, false),
        dye("ROX", false, false, false),
    }));
    const auto& g = ctl.dyeGrid;
    ASSERT_EQ(g.rows, 3);
    EXPECT_GE(g.expands, 1);
    const struct {
        int row;
        const char* name;
        int height, weight;
        bool italic;
        uint32_t back, text;
    } cases[] = {
        {0, "FAM", -14, 1000, false, kBlue, kWhite},
        {1, "HEX", -11, 400, true, kWhite, kBlack},
        {2, "ROX", -11, 400, false, kWhite, kBlack},
    };
    for (const auto& c : cases) {
        const platetest::FakeCell& cell = ctl.dyeGrid.at(c.row, 0);
        EXPECT_EQ(cell.text, c.name);
        EXPECT_EQ(cell.height, c.height) << c.name;
        EXPECT_EQ(cell.weight, c.weight) << c.name;
        EXPECT_EQ(cell.italic, c.italic) << c.name;
        EXPECT_EQ(cell.background, c.back) << c.name;
        EXPECT_EQ(cell.foreground, c.text) << c.name;
    }
}

// A fill or setter whose content already matches the cache still returns true, but it must leave
// every recorded control counter unchanged.
TEST_F(PlateModelTest, FillsTouchTheControlsOnlyWhenTheContentChanges)
{
    PlateModel& m = frm.m_plateModel;
    const std::vector<DyeEntry> dyes = {dye("FAM", false, false, true), dye("HEX", false, false, false)};
    ASSERT_TRUE(m.FillDyeGrid(dyes));
    ASSERT_TRUE(m.FillWellGrid({WellRow()}));
    ASSERT_TRUE(m.FillSetGrid({setRow("Reps", SetReplicate, 255)}));
    ASSERT_TRUE(m.FillPlateTypeList({"white96", "clear96"}));
    ASSERT_TRUE(m.FillWellGroupList({"Default"}));
    ASSERT_TRUE(m.ShowMode(0));
    ASSERT_TRUE(m.ShowPassiveReferences(false));
    // The sum covers each counter of the fake controls, so a write to any control would change it.
    const int before = ctl.dyeGrid.touches + ctl.wellGrid.touches + ctl.setGrid.touches + ctl.plateTypes.touches +
                       ctl.wellGroups.touches + ctl.touches + ctl.wells.ringSets + ctl.legendRepaints;

    EXPECT_TRUE(m.FillDyeGrid(dyes));
    // No dye is selected, so selecting none changes nothing.
    EXPECT_TRUE(m.SelectDyes({}));
    EXPECT_TRUE(m.FillWellGrid({WellRow()}));
    EXPECT_TRUE(m.FillSetGrid({setRow("Reps", SetReplicate, 255)}));
    EXPECT_TRUE(m.FillSetRow(0, setRow("Reps", SetReplicate, 255)));
    EXPECT_TRUE(m.FillPlateTypeList({"white96", "clear96"}));
    EXPECT_TRUE(m.FillWellGroupList({"Default"}));
    EXPECT_TRUE(m.ShowMode(0));
    EXPECT_TRUE(m.ShowPassiveReferences(false));
    // Set row 0 is already not emphasised, so this setter writes nothing either.
    EXPECT_TRUE(m.SetSetRowBold(0, false, true));
    const int after = ctl.dyeGrid.touches + ctl.wellGrid.touches + ctl.setGrid.touches + ctl.plateTypes.touches +
                      ctl.wellGroups.touches + ctl.touches + ctl.wells.ringSets + ctl.legendRepaints;
    EXPECT_EQ(after, before);

    // One dye changed: only its row is written again.
    ctl.dyeGrid.written.clear();
    // Only HEX's selected flag differs, so the single written cell is row 1, column 0, and it
    // turns blue.
    EXPECT_TRUE(m.FillDyeGrid({dye("FAM", false, false, true), dye("HEX", true, false, false)}));
    EXPECT_EQ(ctl.dyeGrid.written, (std::set<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(ctl.dyeGrid.at(1, 0).background, kBlue);
}

TEST_F(PlateModelTest, SelectAndHighlightDyes)
{
    PlateModel& m = frm.m_plateModel;
    ASSERT_TRUE(m.FillDyeGrid({dye("FAM", true, false, false), dye("HEX", false, false, false),
                               dye("ROX", false, false, false)}));
    // Cy5 is not in the grid, yet the call still returns true; the new selection replaces FAM's,
    // leaving HEX and ROX.
    EXPECT_TRUE(m.SelectDyes({"HEX", "ROX", "Cy5"}));
    EXPECT_EQ(m.SelectedDyeNames(), (std::vector<std::string>{"HEX", "ROX"}));
    EXPECT_EQ(ctl.dyeGrid.at(0, 0).background, kWhite);
    EXPECT_EQ(ctl.dyeGrid.at(1, 0).background, kBlue);
    EXPECT_EQ(ctl.dyeGrid.at(2, 0).background, kBlue);

    // A name the grid lacks: false, the others highlighted all the same.
    EXPECT_FALSE(m.HighlightDyes({"FAM", "TAMRA"}));
    // The highlight colours FAM blue even though HEX and ROX are the selection, and rows it does
    // not name go back to white.
    EXPECT_EQ(ctl.dyeGrid.at(0, 0).background, kBlue);
    EXPECT_EQ(ctl.dyeGrid.at(0, 0).foreground, kWhite);
    EXPECT_EQ(ctl.dyeGrid.at(1, 0).background, kWhite);
    EXPECT_EQ(ctl.dyeGrid.at(2, 0).foreground, kBlack);
    // A second highlight replaces the first: FAM returns to white and ROX turns blue.
    EXPECT_TRUE(m.HighlightDyes({"ROX"}));
    EXPECT_EQ(ctl.dyeGrid.at(0, 0).background, kWhite);
    EXPECT_EQ(ctl.dyeGrid.at(2, 0).background, kBlue);

    // After a highlight the next fill shows the selection again.
    EXPECT_TRUE(m.FillDyeGrid(m.dyes));
    // Refilling from the model's own dye list paints from the selected flags, so HEX is blue again
    // even though the last highlight named only ROX.
    EXPECT_EQ(ctl.dyeGrid.at(1, 0).background, kBlue);
}

TEST_F(PlateModelTest, WellGrid)
{
    // Row and column come from twelve columns per row, so well 95 gives row 7, column 11, which is
    // named "H12".
    auto row = [](int well, int contents, const char* description) {
        WellRow r;
        r.well = well;
        r.row = well / 12;
        r.column = well % 12;
        r.dye = "FAM";
        r.contents = contents;
        r.description = description;
        return r;
    };
    ASSERT_TRUE(frm.m_plateModel.FillWellGrid({row(0, 0, "e"), row(1, 1, "b"), row(2, 2, "s"), row(3, 3, "q"),
                                               row(4, 4, "p"), row(95, 7, "odd")}));
    const auto& g = ctl.wellGrid;
    // Six wells plus the heading row give seven grid rows.
    EXPECT_EQ(g.rows, 7);
    EXPECT_GE(g.expands, 1);
    // Contents 0 to 4 map to these words; contents 7 has no word, so its cell is left empty.
    const char* words[] = {"Empty", "Blank", "Sample", "Standard", "Passive Ref", ""};
    for (int i = 0; i < 6; ++i) {
        // Columns 0 to 2 (well name, dye and contents word) are read-only, and column 3, the
        // description, is the only editable one.
        EXPECT_EQ(ctl.wellGrid.at(i + 1, 1).text, "FAM");
        EXPECT_EQ(ctl.wellGrid.at(i + 1, 2).text, words[i]);
        for (int col = 0; col < 3; ++col)
            EXPECT_TRUE(ctl.wellGrid.at(i + 1, col).readOnly) << i << "," << col;
        EXPECT_FALSE(ctl.wellGrid.at(i + 1, 3).readOnly);
    }
    EXPECT_EQ(ctl.wellGrid.at(1, 0).text, "A1");
    EXPECT_EQ(ctl.wellGrid.at(6, 0).text, "H12");
    EXPECT_EQ(ctl.wellGrid.at(6, 3).text, "odd");
    EXPECT_FALSE(ctl.wellGrid.written.count({0, 0}));  // the heading row is the pane's
}

TEST_F(PlateModelTest, SetGridCells)
{
    SetRow cal = setRow("Cal", SetCalibrator, 0x00FF00);
    cal.selected = true;
    SetRow reps = setRow("Reps", SetReplicate, 0x0000FF);
    reps.emphasised = true;
    // The three rows land in grid rows 1 to 3 in input order.
    ASSERT_TRUE(frm.m_plateModel.FillSetGrid({reps, cal, setRow("Loose", SetUnknown, 0xFF0000)}));
    const auto& g = ctl.setGrid;
    EXPECT_EQ(g.rows, 4);
    EXPECT_GE(g.redraws, 1);
    EXPECT_GE(g.expands, 1);

    // Column 0: the set's colour, read-only.
    EXPECT_EQ(ctl.setGrid.at(1, 0).background, 0x0000FFu);
    EXPECT_EQ(ctl.setGrid.at(2, 0).background, 0x00FF00u);
    EXPECT_TRUE(ctl.setGrid.at(1, 0).readOnly);

    // Column 2: a list of the type words showing the type word.
    const struct {
        int row;
        const char* type;
        const char* control;
        bool controlList, controlReadOnly;
        int weight;
        uint32_t back, text;
    } cases[] = {
        {1, "Replicate", "N/A", false, true, 1000, kWhite, kBlack},
        {2, "Calibrator", "HEX", true, false, 400, kBlue, kWhite},
        {3, "Unknown", "N/A", false, true, 400, kWhite, kBlack},
    };
    // Reps, emphasised, is bold (weight 1000) across columns 1 to 4; Cal, selected, is blue behind
    // white; and only a calibrator's control column is an editable list, while the others show
    // "N/A" read-only even though their rows carry kNoneLabel.
    for (const auto& c : cases) {
        EXPECT_EQ(ctl.setGrid.at(c.row, 2).text, c.type);
        EXPECT_EQ(ctl.setGrid.at(c.row, 2).editor, 1);
        EXPECT_EQ(ctl.setGrid.at(c.row, 2).options, (std::vector<std::string>{"Replicate", "Calibrator"}));
        EXPECT_EQ(ctl.setGrid.at(c.row, 3).text, c.control) << c.row;
        EXPECT_EQ(ctl.setGrid.at(c.row, 3).editor == 1, c.controlList) << c.row;
        EXPECT_EQ(ctl.setGrid.at(c.row, 3).readOnly, c.controlReadOnly) << c.row;
        for (int col = 1; col <= 4; ++col) {
            EXPECT_EQ(ctl.setGrid.at(c.row, col).height, -11);
            EXPECT_EQ(ctl.setGrid.at(c.row, col).weight, c.weight) << c.row << "," << col;
            EXPECT_EQ(ctl.setGrid.at(c.row, col).background, c.back) << c.row << "," << col;
            EXPECT_EQ(ctl.setGrid.at(c.row, col).foreground, c.text) << c.row << "," << col;
        }
    }
    // Only the calibrator's control list carries the row's own choices.
    EXPECT_EQ(ctl.setGrid.at(2, 3).options, (std::vector<std::string>{kNoneLabel, "FAM", "HEX"}));
    EXPECT_EQ(ctl.setGrid.at(2, 1).text, "Cal");
    EXPECT_EQ(ctl.setGrid.at(2, 4).text, "Cal text");

    // A row outside the grid is refused.
    EXPECT_FALSE(frm.m_plateModel.FillSetRow(3, reps));
    EXPECT_FALSE(frm.m_plateModel.FillSetRow(-1, reps));
    // SetSetRowType takes the same zero-based set row index as FillSetRow, so 2 (Loose) is the
    // last of three rows and 3 lies outside.
    EXPECT_TRUE(frm.m_plateModel.SetSetRowType(2, SetReplicate));
    EXPECT_FALSE(frm.m_plateModel.SetSetRowType(3, SetReplicate));
}

// The cases run in sequence on one core, each starting from the type the previous case left on
// Reps.
TEST_F(PlateModelTest, SetTypeCellChoices)
{
    twoSets();
    const struct {
        int column;
        const char* typed;
        int type;  // of set row 0 and its record afterwards
        const char* shown;
    } cases[] = {
        {2, "Calibrator", SetCalibrator, "Calibrator"},
        {2, "Unknown", SetCalibrator, "Calibrator"},
        {2, "Replicate", SetReplicate, "Replicate"},
        {2, "replicate", SetReplicate, "Replicate"},
        {2, "", SetReplicate, "Replicate"},
        {1, "Calibrator", SetReplicate, "Calibrator"},  // another column: not looked at
    };
    for (const auto& c : cases) {
        // OnSetTypeChanged reads the word in column 2 of the grid row: "replicate" matches
        // Replicate in any case, "Unknown" and "" leave the type unchanged, and a match is written
        // both to the cached row and to the set's record.
        ctl.setGrid.userTypes(1, 2, c.typed);
        if (c.column != 2)
            ctl.setGrid.userTypes(1, c.column, c.typed);
        frm.OnSetTypeChanged(1, c.column);
        EXPECT_EQ(frm.m_plateModel.setRows[0].type, c.type) << c.typed;
        EXPECT_EQ(frm.FindWellSetRecord("Reps")->type, c.type) << c.typed;
        if (c.column == 2) {
            EXPECT_EQ(ctl.setGrid.at(1, 2).text, c.shown) << c.typed;
            // After a type change the control cell is rewritten as kNoneLabel for a calibrator and
            // "N/A" for any other type.
            EXPECT_EQ(ctl.setGrid.at(1, 3).text, c.type == SetCalibrator ? kNoneLabel : "N/A") << c.typed;
        }
    }
    // Only grid row 1 was edited, so Cal's record keeps its type.
    EXPECT_EQ(frm.FindWellSetRecord("Cal")->type, SetCalibrator);
}

TEST_F(PlateModelTest, HoverOverWellsAndSetRows)
{
    twoSets();
    ctl.setGrid.written.clear();

    // A well hover bolds exactly the set rows whose mask holds that well, across all four text
    // columns.
    frm.OnPlateWellHover(1);  // in both sets
    EXPECT_EQ(boldRows(), (std::vector<bool>{true, true}));
    EXPECT_EQ(ctl.setGrid.at(1, 1).weight, 1000);
    EXPECT_EQ(ctl.setGrid.at(2, 4).weight, 1000);
    frm.OnPlateWellHover(3);  // in Cal only
    EXPECT_EQ(boldRows(), (std::vector<bool>{false, true}));
    EXPECT_EQ(ctl.setGrid.at(1, 1).weight, 400);
    frm.OnPlateWellHover(5);  // in no set
    EXPECT_EQ(boldRows(), (std::vector<bool>{false, false}));
    // Well 0 bolds Reps, so the all-false result after well 6 shows that an index past the plate
    // clears the bold rather than leaving it.
    frm.OnPlateWellHover(0);
    frm.OnPlateWellHover(6);  // not a well of the plate
    EXPECT_EQ(boldRows(), (std::vector<bool>{false, false}));

    // Hovering a set row: its wells highlighted whole, only its row bold.
    frm.OnSetRowHover(2);
    EXPECT_EQ(ctl.wells.highlighted, (std::set<std::pair<int32_t, int32_t>>{{1, -1}, {2, -1}, {3, -1}}));
    EXPECT_EQ(boldRows(), (std::vector<bool>{false, true}));
    EXPECT_GE(ctl.wells.paints, 1);
    // Hovering Reps replaces Cal's highlights instead of adding to them.
    frm.OnSetRowHover(1);
    EXPECT_EQ(ctl.wells.highlighted, (std::set<std::pair<int32_t, int32_t>>{{0, -1}, {1, -1}}));
    EXPECT_EQ(boldRows(), (std::vector<bool>{true, false}));
    // The heading row: no row stays bold, the highlights stay.
    const int resets = ctl.wells.resets;
    // The heading row clears the bold but does not reset the wells, which is why the reset count
    // stays the same.
    frm.OnSetRowHover(0);
    EXPECT_EQ(boldRows(), (std::vector<bool>{false, false}));
    EXPECT_EQ(ctl.wells.resets, resets);

    // In Wells mode a well hover changes nothing.
    frm.OnSetRowHover(1);
    ASSERT_TRUE(frm.m_plateModel.ShowMode(0));
    // Were mode 1 still shown, well 3 would move the bold from Reps to Cal.
    frm.OnPlateWellHover(3);
    EXPECT_EQ(boldRows(), (std::vector<bool>{true, false}));

    // The dye grid and the pane reset the highlights; the pane redraws at once.
    frm.OnDyeGridHover();
    EXPECT_TRUE(ctl.wells.highlighted.empty());
    EXPECT_EQ(ctl.wells.resets, resets + 2);
    frm.OnSetRowHover(2);
    // Only the pane's mouse move redraws the wells; the earlier hovers count as paints, so the
    // redraw count is exactly one.
    frm.OnPaneMouseMove();
    EXPECT_TRUE(ctl.wells.highlighted.empty());
    EXPECT_EQ(ctl.wells.redraws, 1);
}

// A paste menu (popup 277) opens only on a grid's description column: column 5 of the contents
// grid, or 6 when passive references are shown, column 3 of the well grid, column 4 of the set
// grid, and none in the dye grid.
TEST_F(PlateModelTest, PasteMenuOnDescriptionColumns)
{
    const struct {
        int grid;
        int column;
        bool passive;
        bool opens;
    } cases[] = {
        {plateid::kContentsGrid, 5, false, true}, {plateid::kContentsGrid, 6, false, false},
        {plateid::kContentsGrid, 6, true, true},  {plateid::kContentsGrid, 5, true, false},
        {plateid::kWellGrid, 3, false, true},     {plateid::kWellGrid, 2, false, false},
        {plateid::kSetGrid, 4, false, true},      {plateid::kSetGrid, 3, true, false},
        {plateid::kDyeGrid, 0, false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(frm.m_plateModel.ShowPassiveReferences(c.passive));
        // Answer 0 closes the menu without a paste; kPasteCommand pastes exactly once into that
        // grid.
        for (int answer : {0, plateid::kPasteCommand}) {
            ctl.popups.clear();
            ctl.popupAnswer = answer;
            // The fake hands back a FakeGrid for each grid id, so the cast lets the test read its
            // paste count.
            auto* grid = static_cast<platetest::FakeGrid*>(ctl.grid(c.grid));
            const int pastes = grid->pastes;
            EXPECT_EQ(frm.OnGridPasteMenu(c.grid, 1, c.column), c.opens) << c.grid << " column " << c.column;
            EXPECT_EQ(ctl.popups, c.opens ? std::vector<int>{277} : std::vector<int>{});
            EXPECT_EQ(grid->pastes - pastes, c.opens && answer == plateid::kPasteCommand ? 1 : 0);
        }
    }
}

TEST_F(PlateModelTest, PlateTypeAndWellGroupLists)
{
    PlateModel& m = frm.m_plateModel;
    // Entries are listed in the given order, with no sorting.
    ASSERT_TRUE(m.FillPlateTypeList({"white96", "Clear96", "clear384"}));
    EXPECT_EQ(ctl.plateTypes.entries, (std::vector<std::string>{"white96", "Clear96", "clear384"}));
    const struct {
        const char* name;
        bool ok;
        int selected;
        const char* kept;
    } cases[] = {
        {"clear", true, 1, "clear"},     // the first entry beginning with it, any case
        {"CLEAR384", true, 2, "CLEAR384"},
        {"black96", false, 2, "CLEAR384"},  // none: nothing changes
        {"CLEAR384", true, 2, "CLEAR384"},
        {"White", true, 0, "White"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.SetPlateType(c.name), c.ok) << c.name;
        EXPECT_EQ(ctl.plateTypes.current, c.selected) << c.name;
        EXPECT_EQ(m.plateType, c.kept) << c.name;
    }
    // Unchanged: true without a look at the list.
    const int touches = ctl.plateTypes.touches;
    // With the name already stored, the call returns true without selecting, so current stays at
    // -1 and the touch count does not move.
    ctl.plateTypes.current = -1;
    EXPECT_TRUE(m.SetPlateType("White"));
    EXPECT_EQ(ctl.plateTypes.touches, touches);

    ASSERT_TRUE(m.FillWellGroupList({"Default", "Left half"}));
    // The same prefix rule applies to well groups: "left" picks "Left half", and the failed
    // "Right" keeps "left" as stored.
    EXPECT_TRUE(m.SetWellGroup("left"));
    EXPECT_EQ(ctl.wellGroups.current, 1);
    EXPECT_FALSE(m.SetWellGroup("Right"));
    EXPECT_EQ(m.wellGroup, "left");
    // A new list empties the old one.
    ASSERT_TRUE(m.FillWellGroupList({"Default"}));
    EXPECT_EQ(ctl.wellGroups.entries, (std::vector<std::string>{"Default"}));
}

// Each mode shows its own controls and hides the other mode's, checks its radio button, sets the
// box caption and the ring size, and GetDyeEditState reports it; the cases go 1, 0, 1 so that both
// switches are checked.
TEST_F(PlateModelTest, ShowModeShowsTheModesControls)
{
    const int setsControls[] = {plateid::kSetGrid, plateid::kNewSet, plateid::kDeleteSet, plateid::kUpdateSet};
    const int wellsControls[] = {plateid::kWellGrid, plateid::kWellGroupList, plateid::kWellGroupLabel,
                                 plateid::kManageGroups, plateid::kShowEmpties};
    const struct {
        int mode;
        double ring;
        const char* caption;
    } cases[] = {{1, 0.15, "Sets"}, {0, 0.23, "Wells"}, {1, 0.15, "Sets"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(frm.m_plateModel.ShowMode(c.mode));
        const bool sets = c.mode == 1;
        EXPECT_DOUBLE_EQ(ctl.wells.ring, c.ring);
        for (int id : setsControls)
            EXPECT_EQ(ctl.visible[id], sets) << id;
        for (int id : wellsControls)
            EXPECT_EQ(ctl.visible[id], !sets) << id;
        EXPECT_EQ(ctl.buttonChecks[plateid::kSetsRadio], sets);
        EXPECT_EQ(ctl.buttonChecks[plateid::kWellsRadio], !sets);
        EXPECT_EQ(ctl.texts[plateid::kModeBox], c.caption);
        EXPECT_EQ(frm.GetDyeEditState(), c.mode);
    }
}

TEST_F(PlateModelTest, PassiveReferencesAndFixedSections)
{
    // The core starts out writing to the slot table's preferences; a local map takes their place
    // so the written value can be read back.
    EXPECT_EQ(frm.m_preferences, &theSlotTable().preferences);
    OptionMap prefs;
    frm.m_preferences = &prefs;
    // Turning passive references on checks the menu command, turns the legend on and repaints it
    // once, and is reported by GetPassiveRefFlag.
    ASSERT_TRUE(frm.m_plateModel.ShowPassiveReferences(true));
    EXPECT_TRUE(ctl.menuChecks[plateid::kPassiveReferencesCommand]);
    EXPECT_TRUE(ctl.legend);
    EXPECT_EQ(ctl.legendRepaints, 1);
    EXPECT_TRUE(frm.GetPassiveRefFlag());

    // The flag is stored under "fixed_well_sections" and mirrored in the menu check.
    frm.SetFixedWellSections(true);
    bool fixed = false;
    EXPECT_TRUE(prefs.getBool("fixed_well_sections", fixed));
    EXPECT_TRUE(fixed);
    EXPECT_TRUE(ctl.menuChecks[plateid::kFixedWellSectionsCommand]);

    // Without a menu the pane's legend and the preference still follow.
    ctl.hasMenu = false;
    // The checks are cleared so that an empty map at the end shows nothing was written to a
    // missing menu.
    ctl.menuChecks.clear();
    ASSERT_TRUE(frm.m_plateModel.ShowPassiveReferences(false));
    EXPECT_FALSE(ctl.legend);
    EXPECT_EQ(ctl.legendRepaints, 2);
    frm.SetFixedWellSections(false);
    EXPECT_TRUE(prefs.getBool("fixed_well_sections", fixed));
    EXPECT_FALSE(fixed);
    EXPECT_TRUE(ctl.menuChecks.empty());
}

// GetDyeKind and GetDyeDescription read the well's entry for that dye: FAM in well 2 has kind 2
// and "sample", while an absent dye, or well 9 on this six-well plate, gives kind 0 and an empty
// description.
TEST_F(PlateModelTest, DyesOfWellsAndPairsInUse)
{
    frm.m_plateTypeName = "white96";
    frm.m_workingWells[2] = {{2, "FAM", 0.0, true, "sample"}, {0, "HEX", 0.0, true, "unused"}};
    EXPECT_EQ(frm.GetDyeKind(2, "FAM"), 2);
    EXPECT_EQ(frm.GetDyeDescription(2, "FAM"), "sample");
    EXPECT_EQ(frm.GetDyeKind(2, "ROX"), 0);
    EXPECT_EQ(frm.GetDyeDescription(2, "ROX"), "");
    EXPECT_EQ(frm.GetDyeKind(9, "FAM"), 0);

    // This calibration pairs FAM with white96, the editor's own plate type set above.
    DyeCalibration famWhite;
    famWhite.setDye("FAM");
    famWhite.setPlate("white96");
    const struct {
        const char* dye;
        const char* plateType;
        bool calibratedOnOwnType;
        bool inUse;
    } cases[] = {
        {"HEX", "white96", false, false},  // no well holds it with a kind
        {"FAM", "EMPTY", true, true},
        {"FAM", "white96", true, true},     // the editor's plate type
        {"FAM", "clear96", true, false},    // calibrated on the editor's type
        {"FAM", "clear96", false, true},
    };
    for (const auto& c : cases) {
        frm.m_calibrations.clear();
        if (c.calibratedOnOwnType)
            frm.m_calibrations.push_back(famWhite);
        EXPECT_EQ(frm.IsDyePairInUse(c.dye, c.plateType), c.inUse) << c.dye << " " << c.plateType;
    }
}

// Each lookup matches names exactly and by case, GroupRecordAt gives null outside 0 to 1, and
// CurrentGroupRecord follows the selected index.
TEST_F(PlateModelTest, GroupAndSetLookups)
{
    frm.m_wellGroups.groups = {{"Default", maskOf(6, {0, 1, 2, 3, 4, 5})}, {"Left", maskOf(6, {0, 3})}};
    frm.m_wellGroups.selected = 1;
    frm.m_wellSets = {{"Reps", "", SetReplicate, maskOf(6, {0}), kNoneLabel}};
    EXPECT_EQ(frm.FindGroupIndex("Left"), 1);
    EXPECT_EQ(frm.FindGroupIndex("left"), -1);
    ASSERT_NE(frm.FindGroupRecord("Default"), nullptr);
    EXPECT_EQ(frm.FindGroupRecord("Default")->mask.size(), 6u);
    EXPECT_EQ(frm.FindGroupRecord("Right"), nullptr);
    EXPECT_EQ(frm.GroupRecordAt(-1), nullptr);
    EXPECT_EQ(frm.GroupRecordAt(2), nullptr);
    ASSERT_NE(frm.CurrentGroupRecord(), nullptr);
    EXPECT_EQ(frm.CurrentGroupRecord()->name, "Left");
    EXPECT_NE(frm.FindWellSetRecord("Reps"), nullptr);
    EXPECT_EQ(frm.FindWellSetRecord("reps"), nullptr);
}
