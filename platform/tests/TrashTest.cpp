/*
 * Tests moving files and folders to the trash folder, which follows XDG_DATA_HOME; the fixture
 * points that variable into the temporary directory and restores it afterwards.
 */
#include "platform/Trash.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

class TrashTest : public kvtest::TempDirTest {
protected:
    // Saves whether the variable was set at all, so TearDown can unset it rather than leave an
    // empty value.
    void SetUp() override {
        TempDirTest::SetUp();
        const char* v = std::getenv("XDG_DATA_HOME");
        if (v) saved_ = v;
        had_ = v != nullptr;
        setenv("XDG_DATA_HOME", file("xdg").c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        TempDirTest::TearDown();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(TrashTest, MovesWithARecordAndFreeNames) {
    EXPECT_EQ(kvplat::trashFolder(), file("xdg") + "/Trash");
    fs::create_directories(file("a b/sub"));
    kvtest::writeFile(file("a b/sub/f"), "one");
    ASSERT_TRUE(kvplat::moveToTrash(file("a b")));
    EXPECT_FALSE(fs::exists(file("a b")));
    EXPECT_EQ(kvtest::readFile(file("xdg/Trash/files/a b/sub/f")), "one");
    const std::string info = kvtest::readFile(file("xdg/Trash/info/a b.trashinfo"));
    // The path with the blank as "%20", then the time of the move.
    const std::string head = "[Trash Info]\nPath=" + dir() + "/a%20b\nDeletionDate=";
    ASSERT_EQ(info.rfind(head, 0), 0u) << info;
    // 19 characters for the local time without zone, plus the final newline.
    EXPECT_EQ(info.size(), head.size() + 19 + 1);  // YYYY-MM-DDThh:mm:ss and the line end

    // The same name again, a file this time: the next free name.
    kvtest::writeFile(file("a b"), "two");
    ASSERT_TRUE(kvplat::moveToTrash(file("a b")));
    // A second item with the same name goes to "a b.2", and its record is named after that free
    // name.
    EXPECT_EQ(kvtest::readFile(file("xdg/Trash/files/a b.2")), "two");
    EXPECT_TRUE(fs::exists(file("xdg/Trash/info/a b.2.trashinfo")));
}

TEST_F(TrashTest, NothingThereNothingLeft) {
    std::string error;
    int code = 0;
    EXPECT_FALSE(kvplat::moveToTrash(file("missing"), &error, &code));
    EXPECT_EQ(code, ENOENT);
    EXPECT_FALSE(error.empty());
    // A failed move reports ENOENT and an error text and leaves no record, though the info folder
    // may or may not exist.
    EXPECT_TRUE(!fs::exists(file("xdg/Trash/info")) || fs::is_empty(file("xdg/Trash/info")));
}
