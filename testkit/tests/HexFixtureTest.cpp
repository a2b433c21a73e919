/*
 * Tests the hexBytes text-to-bytes notation (hex pairs, quoted text, # comments, *N repeats of
 * items and bracketed groups, and its errors) and the helper program that echoes its arguments
 * into a file.
 */
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using kvtest::hexBytes;

TEST(HexFixture, ParsesDigitsCommentsAndQuotedText) {
    // Quoted text is copied as is, and a # comment runs to the end of its line.
    EXPECT_EQ(hexBytes("01 \"PMS\" 01  # start\n0a FF"), std::string("\x01PMS\x01\x0a\xff", 7));
    EXPECT_EQ(hexBytes(""), "");
    EXPECT_EQ(hexBytes("# only a comment"), "");
}

TEST(HexFixture, RejectsStrayCharacters) {
    EXPECT_THROW(hexBytes("0"), std::invalid_argument);
    EXPECT_THROW(hexBytes("zz"), std::invalid_argument);
    EXPECT_THROW(hexBytes("\"open"), std::invalid_argument);
}

TEST(HexFixture, RepeatsItemsAndGroups) {
    EXPECT_EQ(hexBytes("00*3 ff"), std::string("\0\0\0\xff", 4));
    // A count of zero is allowed and adds nothing, so 02*0 yields no bytes.
    EXPECT_EQ(hexBytes("(01 \"ab\") * 2 # two\n02*0"), std::string("\x01" "ab" "\x01" "ab"));
    EXPECT_EQ(hexBytes("((01)*2 02)*2"), std::string("\x01\x01\x02\x01\x01\x02"));
    EXPECT_THROW(hexBytes("01*"), std::invalid_argument);
    EXPECT_THROW(hexBytes("(01"), std::invalid_argument);
    EXPECT_THROW(hexBytes("01)"), std::invalid_argument);
}

class HelperProgram : public kvtest::TempDirTest {};

TEST_F(HelperProgram, EchoesItsArguments) {
    std::string out = file("out.txt");
    // The shell splits 'b c' as one argument, and the helper writes each argument on its own line.
    std::string cmd = kvtest::helperPath() + " echo " + out + " a 'b c'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(kvtest::readFile(out), "a\nb c\n");
}
