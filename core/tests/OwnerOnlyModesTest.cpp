// Run and user data is created for its owner only, whatever the umask lets
// through: nobody else on the machine reads a run's marks and values, the
// containers (data, plate, calibration files) or the option and protocol
// files.
#include "communication/utilities/OSUtils.h"
#include "core/CProtocol.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

class OwnerOnlyModes : public kvtest::TempDirTest {
protected:
    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        oldMask_ = ::umask(022);  // the usual one: 0644 files and 0755 folders
    }
    void TearDown() override
    {
        ::umask(oldMask_);
        kvtest::TempDirTest::TearDown();
    }
    mode_t oldMask_ = 0;
};

TEST_F(OwnerOnlyModes, RunAndUserDataIsTheOwnersOnly)
{
    const std::string run = file("RIP");
    ASSERT_EQ(makeDirectory(run.c_str()), 0);
    RIP rip(run);
    const struct {
        const char* what;
        std::string path;
        std::function<bool(const std::string&)> make;
        mode_t mode;
    } cases[] = {
        {"run folder", run, [](const std::string&) { return true; }, 0700},
        {"mark", run + "/ready", [&](const std::string&) { return rip.mark("ready") == 0; }, 0600},
        {"progress", run + "/progress", [&](const std::string&) { return rip.addProgress("progress", 3) == 3; }, 0600},
        {"attached list", run + "/attachedpids", [&](const std::string&) { return rip.attach() == 0; }, 0600},
        {"container", file("run.dat"),
         [](const std::string& p) {
             CzvkFile f;
             return f.open(p.c_str(), 18) && f.writeEntry("a", "x", 1, true) && f.close();
         },
         0600},
        {"option file", file("options.ini"),
         [](const std::string& p) {
             OptionMap m;
             m.setInt("nwells", 96);
             return m.saveFile(p.c_str()) == 0;
         },
         0600},
        {"protocol", file("run.prot"), [](const std::string& p) { return CProtocol().saveFile(p.c_str()) == 0; }, 0600},
        {"plate", file("run.plt"),
         [](const std::string& p) {
             PlateSet plate;  // a plate has a size to be saved
             plate.setSize(1, 1);
             return plate.saveFile(p.c_str()) == 0;
         },
         0600},
        {"made path", file("made/deeper/file.txt"),
         [](const std::string& p) {
             FILE* f = OSUTMakePath(p.c_str());
             if (f) std::fclose(f);
             return f != nullptr;
         },
         0600},
        {"made path's folder", file("made/deeper"), [](const std::string&) { return true; }, 0700},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.make(c.path)) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.what << ": " << std::oct << (st.st_mode & 0777);
    }
    rip.detach();
}

}  // namespace
