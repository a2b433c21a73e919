// GridCtrl: the panes' grid, a QTableWidget whose heading rows and columns
// are real rows and columns (drawn as headings, read-only). Per cell: text,
// colours, font height, weight and italic, alignment, read-only, and the
// editor a cell is edited with (editorKind 0 a text editor, 1 a drop-down
// list of its options, 2 the numeric in-place editor).
//
// The owner learns of the user's actions through one callback, each with
// the cell: a click (-2), a right click (-5), the mouse over a cell (-13,
// (-1, -1) over no cell), the focus cell moved (-101) and the end of an edit
// (-106, with the text and the key that ended it). Ctrl+V pastes
// tab-separated text at the focus cell; every pasted cell then sends -106
// with exit key 0, as if it had been typed. A text larger than any grid can
// take is refused with a message before it is split.
#pragma once

#include <QTableWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The notification codes of the grid.
constexpr int NM_CLICK = -2;
constexpr int NM_RCLICK = -5;
constexpr int NM_HOVER = -13;
constexpr int GVN_SELCHANGED = -101;
constexpr int GVN_ENDLABELEDIT = -106;

struct GridNotify {
    int code = 0;
    int row = -1;
    int column = -1;
    std::string text;  // the end of an edit: the cell's new text
    int exitChar = 0;  // the end of an edit: the key that ended it (0: focus lost, paste)
};

// The editors of a cell.
enum GridEditorKind { kTextEditor = 0, kListEditor = 1, kNumericEditor = 2 };

class GridDelegate;

class GridCtrl : public QTableWidget {
public:
    explicit GridCtrl(QWidget* parent = nullptr);
    ~GridCtrl() override;

    void SetRowCount(int n);
    void SetColumnCount(int n);
    int GetRowCount() const { return rowCount(); }
    int GetColumnCount() const { return columnCount(); }
    // Heading rows and columns: the first n, drawn as headings and read-only.
    void SetFixedRowCount(int n);
    void SetFixedColumnCount(int n);
    int GetFixedRowCount() const { return fixedRows_; }
    int GetFixedColumnCount() const { return fixedColumns_; }
    bool IsValid(int row, int column) const;

    void SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    void SetItemBkColour(int row, int column, const QColor& colour);
    void SetItemFgColour(int row, int column, const QColor& colour);
    QColor GetItemBkColour(int row, int column) const;
    QColor GetItemFgColour(int row, int column) const;
    // The font of a cell: height in pixels (the sign is ignored), weight
    // 100 to 1000 (400 normal, 700 bold), italic.
    void SetItemFont(int row, int column, int height, int weight, bool italic);
    // Alignment of a cell's text (Qt::AlignLeft, AlignRight, AlignHCenter).
    void SetItemFormat(int row, int column, Qt::Alignment alignment);
    Qt::Alignment GetItemFormat(int row, int column) const;
    void SetItemReadOnly(int row, int column, bool readOnly);
    bool IsItemEditable(int row, int column) const;
    // Whether the user may edit cells at all (on by default).
    void SetEditable(bool on) { editable_ = on; }

    // The editor of a cell and the choices of its drop-down list.
    void SetCellEditor(int row, int column, int kind, const std::vector<std::string>& options = {});
    int GetCellEditorKind(int row, int column) const;
    std::vector<std::string> GetCellOptions(int row, int column) const;
    // The text limit of the text and list editors (0: none).
    void SetEditTextLimit(int limit) { textLimit_ = limit; }

    void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
    int GetColumnWidth(int column) const { return columnWidth(column); }
    // Widens the columns to fill the client width over the first `firstN`
    // columns (all when -1; see widenedWidths).
    void ExpandColumnsToFit(int firstN = -1);

    // Drawing suspended (false) while a grid is filled, and back on (true).
    void SetRedraw(bool on);

    // The focus cell, (-1, -1) when none. Setting it sends nothing; the
    // owner hears of the moves the user makes (-101).
    int GetFocusRow() const { return currentRow(); }
    int GetFocusColumn() const { return currentColumn(); }
    void SetFocusCell(int row, int column);

    // Starts the editor of a cell as a mouse click does (the caret after the
    // text); false when the cell cannot be edited.
    bool EditCell(int row, int column) { return EditCell(row, column, 1); }
    // The same with the character that starts it: 1 a click, 13 Enter, 8
    // Backspace, 9 and 32 to 40 Tab and the movement keys, any other a typed
    // character that replaces the text.
    bool EditCell(int row, int column, int firstChar);
    bool IsEditing() const { return editing_; }
    QWidget* CurrentEditor() const { return editor_; }

    // Pastes tab-separated lines at the focus cell (what Ctrl+V does with the
    // clipboard's text); cells past the grid and read-only cells are skipped.
    // A text that PasteFits refuses is refused with a message, and nothing
    // of it is split or pasted.
    void PasteText(const std::string& text);

    // The largest block a paste takes, into a grid or a plate: a heading and
    // one record per well of the largest plate (16 x 24) along either side,
    // in at most 1 MiB of text.
    static constexpr int kMaxPasteLines = 16 * 24 + 1;
    static constexpr std::size_t kMaxPasteBytes = 1u << 20;
    // Whether tab-separated `text` is no larger than that: its bytes, its
    // lines (text after the last line feed is one more) and the cells of
    // each line are counted, no more. Cheap on any size; nothing is allocated.
    static bool PasteFits(const std::string& text);

    // The owner's callback.
    std::function<void(const GridNotify&)> onNotify;

    // For the editors: the end of an edit with the final text and the key
    // that ended it. The cell takes the text, the owner gets -106 and the
    // editor is closed; keys that move (Tab, the arrows, Page Up and Down)
    // move the focus cell and edit the next cell.
    void EndEdit(QWidget* editor, int row, int column, const std::string& text, int exitChar);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class GridDelegate;
    QTableWidgetItem* item(int row, int column, bool make);
    const QTableWidgetItem* item(int row, int column) const;
    void notify(int code, int row, int column, const std::string& text = std::string(), int exitChar = 0);
    void styleHeadings();
    void hoverAt(const QPoint& pos);

    GridDelegate* delegate_;
    int fixedRows_ = 0;
    int fixedColumns_ = 0;
    bool editable_ = true;
    int textLimit_ = 0;
    bool editing_ = false;
    QWidget* editor_ = nullptr;
    int hoverRow_ = -2, hoverColumn_ = -2;
    int firstChar_ = 1;
    bool focusing_ = false;
};

