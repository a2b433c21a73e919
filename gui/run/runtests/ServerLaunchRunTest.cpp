// The server's start against a run directory lock held by another process.
#include "gui/run/ServerLaunch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/RIP.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

namespace {

class ServerLaunchRunTest : public kvtest::TempDirTest {};

TEST_F(ServerLaunchRunTest, ALockHeldTwoSecondsByAnotherProcessStartsNothing) {
    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    ::mkdir(file("instrument").c_str(), 0700);
    ::mkdir(file("instrument/F1").c_str(), 0700);
    kvtest::writeFile(file("instrument/F1/benchrun"), "#!/bin/false\n");
    ::chmod(file("instrument/F1/benchrun").c_str(), 0700);
    ::mkdir(file("rip").c_str(), 0700);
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

}  // namespace
