/*
 * Tests HXCStat status records and the status stream file that holds them: the 19-byte magic
 * "LM2_STATUS_FILE_002" followed by fixed-size records. readNewestStatus returns the last complete
 * record, and parseStatusStream splits a buffer into records. statusStreamBytes writes the records
 * back, and appendStatusRecord writes the magic only into a new file. A record has two disk
 * layouts, chosen by a bool, of 32 or 36 bytes. interpolate blends two records linearly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "core/HXCStat.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

using kvtest::loadHexFixture;
using kvtest::readFile;
using kvtest::writeFile;

namespace {

class Status : public kvtest::TempDirTest {};

TEST_F(Status, NewestCompleteRecordOfAGrowingFile) {
    const std::string bytes = loadHexFixture("core/tests/fixtures/stats_partial.hex");
    // The magic, three complete 36-byte records and 10 bytes of a fourth that is still being
    // written; that partial tail must be ignored.
    ASSERT_EQ(bytes.size(), 19u + 3 * 36 + 10);
    const std::string path = file("stats");
    writeFile(path, bytes);
    HXCStat s;
    ASSERT_TRUE(readNewestStatus(path.c_str(), s));
    EXPECT_EQ(s.programTime, 30.0f);
    EXPECT_EQ(s.stepnummach, 3);
    EXPECT_EQ(s.stepTime, 5.5f);
    EXPECT_EQ(s.protocolStep, 4);
    EXPECT_EQ(s.cycleNumber, 2);
    EXPECT_EQ(s.blockTemp, 95.0f);
    EXPECT_EQ(s.sampleTemp, 94.5f);
    EXPECT_EQ(s.lidTemp, 105.0f);
    EXPECT_EQ(s.cycles, 40);
    EXPECT_EQ(s.spare, 0);

    std::vector<HXCStat> all;
    ASSERT_TRUE(parseStatusStream(bytes.data(), bytes.size(), all));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].sampleTemp, 59.5f);
    EXPECT_EQ(all[1].programTime, 20.0f);
    // Writing the parsed records back gives the file without its 10-byte tail.
    EXPECT_EQ(statusStreamBytes(all), bytes.substr(0, 19 + 3 * 36));

    // A magic with no record gives false and clears the output, so cycles drops from 7 to 0.
    writeFile(path, "LM2_STATUS_FILE_002");
    s.cycles = 7;
    EXPECT_FALSE(readNewestStatus(path.c_str(), s));
    EXPECT_EQ(s.cycles, 0);
    EXPECT_FALSE(readNewestStatus(file("none").c_str(), s));

    EXPECT_FALSE(parseStatusStream("LM2_STATUS_FILE_003", 19, all));
}

TEST_F(Status, AppendWritesTheMagicOnce) {
    const std::string path = file("stats");
    HXCStat a;
    a.programTime = 10.0f;
    a.cycles = 40;
    HXCStat b = a;
    b.programTime = 20.0f;
    ASSERT_TRUE(appendStatusRecord(path.c_str(), a));
    ASSERT_TRUE(appendStatusRecord(path.c_str(), b));
    const std::string bytes = readFile(path);
    // One 19-byte magic and two 36-byte records: the second append does not repeat the magic.
    ASSERT_EQ(bytes.size(), 19u + 72);
    EXPECT_EQ(bytes.substr(0, 19), "LM2_STATUS_FILE_002");
    HXCStat newest;
    ASSERT_TRUE(readNewestStatus(path.c_str(), newest));
    EXPECT_EQ(newest.programTime, 20.0f);
}

TEST_F(Status, RecordVersionsOnDisk) {
    // The false layout stores 8 four-byte words and the true one adds a ninth. Per the checks
    // below, word 0 is programTime, word 1 stepnummach, word 3 protocolStep and word 8 cycles, and
    // spare is stored in neither.
    EXPECT_EQ(HXCStat::diskSize(false), 32);
    EXPECT_EQ(HXCStat::diskSize(true), 36);
    HXCStat s;
    s.programTime = 1.0f;
    s.spare = 99;  // never stored
    s.stepnummach = 2;
    s.protocolStep = 3;
    s.cycles = 4;
    const std::string path = file("rec");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(s.write(f, false));
    std::fclose(f);
    const std::string v1 = readFile(path);
    ASSERT_EQ(v1.size(), 32u);
    EXPECT_EQ(v1.substr(0, 16), kvtest::hexBytes("00 00 80 3f 02 00 00 00 00 00 00 00 03 00 00 00"));

    f = std::fopen(path.c_str(), "rb");
    HXCStat back;
    back.cycles = 5;
    // Reading the 8-word layout sets cycles to 0 rather than keeping 5.
    EXPECT_TRUE(back.read(f, false));
    EXPECT_EQ(back.cycles, 0);
    EXPECT_EQ(back.spare, 0);
    EXPECT_EQ(back.protocolStep, 3);
    std::rewind(f);
    // The 32-byte file lacks the ninth word, so the 36-byte read fails.
    EXPECT_FALSE(back.read(f, true));  // short: the ninth field is missing
    EXPECT_EQ(back.protocolStep, 3);
    std::fclose(f);

    uint32_t words[9];
    s.toWords(words, true);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[8], 4u);
    HXCStat w;
    w.fromWords(words, false);
    EXPECT_EQ(w.cycles, 0);
    EXPECT_EQ(w.stepnummach, 2);
    // A null word array zeroes the fields instead of reading from it.
    w.fromWords(nullptr, true);
    EXPECT_EQ(w.stepnummach, 0);
}

TEST_F(Status, Interpolation) {
    HXCStat a, b;
    a.programTime = 10.0f;
    a.blockTemp = 60.0f;
    a.sampleTemp = 50.0f;
    a.lidTemp = 100.0f;
    a.stepTime = 3.0f;
    a.cycleNumber = 4;
    a.protocolStep = 2;
    b = a;
    b.programTime = 20.0f;
    b.blockTemp = 90.0f;
    b.sampleTemp = 80.0f;
    b.lidTemp = 104.0f;
    b.stepTime = 13.0f;
    b.cycleNumber = 5;

    HXCStat r;
    // At t equal to a.programTime the result is a. At 15, halfway, each temperature is the mean,
    // for example block (60 + 90) / 2 = 75 and lid 102, while stepTime and cycleNumber are taken
    // from a rather than blended.
    r.interpolate(a, b, 10.0f);
    EXPECT_EQ(r.blockTemp, 60.0f);
    EXPECT_EQ(r.programTime, 10.0f);
    r.interpolate(a, b, 15.0f);
    EXPECT_EQ(r.programTime, 15.0f);
    EXPECT_FLOAT_EQ(r.blockTemp, 75.0f);
    EXPECT_FLOAT_EQ(r.sampleTemp, 65.0f);
    EXPECT_FLOAT_EQ(r.lidTemp, 102.0f);
    EXPECT_EQ(r.stepTime, 3.0f);
    EXPECT_EQ(r.cycleNumber, 4);
    HXCStat outside = r;
    // A t outside [10, 20] leaves the target as it was.
    outside.interpolate(a, b, 25.0f);
    EXPECT_EQ(outside.programTime, 15.0f);  // unchanged
    outside.interpolate(a, b, 5.0f);
    EXPECT_EQ(outside.programTime, 15.0f);

    float slope = 0, intercept = 0;
    // Two points sharing x = 2 give slope FLT_MAX and that x as the intercept; (0, 1) and (2, 5)
    // give slope 4 / 2 = 2 and intercept 1.
    lineThroughPoints(2.0f, 1.0f, 2.0f, 5.0f, slope, intercept);
    EXPECT_EQ(slope, 3.4028235e38f);
    EXPECT_EQ(intercept, 2.0f);
    lineThroughPoints(0.0f, 1.0f, 2.0f, 5.0f, slope, intercept);
    EXPECT_EQ(slope, 2.0f);
    EXPECT_EQ(intercept, 1.0f);
}

}  // namespace
