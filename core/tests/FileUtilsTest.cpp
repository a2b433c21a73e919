/*
 * Tests the small file helpers. nextLine splits a NUL-terminated text at its first line end and
 * gives both where the line ends and where the next one starts, for const and writable buffers. A
 * caller walks a whole text by feeding next back in as the new start. getFileSize, makeDirectory
 * and allocCheckpoint are also checked, the first two inside a fresh temporary folder reached
 * through file().
 */
#include "core/FileUtils.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Split {
    std::string line;
    std::string rest;
    bool result;
};

// Runs nextLine once and turns its two out-pointers into strings: the line is [text, end) and the
// rest runs from next to the terminating NUL.
Split splitOnce(const char* text)
{
    const char* end = nullptr;
    const char* next = nullptr;
    const bool r = nextLine(text, end, next);
    return {std::string(text, end), std::string(next), r};
}

TEST(NextLine, Table)
{
    struct Case {
        std::string text;
        std::string line, rest;
        bool result;
    };
    // A line end is one CR, one LF, or a CR LF or LF CR pair; two equal marks are two line ends,
    // so "a\r\rb" leaves "\rb". Only an empty text returns false; "abc" with no line end still
    // yields a line.
    const std::vector<Case> cases = {
        {"a\r\nb", "a", "b", true},
        {"a\n\rb", "a", "b", true},
        {"a\r\rb", "a", "\rb", true},
        {"a\n\nb", "a", "\nb", true},
        {"a\rb", "a", "b", true},
        {"a\nb", "a", "b", true},
        {"abc", "abc", "", true},
        {"", "", "", false},
        {"\r\nx", "", "x", true},
        {"\nx", "", "x", true},
    };
    for (const Case& c : cases) {
        const Split s = splitOnce(c.text.c_str());
        EXPECT_EQ(s.line, c.line) << c.text;
        EXPECT_EQ(s.rest, c.rest) << c.text;
        EXPECT_EQ(s.result, c.result) << c.text;
    }
}

// With no line end, end and next both point at the NUL. The char* overload gives writable
// pointers; for "x\r\ny", end is 1 and next is 3, past the pair.
TEST(NextLine, AtNulNextEqualsEnd)
{
    const char text[] = "ab";
    const char* end = nullptr;
    const char* next = nullptr;
    EXPECT_TRUE(nextLine(text, end, next));
    EXPECT_EQ(end, text + 2);
    EXPECT_EQ(next, end);

    char writable[] = "x\r\ny";
    char* e = nullptr;
    char* n = nullptr;
    EXPECT_TRUE(nextLine(writable, e, n));
    EXPECT_EQ(e, writable + 1);
    EXPECT_EQ(n, writable + 3);
}

TEST(NextLine, WalksAWholeText)
{
    const char* text = "one\r\ntwo\n\rthree\rfour\n";
    std::vector<std::string> lines;
    const char* end = nullptr;
    const char* next = nullptr;
    // The LF after "four" is consumed with that line, so the loop then meets an empty text and
    // stops; no empty fifth line appears.
    while (nextLine(text, end, next)) {
        lines.emplace_back(text, end);
        text = next;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
}

class FileUtils : public kvtest::TempDirTest {};

TEST_F(FileUtils, SizeAndFolders)
{
    int64_t size = 77;
    // A missing file returns false and still resets the output to 0 rather than leaving 77.
    EXPECT_FALSE(getFileSize(file("missing").c_str(), size));
    EXPECT_EQ(size, 0);
    kvtest::writeFile(file("f"), std::string(1234, 'z'));
    EXPECT_TRUE(getFileSize(file("f").c_str(), size));
    EXPECT_EQ(size, 1234);
    kvtest::writeFile(file("e"), "");
    size = 5;
    EXPECT_TRUE(getFileSize(file("e").c_str(), size));
    EXPECT_EQ(size, 0);

    // makeDirectory returns 0 on success and -1 when the path exists, its parent is missing or it
    // is empty; it makes one level per call.
    EXPECT_EQ(makeDirectory(file("Shared").c_str()), 0);
    EXPECT_EQ(makeDirectory(file("Shared").c_str()), -1);     // exists already
    EXPECT_EQ(makeDirectory(file("a/b").c_str()), -1);        // parent missing
    EXPECT_EQ(makeDirectory(file("Shared/Users").c_str()), 0);
    EXPECT_EQ(makeDirectory(""), -1);
}

TEST(AllocCheckpoint, AlwaysLetsTheAllocationGoAhead)
{
    // allocCheckpoint returns 0 for any place string, including an empty one and null.
    EXPECT_EQ(allocCheckpoint("core/Plate.cpp:120"), 0);
    EXPECT_EQ(allocCheckpoint(""), 0);
    EXPECT_EQ(allocCheckpoint(KV_ALLOC_PLACE), 0);
    EXPECT_EQ(allocCheckpoint(nullptr), 0);
}

}  // namespace
