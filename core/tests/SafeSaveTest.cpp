// Saves of every file kind of the core under injected failures and under a
// crash at each of their writes: the previous file must always survive.
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "platform/AtomicSave.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kvplat::SaveStep;
using LumMonConfig::CPR;

namespace {

// A 2-by-3 plate with one FAM dye whose first well is a sample labelled "s1"; only the plate name
// changes between the plate kind's two versions.
PlateSet plate(const char* name)
{
    PlateSet p;
    p.setSize(2, 3);
    p.setPlateName(name);
    DyeWellTable* fam = p.addDye("FAM");
    fam->at(0).contents = DyeWell::Sample;
    fam->at(0).label = "s1";
    return p;
}

// A reading with every colour-by-well value set to v. resize takes wells first and then colours,
// while setValue takes the colour first.
CPR constantRead(int32_t colours, int32_t wells, float v)
{
    CPR read;
    read.resize(wells, colours);
    for (int32_t c = 0; c < colours; ++c)
        for (int32_t w = 0; w < wells; ++w)
            read.setValue(c, w, v);
    return read;
}

// A 2-by-4 FAM calibration for a white plate with `readings` readings of constant value v. Reading
// i passes 40 + 10*i, so three readings pass 40, 50 and 60.
DyeCalibration calibration(int readings, float v)
{
    DyeCalibration cal;
    cal.setSize(2, 4);
    cal.setDye("FAM");
    cal.setPlate("white");
    cal.setNotes("by hand");
    for (int i = 0; i < readings; ++i)
        cal.addReading(true, 40 + 10 * i, false, constantRead(2, 4, v));
    return cal;
}

// One file kind: a save of version 1 or 2 of its content, and a load that
// tells whether the file is whole.
struct Kind {
    const char* name;
    std::function<bool(const std::string& path, int version)> save;
    std::function<bool(const std::string& path)> load;
};

// Six kinds, in the order that the killed-save test indexes with Range(0, 6). In each kind,
// version 2 differs from version 1 in a volume, a name, a reading count or a value, so old and new
// bytes can be told apart.
std::vector<Kind> kinds()
{
    return {
        {"protocol",
         [](const std::string& p, int v) {
             CProtocol prot;
             prot.setVolume(v * 10);
             return prot.saveFile(p.c_str()) == 0;
         },
         [](const std::string& p) {
             CProtocol prot;
             return prot.loadFile(p.c_str()) == 0;
         }},
        {"option map",
         [](const std::string& p, int v) {
             OptionMap m;
             m.setInt("Version", v);
             m.setString("Name", v == 1 ? "first" : "second, longer");
             return m.saveFile(p.c_str()) == 0;
         },
         [](const std::string& p) {
             OptionMap m;
             int32_t v = 0;
             // The load must also find a positive Version key, which both saved versions (1 and 2)
             // have.
             return m.loadFile(p.c_str(), true) == 0 && m.getInt("Version", v) && v > 0;
         }},
        {"plate",
         [](const std::string& p, int v) {
             return plate(v == 1 ? "one" : "two").saveFile(p.c_str()) == 0;
         },
         [](const std::string& p) {
             PlateSet back;
             return back.loadFile(p.c_str()) == 0;
         }},
        {"master file",
         [](const std::string& p, int v) {
             CRunConfig rc;
             rc.protocol().setVolume(v * 10);
             rc.plate() = plate("master");
             return rc.saveFile(p.c_str()) == 0;
         },
         [](const std::string& p) {
             CRunConfig rc;
             // The master file is read back through loadPath.
             return rc.loadPath(p.c_str()) == 0;
         }},
        {"calibration",
         [](const std::string& p, int v) { return calibration(v == 1 ? 3 : 2, float(v)).saveFile(p.c_str(), nullptr) == 0; },
         [](const std::string& p) {
             DyeCalibration cal;
             // Saved and loaded with no prefix (nullptr); version 1 has three readings and version
             // 2 has two.
             return cal.loadFile(p.c_str(), nullptr, true) == 0;
         }},
        {"plate-read file",
         [](const std::string& p, int v) { return constantRead(2, 4, float(v)).writeFile(p.c_str(), "read") == 0; },
         [](const std::string& p) {
             CPR read;
             return read.readFile(p.c_str(), "read") == 0;
         }},
    };
}

class SafeSave : public kvtest::TempDirTest {
protected:
    void TearDown() override
    {
        // Clears any hook left behind when an assertion ends a test inside its loop, so the next
        // test saves without faults.
        kvplat::setSaveFaultHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }
};

TEST_F(SafeSave, EveryFailureKeepsThePreviousFile)
{
    struct Fault {
        const char* name;
        SaveStep step;
        // Only Write uses count; any other faulted step fails every time it is reached.
        int count;  // for Write: which write fails
        int err;
    };
    // The two Write faults fail the first write (EIO) and the second (ENOSPC). The others fail
    // flush, fsync, rename and creation of the temporary file.
    const Fault faults[] = {
        {"first write", SaveStep::Write, 1, EIO},  {"full disk", SaveStep::Write, 2, ENOSPC},
        {"flush", SaveStep::Flush, 0, ENOSPC},     {"fsync", SaveStep::Fsync, 0, EIO},
        {"rename", SaveStep::Rename, 0, EXDEV},    {"temporary file", SaveStep::Create, 0, ENOSPC},
    };
    for (const Kind& kind : kinds()) {
        for (const Fault& fault : faults) {
            // One path per kind, reused by every fault; each round first saves version 1 to it
            // again.
            const std::string path = file(std::string(kind.name) + ".old");
            ASSERT_TRUE(kind.save(path, 1)) << kind.name;
            const std::string before = kvtest::readFile(path);
            int writes = 0;
            // The hook returns 0 to let a step go on and an errno value to make it fail. writes
            // counts only Write steps, so with count 2 the first write passes and the second gets
            // ENOSPC.
            kvplat::setSaveFaultHook([&](SaveStep step, int) {
                if (step != fault.step) return 0;
                if (step == SaveStep::Write && ++writes != fault.count) return 0;
                return fault.err;
            });
            EXPECT_FALSE(kind.save(path, 2)) << kind.name << " / " << fault.name << ": failure reported";
            // Removed before the checks, so the read-back and load run without faults.
            kvplat::setSaveFaultHook(nullptr);
            // The file must match, byte for byte, the version 1 read before the failed save.
            EXPECT_EQ(kvtest::readFile(path), before) << kind.name << " / " << fault.name;
            EXPECT_TRUE(kind.load(path)) << kind.name << " / " << fault.name;
        }
    }
}

// The child saves version 2 over version 1 and is killed with -9 at its
// n-th write; the file is then exactly version 1 or version 2.
// One test per file kind, so they run side by side.
class SafeSaveKilled : public SafeSave, public ::testing::WithParamInterface<int> {};

// For each kind, a child is killed at write 1, 2, 3 and so on, until a child's save has fewer
// writes than killAt and exits normally.
TEST_P(SafeSaveKilled, AtAnyWriteLeavesTheOldOrTheNewFile)
{
    {
        // The parameter, 0 to 5, picks one entry of kinds().
        const Kind kind = kinds()[size_t(GetParam())];
        const std::string path = file(std::string(kind.name) + ".k");
        const std::string fresh = file(std::string(kind.name) + ".new");
        // A clean save of version 2 to another path gives the exact bytes a finished save must
        // leave.
        ASSERT_TRUE(kind.save(fresh, 2));
        const std::string newBytes = kvtest::readFile(fresh);
        bool finished = false;
        int sawOld = 0;
        // At most 399 kill points; the loop stops at the first round where the child was not
        // killed.
        for (int killAt = 1; killAt < 400 && !finished; ++killAt) {
            // Version 1 is saved again each round, since the previous round may have left version
            // 2.
            ASSERT_TRUE(kind.save(path, 1));
            const std::string oldBytes = kvtest::readFile(path);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            // The child's hook never fails a step; it only raises SIGKILL at the killAt-th write.
            // _exit leaves without running the test framework's exit handling in the child.
            if (pid == 0) {
                int writes = 0;
                kvplat::setSaveFaultHook([&](SaveStep step, int) {
                    if (step == SaveStep::Write && ++writes == killAt)
                        raise(SIGKILL);
                    return 0;
                });
                _exit(kind.save(path, 2) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            // false means the child was killed by the signal; true means its save ran to its end.
            finished = WIFEXITED(status);
            if (finished) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << kind.name;
            }
            const std::string now = kvtest::readFile(path);
            EXPECT_TRUE(now == oldBytes || now == newBytes) << kind.name << ": killed at write " << killAt;
            sawOld += now == oldBytes;
            EXPECT_TRUE(kind.load(path)) << kind.name << ": killed at write " << killAt;
        }
        EXPECT_TRUE(finished) << kind.name;
        EXPECT_GE(sawOld, 1) << kind.name;  // the kill did land inside the save
    }
}

// The range end is exclusive: parameters 0 to 5, one per kind.
INSTANTIATE_TEST_SUITE_P(EveryKind, SafeSaveKilled, ::testing::Range(0, 6));

TEST_F(SafeSave, CalibrationSavedOverAnotherKeepsOnlyItsOwnReadings)
{
    const std::string path = file("FAM_white");
    ASSERT_EQ(calibration(3, 1.0f).saveFile(path.c_str(), nullptr), 0);
    // Saving two readings over three must leave two, so no reading of the older file remains.
    ASSERT_EQ(calibration(2, 2.0f).saveFile(path.c_str(), nullptr), 0);
    DyeCalibration back;
    ASSERT_EQ(back.loadFile(path.c_str(), nullptr, true), 0);
    EXPECT_EQ(back.readings().size(), 2u);

    // The same under a prefix inside a bigger container.
    ASSERT_EQ(calibration(3, 1.0f).saveFile(path.c_str(), "dye0:"), 0);
    // The same under the prefix "dye0:", which the load must be given as well.
    ASSERT_EQ(calibration(2, 2.0f).saveFile(path.c_str(), "dye0:"), 0);
    DyeCalibration inner;
    ASSERT_EQ(inner.loadFile(path.c_str(), "dye0:", true), 0);
    EXPECT_EQ(inner.readings().size(), 2u);
}

TEST_F(SafeSave, ReadOnlyFilesLoad)
{
    const std::string cal = file("FAM_white");
    const std::string read = file("r.read");
    ASSERT_EQ(calibration(2, 1.0f).saveFile(cal.c_str(), nullptr), 0);
    ASSERT_EQ(constantRead(2, 4, 1.0f).writeFile(read.c_str(), "read"), 0);
    // Both files are made read-only; the loads below must succeed without write access.
    ASSERT_EQ(chmod(cal.c_str(), 0444), 0);
    ASSERT_EQ(chmod(read.c_str(), 0444), 0);
    // (Run as root, any file opens for writing; as a user, a read-write
    // open of these files fails.)
    DyeCalibration back;
    EXPECT_EQ(back.loadFile(cal.c_str(), nullptr, true), 0);
    CPR r;
    EXPECT_EQ(r.readFile(read.c_str(), "read"), 0);
}

}  // namespace
