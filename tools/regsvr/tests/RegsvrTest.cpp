// regsvr as the installer runs it: a fresh registry store (the test's own
// KV_REGISTRY_DIR), both control libraries registered by the program, then
// slopewise opens its window and a host creates Curvex's controls by ProgID;
// /u takes every key away again. And the tool's exit codes and messages.
#include "controls/framework/Control.h"
#include "controls/framework/Module.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
    int exitCode = -1;
    std::string out, err;
};

class Regsvr : public kvui::testing::OffscreenTest {
protected:
    // Runs a program with its output in files; -1 when it did not end within
    // the (generous) limit.
    Ran runProgram(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/bin/sh", "-c", "out=$1; err=$2; shift 2; exec \"$@\" >\"$out\" 2>\"$err\"",
                                      "sh", file("out.txt"), file("err.txt"), program};
        argv.insert(argv.end(), args.begin(), args.end());
        Ran r;
        const pid_t pid = kvplat::spawnProcess("/bin/sh", argv);
        if (pid <= 0) return r;
        int status = 0;
        if (!kvplat::waitProcess(pid, 90000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, -1, &status);
            return r;
        }
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        r.out = kvtest::readFile(file("out.txt"));
        r.err = kvtest::readFile(file("err.txt"));
        return r;
    }
    Ran regsvr(const std::vector<std::string>& args) { return runProgram(KV_REGSVR_PATH, args); }

    // The folder of the classes' root in the test's store.
    std::string classesFolder() {
        kvplat::RegKey k;
        EXPECT_TRUE(k.create("HKCR\\CLSID"));
        return fs::path(k.folder()).parent_path().string();
    }
};

// Each library's ProgIDs and class ids, and its type library.
struct Registered {
    const char* library;
    std::vector<std::pair<std::string, std::string>> classes;  // ProgID, class id
    std::string typeLibrary;
};

const std::vector<Registered>& controlLibraries() {
    static const std::vector<Registered> libs = {
        {KV_WELLMAP_PATH,
         {{"WELLMAP.WellmapCtrl.1", "{B313B436-BCFB-47DB-9ACB-0661BBF9DF70}"},
          {"WELLMAP.WellmapPropPage.1", "{B313B437-BCFB-47DB-9ACB-0661BBF9DF70}"}},
         "{B313B433-BCFB-47DB-9ACB-0661BBF9DF70}"},
        {KV_CURVEX_PATH,
         {{"CURVEX.CurvexGraphCtrl.1", "{94DE6668-E5ED-4ED8-A5A4-8D11E49D9F05}"},
          {"CURVEX.CurvexGraphPropPage.1", "{94DE6669-E5ED-4ED8-A5A4-8D11E49D9F05}"},
          {"CURVEX.CurvexAlgsCtrl.1", "{94DE666C-E5ED-4ED8-A5A4-8D11E49D9F05}"},
          {"CURVEX.CurvexAlgsPropPage.1", "{94DE666D-E5ED-4ED8-A5A4-8D11E49D9F05}"}},
         "{94DE6663-E5ED-4ED8-A5A4-8D11E49D9F05}"},
    };
    return libs;
}

TEST_F(Regsvr, RegistersBothLibrariesForSlopewiseAndCurvexHostsAndUnregistersThem) {
    // A fresh store: nothing is registered, so slopewise ends without its window.
    for (const Registered& lib : controlLibraries())
        for (const auto& c : lib.classes) ASSERT_EQ(kvctl::classIdOfProgId(c.first), "") << c.first;

    for (const Registered& lib : controlLibraries()) {
        const Ran r = regsvr({lib.library});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string("DllRegisterServer in ") + lib.library + " succeeded.\n");
        EXPECT_EQ(r.err, "");
        for (const auto& c : lib.classes) {
            EXPECT_EQ(kvctl::classIdOfProgId(c.first), c.second) << c.first;
            EXPECT_EQ(kvctl::libraryOfClass(c.second), fs::canonical(lib.library).string()) << c.first;
        }
        EXPECT_TRUE(kvplat::regKeyExists("HKCR\\TypeLib\\" + lib.typeLibrary + "\\1.0"));
    }

    // slopewise opens its window (offscreen, answered at once from an empty
    // answer file).
    kvtest::writeFile(file("answers.txt"), "");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
    const Ran slopewise = runProgram(KV_SLOPEWISE_PATH, {});
    unsetenv("KV_UI_SCRIPT");
    EXPECT_EQ(slopewise.exitCode, 0) << slopewise.err;
    const std::string log = kvtest::readFile(file("answers.txt.log"));
    EXPECT_NE(log.find("dialog\tslopewise"), std::string::npos) << log;

    // A Curvex host creates both controls by ProgID.
    for (const char* progId : {"CURVEX.CurvexAlgsCtrl.1", "CURVEX.CurvexGraphCtrl.1"}) {
        kvctl::HRESULT hr = kvctl::E_FAIL;
        std::string why;
        auto control = kvctl::createControl(progId, &hr, &why);
        ASSERT_NE(control, nullptr) << progId << ": " << why;
        EXPECT_EQ(hr, kvctl::S_OK);
    }

    // /u (silent as well, in any case and with '-') removes every key of both.
    const Ran quiet = regsvr({"-U", "/s", KV_CURVEX_PATH});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    const Ran loud = regsvr({"/u", KV_WELLMAP_PATH});
    EXPECT_EQ(loud.exitCode, 0);
    EXPECT_EQ(loud.out, std::string("DllUnregisterServer in ") + KV_WELLMAP_PATH + " succeeded.\n");
    for (const Registered& lib : controlLibraries()) {
        for (const auto& c : lib.classes) {
            SCOPED_TRACE(c.first);
            EXPECT_EQ(kvctl::classIdOfProgId(c.first), "");
            EXPECT_FALSE(kvplat::regKeyExists("HKCR\\" + c.first));
            EXPECT_FALSE(kvplat::regKeyExists("HKCR\\CLSID\\" + c.second));
        }
        EXPECT_FALSE(kvplat::regKeyExists("HKCR\\TypeLib\\" + lib.typeLibrary));
    }
    kvctl::HRESULT hr = kvctl::S_OK;
    EXPECT_EQ(kvctl::createControl("CURVEX.CurvexGraphCtrl.1", &hr), nullptr);
    EXPECT_EQ(hr, kvctl::REGDB_E_CLASSNOTREG);
}

TEST_F(Regsvr, FailuresGiveTheToolsExitCodesAndMessages) {
    const std::string missing = file("none.ocx");
    const std::string noEntry = KV_KVCONTROLS_PATH;  // a library without the entry points
    const std::string usage =
        "Usage: regsvr [/u] [/s] dllname\n/u - Unregister server\n/s - Silent; display no message boxes\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // the whole message; with `prefixOnly` its start
        bool prefixOnly = false;
    };
    const std::vector<Case> cases = {
        {{}, 1, "To register a module, you must provide a binary name.\n\n" + usage},
        {{"/x", KV_WELLMAP_PATH}, 1, "Unrecognized flag: /x\n\n" + usage},
        {{KV_WELLMAP_PATH, KV_CURVEX_PATH}, 1, std::string("Extra argument on command line: ") + KV_CURVEX_PATH + "\n\n" + usage},
        {{missing}, 3,
         "The module \"" + missing +
             "\" failed to load.\n\nMake sure the binary is stored at the specified path or debug it to check for "
             "problems with the binary or dependent .DLL files.\n\n",
         true},
        {{noEntry}, 4,
         "The module \"" + noEntry +
             "\" was loaded but the entry-point DllRegisterServer was not found.\n\nMake sure that \"" + noEntry +
             "\" is a valid DLL or OCX file and then try again.\n"},
        {{"/u", noEntry}, 4,
         "The module \"" + noEntry +
             "\" was loaded but the entry-point DllUnregisterServer was not found.\n\nMake sure that \"" + noEntry +
             "\" is a valid DLL or OCX file and then try again.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        const Ran r = regsvr(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "");
        if (c.prefixOnly) {
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
            EXPECT_GT(r.err.size(), c.err.size() + 1);  // the loader's own reason follows
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        // /s: the same exit code without a word.
        std::vector<std::string> silent = c.args;
        silent.insert(silent.begin(), "/s");
        const Ran s = regsvr(silent);
        EXPECT_EQ(s.exitCode, c.exitCode);
        EXPECT_EQ(s.out + s.err, "");
    }

    // The entry point fails: a file where the store keeps the type-library
    // key, so the library answers 0x80040200.
    kvtest::writeFile(classesFolder() + "/TypeLib", "in the way");
    const Ran failed = regsvr({KV_WELLMAP_PATH});
    EXPECT_EQ(failed.exitCode, 5);
    EXPECT_EQ(failed.err, std::string("The module \"") + KV_WELLMAP_PATH +
                              "\" was loaded but the call to DllRegisterServer failed with error code 0x80040200.\n\n"
                              "For more information about this problem, search online using the error code as a "
                              "search term.\n");
    EXPECT_EQ(kvctl::classIdOfProgId("WELLMAP.WellmapCtrl.1"), "");
}

// A relative name is taken from the current folder; the registry records the
// library's absolute path.
TEST_F(Regsvr, ARelativeNameIsTakenFromTheCurrentFolder) {
    const fs::path lib(KV_WELLMAP_PATH);
    const fs::path cwd = fs::current_path();
    fs::current_path(lib.parent_path());
    const Ran r = regsvr({lib.filename().string()});
    fs::current_path(cwd);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "DllRegisterServer in " + lib.filename().string() + " succeeded.\n");
    EXPECT_EQ(kvctl::libraryOfClass("{B313B436-BCFB-47DB-9ACB-0661BBF9DF70}"), fs::canonical(lib).string());
}

}  // namespace
