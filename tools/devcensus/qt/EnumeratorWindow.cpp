/*
 * Builds the devcensus main window over a ScanSubject and its Enumerator: a connection-type list,
 * a sorted device tree view, a property table with in-place editing, device command buttons and a
 * DEBUG menu. Scan events reach Update, which posts one kScanChanged message at a time.
 * OnScanChanged then folds changed DeviceInfoTree nodes into the view and runs
 * Enumerator::ScanEnd, closing the program when an output file was due. Tree items carry a kind
 * and a raw pointer to the DeviceInfo record or PropTreeNode they show, so the view has to be
 * cleared before those objects are replaced. Walks of the shared device tree take its lock through
 * TreeLock.
 */
#include "tools/devcensus/qt/EnumeratorWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <cstring>
#include <vector>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "communication/ExternalInterface/ExternalDeviceInterface.h"
#include "communication/ExternalInterface/PropertyDI.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Settings.h"
#include "tools/devcensus/qt/TreeEditor.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

namespace devcensus {

namespace {

// Each tree item stores its kind under kKindRole and a raw, non-owning pointer under kObjectRole.
// kNoObject items, such as group nodes and the display-only items of TestSerialization, carry no
// usable object.
enum ItemKind { kNoObject = 0, kRecordObject = 1, kNodeObject = 2 };
constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

// The device interface and connection passed on nodehost's command line by StartNodehost.
constexpr const char* kNodehostInterface = "KVX_PM_PTDI";
constexpr const char* kNodehostConnection = "ipc;16384;KVI_TEST";

// Upload filters and their folders on the device.
struct UploadFilter {
    // The text and pattern go into the upload dialog's filter string. The chosen filter's 1-based
    // index then picks the folder that prefixes the file's base name on the device.
    const char* text;
    const char* pattern;
    const char* folder;
};
constexpr UploadFilter kUploadFilters[] = {
    {"./dyes (*.*)", "*.*", "./dyes/"},
    {"./plates (*.plate)", "*.plate", "./plates/"},
    {"./protocols (*.prot)", "*.prot", "./protocols/"},
    {"./masters (*.mast)", "*.mast", "./masters/"},
    {"./datafiles (*.tad;*.tad2)", "*.tad;*.tad2", "./datafiles/"},
    {"./updates (*.upd)", "*.upd", "./updates/"},
};

bool Has(uint8_t flags, uint8_t bit) { return (flags & bit) != 0; }

// Nodes of the device tree that are property-tree nodes are told apart by class GUID, and only
// these are subject to the Shown test in RefreshTreeView.
bool IsPropertyNode(const PropTreeNode* node) { return node && node->IsClass(&PropTreeNode::kClassGuid); }

// A node is shown when readable, or readable in debug mode while it is on.
bool Shown(const PropTreeNode* node, int debug) {
    return Has(node->GetFlags(), propflags::kRead) || (debug && Has(node->GetFlags(), propflags::kHiddenRead));
}

// Only Lumetra2e and application records are opened as PropertyDI connections. OpenDevice returns
// null for any other record, so the device commands silently do nothing for them.
bool IsPropertyDevice(const DeviceInfo* record) {
    return record && (record->IsClass(&Lumetra2eInfo::kClassGuid) || record->IsClass(&KVXApplicationInfo::kClassGuid));
}

// A null item gives kNoObject here and nullptr in ItemObject, so callers can pass
// tree_->currentItem() without checking it first.
int ItemKindOf(QTreeWidgetItem* item) { return item ? item->data(0, kKindRole).toInt() : kNoObject; }

void* ItemObject(QTreeWidgetItem* item) {
    return item ? reinterpret_cast<void*>(item->data(0, kObjectRole).value<quintptr>()) : nullptr;
}

// The tree's lock for one walk of the window.
class TreeLock {
public:
    // A null tree skips both the lock and the unlock. Copying is deleted so that each lock is
    // paired with exactly one unlock.
    explicit TreeLock(DeviceInfoTree* tree) : tree_(tree) {
        if (tree_) tree_->Lock();
    }
    ~TreeLock() {
        if (tree_) tree_->Unlock();
    }
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

private:
    DeviceInfoTree* tree_;
};

// The device's property-tree connection for one command; destroyed with it.
std::unique_ptr<PropertyDI> OpenDevice(DeviceInfo* record) {
    if (!IsPropertyDevice(record)) return nullptr;
    // The result of open() is cast to PropertyDI and owned here, so the connection lives only
    // until the calling command returns.
    return std::unique_ptr<PropertyDI>(static_cast<PropertyDI*>(record->open()));
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Dotted(int32_t number) {
    unsigned char b[4];
    std::memcpy(b, &number, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

// The in-place editor of a property cell (control 226): at most 254
// characters; Tab or Enter commit, Esc or losing the focus end without
// committing. The window hears of the end through message 1073.
class CellDelegate : public QStyledItemDelegate {
public:
    // The window is the Qt parent, so the delegate is deleted with it; window_ gives access to
    // editing_ and cellText_.
    CellDelegate(EnumeratorWindow* window) : QStyledItemDelegate(window), window_(window) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The control id lets BeginEdit find this editor through kvui::findControl and give it the
        // focus.
        auto* edit = kvui::withControlId(new QLineEdit(parent), ctl::kCellEditor);
        edit->setMaxLength(kCellTextLimit);
        edit->setFont(QApplication::font());
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* edit = static_cast<QLineEdit*>(editor);
        // Only the first 255 characters of the cell are loaded, and they are selected so that
        // typing replaces them.
        edit->setText(index.data().toString().left(255));
        edit->selectAll();
    }
    // Left empty on purpose. The text never reaches the table model; End copies it to cellText_,
    // and EndEdit writes it into the shown record before the list is rebuilt.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(object);
        if (!edit) return QStyledItemDelegate::eventFilter(object, event);
        // ShortcutOverride is accepted for the commit and cancel keys so window shortcuts do not
        // take them; the KeyPress that follows then ends the edit.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool commit = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
                                key == Qt::Key_Enter;
            if (commit || key == Qt::Key_Escape) {
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                End(edit, commit);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus ends the edit without committing. Returning false still lets the
            // editor handle the focus-out itself.
            End(edit, false);
            return false;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    void End(QLineEdit* edit, bool commit) {
        // When editing_ is already false, EndEdit or RefreshPropertyList has ended this edit.
        // Returning here keeps a later key or focus-out on the same editor from sending a second
        // kEndEdit.
        if (!window_->editing_) return;
        // The text is read before closeEditor hands the editor back to the view.
        window_->cellText_ = edit->text().toStdString();
        closeEditor(edit, QAbstractItemDelegate::NoHint);
        // Commit travels as 1 or 0, and the kEndEdit handler compares it with 1.
        kvui::sendMessage(window_, kEndEdit, commit ? 1 : 0);
    }

    EnumeratorWindow* window_;
};

// Builds the widgets and the command table, registers the two message handlers, and then fills the
// connection types from the oracle's media.
EnumeratorWindow::EnumeratorWindow(ScanSubject* subject, Enumerator* enumerator)
    : subject_(subject), enumerator_(enumerator) {
    setWindowTitle(kWindowTitle);
    setObjectName(kWindowClass);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    BuildDialog();
    BuildCommands();
    // Handles the message posted by Update when the scan reports an event.
    kit().onMessage(kScanChanged, [this](uintptr_t, intptr_t) {
        OnScanChanged();
        return intptr_t(0);
    });
    kit().onMessage(kEndEdit, [this](uintptr_t commit, intptr_t) {
        EndEdit(commit == 1, cellText_);
        return intptr_t(0);
    });
    RefreshConnectionTypes();
}

// Detaching first stops further Update calls from posting to a window that is being destroyed. An
// open tree editor is hidden and deleted here.
EnumeratorWindow::~EnumeratorWindow() {
    subject_->Detach(this);
    if (editor_) {
        editor_->hide();
        delete editor_;
        editor_ = nullptr;
    }
    list_->clear();
    tree_->clear();
}

void EnumeratorWindow::BuildDialog() {
    auto* dialog = kvui::withControlId(new QWidget(this), 129);
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(9);
    grid->setVerticalSpacing(6);

    grid->addWidget(new QLabel("Connection types:", dialog), 0, 0, 1, 2);
    grid->addWidget(new QLabel("Device(s) Found:", dialog), 0, 2, 1, 3);

    types_ = kvui::withControlId(new QListWidget(dialog), ctl::kConnectionTypes);
    types_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->addWidget(types_, 1, 0, 1, 2);

    // Sorting is on, so siblings appear in ascending name order rather than in the order PlaceItem
    // inserts them.
    tree_ = kvui::withControlId(new QTreeWidget(dialog), ctl::kDeviceTree);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    grid->addWidget(tree_, 1, 2, 1, 3);

    auto* scan = kvui::withControlId(new QPushButton("Scan", dialog), ctl::kScan);
    auto* all = kvui::withControlId(new QPushButton("Select All", dialog), ctl::kSelectAll);
    grid->addWidget(scan, 2, 0);
    grid->addWidget(all, 2, 1);
    query_ = kvui::withControlId(new QCheckBox("Query Device Properties", dialog), ctl::kQueryProperties);
    grid->addWidget(query_, 2, 2, 1, 3);

    tabs_ = kvui::withControlId(new QTabBar(dialog), ctl::kTabs);
    tabs_->addTab("Connection Properties");
    tabs_->addTab("Device Properties");
    tabs_->setExpanding(false);
    grid->addWidget(tabs_, 3, 0, 1, 5);

    list_ = kvui::withControlId(new QTableWidget(dialog), ctl::kPropertyList);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Built-in edit triggers are off. Editing starts only through cellClicked and BeginEdit, which
    // checks editableColumns_.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->setItemDelegate(new CellDelegate(this));
    grid->addWidget(list_, 4, 0, 1, 5);

    auto* row = new QHBoxLayout;
    // The index order of buttons_ (0 Set Property, 1 Execute, 2 Upload, 3 Download, 4 Remove) is
    // relied on by SetButtons and EndEdit. All five start disabled.
    const char* texts[5] = {"Set Property", "Execute f(n)", "Upload File", "Download File", "Remove File"};
    const int ids[5] = {ctl::kSetProperty, ctl::kExecute, ctl::kUpload, ctl::kDownload, ctl::kRemoveFile};
    for (int i = 0; i < 5; ++i) {
        buttons_[i] = kvui::withControlId(new QPushButton(texts[i], dialog), ids[i]);
        buttons_[i]->setEnabled(false);
        row->addWidget(buttons_[i]);
    }
    row->addStretch();
    grid->addLayout(row, 5, 0, 1, 5);

    progress_ = kvui::withControlId(new QProgressBar(dialog), ctl::kProgress);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(15);
    grid->addWidget(progress_, 6, 0, 1, 3);
    status_ = kvui::withControlId(new QLabel(kStatusReady, dialog), ctl::kStatus);
    grid->addWidget(status_, 6, 3, 1, 2);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(4, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    setCentralWidget(dialog);
    // 343 x 265 dialog units of an 8-point dialog font.
    resize(520, 460);

    QObject::connect(scan, &QPushButton::clicked, this, [this] { Scan(); });
    QObject::connect(all, &QPushButton::clicked, this, [this] { SelectAll(); });
    QObject::connect(buttons_[0], &QPushButton::clicked, this, [this] { SetProperty(); });
    QObject::connect(buttons_[1], &QPushButton::clicked, this, [this] { ExecuteFunction(); });
    QObject::connect(buttons_[2], &QPushButton::clicked, this, [this] { UploadFile(); });
    QObject::connect(buttons_[3], &QPushButton::clicked, this, [this] { DownloadFile(); });
    QObject::connect(buttons_[4], &QPushButton::clicked, this, [this] { RemoveFile(); });
    // Clicking in either list switches to its tab. SelectTab refreshes the property list itself,
    // because it blocks the tab bar's signal.
    QObject::connect(types_, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { SelectTab(0); });
    QObject::connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem*, int) { SelectTab(1); });
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem*, QTreeWidgetItem*) { SelectTab(1); });
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem*, int) { StartTerminal(); });
    // Only a tab change made by the user on the tab bar arrives here, and it refreshes the
    // property list.
    QObject::connect(tabs_, &QTabBar::currentChanged, this, [this](int) {
        RefreshPropertyList();
        tabs_->setFocus();
    });
    QObject::connect(list_, &QTableWidget::cellClicked, this, [this](int r, int c) { BeginEdit(r, c); });
}

void EnumeratorWindow::BuildCommands() {
    kvui::CommandTable& t = commands();
    t.add(cmd::kExit, "E&xit", [this] { close(); });
    QAction* about = t.add(cmd::kAbout, "&About ...", [this] { About(); });
    about->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Question), QKeySequence(Qt::ALT | Qt::Key_Slash)});
    addAction(about);
    // Ctrl+R toggles the DEBUG menu. The action is added to the window itself, so the shortcut
    // still works while the menu is absent.
    QAction* debug = t.add(cmd::kDebug, "&Hide", [this] { ToggleDebug(); });
    debug->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(debug);
    addCommandMenu("&File", {cmd::kExit});
    addCommandMenu("&Help", {cmd::kAbout});

    t.add(cmd::kDisplayTree, "Display Current Property Tree", [this] { DisplayWorkingTree(); });
    t.add(cmd::kOpenTree, "Open Property Tree", [this] {
        kvui::FileDialogRequest r;
        r.kind = kvui::FileDialogRequest::Open;
        r.title = "Open Property Tree File";
        r.filter = "Property Tree Files (*.PT1)|*.pt1|All Files (*.*)|*.*||";
        r.defaultExtension = "pt1";
        r.owner = this;
        const kvui::FileDialogAnswer a = kvui::fileDialog(r);
        // Empty paths and paths of 260 characters or more are dropped without a message.
        if (a.ok && !a.path.empty() && a.path.size() < 260) OpenTreeFile(a.path);
    });
    t.add(cmd::kSaveTree, "&Save Property Tree", [this] {
        kvui::FileDialogRequest r;
        r.kind = kvui::FileDialogRequest::Save;
        r.title = "Save a Property Tree File";
        r.filter = "Property Tree Files (*.PT1)|*.pt1|All Files (*.*)|*.*||";
        r.defaultExtension = "pt1";
        r.overwritePrompt = true;
        r.owner = this;
        const kvui::FileDialogAnswer a = kvui::fileDialog(r);
        if (a.ok && !a.path.empty() && a.path.size() < 260) SaveTreeFile(a.path);
    });
    t.add(cmd::kEditTree, "Edit Property Tree", [this] { EditTree(); });
    t.add(cmd::kTestSerialization, "&Test Serialization", [this] { TestSerialization(); });
    t.add(cmd::kNodehostDialog, "Open Dialog", [this] {
        kvui::FileDialogRequest r;
        r.kind = kvui::FileDialogRequest::Open;
        r.title = "Property Tree for nodehost.exe";
        r.filter = "All (*.pt1)|*.pt1||";
        r.defaultExtension = "pt1";
        r.owner = this;
        const kvui::FileDialogAnswer a = kvui::fileDialog(r);
        // Unlike the open and save commands, no length limit is applied to this path.
        if (a.ok && !a.path.empty()) StartNodehost(a.path);
    });
    t.add(cmd::kNodehostDivide, "./divide_tree.pt1", [this] { StartNodehost("./divide_tree.pt1"); });
    t.add(cmd::kNodehostLt2e, "./lt2e.pt1", [this] { StartNodehost("./lt2e.pt1"); });
    t.add(cmd::kShutdownNodehost, "shutdown nodehost.exe", [this] { ShutdownNodehost(); });
    t.add(cmd::kPutty, "Putty ssh to selected device", [this] { StartPutty(); });
}

// Passive mode never shows the window. An output request starts a scan at once, and a file named
// DEBUG in the current directory turns debug mode on at start.
void EnumeratorWindow::StartUp(const CommandLine& line) {
    if (!line.passive) show();
    if (line.outputMode) enumerator_->SetOutputRequest(line.outputPath, line.outputMode);
    if (OSUTFileExists("DEBUG") == 0) commands().run(cmd::kDebug);
}

// ------------------------------------------------------------------ the scan

void EnumeratorWindow::Update(ScanSubject*, int event, void*) {
    // Start-scan events are ignored. pending_ coalesces all other events into a single posted
    // message until OnScanChanged runs.
    if (event == scanevent::kStartScan || pending_.exchange(true)) return;
    kvui::postMessage(this, kScanChanged);
}

void EnumeratorWindow::OnScanChanged() {
    // pending_ is cleared before any work, so an event that arrives during this refresh posts a
    // new message instead of being lost.
    pending_ = false;
    RefreshTreeView();
    // The view is refreshed before ScanEnd, so a program that ends here has already shown the
    // final nodes.
    const ScanEndResult r = enumerator_->ScanEnd();
    status_->setText(r.status);
    progress_->setValue(r.progress);
    // When a due output file has been handled, the window closes and the event loop quits, so
    // app.exec() returns in main.
    if (r.endProgram) {
        close();
        QCoreApplication::quit();
    }
}

void EnumeratorWindow::Scan() {
    ScanOracle* oracle = subject_->GetOracle();
    std::vector<bool> enabled;
    // One flag per oracle medium, by list position. A missing list item counts as unchecked.
    for (int i = 0; i < oracle->mediaCount(); ++i) {
        QListWidgetItem* item = types_->item(i);
        enabled.push_back(item && item->checkState() == Qt::Checked);
    }
    // Clearing the view drops its pointers into records the scan may replace; the scan's change
    // events then rebuild it.
    ClearTreeView();
    enumerator_->StartScan(enabled, query_->isChecked());
}

void EnumeratorWindow::SelectAll() {
    for (int i = 0; i < types_->count(); ++i) types_->item(i)->setCheckState(Qt::Checked);
}

// List row i always stands for medium i, which Scan and RefreshPropertyList rely on. Existing rows
// only get their text updated and keep their check state; new rows start unchecked.
void EnumeratorWindow::RefreshConnectionTypes() {
    ScanOracle* oracle = subject_->GetOracle();
    for (int i = 0; i < oracle->mediaCount(); ++i) {
        const QString name = oracle->medium(i)->getName();
        if (QListWidgetItem* item = types_->item(i)) {
            item->setText(name);
        } else {
            item = new QListWidgetItem(name, types_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
}

// ------------------------------------------------------------- the tree view

std::string EnumeratorWindow::ItemText(QTreeWidgetItem* item) { return item ? item->text(0).toStdString() : ""; }

// deviceItems_ is emptied together with the view so it never holds deleted items. The command
// buttons are disabled because no node stays selected.
void EnumeratorWindow::ClearTreeView() {
    tree_->clear();
    deviceItems_.clear();
    for (QPushButton* b : buttons_) b->setEnabled(false);
}

// The item of a node: updated when there, else inserted under the parent's
// item (device items by name; property nodes below `scope`), or under
// `fallback`, or at the root.
QTreeWidgetItem* EnumeratorWindow::PlaceItem(const std::string& name, const std::string& parent, int kind,
                                             void* object, QTreeWidgetItem* fallback) {
    // Device items are found by name in deviceItems_. Property nodes are found by a depth-first
    // search for a kNodeObject item with the wanted text, under fallback (excluding fallback
    // itself) or over the whole view. The first match popped wins, so duplicate names resolve to
    // just one item.
    auto find = [&](const std::string& wanted, bool property) -> QTreeWidgetItem* {
        if (!property) {
            auto it = deviceItems_.find(wanted);
            return it == deviceItems_.end() ? nullptr : it->second;
        }
        std::vector<QTreeWidgetItem*> stack;
        if (fallback) {
            stack.push_back(fallback);
        } else {
            for (int i = 0; i < tree_->topLevelItemCount(); ++i) stack.push_back(tree_->topLevelItem(i));
        }
        while (!stack.empty()) {
            QTreeWidgetItem* item = stack.back();
            stack.pop_back();
            if (item != fallback && ItemKindOf(item) == kNodeObject && ItemText(item) == wanted) return item;
            for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
        }
        return nullptr;
    };
    const bool property = kind == kNodeObject;
    QTreeWidgetItem* item = find(name, property);
    if (!item) {
        // An empty parent name skips the lookup, and the item goes under fallback or, without one,
        // at the root.
        QTreeWidgetItem* above = parent.empty() ? nullptr : find(parent, property);
        if (!above) above = fallback;
        item = above ? new QTreeWidgetItem(above) : new QTreeWidgetItem(tree_);
        // Only device items are indexed. A second device node with the same name updates the first
        // one's item instead of adding another.
        if (!property) deviceItems_[name] = item;
    }
    // The text, kind and object are rewritten even for an existing item, so it always points at
    // the current object.
    item->setText(0, Q(name));
    item->setData(0, kKindRole, kind);
    item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
    return item;
}

// NextNode with 1 starts the walk and with 0 continues it. Breadth-first order places parents
// before their children, so PlaceItem finds the parent item. A child of a hidden node falls back
// under `under`.
void EnumeratorWindow::ShowTree(PropTree* tree, QTreeWidgetItem* under) {
    for (PropTreeNode* n = tree->NextNode(1, PropNodeList::kBreadthFirst, nullptr); n;
         n = tree->NextNode(0, PropNodeList::kBreadthFirst, nullptr)) {
        if (!Shown(n, debugMode_)) continue;
        PlaceItem(n->GetName(), n->GetParentName(), kNodeObject, n, under);
    }
}

// Only nodes marked changed are placed, and each is unmarked once placed. Painting is suspended
// during the batch.
void EnumeratorWindow::RefreshTreeView() {
    DeviceInfoTree* tree = subject_->GetOracle()->getTree();
    TreeLock lock(tree);
    tree_->setUpdatesEnabled(false);
    for (DeviceInfoNode* n = tree->Walk(1, 0); n; n = tree->Walk(0, 0)) {
        if (!n->IsChanged()) continue;
        // A hidden property node is skipped before its changed flag is cleared, so it is
        // considered again on later refreshes, for example after debug mode is toggled.
        if (IsPropertyNode(n) && !Shown(n, debugMode_)) continue;
        DeviceInfo* record = n->GetRecord();
        QTreeWidgetItem* item =
            PlaceItem(n->GetName(), n->GetParentName(), record ? kRecordObject : kNoObject, record, nullptr);
        // A record's cached property tree is shown beneath its device item.
        if (record && record->TreeCached()) ShowTree(&record->Tree(), item);
        n->SetChanged(0);
    }
    tree_->setUpdatesEnabled(true);
    // A single top-level item is opened so that its devices are visible.
    if (tree_->topLevelItemCount() == 1) tree_->topLevelItem(0)->setExpanded(true);
}

// Every device node marked changed and the view built again (debug mode
// changes which nodes show).
void EnumeratorWindow::RefreshAll() {
    // Marks every node changed under the lock and then runs OnScanChanged. That call also runs
    // ScanEnd, so a pending output request can be completed from here as well.
    RefreshConnectionTypes();
    ClearTreeView();
    {
        DeviceInfoTree* tree = subject_->GetOracle()->getTree();
        TreeLock lock(tree);
        for (DeviceInfoNode* n = tree->Walk(1, 0); n; n = tree->Walk(0, 0)) n->SetChanged(1);
    }
    OnScanChanged();
    RefreshPropertyList();
}

bool EnumeratorWindow::SelectItemNamed(const std::string& name) {
    // An exact, recursive, case-sensitive match on column 0. The first match is made current and
    // the Device Properties tab is shown.
    const QList<QTreeWidgetItem*> found =
        tree_->findItems(Q(name), Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchCaseSensitive);
    if (found.isEmpty()) return false;
    tree_->setCurrentItem(found.first());
    SelectTab(1);
    return true;
}

DeviceInfo* EnumeratorWindow::SelectedDevice() {
    // Walks up the parent items to the nearest record item, so a selected property node resolves
    // to its device.
    for (QTreeWidgetItem* item = tree_->currentItem(); item; item = item->parent())
        if (ItemKindOf(item) == kRecordObject) return static_cast<DeviceInfo*>(ItemObject(item));
    return nullptr;
}

PropTreeNode* EnumeratorWindow::SelectedNode() {
    QTreeWidgetItem* item = tree_->currentItem();
    return ItemKindOf(item) == kNodeObject ? static_cast<PropTreeNode*>(ItemObject(item)) : nullptr;
}

// ----------------------------------------------------------- property list

void EnumeratorWindow::SelectTab(int tab) {
    // Blocking signals keeps the tab bar's currentChanged handler from refreshing the list and
    // taking the focus; the list is refreshed once below.
    if (tabs_->currentIndex() != tab) {
        tabs_->blockSignals(true);
        tabs_->setCurrentIndex(tab);
        tabs_->blockSignals(false);
    }
    RefreshPropertyList();
}

void EnumeratorWindow::RefreshPropertyList() {
    // Clearing editing_ abandons any open edit without committing it, and the delegate's End then
    // does nothing.
    editing_ = false;
    list_->clear();
    list_->setRowCount(0);
    list_->setColumnCount(1);
    list_->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
    shown_ = nullptr;
    editableColumns_.clear();
    // Tab 0 shows the settings of the medium at the list's current row. Editability there comes
    // from each field (shownByField_).
    if (tabs_->currentIndex() == 0) {
        const int row = types_->currentRow();
        ScanMediaInfo* medium = row >= 0 ? subject_->GetOracle()->medium(row) : nullptr;
        if (medium && medium->getSettings()) {
            shownByField_ = true;
            ShowTable(medium->getSettings(), false);
        }
        return;
    }
    QTreeWidgetItem* item = tree_->currentItem();
    // For a property node, the whole table is editable or not according to the node's write flags;
    // hidden-write counts only in debug mode.
    if (ItemKindOf(item) == kNodeObject) {
        auto* node = static_cast<PropTreeNode*>(ItemObject(item));
        const uint8_t f = node->GetFlags();
        shownByField_ = false;
        ShowTable(node->GetTable(), Has(f, propflags::kWrite) || (debugMode_ && Has(f, propflags::kHiddenWrite)));
        SetButtons(node);
    } else if (ItemKindOf(item) == kRecordObject) {
        ShowDeviceRecord(static_cast<DeviceInfo*>(ItemObject(item)));
    }
}

// A table without fields shows nothing and leaves shown_ null, so BeginEdit refuses edits.
void EnumeratorWindow::ShowTable(SimpleRelationalTable* table, bool editableByNode) {
    FieldList* fields = table->GetFields();
    const int n = static_cast<int>(fields->GetCount());
    if (n == 0) return;
    shown_ = table;
    shownEditable_ = editableByNode;
    list_->setColumnCount(n);
    // The columns share the viewport width equally. For example, 500 pixels and 3 fields give 166
    // pixels per column.
    const int width = list_->viewport()->width() / n;
    for (int c = 0; c < n; ++c) {
        FieldDef* f = fields->GetField(static_cast<uint32_t>(c));
        list_->setHorizontalHeaderItem(c, new QTableWidgetItem(f->GetName()));
        list_->setColumnWidth(c, width);
        // editableColumns_ gets exactly one entry per column, which BeginEdit and EndEdit index by
        // column number.
        editableColumns_.push_back(shownByField_ ? f->IsEditable() != 0 : editableByNode);
    }
    const int rows = static_cast<int>(table->GetRecordCount());
    list_->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        Record* record = table->GetRecord(static_cast<uint32_t>(r));
        for (int c = 0; c < n; ++c) {
            std::string text;
            // A missing record leaves its row's cells blank.
            if (record) record->GetValueAsText(text, static_cast<uint32_t>(c));
            auto* cell = new QTableWidgetItem(Q(text));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (editableColumns_[static_cast<size_t>(c)]) flags |= Qt::ItemIsEditable;
            cell->setFlags(flags);
            list_->setItem(r, c, cell);
        }
    }
}

// Only the four listed record classes show a row here; any other record leaves the list empty.
void EnumeratorWindow::ShowDeviceRecord(DeviceInfo* record) {
    if (!record) return;
    if (!record->IsClass(&TesselInfo::kClassGuid) && !record->IsClass(&HarwickBelmoorInfo::kClassGuid) &&
        !record->IsClass(&Lumetra2eInfo::kClassGuid) && !record->IsClass(&KVXApplicationInfo::kClassGuid))
        return;
    DeviceInfoBlock block;
    {
        TreeLock lock(subject_->GetOracle()->getTree());
        // The block is read under the tree's lock. If it cannot be read, the list stays empty.
        if (!record->getInfo(&block)) return;
    }
    // The second column appears only when the block both flags an association and holds the
    // associated device.
    const bool paired = block.associated && block.associatedDevice;
    list_->setColumnCount(paired ? 2 : 1);
    list_->setRowCount(1);
    list_->setHorizontalHeaderItem(0, new QTableWidgetItem("Orbel Serial Number"));
    list_->setItem(0, 0, new QTableWidgetItem(block.serialNumber));
    if (paired) {
        list_->setHorizontalHeaderItem(1, new QTableWidgetItem("Associated Device"));
        list_->setItem(0, 1, new QTableWidgetItem(block.associatedDevice->Block().name));
    }
    const int columns = list_->columnCount();
    for (int c = 0; c < columns; ++c) list_->setColumnWidth(c, list_->viewport()->width() / columns);
    // These cells are never editable, and editableColumns_ stays empty, so BeginEdit refuses them
    // too.
    for (int c = 0; c < columns; ++c) list_->item(0, c)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void EnumeratorWindow::SetButtons(const PropTreeNode* node) {
    if (!node) return;
    const uint8_t f = node->GetFlags();
    const std::string name = node->GetName();
    const std::string parent = node->GetParentName();
    const bool debug = debugMode_ != 0;
    const bool file = Has(f, propflags::kFile);
    // Upload is offered on the node named Files and on its direct children. Remove needs kFile
    // with write rights, and Download needs kFile with read rights; the hidden rights count only
    // in debug mode.
    buttons_[2]->setEnabled(name == "Files" || parent == "Files");
    buttons_[4]->setEnabled(file && (Has(f, propflags::kWrite) || (debug && Has(f, propflags::kHiddenWrite))));
    buttons_[3]->setEnabled(file && (Has(f, propflags::kRead) || (debug && Has(f, propflags::kHiddenRead))));
    // Execute rights do not count for nodes directly under Properties.
    const bool execute =
        (Has(f, propflags::kExecute) || (debug && Has(f, propflags::kHiddenExecute))) && parent != "Properties";
    if (execute) {
        buttons_[1]->setEnabled(true);
        return;
    }
    // Set Property also stays off for the Execution Results node, for file nodes and for nodes
    // with hidden-execute rights.
    const bool set = (Has(f, propflags::kWrite) || (debug && Has(f, propflags::kHiddenWrite))) &&
                     name != "Execution Results" && !file && !Has(f, propflags::kHiddenExecute);
    buttons_[0]->setEnabled(set);
    buttons_[1]->setEnabled(false);
}

// ------------------------------------------------------- in-place editing

bool EnumeratorWindow::BeginEdit(int row, int column) {
    // An edit still open is committed with the last text End saved before another one begins.
    if (editing_) EndEdit(true, cellText_);
    // Edits are refused without a shown table, for negative or out-of-range coordinates, and for
    // columns not marked editable.
    if (!shown_ || row < 0 || column < 0 || column >= static_cast<int>(editableColumns_.size()) ||
        !editableColumns_[static_cast<size_t>(column)])
        return false;
    QTableWidgetItem* item = list_->item(row, column);
    if (!item) return false;
    editing_ = true;
    editRow_ = row;
    editColumn_ = column;
    list_->setCurrentItem(item);
    // editItem opens the CellDelegate editor, which is then found by its control id and focused.
    list_->editItem(item);
    if (QWidget* edit = kvui::findControl(list_, ctl::kCellEditor)) edit->setFocus();
    return true;
}

// When Set Property is enabled and a device is selected, the user chooses between a local change,
// a change that is also sent to the device, or Cancel. Otherwise the change stays local. The
// property list is rebuilt through a queued call after the editor has closed, and that rebuild is
// skipped if a new edit has begun by then.
void EnumeratorWindow::EndEdit(bool commit, const std::string& text) {
    if (!editing_) return;
    editing_ = false;
    if (commit && shown_) {
        Record* record = shown_->GetRecord(static_cast<uint32_t>(editRow_));
        if (record && editColumn_ >= 0 && editColumn_ < static_cast<int>(editableColumns_.size()) &&
            editableColumns_[static_cast<size_t>(editColumn_)]) {
            int answer = kvui::IDNO;
            if (buttons_[0]->isEnabled() && SelectedDevice())
                answer = kvui::messageBox("You have edited a Device Property, would you like to update the device",
                                          "KVX", kvui::MB_YESNOCANCEL, this);
            if (answer != kvui::IDCANCEL) {
                // SetValueFromText is given a NUL-terminated char buffer copied from the text.
                std::vector<char> buffer(text.begin(), text.end());
                buffer.push_back('\0');
                if (!record->SetValueFromText(buffer.data(), static_cast<uint32_t>(editColumn_)))
                    kvui::messageBox("Invalid Input For Specified Field", "KVX II-Panel Error", kvui::MB_OK, this);
                else if (answer == kvui::IDYES)
                    SetProperty();
            }
        }
    }
    // The editor is being closed now: the list is filled again afterwards.
    QMetaObject::invokeMethod(this, [this] { if (!editing_) RefreshPropertyList(); }, Qt::QueuedConnection);
}

// --------------------------------------------------------- device commands

void EnumeratorWindow::SetProperty() {
    // Sends the selected node to its device over a connection opened for this call only.
    PropTreeNode* node = SelectedNode();
    DeviceInfo* record = SelectedDevice();
    if (!node || !record) return;
    std::unique_ptr<PropertyDI> link = OpenDevice(record);
    if (link) link->SetNode(node);
}

void EnumeratorWindow::ExecuteFunction() {
    PropTreeNode* node = SelectedNode();
    DeviceInfo* record = SelectedDevice();
    if (!node || !record) return;
    std::unique_ptr<PropertyDI> link = OpenDevice(record);
    if (!link) return;
    // After a successful Execute, the device's Execution Results node is copied into the cached
    // tree and the device node is marked changed. The view is then refreshed, and the results item
    // is placed and selected.
    if (link->Execute(node)) {
        DeviceInfoTree* tree = subject_->GetOracle()->getTree();
        bool copied = false;
        {
            TreeLock lock(tree);
            if (record->TreeCached() && link->GetTree()) {
                PropTreeNode* results = link->GetTree()->Nodes().FindByName("Execution Results");
                if (results && record->Tree().SetNode(results, 0)) copied = true;
            }
            if (DeviceInfoNode* n = tree->FindDevice(record->Block().name)) n->SetChanged(1);
        }
        RefreshTreeView();
        if (copied) {
            // Without a device item, fallback is null: PlaceItem searches the whole view and, if
            // the node is not found, creates the results item at the root.
            QTreeWidgetItem* device = deviceItems_.count(record->Block().name) ? deviceItems_[record->Block().name] : nullptr;
            QTreeWidgetItem* found = PlaceItem("Execution Results", "",
                                               kNodeObject, record->Tree().Nodes().FindByName("Execution Results"),
                                               device);
            tree_->setCurrentItem(found);
        }
    }
}

void EnumeratorWindow::DownloadFile() {
    PropTreeNode* node = SelectedNode();
    DeviceInfo* record = SelectedDevice();
    if (!node || !record) return;
    std::unique_ptr<PropertyDI> link = OpenDevice(record);
    if (!link) return;
    // Fetches the node from the device by name. A failure is logged with the connection's error
    // and reported to the user.
    if (!link->GetNode(node->GetName())) {
        LogDiagF("DownloadFile Failed -- %s", link->GetError().GetText());
        kvui::messageBox("There was an error down-loading a file to the device, see debug log for deatils", "Error",
                         kvui::MB_OK | kvui::MB_ICONWARNING, this);
    }
}

void EnumeratorWindow::RemoveFile() {
    PropTreeNode* node = SelectedNode();
    DeviceInfo* record = SelectedDevice();
    if (!node || !record) return;
    std::unique_ptr<PropertyDI> link = OpenDevice(record);
    if (!link) return;
    const std::string name = node->GetName();
    if (!link->RemoveFile(name.c_str())) {
        LogDiagF("RemoveFile Failed -- %s", link->GetError().GetText());
        kvui::messageBox("There was an error removing the file on the device, see debug log for deatils", "Error",
                         kvui::MB_OK | kvui::MB_ICONWARNING, this);
        return;
    }
    // The view item is deleted before its node is removed from the cached tree, because the item
    // points at that node.
    delete tree_->currentItem();
    {
        TreeLock lock(subject_->GetOracle()->getTree());
        record->Tree().Nodes().Remove(name.c_str());
    }
    RefreshTreeView();
    RefreshPropertyList();
}

void EnumeratorWindow::UploadFile() {
    DeviceInfo* record = SelectedDevice();
    if (!record) return;
    kvui::FileDialogRequest r;
    r.kind = kvui::FileDialogRequest::Open;
    r.title = kUploadTitle;
    // Each filter adds "text|pattern|", and a final "|" ends the list.
    for (const UploadFilter& f : kUploadFilters) r.filter += std::string(f.text) + "|" + f.pattern + "|";
    r.filter += "|";
    r.defaultExtension = "pt1";
    r.owner = this;
    const kvui::FileDialogAnswer a = kvui::fileDialog(r);
    if (!a.ok || a.path.empty()) return;
    // A filter index outside 1 to 6 falls back to the first filter. For example, index 3 with
    // "/home/run.prot" gives "./protocols/run.prot".
    const int index = a.filterIndex >= 1 && a.filterIndex <= 6 ? a.filterIndex : 1;
    const char* base = OSUTFileName(a.path.c_str());
    const std::string destination = std::string(kUploadFilters[index - 1].folder) + (base ? base : a.path.c_str());
    std::unique_ptr<PropertyDI> link = OpenDevice(record);
    if (!link) return;
    if (!link->UploadFile(a.path.c_str(), destination.c_str())) {
        LogDiagF("UploadFile(s) Failed -- %s", link->GetError().GetText());
        kvui::messageBox("There was an error up-loading a file to the device, see debug log for deatils", "Error",
                         kvui::MB_OK | kvui::MB_ICONWARNING, this);
        return;
    }
    // The new node is looked up by its destination name in the connection's tree. It is copied
    // into the cached tree only if that tree does not already have it.
    PropTreeNode* added = link->GetTree() ? link->GetTree()->Nodes().FindByName(destination.c_str()) : nullptr;
    if (!added) return;
    DeviceInfoTree* tree = subject_->GetOracle()->getTree();
    {
        TreeLock lock(tree);
        if (!record->Tree().Nodes().FindByName(destination.c_str())) {
            auto copy = std::make_unique<PropTreeNode>();
            copy->Assign(*added);
            // The copy is released to the tree only when Add succeeds; otherwise the unique_ptr
            // deletes it.
            if (record->Tree().Nodes().Add(copy.get(), 0)) copy.release();
        }
        // Every node is marked changed, so the refresh below places the new file node.
        for (DeviceInfoNode* n = tree->Walk(1, 0); n; n = tree->Walk(0, 0)) n->SetChanged(1);
    }
    RefreshTreeView();
}

// ------------------------------------------------------------------- programs

std::string EnumeratorWindow::ProgramPath(const char* name) {
    // Uses findProgram first. Otherwise the program is looked for in the application folder with a
    // trailing ".exe" removed, so "tool.exe" becomes "<appDir>/tool".
    std::string path;
    if (kvplat::findProgram(name, path)) return path;
    std::string bare = name;
    if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".exe") == 0) bare.resize(bare.size() - 4);
    return kvplat::appDir() + "/" + bare;
}

void EnumeratorWindow::StartTerminal() {
    DeviceInfo* record = nullptr;
    QTreeWidgetItem* item = tree_->currentItem();
    // Terminals open only for a record item itself, not for its property nodes.
    if (ItemKindOf(item) == kRecordObject) record = static_cast<DeviceInfo*>(ItemObject(item));
    if (!record) return;
    if (!record->openTerminal())
        kvui::messageBox("Error trying to Spawn Terminal Program", "Error", kvui::MB_OK | kvui::MB_ICONWARNING, this);
}

void EnumeratorWindow::StartPutty() {
    QTreeWidgetItem* item = tree_->currentItem();
    auto* record = ItemKindOf(item) == kRecordObject ? static_cast<DeviceInfo*>(ItemObject(item)) : nullptr;
    DeviceInfoBlock block;
    bool started = false;
    // Only a Lumetra2e record whose info block can be read is started. The address comes from
    // block.number through Dotted. Any failure, including a start that returns a negative value,
    // shows the message box.
    if (record && record->IsClass(&Lumetra2eInfo::kClassGuid) && record->getInfo(&block)) {
        kvui::ProgramStart start;
        start.program = ProgramPath(kPuttyProgram);
        start.argv = {start.program, "-ssh", "qc@" + Dotted(block.number)};
        start.detached = true;
        started = kvui::startProgram(start) >= 0;
    }
    if (!started)
        kvui::messageBox(
            "Error trying to Spawn Putty.\nCheck to see you have selected on LT2e,\nOr check to see if putty is the "
            "same directory as devcensus.exe",
            "Error", kvui::MB_OK | kvui::MB_ICONWARNING, this);
}

void EnumeratorWindow::StartNodehost(const std::string& treeFile) {
    kvui::ProgramStart start;
    start.program = ProgramPath(kNodehostProgram);
    start.argv = {start.program, "-i", kNodehostInterface, "-c", kNodehostConnection, "-t", treeFile};
    start.detached = true;
    std::string why;
    // A start that returns a negative value is only logged; the user sees nothing.
    if (kvui::startProgram(start, &why) < 0) LogDiagF("nodehost not started -- %s", why.c_str());
}

void EnumeratorWindow::ShutdownNodehost() {
    // If the die file already exists, nothing is done. O_EXCL then keeps the open from truncating
    // a file created in the meantime.
    if (OSUTFileExists(kDieFile) == 0) return;
    const int fd = ::open(kDieFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// ---------------------------------------------------------------- DEBUG menu

void EnumeratorWindow::EnsureWorkingTree() {
    // The working tree is created on first use and kept for the window's lifetime.
    if (!workingTree_) workingTree_ = std::make_unique<PropTree>(1);
}

void EnumeratorWindow::ToggleDebug() {
    // Removing the menu also sets debugMode_ to 0. Building it inserts it before the third
    // menu-bar entry when there is one, and appends it otherwise.
    if (debugMenu_) {
        menuBar()->removeAction(debugMenu_->menuAction());
        delete debugMenu_;
        debugMenu_ = nullptr;
        debugMode_ = 0;
    } else {
        debugMenu_ = new QMenu("&DEBUG", this);
        debugMenu_->setObjectName("132");
        kvui::CommandTable& t = commands();
        for (int id : {cmd::kDisplayTree, cmd::kOpenTree, cmd::kSaveTree, cmd::kEditTree, cmd::kTestSerialization,
                       cmd::kDebug})
            debugMenu_->addAction(t.action(id));
        QMenu* nodehost = debugMenu_->addMenu("start nodehost.exe");
        for (int id : {cmd::kNodehostDialog, cmd::kNodehostDivide, cmd::kNodehostLt2e}) nodehost->addAction(t.action(id));
        debugMenu_->addAction(t.action(cmd::kShutdownNodehost));
        debugMenu_->addAction(t.action(cmd::kPutty));
        const QList<QAction*> menus = menuBar()->actions();
        if (menus.size() >= 3)
            menuBar()->insertMenu(menus[2], debugMenu_);
        else
            menuBar()->addMenu(debugMenu_);
        debugMode_ = 1;
    }
    EnsureWorkingTree();
    // The view is rebuilt because debug mode changes which hidden nodes are shown.
    RefreshAll();
}

void EnumeratorWindow::DisplayWorkingTree() {
    EnsureWorkingTree();
    ClearTreeView();
    // The working tree replaces the device view. With no fallback item, its top nodes go at the
    // root.
    ShowTree(workingTree_.get(), nullptr);
    tree_->expandAll();
}

void EnumeratorWindow::OpenTreeFile(const std::string& path) {
    EnsureWorkingTree();
    ClearTreeView();
    // A missing file returns silently, leaving the view cleared.
    if (OSUTFileExists(path.c_str()) != 0) return;
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes) ||
        !workingTree_->Deserialize(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        // The tree's own error text is preferred; a generic text naming the path is shown when
        // that text is empty.
        std::string text = workingTree_->GetError().GetText();
        if (text.empty()) text = "The file could not be read: " + path;
        kvui::messageBox(text, "Error Opening PropTree File", kvui::MB_OK | kvui::MB_ICONWARNING, this);
        return;
    }
    DisplayWorkingTree();
}

void EnumeratorWindow::SaveTreeFile(const std::string& path) {
    EnsureWorkingTree();
    uint32_t length = 0;
    // A null result means the tree cannot be serialised, and its error is shown. A failed save
    // shows the reason saveFile gives.
    const uint8_t* bytes = workingTree_->Serialize(&length);
    std::string why;
    if (!bytes) {
        kvui::messageBox(workingTree_->GetError().GetText(), "Error Saving PropTree File",
                         kvui::MB_OK | kvui::MB_ICONWARNING, this);
    } else if (!kvplat::saveFile(path, std::string(reinterpret_cast<const char*>(bytes), length), &why)) {
        kvui::messageBox(why, "Error Saving PropTree File", kvui::MB_OK | kvui::MB_ICONWARNING, this);
    }
}

void EnumeratorWindow::EditTree() {
    EnsureWorkingTree();
    if (editor_) {
        editor_->Cancel();
    }
    // The view's items may point at nodes the editor replaces.
    ClearTreeView();
    editor_ = new TreeEditor(workingTree_.get(), this, [this] { EditorClosed(); });
    editor_->show();
}

void EnumeratorWindow::EditorClosed() {
    // deleteLater defers the delete to the event loop, so the editor is not destroyed while its
    // own callback is still running.
    if (editor_) editor_->deleteLater();
    editor_ = nullptr;
    DisplayWorkingTree();
}

void EnumeratorWindow::TestSerialization() {
    ClearTreeView();
    DeviceInfoTree* tree = subject_->GetOracle()->getTree();
    std::string bytes;
    {
        TreeLock lock(tree);
        uint32_t length = 0;
        // The shared tree is serialised under its lock and copied out, so the lock is released
        // before the copy is rebuilt.
        const uint8_t* block = tree->Serialize(&length);
        if (block) bytes.assign(reinterpret_cast<const char*>(block), length);
    }
    Serializable* object = nullptr;
    // Empty bytes or a failed create end the test. Any partly made object is deleted, and deleting
    // null does nothing.
    if (bytes.empty() ||
        Serializable::CreateFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), &object) !=
            Serializable::kCreated) {
        delete object;
        return;
    }
    std::unique_ptr<Serializable> owned(object);
    auto* copy = dynamic_cast<DeviceInfoTree*>(object);
    // The bytes must rebuild a DeviceInfoTree; any other Serializable is deleted through owned.
    if (!copy) return;
    // The copy is destroyed below: its items keep no object.
    for (DeviceInfoNode* n = copy->Walk(1, 0); n; n = copy->Walk(0, 0))
        PlaceItem(n->GetName(), n->GetParentName(), kNoObject, nullptr, nullptr);
    // The map is emptied so later refreshes do not treat these display-only items as device items.
    deviceItems_.clear();
    tree_->expandAll();
}

// ------------------------------------------------------------------- About

void EnumeratorWindow::About() {
    // A local modal dialog, destroyed when About returns; Ok and Cancel both just close it.
    QDialog box(this);
    box.setObjectName("103");
    box.setWindowTitle("About devcensus");
    auto* layout = new QGridLayout(&box);
    auto* icon = new QLabel(&box);
    icon->setPixmap(windowIcon().pixmap(32, 32));
    layout->addWidget(icon, 0, 0);
    layout->addWidget(new QLabel(kAboutText, &box), 0, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons, 1, 0, 1, 2);
    kvui::execDialog(&box);
}

}  // namespace devcensus
