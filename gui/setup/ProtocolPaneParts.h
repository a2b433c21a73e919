// Pieces shared by the protocol window's panes: numeric fields stepped by a
// vertical scroll bar beside them, the hold-time pickers, and the pane base
// on which Enter and Escape close nothing.
#pragma once

#include "gui/kit/NumericEdit.h"
#include "gui/kit/ThemedDialog.h"

#include <QKeyEvent>

#include <functional>
#include <vector>

class CFrmProt;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimeEdit;

// A numeric field and the scroll bar that acts as its spin.
struct SpinField {
    CNumericEdit* edit = nullptr;
    QScrollBar* spin = nullptr;
    double step = 1.0;
    // Stepping never lands on zero: a value within 0.01 of it moves on by
    // one more step (-0.1 -> 0.1, 1 -> -1).
    bool skipZero = false;

    void setEnabled(bool on) const;
    // The value kept inside the edit's range, when it has one.
    double clamp(double value) const;
    // Line up (0) adds the step, line down (1) subtracts it; the value is
    // clamped and written back. Other codes change nothing: false.
    bool stepBy(int code) const;
    // Digits, decimals and range.
    void setLimits(int digits, int decimals, double minimum, double maximum) const;
};

// A numeric edit `editId` at `editRect` with the vertical scroll bar `spinId`
// at `spinRect`, both children of `pane`. Every scroll action of the bar
// reaches `onScroll` as its scroll code (gui/kit/Scroll.h) and leaves the bar
// where it was.
SpinField makeSpinField(QWidget* pane, int editId, const QRect& editRect, int spinId, const QRect& spinRect,
                        double step, bool skipZero, std::function<void(int code, QScrollBar* bar)> onScroll);

// A label of a pane (a caption beginning with "!" is a heading).
QLabel* makeLabel(QWidget* parent, const char* caption, const QRect& rect, int id = -1);

// A hold-time picker "HH:mm:ss".
QTimeEdit* makeHoldPicker(QWidget* parent, int id, const QRect& rect);
// The picker's range 00:00:00 to the time of day maxSeconds after midnight
// (18:00:00 for 64800), its time 00:00:00, and the seconds section
// current, so typed digits go to the seconds.
void setHoldPickerLimit(QTimeEdit* picker, int maxSeconds);
// Whole seconds shown as h = s / 3600, m = (s - 3600 h) / 60 and the rest;
// a time outside one day shows 00:00:00.
void setHoldSeconds(QTimeEdit* picker, int seconds);
int holdSeconds(const QTimeEdit* picker);

// A protocol pane: the dialog's OK and Cancel (Enter and Escape) do nothing,
// so no key closes a pane.
template <class Base>
class ProtocolPane : public Base {
public:
    using Base::Base;

    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            Base::keyPressEvent(event);
        }
    }
};

// An editor pane of one step kind: its group box, its spin fields, its
// Insert and Cancel buttons and the window they report to. Insert calls the
// pane's apply operation of the window, Cancel the window's CancelStepEdit;
// both set the insert button's caption back to "Insert".
class ProtocolStepPane : public ProtocolPane<ThemedChildDialog> {
public:
    CFrmProt* frame = nullptr;

    QPushButton* insertButton() const { return insert_; }

    // A scroll notification of one of the pane's spin bars: that field
    // steps (SpinField::stepBy).
    virtual void OnVScroll(int code, QScrollBar* bar);

protected:
    // `captionFirst`: the caption goes back to "Insert" before the window's
    // apply operation runs rather than after.
    ProtocolStepPane(int dialogId, const char* group, int insertId, int cancelId, void (*apply)(CFrmProt&),
                     bool captionFirst, QWidget* parent);

    // A spin field of the pane (see makeSpinField), stepped by OnVScroll.
    SpinField spinField(int editId, const QRect& editRect, int spinId, const QRect& spinRect, double step,
                        bool skipZero);

private:
    void OnInsert();
    void OnCancel();

    void (*apply_)(CFrmProt&);
    bool captionFirst_;
    std::vector<SpinField> spins_;
    QPushButton* insert_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
