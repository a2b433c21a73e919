// The rig of cyclerflash's tests: linkcore beside the "program" (the test's
// folder as the application folder), fake seams, simulated flash boards and
// page files written by hand into the fixed firmware folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Path.h"
#include "sim/cycler/SimFlashBoards.h"
#include "testkit/TempDir.h"
#include "tools/cyclerflash/core/CyclerFlash.h"
#include "ui/FakeSeams.h"

namespace kvcf::test {

// Two S-records with right checksums (count, address, data, sum).
inline const char* kRecordA = "S1130000285F245F2212226A000424290008237C2A";
inline const char* kRecordEnd = "S9030000FC";

// The native folder standing for the fixed firmware folder.
inline std::string firmwareFolderPath() { return kvplat::mapWindowsPath(kFirmwareFolder); }

inline void writePageFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(firmwareFolderPath());
    kvtest::writeFile(firmwareFolderPath() + "/" + name, bytes);
}

// A full set of pages written by hand, names in mixed case as a set may
// come: record pages of two records (EXEC three), CR LF, LF with empty
// lines, CR alone, and a last line without its end.
inline void writeAllPageFiles() {
    const std::string two = std::string(kRecordA) + "\r\n" + kRecordEnd + "\r\n";
    writePageFile("BVNjump.0", two);
    writePageFile("bvnCTRL.0", std::string(kRecordA) + "\n\n" + kRecordEnd + "\n");
    writePageFile("BvNexec.0", std::string(kRecordA) + "\r" + kRecordA + "\r" + kRecordEnd + "\r");
    writePageFile("bvnedit.0", two);
    writePageFile("BVNCOMM.0", two);
    writePageFile("bvnFile.0", two);
    writePageFile("bvnerrs.0", two);
    writePageFile("BVNPort.0", two);
    writePageFile("bvnprph.0", two);
    writePageFile("BVNmain.0", std::string(kRecordA) + "\r\n" + kRecordEnd);  // no line end at the end
}

// linkcore beside the program: the test folder is the application folder.
inline bool placeLinkcore(const std::string& folder) {
    setenv("KV_APP_DIR", folder.c_str(), 1);
    return ::symlink(KV_LINKCORE_PATH, (folder + "/liblinkcore.so").c_str()) == 0;
}

class FlashRig : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        if (withLinkcore()) {
            ASSERT_TRUE(placeLinkcore(dir()));
        }
        seams_ = std::make_unique<kvui::ScopedSeams>(fake.set());
        boards = std::make_unique<kvsim::SimFlashBoards>();
    }
    void TearDown() override {
        boards.reset();
        seams_.reset();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    virtual bool withLinkcore() const { return true; }

    bool addBoard(kvsim::SimFlashBoardOptions options) {
        return boards->add(file("tessel" + std::to_string(boards->count())), std::move(options));
    }
    static kvsim::SimFlashBoardOptions board(const char* version) {
        kvsim::SimFlashBoardOptions o;
        if (version) o.identification = std::string("KV Research,HXC-BVN-510,K1234,") + version;
        return o;
    }
    std::string firmwareFolder() { return firmwareFolderPath(); }
    void writePage(const std::string& name, const std::string& bytes) { writePageFile(name, bytes); }
    void writeAllPages() { writeAllPageFiles(); }

    struct Host : FlashHost {
        int ended = -1;
        std::function<void()> onEvents;
        void processEvents() override {
            if (onEvents) onEvents();
        }
        void endProgram(int code) override { ended = code; }
    };

    kvui::FakeSeams fake;
    Host host;
    std::unique_ptr<kvsim::SimFlashBoards> boards;

private:
    std::unique_ptr<kvui::ScopedSeams> seams_;
};

}  // namespace kvcf::test
