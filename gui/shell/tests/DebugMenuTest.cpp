/*
 * Runs the debug menu's commands through a CMainFrame's command table on a shell fixture with fake
 * UI seams and checks their effects. These are the ADC bit setting and chop side, flag items that
 * create and delete files, the normalisation type, the argument lists of started programs, export
 * of a container's "ext:" entries, a calibration CSV dump and the glob of a run directory. Hooks,
 * adcBitSetting, the master view and ThemeFlag are process-wide, so SetUp and TearDown reset them
 * around each test. Messages are read from an index taken before the action, so each check sees
 * only what that action asked.
 */
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/CRunConfig.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RunData.h"
#include "core/WellSet.h"
#include "testkit/HexFixture.h"
#include "gui/kit/Theme.h"
#include "gui/kit/tests/KitLog.h"
#include "gui/shell/DebugMenu.h"
#include "gui/shell/MainFrame.h"
#include "gui/app/tests/RecordingViews.h"
#include "gui/app/tests/ShellFixture.h"
#include "ui/qt/CommandTable.h"
#include "ui/testing/Offscreen.h"

#include <QAction>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using kvshelltest::ShellTest;
using namespace debugid;

namespace {

// Written in binary mode so that no line ending is translated.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The path is removed first because buildTree may leave a link there; writing without the removal
// would go through the link to its target. Mode 0755 makes the script executable.
void makeProgram(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);  // the tree's link to a program not built here
    writeFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), 0755);
}

}  // namespace

class DebugMenuTest : public ShellTest {
protected:
    // offscreenApp comes before any widget exists, buildTree before appFolder points at it, and
    // the frame is made last, after the hooks and the debug menu switch are reset.
    void SetUp() override {
        ShellTest::SetUp();
        kvui::testing::offscreenApp();
        buildTree();
        appPaths().appFolder = app();
        resetDebugMenuSwitch();
        mainCommandHooks() = MainCommandHooks{};
        frame_ = std::make_unique<CMainFrame>();
    }
    // The frame is destroyed before the globals it used are put back and before the base fixture
    // tears down.
    void TearDown() override {
        frame_.reset();
        mainCommandHooks() = MainCommandHooks{};
        debugMenuHooks() = DebugMenuHooks{};
        adcBitSetting() = 16;
        curSlot().masterView = nullptr;
        ThemeFlag() = 0;
        ShellTest::TearDown();
    }
    // Answers false when the command's update rule disables it, as CommandTable::run does.
    bool run(int id) { return frame_->commands().run(id); }
    // The check mark comes from the command's update rule, so update runs first; without it the
    // action would show a stale state.
    bool checked(int id) {
        frame_->commands().update(id);
        return frame_->commands().action(id)->isChecked();
    }
    // Keeps only questions of kind Message from index from onwards, in the order they were asked.
    std::vector<std::string> messages(size_t from) {
        std::vector<std::string> out;
        const auto q = fake_.ui->questions();
        for (size_t i = from; i < q.size(); ++i)
            if (q[i].kind == kvui::QuestionKind::Message) out.push_back(q[i].text);
        return out;
    }
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(DebugMenuTest, AdcBitSetting) {
    // Item kAdc14 + i sets 14 - 2i bits: i = 2 gives 10, i = 3 gives 8, i = 6 gives 2. The sign
    // holds the chop side, negative for left and positive for right. So chop left then the 10-bit
    // item gives -10, and chop right afterwards flips it to 10. Running the checked item again
    // returns to 16 bits with the sign kept, so -10 becomes -16.
    const int bits8 = kAdc14 + 3, bits10 = kAdc14 + 2;
    const struct {
        std::vector<int> commands;
        int setting;
        int checkedItem;  // 0: no bits item checked
    } cases[] = {
        {{bits8}, 8, bits8},
        {{bits8, bits8}, 16, 0},  // the same item twice: all bits again
        {{kChopLeft, bits10}, -10, bits10},
        {{kChopLeft, bits10, kChopRight}, 10, bits10},
        {{kChopLeft, bits10, bits10}, -16, 0},
        {{kAdc14 + 6}, 2, kAdc14 + 6},
    };
    for (const auto& c : cases) {
        adcBitSetting() = 16;
        for (int id : c.commands) ASSERT_TRUE(run(id));
        EXPECT_EQ(adcBitSetting(), c.setting);
        // At most one of the seven bits items is checked, and none while the setting is 16 or -16.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(checked(kAdc14 + i), kAdc14 + i == c.checkedItem) << i;
        EXPECT_EQ(checked(kChopLeft), c.setting < 0);
        EXPECT_EQ(checked(kChopRight), c.setting > 0);
    }
}

// Each flag item is run twice: the first run creates its file and checks the item, the second
// deletes the file and unchecks it, logging one enable and one disable line. The first five files
// live in the app folder and the last three in the unit folder the hook answers; a log name may
// differ from its file name, as "48 well grad calc" does.
TEST_F(DebugMenuTest, FlagTogglesCreateAndDeleteTheirFiles) {
    kvguitest::KitLog log(file("log"));
    // Reads away the connection's line, so each loop sees only the two lines its own toggles
    // added.
    log.lines();  // the connection's line
    const std::string unit = file("unit");
    std::filesystem::create_directories(unit);
    mainCommandHooks().unitFolder = [&unit] { return unit; };
    const struct {
        int id;
        std::string path;
        const char* logName;
    } cases[] = {
        {kThemed, app() + "/themed", "themed"},
        {kSigmoidFit, app() + "/sigmoidfit", "sigmoidfit"},
        {kLaxative, app() + "/laxative_mode", "laxative_mode"},
        {kNoBounds, app() + "/nobndsck", "nobndsck"},
        {kGrad48, app() + "/48_well_grad_calc", "48 well grad calc"},
        {kFlipLeds, unit + "/flipleds", "flipleds"},
        {kDebugPr, unit + "/debugpr", "debugpr"},
        {kBigDump, unit + "/bigdump", "bigdump"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run(c.id)) << c.path;
        EXPECT_TRUE(kvshelltest::exists(c.path)) << c.path;
        EXPECT_TRUE(checked(c.id)) << c.path;
        ASSERT_TRUE(run(c.id)) << c.path;
        EXPECT_FALSE(kvshelltest::exists(c.path)) << c.path;
        EXPECT_FALSE(checked(c.id)) << c.path;
        const std::string name = c.logName;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Debug menu:  enable " + name + ":  OK",
                                                         "Debug menu:  disable " + name + ":  OK"}));
    }
    // The server's flags need a selected unit.
    mainCommandHooks().unitFolder = [] { return std::string(); };
    frame_->commands().update(kFlipLeds);
    EXPECT_FALSE(frame_->commands().action(kFlipLeds)->isEnabled());
    // The app folder holds none of the server's flags.
    for (const char* f : {"flipleds", "debugpr", "bigdump"}) EXPECT_FALSE(kvshelltest::exists(app() + "/" + f));
}

// ThemeFlag and the run's sigmoid switch follow their files at once. A new_status file shows its
// item checked and disabled. The big dump notice appears only when its file is made.
TEST_F(DebugMenuTest, FlagEffects) {
    // Theme: the flag follows the file at once.
    ThemeFlag() = 0;
    run(kThemed);
    EXPECT_EQ(ThemeFlag(), 1);
    run(kThemed);
    EXPECT_EQ(ThemeFlag(), 0);
    // Sigmoid fit: the run's switch follows the file.
    CRun* r = curSlot().run.getRun();
    ASSERT_NE(r, nullptr);
    run(kSigmoidFit);
    EXPECT_TRUE(r->getSigmoidFitting());
    run(kSigmoidFit);
    EXPECT_FALSE(r->getSigmoidFitting());
    // New status box: the restart notice, shown checked and disabled.
    size_t asked = fake_.ui->questions().size();
    // Written directly rather than through the command, so the item's state is read from the file
    // when it updates.
    writeFile(app() + "/new_status", "");
    frame_->commands().update(kNewStatus);
    EXPECT_TRUE(frame_->commands().action(kNewStatus)->isChecked());
    EXPECT_FALSE(frame_->commands().action(kNewStatus)->isEnabled());
    // Big dump: the trace-folder notice when made, none when removed.
    const std::string unit = file("unit2");
    std::filesystem::create_directories(unit);
    mainCommandHooks().unitFolder = [&unit] { return unit; };
    run(kBigDump);
    run(kBigDump);
    // The index was taken before new_status was written, so this also shows that new_status and
    // the second big dump asked nothing.
    EXPECT_EQ(messages(asked), (std::vector<std::string>{
                                   "Create \"D:\\lm2trace\" or \"C:\\lm2trace\".\nD: is preferred over C: if both "
                                   "exist.\nThe directory is not cleaned by LM2 and\nit's contents may be quite large."}));
}

// Before any data, the command only shows the open-data-file message. After a two-cycle synthetic
// run is filled and rebuilt, each of the three commands writes its word to calnormtype in the
// machine info and leaves only its own item checked.
TEST_F(DebugMenuTest, NormalisationSetsCalNormType) {
    size_t asked = fake_.ui->questions().size();
    run(kNormalizeWell);
    EXPECT_EQ(messages(asked), std::vector<std::string>{"This action requires an open data file."});

    CRun* r = curSlot().run.getRun();
    kvrunkit::SyntheticRunSpec shape;
    shape.cycles = 2;
    kvrunkit::SyntheticRun(shape).fill(*r);
    r->rebuild();
    ASSERT_TRUE(curSlot().run.hasStatusHistory());
    const struct {
        int id;
        const char* word;
    } cases[] = {{kNormalizeWell, "well"}, {kNormalizePlate, "plate"}, {kNoNormalization, "none"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(run(c.id));
        OptionMap info;
        curSlot().run.getMachInfo(info);
        std::string word;
        info.getString("calnormtype", word);
        EXPECT_EQ(word, c.word);
        for (const auto& other : cases) EXPECT_EQ(checked(other.id), other.id == c.id) << c.word;
    }
}

// devcensus and notepad are written as scripts under utils, since the starts are checked by their
// argv. The black-box enumerator adds -p -s and data/devtree to the plain one's -o and window id.
// Without a master view each editor shows its own message. With one, a missing type opts file is
// reported by its path, and once both files exist each editor starts notepad on its file.
TEST_F(DebugMenuTest, EnumeratorAndEditorArguments) {
    makeProgram(app() + "/utils/devcensus");
    makeProgram(app() + "/utils/notepad");
    run(kEnumeratorTest);
    run(kEnumeratorBlackBox);
    // Widened to unsigned long long so its decimal text matches the id the command passes.
    const std::string window = std::to_string(static_cast<unsigned long long>(frame_->winId()));
    auto starts = fake_.ui->starts();
    ASSERT_EQ(starts.size(), 2u);
    const std::string census = app() + "/utils/devcensus";
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{census, "-o", window}));
    EXPECT_EQ(starts[1].argv,
              (std::vector<std::string>{census, "-o", window, "-p", "-s", app() + "/data/devtree"}));

    // The editors need the master view and the file.
    size_t asked = fake_.ui->questions().size();
    run(kEditTypeOptions);
    run(kEditUnitOptions);
    EXPECT_EQ(messages(asked), (std::vector<std::string>{"Something's wrong.  Extremely wrong.",
                                                         "Something's wrong.  Very, very wrong."}));
    kvshelltest::ViewLog viewLog;
    kvshelltest::ViewBehaviour behaviour;
    kvshelltest::FakeMasterView master("master", viewLog, behaviour);
    curSlot().masterView = &master;
    const std::string type = app() + "/instrument/Lumetra2";
    std::filesystem::create_directories(type + "/unit7");
    debugMenuHooks().typeOptionsPath = [&type] { return type + "/opts"; };
    debugMenuHooks().unitName = [] { return std::string("unit7"); };
    asked = fake_.ui->questions().size();
    run(kEditTypeOptions);
    EXPECT_EQ(messages(asked), std::vector<std::string>{"Couldn't find:\n" + type + "/opts"});
    writeFile(type + "/opts", "a=1\r\n");
    writeFile(type + "/unit7/opts", "b=2\r\n");
    fake_.ui->answerStart(0);
    run(kEditTypeOptions);
    fake_.ui->answerStart(0);
    run(kEditUnitOptions);
    starts = fake_.ui->starts();
    ASSERT_EQ(starts.size(), 4u);
    const std::string notepad = app() + "/utils/notepad";
    EXPECT_EQ(starts[2].argv, (std::vector<std::string>{notepad, type + "/opts"}));
    EXPECT_EQ(starts[3].argv, (std::vector<std::string>{notepad, type + "/unit7/opts"}));
}

namespace {

// A container of named entries, written by the container class.
void writeContainer(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::pair<std::string, LumMonConfig::CPR>>& reads = {}) {
    // ASSERT_* in this void helper leaves only the helper, so the calling test goes on after a
    // failed write. Entries are written as raw bytes, and each CPR through its own writeData under
    // its name.
    CzvkFile file;
    ASSERT_TRUE(file.open(path.c_str(), 18));
    for (const auto& [name, bytes] : entries)
        ASSERT_TRUE(file.writeEntry(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()), false));
    for (const auto& [name, read] : reads) ASSERT_EQ(read.writeData(file, name.c_str()), 0);
    ASSERT_TRUE(file.close());
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Only non-empty "ext:" entries are exported into data, under the name after the prefix. An empty
// name, ".." and a name with a separator each fail with a message, in entry order; an empty entry
// is skipped silently and other entries are ignored. The answer counts the files written, here 1,
// and a non-container answers 0.
TEST_F(DebugMenuTest, ExtSectionsAreWrittenByteForByte) {
    std::filesystem::create_directories(app() + "/data");
    const std::string data = file("run.tad");
    // A NUL, CR LF and 0xff check that every byte is copied, with no stop at the NUL and no
    // line-end translation.
    const std::string binary("\x00\x01\r\n\xff", 5);
    writeContainer(data, {{"ext:notes.bin", binary},
                          {"ext:", "x"},            // no name: not written
                          {"ext:..", "x"},          // the folder above
                          {"ext:../escape", "x"},   // a separator
                          {"ext:empty", ""},        // empty: skipped
                          {"statraw", "y"},         // not an "ext:" entry
                          {"ex", "z"}});
    const size_t asked = fake_.ui->questions().size();
    EXPECT_EQ(exportExtSections(data), 1);
    EXPECT_EQ(readAll(app() + "/data/notes.bin"), binary);
    const std::string d = app() + "/data/";
    EXPECT_EQ(messages(asked), (std::vector<std::string>{"Wrote " + d + "notes.bin", "Failed to export " + d + ".",
                                                         "Failed to export " + d + "...",
                                                         "Failed to export " + d + "../escape."}));
    EXPECT_FALSE(kvshelltest::exists(app() + "/escape"));
    EXPECT_FALSE(kvshelltest::exists(d + "empty"));

    // Not a container.
    writeFile(file("plain.tad"), "not a container");
    const size_t again = fake_.ui->questions().size();
    EXPECT_EQ(exportExtSections(file("plain.tad")), 0);
    EXPECT_EQ(messages(again), std::vector<std::string>{"Couldn't open \"" + file("plain.tad") + "\"."});
}

TEST_F(DebugMenuTest, CalibrationDumpOfAHandBuiltDyeFile) {
    std::filesystem::create_directories(app() + "/data");
    const std::string dye = file("FAM");
    writeContainer(dye, {{"bad:70:PR", "xx"}},
                   {{"cal:60:PR", LumMonConfig::CPR(96, {1.5f, 2.25f})},
                    {"cal:60:PX", LumMonConfig::CPR(96, {1.0f, 1.0f})},   // not a plate read
                    {"cal:PR", LumMonConfig::CPR(96, {1.0f, 1.0f})}});    // no temperature
    ASSERT_TRUE(dumpCalibrationFile(dye));
    std::string want = "\"PR label\",\"Temp.\",\"PMT\"";
    for (const char* row : {"A", "B", "C", "D", "E", "F", "G", "H"})
        for (const char* column : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"})
            want += std::string(",\"") + row + column + "\"";
    want += "\r\n";
    want += "bad,70,\"1,2\",\"FAILED TO LOAD\"\r\n";
    want += "cal,60,1";
    for (int i = 0; i < 96; ++i) want += ",1.5000";
    want += "\r\ncal,60,2";
    for (int i = 0; i < 96; ++i) want += ",2.2500";
    want += "\r\n";
    EXPECT_EQ(readAll(app() + "/data/FAM.csv"), want);

    const size_t asked = fake_.ui->questions().size();
    EXPECT_FALSE(dumpCalibrationFile(file("missing")));
    EXPECT_EQ(messages(asked), std::vector<std::string>{"Couldn't find that calibration file for some reason."});
}

namespace {

// The status file of a three-cycle run: the magic and three 36-byte records.
const char* const kGlobStats = R"(
    "LM2_STATUS_FILE_002"
    00 00 20 41  03 00 00 00  00 00 80 3f  03 00 00 00  01 00 00 00
    00 00 be 42  00 00 bd 42  00 00 d2 42  03 00 00 00
    00 00 20 42  03 00 00 00  00 00 80 3f  03 00 00 00  02 00 00 00
    00 00 be 42  00 00 bd 42  00 00 d2 42  03 00 00 00
    00 00 8c 42  03 00 00 00  00 00 80 3f  03 00 00 00  03 00 00 00
    00 00 be 42  00 00 bd 42  00 00 d2 42  03 00 00 00
)";

}  // namespace

// A RIP directory is built from a three-cycle synthetic run: its config saved as rip.mast, the
// stats bytes and the reads read0 to read2. The two file dialogs get a file inside that directory
// and then the output path. Afterwards the output exists, the loaded run has a Default set with
// every mask 1, a current analysis set is chosen and no message was shown.
TEST_F(DebugMenuTest, GlobOfARunDirectory) {
    // A run directory as a server leaves it, its plate without "Default".
    const std::string rip = file("runs/RIP");
    std::filesystem::create_directories(rip);
    kvrunkit::SyntheticRunSpec shape;
    shape.cycles = 3;
    CRun source;
    kvrunkit::SyntheticRun(shape).fill(source);
    // Renamed so the glob has to create the Default set itself rather than find it in the saved
    // config.
    if (source.getConfig().plate().findAnalysisSet("Default")) source.getConfig().plate().findAnalysisSet("Default")->setName("Other");
    ASSERT_EQ(source.getConfig().saveFile((rip + "/rip.mast").c_str()), 0);
    writeFile(rip + "/stats", kvtest::hexBytes(kGlobStats));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "read" + std::to_string(i);
        ASSERT_EQ(source.getRunData().getPlateRead(i).writeFile((rip + "/" + name).c_str(), name.c_str()), 0);
    }
    const std::string out = file("out.tad");
    fake_.ui->answerFile(rip + "/anything.tad", 0, "Please choose a RIP directory...");
    fake_.ui->answerFile(out, 0, "Please choose an output data file name...");
    const size_t asked = fake_.ui->questions().size();
    EXPECT_TRUE(run(kGlob));
    EXPECT_TRUE(kvshelltest::exists(out));
    CRun* r = curSlot().run.getRun();
    WellSet* set = r->getConfig().plate().findAnalysisSet("Default");
    ASSERT_NE(set, nullptr);
    for (int32_t w = 0; w < set->getWellCount(); ++w) EXPECT_EQ(set->getMask(w), 1) << w;
    EXPECT_NE(curSlot().currentAnalysisSet, nullptr);
    EXPECT_TRUE(messages(asked).empty());
}
