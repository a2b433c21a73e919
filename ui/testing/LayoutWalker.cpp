/*
 * Finds layout faults in a window by walking every visible child widget recursively. Each child is
 * checked for where it lies (inside its parent, inside the window, or only partly visible) and for
 * whether its caption, measured in its own font, fits the room its style gives it. walk carries
 * three values down the tree: whether it is below a scroll area's viewport, whether an ancestor
 * was already reported as outside, and the part still showing in window coordinates. checkLayout
 * then matches the faults against a list of allowances and reports both uncovered faults and
 * allowances that no longer match anything through gtest.
 */
#include "ui/testing/LayoutWalker.h"

#include "ui/qt/ControlId.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QToolButton>
#include <QtMath>

#include <gtest/gtest.h>

#include <set>

namespace kvui::testing {

namespace {

std::string sizeText(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

std::string rectText(const QRect& r) {
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + sizeText(r.size()) + ")";
}

// Uses the control id when one is set and the class name otherwise.
std::string nameOf(const QWidget* w) {
    const int id = controlId(w);
    return id >= 0 ? std::to_string(id) : std::string(w->metaObject()->className());
}

// The window itself is left out. A line edit with id 1000 inside a group box without an id gives
// "QGroupBox/1000".
std::string pathOf(const QWidget* w, const QWidget* window) {
    std::string path = nameOf(w);
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) path = nameOf(p) + "/" + path;
    return path;
}

// The caption as the control shows it: one line per line of text, the
// mnemonic marks taken out.
std::string captionOf(const QString& text) {
    QString t = text;
    // "&&" is parked as \x01 so that only single mnemonic marks are removed: "Save && &Exit"
    // becomes "Save & Exit".
    t.replace(QLatin1String("&&"), QLatin1String("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t.toStdString();
}

// The size a text needs in `w`'s font; `wrapWidth` > 0 wraps it at that width.
QSize textSize(const QWidget* w, const QString& text, bool rich, bool mnemonic, int wrapWidth) {
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(w->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        // Wrapping at the width makes the height below reflect every wrapped line.
        if (wrapWidth > 0) doc.setTextWidth(wrapWidth);
        // The document margin is set to zero and the sizes are rounded up, so the result is the
        // bare text extent.
        return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
    }
    const QFontMetrics fm(w->font());
    // With TextShowMnemonic, a '&' mark takes no width.
    const int flags = mnemonic ? int(Qt::TextShowMnemonic) : 0;
    if (wrapWidth > 0)
        return fm.boundingRect(QRect(0, 0, wrapWidth, 100000), flags | Qt::TextWordWrap | Qt::AlignLeft, text).size();
    return fm.size(flags, text);
}

// The rectangle a label's text has: its contents without margin and indent.
QRect labelTextRect(const QLabel* l) {
    QRect cr = l->contentsRect();
    const int m = l->margin();
    cr.adjust(m, m, -m, -m);
    int indent = l->indent();
    // A negative indent on a framed label means half the width of 'x', as QLabel itself uses.
    if (indent < 0 && l->frameWidth() > 0) indent = QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('x')) / 2;
    // The indent applies only on the sides the text is aligned to; centred text loses none.
    if (indent > 0) {
        const Qt::Alignment a = l->alignment();
        if (a & Qt::AlignLeft) cr.setLeft(cr.left() + indent);
        if (a & Qt::AlignRight) cr.setRight(cr.right() - indent);
        if (a & Qt::AlignTop) cr.setTop(cr.top() + indent);
        if (a & Qt::AlignBottom) cr.setBottom(cr.bottom() - indent);
    }
    return cr;
}

// The text and room of a control whose caption is checked: false for other
// controls and captions that are empty or pictures.
bool captionRoom(const QWidget* w, QString* text, QSize* need, QRect* room) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull()) return false;
        // Mirrors how QLabel decides on rich text in AutoText mode.
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        *room = labelTextRect(l);
        *text = l->text();
        *need = textSize(l, l->text(), rich, l->buddy() != nullptr, l->wordWrap() ? room->width() : 0);
        return true;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return false;
        // These style options are filled as a group box fills them when painting, so the style
        // returns the same label rectangle.
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.lineWidth = 1;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        *text = g->title();
        *need = QFontMetrics(g->font()).size(Qt::TextShowMnemonic, g->title());
        // The title's own rectangle, from where it starts to the box's
        // right edge (less the room left of it, as the frame shows).
        *room = QRect(label.left(), label.top(), g->width() - 2 * label.left(), label.height());
        return true;
    }
    auto* b = qobject_cast<const QAbstractButton*>(w);
    // Tool buttons and buttons without text are not checked.
    if (!b || b->text().isEmpty() || qobject_cast<const QToolButton*>(b)) return false;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) {
        element = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(b)) {
        element = QStyle::SE_RadioButtonContents;
    } else if (auto* p = qobject_cast<const QPushButton*>(b)) {
        // Flat, default and auto-default change the frame the style draws, and with it the
        // contents rectangle.
        if (p->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (p->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (p->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    }
    *room = b->style()->subElementRect(element, &opt, b);
    *text = b->text();
    QSize s = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text());
    // A push button's icon sits beside the text: a 16-pixel icon adds 16 + 4 = 20 pixels to the
    // width needed.
    if (element == QStyle::SE_PushButtonContents && !b->icon().isNull())
        s.rwidth() += b->iconSize().width() + 4;
    *need = s;
    return true;
}

// Whether `w` is the viewport of a scroll area: what it holds scrolls, so
// what lies past it is reached by scrolling.
bool isViewport(const QWidget* w) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

// `scrolled`: below a scroll area's viewport; `out`: below a control already
// found outside (its own controls are not reported outside the window again,
// but one that shows only in part, cut by the edge of what shows of the
// controls above it, is); `shown`: that part, in window coordinates.
void walk(QWidget* window, QWidget* parent, bool scrolled, bool out, const QRect& shown,
          std::vector<LayoutFault>& faults) {
    // Children of a viewport, and everything below them, are scrolled contents, so no window or
    // partial-visibility check applies to them.
    const bool contents = scrolled || isViewport(parent);
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Non-widget children, separate top-level windows and hidden widgets are skipped.
        if (!w || w->isWindow() || !w->isVisibleTo(window)) continue;
        LayoutFault f;
        f.path = pathOf(w, window);
        f.controlId = controlId(w);
        const QRect g = w->geometry();
        // The child's rectangle in window coordinates, used by the window and partial checks and
        // to narrow `shown` for the recursion.
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), g.size());
        bool outside = out;
        // Empty rectangles and a viewport's own children, which may legitimately exceed the
        // viewport, get no placement check.
        if (!g.isEmpty() && !isViewport(parent)) {
            if (!parent->rect().contains(g)) {
                f.problem = "lies outside its parent: " + rectText(g) + " in " + sizeText(parent->size());
                faults.push_back(f);
                outside = true;
            } else if (!contents && !out && parent != window) {
                if (!window->rect().contains(inWindow)) {
                    f.problem = "lies outside the window: " + rectText(inWindow) + " in " + sizeText(window->size());
                    faults.push_back(f);
                    outside = true;
                }
            } else if (!contents && out && inWindow.intersects(shown) && !shown.contains(inWindow)) {
                f.problem = "shows only in part: " + rectText(inWindow) + " where " + rectText(shown) + " shows";
                faults.push_back(f);
            }
        }
        QString text;
        QSize need;
        QRect room;
        // The caption check runs whatever the placement result. Earlier placement faults were
        // pushed before f.text was set, so only caption faults carry text.
        if (captionRoom(w, &text, &need, &room) && (need.width() > room.width() || need.height() > room.height())) {
            f.text = captionOf(text);
            f.problem = "text of " + sizeText(need) + " px in " + sizeText(room.size()) + " px";
            faults.push_back(f);
        }
        // `shown` narrows to the intersection with this child, so a descendant is judged against
        // what its whole chain of ancestors leaves visible.
        walk(window, w, contents, outside, shown & inWindow, faults);
    }
}

}  // namespace

std::vector<LayoutFault> walkLayout(QWidget* window) {
    std::vector<LayoutFault> faults;
    // A null window yields an empty list.
    if (window) walk(window, window, false, false, window->rect(), faults);
    return faults;
}

std::string describe(const LayoutFault& f) {
    return f.path + (f.text.empty() ? "" : " \"" + f.text + "\"") + ": " + f.problem;
}

int checkLayout(QWidget* window, const std::string& name, const std::vector<Allowance>& allowed) {
    const std::vector<LayoutFault> faults = walkLayout(window);
    std::set<size_t> used;
    int reported = 0;
    for (const LayoutFault& f : faults) {
        bool covered = false;
        // The first allowance that matches covers the fault; one allowance may cover many faults.
        for (size_t i = 0; i < allowed.size() && !covered; ++i)
            if (f.controlId == allowed[i].controlId && (allowed[i].text.empty() || f.text == allowed[i].text)) {
                covered = true;
                used.insert(i);
            }
        if (covered) continue;
        ADD_FAILURE() << name << ": " << describe(f);
        ++reported;
    }
    // Allowances that covered nothing are reported too, so the list cannot go stale.
    for (size_t i = 0; i < allowed.size(); ++i)
        if (!used.count(i)) {
            ADD_FAILURE() << name << ": control " << allowed[i].controlId << " \"" << allowed[i].text
                          << "\" is allowed a fault (" << allowed[i].reason << ") but has none";
            ++reported;
        }
    return reported;
}

}  // namespace kvui::testing
