/*
 * Builds the analysis window's main pane: frames, grids, combo boxes, radio buttons and buttons
 * placed in dialog units with their control ids, plus three hosted graph controls created later in
 * OnInitDialog. Button, combo, grid, graph and plate events are forwarded to the owning
 * CFrmAnalysis. Each forward checks m_owner when the event arrives, so nothing reaches an unset
 * owner. The pane itself keeps the bar graph's zoom slider and scroll bar in step with the bar
 * graph, in both directions, and routes grid notifications by control id.
 */
#include "gui/results/DialogAnalysisMain.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/ColorPicker.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include <functional>
#include <initializer_list>
#include <utility>

namespace {

// The graph control's events the pane forwards (dispatch ids).
enum CurvexEvent {
    kPlotPointSelected = 5,
    kPlotPointLClicked = 6,
    kAmpXChanged = 7,
    kScrollXChanged = 9,
    kEllipseCreated = 17,
    kEllipseDeleted = 18,
    kMouseOverEllipse = 19,
    kEllipseInfo = 20,
    kEllipseModified = 21,
    kPlotPointEnclosuresChanged = 22,
    kEllipseCreationCancelled = 23,
    kBarGraphSelected = 25,
    kEllipseSelected = 26,
};

// Labels are right-aligned and vertically centred unless right is false.
QLabel* label(DialogAnalysisMain* pane, const char* text, int id, int x, int y, int w, int h, bool right = true) {
    QLabel* l = placeControl(pane, new QLabel(text, pane), id, x, y, w, h);
    if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// A missing argument gives an empty string, 0.0 or 0 rather than failing.
std::string argString(const kvctl::Args& a, size_t i) {
    std::string s;
    if (i < a.size()) a[i].toString(s);
    return s;
}
float argFloat(const kvctl::Args& a, size_t i) {
    double d = 0.0;
    if (i < a.size()) a[i].toDouble(d);
    return float(d);
}
int argLong(const kvctl::Args& a, size_t i) {
    int32_t v = 0;
    if (i < a.size()) a[i].toLong(v);
    return int(v);
}

// The bar's maximum is the range's limit() rather than its maximum field, and the single step is
// always 1.
void applyRange(QAbstractSlider* bar, const ScrollRange& r, int position) {
    bar->setRange(r.minimum, r.limit());
    bar->setPageStep(r.page);
    bar->setSingleStep(1);
    bar->setValue(position);
}

}  // namespace

DialogAnalysisMain::DialogAnalysisMain(QWidget* parent)
    : ThemedDialog(kDialogId, parent, kBackground), m_scrollRange(standardScrollBar()), m_zoomRange(standardSlider()) {
    // Sizes are in dialog units converted by dlu; the pane is 604 by 386 of them.
    resize(dlu(0, 0, 604, 386).size());
    // In template order; the hosted controls are made in OnInitDialog.
    m_graphTab = placeControl(this, new ThemedTabCtrl(this), 1610, 8, 168, 588, 209);
    m_setsBox = placeControl(this, new QGroupBox("!Sets", this), 1561, 262, 169, 330, 80);
    m_exprWellsBox = placeControl(this, new QGroupBox("!Wells", this), 1611, 262, 250, 330, 124);
    m_groupGrid = placeControl(this, new GridCtrl(this), 1551, 320, 176, 272, 65);
    m_ctRadio = placeControl(this, new QRadioButton("C(t)", this), 1328, 498, 127, 29, 10);
    m_endpointRadio = placeControl(this, new QRadioButton("Endpoint", this), 1329, 542, 127, 47, 10);
    m_groupsBox = placeControl(this, new QGroupBox("!Groups", this), 1562, 316, 166, 281, 80);
    m_deleteGroups = placeControl(this, new QPushButton("Delete Selected Groups", this), 1362, 248, 210, 64, 30);
    placeControl(this, new QGroupBox("!Plate", this), -1, 4, 3, 240, 155);
    placeControl(this, new QGroupBox("!Selected Wells", this), -1, 248, 3, 228, 155);
    placeControl(this, new QGroupBox("!Data Selection", this), -1, 480, 43, 121, 115);
    m_addGroup = placeControl(this, new QPushButton("Add Group", this), 1007, 248, 173, 64, 30);
    m_xAxis = placeControl(this, new QComboBox(this), 1461, 533, 77, 64, 12);
    m_yAxis = placeControl(this, new QComboBox(this), 1458, 533, 99, 64, 12);
    m_xLabel = label(this, "!X Axis", 1567, 482, 79, 46, 10);
    m_yLabel = label(this, "!Y Axis", 1568, 482, 101, 46, 10);
    m_step = placeControl(this, new QComboBox(this), 1462, 533, 55, 41, 12);
    label(this, "!Step", -1, 482, 57, 46, 10);
    m_wellList = placeControl(this, new GridCtrl(this), 1549, 253, 33, 217, 119);
    m_setList = placeControl(this, new GridCtrl(this), 1550, 253, 33, 217, 119);
    m_groupWells = placeControl(this, new GridCtrl(this), 1552, 246, 259, 346, 113);
    m_exprSets = placeControl(this, new GridCtrl(this), 1553, 267, 178, 321, 66);
    m_exprWells = placeControl(this, new GridCtrl(this), 1554, 267, 259, 321, 110);
    m_analysisSets = placeControl(this, new QComboBox(this), 1555, 284, 15, 68, 12);
    m_wellsRadio = placeControl(this, new QRadioButton("Wells", this), 1557, 404, 17, 31, 10);
    m_setsRadio = placeControl(this, new QRadioButton("Sets", this), 1558, 440, 17, 28, 10);
    label(this, "!Group", -1, 250, 17, 29, 10);
    m_manage = placeControl(this, new QPushButton("Manage...", this), 1556, 356, 15, 43, 12);
    placeControl(this, new QGroupBox("!Analysis Type", this), -1, 480, 3, 121, 36);
    m_analysisType = placeControl(this, new QComboBox(this), 1560, 507, 17, 71, 12);
    m_colorPicker = new CColorPicker(this);
    kvui::setControlId(m_colorPicker, 1410);
    // The picker is placed by its top-left corner only, because it sizes itself from its swatch
    // count.
    m_colorPicker->move(dlu(488, 17, 11, 9).topLeft());
    m_internalLabel = label(this, "!Internal Ctrl", 1569, 482, 119, 68, 10);
    m_groupByLabel = label(this, "!Group By", 1571, 482, 140, 46, 10);
    m_thenLabel = label(this, "Then:", 1572, 548, 29, 23, 12, false);
    // The Then: label and combo, the zoom slider, its label and the placeholder frame all start
    // hidden.
    m_thenLabel->hide();
    m_groupBy = placeControl(this, new QComboBox(this), 1563, 533, 138, 64, 12);
    m_then = placeControl(this, new QComboBox(this), 1564, 534, 38, 63, 12);
    m_then->hide();
    m_exprMethod = placeControl(this, new QComboBox(this), 1565, 533, 77, 64, 12);
    m_barZoom = placeControl(this, new QSlider(Qt::Vertical, this), 1581, 17, 303, 13, 61);
    m_barZoom->hide();
    m_barScroll = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1577, 26, 364, 233, 8);
    m_zoomLabel = label(this, "X", 1580, 21, 364, 10, 9, false);
    m_zoomLabel->hide();
    m_placeholder = placeControl(this, new QGroupBox("Placeholder", this), 1588, 8, 12, 231, 141);
    m_placeholder->hide();
    m_internalControl = label(this, "TET", 1596, 555, 119, 42, 10, false);
    m_calibrator = placeControl(this, new QComboBox(this), 1597, 533, 99, 64, 12);
    m_calibratorLabel = label(this, "!Calibrator", 1598, 482, 101, 46, 10);
    m_analysisLabel = label(this, "!Analysis", 1573, 482, 79, 46, 10);
    m_groupWellsBox = placeControl(this, new QGroupBox("!Wells", this), 1612, 241, 249, 356, 128);
    placeControl(this, new QGroupBox("!Data", this), 1061, 4, 159, 597, 223);
    // Two pairs of radio buttons, each exclusive on its own.
    for (auto pair : {std::pair<QRadioButton*, QRadioButton*>{m_ctRadio, m_endpointRadio}, {m_wellsRadio, m_setsRadio}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(pair.first);
        group->addButton(pair.second);
    }
    // The graph tabs stand along the left edge, left of the bar graph: each
    // as long as half the tab control's height (less 5), their captions
    // turned.
    m_graphTab->setTabPosition(QTabWidget::West);
    // The frames lie under the controls they hold.
    for (QGroupBox* frame : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) frame->lower();
    m_graphTab->lower();

    // Forwarding to the owner.
    auto forward = [this](std::function<void(CFrmAnalysis&)> handler) {
        // The handler is copied into the closure and m_owner is read on each event, so signals
        // while no owner is set are dropped.
        return [this, handler]() {
            if (m_owner) handler(*m_owner);
        };
    };
    QObject::connect(m_ctRadio, &QRadioButton::clicked, this, forward(&CFrmAnalysis::OnCtRadio));
    QObject::connect(m_endpointRadio, &QRadioButton::clicked, this, forward(&CFrmAnalysis::OnEndpointRadio));
    QObject::connect(m_deleteGroups, &QPushButton::clicked, this, forward(&CFrmAnalysis::OnDeleteSelectedGroups));
    QObject::connect(m_addGroup, &QPushButton::clicked, this, forward(&CFrmAnalysis::OnAddGroup));
    QObject::connect(m_manage, &QPushButton::clicked, this, [this]() {
        if (m_owner) m_owner->OnManageWellGroups();
    });
    QObject::connect(m_setsRadio, &QRadioButton::clicked, this, forward(&CFrmAnalysis::OnSetsRadio));
    QObject::connect(m_wellsRadio, &QRadioButton::clicked, this, forward(&CFrmAnalysis::OnWellsRadio));
    const struct {
        QComboBox* combo;
        std::function<void(CFrmAnalysis&)> handler;
    } combos[] = {{m_step, &CFrmAnalysis::OnStepChange},
                  {m_xAxis, &CFrmAnalysis::OnXAxisChange},
                  {m_yAxis, &CFrmAnalysis::OnYAxisChange},
                  {m_analysisSets, &CFrmAnalysis::OnAnalysisSetChange},
                  {m_analysisType, &CFrmAnalysis::OnAnalysisTypeChange},
                  {m_groupBy, &CFrmAnalysis::OnGroupByChange},
                  {m_exprMethod, &CFrmAnalysis::OnExprMethodChange},
                  {m_calibrator, &CFrmAnalysis::OnCalibratorChange}};
    // activated fires only on a user choice, not when code sets the index, so filling the combos
    // does not call the owner.
    for (const auto& c : combos)
        QObject::connect(c.combo, qOverload<int>(&QComboBox::activated), this, [f = forward(c.handler)](int) { f(); });
    // "Then:" only reads its selection.
    QObject::connect(m_graphTab, &QTabWidget::currentChanged, this, [f = forward(&CFrmAnalysis::OnGraphTabChange)](int) { f(); });
    for (GridCtrl* g : {m_wellList, m_setList, m_groupGrid, m_groupWells, m_exprSets, m_exprWells}) {
        g->SetEditable(false);
        const int id = kvui::controlId(g);
        // Every grid reports through OnGridNotify with its own control id.
        g->onNotify = [this, id](const GridNotify& n) { OnGridNotify(id, n); };
    }
    // This must follow the loop, which made every grid read-only; only the group grid allows
    // editing, so group names can be edited and reported through GVN_ENDLABELEDIT.
    m_groupGrid->SetEditable(true);
    m_colorPicker->onPicked = [this](int index) {
        if (m_owner) m_owner->OnColorPicked(index);
    };

    // The bar graph's zoom and scrolling.
    applyRange(m_barZoom, m_zoomRange, m_zoomRange.limit());
    m_barZoom->setTickInterval(1000);
    applyRange(m_barScroll, m_scrollRange, 0);
    QObject::connect(m_barZoom, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // actionTriggered is emitted before Qt applies the action. m_inAction tells the handler to
        // adjust the pending position with setSliderPosition instead of setting the value.
        m_inAction = true;
        OnZoomScroll(scrollCodeOfAction(action), m_barZoom->sliderPosition());
        m_inAction = false;
    });
    QObject::connect(m_barScroll, &QAbstractSlider::actionTriggered, this, [this](int action) {
        m_inAction = true;
        OnBarScroll(scrollCodeOfAction(action), m_barScroll->sliderPosition());
        m_inAction = false;
    });
}

DialogAnalysisMain::~DialogAnalysisMain() = default;

bool DialogAnalysisMain::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    // The graph and plate controls are created here rather than in the constructor, and receive
    // ids 1308, 1030 and 1307. Each later connect is guarded by created(), so a control that was
    // not created leaves its events unconnected.
    m_bars.Create(this, dlu(26, 172, 233, 192));
    if (QWidget* w = m_bars.widget()) kvui::setControlId(w, 1308);
    m_plate.Create(this, dlu(8, 12, 231, 141));
    if (QWidget* w = m_plate.widget()) kvui::setControlId(w, 1030);
    m_scatter.Create(this, dlu(9, 169, 228, 207));
    if (QWidget* w = m_scatter.widget()) kvui::setControlId(w, 1307);
    for (CCurvexgraphctrl1* g : {&m_bars, &m_scatter})
        if (QWidget* w = g->widget()) w->raise();
    // The scroll bar and the colour picker are raised after the graphs so they stay on top of the
    // graph area.
    m_barScroll->raise();
    m_colorPicker->raise();

    // keyed passes the event's first argument, as a string, to the owner's handler.
    auto keyed = [this](std::function<void(CFrmAnalysis&, const std::string&)> handler) {
        return [this, handler](const kvctl::Args& a) {
            if (m_owner) handler(*m_owner, argString(a, 0));
        };
    };
    if (m_scatter.created()) {
        m_scatter.connect(kEllipseCreated, keyed(&CFrmAnalysis::OnEllipseCreated));
        m_scatter.connect(kEllipseDeleted, keyed(&CFrmAnalysis::OnEllipseDeleted));
        m_scatter.connect(kEllipseInfo, [this](const kvctl::Args& a) {
            // Ellipse info carries a name and five numbers, passed as floats in argument order.
            if (m_owner)
                m_owner->UpdateGroupEllipse(argString(a, 0), argFloat(a, 1), argFloat(a, 2), argFloat(a, 3),
                                            argFloat(a, 4), argFloat(a, 5));
        });
        m_scatter.connect(kEllipseModified, keyed(&CFrmAnalysis::OnEllipseModified));
        // Mouse-over-ellipse events are accepted and ignored.
        m_scatter.connect(kMouseOverEllipse, [](const kvctl::Args&) {});
        m_scatter.connect(kPlotPointSelected, keyed(&CFrmAnalysis::OnPointSelected));
        m_scatter.connect(kPlotPointLClicked, keyed(&CFrmAnalysis::OnPointClicked));
        m_scatter.connect(kPlotPointEnclosuresChanged, keyed(&CFrmAnalysis::OnPointEnclosuresChanged));
        m_scatter.connect(kEllipseCreationCancelled, keyed(&CFrmAnalysis::OnEllipseCreationCancelled));
        m_scatter.connect(kEllipseSelected, keyed(&CFrmAnalysis::OnEllipseSelected));
    }
    if (m_bars.created()) {
        // Zoom and scroll changes made inside the bar graph move this pane's slider and scroll bar
        // back into step.
        m_bars.connect(kAmpXChanged, [this](const kvctl::Args& a) { OnBarAmpXChanged(argLong(a, 0)); });
        m_bars.connect(kScrollXChanged, [this](const kvctl::Args& a) { OnBarScrollXChanged(argLong(a, 0)); });
        m_bars.connect(kBarGraphSelected, keyed(&CFrmAnalysis::OnBarSelected));
    }
    if (m_plate.created()) {
        m_plate.OnWellSelectionChanged([this](int32_t well) {
            if (m_owner) m_owner->OnWellSelectionChanged(well);
        });
        m_plate.OnWellSelectionSequenceEnded([this]() {
            if (m_owner) m_owner->OnPlateSelectionEnded();
        });
        m_plate.OnWellMouseOver([this](int32_t well) {
            if (m_owner) m_owner->OnWellMouseOver(well);
        });
    }
    // Set only after every control is created and connected.
    m_initialised = true;
    return true;
}

void DialogAnalysisMain::OnGridNotify(int gridId, const GridNotify& n) {
    if (!m_owner) return;
    // Hover goes to OnGridMouseOver for every grid except 1552. Other codes are routed by id, and
    // anything not listed is dropped.
    if (n.code == NM_HOVER) {
        if (gridId != 1552) m_owner->OnGridMouseOver(gridId, n.row, n.column);
        return;
    }
    switch (gridId) {
    case 1550:
        // 1550 is the set list and 1551 the group grid. There, a right click calls
        // OnGroupColorPicker and a finished label edit passes the new text to OnGroupNameEdited;
        // on 1552 only clicks are forwarded.
        if (n.code == NM_CLICK) m_owner->OnSetRowClick(n.row, n.column);
        break;
    case 1551:
        if (n.code == NM_CLICK) m_owner->OnGroupRowClick(n.row, n.column);
        else if (n.code == NM_RCLICK) m_owner->OnGroupColorPicker(n.row, n.column);
        else if (n.code == GVN_ENDLABELEDIT) m_owner->OnGroupNameEdited(n.row, n.column, n.text);
        break;
    case 1552:
        if (n.code == NM_CLICK) m_owner->OnGroupWellHeaderClick(n.row, n.column);
        break;
    default:
        // Clicks in the wells list and the expression grids do nothing.
        break;
    }
}

void DialogAnalysisMain::OnZoomScroll(int code, int thumb) {
    // The slider runs opposite to the graph: the graph's zoom is maximum minus the position. With
    // a maximum of 100, position 30 sets zoom 70, and OnBarAmpXChanged reverses this.
    const int p = scrollPosition(m_zoomRange, code, m_barZoom->value(), thumb);
    if (m_bars.created()) m_bars.SetAmpX(m_zoomRange.maximum - p);
    // Inside an action the pending slider position is replaced; outside one, the value is set
    // directly.
    if (m_inAction)
        m_barZoom->setSliderPosition(p);
    else
        m_barZoom->setValue(p);
}

void DialogAnalysisMain::OnBarScroll(int code, int thumb) {
    const int p = scrollPosition(m_scrollRange, code, m_barScroll->value(), thumb);
    if (m_bars.created()) m_bars.SetScrollX(p);
    if (m_inAction)
        m_barScroll->setSliderPosition(p);
    else
        m_barScroll->setValue(p);
    m_barScroll->update();
    // The bar graph is redrawn after scrolling, while zoom changes request no redraw here.
    if (m_bars.created()) m_bars.RedrawAll();
}

void DialogAnalysisMain::OnBarAmpXChanged(int zoom) { m_barZoom->setValue(m_zoomRange.maximum - zoom); }

void DialogAnalysisMain::OnBarScrollXChanged(int position) {
    // setValue does not emit actionTriggered, so this does not send the position back to the
    // graph.
    m_barScroll->setValue(position);
    m_barScroll->update();
}

void DialogAnalysisMain::mousePressEvent(QMouseEvent* event) {
    // Any press that reaches the pane itself rather than a child control hides the colour picker
    // before normal handling.
    if (m_owner) m_owner->HideColorPicker();
    ThemedDialog::mousePressEvent(event);
}

void DialogAnalysisMain::mouseMoveEvent(QMouseEvent* event) {
    // Mouse moves over the pane's own area are reported to the owner before normal handling.
    if (m_owner) m_owner->OnPaneMouseMove();
    ThemedDialog::mouseMoveEvent(event);
}
