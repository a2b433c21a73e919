#include "gui/results/DialogQuantGraphs.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/DialogQuantOpts1.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// The graph control's CycleChanged event.
constexpr int kCycleChangedEvent = 2;

template <class W>
W* place(DialogQuantGraphs* pane, W* w, int id, int x, int y, int width, int height) {
    if (id >= 0) kvui::setControlId(w, id);
    w->setGeometry(pane->dlu(x, y, width, height));
    return w;
}

}  // namespace

DialogQuantGraphs::DialogQuantGraphs(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    place(this, new QGroupBox("!Plate", this), 1119, 4, 3, 214, 170);
    m_platePlaceholder = place(this, new QGroupBox("Plate Placeholder", this), 1583, 9, 11, 203, 138);
    m_platePlaceholder->hide();
    place(this, new QLabel("!Dye", this), 1208, 6, 157, 26, 8);
    m_dyeCombo = place(this, new QComboBox(this), 1507, 33, 155, 40, 12);
    place(this, new QLabel("!Step", this), 1205, 90, 157, 26, 8);
    m_stepEdit = place(this, new CNumericEdit(this), 1123, 116, 155, 20, 12);
    place(this, new QLabel("!Cycle", this), 1207, 151, 157, 30, 8);
    m_cycleEdit = place(this, new CNumericEdit(this), 1126, 181, 155, 20, 12);
    place(this, new QGroupBox("!Graphed Samples", this), 1214, 221, 3, 228, 170);
    place(this, new QLabel("!Group", this), -1, 223, 16, 36, 8);
    m_groupCombo = place(this, new QComboBox(this), 1537, 260, 14, 68, 12);
    m_wellsRadio = place(this, new QRadioButton("Wells", this), 1535, 379, 16, 34, 10);
    m_setsRadio = place(this, new QRadioButton("Sets", this), 1536, 413, 16, 34, 10);
    m_wellList = place(this, new GridCtrl(this), 1534, 225, 31, 220, 136);
    m_setList = place(this, new GridCtrl(this), 1533, 225, 31, 220, 136);
    m_setList->hide();
    m_optsPlaceholder = place(this, new QGroupBox("Placeholder", this), 1254, 453, 3, 148, 170);
    place(this, new QGroupBox("!Data and Standards", this), 1061, 4, 177, 597, 204);
    m_allDyes = place(this, new QCheckBox("All Dyes", this), 1303, 53, 190, 56, 10);
    m_logScale = place(this, new QCheckBox("Log Scale", this), 1301, 113, 190, 54, 10);
    m_autoScale = place(this, new QCheckBox("Auto Scale", this), 1302, 169, 190, 56, 10);
    place(this, new QLabel("Smooth:", this), 1396, 231, 191, 28, 8);
    m_smoothSlider = place(this, new QSlider(Qt::Horizontal, this), 1392, 259, 190, 60, 10);
    place(this, new QLabel(" y=mx+b", this), 1300, 329, 191, 133, 12);
    m_useReplicates = place(this, new QCheckBox("Use Replicates", this), 1304, 463, 191, 62, 10);
    m_selectedWells = place(this, new QCheckBox("Selected Wells", this), 1299, 527, 191, 64, 10);

    QObject::connect(m_dyeCombo, qOverload<int>(&QComboBox::activated), [this](int index) {
        if (m_owner) m_owner->OnDyeSelected(index);
    });
    QObject::connect(m_allDyes, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetAllDyes(on);
    });
    QObject::connect(m_logScale, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetLogScale(on);
    });
    QObject::connect(m_autoScale, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetAutoScale(on);
    });
    QObject::connect(m_useReplicates, &QCheckBox::clicked, [this]() {
        if (m_owner) m_owner->ApplyUseReplicates();
    });
    QObject::connect(m_wellsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->ShowWellsMode();
    });
    QObject::connect(m_setsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->ShowSetsMode();
    });
    QObject::connect(m_smoothSlider, &QSlider::sliderReleased, [this]() {
        if (m_owner) m_owner->SetSmoothWidth(GetSmoothing());
    });
    QObject::connect(m_stepEdit, &QLineEdit::textChanged, [this]() { OnStepChange(); });
    QObject::connect(m_cycleEdit, &QLineEdit::textChanged, [this]() { OnCycleChange(); });
}

DialogQuantGraphs::~DialogQuantGraphs() = default;

void DialogQuantGraphs::SetOwner(CFrmQuant* owner) {
    m_owner = owner;
    if (m_opts1) m_opts1->SetOwner(owner);
}

bool DialogQuantGraphs::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    m_stepEdit->SetDigits(2);
    m_stepEdit->SetDecimals(0);
    m_cycleEdit->SetDigits(3);
    m_cycleEdit->SetDecimals(0);
    m_cycleEdit->SetRange(-1, -1);
    m_plateCtl.Create(this, dlu(8, 12, 203, 135));
    if (QWidget* w = m_plateCtl.widget()) kvui::setControlId(w, 1030);
    m_ampGraphCtl.Create(this, dlu(54, 205, 255, 160));
    if (QWidget* w = m_ampGraphCtl.widget()) kvui::setControlId(w, 1002);
    m_stdGraphCtl.Create(this, dlu(335, 205, 255, 160));
    if (QWidget* w = m_stdGraphCtl.widget()) kvui::setControlId(w, 1079);
    m_ampGraphCtl.OnEvent(kCycleChangedEvent, [this]() {
        if (m_owner) m_owner->OnCycleCursorMoved(m_ampGraphCtl.GetcurrentCycle());
    });

    m_opts1 = new DialogQuantOpts1(this);
    m_opts1->move(m_optsPlaceholder->geometry().topLeft());
    m_opts1->SetOwner(m_owner);
    m_opts1->InitDialog();
    m_optsPlaceholder->hide();
    m_opts1->show();
    // Only the left part of the options pane lies inside the pane.
    m_opts1->resize(std::min(m_opts1->width(), width() - m_opts1->x()), m_opts1->height());
    return true;
}

void DialogQuantGraphs::SetStep(int s) {
    m_settingStep = true;
    m_stepEdit->SetValue(s + 1);
    m_settingStep = false;
}

int DialogQuantGraphs::GetStep() const { return int(std::lround(m_stepEdit->GetValue())) - 1; }

void DialogQuantGraphs::SetCycle(int c) {
    m_settingCycle = true;
    m_cycleEdit->SetValue(c + 1);
    m_cycleEdit->update();
    m_settingCycle = false;
}

int DialogQuantGraphs::GetCycle() const { return int(std::lround(m_cycleEdit->GetValue())) - 1; }

void DialogQuantGraphs::SetCycleRange(int count) { m_cycleEdit->SetRange(1, count); }

int DialogQuantGraphs::GetDyeIndex() const { return m_dyeCombo->currentIndex(); }

void DialogQuantGraphs::SetSmoothing(float v) {
    if (!m_owner) return;
    const float lo = m_owner->m_smoothRange[0], hi = m_owner->m_smoothRange[1];
    if (hi == lo) return;
    v = std::clamp(v, lo, hi);
    auto position = [&](const QSlider* s) {
        return int(std::lround(s->minimum() + double(v - lo) / (hi - lo) * (s->maximum() - s->minimum())));
    };
    m_smoothSlider->setValue(position(m_smoothSlider));
    if (m_opts1) m_opts1->m_smoothWidth->setValue(position(m_opts1->m_smoothWidth));
}

float DialogQuantGraphs::GetSmoothing() const {
    if (!m_owner) return 0.0f;
    const float lo = m_owner->m_smoothRange[0], hi = m_owner->m_smoothRange[1];
    const int rmin = m_smoothSlider->minimum(), rmax = m_smoothSlider->maximum();
    if (rmax == rmin) return lo;
    return float(lo + double(m_smoothSlider->value() - rmin) / (rmax - rmin) * (hi - lo));
}

void DialogQuantGraphs::OnStepChange() {
    if (m_settingStep || !m_owner || !m_owner->HasResults()) return;
    if (!m_readStepList.empty())
        m_stepEdit->SetRange(m_readStepList.front() + 1, m_readStepList.back() + 1);
    if (!m_stepEdit->valid() || m_stepEdit->text().isEmpty()) return;
    const int value = int(std::lround(m_stepEdit->GetValue()));
    const auto it = std::find(m_readStepList.begin(), m_readStepList.end(), value - 1);
    if (it == m_readStepList.end()) {
        m_stepEdit->SetRange(0, -1);
        return;
    }
    m_lastStep = value;
    m_owner->m_opts.step = int(it - m_readStepList.begin());
    m_owner->Recalculate();
}

void DialogQuantGraphs::OnCycleChange() {
    if (m_settingCycle || !m_owner || !m_owner->HasResults()) return;
    if (!m_cycleEdit->valid() || m_cycleEdit->text().isEmpty()) return;
    m_lastCycle = int(std::lround(m_cycleEdit->GetValue()));
    m_owner->m_opts.cycle = m_lastCycle - 1;
    m_owner->Recalculate();
}
