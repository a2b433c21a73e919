// devcensus's window offscreen, with fake seams: scans against the
// simulated instruments, the tree view and the property list, the device
// buttons and commands, the in-place cell editor, the terminal and secure
// shell starts, the DEBUG menu with the property-tree files, the editor and
// nodehost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "communication/DeviceInfo/PropertyQuery.h"
#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "sim/cycler/SimCycler.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "sim/lumetra2e/SimLumetra2e.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "sim/serialpeer/PtyPeer.h"
#include "tools/devcensus/qt/EnumeratorWindow.h"
#include "tools/devcensus/qt/TreeEditor.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

namespace {

using devcensus::EnumeratorWindow;
namespace ctl = devcensus::ctl;
namespace cmd = devcensus::cmd;
using kvui::testing::waitFor;

// Positions in the connection-types list that scan() ticks by index. They must follow the order
// the window fills that list, which LayoutMenusAndConnectionTypes checks item by item.
constexpr int kUsb = 0, kSerial = 1, kIpc = 2, kDaq = 3;  // rows of the connection-types list

// Fixture for a window that runs offscreen inside the test's own directory. SetUp ends by building
// the subject, controller, enumerator and window. TearDown frees them while the directory is still
// current, then restores the old directory.
class Window : public kvui::testing::OffscreenTest {
protected:
    // The directory changes before anything else, so relative names used later resolve inside the
    // test directory. These include "_DIE_", "DEBUG" and "./sharehub.dll". The device-info classes
    // are registered before build(), so the objects built there can use them.
    void SetUp() override {
        OffscreenTest::SetUp();
        kvui::testing::offscreenApp();
        // Saved so TearDown can return to it; otherwise later tests would keep running inside this
        // test's directory.
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir());
        // Points the data-acquisition library at a file in the test directory that this fixture
        // never creates. A test that wants that medium sets the variable again and rebuilds.
        setenv("KV_NIDAQ_LIBRARY", file("no-nidaq.so").c_str(), 1);
        devinfo::RegisterDeviceInfoClasses();
        KVX_PM_PTDI::Register();
        // Set once per test, before build(), so every query the window or scan makes uses it.
        devquery::SetRequestTimeout(30.0);
        build();
    }
    // Runs SetUp in reverse: objects first, then the environment, the directory and the base
    // fixture last.
    void TearDown() override {
        destroy();
        unsetenv("KV_NIDAQ_LIBRARY");
        std::filesystem::current_path(oldDir_);
        OffscreenTest::TearDown();
    }

    // The subject (with the oracle and its media), the controller and the window.
    void build() {
        // The subject comes first because the controller, the enumerator and the window all take
        // its raw pointer. The two observers are attached only after every object exists.
        subject = std::make_unique<ScanSubject>();
        controller = std::make_unique<ScanController>(subject.get());
        enumerator = std::make_unique<devcensus::Enumerator>(subject.get());
        window = std::make_unique<EnumeratorWindow>(subject.get(), enumerator.get());
        subject->Attach(controller.get());
        subject->Attach(window.get());
        window->show();
    }
    // May run twice: WithDetector::TearDown calls it, then Window::TearDown calls it again. The
    // second call finds every pointer null, so the waits, detaches and resets do nothing.
    void destroy() {
        // Waits up to 60000 on waitFor's clock for a running scan to end, so nothing scanning
        // reaches objects being freed below.
        if (controller) waitFor([&] { return controller->IsScanning() == 0; }, 60000);
        // Detaching before the resets keeps the subject from notifying a window or controller that
        // is gone.
        if (subject) {
            subject->Detach(window.get());
            subject->Detach(controller.get());
        }
        // The scan-watch thread ends before the window it reports to goes.
        controller.reset();
        // The window holds the subject and enumerator pointers, so it is freed before either of
        // them.
        window.reset();
        enumerator.reset();
        subject.reset();
    }

    // Looks a widget up by control id below the window. A missing one records a non-fatal failure
    // carrying the id and returns null. Helpers like status() dereference the result directly, so
    // they need the control to exist.
    template <class T = QWidget>
    T* control(int id) {
        T* w = kvui::findControl<T>(window.get(), id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QTreeWidget* treeView() { return control<QTreeWidget>(ctl::kDeviceTree); }
    QTableWidget* list() { return control<QTableWidget>(ctl::kPropertyList); }
    std::string status() { return control<QLabel>(ctl::kStatus)->text().toStdString(); }
    bool enabled(int id) { return control<QPushButton>(id)->isEnabled(); }

    // Ticks the rows given, clicks Scan and waits for the scan's end.
    void scan(const std::vector<int>& rows, bool query) {
        auto* types = control<QListWidget>(ctl::kConnectionTypes);
        for (int i = 0; i < types->count(); ++i) types->item(i)->setCheckState(Qt::Unchecked);
        for (int r : rows) types->item(r)->setCheckState(Qt::Checked);
        control<QAbstractButton>(ctl::kQueryProperties)->setChecked(query);
        control<QPushButton>(ctl::kScan)->click();
        ASSERT_TRUE(waitFor([&] { return controller->IsScanning() == 0; }, 120000));
        settle();
        ASSERT_EQ(status(), "Ready");
    }
    // Serves the messages posted so far.
    void settle() {
        // Handling one round of posted events can post more, so three rounds are run.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Tells the window the tree changed (as the scan-watch thread does).
    void notifyChanged() {
        // Sent on the GUI thread in place of the scan-watch thread, then settled, so the tree view
        // is rebuilt before the caller reads it.
        subject->Notify(scanevent::kChanged);
        settle();
    }

    // Every item's text below `item` (all top-level items when null), depth first.
    std::vector<std::string> texts(QTreeWidgetItem* item = nullptr) {
        std::vector<std::string> out;
        std::vector<QTreeWidgetItem*> stack;
        if (item) {
            stack.push_back(item);
        } else {
            for (int i = treeView()->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(treeView()->topLevelItem(i));
        }
        while (!stack.empty()) {
            QTreeWidgetItem* it = stack.back();
            stack.pop_back();
            out.push_back(it->text(0).toStdString());
            for (int i = it->childCount() - 1; i >= 0; --i) stack.push_back(it->child(i));
        }
        return out;
    }
    // Searches the whole tree for an exact text match and returns the first one findItems gives.
    // Returns null when no item has that text.
    QTreeWidgetItem* item(const std::string& name) {
        auto found = treeView()->findItems(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A column without a header item yields "". A list with one bare column therefore gives {""},
    // as the data-acquisition record case expects.
    std::vector<std::string> headers() {
        std::vector<std::string> out;
        for (int c = 0; c < list()->columnCount(); ++c)
            out.push_back(list()->horizontalHeaderItem(c) ? list()->horizontalHeaderItem(c)->text().toStdString() : "");
        return out;
    }
    std::string cell(int r, int c) {
        QTableWidgetItem* i = list()->item(r, c);
        return i ? i->text().toStdString() : "<none>";
    }
    // The fake UI records file dialogs and other questions as well. This keeps only message boxes,
    // so indexes count boxes from the start of the test.
    std::vector<kvui::Question> messages() {
        std::vector<kvui::Question> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q);
        return out;
    }
    // Sends a key to the cell editor.
    void key(QWidget* w, int k) {
        // Only the press is sent; settle() then runs whatever commit or close the editor posts in
        // response.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        settle();
    }
    // A node of the working tree with one column of the type and one record.
    PropTreeNode* addWorkingNode(const char* name, uint8_t flags, int type, const char* value) {
        PropTree* t = window->WorkingTree();
        NodeTemplate nt;
        nt.name = name;
        nt.parent = "Properties";
        nt.flags = flags;
        nt.recordCount = 1;
        nt.columnTypes[0] = type;
        PropTreeNode* n = t->CreateNode(nt);
        std::vector<char> text(value, value + std::strlen(value) + 1);
        n->GetTable()->GetRecord(0)->SetValueFromText(text.data(), 0);
        return n;
    }
    // Serialize reports the length through its out-parameter. A null result becomes an empty
    // string, so byte-for-byte comparisons of two trees still work.
    std::string treeBytes(PropTree* t) {
        uint32_t length = 0;
        const uint8_t* b = t->Serialize(&length);
        return b ? std::string(reinterpret_cast<const char*>(b), length) : std::string();
    }

    std::unique_ptr<ScanSubject> subject;
    std::unique_ptr<ScanController> controller;
    std::unique_ptr<devcensus::Enumerator> enumerator;
    std::unique_ptr<EnumeratorWindow> window;

private:
    // Set in SetUp before the directory changes; TearDown restores it.
    std::filesystem::path oldDir_;
};

// The simulated Lumetra2e behind an IPC queue (an application to the scan).
class WithDetector : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        queue = "LT2E" + std::to_string(getpid());
        std::filesystem::create_directories(file("device"));
        kvsim::Lt2eOptions lo;
        lo.connection = "ipc;16384;" + queue;
        lo.filesFolder = file("device");
        app = std::make_unique<kvsim::SimLumetra2e>(lo);
        std::string why;
        ASSERT_TRUE(app->start(&why)) << why;
        // The logger drain's queue is marked held, so the scan does not wait on it.
        IPCInterface binding("./sharehub.dll", 0);
        if (IPCFunctions* f = binding.GetFunctions()) {
            ShareEntry e = {};
            // Walks the share list until a call returns nonzero. Only entries whose queue is
            // "Logger" get the attached process id written back.
            for (int32_t rc = f->GetFirstShare(&e); rc == 0; rc = f->GetNextShare(&e)) {
                if (std::strcmp(e.queueName, "Logger") != 0) continue;
                e.attachedPid = 4243;
                f->SetShareAttachedPID(&e);
            }
        }
    }
    // Frees the window objects before the simulator, so nothing is still talking to the queue when
    // the simulator goes.
    void TearDown() override {
        destroy();
        app.reset();
        Window::TearDown();
    }
    // The scan with the detector's tree fetched.
    void scanDetector() {
        // Scans IPC only, with properties queried. It then requires the detector's record to have
        // cached its tree, printing the record's error text otherwise.
        scan({kIpc}, true);
        DeviceInfo* r = record();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->TreeCached(), 1) << r->Error().GetText();
    }
    // With queue "LT2E1234" in process 1234, this gives "LT2E1234 : IPC: 1234", the name the scan
    // gives the detector.
    std::string deviceName() { return queue + " : IPC: " + std::to_string(getpid()); }
    DeviceInfo* record() {
        // Looks the device up in the oracle's tree rather than the view; null when the scan did
        // not list it.
        DeviceInfoNode* n = subject->GetOracle()->getTree()->FindDevice(deviceName().c_str());
        return n ? n->GetRecord() : nullptr;
    }
    // Selects the node of that name below the detector's item.
    bool select(const std::string& name) {
        QTreeWidgetItem* device = item(deviceName());
        if (!device) return false;
        std::vector<QTreeWidgetItem*> stack{device};
        while (!stack.empty()) {
            QTreeWidgetItem* it = stack.back();
            stack.pop_back();
            if (it != device && it->text(0).toStdString() == name) {
                treeView()->setCurrentItem(it);
                settle();
                return true;
            }
            for (int i = 0; i < it->childCount(); ++i) stack.push_back(it->child(i));
        }
        return false;
    }

    std::string queue;
    std::unique_ptr<kvsim::SimLumetra2e> app;
};

// With nothing selected, all five device buttons start disabled; Select All ticks all four
// connection types.
TEST_F(Window, LayoutMenusAndConnectionTypes) {
    EXPECT_EQ(window->windowTitle().toStdString(), "KVX Instrument Interface Panel");
    auto* types = control<QListWidget>(ctl::kConnectionTypes);
    ASSERT_EQ(types->count(), 4);
    EXPECT_EQ(types->item(kUsb)->text().toStdString(), "Univeral Serial Bus - USB");
    EXPECT_EQ(types->item(kIpc)->text().toStdString(), "IPC");
    EXPECT_EQ(types->item(kDaq)->text().toStdString(), "National Instruments");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(types->item(i)->checkState(), Qt::Unchecked);
    control<QPushButton>(ctl::kSelectAll)->click();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(types->item(i)->checkState(), Qt::Checked);
    for (int id : {ctl::kSetProperty, ctl::kExecute, ctl::kUpload, ctl::kDownload, ctl::kRemoveFile})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_EQ(status(), "Ready");

    // Only two menus exist until debug mode adds a third (see CtrlRTwiceLeavesDebugModeOff).
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text().toStdString(), "&File");
    EXPECT_EQ(menus[1]->text().toStdString(), "&Help");
    QAction* about = window->commands().action(cmd::kAbout);
    ASSERT_EQ(about->shortcuts().size(), 2);
    EXPECT_EQ(about->shortcuts()[0], QKeySequence(Qt::ALT | Qt::Key_Question));
    EXPECT_EQ(about->shortcuts()[1], QKeySequence(Qt::ALT | Qt::Key_Slash));
    EXPECT_EQ(window->commands().action(cmd::kDebug)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // The About box goes through the modal-dialog seam.
    std::string shown;
    // The callback receives the dialog as void*. Label texts are joined in findChildren order, so
    // the expected string is every label concatenated with nothing between.
    fake.ui->answerDialog(kvui::DialogAccepted, [&](void* d) {
        for (QLabel* l : static_cast<QWidget*>(d)->findChildren<QLabel*>()) shown += l->text().toStdString();
    });
    ASSERT_TRUE(window->commands().run(cmd::kAbout));
    EXPECT_EQ(shown, "KVX Instrument Interface Panel 1.0");
}

// With no type ticked, the tree still holds the five categories in this order and the progress bar
// reads 0.
TEST_F(Window, NoConnectionTypeGivesReadyAndTheEmptyDefaultTree) {
    scan({}, false);
    EXPECT_EQ(texts(), (std::vector<std::string>{"KVX Devices/Instances", "KVX Applications",
                                                 "KVX Continuous Fluorescence Detectors", "KVX NiDAQ based QPX",
                                                 "KVX Thermal Cyclers"}));
    EXPECT_EQ(control<QProgressBar>(ctl::kProgress)->value(), 0);
    // Double-click on a category starts nothing.
    treeView()->setCurrentItem(item("KVX Thermal Cyclers"));
    window->StartTerminal();
    EXPECT_TRUE(fake.ui->starts().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(Window, ScanOfTheSimulatorsFillsTheTreeAndShowsRecords) {
    // Overrides the missing library set in SetUp, so the data-acquisition medium finds its
    // simulator after the rebuild below.
    setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
    kvsim::SimCyclerOptions co;
    co.orbelSerial = "ORB4711";
    kvsim::SimCycler cycler(co);
    kvsim::SimCyclerPty pty(cycler);
    // Port 3 is the number that later shows in "HXC-510 : RS232: 3" and in the terminal's last
    // argument.
    ASSERT_TRUE(pty.mapTo(3));
    kvsim::ScanBoard board(0x4400);
    board.setTimeScale(0.001);
    kvsim::ScanBoardServer server(board);
    ASSERT_EQ(server.startUsb(file("board0")), 0u);
    // A port that never answers keeps the serial scan busy for a while.
    kvsim::PtyPeer silent;
    ASSERT_TRUE(silent.mapTo(6));
    silent.start();
    // The serial medium lists the ports mapped when it is built.
    destroy();
    build();

    std::set<std::string> statuses;
    std::vector<int> progress;
    // Records the status text at every progress change. This shows what the label read while the
    // scan was running, not just at its end.
    QObject::connect(control<QProgressBar>(ctl::kProgress), &QProgressBar::valueChanged, [&](int v) {
        progress.push_back(v);
        statuses.insert(status());
    });
    // scan() unchecks every row before ticking its own, so this click only exercises Select All;
    // IPC stays off for the scan.
    control<QPushButton>(ctl::kSelectAll)->click();
    scan({kUsb, kSerial, kDaq}, true);
    // The progress moved while the scan ran, and went back to 0 at its end.
    EXPECT_TRUE(statuses.count("Scanning......")) << statuses.size();
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int v) { return v > 0; }));
    // Guarded because back() on an empty vector is undefined.
    if (!progress.empty()) {
        EXPECT_EQ(progress.back(), 0);
    }

    const std::vector<std::string> all = texts();
    const std::set<std::string> found(all.begin(), all.end());
    // Device items read "name : medium: number", and each is filed under its category.
    for (const char* name : {"HXC-510 : RS232: 3", "KVX Vireo4 : USB: 0", "National Instruments : NiDAQ: 1"})
        EXPECT_TRUE(found.count(name)) << name;
    EXPECT_EQ(item("HXC-510 : RS232: 3")->parent()->text(0).toStdString(), "KVX Thermal Cyclers");
    EXPECT_EQ(item("KVX Vireo4 : USB: 0")->parent()->text(0).toStdString(), "KVX Continuous Fluorescence Detectors");

    // A paired device: its serial and its partner's name.
    ASSERT_TRUE(window->SelectItemNamed("HXC-510 : RS232: 3"));
    EXPECT_EQ(headers(), (std::vector<std::string>{"Orbel Serial Number", "Associated Device"}));
    EXPECT_EQ(cell(0, 0), "B4711");
    EXPECT_EQ(cell(0, 1), "KVX Vireo4 : USB: 0");
    // A data-acquisition record: an empty list.
    ASSERT_TRUE(window->SelectItemNamed("National Instruments : NiDAQ: 1"));
    EXPECT_EQ(list()->rowCount(), 0);
    EXPECT_EQ(headers(), std::vector<std::string>{""});
    // Double-click on the cycler starts termshell with its two arguments.
    ASSERT_TRUE(window->SelectItemNamed("HXC-510 : RS232: 3"));
    // rfind(…, 0) == 0 is a prefix test, so any program file whose name begins with "termshell"
    // passes. The last argument is the cycler's port.
    window->StartTerminal();
    ASSERT_EQ(fake.ui->starts().size(), 1u);
    const kvui::ProgramStart start = fake.ui->starts()[0];
    ASSERT_EQ(start.argv.size(), 3u);
    EXPECT_EQ(std::filesystem::path(start.argv[0]).filename().string().rfind("termshell", 0), 0u);
    EXPECT_EQ(start.argv[1], "0");
    EXPECT_EQ(start.argv[2], "3");
    // A start that fails shows the box.
    fake.ui->failStart();
    window->StartTerminal();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Error trying to Spawn Terminal Program");
    EXPECT_EQ(messages()[0].title, "Error");

    // Tab 0: the settings of the connection type clicked.
    auto* types = control<QListWidget>(ctl::kConnectionTypes);
    // Tab 0 shows the settings of the current connection-type row rather than a device record.
    types->setCurrentRow(kSerial);
    window->SelectTab(0);
    EXPECT_GE(list()->rowCount(), 1);
    EXPECT_FALSE(headers().empty());
    treeView()->expandAll();
    window->SelectItemNamed("KVX Vireo4 : USB: 0");
    // Saves an image and runs the layout check under the label "after-scan".
    kvui::testing::grabPng(window.get(), "after-scan");
    kvui::testing::checkLayout(window.get(), "after-scan");
}

// Button states over node flags and debug mode. Columns: Set, Execute,
// Upload, Download, Remove.
TEST_F(Window, ButtonStatesFollowNodeFlagsAndDebugMode) {
    // One row per flag combination. states holds one character per button in the order of the loop
    // below, '1' for enabled.
    struct Case {
        const char* name;
        const char* parent;
        uint8_t flags;
        int debug;
        const char* states;  // "10100": Set, Execute, Upload, Download, Remove
    };
    const Case cases[] = {
        {"PMT Gains", "Properties", 0x03, 0, "10000"},       // R W: a property to set
        {"PMT Gains", "Properties", 0xC1, 0, "00000"},       // R DW DE, not in debug mode
        {"PMT Gains", "Properties", 0x41, 1, "10000"},       // DW counts in debug mode
        {"PMT Gains", "Properties", 0xC1, 1, "00000"},       // DE forbids Set, and Properties forbid Execute
        {"Check Door", "Functions", 0x07, 0, "01000"},       // a function
        {"Hidden", "Functions", 0x81, 0, "00000"},           // DE out of debug mode
        {"Hidden", "Functions", 0x81, 1, "01000"},           // DE in debug mode
        {"Execution Results", "KVX Device Tree 1.0", 0x13, 0, "00000"},
        {"Files", "KVX Device Tree 1.0", 0x11, 0, "00100"},  // upload into the files
        {"./dyes/hashes", "Files", 0x0B, 0, "00111"},        // R W File
        {"./dyes/hashes", "Files", 0x09, 0, "00110"},        // read-only file
        {"./dyes/hashes", "Files", 0x68, 0, "00100"},        // DR DW File out of debug mode
        {"./dyes/hashes", "Files", 0x68, 1, "00111"},        // ... and in it
        {"./a.upd", "Files", 0x0F, 0, "01111"},              // an executable file: Execute, not Set
    };
    // Each case first sets debug mode to match, then applies a flagless node so no button state
    // carries over from the case before.
    for (const Case& c : cases) {
        if (window->DebugMode() != c.debug) window->ToggleDebug();
        PropTreeNode reset;  // no flags: every button off
        window->SetButtons(&reset);
        PropTreeNode n;
        n.SetName(c.name);
        n.SetParentName(c.parent);
        n.SetFlags(c.flags);
        window->SetButtons(&n);
        std::string got;
        for (int id : {ctl::kSetProperty, ctl::kExecute, ctl::kUpload, ctl::kDownload, ctl::kRemoveFile})
            got += enabled(id) ? '1' : '0';
        EXPECT_EQ(got, c.states) << c.name << " flags " << int(c.flags) << " debug " << c.debug;
    }
    // An enabled Execute leaves Set as it was.
    PropTreeNode set;
    set.SetName("x");
    set.SetParentName("Properties");
    set.SetFlags(0x03);
    window->SetButtons(&set);
    PropTreeNode function;
    function.SetName("f");
    function.SetParentName("Functions");
    function.SetFlags(0x05);
    window->SetButtons(&function);
    EXPECT_TRUE(enabled(ctl::kSetProperty));
    EXPECT_TRUE(enabled(ctl::kExecute));
}

TEST_F(Window, CellEditorCommitsOnTabAndEnterAndCancelsOnEscapeAndFocusLoss) {
    // Debug mode is switched on first; CtrlRTwiceLeavesDebugModeOff checks that a working tree
    // exists once it is on. Both nodes below are added to that tree.
    window->ToggleDebug();
    PropTreeNode* node = addWorkingNode("Warmup", propflags::kRead | propflags::kWrite, KeyByteStream::K_INT32, "30");
    addWorkingNode("Fixed", propflags::kRead, KeyByteStream::K_INT32, "7");
    // The working tree is put into the tree view, so SelectItemNamed can find the new nodes.
    window->DisplayWorkingTree();
    // Reads the stored record rather than the cell, so each step can tell what was stored apart
    // from what is shown.
    auto value = [&] {
        std::string t;
        node->GetTable()->GetRecord(0)->GetValueAsText(t, 0);
        return t;
    };
    ASSERT_TRUE(window->SelectItemNamed("Warmup"));
    EXPECT_EQ(cell(0, 0), "30");

    // Esc: nothing stored.
    ASSERT_TRUE(window->BeginEdit(0, 0));
    auto* edit = kvui::findControl<QLineEdit>(list(), ctl::kCellEditor);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 254);
    EXPECT_EQ(edit->text().toStdString(), "30");
    edit->setText("99");
    key(edit, Qt::Key_Escape);
    EXPECT_FALSE(window->Editing());
    EXPECT_EQ(value(), "30");
    EXPECT_EQ(cell(0, 0), "30");

    // A text the column rejects: the box, and the old value stays.
    ASSERT_TRUE(window->BeginEdit(0, 0));
    edit = kvui::findControl<QLineEdit>(list(), ctl::kCellEditor);
    ASSERT_NE(edit, nullptr);
    edit->setText("abc");
    key(edit, Qt::Key_Return);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Invalid Input For Specified Field");
    EXPECT_EQ(messages()[0].title, "KVX II-Panel Error");
    EXPECT_EQ(value(), "30");

    // Tab commits (no device behind the working tree: no question).
    ASSERT_TRUE(window->BeginEdit(0, 0));
    edit = kvui::findControl<QLineEdit>(list(), ctl::kCellEditor);
    ASSERT_NE(edit, nullptr);
    edit->setText("42");
    key(edit, Qt::Key_Tab);
    EXPECT_EQ(value(), "42");
    EXPECT_EQ(cell(0, 0), "42");
    EXPECT_EQ(messages().size(), 1u);

    // Focus loss ends without storing.
    ASSERT_TRUE(window->BeginEdit(0, 0));
    edit = kvui::findControl<QLineEdit>(list(), ctl::kCellEditor);
    ASSERT_NE(edit, nullptr);
    edit->setText("55");
    // Only a FocusOut event is sent; the editor closes and "42" stays stored.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &out);
    settle();
    EXPECT_FALSE(window->Editing());
    EXPECT_EQ(value(), "42");

    // A node without W takes no edits.
    ASSERT_TRUE(window->SelectItemNamed("Fixed"));
    EXPECT_FALSE(window->BeginEdit(0, 0));
}

TEST_F(WithDetector, DeviceCommandsOnTheSimulatedDetector) {
    scanDetector();
    DeviceInfo* r = record();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(item(deviceName()), nullptr);
    // The cached tree under the device.
    EXPECT_TRUE(select("Check Door"));
    EXPECT_TRUE(select("Files"));
    EXPECT_TRUE(select("PMT Gains"));

    // A function: Execute f(n), then "Execution Results" is selected.
    ASSERT_TRUE(select("Check Door"));
    EXPECT_TRUE(enabled(ctl::kExecute));
    EXPECT_FALSE(enabled(ctl::kSetProperty));
    control<QPushButton>(ctl::kExecute)->click();
    settle();
    ASSERT_NE(treeView()->currentItem(), nullptr);
    EXPECT_EQ(treeView()->currentItem()->text(0).toStdString(), "Execution Results");

    // Upload with the filter "./masters (*.mast)": sent to "./masters/a.mast".
    kvtest::writeFile(file("a.mast"), "master bytes");
    ASSERT_TRUE(select("Files"));
    EXPECT_TRUE(enabled(ctl::kUpload));
    // The answer supplies the chosen path and a filter choice. The upload must show up in the
    // cached tree, in the simulator's tree and as bytes in its "device" folder.
    fake.ui->answerFile(file("a.mast"), 4);
    control<QPushButton>(ctl::kUpload)->click();
    settle();
    const std::vector<kvui::Question> asked = fake.ui->questions();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().title, "Upload File To Device");
    // gtest streams the text only when the expectation fails, that is when messages() is
    // non-empty, so indexing [0] there is in range.
    EXPECT_TRUE(messages().empty()) << messages()[0].text;
    EXPECT_NE(r->Tree().Nodes().FindByName("./masters/a.mast"), nullptr);
    EXPECT_NE(app->device()->GetTree()->Nodes().FindByName("./masters/a.mast"), nullptr);
    EXPECT_EQ(kvtest::readFile(file("device/a.mast")), "master bytes");
    ASSERT_TRUE(select("./masters/a.mast"));

    // Download, then Remove.
    EXPECT_TRUE(enabled(ctl::kDownload));
    EXPECT_TRUE(enabled(ctl::kRemoveFile));
    control<QPushButton>(ctl::kDownload)->click();
    settle();
    EXPECT_TRUE(messages().empty());
    control<QPushButton>(ctl::kRemoveFile)->click();
    settle();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(r->Tree().Nodes().FindByName("./masters/a.mast"), nullptr);
    EXPECT_FALSE(select("./masters/a.mast"));
    EXPECT_FALSE(std::filesystem::exists(file("device/a.mast")));

    // A remove the device refuses: the box with its text.
    ASSERT_TRUE(select("./dyes/hashes"));
    PropTreeNode* hashes = r->Tree().Nodes().FindByName("./dyes/hashes");
    ASSERT_NE(hashes, nullptr);
    // The node is removed from the simulator's own tree but not from the cached copy. The remove
    // request is refused, and the cached node is kept.
    app->device()->GetTree()->Nodes().Remove("./dyes/hashes");
    control<QPushButton>(ctl::kRemoveFile)->click();
    settle();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "There was an error removing the file on the device, see debug log for deatils");
    EXPECT_EQ(messages()[0].title, "Error");
    EXPECT_NE(r->Tree().Nodes().FindByName("./dyes/hashes"), nullptr);
    // ... and a download of it.
    control<QPushButton>(ctl::kDownload)->click();
    settle();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text, "There was an error down-loading a file to the device, see debug log for deatils");

    // An upload of a file that is not there.
    ASSERT_TRUE(select("Files"));
    // The chosen file was never written, so the upload fails with the third box and no node is
    // added under masters.
    fake.ui->answerFile(file("missing.mast"), 4);
    control<QPushButton>(ctl::kUpload)->click();
    settle();
    ASSERT_EQ(messages().size(), 3u);
    EXPECT_EQ(messages()[2].text, "There was an error up-loading a file to the device, see debug log for deatils");
    EXPECT_EQ(r->Tree().Nodes().FindByName("./masters/missing.mast"), nullptr);
}

TEST_F(WithDetector, EditingADevicePropertyInDebugModeAsksAndSetsTheDevice) {
    scanDetector();
    window->ToggleDebug();
    ASSERT_TRUE(select("PMT Read Time")) << testing::PrintToString(texts());
    // Flags R DW DE: editable in debug mode, Set Property stays off.
    EXPECT_FALSE(enabled(ctl::kSetProperty));
    ASSERT_TRUE(window->BeginEdit(0, 0));
    auto* edit = kvui::findControl<QLineEdit>(list(), ctl::kCellEditor);
    ASSERT_NE(edit, nullptr);
    edit->setText("25");
    // Enter, like Return, commits. Set Property is off for this node, so no question is asked.
    key(edit, Qt::Key_Enter);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(cell(0, 0), "25");
    // Set Property sends the node to the device.
    window->SetProperty();
    std::string value;
    PropTreeNode* there = app->device()->GetTree()->Nodes().FindByName("PMT Read Time");
    ASSERT_NE(there, nullptr);
    ASSERT_TRUE(waitFor([&] {
        there->GetTable()->GetRecord(0)->GetValueAsText(value, 0);
        return value == "25";
    }, 20000)) << value;

    // A writable property with Set Property on: the question; Cancel keeps the value.
    ASSERT_TRUE(select("Software Version"));
    PropTreeNode* version = record()->Tree().Nodes().FindByName("Software Version");
    ASSERT_NE(version, nullptr);
    // The flags change only in the cached record. RefreshPropertyList re-reads them, so Set
    // Property turns on.
    version->SetFlags(propflags::kRead | propflags::kWrite);
    window->RefreshPropertyList();
    EXPECT_TRUE(enabled(ctl::kSetProperty));
    // Queued before the edit so the question asked on commit gets Cancel. The cell then goes back
    // to "2.1.0", its value before the edit.
    fake.ui->answerMessage(kvui::IDCANCEL);
    ASSERT_TRUE(window->BeginEdit(0, 0));
    edit = kvui::findControl<QLineEdit>(list(), ctl::kCellEditor);
    ASSERT_NE(edit, nullptr);
    edit->setText("9.9.9");
    key(edit, Qt::Key_Return);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "You have edited a Device Property, would you like to update the device");
    EXPECT_EQ(messages()[0].title, "KVX");
    EXPECT_EQ(cell(0, 0), "2.1.0");
}

TEST_F(Window, PuttyStartsOnlyForALumetra2e) {
    scan({}, false);
    DeviceInfoTree* tree = subject->GetOracle()->getTree();
    auto* lt2e = new Lumetra2eInfo(devinfo::kKindTcp);
    const unsigned char address[4] = {127, 0, 0, 9};
    int32_t number = 0;
    std::memcpy(&number, address, 4);
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(number);
    lt2e->setInfo(&b, 0);
    lt2e->setName("KVX Lumetra2e : TCP: 9");
    ASSERT_EQ(tree->AddDevice(lt2e), 1);
    // Named "HXC-510" with number 5, it shows as "HXC-510 : RS232: 5" after notifyChanged(), so
    // the view appends medium and number to the name.
    auto* cycler = new TesselInfo(devinfo::kKindSerial);
    DeviceInfoBlock cb = DeviceInfoBlock::ScanResult(5);
    cycler->setInfo(&cb, 0);
    cycler->setName("HXC-510");
    ASSERT_EQ(tree->AddDevice(cycler), 1);
    notifyChanged();

    // StartPutty with the cycler selected starts nothing and shows one box.
    ASSERT_TRUE(window->SelectItemNamed("HXC-510 : RS232: 5"));
    window->StartPutty();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              "Error trying to Spawn Putty.\nCheck to see you have selected on LT2e,\nOr check to see if putty is "
              "the same directory as devcensus.exe");
    EXPECT_EQ(messages()[0].title, "Error");
    EXPECT_TRUE(fake.ui->starts().empty());

    // In debug mode the command runs for the detector. The message count stays at 1, so that start
    // adds no box.
    window->ToggleDebug();
    ASSERT_TRUE(window->SelectItemNamed("KVX Lumetra2e : TCP: 9"));
    ASSERT_TRUE(window->commands().run(cmd::kPutty));
    ASSERT_EQ(fake.ui->starts().size(), 1u);
    const kvui::ProgramStart s = fake.ui->starts()[0];
    EXPECT_EQ(std::filesystem::path(s.program).filename().string(), "putty");
    EXPECT_EQ(s.argv, (std::vector<std::string>{s.program, "-ssh", "qc@127.0.0.9"}));
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(Window, CtrlRTwiceLeavesDebugModeOff) {
    // The first run turns debug mode on and adds the &DEBUG menu with exactly these nine entries
    // in this order; the second run removes it.
    ASSERT_TRUE(window->commands().run(cmd::kDebug));
    EXPECT_EQ(window->DebugMode(), 1);
    QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[2]->text().toStdString(), "&DEBUG");
    std::vector<std::string> items;
    for (QAction* a : menus[2]->menu()->actions()) items.push_back(a->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Display Current Property Tree", "Open Property Tree",
                                               "&Save Property Tree", "Edit Property Tree", "&Test Serialization",
                                               "&Hide", "start nodehost.exe", "shutdown nodehost.exe",
                                               "Putty ssh to selected device"}));
    ASSERT_NE(window->WorkingTree(), nullptr);
    ASSERT_TRUE(window->commands().run(cmd::kDebug));
    EXPECT_EQ(window->DebugMode(), 0);
    EXPECT_FALSE(window->DebugMenuShown());
    EXPECT_EQ(window->menuBar()->actions().size(), 2);
}

TEST_F(Window, DebugFolderAtStartShowsTheMenuWithoutAScan) {
    // Created in the test directory, the current one, so StartUp finds it with a default command
    // line. Debug mode comes on while no scan starts and the oracle stays idle.
    ASSERT_EQ(mkdir("DEBUG", 0755), 0);
    devcensus::CommandLine line;
    window->StartUp(line);
    settle();
    EXPECT_EQ(window->DebugMode(), 1);
    EXPECT_TRUE(window->DebugMenuShown());
    EXPECT_EQ(controller->IsScanning(), 0);
    EXPECT_EQ(subject->GetOracle()->isIdle(), 1);
    EXPECT_EQ(enumerator->OutputMode(), 0);
}

TEST_F(Window, ShutdownNodehostCreatesTheStopFileOnce) {
    ASSERT_TRUE(window->commands().run(cmd::kDebug));
    ASSERT_TRUE(window->commands().run(cmd::kShutdownNodehost));
    // The relative name and file("_DIE_") refer to the same file because the test directory is
    // current. A second run with the file present leaves its content alone.
    ASSERT_TRUE(std::filesystem::exists("_DIE_"));
    EXPECT_EQ(std::filesystem::file_size("_DIE_"), 0u);
    // Present already: nothing changes.
    kvtest::writeFile(file("_DIE_"), "kept");
    ASSERT_TRUE(window->commands().run(cmd::kShutdownNodehost));
    EXPECT_EQ(kvtest::readFile(file("_DIE_")), "kept");
}

TEST_F(Window, PropertyTreeFilesOpenSaveAndErrors) {
    window->ToggleDebug();
    addWorkingNode("Saved Node", propflags::kRead | propflags::kWrite, KeyByteStream::K_UINT16, "17");
    const std::string saved = treeBytes(window->WorkingTree());
    // Each file command takes the path queued just before it, so the answer must be queued before
    // every run.
    fake.ui->answerFile(file("tree.pt1"));
    ASSERT_TRUE(window->commands().run(cmd::kSaveTree));
    ASSERT_TRUE(std::filesystem::exists(file("tree.pt1")));
    EXPECT_EQ(fake.ui->questions().back().title, "Save a Property Tree File");

    // Changed, then opened again: the tree as saved.
    window->WorkingTree()->Nodes().Remove("Saved Node");
    fake.ui->answerFile(file("tree.pt1"));
    ASSERT_TRUE(window->commands().run(cmd::kOpenTree));
    EXPECT_EQ(fake.ui->questions().back().title, "Open Property Tree File");
    EXPECT_EQ(treeBytes(window->WorkingTree()), saved);
    EXPECT_NE(item("Saved Node"), nullptr);
    EXPECT_TRUE(messages().empty());

    // A file that is not a tree: the view stays empty, the error is shown.
    kvtest::writeFile(file("junk.pt1"), "this is no property tree");
    // A file with content that is not a tree empties the view and raises one box with non-empty
    // text.
    window->OpenTreeFile(file("junk.pt1"));
    EXPECT_EQ(treeView()->topLevelItemCount(), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, "Error Opening PropTree File");
    EXPECT_FALSE(messages()[0].text.empty());
    // A file that does not exist: nothing shown, no box.
    window->OpenTreeFile(file("missing.pt1"));
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(Window, EditorCancelRestoresAndOkKeeps) {
    window->ToggleDebug();
    addWorkingNode("Gain", propflags::kRead | propflags::kWrite, KeyByteStream::K_UINT16, "5");
    const std::string before = treeBytes(window->WorkingTree());
    ASSERT_TRUE(window->commands().run(cmd::kEditTree));
    devcensus::TreeEditor* editor = window->Editor();
    ASSERT_NE(editor, nullptr);
    // The first node, then every node below the categories.
    EXPECT_EQ(editor->NodeNames(), (std::vector<std::string>{"KVX Device Tree 1.0", "Gain"}));
    // Steps to the second node, "Gain"; the counter reads "2 of 2".
    editor->StepNode(2);
    EXPECT_EQ(kvui::findControl<QLineEdit>(editor, devcensus::ed::kNodeCounter)->text().toStdString(), "2 of 2");
    // Add Field appends a second field named "FieldtoADD". The existing record gets "recordvalue"
    // in the new column, and "5" stays in column 0.
    kvui::findControl<QPushButton>(editor, devcensus::ed::kAddField)->click();
    PropTreeNode* gain = window->WorkingTree()->Nodes().FindByName("Gain");
    ASSERT_EQ(gain->GetTable()->GetFields()->GetCount(), 2u);
    EXPECT_STREQ(gain->GetTable()->GetFields()->GetField(1)->GetName(), "FieldtoADD");
    EXPECT_EQ(gain->GetTable()->GetFields()->GetField(1)->GetType(), 13);
    std::string t;
    gain->GetTable()->GetRecord(0)->GetValueAsText(t, 0);
    EXPECT_EQ(t, "5");
    gain->GetTable()->GetRecord(0)->GetValueAsText(t, 1);
    EXPECT_EQ(t, "recordvalue");
    // Two clicks add "Add Node 3" and "Add Node 4". The first goes under "Functions" with the read
    // flag set.
    kvui::findControl<QPushButton>(editor, devcensus::ed::kAddNode)->click();
    kvui::findControl<QPushButton>(editor, devcensus::ed::kAddNode)->click();
    PropTreeNode* added = window->WorkingTree()->Nodes().FindByName("Add Node 3");
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->GetParentName(), "Functions");
    EXPECT_TRUE(added->GetFlags() & propflags::kRead);
    EXPECT_NE(window->WorkingTree()->Nodes().FindByName("Add Node 4"), nullptr);
    // Cancel closes the editor and restores the working tree byte for byte. The view shows "Gain"
    // again and no added node.
    kvui::findControl<QPushButton>(editor, devcensus::ed::kCancel)->click();
    settle();
    EXPECT_EQ(window->Editor(), nullptr);
    EXPECT_EQ(treeBytes(window->WorkingTree()), before);
    EXPECT_NE(item("Gain"), nullptr);  // the tree is shown again
    EXPECT_EQ(item("Add Node 3"), nullptr);

    // OK keeps a renamed node with a record added.
    ASSERT_TRUE(window->commands().run(cmd::kEditTree));
    editor = window->Editor();
    editor->StepNode(2);
    // Setting the combo's edit text is what renames the node on OK. Add Record takes the record
    // counter to "2 of 2".
    kvui::findControl<QComboBox>(editor, devcensus::ed::kNodeName)->setEditText("Gain 2");
    kvui::findControl<QPushButton>(editor, devcensus::ed::kAddRecord)->click();
    EXPECT_EQ(kvui::findControl<QLineEdit>(editor, devcensus::ed::kRecordCounter)->text().toStdString(), "2 of 2");
    window->show();
    kvui::testing::grabPng(editor, "editor");
    // After OK the old name is gone and the renamed node keeps its parent, with two records.
    kvui::findControl<QPushButton>(editor, devcensus::ed::kOk)->click();
    settle();
    EXPECT_EQ(window->WorkingTree()->Nodes().FindByName("Gain"), nullptr);
    PropTreeNode* renamed = window->WorkingTree()->Nodes().FindByName("Gain 2");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->GetTable()->GetRecordCount(), 2u);
    EXPECT_STREQ(renamed->GetParentName(), "Properties");
    window->SelectItemNamed("Gain 2");
    kvui::testing::grabPng(window.get(), "debug-tree");
}

TEST_F(Window, TestSerializationShowsTheSameNodes) {
    scan({}, false);
    DeviceInfoTree* tree = subject->GetOracle()->getTree();
    auto* cycler = new TesselInfo(devinfo::kKindSerial);
    DeviceInfoBlock cb = DeviceInfoBlock::ScanResult(5);
    cycler->setInfo(&cb, 0);
    cycler->setName("HXC-510");
    ASSERT_EQ(tree->AddDevice(cycler), 1);
    notifyChanged();
    std::vector<std::string> shown = texts();
    // Five categories plus the cycler. Both lists are sorted before comparing, so only the same
    // texts are required, not the same order.
    ASSERT_EQ(shown.size(), 6u);
    window->ToggleDebug();
    ASSERT_TRUE(window->commands().run(cmd::kTestSerialization));
    std::vector<std::string> copy = texts();
    std::sort(shown.begin(), shown.end());
    std::sort(copy.begin(), copy.end());
    EXPECT_EQ(copy, shown);
}

TEST_F(Window, NodehostServesATreeAndStopsOnDie) {
    // Switches the program-start seam to the system programs, so the nodehost command launches a
    // real process instead of only recording the start.
    kvui::setPrograms(kvui::systemPrograms());
    PropTree served(0);
    NodeTemplate nt;
    nt.name = "Hello Node";
    nt.parent = "Properties";
    nt.flags = propflags::kRead;
    nt.recordCount = 1;
    nt.columnTypes[0] = KeyByteStream::K_INT32;
    ASSERT_NE(served.CreateNode(nt), nullptr);
    // The tree is written to the file the nodehost dialog is answered with next.
    ASSERT_EQ(SavePropTreeFile(served, file("served.pt1").c_str()), 1);

    window->ToggleDebug();
    fake.ui->answerFile(file("served.pt1"));
    ASSERT_TRUE(window->commands().run(cmd::kNodehostDialog));

    // A client of the queue reads the served tree.
    std::unique_ptr<KVX_PM_PTDI> client;
    // A fresh client is built on every try, since nodehost may not have opened its queue yet. A
    // try succeeds only when the open works, the tree is fetched and it holds "Hello Node".
    ASSERT_TRUE(waitFor([&] {
        client = std::make_unique<KVX_PM_PTDI>();
        client->SetRequestTimeout(5.0);
        PropertyDI::Options o;
        o['c'] = "ipc;8192;" + devquery::OwnQueuePrefix() + "KVI_TEST";
        o['r'] = "";
        o['t'] = "";
        return client->Open(o) && client->GetTree() && client->GetTree()->Nodes().FindByName("Hello Node");
    }, 60000));
    client.reset();

    // Shutdown creates the stop file. The wait then allows up to 60000 for nodehost to remove it.
    ASSERT_TRUE(window->commands().run(cmd::kShutdownNodehost));
    // nodehost takes the stop file away as it ends.
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(file("_DIE_")); }, 60000));
}

}  // namespace
