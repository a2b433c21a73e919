// A data file saved over an older one: a failure at any step, or a crash
// at any write, leaves the older file whole.
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "platform/AtomicSave.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using kvplat::SaveStep;
using kvrunkit::SyntheticRun;
using kvrunkit::SyntheticRunSpec;

namespace {

class DataFileSave : public kvtest::TempDirTest {
protected:
    void TearDown() override
    {
        kvplat::setSaveFaultHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }

    // A processed run of `cycles` reads.
    static void make(CRun& run, int cycles)
    {
        SyntheticRunSpec spec;
        spec.cycles = cycles;
        SyntheticRun(spec).fill(run);
        run.rebuild();
        run.reanalyze();
    }
    static bool save(const std::string& path, int cycles)
    {
        CRun run;
        make(run, cycles);
        return run.saveFile(path.c_str()) == 0;
    }
    static bool loads(const std::string& path)
    {
        CRun run;
        return run.loadFile(path.c_str()) == 0;
    }
};

TEST_F(DataFileSave, EveryFailureKeepsThePreviousFile)
{
    struct Fault {
        SaveStep step;
        int count;
        int err;
    };
    const Fault faults[] = {{SaveStep::Write, 1, EIO},   {SaveStep::Write, 5, ENOSPC}, {SaveStep::Flush, 0, ENOSPC},
                            {SaveStep::Fsync, 0, EIO},   {SaveStep::Rename, 0, EXDEV}, {SaveStep::Create, 0, ENOSPC}};
    const std::string path = file("run.tad");
    ASSERT_TRUE(save(path, 3));
    const std::string before = kvtest::readFile(path);
    for (const Fault& fault : faults) {
        int writes = 0;
        kvplat::setSaveFaultHook([&](SaveStep step, int) {
            if (step != fault.step || (step == SaveStep::Write && ++writes != fault.count))
                return 0;
            return fault.err;
        });
        EXPECT_FALSE(save(path, 5)) << int(fault.step);
        kvplat::setSaveFaultHook(nullptr);
        EXPECT_EQ(kvtest::readFile(path), before) << int(fault.step);
        EXPECT_TRUE(loads(path)) << int(fault.step);
    }
}

TEST_F(DataFileSave, KilledAtAnyWriteLeavesTheOldOrTheNewFile)
{
    const std::string path = file("k.tad");
    ASSERT_TRUE(save(file("new.tad"), 5));
    const std::string newBytes = kvtest::readFile(file("new.tad"));
    ASSERT_TRUE(save(path, 3));
    const std::string oldBytes = kvtest::readFile(path);
    // Processed once here; each child only saves it.
    CRun run;
    make(run, 5);
    // How many writes a save makes; the kills are spread over all of them
    // (every write of every file kind is covered by the core's save table;
    // a data file's save has too many for a fork at each under the
    // sanitizers), the first and the last included.
    int total = 0;
    kvplat::setSaveFaultHook([&](SaveStep step, int) {
        total += step == SaveStep::Write;
        return 0;
    });
    ASSERT_TRUE(run.saveFile(file("count.tad").c_str()) == 0);
    kvplat::setSaveFaultHook(nullptr);
    ASSERT_GT(total, 2);
    const int stride = std::max(1, total / 10);
    bool finished = false;
    for (int killAt = 1; !finished; killAt = killAt == total ? total + 1 : std::min(total, killAt + stride)) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int writes = 0;
            kvplat::setSaveFaultHook([&](SaveStep step, int) {
                if (step == SaveStep::Write && ++writes == killAt)
                    raise(SIGKILL);
                return 0;
            });
            _exit(run.saveFile(path.c_str()) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        finished = WIFEXITED(status);
        const std::string now = kvtest::readFile(path);
        ASSERT_TRUE(now == oldBytes || now == newBytes) << "killed at write " << killAt;
        if (!finished) {
            EXPECT_EQ(now, oldBytes) << "killed at write " << killAt;
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(kvtest::readFile(path), newBytes);
    EXPECT_TRUE(loads(path));
}

}  // namespace
