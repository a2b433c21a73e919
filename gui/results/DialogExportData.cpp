/*
 * Runs the "Export Data to CSV" dialog. On each show it refuses to continue when there is no run
 * or analysis set; otherwise it fills the dye grid and the pie-section plate from the current
 * analysis set's plate. FillPlate records the section each dye occupies in each well, and hover
 * highlighting reads those sections back through SectionOf. Grid clicks toggle dyes and plate
 * clicks select wells. OnOK collects both selections and a file path, builds the optional trim
 * table and calls the run's CSV export, adding the file to recent documents on success.
 */
#include "gui/results/DialogExportData.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/QuantDye.h"
#include "analysis/Quantitation.h"
#include "core/CProtocol.h"
#include "core/PlateSet.h"
#include "gui/documents/RecentDocuments.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "platform/Settings.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// Entries of the table of reads left blank: more than a plate of 1536 wells
// of 16 dyes over 256 steps is not a run.
constexpr uint64_t kMaxTrimEntries = 256ull * 16ull * 1536ull;

template <class W>
W* placed(W* widget, int id, const QRect& rect) {
    // An id of 0 leaves the widget without a control id, as for the plain labels.
    if (id) kvui::setControlId(widget, id);
    widget->setGeometry(rect);
    return widget;
}

}  // namespace

DialogExportData::DialogExportData(QWidget* parent) : ThemedPopupDialog(IDD, parent) {
    setWindowTitle(QStringLiteral("Export Data to CSV"));
    setFixedSize(dlu(0, 0, 372, 214).size());
    setMouseTracking(true);

    placed(new QLabel(QStringLiteral("Select Wells to Export"), this), 0, dlu(7, 7, 120, 9));
    auto* placeholder = placed(new QPushButton(QStringLiteral("Plate Placeholder"), this), IDC_PLACEHOLDER,
                               dlu(7, 18, 240, 160));
    // The hidden placeholder only supplies the rectangle that the plate widget is created in and
    // later fitted to.
    placeholder->hide();
    m_exportPlate.Create(this, placeholder->geometry());
    if (QWidget* w = m_exportPlate.widget()) kvui::setControlId(w, IDC_PLATE);

    placed(new QGroupBox(QStringLiteral("Sorting Options"), this), IDC_SORT_GROUP, dlu(254, 7, 111, 52));
    placed(new QRadioButton(QStringLiteral("Sort Row Major"), this), IDC_SORT_ROWS, dlu(260, 18, 100, 10));
    placed(new QRadioButton(QStringLiteral("Sort Column Major"), this), IDC_SORT_COLUMNS, dlu(260, 30, 100, 10));
    placed(new QCheckBox(QStringLiteral("Interleave Multiple Dyes"), this), IDC_INTERLEAVE, dlu(260, 43, 100, 10));
    placed(new QGroupBox(QStringLiteral("Data Export Options"), this), IDC_EXPORT_GROUP, dlu(254, 63, 111, 40));
    placed(new QCheckBox(QStringLiteral("Export Plate Setup"), this), IDC_PLATE_SETUP, dlu(260, 74, 100, 10));
    placed(new QCheckBox(QStringLiteral("Export Protocol Setup"), this), IDC_PROTOCOL_SETUP, dlu(260, 87, 100, 10));
    placed(new QLabel(this), IDC_STATIC_1467, dlu(254, 106, 111, 2));
    placed(new QLabel(QStringLiteral("Dyes to Export"), this), 0, dlu(254, 110, 111, 9));
    m_dyeGrid = placed(new GridCtrl(this), IDC_DYE_GRID, dlu(254, 121, 111, 57));
    m_dyeGrid->SetEditable(false);
    m_dyeGrid->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_CLICK) OnGridClick(n.row);
        else if (n.code == NM_HOVER) OnGridHover(n.row);
    };

    auto* ok = placed(new QPushButton(QStringLiteral("OK"), this), 1, dlu(254, 192, 50, 14));
    auto* cancel = placed(new QPushButton(QStringLiteral("Cancel"), this), 2, dlu(315, 192, 50, 14));
    // With auto-default off, Enter does not press either button merely because it has focus.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

DialogExportData::~DialogExportData() { m_exportPlate.Destroy(); }

bool DialogExportData::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    // Raised so the plate draws above the placeholder and the other controls created before it.
    if (QWidget* w = m_exportPlate.widget()) w->raise();
    return true;
}

void DialogExportData::showEvent(QShowEvent* event) {
    ThemedPopupDialog::showEvent(event);
    // Runs on every show, so the plate and dye list are refilled from the slot each time the
    // dialog appears.
    OnShowWindow();
}

void DialogExportData::mouseMoveEvent(QMouseEvent* event) {
    ThemedPopupDialog::mouseMoveEvent(event);
    OnMouseMove();
}

QAbstractButton* DialogExportData::button(int id) const { return kvui::findControl<QAbstractButton>(this, id); }

void DialogExportData::OnShowWindow() {
    InstrumentSlot& slot = curSlot();
    const char* refusal = !slot.run.hasRun()                ? "There is no data file loaded."
                          : !slot.currentAnalysisSet ? "There is no wellset to load."
                                                            : nullptr;
    if (refusal) {
        MessageBoxf("%s", refusal);
        // When the dialog is already visible, closing is posted to the event loop so it happens
        // after the show handling returns; otherwise it ends at once.
        if (isVisible())
            QMetaObject::invokeMethod(this, [this] { done(kvui::DialogRejected); }, Qt::QueuedConnection);
        else
            done(kvui::DialogRejected);
        return;
    }
    InitDyeGrid();
    FillPlate(slot.currentAnalysisSet->getPlateSet());

    // Sorting and interleave options are reset on every show; the set-up check boxes are not
    // touched.
    button(IDC_SORT_ROWS)->setChecked(true);
    button(IDC_INTERLEAVE)->setChecked(true);
    button(IDC_SORT_COLUMNS)->setChecked(false);

    const PlateSet& plate = slot.currentAnalysisSet->getPlateSet();
    std::vector<std::string> names;
    for (int d = 0; d < plate.getDyeCount(); ++d) names.push_back(plate.getDyeName(d));
    std::sort(names.begin(), names.end());
    std::vector<DyeRow> rows;
    for (const std::string& n : names) rows.push_back({n, false});
    std::vector<DyeRow> shown = m_dyeRows;
    for (DyeRow& r : shown) r.selected = false;
    // Rows are replaced only on the first show or when the sorted dye names change. For example,
    // stored rows {FAM selected, VIC} against plate dyes {VIC, FAM} sort to {FAM, VIC}, compare
    // equal once the selection is cleared, and keep FAM selected.
    if (!m_shown || shown != rows) {
        ShowDyeRows(rows);
        SetDyeRows(rows);
    }
    m_shown = true;
}

void DialogExportData::InitDyeGrid() {
    m_dyeGrid->SetColumnCount(1);
    m_dyeGrid->SetColumnWidth(0, 30);
    m_dyeGrid->ExpandColumnsToFit();
    ShowDyeRows(m_dyeRows);
}

void DialogExportData::ShowDyeRows(const std::vector<DyeRow>& rows) {
    // Redraw is held off while rows are rewritten, then the single column is stretched to fill the
    // grid.
    m_dyeGrid->SetRedraw(false);
    m_dyeGrid->SetRowCount(int(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = int(r);
        m_dyeGrid->SetItemText(row, 0, rows[r].name);
        m_dyeGrid->SetItemBkColour(row, 0, rows[r].selected ? QColor(0, 0, 200) : QColor(Qt::white));
        m_dyeGrid->SetItemFgColour(row, 0, rows[r].selected ? QColor(Qt::white) : QColor(Qt::black));
    }
    m_dyeGrid->SetRedraw(true);
    m_dyeGrid->ExpandColumnsToFit();
}

void DialogExportData::FillPlate(const PlateSet& plate) {
    m_plateDyeCount = plate.getDyeCount();
    m_plateWellCount = plate.getWellCount();
    const int rows = plate.getRows(), columns = plate.getColumns();
    // The plate is refitted to the placeholder only when its row or column count changes.
    if (m_exportPlate.Getrows() != rows || m_exportPlate.Getcolumns() != columns) {
        QWidget* placeholder = kvui::findControl<QWidget>(this, IDC_PLACEHOLDER);
        if (QWidget* w = m_exportPlate.widget(); w && placeholder)
            w->setGeometry(FitGridRect(placeholder->geometry(), rows, columns, true, true));
        m_exportPlate.Setrows(rows);
        m_exportPlate.Setcolumns(columns);
    }

    std::vector<std::string> names;
    for (int d = 0; d < plate.getDyeCount(); ++d) names.push_back(plate.getDyeName(d));
    // Sorted the same way as the dye rows in OnShowWindow, so grid row d and m_sectionOf[d] refer
    // to the same dye.
    std::sort(names.begin(), names.end());

    // Sections: the run's colours with fixed sections (the plate's dyes when
    // the run has no colours), else the run's dyes.
    CoreInterface& run = curSlot().run;
    bool fixed = false;
    // getBool succeeds only when the preference is stored, so an unset preference means the run's
    // dye count is used.
    const bool fixedSections = theSlotTable().preferences.getBool(kPrefFixedWellSections, fixed) && fixed;
    int n = run.getDyeCount();
    if (fixedSections) {
        n = run.getColorCount();
        if (n == 0) n = plate.getDyeCount();
    }
    // At least one section, even when every count is 0.
    m_sections = std::max(1, n);
    m_exportPlate.SetNumWellSections(m_sections);

    // Every dye-and-well entry starts at -1, which SectionOf also returns for a well where that
    // dye has no section.
    m_sectionOf.assign(names.size(), std::vector<int>(size_t(std::max(0, m_plateWellCount)), -1));
    for (int w = 0; w < m_plateWellCount; ++w) {
        for (int k = 0; k < m_sections; ++k) m_exportPlate.SetWellSectionColor(w, k, kWhite);
        int found = 0;
        for (size_t d = 0; d < names.size(); ++d) {
            const DyeWellTable* table = plate.findTable(names[d]);
            // A missing table, or a well beyond the table's cells, gives kind 0.
            const int kind = table && w < table->cellCount() ? int(table->at(w).contents) : 0;
            if (kind == DyeWell::Empty) continue;
            // With fixed sections, dyes fill consecutive slots in the order they are found in the
            // well; otherwise each dye keeps the slot of its sorted index.
            const int slot = fixedSections ? found : int(d);
            ++found;
            // The slot is shifted back by one. With 3 sections, slot 0 goes to section 2, slot 1
            // to section 0 and slot 2 to section 1.
            const int section = (slot + m_sections - 1) % m_sections;
            m_sectionOf[d][size_t(w)] = section;
            m_exportPlate.SetWellSectionColor(w, section, GetContentCOlor1(kind));
        }
        m_exportPlate.SetSelectionColor(w, 0);
        // A well with no dye is drawn as one section and cannot be selected; every well starts
        // unselected.
        if (found == 0) m_exportPlate.SetNumSingleWellSections(w, 1);
        m_exportPlate.Setselectable(w, found > 0);
        m_exportPlate.Setselection(w, false);
    }
    m_exportPlate.TriggerPaint();
}

int DialogExportData::SectionOf(int dye, int well) const {
    if (dye < 0 || size_t(dye) >= m_sectionOf.size()) return -1;
    const std::vector<int>& wells = m_sectionOf[size_t(dye)];
    return well >= 0 && size_t(well) < wells.size() ? wells[size_t(well)] : -1;
}

void DialogExportData::OnGridClick(int row) {
    // Rows outside the list, including -1, are ignored.
    if (row < 0 || size_t(row) >= m_dyeRows.size()) return;
    m_dyeRows[size_t(row)].selected = !m_dyeRows[size_t(row)].selected;
    ShowDyeRows(m_dyeRows);
    m_exportPlate.TriggerPaint();
}

void DialogExportData::OnGridHover(int row) {
    // Highlights are cleared first, so a row with no dye (SectionOf returns -1) leaves nothing
    // highlighted.
    m_exportPlate.ResetAllWellHighlights();
    for (int w = 0; w < m_plateWellCount; ++w) {
        const int section = SectionOf(row, w);
        if (section >= 0) m_exportPlate.SetWellHighlight(w, section, true);
    }
    m_exportPlate.TriggerPaint();
}

void DialogExportData::OnMouseMove() {
    // Any mouse movement over the dialog itself clears the plate's highlighted pie section.
    m_exportPlate.SethighlightedPieSection(-1);
    m_exportPlate.TriggerPaint();
}

bool DialogExportData::BuildTrimTable(AnalSet* set, const std::vector<std::string>& dyes,
                                      MultiArray<float>& table) const {
    InstrumentSlot& slot = curSlot();
    // Without the quantitation window or a run there is no table, and the export gets a null
    // pointer.
    if (!slot.quantView || !slot.run.hasRun()) return false;
    CRun* run = slot.run.getRun();
    const int steps = std::max(0, int(run->getRunData().getReadCount()));
    const int dyeCount = std::max(0, m_plateDyeCount), wells = std::max(0, m_plateWellCount);
    // Multiplied in 64 bits, so three large ints cannot overflow before the limit check.
    if (uint64_t(steps) * uint64_t(dyeCount) * uint64_t(wells) > kMaxTrimEntries) return false;
    // Filled in a table of its exact size, then handed over as the writer takes it.
    std::vector<float> entries(size_t(steps) * size_t(dyeCount) * size_t(wells), 0.0f);
    auto entry = [&](int s, size_t i, int w) -> float& {
        // Layout is [step][dye][well]. With 2 dyes and 96 wells, entry(3, 1, 5) is (3·2+1)·96+5 =
        // 677.
        return entries[(size_t(s) * size_t(dyeCount) + i) * size_t(wells) + size_t(w)];
    };
    // Only plate-read steps below the table's step count have entries.
    for (const int s : run->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead)) {
        if (s < 0 || s >= steps) continue;
        const Quantitation* q = set->getQuantitation(s);
        // Steps without a quantitation, or whose quantitation does not trim pre-amp data, keep
        // zeros.
        if (!q || !q->getPrefs().getTrimPreAmpData()) continue;
        const double t = double(q->getPrefs().getTrimCycles());
        for (size_t i = 0; i < dyes.size() && int(i) < dyeCount; ++i) {
            const QuantDye* dye = q->getDye(dyes[i]);
            for (int w = 0; w < wells; ++w) {
                double v = 0.0;
                // v is the well's C(t) when it is valid and 0 otherwise. When v is not negative
                // the entry is v minus the trim cycles; for example, a C(t) of 25.4 with 5 trim
                // cycles gives 20.4.
                if (dye && w < dye->getWellCount() && dye->getCt(w).valid) v = dye->getCt(w).value;
                entry(s, i, w) = v >= 0.0 ? float(v - t) : 0.0f;
            }
        }
    }
    // A failed create means no table is passed to the export.
    if (!table.create({uint32_t(steps), uint32_t(dyeCount), uint32_t(wells)})) return false;
    if (!entries.empty() && !table.empty()) std::copy(entries.begin(), entries.end(), table.data());
    return true;
}

void DialogExportData::OnOK() {
    std::vector<std::string> dyes;
    for (const DyeRow& r : m_dyeRows)
        if (r.selected) dyes.push_back(r.name);
    // Each refusal here returns without closing, so the user can fix the selection.
    if (dyes.empty()) {
        MessageBoxf("No data is selected to be dumped.");
        return;
    }
    // One entry per plate well, true where the plate shows the well selected.
    std::vector<bool> mask(size_t(std::max(0, m_plateWellCount)), false);
    bool any = false;
    for (int w = 0; w < m_plateWellCount; ++w) {
        mask[size_t(w)] = m_exportPlate.Getselection(w);
        any = any || mask[size_t(w)];
    }
    if (!any) {
        MessageBoxf("No wells are selected.");
        return;
    }

    kvui::FileDialogRequest request;
    request.kind = kvui::FileDialogRequest::Save;
    request.defaultExtension = ".csv";
    // Pairs of a description and a pattern, separated by '|'.
    request.filter = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||";
    request.initialFolder = kvplat::appDir() + "/data";
    request.title = "Please choose an output CSV file name...";
    request.overwritePrompt = true;
    request.owner = this;
    const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
    if (!answer.ok) return;

    InstrumentSlot& slot = curSlot();
    AnalSet* set = slot.currentAnalysisSet;
    bool written = false;
    if (slot.run.hasRun() && set) {
        MultiArray<float> trim;
        const bool trimmed = BuildTrimTable(set, dyes, trim);
        // The "Sort Column Major" button is not read; sorting is column-major exactly when "Sort
        // Row Major" is unchecked.
        written = slot.run.getRun()->exportCsv(answer.path.c_str(), mask, dyes, button(IDC_SORT_ROWS)->isChecked(),
                                               button(IDC_INTERLEAVE)->isChecked(),
                                               button(IDC_PLATE_SETUP)->isChecked(),
                                               button(IDC_PROTOCOL_SETUP)->isChecked(), trimmed ? &trim : nullptr,
                                               set);
    }
    if (!written) {
        MessageBoxf("Dumping the data to \"%s\" failed for an unknown reason.", answer.path.c_str());
        return;
    }
    // Only a successful write is recorded and closes the dialog.
    kvdocs::addRecentDocument(answer.path, "text/csv");
    accept();
}

int ExportDataToCsv(QWidget* parent) {
    // Checked before the dialog is built, so no dialog appears when there is no run.
    if (!curSlot().run.hasRun()) {
        MessageBoxf("No data file is loaded so no data can be exported to CSV.");
        return -1;
    }
    DialogExportData dialog(parent);
    return dialog.DoModal();
}
