// unitscout's windows: the main window "KV Device Enumerator" drawing the
// scanner model, the progress window of the unattended scan and the settings
// window. Widgets carry the component names as objectName.
#pragma once

#include "tools/unitscout/core/TMainScanner.h"
#include "ui/qt/Window.h"

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QWidget;
class QAction;
class QMenu;
class QPlainTextEdit;

namespace unitscout {

class TScanProgressForm;
class TSettingsForm;

class MainScannerWindow : public kvui::MainWindow {
public:
    MainScannerWindow();
    ~MainScannerWindow() override;

    TMainScanner& model() { return model_; }
    TScanProgressForm* progressForm() { return progress_.get(); }
    TSettingsForm* settingsForm() { return settings_.get(); }
    // Draws the model into the widgets.
    void refresh();
    // The start-up step (the window's one-shot timer runs it); the raw
    // command line and the file name as the program was started. Ends the
    // application after an unattended scan.
    void autoStart(const std::string& raw, const std::string& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCheckBox* addCheck(QWidget* parent, const char* name, CheckBox TMainScanner::*box, bool instrumentType);
    QAction* addItem(QMenu* menu, const char* name, MenuItem TMainScanner::*item, void (TMainScanner::*handler)());
    void run(void (TMainScanner::*handler)());

    TMainScanner model_;
    std::unique_ptr<TScanProgressForm> progress_;
    std::unique_ptr<TSettingsForm> settings_;
    std::vector<std::pair<QCheckBox*, CheckBox TMainScanner::*>> checks_;
    std::vector<std::pair<QAction*, MenuItem TMainScanner::*>> items_;
    QMenu *application_ = nullptr, *settingsMenu_ = nullptr, *logs_ = nullptr, *help_ = nullptr;
    QGroupBox *media_ = nullptr, *types_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTableWidget *deviceProps_ = nullptr, *connectionProps_ = nullptr;
    QLabel *scanCaption_ = nullptr, *timeRemaining_ = nullptr, *label2_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton *scan_ = nullptr, *cancel_ = nullptr;
    QWidget* debugPanel_ = nullptr;
    QLineEdit *cs_ = nullptr, *edit2_ = nullptr;
    std::vector<TreeNode> shownTree_;
    bool refreshing_ = false;
};

// The small window of the unattended scan.
class TScanProgressForm : public QWidget {
public:
    explicit TScanProgressForm(TMainScanner& model);
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TMainScanner& model_;
    QLabel* caption_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// The settings window: one of the three lists, read-only.
class TSettingsForm : public kvui::Dialog {
public:
    explicit TSettingsForm(TMainScanner& model);
    // Shows the model's settings lists modally.
    void showModal();
    void refresh();

private:
    TMainScanner& model_;
    QMenu* view_;
    QWidget* menuBar_;
    QPlainTextEdit* text_;
};

}  // namespace unitscout
