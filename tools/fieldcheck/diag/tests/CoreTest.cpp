// The window-free pieces of the diagnostics window: the PMT index of a
// reference voltage, the index table file, the gain file and the LED-current
// patterns.
#include "tools/fieldcheck/diag/core/GainFile.h"
#include "tools/fieldcheck/diag/core/LedPatterns.h"
#include "tools/fieldcheck/diag/core/PmtIndex.h"

#include "platform/AtomicSave.h"
#include "platform/Settings.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace fieldcheck;

namespace {

// Worked case, 0.6 V: 133.35 / 0.6 = 222.25, then (222.25 - 127) / 2 = 47.6, which rounds to 48.
// Next, 48 - 48 x 8 / 127 = 44.98, which rounds to 45. For 0.3 V the same steps give 159 and then
// 149.
TEST(PmtIndex, IndexOfSliderVoltage) {
    struct Case {
        float volts;
        int index;
    };
    // The table of the old board's index, plus 0 V (and below) giving 127
    // and 0.3 V giving 149 (not limited; the caller falls back to 44).
    const Case cases[] = {{0.35f, 119}, {0.4f, 97}, {0.5f, 66}, {0.6f, 45}, {0.7f, 30}, {0.8f, 19},
                          {0.9f, 10},   {1.0f, 3},  {0.0f, 127}, {-0.2f, 127}, {0.3f, 149}};
    for (const Case& c : cases)
        EXPECT_EQ(SetIndexFromSlider(c.volts), c.index) << c.volts;
}

TEST(PmtIndex, IndexFileHas127LinesHandingTheVoltageOn) {
    std::vector<std::pair<int, float>> calls;
    // Records each index with the voltage it was handed. Index 3 returns without writing, so its
    // line shows the 0.02 left by index 2.
    auto apply = [&](int index, float& v) {
        calls.push_back({index, v});
        if (index == 3)
            return;  // a failed call leaves the voltage as it was
        v = index / 100.0f;
    };
    auto six = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f", v);
        return std::string(b);
    };
    std::string text = indexFileText(apply, six);
    ASSERT_EQ(calls.size(), 127u);
    // The first call gets 0, the starting voltage, since nothing has been read back yet.
    EXPECT_EQ(calls[0], std::make_pair(1, 0.0f));
    EXPECT_EQ(calls[1], std::make_pair(2, 0.01f));  // the previous read-back is passed on
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 127u);
    // Fourteen characters: leading space, index, space, tab, eight characters of value, CR LF.
    EXPECT_EQ(text.substr(0, 14), " 1 \t0.010000\r\n");
    EXPECT_NE(text.find(" 3 \t0.020000\r\n"), std::string::npos);  // kept after the failure
    // The last line is 16 characters, for the three-digit index 127 at 1.27 V.
    EXPECT_EQ(text.substr(text.size() - 16), " 127 \t1.270000\r\n");
    // Indices start at 1, so no line is written for index 0.
    EXPECT_EQ(text.find(" 0 \t"), std::string::npos);
}

TEST(LedPatterns, LadderAndInterlacedOver96And48Wells) {
    for (int wells : {96, 48}) {
        for (float maxI : {51.0f, 40.0f}) {
            LedColumn ladder;
            // The -1 fill shows which entries a pattern leaves alone above the well count.
            ladder.fill(-1.0f);
            ladderPattern(ladder, wells, maxI);
            LedColumn inter;
            inter.fill(-1.0f);
            interlacedPattern(inter, wells, maxI);
            for (int n = 0; n <= 97; ++n) {
                SCOPED_TRACE(::testing::Message() << wells << " wells, max " << maxI << ", entry " << n);
                float want;
                // The ladder holds 0 at entries 0, 1 and 72, and DAC code n + 80 scaled by maxI /
                // 255 elsewhere. The interlaced pattern lights every fifth entry at full current.
                if (n == 0 || n == 1 || n == 72)
                    want = 0.0f;
                else if (n <= wells)
                    want = static_cast<float>((n + 80) * double(maxI) / 255.0);  // DAC code n + 80
                else
                    want = -1.0f;  // above the wells: untouched
                EXPECT_FLOAT_EQ(ladder[n], want);
                float wantI = n > wells ? -1.0f : (n % 5 == 0 ? maxI : 0.0f);
                EXPECT_FLOAT_EQ(inter[n], wantI);
            }
            // Spot values by hand: (2 + 80) x 51 / 255 = 16.4; (96 + 80) x 40 / 255 = 27.6078...
            if (maxI == 51.0f) {
                EXPECT_FLOAT_EQ(ladder[2], 16.4f);
            }
            if (maxI == 40.0f && wells == 96) {
                EXPECT_NEAR(ladder[96], 27.60784f, 1e-4);
            }
        }
    }
}

class GainFileTest : public kvtest::TempDirTest {
protected:
    // Questions go to the fake seams. The folder .drives/c under the temporary folder is where the
    // tests read the C: drive's files back.
    void SetUp() override {
        TempDirTest::SetUp();
        seams_ = std::make_unique<kvui::ScopedSeams>(fake.set());
        drive = file(".drives/c");
        fs::create_directories(drive);
    }
    // Clears the save fault hook and KV_SYSTEM_DRIVE so neither reaches the next test.
    void TearDown() override {
        kvplat::setSaveFaultHook(nullptr);
        unsetenv("KV_SYSTEM_DRIVE");
        seams_.reset();
        TempDirTest::TearDown();
    }
    std::string folder() const { return drive + "/Program Files/Lumetra Monitor"; }

    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> seams_;
    std::string drive;
};

// The parent folder exists but the gain folder does not: one question, answered OK, creates it.
// The file holds exactly the seven bytes passed, and no gain.bak appears because there was no
// earlier file.
TEST_F(GainFileTest, FirstSaveAsksForTheFolderAndWritesSevenBytes) {
    fs::create_directories(drive + "/Program Files");
    fake.ui->answerMessage(kvui::IDOK);
    GainSaveResult r = saveGainFile("0.615\r\n");
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    auto q = fake.ui->questions()[0];
    EXPECT_EQ(q.text, "Directory C:\\Program Files\\Lumetra Monitor does not exist, create?");
    EXPECT_EQ(q.title, "Saving 'gain.idx' file");
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.status, "File SAVED: C:\\Program Files\\Lumetra Monitor\\gain.idx");
    EXPECT_EQ(kvtest::readFile(folder() + "/gain.idx"), std::string("0.615\r\n"));
    EXPECT_EQ(fs::file_size(folder() + "/gain.idx"), 7u);
    EXPECT_FALSE(fs::exists(folder() + "/gain.bak"));
}

// Cancel at the folder question gives an empty status and leaves the folder uncreated.
TEST_F(GainFileTest, CancelWritesNothing) {
    fs::create_directories(drive + "/Program Files");
    fake.ui->answerMessage(kvui::IDCANCEL);
    GainSaveResult r = saveGainFile("0.900\r\n");
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.status, "");
    EXPECT_FALSE(fs::exists(folder()));
}

// Only the last folder level is made, so a missing "Program Files" fails the save and is itself
// not created.
TEST_F(GainFileTest, FolderIsCreatedOneLevelOnly) {
    // No "Program Files" either: the one-level creation fails and says so.
    fake.ui->answerMessage(kvui::IDOK);
    GainSaveResult r = saveGainFile("0.900\r\n");
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.status.rfind("Unable to create C:\\Program Files\\Lumetra Monitor: ", 0), 0u) << r.status;
    EXPECT_FALSE(fs::exists(drive + "/Program Files"));
}

// The first save asks nothing. The second only shows the rename notice, and the first file's
// content moves to gain.bak.
TEST_F(GainFileTest, SecondSaveKeepsTheFirstInGainBak) {
    fs::create_directories(folder());
    EXPECT_TRUE(saveGainFile("0.600\r\n").saved);
    EXPECT_TRUE(fake.ui->questions().empty());  // folder present, no gain.idx: no box at all
    GainSaveResult r = saveGainFile("0.750\r\n");
    EXPECT_TRUE(r.saved);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "File 'gain.idx' exists, it will be renamed to 'gain.bak'");
    EXPECT_EQ(kvtest::readFile(folder() + "/gain.bak"), "0.600\r\n");
    EXPECT_EQ(kvtest::readFile(folder() + "/gain.idx"), "0.750\r\n");
}

// Only a letter with a colon, optionally followed by a backslash, is taken, and it is upper-cased.
// Anything else, even "C:\x", falls back to the platform's system drive letter. KV_SYSTEM_DRIVE
// moves the folder to another drive.
TEST_F(GainFileTest, OnlyTheDriveLetterOfSystemDriveCounts) {
    EXPECT_EQ(gainDriveLetter("D:"), 'D');
    EXPECT_EQ(gainDriveLetter("e:\\"), 'E');
    EXPECT_EQ(gainDriveLetter("..\\..\\etc"), kvplat::systemDriveLetter());
    EXPECT_EQ(gainDriveLetter("C:\\x"), kvplat::systemDriveLetter());
    setenv("KV_SYSTEM_DRIVE", "D", 1);
    EXPECT_EQ(gainFolder(), "D:\\Program Files\\Lumetra Monitor");
    fs::create_directories(file(".drives/d/Program Files/Lumetra Monitor"));
    EXPECT_TRUE(saveGainFile("1.000\r\n").saved);
    EXPECT_EQ(kvtest::readFile(file(".drives/d/Program Files/Lumetra Monitor/gain.idx")), "1.000\r\n");
}

TEST_F(GainFileTest, FailedWriteIsReportedAndKeepsTheOldFile) {
    fs::create_directories(folder());
    kvtest::writeFile(folder() + "/gain.idx", "0.500\r\n");
    int saves = 0;
    // The hook counts Create steps and returns an error number to fail a step or 0 to let it go
    // through.
    kvplat::setSaveFaultHook([&](kvplat::SaveStep step, int) {
        if (step != kvplat::SaveStep::Create)
            return 0;
        // The first Create (gain.bak) succeeds and the second (gain.idx) fails with EACCES, so
        // both files end up holding the old content.
        return ++saves == 2 ? EACCES : 0;  // gain.bak goes through, gain.idx fails
    });
    GainSaveResult r = saveGainFile("0.800\r\n");
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.status.rfind("File NOT SAVED: C:\\Program Files\\Lumetra Monitor\\gain.idx (", 0), 0u) << r.status;
    EXPECT_EQ(kvtest::readFile(folder() + "/gain.idx"), "0.500\r\n");
    EXPECT_EQ(kvtest::readFile(folder() + "/gain.bak"), "0.500\r\n");
}

TEST_F(GainFileTest, FailedCopyKeepsGainIdx) {
    fs::create_directories(folder());
    kvtest::writeFile(folder() + "/gain.idx", "0.500\r\n");
    // Failing every rename makes the backup step fail. The status then names gain.bak and the old
    // gain.idx stays.
    kvplat::setSaveFaultHook([](kvplat::SaveStep step, int) { return step == kvplat::SaveStep::Rename ? EIO : 0; });
    GainSaveResult r = saveGainFile("0.800\r\n");
    EXPECT_FALSE(r.saved);
    EXPECT_NE(r.status.find("gain.bak"), std::string::npos) << r.status;
    EXPECT_EQ(kvtest::readFile(folder() + "/gain.idx"), "0.500\r\n");
}

TEST_F(GainFileTest, ReadOnlyFolderIsReported) {
    // Root ignores the folder's permission bits, so the check cannot fail as root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    fs::create_directories(folder());
    ASSERT_EQ(chmod(folder().c_str(), 0555), 0);
    GainSaveResult r = saveGainFile("0.800\r\n");
    // Write permission comes back before the checks so the temporary folder can still be removed.
    chmod(folder().c_str(), 0755);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.status.rfind("File NOT SAVED: ", 0), 0u) << r.status;
    EXPECT_FALSE(fs::exists(folder() + "/gain.idx"));
}

}  // namespace
