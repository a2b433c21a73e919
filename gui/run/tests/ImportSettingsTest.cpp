/*
 * Drives the instrument and user import dialogs offscreen against fake installations on disk, and
 * checks what a search lists, what Import writes and which messages appear. The fixture builds an
 * older installation beside the current one and points appPaths() at the current one. Each case
 * then calls InitDialog, runs search (which fills Look In, clicks Search and waits until the
 * search has ended), selects or unchecks lines and clicks Import. Scripted answers are queued on
 * fake.ui before the dialog runs, and messages() reads back only the Message questions it
 * recorded. Further tests cover Stop, a search restarted mid-scan, closing during a search,
 * Browse, the modal entry points and screenshots.
 */
#include "gui/run/ImportSettingsDlg.h"
#include "gui/run/RunWiring.h"

#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "gui/app/WorkFolders.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "gui/kit/tests/KitLog.h"
#include "testkit/FileSizeLimit.h"
#include "ui/ScriptedSeams.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kvui::testing::waitFor;

namespace {

void put(const std::string& path, const std::string& bytes) {
    // The parent folders are made first, so one call can write a file deep in a fixture tree that
    // does not exist yet.
    fs::create_directories(fs::path(path).parent_path());
    kvtest::writeFile(path, bytes);
}

bool there(const std::string& path) {
    // symlink_status counts a dangling link as present, and the error_code overload returns false
    // instead of throwing when the path cannot be examined.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A dye calibration file that loads.
void putCalibration(const std::string& path, const char* dye) {
    fs::create_directories(fs::path(path).parent_path());
    DyeCalibration cal;
    // Sized 96 by 4 with dye, plate "white" and no values set, which is enough for loadFile to
    // accept the file later.
    cal.setSize(96, 4);
    cal.setDye(dye);
    cal.setPlate("white");
    // A fatal assertion inside a void helper ends only the helper, so the calling test goes on
    // even if the save failed.
    ASSERT_EQ(cal.saveFile(path.c_str(), nullptr), 0) << path;
}

// An older norms file of a first-generation detector: norms 5, zeroes 1 in
// every well.
void putNorms(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    // One 32-bit word per well, 96 in all.
    std::vector<uint32_t> w(96);
    // memcpy stores the float's bit pattern in each word. The lambda refills the same buffer on
    // every call, so each writeWords must finish before words() is called again, which the
    // statements below do in order.
    auto words = [&w](float v) {
        for (auto& x : w) std::memcpy(&x, &v, 4);
        return w.data();
    };
    CzvkFile c;
    // kNew creates the file, so the helper works where no norms file exists yet.
    ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
    ASSERT_TRUE(c.writeWords("Norms0", words(5.0f), 96, true));
    ASSERT_TRUE(c.writeWords("Zeroes0", words(1.0f), 96, true));
    ASSERT_TRUE(c.close());
}

// Files below `base` by their expected content: "" absent, "folder" a
// folder, "=NAME" a byte copy of `copies` + NAME + "_white", else the text.
void expectFiles(const std::string& base, const std::map<std::string, std::string>& files,
                 const std::string& copies = std::string()) {
    for (const auto& [rel, content] : files) {
        // rel is appended without a separator, so either base ends in "/" or rel starts with one:
        // the instrument cases pass app with no slash and keys like "/instrument/...", while the
        // other callers pass a base ending in "/".
        const std::string path = base + rel;
        if (content.empty()) {
            EXPECT_FALSE(there(path)) << rel;
        } else if (content == "folder") {
            EXPECT_TRUE(fs::is_directory(path)) << rel;
        } else if (content[0] == '=') {
            // For example "=HEX" with copies ".../appOld/instrument/vireo4/dyes/" compares the
            // file with ".../dyes/HEX_white" byte for byte.
            EXPECT_EQ(kvtest::readFile(path), kvtest::readFile(copies + content.substr(1) + "_white")) << rel;
        } else {
            EXPECT_EQ(kvtest::readFile(path), content) << rel;
        }
    }
}

std::vector<std::string> linesOf(const QTreeWidget* list) {
    std::vector<std::string> out;
    // Reads only top-level items and only column 0, which is the "model: folder" text the dialogs
    // show.
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
}

template <class Dialog>
QPushButton* buttonOf(Dialog& dlg, int id) {
    return kvui::findControl<QPushButton>(&dlg, id);
}

// Presses Search and waits for the search to end by itself.
template <class Dialog>
void search(Dialog& dlg, const std::string& folder) {
    dlg.lookIn()->setText(QString::fromStdString(folder));
    buttonOf(dlg, importdlg::kSearch)->click();
    // Asserted right after the click: searching() has to turn true before click() returns, or the
    // wait below could pass at once on an idle dialog.
    ASSERT_TRUE(dlg.searching());
    // Both conditions are needed: the search may stop before the button label is switched back
    // from "Stop", and the tests go on to click that button.
    ASSERT_TRUE(waitFor([&] { return !dlg.searching() && buttonOf(dlg, importdlg::kSearch)->text() == "Search"; }));
}

class ImportSettingsTest : public kvui::testing::OffscreenTest {
protected:
    void TearDown() override {
        // appPaths() is global, so it is reset here so that no later test sees folders inside this
        // test's temporary tree.
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // Only Message questions count; folder choosers and other recorded questions are skipped.
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }

    // An older installation "appOld" and this installation "app" side by
    // side under `root`; this installation is the application folder.
    void buildInstallations(const std::string& root) {
        // gen1 has a Gain.idx and norms, gen1b only a Gain.idx.bak, lumetra2 a machopts and two
        // dyes, and vireo4 two loadable calibrations plus one that does not load.
        const std::string old = root + "/appOld/";
        put(old + "LM.exe", "MZ");
        put(old + "Users/ann/profile.txt", "old ann");
        put(old + "Users/ann/notes/today.txt", "old notes");
        put(old + "Users/bob/prefs.txt", "old bob");
        // The first line, 0.734, reappears as "gain0:0.734000" in the expected opts of the gen1
        // import.
        put(old + "gen1/Gain.idx", "0.734\n0.912\n");
        putNorms(old + "gen1/norms.zvk");
        put(old + "gen1b/Gain.idx.bak", "junk");  // recognised; no "gain.idx", no norms
        // CRLF lines. gain0 0.7, gain1 0.65 and readtime 30 come back as 0.700000, 0.650000 and 30
        // in lumetra2Opts.
        put(old + "instrument/lumetra2/machopts", "readtime:30\r\ngain0:0.7\r\ngain1:0.65\r\n");
        put(old + "instrument/lumetra2/dyes/FAM_white", "old fam");
        put(old + "instrument/lumetra2/dyes/HEX_white", "old hex");
        put(old + "instrument/lumetra2/backup/lumetra2/machopts", "readtime:99\r\n");  // never searched
        putCalibration(old + "instrument/vireo4/dyes/FAM_white", "FAM");
        putCalibration(old + "instrument/vireo4/dyes/HEX_white", "HEX");
        // This file does not load as a calibration, and every vireo4 case expects it never to
        // reach the unit.
        put(old + "instrument/vireo4/dyes/junk_white", "not a calibration");

        const std::string app = root + "/app/";
        put(app + "LM.exe", "MZ");
        put(app + "Gain.idx", "0.1\n");
        put(app + "Users/zed/profile.txt", "zed");
        put(app + "instrument/lumetra2/dyes/FAM_white", "new fam");
        // A family dye only the current installation has; the lumetra2 import keeps it in the unit
        // next to the imported FAM and HEX.
        put(app + "instrument/lumetra2/dyes/ROX_white", "new rox");
        fs::create_directories(app + "instrument/vireo4/dyes");
        // An empty unit folder; unitFolder points here, so vireo4 calibrations are imported into
        // unit_7/dyes.
        fs::create_directories(app + "instrument/vireo4/unit_7");
        appPaths().appFolder = root + "/app";
        appPaths().usersFolder = root + "/app/Users";
        appPaths().unitFolder = root + "/app/instrument/vireo4/unit_7";
    }
};

}  // namespace

// The instrument import: what the search lists, and what each import writes.
TEST_F(ImportSettingsTest, InstrumentSearchAndImports) {
    // Expected opts of a gen1 import: gain0 is Gain.idx's first value to six decimals, and the
    // other keys match those of the other two strings below.
    const char* const lumetraOpts = "cycler.conn:com2\r\ngain0:0.734000\r\nreadtime:25\r\nreqhxcswver:3.2C\r\n"
                                    "static_config:1\r\nwarmtime:0\r\n";
    // The same keys with gain0 0.500000, which is what the gen1b import writes, since gen1b has no
    // gain.idx.
    const char* const noGainOpts = "cycler.conn:com2\r\ngain0:0.500000\r\nreadtime:25\r\nreqhxcswver:3.2C\r\n"
                                   "static_config:1\r\nwarmtime:0\r\n";
    // Keys in sorted order: the values taken from the old machopts plus cycler.conn, reqhxcswver,
    // static_config and warmtime, which the old machopts lacks.
    const char* const lumetra2Opts = "cycler.conn:com2\r\ngain0:0.700000\r\ngain1:0.650000\r\nreadtime:30\r\n"
                                     "reqhxcswver:3.2C\r\nstatic_config:1\r\nwarmtime:0\r\n";
    const std::string norms = "There was an error importing the norms.zvk file\nPlease recalibrate your Lumetra "
                              "using the Calibration Wizard";
    const std::string lumetra2Again = "There appears to be an Lumetra 2 already installed for this version.\n\n"
                                      "Importing will replace the current settings.\n\nDo you wish to continue?";
    const std::string famAgain = "A calibration file already exists for FAM\nin plate white.  Do you want\nto "
                                 "replace it with the file being imported?";
    const std::string l1 = "/instrument/Lumetra/unit_0/", l2 = "/instrument/lumetra2/unit_0/";
    const std::string v4 = "/instrument/vireo4/unit_7/dyes/";

    struct Case {
        const char* name;
        // Bits by the cases below: 1 lists gen1 and gen1b, 2 lists lumetra2, 4 lists vireo4, so 3
        // lists the first three lines and 7 all four.
        uint8_t mask;
        std::vector<std::string> lines;  // after "<root>/appOld/"
        int select;                      // the line imported; -1 none
        std::function<void(const std::string& app)> before;
        std::vector<int> answers;
        std::vector<std::string> messages;
        bool closed;
        std::map<std::string, std::string> files;  // below the application folder; "" absent
    };
    // gen1b is listed because of its Gain.idx.bak; the nested backup machopts never adds a line.
    const std::vector<std::string> all = {"Lumetra: gen1/", "Lumetra: gen1b/", "lumetra2: instrument/lumetra2/",
                                          "vireo4: instrument/vireo4/"};
    // With no line selected, Import only shows a message, leaves the dialog open (result 0) and
    // writes nothing. The lumetra2 import fills unit_0/dyes from the current family dyes with the
    // old ones on top, e.g. FAM becomes "old fam" while ROX stays "new rox".
    const std::vector<Case> cases = {
        {"nothing selected", 7, all, -1, nullptr, {}, {"Please select an instrument to import"}, false,
         {{l1 + "opts", ""}, {l2 + "opts", ""}}},
        {"mask 4", 4, {"vireo4: instrument/vireo4/"}, -1, nullptr, {}, {"Please select an instrument to import"},
         false, {}},
        {"mask 3", 3, {"Lumetra: gen1/", "Lumetra: gen1b/", "lumetra2: instrument/lumetra2/"}, -1, nullptr, {},
         {"Please select an instrument to import"}, false, {}},
        {"first generation with gain.idx 0.734", 1, {"Lumetra: gen1/", "Lumetra: gen1b/"}, 0, nullptr, {}, {},
         true, {{l1 + "opts", lumetraOpts}, {"/data/imports/Lumetra/", "folder"}}},
        {"first generation without gain.idx or norms", 1, {"Lumetra: gen1/", "Lumetra: gen1b/"}, 1, nullptr, {},
         {norms}, true, {{l1 + "opts", noGainOpts}, {l1 + "dyes/Lumetra_Lumetra", ""}}},
        {"second generation, machopts without cycler.conn", 2, {"lumetra2: instrument/lumetra2/"}, 0, nullptr, {},
         {}, true,
         {{l2 + "opts", lumetra2Opts},
          {l2 + "dyes/FAM_white", "old fam"},
          {l2 + "dyes/HEX_white", "old hex"},
          {l2 + "dyes/ROX_white", "new rox"}}},
        {"second generation over a unit: No", 2, {"lumetra2: instrument/lumetra2/"}, 0,
         [&](const std::string& app) {
             // An existing unit_0 makes Import ask lumetra2Again. Answering No leaves opts and FAM
             // as they were, copies no HEX and keeps the dialog open.
             put(app + l2 + "opts", "mine\r\n");
             put(app + l2 + "dyes/FAM_white", "kept fam");
         },
         {kvui::IDNO}, {lumetra2Again}, false,
         {{l2 + "opts", "mine\r\n"}, {l2 + "dyes/FAM_white", "kept fam"}, {l2 + "dyes/HEX_white", ""}}},
        {"second generation over a unit: Yes keeps its dyes", 2, {"lumetra2: instrument/lumetra2/"}, 0,
         [&](const std::string& app) {
             // Answering Yes rewrites opts, keeps the FAM and ROX the unit already had, and copies
             // only the missing HEX from the old installation.
             put(app + l2 + "opts", "mine\r\n");
             put(app + l2 + "dyes/FAM_white", "kept fam");
             put(app + l2 + "dyes/ROX_white", "kept rox");
         },
         {kvui::IDYES}, {lumetra2Again}, true,
         {{l2 + "opts", lumetra2Opts},
          {l2 + "dyes/FAM_white", "kept fam"},
          {l2 + "dyes/HEX_white", "old hex"},
          {l2 + "dyes/ROX_white", "kept rox"}}},
        {"vireo4: No keeps the calibration, the next file still comes", 4, {"vireo4: instrument/vireo4/"}, 0,
         [&](const std::string& app) { put(app + v4 + "FAM_white", "current fam"); }, {kvui::IDNO}, {famAgain},
         true, {{v4 + "FAM_white", "current fam"}, {v4 + "HEX_white", "=HEX"}, {v4 + "junk_white", ""}}},
        {"vireo4: Yes replaces it", 4, {"vireo4: instrument/vireo4/"}, 0,
         [&](const std::string& app) { put(app + v4 + "FAM_white", "current fam"); }, {kvui::IDYES}, {famAgain},
         true, {{v4 + "FAM_white", "=FAM"}, {v4 + "HEX_white", "=HEX"}, {v4 + "junk_white", ""}}},
    };

    // Each case gets its own root folder, case0, case1 and so on, so no file from one case is seen
    // by the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = file("case" + std::to_string(n++));
        buildInstallations(root);
        const std::string app = appPaths().appFolder;
        const std::string old = root + "/appOld/";
        // Runs after the trees are built and before the dialog exists, so the import sees the
        // unit's prepared files.
        if (c.before) c.before(app);
        // A fresh FakeUi per case, so recorded questions and queued answers never carry over;
        // ScopedSeams installs it only for this iteration.
        fake.ui = std::make_shared<kvui::FakeUi>();
        kvui::ScopedSeams use(fake.set());
        // Answers are queued in order and used by the message boxes in the order they are asked.
        for (int a : c.answers) fake.ui->answerMessage(a);

        DLGImportSetting dlg;
        // Set before InitDialog and the search, because the mask decides which installations the
        // search lists.
        dlg.modelMask = c.mask;
        dlg.InitDialog();
        // The default Look In is this fixed text whatever the root is; search() replaces it with
        // root.
        EXPECT_EQ(dlg.lookIn()->text().toStdString(), "C:\\Program Files\\");
        search(dlg, root);
        std::vector<std::string> expected;
        for (const std::string& l : c.lines) {
            const size_t colon = l.find(": ");
            // The folder is put after the "model: " prefix, e.g. "vireo4: instrument/vireo4/"
            // becomes "vireo4: <root>/appOld/instrument/vireo4/".
            expected.push_back(l.substr(0, colon + 2) + old + l.substr(colon + 2));
        }
        EXPECT_EQ(linesOf(dlg.list()), expected);
        // A search that ended by itself shows a full bar and enables Import and Browse again.
        EXPECT_EQ(dlg.progress()->value(), 100);
        EXPECT_TRUE(buttonOf(dlg, importdlg::kImport)->isEnabled());
        EXPECT_TRUE(buttonOf(dlg, importdlg::kBrowse)->isEnabled());

        if (c.select >= 0) dlg.list()->setCurrentItem(dlg.list()->topLevelItem(c.select));
        buttonOf(dlg, importdlg::kImport)->click();
        EXPECT_EQ(messages(), c.messages);
        // IDOK when the import closed the dialog; 0 when it stayed open after a message or a No.
        EXPECT_EQ(dlg.result(), c.closed ? kvui::IDOK : 0);
        expectFiles(app, c.files, old + "instrument/vireo4/dyes/");
        // Cleared per case because the next case builds a new root and sets the paths again.
        appPaths() = AppPaths{};
    }
}

// The first-generation import saves the old norms as the unit's calibration.
TEST_F(ImportSettingsTest, FirstGenerationNormsBecomeTheUnitsCalibration) {
    buildInstallations(file("x"));
    DLGImportSetting dlg;
    // Calls the import directly with a {folder, model} record, with no search, so only the norms
    // conversion is being tested.
    EXPECT_TRUE(dlg.ImportLumetra({file("x") + "/appOld/gen1/", "Lumetra"}));
    DyeCalibration cal;
    ASSERT_EQ(cal.loadFile((appPaths().appFolder + "/instrument/Lumetra/unit_0/dyes/Lumetra_Lumetra").c_str(),
                           nullptr, true),
              0);
    // One colour and 96 wells, unlike the 96-by-4 calibrations written elsewhere in this file.
    EXPECT_EQ(cal.getColours(), 1);
    EXPECT_EQ(cal.getWells(), 96);
    EXPECT_NEAR(cal.value(0, 0, 25.0f), 4.0f, 1e-5);  // norms 5 less zeroes 1
    EXPECT_TRUE(messages().empty());

    // Without a current unit the four-channel calibrations have nowhere to go.
    appPaths().unitFolder.clear();
    // With unitFolder empty the target would be "/dyes/...", so the check below also makes sure
    // nothing was written at that root path.
    EXPECT_FALSE(dlg.ImportVireo4Dyes({file("x") + "/appOld/instrument/vireo4/", "vireo4"}));
    EXPECT_FALSE(there("/dyes/FAM_white"));
}

// A four-channel calibration that cannot be copied into the unit (the disk
// full at its size) is not reported to the user: the log says, at the error
// level, which file and why; the import goes on with the next file and ends
// as a good one.
TEST_F(ImportSettingsTest, AVireo4CalibrationThatCannotBeCopiedIsLoggedNotReported) {
    buildInstallations(file("x"));
    const std::string from = file("x") + "/appOld/instrument/vireo4/dyes/";
    const std::string to = appPaths().unitFolder + "/dyes/";
    // FAM's and HEX's with 2000 letters of notes that do not compress
    // (a linear congruential sequence), ROX's without notes.
    std::string notes;
    // Each step updates x with the sequence's multiply-and-add and appends letter x % 26, until
    // there are 2000 letters.
    for (uint32_t x = 1; notes.size() < 2000;) notes += char('a' + (x = x * 1103515245u + 12345u) % 26);
    for (const char* dye : {"FAM", "HEX", "ROX"}) {
        DyeCalibration cal;
        cal.setSize(96, 4);
        cal.setDye(dye);
        cal.setPlate("white");
        // ROX gets no notes, so its file is more than 1000 bytes smaller, as the ASSERT_LT below
        // makes sure.
        if (std::string(dye) != "ROX") cal.setNotes(notes);
        ASSERT_EQ(cal.saveFile((from + dye + "_white").c_str(), nullptr), 0);
    }
    // FAM and HEX carry notes of the same length, so their sizes match; a limit of big - 1 stops
    // exactly those two and lets ROX through.
    const size_t big = kvtest::readFile(from + "FAM_white").size();
    ASSERT_EQ(kvtest::readFile(from + "HEX_white").size(), big);
    ASSERT_LT(kvtest::readFile(from + "ROX_white").size() + 1000, big);
    kvguitest::KitLog log(file("logq"));

    DLGImportSetting dlg;
    {
        // The size limit lasts only for this scope, so the files read below are not affected by
        // it.
        kvtest::FileSizeLimit full(big - 1);
        // True although two copies failed: the import counts as a good one.
        EXPECT_TRUE(dlg.ImportVireo4Dyes({file("x") + "/appOld/instrument/vireo4/", "vireo4"}));
    }
    EXPECT_TRUE(messages().empty());
    // ROX arrives byte for byte; FAM and HEX leave no partial file behind.
    expectFiles(to, {{"FAM_white", ""}, {"HEX_white", ""}, {"ROX_white", "=ROX"}, {"junk_white", ""}}, from);
    std::map<std::string, std::pair<int, std::string>> failed;  // by file: level, line
    for (const auto& [level, line] : log.levelledLines())
        for (const char* name : {"FAM_white", "HEX_white", "ROX_white"})
            if (line.find(std::string("/") + name + "\" failed: ") != std::string::npos) failed[name] = {level, line};
    EXPECT_EQ(failed.count("ROX_white"), 0u);
    for (const char* name : {"FAM_white", "HEX_white"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(failed.count(name), 1u);
        EXPECT_EQ(failed[name].first, 3) << "the error level";
        const std::string head = "DLGImportSetting::ImportVireo4Dyes():  copying \"" + from + name + "\" to \"" + to +
                                 name + "\" failed: ";
        const std::string cause = to + name + ": File too large";
        const std::string& line = failed[name].second;
        EXPECT_EQ(line.substr(0, head.size()), head);
        // Strictly greater: the line must hold something between the head and the cause.
        ASSERT_GT(line.size(), head.size() + cause.size());
        EXPECT_EQ(line.substr(line.size() - cause.size()), cause) << line;
    }
}

// The default Look In, "C:\Program Files\", is the C drive's folder, which
// lies inside the application folder by default: an old installation there
// is found (names matched without regard to case), while this installation
// around it is not.
TEST_F(ImportSettingsTest, DefaultLookInIsTheDriveFolderInsideTheApplication) {
    // SavedEnvironment restores all three variables when the test ends.
    kvshelltest::SavedEnvironment env({"KV_DRIVE_ROOT", "KV_DRIVE_C", "KV_SYSTEM_DRIVE"});
    // With the other two unset, only KV_DRIVE_ROOT decides where the C drive's folders are, here
    // <root>/app/drives/c.
    unsetenv("KV_DRIVE_C");
    unsetenv("KV_SYSTEM_DRIVE");
    const std::string root = file("r");
    buildInstallations(root);
    setenv("KV_DRIVE_ROOT", (root + "/app/drives").c_str(), 1);
    // Upper-case "PROGRAM FILES" on disk must still be matched by the default "Program Files".
    put(root + "/app/drives/c/PROGRAM FILES/Old/gen1/Gain.idx", "0.6\n");
    put(root + "/app/Users/gen9/Gain.idx", "0.6\n");  // this installation: never listed
    DLGImportSetting dlg;
    dlg.InitDialog();
    // Searches from the default text, which names a folder inside the application folder.
    search(dlg, dlg.lookIn()->text().toStdString());
    EXPECT_EQ(linesOf(dlg.list()),
              std::vector<std::string>{"Lumetra: " + root + "/app/drives/c/PROGRAM FILES/Old/gen1/"});

    // A search from this installation's own folder skips it as a whole.
    search(dlg, root + "/app");
    // Nothing is listed: the drive folder below app is skipped with the rest, and appOld is a
    // sibling of app, not below it.
    EXPECT_EQ(linesOf(dlg.list()), std::vector<std::string>{});
}

// The callers' entry points: the dialog with their mask and unit folder,
// shown modally; its result. Esc ends it as Cancel does.
TEST_F(ImportSettingsTest, EntryPointsShowTheDialogModally) {
    int mask = 0;
    std::string unit, title;
    // The fake calls this with the dialog instead of showing it and returns the scripted result;
    // the cast through QDialog checks the dialog's type.
    fake.ui->answerDialog(kvui::IDOK, [&](void* d) {
        auto* dlg = dynamic_cast<DLGImportSetting*>(static_cast<QDialog*>(d));
        ASSERT_NE(dlg, nullptr);
        mask = dlg->modelMask;
        unit = dlg->unitFolder;
        title = dlg->windowTitle().toStdString();
    });
    // The entry point takes a parent, a mask and a unit folder, and returns the dialog's result.
    EXPECT_EQ(ImportInstrumentSettings(nullptr, 4, "/u/unit_3"), kvui::IDOK);
    EXPECT_EQ(mask, 4);
    EXPECT_EQ(unit, "/u/unit_3");
    EXPECT_EQ(title, "Import Instrument Settings");
    // The status monitor's offer (a Vireo4 without calibrations) lists
    // every model's installations for the unit.
    fake.ui->answerDialog(kvui::IDCANCEL, [&](void* d) {
        auto* dlg = dynamic_cast<DLGImportSetting*>(static_cast<QDialog*>(d));
        ASSERT_NE(dlg, nullptr);
        mask = dlg->modelMask;
        unit = dlg->unitFolder;
    });
    // The status monitor passes mask 7, all three model bits, with its unit folder.
    ShellStatusLinks().importSettings("/u/unit_9");
    EXPECT_EQ(mask, 7);
    EXPECT_EQ(unit, "/u/unit_9");

    fake.ui->answerDialog(kvui::IDCANCEL, [&](void* d) {
        auto* dlg = dynamic_cast<DLGImportUserSettings*>(static_cast<QDialog*>(d));
        ASSERT_NE(dlg, nullptr);
        title = dlg->windowTitle().toStdString();
    });
    EXPECT_EQ(ImportUserSettings(nullptr), kvui::IDCANCEL);
    EXPECT_EQ(title, "Import User Settings");

    DLGImportUserSettings dlg;
    dlg.InitDialog();
    // reject() is what Esc calls on a QDialog, so this checks that Esc gives IDCANCEL.
    dlg.reject();
    EXPECT_EQ(dlg.result(), kvui::IDCANCEL);
}

// Browse: the folder chooser titled "Choose a folder"; cancelling keeps the text.
TEST_F(ImportSettingsTest, BrowseChoosesTheLookInFolder) {
    fs::create_directories(file("old"));
    // Two answers are queued: the first Browse gets the folder, the second is cancelled.
    fake.ui->answerFile(file("old"));
    fake.ui->cancelFile();
    DLGImportSetting dlg;
    dlg.InitDialog();
    buttonOf(dlg, importdlg::kBrowse)->click();
    EXPECT_EQ(dlg.lookIn()->text().toStdString(), file("old"));
    buttonOf(dlg, importdlg::kBrowse)->click();
    // The cancelled chooser leaves the text set by the first Browse.
    EXPECT_EQ(dlg.lookIn()->text().toStdString(), file("old"));
    const auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].kind, kvui::QuestionKind::Folder);
    EXPECT_EQ(q[0].title, "Choose a folder");
}

// Stop: the list found so far stays and Import can take it; Search again
// starts over.
TEST_F(ImportSettingsTest, StopKeepsWhatWasFound) {
    const std::string root = file("wide");
    // 400 extra folders with four-digit names make the scan long enough to stop part-way.
    for (int i = 0; i < 400; ++i) fs::create_directories(root + "/d" + std::to_string(1000 + i));
    put(root + "/a/Gain.idx", "0.2\n");
    appPaths().appFolder = file("app");
    DLGImportSetting dlg;
    dlg.InitDialog();
    dlg.lookIn()->setText(QString::fromStdString(root));
    auto* searchButton = buttonOf(dlg, importdlg::kSearch);
    searchButton->click();
    EXPECT_EQ(searchButton->text(), "Stop");
    EXPECT_FALSE(buttonOf(dlg, importdlg::kImport)->isEnabled());
    EXPECT_FALSE(buttonOf(dlg, importdlg::kBrowse)->isEnabled());
    // Waits for the one record, then stops before the tree is finished.
    ASSERT_TRUE(waitFor([&] { return dlg.foundRecords().size() == 1; }));
    searchButton->click();  // Stop
    EXPECT_FALSE(dlg.searching());
    EXPECT_EQ(searchButton->text(), "Search");
    EXPECT_EQ(linesOf(dlg.list()), std::vector<std::string>{"Lumetra: " + root + "/a/"});
    EXPECT_TRUE(buttonOf(dlg, importdlg::kImport)->isEnabled());
    EXPECT_EQ(dlg.progress()->value(), 100);
    const int scanned = dlg.foldersScanned();
    // After 50 ms with nothing to wait for, the count must be the same, so no folder is scanned
    // after Stop.
    kvui::testing::waitFor([] { return false; }, 50);
    EXPECT_EQ(dlg.foldersScanned(), scanned);  // the queue is not worked on
    // 402 is the whole tree: root, "a" and the 400 "d" folders.
    ASSERT_LT(scanned, 402);

    search(dlg, root);  // the whole tree this time, from the start
    // The new search counts from zero and walks all 402 folders again.
    EXPECT_EQ(dlg.foldersScanned(), 402);
    EXPECT_EQ(linesOf(dlg.list()), std::vector<std::string>{"Lumetra: " + root + "/a/"});
}

// Stop and a new Search at once, while a folder is being listed: the new
// search starts over and the listing of the old one adds nothing to it.
TEST_F(ImportSettingsTest, SearchAgainDuringAScanStartsOver) {
    const std::string root = file("slow");
    // Folders that take a while to list, each with a definition.
    for (int f = 0; f < 3; ++f) {
        const std::string big = root + "/big" + std::to_string(f);
        fs::create_directories(big);
        // 3000 empty files make listing each folder slow enough to stop the search while it is
        // busy in one.
        for (int i = 0; i < 3000; ++i) kvtest::writeFile(big + "/f" + std::to_string(i), "");
        kvtest::writeFile(big + "/Gain.idx", "0.1\n");
    }
    appPaths().appFolder = file("app");
    DLGImportSetting dlg;
    dlg.InitDialog();
    dlg.lookIn()->setText(QString::fromStdString(root));
    auto* searchButton = buttonOf(dlg, importdlg::kSearch);
    const std::vector<std::string> all = {"Lumetra: " + root + "/big0/", "Lumetra: " + root + "/big1/",
                                          "Lumetra: " + root + "/big2/"};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        searchButton->click();  // Search
        // round % 3 moves the stop point across rounds: after 1, 2 or 3 folders, or not at all if
        // the search has already ended.
        ASSERT_TRUE(waitFor([&] { return dlg.foldersScanned() >= 1 + round % 3 || !dlg.searching(); }));
        if (dlg.searching()) searchButton->click();  // Stop
        search(dlg, root);                           // and Search again at once
        // 4 is root plus the three big folders. The exact list shows that no result from the
        // stopped scan was added.
        EXPECT_EQ(dlg.foldersScanned(), 4);
        EXPECT_EQ(linesOf(dlg.list()), all);
    }
}

// Closing during a search, or while idle, stops and joins the search thread.
TEST_F(ImportSettingsTest, ClosingStopsTheSearchThread) {
    const std::string root = file("wide");
    // 1000 folders, 1001 with root, so a search stopped early scans fewer than that.
    for (int i = 0; i < 1000; ++i) fs::create_directories(root + "/d" + std::to_string(i));
    appPaths().appFolder = file("app");
    for (bool duringSearch : {true, false}) {
        SCOPED_TRACE(duringSearch);
        auto dlg = std::make_unique<DLGImportSetting>();
        dlg->InitDialog();
        if (duringSearch) {
            dlg->lookIn()->setText(QString::fromStdString(root));
            buttonOf(*dlg, importdlg::kSearch)->click();
            // More than five folders scanned means the thread is in the middle of the scan when
            // Cancel is clicked.
            ASSERT_TRUE(waitFor([&] { return dlg->foldersScanned() > 5; }));
        }
        const auto start = std::chrono::steady_clock::now();
        buttonOf(*dlg, importdlg::kCancel)->click();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(dlg->result(), kvui::IDCANCEL);
        EXPECT_FALSE(dlg->searching());
        const int scanned = dlg->foldersScanned();
        if (duringSearch) {
            EXPECT_LT(scanned, 1001);
        }
        // Only a guard against a hang: the thread is woken, not waited out.
        EXPECT_LT(ms.count(), 5000);
        // Nothing is scanned after Cancel, so the thread has ended.
        kvui::testing::waitFor([] { return false; }, 30);
        EXPECT_EQ(dlg->foldersScanned(), scanned);
        // Destroys each dialog before the next loop round creates another.
        dlg.reset();
    }
}

// The user import: what the search lists, and what Import copies.
TEST_F(ImportSettingsTest, UserSearchAndImport) {
    struct Case {
        const char* name;
        std::vector<int> unchecked;
        std::vector<std::string> messages;
        bool closed;
        std::map<std::string, std::string> files;  // below the application's Users; "" absent
    };
    // Unchecking every line gives a message and a dialog that stays open. With carl unchecked,
    // ann's existing profile is kept, the files ann and bob lack are copied, and zed is left
    // alone.
    const std::vector<Case> cases = {
        {"all lines unchecked", {0, 1, 2}, {"Please Select an Element to Import"}, false,
         {{"ann/notes/today.txt", ""}, {"bob/prefs.txt", ""}, {"carl/c.txt", ""}}},
        {"existing files kept, the rest copied", {2}, {}, true,
         {{"ann/profile.txt", "current ann"},
          {"ann/notes/today.txt", "old notes"},
          {"bob/prefs.txt", "old bob"},
          {"carl/c.txt", ""},
          {"zed/profile.txt", "zed"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = file("case" + std::to_string(n++));
        buildInstallations(root);
        // A second old installation under the other program name, one
        // folder deeper; a folder with "LM.exe" and no sub-folders is none.
        put(root + "/more/old2/Lumetra Monitor.exe", "MZ");
        put(root + "/more/old2/Users/carl/c.txt", "carl");
        put(root + "/more/loose/LM.exe", "MZ");
        // An existing file of ann's that the import must keep.
        put(root + "/app/Users/ann/profile.txt", "current ann");
        fake.ui = std::make_shared<kvui::FakeUi>();
        kvui::ScopedSeams use(fake.set());

        DLGImportUserSettings dlg;
        dlg.InitDialog();
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Import User Settings");
        search(dlg, root);
        // Only folders below an installation's Users are listed, one line per user; the folder
        // with just LM.exe adds none.
        EXPECT_EQ(linesOf(dlg.list()), (std::vector<std::string>{"ann: " + root + "/appOld/Users/ann/",
                                                                   "bob: " + root + "/appOld/Users/bob/",
                                                                   "carl: " + root + "/more/old2/Users/carl/"}));
        for (int i = 0; i < dlg.list()->topLevelItemCount(); ++i)
            EXPECT_EQ(dlg.list()->topLevelItem(i)->checkState(0), Qt::Checked) << i;
        // n has already been incremented, so n == 1 is the first case, and the picture is taken
        // once.
        if (n == 1) kvui::testing::grabPng(&dlg, "users");
        for (int i : c.unchecked) dlg.list()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        buttonOf(dlg, importdlg::kImport)->click();
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(dlg.result(), c.closed ? kvui::IDOK : 0);
        // Checked below the current installation's Users folder; the base ends in "/" and the keys
        // do not start with one.
        expectFiles(root + "/app/Users/", c.files);
        appPaths() = AppPaths{};
    }
}

// Pictures: the instrument dialog with its lines, and one part-way through a
// search with the progress bar moving.
TEST_F(ImportSettingsTest, Pictures) {
    buildInstallations(file("x"));
    DLGImportSetting dlg;
    dlg.InitDialog();
    search(dlg, file("x"));
    dlg.list()->setCurrentItem(dlg.list()->topLevelItem(2));
    kvui::testing::grabPng(&dlg, "found");

    const std::string root = file("wide");
    // 600 empty folders keep the search running. d0's Gain.idx and d1's lumetra2/machopts give the
    // two lines waited for below.
    for (int i = 0; i < 600; ++i) fs::create_directories(root + "/d" + std::to_string(i));
    put(root + "/d0/Gain.idx", "0.3\n");
    put(root + "/d1/lumetra2/machopts", "");
    dlg.lookIn()->setText(QString::fromStdString(root));
    buttonOf(dlg, importdlg::kSearch)->click();
    // The picture is taken mid-search: the bar is past 20 and both lines are in.
    ASSERT_TRUE(waitFor([&] { return dlg.progress()->value() > 20 && dlg.list()->topLevelItemCount() == 2; }));
    QImage picture;
    kvui::testing::grabPng(&dlg, "searching", &picture);
    EXPECT_FALSE(picture.isNull());
    // A second click is Stop, so the search ends before the dialog is destroyed.
    buttonOf(dlg, importdlg::kSearch)->click();
}
