/*
 * Themes a dialog's controls once, at the first InitDialog. It walks the child widgets, rewrites
 * "!"-captions, marks captioned push buttons as owner-drawn and sets palettes by the dialog's
 * kind. This dialog's event filter intercepts the marked buttons' paint events and paints them
 * through OnDrawItem. The walk skips top-level windows and does not enter nested ThemedDialogs,
 * whose own OnInitDialog themes their controls.
 */
#include "gui/kit/ThemedDialog.h"

#include "gui/kit/Theme.h"
#include "gui/kit/ThemedButton.h"
#include "ui/qt/ControlId.h"
#include "ui/qt/DialogUnits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {

// The caption of a control that has one.
bool captionOf(const QWidget* w, QString* text) {
    if (auto* l = qobject_cast<const QLabel*>(w)) *text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w)) *text = b->text();
    else if (auto* g = qobject_cast<const QGroupBox*>(w)) *text = g->title();
    else return false;
    return true;
}

void setCaption(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

// The controls the dialog colours as static controls.
bool isStatic(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QCheckBox*>(w) ||
           qobject_cast<const QRadioButton*>(w) || qobject_cast<const QSlider*>(w);
}

void fill(QWidget* w, const QBrush& brush) {
    QPalette pal = w->palette();
    pal.setBrush(QPalette::Window, brush);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void hollow(QWidget* w) {
    w->setAutoFillBackground(false);
}

// Every control below `root`, depth first, without the controls of nested
// themed dialogs (they theme their own).
void forEachBelow(QWidget* root, const std::function<void(QWidget*)>& visit) {
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow()) continue;
        visit(w);
        // A nested themed dialog is visited itself, but its controls are left to it.
        if (!dynamic_cast<ThemedDialog*>(w)) forEachBelow(w, visit);
    }
}

}  // namespace

void ThemeChildProc(QWidget* child, const QWidget* dialog) {
    QString text;
    if (!captionOf(child, &text)) return;
    text.truncate(1024);
    // The "!" marker is removed, so a second pass over the same control leaves its caption alone.
    if (!text.startsWith(QLatin1Char('!'))) return;
    const QString rest = text.mid(1);
    // The font is built from the first dialog that asks, and every later dialog gets that same
    // font.
    const QFont* font = ThemeFlag() ? GetThemeFont(dialog) : nullptr;
    if (font) {
        child->setFont(*font);
        setCaption(child, rest);
    } else if (qobject_cast<QGroupBox*>(child)) {
        setCaption(child, rest);
    } else {
        setCaption(child, rest + QLatin1Char(':'));
    }
}

ThemedDialog::ThemedDialog(QWidget* parent, int kind) : kvui::Dialog(parent), kind_(kind) {
    if (kind_ != kPopup) {
        // A pane paints the dialog face as any dialog does, unless the theme
        // makes it transparent.
        setWindowFlags(Qt::Widget);
        // Without auto-fill this child widget would not paint its face. OnCtlColor replaces or
        // clears the fill when the theme is on.
        setAutoFillBackground(true);
    }
    setFont(kvui::dialogFont());
}

ThemedDialog::ThemedDialog(int dialogId, QWidget* parent, int kind) : ThemedDialog(parent, kind) {
    kvui::setControlId(this, dialogId);
}

ThemedDialog::~ThemedDialog() = default;

bool ThemedDialog::InitDialog() {
    // The flag is set before OnInitDialog runs, so a call from inside it, or a later show or
    // DoModal, returns true without running it again.
    if (initialised_) return true;
    initialised_ = true;
    return OnInitDialog();
}

int ThemedDialog::DoModal() {
    InitDialog();
    return kvui::execDialog(this);
}

void ThemedDialog::ForEachControl(const std::function<void(QWidget*)>& visit) { forEachBelow(this, visit); }

bool ThemedDialog::OnInitDialog() {
    // Captions are rewritten before MakeOwnerDraw, which skips buttons whose text is empty.
    // Colours come last, the dialog itself first.
    ForEachControl([this](QWidget* w) { ThemeChildProc(w, this); });
    if (ThemeFlag()) ForEachControl([this](QWidget* w) { MakeOwnerDraw(w); });
    OnCtlColor(this);
    ForEachControl([this](QWidget* w) { OnCtlColor(w); });
    return true;
}

void ThemedDialog::ThemeChildren(QWidget* page) {
    forEachBelow(page, [page](QWidget* w) { ThemeChildProc(w, page); });
}

void ThemedDialog::MakeOwnerDraw(QWidget* child) {
    auto* button = qobject_cast<QPushButton*>(child);
    // Check boxes, radio buttons and group boxes are no push buttons here;
    // a ThemedButton draws itself.
    if (!button || dynamic_cast<ThemedButton*>(button) || button->text().isEmpty()) return;
    // The property keeps the event filter from being installed twice on one button.
    if (button->property("THEMED").toInt() == 1) return;
    button->setProperty("THEMED", 1);
    button->installEventFilter(this);
    button->update();
}

void ThemedDialog::OnCtlColor(QWidget* control) {
    if (!ThemeFlag() || kind_ == kPopup) return;
    if (control == this) {
        // A background pane gets the tiled brush. A child pane stops filling so the enclosing view
        // shows through.
        if (kind_ == kBackground) fill(this, GetThemeBackgroundBrush());
        else if (kind_ == kChildPane) hollow(this);
        return;
    }
    if (!isStatic(control)) return;
    QPalette pal = control->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    control->setPalette(pal);
    const bool slider = qobject_cast<QSlider*>(control) != nullptr;
    // Sliders get a flat grey fill. In a background pane, and for any group box, the control is
    // filled with the tiled brush; elsewhere it is left unfilled over the pane.
    if (slider) fill(control, QColor(128, 128, 128));
    else if (kind_ == kBackground || qobject_cast<QGroupBox*>(control)) fill(control, GetThemeBackgroundBrush());
    else hollow(control);
}

QRect ThemedDialog::dlu(int x, int y, int w, int h) const { return kvui::DialogUnits().rect(x, y, w, h); }

bool ThemedDialog::OnDrawItem(QWidget* control, QPainter& painter) {
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button || button->property("THEMED").toInt() != 1) return false;
    DrawThemedButton(button, painter);
    return true;
}

void ThemedDialog::showEvent(QShowEvent* event) {
    InitDialog();
    kvui::Dialog::showEvent(event);
}

bool ThemedDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->property("THEMED").toInt() == 1) {
            QPainter painter(w);
            // Returning true swallows the paint, so QPushButton does not paint over the themed
            // drawing. If OnDrawItem declines, the event goes on to the base filter.
            if (OnDrawItem(w, painter)) return true;
        }
    }
    return kvui::Dialog::eventFilter(watched, event);
}
