#include "gui/documents/DataFileFromRun.h"

#include "analysis/CRun.h"
#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "testkit/HexFixture.h"
#include "ui/testing/Offscreen.h"

#include "gui/documents/tests/Questions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The status file of the run: the 19-byte magic and three 36-byte records
// (program time, cycler step, step time, protocol step, cycle, block,
// sample and lid temperature, cycles; little-endian).
const char* const kStatsFixture = R"(
    "LM2_STATUS_FILE_002"
    00 00 20 41  03 00 00 00  00 00 80 3f  03 00 00 00  01 00 00 00   # 10.0 s, step 3, 1.0 s, line 3, cycle 1
    00 00 be 42  00 00 bd 42  00 00 d2 42  03 00 00 00                # 95.0, 94.5, 105.0 C, 3 cycles
    00 00 20 42  03 00 00 00  00 00 80 3f  03 00 00 00  02 00 00 00   # 40.0 s, cycle 2
    00 00 be 42  00 00 bd 42  00 00 d2 42  03 00 00 00
    00 00 8c 42  03 00 00 00  00 00 80 3f  03 00 00 00  03 00 00 00   # 70.0 s, cycle 3
    00 00 be 42  00 00 bd 42  00 00 d2 42  03 00 00 00
)";

const std::string kTraceCsv = "time,temp\r\n10.0,95.0\r\n";

class DataFileFromRunTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        fs::create_directories(file("U1"));
        fs::create_directories(file("Users/Alice/Data"));
        context.dataFilePath = &dataFilePath;
        context.userFolder = file("Users/Alice");
        context.templateValues = {"Alice", 7};
        context.rip = &rip;
        context.run = &core;
        // The document layer's save of a data file: straight to folder +
        // name, or through its save dialog.
        context.saveDataFile = [this](const std::string& folder, const std::string& name, bool dialog) {
            saveCalls.push_back(folder + "|" + name + (dialog ? "|dialog" : ""));
            std::string target = folder + name;
            if (dialog) {
                kvui::FileDialogRequest r;
                r.kind = kvui::FileDialogRequest::Save;
                r.title = "Save Data File As...";
                r.initialFolder = folder;
                r.fileName = name;
                r.defaultExtension = ".tad";
                const kvui::FileDialogAnswer a = kvui::fileDialog(r);
                if (!a.ok) return false;
                target = a.path;
            }
            return core.getRun()->saveFile(target.c_str()) == 0;
        };
    }
    void TearDown() override {
        kvplat::setSaveFaultHook(nullptr);
        OffscreenTest::TearDown();
    }

    // A run directory as the server leaves it after a three-cycle run, and
    // the slot's run set up from its master file.
    void makeRunDirectory(const std::string& folder, bool withInstrument = true) {
        fs::create_directories(folder);
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        kvrunkit::SyntheticRun synthetic(spec);
        CRun source;
        synthetic.fill(source);
        ASSERT_EQ(source.getConfig().saveFile((folder + "/rip.mast").c_str()), 0);
        kvtest::writeFile(folder + "/stats", kvtest::hexBytes(kStatsFixture));
        for (int i = 0; i < 3; ++i) {
            const std::string name = "read" + std::to_string(i);
            ASSERT_EQ(source.getRunData().getPlateRead(i).writeFile((folder + "/" + name).c_str(), name.c_str()), 0);
        }
        kvtest::writeFile(folder + "/runtrace.csv", kTraceCsv);
        kvtest::writeFile(folder + "/runtrace.data", "");
        rip.path() = folder;
        ASSERT_EQ(core.loadFile((folder + "/rip.mast").c_str()), 0);
        if (withInstrument) core.setMachInfo(instrument());
        for (const DyeCalibration& c : source.getRunData().calibrations())
            core.getRun()->getRunData().addDyeCalibration(c);
    }

    // The machine information a run start gives the run: the plate's geometry.
    static OptionMap instrument() {
        OptionMap info;
        info.setString("MachType", "Lumetra2");
        info.setInt("inst.nrows", 8);
        info.setInt("inst.ncolumns", 12);
        info.setInt("inst.ncolors", 2);
        return info;
    }

    std::vector<kvui::Question> messages() const {
        return kvdoctest::questionsOf(*fake.ui, kvui::QuestionKind::Message);
    }
    std::vector<kvui::Question> dialogs() const {
        return kvdoctest::questionsOf(*fake.ui, kvui::QuestionKind::Save);
    }

    std::string dataFilePath;
    RIP rip;
    CoreInterface core;
    DataFileContext context;
    std::vector<std::string> saveCalls;
};

bool isFolder(const std::string& p) { return fs::is_directory(fs::symlink_status(p)); }

}  // namespace

TEST_F(DataFileFromRunTest, TheRunDirectoryBecomesADataFileAndTheFirstBackup) {
    makeRunDirectory(file("U1/RIP"));
    dataFilePath = file("Users/Alice/Data/run1.tad");
    ASSERT_TRUE(SpawnExeGlob(context));

    EXPECT_EQ(dataFilePath, "");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(saveCalls, std::vector<std::string>{file("Users/Alice/Data/") + "|run1.tad"});
    EXPECT_FALSE(fs::exists(file("U1/RIP")));
    EXPECT_TRUE(isFolder(file("U1/buRIP01")));
    EXPECT_TRUE(fs::exists(file("U1/buRIP01/stats")));
    EXPECT_FALSE(fs::exists(file("U1/buRIP00")));  // the lock is gone

    CRun back;
    ASSERT_EQ(back.loadFile(file("Users/Alice/Data/run1.tad").c_str()), 0);
    const RunData& data = back.getRunData();
    ASSERT_EQ(data.getStatusCount(), 3);
    const float times[] = {10.0f, 40.0f, 70.0f};
    for (int i = 0; i < 3; ++i) {
        HXCStat s;
        data.getStatus(i, s);
        EXPECT_EQ(s.programTime, times[i]);
        EXPECT_EQ(s.cycleNumber, i + 1);
        EXPECT_EQ(s.blockTemp, 95.0f);
        EXPECT_EQ(s.cycles, 3);
    }
    EXPECT_EQ(data.getPlateReadCount(), 3);
    ASSERT_EQ(data.extras().size(), 1u);  // the empty "runtrace.data" is left out
    const std::vector<uint8_t>& csv = data.extras().at("runtrace.csv");
    EXPECT_EQ(std::string(csv.begin(), csv.end()), kTraceCsv);
}

TEST_F(DataFileFromRunTest, ABackupTurnedIntoADataFileIsNotRotated) {
    makeRunDirectory(file("U1/buRIP03"));
    dataFilePath = file("Users/Alice/Data/again.tad");
    ASSERT_TRUE(SpawnExeGlob(context));
    EXPECT_TRUE(isFolder(file("U1/buRIP03")));
    EXPECT_FALSE(fs::exists(file("U1/buRIP01")));
    EXPECT_FALSE(fs::exists(file("U1/buRIP04")));
    EXPECT_TRUE(fs::exists(file("Users/Alice/Data/again.tad")));
}

// Reads that do not fit the run (no instrument geometry here) are refused;
// the data file is still made with the status history.
TEST_F(DataFileFromRunTest, ReadsOfAnotherGeometryAreLeftOut) {
    makeRunDirectory(file("U1/RIP"), false);
    dataFilePath = file("Users/Alice/Data/run1.tad");
    ASSERT_TRUE(SpawnExeGlob(context));
    CRun back;
    back.loadFile(file("Users/Alice/Data/run1.tad").c_str());
    EXPECT_EQ(back.getRunData().getStatusCount(), 3);
    EXPECT_EQ(back.getRunData().getPlateReadCount(), 0);
    EXPECT_TRUE(isFolder(file("U1/buRIP01")));
}

TEST_F(DataFileFromRunTest, NoRunDirectoryMakesNoDataFile) {
    rip.path() = file("U1/RIP");
    dataFilePath = file("Users/Alice/Data/run1.tad");
    EXPECT_FALSE(SpawnExeGlob(context));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "An attempt has been made to make a data file with no RIP directory.");
    EXPECT_EQ(dataFilePath, file("Users/Alice/Data/run1.tad"));
    EXPECT_TRUE(saveCalls.empty());
}

// Without a chosen file the output dialog comes first; its Cancel ends the
// glob with the run directory as it was.
TEST_F(DataFileFromRunTest, WithoutAChosenFileTheDialogAsksAndCancelLeavesTheRunDirectory) {
    makeRunDirectory(file("U1/RIP"));
    fake.ui->cancelFile();
    EXPECT_FALSE(SpawnExeGlob(context));
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].title, kOutputDataFileTitle);
    EXPECT_TRUE(isFolder(file("U1/RIP")));
    EXPECT_FALSE(fs::exists(file("U1/buRIP01")));
    EXPECT_TRUE(saveCalls.empty());

    fake.ui->answerFile(file("Users/Alice/Data/chosen.tad"));
    EXPECT_TRUE(SpawnExeGlob(context));
    EXPECT_TRUE(fs::exists(file("Users/Alice/Data/chosen.tad")));
    EXPECT_TRUE(isFolder(file("U1/buRIP01")));
}

// A failed save asks up to five times with the save dialog (the folder and
// base name of the failed path); the first good one ends the asking.
TEST_F(DataFileFromRunTest, AFailedSaveOffersTheSaveDialog) {
    makeRunDirectory(file("U1/RIP"));
    kvtest::writeFile(file("blocked"), "a file where a folder should be");
    dataFilePath = file("blocked/run1.tad");
    fake.ui->cancelFile();
    fake.ui->answerFile(file("Users/Alice/Data/elsewhere.tad"));
    EXPECT_TRUE(SpawnExeGlob(context));
    EXPECT_EQ(saveCalls, (std::vector<std::string>{file("blocked/") + "|run1.tad", file("blocked/") + "|run1|dialog",
                                                   file("blocked/") + "|run1|dialog"}));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "There was a problem creating the data file:\n   \"" + file("blocked/run1.tad") +
                                      "\"\nafter a run.  Please save the file to a different location.");
    EXPECT_TRUE(fs::exists(file("Users/Alice/Data/elsewhere.tad")));
    EXPECT_TRUE(isFolder(file("U1/buRIP01")));
    EXPECT_EQ(dataFilePath, "");
}

// Every save fails: the previous file at the path is still there whole (it
// is not deleted before the save), the messages say so, and the run
// directory is still moved to its first backup.
TEST_F(DataFileFromRunTest, WhenEverySaveFailsThePreviousFileStays) {
    makeRunDirectory(file("U1/RIP"));
    kvtest::writeFile(file("Users/Alice/Data/run1.tad"), "previous data file");
    dataFilePath = file("Users/Alice/Data/run1.tad");
    // Every save of a whole file fails at its fsync (the lock of the
    // rotation is no such save and is still taken).
    kvplat::setSaveFaultHook([](kvplat::SaveStep step, int) { return step == kvplat::SaveStep::Fsync ? EIO : 0; });
    for (int i = 0; i < 5; ++i) fake.ui->answerFile(file("Users/Alice/Data/try.tad"));
    EXPECT_FALSE(SpawnExeGlob(context));
    kvplat::setSaveFaultHook(nullptr);

    EXPECT_EQ(saveCalls.size(), 6u);
    EXPECT_EQ(dialogs().size(), 5u);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text, "There was a problem creating the data file:\n   \"" +
                                      file("Users/Alice/Data/run1.tad") +
                                      "\"\nafter a run.  The file will be missing or corrupted.");
    EXPECT_EQ(kvtest::readFile(file("Users/Alice/Data/run1.tad")), "previous data file");
    EXPECT_FALSE(fs::exists(file("Users/Alice/Data/try.tad")));
    EXPECT_TRUE(isFolder(file("U1/buRIP01")));
    EXPECT_EQ(dataFilePath, "");
}

// The rotation fails (another process holds "buRIP00"): with a data file
// saved the run directory is deleted; without one it is kept, as it is
// then the run's only copy.
TEST_F(DataFileFromRunTest, AFailedRotationDeletesTheRunDirectoryOnlyAfterADataFileWasSaved) {
    int holder = -1;
    ASSERT_TRUE(kvplat::takeHolderLock(file("U1/buRIP00"), &holder));

    makeRunDirectory(file("U1/RIP"));
    kvtest::writeFile(file("blocked"), "");
    dataFilePath = file("blocked/run1.tad");  // no folder there: every save fails
    EXPECT_FALSE(SpawnExeGlob(context));
    EXPECT_TRUE(isFolder(file("U1/RIP")));
    EXPECT_TRUE(fs::exists(file("U1/RIP/stats")));
    EXPECT_FALSE(fs::exists(file("U1/buRIP01")));

    dataFilePath = file("Users/Alice/Data/run1.tad");
    EXPECT_TRUE(SpawnExeGlob(context));
    EXPECT_TRUE(fs::exists(file("Users/Alice/Data/run1.tad")));
    EXPECT_FALSE(fs::exists(file("U1/RIP")));
    EXPECT_FALSE(fs::exists(file("U1/buRIP01")));

    EXPECT_TRUE(kvplat::releaseHolderLock(file("U1/buRIP00"), holder));
}

// --------------------------------------------------------------- backups

TEST(BackupNames, FromTheRunDirectorysPath) {
    struct Case {
        const char* runDirectory;
        const char* first;
        const char* lock;
    } cases[] = {
        {"C:\\App/instrument/U1/RIP", "C:\\App/instrument/U1/buRIP01", "C:\\App/instrument/U1/buRIP00"},
        {"/app/instrument/U1/RIP/", "/app/instrument/U1/buRIP01", "/app/instrument/U1/buRIP00"},
        {"/app/instrument/U1/run", "/app/instrument/U1/runbuRIP01", "/app/instrument/U1/runbuRIP00"},
        {"RIP", "buRIP01", "buRIP00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runDirectory);
        const std::string prefix = BackupPrefix(c.runDirectory);
        EXPECT_EQ(BackupName(prefix, 1), c.first);
        EXPECT_EQ(BackupName(prefix, 0), c.lock);
    }
    EXPECT_EQ(BackupName("/u/buRIP", 10), "/u/buRIP10");
}

class RotateBackupsTest : public kvui::testing::OffscreenTest {
protected:
    std::string prefix() const { return file("buRIP"); }
    void folderWith(const std::string& name, const std::string& mark) {
        fs::create_directories(file(name));
        kvtest::writeFile(file(name + "/mark"), mark);
    }
    std::string markOf(const std::string& name) const {
        return fs::exists(file(name + "/mark")) ? kvtest::readFile(file(name + "/mark")) : "-";
    }
};

// With ten backups present the oldest goes and the others move up by one;
// where a number is missing nothing fills its place.
TEST_F(RotateBackupsTest, TenBackupsShiftAndTheOldestGoes) {
    folderWith("RIP", "run");
    for (int i = 1; i <= 10; ++i) folderWith(BackupName("buRIP", i), std::to_string(i));
    ASSERT_EQ(RotateBackups(file("RIP"), prefix(), 10), 0);
    EXPECT_FALSE(fs::exists(file("RIP")));
    EXPECT_EQ(markOf("buRIP01"), "run");
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(markOf(BackupName("buRIP", i)), std::to_string(i - 1)) << i;
    EXPECT_FALSE(fs::exists(file("buRIP11")));
    EXPECT_FALSE(fs::exists(file("buRIP00")));

    folderWith("RIP", "next");
    fs::remove_all(file("buRIP03"));
    ASSERT_EQ(RotateBackups(file("RIP"), prefix(), 10), 0);
    EXPECT_EQ(markOf("buRIP01"), "next");
    EXPECT_EQ(markOf("buRIP02"), "run");
    EXPECT_EQ(markOf("buRIP03"), "1");
    EXPECT_EQ(markOf("buRIP04"), "-");  // the gap moved up
    EXPECT_EQ(markOf("buRIP05"), "3");
    EXPECT_EQ(markOf("buRIP10"), "8");
}

// A live holder of the lock: ten tries 500 ms apart on the clock, then the
// rotation fails and nothing has moved; the holder's lock stays.
TEST_F(RotateBackupsTest, ALiveHolderOfTheLockFailsTheRotationAfterTenTries) {
    folderWith("RIP", "run");
    folderWith("buRIP01", "1");
    int holder = -1;
    ASSERT_TRUE(kvplat::takeHolderLock(file("buRIP00"), &holder));
    const int64_t slept = fake.clock->sleptMs();
    EXPECT_EQ(RotateBackups(file("RIP"), prefix(), 10), 1);
    EXPECT_EQ(fake.clock->sleptMs() - slept, 9 * 500);
    EXPECT_EQ(markOf("RIP"), "run");
    EXPECT_EQ(markOf("buRIP01"), "1");
    EXPECT_TRUE(fs::exists(file("buRIP00")));
    EXPECT_TRUE(kvplat::releaseHolderLock(file("buRIP00"), holder));
}

// Failures before the lock change nothing: a missing path, no count, a
// name that does not fit the 260-character buffer; failures after it
// release the lock.
TEST_F(RotateBackupsTest, FailuresLeaveNoLockBehind) {
    EXPECT_EQ(RotateBackups(file("absent"), prefix(), 10), 1);
    folderWith("RIP", "run");
    EXPECT_EQ(RotateBackups(file("RIP"), prefix(), 0), 1);
    const std::string longPrefix = "/" + std::string(257, 'p');  // + "00" = 260 characters
    EXPECT_EQ(RotateBackups(file("RIP"), longPrefix, 1), 1);
    EXPECT_EQ(markOf("RIP"), "run");

    // A rename that fails after the lock was taken (a folder cannot move
    // into itself) releases it.
    folderWith("outer/sub", "");
    EXPECT_EQ(RotateBackups(file("outer"), file("outer/sub/buRIP"), 10), 1);
    EXPECT_TRUE(fs::exists(file("outer/sub")));
    EXPECT_FALSE(fs::exists(file("outer/sub/buRIP00")));
    EXPECT_FALSE(fs::exists(file("outer/sub/buRIP01")));
}

// ------------------------------------------------------- run-trace files

TEST_F(DataFileFromRunTest, OnlyNonEmptyRunTraceFilesAreAttached) {
    fs::create_directories(file("U1/RIP"));
    kvtest::writeFile(file("U1/RIP/runtrace.csv"), "");
    kvtest::writeFile(file("U1/RIP/runtrace.data"), kvtest::hexBytes("00 01 fe ff"));
    AttachRunTrace(file("U1/RIP"), core);
    const auto& extras = core.getRun()->getRunData().extras();
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras.at("runtrace.data"), (std::vector<uint8_t>{0x00, 0x01, 0xfe, 0xff}));
}

// ----------------------------------------------------------- "FinalPath"

TEST_F(DataFileFromRunTest, FinalPathIsWrittenWithoutALineEnd) {
    fs::create_directories(file("U1/RIP"));
    const int64_t slept = fake.clock->sleptMs();
    WriteFinalPath(file("U1/RIP"), "C:\\Data\\run 1.tad");
    EXPECT_EQ(kvtest::readFile(file("U1/RIP/FinalPath")), "C:\\Data\\run 1.tad");
    EXPECT_EQ(fake.clock->sleptMs() - slept, 100);  // before the first try too

    // No folder: fifty tries, 100 ms before each, and nothing written.
    WriteFinalPath(file("U1/absent"), "x");
    EXPECT_EQ(fake.clock->sleptMs() - slept, 100 + 50 * 100);
    EXPECT_FALSE(fs::exists(file("U1/absent")));
}

TEST_F(DataFileFromRunTest, FinalPathsFirstLine) {
    struct Case {
        std::string content;
        std::string expected;
    } cases[] = {
        {"/d/run.tad", "/d/run.tad"},
        {"/d/run.tad\r\n/d/other.tad\r\n", "/d/run.tad"},
        {"/d/run.tad\n", "/d/run.tad"},
        {"", "unchanged"},
        {"\r\n/d/run.tad", "unchanged"},  // an empty first line
        {std::string(4096, 'a'), std::string(4096, 'a')},
        {std::string(4097, 'a'), "unchanged"},  // no line end within 4096 bytes
        {"/d/short.tad\n" + std::string(10000, 'z'), "/d/short.tad"},
    };
    fs::create_directories(file("U1/RIP"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        kvtest::writeFile(file("U1/RIP/FinalPath"), c.content);
        std::string path = "unchanged";
        ReadFinalPath(file("U1/RIP"), path);
        EXPECT_EQ(path, c.expected);
    }
    std::string path = "unchanged";
    ReadFinalPath(file("U1/absent"), path);
    EXPECT_EQ(path, "unchanged");
    fs::remove(file("U1/RIP/FinalPath"));
    fs::create_directories(file("U1/RIP/FinalPath"));  // not a file
    ReadFinalPath(file("U1/RIP"), path);
    EXPECT_EQ(path, "unchanged");
}

// ----------------------------------------------------- the output file

TEST_F(DataFileFromRunTest, TheOutputDialogProposesTheTemplatesName) {
    struct Case {
        const char* nameTemplate;
        const char* proposed;
    } cases[] = {
        {"Run_<count>", "Run_7"},
        {"<user>_run", "Alice_run"},
        {"", "default"},             // key missing
        {"<bogus>", "default"},      // expansion fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameTemplate);
        context.nameTemplate = c.nameTemplate;
        fake.ui->answerFile(file("Users/Alice/Data/out.tad"));
        dataFilePath.clear();
        EXPECT_TRUE(ChooseOutputDataFile(context, false));
        EXPECT_EQ(dataFilePath, file("Users/Alice/Data/out.tad"));
        const kvui::Question q = dialogs().back();
        EXPECT_EQ(q.title, "Please choose an output data file name...");
        EXPECT_EQ(q.details, "filter=Data Files (*.tad; *.tad2)|*.tad;*.tad2|Data Files (*.tad2)|*.tad2|All Files "
                             "(*.*)|*.*||;index=1;folder=" +
                                 file("Users/Alice") + "/Data;name=" + c.proposed + ";ext=.tad");
    }
    // Chosen already: no dialog unless forced; Cancel clears the path.
    const size_t asked = dialogs().size();
    EXPECT_TRUE(ChooseOutputDataFile(context, false));
    EXPECT_EQ(dialogs().size(), asked);
    fake.ui->cancelFile();
    EXPECT_FALSE(ChooseOutputDataFile(context, true));
    EXPECT_EQ(dataFilePath, "");
}

TEST_F(DataFileFromRunTest, AReadOnlyChosenFileBringsTheMessageAndTheDialogAgain) {
    const std::string readOnly = file("Users/Alice/Data/locked.tad");
    kvtest::writeFile(readOnly, "old");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    fake.ui->answerFile(readOnly);
    fake.ui->answerFile(file("Users/Alice/Data/free.tad"));
    EXPECT_TRUE(ChooseOutputDataFile(context, true));
    EXPECT_EQ(dataFilePath, file("Users/Alice/Data/free.tad"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, readOnly + " is read-only.\n\nPlease correct this, or choose another output data file.");
    ASSERT_EQ(dialogs().size(), 2u);
    EXPECT_NE(dialogs()[1].details.find(";folder=" + file("Users/Alice/Data/") + ";name=locked;"), std::string::npos)
        << dialogs()[1].details;
}
