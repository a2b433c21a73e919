/*
 * Checks the MD5 functions against the standard's test messages. It also checks that feeding a
 * message in pieces gives the same digest as feeding it whole. digestOf runs init, one update and
 * final, then md5Text, which, per the table, gives 32 upper-case hex digits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/MD5.h"

namespace {

std::string digestOf(const std::string& message) {
    MD5Context c;
    md5Init(&c);
    md5Update(&c, message.data(), int32_t(message.size()));
    uint8_t d[16];
    md5Final(&c, d);
    return md5Text(d);
}

TEST(MD5, TestSuiteOfTheStandard) {
    const struct {
        const char* message;
        const char* digest;
    } suite[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& t : suite) EXPECT_EQ(digestOf(t.message), t.digest) << t.message;
}

TEST(MD5, PiecesGiveTheSameDigest) {
    std::string message;
    // 1000 bytes from i * 7 + 3, truncated to char, so the bytes vary and include high values.
    for (int i = 0; i < 1000; ++i) message.push_back(char(i * 7 + 3));
    const std::string whole = digestOf(message);
    // Piece sizes straddle the 64-byte block and the 56-byte point where padding spills into an
    // extra block, so buffering across calls is exercised.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        MD5Context c;
        md5Init(&c);
        for (size_t at = 0; at < message.size(); at += piece)
            md5Update(&c, message.data() + at, int32_t(std::min(piece, message.size() - at)));
        md5Update(&c, message.data(), 0);   // adds nothing
        md5Update(&c, message.data(), -5);  // adds nothing
        uint8_t d[16];
        md5Final(&c, d);
        EXPECT_EQ(md5Text(d), whole) << piece;
    }
}

}  // namespace
