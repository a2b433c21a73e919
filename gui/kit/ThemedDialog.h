// The themed bases of LM's dialogs and panes (see gui/kit/Theme.h):
//   - ThemedPopupDialog (kind 0): every popup dialog, modal or modeless;
//   - ThemedDialog with kind 1: the run-control panel, the master view and
//     the main, graph and output panes of the views (tiled background);
//   - ThemedChildDialog (kind 2): the editor panes placed inside views
//     (transparent: the view's background shows through).
//
// A dialog builds its controls in its constructor, as a dialog template
// would; OnInitDialog runs once before the dialog first shows (the first
// show, DoModal or InitDialog runs it) and every derived dialog calls
// ThemedDialog::OnInitDialog first in its own. It
//   - turns captions that begin with "!" into section headings: with the
//     theme on, the rest of the caption in the theme font; with it off, the
//     rest followed by ":" (a group box's without the colon);
//   - with the theme on, converts every push button with a caption into an
//     owner-drawn one (widget property "THEMED" 1, painted by
//     DrawThemedButton), and gives the dialog and its static controls (labels,
//     group boxes, check boxes, radio buttons, sliders) the theme's colours
//     by kind (OnCtlColor).
// A control made after OnInitDialog gets its colours from OnCtlColor(control).
// Controls are found by their dialog ids (kvui::setControlId, control(id)).
// Modal dialogs run through kvui::execDialog (DoModal), so tests and answer
// files answer them.
#pragma once

#include "ui/qt/ControlId.h"
#include "ui/qt/Window.h"

#include <QRect>

#include <functional>

class QPainter;

class ThemedDialog : public kvui::Dialog {
public:
    enum ThemeKind { kPopup = 0, kBackground = 1, kChildPane = 2 };

    // Kind 1 unless given. Kinds 1 and 2 are panes: child widgets of their
    // parent, not windows of their own.
    explicit ThemedDialog(QWidget* parent = nullptr, int kind = kBackground);
    // The dialog's own id (its template's) as its control id.
    ThemedDialog(int dialogId, QWidget* parent, int kind = kBackground);
    ~ThemedDialog() override;

    int themeKind() const { return kind_; }

    // Runs OnInitDialog unless it has run; its result.
    bool InitDialog();
    bool initialised() const { return initialised_; }
    // Initialises the dialog and runs it modally through kvui::execDialog:
    // its result (kvui::DialogAccepted, DialogRejected or its done() code).
    int DoModal();

    // The "!"-captions of every control below `page` (for pages that are not
    // themed dialogs).
    static void ThemeChildren(QWidget* page);

    // The theme's colours for `control` (one of the dialog's controls, or
    // the dialog itself): nothing with the theme off or for kind 0.
    void OnCtlColor(QWidget* control);

    // Template coordinates (dialog units, kvui::DialogUnits) as pixels.
    QRect dlu(int x, int y, int w, int h) const;

protected:
    virtual bool OnInitDialog();
    // Paints an owner-drawn control (the property "THEMED"): true when it
    // was painted.
    virtual bool OnDrawItem(QWidget* control, QPainter& painter);

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeOwnerDraw(QWidget* child);
    void ForEachControl(const std::function<void(QWidget*)>& visit);

    int kind_;
    bool initialised_ = false;
};

class ThemedPopupDialog : public ThemedDialog {
public:
    explicit ThemedPopupDialog(QWidget* parent = nullptr) : ThemedDialog(parent, kPopup) {}
    ThemedPopupDialog(int dialogId, QWidget* parent) : ThemedDialog(dialogId, parent, kPopup) {}
};

class ThemedChildDialog : public ThemedDialog {
public:
    explicit ThemedChildDialog(QWidget* parent = nullptr) : ThemedDialog(parent, kChildPane) {}
    ThemedChildDialog(int dialogId, QWidget* parent) : ThemedDialog(dialogId, parent, kChildPane) {}
};

// Puts `control` on `dialog` at template coordinates (dialog units) with the
// control id `id` (none when below 1): the panes lay out their templates
// with it. Returns the control.
template <class W>
W* placeControl(ThemedDialog* dialog, W* control, int id, int x, int y, int width, int height) {
    control->setGeometry(dialog->dlu(x, y, width, height));
    if (id > 0) kvui::setControlId(control, id);
    return control;
}

// One control's "!"-caption as OnInitDialog treats it, in `dialog`'s theme
// font; controls whose caption has no "!" are left alone.
void ThemeChildProc(QWidget* child, const QWidget* dialog);
