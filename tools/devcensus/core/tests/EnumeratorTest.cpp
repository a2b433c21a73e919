// devcensus without its window: the help text, the command line and the
// scan end that writes the output files.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "testkit/TempDir.h"
#include "tools/devcensus/core/Enumerator.h"

namespace {

// The text is split at each LF; a last line without LF fails the test. No CR may appear, and each
// option line has a 34-character option column, so its description starts in column 35.
TEST(Help, EightLinesWithDescriptionsInColumn35) {
    const std::string text = devcensus::HelpText();
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line ends in LF too";
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "devcensus help");
    EXPECT_EQ(lines[1], "Example: devcensus -p -s results.txt");
    EXPECT_EQ(lines[2], "option flag(s):");
    //                   1234567890123456789012345678901234 then column 35
    EXPECT_EQ(lines[3], "-?                                display the usage information");
    EXPECT_EQ(lines[4], "-p                                passive mode (used in conjustion with -t, or -s)");
    EXPECT_EQ(lines[5], "-o Owner hWnd                     specifies the hwnd owner");
    EXPECT_EQ(lines[6], "-s string file                    scan all Media and drop the results into a string file");
    EXPECT_EQ(lines[7],
              "-t Device Info Tree File          scan all Media and drop the results into a (dit) file (cannot use "
              "if -s has been specified)");
}

// Each case maps an option map to the expected fields. -s wins over -t, -? still lets the other
// options be read, a non-numeric -o sets hasOwner with an owner of 0, and the '\0' key changes
// nothing.
TEST(CommandLine, OptionsAsTheProgramReadsThem) {
    struct Case {
        std::map<char, std::string> options;
        bool help, passive, hasOwner;
        long owner;
        int mode;
        const char* path;
    };
    const Case cases[] = {
        {{}, false, false, false, 0, 0, ""},
        {{{'p', ""}, {'s', "list.txt"}}, false, true, false, 0, 1, "list.txt"},
        {{{'t', "tree.dit"}}, false, false, false, 0, 2, "tree.dit"},
        {{{'s', "a"}, {'t', "b"}}, false, false, false, 0, 1, "a"},  // -t ignored with -s
        {{{'?', ""}, {'s', "a"}}, true, false, false, 0, 1, "a"},
        {{{'o', "1234"}}, false, false, true, 1234, 0, ""},
        {{{'o', "window"}}, false, false, true, 0, 0, ""},  // not a number: no owner
        {{{'\0', ""}}, false, false, false, 0, 0, ""},      // a value-taking letter without its value
    };
    // Every case is checked field by field, so a failure shows which field differs.
    for (const Case& c : cases) {
        const devcensus::CommandLine l = devcensus::ReadCommandLine(c.options);
        EXPECT_EQ(l.help, c.help);
        EXPECT_EQ(l.passive, c.passive);
        EXPECT_EQ(l.hasOwner, c.hasOwner);
        EXPECT_EQ(l.owner, c.owner);
        EXPECT_EQ(l.outputMode, c.mode);
        EXPECT_EQ(l.outputPath, c.path);
    }
}

// Each test gets a fresh subject with its controller attached. KV_NIDAQ_LIBRARY points at a file
// name in the temporary folder that the test never creates.
class ScanEnd : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_NIDAQ_LIBRARY", file("no-nidaq.so").c_str(), 1);
        subject = std::make_unique<ScanSubject>();
        controller = std::make_unique<ScanController>(subject.get());
        subject->Attach(controller.get());
    }
    // The controller goes before the subject it was built with, the reverse of SetUp.
    void TearDown() override {
        controller.reset();
        subject.reset();
        unsetenv("KV_NIDAQ_LIBRARY");
        TempDirTest::TearDown();
    }

    // Runs scan-end passes as the window would until one ends the program.
    devcensus::ScanEndResult runToEnd(devcensus::Enumerator& e) {
        // Up to 60000 passes, 1 ms apart, at least about a minute. The last result is returned
        // even if no pass completes, and every incomplete pass must report the scanning status.
        devcensus::ScanEndResult r;
        for (int i = 0; i < 60000; ++i) {
            r = e.ScanEnd();
            if (r.complete) return r;
            EXPECT_STREQ(r.status, "Scanning......");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return r;
    }

    std::unique_ptr<ScanSubject> subject;
    std::unique_ptr<ScanController> controller;
};

// SetOutputRequest enables every medium. With nothing attached, the list file is written empty,
// the progress is 0, the status is Ready and the request is cleared.
TEST_F(ScanEnd, ListRequestWritesOnceAndEnds) {
    devcensus::Enumerator e(subject.get());
    e.SetOutputRequest(file("list.txt"), 1);
    ScanOracle* oracle = subject->GetOracle();
    for (int i = 0; i < oracle->mediaCount(); ++i) EXPECT_EQ(oracle->medium(i)->isEnabled(), 1);
    devcensus::ScanEndResult r = runToEnd(e);
    ASSERT_TRUE(r.complete);
    EXPECT_TRUE(r.endProgram);
    EXPECT_STREQ(r.status, "Ready");
    EXPECT_EQ(r.progress, 0);
    EXPECT_EQ(e.OutputMode(), 0);
    EXPECT_EQ(kvtest::readFile(file("list.txt")), "");  // nothing attached

    // The request is cleared: a later pass writes nothing.
    kvtest::writeFile(file("list.txt"), "kept");
    // With the request cleared, a complete pass neither ends the program nor rewrites the file.
    r = e.ScanEnd();
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(r.endProgram);
    EXPECT_EQ(kvtest::readFile(file("list.txt")), "kept");
}

// The tree file must deserialise with a result of 1 and hold five nodes, including the cyclers
// group.
TEST_F(ScanEnd, TreeRequestWritesTheSerialisedTree) {
    devcensus::Enumerator e(subject.get());
    e.SetOutputRequest(file("tree.dit"), 2);
    ASSERT_TRUE(runToEnd(e).endProgram);
    const std::string bytes = kvtest::readFile(file("tree.dit"));
    DeviceInfoTree back;
    ASSERT_EQ(back.Deserialize(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    EXPECT_EQ(back.NodeCount(), 5u);
    EXPECT_NE(back.FindDevice("KVX Thermal Cyclers"), nullptr);
}

// An unwritable path still ends the program. WriteOutputFile fails for a missing folder and an
// empty path, and otherwise writes the bytes exactly, LF included.
TEST_F(ScanEnd, AFileThatCannotBeWrittenStillEndsTheProgram) {
    devcensus::Enumerator e(subject.get());
    e.SetOutputRequest(file("no-such-folder/list.txt"), 1);
    EXPECT_TRUE(runToEnd(e).endProgram);
    EXPECT_FALSE(devcensus::WriteOutputFile(file("no-such-folder/x"), "x"));
    EXPECT_FALSE(devcensus::WriteOutputFile("", "x"));
    EXPECT_TRUE(devcensus::WriteOutputFile(file("x"), "a\nb"));
    EXPECT_EQ(kvtest::readFile(file("x")), "a\nb");
}

// Four flags enable only medium 3, and query sets the oracle's flag to 1. Without an output
// request, the scan completes without ending the program.
TEST_F(ScanEnd, InteractiveScanEndsWithoutAFile) {
    devcensus::Enumerator e(subject.get());
    e.StartScan({false, false, false, true}, true);
    EXPECT_EQ(subject->GetOracle()->getQueryFlag(), 1);
    EXPECT_EQ(subject->GetOracle()->medium(0)->isEnabled(), 0);
    EXPECT_EQ(subject->GetOracle()->medium(3)->isEnabled(), 1);
    const devcensus::ScanEndResult r = runToEnd(e);
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(r.endProgram);
}

}  // namespace
