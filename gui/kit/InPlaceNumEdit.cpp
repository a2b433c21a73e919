#include "gui/kit/InPlaceNumEdit.h"

#include "gui/kit/GridCtrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

int virtualKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
    }
}

QKeyEvent* tabPress(QEvent* e) {
    if (e->type() != QEvent::KeyPress) return nullptr;
    auto* k = static_cast<QKeyEvent*>(e);
    return k->key() == Qt::Key_Tab ? k : nullptr;
}

void replayChar(QWidget* editor, int ch) {
    if (!editor || ch <= 0) return;
    int key = 0;
    QString text;
    if (ch == 8) key = Qt::Key_Backspace, text = QString(QChar(8));
    else if (ch == VK_RETURN) key = Qt::Key_Return, text = QString(QChar(13));
    else if (ch == VK_ESCAPE) key = Qt::Key_Escape, text = QString(QChar(27));
    else if (ch == VK_TAB) key = Qt::Key_Tab, text = QString(QChar(9));
    else {
        // A character, below 128 or from an input method alike.
        text = QString(QChar(ch));
        key = ch >= 'a' && ch <= 'z' ? Qt::Key_A + (ch - 'a') : ch < 128 ? ch : Qt::Key_unknown;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
}

void startLineEdit(QLineEdit* editor, int firstChar) {
    if (firstChar == 1 || firstChar == VK_RETURN) {
        editor->end(false);
    } else if (firstChar == 8) {
        editor->end(false);
        replayChar(editor, 8);
    } else if (firstChar == VK_TAB || (firstChar >= 32 && firstChar <= 40)) {
        editor->selectAll();
    } else {
        editor->selectAll();
        replayChar(editor, firstChar);
    }
}

namespace MFCGridCtrl {

namespace {

// One edit ends at a time in the process.
int endingEdit = 0;

}  // namespace

CInPlaceNumEdit::CInPlaceNumEdit(GridCtrl* grid, QWidget* parent, const QRect& rect, int row, int column,
                                 const QString& initialText, int firstChar)
    : CNumericEdit(parent), grid_(grid), row_(row), column_(column), initialText_(initialText) {
    setGeometry(rect);
    SetDigits(7);
    SetDecimals(7);
    AllowExponent(true);
    SetSelectOnFocus(true);
    SetRange(1e-30, 1e30);
    setMaxLength(20);
    if (grid) setFont(grid->font());
    setText(initialText);
    exitOnArrows_ = firstChar != 1;
    // The grid gives the focus (selecting the text) and then the first
    // character (start), which places the caret.
    SetSelectOnFocus(false);
}

CInPlaceNumEdit::~CInPlaceNumEdit() = default;

void CInPlaceNumEdit::keyPressEvent(QKeyEvent* e) {
    const int vk = virtualKey(e->key());
    const bool arrowOrPage = vk == VK_PRIOR || vk == VK_NEXT || (vk >= VK_LEFT && vk <= VK_DOWN);
    if (arrowOrPage) {
        if (exitOnArrows_ || (e->modifiers() & Qt::ControlModifier)) {
            exitChar_ = vk;
            EndEdit();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    const int ch = charCode(e);
    if (ch == VK_TAB || ch == VK_RETURN) {
        exitChar_ = ch;
        EndEdit();
        return;
    }
    if (ch == VK_ESCAPE) {
        setText(initialText_);
        exitChar_ = VK_ESCAPE;
        EndEdit();
        return;
    }
    if (ch < 0) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    filterChar(ch, e);
    fitText();
}

bool CInPlaceNumEdit::event(QEvent* e) {
    // Tab ends the edit here rather than moving the focus.
    if (QKeyEvent* tab = tabPress(e)) {
        keyPressEvent(tab);
        return true;
    }
    return CNumericEdit::event(e);
}

void CInPlaceNumEdit::focusOutEvent(QFocusEvent* e) {
    CNumericEdit::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason) EndEdit();
}

void CInPlaceNumEdit::fitText() {
    const int needed = fontMetrics().horizontalAdvance(text() + "  ") + 8;
    if (needed <= width()) return;
    int right = x() + needed;
    if (QWidget* p = parentWidget()) right = std::min(right, p->width());
    resize(std::max(width(), right - x()), height());
}

void CInPlaceNumEdit::EndEdit() {
    if (ended_ || endingEdit) return;
    ended_ = true;
    ++endingEdit;
    // The value is written again in the editor's format. Escape gives the
    // first text back as it was, and a text that is not a number (an empty
    // cell among them) is left as typed rather than turned into 0.
    if (exitChar_ != VK_ESCAPE && valid()) SetValue(GetValue());
    if (grid_) grid_->EndEdit(this, row_, column_, text().toStdString(), exitChar_);
    --endingEdit;
}

}  // namespace MFCGridCtrl
