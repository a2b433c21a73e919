// The automatic and manual updates over a recording detector: the order of
// what reaches the detector, the boxes, the update log and the state left
// behind in each variant.
#include "tools/dspflash/app/tests/FakeDetector.h"

#include "platform/AtomicSave.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace dspflash;
using dspflash_test::FakeDetector;
using dspflash_test::FakeFlasher;

// The update log's header row; each expected row is appended to it in the checks below.
const char* const kHeaderLine =
    "Date, Vireo4  SN , Orbel  SN , DM  SN , DSP  SN , Old  Firmware , New  Firmware ,Message\r\n";

// Records the enable state and memo lines, and hands back a fixed identity whose six values appear
// in each update-log row.
struct View : UpdateView {
    bool enabled = true;
    std::vector<std::string> memoLines;
    void enableControls(bool e) override { enabled = e; }
    void memo(const std::string& l) override { memoLines.push_back(l); }
    UpdateRow identity() override { return {"V4-1", "OR-2", "DM-3", "DSP-4", "12.01F", "13.00A"}; }
};

// Each test gets its own temporary app folder and a fixed wall clock, so every log row is dated
// 03/07/05.
class UpdaterTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        fake.clock->setWallMs(1110204309000LL);  // 7 March 2005
        scoped = std::make_unique<kvui::ScopedSeams>(fake.set());
        // The name gives "13_00A" through the fake's versionFromFileName, the same version the
        // default "ve?" reply reports.
        updater.imageFile = dir() + "/C_13_00A.A00";
    }
    void TearDown() override {
        scoped.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    // Reads the log under the app folder; the result is compared whole, header included.
    std::string updateLog() {
        std::string s;
        kvplat::readFileBounded(file("Logs/UpdateLog.csv"), s);
        return s;
    }
    // The texts of every box the fake UI was asked to show, in the order they appeared.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions()) out.push_back(q.text);
        return out;
    }
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
    FakeDetector det;
    FakeFlasher flasher;
    View view;
    Updater updater{det, flasher, view};
};

TEST_F(UpdaterTest, AutomaticRunInOrder) {
    EXPECT_EQ(updater.RunAutomaticUpdate("KV,HARWICK_BM_USB,0"), "");
    // Identity is saved before anything changes, then "ru" is sent on a fresh connection, then the
    // version is checked between "dn" and "df" on another one, and only then are defaults,
    // identity, rehome and constants restored.
    const std::vector<std::string> want = {
        "open KV,HARWICK_BM_USB,0", "saveSN", "saveSystem", "open KV,HARWICK_BM_USB,0", "ru",
        "open KV,HARWICK_BM_USB,0", "dn", "ve?", "df", "gd", "restoreSN", "rehome", "sc", "mc", "ec", "in"};
    EXPECT_EQ(det.calls, want);
    EXPECT_EQ(flasher.runs, 1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Update Completed."});
    // One row per run: the fixed date, the View's identity and the outcome text followed by a
    // trailing comma.
    EXPECT_EQ(updateLog(), std::string(kHeaderLine) + "03/07/05,V4-1,OR-2,DM-3,DSP-4,12.01F,13.00A,Update Complete.,\r\n");
    // The run leaves the connection closed and the busy flag cleared.
    EXPECT_FALSE(det.opened);
    EXPECT_FALSE(updater.busy);
    // The "ru" reply lines are echoed to the memo after the label line.
    EXPECT_EQ(view.memoLines, (std::vector<std::string>{"Sent ru Reply --> ", "***:0000"}));
}

TEST_F(UpdaterTest, AutomaticRunVariants) {
    struct Case {
        const char* name;
        std::function<void(FakeDetector&, FakeFlasher&, Updater&)> setup;
        int flashes;
        int powerCycleQuestions;
        // nullptr, unlike "", means the last box must start with the save-failure text checked
        // further down.
        const char* lastBox;        // "" none
        const char* row;            // "" no update-log row
        bool throws;
        const char* result;
    } cases[] = {
        {"unchanged version",
         [](FakeDetector& d, FakeFlasher&, Updater&) { d.replies["ve?"] = "12.01F"; }, 1, 2,
         "Unable to reboot the real-time system -- Please contact customer service", "", false,
         "Unable to reboot the real-time system -- Please contact customer service"},
        {"ru answered otherwise", [](FakeDetector& d, FakeFlasher&, Updater&) { d.ruReply = {"?"}; }, 1, 1,
         "Update Completed.", "Update Complete.", false, ""},
        {"*ER: to in", [](FakeDetector& d, FakeFlasher&, Updater&) { d.raiseOn = "in"; }, 1, 0, "", "", true, ""},
        {"rejected pu",
         [](FakeDetector&, FakeFlasher& f, Updater&) { f.error = "Programming Unlock(pu) rejected"; }, 1, 0,
         "Update failed with the following error --> Programming Unlock(pu) rejected\n\n Please cycle power to the "
         "Instrument and shut down the Real-Time System Update program before retrying.",
         "Update Attempted -- Programming Unlock(pu) rejected", false, "Programming Unlock(pu) rejected"},
        {"failed serial-number save", [](FakeDetector& d, FakeFlasher&, Updater&) { d.serialSaveFails = true; }, 0,
         0, nullptr, "Update Attempted -- Saving the instrument's identity failed; nothing was changed.", false,
         kSaveFailedText},
        {"failed system save", [](FakeDetector& d, FakeFlasher&, Updater&) { d.systemSaveFails = true; }, 0, 0,
         nullptr, "Update Attempted -- Saving the instrument's identity failed; nothing was changed.", false,
         kSaveFailedText},
        {"no connection", [](FakeDetector& d, FakeFlasher&, Updater&) { d.opens = false; }, 0, 0, "", "", false,
         "Unable to Open comm port with CS KV,HARWICK_BM_USB,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDetector d;
        FakeFlasher f;
        View v;
        kvui::FakeSeams seams;
        seams.clock->setWallMs(1110204309000LL);
        kvui::ScopedSeams use(seams.set());
        Updater u(d, f, v);
        u.imageFile = dir() + "/C_13_00A.A00";
        // Each case logs to its own folder, so rows from earlier cases never reach this case's
        // log.
        u.logFolder = dir() + "/" + c.name + "/";
        std::filesystem::create_directories(u.logFolder);
        // Runs after the Updater is built, so a case can change the detector, flasher or updater
        // before the run.
        c.setup(d, f, u);
        std::string result;
        if (c.throws) {
            EXPECT_THROW(u.RunAutomaticUpdate("KV,HARWICK_BM_USB,0"), std::exception);
        } else {
            result = u.RunAutomaticUpdate("KV,HARWICK_BM_USB,0");
            EXPECT_EQ(result, c.result);
            EXPECT_FALSE(u.busy);
        }
        EXPECT_EQ(f.runs, c.flashes);
        // When nothing was flashed, neither "ru" nor any identity restore may have reached the
        // detector.
        if (c.flashes == 0) {
            EXPECT_EQ(d.count("ru"), 0);
            EXPECT_EQ(d.count("restoreSN"), 0);
        }
        int cycles = 0;
        std::string last;
        for (const auto& q : seams.ui->questions()) {
            cycles += q.text == kPowerCycleQuestion;
            last = q.text;
        }
        EXPECT_EQ(cycles, c.powerCycleQuestions);
        if (c.lastBox) {
            EXPECT_EQ(last, c.lastBox);
        } else {
            EXPECT_EQ(last.rfind("Update failed with the following error --> Saving", 0), 0u) << last;
        }
        std::string log;
        kvplat::readFileBounded(u.logFolder + "Logs/UpdateLog.csv", log);
        // Tests the first character: an empty row string means the log must be empty or absent.
        if (*c.row)
            EXPECT_EQ(log, std::string(kHeaderLine) + "03/07/05,V4-1,OR-2,DM-3,DSP-4,12.01F,13.00A," + c.row + ",\r\n");
        else
            EXPECT_EQ(log, "");
    }
}

TEST_F(UpdaterTest, SaveDMFollowsTheCheckMark) {
    // With the module save option on, one automatic run saves the module records exactly once.
    updater.options.saveAndRestoreDM = true;
    updater.RunAutomaticUpdate("cs");
    EXPECT_EQ(det.count("saveDM"), 1);
}

TEST_F(UpdaterTest, FirmwareVersionComparison) {
    struct Case {
        const char* reply;
        const char* expected;
        bool match;
    } cases[] = {{"13.00A", "13_00A", true}, {"013.00A", "13_00A", true}, {"13.00a", "013_00A", true},
                 {"13.00.1", "13_00.1", true}, {"12.01F", "13_00A", false}, {"", "", true}};
    for (const auto& c : cases) {
        det.replies["ve?"] = c.reply;
        det.calls.clear();
        EXPECT_EQ(updater.QueryFirmwareVersion(c.expected), c.match) << c.reply << " " << c.expected;
        EXPECT_EQ(det.calls, (std::vector<std::string>{"dn", "ve?", "df"}));
    }
}

TEST_F(UpdaterTest, ImageMatchesInstrument) {
    struct Case {
        const char* image;
        bool vireo4, asking;
        int answer;  // 0: no box expected
        bool result;
    } cases[] = {{"/f/C_13_00A.A00", true, true, 0, true},  {"/f/c_13_00A.A00", true, false, 0, true},
                 {"/f/T_02_00B.A00", false, true, 0, true}, {"/f/C_13_00A.A00", false, false, 0, false},
                 {"/f/C_13_00A.A00", false, true, kvui::IDYES, true},
                 {"/f/C_13_00A.A00", false, true, kvui::IDNO, false}, {"", true, true, 0, false}};
    for (const auto& c : cases) {
        kvui::FakeSeams seams;
        kvui::ScopedSeams use(seams.set());
        if (c.answer) seams.ui->answerMessage(c.answer);
        updater.imageFile = c.image;
        updater.options.updateVireo4 = c.vireo4;
        updater.options.selectedInstrumentType = "Petilux2";
        EXPECT_EQ(updater.CheckImageMatchesInstrument(c.asking), c.result) << c.image;
        auto q = seams.ui->questions();
        // A box is expected only in the cases that queue an answer.
        ASSERT_EQ(q.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(q[0].text, "Update file --> C_13_00A.A00 doesn't match Instrument type --> Petilux2 Use anyway?");
        }
    }
}

TEST_F(UpdaterTest, ManualUpdateAndItsHardwareError) {
    updater.options.updateVireo4 = true;
    // The first manual run uses the session's restore-all and marks a flash as recently done.
    EXPECT_TRUE(updater.StartUpdate());
    EXPECT_EQ(boxes().back(), "Update Completed.");
    EXPECT_EQ(det.count("restoreAll"), 1);
    EXPECT_TRUE(updater.flashRecentlyDone);

    // No reply to "ru": the run ends at once, usable again.
    det.raiseOn = "ru";
    // Because a flash was recently done, the next run asks before flashing again; this YES lets it
    // go on.
    fake.ui->answerMessage(kvui::IDYES);  // the second-flash question
    EXPECT_TRUE(updater.StartUpdate());
    EXPECT_FALSE(updater.busy);
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(boxes().back(), "No reply from the instrument to ru");
    // The hardware error's text also becomes an "Update Attempted" row.
    EXPECT_NE(updateLog().find("Update Attempted -- No reply from the instrument to ru,\r\n"), std::string::npos);

    // The guard was released: a third run starts, and a declined second
    // flash stops before the flash without a row.
    det.raiseOn.clear();
    fake.ui->answerMessage(kvui::IDNO);
    int flashes = flasher.runs;
    std::string before = updateLog();
    // Declining the second flash returns before the flasher runs, and the log is left as it was.
    EXPECT_TRUE(updater.StartUpdate());
    EXPECT_EQ(flasher.runs, flashes);
    EXPECT_EQ(updateLog(), before);
}

TEST_F(UpdaterTest, ManualUpdateWithoutConnection) {
    det.opens = false;
    EXPECT_TRUE(updater.StartUpdate());
    // A failed connection shows one box, runs no flash and re-enables the controls.
    EXPECT_EQ(boxes(), std::vector<std::string>{"Unable to open Communications  to the requested device"});
    EXPECT_EQ(flasher.runs, 0);
    EXPECT_TRUE(view.enabled);
    det.opens = true;
    EXPECT_TRUE(updater.StartUpdate());  // works again on the next press
    EXPECT_EQ(flasher.runs, 1);
}

}  // namespace
