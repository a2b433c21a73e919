// The server's start against a run directory lock held by another process,
// and over a process id file that a server left behind.
#include "gui/run/ServerLaunch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

namespace {

class ServerLaunchRunTest : public kvtest::TempDirTest {
protected:
    // A family folder "instrument/F1" whose server program is a script that
    // fails, and an empty run directory "rip".
    void makeFamilyAndRunDirectory() {
        ::mkdir(file("instrument").c_str(), 0700);
        ::mkdir(file("instrument/F1").c_str(), 0700);
        kvtest::writeFile(file("instrument/F1/benchrun"), "#!/bin/false\n");
        ::chmod(file("instrument/F1/benchrun").c_str(), 0700);
        ::mkdir(file("rip").c_str(), 0700);
    }
};

TEST_F(ServerLaunchRunTest, ALockHeldTwoSecondsByAnotherProcessStartsNothing) {
    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    makeFamilyAndRunDirectory();
    const pid_t holder = kvplat::spawnProcess(KV_RIPHELPER_PATH, {"kvriphelper", "hold", file("rip"), "2"});
    ASSERT_GT(holder, 0);
    RIP probe(file("rip"));
    ASSERT_TRUE(probe.waitForMark("lock_held", 5, 10, true));

    RIP rip(file("rip"));
    ServerTarget target{&rip, file("instrument/F1/opts"), "K1", dir()};
    EXPECT_FALSE(StartServer(target, "<manual>"));
    EXPECT_TRUE(fake.ui->starts().empty());
    EXPECT_FALSE(rip.isLocked());

    int status = 0;
    ASSERT_TRUE(kvplat::waitProcess(holder, 10000, &status));
    EXPECT_TRUE(StartServer(target, "<manual>")) << "once the holder let go";
    EXPECT_EQ(fake.ui->starts().size(), 1u);
}

// A "PID" that names no live server (one killed or crashed before it could
// remove it) would make the waits on the new server end at their first poll,
// until the new one writes its own: StartServer removes it. One that names a
// running server stays.
TEST_F(ServerLaunchRunTest, AProcessIdFileOfNoLiveServerIsRemovedBeforeTheStart) {
    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    makeFamilyAndRunDirectory();

    // A process that has ended and been waited for.
    const pid_t ended = kvplat::spawnProcess("/bin/true", {"true"});
    ASSERT_GT(ended, 0);
    ASSERT_TRUE(kvplat::waitProcess(ended, 10000, nullptr));
    // A running program whose image is named as the server: a copy of sleep
    // called "benchrun".
    ::mkdir(file("live").c_str(), 0700);
    std::string sleepImage;
    ASSERT_TRUE(kvplat::readFileBounded("/bin/sleep", sleepImage));
    kvtest::writeFile(file("live/benchrun"), sleepImage);
    ::chmod(file("live/benchrun").c_str(), 0700);
    const pid_t live = kvplat::spawnProcess(file("live/benchrun"), {"benchrun", "60"});
    ASSERT_GT(live, 0);
    // Running the copy once exec has replaced the spawning image.
    bool running = false;
    for (int i = 0; i < 1000 && !running; ++i) {
        running = kvplat::processImagePath(live) == file("live/benchrun");
        if (!running) ::usleep(10000);
    }
    ASSERT_TRUE(running);

    struct Row {
        const char* name;
        int pid;
        bool stays;
    };
    const Row rows[] = {
        {"a server that has ended: removed", static_cast<int>(ended), false},
        {"a process id now of another program (this one): removed", static_cast<int>(::getpid()), false},
        {"a running server: left", static_cast<int>(live), true},
    };
    RIP rip(file("rip"));
    ServerTarget target{&rip, file("instrument/F1/opts"), "K1", dir()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(kvplat::saveFile(rip.keyPath("PID"), std::to_string(row.pid)));
        const size_t before = fake.ui->starts().size();
        EXPECT_TRUE(StartServer(target, "<manual>"));
        EXPECT_EQ(fake.ui->starts().size(), before + 1);
        EXPECT_EQ(rip.isSet("PID"), row.stays);
        EXPECT_EQ(rip.getServerPid(), row.stays ? row.pid : 0);
    }

    // Without the lock nothing is started, and nothing is removed either.
    ASSERT_TRUE(kvplat::saveFile(rip.keyPath("PID"), std::to_string(ended)));
    RIP holder(file("rip"));
    ASSERT_EQ(holder.lock(0.5f), 0);
    EXPECT_FALSE(StartServer(target, "<manual>"));
    EXPECT_EQ(rip.getServerPid(), static_cast<int32_t>(ended));
    EXPECT_EQ(holder.unlock(), 0);

    kvplat::killProcess(live, SIGKILL);
    EXPECT_TRUE(kvplat::waitProcess(live, 10000, nullptr));
}

}  // namespace
