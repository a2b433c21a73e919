// The terminal start: the settings file holds the service application's
// connection string, or the default when its key is missing; the terminal
// is started with "Auto".
#include "tools/dspflash/app/Terminal.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Points KV_APP_DIR at the test's temporary folder and installs the fake seams for the whole test.
class TerminalTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        scoped = std::make_unique<kvui::ScopedSeams>(fake.set());
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the seams first, then the environment variable, then the
        // folder.
        scoped.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    std::string read(const std::string& p) {
        std::string s;
        kvplat::readFileBounded(p, s);
        return s;
    }
    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> scoped;
};

TEST_F(TerminalTest, SettingsFileAndStart) {
    const std::string folder = dir() + "/";
    // With no terminal program in the folder, runTerminal returns this text rather than starting
    // anything.
    EXPECT_EQ(dspflash::runTerminal(folder), "Kv Terminal Program Not Installed.");
    ASSERT_TRUE(kvplat::saveFile(folder + "wiretalk", "stub"));
    // Queues the result for the next program start the fake is asked for.
    fake.ui->answerStart(0);
    EXPECT_EQ(dspflash::runTerminal(folder), "");
    // Without the registry value, the settings file gets the default connection string ending in
    // ",0", with a CR LF line end.
    EXPECT_EQ(read(folder + "KV Terminal Settings.ini"), "KV,HARWICK_BM_USB,0\r\n");
    kvplat::RegKey k;
    ASSERT_TRUE(k.create("HKEY_LOCAL_MACHINE\\Software\\KV Research\\Vireo4ServiceApp\\Communications"));
    ASSERT_TRUE(k.writeString("Vireo4ConnectionString", "KV,HARWICK_BM_USB,4"));
    // Once the value exists, the next run copies it into the settings file as written.
    fake.ui->answerStart(0);
    EXPECT_EQ(dspflash::runTerminal(folder), "");
    EXPECT_EQ(read(folder + "KV Terminal Settings.ini"), "KV,HARWICK_BM_USB,4\r\n");
    auto starts = fake.ui->starts();
    ASSERT_EQ(starts.size(), 2u);
    // Both runs started the program, and the second was passed "Auto" as its only argument.
    EXPECT_EQ(starts[1].argv, (std::vector<std::string>{folder + "wiretalk", "Auto"}));

    // The install record's terminal wins; a record whose name is a path is refused.
    kvplat::RegKey rec;
    // An install record whose APP_NAME climbs out with "../" is not used, so the terminal in the
    // given folder still runs.
    ASSERT_TRUE(rec.create("HKEY_LOCAL_MACHINE\\Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE"));
    rec.writeString("APP_TYPE", "IT");
    rec.writeString("APP_PATH", dir() + "/term");
    rec.writeString("APP_NAME", "../wiretalk");
    fake.ui->answerStart(0);
    EXPECT_EQ(dspflash::runTerminal(folder), "");
    EXPECT_EQ(fake.ui->starts().back().program, folder + "wiretalk");
    std::filesystem::create_directories(dir() + "/term");
    ASSERT_TRUE(kvplat::saveFile(dir() + "/term/wiretalk", "stub"));
    // With a plain name and the program present under APP_PATH, the record's program is started
    // and its settings file is written beside it.
    rec.writeString("APP_NAME", "wiretalk");
    fake.ui->answerStart(0);
    EXPECT_EQ(dspflash::runTerminal(folder), "");
    EXPECT_EQ(fake.ui->starts().back().program, dir() + "/term/wiretalk");
    EXPECT_EQ(read(dir() + "/term/KV Terminal Settings.ini"), "KV,HARWICK_BM_USB,4\r\n");
}

}  // namespace
