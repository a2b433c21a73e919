/*
 * Builds four small widgets, each a caption above a stock Qt control, laid out by column() and
 * reporting through plain callback members. SwitchControl keeps its on/off state itself and sends
 * the button's clicked signal through click(), which flips the state and then calls onClick.
 * SliderControl maps an integer QSlider of 0..1000 onto 0..1 and watches the slider with an event
 * filter for commits and clicks. NumEditControl pairs a wide-range StepBox with bounds that the
 * box reads through pointers, so arrow steps are clamped while typed values are not.
 * NumDisplayControl only shows a value with three decimals on a coloured panel.
 */
#include "tools/fieldcheck/diag/widgets/Controls.h"

#include "tools/fieldcheck/diag/widgets/PlotWidget.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace fieldcheck {

namespace {

// Installs a vertical layout on w with no margins and 1 px between caption and control; Qt makes
// it w's layout.
QVBoxLayout* column(QWidget* w) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    return l;
}

// A spin box whose steps stay inside the edit's own limits while typed
// values pass unclamped.
class StepBox : public QDoubleSpinBox {
public:
    // min and max point at the owning NumEditControl's fields, so setMinimum and setMaximum take
    // effect at once without touching the box.
    StepBox(QWidget* parent, const double* min, const double* max) : QDoubleSpinBox(parent), min_(min), max_(max) {}
    // Arrow and key steps land here, and the sum is clamped to the live bounds: value 0.5 stepped
    // down by an increment of 1 with minimum 0 gives 0.
    void stepBy(int steps) override {
        double v = value() + steps * singleStep();
        if (v > *max_)
            v = *max_;
        if (v < *min_)
            v = *min_;
        setValue(v);
    }

protected:
    // The up arrow is greyed at or above the maximum and the down arrow at or below the minimum,
    // so a typed 61 over a maximum of 60 can still be stepped down, landing on 60.
    StepEnabled stepEnabled() const override {
        StepEnabled e = StepNone;
        if (value() < *max_)
            e |= StepUpEnabled;
        if (value() > *min_)
            e |= StepDownEnabled;
        return e;
    }

private:
    const double* min_;
    const double* max_;
};

}  // namespace

// ------------------------------------------------------------------ switch

SwitchControl::SwitchControl(const std::string& caption, const std::string& onText, const std::string& offText,
                             QWidget* parent)
    : QWidget(parent), on_(onText), off_(offText) {
    auto* l = column(this);
    caption_ = new QLabel(QString::fromStdString(caption), this);
    button_ = new QPushButton(this);
    // The button is not checkable: value_ is the only state, and show_ paints it.
    button_->setCheckable(false);
    l->addWidget(caption_);
    l->addWidget(button_);
    if (caption.empty())
        caption_->hide();
    // Every button click goes through click(), so the mode and enabled checks apply to it.
    QObject::connect(button_, &QPushButton::clicked, this, [this] { click(); });
    // Gives the button its off text and colour before any change.
    show_();
}

void SwitchControl::setValue(bool on) {
    // Repeating the current state returns before show_ and the callback, so onValueChanged fires
    // only on real changes.
    if (on == value_)
        return;
    value_ = on;
    show_();
    if (onValueChanged)
        onValueChanged(value_);
}

void SwitchControl::click() {
    // Indicator mode and a disabled widget both ignore the call, also when it comes from code.
    if (mode_ != Toggle || !isEnabled())
        return;
    // setValue runs onValueChanged first, so onClick already sees the new state in value().
    setValue(!value_);
    if (onClick)
        onClick();
}

void SwitchControl::setMode(Mode m) {
    mode_ = m;
    // In Indicator mode mouse events pass through the button and it takes no keyboard focus, so
    // the user can neither click nor key it.
    button_->setAttribute(Qt::WA_TransparentForMouseEvents, m != Toggle);
    button_->setFocusPolicy(m == Toggle ? Qt::StrongFocus : Qt::NoFocus);
}

void SwitchControl::setCaption(const std::string& text) {
    caption_->setText(QString::fromStdString(text));
    caption_->setVisible(!text.empty());
}

std::string SwitchControl::caption() const {
    return caption_->text().toStdString();
}

std::string SwitchControl::stateText() const {
    return value_ ? on_ : off_;
}

void SwitchControl::show_() {
    button_->setText(QString::fromStdString(stateText()));
    QPalette pal = button_->palette();
    // Green for on, grey for off, set through the Button palette role.
    pal.setColor(QPalette::Button, value_ ? QColor(96, 200, 96) : QColor(200, 200, 200));
    button_->setPalette(pal);
}

// ------------------------------------------------------------------ slider

SliderControl::SliderControl(const std::string& caption, QWidget* parent) : QWidget(parent) {
    auto* l = column(this);
    auto* cap = new QLabel(QString::fromStdString(caption), this);
    slider_ = new QSlider(Qt::Vertical, this);
    // A thousand integer steps over 0..1 V, one per millivolt; page step 50 and a tick every 100.
    slider_->setRange(0, 1000);
    slider_->setSingleStep(1);
    slider_->setPageStep(50);
    slider_->setTickPosition(QSlider::TicksRight);
    slider_->setTickInterval(100);
    slider_->setMinimumHeight(100);
    value_ = new QLabel(this);
    l->addWidget(cap);
    l->addWidget(slider_, 1, Qt::AlignHCenter);
    l->addWidget(value_);
    // The filter sees the slider's mouse and key releases before the slider itself does.
    slider_->installEventFilter(this);
    // Every slider change updates the label; only changes not made through setValue reach
    // onPointerValueChanged.
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int) {
        showValue();
        if (!settingFromCode_ && onPointerValueChanged)
            onPointerValueChanged(value());
    });
    // QSlider sends sliderReleased when a dragged handle is let go, so this is the commit for
    // mouse drags.
    QObject::connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (onCommitted)
            onCommitted(value());
    });
    showValue();
}

double SliderControl::value() const {
    // Slider position 600 reads as 0.6.
    return slider_->value() / 1000.0;
}

void SliderControl::setValue(double v) {
    settingFromCode_ = true;
    // Rounds to the nearest step, e.g. 0.6 becomes 600; QSlider clamps anything outside 0..1000 to
    // its range.
    slider_->setValue(static_cast<int>(std::lround(v * 1000.0)));
    settingFromCode_ = false;
    // Refreshes the label even when the slider kept its value and so sent no signal.
    showValue();
}

void SliderControl::userSet(double v) {
    // settingFromCode_ stays false here, so a change runs onPointerValueChanged; an unchanged
    // value runs only the commit and the click.
    slider_->setValue(static_cast<int>(std::lround(v * 1000.0)));
    if (onCommitted)
        onCommitted(value());
    if (onClick)
        onClick();
}

bool SliderControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == slider_ && event->type() == QEvent::MouseButtonRelease) {
        // Only a left-button release queues onClick, which keeps the order commit then click that
        // userSet uses.
        auto* me = static_cast<QMouseEvent*>(event);
        // The click comes after the slider has taken the release (and its
        // own commit).
        if (me->button() == Qt::LeftButton)
            QMetaObject::invokeMethod(
                this, [this] { if (onClick) onClick(); }, Qt::QueuedConnection);
    }
    // A key release, after an arrow or page step, commits the current value; the key press has
    // already moved the slider and reported through onPointerValueChanged.
    if (watched == slider_ && event->type() == QEvent::KeyRelease && onCommitted)
        onCommitted(value());
    // The base filter does not consume the event, so the slider still handles every release.
    return QWidget::eventFilter(watched, event);
}

void SliderControl::showValue() {
    // Three decimals plus the unit: 0.6 shows as "0.600 V".
    value_->setText(QString::fromStdString(formatAxisValue(value(), "0.000") + " V"));
}

// ------------------------------------------------------------ numeric edit

NumEditControl::NumEditControl(const std::string& caption, double minimum, double maximum, double increment,
                               int decimals, QWidget* parent)
    : QWidget(parent), min_(minimum), max_(maximum), inc_(increment) {
    auto* l = column(this);
    auto* cap = new QLabel(QString::fromStdString(caption), this);
    edit_ = new StepBox(this, &min_, &max_);
    edit_->setDecimals(decimals);
    // The box's own range is near unlimited so typed or set values outside minimum..maximum are
    // kept; only StepBox's steps use the bounds.
    edit_->setRange(-1e12, 1e12);
    edit_->setSingleStep(increment);
    // Without keyboard tracking the box reports a typed value only when editing ends, not on each
    // keystroke.
    edit_->setKeyboardTracking(false);
    // The C locale makes the box read and write a decimal point whatever the user's locale.
    edit_->setLocale(QLocale::c());
    l->addWidget(cap);
    l->addWidget(edit_);
    if (caption.empty())
        cap->hide();
    // value_ and the box get the start value before the connection exists, so it is never
    // reported.
    value_ = minimum;
    edit_->setValue(minimum);
    QObject::connect(edit_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // Skips repeats, such as setValue writing the value value_ already holds back into the
        // box.
        if (v == value_)
            return;
        value_ = v;
        if (onValueChanged)
            onValueChanged(v);
    });
}

void NumEditControl::setValue(double v) {
    // The box is still written to bring its shown value back to value_, while the guard in the
    // handler keeps onValueChanged quiet.
    if (v == value_) {
        edit_->setValue(v);
        return;
    }
    edit_->setValue(v);  // runs onValueChanged through the box
    // The box rounds to its decimals: with 3 decimals 0.15625 is shown as 0.156, the signal
    // reports 0.156, and this branch then stores and reports 0.15625, so the handler runs twice.
    if (edit_->value() != v && v != value_) {
        // More decimals than the box shows: keep the exact value all the same.
        value_ = v;
        if (onValueChanged)
            onValueChanged(v);
    }
}

void NumEditControl::setMaximum(double m) {
    // Only StepBox reads this bound; the current value is not checked against it.
    max_ = m;
}

void NumEditControl::setMinimum(double m) {
    min_ = m;
}

void NumEditControl::setIncrement(double inc) {
    inc_ = inc;
    // The box uses the increment for its arrow steps.
    edit_->setSingleStep(inc);
}

// --------------------------------------------------------- numeric display

NumDisplayControl::NumDisplayControl(const std::string& caption, QWidget* parent) : QWidget(parent) {
    auto* l = column(this);
    auto* cap = new QLabel(QString::fromStdString(caption), this);
    display_ = new QLabel(this);
    display_->setFrameShape(QFrame::Panel);
    display_->setFrameShadow(QFrame::Sunken);
    // Needed for the Window colour set in setColour to fill the label's background.
    display_->setAutoFillBackground(true);
    display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display_->setMinimumWidth(60);
    l->addWidget(cap);
    l->addWidget(display_);
    setColour(colour_);
    setValue(0.0);
}

void NumDisplayControl::setValue(double v) {
    value_ = v;
    // Three decimals: 1.5 shows as "1.500".
    display_->setText(QString::fromStdString(formatAxisValue(v, "0.000")));
}

std::string NumDisplayControl::text() const {
    return display_->text().toStdString();
}

void NumDisplayControl::setColour(const QColor& c) {
    colour_ = c;
    QPalette pal = display_->palette();
    // Window is the role the label fills its background with.
    pal.setColor(QPalette::Window, c);
    display_->setPalette(pal);
}

}  // namespace fieldcheck
