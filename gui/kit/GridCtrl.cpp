/*
 * Implements a spreadsheet-like grid on QTableWidget. The leading fixed rows and columns are
 * shaded, read-only headings; every other cell is edited one at a time in an editor chosen by the
 * cell's kind (text, drop-down list or numeric). An edit starts only through EditCell, from a key,
 * a click on the focus cell or the owner. The delegate records the editor, and the editor ends the
 * edit by calling EndEdit, which writes the cell, reports GVN_ENDLABELEDIT and, for a moving key,
 * goes on to the next cell. Selection changes, clicks, hovers and pasted cells reach the owner as
 * GridNotify records through onNotify.
 */
#include "gui/kit/GridCtrl.h"

#include <QHeaderView>
#include <QScrollBar>

#include "gui/kit/GridWidths.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/InPlaceNumEdit.h"
#include "ui/Seams.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Item data roles holding a cell's editor kind and its list options.
constexpr int kEditorKindRole = Qt::UserRole + 1;
constexpr int kOptionsRole = Qt::UserRole + 2;
const QColor kHeadingColour(240, 240, 240);

std::string text(const QString& s) { return s.toStdString(); }

// A key that ends an edit and moves on.
bool movingKey(int vk) {
    return vk == VK_TAB || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_END || vk == VK_HOME || vk == VK_LEFT ||
           vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN;
}

// VK_LEFT through VK_DOWN is checked as one range, plus Page Up and Page Down.
bool arrowOrPage(int vk) { return vk == VK_PRIOR || vk == VK_NEXT || (vk >= VK_LEFT && vk <= VK_DOWN); }

// The text editor of kind 0: a line edit that ends on Tab, Enter, Escape
// (its first text back), loss of focus and, unless the edit began with a
// click, the arrows and Page Up/Down.
class GridTextEdit : public QLineEdit, public GridEditorStart {
public:
    GridTextEdit(GridCtrl* grid, QWidget* parent, int row, int column, const QString& initial, int firstChar)
        : QLineEdit(parent), grid_(grid), row_(row), column_(column), initial_(initial) {
        // An edit begun by a click (firstChar 1) lets the arrows move inside the text; with Ctrl
        // held, an arrow still ends the edit.
        exitOnArrows_ = firstChar != 1;
        setText(initial);
    }
    void start(int firstChar) override { startLineEdit(this, firstChar); }

protected:
    bool event(QEvent* e) override {
        // Tab ends the edit here rather than moving the focus.
        if (QKeyEvent* tab = tabPress(e)) {
            keyPressEvent(tab);
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int vk = virtualKey(e->key());
        if (vk == VK_TAB || vk == VK_RETURN) return finish(vk);
        if (vk == VK_ESCAPE) {
            setText(initial_);
            return finish(vk);
        }
        if (arrowOrPage(vk) && (exitOnArrows_ || (e->modifiers() & Qt::ControlModifier))) return finish(vk);
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // A popup taking the focus, such as a context menu, does not end the edit.
        if (e->reason() != Qt::PopupFocusReason) finish(0);
    }

private:
    void finish(int key) {
        // ended_ keeps EndEdit to one call. Ending moves the focus to the grid, which brings a
        // focus-out that would otherwise finish a second time.
        if (ended_) return;
        ended_ = true;
        grid_->EndEdit(this, row_, column_, text().toStdString(), key);
    }
    GridCtrl* grid_;
    int row_, column_;
    QString initial_;
    bool exitOnArrows_ = true;
    bool ended_ = false;
};

// The drop-down list of kind 1, filled from the cell's options; a choice,
// Tab, Enter, Escape (the first text back) or loss of focus ends it.
class GridListEdit : public QComboBox {
public:
    GridListEdit(GridCtrl* grid, QWidget* parent, int row, int column, const QString& initial,
                 const QStringList& options)
        : QComboBox(parent), grid_(grid), row_(row), column_(column), initial_(initial) {
        addItems(options);
        // An initial text found among the options is selected; one not found leaves no choice
        // shown (index -1).
        setCurrentIndex(std::max(0, findText(initial)));
        if (findText(initial) < 0) setCurrentIndex(-1);
        // activated fires on the user's choice, not on the index set above.
        connect(this, &QComboBox::activated, this, [this](int) { finish(0); });
    }

protected:
    bool event(QEvent* e) override {
        // Tab ends the edit here rather than moving the focus.
        if (QKeyEvent* tab = tabPress(e)) {
            keyPressEvent(tab);
            return true;
        }
        return QComboBox::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int vk = virtualKey(e->key());
        if (vk == VK_TAB || vk == VK_RETURN) return finish(vk);
        if (vk == VK_ESCAPE) {
            escaped_ = true;
            return finish(vk);
        }
        QComboBox::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QComboBox::focusOutEvent(e);
        // While the drop-down list is open, its own focus moves do not end the edit.
        if (e->reason() != Qt::PopupFocusReason && !view()->isVisible()) finish(0);
    }

private:
    void finish(int key) {
        if (ended_) return;
        ended_ = true;
        // Escape, or no choice made, gives the first text back unchanged.
        const QString chosen = escaped_ || currentIndex() < 0 ? initial_ : currentText();
        grid_->EndEdit(this, row_, column_, chosen.toStdString(), key);
    }
    GridCtrl* grid_;
    int row_, column_;
    QString initial_;
    bool escaped_ = false;
    bool ended_ = false;
};

}  // namespace

// The editors of the cells by their kind. The editors handle their own keys
// and focus and end the edit through GridCtrl::EndEdit.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(GridCtrl* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // The kind stored on the item picks the editor; any kind other than numeric or list falls back
    // to the text editor. The horizontal part of the cell's alignment is kept and centred
    // vertically. Storing the editor and setting editing_ here is how EditCell learns that an
    // editor was opened.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const int row = index.row(), column = index.column();
        const QString initial = index.data(Qt::DisplayRole).toString();
        const int kind = index.data(kEditorKindRole).toInt();
        const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        const Qt::Alignment horizontal =
            align & Qt::AlignRight ? Qt::AlignRight : align & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
        QWidget* editor = nullptr;
        if (kind == kNumericEditor) {
            auto* e = new MFCGridCtrl::CInPlaceNumEdit(grid_, parent, option.rect, row, column, initial,
                                                       grid_->firstChar_);
            e->setAlignment(horizontal | Qt::AlignVCenter);
            editor = e;
        } else if (kind == kListEditor) {
            QStringList options = index.data(kOptionsRole).toStringList();
            editor = new GridListEdit(grid_, parent, row, column, initial, options);
        } else {
            auto* e = new GridTextEdit(grid_, parent, row, column, initial, grid_->firstChar_);
            e->setAlignment(horizontal | Qt::AlignVCenter);
            // A text limit of 0 or less leaves the length open.
            if (grid_->textLimit_ > 0) e->setMaxLength(grid_->textLimit_);
            editor = e;
        }
        editor->setFont(grid_->font());
        editor->setGeometry(option.rect);
        grid_->editor_ = editor;
        grid_->editing_ = true;
        return editor;
    }
    // The editors take their text when they are made.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // The grid writes the cell at the end of an edit.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        // A numeric editor may have widened itself to fit its text.
        QRect r = option.rect;
        r.setWidth(std::max(r.width(), editor->width()));
        editor->setGeometry(r);
    }
    // Keys and focus are the editors' own.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    GridCtrl* grid_;
};

// With NoEditTriggers, editors open only through EditCell.
GridCtrl::GridCtrl(QWidget* parent) : QTableWidget(parent), delegate_(new GridDelegate(this)) {
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The panes colour selected rows themselves; the focus cell shows by its frame.
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        // Only moves to a real cell reach the owner, and none while focusing_ is set by
        // SetFocusCell or focusInEvent.
        if (row >= 0 && column >= 0 && !focusing_) notify(GVN_SELCHANGED, row, column);
    });
}

GridCtrl::~GridCtrl() = default;

void GridCtrl::SetRowCount(int n) {
    // Negative counts become 0, and new cells in the heading rows and columns are styled at once.
    setRowCount(std::max(0, n));
    styleHeadings();
}

void GridCtrl::SetColumnCount(int n) {
    setColumnCount(std::max(0, n));
    styleHeadings();
}

void GridCtrl::SetFixedRowCount(int n) {
    fixedRows_ = std::max(0, n);
    styleHeadings();
}

void GridCtrl::SetFixedColumnCount(int n) {
    fixedColumns_ = std::max(0, n);
    styleHeadings();
}

bool GridCtrl::IsValid(int row, int column) const {
    return row >= 0 && column >= 0 && row < rowCount() && column < columnCount();
}

// With make, an absent cell gets an item of the text kind, which is shaded and read-only when it
// lies in a fixed row or column. An invalid position gives null either way.
QTableWidgetItem* GridCtrl::item(int row, int column, bool make) {
    if (!IsValid(row, column)) return nullptr;
    QTableWidgetItem* it = QTableWidget::item(row, column);
    if (!it && make) {
        it = new QTableWidgetItem;
        it->setData(kEditorKindRole, int(kTextEditor));
        if (row < fixedRows_ || column < fixedColumns_) {
            it->setBackground(kHeadingColour);
            it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        }
        setItem(row, column, it);
    }
    return it;
}

const QTableWidgetItem* GridCtrl::item(int row, int column) const {
    return IsValid(row, column) ? QTableWidget::item(row, column) : nullptr;
}

// Creates the item of every cell in the fixed rows and columns, so a 2-row heading over 5 columns
// makes 10 shaded, read-only items.
void GridCtrl::styleHeadings() {
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (r < fixedRows_ || c < fixedColumns_) {
                QTableWidgetItem* it = item(r, c, true);
                it->setBackground(kHeadingColour);
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
            }
}

void GridCtrl::SetItemText(int row, int column, const std::string& t) {
    if (QTableWidgetItem* it = item(row, column, true)) it->setText(QString::fromStdString(t));
}

std::string GridCtrl::GetItemText(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? text(it->text()) : std::string();
}

void GridCtrl::SetItemBkColour(int row, int column, const QColor& colour) {
    if (QTableWidgetItem* it = item(row, column, true)) it->setBackground(colour);
}

void GridCtrl::SetItemFgColour(int row, int column, const QColor& colour) {
    if (QTableWidgetItem* it = item(row, column, true)) it->setForeground(colour);
}

QColor GridCtrl::GetItemBkColour(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    // No item, or no brush set, gives white here and black for the foreground below.
    return it && it->background().style() != Qt::NoBrush ? it->background().color() : QColor(Qt::white);
}

QColor GridCtrl::GetItemFgColour(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it && it->foreground().style() != Qt::NoBrush ? it->foreground().color() : QColor(Qt::black);
}

void GridCtrl::SetItemFont(int row, int column, int height, int weight, bool italic) {
    QTableWidgetItem* it = item(row, column, true);
    if (!it) return;
    QFont f = font();
    // Height 0 keeps the grid's size; a negative height counts by its magnitude, so -12 and 12
    // both give 12 pixels.
    if (height != 0) f.setPixelSize(std::abs(height));
    // The weight is clamped, so 1000 becomes 900 and 0 becomes 100.
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    f.setItalic(italic);
    it->setFont(f);
}

void GridCtrl::SetItemFormat(int row, int column, Qt::Alignment alignment) {
    // The vertical centre is always added to the alignment given.
    if (QTableWidgetItem* it = item(row, column, true)) it->setTextAlignment(alignment | Qt::AlignVCenter);
}

Qt::Alignment GridCtrl::GetItemFormat(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? Qt::Alignment(it->textAlignment()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void GridCtrl::SetItemReadOnly(int row, int column, bool readOnly) {
    QTableWidgetItem* it = item(row, column, true);
    if (!it) return;
    it->setFlags(readOnly ? it->flags() & ~Qt::ItemIsEditable : it->flags() | Qt::ItemIsEditable);
}

bool GridCtrl::IsItemEditable(int row, int column) const {
    // An edit needs the grid to be editable and the cell to be valid and outside the headings. A
    // cell with no item yet counts as editable.
    if (!editable_ || !IsValid(row, column) || row < fixedRows_ || column < fixedColumns_) return false;
    const QTableWidgetItem* it = item(row, column);
    return !it || (it->flags() & Qt::ItemIsEditable);
}

void GridCtrl::SetCellEditor(int row, int column, int kind, const std::vector<std::string>& options) {
    QTableWidgetItem* it = item(row, column, true);
    if (!it) return;
    it->setData(kEditorKindRole, kind);
    QStringList list;
    for (const std::string& o : options) list << QString::fromStdString(o);
    it->setData(kOptionsRole, list);
}

int GridCtrl::GetCellEditorKind(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? it->data(kEditorKindRole).toInt() : int(kTextEditor);
}

std::vector<std::string> GridCtrl::GetCellOptions(int row, int column) const {
    std::vector<std::string> out;
    if (const QTableWidgetItem* it = item(row, column))
        for (const QString& s : it->data(kOptionsRole).toStringList()) out.push_back(text(s));
    return out;
}

void GridCtrl::ExpandColumnsToFit(int firstN) {
    std::vector<int> widths;
    for (int c = 0; c < columnCount(); ++c) widths.push_back(columnWidth(c));
    // The visible width: without the vertical scroll bar that rows just
    // added bring (the bar itself shows only later).
    int client = viewport()->width();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible() && isVisible()) {
        int rowsHeight = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
        // Summing row heights stops as soon as they pass the viewport. For example, 16 rows of 20
        // pixels (320) pass a 300-pixel viewport, and the bar's width is then taken off the client
        // width.
        for (int r = 0; r < rowCount() && rowsHeight <= viewport()->height(); ++r) rowsHeight += rowHeight(r);
        if (rowsHeight > viewport()->height()) client -= verticalScrollBar()->sizeHint().width();
    }
    // widenedWidths gets the current widths, that client width and firstN, and returns one width
    // per column.
    const std::vector<int> wider = widenedWidths(widths, client, firstN);
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, wider[size_t(c)]);
}

void GridCtrl::SetRedraw(bool on) {
    setUpdatesEnabled(on);
    // Turning drawing back on repaints the viewport once.
    if (on) viewport()->update();
}

void GridCtrl::SetFocusCell(int row, int column) {
    if (!IsValid(row, column)) return;
    // focusing_ is saved and restored so the move is not reported as GVN_SELCHANGED, even when
    // this is called during focusInEvent.
    const bool was = focusing_;
    focusing_ = true;
    setCurrentCell(row, column);
    focusing_ = was;
}

bool GridCtrl::EditCell(int row, int column, int firstChar) {
    // During an edit, a further character goes to the open editor instead of starting another.
    if (editing_ && editor_) {
        replayChar(editor_, firstChar);
        return true;
    }
    if (!IsItemEditable(row, column)) return false;
    // QAbstractItemView::edit opens an editor only on an item flagged editable.
    item(row, column, true)->setFlags(item(row, column, true)->flags() | Qt::ItemIsEditable);
    SetFocusCell(row, column);
    scrollToItem(item(row, column, true));
    firstChar_ = firstChar;
    // If edit fails, or opens no editor through the delegate, editing_ stays false and the call
    // reports false.
    if (!QAbstractItemView::edit(model()->index(row, column), QAbstractItemView::AllEditTriggers, nullptr) ||
        !editing_)
        return false;
    // Editors that implement GridEditorStart are given the first character once they are open.
    if (auto* s = dynamic_cast<GridEditorStart*>(editor_)) s->start(firstChar);
    return true;
}

void GridCtrl::EndEdit(QWidget* editor, int row, int column, const std::string& t, int exitChar) {
    SetItemText(row, column, t);
    // Only the editor on record is cleared, so a late end from an older editor leaves a newer edit
    // running.
    if (editor_ == editor) {
        editor_ = nullptr;
        editing_ = false;
    }
    delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus();
    // The owner hears of the new text before any move to the next cell.
    notify(GVN_ENDLABELEDIT, row, column, t, exitChar);
    if (!movingKey(exitChar)) return;
    // The key goes on to the grid: the focus cell moves and the next cell is edited.
    int r = row, c = column;
    // Rows per page come from the viewport height divided by this row's height, at least 1: 200
    // pixels of 20-pixel rows gives 10.
    const int pageRows = std::max(1, viewport()->height() / std::max(1, rowHeight(std::max(0, row))));
    switch (exitChar) {
    case VK_TAB:
        // Tab past the last column wraps to the first non-heading column of the next row. Past the
        // last row the position stays put, and the edit ends there.
        if (++c >= columnCount()) {
            c = fixedColumns_;
            if (++r >= rowCount()) r = row, c = column;
        }
        break;
    case VK_LEFT: c = std::max(fixedColumns_, c - 1); break;
    case VK_RIGHT: c = std::min(columnCount() - 1, c + 1); break;
    case VK_UP: r = std::max(fixedRows_, r - 1); break;
    case VK_DOWN: r = std::min(rowCount() - 1, r + 1); break;
    case VK_PRIOR: r = std::max(fixedRows_, r - pageRows); break;
    case VK_NEXT: r = std::min(rowCount() - 1, r + pageRows); break;
    case VK_HOME: c = fixedColumns_; break;
    case VK_END: c = columnCount() - 1; break;
    default: break;
    }
    // A key that cannot move, such as Up on the first editable row, ends the edit without starting
    // another.
    if (r == row && c == column) return;
    setCurrentCell(r, c);  // the user's move: the owner hears of it
    EditCell(r, c, exitChar);
}

bool GridCtrl::PasteFits(const std::string& text) {
    // The limits are kMaxPasteBytes in all, kMaxPasteLines cells in any line and kMaxPasteLines
    // lines. 385 newline-terminated lines fit, but 385 newlines followed by more text make 386
    // lines and are refused.
    if (text.size() > kMaxPasteBytes) return false;
    int lines = 0, cells = 1;
    for (const char c : text) {
        if (c == '\t' && ++cells > kMaxPasteLines) return false;
        if (c == '\n') {
            if (++lines > kMaxPasteLines) return false;
            cells = 1;
        }
    }
    return text.empty() || text.back() == '\n' || lines < kMaxPasteLines;
}

void GridCtrl::PasteText(const std::string& all) {
    // The paste is anchored at the focus cell; with no focus cell it does nothing.
    const int top = currentRow(), left = currentColumn();
    if (top < 0 || left < 0) return;
    static_assert(kMaxPasteLines == 385 && kMaxPasteBytes == 1u << 20, "the message names the limits");
    // A whole sheet's columns would be split into a string per cell on the
    // GUI thread: what no grid can take is refused before the split.
    if (!PasteFits(all)) {
        MessageBoxf("%s", "The clipboard holds more data than a grid can take.  Please copy at most 385 rows and "
                          "385 columns (1 MB of text).");
        return;
    }
    std::vector<std::vector<std::string>> lines;
    size_t start = 0;
    // Lines are split on LF with any trailing CR dropped, and cells are split on tabs. For
    // example, 1<tab>2<CR><LF>3 gives the rows {1, 2} and {3}, and a final newline adds no empty
    // row.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        lines.push_back(cells);
        start = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = 0; j < lines[i].size(); ++j) {
            const int r = top + int(i), c = left + int(j);
            if (!IsItemEditable(r, c)) continue;
            SetItemText(r, c, lines[i][j]);
            notify(GVN_ENDLABELEDIT, r, c, lines[i][j], 0);
        }
}

void GridCtrl::notify(int code, int row, int column, const std::string& t, int exitChar) {
    if (!onNotify) return;
    GridNotify n;
    n.code = code;
    n.row = row;
    n.column = column;
    n.text = t;
    n.exitChar = exitChar;
    onNotify(n);
}

void GridCtrl::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Ctrl+V pastes the clipboard at the focus cell.
    if (ctrl && e->key() == Qt::Key_V) {
        PasteText(kvui::clipboardText());
        return;
    }
    const int row = currentRow(), column = currentColumn();
    if (!ctrl && row >= 0 && column >= 0 && IsItemEditable(row, column)) {
        int ch = 0;
        // Return, Backspace (8) or a printable character on an editable focus cell opens its
        // editor with that key as the first character. Other keys reach the table, which moves the
        // focus cell.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ch = VK_RETURN;
        else if (e->key() == Qt::Key_Backspace) ch = 8;
        else if (!e->text().isEmpty() && e->text().at(0).isPrint()) ch = e->text().at(0).unicode();
        if (ch != 0) {
            EditCell(row, column, ch);
            return;
        }
    }
    QTableWidget::keyPressEvent(e);
}

void GridCtrl::mousePressEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    const int row = at.isValid() ? at.row() : -1, column = at.isValid() ? at.column() : -1;
    // This is taken before the base press, which makes the pressed cell current, so only a click
    // on the cell that was already current opens an editor.
    const bool onFocusCell = at.isValid() && row == currentRow() && column == currentColumn();
    QTableWidget::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        // Presses outside any cell are reported with row and column -1.
        notify(NM_RCLICK, row, column);
    } else if (e->button() == Qt::LeftButton) {
        notify(NM_CLICK, row, column);
        // A click on the focus cell starts its editor.
        if (onFocusCell && !editing_) EditCell(row, column, 1);
    }
}

void GridCtrl::hoverAt(const QPoint& pos) {
    const QModelIndex at = indexAt(pos);
    const int row = at.isValid() ? at.row() : -1, column = at.isValid() ? at.column() : -1;
    // The owner hears NM_HOVER only when the cell under the pointer changes; -1, -1 means no cell.
    if (row == hoverRow_ && column == hoverColumn_) return;
    hoverRow_ = row;
    hoverColumn_ = column;
    notify(NM_HOVER, row, column);
}

void GridCtrl::mouseMoveEvent(QMouseEvent* e) {
    QTableWidget::mouseMoveEvent(e);
    hoverAt(e->position().toPoint());
}

void GridCtrl::focusInEvent(QFocusEvent* e) {
    // The view makes the first cell current when it gets the focus without
    // one; the grid has no focus cell until the user or the owner sets one.
    const bool had = currentIndex().isValid();
    // focusing_ keeps this change from reaching the owner.
    focusing_ = true;
    QTableWidget::focusInEvent(e);
    if (!had && currentIndex().isValid()) setCurrentIndex(QModelIndex());
    focusing_ = false;
}

void GridCtrl::leaveEvent(QEvent* e) {
    QTableWidget::leaveEvent(e);
    // Leaving the widget reports the hover as no cell.
    hoverAt(QPoint(-1, -1));
}

