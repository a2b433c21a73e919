/*
 * Tests the default file save and load of Savable through a subclass that always returns fixed
 * text from toText and records each call to fromText. Covers bytes kept exactly as written, an
 * empty file, and paths that cannot be read or written.
 */
#include "core/Savable.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records what it is given; its text form is fixed.
class Recorder : public Savable {
public:
    std::string toText() const override { return text; }
    int32_t fromText(const char* t) override
    {
        ++calls;
        received = t;
        return answer;
    }
    std::string text = "a\nb\r\n";
    std::string received;
    int calls = 0;
    int32_t answer = 0;
};

class SavableFile : public kvtest::TempDirTest {};

}  // namespace

TEST_F(SavableFile, DefaultLoadAndSave)
{
    Recorder r;
    ASSERT_EQ(r.saveFile(file("x").c_str()), 0);
    EXPECT_EQ(kvtest::readFile(file("x")), "a\nb\r\n");  // written unchanged
    ASSERT_EQ(r.loadFile(file("x").c_str()), 0);
    EXPECT_EQ(r.received, "a\nb\r\n");

    kvtest::writeFile(file("empty"), "");
    r.answer = 7;
    // loadFile hands back fromText's own result, here 7, and still calls fromText on an empty
    // file.
    EXPECT_EQ(r.loadFile(file("empty").c_str()), 7);  // fromText's result
    EXPECT_EQ(r.received, "");
    EXPECT_EQ(r.calls, 2);

    // A missing file gives -1 without calling fromText, so calls stays at 2.
    EXPECT_EQ(r.loadFile(file("missing").c_str()), -1);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.saveFile(file("no/folder/x").c_str()), -1);
    EXPECT_EQ(r.loadFile(dir().c_str()), -1);  // a folder is no file
}
