#include "gui/results/DialogMCPanes.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "gui/results/CFrmMC.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

namespace {

template <class Pane, class W>
W* place(Pane* pane, W* w, int id, int x, int y, int width, int height) {
    if (id >= 0) kvui::setControlId(w, id);
    w->setGeometry(pane->dlu(x, y, width, height));
    return w;
}

}  // namespace

// ---- the options pane

DialogMCOpts1::DialogMCOpts1(QWidget* parent) : ThemedChildDialog(kDialogId, parent) {
    resize(dlu(0, 0, 150, 162).size());
    place(this, new QGroupBox("!Options", this), 1348, 0, 0, 148, 90);
    m_blanks = place(this, new QCheckBox("Subtract Blanks", this), 1256, 3, 10, 65, 10);
    m_baseline = place(this, new QCheckBox("Subtract Baseline", this), 1349, 3, 22, 74, 10);
    m_rangeMin = place(this, new QRadioButton("Minimum Over Temperature Range", this), 1265, 17, 33, 126, 10);
    m_rangeAvg = place(this, new QRadioButton("Average Over Temperature Range", this), 1267, 17, 43, 125, 10);
    m_globalMin = place(this, new QRadioButton("Global Minimum", this), 1263, 17, 54, 65, 10);
    place(this, new QGroupBox(this), -1, 4, 63, 140, 23);
    place(this, new QLabel("!Temp Range", this), 1330, 6, 72, 56, 10);
    m_rangeFirst = place(this, new CNumericEdit(this), 1269, 63, 70, 21, 12);
    m_rangeFirstSpin = place(this, new QScrollBar(Qt::Vertical, this), 1351, 84, 70, 12, 12);
    place(this, new QLabel("To", this), -1, 97, 72, 9, 10);
    m_rangeLast = place(this, new CNumericEdit(this), 1271, 107, 70, 21, 12);
    m_rangeLastSpin = place(this, new QScrollBar(Qt::Vertical, this), 1352, 128, 70, 12, 12);
    place(this, new QGroupBox("!Display", this), -1, 0, 91, 148, 37);
    m_intensity = place(this, new QRadioButton("Intensity", this), 1018, 4, 102, 42, 10);
    m_derivative = place(this, new QRadioButton("-dI / dT", this), 1041, 55, 102, 40, 10);
    m_both = place(this, new QRadioButton("Both", this), 1048, 107, 102, 31, 10);
    m_relative = place(this, new QCheckBox("Show Relative Intensities", this), 1050, 4, 115, 95, 10);
    place(this, new QGroupBox("!Peak Location Boundaries", this), -1, 0, 130, 148, 31);
    place(this, new QLabel("!Left", this), -1, 3, 144, 29, 10);
    m_leftBound = place(this, new CNumericEdit(this), 1056, 36, 142, 23, 12);
    m_leftSpin = place(this, new QScrollBar(Qt::Vertical, this), 1081, 59, 142, 12, 12);
    place(this, new QLabel("!Right", this), -1, 72, 144, 28, 10);
    m_rightBound = place(this, new CNumericEdit(this), 1075, 105, 142, 23, 12);
    m_rightSpin = place(this, new QScrollBar(Qt::Vertical, this), 1090, 128, 142, 12, 12);

    // Two radio groups: the baseline method and the display mode.
    auto* methods = new QButtonGroup(this);
    for (QRadioButton* r : {m_rangeMin, m_rangeAvg, m_globalMin}) methods->addButton(r);
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* r : {m_intensity, m_derivative, m_both}) modes->addButton(r);

    auto act = [this](const std::function<void(CFrmMC&)>& f) {
        if (m_updating || !m_owner) return;
        f(*m_owner);
        m_owner->Recalculate();
    };
    QObject::connect(m_blanks, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetSubtractBlanks(on); }); });
    QObject::connect(m_baseline, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetSubtractBaseline(on); }); });
    const std::pair<QRadioButton*, int> methodOf[] = {{m_rangeMin, 2}, {m_rangeAvg, 1}, {m_globalMin, 3}};
    for (auto [radio, method] : methodOf)
        QObject::connect(radio, &QRadioButton::clicked, [act, m = method]() { act([m](CFrmMC& w) { w.m_view.SetBaselineMethod(m); }); });
    const std::pair<QRadioButton*, int> modeOf[] = {{m_intensity, 1}, {m_derivative, 2}, {m_both, 3}};
    for (auto [radio, mode] : modeOf)
        QObject::connect(radio, &QRadioButton::clicked, [act, m = mode]() { act([m](CFrmMC& w) { w.m_view.SetGraphMode(m); }); });
    QObject::connect(m_relative, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetRelativeIntensities(on); }); });
}

// ---- the graphs pane

DialogMCGraphs::DialogMCGraphs(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    place(this, new QGroupBox("!Plate", this), 1119, 4, 3, 214, 162);
    m_platePlaceholder = place(this, new QGroupBox("Plate Placeholder", this), 1584, 9, 11, 203, 132);
    m_platePlaceholder->hide();
    place(this, new QLabel("!Dye", this), 1208, 6, 150, 22, 10);
    m_dyeCombo = place(this, new QComboBox(this), 1509, 33, 148, 40, 12);
    m_dyeSpin = place(this, new QScrollBar(Qt::Vertical, this), 1222, 73, 148, 12, 12);
    place(this, new QLabel("!Temp", this), -1, 88, 150, 30, 10);
    m_cursorBar = place(this, new QScrollBar(Qt::Horizontal, this), 1102, 123, 148, 66, 12);
    m_cursorEdit = place(this, new CNumericEdit(this), 1096, 189, 148, 24, 13);
    place(this, new QGroupBox("!Graphed Samples", this), 1214, 221, 3, 228, 162);
    place(this, new QLabel("!Group", this), -1, 223, 16, 32, 10);
    m_groupCombo = place(this, new QComboBox(this), 1544, 260, 14, 68, 12);
    m_manage = place(this, new QPushButton("Manage...", this), 1543, 331, 14, 43, 12);
    m_wellsRadio = place(this, new QRadioButton("Wells", this), 1542, 379, 16, 31, 10);
    m_setsRadio = place(this, new QRadioButton("Sets", this), 1541, 413, 16, 30, 10);
    m_wellList = place(this, new GridCtrl(this), 1540, 225, 32, 220, 128);
    m_setList = place(this, new GridCtrl(this), 1539, 225, 32, 220, 128);
    m_setList->hide();
    m_wellList->SetEditable(false);
    m_setList->SetEditable(false);
    m_optsPlaceholder = place(this, new QGroupBox("Placeholder", this), 1276, 453, 3, 148, 161);
    place(this, new QLabel("Step", this), 1205, 476, 152, 16, 11)->hide();
    m_stepEdit = place(this, new CNumericEdit(this), 1123, 518, 148, 18, 14);
    m_stepEdit->setReadOnly(true);
    m_stepEdit->hide();
    place(this, new QGroupBox("!Melting Curve Graph", this), 1061, 4, 166, 597, 215);
    place(this, new QLabel("!Smooth", this), 1332, 433, 174, 80, 10);
    m_smoothSlider = place(this, new QSlider(Qt::Horizontal, this), 1331, 520, 171, 75, 12);
    m_zoomY = place(this, new QSlider(Qt::Vertical, this), 1025, 13, 191, 13, 60);
    place(this, new QLabel("Y", this), -1, 15, 252, 10, 9);
    m_zoomX = place(this, new QSlider(Qt::Vertical, this), 1020, 13, 268, 13, 60);
    place(this, new QLabel("X", this), -1, 15, 329, 10, 9);
    m_scrollY = place(this, new QScrollBar(Qt::Vertical, this), 1010, 29, 188, 8, 170);
    m_scrollX = place(this, new QScrollBar(Qt::Horizontal, this), 1006, 37, 367, 558, 8);

    QObject::connect(m_dyeCombo, qOverload<int>(&QComboBox::activated), [this](int) {
        if (!m_updating && m_owner) m_owner->OnDyeChanged();
    });
    QObject::connect(m_groupCombo, qOverload<int>(&QComboBox::activated), [this](int) {
        if (!m_updating && m_owner) m_owner->OnGroupChanged();
    });
    QObject::connect(m_manage, &QPushButton::clicked, [this]() {
        if (m_owner) m_owner->OnManageWellGroups();
    });
}

DialogMCGraphs::~DialogMCGraphs() {
    delete m_optsPane;
    m_optsPane = nullptr;
}

void DialogMCGraphs::SetOwner(CFrmMC* owner) {
    m_owner = owner;
    if (m_optsPane) m_optsPane->SetOwner(owner);
}

bool DialogMCGraphs::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    m_optsPane = new DialogMCOpts1(this);
    m_optsPane->SetOwner(m_owner);
    m_optsPane->InitDialog();
    m_optsPlaceholder->hide();
    m_optsPane->move(m_optsPlaceholder->geometry().topLeft());
    m_optsPane->raise();
    m_optsPane->show();
    m_cursorEdit->SetDigits(2);
    m_cursorEdit->SetDecimals(1);
    m_cursorEdit->SetGridCheck(true);
    m_stepEdit->SetDigits(2);
    m_stepEdit->SetDecimals(0);
    m_plateCtl.Create(this, dlu(8, 12, 203, 132));
    if (QWidget* w = m_plateCtl.widget()) kvui::setControlId(w, 1030);
    m_graphCtl.Create(this, dlu(37, 188, 558, 178));
    if (QWidget* w = m_graphCtl.widget()) kvui::setControlId(w, 1002);
    return true;
}

// ---- the output pane

DialogMCOutput::DialogMCOutput(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    m_showAll = place(this, new QRadioButton("Show All Wells and Sets", this), 1547, 5, 8, 95, 10);
    m_showSelected = place(this, new QRadioButton("Show Selected Only", this), 1546, 105, 8, 81, 10);
    m_copy = place(this, new QPushButton("Copy to Clipboard", this), 1297, 522, 5, 80, 18);
    place(this, new QGroupBox("!Sets", this), -1, 4, 24, 598, 97);
    m_setGrid = place(this, new GridCtrl(this), 1499, 8, 34, 590, 82);
    place(this, new QGroupBox("!Wells", this), -1, 4, 123, 598, 258);
    m_wellGrid = place(this, new GridCtrl(this), 1545, 8, 136, 590, 238);
    m_setGrid->SetEditable(false);
    m_wellGrid->SetEditable(false);

    QObject::connect(m_copy, &QPushButton::clicked, [this]() { OnCopyToClipboard(); });
    for (QRadioButton* r : {m_showAll, m_showSelected})
        QObject::connect(r, &QRadioButton::clicked, [this]() {
            if (m_owner) m_owner->UpdateResultTables();
        });
    m_setGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnSetGridHeaderClick(n.row, n.column);
    };
    m_wellGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnWellGridHeaderClick(n.row, n.column);
    };
}

std::string DialogMCOutput::CopyText() const {
    static const char* const headings[12] = {"Well / Set",          "Dye",
                                             "Content",             "Description",
                                             "FWHM",                "(-dI/dT max)",
                                             "Tm (-dI/dT max)",     "Avg Tm (-dI/dT max)",
                                             "Max Tm (-dI/dT max)", "Min Tm (-dI/dT max)",
                                             "SD Tm (-dI/dT max)",  "Wellset Type"};
    const std::string eol = "\r\n";
    std::string text;
    for (const char* h : headings) text += std::string(h) + "\t";
    text += eol + eol;
    static const int setCells[12] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2};
    for (int r = 1; r < m_setGrid->GetRowCount(); ++r) {
        for (int c : setCells) text += m_setGrid->GetItemText(r, c) + "\t";
        text += eol;
    }
    text += eol;
    for (int r = 1; r < m_wellGrid->GetRowCount(); ++r) {
        for (int c = 0; c < 7; ++c) text += m_wellGrid->GetItemText(r, c) + "\t";
        text += eol;
    }
    return text;
}

void DialogMCOutput::OnCopyToClipboard() {
    if (!CopyTextToClipboard(CopyText(), this)) MessageBoxf("Error copying the data to the clipboard.  Sorry.");
}
