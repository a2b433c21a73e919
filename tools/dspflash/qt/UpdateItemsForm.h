// TUpdateItemsForm: the editor of the supported instruments (the names an
// instrument reports and the detector type of each), kept in
// "SupportedInstruments.txt". Made once; every showing reloads the file, and
// the detection dialog filters by the rows as they stand in the editor.
#pragma once

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QTableWidget;

namespace dspflash {

class TUpdateItemsForm : public QWidget {
public:
    explicit TUpdateItemsForm(QWidget* parent = nullptr);

    // Rows 1 .. count-1 of the key/value list (the title row left out):
    // name and type, rows without a name skipped.
    std::vector<std::pair<std::string, std::string>> rows() const;
    // Reloads the file (FormShow) and shows the window without waiting.
    void showItems();
    // The list's editing: a new empty row at the end; the current row away.
    void insertRow();
    void deleteCurrentRow();
    void btnExitandSaveClick();
    QTableWidget* list() const { return list_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    void setRow(int row, const std::string& name, const std::string& type);
    void keyEdited(int row);

    QTableWidget* list_ = nullptr;
    std::vector<std::string> keys_;  // each row's name as last accepted
};

}  // namespace dspflash
