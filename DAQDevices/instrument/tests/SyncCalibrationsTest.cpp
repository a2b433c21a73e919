// The dye calibration synchronisation of the detector interface, on a fake
// detector that keeps its files in memory: which files travel which way, the
// hash lists left on both sides, the result codes and the progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/ManualMode.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "testkit/TempDir.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A small calibration file; the notes make two versions of one file differ.
void writeCalibration(const std::string& path, const std::string& notes) {
    DyeCalibration cal;
    cal.setSize(4, 2);
    cal.setNotes(notes);
    cal.addReading(true, 60, false, LumMonConfig::CPR(4, {1.0f, 2.0f}));
    ASSERT_EQ(cal.saveFile(path.c_str(), nullptr), 0);
}

std::string digestOf(const std::string& path) {
    DyeCalibration cal;
    EXPECT_EQ(cal.loadFile(path.c_str(), nullptr, true), 0) << path;
    return cal.digest();
}

// The detector side: files by name with their hashes, the stored hash list,
// and switches that make one operation fail.
class FakeDetector : public Instrument {
public:
    std::string typeName() override { return "Fake"; }
    int channelCount() override { return 2; }
    int wellCount() override { return 4; }
    int plateReadTime() override { return 0; }
    int open(OptionMap&) override { return 1; }
    int close() override { return 1; }
    int PlateRead(CCycler*, LumMonConfig::CPR&) override { return 0; }
    int DoorLED(bool) override { return 0; }
    int DoorOpen(bool& open) override {
        open = false;
        return 1;
    }

    bool supportsFiles() override { return files; }
    int getFileHashes(OptionMap& out) override {
        if (failList) return 1;
        out.clear();
        for (const auto& [name, hash] : hashes) out.setValue(name, hash);
        return 0;
    }
    int putFileHashes(OptionMap& list) override {
        ++storedLists;
        if (failStore) return 1;
        stored = list;
        return 0;
    }
    int putFile(const char* localPath, const char* name, std::string& digest) override {
        uploads.push_back(name);
        if (failPut) return 1;
        digest = digestOf(localPath);
        hashes[name] = digest;
        contents[name] = kvtest::readFile(localPath);
        return 0;
    }
    int getFile(const char* name) override {
        downloads.push_back(name);
        if (failGet) return 1;
        kvtest::writeFile(unitDir() + "/dyes/" + name, contents[name]);
        return 0;
    }

    bool files = true;
    bool failList = false, failStore = false, failPut = false, failGet = false;
    std::map<std::string, std::string> hashes, contents;
    OptionMap stored;
    int storedLists = 0;
    std::vector<std::string> uploads, downloads;
};

}  // namespace

class SyncCalibrationsTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        unit_ = file("unit");
        ::mkdir(unit_.c_str(), 0700);
        dyes_ = unit_ + "/dyes";
        detector_.setUnitDir(unit_);
        setSyncSleeper([this](double s) { pauses_.push_back(s); });
    }
    void TearDown() override {
        setSyncSleeper(nullptr);
        setServerRip(nullptr);
        kvtest::TempDirTest::TearDown();
    }
    int sync(FakeDetector* detector = nullptr) {
        FakeDetector& d = detector ? *detector : detector_;
        return d.syncCalibrations([this](int increment) { steps_.push_back(increment); });
    }
    // The local folder with files (name -> notes) and the saved list.
    void local(const std::map<std::string, std::string>& files, const std::map<std::string, std::string>& saved) {
        ::mkdir(dyes_.c_str(), 0700);
        for (const auto& [name, notes] : files) writeCalibration(dyes_ + "/" + name, notes);
        OptionMap list;
        for (const auto& [name, hash] : saved) list.setValue(name, hash);
        ASSERT_EQ(list.saveFile((dyes_ + "/savedhashes").c_str()), 0);
    }
    OptionMap savedList() {
        OptionMap list;
        list.loadFile((dyes_ + "/savedhashes").c_str(), true);
        return list;
    }
    // A file of the detector whose content is a calibration with the notes.
    void onDevice(const std::string& name, const std::string& notes, FakeDetector* detector = nullptr) {
        FakeDetector& d = detector ? *detector : detector_;
        // Named as the detector names it, so that it loads with its names.
        ::mkdir(file("scratch").c_str(), 0700);
        const std::string scratch = file("scratch/" + name);
        writeCalibration(scratch, notes);
        d.contents[name] = kvtest::readFile(scratch);
        d.hashes[name] = digestOf(scratch);
    }

    std::string unit_, dyes_;
    FakeDetector detector_;
    std::vector<int> steps_;
    std::vector<double> pauses_;
};

TEST_F(SyncCalibrationsTest, EmptyOnBothSidesSavesTheEmptyListOnly) {
    EXPECT_EQ(sync(), 0);
    EXPECT_TRUE(exists(dyes_));  // made on the way
    ASSERT_TRUE(exists(dyes_ + "/savedhashes"));
    EXPECT_TRUE(savedList().empty());
    EXPECT_EQ(detector_.storedLists, 0);
    EXPECT_TRUE(detector_.uploads.empty());
    EXPECT_TRUE(detector_.downloads.empty());
    // 1 and 100 around the list, 15 for each of "." and "..", a top-up to
    // 300, the download top-up to 300, and the final 1000.
    EXPECT_EQ(steps_, (std::vector<int>{1, 100, 15, 15, 270, 300, 1000}));
    EXPECT_EQ(pauses_, (std::vector<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.25}));
}

TEST_F(SyncCalibrationsTest, AFileDeletedOnTheDetectorIsDeletedHere) {
    ::mkdir(dyes_.c_str(), 0700);
    writeCalibration(dyes_ + "/FAM_white", "one");
    const std::string hash = digestOf(dyes_ + "/FAM_white");
    local({}, {{"FAM_white", hash}});
    EXPECT_EQ(sync(), 0);
    EXPECT_FALSE(exists(dyes_ + "/FAM_white"));
    EXPECT_TRUE(savedList().empty());
    EXPECT_EQ(detector_.storedLists, 0);  // the new list equals the detector's
    EXPECT_TRUE(detector_.uploads.empty());
}

// Local changes win: a file changed on both sides since the last pass goes up.
TEST_F(SyncCalibrationsTest, AFileChangedOnBothSidesIsUploaded) {
    local({{"FAM_white", "changed here"}}, {{"FAM_white", "OLDHASH"}});
    onDevice("FAM_white", "changed there");
    const std::string localHash = digestOf(dyes_ + "/FAM_white");
    EXPECT_EQ(sync(), 0);
    EXPECT_EQ(detector_.uploads, std::vector<std::string>{"FAM_white"});
    EXPECT_TRUE(detector_.downloads.empty());
    EXPECT_EQ(detector_.storedLists, 1);
    std::string value;
    EXPECT_TRUE(detector_.stored.getString("FAM_white", value));
    EXPECT_EQ(value, localHash);
    EXPECT_EQ(savedList(), detector_.stored);
}

// The detector changed a file the host left alone: it comes down; a file the
// detector has and the host lacks comes down too; one the same on both
// sides stays.
TEST_F(SyncCalibrationsTest, FilesChangedOrNewOnTheDetectorAreDownloaded) {
    local({{"FAM_white", "as last time"}, {"ROX_white", "same"}}, {});
    const std::string famHash = digestOf(dyes_ + "/FAM_white");
    local({}, {{"FAM_white", famHash}});
    onDevice("FAM_white", "changed there");
    onDevice("ROX_white", "same");
    onDevice("HEX_clear", "new there");
    EXPECT_EQ(sync(), 0);
    EXPECT_TRUE(detector_.uploads.empty());
    std::vector<std::string> downloads = detector_.downloads;
    std::sort(downloads.begin(), downloads.end());
    EXPECT_EQ(downloads, (std::vector<std::string>{"FAM_white", "HEX_clear"}));
    EXPECT_EQ(digestOf(dyes_ + "/FAM_white"), detector_.hashes["FAM_white"]);
    EXPECT_EQ(detector_.storedLists, 0);
    OptionMap expected;
    for (const auto& [name, hash] : detector_.hashes) expected.setValue(name, hash);
    EXPECT_EQ(savedList(), expected);
    // Two downloads: 150 each; the listing (".", "..", "savedhashes" and the
    // two files) 75, topped up by 225.
    EXPECT_EQ(std::accumulate(steps_.begin(), steps_.end(), 0), 1 + 100 + 300 + 300 + 1000);
    EXPECT_EQ(std::count(steps_.begin(), steps_.end(), 150), 2);
}

// A local file that does not load is left alone, unless the detector has a
// file of that name: then it is downloaded over it. A new local file goes up.
TEST_F(SyncCalibrationsTest, AFileThatDoesNotLoadIsNeitherUploadedNorDeleted) {
    local({{"SYBR_white", "new here"}}, {{"junk_a", "X"}});
    kvtest::writeFile(dyes_ + "/junk_a", "not a container");
    kvtest::writeFile(dyes_ + "/junk_b", "not a container either");
    onDevice("junk_b", "the detector's");
    EXPECT_EQ(sync(), 0);
    EXPECT_EQ(detector_.uploads, std::vector<std::string>{"SYBR_white"});
    EXPECT_EQ(detector_.downloads, std::vector<std::string>{"junk_b"});
    EXPECT_EQ(kvtest::readFile(dyes_ + "/junk_a"), "not a container");
    EXPECT_EQ(kvtest::readFile(dyes_ + "/junk_b"), detector_.contents["junk_b"]);
    // The new list (both files) differs from the one the detector gave.
    EXPECT_EQ(detector_.storedLists, 1);
    EXPECT_EQ(detector_.stored.size(), 2u);
    EXPECT_EQ(savedList(), detector_.stored);
}

TEST_F(SyncCalibrationsTest, FailingOperationsGiveTheirCodesAndKeepTheSavedList) {
    struct Case {
        const char* what;
        bool FakeDetector::*fault;
        int result;
    };
    const Case cases[] = {
        {"list", &FakeDetector::failList, 1},
        {"upload", &FakeDetector::failPut, 3},
        {"store list", &FakeDetector::failStore, 4},
        {"download", &FakeDetector::failGet, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDetector detector;
        detector.setUnitDir(unit_);
        ::mkdir(dyes_.c_str(), 0700);
        for (const char* old : {"FAM_white", "ROX_white"}) ::unlink((dyes_ + "/" + old).c_str());
        local({{"FAM_white", "new here"}}, {{"earlier", "H"}});
        onDevice("ROX_white", "new there", &detector);
        detector.*(c.fault) = true;
        EXPECT_EQ(sync(&detector), c.result);
        OptionMap expected;
        expected.setValue("earlier", "H");
        EXPECT_EQ(savedList(), expected);
    }
}

TEST_F(SyncCalibrationsTest, ADetectorWithoutFilesHasNothingToDo) {
    detector_.files = false;
    EXPECT_EQ(sync(), 0);
    EXPECT_TRUE(steps_.empty());
    EXPECT_FALSE(exists(dyes_));
}

// Through manual mode's progress callback the RIP counter ends full.
TEST_F(SyncCalibrationsTest, TheProgressCounterEndsAtItsCap) {
    RIP rip(file("rip"));
    ::mkdir(file("rip").c_str(), 0700);
    setServerRip(&rip);
    onDevice("FAM_white", "there");
    EXPECT_EQ(detector_.syncCalibrations(&syncCalProgress), 0);
    EXPECT_EQ(rip.getProgress("sync_cal_progress"), 1000);
}
