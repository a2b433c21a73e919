// MFCGridCtrl::CInPlaceNumEdit: the numeric editor a grid cell of editor
// kind 2 is edited with: a CNumericEdit of 7 digits and 7 decimals with an
// exponent, values from 1e-30 to 1e30 (so "-" cannot be typed), at most 20
// characters. The first character decides how the edit starts (see
// GridCtrl::EditCell). Tab, Enter, Escape (the first text back), loss of
// focus and, when the edit did not start with a click or Ctrl is held, Page
// Up/Down and the arrows end it; the end reformats a valid value (Escape's
// first text stays as it was) and reports the cell's text to the grid once.
#pragma once

#include "gui/kit/NumericEdit.h"

#include <QRect>
#include <QString>

class QEvent;
class QKeyEvent;
class QLineEdit;

class GridCtrl;

// The Windows key codes an edit can end with.
constexpr int VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35,
              VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
// The Windows key code of a Qt key (0 when it has none here).
int virtualKey(int qtKey);
// The key event of a Tab press (which the editors take for themselves
// rather than moving the focus), else null.
QKeyEvent* tabPress(QEvent* event);
// Replays a character into an editor as a typed key.
void replayChar(QWidget* editor, int ch);

// The grid's editors take their first character once the grid has shown
// them and given them the focus.
class GridEditorStart {
public:
    virtual ~GridEditorStart() = default;
    virtual void start(int firstChar) = 0;
};

// The start of a line editor by its first character: 1 (a click) and 13
// put the caret after the text, 8 does so and replays the Backspace, 9 and
// 32 to 40 select the whole text, any other selects it and replays the
// character (so typing replaces the text).
void startLineEdit(QLineEdit* editor, int firstChar);

namespace MFCGridCtrl {

class CInPlaceNumEdit : public CNumericEdit, public GridEditorStart {
public:
    CInPlaceNumEdit(GridCtrl* grid, QWidget* parent, const QRect& rect, int row, int column,
                    const QString& initialText, int firstChar);
    ~CInPlaceNumEdit() override;
    void start(int firstChar) override { startLineEdit(this, firstChar); }

    // Ends the edit (once): reformats the text, hands it to the grid with
    // the exit key and closes the editor.
    void EndEdit();

    int row() const { return row_; }
    int column() const { return column_; }
    int exitChar() const { return exitChar_; }
    bool exitOnArrows() const { return exitOnArrows_; }
    const QString& initialText() const { return initialText_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void fitText();

    GridCtrl* grid_;
    int row_, column_;
    QString initialText_;
    int exitChar_ = 0;
    bool exitOnArrows_ = true;
    bool ended_ = false;
};

}  // namespace MFCGridCtrl
