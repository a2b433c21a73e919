// Two windows of dspflash beside the main one: TAutoUpdate, the progress
// window of the automatic update (its status panel and progress bar), and
// TRestoreItems, the modal choice of the items a restore-all puts back.
// Controls carry their form names as objectName.
#pragma once

#include "tools/dspflash/core/AutoUpdate.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;

namespace dspflash {

class TAutoUpdate : public QWidget {
public:
    // `busy` answers whether an update runs (the window refuses to close then).
    explicit TAutoUpdate(std::function<bool()> busy, QWidget* parent = nullptr);

    // Shows the window, on top of the others when `onTop`.
    void showOnTop(bool onTop);
    void setStatus(const std::string& text);
    std::string statusText() const;
    QProgressBar* progressBar() const { return progress_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> busy_;
    QLabel* panel0_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

class TRestoreItems : public QDialog {
public:
    // The dialog edits `items`, which outlives it; `saveAndRestoreDM` reads
    // the check mark of "Save and Restore DM Items".
    TRestoreItems(RestoreItems& items, std::function<bool()> saveAndRestoreDM, QWidget* parent = nullptr);

    // Prepares the boxes (FormShow) and shows the dialog modally through the
    // dialog seam; the choices stay in the items.
    int showModal();
    QCheckBox* box(const char* name) const;

private:
    void refresh();

    RestoreItems& items_;
    std::function<bool()> dm_;
    std::map<std::string, QCheckBox*> boxes_;
};

}  // namespace dspflash
