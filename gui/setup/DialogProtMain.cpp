/*
 * Builds the protocol window's main pane and keeps four bars and the graph in step. The two zoom
 * sliders set the graph's X and Y amplification, and the two scroll bars set its scroll offsets.
 * The graph's change events move the bars back through the inverse mappings. Each user action on a
 * bar goes through OnScroll, which works out the new position with scrollPosition, hands it to the
 * graph and redraws. The buttons and the tree's selection and double-click go to the CFrmProt in
 * frame only while frame is set, and Backspace or Delete in the tree asks it to delete the step.
 */
#include "gui/setup/DialogProtMain.h"

#include "controls/Curvex/CurvexGraphCtrl.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidget>

namespace {

// The range is set before the value, so Qt clamps the starting position into the new range.
void applyRange(QAbstractSlider* bar, const ScrollRange& r, int position)
{
    bar->setRange(r.minimum, r.limit());
    bar->setPageStep(r.page);
    bar->setSingleStep(1);
    bar->setValue(position);
}

}  // namespace

DialogProtMain::DialogProtMain(QWidget* parent)
    : ProtocolPane<ThemedDialog>(IDD, parent, kBackground),
      sliderRange_(standardSlider()),
      scrollRange_(standardScrollBar())
{
    resize(dlu(0, 0, 460, 310).size());

    auto* list = new QGroupBox(QStringLiteral("!Protocol List"), this);
    list->setGeometry(dlu(4, 2, 250, 112));
    tree_ = kvui::withControlId(new QTreeWidget(this), IDC_TREE);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setGeometry(dlu(10, 14, 238, 94));
    // The filter sends the tree's key presses through eventFilter below, where the delete keys are
    // handled.
    tree_->installEventFilter(this);

    stepArea_ = kvui::withControlId(new QGroupBox(QStringLiteral("!Select Step to Insert Before Line"), this),
                                    IDC_STEP_AREA);
    stepArea_->setGeometry(dlu(260, 2, 194, 166));

    makeLabel(this, "!Temperature Control", dlu(10, 120, 110, 8));
    tempControl_ = kvui::withControlId(new QPlainTextEdit(this), IDC_TEMP_CONTROL);
    // Both summaries are read-only and have no scroll bar, so only the window changes their text.
    tempControl_->setReadOnly(true);
    tempControl_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tempControl_->setGeometry(dlu(10, 130, 110, 14));
    makeLabel(this, "!Lid Settings", dlu(126, 120, 80, 8));
    lid_ = kvui::withControlId(new QPlainTextEdit(this), IDC_LID_SETTINGS);
    lid_->setReadOnly(true);
    lid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lid_->setGeometry(dlu(126, 130, 80, 24));
    editModes_ = kvui::withControlId(new QPushButton(QStringLiteral("Edit..."), this), IDC_EDIT_MODES);
    editModes_->setGeometry(dlu(212, 130, 42, 14));

    makeLabel(this, "!Reaction Volume", dlu(10, 160, 70, 8));
    volume_ = kvui::withControlId(new CNumericEdit(this), IDC_VOLUME);
    volume_->SetDigits(3);
    volume_->SetDecimals(0);
    volume_->setGeometry(dlu(82, 158, 24, 12));
    makeLabel(this, "ul", dlu(110, 160, 12, 8));

    auto* graphGroup = new QGroupBox(QStringLiteral("!Protocol Graph"), this);
    graphGroup->setGeometry(dlu(4, 190, 450, 114));
    const QRect graphRect = dlu(10, 202, 404, 80);
    // The control id is set only when Create succeeds and yields a widget, but the value-event
    // handlers below are registered either way.
    if (graph_.Create(this, graphRect) && graph_.widget())
        kvui::setControlId(graph_.widget(), IDC_GRAPH);
    graph_.OnValueEvent(curvex::EvAmpXChanged, [this](int32_t v) { OnAmpXChanged(v); });
    graph_.OnValueEvent(curvex::EvAmpYChanged, [this](int32_t v) { OnAmpYChanged(v); });
    graph_.OnValueEvent(curvex::EvScrollXChanged, [this](int32_t v) { OnScrollXChanged(v); });
    graph_.OnValueEvent(curvex::EvScrollYChanged, [this](int32_t v) { OnScrollYChanged(v); });

    scrollY_ = kvui::withControlId(new QScrollBar(Qt::Vertical, this), IDC_SCROLL_Y);
    scrollY_->setGeometry(dlu(414, 202, 9, 80));
    scrollX_ = kvui::withControlId(new QScrollBar(Qt::Horizontal, this), IDC_SCROLL_X);
    scrollX_->setGeometry(dlu(10, 282, 404, 9));
    makeLabel(this, "Y", dlu(428, 200, 8, 8));
    zoomY_ = kvui::withControlId(new QSlider(Qt::Vertical, this), IDC_ZOOM_Y);
    zoomY_->setGeometry(dlu(426, 208, 10, 80));
    makeLabel(this, "X", dlu(440, 200, 8, 8));
    zoomX_ = kvui::withControlId(new QSlider(Qt::Vertical, this), IDC_ZOOM_X);
    zoomX_->setGeometry(dlu(438, 208, 10, 80));
    // Only the X slider shows ticks, one every 1000 units, which is the slider page size.
    zoomX_->setTickInterval(1000);
    zoomX_->setTickPosition(QSlider::TicksRight);
    for (QSlider* s : {zoomY_, zoomX_}) {
        // Position 0 at the top, as the scroll bars have it.
        s->setInvertedAppearance(true);
        // Inverted controls make the keys and wheel move the same way as the inverted appearance.
        s->setInvertedControls(true);
        applyRange(s, sliderRange_, sliderRange_.limit());
    }
    // OnScroll sends limit minus position to the graph for the vertical bar, so starting it at its
    // limit gives a vertical scroll of 0, just as the horizontal bar at 0 does.
    applyRange(scrollY_, scrollRange_, scrollRange_.limit());
    applyRange(scrollX_, scrollRange_, 0);
    for (QAbstractSlider* bar : std::initializer_list<QAbstractSlider*>{zoomY_, zoomX_, scrollY_, scrollX_}) {
        // inAction_ marks that OnScroll runs inside the bar's own action, and the bar's slider
        // position is passed as the thumb for the thumb-tracking codes.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
            inAction_ = true;
            OnScroll(scrollCodeOfAction(action), bar, bar->sliderPosition());
            inAction_ = false;
        });
    }

    ok_ = kvui::withControlId(new QPushButton(QStringLiteral("OK"), this), IDC_OK);
    ok_->setGeometry(dlu(300, 172, 60, 14));
    cancel_ = kvui::withControlId(new QPushButton(QStringLiteral("Cancel"), this), IDC_CANCEL);
    cancel_->setGeometry(dlu(370, 172, 60, 14));

    // Each button or tree signal runs its operation only while frame is set; with frame null the
    // signal does nothing, and the capture-less lambdas convert to the function pointer.
    auto call = [this](void (*operation)(CFrmProt&)) {
        return [this, operation] {
            if (frame)
                operation(*frame);
        };
    };
    connect(editModes_, &QPushButton::clicked, this, call([](CFrmProt& f) { f.EditModes(); }));
    connect(ok_, &QPushButton::clicked, this, call([](CFrmProt& f) { f.AcceptProtocol(); }));
    connect(cancel_, &QPushButton::clicked, this, call([](CFrmProt& f) { f.CancelProtocol(); }));
    // currentItemChanged fires also when code changes the tree's current item, not only on user
    // selection.
    connect(tree_, &QTreeWidget::currentItemChanged, this, call([](CFrmProt& f) { f.OnStepSelected(); }));
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, call([](CFrmProt& f) { f.EditSelectedStep(); }));
}

const ScrollRange& DialogProtMain::rangeOf(const QAbstractSlider* bar) const
{
    // Any bar other than the two zoom sliders, including one this pane does not own, gets the
    // scroll-bar range.
    return bar == zoomY_ || bar == zoomX_ ? sliderRange_ : scrollRange_;
}

void DialogProtMain::OnScroll(int code, QAbstractSlider* bar, int thumb)
{
    const ScrollRange& range = rangeOf(bar);
    // The step starts from the bar's value, not its slider position; the slider position is used
    // only through thumb.
    const int position = scrollPosition(range, code, bar->value(), thumb);
    // A zoom slider's amplification is its range maximum minus its position, so moving the slider
    // up raises the zoom; with a scroll limit of 9999, a vertical scroll bar at 9000 gives the
    // graph a scroll of 999.
    if (bar == zoomY_)
        graph_.SetAmpY(range.maximum - position);
    else if (bar == zoomX_)
        graph_.SetAmpX(range.maximum - position);
    else if (bar == scrollY_)
        graph_.SetScrollY(range.limit() - position);
    else if (bar == scrollX_)
        graph_.SetScrollX(position);
    else
        return;
    // Within one of the bar's own actions the bar takes its slider position
    // as its value afterwards; outside one, setting the slider position
    // would start another action.
    if (inAction_)
        bar->setSliderPosition(position);
    else
        bar->setValue(position);
    // The graph is redrawn only for the four known bars; any other bar has already returned
    // without changes.
    graph_.RedrawAll();
}

// These are the inverses of OnScroll's mappings; setValue emits valueChanged and not
// actionTriggered, so moving a bar here does not call OnScroll back.
void DialogProtMain::OnAmpXChanged(int32_t value) { zoomX_->setValue(sliderRange_.maximum - value); }
void DialogProtMain::OnAmpYChanged(int32_t value) { zoomY_->setValue(sliderRange_.maximum - value); }
void DialogProtMain::OnScrollXChanged(int32_t value) { scrollX_->setValue(value); }
void DialogProtMain::OnScrollYChanged(int32_t value) { scrollY_->setValue(scrollRange_.limit() - value); }

bool DialogProtMain::eventFilter(QObject* watched, QEvent* event)
{
    // Backspace and Delete on the tree are consumed even while frame is null, and every other
    // event goes to the base class.
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            if (frame)
                frame->DeleteStep();
            return true;
        }
    }
    return ProtocolPane<ThemedDialog>::eventFilter(watched, event);
}
