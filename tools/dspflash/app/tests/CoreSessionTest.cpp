// The program's detector session over a scripted linkcore: failed exchanges
// leave it as exceptions the program's handlers catch, the identity saves
// answer false instead, and the restores do not pass a failure off as done.
#include "tools/dspflash/app/CoreDetectorSession.h"
#include "tools/dspflash/core/tests/ScriptedLink.h"

#include "platform/AtomicSave.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace dspflash;

class CoreSessionTest : public kvtest::TempDirTest {
protected:
    LogUi ui;
    ScriptedLink link;
};

TEST_F(CoreSessionTest, FailedExchangesThrowStdExceptions) {
    CoreDetectorSession s(ui, dir(), link.calls());
    s.exchange().setHandle(7);
    ASSERT_TRUE(s.isOpen());
    link.replies["mv"] = {"*ER:4453\r\n"};
    link.replies["el?"] = {"4453\r\n", "***:4400\r\n"};
    link.replies["ec"] = {"***:4400\r\n"};
    link.replies["ve?"] = {"V2.05\r\n", "***:4400\r\n"};

    EXPECT_EQ(s.query("ve?", 2, true, "ctx"), "V2.05");
    try {
        s.query("mv", 2, true, "Error moving");
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Error moving -- \nCommand Sent -- mv\nErrors Reported -- \n\n4453\r\n***:4400\r\n");
    }
    // Without the check a hardware error is the caller's to read.
    EXPECT_EQ(s.query("mv", 2, false, "Error moving"), "");
    // No reply at all.
    try {
        s.queryList("du", 2);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Listen Timed out -- before a reply");
    }
    // The commands of another connection: none that fails to open is sent.
    EXPECT_THROW(s.sendToInstrument("KV,HARWICK_BM_USB,0", {"sc"}), std::exception);
    EXPECT_TRUE(s.isOpen());
}

TEST_F(CoreSessionTest, SavesAnswerFalseAndRestoresThrowOnAFailure) {
    CoreDetectorSession s(ui, dir(), link.calls());
    s.exchange().setHandle(7);
    // The detector answers nothing: every save fails without an exception
    // and leaves no file behind.
    EXPECT_FALSE(s.saveSerialNumbers());
    EXPECT_FALSE(s.saveSystemInfo());
    EXPECT_FALSE(s.saveModuleInfo());
    EXPECT_FALSE(std::filesystem::exists(file("SN.txt")));
    // The restore and the rehome have shown their error; the run must still end.
    ASSERT_TRUE(kvplat::saveFile(file("SN.txt"), "OR-1\r\nV4-2\r\nDM-3\r\nDSP-4\r\nSYS\r\n"));
    EXPECT_THROW(s.restoreSerialNumbers(false), std::exception);
    EXPECT_THROW(s.rehome(false), std::exception);
    EXPECT_THROW(s.restoreAll(false), std::exception);
    EXPECT_FALSE(ui.boxes.empty());
}

TEST_F(CoreSessionTest, RestoreAllSendsTheSavedSerialNumbersAndEndsWithIn) {
    CoreDetectorSession s(ui, dir(), link.calls());
    s.exchange().setHandle(7);
    s.updateVireo4 = [] { return false; };
    link.defaultReply = "***:4200\r\n";
    ASSERT_TRUE(kvplat::saveFile(file("SN.txt"), "OR-1\r\nV4-2\r\nDM-3\r\nDSP-4\r\nSYS\r\n"));
    const std::vector<std::string> system = {
        "//Start Measurement Parameters",   "zp00:5", "//End Measurement Parameters",
        "//Start Temperature Correction Parameters", "//End Temperature Correction Parameters",
        "//Start Channel 0 Currents",       "//End Channel 0 Currents",
        "//Start Channel 1 Currents",       "//End Channel 1 Currents"};
    std::string text;
    for (const auto& l : system) text += l + "\r\n";
    ASSERT_TRUE(kvplat::saveFile(file("SystemInfo.txt"), text));
    bool dmUnchecked = false;
    s.uncheckSaveDM = [&] { dmUnchecked = true; };
    s.restoreAll(true);
    // Factory defaults first, the serial numbers without their own "sc", the
    // type asked ("ec" answers the small detector), its sections (no chooser:
    // all of them), then both store commands, "ec" and "in".
    std::vector<std::string> expected = {"gd", "a#:OR-1", "s#:V4-2", "m#:DM-3", "d#:DSP-4", "si:SYS", "ec"};
    expected.insert(expected.end(), system.begin(), system.end());
    for (const char* c : {"sc", "mc", "ec", "in"}) expected.push_back(c);
    EXPECT_EQ(link.sent, expected);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(dmUnchecked);
}

TEST_F(CoreSessionTest, VersionAndBadConnectionString) {
    CoreDetectorSession s(ui, dir(), link.calls());
    EXPECT_EQ(s.versionFromFileName("C_13_00A.A00"), "13_00A");
    EXPECT_FALSE(s.open("KV,HARWICK_BM_USB,x"));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(link.opens, 0);
    // No stored instrument and no dialog: nothing is found.
    EXPECT_FALSE(s.ensureConnection(true));
}

}  // namespace
