// Instrument discovery: hand-written device lists into unit folders and the
// instrument list; the enumerator's lock and its bounded wait.
#include "gui/run/InstrumentDiscovery.h"

#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "gui/kit/tests/KitLog.h"
#include "gui/run/tests/DeviceLists.h"
#include "gui/app/tests/ShellFixture.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/TempDir.h"
#include "ui/ScriptedSeams.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>

namespace {

using kvshelltest::exists;
using kvshelltest::isFolder;

using namespace kvguitest;

OptionMap optionsOf(const std::string& path) {
    OptionMap map;
    map.loadFile(path.c_str(), true);
    return map;
}

std::string option(const std::string& path, const char* key) {
    // The value starts empty, so a key that is not read back compares as "", which the cases use
    // for "absent".
    std::string value;
    optionsOf(path).getString(key, value);
    return value;
}

// Keeps its own KitLog per test. The log is reset before ShellTest::TearDown, so it is closed
// before the base fixture finishes.
class DiscoveryTest : public kvshelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        log = std::make_unique<kvguitest::KitLog>(file("logq"));
    }
    void TearDown() override {
        log.reset();
        ShellTest::TearDown();
    }
    std::string family(const std::string& f) const { return app() + "/instrument/" + f; }
    void enumeratorScript(const std::string& body) { kvguitest::enumeratorScript(app(), body); }
    // Matches whole lines only, and only those already copied into seen, so collect() must run
    // after the step being checked.
    bool logged(const std::string& line) {
        for (const std::string& l : seen)
            if (l == line) return true;
        return false;
    }
    void collect() {
        // Appends without clearing; tests with several phases clear seen themselves before the
        // next phase.
        for (const std::string& l : log->lines()) seen.push_back(l);
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake_.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }

    std::unique_ptr<kvguitest::KitLog> log;
    std::vector<std::string> seen;
};

kvsim::AppTreeUnit unit(const std::string& name, std::vector<std::pair<std::string, std::string>> options) {
    return {name, std::move(options)};
}

// One scan over a list of every kind of device, with units from earlier
// scans on disk, then the list the user sees.
TEST_F(DiscoveryTest, DeviceListIntoUnitFoldersAndTheInstrumentList) {
    kvsim::AppTreeSpec spec;
    for (kvsim::AppTreeFamily& f : spec.families) {
        // Units that exist before the scan. OLD has connections the scan must drop, STAT is
        // static, and UNREAD gets an option file too large to read.
        if (f.folder == "Lumetra") f.units = {unit("L1", {{"NickName", "Lab"}})};
        if (f.folder == "lumetra2") f.units = {unit("A1", {}), unit("A2", {})};
        if (f.folder == "petilux")
            f.units = {unit("OLD", {{"NickName", "Bench"}, {"instr.conn", "usb5"}, {"cycler.conn", "com5"},
                                    {"rippath", "/tmp/x"}}),
                       unit("STAT", {{"static_config", "1"}, {"cycler.conn", "com4"}}),
                       unit("UNREAD", {})};
        if (f.folder == "vireo4")
            f.units = {unit("STAT3", {{"NickName", "Static V"}, {"static_config", "1"}, {"cycler.conn", "com3"}})};
    }
    buildTree(spec);
    // A family-level calibration; the new unit PL0042 must get a copy (checked below).
    kvtest::writeFile(family("petilux") + "/dyes/FAM_plate", "calibration\n");
    // An option file that cannot be read (over the size any option file has).
    const std::string unread = family("petilux") + "/UNREAD/opts";
    // truncate extends the file to 17 MiB without writing data.
    ASSERT_EQ(::truncate(unread.c_str(), 17 * 1024 * 1024), 0);

    // Kept, because the unit's "scanstring" option must equal this device line exactly.
    const std::string petilux = petiluxWithCycler("PL0042");
    // Among these are detectors that must make no unit: a busy flag, a busy location, a
    // four-channel detector without a module serial, a module serial of zeroes, an unrecognised
    // name, and the serials "..", "" and UNREAD, which matches the unit with the unreadable file.
    const std::string list = deviceList({
        petilux,
        device("4", "0", "HXC-510 : RS232: 4", "KVX Thermal Cyclers", "B9999", "b", "a"),
        device("6", "0", "HXC-510 : RS232: 6", "KVX Thermal Cyclers", "B6", "b", "A"),
        detector("1", "KVX Petilux : USB: 1", "PLBUSY", "B"),
        detector("2", "KVX Petilux : USB: 2", "DEVICE BUSY"),
        device("5", "9", "KVX Vireo4 : RS232: 5", kDetectors, "012345:PX004711", "b", "a"),
        detector("6", "KVX Vireo4 : USB: 6", "PX0099"),
        detector("7", "KVX Vireo4 : USB: 7", "0815:00000000"),
        detector("67217600", "KVX Lumetra2e", "LT2E 7/B"),
        detector("3", "KVX Lumetra2e : USB: 3", "LT2E-USB"),
        detector("0", "KVX Photon 9", "X1"),
        detector("9", "KVX Petilux : USB: 9", ".."),
        detector("8", "KVX Petilux : USB: 8", ""),
        detector("10", "KVX Petilux : USB: 10", "UNREAD"),
        nidaqDevice(),
    });
    kvtest::writeFile(file("kvenumdat"), list);

    InstrumentDiscovery d(app());
    // Families are loaded first, because matching a device needs its family.
    d.LoadInstrumentFamilies();
    d.ScanInstrsAndMatch(file("kvenumdat"));
    collect();

    struct UnitCase {
        const char* what;
        std::string folder;
        std::vector<std::pair<const char*, std::string>> keys;  // "" : absent
    };
    // The network detector's number 67217600 is 0x0401A8C0; taken lowest byte first, C0 A8 01 04
    // is 192.168.1.4. Its serial "LT2E 7/B" gives the folder LT2E_7_B.
    const std::vector<UnitCase> units = {
        {"usb detector with its associated com cycler", family("petilux") + "/PL0042",
         {{"instr.conn", "usb0"}, {"cycler.conn", "com3"}, {"msn", "7"}, {"asn", "PL0042"}, {"scanstring", petilux}}},
        {"four-channel detector: folder after the digits, asn the text before", family("vireo4") + "/PX004711",
         {{"instr.conn", "com5"}, {"cycler.conn", ""}, {"msn", "9"}, {"asn", "012345"}}},
        {"network detector: the address lowest byte first; slash and blank replaced",
         family("lumetra2e") + "/LT2E_7_B", {{"ip", "192.168.1.4"}, {"instr.conn", ""}, {"asn", "LT2E 7/B"}}},
        {"usb network detector", family("lumetra2e") + "/LT2E-USB", {{"instr.conn", "usb3"}, {"ip", ""}}},
        {"a unit not found again loses its connections only", family("petilux") + "/OLD",
         {{"instr.conn", ""}, {"cycler.conn", ""}, {"NickName", "Bench"}, {"rippath", "/tmp/x"}}},
        {"a static unit keeps its connection", family("petilux") + "/STAT", {{"cycler.conn", "com4"}}},
    };
    for (const UnitCase& c : units) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(isFolder(c.folder));
        for (const auto& [key, value] : c.keys) EXPECT_EQ(option(c.folder + "/opts", key), value) << key;
    }
    EXPECT_EQ(kvtest::readFile(family("petilux") + "/PL0042/dyes/FAM_plate"), "calibration\n") << "family's dyes";

    const std::vector<std::pair<const char*, std::string>> noUnit = {
        {"busy flag", family("petilux") + "/PLBUSY"},
        {"busy location", family("petilux") + "/DEVICE_BUSY"},
        {"four-channel detector without a module serial", family("vireo4") + "/PX0099"},
        {"module serial zero", family("vireo4") + "/00000000"},
        {"unrecognised detector", app() + "/instrument/X1"},
    };
    for (const auto& [what, path] : noUnit) EXPECT_FALSE(exists(path)) << what;
    EXPECT_FALSE(exists(app() + "/instrument/opts")) << "serial \"..\" writes nothing above the family";
    // No temporary file from a save is left in the family folder.
    EXPECT_FALSE(exists(family("petilux") + "/opts.tmp"));

    // The mend: the unreadable file is neither emptied nor replaced.
    struct stat st;
    ASSERT_EQ(::stat(unread.c_str(), &st), 0);
    // Still 17 MiB: the scan neither emptied nor rewrote the option file it could not read.
    EXPECT_EQ(st.st_size, 17 * 1024 * 1024);
    EXPECT_TRUE(logged("LumMon Error: Options for Petilux unit UNREAD could not be saved."));
    EXPECT_TRUE(logged("CFrmMast::ScanInstrsAndMatch:  Couldn't save unit opts."));
    // Serial ".." makes the scan try mkdir of "<family>/..", and serial "" of "<family>/". Both
    // fail and are logged, and nothing is written above the family.
    EXPECT_TRUE(logged("CFrmMast::ScanInstrsAndMatch:  mkdir(\"" + family("petilux") + "/..\") failed."));
    EXPECT_TRUE(logged("CFrmMast::ScanInstrsAndMatch:  mkdir(\"" + family("petilux") + "/\") failed."));
    EXPECT_TRUE(logged("LumMon Error: A directory for Petilux unit .. could not be created when needed.  The "
                       "instrument will not be available."));
    EXPECT_TRUE(logged("   KVX Petilux : USB: 0 (serial number PL0042)"));

    EXPECT_EQ(d.freeCyclers, (std::vector<std::string>{"HXC-510 : RS232: 4"})) << "only the unassociated cycler";
    EXPECT_TRUE(d.daqDetectorSeen);
    const std::vector<std::string> texts = messages();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("There is no photonics shuttle present inside the Vireo4.", 0), 0u);
    EXPECT_EQ(texts[1].rfind("There is no photonics shuttle", 0), 0u);
    EXPECT_EQ(texts[2], "An unrecognized instrument: \"KVX Photon 9\" has been detected.\nThis instrument cannot be "
                        "operated without proper settings.\nPlease contact KV technical support.");

    // Units are loaded after the scan, so the labels reflect the connections the scan has just
    // written.
    d.LoadInstrumentUnits();
    EXPECT_EQ(d.labels(), (std::vector<std::string>{
                              "(Bench)",              // not found again
                              "(Lumetra)",            // the one Lumetra unit, in parentheses
                              "(Lumetra2)",           // two Lumetra2 units keep their labels: the
                              "(Lumetra2: A2)",       // second is not listed over the first
                              "(Lumetra2e)",          // no cycler
                              "(Lumetra2e: LT2E_7_B)",
                              "(Static V)",           // static, its cycler port 3 not free
                              "(Vireo4)",             // no cycler found
                              "Petilux",              // usb0 with com3
                              "Petilux: STAT",        // static, port 4 is a free cycler
                              "Settings for Lumetra", "Settings for Lumetra2", "Settings for Lumetra2e",
                              "Settings for Petilux", "Settings for Vireo4"}));
    const InstrumentEntry& pl = d.list.at("Petilux");
    EXPECT_EQ(pl.family, "petilux");
    EXPECT_EQ(pl.unit, "PL0042");
    // machunit is in the in-memory options of the list entry only, not in the unit's opts file.
    EXPECT_EQ(option(family("petilux") + "/PL0042/opts", "machunit"), "") << "never written";
    std::string machunit;
    pl.options.getString("machunit", machunit);
    EXPECT_EQ(machunit, "PL0042");
    EXPECT_EQ(d.list.at("(Lumetra)").unit, "L1");
    EXPECT_TRUE(d.list.at("Settings for Vireo4").isVirtual());
    EXPECT_EQ(d.list.at("Settings for Vireo4").colors, 4);

    // The start-up choice, first that applies.
    EXPECT_EQ(d.StartupChoice("(Bench)", "Petilux: STAT"), "(Bench)");
    EXPECT_EQ(d.StartupChoice("None", "Petilux: STAT"), "Petilux: STAT");
    EXPECT_EQ(d.StartupChoice("", ""), "Petilux");
    // Case-insensitive prefix search: index 9 counts from "(Bench)" at 0 through "Petilux" at 8.
    EXPECT_EQ(FindPrefix(d.labels(), "petilux: s"), 9);  // "Petilux: STAT"
    EXPECT_EQ(FindPrefix(d.labels(), "Bench"), -1) << "the label gained parentheses";
}

// An associated cycler's connection comes from its own fields: its number
// (field 9) and its name (field 12), whose "USB" makes "usb" and anything
// else "com". Neither the detector's name (field 3) nor the fields beside
// the cycler's name says what the cycler is on.
TEST_F(DiscoveryTest, AnAssociatedCyclerIsConnectedByItsOwnNumberAndName) {
    buildTree();
    struct Case {
        const char* what;
        std::string device;
        const char* unit;
        const char* instr;
        const char* cycler;
    };
    // Each case sets the detector's USB number and the cycler's number, plus "USB" in the cycler's
    // name for the second; the expected connections follow those fields.
    const Case cases[] = {
        {"usb detector, cycler on RS232", petiluxWithCycler("PLCOM", 0, 3), "PLCOM", "usb0", "com3"},
        {"usb detector, cycler on USB", petiluxWithCycler("PLUSB", 1, 2, "USB"), "PLUSB", "usb1", "usb2"},
    };
    std::vector<std::string> devices;
    for (const Case& c : cases) devices.push_back(c.device);
    kvtest::writeFile(file("kvenumdat"), deviceList(devices));

    InstrumentDiscovery d(app());
    d.LoadInstrumentFamilies();
    d.ScanInstrsAndMatch(file("kvenumdat"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string opts = family("petilux") + "/" + c.unit + "/opts";
        ASSERT_TRUE(exists(opts));
        EXPECT_EQ(option(opts, "instr.conn"), c.instr);
        EXPECT_EQ(option(opts, "cycler.conn"), c.cycler);
    }
    // Both cyclers are tied to a detector, so none is left free.
    EXPECT_TRUE(d.freeCyclers.empty()) << "both cyclers are associated";
}

TEST_F(DiscoveryTest, FamilyLabelsNamesAndEmptyTrees) {
    {
        SCOPED_TRACE("two families of one nickname: the second gets its folder name");
        kvsim::AppTreeSpec spec;
        // Both families have the nickname "A": the second label gets "(beta)", its folder name,
        // and keeps its own 16 rows.
        spec.families = {{"alpha", "Petilux", "A", 8, 12, 2, {}, {}}, {"beta", "Vireo4", "A", 16, 24, 4, {}, {}}};
        buildTree(spec);
        InstrumentDiscovery d(app());
        d.LoadInstrumentFamilies();
        d.LoadInstrumentUnits();
        EXPECT_EQ(d.labels(), (std::vector<std::string>{"Settings for A", "Settings for A(beta)"}));
        EXPECT_EQ(d.list.at("Settings for A(beta)").rows, 16);
        // With no unit listed, the choice is "Lumetra2", a label not in this list.
        EXPECT_EQ(d.StartupChoice("", ""), "Lumetra2") << "no unit listed";
    }
    {
        SCOPED_TRACE("no instrument folder");
        // A folder with no instrument tree gives an empty list and no failure.
        InstrumentDiscovery d(file("nothing"));
        d.LoadInstrumentFamilies();
        d.LoadInstrumentUnits();
        EXPECT_TRUE(d.list.empty());
    }
    const std::vector<std::pair<std::string, std::string>> names = {
        {"SN 1/2", "SN_1_2"}, {"a\\b:c*d?e\"f<g>h|i\tj\rk\nl", "a_b_c_d_e_f_g_h_i_j_k_l"}, {"PX-0042.a", "PX-0042.a"}};
    for (const auto& [serial, folder] : names) EXPECT_EQ(UnitFolderName(serial), folder);
    EXPECT_EQ(StripParentheses("(Petilux)"), "Petilux");
    EXPECT_EQ(StripParentheses("Petilux"), "Petilux");
}

// A dye calibration that loads, told apart by its notes.
void writeCalibration(const std::string& path, const char* dye, const char* notes) {
    DyeCalibration calibration;
    calibration.setSize(96, 4);
    calibration.setDye(dye);
    calibration.setPlate("white");
    calibration.setNotes(notes);
    ASSERT_EQ(calibration.saveFile(path.c_str(), nullptr), 0) << path;
}

bool calibrationLoads(const std::string& path) {
    DyeCalibration calibration;
    return calibration.loadFile(path.c_str(), nullptr, true) == 0;
}

unsigned permissionBits(const std::string& path) {
    struct stat st {};
    // Returns 0 when stat fails, so a missing file fails any check for 0600.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
}

// The entries of a folder but "." and "..".
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<kvplat::FolderEntry> all;
    std::vector<std::string> names;
    kvplat::listFolder(folder + "/*", all);
    for (const kvplat::FolderEntry& e : all)
        if (e.name != "." && e.name != "..") names.push_back(e.name);
    return names;
}

// The umask of an installation that leaves new files readable by all, and
// no save fault hook, for one test.
struct UmaskAndSaves {
    // Umask 022 alone would leave new files 0644, so the 0600 checks show that the copies set
    // their own mode.
    UmaskAndSaves() : old(::umask(022)) {}
    ~UmaskAndSaves() {
        // The hook is cleared here too, so a test that stops early does not leave it set for the
        // next test.
        kvplat::setSaveFaultHook(nullptr);
        ::umask(old);
    }
    mode_t old;
};

// The first contact with a unit copies its family's dye calibrations. With
// the disk full at that moment no part of a calibration is left (a 0-byte
// calibration made every later Run fail) and the failure is logged; the next
// start copies them again, and they load. Every copy is its owner's only,
// whatever the umask.
TEST_F(DiscoveryTest, FirstContactCopiesTheDyesWholeOrCopiesThemAgainAtTheNextStart) {
    UmaskAndSaves installation;
    buildTree();
    const std::string familyDyes = family("petilux") + "/dyes";
    writeCalibration(familyDyes + "/FAM_white", "FAM", "family");
    writeCalibration(familyDyes + "/HEX_white", "HEX", "family");
    // The family files are 0644, as installed; the unit copies must still be 0600.
    ASSERT_EQ(::chmod((familyDyes + "/FAM_white").c_str(), 0644), 0);  // as installed
    ASSERT_EQ(::chmod((familyDyes + "/HEX_white").c_str(), 0644), 0);
    kvtest::writeFile(file("kvenumdat"), deviceList({detector("1", "KVX Petilux : USB: 1", "S1")}));
    const std::string unitDyes = family("petilux") + "/S1/dyes";

    // The first write fails as on a full disk.
    int writes = 0;
    // Only the first Write step fails, with ENOSPC; every later write succeeds.
    kvplat::setSaveFaultHook(
        [&writes](kvplat::SaveStep step, int) { return step == kvplat::SaveStep::Write && ++writes == 1 ? ENOSPC : 0; });
    InstrumentDiscovery first(app());
    first.LoadInstrumentFamilies();
    first.ScanInstrsAndMatch(file("kvenumdat"));
    kvplat::setSaveFaultHook(nullptr);
    collect();
    EXPECT_TRUE(isFolder(unitDyes));
    // The dyes folder exists but is empty: the failed copy left neither that file nor the other
    // calibration.
    EXPECT_EQ(namesIn(unitDyes), std::vector<std::string>{}) << "no part of a calibration, no temporary file";
    EXPECT_TRUE(logged("LumMon Error: A dyes directory for Petilux unit S1 could not be created when needed."));
    EXPECT_TRUE(logged("CFrmMast::ScanInstrsAndMatch:  OSUTCopyTree for dyes failed."));
    // The unit's opts were still written, so the unit is matched again at the next start.
    EXPECT_EQ(option(family("petilux") + "/S1/opts", "instr.conn"), "usb1") << "the unit is kept";

    // The next start.
    seen.clear();
    // A new discovery object stands for the next start; it finds both calibrations missing and
    // copies them.
    InstrumentDiscovery next(app());
    next.LoadInstrumentFamilies();
    next.ScanInstrsAndMatch(file("kvenumdat"));
    collect();
    for (const char* name : {"FAM_white", "HEX_white"}) {
        SCOPED_TRACE(name);
        const std::string copy = unitDyes + "/" + name;
        EXPECT_TRUE(calibrationLoads(copy));
        EXPECT_EQ(kvtest::readFile(copy), kvtest::readFile(familyDyes + "/" + name));
        EXPECT_EQ(permissionBits(copy), 0600u);
    }
    EXPECT_FALSE(logged("CFrmMast::ScanInstrsAndMatch:  OSUTCopyTree for dyes failed."));
}

// At each start a unit met before gets again those of its family's
// calibrations that it lost or that do not load; its own calibrations stay,
// and so does what the exchange with the detector keeps (its list
// "savedhashes"): the exchange fetches those from the detector.
TEST_F(DiscoveryTest, OnlyLostCalibrationsAreCopiedAgain) {
    UmaskAndSaves installation;
    kvsim::AppTreeSpec spec;
    for (kvsim::AppTreeFamily& f : spec.families)
        if (f.folder == "petilux") f.units = {unit("S2", {})};
    buildTree(spec);
    const std::string familyDyes = family("petilux") + "/dyes", unitDyes = family("petilux") + "/S2/dyes";
    struct Case {
        const char* name;
        // "empty" is a 0-byte file, which does not load.
        const char* unitHas;  // "missing", "empty", "own" (a calibration of the unit's own)
        bool exchanged;       // named in the exchange's list
        const char* after;    // "family", "own", "empty", "missing"
    };
    // Missing or empty files are copied from the family unless the exchange's list names them;
    // then they stay as they are, empty or missing. ROX, the unit's own, is never replaced.
    const Case cases[] = {
        {"FAM_white", "missing", false, "family"},
        {"HEX_white", "empty", false, "family"},
        {"ROX_white", "own", false, "own"},
        {"CY5_white", "empty", true, "empty"},
        {"TMR_white", "missing", true, "missing"},
    };
    OptionMap exchanged;
    for (const Case& c : cases) {
        writeCalibration(familyDyes + "/" + c.name, c.name, "family");
        if (std::string(c.unitHas) == "empty") kvtest::writeFile(unitDyes + "/" + c.name, "");
        if (std::string(c.unitHas) == "own") writeCalibration(unitDyes + "/" + c.name, c.name, "own");
        // What the cases vary is only whether the name appears in savedhashes.
        if (c.exchanged) exchanged.setValue(c.name, "0123456789ABCDEF0123456789ABCDEF");
    }
    // savedhashes is written inside the unit's dyes folder.
    ASSERT_EQ(exchanged.saveFile((unitDyes + "/savedhashes").c_str()), 0);
    const std::string own = kvtest::readFile(unitDyes + "/ROX_white");
    kvtest::writeFile(file("kvenumdat"), deviceList({detector("2", "KVX Petilux : USB: 2", "S2")}));

    InstrumentDiscovery d(app());
    d.LoadInstrumentFamilies();
    d.ScanInstrsAndMatch(file("kvenumdat"));
    collect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = unitDyes + "/" + c.name;
        const std::string after = c.after;
        if (after == "missing") {
            EXPECT_FALSE(exists(path));
            continue;
        }
        ASSERT_TRUE(exists(path));
        if (after == "family") {
            EXPECT_EQ(kvtest::readFile(path), kvtest::readFile(familyDyes + "/" + c.name));
            EXPECT_TRUE(calibrationLoads(path));
            EXPECT_EQ(permissionBits(path), 0600u);
            // Each file copied again is logged with its path and its source.
            EXPECT_TRUE(logged("CFrmMast::ScanInstrsAndMatch:  \"" + path + "\" was missing or did not load; copied "
                               "again from \"" + familyDyes + "/" + c.name + "\"."));
        }
        if (after == "own") {
            EXPECT_EQ(kvtest::readFile(path), own);
        }
        if (after == "empty") {
            EXPECT_EQ(kvtest::readFile(path), "");
        }
    }
    EXPECT_FALSE(logged("CFrmMast::ScanInstrsAndMatch:  OSUTCopyTree for dyes failed."));
}

// A family calibration that cannot be copied, at a unit's first contact
// (the tree copy) or at a later start (the lost one copied again): the log
// names the file the copy was to write and why it failed, and each way logs
// only what it did. The unit is kept, with no part of the calibration.
TEST_F(DiscoveryTest, ACalibrationCopyThatFailsIsLoggedWithItsFileAndCause) {
    UmaskAndSaves installation;
    kvsim::AppTreeSpec spec;
    for (kvsim::AppTreeFamily& f : spec.families)
        if (f.folder == "petilux") f.units = {unit("S2", {})};
    buildTree(spec);
    const std::string familyDyes = family("petilux") + "/dyes";
    writeCalibration(familyDyes + "/FAM_white", "FAM", "family");
    const std::string calibration = kvtest::readFile(familyDyes + "/FAM_white");
    // Below the calibration's size, above the unit's option file's.
    const rlim_t limit = calibration.size() - 1;
    ASSERT_GT(limit, 1024u);
    const std::string error = "LumMon Error: A dyes directory for Petilux unit %s could not be created when needed.";
    const std::string tree = "CFrmMast::ScanInstrsAndMatch:  OSUTCopyTree for dyes failed.";
    struct Case {
        const char* what;
        const char* serial;
        bool treeCopy;  // the unit is new: its dyes folder comes with the tree
    };
    const Case cases[] = {{"first contact", "S1", true}, {"a unit met before", "S2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        const std::string unitDyes = family("petilux") + "/" + c.serial + "/dyes";
        // S1 is new, so it has no dyes folder yet; S2 was built with the tree and already has one.
        ASSERT_EQ(isFolder(unitDyes), !c.treeCopy);
        kvtest::writeFile(file("kvenumdat"), deviceList({detector("1", "KVX Petilux : USB: 1", c.serial)}));
        InstrumentDiscovery d(app());
        d.LoadInstrumentFamilies();
        {
            kvtest::FileSizeLimit full(limit);
            d.ScanInstrsAndMatch(file("kvenumdat"));
        }
        collect();
        const std::string copy = unitDyes + "/FAM_white";
        EXPECT_EQ(namesIn(unitDyes), std::vector<std::string>{}) << "no part of the calibration";
        EXPECT_EQ(option(family("petilux") + "/" + c.serial + "/opts", "instr.conn"), "usb1") << "the unit is kept";
        char line[256];
        std::snprintf(line, sizeof line, error.c_str(), c.serial);
        EXPECT_TRUE(logged(line));
        // The tree-copy line appears only on first contact; a unit met before logs only its own
        // failed copy.
        EXPECT_EQ(logged(tree), c.treeCopy);
        // The file and the cause: the save of the copy could not write it.
        const std::string head = "CFrmMast::ScanInstrsAndMatch:  copying \"" + copy + "\" failed: ";
        const std::string cause = copy + ": File too large";
        std::vector<std::string> failures;
        for (const std::string& l : seen)
            if (l.rfind(head, 0) == 0) failures.push_back(l);
        EXPECT_EQ(failures.size(), 1u);
        // Skips the checks below when there is not exactly one line, so failures[0] is never read
        // out of range.
        if (failures.size() != 1) continue;
        EXPECT_GT(failures[0].size(), head.size() + cause.size());
        EXPECT_EQ(failures[0].substr(failures[0].size() - cause.size()), cause) << failures[0];
        if (c.treeCopy) {
            // The two lines of the failed tree copy, then the file and its cause.
            const auto at = [&](const std::string& l) { return std::find(seen.begin(), seen.end(), l) - seen.begin(); };
            // Order in the log: the dyes-directory error, then the tree-copy failure, then the
            // file and its cause.
            EXPECT_LT(at(line), at(tree));
            EXPECT_LT(at(tree), at(failures[0]));
        }
    }
}

// The enumerator's run: its program and arguments, its lock, its time limit.
TEST_F(DiscoveryTest, EnumeratorRunsUnderItsLockWithinItsTime) {
    buildTree();
    // A script that does nothing, so the enumerator program exists where the scan looks for it.
    enumeratorScript("exit 0");
    const std::string listPath = app() + "/data/kvenumdat";
    const std::string lockPath = listPath + "_lock";
    InstrumentDiscovery d(app());
    d.LoadInstrumentFamilies();
    {
        SCOPED_TRACE("the start, answered: devcensus -p -s <list>");
        auto starter = std::make_shared<ListWritingStarter>(deviceList({detector("1", "KVX Petilux : USB: 1", "S1")}));
        kvui::SeamSet set = fake_.set();
        set.programs = starter;
        kvui::ScopedSeams use(set);
        // A stale list is written first; finding S1 afterwards shows the scan used the list from
        // this run.
        kvtest::writeFile(listPath, "0:stale\r\n");
        d.InstrumentInitMap();
        ASSERT_EQ(starter->starts.size(), 1u);
        EXPECT_EQ(starter->starts[0].program, app() + "/utils/devcensus");
        // argv names the list file relative to the working folder app/data.
        EXPECT_EQ(starter->starts[0].argv, (std::vector<std::string>{"devcensus", "-p", "-s", "kvenumdat"}));
        EXPECT_EQ(starter->starts[0].workingFolder, app() + "/data");
        EXPECT_TRUE(isFolder(family("petilux") + "/S1"));
        // The lock file is removed once the run ends.
        EXPECT_FALSE(exists(lockPath));
    }
    {
        SCOPED_TRACE("a live holder of the lock stops the scan");
        int fd = -1;
        // This test takes the lock itself, so the scan finds it held by a live process.
        ASSERT_TRUE(kvplat::takeHolderLock(lockPath, &fd));
        auto starter = std::make_shared<ListWritingStarter>(deviceList({detector("1", "KVX Petilux : USB: 2", "S2")}));
        kvui::SeamSet set = fake_.set();
        set.programs = starter;
        kvui::ScopedSeams use(set);
        d.InstrumentInitMap();
        // The scan gives up without starting the enumerator or creating a unit.
        EXPECT_TRUE(starter->starts.empty());
        EXPECT_FALSE(isFolder(family("petilux") + "/S2"));
        EXPECT_TRUE(kvplat::releaseHolderLock(lockPath, fd));
        collect();
        EXPECT_TRUE(logged("CFrmMast::runenumerator:  lock acquire failed."));
        EXPECT_TRUE(logged("CFrmMast::InstrumentInitMap():  runenumerator() returns false (someone else is running "
                           "it or we failed)."));
    }
    {
        SCOPED_TRACE("a lock whose holder is gone is taken over");
        // A lock file written by hand, with no process holding it, which the run must take over.
        kvtest::writeFile(lockPath, "999999999 1\n");
        ::chmod(lockPath.c_str(), 0600);
        auto starter = std::make_shared<ListWritingStarter>(deviceList({detector("1", "KVX Petilux : USB: 3", "S3")}));
        kvui::SeamSet set = fake_.set();
        set.programs = starter;
        kvui::ScopedSeams use(set);
        d.InstrumentInitMap();
        EXPECT_EQ(starter->starts.size(), 1u);
        EXPECT_TRUE(isFolder(family("petilux") + "/S3"));
        EXPECT_FALSE(exists(lockPath));
    }
    {
        SCOPED_TRACE("an enumerator past 180 s is ended; the scan counts as failed");
        // The script records its pid, then sleeps 600 s, far past the wait limit.
        enumeratorScript("echo $$ > " + file("enum.pid") + "\nexec sleep 600");
        kvui::SeamSet set = fake_.set();
        // Real programs are used here, so a real process is started and has to be ended.
        set.programs = kvui::systemPrograms();
        kvui::ScopedSeams use(set);
        const int64_t before = fake_.clock->monotonicMs();
        EXPECT_FALSE(InstrumentDiscovery::runenumerator(listPath));
        // Elapsed time on the fixture's clock must be at least the wait limit and less than a
        // second beyond it.
        EXPECT_GE(fake_.clock->monotonicMs() - before, kEnumeratorWaitMs);
        EXPECT_LT(fake_.clock->monotonicMs() - before, kEnumeratorWaitMs + 1000);
        const int pid = std::atoi(kvtest::readFile(file("enum.pid")).c_str());
        ASSERT_GT(pid, 0);
        // kill with signal 0 fails once the process is gone and reaped.
        EXPECT_NE(::kill(pid, 0), 0) << "ended and reaped";
        EXPECT_FALSE(exists(lockPath));
        collect();
        EXPECT_TRUE(logged("CFrmMast::runenumerator():  SpawnExe failed."));
    }
    {
        SCOPED_TRACE("a non-zero exit fails the run");
        kvui::ScopedSeams use(fake_.set());
        // The scripted start ends with exit code 3; the next start, with code 0, succeeds.
        fake_.ui->answerStart(3);
        EXPECT_FALSE(InstrumentDiscovery::runenumerator(listPath));
        fake_.ui->answerStart(0);
        EXPECT_TRUE(InstrumentDiscovery::runenumerator(listPath));
    }
}

}  // namespace
