// dspflash's main window TMainForm and its small dialogs (About, the log
// viewer, the password box, the enumerator's lists). Controls carry the
// names of the form as objectName ("StartUpdateBtn", "PrgStatMemo" ...);
// menu items are QActions of the same names. The procedures live in the
// app layer (tools/dspflash/app); the window draws them and forwards its
// events.
#pragma once

#include "tools/dspflash/app/CoreDetectorSession.h"
#include "tools/dspflash/app/CoreFlasher.h"
#include "tools/dspflash/app/Detection.h"
#include "tools/dspflash/app/Enumerator.h"
#include "tools/dspflash/app/Updater.h"
#include "ui/qt/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTabWidget;

namespace dspflash {

class TAutoUpdate;
class TRestoreItems;
class TUpdateItemsForm;

inline const char* const kProgramVersion = "3.0.0";
inline const char* const kDefaultEnhancedPassword = "WQZ";

class TMainForm : public kvui::MainWindow, public UpdateView {
public:
    TMainForm(DetectorSession& session, Flasher& flasher, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start-up decision (the timer's work): runs once. `quit` ends the
    // program with its code.
    void AutoUpdateTimerTimer(const std::vector<std::string>& args, std::function<void(int)> quit);

    void AppendLog(const std::string& log, const std::string& text);
    void ShowOutput(const std::string& text, bool clear);
    void EnableControls(bool enable);
    void ResetDisplay();

    // Handlers.
    void StartUpdateBtnClick();
    void SendSerialClick();
    void SettingsEnhancedModeClick();
    void ToolsSaveVireo4HarwickInfoClick();
    void ToolsRestoreVireo4Click();
    void ToolsRestoreSystemInfoClick();
    void RestoreDetectionModuleInfo1Click();
    // "Save Settings" of the Settings tab: the tab's four settings into
    // "ruzuvira.cfg", which the next start reads.
    void btnSaveSettingsClick();
    void PopupRunKVTerminalClick();
    void ToolsViewLog(bool errors);
    void DebugViewReadMeClick();
    void DebugDeleteLogsClick();
    void HelpAboutClick();
    void DebugShowUpdateItemsClick();
    void BrowseImageFileBtnClick();
    // The customer wizard, shown modally; `quit` is asked to end the program
    // on "Done" or after an exception inside the update.
    void ShowCustomerWizard(std::function<void(int)> quit);
    void DebugTestAutoModeClick(std::function<void(int)> quit);
    void DebugTestVersionCheckingClick();
    void ShowEnumerator();
    // "Find..." and Settings, Instrument Detection: the detection dialog.
    void SettingsShowIDClick();
    // The detection dialog, shown modally (detecting at once with
    // `detectNow`); true when OK closed it.
    bool ShowDetection(bool detectNow = false);
    InstrumentDetection& detection() { return detection_; }

    // The identity labels as the detector's routines filled them.
    void ShowIdentityLabels(const IdentityLabels& labels);
    // The restore-all's choice: prepares TRestoreItems for the detector found
    // and shows it modally.
    void ShowRestoreItems(bool vireo4);
    TAutoUpdate& autoUpdateForm() { return *autoUpdate_; }
    TRestoreItems& restoreItemsForm() { return *restoreItems_; }
    TUpdateItemsForm& updateItemsForm() { return *updateItems_; }

    Updater& updater() { return *updater_; }
    Enumerator& enumerator() { return enumerator_; }
    std::string enhancedPassword = kDefaultEnhancedPassword;

    QAction* action(const char* name) const;
    QMenu* debugMenu() const { return debugMenu_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // UpdateView
    void status(const std::string& text) override;
    void progress(int position, int maximum) override;
    void step() override;
    void memo(const std::string& line) override { ShowOutput(line, false); }
    void clearMemo() override;
    void enableControls(bool enable) override { EnableControls(enable); }
    void showDetectionModule(bool show) override;
    void pump() override;
    UpdateRow identity() override;

    void build();
    void applyStoredSettings();
    void showDebugItems(bool show);
    QAction* addAction(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                       bool checkable = false);
    void toolsAction(const std::function<bool()>& work);
    // The Settings tab's flash settings (and the unattended start's
    // connection string) for the next flash.
    void applyFlashOptions(const std::string& startConnectionString = std::string());

    DetectorSession& session_;
    Flasher& flasher_;
    TAutoUpdate* autoUpdate_ = nullptr;
    QWidget* enumeratorWindow_ = nullptr;
    TUpdateItemsForm* updateItems_ = nullptr;
    TRestoreItems* restoreItems_ = nullptr;
    std::unique_ptr<Updater> updater_;
    Enumerator enumerator_;
    InstrumentDetection detection_{session_, enumerator_};
    UiSettings uiSettings_;
    bool started_ = false;

    QTabWidget* pages_ = nullptr;
    QWidget* advanced_ = nullptr;
    QLineEdit* imageEdit_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QPlainTextEdit* reply_ = nullptr;
    QLineEdit* command_ = nullptr;
    QScrollBar* timeOut_ = nullptr;
    QLabel* timeOutLabel_ = nullptr;
    QComboBox* termChar_ = nullptr;
    QCheckBox* verbose_ = nullptr;
    QCheckBox* clearOutput_ = nullptr;
    QLineEdit* packetDelay_ = nullptr;
    QPushButton* saveSettings_ = nullptr;
    QLabel* panel0_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* idLabels_[6] = {};
    QLabel* dmTitle_ = nullptr;
    QMenu* debugMenu_ = nullptr;
    std::vector<QWidget*> controls_;
    std::vector<QMenu*> menus_;
};

// Joins the program's detector session and flasher to its main window: the
// flash reports into the window, the session reads the window's check marks,
// image and shown serial number, and lets the user choose an instrument in
// the detection dialog.
void connectSession(CoreDetectorSession& session, CoreFlasher& flasher, TMainForm& form);

}  // namespace dspflash
