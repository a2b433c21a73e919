/*
 * Builds and runs the program's main window, TMainForm, entirely in code. It holds the step
 * buttons, the output, settings and advanced pages, the system-info labels, the menus, and the
 * dialogs opened from them. The form is also the UpdateView of the Updater it owns, so status(),
 * progress() and step() mirror every report into both its own status bar and the TAutoUpdate
 * window. Commands that talk to an instrument share one pattern: open the session if needed, give
 * up with a message if it is still closed, do the work, then close the session. Start-up runs
 * through AutoUpdateTimerTimer, which chooses between the customer wizard, the manual window and
 * an unattended update that ends by calling quit.
 */
#include "tools/dspflash/qt/MainForm.h"

#include "tools/dspflash/qt/AutoUpdateForms.h"
#include "tools/dspflash/qt/UpdateItemsForm.h"

#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/app/Terminal.h"

#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Registry.h"
#include "ui/Seams.h"
#include "ui/qt/QtSeams.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace dspflash {

namespace {

using kvui::fromQt;
using kvui::toQt;

// These are the captions of the termination combo. applyFlashOptions treats item 0 as CR/LF by
// comparing the current text against it.
const char* const kTermCR_LF = "CR/LF \"\\r\\n\"";
const char* const kTermCR = "CR \"\\r\"";

// Enter in the command line sends it.
class CommandEdit : public QLineEdit {
public:
    // onEnter is called on key release, after the line edit has already handled the key; with no
    // handler set, Enter does nothing extra.
    std::function<void()> onEnter;
protected:
    void keyReleaseEvent(QKeyEvent* e) override {
        QLineEdit::keyReleaseEvent(e);
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter) onEnter();
    }
};

// The caller owns the dialog. Delete-on-close is off so its fields can still be read after exec
// returns, and the caller deletes it then.
QDialog* simpleDialog(QWidget* parent, const char* name, const QString& title) {
    auto* d = new QDialog(parent);
    d->setObjectName(name);
    d->setWindowTitle(title);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    return d;
}

// "1,234,567": thousands separated by commas, in any locale.
std::string thousands(unsigned long long n) {
    // For 1234567 (7 digits), commas go before indexes 1 and 4, where the digits left (6 and 3)
    // are a multiple of three, giving 1,234,567. The i > 0 test keeps 123456 from starting with a
    // comma.
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The About box's lower panel: the running system's name and version, its
// free physical memory and what its virtual memory (memory and swap) can
// still give, in kilobytes.
struct SystemFacts {
    std::string system, freePhysical, freeVirtual;
};
SystemFacts systemFacts() {
    SystemFacts f;
    struct utsname u {};
    // If uname fails, the plain name "Linux" is shown.
    f.system = ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " (" + u.machine + ")" : "Linux";
    struct sysinfo si {};
    unsigned long long ram = 0, swap = 0;
    if (::sysinfo(&si) == 0) {
        // sysinfo counts in units of mem_unit bytes. Widening before the multiply avoids overflow,
        // and dividing by 1024 gives kilobytes. Both values stay 0 if sysinfo fails.
        ram = static_cast<unsigned long long>(si.freeram) * si.mem_unit / 1024;
        swap = static_cast<unsigned long long>(si.freeswap) * si.mem_unit / 1024;
    }
    f.freePhysical = "Free physical memory: " + thousands(ram) + " Kb";
    // The virtual figure is free physical memory plus free swap, both in kilobytes.
    f.freeVirtual = "Free Virtual memory: " + thousands(ram + swap) + " Kb";
    return f;
}

// Opens a link with the system's opener; nothing is shown when it fails.
void openLink(const std::string& target) {
    // The opener is found on the search path and runs detached with its output silenced, so the
    // program does not wait for it.
    kvui::ProgramStart s;
    s.program = "xdg-open";
    s.searchPath = true;
    s.detached = true;
    s.quietOutput = true;
    s.argv = {"xdg-open", target};
    kvui::seams().programs->start(s);
}

const char* const kWebSite = "https://www.kvresearch.example";
const char* const kEmail = "support@kvresearch.example";

}  // namespace

TMainForm::TMainForm(DetectorSession& session, Flasher& flasher, QWidget* parent)
    : kvui::MainWindow(parent), session_(session), flasher_(flasher) {
    // The Updater gets this form through its UpdateView base, so its reports come back to
    // status(), progress() and step().
    UpdateView& view = *this;
    updater_ = std::make_unique<Updater>(session, flasher, view);
    setObjectName("MainForm");
    setWindowTitle(kAppTitle);
    // build() must run first. Everything below uses the pointers it sets or looks its actions up
    // by name.
    build();
    // The progress window asks the updater whether it is busy, so closing it during an update is
    // refused, as for this form.
    autoUpdate_ = new TAutoUpdate([this] { return updater_->busy; }, this);
    // The restore dialog edits the session's own RestoreItems. It reads the DM menu item only when
    // it needs the flag.
    restoreItems_ = new TRestoreItems(session_.restoreItems(),
                                      [this] { return action("DebugSaveandRestoreDM")->isChecked(); }, this);
    // These session callbacks point back into this form. The destructor clears them so the session
    // cannot call a destroyed form.
    session_.chooseRestoreItems = [this](bool vireo4) { ShowRestoreItems(vireo4); };
    session_.uncheckSaveDM = [this] { action("DebugSaveandRestoreDM")->setChecked(false); };
    session_.labelsChanged = [this](const IdentityLabels& l) { ShowIdentityLabels(l); };
    updateItems_ = new TUpdateItemsForm(this);
    // Detection gets its supported-instrument rows from the update-items form at the time it asks.
    detection_.supportedInstruments = [this] { return updateItems_->rows(); };
    enumerator_.message = [this](const std::string& m) { kvui::messageBox(m, kAppTitle, kvui::MB_OK, this); };
    // pump lets the enumerator process pending events while it works, so the windows keep
    // repainting.
    enumerator_.pump = [] { QCoreApplication::processEvents(); };
    // The settings file is applied first, then the registry values for the debug menu items. A
    // missing or unreadable file leaves the defaults from build().
    applyStoredSettings();
    uiSettings_ = loadRegistrySettings();
    action("DebugIgnoreVireo4Errors")->setChecked(uiSettings_.ignoreVireo4Errors);
    session_.setIgnoreVireo4Errors(uiSettings_.ignoreVireo4Errors);
    action("DebugTurnOffNoDatabaseWarning")->setChecked(uiSettings_.warningOnMissingDatabase);
    action("DebugSaveandRestoreDM")->setChecked(uiSettings_.saveAndRestoreDM);
    // The debug menu, the save button and the advanced tab appear only when the debug marker file
    // exists in the program folder.
    showDebugItems(fileExists(programFile(kDebugMarker)));
    // The enhanced-mode password may be set by the installation; never logged.
    kvplat::RegKey ui;
    std::string password;
    // A missing or empty stored password leaves enhancedPassword as it was.
    if (ui.open(std::string(kRegistryKey) + "\\UISettings") && ui.readString("EnhancedPassword", password) &&
        !password.empty())
        enhancedPassword = password;
    ResetDisplay();
    pages_->setCurrentIndex(0);
}

TMainForm::~TMainForm() {
    // The callbacks are cleared before anything else, so the session cannot call back into a form
    // that is being destroyed.
    session_.chooseRestoreItems = nullptr;
    session_.uncheckSaveDM = nullptr;
    session_.labelsChanged = nullptr;
    AppendLog("Message", "Ending Application.");
}

// The action is looked up by object name on every call. A name that build() did not create gives
// nullptr.
QAction* TMainForm::action(const char* name) const { return findChild<QAction*>(name); }

QAction* TMainForm::addAction(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                              bool checkable) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    a->setCheckable(checkable);
    // Actions built without a function get no triggered connection. Their check state is read
    // where it is needed.
    if (run) QObject::connect(a, &QAction::triggered, this, [run] { run(); });
    return a;
}

// Places the three numbered steps with their buttons in column 1 and the pages below, spanning two
// columns. The system-info box sits in column 2 across the first six rows. The menus are built
// last, and their object names are what action() finds later.
void TMainForm::build() {
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), central);
        l->setObjectName(name);
        return l;
    };
    auto button = [&](QWidget* parent, const char* name, const char* caption, const char* hint,
                      std::function<void()> run) {
        auto* b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(name);
        if (hint) b->setToolTip(QString::fromUtf8(hint));
        QObject::connect(b, &QPushButton::clicked, this, [run] { run(); });
        // controls_ holds only buttons made through this helper. EnableControls switches these
        // together with the menus.
        controls_.push_back(b);
        return b;
    };
    grid->addWidget(label("Label3", "1  Select a Device to Update"), 0, 0);
    grid->addWidget(button(central, "btnEnumerate", "Find...",
                           "Find all KVX RealTime Devices connected to the usb ports of the computer",
                           [this] { SettingsShowIDClick(); }),
                    0, 1);
    grid->addWidget(label("Label1", "2  Select Image to Download"), 1, 0);
    imageEdit_ = new QLineEdit(central);
    imageEdit_->setObjectName("ImageFileNameEdit");
    // Click focus only: tabbing skips the image name field.
    imageEdit_->setFocusPolicy(Qt::ClickFocus);
    imageEdit_->setToolTip("Filename of flash image file (.a00)");
    grid->addWidget(imageEdit_, 2, 0);
    grid->addWidget(button(central, "BrowseImageFileBtn", "Browse...", "Select an image file to download",
                           [this] { BrowseImageFileBtnClick(); }),
                    2, 1);
    grid->addWidget(label("Label4", "3 Start Update"), 3, 0);
    grid->addWidget(button(central, "StartUpdateBtn", "Start Update", "Open selected port and begin flashing",
                           [this] { StartUpdateBtnClick(); }),
                    3, 1);
    grid->addWidget(button(central, "DoneBtn", "Done", nullptr, [this] { close(); }), 4, 1);

    pages_ = new QTabWidget(central);
    pages_->setObjectName("RUZUviraPageCtl");
    auto* out = new QWidget;
    out->setObjectName("OutputSheet");
    auto* ov = new QVBoxLayout(out);
    output_ = new QPlainTextEdit(out);
    output_->setObjectName("PrgStatMemo");
    output_->setReadOnly(true);
    output_->setToolTip("Shows responses to flash commands");
    ov->addWidget(output_);
    // Clearing the output also clears the status text.
    ov->addWidget(button(out, "btnClearOutput", "Clear Output", "Clear the output memo", [this] {
        output_->clear();
        panel0_->clear();
    }));
    pages_->addTab(out, "Output");

    auto* set = new QWidget;
    set->setObjectName("SettingsSheet");
    auto* sg = new QGridLayout(set);
    sg->addWidget(new QLabel("Termination Char:"), 0, 0);
    termChar_ = new QComboBox(set);
    termChar_->setObjectName("TermCharCombo");
    termChar_->addItems({kTermCR_LF, kTermCR});
    termChar_->setToolTip("Select termination char of responses");
    sg->addWidget(termChar_, 0, 1);
    verbose_ = new QCheckBox("Verbose", set);
    verbose_->setObjectName("VerboseCheck");
    sg->addWidget(verbose_, 1, 0);
    clearOutput_ = new QCheckBox("Clear Output on new program", set);
    clearOutput_->setObjectName("ClearOutputCheck");
    clearOutput_->setChecked(true);
    sg->addWidget(clearOutput_, 2, 0, 1, 2);
    sg->addWidget(new QLabel("Packet Delay:"), 3, 0);
    // The packet delay starts at 10 and allows at most four characters. The edit handler below
    // strips anything but digits and dots.
    packetDelay_ = new QLineEdit("10", set);
    packetDelay_->setObjectName("PacketDelayEdit");
    packetDelay_->setMaxLength(4);
    packetDelay_->setValidator(nullptr);
    // The filter runs on textEdited, which fires only for user edits, so the setText below does
    // not run it again. Typing "1a5" leaves "15".
    QObject::connect(packetDelay_, &QLineEdit::textEdited, this, [this](const QString& t) {
        QString kept;
        for (QChar c : t)
            if (c.isDigit() || c == '.') kept += c;
        if (kept != t) packetDelay_->setText(kept);
    });
    sg->addWidget(packetDelay_, 3, 1);
    sg->addWidget(new QLabel("(ms)"), 3, 2);
    saveSettings_ = new QPushButton("Save Settings", set);
    saveSettings_->setObjectName("btnSaveSettings");
    saveSettings_->setToolTip("Save the settings to the registry(enhanced mode must be enabled).");
    QObject::connect(saveSettings_, &QPushButton::clicked, this, [this] { btnSaveSettingsClick(); });
    sg->addWidget(saveSettings_, 4, 0);
    pages_->addTab(set, "Settings");

    advanced_ = new QWidget;
    advanced_->setObjectName("tsAdvanced");
    auto* av = new QVBoxLayout(advanced_);
    auto* group = new QGroupBox("Remote Command", advanced_);
    group->setObjectName("RemoteCommandGB");
    group->setToolTip("Send a command. Responce will be in the output memo");
    auto* gl = new QGridLayout(group);
    gl->addWidget(new QLabel("Command"), 0, 0);
    auto* cmd = new CommandEdit;
    cmd->setObjectName("ebCommand");
    cmd->onEnter = [this] { SendSerialClick(); };
    command_ = cmd;
    gl->addWidget(command_, 0, 1);
    gl->addWidget(button(group, "SendSerial", "&Send ", nullptr, [this] { SendSerialClick(); }), 0, 2);
    timeOut_ = new QScrollBar(Qt::Horizontal, group);
    timeOut_->setObjectName("sbTimeOut");
    // The timeout ranges from 0 to 100. Its label follows every value change, and ResetDisplay
    // sets both to 8.
    timeOut_->setRange(0, 100);
    timeOut_->setPageStep(10);
    timeOutLabel_ = new QLabel(group);
    timeOutLabel_->setObjectName("lblTimeOut");
    QObject::connect(timeOut_, &QScrollBar::valueChanged, this,
                     [this](int v) { timeOutLabel_->setText(QString::number(v)); });
    gl->addWidget(timeOut_, 1, 1);
    gl->addWidget(timeOutLabel_, 1, 2);
    gl->addWidget(new QLabel("Time Out"), 1, 0);
    gl->addWidget(new QLabel("Reply"), 2, 0);
    reply_ = new QPlainTextEdit(group);
    reply_->setObjectName("mRemoteCommandReply");
    gl->addWidget(reply_, 2, 1, 1, 2);
    // The group's right-click menu lists the group's actions, here only the terminal launcher.
    group->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* popup = new QAction("&Run KV Terminal", group);
    popup->setObjectName("PopupRunKVTerminal");
    QObject::connect(popup, &QAction::triggered, this, [this] { PopupRunKVTerminalClick(); });
    group->addAction(popup);
    av->addWidget(group);
    pages_->addTab(advanced_, "Advanced");
    grid->addWidget(pages_, 5, 0, 1, 2);

    auto* info = new QGroupBox("System Info", central);
    info->setObjectName("Vireo4InfoGB");
    info->setToolTip("Serial Numbers from the Real time system");
    auto* il = new QGridLayout(info);
    // The order of names[] is the index order of idLabels_. ShowIdentityLabels, identity(),
    // showDetectionModule (index 2) and the detection Ok handler (index 3) rely on it.
    const char* names[6] = {"OrbelSerialNumberL", "Vireo4FirmwareRevOldL", "DetectionModuleSNL",
                            "SystemSNL",          "FirmwareRevNewL",       "DSPBoardSNL"};
    const char* titles[6] = {"Orbel Serial Number", "Exisiting Firmware Version", "Detection Module S/ N",
                             "System Serial Number", "Updated Firmware Version", "DSP Serial Number"};
    for (int i = 0; i < 6; ++i) {
        auto* t = new QLabel(titles[i], info);
        // Only the module serial's title is kept, so showDetectionModule can hide it together with
        // its value.
        if (i == 2) {
            t->setObjectName("DMSerialNumberST");
            dmTitle_ = t;
        }
        idLabels_[i] = new QLabel("??????", info);
        idLabels_[i]->setObjectName(names[i]);
        il->addWidget(t, i, 0);
        il->addWidget(idLabels_[i], i, 1);
    }
    grid->addWidget(info, 0, 2, 6, 1);
    setCentralWidget(central);

    panel0_ = new QLabel(this);
    panel0_->setObjectName("StatusPanel0");
    panel0_->setMinimumWidth(240);
    statusBar()->setObjectName("StatusBar");
    statusBar()->addWidget(panel0_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    // The range is 0..100 until the first progress() report sets the real one.
    progress_->setRange(0, 100);
    progress_->setVisible(false);
    statusBar()->addWidget(progress_, 1);

    QMenu* file = menuBar()->addMenu("&File");
    addAction(file, "FileExit", "E&xit", [this] { close(); })
        ->setToolTip("Exit | Exits the Application. This is the same as clicking the done button");
    QMenu* settings = menuBar()->addMenu("&Settings");
    addAction(settings, "SettingsShowID", "&Instrument Detection", [this] { SettingsShowIDClick(); });
    addAction(settings, "SettingsEnhancedMode", "&Enhanced Mode?", [this] { SettingsEnhancedModeClick(); }, true);
    // These two check items have no handler and start checked. The second one's state is read at
    // each update, browse, save and wizard step.
    addAction(settings, "SettingsShowHints", "Show &Hints", {}, true)->setChecked(true);
    addAction(settings, "SettingsUpdateVireo4", "Update Vireo4", {}, true)->setChecked(true);
    QMenu* actions = menuBar()->addMenu("&Actions");
    addAction(actions, "ActionsStartUpdate", "&Start Update", [this] { StartUpdateBtnClick(); });
    addAction(actions, "ActionsCloseCommPort", "&Close Comm Port(s)", [this] { session_.close(); });
    QMenu* tools = menuBar()->addMenu("&Tools");
    QMenu* save = tools->addMenu("Save Update Info");
    save->menuAction()->setObjectName("ToolsSaveUpdateInfo");
    // The save entries go through toolsAction, which opens and closes the session around them and
    // reports a false return.
    addAction(save, "ToolsSaveSerialNumbers", "&Save Serial Numbers",
              [this] { toolsAction([this] { return session_.saveSerialNumbers(); }); });
    addAction(save, "ToolsSaveSystemInfo", "Save System &Info",
              [this] { toolsAction([this] { return session_.saveSystemInfo(); }); });
    addAction(save, "ToolsSaveDetectionModuleInfo", "Save &Detection Module Info",
              [this] { toolsAction([this] { return session_.saveModuleInfo(); }); });
    addAction(tools, "ToolsSaveVireo4HarwickInfo", "Save Vireo 4/Petilux 2 Info",
              [this] { ToolsSaveVireo4HarwickInfoClick(); });
    QMenu* restore = tools->addMenu("Restore Update Info");
    restore->menuAction()->setObjectName("ToolsRestoreInfo");
    // The lambda returns true, so toolsAction adds no failure message of its own.
    addAction(restore, "ToolsRestoreSerialNumbers", "&Restore Serial Numbers",
              [this] { toolsAction([this] { session_.restoreSerialNumbers(true); return true; }); })
        ->setToolTip("Restore Serial Number information.");
    addAction(restore, "ToolsRestoreSystemInfo", "Restore System Info", [this] { ToolsRestoreSystemInfoClick(); })
        ->setToolTip("Restore System Information (both stage and measurement parameters)");
    addAction(restore, "RestoreDetectionModuleInfo1", "Restore Detection &Module Info ",
              [this] { RestoreDetectionModuleInfo1Click(); });
    addAction(tools, "ToolsRestoreVireo4", "Restore &Vireo 4/Petilux 2", [this] { ToolsRestoreVireo4Click(); });
    tools->addSeparator();
    addAction(tools, "ToolsRunKVTerminal", "Run &KV Terminal", [this] { PopupRunKVTerminalClick(); });
    addAction(tools, "ToolsViewMessageLog", "&View Message Log", [this] { ToolsViewLog(false); });
    addAction(tools, "ToolsViewErrorLog", "View &Error Log", [this] { ToolsViewLog(true); });
    QMenu* help = menuBar()->addMenu("&Help");
    addAction(help, "HelpAbout", "&About", [this] { HelpAboutClick(); });
    debugMenu_ = menuBar()->addMenu("&Debug");
    debugMenu_->setObjectName("Debug");
    addAction(debugMenu_, "DebugViewReadMe", "&View ReadMe", [this] { DebugViewReadMeClick(); });
    // Takes effect on the session at once and is also written as a UI setting for later starts.
    addAction(debugMenu_, "DebugIgnoreVireo4Errors", "Ignore Vireo4 Errors", [this] {
        const bool ignore = action("DebugIgnoreVireo4Errors")->isChecked();
        session_.setIgnoreVireo4Errors(ignore);
        writeUiSetting("IgnoreVireo4Errors", ignore);
    }, true);
    // Updates uiSettings_ as well as the stored setting, so the in-memory copy matches the menu.
    addAction(debugMenu_, "DebugTurnOffNoDatabaseWarning", "Turn off no database warning", [this] {
        uiSettings_.warningOnMissingDatabase = action("DebugTurnOffNoDatabaseWarning")->isChecked();
        writeUiSetting("WarningOnMissingDatabase", uiSettings_.warningOnMissingDatabase);
    }, true);
    addAction(debugMenu_, "DebugSaveandRestoreDM", "Save and Restore DM Items", [this] {
        writeUiSetting("SaveAndRestoreDM", action("DebugSaveandRestoreDM")->isChecked());
    }, true);
    addAction(debugMenu_, "DebugShowUpdateItems", "Show Update Items", [this] { DebugShowUpdateItemsClick(); });
    addAction(debugMenu_, "DebugDeleteLogs", "Delete Logs", [this] { DebugDeleteLogsClick(); });
    // Test auto mode ends by closing the main window through its quit callback.
    addAction(debugMenu_, "DebugTestAutoMode", "Test Auto Mode",
              [this] { DebugTestAutoModeClick([this](int) { close(); }); });
    // The wizard as the customer start shows it; closing it ends the program.
    addAction(debugMenu_, "DebugTestCustUpdateMode", "Test Cust Update Mode", [this] {
        ShowCustomerWizard([this](int) { close(); });
        close();
    });
    addAction(debugMenu_, "DebugTestVersionChecking", "Test Version Checking",
              [this] { DebugTestVersionCheckingClick(); });
    // EnableControls switches only these four menus; Help and Debug stay usable.
    menus_ = {file, settings, actions, tools};
}

// The stored combo index is applied only when it is within the combo's range; the other values are
// applied as read.
void TMainForm::applyStoredSettings() {
    RuzuviraSettings s;
    if (!readRuzuvira(programFile(kRuzuviraFile), s)) return;
    if (s.termCharIndex >= 0 && s.termCharIndex < termChar_->count()) termChar_->setCurrentIndex(s.termCharIndex);
    packetDelay_->setText(QString::number(s.packetDelay));
    verbose_->setChecked(s.verbose);
    clearOutput_->setChecked(s.clearOutput);
}

// The same switch serves the debug marker at start-up and a correct enhanced-mode password.
void TMainForm::showDebugItems(bool show) {
    debugMenu_->menuAction()->setVisible(show);
    saveSettings_->setEnabled(show);
    pages_->setTabVisible(pages_->indexOf(advanced_), show);
}

void TMainForm::AppendLog(const std::string& log, const std::string& text) { dspflash::AppendLog(log, text); }

void TMainForm::ShowOutput(const std::string& text, bool clear) {
    if (clear) output_->clear();
    output_->appendPlainText(toQt(text));
}

void TMainForm::EnableControls(bool enable) {
    for (QMenu* m : menus_) m->menuAction()->setEnabled(enable);
    for (QWidget* w : controls_) w->setEnabled(enable);
}

void TMainForm::ResetDisplay() {
    panel0_->setText("Waiting for user input.");
    timeOut_->setValue(8);
    timeOutLabel_->setText("8");
    for (QLabel* l : idLabels_) l->clear();
    repaint();
}

// The automatic update window shows the same status and progress as the
// main window.
void TMainForm::status(const std::string& text) {
    // The text also goes to the automatic update window, so both status panels read the same.
    panel0_->setText(toQt(text));
    autoUpdate_->setStatus(text);
}
void TMainForm::progress(int position, int maximum) {
    // Both bars get the same range and position, and both become visible.
    for (QProgressBar* bar : {progress_, autoUpdate_->progressBar()}) {
        bar->setRange(0, maximum);
        bar->setValue(position);
        bar->setVisible(true);
    }
}
void TMainForm::step() {
    // Each step advances by one and stops at the maximum. With range 0..5 at value 5, step()
    // leaves it at 5.
    for (QProgressBar* bar : {progress_, autoUpdate_->progressBar()})
        bar->setValue(std::min(bar->value() + 1, bar->maximum()));
}

void TMainForm::clearMemo() { output_->clear(); }

void TMainForm::ShowIdentityLabels(const IdentityLabels& l) {
    const std::string* values[6] = {&l.orbelSerialNumber, &l.firmwareRevOld, &l.detectionModuleSN,
                                    &l.systemSN,          &l.firmwareRevNew, &l.dspBoardSN};
    for (int i = 0; i < 6; ++i) idLabels_[i]->setText(toQt(*values[i]));
}

// vireo4 chooses which group of items the session enables before the modal dialog opens. The
// choices stay in the session's RestoreItems.
void TMainForm::ShowRestoreItems(bool vireo4) {
    RestoreItems& items = session_.restoreItems();
    if (vireo4)
        items.EnableVireo4Items();
    else
        items.EnableHarwickItems();
    restoreItems_->showModal();
}

void TMainForm::applyFlashOptions(const std::string& startConnectionString) {
    FlashOptions o;
    o.packetDelay = fromQt(packetDelay_->text());
    // True only while item 0's text is selected; any other selection gives CR.
    o.crLf = termChar_->currentText() == termChar_->itemText(0);
    o.verbose = verbose_->isChecked();
    o.clearOutput = clearOutput_->isChecked();
    // The manual paths call this with no argument; the unattended paths pass their connection
    // string.
    o.startConnectionString = startConnectionString;
    flasher_.setOptions(o);
}

void TMainForm::btnSaveSettingsClick() {
    RuzuviraSettings s;
    s.termCharIndex = termChar_->currentIndex();
    bool whole = false;
    // Saving needs a whole number, although the live filter allows dots. "12.5" fails toInt, an
    // error is shown and nothing is written.
    s.packetDelay = packetDelay_->text().toInt(&whole);
    if (!whole) {
        kvui::messageBox("The packet delay must be a whole number of milliseconds.", kAppTitle,
                         kvui::MB_OK | kvui::MB_ICONERROR, this);
        return;
    }
    s.verbose = verbose_->isChecked();
    s.clearOutput = clearOutput_->isChecked();
    // Success writes only a log line; the shown settings stay as they are.
    if (!saveRuzuvira(programFile(kRuzuviraFile), s))
        kvui::messageBox("The settings could not be saved to " + programFile(kRuzuviraFile) + ".", kAppTitle,
                         kvui::MB_OK | kvui::MB_ICONERROR, this);
    else
        AppendLog("Message", "Settings saved.");
}
void TMainForm::showDetectionModule(bool show) {
    // Index 2 is the module serial label, and its title from build() is hidden or shown with it.
    idLabels_[2]->setVisible(show);
    dmTitle_->setVisible(show);
}
// Processes pending events so the windows repaint and respond while a long step runs.
void TMainForm::pump() { QCoreApplication::processEvents(); }

// Reads the shown labels back, not the session. The fields are taken in label order 3, 0, 2, 5, 1,
// 4 to match the field order of UpdateRow.
UpdateRow TMainForm::identity() {
    return {fromQt(idLabels_[3]->text()), fromQt(idLabels_[0]->text()), fromQt(idLabels_[2]->text()),
            fromQt(idLabels_[5]->text()), fromQt(idLabels_[1]->text()), fromQt(idLabels_[4]->text())};
}

void TMainForm::StartUpdateBtnClick() {
    // The flash options and updater settings are taken from the form before StartUpdate. The main
    // progress bar is hidden again once StartUpdate returns.
    applyFlashOptions();
    updater_->imageFile = fromQt(imageEdit_->text());
    updater_->options.updateVireo4 = action("SettingsUpdateVireo4")->isChecked();
    updater_->options.saveAndRestoreDM = action("DebugSaveandRestoreDM")->isChecked();
    updater_->StartUpdate();
    progress_->setVisible(false);
}

// Shared frame for the Tools items. ensureConnection may open the session; if it is still closed,
// a message ends the command without closing anything. Otherwise work runs, and a false result
// gives one generic message. Exceptions become a message box, and the session is closed
// afterwards.
void TMainForm::toolsAction(const std::function<bool()>& work) {
    try {
        if (!session_.isOpen()) session_.ensureConnection(true);
        if (!session_.isOpen()) {
            kvui::messageBox("Unable to open Communications  to the requested device", "Error",
                             kvui::MB_OK | kvui::MB_ICONERROR, this);
            return;
        }
        if (!work()) kvui::messageBox("Saving the instrument's identity failed.", "Error", kvui::MB_OK | kvui::MB_ICONERROR, this);
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), "Error", kvui::MB_OK | kvui::MB_ICONERROR, this);
    }
    session_.close();
}

void TMainForm::ToolsSaveVireo4HarwickInfoClick() {
    // The options are refreshed from the menu before SaveAll, so it sees the current check states.
    updater_->options.updateVireo4 = action("SettingsUpdateVireo4")->isChecked();
    updater_->options.saveAndRestoreDM = action("DebugSaveandRestoreDM")->isChecked();
    toolsAction([this] { return updater_->SaveAll(); });
}

void TMainForm::ToolsRestoreVireo4Click() {
    toolsAction([this] {
        // The DM flag is read from the menu when the restore runs.
        session_.restoreAll(action("DebugSaveandRestoreDM")->isChecked());
        return true;
    });
}

// The single restores show and log their own failures.
void TMainForm::ToolsRestoreSystemInfoClick() {
    toolsAction([this] {
        session_.restoreSystemInfo(true);
        return true;
    });
}

void TMainForm::RestoreDetectionModuleInfo1Click() {
    toolsAction([this] {
        session_.restoreModuleInfo(true);
        return true;
    });
}

// Empty commands are ignored. Each reply line goes to both the output memo and the reply box,
// waiting up to the scroll bar's timeout value.
void TMainForm::SendSerialClick() {
    const std::string text = fromQt(command_->text());
    if (text.empty()) return;
    output_->clear();
    reply_->clear();
    try {
        if (!session_.isOpen()) session_.ensureConnection(true);
        if (!session_.isOpen()) {
            kvui::messageBox("Unable to open Communications  to the requested device", "Error",
                             kvui::MB_OK | kvui::MB_ICONERROR, this);
            return;
        }
        for (const auto& line : session_.queryList(text, timeOut_->value())) {
            output_->appendPlainText(toQt(line));
            reply_->appendPlainText(toQt(line));
        }
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, this);
        // After a failure the busy flag is cleared, so the close handlers no longer refuse.
        updater_->busy = false;
    }
    // The command line is cleared after a completed or failed send (not after the early return),
    // then the session is closed.
    command_->clear();
    session_.close();
}

void TMainForm::SettingsEnhancedModeClick() {
    // TEnterPasswordForm: a bare dialog; its left button ("btnCancel") is the
    // OK button, its right one ("BitBtn2") cancels.
    QDialog* d = simpleDialog(this, "EnterPasswordForm", "Vireo4 DSP Updater");
    d->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    d->resize(238, 138);
    auto* l = new QVBoxLayout(d);
    auto* prompt = new QLabel("Enter the Password", d);
    prompt->setObjectName("stPasswordLabel");
    auto* edit = new QLineEdit(d);
    edit->setObjectName("ebPassword");
    edit->setEchoMode(QLineEdit::Password);
    l->addWidget(prompt);
    l->addWidget(edit);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton("OK", d);
    ok->setObjectName("btnCancel");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    auto* cancel = new QPushButton("Cancel", d);
    cancel->setObjectName("BitBtn2");
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    l->addLayout(row);
    // The typed text is read before the dialog is deleted.
    int result = kvui::execDialog(d);
    const QString typed = edit->text();
    delete d;
    if (result != QDialog::Accepted) {
        // Triggering a checkable action toggles it before this handler runs. On cancel it is
        // toggled again, which restores the state it had.
        action("SettingsEnhancedMode")->setChecked(!action("SettingsEnhancedMode")->isChecked());
        return;
    }
    // The password is compared without regard to case. A wrong one hides the debug items and
    // unchecks the item, even if enhanced mode was on before.
    const bool good = typed.compare(toQt(enhancedPassword), Qt::CaseInsensitive) == 0;
    showDebugItems(good);
    action("SettingsEnhancedMode")->setChecked(good);
    ResetDisplay();
    pages_->setCurrentIndex(0);
}

void TMainForm::PopupRunKVTerminalClick() {
    session_.close();
    // The session is closed before the terminal starts. runTerminal returns an empty string on
    // success; any other text is shown and clears the busy flag.
    std::string problem = runTerminal(programFolder());
    if (!problem.empty()) {
        kvui::messageBox(problem, kAppTitle, kvui::MB_OK, this);
        updater_->busy = false;
    }
}

void TMainForm::ToolsViewLog(bool errors) {
    std::string text;
    const std::string path = programFile(errors ? "Logs/Error.log" : "Logs/Message.log");
    // A missing log, or one that cannot be read within the 16 MiB bound, shows the "nothing
    // recorded" message instead of the viewer.
    if (!fileExists(path) || !kvplat::readFileBounded(path, text, 16u << 20)) {
        kvui::messageBox(errors ? "No errors recorded." : "No messages recorded.", kAppTitle, kvui::MB_OK, this);
        return;
    }
    QDialog* d = simpleDialog(this, "LogDialog", errors ? "Error Log" : "Message Log");
    d->resize(768, 348);
    auto* l = new QVBoxLayout(d);
    auto* memo = new QPlainTextEdit(toQt(text), d);
    memo->setObjectName("LogMemo");
    memo->setReadOnly(true);
    l->addWidget(memo);
    kvui::execDialog(d);
    delete d;
}

void TMainForm::DebugViewReadMeClick() {
    kvui::ProgramStart s;
    s.program = "xdg-open";
    s.searchPath = true;
    s.detached = true;
    s.quietOutput = true;
    s.argv = {"xdg-open", programFile("ReadMe.txt")};
    // A start result of zero or less counts as failure and tells the user to open the file by
    // hand.
    if (kvui::seams().programs->start(s) <= 0)
        kvui::messageBox("Unable to open the readme file. Try to open it manually from the Install Directory. ",
                         kAppTitle, kvui::MB_OK, this);
}

void TMainForm::DebugDeleteLogsClick() {
    if (kvui::messageBox("Do you wish to delete the Message and Error Logs?", kAppTitle,
                         kvui::MB_YESNO | kvui::MB_ICONWARNING, this) != kvui::IDYES)
        return;
    // Both removals ignore their results, so a log that is already missing is not an error.
    std::remove(programFile("Logs/Message.log").c_str());
    std::remove(programFile("Logs/Error.log").c_str());
}

void TMainForm::HelpAboutClick() {
    QDialog* d = simpleDialog(this, "AboutBox", "Vireo4 DSP Updater");
    d->resize(298, 367);
    auto* l = new QVBoxLayout(d);
    auto label = [d, l](const char* name, const QString& text, bool wrap = false) {
        auto* x = new QLabel(text, d);
        x->setObjectName(name);
        x->setWordWrap(wrap);
        l->addWidget(x);
        return x;
    };
    label("ProductName", "Vireo4 DSP Updater");
    label("Version", QString("Version ") + kProgramVersion);
    label("Copyright", QString::fromUtf8("Copyright \u00a9 KV Research"));
    label("Comments", "Preforms the ablity to update the DSP and restore system information.", true);
    label("lblDataBaseConnect", "Not Connected to a Database");
    label("Name", "Send any questions , comments or Bug reports to the  developer at ", true);
    auto link = [&](const char* name, const std::string& text, std::string target) {
        auto* b = new QPushButton(toQt(text), d);
        b->setObjectName(name);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // Each link button passes its target to the system opener. The mail button's target is the
        // address with a mailto: prefix.
        QObject::connect(b, &QPushButton::clicked, d, [target] { openLink(target); });
        l->addWidget(b);
    };
    link("WebSite", kWebSite, kWebSite);
    link("Email", kEmail, std::string("mailto:") + kEmail);
    // The system facts are read each time the box opens, so the memory figures are current.
    const SystemFacts facts = systemFacts();
    label("WindowsVersion", toQt(facts.system));
    label("FreePhysical", toQt(facts.freePhysical));
    label("FreeVirtual", toQt(facts.freeVirtual));
    auto* ok = new QPushButton("OK", d);
    ok->setObjectName("BitBtn1");
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    l->addWidget(ok);
    kvui::execDialog(d);
    delete d;
}

// The enumerator's window ("Show Advanced Settings" of the detection
// dialog), shown without waiting: its three lists are edited in place, and
// the next scan uses them as they stand.
void TMainForm::ShowEnumerator() {
    // The window is built once and kept as a child of the form. Later calls only reload its texts
    // and raise it.
    if (!enumeratorWindow_) {
        auto* w = new QWidget(this, Qt::Window);
        w->setObjectName("Enumerator");
        w->setWindowTitle("Enumerator Calling Unit");
        auto* l = new QVBoxLayout(w);
        std::vector<std::string>* lists[3] = {&enumerator_.RS232ScanSettings, &enumerator_.USBScanSettings,
                                              &enumerator_.EnumeratorSettings};
        const char* names[3] = {"RS232ScanSettings", "USBScanSettings", "EnumeratorSettings"};
        for (int i = 0; i < 3; ++i) {
            l->addWidget(new QLabel(names[i], w));
            auto* edit = new QPlainTextEdit(w);
            edit->setObjectName(names[i]);
            std::vector<std::string>* list = lists[i];
            // Every edit rebuilds the list from the text, one entry per line. The empty piece
            // after a final newline is dropped, so "a\nb\n" gives a and b.
            QObject::connect(edit, &QPlainTextEdit::textChanged, w, [edit, list] {
                list->clear();
                for (const QString& line : edit->toPlainText().split('\n')) list->push_back(fromQt(line));
                if (!list->empty() && list->back().empty()) list->pop_back();
            });
            l->addWidget(edit);
        }
        auto* launch = new QPushButton("LaunchIEFromRegistery()", w);
        launch->setObjectName("Button1");
        QObject::connect(launch, &QPushButton::clicked, w, [this] {
            // The pump is set again before launching, as before each scan.
            enumerator_.pump = [] { QCoreApplication::processEvents(); };
            enumerator_.LaunchIEFromRegistery();
        });
        l->addWidget(launch);
        enumeratorWindow_ = w;
    }
    // The lists as they stand now.
    const std::vector<std::string>* lists[3] = {&enumerator_.RS232ScanSettings, &enumerator_.USBScanSettings,
                                                &enumerator_.EnumeratorSettings};
    const char* names[3] = {"RS232ScanSettings", "USBScanSettings", "EnumeratorSettings"};
    for (int i = 0; i < 3; ++i) {
        QString text;
        // Each entry is followed by a newline, which the textChanged handler drops again when it
        // rebuilds the list.
        for (const auto& line : *lists[i]) text += toQt(line) + "\n";
        auto* edit = enumeratorWindow_->findChild<QPlainTextEdit*>(names[i]);
        // Signals are blocked so loading the text does not rebuild the lists through textChanged.
        const QSignalBlocker quiet(edit);
        edit->setPlainText(text);
    }
    enumeratorWindow_->show();
    enumeratorWindow_->raise();
}

bool TMainForm::ShowDetection(bool detectNow) {
    // FormShow prepares the detection state before the dialog is filled from it.
    detection_.FormShow();
    auto* d = new kvui::Dialog(this);
    d->setObjectName("InstrumentDetectionForm");
    d->setWindowTitle("Instrument Detection");
    d->resize(430, 411);
    auto* l = new QVBoxLayout(d);
    auto* menu = new QMenuBar(d);
    l->setMenuBar(menu);
    auto* list = new QListWidget(d);
    list->setObjectName("Vireo4ListBox");
    list->setToolTip("Select which instrument to use. ");
    // The connection-string grid starts hidden. Toggling Show Connection String swaps it with the
    // list.
    auto* grid = new QTableWidget(InstrumentDetection::kGridRows, 2, d);
    grid->setObjectName("sgVireo4CS");
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setColumnWidth(0, 184);
    grid->setColumnWidth(1, 229);
    grid->setVisible(false);
    auto* statusLine = new QLabel(d);
    statusLine->setObjectName("StatusBar");
    // refill rebuilds everything from detection_. Row 0 of the list is a fixed header, so item i
    // sits in row i + 1.
    auto refill = [this, list, grid, statusLine] {
        list->clear();
        list->addItem("Real-Time System Instruments");
        for (const auto& item : detection_.items) {
            auto* it = new QListWidgetItem(toQt(item.text), list);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
        }
        for (int r = 0; r < InstrumentDetection::kGridRows; ++r)
            for (int c = 0; c < 2; ++c) grid->setItem(r, c, new QTableWidgetItem(toQt(detection_.grid[r][c])));
        statusLine->setText(toQt(detection_.status));
    };
    auto takeChecks = [this, list] {
        // Copies the check marks back into the items, skipping the header row and stopping at the
        // shorter of the list and the items.
        for (int i = 1; i < list->count() && i - 1 < static_cast<int>(detection_.items.size()); ++i)
            detection_.items[static_cast<std::size_t>(i - 1)].checked = list->item(i)->checkState() == Qt::Checked;
    };
    refill();
    l->addWidget(list);
    l->addWidget(grid);
    auto* instructions = new QPlainTextEdit(d);
    instructions->setObjectName("Instructions");
    instructions->setReadOnly(true);
    instructions->setPlainText(
        "To scan for Instruments Click on Actions->Detect \nInstruments. Once you have scanned for your instruments \n"
        "check the KV Instrument you which to use. If you are \nunsure which  KV Instrument you are using click on "
        "the ID \nInstrument button. The selected systems front led will turn \non solid.");
    l->addWidget(instructions);
    auto* row = new QHBoxLayout;
    auto add = [&](const char* name, const char* caption, const char* hint, std::function<void()> run) {
        auto* b = new QPushButton(QString::fromUtf8(caption), d);
        b->setObjectName(name);
        b->setToolTip(hint);
        QObject::connect(b, &QPushButton::clicked, d, [run] { run(); });
        row->addWidget(b);
        return b;
    };
    // Detect sets the pump again, runs the scan and refills the dialog from the new results.
    auto detect = [this, refill] {
        enumerator_.pump = [] { QCoreApplication::processEvents(); };
        detection_.Detect();
        refill();
    };
    add("btnDetectInstruments", "&Detect Instruments", "Find all KV Real Time USB Devices", detect);
    // The unattended start shows the dialog detecting at once.
    if (detectNow) detect();
    QMenu* fileMenu = menu->addMenu("&File");
    QAction* exitItem = fileMenu->addAction("&Exit");
    exitItem->setObjectName("FileExit");
    QObject::connect(exitItem, &QAction::triggered, d, [d] { d->reject(); });
    QMenu* actionsMenu = menu->addMenu("&Actions");
    QAction* detectItem = actionsMenu->addAction("&Detect Instruments");
    detectItem->setObjectName("ActionsDetectInstruments");
    QObject::connect(detectItem, &QAction::triggered, d, detect);
    actionsMenu->addSeparator();
    QAction* advanced = actionsMenu->addAction("&Show Advanced Settings");
    advanced->setObjectName("ActionsShowAdvancedSettings");
    QObject::connect(advanced, &QAction::triggered, d, [this] { ShowEnumerator(); });
    QAction* showCs = actionsMenu->addAction("Show &Connection String");
    showCs->setObjectName("ActionsShowConnectionString");
    showCs->setCheckable(true);
    QObject::connect(showCs, &QAction::toggled, d, [list, grid](bool on) {
        grid->setVisible(on);
        list->setVisible(!on);
    });
    actionsMenu->addSeparator();
    // The id button's lambda reaches the button through this local pointer by reference. The
    // pointer lives until execModal returns, so the caption can follow each identification.
    QPushButton* id = nullptr;
    id = add("btnIdInstrument", "Id Instruments", "Turn on the idicator LED for the selected Device",
             [this, takeChecks, &id] {
                 takeChecks();
                 try {
                     detection_.IdInstrument();
                 } catch (const std::exception& e) {
                     kvui::messageBox(e.what(), kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, this);
                 }
                 id->setText(toQt(detection_.idCaption));
             });
    add("btnOk", "&Ok", "Open comminications to the selected device", [this, d, takeChecks] {
        takeChecks();
        try {
            // Only a successful Ok closes the dialog, after copying the system serial into label
            // 3. An exception leaves the dialog open for another try.
            if (detection_.Ok()) {
                idLabels_[3]->setText(toQt(detection_.systemSerialNumber));
                d->accept();
            }
        } catch (const std::exception& e) {
            kvui::messageBox(e.what(), kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, this);
        }
    });
    add("btnCancel", "&Cancel", "Exit with out opening commincations", [this, d] {
        detection_.Cancel();
        d->reject();
    });
    l->addLayout(row);
    l->addWidget(statusLine);
    // The dialog is deleted as soon as it closes. The selected instrument type is then copied to
    // the updater whatever the result.
    const int result = d->execModal();
    delete d;
    updater_->options.selectedInstrumentType = detection_.SelectedInstrumentType;
    return result == QDialog::Accepted;
}

void TMainForm::SettingsShowIDClick() {
    // Detection opens only when no session is open. If the session is still closed afterwards,
    // nothing more is done.
    if (!session_.isOpen()) ShowDetection();
    if (!session_.isOpen()) return;
    try {
        // The detected type sets the update menu item, and the serial numbers are saved right
        // after.
        action("SettingsUpdateVireo4")->setChecked(updater_->DetectInstrumentType());
        if (!session_.saveSerialNumbers())
            kvui::messageBox("Saving the instrument's identity failed.", "Error", kvui::MB_OK | kvui::MB_ICONERROR, this);
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, this);
    }
    session_.close();
}

void TMainForm::DebugShowUpdateItemsClick() { updateItems_->showItems(); }

void TMainForm::BrowseImageFileBtnClick() {
    // Browsing needs an open session; if none can be opened the file dialog is not shown. The
    // session is left open afterwards.
    if (!session_.isOpen()) session_.ensureConnection(true);
    if (!session_.isOpen()) return;
    kvui::FileDialogRequest r;
    r.title = "Please Select update file(*.A00)";
    r.initialFolder = programFolder() + "Firmware/DSP Firmware";
    r.filter = "Vireo4 Update files (c*.A00)|c*.A00|Petilux Update files (t*.A00)|t*.A00|All Update files "
               "(*.A00)|*.A00|All files (*.*)|*.*";
    // Index 1 is chosen when the update item is checked, otherwise 2. The filter string holds four
    // caption and pattern pairs.
    r.filterIndex = action("SettingsUpdateVireo4")->isChecked() ? 1 : 2;
    r.fileMustExist = true;
    auto a = kvui::seams().fileDialogs->ask(r);
    if (a.ok) {
        imageEdit_->setText(toQt(a.path));
        // Only a confirmed choice changes the image name and asks the flasher to show the image's
        // statistics.
        flasher_.showImageStatistics(a.path);
    }
}

// The customer wizard unlocks its steps in order. Find enables Browse, and an image that fits the
// instrument enables Start. Done rejects the dialog, which ends the wizard.
void TMainForm::ShowCustomerWizard(std::function<void(int)> quit) {
    auto* d = new kvui::Dialog(this);
    d->setObjectName("CustomerUpdateForm");
    d->setWindowTitle(kAppTitle);
    d->resize(542, 346);
    auto* g = new QGridLayout(d);
    auto* edit = new QLineEdit(d);
    edit->setObjectName("ImageFileNameEdit");
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setToolTip("Filename of flash image file (.a00)");
    auto mk = [&](const char* name, const char* caption, const char* hint) {
        auto* b = new QPushButton(caption, d);
        b->setObjectName(name);
        b->setToolTip(hint);
        return b;
    };
    auto* find = mk("btnEnumerate", "Find...", "Find all KVX RealTime Devices connected to the usb ports of the computer");
    auto* browse = mk("BrowseImageFileBtn", "Browse...", "Select an firmware file to download");
    auto* start = mk("StartUpdateBtn", "Start Update", "Open selected port and begin updating");
    auto* done = mk("DoneBtn", "Done", "Closes the application, Note you cannot abort an update once it has started.");
    browse->setEnabled(false);
    start->setEnabled(false);
    auto addLabel = [&](const char* name, const char* text, int row) {
        auto* l = new QLabel(text, d);
        l->setObjectName(name);
        g->addWidget(l, row, 0);
    };
    addLabel("Label3", "1  Select a Device to Update", 0);
    g->addWidget(find, 0, 1);
    addLabel("Label1", "2  Select Firmware to Download", 1);
    g->addWidget(edit, 2, 0);
    g->addWidget(browse, 2, 1);
    addLabel("Label4", "3 Start Update", 3);
    g->addWidget(start, 3, 1);
    g->addWidget(done, 4, 1);
    // There is one flag per button, shared by the lambdas. A click that arrives while the same
    // handler is still running returns at once, since events are pumped during the work.
    auto guards = std::make_shared<std::array<bool, 3>>();
    QObject::connect(find, &QPushButton::clicked, d, [=, this] {
        if ((*guards)[0]) return;
        (*guards)[0] = true;
        try {
            SettingsShowIDClick();
            // After a find only browsing is offered; the find button stays off until a wrong image
            // or a finished update turns it on again.
            find->setEnabled(false);
            browse->setEnabled(true);
        } catch (...) {
            const char* t = "Unknown error occured when trying to determine which devices are connected. Please "
                            "ensure Lumetra Monitor and reboot the computer before trying again.";
            kvui::messageBox(t, kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, d);
            AppendLog("Error", t);
        }
        (*guards)[0] = false;
    });
    QObject::connect(browse, &QPushButton::clicked, d, [=, this] {
        if ((*guards)[1]) return;
        (*guards)[1] = true;
        try {
            BrowseImageFileBtnClick();
            // Copies the main form's image name, which BrowseImageFileBtnClick sets when a file is
            // chosen. A cancelled dialog keeps the previous name.
            edit->setText(imageEdit_->text());
            const std::string name = fromQt(edit->text().trimmed());
            if (!name.empty()) {
                updater_->imageFile = fromQt(edit->text());
                updater_->options.updateVireo4 = action("SettingsUpdateVireo4")->isChecked();
                const bool fits = updater_->CheckImageMatchesInstrument(false);
                if (!fits)
                    kvui::messageBox("Update file selected --> " + fromQt(edit->text()) +
                                         " is not for the instrument selected. Please browse for a new file or "
                                         "select a different instrument",
                                     kAppTitle, kvui::MB_OK, d);
                // An image that fits locks Find and Browse and unlocks Start. One that does not
                // fit keeps Find and Browse open and Start off.
                browse->setEnabled(!fits);
                find->setEnabled(!fits);
                start->setEnabled(fits);
            }
        } catch (...) {
            kvui::messageBox("Unknown error occured when browsing for firmware file.", kAppTitle,
                             kvui::MB_OK | kvui::MB_ICONERROR, d);
            AppendLog("Error", "Unknown error occured when browsing for firmware file.");
        }
        (*guards)[1] = false;
    });
    QObject::connect(start, &QPushButton::clicked, d, [=, this] {
        if ((*guards)[2]) return;
        (*guards)[2] = true;
        // The progress window goes on top while the wizard hides. busy is set before the work, so
        // neither the form nor the progress window can be closed during the update.
        autoUpdate_->showOnTop(true);
        d->hide();
        applyFlashOptions();
        updater_->busy = true;
        updater_->imageFile = fromQt(edit->text());
        updater_->options.updateVireo4 = action("SettingsUpdateVireo4")->isChecked();
        updater_->options.saveAndRestoreDM = action("DebugSaveandRestoreDM")->isChecked();
        try {
            // The line RunAutomaticUpdate returns is written to the message log. Afterwards Start
            // is locked and Find is offered for the next instrument.
            AppendLog("Message", updater_->RunAutomaticUpdate(detection_.SelectedConnectionString));
            updater_->busy = false;
            start->setEnabled(false);
            find->setEnabled(true);
        } catch (const std::exception& e) {
            updater_->busy = false;
            const std::string t = std::string(e.what()) + " occured when updating a machine.";
            kvui::messageBox(t, kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, d);
            AppendLog("Error", t);
            // A failed update calls quit(0) right away. The wizard is still shown again below
            // until the event loop ends.
            quit(0);
        }
        autoUpdate_->hide();
        d->show();
        (*guards)[2] = false;
    });
    QObject::connect(done, &QPushButton::clicked, d, [d] { d->reject(); });
    d->execModal();
    delete d;
}

void TMainForm::DebugTestAutoModeClick(std::function<void(int)> quit) {
    // A fixed connection string and image are used for the test; the Windows-style path is mapped
    // to a local one.
    const std::string cs = "KV, HARWICK_BM_USB, 0";
    const std::string image = kvplat::mapWindowsPath("C:\\KV Research\\dspflash\\Firmware\\C_13_00A.A00");
    action("DebugSaveandRestoreDM")->setChecked(true);
    imageEdit_->setText(toQt(image));
    autoUpdate_->showOnTop(false);
    // A failed open only warns. Detection then runs with an immediate scan, and if the session is
    // still closed the update is skipped with a message and a log entry.
    if (!session_.open(cs))
        kvui::messageBox("Unable To open Port using " + cs + " calling enumerator,", kAppTitle, kvui::MB_OK, this);
    if (!session_.isOpen()) ShowDetection(true);
    if (!session_.isOpen()) {
        kvui::messageBox("Unable to Establish Comm With the Machine. Exiting the Update.", kAppTitle, kvui::MB_OK, this);
        AppendLog("Error", "Unable to establish comm in auto mode using Connection String" + cs);
    } else {
        applyFlashOptions(cs);
        updater_->imageFile = image;
        updater_->options.saveAndRestoreDM = true;
        updater_->options.updateVireo4 = action("SettingsUpdateVireo4")->isChecked();
        try {
            updater_->RunAutomaticUpdate(cs);
        } catch (const std::exception& e) {
            kvui::messageBox(e.what(), kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, this);
        }
    }
    // Whatever the result, busy is cleared and quit ends the test.
    updater_->busy = false;
    quit(0);
}

void TMainForm::DebugTestVersionCheckingClick() {
    try {
        if (!session_.isOpen()) session_.ensureConnection(true);
        if (!session_.isOpen()) {
            kvui::messageBox("Unable to open Communications  to the requested device", "Error",
                             kvui::MB_OK | kvui::MB_ICONERROR, this);
            EnableControls(true);
            return;
        }
        updater_->QueryFirmwareVersion("012_01F");
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR, this);
    }
}

void TMainForm::AutoUpdateTimerTimer(const std::vector<std::string>& args, std::function<void(int)> quit) {
    // Runs only once: started_ stops a second timer shot from repeating the start.
    if (started_) return;
    started_ = true;
    // The message log is removed at every start, before anything is logged.
    std::remove(programFile("Logs/Message.log").c_str());
    StartDecision d = decideStart(args, programFolder());
    // The customer wizard runs modally, and quit(0) follows when it returns.
    if (d.mode == StartMode::Customer) {
        ShowCustomerWizard(quit);
        quit(0);
        return;
    }
    if (d.wrongArgumentCount) {
        kvui::messageBox("Invalid number of parameters supplied. Starting Real-Time System Updater in Manual mode.",
                         kAppTitle, kvui::MB_OK | kvui::MB_ICONWARNING, this);
        AppendLog("Error", "Invalid Number/Type of Paramaters. Starting in Normal mode");
    }
    // Only an unattended start takes the DM flag from the arguments.
    if (d.mode == StartMode::Auto) action("DebugSaveandRestoreDM")->setChecked(d.saveDM);
    AppendLog("Message", "Starting Application in " + d.modeWord + " Mode.");
    imageEdit_->setText(toQt(d.imageFile));
    // A manual start records the installation, enables the controls and shows the main window,
    // which stays until closed.
    if (d.mode != StartMode::Auto) {
        updater_->busy = false;
        writeInstallRecord(programFolder(), "dspflash", kProgramVersion);
        EnableControls(true);
        ResetDisplay();
        show();
        return;
    }
    autoUpdate_->showOnTop(true);
    // A connection string of two characters or fewer is not tried; detection then opens with an
    // immediate scan instead.
    if (d.connectionString.size() > 2 && !session_.open(d.connectionString))
        kvui::messageBox("Unable To open Port using " + d.connectionString + " calling enumerator,", kAppTitle,
                         kvui::MB_OK, this);
    if (!session_.isOpen()) ShowDetection(true);
    if (!session_.isOpen()) {
        kvui::messageBox("Unable to Establish Comm With the Machine. Exiting the Update.", kAppTitle, kvui::MB_OK,
                         this);
        AppendLog("Error", "Unable to establish comm in auto mode using Connection String" + d.connectionString);
    } else {
        autoUpdate_->showOnTop(true);
        applyFlashOptions(d.connectionString);
        updater_->imageFile = d.imageFile;
        updater_->options.updateVireo4 = action("SettingsUpdateVireo4")->isChecked();
        updater_->options.saveAndRestoreDM = d.saveDM;
        try {
            updater_->RunAutomaticUpdate(d.connectionString);
        } catch (const std::exception&) {
            kvui::messageBox("Unknown error caught in the update process.", kAppTitle, kvui::MB_OK, this);
            AppendLog("Error", "Unknown error caught in the update process.");
        }
    }
    // Like the test mode, the unattended path always ends with quit(0), whether or not the update
    // succeeded.
    updater_->busy = false;
    quit(0);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing is refused while the updater is busy, so the window stays during an update.
    if (updater_->busy) {
        event->ignore();
        return;
    }
    event->accept();
}

// Wires the session and flasher to the form once all three exist. The flasher reports to the form.
// The session reads the shown serial, the update item and the image name from the form and opens
// detection through it. The lambdas hold a reference to the form, so the form must outlive every
// call the session makes to them.
void connectSession(CoreDetectorSession& session, CoreFlasher& flasher, TMainForm& form) {
    flasher.setView(form);
    // The cast calls identity() through the UpdateView interface.
    session.shownSerial = [&form] { return static_cast<UpdateView&>(form).identity().vireo4Sn; };
    session.chooseInstrument = [&form] { form.ShowDetection(); };
    session.updateVireo4 = [&form] { return form.action("SettingsUpdateVireo4")->isChecked(); };
    session.imageFile = [&form] { return form.updater().imageFile; };
}

}  // namespace dspflash
