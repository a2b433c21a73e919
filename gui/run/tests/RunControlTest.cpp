// LM's links of the status monitor to the shell.
#include "gui/run/RunWiring.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "platform/AppFiles.h"
#include "testkit/TempDir.h"

namespace {

// The fixture supplies a temporary directory; dir() is its root and file() names paths beneath it.
class RunControlTest : public kvtest::TempDirTest {};

TEST_F(RunControlTest, ShellLinksNameTheSlotsInstrumentAndWriteTheFirstStartMarker) {
    // appPaths() is process-wide, so it is saved here and restored at the end for the tests that
    // follow.
    AppPaths saved = appPaths();
    appPaths().appFolder = dir();
    appPaths().unitOptionFile = dir() + "/instrument/vireo4/opts";
    appPaths().unitName = "K7";
    appPaths().unitFolder = dir() + "/instrument/vireo4/K7";
    ::mkdir(file("data").c_str(), 0700);
    curSlot().rip.path() = file("RIP");
    const StatusHostLinks links = ShellStatusLinks();
    EXPECT_EQ(links.ripPath(), file("RIP"));
    EXPECT_EQ(links.unitOptionFile(), dir() + "/instrument/vireo4/opts");
    EXPECT_EQ(links.unitName(), "K7");
    EXPECT_EQ(links.unitFolder(), dir() + "/instrument/vireo4/K7");
    // The test creates no main frame, so windowsReady must report false.
    EXPECT_FALSE(links.windowsReady()) << "no main frame";
    const std::string marker = file(std::string("data/") + kvplat::kFirstStartMarker);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    links.clearFirstStart();
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
    // This puts back the slot's default run path, as the other run tests do.
    curSlot().rip.path() = "./RIP";
    appPaths() = saved;
}

}  // namespace
