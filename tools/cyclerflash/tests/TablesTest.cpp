// The parts of cyclerflash that need no board: the firmware version test,
// the wrapped display, the FLASH commands and the page file reading.
#include <gtest/gtest.h>

#include "tools/cyclerflash/tests/FlashRig.h"

namespace kvcf::test {
namespace {

// Adds nothing to FlashRig; the cases use its host, fake UI, file helpers and the page and record
// constants.
class Tables : public FlashRig {};

// Each case stores an *IDN? reply in board slot 1, then checks the four parsed fields, the serial
// split into letter and digits, and the status text. The model field is the part after the last
// dash ("A-B-C" gives "C"). Versions compare as strings against 3.3G: "N/A" means no update, "old
// --> 3.3G" means one is due.
TEST_F(Tables, CheckFirmwareVersion) {
    struct Case {
        const char* idn;
        const char* fields[4];
        const char* letter;
        const char* digits;
        const char* status;
        // True when the reply has more than four fields: the first four are still parsed and the
        // serial still split, but exactly one question is raised and the status stays empty.
        bool parsingError;
    };
    const Case cases[] = {
        {"KV Research,HXC-BVN-510,K1234,3.3F", {"KV Research", "510", "K1234", "3.3F"}, "K", "1234", "3.3F --> 3.3G", false},
        {"KV Research,HXC-BVN-510,K1234,3.3G", {"KV Research", "510", "K1234", "3.3G"}, "K", "1234", "N/A", false},
        {"KV,HXCBVN,B77,3.4", {"KV", "HXCBVN", "B77", "3.4"}, "B", "77", "N/A", false},       // no dash: whole
        {"KV,HXC-BVN,B77,3.3", {"KV", "BVN", "B77", "3.3"}, "B", "77", "3.3 --> 3.3G", false},  // shorter sorts first
        {"KV,A-B-C,B77,3.30", {"KV", "C", "B77", "3.30"}, "B", "77", "3.30 --> 3.3G", false},   // '0' < 'F'
        {"KV,M,B77,3.3f", {"KV", "M", "B77", "3.3f"}, "B", "77", "N/A", false},                  // 'f' > 'F'
        {"KV,M,B77,10.0", {"KV", "M", "B77", "10.0"}, "B", "77", "10.0 --> 3.3G", false},        // by characters
        // Five fields: the box, serial taken, status left as it was.
        {"KV,X-M,S99,3.3F,extra", {"KV", "M", "S99", "3.3F"}, "S", "99", "", true},
    };
    // A new CyclerFlash for each case, so IdnFields and BoardTable values cannot carry over from
    // the case before.
    for (const Case& c : cases) {
        CyclerFlash cf(host);
        // Any non-zero handle will do; every case expects 0 afterwards, so the check clears the
        // primary link on both success and parse error.
        cf.hPrimaryLink = 7;
        cf.BoardTable[1].idn = c.idn;
        // The fake UI keeps questions from earlier cases, so only the growth past this count is
        // checked.
        const size_t before = fake.ui->questions().size();
        cf.CheckFirmwareVersion(1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(cf.IdnFields[k], c.fields[k]) << c.idn << " field " << k;
        EXPECT_EQ(cf.BoardTable[1].serialLetter, c.letter) << c.idn;
        EXPECT_EQ(cf.BoardTable[1].serialDigits, c.digits) << c.idn;
        EXPECT_EQ(cf.BoardTable[1].status, c.status) << c.idn;
        EXPECT_EQ(cf.hPrimaryLink, 0) << c.idn;
        const auto q = fake.ui->questions();
        ASSERT_EQ(q.size() - before, c.parsingError ? 1u : 0u) << c.idn;
        if (c.parsingError) {
            EXPECT_EQ(q.back().text, "Did not receive *IDN? response from cycler!");
            EXPECT_EQ(q.back().title, "Parsing Error ..");
        }
    }
}

// Lines are cut at 26 characters and lblFlash shows the last, possibly empty, piece. 25 bytes give
// one line; exactly 26 give the full line plus an empty one and an empty label; 27 leave "z" as
// the last line and label; no bytes still give one empty line.
TEST_F(Tables, ShowBytesWrappedCutsLinesOf26) {
    const std::string a25(25, 'a'), a26(26, 'b');
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        std::string lblFlash;
    };
    const Case cases[] = {
        {a25, {a25}, a25},
        {a26, {a26, ""}, ""},
        {a26 + "z", {a26, "z"}, "z"},
        {"", {""}, ""},
    };
    for (const Case& c : cases) {
        CyclerFlash cf(host);
        cf.ShowBytesWrapped(c.bytes);
        EXPECT_EQ(cf.display.lstrcv, c.lines) << c.bytes.size();
        EXPECT_EQ(cf.display.lblFlash, c.lblFlash) << c.bytes.size();
    }
}

// Each page command is FLASH "name",erase pair,offset. The offsets step by 8 up to PRPH at 72,
// then jump to 112 for INIT. "EDIT " and "FILE " keep their trailing blank inside the quotes.
TEST_F(Tables, FlashCommandsOfThePageTable) {
    // Guards: mask 65280, erase pair 31415 and 27182.
    const char* expected[11] = {
        "FLASH \"JUMP\",31415,27182,0",    "FLASH \"CTRL\",31415,27182,16",  "FLASH \"EXEC\",31415,27182,24",
        "FLASH \"EDIT \",31415,27182,32",  "FLASH \"COMM\",31415,27182,40",  "FLASH \"FILE \",31415,27182,48",
        "FLASH \"ERRS\",31415,27182,56",   "FLASH \"PORT\",31415,27182,64",  "FLASH \"PRPH\",31415,27182,72",
        "FLASH \"INIT\",31415,27182,112",  "FLASH \"MAIN\",31415,27182,120",
    };
    for (int p = 0; p < 11; ++p) EXPECT_EQ(flashCommand(kPageTable[p]), expected[p]);
    // 26 characters, the same as the line width ShowBytesWrapped cuts at.
    EXPECT_EQ(flashCommand(kPageTable[0]).size(), 26u);  // "Send Page"'s command
    EXPECT_EQ(flashMaskCommand(), "FLASHMASK 65280");
    EXPECT_EQ(nukeCommand(false), "NUKE 31415,27182");
    // The true form puts a blank after the comma; the Initialize Flash button's traffic in
    // WindowTest uses this form.
    EXPECT_EQ(nukeCommand(true), "NUKE 31415, 27182");
    // A non-negative number gets a leading blank in the place a minus sign would take.
    EXPECT_EQ(numberText(3), " 3");
    EXPECT_EQ(numberText(-2), "-2");
}

// Either CR or LF ends a record and empty lines are dropped, but blanks inside a line stay. A file
// of nothing but line ends still loads, with no records.
TEST_F(Tables, PageFilesKeepRecordsAsWritten) {
    struct Case {
        const char* bytes;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"S1AB\r\nS2CD\r\n", {"S1AB", "S2CD"}},
        {"S1AB\n\n\nS2CD", {"S1AB", "S2CD"}},          // empty lines skipped, last line unended
        {"S1AB\rS2CD\r\r\n", {"S1AB", "S2CD"}},        // CR ends
        {" S1 AB \r\n", {" S1 AB "}},                  // blanks are the record's own
        {"\r\n\n", {}},
    };
    for (const Case& c : cases) {
        kvtest::writeFile(file("page"), c.bytes);
        std::vector<std::string> records;
        ASSERT_TRUE(loadPageFile(file("page"), records)) << c.bytes;
        EXPECT_EQ(records, c.records) << c.bytes;
    }
}

// 2000 records and a 2048-character record are the largest accepted. One more record or one more
// character fails with missing false, and an absent file fails with missing true. UpdateTest
// relies on this split to tell "not found" from "cannot be sent".
TEST_F(Tables, PageFileLimits) {
    std::vector<std::string> records;
    std::string page;
    for (int i = 0; i < 2000; ++i) page += "S9030000FC\r\n";
    kvtest::writeFile(file("p2000"), page);
    ASSERT_TRUE(loadPageFile(file("p2000"), records));
    EXPECT_EQ(records.size(), 2000u);
    kvtest::writeFile(file("p2001"), page + "S9030000FC\r\n");
    std::string why;
    EXPECT_FALSE(loadPageFile(file("p2001"), records, &why));
    // A failed load empties the vector, even though the call before had filled it with 2000
    // records.
    EXPECT_TRUE(records.empty());
    kvtest::writeFile(file("r2048"), std::string(2048, 'S') + "\r\n");
    EXPECT_TRUE(loadPageFile(file("r2048"), records));
    kvtest::writeFile(file("r2049"), std::string(2049, 'S') + "\r\n");
    bool missing = true;
    EXPECT_FALSE(loadPageFile(file("r2049"), records, &why, &missing));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(loadPageFile(file("none"), records, &why, &missing));
    EXPECT_TRUE(missing);
}

// simSRecordValid is the check the simulated boards apply to received records; a changed count or
// checksum field, or a cut record, fails it.
TEST(SimFlash, SRecordChecksums) {
    EXPECT_TRUE(kvsim::simSRecordValid(kRecordA));
    EXPECT_TRUE(kvsim::simSRecordValid(kRecordEnd));
    EXPECT_FALSE(kvsim::simSRecordValid("S1130000285F245F2212226A000424290008237C2B"));  // sum off by one
    EXPECT_FALSE(kvsim::simSRecordValid("S1120000285F245F2212226A000424290008237C2A"));  // count wrong
    EXPECT_FALSE(kvsim::simSRecordValid("S9030000F"));
}

}  // namespace
}  // namespace kvcf::test
