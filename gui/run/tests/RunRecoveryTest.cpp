// A run directory left by a run whose LM went away: made into its data file
// when the server is gone, kept as the newest backup when it cannot be; a
// live server's run offered for watching; the Reattach rule.
#include "gui/run/RunRecovery.h"
#include "gui/run/tests/RecoveryRunKit.h"

#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/WorkFolders.h"
#include "platform/Process.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// Returns true whenever stat succeeds, so it works for files and directories alike.
bool present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class RunRecoveryTest : public kvui::testing::OffscreenTest {
protected:
    // The slot table is reset before the app folder and run are set up, so loadSlotRun fills a
    // fresh slot. The RIP directory exists before its path is stored in the slot.
    void SetUp() override {
        OffscreenTest::SetUp();
        theSlotTable().reset();
        recoverytest::useAppFolder(file("app"));
        rip = file("unit/RIP");
        std::filesystem::create_directories(rip);
        std::filesystem::create_directories(file("out"));
        recoverytest::loadSlotRun(rip);
    }
    void TearDown() override {
        // Only the live-server test sets server above zero. Its process is killed and waited for
        // for up to 10 s, so it does not outlive the test.
        if (server > 0) {
            ::kill(server, SIGKILL);
            kvplat::waitProcess(server, 10000, nullptr);
        }
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }
    // Keeps only the Message-kind questions the fake UI was asked, in the order they were asked.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    // Both flags start true. If RecoverRunDirectory leaves one unset, it still reads true and
    // fails the EXPECT_FALSE checks.
    struct Outcome {
        bool attached = true, made = true;
        std::string path;
    };
    Outcome recover() {
        Outcome o;
        RecoverRunDirectory(&o.attached, &o.made, &o.path);
        return o;
    }

    std::string rip;
    pid_t server = -1;
};

TEST_F(RunRecoveryTest, AFinishedRunBecomesItsDataFile) {
    const std::string target = file("out/run7.tad");
    // The final path names where the data file must go. Saving the data document into the RIP
    // directory gives recovery something it can build that file from.
    WriteFinalPath(rip, target);
    ASSERT_TRUE(FTsaveFile(DocData, rip + "/", "run7.tad", nullptr, false, false));
    const Outcome o = recover();
    EXPECT_FALSE(o.attached);
    EXPECT_TRUE(o.made);
    EXPECT_EQ(o.path, target);
    EXPECT_TRUE(present(target));
    EXPECT_FALSE(present(rip));
    // After the data file is made, the RIP directory goes into the backups beside it as buRIP01
    // rather than being left in place.
    EXPECT_TRUE(present(file("unit/buRIP01")));
    // The streamed front() is evaluated only when the check fails, which means the list is
    // non-empty.
    EXPECT_TRUE(messages().empty()) << messages().front();
}

// The mend: a run directory that cannot be made into a data file is kept as
// the newest backup, not deleted.
TEST_F(RunRecoveryTest, ARunDirectoryThatCannotBeMadeIntoADataFileIsKept) {
    // Only a raw read file is written here and no data document, so the directory cannot be made
    // into run8.tad.
    WriteFinalPath(rip, file("out/run8.tad"));
    kvtest::writeFile(rip + "/read1", "the run's only copy");
    const Outcome o = recover();
    EXPECT_FALSE(o.attached);
    EXPECT_FALSE(o.made);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "The RIP directory appears to have been corrupted.\nPlease save a copy before clicking "
                                 "OK if you want to keep it.");
    EXPECT_FALSE(present(rip));
    EXPECT_EQ(kvtest::readFile(file("unit/buRIP01/read1")), "the run's only copy");
}

TEST_F(RunRecoveryTest, NothingToRecover) {
    {
        SCOPED_TRACE("a manual-mode directory");
        // A directory marked manualmode is not a run's, so recovery does nothing and leaves the
        // mark where it is.
        RIP(rip).mark("manualmode");
        const Outcome o = recover();
        EXPECT_FALSE(o.attached || o.made);
        EXPECT_TRUE(present(rip + "/manualmode"));
    }
    {
        SCOPED_TRACE("no run directory");
        std::filesystem::remove_all(rip);
        const Outcome o = recover();
        EXPECT_FALSE(o.attached || o.made);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(RunRecoveryTest, ALiveServerIsOfferedAndTheReattachRule) {
    const std::string stand = file("benchrun");
    // The copy of sleep is named like the slot's server, "benchrun", and is also given that name
    // as argv[0].
    std::filesystem::copy_file("/bin/sleep", stand);
    ::chmod(stand.c_str(), 0700);
    server = kvplat::spawnProcess(stand, {"benchrun", "120"}, kvplat::SpawnOptions{});
    ASSERT_GT(server, 0);
    RIP(rip).putAtomic(RIP::kServerPidKey, std::to_string(server));
    ASSERT_TRUE(kvui::testing::waitFor([] { return curSlot().rip.isServerAlive(); }));
    EXPECT_TRUE(RunIsWithoutWatcher());
    // The live server alone does not allow reattaching; the begun mark is also needed. A
    // manualmode mark takes that away again, as the last check shows.
    EXPECT_FALSE(CanReattachToRun()) << "not begun";
    RIP(rip).mark("begun");
    EXPECT_TRUE(CanReattachToRun());
    // Answering No to the offer to monitor makes recovery attach to nothing and leave the running
    // run's directory in place.
    fake.ui->answerMessage(kvui::IDNO, "There appears to be a run*");
    const Outcome o = recover();
    EXPECT_FALSE(o.attached);
    EXPECT_FALSE(o.made);
    EXPECT_EQ(messages().back(), "There appears to be a run with no copy of Lumetra Monitor watching it.\nWould you "
                                 "like to monitor this run?");
    EXPECT_TRUE(present(rip)) << "the running run is left alone";
    RIP(rip).mark("manualmode");
    EXPECT_FALSE(CanReattachToRun()) << "a manual-mode server";
}

}  // namespace
