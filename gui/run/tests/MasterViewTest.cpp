// The master view: instrument initialisation on an application tree with a
// hand-written device list, the summaries of plate and protocol, the file
// drop-downs, the enable rule and the run preparation.
#include "gui/run/FrmMast.h"

#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepGoto.h"
#include "core/CStepTemp.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/MasterSummary.h"
#include "gui/run/RunWiring.h"
#include "gui/run/StatusMonitor.h"
#include "gui/run/tests/DeviceLists.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/WorkFolders.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/AppFiles.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "ui/qt/Window.h"
#include "ui/testing/Offscreen.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace kvguitest;

namespace {

// Reports whether anything exists at the path: any stat failure, including a permission error,
// counts as absent.
bool present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Fixture shared by the tests of the master view: an offscreen window system, a scratch
// application folder named by KV_APP_DIR, and hooks that record calls instead of starting
// monitoring, ending it, recovering a run or importing settings.
class MasterViewTest : public kvui::testing::OffscreenTest {
protected:
    // The base set-up runs first. The two environment variables are saved before KV_APP_DIR is
    // changed so that TearDown can restore them. The slot table, the paths and the hooks are
    // reset, so nothing from an earlier test carries over into this one.
    void SetUp() override {
        OffscreenTest::SetUp();
        env_ = std::make_unique<kvshelltest::SavedEnvironment>(
            std::initializer_list<const char*>{"KV_APP_DIR", "XDG_DATA_HOME"});
        std::string why;
        ASSERT_TRUE(registerControls(&why)) << why;
        app = file("app");
        setenv("KV_APP_DIR", app.c_str(), 1);
        theSlotTable().reset();
        appPaths() = AppPaths{};
        masterViewHooks() = MasterViewHooks{};
        MasterViewHooks& h = masterViewHooks();
        // Records the flag of each call and reports success, so the size of initCalls is the
        // number of initialisations a test has caused.
        h.initStatus = [this](bool check) {
            initCalls.push_back(check);
            return true;
        };
        h.endStatus = [this](bool) {
            ++endCalls;
            return true;
        };
        // Returns whatever `recovery` holds at the time of the call; a test can set
        // `recovery.reattached` to change what the view sees.
        h.recoverRun = [this] {
            ++recoverCalls;
            return recovery;
        };
        h.importSettings = [this](QWidget*, const std::string& unitFolder) { imports.push_back(unitFolder); };
    }
    // The view is destroyed first, while the slot table, the hooks and the seams it may still
    // reach are in place. The seams and the environment are released last, just before the base
    // tear-down.
    void TearDown() override {
        view.reset();
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        masterViewHooks() = MasterViewHooks{};
        seams_.reset();
        env_.reset();
        OffscreenTest::TearDown();
    }

    // The tree and the device list the scan finds.
    void makeTree(kvsim::AppTreeSpec spec, const std::vector<std::string>& devices) {
        spec.root = app;
        spec.binDir = file("nobin");
        std::string error;
        ASSERT_TRUE(kvsim::buildAppTree(spec, &error)) << error;
        enumeratorScript(app, "exit 0");
        starter = std::make_shared<ListWritingStarter>(deviceList(devices));
        kvui::SeamSet set = fake.set();
        set.programs = starter;
        seams_ = std::make_unique<kvui::ScopedSeams>(set);
    }
    // The current user is "Shared" inside the Users folder of the tree. A run is created only if
    // the slot has none. The view is then created with no parent, so every test starts from an
    // idle slot.
    void start() {
        AppPaths& p = appPaths();
        p.appFolder = app;
        p.usersFolder = app + "/Users";
        p.userFolder = p.usersFolder + "/Shared";
        EnsureUsersDir(p.usersFolder);
        InstrumentSlot& slot = curSlot();
        if (!slot.run.hasRun()) slot.run.newRun();
        slot.state = SlotIdle;
        // As the start-up leaves them: nothing changed.
        for (int32_t kind = DocPlate; kind <= DocData; ++kind) FTsnapshotDoc(*slot.record(kind), slot.run);
        view = std::make_unique<CFrmMast>();
        ASSERT_TRUE(view->Create(nullptr, CFrmMast::kDialogId));
    }
    QComboBox* instruments() { return view->control<QComboBox>(mastid::kInstrumentList); }
    // The label must match an item exactly or the test stops. The handler is called directly after
    // the index changes, so the test does not depend on a signal from setCurrentIndex.
    void choose(const std::string& label) {
        const int at = instruments()->findText(QString::fromStdString(label));
        ASSERT_GE(at, 0) << label;
        instruments()->setCurrentIndex(at);
        view->OnInstrumentChosen();
    }
    // Only questions of the Message kind are kept, in the order the fake user interface recorded
    // them; answered questions count as well.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    size_t messageCount() { return messages().size(); }
    std::string lastMessage() {
        const std::vector<std::string> m = messages();
        return m.empty() ? std::string() : m.back();
    }
    std::string label(int id) { return view->control<QLabel>(id)->text().toStdString(); }
    std::string unitFolder(const std::string& family, const std::string& unit) {
        return app + "/instrument/" + family + "/" + unit;
    }
    // Uses the key path of an empty key and drops its last character, so the result compares equal
    // to a folder path written without a trailing separator, such as unitFolder(...) + "/RIP".
    std::string ripDir() {
        std::string p = curSlot().rip.keyPath("");
        if (!p.empty()) p.pop_back();
        return p;
    }
    // Reads one key from the machine information of the current run. A key that is absent gives an
    // empty string.
    std::string machInfo(const char* key) {
        OptionMap info;
        curSlot().run.getMachInfo(info);
        std::string v;
        info.getString(key, v);
        return v;
    }

    std::string app;
    std::unique_ptr<CFrmMast> view;
    std::shared_ptr<ListWritingStarter> starter;
    // One entry per call of the initStatus hook, holding the flag it was passed.
    std::vector<bool> initCalls;
    int endCalls = 0;
    int recoverCalls = 0;
    RunRecovery recovery;
    std::vector<std::string> imports;

private:
    std::unique_ptr<kvshelltest::SavedEnvironment> env_;
    std::unique_ptr<kvui::ScopedSeams> seams_;
};

kvsim::AppTreeUnit masterViewUnit(const std::string& name, std::vector<std::pair<std::string, std::string>> options) {
    return {name, std::move(options)};
}

// A Petilux family with units of every connection state and a 16 x 24 family.
kvsim::AppTreeSpec benchTree(const std::string& altRip) {
    kvsim::AppTreeSpec spec;
    // The only family geometry the tests check is inst.nrows, which is 8 for the first family and
    // 16 for the second. "petilux" and "big" become the folder names under instrument/.
    spec.families = {{"petilux", "Petilux", "Petilux", 8, 12, 2, {}, {}},
                     {"big", "Bigplex", "Bigplex", 16, 24, 2, {}, {}}};
    // The first test's device list answers only for PL0042, which has a cycler, and for PL2, which
    // has just a detector. NOC and S7 get no answer and are listed in parentheses. RIPU and
    // ROOTRIP, which are static units with a connection, are listed by their nickname.
    spec.families[0].units = {
        masterViewUnit("NOC", {{"NickName", "NoConn"}}),
        masterViewUnit("PL2", {{"NickName", "NoCycler"}}),
        masterViewUnit("S7", {{"NickName", "Static7"}, {"static_config", "1"}, {"cycler.conn", "com7"}}),
        masterViewUnit("RIPU", {{"NickName", "Ripped"}, {"static_config", "1"}, {"cycler.conn", "usb1"}, {"rippath", altRip}}),
        masterViewUnit("ROOTRIP", {{"NickName", "Rooted"}, {"static_config", "1"}, {"cycler.conn", "usb1"}, {"rippath", "/"}}),
    };
    spec.families[1].units = {masterViewUnit("B1", {{"NickName", "Big"}, {"static_config", "1"}, {"cycler.conn", "usb2"}})};
    return spec;
}

// Expected message texts, compared whole. Each names the unit by its NickName option, not by its
// folder name.
const char* const kNotConnected = "The instrument:\n   NoConn\ncannot be initialized because it is not connected, did "
                                  "not\nrespond, or is being used by another program.";
const char* const kNoCycler = "The instrument:\n   NoCycler\ncannot be initialized because it cannot find a "
                              "matching\nthermal-cycler, or the thermal-cycler did not respond,\nor is being used by "
                              "another program.";
const char* const kStaticAbsent = "The instrument:\n   Static7\ncannot be initialized because it is not "
                                  "connected,\ndid not respond, or a thermal-cycler is attached\ninstead of the "
                                  "Static7.";
const char* const kPlateSize = "You are about to change the plate (dimensions)\nand you may lose plate "
                               "information.\nDo you wish to continue?";

// Instrument initialisation, one block per edge case, in one session of the view.
TEST_F(MasterViewTest, InstrumentInitialisation) {
    // PL0042 is not in the spec; the scan adds it under the petilux family, and it is shown as
    // "Petilux".
    makeTree(benchTree(file("altrip")), {petiluxWithCycler("PL0042"), detector("1", "KVX Petilux : USB: 1", "PL2")});
    theSlotTable().preferences.setString(kPrefStartupInstrument, "Petilux");
    start();
    EXPECT_EQ(starter->starts.size(), 1u) << "one scan";
    std::vector<std::string> items;
    // The expected list is in plain character order, so the parenthesised unreachable units come
    // first. There is one "Settings for" entry per family, after the units.
    for (int i = 0; i < instruments()->count(); ++i) items.push_back(instruments()->itemText(i).toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"(NoConn)", "(NoCycler)", "(Static7)", "Big", "Petilux", "Ripped",
                                               "Rooted", "Settings for Bigplex", "Settings for Petilux"}));
    {
        SCOPED_TRACE("start-up: the preferred unit initialised and monitored");
        EXPECT_EQ(view->currentLabel(), "Petilux");
        EXPECT_EQ(instruments()->currentText().toStdString(), "Petilux");
        EXPECT_EQ(appPaths().unitOptionFile, app + "/instrument/petilux/opts");
        EXPECT_EQ(appPaths().unitName, "PL0042");
        EXPECT_EQ(appPaths().unitFolder, unitFolder("petilux", "PL0042"));
        EXPECT_EQ(appPaths().unitDyeFolder, unitFolder("petilux", "PL0042") + "/dyes");
        EXPECT_EQ(ripDir(), unitFolder("petilux", "PL0042") + "/RIP");
        EXPECT_EQ(machInfo("MachType"), "Petilux");
        EXPECT_EQ(machInfo("machunit"), "PL0042");
        EXPECT_EQ(initCalls, (std::vector<bool>{true}));
        EXPECT_EQ(recoverCalls, 1);
        EXPECT_TRUE(view->initialised());
        EXPECT_EQ(messageCount(), 0u) << (messages().empty() ? "" : messages()[0]);
        EXPECT_FALSE(present(FirstStartMarkerPath(app))) << "no import offer without an NI-DAQ device";
    }
    {
        SCOPED_TRACE("8 x 12 to 16 x 24 asks; No keeps the previous instrument");
        // Queues a No for any message that starts with the given text. The plate-size question
        // appears because 8 rows become 16.
        fake.ui->answerMessage(kvui::IDNO, "You are about*");
        choose("Big");
        EXPECT_EQ(lastMessage(), kPlateSize);
        EXPECT_EQ(view->currentLabel(), "Petilux");
        EXPECT_EQ(instruments()->currentText().toStdString(), "Petilux");
        EXPECT_EQ(appPaths().unitName, "PL0042");
        EXPECT_EQ(machInfo("inst.nrows"), "8");
        EXPECT_EQ(initCalls.size(), 1u);
        fake.ui->answerMessage(kvui::IDYES, "You are about*");
        choose("Big");
        EXPECT_EQ(view->currentLabel(), "Big");
        EXPECT_EQ(view->previousLabel(), "Petilux");
        EXPECT_EQ(machInfo("inst.nrows"), "16");
        EXPECT_EQ(ripDir(), unitFolder("big", "B1") + "/RIP");
        EXPECT_EQ(initCalls.size(), 2u);
    }
    {
        // Going back from 16 x 24 to 8 x 12 asks about the plate once more. The virtual entry
        // takes its family's geometry but has no unit name and is never initialised.
        SCOPED_TRACE("a virtual instrument: paths and geometry, no monitoring, not an instrument");
        const size_t before = messageCount();
        fake.ui->answerMessage(kvui::IDYES, "You are about*");
        choose("Settings for Petilux");
        EXPECT_EQ(messageCount(), before + 1) << "the plate size only";
        EXPECT_EQ(appPaths().unitName, "");
        EXPECT_EQ(machInfo("inst.nrows"), "8");
        EXPECT_EQ(initCalls.size(), 2u);
        view->ReinitializeInstrument();
        EXPECT_EQ(lastMessage(), "\"Settings for Petilux\" is not an instrument.\n\nIt is here to allow you to create "
                                 "experimental setups\nwithout attaching to an instrument; no initialization\nis "
                                 "required.");
        EXPECT_EQ(initCalls.size(), 2u);
    }
    struct Unconnected {
        const char* label;
        const char* message;
        std::string folder;
    };
    // Every one of these units belongs to the 8 x 12 family, as does the current virtual entry, so
    // no plate-size question comes between them. The last message is therefore always the unit's
    // own message.
    const Unconnected unconnected[] = {
        {"(NoConn)", kNotConnected, unitFolder("petilux", "NOC")},
        {"(NoCycler)", kNoCycler, unitFolder("petilux", "PL2")},
        {"(Static7)", kStaticAbsent, unitFolder("petilux", "S7")},
    };
    for (const Unconnected& c : unconnected) {
        SCOPED_TRACE(c.label);
        choose(c.label);
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(view->currentLabel(), c.label) << "stays selected with its geometry";
        EXPECT_EQ(ripDir(), c.folder + "/RIP") << "the link follows";
        EXPECT_EQ(initCalls.size(), 2u);
    }
    {
        // With a "rippath" of altRip, the run directory is that folder itself. A "rippath" of "/"
        // is ignored, and ROOTRIP falls back to its unit folder. Both units initialise, so the
        // count goes from 2 to 4.
        SCOPED_TRACE("\"rippath\" names the run directory; the root is never one");
        choose("Ripped");
        EXPECT_EQ(ripDir(), file("altrip"));
        EXPECT_EQ(initCalls.size(), 3u);
        choose("Rooted");
        EXPECT_EQ(ripDir(), unitFolder("petilux", "ROOTRIP") + "/RIP");
        EXPECT_EQ(initCalls.size(), 4u);
    }
    const std::string plRip = unitFolder("petilux", "PL0042") + "/RIP";
    {
        SCOPED_TRACE("a run directory locked by another holder: no monitoring");
        // The folder is created first so that the second RIP can take its lock there. A result of
        // 0 means the lock was taken within the 0.1 timeout. The lock is held only while Petilux
        // is chosen, and is released again before the next block starts.
        std::filesystem::create_directories(plRip);
        RIP other(plRip);
        ASSERT_EQ(other.lock(0.1f), 0);
        choose("Petilux");
        EXPECT_EQ(lastMessage(), "The instrument:\n   Petilux\nis locked for access and cannot be initialized.");
        EXPECT_EQ(initCalls.size(), 4u);
        EXPECT_EQ(other.unlock(), 0);
    }
    {
        SCOPED_TRACE("choosing the selected instrument while its server runs in manual mode winks");
        // A copy of sleep runs under its own name for 60 seconds, so a live process with a known
        // pid stands in for the server. Its pid and the manualmode mark are written to the unit's
        // run directory. The test waits until the slot's RIP reports the server alive.
        const std::string server = file("benchrun");
        std::filesystem::copy_file("/bin/sleep", server);
        ::chmod(server.c_str(), 0700);
        kvplat::SpawnOptions o;
        const pid_t pid = kvplat::spawnProcess(server, {"benchrun", "60"}, o);
        ASSERT_GT(pid, 0);
        RIP rip(plRip);
        rip.putAtomic(RIP::kServerPidKey, std::to_string(pid));
        rip.mark("manualmode");
        ASSERT_TRUE(kvui::testing::waitFor([&] { return curSlot().rip.isServerAlive(); }));
        const size_t before = messageCount();
        choose("Petilux");
        EXPECT_TRUE(present(plRip + "/wink"));
        EXPECT_EQ(initCalls.size(), 4u);
        EXPECT_EQ(messageCount(), before);
        ::kill(pid, SIGKILL);
        kvplat::waitProcess(pid, 10000, nullptr);
        choose("Petilux");
        EXPECT_EQ(initCalls.size(), 5u) << "a server that is gone: initialised again";
    }
    {
        SCOPED_TRACE("a re-attached run: no monitoring started");
        // A reattached recovery still calls recoverRun, but initStatus is skipped.
        recovery.reattached = true;
        view->ReinitializeInstrument();
        EXPECT_EQ(initCalls.size(), 5u);
        // Start-up, Big, the virtual one, Ripped, Rooted, the locked one, the
        // gone server, this.
        EXPECT_EQ(recoverCalls, 8);
    }
    {
        SCOPED_TRACE("Set as Default Instrument");
        // The preference keeps the label with its parentheses. The confirmation names the unit by
        // its NickName.
        choose("(NoConn)");
        view->SetDefaultInstrument();
        std::string preference;
        theSlotTable().preferences.getString(kPrefStartupInstrument, preference);
        EXPECT_EQ(preference, "(NoConn)");
        EXPECT_EQ(lastMessage(), "Lumetra Monitor will try to select \"NoConn\" on startup.");
    }
}

// With startupDocument set, start-up selects the preferred unit but neither recovers nor
// initialises, and it clears the flag. Only a later ReinitializeInstrument does both, once each.
TEST_F(MasterViewTest, StartupDocumentDelaysRecoveryAndMonitoring) {
    makeTree(benchTree(file("altrip")), {petiluxWithCycler("PL0042")});
    theSlotTable().preferences.setString(kPrefStartupInstrument, "Petilux");
    theSlotTable().startupDocument = true;
    start();
    EXPECT_EQ(view->currentLabel(), "Petilux");
    EXPECT_EQ(recoverCalls, 0);
    EXPECT_TRUE(initCalls.empty());
    EXPECT_FALSE(theSlotTable().startupDocument);
    view->ReinitializeInstrument();
    EXPECT_EQ(recoverCalls, 1);
    EXPECT_EQ(initCalls.size(), 1u);
}

// An NI-DAQ device in the scan brings up the offer to import settings on the first start. A Yes
// imports once and writes the first-start marker. The view is destroyed before the second start()
// because start() builds a new one; with the marker present, there is no offer and no second
// import.
TEST_F(MasterViewTest, ImportOfferOnFirstStartWithAnNiDaqDevice) {
    makeTree(benchTree(file("altrip")), {nidaqDevice(), petiluxWithCycler("PL0042")});
    const std::string offer = "Lumetra Monitor has determined that an Lumetra and/or Lumetra2\nmay be attached to this "
                              "computer.\n\nWould you like Lumetra Monitor to scan for previous settings?\n";
    fake.ui->answerMessage(kvui::IDYES, "Lumetra Monitor has determined*");
    start();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().front(), offer);
    EXPECT_EQ(imports.size(), 1u);
    EXPECT_TRUE(present(FirstStartMarkerPath(app)));
    view.reset();
    const size_t before = messageCount();
    start();
    EXPECT_EQ(messageCount(), before) << "asked once";
    EXPECT_EQ(imports.size(), 1u);
}

// With no families at all, the list has a single disabled "None" item, and no unit's information
// reaches the run.
TEST_F(MasterViewTest, EmptyInstrumentFolder) {
    kvsim::AppTreeSpec spec;
    spec.families.clear();
    makeTree(spec, {});
    start();
    EXPECT_EQ(instruments()->count(), 1);
    EXPECT_EQ(instruments()->currentText().toStdString(), "None");
    EXPECT_FALSE(instruments()->isEnabled());
    EXPECT_EQ(machInfo("machunit"), "") << "no unit's information";
}

// ------------------------------------------------------------------ summaries

// A plate of 8 x 12 with FAM and ROX: FAM samples in row A, a FAM blank in
// B1, FAM standards in C1..C3; ROX samples (or passive references) in A1..A4.
void fillPlate(CoreInterface& run, bool passive) {
    // Dyes and wells are removed before the size is set, so a plate filled earlier in the same run
    // leaves nothing behind. Wells are numbered row by row, 12 to a row: 0..11 is row A, 12 is B1,
    // and 24..26 are C1..C3.
    PlateSet& plate = run.getRun()->getConfig().plate();
    plate.removeAllDyes();
    plate.clear();
    plate.setSize(8, 12);
    plate.setPlateName("bench plate");
    DyeWellTable* fam = plate.addDye("FAM");
    // FAM ends up with 12 samples, 1 blank and 3 standards, which leaves 96 - 16 = 80 empty wells.
    // ROX has 4 filled wells and 92 empty.
    for (int w = 0; w < 12; ++w) fam->at(w).contents = DyeWell::Sample;
    fam->at(12).contents = DyeWell::Blank;
    for (int w = 24; w < 27; ++w) fam->at(w).contents = DyeWell::Standard;
    DyeWellTable* rox = plate.addDye("ROX");
    for (int w = 0; w < 4; ++w) rox->at(w).contents = passive ? DyeWell::PassiveRef : DyeWell::Sample;
}

TEST_F(MasterViewTest, PlateSummaryGridAndHoverHighlight) {
    makeTree({}, {});
    start();
    fillPlate(curSlot().run, false);
    view->UpdatePlateSummary();
    GridCtrl* grid = view->grid();
    EXPECT_EQ(label(mastid::kPlateName), "bench plate");
    ASSERT_EQ(grid->GetColumnCount(), 5) << "no passive reference";
    ASSERT_EQ(grid->GetRowCount(), 3);
    // Row 0 is the header. Each dye row counts its wells by contents, so FAM gives 80, 1, 3, 12
    // and ROX gives 92, 0, 0, 4.
    const std::vector<std::vector<std::string>> rows = {{"Dye", "Empty", "Blank", "Stand", "Sample"},
                                                        {"FAM", "80", "1", "3", "12"},
                                                        {"ROX", "92", "0", "0", "4"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->GetItemText(r, c), rows[size_t(r)][size_t(c)]) << r << "," << c;
    EXPECT_EQ(grid->GetItemBkColour(0, 2), QColor(0, 0, 255));
    EXPECT_EQ(grid->GetItemFgColour(1, 2), QColor(Qt::white));
    EXPECT_EQ(grid->GetItemBkColour(2, 3), QColor(0, 255, 0));
    EXPECT_EQ(grid->GetItemBkColour(1, 4), QColor(255, 0, 0));

    // The hover highlight: FAM's samples (row A) get their section outlined.
    auto cellWeight = [grid](int r, int c) {
        return static_cast<QTableWidget*>(grid)->item(r, c)->font().weight();
    };
    QWidget* picture = view->plate().widget();
    QImage before;
    kvui::testing::grabPng(picture, "before", &before);
    // The baseline is the number of near-black pixels in the plate picture, within a tolerance of
    // 40, before any hover.
    const int dark = kvui::testing::countColour(before, Qt::black, 40);
    // Cell (1,4) is FAM's Sample count. Its twelve wells in row A must add more than 12 * 4 = 48
    // near-black pixels, four per outlined section.
    view->OnGridHover(1, 4);
    EXPECT_GE(cellWeight(1, 4), QFont::Bold);
    QImage during;
    kvui::testing::grabPng(picture, "during", &during);
    EXPECT_GT(kvui::testing::countColour(during, Qt::black, 40), dark + 12 * 4) << "twelve outlined sections";
    // Cell (1,1) is FAM's Empty count. Hovering it removes the previous bold and outline and
    // highlights nothing, so the picture returns to the baseline count.
    view->OnGridHover(1, 1);
    EXPECT_LT(cellWeight(1, 4), QFont::Bold) << "back to normal weight";
    EXPECT_LT(cellWeight(1, 1), QFont::Bold) << "nothing empty is highlighted";
    QImage none;
    kvui::testing::grabPng(picture, "empty", &none);
    EXPECT_EQ(kvui::testing::countColour(none, Qt::black, 40), dark);
    // Column 0 holds the dye name, which highlights the dye's wells whatever they contain.
    view->OnGridHover(2, 0);
    EXPECT_GE(cellWeight(2, 0), QFont::Bold) << "the dye's column: any content";
    view->EndHover();
    EXPECT_LT(cellWeight(2, 0), QFont::Bold);
    EXPECT_EQ(view->hoverRow(), -1);

    // Refilling with passive references turns ROX's four samples into Ps.Rf. wells. A sixth column
    // appears, and ROX's Sample count drops to 0.
    fillPlate(curSlot().run, true);
    view->UpdatePlateSummary();
    ASSERT_EQ(grid->GetColumnCount(), 6) << "a passive reference adds Ps.Rf.";
    EXPECT_EQ(grid->GetItemText(0, 5), "Ps.Rf.");
    EXPECT_EQ(grid->GetItemText(2, 5), "4");
    EXPECT_EQ(grid->GetItemText(2, 4), "0");
    EXPECT_EQ(grid->GetItemBkColour(0, 5), QColor(255, 200, 0));
}

// Appends a step: the cases' goto targets assume each step lands at the end, so a step's index is
// the order of its calls.
LumMonConfig::CStepTemp* hold(CProtocol& p, float temperature, int seconds) {
    auto* s = static_cast<LumMonConfig::CStepTemp*>(p.addStep(LumMonConfig::CStep::kTemperature, -1));
    s->temperature = temperature;
    s->time.set(seconds);
    return s;
}

void loop(CProtocol& p, int target, int count) {
    auto* s = static_cast<LumMonConfig::CStepGoto*>(p.addStep(LumMonConfig::CStep::kGoto, -1));
    s->target = target;
    s->count = count;
}

// Each case builds a fresh protocol and counts its plate reads and melt curves by walking the
// steps and gotos.
TEST_F(MasterViewTest, ProtocolValuesAndCounts) {
    struct Case {
        const char* what;
        std::function<void(CProtocol&)> build;
        int reads, melts;
    };
    const Case cases[] = {
        {"a read inside a goto repeating 39 times: 40 reads",
         [](CProtocol& p) {
             hold(p, 95, 15);
             hold(p, 60, 30);
             p.addStep(LumMonConfig::CStep::kPlateRead, -1);
             loop(p, 0, 39);
         },
         40, 0},
        {"the read is the goto's target",
         [](CProtocol& p) {
             hold(p, 95, 15);
             p.addStep(LumMonConfig::CStep::kPlateRead, -1);
             hold(p, 60, 30);
             loop(p, 1, 39);
         },
         40, 0},
        {"nested loops: a goto's own counter stays used up",
         [](CProtocol& p) {
             p.addStep(LumMonConfig::CStep::kPlateRead, -1);
             loop(p, 0, 1);  // 2 reads
             hold(p, 60, 1);
             loop(p, 0, 2);  // 2 more passes over step 0, the inner goto used up: 4 reads
             p.addStep(LumMonConfig::CStep::kMeltCurve, -1);
         },
         4, 1},
        {"no steps", [](CProtocol&) {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProtocol p;
        p.clearSteps();
        c.build(p);
        const ProtocolCounts counts = CountProtocolReads(p);
        EXPECT_EQ(counts.plateReads, c.reads);
        EXPECT_EQ(counts.meltCurves, c.melts);
        EXPECT_FALSE(counts.bounded);
    }
    {
        // `bounded` is set when the walk stops early rather than following a goto count of two
        // thousand million.
        SCOPED_TRACE("a loop count far beyond any instrument stops the walk");
        CProtocol p;
        p.clearSteps();
        p.addStep(LumMonConfig::CStep::kPlateRead, -1);
        loop(p, 0, 2000000000);
        EXPECT_TRUE(CountProtocolReads(p).bounded);
    }
    // A negative number of seconds gives zero. 3 * 3600 + 25 * 60 + 7 = 12307 seconds is shown as
    // 03:25:07.
    EXPECT_EQ(DurationText(-5), "00:00:00") << "a profile ending before its start";
    EXPECT_EQ(DurationText(3 * 3600 + 25 * 60 + 7), "03:25:07");
    EXPECT_EQ(ControlModeText(0), "Sample Calculation");
    EXPECT_EQ(ControlModeText(1), "Block Calculation");
    // Temperatures are truncated, not rounded: 105.7 is shown as 105 and 25.9 as 25. Mode 1 is
    // constant, mode 2 is tracking, and 0 turns the lid off.
    EXPECT_EQ(LidModeText(1, 105.7f, 30.2f), "Constant 105C\nShutoff < 30C");
    EXPECT_EQ(LidModeText(2, 110.0f, 25.9f), "Tracking 110C\nShutoff < 25C");
    EXPECT_EQ(LidModeText(0, 110.0f, 25.0f), "Off");

    // The view's labels and the plate-read time of the instrument start.
    makeTree({}, {});
    start();
    CProtocol& protocol = *curSlot().run.getProtocol();
    protocol.clearSteps();
    // The protocol of the first case is reused, so the view should show 40 reads and no melt
    // curve.
    cases[0].build(protocol);
    protocol.setVolume(25);
    protocol.setControlMode(1);
    view->UpdateProtocolSummary();
    EXPECT_EQ(label(mastid::kPlateReads), "40");
    EXPECT_EQ(label(mastid::kMeltCurves), "0");
    EXPECT_EQ(label(mastid::kVolume), "25 ul");
    EXPECT_EQ(label(mastid::kControlMode), "Block Calculation");
    const std::string duration = label(mastid::kDuration);
    // The plate-read time arrives as a posted window message, so the test waits until the view has
    // handled it before reading the duration again.
    kvui::postMessage(view->window(), kMsgPlateReadTime, 0, kDefaultPlateReadTimeMs + 10000);
    ASSERT_TRUE(kvui::testing::waitFor([&] { return view->readDurationMs() == kDefaultPlateReadTimeMs + 10000; }));
    // 40 reads, each 10 s longer.
    const auto seconds = [](const std::string& t) {
        return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6, 2));
    };
    // 40 reads, each 10000 ms longer, add 400 seconds to the shown duration.
    EXPECT_EQ(seconds(label(mastid::kDuration)) - seconds(duration), 400);
    // A time of 0 is ignored, so the 10 s longer read time from before stays.
    view->OnPlateReadTime(0);
    EXPECT_EQ(view->readDurationMs(), kDefaultPlateReadTimeMs + 10000) << "0 is no time";
}

TEST_F(MasterViewTest, FileDropDownsNamesAndProposals) {
    kvsim::AppTreeSpec spec;
    spec.users = {"Bob", "Al"};
    makeTree(spec, {});
    // Bob's Masters folder is removed so that his group in the list has a heading but no files.
    std::filesystem::remove_all(app + "/Users/Bob/Masters");
    // "mostrecent.mast" as the last run start left it.
    {
        // A separate run saves the most recent master into the tree. start() then opens it, and
        // the drop-down shows it as Last_Master_File.
        CoreInterface run;
        run.newRun();
        fillPlate(run, false);
        hold(*run.getProtocol(), 60, 30);
        ASSERT_EQ(SaveMostRecentMaster(run.getRun()->getConfig(), app), 0);
    }
    start();
    InstrumentSlot& slot = curSlot();
    EXPECT_EQ(slot.masterRecord.path, MostRecentMasterPath(app)) << lastMessage();
    QComboBox* masters = view->control<QComboBox>(mastid::kMasterList);
    EXPECT_EQ(masters->currentText().toStdString(), "Last_Master_File");
    // A document loaded from the most recent master is proposed as a new file, with no folder.
    const SaveProposal proposal = SaveProposalFor(DocMaster, slot.masterRecord, app);
    EXPECT_EQ(proposal.name, "New Master");
    EXPECT_EQ(proposal.folder, "");

    // Files of every user, the current one first.
    for (const char* f : {"Shared/Masters/b.mast", "Shared/Masters/a.mast", "Al/Masters/run.mast",
                          "Shared/Data/z.tad2", "Shared/Data/y.tad", "Shared/Data/x.tad"})
        kvtest::writeFile(app + "/Users/" + f, "");
    // Saving Al's run.mast makes it the current master, which the summary then shows without its
    // extension.
    ASSERT_TRUE(FTsaveFile(DocMaster, app + "/Users/Al/Masters/", "run.mast", nullptr, false, false));
    view->UpdateMasterSummary();
    EXPECT_EQ(masters->currentText().toStdString(), "run");
    view->OnListOpened(mastid::kMasterList);
    std::vector<std::string> items;
    for (int i = 0; i < masters->count(); ++i) items.push_back(masters->itemText(i).toStdString());
    // The first item is the current document. Headings follow with the current user's group first,
    // and each group lists its files in name order.
    EXPECT_EQ(items, (std::vector<std::string>{"run", "-----Shared-----", "a.mast", "b.mast", "-----Al-----",
                                               "run.mast", "-----Bob-----"}))
        << "Bob has no Masters folder: his heading only";
    // Item 1 is a heading, so choosing it puts the selection back on item 0 without opening
    // anything.
    view->OnFileChosen(0, 1);
    EXPECT_EQ(masters->currentIndex(), 0) << "a heading reselects the document";
    view->OnFileChosen(0, 0);
    EXPECT_EQ(slot.masterRecord.path, app + "/Users/Al/Masters/run.mast") << "item 0 changes nothing";
    // run.mast is saved again after a.mast, so the current master is run.mast once more before
    // a.mast is chosen from the list.
    ASSERT_TRUE(FTsaveFile(DocMaster, app + "/Users/Shared/Masters/", "a.mast", nullptr, false, false));
    ASSERT_TRUE(FTsaveFile(DocMaster, app + "/Users/Al/Masters/", "run.mast", nullptr, false, false));
    view->OnListOpened(mastid::kMasterList);
    // Index 2 is a.mast in the Shared group, so choosing it loads that file. Its save proposal
    // keeps its own name and folder.
    view->OnFileChosen(0, 2);
    EXPECT_EQ(slot.masterRecord.path, app + "/Users/Shared/Masters/a.mast");
    EXPECT_EQ(masters->currentText().toStdString(), "a");
    const SaveProposal own = SaveProposalFor(DocMaster, slot.masterRecord, app);
    EXPECT_EQ(own.name, "a");
    EXPECT_EQ(own.folder, app + "/Users/Shared/Masters");

    // Data files: ".tad" before ".tad2".
    EXPECT_EQ(FileDropDownItems("", app + "/Users", "Shared", {"Shared", "Al"}, DocMaster, true),
              (std::vector<std::string>{"-----Shared-----", "x.tad", "y.tad", "z.tad2", "-----Al-----"}));
    // An item belongs to the nearest heading above it. Item 0 comes before any heading, so its
    // group is empty.
    EXPECT_EQ(GroupOfItem({"a", "-----Al-----", "run.mast"}, 2), "Al");
    EXPECT_EQ(GroupOfItem({"a", "-----Al-----", "run.mast"}, 0), "");

    // Names of documents by where they came from.
    DocRecord plate(DocPlate);
    // The name shown depends on sourceKind, not on the path. A path that is not a plate file gives
    // no proposed folder, and an empty path gives the names used for a new document.
    plate.path = app + "/Users/Shared/Data/x.tad";
    plate.sourceKind = DocData;
    EXPECT_EQ(DocumentDropDownName(DocPlate, plate, app).name, "Data_File_Plate_Data");
    plate.sourceKind = DocMaster;
    EXPECT_EQ(DocumentDropDownName(DocPlate, plate, app).name, "Master_File_Plate_Data");
    EXPECT_EQ(SaveProposalFor(DocPlate, plate, app).folder, "") << "not a plate file: no folder";
    plate.path.clear();
    EXPECT_EQ(DocumentDropDownName(DocPlate, plate, app).name, "New Plate File");
    EXPECT_EQ(SaveProposalFor(DocPlate, plate, app).name, "New Plate");
}

// The panel's Stop ends with the master view's run controls brought up to
// the new slot state: "Prepare New Run" and "Repeat This Run" at once.
TEST_F(MasterViewTest, TheShellsPanelRefreshesTheRunControls) {
    makeTree({}, {});
    start();
    using namespace mastid;
    // The panel reaches the view through the slot's masterView pointer. The pointer is cleared at
    // the end, before TearDown destroys the view.
    curSlot().masterView = view.get();
    curSlot().state = SlotWatching;
    view->UpdateMasterSummary();
    // While the slot is watching, both run buttons are disabled. The refresh from the panel must
    // enable them once the state is SlotShowingRun, and must show the details.
    for (int id : {kPrepareNewRun, kRepeatRun}) ASSERT_FALSE(view->control<QWidget>(id)->isEnabled()) << id;
    curSlot().state = SlotShowingRun;  // as Stop leaves it
    ShellPanelContext().refreshMasterRunControls();
    for (int id : {kPrepareNewRun, kRepeatRun}) EXPECT_TRUE(view->control<QWidget>(id)->isEnabled()) << id;
    EXPECT_FALSE(view->control<QWidget>(kDetails)->isHidden()) << "the data's details shown";
    curSlot().masterView = nullptr;
}

TEST_F(MasterViewTest, EnableRulePreparationAndDetails) {
    makeTree({}, {});
    start();
    using namespace mastid;
    // Controls that are enabled only while the slot is idle. The controls in `always` stay enabled
    // in all three states.
    const int idleOnly[] = {kNewMaster, kOpenMaster, kNewPlate, kOpenPlate, kNewProtocol, kOpenProtocol,
                            kEditProtocol, kMasterList, kPlateList, kProtocolList, kMastersRadio, kPlateDataRadio};
    const int always[] = {kSaveMaster, kSavePlate, kSaveProtocol, kEditPlate};
    for (int state : {SlotIdle, SlotWatching, SlotShowingRun}) {
        SCOPED_TRACE(state);
        curSlot().state = state;
        view->UpdateMasterSummary();
        for (int id : idleOnly) EXPECT_EQ(view->control<QWidget>(id)->isEnabled(), state == SlotIdle) << id;
        for (int id : always) EXPECT_TRUE(view->control<QWidget>(id)->isEnabled()) << id;
        for (int id : {kPrepareNewRun, kRepeatRun})
            EXPECT_EQ(view->control<QWidget>(id)->isEnabled(), state == SlotShowingRun) << id;
        // The instrument list is visible only when the slot is idle, and the details only when it
        // is not. The three instrument buttons stay hidden in every state tested here.
        EXPECT_EQ(view->control<QWidget>(kInstrumentList)->isHidden(), state != SlotIdle);
        EXPECT_EQ(view->control<QWidget>(kDetails)->isHidden(), state == SlotIdle);
        for (int id : {kReinitialize, kSetDefault, kScan}) EXPECT_TRUE(view->control<QWidget>(id)->isHidden());
    }

    // The data's instrument and run time.
    CoreInterface& run = curSlot().run;
    // The details line is built from MachType and the run's time stamp. RunTimeText passes
    // "UNKNOWN" through unchanged and gives an empty string for a stamp it cannot read.
    OptionMap info;
    info.setString("MachType", "Vireo4");
    info.setString("machunit", "PX004711");
    run.setMachInfo(info);
    run.getRun()->getRunData().setTimeStamp("20240315:101500");
    fillPlate(run, false);
    view->UpdateMasterSummary();
    EXPECT_EQ(label(kDetails), "Instrument Type: Vireo4\nRun Time: Friday, March 15, 2024, 10:15:00");
    EXPECT_EQ(RunTimeText("UNKNOWN"), "UNKNOWN");
    EXPECT_EQ(RunTimeText("2024-03-15"), "");
    // Without a NickName the label is "MachType: machunit". A NickName replaces the whole label.
    EXPECT_EQ(DataInstrumentLabel(info), "Vireo4: PX004711");
    info.setString("NickName", "Lumetra2");
    EXPECT_EQ(DataInstrumentLabel(info), "Lumetra2");

    // "Repeat This Run": the plate stays; the instrument of the data is not
    // listed, its family's settings are selected.
    fake.ui->answerMessage(kvui::IDNO, "Save Changes*");  // nothing saved
    view->PrepareRunFromData(true);
    EXPECT_EQ(curSlot().state, SlotIdle);
    EXPECT_EQ(run.getPlateName(), "bench plate");
    EXPECT_EQ(machInfo("MachType"), "Vireo4") << "the machine information kept";
    EXPECT_EQ(instruments()->currentText().toStdString(), "Settings for Vireo4");
    EXPECT_FALSE(view->control<QWidget>(kInstrumentList)->isHidden());

    // "Prepare New Run": a new plate.
    curSlot().state = SlotShowingRun;
    fake.ui->answerMessage(kvui::IDNO, "Save Changes*");
    // With false the run starts again from a new plate, so its name is no longer the bench
    // plate's.
    view->PrepareRunFromData(false);
    EXPECT_EQ(curSlot().state, SlotIdle);
    EXPECT_NE(run.getPlateName(), "bench plate");

    // The picture of the view with a plate and a protocol.
    fillPlate(run, true);
    CProtocol& protocol = *run.getProtocol();
    protocol.clearSteps();
    hold(protocol, 95, 600);
    hold(protocol, 95, 15);
    hold(protocol, 60, 30);
    protocol.addStep(LumMonConfig::CStep::kPlateRead, -1);
    loop(protocol, 1, 39);
    protocol.addStep(LumMonConfig::CStep::kMeltCurve, -1);
    view->UpdateMasterSummary();
    view->window()->show();
    EXPECT_FALSE(kvui::testing::grabPng(view->window()).empty());
}

}  // namespace
