#include "communication/utilities/OSUtils.h"

#include "testkit/FileSizeLimit.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kvtest::readFile;
using kvtest::writeFile;

TEST(OSUTFileName, LastComponent) {
    struct Case {
        const char* path;
        const char* name;  // null: none
    } cases[] = {
        {"C:\\dir\\file.txt", "file.txt"},
        {"file.txt", nullptr},
        {"\\file", nullptr},       // a separator only in the first position
        {"a/b/", "b/"},            // a separator in the last position belongs to the name
        {"/usr/src/Unit.cpp", "Unit.cpp"},
        {"a\\b/c", "c"},
        {"ab", nullptr},
        {"", nullptr},
        {"x/", nullptr},
    };
    for (const auto& c : cases) {
        const char* got = OSUTFileName(c.path);
        if (c.name)
            EXPECT_STREQ(got, c.name) << c.path;
        else
            EXPECT_EQ(got, nullptr) << c.path;
    }
    EXPECT_EQ(OSUTFileName(nullptr), nullptr);
    EXPECT_STREQ(KV_UNIT_NAME(), "OSUtilsFilesTest.cpp");
}

class OSUTFiles : public kvtest::TempDirTest {};

TEST_F(OSUTFiles, ExistenceSizeTouchAndLock) {
    EXPECT_EQ(OSUTFileExists(""), 0);
    EXPECT_EQ(OSUTFileExists(nullptr), -1);
    EXPECT_EQ(OSUTFileExists(file("none").c_str()), -1);
    EXPECT_EQ(OSUTTouchFile(""), -1);
    writeFile(file("f"), "12345");
    EXPECT_EQ(OSUTFileExists(file("f").c_str()), 0);
    EXPECT_EQ(OSUTFileSize(file("f").c_str()), 5u);
    EXPECT_EQ(OSUTFileSize(file("none").c_str()), 0u);
    EXPECT_EQ(OSUTFileSize(""), 0u);
    EXPECT_EQ(OSUTTouchFile(file("f").c_str()), 0);  // truncates
    EXPECT_EQ(OSUTFileSize(file("f").c_str()), 0u);
    EXPECT_EQ(OSUTTouchFile(file("no/dir/f").c_str()), -1);

    EXPECT_EQ(OSUTDirExists(dir().c_str()), 1);
    EXPECT_EQ(OSUTDirExists((dir() + "/").c_str()), 1);
    EXPECT_EQ(OSUTDirExists((dir() + "\\").c_str()), 1);  // either separator
    EXPECT_EQ(OSUTDirExists(file("f").c_str()), 0);
    EXPECT_EQ(OSUTDirExists(""), 0);

    const std::string lock = file("LOCK");
    EXPECT_EQ(OSUTLockFile(lock.c_str(), 1), 0);
    EXPECT_EQ(OSUTLockFile(lock.c_str(), 1), -1);
    struct stat st;
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(OSUTLockFile(lock.c_str(), 0), 0);
    EXPECT_EQ(OSUTLockFile(lock.c_str(), 0), -1);
}

TEST_F(OSUTFiles, AppendAndCopy) {
    std::string big(3000, 'a');  // more than two blocks
    big[1500] = '\0';
    writeFile(file("src"), big);
    writeFile(file("dst"), "head");
    EXPECT_EQ(OSUTAppendFile(file("src").c_str(), file("dst").c_str()), 0);
    EXPECT_EQ(readFile(file("dst")), "head" + big);
    EXPECT_EQ(OSUTAppendFile(file("none").c_str(), file("dst").c_str()), 1);
    EXPECT_EQ(OSUTAppendFile(file("src").c_str(), file("no/dir/x").c_str()), 1);

    EXPECT_EQ(OSUTCopyFile(file("src").c_str(), file("new").c_str()), 0);
    EXPECT_EQ(readFile(file("new")), big);
    EXPECT_EQ(OSUTCopyFile(file("none").c_str(), file("other").c_str()), 1);
    EXPECT_FALSE(fs::exists(file("other")));
}

TEST_F(OSUTFiles, CopyOntoAnExistingFileWritesCopyOfBesideIt) {
    writeFile(file("src"), "new text");
    fs::create_directories(file("sub"));
    writeFile(file("sub/out.txt"), "old");
    EXPECT_EQ(OSUTCopyFile(file("src").c_str(), file("sub/out.txt").c_str()), 0);
    EXPECT_EQ(readFile(file("sub/out.txt")), "old");
    EXPECT_EQ(readFile(file("sub/Copy of out.txt")), "new text");

    // In the current folder, with a relative name.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir().c_str()), 0);
    writeFile("out.txt", "old");
    EXPECT_EQ(OSUTCopyFile("src", "out.txt"), 0);
    EXPECT_EQ(readFile("Copy of out.txt"), "new text");
    EXPECT_EQ(OSUTCopyFile("src", ""), 0);  // an empty target: "Copy of "
    EXPECT_EQ(readFile("Copy of "), "new text");
    ASSERT_EQ(chdir(cwd), 0);
}

// A copy is whole or not there at all, and its owner's only whatever the
// umask: under a file-size limit below the source's size (as on a full disk)
// the copy fails and leaves no part of itself, as a new file and as the
// "Copy of" beside an existing one; without the limit, under umask 022, the
// copy is whole and 0600.
TEST_F(OSUTFiles, CopyIsWholeOrNothingAndOwnerOnly) {
    const std::string bytes(5000, 'x');  // over the 4096-byte limit below
    writeFile(file("src"), bytes);
    ASSERT_EQ(chmod(file("src").c_str(), 0644), 0);
    fs::create_directories(file("to"));
    writeFile(file("to/old"), "old");
    // The names in the target folder.
    auto names = [this] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(file("to"))) out.insert(e.path().filename().string());
        return out;
    };
    struct Case {
        const char* what;
        std::string target, written;
    } cases[] = {
        {"a new file", file("to/new"), "new"},
        {"onto an existing file", file("to/old"), "Copy of old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = names();
        // The limit in a child of its own, so that it stays there.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const struct rlimit limit = {4096, 4096};
            signal(SIGXFSZ, SIG_IGN);
            _exit(setrlimit(RLIMIT_FSIZE, &limit) == 0 ? OSUTCopyFile(file("src").c_str(), c.target.c_str()) : 99);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(names(), before) << "no part of the copy, no temporary file";

        const mode_t old = umask(022);
        EXPECT_EQ(OSUTCopyFile(file("src").c_str(), c.target.c_str()), 0);
        umask(old);
        const std::string written = file("to/" + c.written);
        EXPECT_EQ(readFile(written), bytes);
        struct stat st;
        ASSERT_EQ(stat(written.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(readFile(file("to/old")), "old");
}

TEST_F(OSUTFiles, CopyTree) {
    fs::create_directories(file("src/a/b"));
    writeFile(file("src/top.txt"), "top");
    writeFile(file("src/a/b/deep.txt"), "deep");
    fs::create_directories(file("src/empty"));

    struct Case {
        const char* what;
        std::string source, target;
        int result;
        std::string check;  // a file that must then hold its source's bytes
        std::string content;
    } cases[] = {
        {"folder to a new folder", file("src"), file("t1"), 0, file("t1/a/b/deep.txt"), "deep"},
        {"trailing separators", file("src/"), file("t2/"), 0, file("t2/top.txt"), "top"},
        {"file to a file", file("src/top.txt"), file("t3.txt"), 0, file("t3.txt"), "top"},
        {"file into a folder", file("src/top.txt"), file("t1/a"), 0, file("t1/a/top.txt"), "top"},
        {"folder onto a copy", file("src"), file("t1"), 0, file("t1/a/b/Copy of deep.txt"), "deep"},
        {"missing source", file("none"), file("t4"), 1, "", ""},
        {"target folder cannot be made", file("src"), file("no/such/t5"), -1, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OSUTCopyTree(c.source.c_str(), c.target.c_str()), c.result) << c.what;
        if (!c.check.empty()) {
            EXPECT_EQ(readFile(c.check), c.content) << c.what;
        }
    }
    EXPECT_TRUE(fs::is_directory(file("t1/empty")));
    EXPECT_EQ(OSUTCopyTree(nullptr, "x"), -1);
    EXPECT_EQ(OSUTCopyTree("x", nullptr), -1);
}

// A failed tree copy names the path it could not make and why: the folder
// it could not make, or the file whose copy failed (a missing source, a
// file larger than the file-size limit). A copy that succeeds names nothing.
TEST_F(OSUTFiles, CopyTreeNamesWhatItCouldNotMakeAndWhy) {
    fs::create_directories(file("src/a"));
    writeFile(file("src/a/small.txt"), "small");
    writeFile(file("src/big.txt"), std::string(8192, 'b'));
    struct Case {
        const char* what;
        std::string source, target;
        int result;
        std::string failed, why;  // why: the cause's end
    } cases[] = {
        {"a folder in a missing folder", file("src"), file("no/such/t1"), -1, file("no/such/t1"),
         "cannot make the folder: No such file or directory"},
        {"a missing source", file("none.txt"), file("t2.txt"), 1, file("t2.txt"),
         "cannot open " + file("none.txt") + ": No such file or directory"},
        {"a file past the size limit", file("src"), file("t3"), 1, file("t3/big.txt"),
         file("t3/big.txt") + ": File too large"},
        {"a whole copy", file("src/a"), file("t4"), 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string failed, why;
        {
            kvtest::FileSizeLimit limit(4096);
            EXPECT_EQ(OSUTCopyTree(c.source.c_str(), c.target.c_str(), &failed, &why), c.result);
        }
        EXPECT_EQ(failed, c.failed);
        ASSERT_GE(why.size(), c.why.size());
        EXPECT_EQ(why.substr(why.size() - c.why.size()), c.why) << why;
    }
    EXPECT_EQ(readFile(file("t4/small.txt")), "small");
    EXPECT_FALSE(fs::exists(file("t3/big.txt")));
}

TEST_F(OSUTFiles, MakePath) {
    FILE* f = OSUTMakePath(file("m/n/o/data.txt").c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(readFile(file("m/n/o/data.txt")), "x");

    EXPECT_EQ(OSUTMakePath(file("p/q/").c_str()), nullptr);  // folders only
    EXPECT_TRUE(fs::is_directory(file("p/q")));

    f = OSUTMakePath((dir() + "\\w\\x.txt").c_str());  // either separator splits
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::is_directory(file("w")));
    EXPECT_FALSE(fs::exists(file("w\\x.txt")));  // the file is opened by the whole text given

    // A folder named like the file is still a folder.
    f = OSUTMakePath(file("same/same").c_str());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::is_regular_file(file("same/same")));
}

TEST_F(OSUTFiles, KillTree) {
    fs::create_directories(file("k/a/b"));
    writeFile(file("k/f1"), "1");
    writeFile(file("k/a/b/f2"), "2");
    fs::create_directories(file("keep"));
    writeFile(file("keep/precious"), "p");
    fs::create_directory_symlink(file("keep"), file("k/a/link"));
    writeFile(file("plain"), "x");

    struct Case {
        const char* what;
        std::string folder;
        int result;
    } cases[] = {
        {"a file, not a folder", file("plain"), 1},
        {"missing", file("none"), 1},
        {"too long", dir() + "/" + std::string(260, 'x'), 1},
        {"a tree with a link out of it", file("k"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(OSUTKillTree(c.folder.c_str()), c.result) << c.what;
    EXPECT_TRUE(fs::exists(file("plain")));
    EXPECT_FALSE(fs::exists(file("k")));
    EXPECT_EQ(readFile(file("keep/precious")), "p");  // the link's target is untouched
    EXPECT_EQ(OSUTKillTree(nullptr), 1);
}

TEST_F(OSUTFiles, KillTreeStopsAtTheFirstFailure) {
    // Entries are taken in name order; the second one's path is too long.
    const std::string k = file("k");
    fs::create_directories(k);
    writeFile(k + "/a", "1");
    std::string longName(254 - k.size(), 'y');
    ASSERT_LT(longName.size(), 256u);
    writeFile(k + "/" + longName, "2");
    writeFile(k + "/z", "3");
    EXPECT_EQ(OSUTKillTree(k.c_str()), 1);
    EXPECT_FALSE(fs::exists(k + "/a"));  // removed before the failure
    EXPECT_TRUE(fs::exists(k + "/" + longName));
    EXPECT_TRUE(fs::exists(k + "/z"));  // after it: left alone
}

TEST_F(OSUTFiles, FolderListing) {
    fs::create_directories(file("l/sub"));
    writeFile(file("l/b.txt"), "");
    writeFile(file("l/a.txt"), "");
    char name[260];
    int isDir = -1;
    void* s = OSUTFindFirst((dir() + "/l/").c_str(), name, sizeof name, &isDir);
    ASSERT_NE(s, nullptr);
    std::vector<std::pair<std::string, int>> seen{{name, isDir}};
    while (OSUTFindNext(s, name, sizeof name, &isDir)) seen.push_back({name, isDir});
    OSUTFindClose(s);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {".", 1}, {"..", 1}, {"a.txt", 0}, {"b.txt", 0}, {"sub", 1}}));

    s = OSUTFindFirst((dir() + "/l/b").c_str(), name, 4, &isDir);  // a name prefix, a small buffer
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(name, "b.t");
    EXPECT_EQ(OSUTFindNext(s, name, sizeof name, &isDir), 0);
    OSUTFindClose(s);
    EXPECT_EQ(OSUTFindFirst((dir() + "/l/z").c_str(), name, sizeof name, &isDir), nullptr);
    EXPECT_EQ(OSUTFindFirst((dir() + "/none/").c_str(), name, sizeof name, &isDir), nullptr);
    OSUTFindClose(nullptr);
}

TEST(OSUTSmall, ComPortNameAndCopyBytes) {
    char buf[16];
    EXPECT_EQ(OSUTComPortName(buf, 3), 5);
    EXPECT_STREQ(buf, "COM3:");
    EXPECT_EQ(OSUTComPortName(buf, 12), 6);
    EXPECT_STREQ(buf, "COM12:");
    char src[] = "abcdef";
    char dst[8] = {};
    EXPECT_EQ(OSUTCopyBytes(dst, src, 3), dst);
    EXPECT_STREQ(dst, "abc");
}
