/*
 * Shows the supported instruments as a two-column table (a name cell, then a type pick list)
 * beside read-only instructions, and writes the table back to the supported-instruments file. load
 * fills rows 1 onward from the file through setRow, and rows() reads them back for
 * btnExitandSaveClick. Row 0 is a fixed title row, so every row loop starts at 1. keys_ stays
 * aligned index for index with the table's rows and holds each row's last accepted name, which
 * keyEdited restores when an edit duplicates another row's name.
 */
#include "tools/dspflash/qt/UpdateItemsForm.h"

#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/app/Detection.h"
#include "ui/Seams.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <strings.h>

namespace dspflash {

namespace {

// The pick list's fixed choices; insertRow gives a new row the first one.
const char* const kTypes[2] = {"Vireo4", "Petilux2"};

QString instructions() {
    const char* lines[] = {"To add an instrument that is supported ",
                           "by the updater type in the Instrument ",
                           "name that is displayed from a *idn? ",
                           "command.  In the Instrument type field ",
                           "select either Vireo4 or Petilux2. ",
                           "Click on the \"Exit Saving Changes\" ",
                           "button when you are done.",
                           "",
                           "To add a new instrument either browse ",
                           "to the end of the instruments with the ",
                           "down arrow key or press the insert ",
                           "button. To back out of changes at ",
                           "anytime press the escape key."};
    QString text;
    for (const char* l : lines) text += QString::fromUtf8(l) + "\n";
    // Drops the newline added after the last line, so the memo does not end with an empty line.
    text.chop(1);
    return text;
}

}  // namespace

TUpdateItemsForm::TUpdateItemsForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("UpdateItemsForm");
    setWindowTitle("Update Items Form");
    resize(645, 513);
    auto* top = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    pages->setObjectName("pcTestItems");
    auto* page = new QWidget;
    page->setObjectName("tsMiscItems");
    auto* row = new QHBoxLayout(page);
    // The table starts with one row, the title row; load resets it to that before filling.
    list_ = new QTableWidget(1, 2, page);
    list_->setObjectName("InstrumentTypeListBox");
    list_->horizontalHeader()->hide();
    list_->verticalHeader()->hide();
    list_->setColumnWidth(0, 150);
    list_->setColumnWidth(1, 97);
    // Row 0 holds the column titles, as the key/value list shows them.
    for (int c = 0; c < 2; ++c) {
        auto* title = new QTableWidgetItem(c == 0 ? "Instrument Name" : "Instrument Type");
        // Only enabled, not selectable or editable, so the titles cannot be changed.
        title->setFlags(Qt::ItemIsEnabled);
        list_->setItem(0, c, title);
    }
    // Only name edits on data rows are checked; type changes go through the row's combo box and
    // never reach cellChanged.
    QObject::connect(list_, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (c == 0 && r > 0) keyEdited(r);
    });
    row->addWidget(list_, 1);
    auto* memo = new QPlainTextEdit(instructions(), page);
    memo->setObjectName("InstructionsMemo");
    memo->setReadOnly(true);
    row->addWidget(memo, 1);
    pages->addTab(page, "Misc Items");
    top->addWidget(pages);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton("Exit Saving Changes", this);
    save->setObjectName("btnExitandSave");
    QObject::connect(save, &QPushButton::clicked, this, [this] { btnExitandSaveClick(); });
    auto* exit = new QPushButton("Exit Disgarding Changes", this);
    exit->setObjectName("btnExit");
    QObject::connect(exit, &QPushButton::clicked, this, [this] { close(); });
    buttons->addWidget(save);
    buttons->addWidget(exit);
    top->addLayout(buttons);
    load();
}

void TUpdateItemsForm::setRow(int r, const std::string& name, const std::string& type) {
    // Without the blocker, setItem would fire cellChanged and run keyEdited on a row whose keys_
    // entry may not exist yet.
    const QSignalBlocker quiet(list_);
    list_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(name)));
    // The type is chosen from its pick list.
    auto* pick = new QComboBox(list_);
    pick->setObjectName("InstrumentTypePick");
    for (const char* t : kTypes) pick->addItem(t);
    pick->setEditable(false);
    const int at = pick->findText(QString::fromStdString(type));
    if (at >= 0) {
        pick->setCurrentIndex(at);
    } else {
        pick->addItem(QString::fromStdString(type));
        pick->setCurrentIndex(pick->count() - 1);
    }
    list_->setCellWidget(r, 1, pick);
    // Grows keys_ so index r exists before it is written.
    if (static_cast<int>(keys_.size()) <= r) keys_.resize(static_cast<std::size_t>(r) + 1);
    keys_[static_cast<std::size_t>(r)] = name;
}

void TUpdateItemsForm::load() {
    const auto rows = readSupportedInstruments(programFile(kSupportedInstrumentsFile));
    // Back to the title row alone with one empty key for it, so a reload replaces the earlier rows
    // instead of adding to them.
    list_->setRowCount(1);
    keys_.assign(1, std::string());
    for (const auto& [name, type] : rows) {
        const int r = list_->rowCount();
        list_->setRowCount(r + 1);
        setRow(r, name, type);
    }
}

std::vector<std::pair<std::string, std::string>> TUpdateItemsForm::rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (int r = 1; r < list_->rowCount(); ++r) {
        QTableWidgetItem* key = list_->item(r, 0);
        const std::string name = key ? key->text().toStdString() : std::string();
        // A row inserted but never named is not saved.
        if (name.empty()) continue;
        auto* pick = qobject_cast<QComboBox*>(list_->cellWidget(r, 1));
        out.emplace_back(name, pick ? pick->currentText().toStdString() : std::string());
    }
    return out;
}

// A name that another row already has is refused: the cell goes back.
void TUpdateItemsForm::keyEdited(int r) {
    const std::string name = list_->item(r, 0)->text().toStdString();
    for (int other = 1; other < list_->rowCount(); ++other) {
        if (other == r || !list_->item(other, 0)) continue;
        const std::string o = list_->item(other, 0)->text().toStdString();
        // The comparison ignores case, so "abc" is refused when another row holds "ABC"; an empty
        // name never counts as a duplicate, so several unnamed rows can stand.
        if (!name.empty() && strcasecmp(o.c_str(), name.c_str()) == 0) {
            kvui::messageBox("Duplicate key: " + name, windowTitle().toStdString(), kvui::MB_OK | kvui::MB_ICONERROR,
                             this);
            // Keeps the restored text from firing cellChanged and re-entering this check.
            const QSignalBlocker quiet(list_);
            list_->item(r, 0)->setText(QString::fromStdString(keys_[static_cast<std::size_t>(r)]));
            return;
        }
    }
    // The accepted name becomes the value a later duplicate is reverted to.
    keys_[static_cast<std::size_t>(r)] = name;
}

void TUpdateItemsForm::insertRow() {
    const int r = list_->rowCount();
    list_->setRowCount(r + 1);
    setRow(r, std::string(), kTypes[0]);
    list_->setCurrentCell(r, 0);
}

void TUpdateItemsForm::deleteCurrentRow() {
    const int r = list_->currentRow();
    // Covers both -1, when no row is current, and the title row, which cannot be removed.
    if (r < 1) return;
    list_->removeRow(r);
    // Keeps keys_ aligned after removeRow moves the later rows up by one.
    keys_.erase(keys_.begin() + r);
}

void TUpdateItemsForm::keyPressEvent(QKeyEvent* event) {
    // Delete acts only with Ctrl held; every other key goes to the base class.
    if (event->key() == Qt::Key_Insert)
        insertRow();
    else if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier))
        deleteCurrentRow();
    else
        QWidget::keyPressEvent(event);
}

void TUpdateItemsForm::showItems() {
    // Reloading before showing throws away edits left unsaved from the previous showing.
    load();
    show();
    raise();
}

void TUpdateItemsForm::btnExitandSaveClick() {
    // A failed save is reported, yet the window still closes.
    if (!saveSupportedInstruments(programFile(kSupportedInstrumentsFile), rows()))
        kvui::messageBox("The supported instruments could not be saved.", windowTitle().toStdString(),
                         kvui::MB_OK | kvui::MB_ICONERROR, this);
    close();
}

}  // namespace dspflash
