/*
 * The Qt windows over one TMainScanner model: the main window, the scan progress window and the
 * settings window. Every widget event either writes into a model field or calls a model handler
 * through run(), and refresh() then copies all model state back into the widgets. The checks_ and
 * items_ lists pair each check box or menu action with a pointer to its model member, so refresh
 * can update them in one loop. The main window's constructor installs a WindowPump as the message
 * pump, so the model's waits during a scan redraw the window and run Qt events; the destructor
 * removes the pump again. Both smaller forms hold a reference to the same model and only read it
 * in their own refresh, except for the cancel request and the settings view flags.
 */
#include "tools/unitscout/qt/ScannerWindows.h"

#include "tools/unitscout/core/ScanText.h"
#include "ui/TerminalSeams.h"
#include "ui/qt/QtSeams.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace unitscout {

namespace {

// The main window's width never changes; refresh takes the height from the model's Height and
// fixes the size to both.
constexpr int kWidth = 640;

// The pump of the waits inside a scan: the window shows the model, then its
// events run.
class WindowPump : public kvui::MessagePump {
public:
    // The window is not owned here; the destructor clears the pump, so the pump never outlives the
    // window it points to.
    explicit WindowPump(MainScannerWindow* w) : window_(w) {}
    // The window is refreshed before events run, so model changes made since the last wait show
    // first. A refresh reached again from inside those events returns at once because of the
    // refreshing_ guard.
    void processMessages() override {
        window_->refresh();
        QCoreApplication::processEvents();
    }

private:
    MainScannerWindow* window_;
};

// The row count follows rows exactly, so extra rows from an earlier, longer list are dropped.
// Column 0 takes Name and column 1 takes Value. Qt's setItem takes ownership of each new item and
// deletes the item it replaces.
void fillTable(QTableWidget* table, const std::vector<PropertyRow>& rows) {
    table->setRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        table->setItem(static_cast<int>(i), 0, new QTableWidgetItem(kvui::toQt(rows[i].Name)));
        table->setItem(static_cast<int>(i), 1, new QTableWidgetItem(kvui::toQt(rows[i].Value)));
    }
}

// Builds a read-only two-column table with no row headers and a stretched Value column. The
// caller's tab widget takes ownership of it.
QTableWidget* makeTable(const char* name) {
    auto* t = new QTableWidget(0, 2);
    t->setObjectName(name);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    t->setHorizontalHeaderLabels({"Name", "Value"});
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

// A double click on a widget runs a handler (the label "Enumerated
// Devices:" restores the findings file).
class DoubleClick : public QObject {
public:
    // The filter is parented to the watched widget, so it is deleted along with that widget.
    DoubleClick(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    // A double click runs the handler and is consumed, so the watched widget never sees it. All
    // other events go on to the base filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            handler_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

}  // namespace

// progress_ and settings_ are created before the model callbacks that use them are set. The final
// refresh copies the model's starting state into every widget.
MainScannerWindow::MainScannerWindow() {
    setObjectName("MainScanner");
    setWindowTitle(kvui::toQt(model_.Caption));
    progress_ = std::make_unique<TScanProgressForm>(model_);
    settings_ = std::make_unique<TSettingsForm>(model_);
    // Routing CloseWindow through close() sends it through closeEvent, so FormCloseQuery can still
    // refuse.
    model_.ShowSettingsForm = [this] { settings_->showModal(); };
    model_.CloseWindow = [this] { close(); };
    kvui::setMessagePump(std::make_shared<WindowPump>(this));

    // Menus.
    application_ = menuBar()->addMenu("&Application");
    // A null model member gives a plain, non-checkable action. Its text is set here because
    // refresh only updates actions listed in items_.
    addItem(application_, "LauchKVTerminal1", nullptr, &TMainScanner::LauchKVTerminal1Click)->setText("&Launch KV Terminal");
    addItem(application_, "RestoreResultsFile1", nullptr, &TMainScanner::RestoreResultsFile1Click)
        ->setText("&Restore Results File");
    // SaveResultsFile does have a model member, so refresh keeps its caption and state in step.
    // setCheckable(false) undoes the checkable flag that addItem set.
    addItem(application_, "SaveResultsFile", &TMainScanner::SaveResultsFile, &TMainScanner::SaveResultsFileClick)
        ->setCheckable(false);
    // Close is not passed through run(). It goes through close() and so through closeEvent and its
    // query.
    QAction* closeItem = application_->addAction("&Close");
    closeItem->setObjectName("Close1");
    QObject::connect(closeItem, &QAction::triggered, [this] { close(); });
    settingsMenu_ = menuBar()->addMenu("&Settings");
    addItem(settingsMenu_, "ViewSettings1", nullptr, &TMainScanner::ViewSettings1Click)->setText("&View Settings");
    addItem(settingsMenu_, "ResetSettings1", nullptr, &TMainScanner::ResetSettings1Click)->setText("&Reset Settings");
    addItem(settingsMenu_, "FullSNQuery", &TMainScanner::FullSNQuery, &TMainScanner::FullSNQueryClick);
    addItem(settingsMenu_, "ShowDups", &TMainScanner::ShowDups, &TMainScanner::ShowDupsClick);
    addItem(settingsMenu_, "EnableEnhancedMode1", &TMainScanner::EnableEnhancedMode1,
            &TMainScanner::EnableEnhancedMode1Click);
    addItem(settingsMenu_, "ShowConn", &TMainScanner::ShowConn, &TMainScanner::ShowConnClick);
    logs_ = menuBar()->addMenu("&Logs");
    addItem(logs_, "EnableLogger", &TMainScanner::EnableLogger, &TMainScanner::EnableLoggerClick);
    addItem(logs_, "MessageLog1", nullptr, &TMainScanner::MessageLog1Click)->setText("View &Message Log");
    addItem(logs_, "ErrorLog1", nullptr, &TMainScanner::ErrorLog1Click)->setText("View &Error Log");
    help_ = menuBar()->addMenu("&Help");
    addItem(help_, "About1", nullptr, &TMainScanner::About1Click)->setText("&About");

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* label1 = new QLabel("Enumerated Devices:");
    label1->setObjectName("Label1");
    layout->addWidget(label1);
    label1->installEventFilter(new DoubleClick(label1, [this] { run(&TMainScanner::Label1DblClick); }));
    tree_ = new QTreeWidget;
    tree_->setObjectName("FindingsTreeView");
    tree_->setHeaderHidden(true);
    layout->addWidget(tree_, 1);
    // The model only receives the clicked item's first-column text in SelectedNode, and that must
    // be set before the handler runs.
    QObject::connect(tree_, &QTreeWidget::itemClicked, [this](QTreeWidgetItem* item, int) {
        model_.SelectedNode = kvui::fromQt(item->text(0));
        run(&TMainScanner::FindingsTreeViewClick);
    });
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem* item, int) {
        model_.SelectedNode = kvui::fromQt(item->text(0));
        run(&TMainScanner::FindingsTreeViewDblClick);
    });
    pages_ = new QTabWidget;
    pages_->setObjectName("PageControl1");
    deviceProps_ = makeTable("DevicePropertiesList");
    connectionProps_ = makeTable("ConnectionPropertiesList");
    pages_->addTab(deviceProps_, "Device Properties");
    pages_->addTab(connectionProps_, "Connection Properties");
    layout->addWidget(pages_, 1);
    // A double click passes the Name cell of the clicked row. An empty row has no item, so nothing
    // is called, but the window is still refreshed.
    QObject::connect(deviceProps_, &QTableWidget::cellDoubleClicked, [this](int row, int) {
        if (auto* it = deviceProps_->item(row, 0)) model_.DevicePropertiesListDblClick(kvui::fromQt(it->text()));
        refresh();
    });
    QObject::connect(connectionProps_, &QTableWidget::cellDoubleClicked, [this](int row, int) {
        if (auto* it = connectionProps_->item(row, 0)) model_.ConnectionPropertiesListDblClick(kvui::fromQt(it->text()));
        refresh();
    });

    scanCaption_ = new QLabel;
    scanCaption_->setObjectName("ScanCaption");
    layout->addWidget(scanCaption_);
    bar_ = new QProgressBar;
    bar_->setObjectName("ScanProgressBar");
    layout->addWidget(bar_);
    timeRemaining_ = new QLabel;
    timeRemaining_->setObjectName("TimeRemaining");
    layout->addWidget(timeRemaining_);

    auto* row = new QHBoxLayout;
    media_ = new QGroupBox("Scan Media Selection");
    media_->setObjectName("MediaGroup");
    auto* mediaLayout = new QVBoxLayout(media_);
    // Media boxes are added with instrumentType false, so clicking them does not run
    // UnknownSearchClick.
    addCheck(media_, "RS232Media", &TMainScanner::RS232Media, false);
    addCheck(media_, "USBMedia", &TMainScanner::USBMedia, false);
    addCheck(media_, "GPIBMedia", &TMainScanner::GPIBMedia, false);
    for (auto& [box, member] : checks_) mediaLayout->addWidget(box);
    // The three media boxes come first in checks_. mediaCount marks where the instrument-type
    // boxes start, so each group lays out only its own boxes.
    const size_t mediaCount = checks_.size();
    types_ = new QGroupBox("Instrument Type Search");
    types_->setObjectName("TypeGroup");
    auto* typeLayout = new QVBoxLayout(types_);
    addCheck(types_, "KVInstrument", &TMainScanner::KVInstrument, true);
    addCheck(types_, "KVOpticalInstrument", &TMainScanner::KVOpticalInstrument, true);
    addCheck(types_, "TesselSearch", &TMainScanner::TesselSearch, true);
    addCheck(types_, "MultibaySearch", &TMainScanner::MultibaySearch, true);
    addCheck(types_, "OtherSearch", &TMainScanner::OtherSearch, true);
    addCheck(types_, "UnknownSearch", &TMainScanner::UnknownSearch, true);
    for (size_t i = mediaCount; i < checks_.size(); ++i) typeLayout->addWidget(checks_[i].first);
    row->addWidget(media_);
    row->addWidget(types_);
    auto* buttons = new QVBoxLayout;
    scan_ = new QPushButton("&Scan");
    scan_->setObjectName("ScanButton");
    cancel_ = new QPushButton("&Cancel");
    cancel_->setObjectName("CancelButton");
    buttons->addWidget(scan_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addLayout(row);
    // After the scan handler returns, which may be after a whole scan, focus goes back to the Scan
    // button.
    QObject::connect(scan_, &QPushButton::clicked, [this] {
        run(&TMainScanner::ScanButtonClick);
        scan_->setFocus();
    });
    QObject::connect(cancel_, &QPushButton::clicked, [this] { run(&TMainScanner::CancelButtonClick); });

    // The connection-debug panel.
    debugPanel_ = new QWidget;
    debugPanel_->setObjectName("DebugPanel");
    auto* debug = new QGridLayout(debugPanel_);
    cs_ = new QLineEdit;
    cs_->setObjectName("CS");
    edit2_ = new QLineEdit;
    edit2_->setObjectName("Edit2");
    label2_ = new QLabel;
    label2_->setObjectName("Label2");
    debug->addWidget(cs_, 0, 1, 1, 2);
    debug->addWidget(edit2_, 1, 1, 1, 2);
    debug->addWidget(label2_, 2, 0, 1, 3);
    // row and column give the button's cell in the debug grid; the line edits and Label2 occupy
    // the other cells.
    struct Button {
        const char* name;
        const char* text;
        void (TMainScanner::*handler)();
        int row, column;
    };
    const Button list[] = {{"OpenConnStringButton", "Open Connection String ->", &TMainScanner::OpenConnStringButtonClick, 0, 0},
                           {"SendButton", "Send", &TMainScanner::SendButtonClick, 1, 0},
                           {"QueryButton", "Query Only", &TMainScanner::QueryButtonClick, 3, 0},
                           {"SendNQueryButton", "Send Command and Get Reply", &TMainScanner::SendNQueryButtonClick, 3, 1},
                           {"ClearRxButton", "Clear Input Buffer", &TMainScanner::ClearRxButtonClick, 3, 2},
                           {"CloseButton", "Close Connection", &TMainScanner::CloseButtonClick, 4, 0}};
    for (const Button& b : list) {
        auto* button = new QPushButton(b.text);
        button->setObjectName(b.name);
        debug->addWidget(button, b.row, b.column);
        // The handler is copied out so the lambda captures it by value rather than a reference
        // into the loop's temporary array.
        auto handler = b.handler;
        // Before every debug handler, the typed text of both line edits is copied into CS and
        // Edit2, because refresh only carries text the other way.
        QObject::connect(button, &QPushButton::clicked, [this, handler] {
            model_.CS = kvui::fromQt(cs_->text());
            model_.Edit2 = kvui::fromQt(edit2_->text());
            run(handler);
        });
    }
    layout->addWidget(debugPanel_);
    setCentralWidget(central);
    statusBar()->setObjectName("StatusBar");
    refresh();
}

// Clearing the pump means later waits no longer call refresh on a destroyed window.
MainScannerWindow::~MainScannerWindow() { kvui::setMessagePump(nullptr); }

// A click stores the box's new state in its model member. For an instrument-type box,
// UnknownSearchClick then runs, and refresh shows any other boxes it changed. The group box passed
// as parent owns the new box.
QCheckBox* MainScannerWindow::addCheck(QWidget* parent, const char* name, CheckBox TMainScanner::*box,
                                       bool instrumentType) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(name);
    checks_.push_back({c, box});
    QObject::connect(c, &QCheckBox::clicked, [this, box, instrumentType](bool on) {
        (model_.*box).Checked = on;
        if (instrumentType) model_.UnknownSearchClick();
        refresh();
    });
    return c;
}

// Actions with a model member are made checkable and added to items_, where refresh sets their
// caption, check, enabled and visible state.
QAction* MainScannerWindow::addItem(QMenu* menu, const char* name, MenuItem TMainScanner::*item,
                                    void (TMainScanner::*handler)()) {
    QAction* a = menu->addAction(QString());
    a->setObjectName(name);
    a->setCheckable(item != nullptr);
    if (item) items_.push_back({a, item});
    QObject::connect(a, &QAction::triggered, [this, handler] { run(handler); });
    return a;
}

// Every handler that goes through run() is followed by a refresh, so the widgets always match the
// model after a handler has run.
void MainScannerWindow::run(void (TMainScanner::*handler)()) {
    (model_.*handler)();
    refresh();
}

void MainScannerWindow::refresh() {
    // If refresh is entered again while it is running, for example through progress_->refresh() or
    // the pump, it returns at once. The flag is cleared at the end.
    if (refreshing_) return;
    refreshing_ = true;
    const TMainScanner& m = model_;
    for (auto& [box, member] : checks_) {
        const CheckBox& c = m.*member;
        box->setText(kvui::toQt(c.Caption));
        box->setChecked(c.Checked);
        box->setEnabled(c.Enabled);
        box->setVisible(c.Visible);
    }
    for (auto& [action, member] : items_) {
        const MenuItem& i = m.*member;
        action->setText(kvui::toQt(i.Caption));
        action->setChecked(i.Checked);
        action->setEnabled(i.Enabled);
        action->setVisible(i.Visible);
    }
    application_->setEnabled(m.ApplicationMenuEnabled);
    settingsMenu_->setEnabled(m.SettingsMenuEnabled);
    logs_->setEnabled(m.LogsMenuEnabled);
    help_->setEnabled(m.HelpMenuEnabled);
    media_->setEnabled(m.MediaGroupEnabled);
    types_->setEnabled(m.TypeGroupEnabled);
    scan_->setEnabled(m.ScanButtonEnabled);
    cancel_->setEnabled(m.CancelButtonEnabled);
    scanCaption_->setText(kvui::toQt(m.ScanCaption));
    bar_->setMaximum(m.ProgressMax);
    bar_->setValue(m.ProgressPosition);
    timeRemaining_->setText(kvui::toQt(m.TimeRemaining));
    timeRemaining_->setVisible(m.TimeRemainingVisible);
    statusBar()->showMessage(kvui::toQt(m.StatusLine));
    // The tree is rebuilt only when a top-level text or child list differs from the copy last
    // shown. For example, two unchanged nodes keep the current items, while one added child clears
    // the tree, rebuilds it and expands it fully.
    bool same = shownTree_.size() == m.Tree.size();
    for (size_t i = 0; same && i < m.Tree.size(); ++i)
        same = shownTree_[i].Text == m.Tree[i].Text && shownTree_[i].Children == m.Tree[i].Children;
    if (!same) {
        tree_->clear();
        for (const TreeNode& n : m.Tree) {
            auto* top = new QTreeWidgetItem(tree_, QStringList{kvui::toQt(n.Text)});
            for (const std::string& c : n.Children) new QTreeWidgetItem(top, QStringList{kvui::toQt(c)});
        }
        tree_->expandAll();
        shownTree_ = m.Tree;
    }
    pages_->setVisible(m.PropertiesVisible);
    fillTable(deviceProps_, m.DeviceProperties);
    fillTable(connectionProps_, m.ConnectionProperties);
    // The connection-debug panel is shown only when the model's Height is at least 725.
    debugPanel_->setVisible(m.Height >= 725);
    // The line edits are written only when their text differs from the model, so a refresh does
    // not reset text the user is typing.
    if (cs_->text() != kvui::toQt(m.CS)) cs_->setText(kvui::toQt(m.CS));
    if (edit2_->text() != kvui::toQt(m.Edit2)) edit2_->setText(kvui::toQt(m.Edit2));
    label2_->setText(kvui::toQt(m.Label2));
    setFixedSize(kWidth, m.Height);
    progress_->refresh();
    refreshing_ = false;
}

// The callback shows the progress window above other windows when an unattended scan starts. A
// true result means the program should end: the progress window is hidden and the event loop exits
// with 0.
void MainScannerWindow::autoStart(const std::string& raw, const std::string& fileName) {
    const bool end = model_.AutoStartTimerTimer(raw, fileName, [this] {
        progress_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        progress_->show();
        progress_->refresh();
    });
    if (end) {
        progress_->hide();
        QCoreApplication::exit(0);
        return;
    }
    refresh();
    // A model that stays hidden, as in an unattended scan, is never shown. Otherwise the window is
    // centred in the primary screen's work area.
    if (model_.Visible) {
        // Centred on the screen.
        const kvui::ScreenRect r = kvui::centredInside(width(), height(), kvui::ScreenRect(), kvui::primaryScreen().workArea);
        move(r.x, r.y);
        show();
    }
}

// If FormCloseQuery returns false the window stays open. Otherwise FormClose runs before the close
// is accepted.
void MainScannerWindow::closeEvent(QCloseEvent* event) {
    if (!model_.FormCloseQuery()) {
        event->ignore();
        return;
    }
    model_.FormClose();
    event->accept();
}

// ------------------------------------------------------------ progress window

TScanProgressForm::TScanProgressForm(TMainScanner& model) : model_(model) {
    setObjectName("ScanProgressForm");
    setWindowTitle("Enumeration Process");
    auto* layout = new QVBoxLayout(this);
    caption_ = new QLabel;
    caption_->setObjectName("ScanCaption");
    bar_ = new QProgressBar;
    bar_->setObjectName("ScanProgressBar");
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("CancelButton");
    layout->addWidget(caption_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_);
    // Cancel only raises CancelRequested. The scan sees it during its pumped waits.
    QObject::connect(cancel_, &QPushButton::clicked, [this] { model_.CancelRequested = true; });
    resize(360, 110);
}

void TScanProgressForm::refresh() {
    caption_->setText(kvui::toQt(model_.ScanCaption));
    bar_->setMaximum(model_.ProgressMax);
    bar_->setValue(model_.ProgressPosition);
    cancel_->setEnabled(model_.ProgressCancelEnabled);
}

// Closing the window during a scan also asks for a cancel, and the window closes either way.
void TScanProgressForm::closeEvent(QCloseEvent* event) {
    if (model_.Scanning) model_.CancelRequested = true;
    event->accept();
}

// ------------------------------------------------------------ settings window

TSettingsForm::TSettingsForm(TMainScanner& model) : model_(model) {
    setObjectName("SettingsForm");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar;
    menuBar_ = bar;
    view_ = bar->addMenu("&View");
    struct Item {
        const char* name;
        const char* text;
        int which;
    };
    // which picks one of three lists: 0 enumerator, 1 RS232, 2 USB. Exactly one visible flag ends
    // up true.
    for (const Item& i : {Item{"ViewEnumeratorSettings", "&View Enumerator Settings", 0},
                          Item{"ViewRS232Settings", "&View RS232 Settings", 1},
                          Item{"ViewUSBSettings", "&View USB Settings", 2}}) {
        QAction* a = view_->addAction(i.text);
        a->setObjectName(i.name);
        const int which = i.which;
        QObject::connect(a, &QAction::triggered, [this, which] {
            model_.Settings.SettingsIniVisible = which == 0;
            model_.Settings.RS232Visible = which == 1;
            model_.Settings.USBVisible = which == 2;
            refresh();
        });
    }
    QAction* about = view_->addAction("&About");
    about->setObjectName("About1");
    QObject::connect(about, &QAction::triggered, [] {
        kvui::messageBox("See the 'Connection Strings' document for details on Settings.  Connection Strings should "
                         "not include instance ID; instance ID will be ignored.",
                         "Settings");
    });
    layout->setMenuBar(bar);
    text_ = new QPlainTextEdit;
    text_->setObjectName("SettingsIni");
    text_->setReadOnly(true);
    layout->addWidget(text_);
}

void TSettingsForm::refresh() {
    const SettingsForm& s = model_.Settings;
    setWindowTitle(kvui::toQt(s.Caption));
    menuBar_->setVisible(s.ViewMenuVisible);
    // RS232 wins over USB, and the enumerator list is the fallback, so a log viewer that sets
    // neither flag shows SettingsIni.
    const std::vector<std::string>& lines = s.RS232Visible ? s.RS232Settings : s.USBVisible ? s.USBSettings : s.SettingsIni;
    std::string text;
    // Every line gets a newline, so a trailing empty entry shows as a blank last line.
    for (const std::string& l : lines) text += l + "\n";
    text_->setPlainText(kvui::toQt(text));
    resize(s.Width, s.Height);
}

// execModal blocks until the form closes. Afterwards ViewMenuVisible is reset, so the next showing
// hides the View menu unless the model turns it on again.
void TSettingsForm::showModal() {
    refresh();
    execModal();
    model_.Settings.ViewMenuVisible = false;
}

}  // namespace unitscout
