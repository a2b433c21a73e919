// The plate pane against a recording plate window: each control reaches its
// handler, the plate-type choice acts only on a change, the mouse over the
// pane resets the highlights, unchanged fills leave the controls alone, the
// modes' controls and ring widths, the legend, and pictures of the pane.
#include "controls/framework/Control.h"
#include "core/OptionMap.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/DialogPlateMain.h"
#include "ui/Seams.h"
#include "ui/qt/CommandTable.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableWidget>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// Records every forwarded call as "Name(row,column)"; the pane's own
// reactions are recorded and then run.
class RecordingPlate : public CFrmPlate {
public:
    // Each test clears this before the action it checks, so comparing it with a whole vector
    // checks both the exact calls and their order.
    std::vector<std::string> calls;

    void add(const std::string& name) { calls.push_back(name); }
    // Builds strings such as rc("OnWellGridClick", 2, 3) giving "OnWellGridClick(2,3)", the form
    // the expected vectors in the tests spell out.
    static std::string rc(const char* name, int row, int column) {
        return std::string(name) + "(" + std::to_string(row) + "," + std::to_string(column) + ")";
    }

    // Appends "+wait" only when the application's override cursor is a wait cursor at the moment
    // of the call. ButtonsReachTheirHandlers expects that for OK, and then expects no override
    // cursor once the clicks are done.
    bool AcceptPlate() override {
        add(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor
                ? "AcceptPlate+wait"
                : "AcceptPlate");
        return true;
    }
    // From here through RefreshFromSelection the overrides only record, so no base handler runs
    // and these tests see the pane's routing alone.
    void CancelPlate() override { add("CancelPlate"); }
    void ApplyPlateType(const std::string& name) override { add("ApplyPlateType(" + name + ")"); }
    void OnNewWellSet() override { add("OnNewWellSet"); }
    void OnDeleteWellSet() override { add("OnDeleteWellSet"); }
    void OnUpdateWellSet() override { add("OnUpdateWellSet"); }
    void OnWellSetEdited(int r, int c) override { add(rc("OnWellSetEdited", r, c)); }
    void OnWellSetGridClick(int r, int c) override { add(rc("OnWellSetGridClick", r, c)); }
    void OnShowWells() override { add("OnShowWells"); }
    void OnShowSets() override { add("OnShowSets"); }
    void OnDyeListClick(int r, int c) override { add(rc("OnDyeListClick", r, c)); }
    void OnDeselectAllDyes() override { add("OnDeselectAllDyes"); }
    void RefreshDyeList() override { add("RefreshDyeList"); }
    void OnWellGroupSelected() override { add("OnWellGroupSelected"); }
    void OnManageWellGroups() override { add("OnManageWellGroups"); }
    void OnContentCellClick(int r, int c) override { add(rc("OnContentCellClick", r, c)); }
    void OnContentDescriptionEdited(int r, int c) override { add(rc("OnContentDescriptionEdited", r, c)); }
    void OnContentGridHover(int r, int c) override { add(rc("OnContentGridHover", r, c)); }
    void OnWellGridClick(int r, int c) override { add(rc("OnWellGridClick", r, c)); }
    void OnWellDescriptionEdited(int r, int c) override { add(rc("OnWellDescriptionEdited", r, c)); }
    void OnWellGridHover(int r, int c) override { add(rc("OnWellGridHover", r, c)); }
    void OnShowEmpties() override { add("OnShowEmpties"); }
    void OnSpecifyQuantStandards() override { add("OnSpecifyQuantStandards"); }
    void RefreshFromSelection() override { add("RefreshFromSelection"); }

    // The grid number g is written into the name, giving strings such as
    // "OnGridPasteMenu1493(2,3)". The base method still runs, so PasteMenuAndMenuChecks can see
    // its popup request and the pasted text.
    bool OnGridPasteMenu(int g, int r, int c) override {
        add(rc(("OnGridPasteMenu" + std::to_string(g)).c_str(), r, c));
        return CFrmPlate::OnGridPasteMenu(g, r, c);
    }
    // This hover override and the ones after it record and then call the base, because the tests
    // check what the base does to the model, the grids and the plate control (emphasis, fonts,
    // highlight resets).
    void OnPlateWellHover(int32_t well) override {
        add("OnPlateWellHover(" + std::to_string(well) + ")");
        CFrmPlate::OnPlateWellHover(well);
    }
    void OnSetRowHover(int row) override {
        add("OnSetRowHover(" + std::to_string(row) + ")");
        CFrmPlate::OnSetRowHover(row);
    }
    void OnSetTypeChanged(int r, int c) override {
        add(rc("OnSetTypeChanged", r, c));
        CFrmPlate::OnSetTypeChanged(r, c);
    }
    void OnDyeGridHover() override {
        add("OnDyeGridHover");
        CFrmPlate::OnDyeGridHover();
    }
    // MouseMoveOverThePaneResetsHighlights counts the plate-control invokes that the base version
    // makes, so the base call here must stay.
    void OnPaneMouseMove() override {
        add("OnPaneMouseMove");
        CFrmPlate::OnPaneMouseMove();
    }
};

// Each test gets a fresh pane inside a host widget, wired to a RecordingPlate. Popup menus are
// answered from popupAnswer instead of being shown.
class PlatePaneTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        OffscreenTest::SetUp();
        std::string why;
        // Stops the test in setup when registration fails, printing the reason that
        // registerControls wrote into why.
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        host = std::make_unique<QWidget>();
        // The pane is created as a child of host, so host.reset() in TearDown destroys it too. The
        // raw pointer is never deleted on its own.
        pane = new DialogPlateMain(host.get());
        // Points the pane back at the recorder, so its notifications land in the overrides above.
        pane->m_parent = &frm;
        // Each popup request logs its menu id in popups and returns popupAnswer as the chosen
        // command. That answer is 0 unless a test sets it first.
        pane->popupMenu = [this](int menu) {
            popups.push_back(menu);
            return popupAnswer;
        };
        // The recorder is attached to the pane's controls before InitDialog runs and before the
        // first fill.
        frm.AttachControls(pane);
        host->resize(pane->size());
        pane->InitDialog();
        host->show();
        // Every later test uses the plate control, so a pane without one fails here rather than
        // crashing further on.
        ASSERT_NE(pane->plate(), nullptr);
    }
    void TearDown() override
    {
        // Detached before host.reset() destroys the pane, so frm is left holding no controls that
        // are about to be deleted.
        frm.AttachControls(nullptr);
        host.reset();
        OffscreenTest::TearDown();
    }

    // The grids as the plate window lays them out.
    void setUpGrids()
    {
        // The dye grid gets one column, contents six, wells four and sets five. Only the wells and
        // sets grids get a fixed header row, so their data row i sits at grid row i+1. Reps is at
        // set-grid row 1 and Cal at row 2, while FAM and HEX are at dye-grid rows 0 and 1.
        GridCtrl* dyes = pane->gridCtrl(plateid::kDyeGrid);
        dyes->SetColumnCount(1);
        GridCtrl* contents = pane->gridCtrl(plateid::kContentsGrid);
        contents->SetColumnCount(6);
        GridCtrl* wells = pane->gridCtrl(plateid::kWellGrid);
        wells->SetColumnCount(4);
        wells->SetFixedRowCount(1);
        wells->SetRowCount(1);
        const char* wellHeads[] = {"Well", "Dye", "Content", "Description"};
        for (int c = 0; c < 4; ++c)
            wells->SetItemText(0, c, wellHeads[c]);
        GridCtrl* sets = pane->gridCtrl(plateid::kSetGrid);
        sets->SetColumnCount(5);
        sets->SetFixedRowCount(1);
        sets->SetRowCount(1);
        const char* setHeads[] = {"", "Name", "Type", "Control", "Description"};
        // Column 0 is the narrow swatch that FillSetGrid colours from each row's colour, as
        // FillsOnTheRealGrids checks at (1,0).
        const int widths[] = {15, 150, 100, 100, 200};
        for (int c = 0; c < 5; ++c) {
            sets->SetItemText(0, c, setHeads[c]);
            sets->SetColumnWidth(c, widths[c]);
        }
    }

    // A 96-well plate of two dyes and two sets.
    void twoDyesTwoSets()
    {
        setUpGrids();
        // The plate control and the editor both get 8 x 12, matching the 96 working wells and the
        // 96-entry masks.
        pane->plateControl().Setrows(8);
        pane->plateControl().Setcolumns(12);
        frm.m_rows = 8;
        frm.m_columns = 12;
        frm.m_wellCount = 96;
        frm.m_workingWells.assign(96, {});
        std::vector<bool> reps(96, false), cal(96, false);
        // Wells run row by row over 12 columns. Reps therefore covers wells 0 to 5 (A1 to A6) and
        // Cal wells 12 to 17 (B1 to B6). PlateWellEvents relies on well 13 being in Cal only.
        for (int w = 0; w < 6; ++w)
            reps[static_cast<size_t>(w)] = true;
        for (int w = 12; w < 18; ++w)
            cal[static_cast<size_t>(w)] = true;
        // The editor's set records mirror the two set rows filled into the model below, in the
        // same order.
        frm.m_wellSets = {{"Reps", "triplicates", SetReplicate, reps, kNoneLabel},
                          {"Cal", "calibrators", SetCalibrator, cal, "HEX"}};
        PlateModel& m = frm.m_plateModel;
        // FAM is in use and selected, and HEX is uncalibrated. These flags choose the fonts and
        // colours that FillsOnTheRealGrids expects for dye rows 0 and 1.
        DyeEntry fam("FAM");
        fam.selected = true;
        fam.inUse = true;
        DyeEntry hex("HEX");
        hex.uncalibrated = true;
        ASSERT_TRUE(m.FillDyeGrid({fam, hex}));
        SetRow r;
        r.name = "Reps";
        r.description = "triplicates";
        r.type = SetReplicate;
        r.internalControl = kNoneLabel;
        r.choices = {kNoneLabel, "FAM", "HEX"};
        r.colour = 0x0000FF;
        // Cal copies Reps, including its choices list, then changes its name, description, type,
        // control, colour and selection. Only Cal is selected, which is what the dark-blue checks
        // look for.
        SetRow c = r;
        c.name = "Cal";
        c.description = "calibrators";
        c.type = SetCalibrator;
        c.internalControl = "HEX";
        c.colour = 0x00FF00;
        c.selected = true;
        ASSERT_TRUE(m.FillSetGrid({r, c}));
        std::vector<WellRow> rows;
        // Three FAM wells, A1 to A3, each with contents 2 and the descriptions "sample 1" to
        // "sample 3".
        for (int w = 0; w < 3; ++w) {
            WellRow x;
            x.well = w;
            x.row = 0;
            x.column = w;
            x.dye = "FAM";
            x.contents = 2;
            x.description = "sample " + std::to_string(w + 1);
            rows.push_back(x);
        }
        ASSERT_TRUE(m.FillWellGrid(rows));
        // "white96" becomes the current type at index 0 of the list, which
        // PlateTypeChoiceActsOnlyOnAChange starts from.
        ASSERT_TRUE(m.FillPlateTypeList({"white96", "clear96"}));
        ASSERT_TRUE(m.SetPlateType("white96"));
        ASSERT_TRUE(m.FillWellGroupList({"Default"}));
        ASSERT_TRUE(m.SetWellGroup("Default"));
    }

    // Reads property 18 of the plate's underlying control through a PropGet invoke, expects S_OK,
    // and narrows the double it holds to float for comparison with the float cases.
    float ringWidth()
    {
        kvctl::Variant v;
        EXPECT_EQ(pane->plateControl().control()->invoke(18, kvctl::InvokeKind::PropGet, {}, &v), kvctl::S_OK);
        double d = 0;
        v.value().toDouble(d);
        return static_cast<float>(d);
    }

    std::unique_ptr<QWidget> host;
    DialogPlateMain* pane = nullptr;
    RecordingPlate frm;
    // Menu ids asked for through the popup hook, in the order they were requested.
    std::vector<int> popups;
    // The command the popup hook returns; 0 until a test picks one.
    int popupAnswer = 0;
};

}  // namespace

TEST_F(PlatePaneTest, ButtonsReachTheirHandlers)
{
    // Each button click must produce exactly one recorded call. OK's entry carries "+wait" because
    // AcceptPlate must run under a wait cursor.
    const struct {
        int id;
        const char* call;
    } cases[] = {
        {plateid::kOK, "AcceptPlate+wait"},
        {plateid::kCancel, "CancelPlate"},
        {plateid::kQuantStandards, "OnSpecifyQuantStandards"},
        {plateid::kShowEmpties, "OnShowEmpties"},
        {plateid::kSelectInUse, "RefreshDyeList"},
        {plateid::kDeselectAll, "OnDeselectAllDyes"},
        {plateid::kManageGroups, "OnManageWellGroups"},
        {plateid::kNewSet, "OnNewWellSet"},
        {plateid::kDeleteSet, "OnDeleteWellSet"},
        {plateid::kUpdateSet, "OnUpdateWellSet"},
        {plateid::kWellsRadio, "OnShowWells"},
        {plateid::kSetsRadio, "OnShowSets"},
    };
    for (const auto& c : cases) {
        // Cleared on every pass so each case sees only the calls from its own click.
        frm.calls.clear();
        auto* b = pane->control<QAbstractButton>(c.id);
        ASSERT_NE(b, nullptr) << c.id;
        b->click();
        EXPECT_EQ(frm.calls, std::vector<std::string>{c.call}) << c.id;
    }
    // The wait cursor seen during AcceptPlate must be gone once all the clicks have run.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    frm.calls.clear();
    // A second group is added so that index 1 exists. Emitting activated directly stands in for
    // the user's choice and must reach OnWellGroupSelected once.
    ASSERT_TRUE(frm.m_plateModel.FillWellGroupList({"Default", "Left"}));
    pane->comboBox(plateid::kWellGroupList)->activated(1);
    EXPECT_EQ(frm.calls, std::vector<std::string>{"OnWellGroupSelected"});
}

TEST_F(PlatePaneTest, GridNotificationsReachTheirHandlers)
{
    twoDyesTwoSets();
    // Mode 1 shows the Sets controls, as ModesShowTheirControlsAndRingWidths checks.
    ASSERT_TRUE(frm.m_plateModel.ShowMode(1));
    // Notifications are built by hand, one per grid and code. A hover on the dye grid at (-1,-1),
    // outside any cell, must reach nothing. A set-grid hover forwards only its row. A right-click
    // reaches the paste-menu handler, with the grid number shown in the recorded name.
    const struct {
        int grid;
        int code;
        int row, column;
        std::vector<std::string> calls;
    } cases[] = {
        {plateid::kDyeGrid, NM_CLICK, 1, 0, {"OnDyeListClick(1,0)"}},
        {plateid::kDyeGrid, NM_HOVER, 1, 0, {"OnDyeGridHover"}},
        {plateid::kDyeGrid, NM_HOVER, -1, -1, {}},
        {plateid::kContentsGrid, NM_CLICK, 0, 2, {"OnContentCellClick(0,2)"}},
        {plateid::kContentsGrid, NM_HOVER, 0, 1, {"OnContentGridHover(0,1)"}},
        {plateid::kContentsGrid, GVN_ENDLABELEDIT, 0, 5, {"OnContentDescriptionEdited(0,5)"}},
        {plateid::kContentsGrid, NM_RCLICK, 0, 5, {"OnGridPasteMenu1487(0,5)"}},
        {plateid::kWellGrid, NM_CLICK, 0, 1, {"OnWellGridClick(0,1)"}},
        {plateid::kWellGrid, NM_HOVER, 2, 1, {"OnWellGridHover(2,1)"}},
        {plateid::kWellGrid, GVN_ENDLABELEDIT, 2, 3, {"OnWellDescriptionEdited(2,3)"}},
        {plateid::kWellGrid, NM_RCLICK, 2, 3, {"OnGridPasteMenu1493(2,3)"}},
        {plateid::kSetGrid, NM_CLICK, 2, 1, {"OnWellSetGridClick(2,1)"}},
        {plateid::kSetGrid, NM_HOVER, 2, 1, {"OnSetRowHover(2)"}},
        {plateid::kSetGrid, GVN_ENDLABELEDIT, 1, 2, {"OnWellSetEdited(1,2)"}},
        {plateid::kSetGrid, GVN_SELCHANGED, 1, 2, {"OnSetTypeChanged(1,2)"}},
        {plateid::kSetGrid, NM_RCLICK, 1, 4, {"OnGridPasteMenu1496(1,4)"}},
    };
    for (const auto& c : cases) {
        frm.calls.clear();
        // A hand-made GridNotify skips the grid's own mouse handling, so this loop tests only the
        // pane's routing of each code.
        GridNotify n;
        n.code = c.code;
        n.row = c.row;
        n.column = c.column;
        pane->gridCtrl(c.grid)->onNotify(n);
        EXPECT_EQ(frm.calls, c.calls) << c.grid << " code " << c.code;
    }

    // A real click on a cell of the dye grid.
    frm.calls.clear();
    GridCtrl* dyes = pane->gridCtrl(plateid::kDyeGrid);
    // A GridCtrl is used as a QTableWidget here, so item() and visualItemRect() give the on-screen
    // cell of dye row 1 (HEX).
    const QRect cell = dyes->visualItemRect(static_cast<QTableWidget*>(dyes)->item(1, 0));
    QMouseEvent press(QEvent::MouseButtonPress, cell.center(), dyes->viewport()->mapToGlobal(cell.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A press alone at the cell's centre, sent to the viewport, must be enough to produce the
    // click call.
    QApplication::sendEvent(dyes->viewport(), &press);
    EXPECT_EQ(frm.calls, std::vector<std::string>{"OnDyeListClick(1,0)"});
}

TEST_F(PlatePaneTest, FillsOnTheRealGrids)
{
    twoDyesTwoSets();
    auto item = [this](int grid, int row, int column) {
        return static_cast<QTableWidget*>(pane->gridCtrl(grid))->item(row, column);
    };
    // Each case gives the font pixel size, weight and italic flag, plus the background and text
    // colours, expected for one cell after the fills.
    const struct {
        int grid, row, column;
        int pixelSize;
        QFont::Weight weight;
        bool italic;
        QColor back, text;
    } cases[] = {
        {plateid::kDyeGrid, 0, 0, 14, QFont::Black, false, QColor(0, 0, 200), Qt::white},  // FAM: in use, selected
        {plateid::kDyeGrid, 1, 0, 11, QFont::Normal, true, Qt::white, Qt::black},          // HEX: uncalibrated
        {plateid::kSetGrid, 1, 1, 11, QFont::Normal, false, Qt::white, Qt::black},
        {plateid::kSetGrid, 2, 4, 11, QFont::Normal, false, QColor(0, 0, 200), Qt::white},  // Cal: selected
    };
    for (const auto& c : cases) {
        const QTableWidgetItem* it = item(c.grid, c.row, c.column);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->font().pixelSize(), c.pixelSize) << c.grid << " " << c.row;
        EXPECT_EQ(it->font().weight(), c.weight) << c.grid << " " << c.row;
        EXPECT_EQ(it->font().italic(), c.italic) << c.grid << " " << c.row;
        EXPECT_EQ(pane->gridCtrl(c.grid)->GetItemBkColour(c.row, c.column), c.back) << c.grid << " " << c.row;
        EXPECT_EQ(pane->gridCtrl(c.grid)->GetItemFgColour(c.row, c.column), c.text) << c.grid << " " << c.row;
    }
    GridCtrl* sets = pane->gridCtrl(plateid::kSetGrid);
    // The swatch shows the value 0x0000FF as pure red, so the low byte of a colour value ends up
    // in the red channel.
    EXPECT_EQ(sets->GetItemBkColour(1, 0), QColor(255, 0, 0));  // 0x0000FF
    // Reps is a replicate set: its control cell reads "N/A" and is locked. Cal, a calibrator, gets
    // a list editor offering the row's choices. Every type cell offers the two type words.
    EXPECT_FALSE(sets->IsItemEditable(1, 0));
    EXPECT_EQ(sets->GetItemText(1, 3), "N/A");
    EXPECT_FALSE(sets->IsItemEditable(1, 3));
    EXPECT_EQ(sets->GetCellEditorKind(2, 3), kListEditor);
    EXPECT_EQ(sets->GetCellOptions(2, 3), (std::vector<std::string>{kNoneLabel, "FAM", "HEX"}));
    EXPECT_TRUE(sets->IsItemEditable(2, 3));
    EXPECT_EQ(sets->GetCellOptions(1, 2), (std::vector<std::string>{"Replicate", "Calibrator"}));

    // On screen: the selected dye's row is dark blue, the other one is not.
    GridCtrl* dyes = pane->gridCtrl(plateid::kDyeGrid);
    // The viewport is grabbed as an image. More than half of FAM's cell must be the selection
    // blue, and none of HEX's may be.
    const QImage shot = dyes->viewport()->grab().toImage();
    const QRect famRow = dyes->visualItemRect(item(plateid::kDyeGrid, 0, 0));
    const QRect hexRow = dyes->visualItemRect(item(plateid::kDyeGrid, 1, 0));
    EXPECT_GT(kvui::testing::countColour(shot, QColor(0, 0, 200), 0, famRow), famRow.width() * famRow.height() / 2);
    EXPECT_EQ(kvui::testing::countColour(shot, QColor(0, 0, 200), 0, hexRow), 0);
}

TEST_F(PlatePaneTest, SetGridSelectionChangeTakesTheTypeWord)
{
    twoDyesTwoSets();
    GridCtrl* sets = pane->gridCtrl(plateid::kSetGrid);
    // The user chose "Calibrator" in the first set's type cell.
    sets->SetItemText(1, 2, "Calibrator");
    GridNotify n;
    n.code = GVN_SELCHANGED;
    n.row = 1;
    n.column = 2;
    sets->onNotify(n);
    EXPECT_EQ(frm.FindWellSetRecord("Reps")->type, SetCalibrator);
    // Becoming a calibrator turns Reps' control cell from the locked "N/A" into a list editor
    // showing kNoneLabel.
    EXPECT_EQ(sets->GetItemText(1, 3), kNoneLabel);
    EXPECT_EQ(sets->GetCellEditorKind(1, 3), kListEditor);
    // Another word changes nothing and the cell shows the type again.
    sets->SetItemText(1, 2, "Unknown");
    sets->onNotify(n);
    EXPECT_EQ(frm.FindWellSetRecord("Reps")->type, SetCalibrator);
    EXPECT_EQ(sets->GetItemText(1, 2), "Calibrator");
}

TEST_F(PlatePaneTest, PlateWellEvents)
{
    twoDyesTwoSets();
    ASSERT_TRUE(frm.m_plateModel.ShowMode(1));
    // Well 13 lies only in Cal's mask (wells 12 to 17). So only setRows[1] is emphasised, and
    // Cal's name cell at grid row 2 turns to Black weight.
    pane->OnWellMouseOver(13);
    EXPECT_EQ(frm.calls, std::vector<std::string>{"OnPlateWellHover(13)"});
    EXPECT_FALSE(frm.m_plateModel.setRows[0].emphasised);
    EXPECT_TRUE(frm.m_plateModel.setRows[1].emphasised);
    EXPECT_EQ(static_cast<QTableWidget*>(pane->gridCtrl(plateid::kSetGrid))->item(2, 1)->font().weight(), QFont::Black);

    frm.calls.clear();
    // The end of a well-selection gesture must lead to RefreshFromSelection, and nothing else.
    pane->OnWellSelectionSequenceEnded();
    EXPECT_EQ(frm.calls, std::vector<std::string>{"RefreshFromSelection"});

    // The control's own events reach the pane: the mouse over a well, and a
    // click on it, which ends a selection gesture.
    frm.calls.clear();
    QWidget* plate = pane->plateControl().widget();
    plate->grab();  // the control lays its wells out as it paints
    // Along the middle row of the plate until the mouse is over a well.
    QPoint p;
    // Steps 3 pixels at a time along the middle row and stops at the first recorded call. p keeps
    // the point where the mouse first lay over a well.
    for (int x = 0; x < plate->width() && frm.calls.empty(); x += 3) {
        p = QPoint(x, plate->height() / 2);
        QMouseEvent move(QEvent::MouseMove, p, plate->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plate, &move);
    }
    ASSERT_FALSE(frm.calls.empty());
    // rfind(…, 0) == 0 is a prefix check: which well was hit depends on the layout, so only the
    // handler's name is compared.
    EXPECT_EQ(frm.calls[0].rfind("OnPlateWellHover(", 0), 0u) << frm.calls[0];
    QMouseEvent press(QEvent::MouseButtonPress, p, plate->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, plate->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(plate, &press);
    QApplication::sendEvent(plate, &release);
    // The press and release may record other calls too, so the test only requires that
    // RefreshFromSelection appears somewhere in the list.
    EXPECT_NE(std::find(frm.calls.begin(), frm.calls.end(), "RefreshFromSelection"), frm.calls.end());
}

TEST_F(PlatePaneTest, PlateTypeChoiceActsOnlyOnAChange)
{
    twoDyesTwoSets();
    QComboBox* types = pane->comboBox(plateid::kPlateTypeList);
    ASSERT_EQ(types->currentText(), "white96");
    frm.calls.clear();
    // Activating the index that is already current records nothing.
    types->activated(0);
    EXPECT_TRUE(frm.calls.empty());

    // The current index is moved first, as the combo box itself would do, before activated is
    // emitted.
    types->setCurrentIndex(1);
    types->activated(1);
    EXPECT_EQ(frm.calls, std::vector<std::string>{"ApplyPlateType(clear96)"});
    // Applying a type also updates the model's plateType.
    EXPECT_EQ(frm.m_plateModel.plateType, "clear96");
    frm.calls.clear();
    // The same choice again records nothing, because the comparison is against the type last
    // applied, not against the type at setup.
    types->activated(1);
    EXPECT_TRUE(frm.calls.empty());
}

TEST_F(PlatePaneTest, MouseMoveOverThePaneResetsHighlights)
{
    twoDyesTwoSets();
    int resets = 0;
    // Counts only the plate-control invokes with id 35.
    pane->plateControl().observer = [&](int id, kvctl::InvokeKind, const kvctl::Args&) { resets += id == 35; };
    // Goes through the recorder to the base, which puts a set-row highlight up. resets is then
    // zeroed, so only what the pane move causes is counted.
    frm.OnSetRowHover(1);
    resets = 0;
    // A point near the pane's bottom-left corner, sent straight to the pane itself.
    const QPoint p(2, pane->height() - 2);
    QMouseEvent move(QEvent::MouseMove, p, pane->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    frm.calls.clear();
    QApplication::sendEvent(pane, &move);
    EXPECT_EQ(frm.calls, std::vector<std::string>{"OnPaneMouseMove"});
    // Exactly one invoke with id 35 must follow one mouse move.
    EXPECT_EQ(resets, 1);
}

TEST_F(PlatePaneTest, UnchangedFillsTouchNothing)
{
    twoDyesTwoSets();
    GridCtrl* sets = pane->gridCtrl(plateid::kSetGrid);
    GridCtrl* dyes = pane->gridCtrl(plateid::kDyeGrid);
    GridCtrl* wells = pane->gridCtrl(plateid::kWellGrid);
    // Marks the fills would overwrite.
    sets->SetItemText(1, 4, "mark");
    dyes->SetItemText(0, 0, "mark");
    wells->SetItemText(1, 3, "mark");
    PlateModel& m = frm.m_plateModel;
    // Refilling each grid with the model's own current rows is no change, so no cell is written
    // and all three marks survive.
    ASSERT_TRUE(m.FillSetGrid(m.setRows));
    ASSERT_TRUE(m.FillDyeGrid(m.dyes));
    ASSERT_TRUE(m.FillWellGrid(m.wellRows));
    EXPECT_EQ(sets->GetItemText(1, 4), "mark");
    EXPECT_EQ(dyes->GetItemText(0, 0), "mark");
    EXPECT_EQ(wells->GetItemText(1, 3), "mark");

    // The mode is set once before the observer is hooked up. Asking for the same mode again must
    // make no call on the plate control.
    ASSERT_TRUE(m.ShowMode(1));
    int calls = 0;
    pane->plateControl().observer = [&](int, kvctl::InvokeKind, const kvctl::Args&) { ++calls; };
    ASSERT_TRUE(m.ShowMode(1));
    EXPECT_EQ(calls, 0);
}

TEST_F(PlatePaneTest, ModesShowTheirControlsAndRingWidths)
{
    const int setsControls[] = {plateid::kSetGrid, plateid::kNewSet, plateid::kDeleteSet, plateid::kUpdateSet};
    const int wellsControls[] = {plateid::kWellGrid, plateid::kWellGroupList, plateid::kWellGroupLabel,
                                 plateid::kManageGroups, plateid::kShowEmpties};
    const struct {
        int mode;
        float ring;
        const char* caption;
    } cases[] = {{1, 0.15f, "Sets"}, {0, 0.23f, "Wells"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(frm.m_plateModel.ShowMode(c.mode));
        const bool sets = c.mode == 1;
        // EXPECT_FLOAT_EQ allows a few units of float rounding around 0.15 and 0.23.
        EXPECT_FLOAT_EQ(ringWidth(), c.ring);
        for (int id : setsControls)
            EXPECT_EQ(pane->control(id)->isVisible(), sets) << id;
        for (int id : wellsControls)
            EXPECT_EQ(pane->control(id)->isVisible(), !sets) << id;
        EXPECT_EQ(pane->control<QAbstractButton>(plateid::kSetsRadio)->isChecked(), sets);
        EXPECT_EQ(pane->control<QAbstractButton>(plateid::kWellsRadio)->isChecked(), !sets);
        EXPECT_EQ(pane->control<QGroupBox>(plateid::kModeBox)->title(), c.caption);
    }
}

TEST_F(PlatePaneTest, PasteMenuAndMenuChecks)
{
    twoDyesTwoSets();
    kvui::setClipboardText("pasted");
    GridCtrl* wells = pane->gridCtrl(plateid::kWellGrid);
    // The paste goes into the focus cell, so the focus is put on the cell being right-clicked.
    wells->SetFocusCell(2, 3);
    // The hook answers the popup with the paste command, as if the user chose Paste.
    popupAnswer = plateid::kPasteCommand;
    GridNotify n;
    n.code = NM_RCLICK;
    n.row = 2;
    n.column = 3;
    wells->onNotify(n);
    // Right-clicking column 3 (Description) of the well grid asks for the paste menu once, and the
    // clipboard text lands in that cell.
    EXPECT_EQ(popups, std::vector<int>{plateid::kPasteMenu});
    EXPECT_EQ(wells->GetItemText(2, 3), "pasted");
    // Column 2 (Content) shows no menu, so popups still holds only the first request.
    n.column = 2;
    wells->onNotify(n);
    EXPECT_EQ(popups.size(), 1u);

    // The main window's menu checks follow when it has a menu.
    QWidget owner;
    kvui::CommandTable table(&owner);
    table.add(plateid::kPassiveReferencesCommand, "Passive References");
    table.add(plateid::kFixedWellSectionsCommand, "Fixed Well Sections");
    // With no main menu attached, the call still succeeds and the menu action stays unchecked.
    EXPECT_TRUE(frm.m_plateModel.ShowPassiveReferences(true));
    EXPECT_FALSE(table.action(plateid::kPassiveReferencesCommand)->isChecked());
    pane->m_mainMenu = &table;
    // Turned off and back on, so the last call is a real change made while the menu is attached.
    EXPECT_TRUE(frm.m_plateModel.ShowPassiveReferences(false));
    EXPECT_TRUE(frm.m_plateModel.ShowPassiveReferences(true));
    EXPECT_TRUE(table.action(plateid::kPassiveReferencesCommand)->isChecked());
    OptionMap prefs;
    // The recorder is given a preferences map before SetFixedWellSections is called.
    frm.m_preferences = &prefs;
    frm.SetFixedWellSections(true);
    EXPECT_TRUE(table.action(plateid::kFixedWellSectionsCommand)->isChecked());
    // Detached before table and owner go out of scope at the end of the test.
    pane->m_mainMenu = nullptr;
}

TEST_F(PlatePaneTest, EnterAndEscapeCloseNothing)
{
    // Each key is sent once to the pane and once to the focused OK button.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(pane, &press);
        pane->control(plateid::kOK)->setFocus();
        QKeyEvent onButton(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(pane->control(plateid::kOK), &onButton);
    }
    EXPECT_TRUE(pane->isVisible());
    // The streamed front() is evaluated only when the expectation fails, which is exactly when
    // calls is not empty.
    EXPECT_TRUE(frm.calls.empty()) << frm.calls.front();
}

TEST_F(PlatePaneTest, LegendFollowsThePassiveReferenceFlag)
{
    const QColor passiveColour = QColor(255, 200, 0);
    // Both states are checked, off and on, and legendFlag must follow the model's flag each time.
    for (bool on : {false, true}) {
        ASSERT_TRUE(frm.m_plateModel.ShowPassiveReferences(on));
        EXPECT_EQ(pane->legendFlag(), on);
        QImage image;
        kvui::testing::grabPng(pane, on ? "passive" : "plain", &image);
        // The legend's area on the grab is 358 x 30, starting at the legend control's top-left
        // corner.
        const QRect legend(pane->control(plateid::kLegend)->geometry().topLeft(), QSize(358, 30));
        const QImage expected = pane->legendPicture(on).toImage();
        // The picture with passive references is 357 pixels wide and the one without is 276. A
        // strip starting 290 pixels in therefore lies past the narrower picture's end.
        EXPECT_EQ(expected.width(), on ? 357 : 276);
        // The legend's last entry sits where only the wider picture reaches.
        const QRect tail(legend.left() + 290, legend.top(), 60, 29);
        EXPECT_EQ(kvui::testing::countColour(image, passiveColour, 8, tail) > 0, on);
    }
}

TEST_F(PlatePaneTest, PicturesOfWellsAndSetsModes)
{
    twoDyesTwoSets();
    CWellmap& plate = pane->plateControl();
    for (int mode : {0, 1}) {
        ASSERT_TRUE(frm.m_plateModel.ShowMode(mode));
        // The wells painted as the plate window paints them: by contents
        // (FAM samples in A1 to A3) or by the sets' colours.
        for (int32_t w = 0; w < 96; ++w)
            plate.SetWellColor(w, 0xFFFFFF);
        if (mode == 0) {
            for (int32_t w = 0; w < 3; ++w)
                plate.SetWellColor(w, 0x0000FF);
        } else {
            for (const WellSetRecord& set : frm.m_wellSets)
                for (size_t w = 0; w < set.mask.size(); ++w)
                    if (set.mask[w])
                        plate.SetWellColor(static_cast<int32_t>(w), set.name == "Reps" ? 0x0000FF : 0x00FF00);
        }
        // Repaints the plate with the new well colours before the pane is grabbed.
        plate.TriggerPaint();
        QImage image;
        // The grab, saved under the mode's name, must produce a non-empty result.
        EXPECT_FALSE(kvui::testing::grabPng(pane, mode ? "sets" : "wells", &image).empty());
        // The box is whichever grid the current mode shows: sets in mode 1, wells in mode 0.
        const QRect box = pane->control(mode ? plateid::kSetGrid : plateid::kWellGrid)->geometry();
        // The selected set's row is white on dark blue in Sets mode.
        EXPECT_EQ(kvui::testing::countColour(image, QColor(0, 0, 200), 0, box) > 0, mode == 1);
    }
}
