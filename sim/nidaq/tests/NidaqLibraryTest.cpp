// libnidaqsim.so loaded by name through the platform's loader, as the
// detectors load it: every call bound, the board's switches read from the
// simulated-instrument root, the call log written there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicSave.h"
#include "platform/NiDaqLibrary.h"
#include "platform/Settings.h"
#include "testkit/TempDir.h"

namespace {

// Each test runs in its own temporary folder; TearDown clears KV_NIDAQ_LIBRARY before the base
// teardown so a library path set by one test never reaches the next.
class NidaqLibrary : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        ::unsetenv("KV_NIDAQ_LIBRARY");
        kvtest::TempDirTest::TearDown();
    }
    // Writes the simulated board's switch file under the simulator root, making the nidaq folder
    // first; the ASSERT inside this void helper ends only the helper, not the test.
    void board(const std::string& text) {
        std::filesystem::create_directories(kvplat::simRoot() + "/nidaq");
        ASSERT_TRUE(kvplat::saveFile(kvplat::simRoot() + "/nidaq/board.txt", text));
    }
    // The simulated library appends one line per call to this log, as "Name(args)=result", with
    // '#' lines after some calls.
    std::string callLog() { return kvtest::readFile(kvplat::simRoot() + "/nidaq/calls.log"); }
};

TEST_F(NidaqLibrary, DefaultLibraryBesideTheProgramBindsEveryCall) {
    // With KV_NIDAQ_LIBRARY unset, the library path is the program folder plus libnidaqsim.so.
    EXPECT_EQ(kvplat::nidaqLibrary(), kvplat::appDir() + "/libnidaqsim.so");
    nidaq::Library lib;
    ASSERT_TRUE(lib.open()) << lib.error();
    nidaq::DetectorCalls calls;
    std::vector<std::string> missing;
    // bind reports each entry it cannot find through the callback and returns true only when none
    // was missing.
    EXPECT_TRUE(calls.bind(lib, [&](const char* name) { missing.emplace_back(name); }));
    EXPECT_TRUE(missing.empty());
    // The extra entries are not in DetectorCalls and are checked one by one; an unknown name such
    // as DAQ_Nothing gives null.
    for (const char* name : nidaq::kExtraEntryNames) EXPECT_NE(lib.lookup(name), nullptr) << name;
    EXPECT_EQ(lib.lookup("DAQ_Nothing"), nullptr);

    // The switches written here are what the calls below read back: the version number, and the
    // sample at index 50 that scales to 2.0 volts with gain 1 and offset 0.
    board("door 2.0\nversion 0x0700\n");
    uint32_t version = 0;
    ASSERT_EQ(calls.Get_NI_DAQ_Version(&version), 0);
    EXPECT_EQ(version, 0x0700u);
    int16_t counts[100];
    ASSERT_EQ(calls.DAQ_Op(1, 2, 1, counts, 100, 100000.0), 0);
    double volts = 0;
    ASSERT_EQ(calls.AI_VScale(1, 2, 1, 1.0, 0.0, counts[50], &volts), 0);
    EXPECT_EQ(volts, 2.0);
    ASSERT_EQ(calls.DIG_Prt_Config(1, 0, 0, 1), 0);
    // The port is configured before the values are written; of the log, only the lines after the
    // value 142 are checked.
    for (int v : {112, 240, 176, 192, 240, 143, 255, 159, 255, 175, 255, 127, 113, 241, 49, 177, 113, 241, 14, 142,
                  126, 254})
        ASSERT_EQ(calls.DIG_Out_Prt(1, 0, v), 0);
    const std::string log = callLog();
    EXPECT_NE(log.find("Get_NI_DAQ_Version()=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DAQ_Op(1,2,1,100,100000.0)=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DIG_Out_Prt(1,0,142)=0\n# lit A1\n"), std::string::npos) << log;
    EXPECT_TRUE(lib.close());
}

// A relative name is looked up from the program folder; the partial library lacks one entry, so
// bind returns false yet binds every other call and leaves the missing pointer null.
TEST_F(NidaqLibrary, PartialLibraryReportsTheMissingCall) {
    ::setenv("KV_NIDAQ_LIBRARY", "libnidaqsim_partial.so", 1);  // relative: from the program folder
    nidaq::Library lib;
    ASSERT_TRUE(lib.open()) << lib.error();
    nidaq::DetectorCalls calls;
    std::vector<std::string> missing;
    EXPECT_FALSE(calls.bind(lib, [&](const char* name) { missing.emplace_back(name); }));
    EXPECT_EQ(missing, std::vector<std::string>{"GPCTR_Change_Parameter"});
    EXPECT_EQ(calls.GPCTR_Change_Parameter, nullptr);
    EXPECT_NE(calls.DIG_Out_Prt, nullptr);  // the lookup went on
}

TEST_F(NidaqLibrary, MissingLibraryFailsToOpen) {
    ::setenv("KV_NIDAQ_LIBRARY", file("none/libnidaqsim.so").c_str(), 1);
    nidaq::Library lib;
    EXPECT_FALSE(lib.open());
    EXPECT_FALSE(lib.error().empty());
    EXPECT_FALSE(lib.isOpen());
    EXPECT_EQ(lib.lookup("DAQ_Op"), nullptr);
    nidaq::DetectorCalls calls;
    EXPECT_FALSE(calls.bind(lib));
}

}  // namespace
