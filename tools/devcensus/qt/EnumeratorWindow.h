// devcensus's window: the connection types with their check boxes, Scan and
// Select All, the device tree (the device-information tree with the cached
// property trees of the devices that have one), the two tabs over the
// property list with its in-place cell editor, the five device buttons, the
// scan's progress and status, the About box and the hidden DEBUG menu with
// the property-tree editor (TreeEditor.h).
//
// The window is a ScanObserver: the scan-watch thread's event 1 reaches it
// as a queued message (kScanChanged), and the window then refreshes the tree
// view under the tree's lock and runs the scan end. Every other walk of the
// tree by the window takes the lock too.
//
// Controls keep their dialog ids as objectName ("1000", "1017", ...). The
// menu commands (104 About, 105 Exit, 32778-32798 DEBUG) are in the window's
// command table. Message boxes, file dialogs and program starts go through
// the ui/ seams.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "communication/ScanMedia/ScanSubject.h"
#include "tools/devcensus/core/Enumerator.h"
#include "ui/qt/Window.h"

class DeviceInfo;
class DeviceInfoTree;
class PropTree;
class PropTreeNode;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabBar;
class QCheckBox;
class QListWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class SimpleRelationalTable;

namespace devcensus {

class TreeEditor;

// Control ids of dialog 129.
namespace ctl {
constexpr int kConnectionTypes = 1000;
constexpr int kScan = 1001;
constexpr int kDeviceTree = 1002;
constexpr int kPropertyList = 1003;
constexpr int kSelectAll = 1006;
constexpr int kTabs = 1008;
constexpr int kProgress = 1010;
constexpr int kStatus = 1011;
constexpr int kQueryProperties = 1012;
constexpr int kSetProperty = 1017;
constexpr int kExecute = 1018;
constexpr int kUpload = 1019;
constexpr int kDownload = 1020;
constexpr int kRemoveFile = 1021;
constexpr int kCellEditor = 226;
}  // namespace ctl

// Menu commands.
namespace cmd {
constexpr int kAbout = 104;
constexpr int kExit = 105;
constexpr int kOpenTree = 32778;
constexpr int kDebug = 32780;  // shows or hides the DEBUG menu
constexpr int kSaveTree = 32781;
constexpr int kTestSerialization = 32782;
constexpr int kEditTree = 32783;
constexpr int kDisplayTree = 32784;
constexpr int kPutty = 32789;
constexpr int kShutdownNodehost = 32792;
constexpr int kNodehostDialog = 32796;
constexpr int kNodehostDivide = 32797;
constexpr int kNodehostLt2e = 32798;
}  // namespace cmd

// Window messages.
constexpr int kScanChanged = kvui::WM_APP + 1;  // event 1 of the subject
constexpr int kEndEdit = 1073;                  // WM_USER + 49: wParam 1 commit, 0 end
constexpr int kCellTextLimit = 254;

constexpr const char* kAboutText = "KVX Instrument Interface Panel 1.0";
constexpr const char* kUploadTitle = "Upload File To Device";
constexpr const char* kNodehostProgram = "nodehost.exe";
constexpr const char* kPuttyProgram = "putty.exe";
constexpr const char* kDieFile = "_DIE_";

class EnumeratorWindow : public kvui::MainWindow, public ScanObserver {
public:
    EnumeratorWindow(ScanSubject* subject, Enumerator* enumerator);
    ~EnumeratorWindow() override;

    // Shows the window unless passive, sets the output request and, with a
    // file or folder "DEBUG" in the current directory, shows the DEBUG menu.
    void StartUp(const CommandLine& line);

    // ScanObserver: any event but 2, from any thread.
    void Update(ScanSubject* subject, int event, void* data) override;

    // The dialog's buttons and commands.
    void Scan();
    void SelectAll();
    void SetProperty();
    void ExecuteFunction();
    void UploadFile();
    void DownloadFile();
    void RemoveFile();
    void StartTerminal();     // double-click in the tree view
    void StartPutty();        // 32789
    void StartNodehost(const std::string& treeFile);
    void ShutdownNodehost();  // 32792

    // DEBUG menu.
    void ToggleDebug();       // 32780
    int DebugMode() const { return debugMode_; }
    bool DebugMenuShown() const { return debugMenu_ != nullptr; }
    PropTree* WorkingTree() { return workingTree_.get(); }
    void DisplayWorkingTree();
    void OpenTreeFile(const std::string& path);
    void SaveTreeFile(const std::string& path);
    void EditTree();
    void TestSerialization();
    TreeEditor* Editor() { return editor_; }

    // Selection and the property list.
    // Selects the tree item whose node or device has that name; false when none.
    bool SelectItemNamed(const std::string& name);
    void SelectTab(int tab);
    void RefreshPropertyList();
    // Starts the in-place editor on a cell (as a left click does); false when
    // the cell is not editable.
    bool BeginEdit(int row, int column);
    bool Editing() const { return editing_; }
    // The device record of the selection, or null.
    DeviceInfo* SelectedDevice();
    PropTreeNode* SelectedNode();
    // Button rules for a property node.
    void SetButtons(const PropTreeNode* node);

    QTreeWidget* DeviceTree() { return tree_; }
    QTableWidget* PropertyList() { return list_; }

    // The text of a node's item (the tree view's own text).
    static std::string ItemText(QTreeWidgetItem* item);

private:
    friend class CellDelegate;

    void BuildDialog();
    void BuildCommands();
    void OnScanChanged();
    void RefreshTreeView();
    void RefreshConnectionTypes();
    void ClearTreeView();
    void ShowTree(PropTree* tree, QTreeWidgetItem* under);
    QTreeWidgetItem* PlaceItem(const std::string& name, const std::string& parent, int kind, void* object,
                               QTreeWidgetItem* fallback);
    void ShowTable(SimpleRelationalTable* table, bool editableByNode);
    void ShowDeviceRecord(DeviceInfo* record);
    void EndEdit(bool commit, const std::string& text);
    void EnsureWorkingTree();
    void RefreshAll();
    void About();
    void EditorClosed();
    std::string ProgramPath(const char* name);

    ScanSubject* subject_;
    Enumerator* enumerator_;
    std::atomic<bool> pending_{false};

    QListWidget* types_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTableWidget* list_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QCheckBox* query_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* buttons_[5] = {};
    QMenu* debugMenu_ = nullptr;

    int debugMode_ = 0;
    std::unique_ptr<PropTree> workingTree_;
    TreeEditor* editor_ = nullptr;

    // The table the property list shows and whether its cells take edits.
    SimpleRelationalTable* shown_ = nullptr;
    bool shownEditable_ = false;
    bool shownByField_ = false;  // tab 0: each field's own editable flag
    bool editing_ = false;
    int editRow_ = -1, editColumn_ = -1;
    std::string cellText_;  // the editor's text when it sends kEndEdit
    std::vector<bool> editableColumns_;
    std::map<std::string, QTreeWidgetItem*> deviceItems_;
};

}  // namespace devcensus
