/*
 * Tests the mapping of Windows paths to native ones, case-insensitive lookup of each path
 * component, the splitting and quoting of Windows command lines, and the search for programs by
 * their Windows names. Drive letters map to folders under the drives folder unless a KV_DRIVE_
 * letter variable names another place. KV_SYSTEM_DRIVE picks the drive used for %SystemDrive% and
 * rootless paths, and KV_APP_DIR is where programs are looked for. The fixture unsets these
 * variables after each test.
 */
#include "platform/Path.h"
#include "platform/Settings.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace kvplat;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

class WindowsPath : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        unsetenv("KV_DRIVE_D");
        unsetenv("KV_SYSTEM_DRIVE");
        unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }
    std::string drives() const { return dir() + "/.drives"; }
    // Writes a one-line shell script and sets its mode; 0644 leaves a file that findProgram must
    // reject as not a program.
    void makeFile(const std::string& path, int mode) {
        fs::create_directories(fs::path(path).parent_path());
        kvtest::writeFile(path, "#!/bin/sh\n");
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    }
};

}  // namespace

TEST_F(WindowsPath, DrivesVariablesAndSeparators) {
    setenv("KV_DRIVE_D", "/mnt/dd/", 1);
    const std::string c = drives() + "/c";
    struct Case {
        const char* windows;
        std::string native;
    } cases[] = {
        {"C:\\Program Files\\KV\\", c + "/Program Files/KV/"},
        {"c:\\data\\runs\\\\plate.txt", c + "/data/runs/plate.txt"},
        {"C:", c},
        {"C:\\", c + "/"},
        {"c:relative\\x", c + "/relative/x"},
        {"D:\\lm2trace\\", "/mnt/dd/lm2trace/"},
        {"d:/lm2trace/run.txt", "/mnt/dd/lm2trace/run.txt"},
        {"%SystemDrive%\\Program Files\\Lumetra Monitor", c + "/Program Files/Lumetra Monitor"},
        {"%systemdrive%\\x", c + "/x"},
        {"%SystemRoot%\\system32", c + "/Windows/system32"},
        {"%ProgramFiles%\\KV\\", c + "/Program Files/KV/"},
        {"\\Program Files\\Lumetra Monitor", c + "/Program Files/Lumetra Monitor"},
        {"\\\\?\\C:\\long\\path", c + "/long/path"},
        {"\\\\server\\share\\x", "//server/share/x"},
        {"%UNKNOWN_KV_NAME%\\x", "%UNKNOWN_KV_NAME%/x"},
        {"Logs\\Message.log", "Logs/Message.log"},
        {"a\\\\b//c\\", "a/b/c/"},
        {"/usr/share/", "/usr/share/"},
        {"", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(mapWindowsPath(k.windows), k.native) << k.windows;

    // What fieldcheck builds from the environment variable lands there too.
    EXPECT_EQ(windowsVariable("SystemDrive"), "C:");
    EXPECT_EQ(mapWindowsPath(windowsVariable("SystemDrive") + "\\Program Files\\Lumetra Monitor"),
              c + "/Program Files/Lumetra Monitor");

    // Another system drive, and the default drive root under the program folder.
    setenv("KV_SYSTEM_DRIVE", "e", 1);
    // KV_SYSTEM_DRIVE "e" gives "E:" and moves both %SystemDrive% and rootless paths to drive e.
    EXPECT_EQ(windowsVariable("systemdrive"), "E:");
    EXPECT_EQ(mapWindowsPath("%SystemDrive%\\x"), drives() + "/e/x");
    EXPECT_EQ(mapWindowsPath("\\x"), drives() + "/e/x");
    unsetenv("KV_DRIVE_ROOT");
    setenv("KV_APP_DIR", "/opt/kv/", 1);
    // With KV_DRIVE_ROOT unset, drive folders sit under "drives" in KV_APP_DIR, whose trailing
    // slash is not doubled; a non-letter drive has no folder.
    EXPECT_EQ(mapWindowsPath("C:\\x"), "/opt/kv/drives/c/x");
    EXPECT_EQ(driveFolder('1'), "");

    // The old helpers keep their meaning.
    EXPECT_EQ(nativePath("C:\\a\\\\b"), "C:/a//b");
}

TEST_F(WindowsPath, ResolvesEachComponentWithoutRegardToCase) {
    const std::string kv = drives() + "/c/Program Files/KV Research/Wiretalk";
    fs::create_directories(kv);
    kvtest::writeFile(kv + "/KV Terminal Settings.ini", "x");
    fs::create_directories(drives() + "/c/Data");
    fs::create_directories(drives() + "/c/data");
    // Both "Data" and "data" exist, so the cases below show the tie rule. "C:\DATA" takes "Data"
    // because 'D' sorts before 'd'. A missing component and all after it keep their spelling, and
    // ".." is kept as a component while the name after it is still resolved.
    struct Case {
        const char* windows;
        std::string native;
    } cases[] = {
        {"C:\\PROGRAM FILES\\kv research\\WIRETALK\\kv terminal settings.INI", kv + "/KV Terminal Settings.ini"},
        {"c:\\program files\\KV RESEARCH\\wiretalk\\", kv + "/"},
        // A missing file keeps its name; the folders found keep theirs.
        {"C:\\Program Files\\kv research\\wiretalk\\New File.txt", kv + "/New File.txt"},
        {"C:\\program files\\NoSuch\\Deeper\\x", drives() + "/c/Program Files/NoSuch/Deeper/x"},
        // An exact match wins; else the first match in byte order.
        {"C:\\data", drives() + "/c/data"},
        {"C:\\Data", drives() + "/c/Data"},
        {"C:\\DATA", drives() + "/c/Data"},
        {"C:\\DATA\\..\\program files", drives() + "/c/Data/../Program Files"},
    };
    for (const Case& k : cases) EXPECT_EQ(resolvePath(k.windows), k.native) << k.windows;
}

// Hand-worked from the rules in Path.h.
TEST(CommandLine, SplitsAsWindowsDoes) {
    // Outside quotes, backslashes before a quote are halved, and an odd one makes the quote
    // literal. Backslashes elsewhere stay as they are. Inside quotes, a doubled quote yields one
    // literal quote and ends the quoted part. So in """" x the last quote opens a new part holding
    // " x, while """ x splits into " and x.
    struct Case {
        const char* line;
        Args argv;
    } cases[] = {
        {"wiretalk.exe Auto", {"wiretalk.exe", "Auto"}},
        {R"("C:\Program Files\KV\WIRETALK.EXE" Auto)", {R"(C:\Program Files\KV\WIRETALK.EXE)", "Auto"}},
        {R"(prog "abc" d e)", {"prog", "abc", "d", "e"}},
        {R"(prog a\\b d"e f"g h)", {"prog", R"(a\\b)", "de fg", "h"}},
        {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
        {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
        {R"(prog a"b"" c d)", {"prog", R"(ab")", "c", "d"}},
        {R"(prog """" x)", {"prog", R"(" x)"}},
        {R"(prog """ x)", {"prog", R"(")", "x"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"(prog a\b\\c\)", {"prog", R"(a\b\\c\)"}},
        {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
        {"prog\t a\tb  ", {"prog", "a", "b"}},
        // The program name: backslashes are plain, a quote ends it.
        {R"(C:\dir\prog.exe\ x)", {R"(C:\dir\prog.exe\)", "x"}},
        {R"("C:\a b\"x y)", {R"(C:\a b\)", "x", "y"}},
        {R"("unterminated name)", {"unterminated name"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.argv) << c.line;

    // splitArguments has no program name, so even the first word follows the backslash rules:
    // \"quoted\" becomes "quoted".
    EXPECT_EQ(splitArguments("-p -s"), (Args{"-p", "-s"}));
    EXPECT_EQ(splitArguments(R"("C:\a b\file.mast" "C:\rip dir\\" LM 1234)"),
              (Args{R"(C:\a b\file.mast)", R"(C:\rip dir\)", "LM", "1234"}));
    EXPECT_EQ(splitArguments(R"(\"quoted\")"), (Args{R"("quoted")"}));
    EXPECT_EQ(splitArguments(""), Args{});
}

// An argument is quoted only when empty or when it holds a blank, tab or quote. Backslashes are
// doubled only where they precede a quote or the closing quote, so a\b is left alone while a
// trailing backslash inside quotes doubles.
TEST(CommandLine, QuotesAsTheRulesNeed) {
    struct Case {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"Auto", "Auto"},
        {R"(a\b)", R"(a\b)"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(x\\ y\\)", R"("x\\ y\\\\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteArgument(c.arg), c.quoted) << c.arg;

    EXPECT_EQ(joinCommandLine({R"(C:\Program Files\KV\WIRETALK.EXE)", "Auto"}),
              R"("C:\Program Files\KV\WIRETALK.EXE" Auto)");
    // Semicolons need no quoting; only the argument with a blank is quoted.
    EXPECT_EQ(joinCommandLine({"nodehost.exe", "-i", "KVX_PM_PTDI", "-c", "ipc;16384;KVI_TEST", "-t", "my tree.pt1"}),
              R"(nodehost.exe -i KVX_PM_PTDI -c ipc;16384;KVI_TEST -t "my tree.pt1")");
    EXPECT_EQ(joinArguments({"a b", "c"}), R"("a b" c)");

    // Both ways: every argument comes back as it went in.
    const Args tricky = {R"(C:\a b\prog)", "",        "plain",      "two words", R"(ends\)",
                         R"(ends\\)",      R"(q"q)",  R"(\"\\")",   "\"",        "\\",
                         "tab\tin",        R"(a\\b)", "\"\"\"\"", R"(trail\ )"};
    // A joined line split again gives back each argument exactly, including empty ones, lone
    // quotes and trailing backslashes.
    EXPECT_EQ(splitCommandLine(joinCommandLine(tricky)), tricky);
    Args noProgram(tricky.begin() + 1, tricky.end());
    EXPECT_EQ(splitArguments(joinArguments(noProgram)), noProgram);
}

// Names with ".exe" are matched without it and case-insensitively in KV_APP_DIR and its utils
// folder. An exact folder match beats a differently cased one, and a literal "legacy.exe" is still
// found. Windows paths are mapped and resolved component by component, even with a doubled
// separator after the folder. A relative name is taken from the given base, keeping its "./".
TEST_F(WindowsPath, FindsProgramsByTheirWindowsNames) {
    const std::string app = dir() + "/app";
    setenv("KV_APP_DIR", app.c_str(), 1);
    makeFile(app + "/wiretalk", 0755);
    makeFile(app + "/devprep", 0644);  // not a program
    makeFile(app + "/utils/cyclerflash", 0755);
    makeFile(app + "/Utils/cyclerflash", 0755);
    makeFile(app + "/legacy.exe", 0755);
    const std::string install = drives() + "/c/Program Files/KV";
    makeFile(install + "/Wiretalk", 0755);
    makeFile(install + "/UTILS/CyclerFlash", 0755);
    makeFile(dir() + "/work/putty", 0755);

    struct Case {
        std::string name;
        std::string base;
        std::string found;
    } cases[] = {
        {"WIRETALK.EXE", "", app + "/wiretalk"},
        {"wiretalk", "", app + "/wiretalk"},
        {"CyclerFlash.Exe", "", app + "/utils/cyclerflash"},  // the exact "utils" wins over "Utils"
        {"legacy.exe", "", app + "/legacy.exe"},
        {"UTILS\\CYCLERFLASH.EXE", install, install + "/UTILS/CyclerFlash"},
        {"utils\\cyclerflash.exe", "", app + "/utils/cyclerflash"},
        // An install record's APP_PATH (with its trailing separator) + "\" + APP_NAME.
        {"C:\\Program Files\\KV\\\\WIRETALK.EXE", "", install + "/Wiretalk"},
        {"c:\\program files\\kv\\utils\\cyclerflash.exe", "", install + "/UTILS/CyclerFlash"},
        // A record written here holds the native folder.
        {install + "/\\WIRETALK.EXE", "", install + "/Wiretalk"},
        {"./putty.exe", dir() + "/work", dir() + "/work/./putty"},
    };
    for (const Case& c : cases) {
        std::string path, error;
        EXPECT_TRUE(findProgram(c.name, path, &error, c.base)) << c.name << ": " << error;
        EXPECT_EQ(path, c.found) << c.name;
    }

    std::string path, error;
    // A failure leaves path empty and names each folder searched in the error.
    EXPECT_FALSE(findProgram("UNITSCOUT.EXE", path, &error));
    EXPECT_EQ(path, "");
    EXPECT_NE(error.find("\"UNITSCOUT.EXE\" was not found in " + app + " or " + app + "/utils"), std::string::npos)
        << error;
    EXPECT_FALSE(findProgram("C:\\Program Files\\KV\\UNITSCOUT.EXE", path, &error));
    EXPECT_NE(error.find(install), std::string::npos) << error;
    // A file without execute permission fails with "not a program", and a path naming only a
    // folder fails too.
    EXPECT_FALSE(findProgram("DEVPREP.EXE", path, &error));
    EXPECT_NE(error.find("not a program"), std::string::npos) << error;
    EXPECT_FALSE(findProgram("C:\\Program Files\\KV\\", path, &error));
}
