// The small controls of the diagnostics window: an on/off switch, a 0..1 V
// slider, a numeric edit and a numeric display. Their notifications are plain
// callbacks, so none of them needs the meta-object compiler.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace fieldcheck {

// An on/off switch with a caption and one text per state.
//   onValueChanged: every change of the state (the user's or the code's);
//   onClick: after the user has toggled it (the new state is in value()).
// Mode Toggle lets the user operate it; Indicator only shows the state.
class SwitchControl : public QWidget {
public:
    enum Mode { Toggle = 1, Indicator = 3 };

    SwitchControl(const std::string& caption, const std::string& onText, const std::string& offText,
                  QWidget* parent = nullptr);

    bool value() const { return value_; }
    // Changes the state; onValueChanged runs when the state changes.
    void setValue(bool on);
    // What a click of the user does: the state flips, onValueChanged, then
    // onClick. Nothing in Indicator mode or while disabled.
    void click();

    void setMode(Mode m);
    Mode mode() const { return mode_; }
    void setCaption(const std::string& text);
    std::string caption() const;
    std::string stateText() const;
    QPushButton* button() const { return button_; }

    std::function<void(bool)> onValueChanged;
    std::function<void()> onClick;

private:
    void show_();

    QLabel* caption_;
    QPushButton* button_;
    std::string on_, off_;
    bool value_ = false;
    Mode mode_ = Toggle;
};

// A slider over 0 .. 1 V (a thousand steps) with its caption and value.
//   onPointerValueChanged: while the user drags or steps it;
//   onCommitted: when the user lets go (or a key step ends);
//   onClick: a mouse click released on it.
// setValue from code runs none of them.
class SliderControl : public QWidget {
public:
    explicit SliderControl(const std::string& caption, QWidget* parent = nullptr);

    double value() const;
    void setValue(double v);
    QSlider* slider() const { return slider_; }

    // What the user does, for code and tests: moves the pointer to v, then
    // commits and clicks.
    void userSet(double v);

    std::function<void(double)> onPointerValueChanged;
    std::function<void(double)> onCommitted;
    std::function<void()> onClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showValue();

    QSlider* slider_;
    QLabel* value_;
    bool settingFromCode_ = false;
};

// A numeric edit with a caption. The up and down steps stay inside
// minimum .. maximum; a typed or set value is passed on as it is (the
// handlers judge it). onValueChanged runs on every change of the value.
class NumEditControl : public QWidget {
public:
    NumEditControl(const std::string& caption, double minimum, double maximum, double increment,
                   int decimals, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double v);
    void setMaximum(double m);
    void setMinimum(double m);
    void setIncrement(double inc);
    double maximum() const { return max_; }
    double minimum() const { return min_; }
    double increment() const { return inc_; }
    QDoubleSpinBox* edit() const { return edit_; }

    std::function<void(double)> onValueChanged;

private:
    QDoubleSpinBox* edit_;
    double value_ = 0.0;
    double min_, max_, inc_;
};

// A read-only numeric display with a caption and a background colour.
class NumDisplayControl : public QWidget {
public:
    explicit NumDisplayControl(const std::string& caption, QWidget* parent = nullptr);

    void setValue(double v);
    double value() const { return value_; }
    std::string text() const;
    void setColour(const QColor& c);
    QColor colour() const { return colour_; }

private:
    QLabel* display_;
    double value_ = 0.0;
    QColor colour_{255, 255, 255};
};

}  // namespace fieldcheck
