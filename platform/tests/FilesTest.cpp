/*
 * Covers the file helpers: lock files created exclusively with owner-only mode, wildcard matching
 * that ignores case, and folder listing through a wildcard pattern.
 */
#include "platform/Files.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace kvplat;
namespace fs = std::filesystem;

class Files : public kvtest::TempDirTest {};

TEST_F(Files, LockFileIsExclusiveAndPrivate) {
    const std::string lock = file("LOCK");
    ASSERT_TRUE(createLockFile(lock));
    struct stat st;
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(createLockFile(lock));  // held
    EXPECT_TRUE(removeLockFile(lock));
    EXPECT_FALSE(removeLockFile(lock));  // gone
    EXPECT_TRUE(createLockFile(lock));
    // Creation fails when the folder does not exist.
    EXPECT_FALSE(createLockFile(file("no/such/folder/LOCK")));
}

TEST(Wildcard, Matches) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "abc", true},       {"*", ".", true},           {"*.*", "noext", true},
        {"*.txt", "a.TXT", true}, {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},     {"run*.msg", "run12.msg", true}, {"run*.msg", "xrun1.msg", false},
        {"", "a", false},         {"abc", "ABC", true},       {"*a*b", "xxaxxb", true},
    };
    // Matching ignores case, * may match nothing, and *.* matches a name without a dot; an empty
    // pattern matches no name.
    for (const auto& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(Files, ListingPutsDotsFirstAndSortsTheRest) {
    fs::create_directories(file("d/sub"));
    kvtest::writeFile(file("d/b.txt"), "x");
    kvtest::writeFile(file("d/a.msg"), "x");
    fs::create_symlink(file("d/sub"), file("d/link"));

    std::vector<FolderEntry> all;
    // The listing gives . and .. first, then the other names in sorted order; a symlink to a
    // folder is reported as not a folder.
    ASSERT_TRUE(listFolder(file("d/*"), all));
    std::vector<std::string> names;
    for (const auto& e : all) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.msg", "b.txt", "link", "sub"}));
    EXPECT_TRUE(all[0].isFolder);
    EXPECT_FALSE(all[2].isFolder);
    EXPECT_FALSE(all[4].isFolder);  // a link is not followed
    EXPECT_TRUE(all[5].isFolder);

    std::vector<FolderEntry> some;
    // The name part of the pattern is matched regardless of case.
    ASSERT_TRUE(listFolder(file("d/*.TXT"), some));
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].name, "b.txt");

    // A missing folder makes listFolder return false.
    EXPECT_FALSE(listFolder(file("missing/*"), some));
}
