/*
 * Runs the plate-setup window: it builds a themed dialog that hosts a DialogPlateMain pane, then
 * loads a PlateSet, or one shared empty plate, into working copies of per-well dye rows, well
 * groups and well sets, which are shown through m_plateModel. Which dyes each plate type offers
 * comes from calibration file names in the dyes folder plus the default dye and plate lists, or,
 * with an instrument attached, from the run's calibrations. On OK, StorePlate builds a fresh
 * PlateSet that must pass the well, set and passive-reference checks, and with an instrument also
 * the dye-separation and calibration checks, before it replaces the edited plate and the run's
 * plate. Cancel compares a freshly built plate with the edited one and asks before discarding.
 * Create must come before downloadplate, which does nothing until the pane exists.
 */
#include "gui/setup/CFrmPlate.h"

#include "analysis/CRun.h"
#include "communication/utilities/Logger.h"
#include "controls/framework/Gdi.h"
#include "core/CalibratedPlate.h"
#include "core/PlateSet.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/setup/DialogPlateMain.h"
#include "gui/setup/DlgManageDyes.h"
#include "gui/setup/DlgManagePRDyes.h"
#include "gui/setup/PlateControls.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/ViewSwitch.h"
#include "gui/shell/WorkFolders.h"
#include "platform/Files.h"

#include <QPainter>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

using kvctl::gdi::rgb;

namespace {

// The run-control event of leaving the plate window.
constexpr int kPlateWindowClosed = 20481;

// Size and weights handed to SetItemFont by SetGridHeadings: the heading of the column the set
// grid is sorted by gets the bold weight, and every other heading gets the normal one.
constexpr int kHeadingHeight = -11;
constexpr int kNormalWeight = 400;
constexpr int kBoldWeight = 1000;

// The colours of the well sets, in palette order.
constexpr uint32_t kSetPalette[12] = {
    rgb(255, 0, 0),   rgb(0, 255, 0),     rgb(0, 0, 255),     rgb(255, 170, 0), rgb(255, 0, 255), rgb(0, 200, 200),
    rgb(210, 210, 0), rgb(128, 64, 0),    rgb(100, 240, 240), rgb(120, 200, 0), rgb(150, 0, 255), rgb(0, 150, 255),
};

// Dye names in calibration file names: at most 8 characters; plate types 16.
constexpr size_t kDyeNameCap = 8;
constexpr size_t kPlateNameCap = 16;

// The contents kind shown in each kind column of the contents grid (from
// column 1): Empty, Blank, Standard, Sample, Passive Ref.
constexpr int kKindOfColumn[kContentKinds] = {0, 1, 3, 2, 4};

// The plate the window points at before its first load: one for the process.
PlateSet& emptyPlate()
{
    // A function-local static, built on first call and shared by every CFrmPlate: OnInitDialog
    // points m_editPlate at it, and downloadplate falls back to it when the interface carries no
    // plate.
    static PlateSet plate;
    return plate;
}

// Case-insensitive ordering used to sort dye lists, so "fam" sorts before "HEX". The casts to
// unsigned char keep std::tolower defined for characters with the high bit set.
bool lessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Maps the type stored in a plate's well set to the window's set type: 2 becomes Calibrator, 3
// becomes Replicate, and any other value becomes Unknown.
int32_t windowSetType(int32_t stored)
{
    return stored == 2 ? SetCalibrator : stored == 3 ? SetReplicate : SetUnknown;
}

// A contents picture: the kind's colour in a black frame, or, for an absent
// kind, an empty frame.
QPixmap contentsImage(int kind, bool present)
{
    // A 30 by 30 transparent picture with a 13-pixel square at (8, 8). A present kind is filled
    // with GetContentCOlor1(kind) inside a black pen, and an absent kind gets a grey outline with
    // no fill.
    QPixmap pm(30, 30);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(present ? Qt::black : QColor(160, 160, 160));
    p.setBrush(present ? kvctl::gdi::color(GetContentCOlor1(kind)) : QColor(Qt::transparent));
    p.drawRect(8, 8, 13, 13);
    return pm;
}

}  // namespace

CFrmPlate::CFrmPlate() = default;

// Tears down the pane and the dialog through DestroyWindow, so a window that was never created
// costs nothing here.
CFrmPlate::~CFrmPlate()
{
    DestroyWindow();
}

// --- the view ---------------------------------------------------------------

bool CFrmPlate::Create(void* parent, int dialogId)
{
    // Create is idempotent: a second call keeps the existing dialog and reports success without
    // running OnInitDialog again.
    if (m_window)
        return true;
    // The dialog is owned by this object and is deleted only in DestroyWindow.
    m_window = new ThemedDialog(dialogId, static_cast<QWidget*>(parent), ThemedDialog::kBackground);
    m_window->InitDialog();
    const bool ok = OnInitDialog();
    // The dialog starts hidden whatever OnInitDialog returned, and ShowView makes it visible.
    m_window->hide();
    return ok;
}

QWidget* CFrmPlate::window() const
{
    return m_window;
}

bool CFrmPlate::SetWindowPos(const kvui::ScreenRect& r)
{
    // Fails until Create has built the dialog.
    if (!m_window)
        return false;
    m_window->setGeometry(r.x, r.y, r.width, r.height);
    return true;
}

void CFrmPlate::ShowView(bool show)
{
    if (m_window)
        m_window->setVisible(show);
}

void CFrmPlate::RedrawNow()
{
    if (m_window)
        m_window->repaint();
}

void CFrmPlate::DestroyWindow()
{
    if (!m_window)
        return;
    // The controls are detached first so that nothing reaches into the pane once it is deleted.
    // The pane goes before its parent dialog, and the remaining resets let a later Create start
    // from a fresh state.
    AttachControls(nullptr);
    delete m_pane;
    m_pane = nullptr;
    delete m_window;
    m_window = nullptr;
    m_contentsImages.clear();
    m_summariesShown = false;
    m_editPlate.setPlate(nullptr);
}

void CFrmPlate::setPlate(CoreInterface& run)
{
    // Only the run's plate interface is kept here; nothing is shown until downloadplate loads it.
    m_editPlate = run.getPlateInterface();
}

void CFrmPlate::downloadplate()
{
    downloadplate(m_editPlate);
}

bool CFrmPlate::OnInitDialog()
{
    // The edited plate points at the shared empty plate before the pane exists, so m_editPlate
    // always has a plate between creation and the first load.
    m_editPlate.setPlate(&emptyPlate());
    try {
        // An allocation failure makes Create report failure and leaves m_pane null, and later
        // calls that depend on the pane then do nothing.
        m_pane = new DialogPlateMain(m_window);
    } catch (const std::bad_alloc&) {
        m_pane = nullptr;
        return false;
    }
    // The back-pointer is set before InitDialog, so any handler the pane wires up during
    // initialisation can already reach this window.
    m_pane->m_parent = this;
    m_pane->InitDialog();
    m_pane->move(0, 0);
    m_pane->show();
    if (m_window)
        m_window->resize(m_pane->size());

    // The pictures must exist before SetGridImages hands them to the contents grid;
    // FillContentGrid picks among them by index.
    BuildContentsImages();
    m_pane->SetGridImages(plateid::kContentsGrid, m_contentsImages);

    // Sized from whatever m_wellCount holds at this point; downloadplate resizes it once the real
    // plate dimensions are known.
    m_workingWells.assign(static_cast<size_t>(m_wellCount), {});
    AttachControls(m_pane);
    SetUpGrids();
    // The Wells view to begin with.
    m_plateModel.ShowMode(0);

    // Every well starts with a black selection colour.
    if (PlateWellsPort* plate = controls()->plate()) {
        const int32_t wells = plate->GetRows() * plate->GetColumns();
        for (int32_t w = 0; w < wells; ++w)
            plate->SetSelectionColor(w, rgb(0, 0, 0));
    }
    m_plateTypeName = "Unknown";
    if (!m_instrumentAttached)
        m_plateModel.FillPlateTypeList({});

    // The set colour allocator gets the twelve palette entries in order; RecolourSets hands them
    // out to well sets.
    m_setColors.SetColorCount(12);
    for (int c = 0; c < 12; ++c)
        m_setColors.SetColor(c, kSetPalette[c]);
    return true;
}

void CFrmPlate::BuildContentsImages()
{
    // The pictures are stored in pairs, so image 2*kind is the present picture and 2*kind+1 the
    // absent one. For example, an absent kind 2 is image 5, which matches the index
    // FillContentGrid computes.
    m_contentsImages.clear();
    for (int kind = 0; kind < kContentKinds; ++kind) {
        m_contentsImages.push_back(contentsImage(kind, true));
        m_contentsImages.push_back(contentsImage(kind, false));
    }
}

void CFrmPlate::SetUpGrids()
{
    PlateControls* c = controls();
    if (!c)
        return;
    if (PlateGridPort* g = c->grid(plateid::kContentsGrid)) {
        // Column 0 holds the name and the last column the description, with one column per
        // contents kind in between. With a passive reference there are 7 columns, so kinds occupy
        // columns 1 to 5 and the description sits in column 6.
        const int columns = m_plateModel.passiveReferences ? 7 : 6;
        g->SetFixedRowCount(0);
        g->SetColumnCount(columns);
        g->SetColumnWidth(0, 30);
        for (int k = 1; k < columns - 1; ++k)
            g->SetColumnWidth(k, 15);
        g->SetColumnWidth(columns - 1, 70);
    }
    if (PlateGridPort* g = c->grid(plateid::kDyeGrid))
        g->SetColumnCount(1);
    if (PlateGridPort* g = c->grid(plateid::kWellGrid)) {
        static const char* const heads[] = {"Well", "Dye", "Content", "Description"};
        static const int widths[] = {10, 20, 20, 40};
        g->SetColumnCount(4);
        // A heading row must exist before it can be made fixed and given its titles, so an empty
        // grid first gets one row.
        if (g->GetRowCount() < 1)
            g->SetRowCount(1);
        g->SetFixedRowCount(1);
        for (int k = 0; k < 4; ++k) {
            g->SetColumnWidth(k, widths[k]);
            g->SetItemText(0, k, heads[k]);
        }
    }
    if (PlateGridPort* g = c->grid(plateid::kSetGrid)) {
        static const char* const heads[] = {"", "Name", "Type", "Control", "Description"};
        static const int widths[] = {15, 150, 100, 100, 200};
        g->SetColumnCount(5);
        if (g->GetRowCount() < 1)
            g->SetRowCount(1);
        g->SetFixedRowCount(1);
        for (int k = 0; k < 5; ++k) {
            g->SetColumnWidth(k, widths[k]);
            g->SetItemText(0, k, heads[k]);
        }
    }
}

// Either rebuilds the contents grid completely or, when full is false and rows were already shown,
// rewrites only the rows that differ from the cached m_plateModel.contentsRows. The cache is
// replaced only after the loop, so each comparison is made against what is currently on screen.
void CFrmPlate::FillContentGrid(const std::vector<ContentsRow>& summaries, bool full)
{
    PlateControls* c = controls();
    PlateGridPort* g = c ? c->grid(plateid::kContentsGrid) : nullptr;
    if (!g)
        return;
    const bool passive = m_plateModel.passiveReferences;
    // Without a passive reference only the first four entries of kKindOfColumn are used, so the
    // grid has 6 columns and the Passive Ref kind is not shown.
    const int kinds = passive ? 5 : 4;
    const int columns = kinds + 2;
    if (full || !m_summariesShown) {
        g->SetColumnCount(columns);
        g->SetColumnWidth(0, 30);
        for (int k = 1; k <= kinds; ++k)
            g->SetColumnWidth(k, 30);
        g->SetColumnWidth(columns - 1, 70);
    }
    const int n = static_cast<int>(summaries.size());
    if (g->GetRowCount() != n)
        g->SetRowCount(n);
    bool wrote = false;
    for (int i = 0; i < n; ++i) {
        const ContentsRow& s = summaries[static_cast<size_t>(i)];
        const std::vector<ContentsRow>& shown = m_plateModel.contentsRows;
        // A row is skipped only when it is unchanged and sits at the same index as before; a full
        // refill or the first fill writes every row.
        if (!full && m_summariesShown && static_cast<size_t>(i) < shown.size() && shown[static_cast<size_t>(i)] == s)
            continue;
        g->SetItemText(i, 0, s.name);
        g->SetItemReadOnly(i, 0, true);
        g->SetItemText(i, columns - 1, s.description);
        g->SetItemReadOnly(i, columns - 1, false);
        g->SetItemImage(i, columns - 1, -1);
        g->SetRowHeight(i, 30);
        for (int k = 0; k < kinds; ++k) {
            const int kind = kKindOfColumn[k];
            g->SetItemText(i, k + 1, "");
            // Column k+1 shows kind kKindOfColumn[k]. For example, column 3 is kind 3, so a row
            // without that kind gets image 7, the empty frame.
            g->SetItemImage(i, k + 1, 2 * kind + (s.kinds[static_cast<size_t>(kind)] ? 0 : 1));
            g->SetItemReadOnly(i, k + 1, true);
        }
        wrote = true;
    }
    m_plateModel.contentsRows = summaries;
    m_summariesShown = true;
    // The grid is redrawn only when a row was written or a full refill was requested.
    if (wrote || full)
        g->Redraw();
}

void CFrmPlate::OnPassiveColumnChanged()
{
    // Toggling the passive-reference column changes the column layout, so the grids are set up
    // again and every cached row is rewritten.
    SetUpGrids();
    FillContentGrid(m_plateModel.contentsRows, true);
}

// --- loading ----------------------------------------------------------------

void CFrmPlate::downloadplate(PlateInterface plate)
{
    // Does nothing until Create has built the pane.
    if (!m_pane)
        return;
    InstrumentSlot& slot = curSlot();
    // Whether the slot has a status view decides everything that follows: where the dye names come
    // from, whether run calibrations are loaded, and which checks OK runs.
    m_instrumentAttached = slot.statusView != nullptr;
    // This clears the old working wells and selections and reloads the plate-type list before the
    // new plate's size is known.
    ResetDyeLists();

    PlateSet& p = plate.hasPlate() ? *plate.getPlate() : emptyPlate();
    m_dyeCount = p.getDyeCount();
    // Negative dimensions are clamped to zero, so a plate with no valid size yields no wells
    // rather than a negative count.
    const int32_t rows = std::max(p.getRows(), 0);
    const int32_t columns = std::max(p.getColumns(), 0);
    PlateWellsPort* port = controls()->plate();
    if (port) {
        if (port->GetRows() != rows || port->GetColumns() != columns)
            port->SetPlateSize(rows, columns);
        for (int32_t w = 0; w < rows * columns; ++w)
            port->SetSelectionColor(w, rgb(0, 0, 0));
    }
    m_rows = rows;
    m_columns = columns;
    m_wellCount = rows * columns;

    std::vector<std::string> dyes;
    CoreInterface& run = slot.run;
    // With an instrument and a run, the dye names come from the run; otherwise they come from the
    // plate's own dye list.
    if (m_instrumentAttached && run.hasRun()) {
        dyes = RunDyeNames();
        m_plateTypeName = run.getPlateName();
    } else {
        for (int d = 0; d < p.getDyeCount(); ++d)
            dyes.push_back(p.getDyeName(d));
        m_plateTypeName = p.getPlateName();
    }
    m_standardUnits = p.getStandardUnits();

    // The working wells.
    m_workingWells.assign(static_cast<size_t>(m_wellCount), {});
    // Each well gets one row for every dye whose table has contents or a label in that well;
    // empty, unlabelled entries are dropped. Wells past the plate's own well count stay empty.
    for (int32_t w = 0; w < m_wellCount && w < p.getWellCount(); ++w) {
        for (const std::string& dye : dyes) {
            const DyeWellTable* table = p.findTable(dye);
            if (!table)
                continue;
            const DyeWell& rec = table->at(w);
            if (rec.contents == DyeWell::Empty && rec.label.empty())
                continue;
            WellDescRow r;
            r.dye = dye;
            r.contents = rec.contents;
            r.description = rec.label;
            // The amount is copied only for standards; other rows keep the default amount of
            // WellDescRow.
            if (rec.contents == DyeWell::Standard)
                r.amount = rec.quantity;
            m_workingWells[static_cast<size_t>(w)].push_back(r);
        }
    }

    // The well groups.
    m_wellGroups = WellGroupList();
    std::vector<std::string> groupNames = p.getAnalysisSetNames();
    // Groups are sorted by name, and wells outside a group's mask, or past its well count, stay
    // unselected.
    std::sort(groupNames.begin(), groupNames.end());
    for (const std::string& name : groupNames) {
        GroupRecord g;
        g.name = name;
        g.mask.assign(static_cast<size_t>(m_wellCount), false);
        if (const WellSet* set = p.findAnalysisSet(name)) {
            for (int32_t w = 0; w < m_wellCount && w < set->getWellCount(); ++w)
                g.mask[static_cast<size_t>(w)] = set->getMask(w) != 0;
        }
        m_wellGroups.groups.push_back(g);
    }
    // A plate without analysis sets gets a single "Default" group covering every well, so there is
    // always a group to select.
    if (m_wellGroups.groups.empty()) {
        LogDiag("CFrmPlate::downloadplate: the plate has no analysis sets; adding \"Default\"");
        GroupRecord g;
        g.name = "Default";
        g.mask.assign(static_cast<size_t>(m_wellCount), true);
        m_wellGroups.groups.push_back(g);
        groupNames = {"Default"};
    }
    m_plateModel.FillWellGroupList(groupNames);
    // A plate whose groups include none named "Default" starts on its first.
    const int group = std::max(FindGroupIndex("Default"), 0);
    m_wellGroups.selected = group;
    m_plateModel.SetWellGroup(m_wellGroups.groups[static_cast<size_t>(group)].name);
    ApplyWellGroup();

    // The well sets.
    m_wellSets.clear();
    std::vector<std::string> setNames = p.getWellSetNames();
    std::sort(setNames.begin(), setNames.end());
    for (const std::string& name : setNames) {
        const WellSet* set = p.findWellSet(name);
        if (!set)
            continue;
        WellSetRecord r;
        r.name = name;
        r.description = set->getDescription();
        // An empty internal control is shown as m_noneLabel, the same first entry that
        // ControlChoices offers.
        r.internalControl = set->getInternalControl().empty() ? m_noneLabel : set->getInternalControl();
        r.type = windowSetType(set->getType());
        r.mask.assign(static_cast<size_t>(m_wellCount), false);
        for (int32_t w = 0; w < m_wellCount && w < set->getWellCount(); ++w)
            r.mask[static_cast<size_t>(w)] = set->getMask(w) != 0;
        m_wellSets.push_back(r);
    }
    std::vector<SetRow> setRows;
    for (const WellSetRecord& s : m_wellSets)
        setRows.push_back(RowFor(s, false));
    // Colours are assigned to m_wellSets before the rows are shown, so each grid row and its well
    // marks carry the same colour.
    RecolourSets(setRows);
    m_plateModel.FillSetGrid(setRows);
    RefreshWellSetMarks();

    m_plateModel.SetPassiveRefColumn(plate.hasPlate() && plate.hasPassiveReference());
    if (port)
        port->ClearWellSelections();
    RefreshFromSelection();
    // With an instrument, the run's calibrations rebuild the dye availability and the plate-type
    // list, replacing what ResetDyeLists loaded from the dyes folder.
    if (m_instrumentAttached)
        LoadRunCalibrations();
    // The plate's own type is shown when the list offers it.
    if (!m_plateTypeName.empty())
        m_plateModel.SetPlateType(m_plateTypeName);
    // Runs last, so the dye grid reflects the dyes now in use in the loaded wells.
    ApplyPlateType(m_plateModel.plateType);
}

// --- plate types and dyes -----------------------------------------------------

std::vector<std::string> CFrmPlate::RunDyeNames()
{
    std::vector<std::string> names;
    CoreInterface& run = curSlot().run;
    if (!run.hasRun())
        return names;
    for (int d = 0; d < run.getDyeCount(); ++d)
        names.push_back(run.getDyeName(d));
    return names;
}

// Rebuilds m_dyeAvailability, a list of dye entries per plate type, only when m_reloadAvailability
// is set. Callers raise the flag first, and this method clears it so repeated calls do no work.
void CFrmPlate::LoadDyeAvailability()
{
    if (!m_reloadAvailability)
        return;
    m_reloadAvailability = false;
    m_dyeAvailability.clear();

    if (m_instrumentAttached) {
        CoreInterface& run = curSlot().run;
        // With an instrument, the only type offered is the run's plate name, carrying the run's
        // dyes. Without an edited plate or a run the map stays empty.
        if (m_editPlate.hasPlate() && run.hasRun()) {
            m_dyeCount = m_editPlate.getDyeCount();
            std::vector<DyeEntry>& list = m_dyeAvailability[run.getPlateName()];
            for (const std::string& n : RunDyeNames())
                list.emplace_back(n);
        }
        return;
    }

    const std::string folder = DyesFolder();
    std::vector<kvplat::FolderEntry> entries;
    if (!folder.empty() && kvplat::listFolder(folder + "/*.*", entries)) {
        for (const kvplat::FolderEntry& e : entries) {
            if (e.isFolder || e.name == "." || e.name == "..")
                continue;
            std::error_code ec;
            if (!std::filesystem::is_regular_file(folder + "/" + e.name, ec))
                continue;
            // Calibration files are named dye, underscore, plate type. Names without an
            // underscore, or with one as the last character, are ignored.
            const size_t bar = e.name.find('_');
            if (bar == std::string::npos || bar + 1 >= e.name.size())
                continue;
            // The dye is cut at the first underscore and then to 8 characters, and the type keeps
            // at most 16 characters after it. For example, "ABCDEFGHIJ_P96" gives the dye
            // "ABCDEFGH" and the type "P96".
            const std::string dye = e.name.substr(0, std::min(bar, kDyeNameCap));
            const std::string type = e.name.substr(bar + 1, kPlateNameCap);
            std::vector<DyeEntry>& list = m_dyeAvailability[type];
            const bool listed =
                std::any_of(list.begin(), list.end(), [&dye](const DyeEntry& d) { return d.name == dye; });
            if (!listed)
                list.emplace_back(dye);
        }
    }

    std::vector<std::string> defaultDyes, defaultPlates;
    ReadDefaultDyes(defaultDyes);
    ReadDefaultPlates(defaultPlates);
    // Default plate types are entered with empty lists first, so the default dyes below also reach
    // those types.
    for (const std::string& type : defaultPlates)
        m_dyeAvailability[type];
    // Every default dye missing from a type's list is appended to that list as uncalibrated; a dye
    // already calibrated for the type keeps its entry.
    for (const std::string& dye : defaultDyes) {
        for (auto& [type, list] : m_dyeAvailability) {
            const bool listed =
                std::any_of(list.begin(), list.end(), [&dye](const DyeEntry& d) { return d.name == dye; });
            if (listed)
                continue;
            DyeEntry e(dye);
            e.uncalibrated = true;
            list.push_back(e);
        }
    }
}

void CFrmPlate::ResetDyeLists()
{
    // Clears the well selection and the working wells, then reloads availability and refills the
    // plate-type list with its keys.
    if (PlateControls* c = controls(); c && c->plate())
        c->plate()->ClearWellSelections();
    m_workingWells.clear();
    m_reloadAvailability = true;
    LoadDyeAvailability();

    std::vector<std::string> keys;
    for (const auto& [type, list] : m_dyeAvailability)
        keys.push_back(type);
    // The list is emptied first and then filled again. The type name stays "Unknown" unless the
    // first key is accepted by SetPlateType.
    m_plateModel.FillPlateTypeList({});
    m_plateModel.FillPlateTypeList(keys);
    m_plateTypeName = "Unknown";
    if (!keys.empty() && m_plateModel.SetPlateType(keys.front()))
        m_plateTypeName = keys.front();
    // The dye selection is cleared before ApplyPlateType, so no dye from the previous plate stays
    // selected.
    m_plateModel.SelectDyes({});
    ApplyPlateType(m_plateModel.plateType);
}

std::vector<std::string> CFrmPlate::DyesInUse() const
{
    // Collects each dye that has a nonzero contents code in any working well, once per dye and in
    // sorted order through std::set.
    std::set<std::string> used;
    for (const auto& well : m_workingWells) {
        for (const WellDescRow& r : well) {
            if (r.contents != 0)
                used.insert(r.dye);
        }
    }
    return {used.begin(), used.end()};
}

std::vector<std::string> CFrmPlate::ControlChoices() const
{
    // m_noneLabel always comes first, followed by the dye grid's names in grid order; OnNewWellSet
    // relies on that first entry.
    std::vector<std::string> choices{m_noneLabel};
    for (const DyeEntry& d : m_plateModel.dyes)
        choices.push_back(d.name);
    return choices;
}

void CFrmPlate::SetDyeList(std::vector<DyeEntry> dyes)
{
    m_plateModel.FillDyeGrid(dyes);
    // Every set row gets the new choice list, so its Control column offers exactly the dyes now in
    // the grid.
    std::vector<SetRow> rows = m_plateModel.setRows;
    const std::vector<std::string> choices = ControlChoices();
    for (SetRow& r : rows)
        r.choices = choices;
    m_plateModel.FillSetGrid(rows);
}

void CFrmPlate::ApplyPlateType(const std::string& name)
{
    // The dyes selected before the rebuild are captured first, so their selection survives the
    // switch to another plate type.
    const std::vector<std::string> selected = m_plateModel.SelectedDyeNames();
    std::vector<DyeEntry> dyes;
    for (const DyeEntry& d : m_dyeAvailability[name]) {
        if (!d.name.empty())
            dyes.push_back(d);
    }
    // The available dyes are sorted case-insensitively. Dyes in use but not available for this
    // type are appended after the sort as uncalibrated, so they appear at the end of the list.
    std::stable_sort(dyes.begin(), dyes.end(),
                     [](const DyeEntry& a, const DyeEntry& b) { return lessNoCase(a.name, b.name); });
    const std::vector<std::string> used = DyesInUse();
    for (const std::string& u : used) {
        const bool listed = std::any_of(dyes.begin(), dyes.end(), [&u](const DyeEntry& d) { return d.name == u; });
        if (listed)
            continue;
        DyeEntry e(u);
        e.uncalibrated = true;
        e.inUse = true;
        dyes.push_back(e);
    }
    // The in-use and selected flags are recomputed for every entry, overriding whatever the
    // availability lists held.
    for (DyeEntry& d : dyes) {
        d.inUse = contains(used, d.name);
        d.selected = contains(selected, d.name);
    }
    SetDyeList(std::move(dyes));
    // The combo shows the type; the plate's own type name changes only with
    // a load and on OK.
    if (!name.empty())
        m_plateModel.SetPlateType(name);
    RefreshFromSelection();
    UpdateSwapDyesMenu();
}

void CFrmPlate::LoadRunCalibrations()
{
    std::vector<DyeCalibration> list;
    CoreInterface& run = curSlot().run;
    if (run.hasRun()) {
        for (const DyeCalibration& c : run.getRun()->getRunData().calibrations())
            list.push_back(c);
    }
    ApplyCalibrations(list);
}

// Rebuilds availability from calibrations alone. Types are kept in the order they are first seen,
// and every calibrated dye is listed under every type but marked uncalibrated except under its own
// plate. For example, the calibrations (P1, A) and (P2, B) give P1 the dyes A and B with B
// uncalibrated, and P2 the dyes A and B with A uncalibrated.
void CFrmPlate::ApplyCalibrations(const std::vector<DyeCalibration>& calibrations)
{
    m_calibrations = calibrations;
    m_dyeAvailability.clear();
    std::vector<std::string> types;
    for (const DyeCalibration& c : m_calibrations) {
        if (!contains(types, c.getPlate()))
            types.push_back(c.getPlate());
    }
    const std::vector<std::string> used = DyesInUse();
    for (const DyeCalibration& c : m_calibrations) {
        const bool inUse = contains(used, c.getDye());
        for (const std::string& type : types) {
            std::vector<DyeEntry>& list = m_dyeAvailability[type];
            auto it = std::find_if(list.begin(), list.end(), [&c](const DyeEntry& d) { return d.name == c.getDye(); });
            if (it != list.end()) {
                // A later calibration of the same dye for this type clears an uncalibrated flag
                // set earlier, so the result does not depend on the order of calibrations.
                if (type == c.getPlate())
                    it->uncalibrated = false;
                if (inUse)
                    it->inUse = true;
                continue;
            }
            DyeEntry e(c.getDye());
            e.uncalibrated = type != c.getPlate();
            e.inUse = inUse;
            list.push_back(e);
        }
    }
    m_plateModel.FillPlateTypeList(types);
    // The plate's own type is selected when the new list contains it; ApplyPlateType then uses
    // whatever the combo actually shows.
    if (!m_plateTypeName.empty())
        m_plateModel.SetPlateType(m_plateTypeName);
    ApplyPlateType(m_plateModel.plateType);
}

// Returns false only when the dialog is not accepted or is cancelled. A failed write is logged but
// still returns true, and nothing is written when the names are unchanged.
bool CFrmPlate::EditDefaultList(bool plates)
{
    DlgManageDyes dialog(m_window);
    dialog.plateMode = plates;
    if (dialog.DoModal() != kvui::DialogAccepted || dialog.cancelled)
        return false;
    std::vector<std::string> now;
    if (plates)
        ReadDefaultPlates(now);
    else
        ReadDefaultDyes(now);
    if (dialog.names != now && !(plates ? WriteDefaultPlates(dialog.names) : WriteDefaultDyes(dialog.names)))
        LogErrorF("CFrmPlate: the default %s list could not be written", plates ? "plate" : "dye");
    return true;
}

void CFrmPlate::OnManageDyes()
{
    // With an instrument, the dialog edits a copy of the calibrations, and the window's
    // calibrations and availability change only if the dialog is accepted.
    if (m_instrumentAttached) {
        DlgManagePRDyes dialog(m_window);
        dialog.calibrations = m_calibrations;
        dialog.plateWindow = this;
        if (dialog.DoModal() == kvui::DialogAccepted)
            ApplyCalibrations(dialog.calibrations);
        return;
    }
    if (!EditDefaultList(false))
        return;
    m_reloadAvailability = true;
    LoadDyeAvailability();
    ApplyPlateType(m_plateModel.plateType);
}

void CFrmPlate::OnManagePlates()
{
    // Plate types come from the run while an instrument is attached, so the default plate list is
    // not edited then.
    if (m_instrumentAttached)
        return;
    if (!EditDefaultList(true))
        return;
    m_reloadAvailability = true;
    LoadDyeAvailability();
    std::vector<std::string> keys;
    for (const auto& [type, list] : m_dyeAvailability)
        keys.push_back(type);
    m_plateModel.FillPlateTypeList(keys);
    // The previous type is selected again if it is still in the list.
    if (!m_plateModel.plateType.empty())
        m_plateModel.SetPlateType(m_plateModel.plateType);
    ApplyPlateType(m_plateModel.plateType);
}

// --- well sets ----------------------------------------------------------------

SetRow CFrmPlate::RowFor(const WellSetRecord& set, bool selected) const
{
    SetRow r;
    r.name = set.name;
    r.description = set.description;
    r.type = set.type;
    r.internalControl = set.internalControl;
    // Each row gets the current control choices, so its Control column matches the dye grid.
    r.choices = ControlChoices();
    r.selected = selected;
    r.colour = set.colour;
    return r;
}

void CFrmPlate::RecolourSets(std::vector<SetRow>& rows)
{
    // All colours are released and then handed out again by index in m_wellSets order. Rows are
    // matched by name, so the order of the grid does not affect which colour a set gets.
    m_setColors.ReleaseAll();
    m_setColors.SetItemCount(static_cast<int>(m_wellSets.size()));
    for (size_t i = 0; i < m_wellSets.size(); ++i) {
        m_setColors.AssignColor(static_cast<int>(i));
        WellSetRecord& s = m_wellSets[i];
        s.colour = m_setColors.GetItemRGB(static_cast<int>(i));
        for (SetRow& r : rows) {
            if (r.name == s.name)
                r.colour = s.colour;
        }
    }
}

// bold is a column index in the set grid's heading row; any value outside 0 to 4, such as -1,
// leaves every heading at normal weight.
void CFrmPlate::SetGridHeadings(int bold)
{
    PlateControls* c = controls();
    PlateGridPort* g = c ? c->grid(plateid::kSetGrid) : nullptr;
    if (!g)
        return;
    for (int k = 0; k < 5; ++k)
        g->SetItemFont(0, k, kHeadingHeight, k == bold ? kBoldWeight : kNormalWeight, false);
}

std::vector<bool> CFrmPlate::SelectedWells()
{
    // Always returns m_wellCount entries, or none for a negative count; they are all false when
    // there is no plate control.
    std::vector<bool> out(static_cast<size_t>(std::max(m_wellCount, 0)), false);
    PlateControls* c = controls();
    PlateWellsPort* plate = c ? c->plate() : nullptr;
    if (!plate)
        return out;
    for (int32_t w = 0; w < m_wellCount; ++w)
        out[static_cast<size_t>(w)] = plate->GetSelection(w);
    return out;
}

void CFrmPlate::OnNewWellSet()
{
    const std::vector<bool> selected = SelectedWells();
    if (std::none_of(selected.begin(), selected.end(), [](bool b) { return b; })) {
        MessageBoxf("You must have wells selected in order to create a well set.");
        return;
    }
    const std::vector<std::string> choices = ControlChoices();
    std::string name = "New Set";
    // Picks the first free name: "New Set", then "New Set 2", "New Set 3" and so on. For example,
    // with "New Set" and "New Set 2" taken, the new set becomes "New Set 3".
    for (int n = 2; FindWellSetRecord(name); ++n)
        name = "New Set " + std::to_string(n);

    WellSetRecord set;
    set.name = name;
    set.type = SetReplicate;
    set.mask = selected;
    set.internalControl = choices.front();
    m_wellSets.push_back(set);

    // Every existing row is deselected and the new set's row is appended selected at the end. The
    // sort key is reset and the headings are unbolded, because the appended row breaks any sort
    // order.
    std::vector<SetRow> rows = m_plateModel.setRows;
    for (SetRow& r : rows)
        r.selected = false;
    RecolourSets(rows);
    rows.push_back(RowFor(m_wellSets.back(), true));
    m_setSortKey = 0;
    SetListKey() = 0;
    SetGridHeadings(-1);
    m_plateModel.FillSetGrid(rows);
    RefreshWellSetMarks();
}

void CFrmPlate::OnDeleteWellSet()
{
    std::vector<SetRow> rows = m_plateModel.setRows;
    // Only the first selected row is deleted, along with every well set carrying its name.
    auto it = std::find_if(rows.begin(), rows.end(), [](const SetRow& r) { return r.selected; });
    if (it == rows.end())
        return;
    const size_t index = static_cast<size_t>(it - rows.begin());
    const std::string name = it->name;
    m_wellSets.erase(std::remove_if(m_wellSets.begin(), m_wellSets.end(),
                                    [&name](const WellSetRecord& s) { return s.name == name; }),
                     m_wellSets.end());
    rows.erase(it);
    // Selection moves to the row now at the deleted index, or to the last row. For example,
    // deleting row 2 of 3 selects the former row 3, and deleting the last of 3 selects the new
    // last row.
    if (!rows.empty())
        rows[std::min(index, rows.size() - 1)].selected = true;
    RecolourSets(rows);
    m_plateModel.FillSetGrid(rows);
    RefreshWellSetMarks();
}

void CFrmPlate::OnUpdateWellSet()
{
    const std::vector<SetRow>& rows = m_plateModel.setRows;
    auto it = std::find_if(rows.begin(), rows.end(), [](const SetRow& r) { return r.selected; });
    if (it == rows.end())
        return;
    WellSetRecord* set = FindWellSetRecord(it->name);
    if (!set)
        return;
    const std::vector<bool> selected = SelectedWells();
    if (std::none_of(selected.begin(), selected.end(), [](bool b) { return b; })) {
        MessageBoxf("You must have wells selected in order to update a well set.");
        return;
    }
    // The set's wells are replaced entirely by the current well selection, not merged with it.
    set->mask = selected;
    RefreshWellSetMarks();
}

void CFrmPlate::OnWellSetEdited(int row, int column)
{
    PlateControls* c = controls();
    PlateGridPort* grid = c ? c->grid(plateid::kSetGrid) : nullptr;
    // Grid row 0 is the heading, so data row n maps to set row n-1.
    const int index = row - 1;
    if (!grid || index < 0 || static_cast<size_t>(index) >= m_plateModel.setRows.size())
        return;
    std::vector<SetRow> rows = m_plateModel.setRows;
    SetRow& r = rows[static_cast<size_t>(index)];
    WellSetRecord* set = FindWellSetRecord(r.name);
    if (!set)
        return;
    const std::string text = grid->GetItemText(row, column);
    bool refused = false;
    switch (column) {
    case 1:
        // A rename to another set's name is refused and the record keeps its old name. Renaming to
        // the set's own name is allowed.
        if (text != set->name && FindWellSetRecord(text)) {
            MessageBoxf("You must choose a unique name.");
            refused = true;
        } else {
            set->name = text;
            r.name = text;
        }
        break;
    case 2: {
        // Any text other than "Replicate" or "Calibrator" makes the set Unknown.
        const int32_t type = text == "Replicate" ? SetReplicate : text == "Calibrator" ? SetCalibrator : SetUnknown;
        set->type = type;
        r.type = type;
        break;
    }
    case 3:
        set->internalControl = text;
        r.internalControl = text;
        break;
    case 4:
        set->description = text;
        r.description = text;
        break;
    default:
        // Edits in other columns leave both the record and the grid untouched.
        return;
    }
    m_plateModel.FillSetGrid(rows);
    // The cell shows what the user typed: written again whatever the cache
    // holds.
    m_plateModel.RefreshSetRow(index);
    // Well marks carry set names, so only an accepted rename needs them rebuilt.
    if (column == 1 && !refused)
        RefreshWellSetMarks();
}

void CFrmPlate::OnWellSetGridClick(int row, int column)
{
    PlateControls* c = controls();
    PlateGridPort* grid = c ? c->grid(plateid::kSetGrid) : nullptr;
    if (!grid)
        return;
    std::vector<SetRow> rows = m_plateModel.setRows;
    // A click on the heading advances the sort key for that column through NextSetListKey, saves
    // it in SetListKey(), and stable-sorts the rows. Only columns 1 to 4 get a bold heading.
    if (row == 0) {
        SetGridHeadings(-1);
        m_prevSetSortKey = m_setSortKey;
        m_setSortKey = NextSetListKey(column, m_setSortKey);
        SetListKey() = m_setSortKey;
        const int key = m_setSortKey;
        std::stable_sort(rows.begin(), rows.end(),
                         [key](const SetRow& a, const SetRow& b) { return ContentListLess(key, a, b); });
        m_plateModel.FillSetGrid(rows);
        if (column >= 1 && column <= 4)
            SetGridHeadings(column);
        grid->Redraw();
        return;
    }
    const int index = row - 1;
    if (index < 0 || static_cast<size_t>(index) >= rows.size())
        return;
    // A click on a data row makes it the only selected row.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].selected = static_cast<int>(i) == index;
    m_plateModel.FillSetGrid(rows);
}

void CFrmPlate::RefreshWellSetMarks()
{
    // Marks are drawn only in view mode 1; mode 0 is the Wells view set by OnInitDialog.
    if (m_plateModel.mode != 1)
        return;
    std::vector<WellMark> marks(static_cast<size_t>(std::max(m_wellCount, 0)));
    std::vector<std::string> names(marks.size());
    for (const WellSetRecord& s : m_wellSets) {
        for (size_t w = 0; w < marks.size() && w < s.mask.size(); ++w) {
            if (!s.mask[w])
                continue;
            // A well in several sets takes the colour of the set that comes last in m_wellSets,
            // and its names are joined. For example, a well in "A" and then "B" shows B's colour
            // with the names "A, B".
            marks[w] = {s.colour, true};
            names[w] += names[w].empty() ? s.name : ", " + s.name;
        }
    }
    m_plateModel.SetWellMarks(marks, names);
}

// --- OK and Cancel ------------------------------------------------------------

int CFrmPlate::ColourCount()
{
    // The run's colour count takes precedence when it is positive; otherwise the plate's dye count
    // is used.
    const int32_t colours = curSlot().run.hasRun() ? curSlot().run.getColorCount() : 0;
    return colours > 0 ? colours : m_dyeCount;
}

bool CFrmPlate::AcceptPlate()
{
    // A failed check leaves the window open and changes neither the edited plate nor the run's
    // plate.
    if (!ValidateAndStorePlate(m_editPlate))
        return false;
    InstrumentSlot& slot = curSlot();
    if (slot.run.hasRun() && m_editPlate.hasPlate()) {
        PlateInterface runPlate = slot.run.getPlateInterface();
        // The run's plate gets a copy of the edited plate unless both point at the same object.
        if (runPlate.hasPlate() && runPlate.getPlate() != m_editPlate.getPlate())
            *runPlate.getPlate() = *m_editPlate.getPlate();
    }
    // Analyses are refreshed only while the slot is watching or showing a run.
    if (slot.state == SlotWatching || slot.state == SlotShowingRun)
        FTrefreshAnalyses(theSlotTable().currentSlot);
    SwitchView(ViewMaster);
    NotifyRunEvent(kPlateWindowClosed, 0);
    return true;
}

bool CFrmPlate::ValidateAndStorePlate(PlateInterface target)
{
    // The chosen plate type names the plate built below; the edited plate
    // itself is not touched unless every check passes.
    if (!m_plateModel.plateType.empty())
        m_plateTypeName = m_plateModel.plateType;
    // The plate is built from the window's working state into a local object, so a failed check
    // discards it. Note that CheckDyeCalibrations, which runs last, updates the run's calibrations
    // once its first test passes.
    PlateSet built;
    StorePlate(built);
    if (!CheckWellsAndSets(built))
        return false;
    if (m_instrumentAttached) {
        if (!CheckDyeSeparation(built))
            return false;
        if (!CheckDyeCalibrations())
            return false;
    }
    if (target.hasPlate())
        *target.getPlate() = built;
    return true;
}

bool CFrmPlate::CheckWellsAndSets(const PlateSet& plate)
{
    // The per-well dye limit is the run's colour count when it is positive, and otherwise the
    // plate's dye count.
    const int32_t colours = curSlot().run.hasRun() ? curSlot().run.getColorCount() : 0;
    const int limit = colours > 0 ? colours : plate.getDyeCount();
    std::string wells;
    const int32_t columns = std::max(plate.getColumns(), 1);
    for (int32_t w = 0; w < plate.getWellCount(); ++w) {
        if (plate.countDyesInWell(w) > limit)
            wells += WellName(w / columns, w % columns) + " ";
    }
    if (!wells.empty()) {
        WrapText(wells, 40);
        char head[96];
        std::snprintf(head, sizeof head, "This instrument type can have a maximum of %d dyes per well.\n", limit);
        const std::string text = std::string(head) + "The following wells have too many dyes:\n\n" + wells;
        MessageBoxf("%s", text.c_str());
        return false;
    }

    std::map<int32_t, std::vector<std::string>> shared;
    std::vector<std::string> inconsistent;
    plate.checkWellSets(shared, inconsistent);
    const char* problem = nullptr;
    // The message is chosen from which of the two problem lists is non-empty, and both problems
    // together get a combined message.
    if (!shared.empty() && !inconsistent.empty())
        problem = "The contents of one or more well sets is not consistent.\nAll the wells within a well set need "
                  "to have the same contents.\nAll internal control dyes need to be present in their calibrator "
                  "wellset.\n\nAlso, some wells are in more than one well set.\n\nThese problems need to be "
                  "corrected before the plate can be saved.";
    else if (!shared.empty())
        problem = "Some wells are in more than one well set.\nThis problem needs to be corrected before the plate can "
                  "be saved.";
    else if (!inconsistent.empty())
        problem = "The contents of one or more well sets is not consistent.\nAll the wells within a well set need "
                  "to have the same contents.\nAll internal control dyes need to be present in their calibrator "
                  "wellset.\n\nThis problem needs to be corrected before the plate can be saved.";
    if (problem) {
        MessageBoxf("%s", problem);
        return false;
    }

    // Each well may hold at most one dye whose contents are a passive reference.
    for (int32_t w = 0; w < plate.getWellCount(); ++w) {
        int passive = 0;
        for (int d = 0; d < plate.getDyeCount(); ++d) {
            const DyeWellTable* table = plate.findTable(plate.getDyeName(d));
            if (table && table->at(w).contents == DyeWell::PassiveRef)
                ++passive;
        }
        if (passive > 1) {
            MessageBoxf("Wells may not contain more then one passive reference");
            return false;
        }
    }
    return true;
}

bool CFrmPlate::CheckDyeSeparation(const PlateSet& plate)
{
    CalibratedPlate paired(plate);
    for (const DyeCalibration& c : m_calibrations)
        paired.addCalibration(c);
    std::vector<std::pair<std::string, std::string>> pairs;
    // A result of 0 passes, and 1 lists the similar pairs and asks the user. Any other result
    // reports that the test could not be run, and the plate is still accepted.
    const int result = paired.findSimilarDyes(pairs);
    if (result == 0)
        return true;
    if (result == 1) {
        std::string text = "These dyes may not separate well:\n";
        for (const auto& [a, b] : pairs)
            text += a + " - " + b + "\n";
        text += "Would you still like to proceed?";
        // Only Yes proceeds; No and Cancel both keep the window open.
        return MessageBoxType(kvui::MB_YESNOCANCEL, "%s", text.c_str()) == kvui::IDYES;
    }
    MessageBoxf("Unable to test dyes for compatibility.");
    return true;
}

bool CFrmPlate::CheckDyeCalibrations()
{
    // Any dye that is in use but uncalibrated refuses the plate before the run's calibrations are
    // touched.
    for (const DyeEntry& d : m_plateModel.dyes) {
        if (d.inUse && d.uncalibrated) {
            MessageBoxf("Some dyes in use are not calibrated for the current plate.");
            return false;
        }
    }
    InstrumentSlot& slot = curSlot();
    if (!slot.run.hasRun())
        return true;
    RunData& data = slot.run.getRun()->getRunData();
    std::vector<std::pair<std::string, std::string>> stale;
    for (const DyeCalibration& stored : data.calibrations()) {
        // A stored calibration counts as kept only when the plate type, the dye and the digest all
        // match one of the window's calibrations; every other stored calibration is removed.
        const bool kept = std::any_of(m_calibrations.begin(), m_calibrations.end(), [&stored](const DyeCalibration& c) {
            return c.getPlate() == stored.getPlate() && c.getDye() == stored.getDye() && c.digest() == stored.digest();
        });
        if (!kept)
            stale.emplace_back(stored.getPlate(), stored.getDye());
    }
    for (const auto& [type, dye] : stale) {
        try {
            data.removeDyeCalibration(type, dye);
        } catch (int) {
            continue;
        }
        slot.dataRecord.modified = true;
    }
    for (const DyeCalibration& c : m_calibrations) {
        // Each of the window's calibrations is offered to the run, and the record is marked
        // modified whenever the call returns 0.
        if (data.addDyeCalibration(c) == 0)
            slot.dataRecord.modified = true;
    }
    return true;
}

void CFrmPlate::CancelPlate()
{
    PlateSet built;
    StorePlate(built);
    // Without an edited plate the two can never compare equal, so the user is always asked.
    const bool same = m_editPlate.hasPlate() && built == *m_editPlate.getPlate();
    // Declining keeps the window open with its edits intact.
    if (!same && MessageBoxType(kvui::MB_YESNO, "Discard Any Changes?") != kvui::IDYES)
        return;
    SwitchView(ViewMaster);
    NotifyRunEvent(kPlateWindowClosed, 0);
}

void registerPlateView()
{
    // The factory ignores its argument and returns a new, uncreated CFrmPlate on each call.
    setViewFactory(ViewPlate, [](int32_t) -> ShellView* { return new CFrmPlate; });
}
