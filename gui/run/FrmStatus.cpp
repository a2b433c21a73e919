/*
 * Shows a running or loaded run in two panes under a tab control: tab 0 holds lidPane_ (block,
 * sample and lid temperature curves, the protocol tree and markers for read times) and tab 1 holds
 * dataPane_ (the plate map, fluorescence curves and a grid of the selected samples). Create builds
 * the window; PrepareRun then takes a CoreInterface and derives everything else from it: the
 * sorted dye list, per-dye and per-well tables, the list of plate-read steps, and one well set per
 * step in algs_. Later calls to UpdateGraphsDuringRun either extend that state or reload it. Most
 * calls do nothing while dialog_ is null, and PrepareRun must come before the drawing calls that
 * read its tables.
 */
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "controls/framework/Gdi.h"
#include "core/CProtocol.h"
#include "core/CPR.h"
#include "core/PlateSet.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/app/SlotTable.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <tuple>

using kvctl::gdi::rgb;

namespace {

// The colour of any well section that shows no reading.
constexpr uint32_t kWhite = rgb(255, 255, 255);

// Unpacks a colour with red in bits 0-7, green in bits 8-15 and blue in bits 16-23; for example
// 0x0000FF gives QColor(255, 0, 0).
QColor qcolorOf(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// The protocol step's description split at its line breaks.
std::vector<std::string> descriptionLines(const std::string& text) {
    // Each '\r' is dropped, so CRLF and LF text split the same way; "a\r\nb\n" gives {"a", "b"}.
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A final line is kept only if it has text, but empty input still yields one empty line, so
    // the caller can always read lines[0].
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

CFrmStatus::CFrmStatus() = default;

// The window goes first: its fluorescence curves were added with data pointers taken from algs_,
// so they must not outlive it.
CFrmStatus::~CFrmStatus() {
    DestroyWindow();
    algs_.Destroy();
}

// ---------------------------------------------------------------- window

bool CFrmStatus::Create(void* parent, int dialogId) {
    // A repeated Create replaces the earlier window instead of leaving it behind.
    DestroyWindow();
    dialog_ = new ThemedDialog(dialogId, static_cast<QWidget*>(parent), ThemedDialog::kBackground);
    tab_ = new ThemedTabCtrl(dialog_);
    kvui::setControlId(tab_, 1112);
    tab_->setTabPosition(QTabWidget::South);
    dataPane_ = new DialogStatusDataGraph(this, dialog_);
    lidPane_ = new DialogStatusLidGraph(this, dialog_);
    // Both panes start hidden; the last step of OnInitDialog shows the temperature pane, and
    // OnSelchangeTab switches panes after that.
    dataPane_->hide();
    lidPane_->hide();
    // algs_ is created once and kept by every later Create call.
    if (!algs_.created() && !algs_.Create(nullptr)) return false;
    kvui::setControlId(dialog_, dialogId);
    if (!dataPane_->controlsMade() || !lidPane_->controlsMade()) return false;
    // The controls are configured before the dialog's own initialisation runs, and the view stays
    // hidden until ShowView is called.
    OnInitDialog();
    dialog_->InitDialog();
    dialog_->hide();
    dataPane_->watchShowHide(true);
    return true;
}

void CFrmStatus::OnInitDialog() {
    // 1. Counters of the graphs.
    plottedStatus_ = 0;
    markedReads_ = 0;
    // 2. The panes over the tab control, each at (1, 3).
    const QSize pane = dataPane_->size();
    tab_->addTab(new QWidget, QStringLiteral("Thermal Cycler Status"));
    tab_->addTab(new QWidget, QStringLiteral("Optical Read Status"));
    const int barHeight = tab_->tabBar()->sizeHint().height();
    // The panes sit at (1, 3), so the dialog adds 1 pixel on each side, 3 pixels above, the tab
    // bar, and 4 more below. A 600x400 pane with a 24-pixel bar gives 602x431.
    dialog_->resize(pane.width() + 2, pane.height() + 3 + barHeight + 4);
    tab_->setGeometry(0, 0, dialog_->width(), dialog_->height());
    // Both panes are raised over the tab control, whose own pages are empty placeholder widgets.
    for (ThemedDialog* p : {static_cast<ThemedDialog*>(dataPane_), static_cast<ThemedDialog*>(lidPane_)}) {
        p->move(1, 3);
        p->raise();
        p->InitDialog();
    }
    // 3. Graph properties.
    dataPane_->graph.SetshowCycle(true);
    // The temperature graph's x axis is time and its y axis is fixed at 0 to 110.
    lidPane_->graph.SetKLUDGEshowXAsTime(true);
    lidPane_->graph.ForceYAxisMax(110.0f);
    lidPane_->graph.ForceYAxisMin(0.0f);
    // 4. The sample grid.
    GridCtrl* grid = dataPane_->sampleGrid;
    // Five columns below one fixed header row; column 0 has no header text because it only shows
    // each well's selection colour.
    grid->SetColumnCount(5);
    grid->SetRowCount(1);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(0);
    grid->horizontalHeader()->setMinimumSectionSize(1);  // the colour swatch is narrower than the default minimum
    const int widths[5] = {15, 60, 90, 130, 390};
    for (int c = 0; c < 5; ++c) grid->SetColumnWidth(c, widths[c]);
    grid->SetItemText(0, 1, "Well");
    grid->SetItemText(0, 2, "Dye");
    grid->SetItemText(0, 3, "Content");
    grid->SetItemText(0, 4, "Description");
    // 5. Tabs.
    SetupTabs();
    // 6. Scroll bars and sliders.
    wireGraphScrollers(dataPane_->scrollers, dataPane_->graph, [this] { return HasRunData(); });
    wireGraphScrollers(lidPane_->scrollers, lidPane_->graph, [this] { return HasRunData(); });
    // 7. Check boxes, file name, the temperature pane shown.
    lidPane_->sampleCheck->setChecked(true);
    lidPane_->blockCheck->setChecked(true);
    lidPane_->lidCheck->setChecked(true);
    lidPane_->fileName->clear();
    lidPane_->show();
    // 8.
    lastWell_ = -1;
    lastDye_ = -2;
    ConnectEvents();
}

void CFrmStatus::SetupTabs() {
    QTabBar* bar = tab_->tabBar();
    const int W = tab_->width();
    const QRect first = bar->tabRect(0);
    // Each tab gets half the width minus 10. With W = 600 and a 150-pixel first tab, the
    // horizontal padding is 590/4 - 75 - 10 = 62 and the minimum tab width is 295.
    const int horizontal = std::max(0, (W - 10) / 4 - first.width() / 2 - 10);
    const int vertical = std::max(0, first.height() / 4);
    tab_->SetPadding(QSize(horizontal, vertical));
    tab_->SetMinTabWidth((W - 10) / 2);
    // The tab control is lowered so the panes stay above it.
    tab_->lower();
    QObject::connect(tab_, &QTabWidget::currentChanged, tab_, [this](int) { OnSelchangeTab(); });
}

void CFrmStatus::ConnectEvents() {
    DialogStatusDataGraph* d = dataPane_;
    // Hovering a well highlights it, a change of selection gives or takes back a well's colour,
    // the end of a selection refreshes the grid and curves, picking a curve highlights its well
    // and dye, and moving the cycle cursor snaps it to a whole cycle.
    d->plate.OnWellMouseOver([this](int32_t well) { HighlightWell(well); });
    d->plate.OnWellSelectionChanged([this](int32_t well) { UpdateWellColor(well); });
    d->plate.OnWellSelectionSequenceEnded([this] { OnPlateSelectionDone(); });
    d->graph.OnGraphSelected([this](const std::string& key) { OnGraphSelected(key); });
    d->graph.OnEvent(kGraphEvCycleChanged, [this] { SnapCycle(); });
}

bool CFrmStatus::SetWindowPos(const kvui::ScreenRect& r) {
    if (!dialog_) return false;
    dialog_->setGeometry(r.x, r.y, r.width, r.height);
    return true;
}

void CFrmStatus::ShowView(bool show) {
    if (dialog_) dialog_->setVisible(show);
}

void CFrmStatus::RedrawNow() {
    if (dialog_) dialog_->repaint();
}

void CFrmStatus::DestroyWindow() {
    // The panes and the tab control are Qt children of dialog_, so they are deleted with it; the
    // QPointer then reads null and the raw pointers are cleared here.
    if (dialog_) delete dialog_.data();
    dataPane_ = nullptr;
    lidPane_ = nullptr;
    tab_ = nullptr;
}

// ---------------------------------------------------------------- tabs

int CFrmStatus::currentTab() const { return tab_ ? tab_->currentIndex() : -1; }

void CFrmStatus::SelectTab(int tab) {
    if (!tab_) return;
    // setCurrentIndex emits currentChanged only when the index actually changes, so for the
    // current tab the handler is called directly. This way tab 1 without plate-read steps still
    // falls back to tab 0.
    if (tab_->currentIndex() != tab) {
        tab_->setCurrentIndex(tab);  // OnSelchangeTab follows
    } else {
        OnSelchangeTab();
    }
}

void CFrmStatus::OnSelchangeTab() {
    if (!tab_) return;
    // The optical tab cannot be shown without plate-read steps. Setting index 0 emits
    // currentChanged, which calls this method again and shows lidPane_.
    if (tab_->currentIndex() == 1) {
        if (plateReadSteps_.empty()) {
            tab_->setCurrentIndex(0);
            return;
        }
        dataPane_->show();
        lidPane_->hide();
    } else {
        dataPane_->hide();
        lidPane_->show();
    }
}

// ---------------------------------------------------------------- the run

bool CFrmStatus::HasRunData() { return run_.hasRun() && run_.getStatusCount() > 0; }

void CFrmStatus::SetDataFileName(const char* name) {
    // A null name clears the file name field.
    if (lidPane_) lidPane_->fileName->setText(QString::fromUtf8(name ? name : ""));
}

// Protocol steps are counted from 0 here, but run data counts them from 1, so protocol step 2 asks
// getCycleCount(3). Without a run, or for a negative step, the result is 0.
int CFrmStatus::readsOfStep(int protocolStep) {
    if (!run_.hasRun() || protocolStep < 0) return 0;
    return run_.getRun()->getRunData().getCycleCount(protocolStep + 1);
}

// The contents_, graphed_ and descriptions_ tables are indexed [dye][well]; an index outside them
// counts as not graphed.
bool CFrmStatus::graphed(int dye, int well) const {
    return dye >= 0 && size_t(dye) < graphed_.size() && well >= 0 && size_t(well) < graphed_[size_t(dye)].size() &&
           graphed_[size_t(dye)][size_t(well)];
}

int CFrmStatus::contentsOf(int dye, int well) const {
    if (dye < 0 || size_t(dye) >= contents_.size() || well < 0 || size_t(well) >= contents_[size_t(dye)].size())
        return 0;
    return contents_[size_t(dye)][size_t(well)];
}

// slots_ is indexed [well][dye], the other way round from the dye tables; any index outside it
// gives -1, meaning the dye has no slot in that well.
int CFrmStatus::slotOf(int well, int dye) const {
    if (well < 0 || size_t(well) >= slots_.size() || dye < 0 || size_t(dye) >= slots_[size_t(well)].size()) return -1;
    return slots_[size_t(well)][size_t(dye)];
}

// minimum_ and maximum_ are indexed [dye][k], where k is a position in plateReadSteps_, not a
// protocol step; an index out of range gives 0.
double CFrmStatus::minimumOf(int dye, int k) const {
    if (dye < 0 || size_t(dye) >= minimum_.size() || k < 0 || size_t(k) >= minimum_[size_t(dye)].size()) return 0.0;
    return minimum_[size_t(dye)][size_t(k)];
}

double CFrmStatus::maximumOf(int dye, int k) const {
    if (dye < 0 || size_t(dye) >= maximum_.size() || k < 0 || size_t(k) >= maximum_[size_t(dye)].size()) return 0.0;
    return maximum_[size_t(dye)][size_t(k)];
}

int CFrmStatus::sectionsPerWell() const {
    bool fixed = false;
    theSlotTable().preferences.getBool(kPrefFixedWellSections, fixed);
    // The section count is derived from the fixed-sections preference, the run's colour count and
    // the number of dyes in use.
    return kvstatus::sectionCount(fixed, colourCount_, int(dyes_.size()));
}

// Resizes the three dye tables to dyes by wells, treating a negative well count as 0, then fills
// each cell from the plate. A lookup that throws an int leaves the defaults: no label, kind 0, not
// graphed. Any nonzero kind is graphed.
void CFrmStatus::FillPlateTables() {
    PlateInterface plate(&run_.getRun()->getConfig().plate());
    const size_t dyes = dyes_.size();
    descriptions_.assign(dyes, std::vector<std::string>(size_t(std::max(wells_, 0))));
    contents_.assign(dyes, std::vector<int>(size_t(std::max(wells_, 0)), 0));
    graphed_.assign(dyes, std::vector<bool>(size_t(std::max(wells_, 0)), false));
    for (size_t j = 0; j < dyes; ++j) {
        for (int32_t w = 0; w < wells_; ++w) {
            DyeWell::WellContents kind = DyeWell::WellContents(0);
            std::string label;
            try {
                plate.getWellInfo(w, dyes_[j], kind, label);
            } catch (int) {
                continue;
            }
            descriptions_[j][size_t(w)] = label;
            contents_[j][size_t(w)] = int(kind);
            graphed_[j][size_t(w)] = int(kind) != 0;
        }
    }
}

void CFrmStatus::PrepareRun(CoreInterface run) {
    // The order below matters: slots_ and the dye tables must exist before
    // LoadReadsIntoAlgorithms, which reads slotOf and contentsOf, and plateReadSteps_ sets how
    // many columns minimum_ and maximum_ get.
    if (!dialog_) return;
    // 1, 2.
    run_ = run;
    CRun* r = run_.getRun();
    PlateSet& plateSet = r->getConfig().plate();
    // The sorted position of a dye is the dye index j used by every table, curve key and
    // algorithms entry.
    dyes_ = kvstatus::sortedDyeList(plateSet.getUsedDyeNames(-1));
    rows_ = run_.getRows();
    columns_ = run_.getColumns();
    wells_ = std::max(run_.getWellCount(), 0);
    colourCount_ = run_.getColorCount();
    // When the run reports no colour count, the dye count is used instead.
    if (colourCount_ <= 0) colourCount_ = run_.getDyeCount();
    // 3. Dye slots.
    PlateInterface plate(&plateSet);
    // For each well, the set of dyes the plate holds there, with a throwing lookup counted as
    // absent, becomes that well's slot list.
    slots_.assign(size_t(wells_), std::vector<int>());
    for (int32_t w = 0; w < wells_; ++w) {
        std::vector<bool> has(dyes_.size(), false);
        for (size_t j = 0; j < dyes_.size(); ++j) {
            try {
                has[j] = plate.getWellContents(w, dyes_[j]) != 0;
            } catch (int) {
                has[j] = false;
            }
        }
        slots_[size_t(w)] = kvstatus::dyeSlots(has);
    }
    // 4. The plate control fitted to the run's plate.
    CWellmap& map = dataPane_->plate;
    // The plate control is refitted to its placeholder only when the plate's shape changes.
    if (map.Getrows() != rows_ || map.Getcolumns() != columns_) {
        const QRect rect = FitGridRect(dataPane_->placeholder->geometry(), rows_, columns_, true, true);
        if (map.widget()) map.widget()->setGeometry(rect);
        map.Setrows(rows_);
        map.Setcolumns(columns_);
    }
    // 5. Dye shown flags kept by name.
    std::vector<DyeShown> list;
    shown_.assign(dyes_.size(), true);
    // A dye hidden in the previous run stays hidden if it is used again; a dye new to the list
    // starts shown.
    for (size_t j = 0; j < dyes_.size(); ++j) {
        for (const DyeShown& old : dataPane_->dyeList())
            if (old.name == dyes_[j]) shown_[j] = old.shown;
        list.push_back({dyes_[j], shown_[j]});
    }
    dataPane_->SetDyeList(list);
    // 6. Plate-read steps.
    plateReadSteps_.clear();
    if (CProtocol* protocol = run_.getProtocol()) {
        for (int s = 0; s < protocol->getStepCount(); ++s) {
            const LumMonConfig::CStep* step = protocol->stepAt(s);
            if (step && (step->type == LumMonConfig::CStep::kMeltCurve || step->type == LumMonConfig::CStep::kPlateRead))
                plateReadSteps_.push_back(s);
        }
    }
    currentStep_ = 0;
    // 7. Colours.
    colours_.SetStandardPalette();
    colours_.SetItemCount(wells_);
    // 8. Per-dye tables.
    FillPlateTables();
    // These seeds lie outside any expected reading, so the first counted read replaces them.
    minimum_.assign(dyes_.size(), std::vector<double>(plateReadSteps_.size(), 99999.0));
    maximum_.assign(dyes_.size(), std::vector<double>(plateReadSteps_.size(), -99999.0));
    // 9.
    LoadReadsIntoAlgorithms();
    // With the count at 0, ResetTemperatureGraph replots every status of the new run.
    plottedStatus_ = 0;
    ResetTemperatureGraph();
    ResetDataView();
    // 10.
    SelectTab(0);
    // 11.
    for (int32_t w = 0; w < wells_; ++w) map.Setselection(w, false);
    colours_.ReleaseAll();
    map.TriggerPaint();
    FillSampleGrid();
    UpdateFluorescenceGraph(false);
    // 12.
    RefreshPlateInfo();
}

void CFrmStatus::RefreshPlateInfo() {
    if (!dialog_ || !run_.hasRun()) return;
    // If the sorted dye list is unchanged, the tables, sections and grid are refreshed and the
    // selection is kept; any change of dyes rebuilds the whole view through PrepareRun.
    const std::vector<std::string> now = kvstatus::sortedDyeList(run_.getRun()->getConfig().plate().getUsedDyeNames(-1));
    if (now == dyes_) {
        FillPlateTables();
        SetupWellSections();
        PaintWellSections();
        FillSampleGrid();
    } else {
        PrepareRun(run_);
    }
}

void CFrmStatus::ResetDataView() {
    // Without plate-read steps there is no data view to reset. Otherwise it returns to the first
    // step at cycle 1, and the grid keeps only its header row.
    if (plateReadSteps_.empty()) return;
    dataPane_->plate.Setrows(rows_);
    dataPane_->plate.Setcolumns(columns_);
    SetupWellSections();
    currentStep_ = 0;
    ShowCurrentStep();
    dataPane_->graph.SetcurrentCycle(1.0f);
    dataPane_->sampleGrid->SetRowCount(1);
}

// ---------------------------------------------------------------- protocol tree

void CFrmStatus::BuildProtocolTree() {
    QTreeWidget* tree = lidPane_->tree;
    tree->clear();
    CProtocol* protocol = run_.hasRun() ? run_.getProtocol() : nullptr;
    if (!protocol) {
        // Without a protocol the tree stays empty and the control text is cleared.
        lidPane_->SetRtfText(std::string());
        return;
    }
    // Each step becomes one top-level item holding the first line of its description, with further
    // lines as children. Every item stores the step index as Qt::UserRole data.
    for (int s = 0; s < protocol->getStepCount(); ++s) {
        const LumMonConfig::CStep* step = protocol->stepAt(s);
        const std::vector<std::string> lines = descriptionLines(step ? step->describe() : std::string());
        auto* item = new QTreeWidgetItem(tree, QStringList(QString::fromStdString(lines[0])));
        item->setData(0, Qt::UserRole, s);
        for (size_t l = 1; l < lines.size(); ++l) {
            auto* child = new QTreeWidgetItem(item, QStringList(QString::fromStdString(lines[l])));
            child->setData(0, Qt::UserRole, s);
        }
        if (item->childCount() > 0) item->setExpanded(true);
    }
    lidPane_->SetRtfText(kvstatus::controlText(*protocol));
}

void CFrmStatus::SelectStepItem(int step) {
    if (!lidPane_) return;
    QTreeWidget* tree = lidPane_->tree;
    const int n = tree->topLevelItemCount();
    // A step out of range selects the first item, and an empty tree clears the current item.
    if (step < 0 || step >= n) step = 0;
    tree->setCurrentItem(n > 0 ? tree->topLevelItem(step) : nullptr);
}

// ---------------------------------------------------------------- plate

void CFrmStatus::SetupWellSections() {
    // A well counts as used if any dye is graphed in it. An unused well loses its selection and
    // colour, becomes unselectable and keeps a single section.
    CWellmap& map = dataPane_->plate;
    const int sections = sectionsPerWell();
    for (int32_t w = 0; w < wells_; ++w) {
        bool used = false;
        for (size_t j = 0; j < dyes_.size(); ++j) used = used || graphed(int(j), w);
        if (!used && map.Getselection(w)) {
            map.Setselection(w, false);
            colours_.ReleaseItemColor(w);
        }
        map.Setselectable(w, used);
        map.SetNumSingleWellSections(w, used ? sections : 1);
    }
}

void CFrmStatus::PaintWellSections() {
    // Each section is painted grey for its dye's reading at the current cycle, scaled between that
    // step's minimum and maximum. Everything else is painted white.
    if (plateReadSteps_.empty() || !dataPane_) return;
    CWellmap& map = dataPane_->plate;
    const int sections = sectionsPerWell();
    const float cycle = dataPane_->graph.GetcurrentCycle();
    const int k = currentStep_;
    const bool hasReads = k >= 0 && size_t(k) < plateReadSteps_.size() && readsOfStep(plateReadSteps_[size_t(k)]) > 0;
    // Appended reads leave algs_ stale, so it is reloaded before any reading is taken from it.
    if (hasReads) EnsureAlgorithms();
    for (int32_t w = 0; w < wells_; ++w) {
        if (!map.Getselectable(w)) {
            map.SetWellSectionColor(w, 0, kWhite);
            continue;
        }
        for (int s = 0; s < sections; ++s) map.SetWellSectionColor(w, s, kWhite);
        for (size_t j = 0; j < dyes_.size(); ++j) {
            const int slot = slotOf(w, int(j));
            const int section = kvstatus::sectionOfSlot(slot, sections);
            const int kind = contentsOf(int(j), w);
            if (hasReads && kind >= 1 && kind <= 4 && graphed(int(j), w)) {
                // The algorithms entry of a dye and well is wells_ * dye + well; with 96 wells,
                // dye 2 in well 5 is entry 197.
                const float v = algs_.GetActiveSetWellRead(wells_ * int(j) + w, cycle);
                const int grey = kvstatus::greyLevel(v, minimumOf(int(j), k), maximumOf(int(j), k));
                if (slot != -1) map.SetWellSectionColor(w, section, rgb(grey, grey, grey));
            } else {
                map.SetWellSectionColor(w, section, kWhite);
            }
        }
    }
    map.TriggerPaint();
}

void CFrmStatus::UpdateWellColor(int32_t well) {
    CWellmap& map = dataPane_->plate;
    // Indexes out of range and unselectable wells are ignored. A selected well gets a colour only
    // once, and deselecting it gives the colour back to the pool.
    if (well < 0 || well >= wells_ || !map.Getselectable(well)) return;
    if (map.Getselection(well)) {
        if (!colours_.HasColor(well)) {
            colours_.AssignColor(well);
            map.SetSelectionColor(well, colours_.GetItemRGB(well));
        }
    } else {
        colours_.ReleaseItemColor(well);
    }
}

void CFrmStatus::FillSampleGrid() {
    if (!dataPane_) return;
    GridCtrl* grid = dataPane_->sampleGrid;
    CWellmap& map = dataPane_->plate;
    struct Row {
        int well, dye;
    };
    std::vector<Row> rows;
    std::vector<bool> selected(size_t(wells_), false);
    for (int32_t w = 0; w < wells_; ++w) selected[size_t(w)] = map.Getselection(w);
    // Rows are ordered by dye: all selected wells graphed for dye 0 come first, then those for dye
    // 1, and so on. Hidden dyes are skipped.
    for (size_t j = 0; j < dyes_.size(); ++j) {
        if (!shown_[j]) continue;
        for (int32_t w = 0; w < wells_; ++w)
            if (selected[size_t(w)] && graphed(int(j), w)) rows.push_back({w, int(j)});
    }
    // Drawing is held off while the rows are rewritten.
    grid->SetRedraw(false);
    grid->SetRowCount(1 + int(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = int(r) + 1;
        const Row& x = rows[r];
        grid->SetItemBkColour(row, 0, qcolorOf(colours_.GetItemRGB(x.well)));
        grid->SetItemText(row, 1, kvstatus::wellLabel(x.well, columns_));
        grid->SetItemText(row, 2, dyes_[size_t(x.dye)]);
        grid->SetItemText(row, 3, kvstatus::contentsText(contentsOf(x.dye, x.well)));
        grid->SetItemText(row, 4, descriptions_[size_t(x.dye)][size_t(x.well)]);
    }
    grid->SetRedraw(true);
}

void CFrmStatus::HighlightWellDye(int well, int dye) {
    // A repeat of the last well and dye pair does nothing. A dye of -1 highlights all dyes of the
    // well, and a well of -1 only clears the previous highlight.
    if (!dataPane_ || (well == lastWell_ && dye == lastDye_)) return;
    CCurvexgraphctrl1& graph = dataPane_->graph;
    dataPane_->plate.SethighlightedWell(well);
    if (lastWell_ >= 0)
        for (size_t j = 0; j < dyes_.size(); ++j) graph.SetGraphHighlighted(kvstatus::curveKey(lastWell_, int(j)), false);
    if (well != -1) {
        if (dye == -1) {
            for (size_t j = 0; j < dyes_.size(); ++j) graph.SetGraphHighlighted(kvstatus::curveKey(well, int(j)), true);
        } else {
            graph.SetGraphHighlighted(kvstatus::curveKey(well, dye), true);
        }
    }
    graph.RedrawAll();
    GridCtrl* grid = dataPane_->sampleGrid;
    bool scrolled = false;
    // Grid rows are matched by parsing their well label and dye name back. Matching rows turn bold
    // (weight 1000, others 400), and the first match is scrolled into view.
    for (int row = 1; row < grid->GetRowCount(); ++row) {
        const int w = kvstatus::wellOfLabel(grid->GetItemText(row, 1), columns_);
        const auto found = std::find(dyes_.begin(), dyes_.end(), grid->GetItemText(row, 2));
        const int d = found == dyes_.end() ? -1 : int(found - dyes_.begin());
        const bool match = w == well && (dye == -1 || d == dye);
        for (int c = 1; c <= 4; ++c) grid->SetItemFont(row, c, -11, match ? 1000 : 400, false);
        if (match && !scrolled) {
            if (QTableWidgetItem* item = static_cast<QTableWidget*>(grid)->item(row, 1)) grid->scrollToItem(item);
            scrolled = true;
        }
    }
    lastWell_ = well;
    lastDye_ = dye;
}

void CFrmStatus::OnGraphSelected(const std::string& key) {
    // Both values start at -1, which HighlightWellDye treats as no well and all dyes.
    int well = -1, dye = -1;
    kvstatus::parseCurveKey(key, well, dye);
    HighlightWellDye(well, dye);
}

void CFrmStatus::OnSampleGridHover(int row) {
    GridCtrl* grid = dataPane_->sampleGrid;
    // Header rows, rows out of range and labels that do not parse are ignored. A dye name not in
    // dyes_ gives -1, which highlights every dye of the well.
    if (row < grid->GetFixedRowCount() || row >= grid->GetRowCount()) return;
    const int well = kvstatus::wellOfLabel(grid->GetItemText(row, 1), columns_);
    if (well == -1) return;
    const auto found = std::find(dyes_.begin(), dyes_.end(), grid->GetItemText(row, 2));
    HighlightWellDye(well, found == dyes_.end() ? -1 : int(found - dyes_.begin()));
}

void CFrmStatus::OnPlateSelectionDone() {
    dataPane_->plate.TriggerPaint();
    FillSampleGrid();
    // false keeps the existing curves and only adds or removes those whose selection changed.
    UpdateFluorescenceGraph(false);
}

void CFrmStatus::GetSelectedWells(std::vector<bool>& out) {
    out.assign(size_t(wells_), false);
    if (!dataPane_) return;
    for (int32_t w = 0; w < wells_; ++w) out[size_t(w)] = dataPane_->plate.Getselection(w);
}

void CFrmStatus::SetSelectedWells(const std::vector<bool>& wells) {
    if (!dataPane_) return;
    CWellmap& map = dataPane_->plate;
    for (int32_t w = 0; w < wells_; ++w) {
        // Wells beyond the given vector are deselected. An unselectable well is never turned on,
        // though it can be turned off.
        const bool on = size_t(w) < wells.size() && wells[size_t(w)];
        if (on && !map.Getselectable(w)) continue;
        map.Setselection(w, on);
        UpdateWellColor(w);
    }
    OnPlateSelectionDone();
}

// ---------------------------------------------------------------- plate-read steps

void CFrmStatus::ShowCurrentStep() {
    if (currentStep_ < 0 || size_t(currentStep_) >= plateReadSteps_.size()) return;
    // The well set name is the position in plateReadSteps_, matching the names
    // LoadReadsIntoAlgorithms gives. The step text is the protocol step counted from 1: with steps
    // {2, 5} and position 1, set "1" is used and 6 is shown.
    algs_.SetActiveWellSet(std::to_string(currentStep_));
    dataPane_->SetStepText(plateReadSteps_[size_t(currentStep_)] + 1);
    PaintWellSections();
    UpdateFluorescenceGraph(true);
}

void CFrmStatus::ShowPlateReadStep(int k) {
    if (k < 0 || size_t(k) >= plateReadSteps_.size()) return;
    currentStep_ = k;
    ShowCurrentStep();
}

void CFrmStatus::SelectStepFromEdit() {
    // A number that matches no plate-read step is ignored, as is the current one.
    if (plateReadSteps_.empty() || !HasRunData()) return;
    const int step = dataPane_->GetStepText();
    for (size_t k = 0; k < plateReadSteps_.size(); ++k) {
        if (plateReadSteps_[k] == step) {
            if (int(k) != currentStep_) ShowPlateReadStep(int(k));
            return;
        }
    }
}

// Sums the cycle counts of the protocol's plate-read steps, passing each step counted from 1; the
// melt-curve version below does the same for melt steps.
int CFrmStatus::CountPlateReadStepReads(CoreInterface& run) {
    CProtocol* protocol = run.getProtocol();
    if (!protocol) return 0;
    int count = 0;
    for (int s : protocol->findStepsOfType(LumMonConfig::CStep::kPlateRead))
        count += run.getRun()->getRunData().getCycleCount(s + 1);
    return count;
}

int CFrmStatus::CountMeltStepReads(CoreInterface& run) {
    CProtocol* protocol = run.getProtocol();
    if (!protocol) return 0;
    int count = 0;
    for (int s : protocol->findStepsOfType(LumMonConfig::CStep::kMeltCurve))
        count += run.getRun()->getRunData().getCycleCount(s + 1);
    return count;
}

// ---------------------------------------------------------------- graphs

void CFrmStatus::UpdateGraphsDuringRun(CoreInterface& run) {
    if (!dialog_ || !run.hasRun()) return;
    // markedReads_ is updated only by UpdateTemperatureGraph, so the read count is compared here
    // before the temperature update below raises it.
    if (run.getPlateReadCount() != markedReads_) {
        // While the view watches its run, the run only gains reads: those
        // are added to what is shown. Otherwise everything is loaded anew.
        if (!(IsWatching() && AppendNewReads())) {
            LoadReadsIntoAlgorithms();
            UpdateFluorescenceGraph(true);
        }
    }
    UpdateTemperatureGraph();
}

bool CFrmStatus::AppendNewReads() {
    const size_t steps = plateReadSteps_.size();
    // A false result asks for a whole reload. That happens when there are no steps, when
    // loadedReads_ no longer matches the steps, when there is no run, or when any step now reports
    // fewer reads than were loaded.
    if (steps == 0 || loadedReads_.size() != steps || !run_.hasRun()) return false;
    std::vector<int> now(steps, 0);
    for (size_t k = 0; k < steps; ++k) {
        now[k] = readsOfStep(plateReadSteps_[k]);
        if (now[k] < loadedReads_[k]) return false;
    }
    const bool currentValid = currentStep_ >= 0 && size_t(currentStep_) < steps;
    // The current step's first reads make its curves: a whole load.
    if (currentValid && loadedReads_[size_t(currentStep_)] == 0 && now[size_t(currentStep_)] > 0) return false;
    PlateSet& plate = run_.getRun()->getConfig().plate();
    const size_t dyes = dyes_.size();
    std::vector<int> channel(dyes, -1);
    // The plate's channel for each dye, passed to getDataValue.
    for (size_t j = 0; j < dyes; ++j) channel[j] = plate.findDye(dyes_[j]);
    CCurvexgraphctrl1& graph = dataPane_->graph;
    // Every curve of the current step the graph holds takes the new reads
    // (a key without a curve takes nothing).
    const bool appendCurves = currentValid && now[size_t(currentStep_)] > loadedReads_[size_t(currentStep_)];
    bool changed = false;
    for (size_t k = 0; k < steps; ++k) {
        if (now[k] == loadedReads_[k]) continue;
        const int s = plateReadSteps_[k];
        const bool current = appendCurves && int(k) == currentStep_;
        // Only reads from loadedReads_[k] up to now[k] are visited. Kinds 1 to 4 widen the step's
        // range, and only the current step's reads are appended to curves.
        for (int r = loadedReads_[k]; r < now[k]; ++r) {
            for (size_t j = 0; j < dyes; ++j) {
                for (int32_t i = 0; i < wells_; ++i) {
                    if (slotOf(i, int(j)) == -1) continue;
                    const double v = run_.getDataValue(s, channel[j], i, r);
                    const int kind = contentsOf(int(j), i);
                    if (kind >= 1 && kind <= 4) {
                        minimum_[j][k] = std::min(minimum_[j][k], v);
                        maximum_[j][k] = std::max(maximum_[j][k], v);
                    }
                    if (!current) continue;
                    const std::string key = kvstatus::curveKey(i, int(j));
                    // A read is marked saturated at index r only when its curve actually took the
                    // point.
                    if (graph.AppendDataPoint(key, float(v)) && kvstatus::isSaturatedRead(v))
                        graph.SetGraphPointSaturated(key, r, true);
                }
            }
        }
        loadedReads_[k] = now[k];
        changed = true;
    }
    // The algorithms control holds the reads of the last whole load: it is
    // loaded again before anything is drawn from it.
    if (changed) algsStale_ = true;
    if (appendCurves) graph.RedrawAll();
    return true;
}

void CFrmStatus::EnsureAlgorithms() {
    if (algsStale_) LoadReadsIntoAlgorithms();
}

// Rebuilds the protocol tree and the three temperature curves: block in red, calc in blue and lid
// in green. The markers are dropped, and plotting resumes from plottedStatus_, which PrepareRun
// has set to 0.
void CFrmStatus::ResetTemperatureGraph() {
    BuildProtocolTree();
    CCurvexgraphctrl1& graph = lidPane_->graph;
    graph.RemoveAllGraphs();
    graph.RemoveAllBitmaps();
    graph.AddGraph("block", rgb(255, 0, 0), 0, 0.0f, 1.0f, 0);
    graph.AddGraph("calc", rgb(0, 0, 255), 0, 0.0f, 1.0f, 0);
    graph.AddGraph("lid", rgb(0, 255, 0), 0, 0.0f, 1.0f, 0);
    // A curve whose box is not ticked stays hidden in the new graph.
    graph.SetGraphVisible("block", lidPane_->blockCheck->isChecked());
    graph.SetGraphVisible("calc", lidPane_->sampleCheck->isChecked());
    graph.SetGraphVisible("lid", lidPane_->lidCheck->isChecked());
    readMarks_.clear();
    UpdateTemperatureGraph();
}

void CFrmStatus::UpdateTemperatureGraph() {
    if (!run_.hasRun()) return;
    const int32_t n = run_.getStatusCount();
    if (n <= 0) return;
    if (plottedStatus_ == 0) {
        track_ = kvstatus::TemperatureTrack();
        markedReads_ = 0;
    }
    std::vector<HXCStat> samples;
    // Only new statuses are interpolated: with 10 plotted and n = 14, statuses 10 to 13 are added.
    // track_ carries the interpolation between calls. If n shrinks below the plotted count,
    // nothing is added and the count follows n.
    for (int32_t i = std::min(plottedStatus_, n); i < n; ++i) samples.push_back(run_.getStatus(i));
    std::vector<kvstatus::TemperaturePoint> points;
    kvstatus::interpolateTemperatures(track_, samples, points);
    CCurvexgraphctrl1& graph = lidPane_->graph;
    for (const kvstatus::TemperaturePoint& p : points) {
        graph.AppendDataPoint("block", p.block);
        graph.AppendDataPoint("calc", p.calc);
        graph.AppendDataPoint("lid", p.lid);
    }
    plottedStatus_ = n;
    const int32_t reads = run_.getPlateReadCount();
    // The markers are rebuilt from scratch whenever the run has gained plate reads.
    if (reads > markedReads_) {
        BuildReadMarkers();
        PlaceReadMarkers();
        markedReads_ = reads;
    }
    graph.RedrawAll();
}

void CFrmStatus::BuildReadMarkers() {
    readMarks_.clear();
    if (!run_.hasRun()) return;
    const RunData& data = run_.getRun()->getRunData();
    struct Mark {
        double time;
        size_t order;
        int32_t cycle;
        size_t index;
    };
    std::vector<Mark> marks;
    for (int32_t i = 0; i < data.getPlateReadCount(); ++i) {
        const LumMonConfig::CPR& read = data.getPlateRead(i);
        // A read stores its step counted from 1. Reads outside the plate-read steps get no marker.
        const auto at = std::find(plateReadSteps_.begin(), plateReadSteps_.end(), read.step() - 1);
        if (at == plateReadSteps_.end()) continue;
        marks.push_back({read.time(), size_t(at - plateReadSteps_.begin()), read.cycle(), size_t(i)});
    }
    // Ties in time are ordered by step position, then cycle, then read index. Only the times are
    // kept, and the marker key is a read's position in this order.
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
        return std::tie(a.time, a.order, a.cycle, a.index) < std::tie(b.time, b.order, b.cycle, b.index);
    });
    for (const Mark& m : marks) readMarks_.push_back(m.time);
}

void CFrmStatus::PlaceReadMarkers() {
    CCurvexgraphctrl1& graph = lidPane_->graph;
    graph.RemoveAllBitmaps();
    // Markers sit on the calc curve when it is ticked, otherwise on the block curve, and there are
    // none when neither is ticked.
    const char* curve = lidPane_->sampleCheck->isChecked()  ? "calc"
                        : lidPane_->blockCheck->isChecked() ? "block"
                                                            : nullptr;
    if (!curve) return;
    const std::vector<float> values = graph.GraphValues(curve);
    for (size_t m = 0; m < readMarks_.size(); ++m) {
        int x = 0;
        float y = 0.0f;
        // A read whose time was never set has no place on the time axis.
        if (!kvstatus::readMarkPosition(readMarks_[m], values, x, y)) continue;
        const std::string key = std::to_string(m);
        graph.AddBitmap(key, 0, float(x), y);
        graph.SetBitmapVisible(key, true);
    }
}

void CFrmStatus::OnBlockCheck() {
    CCurvexgraphctrl1& graph = lidPane_->graph;
    const bool on = lidPane_->blockCheck->isChecked();
    graph.SetGraphVisible("block", on);
    // The markers follow the block box before PlaceReadMarkers places them again for the curves
    // now ticked.
    for (size_t m = 0; m < readMarks_.size(); ++m) graph.SetBitmapVisible(std::to_string(m), on);
    PlaceReadMarkers();
    graph.RedrawAll();
}

void CFrmStatus::OnSampleCheck() {
    CCurvexgraphctrl1& graph = lidPane_->graph;
    graph.SetGraphVisible("calc", lidPane_->sampleCheck->isChecked());
    PlaceReadMarkers();
    graph.RedrawAll();
}

void CFrmStatus::OnLidCheck() {
    CCurvexgraphctrl1& graph = lidPane_->graph;
    graph.SetGraphVisible("lid", lidPane_->lidCheck->isChecked());
    graph.RedrawAll();
}

void CFrmStatus::LoadReadsIntoAlgorithms() {
    // A whole load: one well set per step that has reads, named by its position, with wells_ *
    // dyes entries of that many reads. Steps without reads get no set and a loaded count of 0.
    algsStale_ = false;
    loadedReads_.assign(plateReadSteps_.size(), 0);
    // Without reads the load stops here, leaving every loaded count at 0 and minimum_ and maximum_
    // as they were.
    if (plateReadSteps_.empty() || !run_.hasRun() || run_.getPlateReadCount() <= 0) return;
    PlateSet& plate = run_.getRun()->getConfig().plate();
    const size_t dyes = dyes_.size();
    std::vector<int> channel(dyes, -1);
    for (size_t j = 0; j < dyes; ++j) channel[j] = plate.findDye(dyes_[j]);
    const size_t steps = plateReadSteps_.size();
    minimum_.assign(dyes, std::vector<double>(steps, 99999.0));
    maximum_.assign(dyes, std::vector<double>(steps, -99999.0));
    algs_.RemoveAllWellSets();
    for (size_t k = 0; k < steps; ++k) {
        const int s = plateReadSteps_[k];
        const int reads = readsOfStep(s);
        if (reads <= 0) continue;
        loadedReads_[k] = reads;
        const std::string name = std::to_string(k);
        algs_.AddWellSet(name, wells_ * int(dyes), reads);
        algs_.SetActiveWellSet(name);
        for (int r = 0; r < reads; ++r) {
            for (int32_t i = 0; i < wells_; ++i) {
                for (size_t j = 0; j < dyes; ++j) {
                    if (slotOf(i, int(j)) == -1) {
                        // A dye without a slot in a well is no longer graphed there, so no curve
                        // or grid row is made for it.
                        if (j < graphed_.size() && size_t(i) < graphed_[j].size()) graphed_[j][size_t(i)] = false;
                        continue;
                    }
                    const int entry = wells_ * int(j) + i;
                    const double v = run_.getDataValue(s, channel[j], i, r);
                    algs_.SetActiveSetWellRead(entry, r, float(v));
                    const int kind = contentsOf(int(j), i);
                    if (kind >= 1 && kind <= 4) {
                        minimum_[j][k] = std::min(minimum_[j][k], v);
                        maximum_[j][k] = std::max(maximum_[j][k], v);
                    }
                    if (kvstatus::isSaturatedRead(v)) algs_.SetActiveSetPointSaturated(entry, r, true);
                }
            }
        }
    }
    // The current step's set is made active last, because the loop left the last loaded set
    // active.
    algs_.SetActiveWellSet(std::to_string(currentStep_));
}

void CFrmStatus::UpdateFluorescenceGraph(bool rebuild) {
    // With rebuild set, all curves are removed and every curve that should show is added again.
    // Otherwise only missing curves are added and unwanted ones removed. A curve shows when its
    // dye is graphed in the well, the dye is shown and the well is selected.
    if (plateReadSteps_.empty() || !dataPane_) return;
    CCurvexgraphctrl1& graph = dataPane_->graph;
    CWellmap& map = dataPane_->plate;
    graph.SetsupressOutput(true);
    if (rebuild) graph.RemoveAllGraphs();
    const int reads = currentStep_ >= 0 && size_t(currentStep_) < plateReadSteps_.size()
                          ? readsOfStep(plateReadSteps_[size_t(currentStep_)])
                          : 0;
    if (reads > 0) {
        EnsureAlgorithms();
        std::vector<bool> selected(size_t(wells_), false);
        for (int32_t w = 0; w < wells_; ++w) selected[size_t(w)] = map.Getselection(w);
        for (size_t j = 0; j < dyes_.size(); ++j) {
            for (int32_t i = 0; i < wells_; ++i) {
                const std::string key = kvstatus::curveKey(i, int(j));
                const bool exists = !rebuild && graph.GetGraphDataPtr(key) != 0;
                const bool show = graphed(int(j), i) && shown_[j] && selected[size_t(i)];
                if (exists && !show) graph.RemoveGraph(key);
                if (show && (!exists || rebuild)) {
                    if (!colours_.HasColor(i)) {
                        colours_.AssignColor(i);
                        map.SetSelectionColor(i, colours_.GetItemRGB(i));
                    }
                    const int entry = wells_ * int(j) + i;
                    // The curve reads its points through the algorithms entry's data pointer and
                    // shares a scale key with every curve of the same dye.
                    graph.AddGraph(key, colours_.GetItemRGB(i), reads, 1.0f, 1.0f, algs_.GetActiveSetDataPointer(entry));
                    graph.SetGraphToolTip(key, "Well: " + kvstatus::wellLabel(i, columns_) + "  Dye: " + dyes_[j]);
                    graph.SetGraphBase(key, 1.0f);
                    graph.SetGraphScaleKey(key, std::to_string(j));
                }
            }
        }
        // The cycle cursor is kept within the step's read count.
        if (graph.GetcurrentCycle() > float(reads)) graph.SetcurrentCycle(float(reads));
    }
    graph.SetsupressOutput(false);
    graph.RedrawAll();
}

void CFrmStatus::SnapCycle() {
    CCurvexgraphctrl1& graph = dataPane_->graph;
    // Rounds to the nearest whole cycle (3.6 becomes 4, 3.4 becomes 3), then repaints the wells
    // for that cycle.
    graph.SetcurrentCycle(float(int(graph.GetcurrentCycle() + 0.5f)));
    graph.RedrawAll();
    PaintWellSections();
}

void CFrmStatus::OnDyeShown(int dye, bool shown) {
    // A dye index out of range is ignored.
    if (dye < 0 || size_t(dye) >= shown_.size()) return;
    shown_[size_t(dye)] = shown;
    UpdateFluorescenceGraph(false);
    FillSampleGrid();
}

void registerStatusView() {
    setViewFactory(ViewStatus, [](int32_t) -> ShellView* { return new CFrmStatus; });
}
