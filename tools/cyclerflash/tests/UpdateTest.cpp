// Board discovery and the update against simulated boards over linkcore,
// with the fake clock standing in for every wait and timer.
#include <gtest/gtest.h>

#include <iostream>

#include "tools/cyclerflash/tests/FlashRig.h"

namespace kvcf::test {
namespace {

using Lines = std::vector<std::string>;

// Drives one CyclerFlash against simulated boards reached over linkcore, with the fake clock and
// host from FlashRig.
class Update : public FlashRig {
protected:
    // Runs the timers until the program ends or `limitMs` of fake time passed.
    void runClock(CyclerFlash& cf, int64_t limitMs) {
        // 100 ms steps, stopping early once host.ended is set; a 5000 ms limit gives at most 50
        // service rounds.
        for (int64_t t = 0; t < limitMs && host.ended < 0; t += 100) {
            fake.clock->advance(100);
            cf.serviceTimers();
        }
    }
    // The lines a board gets for a page: its FLASH command, then its records.
    static void page(Lines& out, const char* command, std::initializer_list<const char*> records) {
        out.push_back(command);
        for (const char* r : records) out.push_back(r);
    }
    // Everything one board receives after *IDN?: the preparation commands, flashPolls FLASH?
    // queries, nine pages with their records (EXEC has three), INIT with no records followed by
    // two FLASH? queries, MAIN, then the reset line. An empty reset leaves an empty line that
    // marks where the reset goes.
    static Lines fullTranscriptAfterIdn(int flashPolls, const std::string& reset) {
        Lines t = {"TESTMODE 4620", "FLASHMASK 65280", "FLASH 0", "NUKE 31415,27182"};
        for (int i = 0; i < flashPolls; ++i) t.push_back("FLASH?");
        page(t, "FLASH \"JUMP\",31415,27182,0", {kRecordA, kRecordEnd});
        page(t, "FLASH \"CTRL\",31415,27182,16", {kRecordA, kRecordEnd});
        page(t, "FLASH \"EXEC\",31415,27182,24", {kRecordA, kRecordA, kRecordEnd});
        page(t, "FLASH \"EDIT \",31415,27182,32", {kRecordA, kRecordEnd});
        page(t, "FLASH \"COMM\",31415,27182,40", {kRecordA, kRecordEnd});
        page(t, "FLASH \"FILE \",31415,27182,48", {kRecordA, kRecordEnd});
        page(t, "FLASH \"ERRS\",31415,27182,56", {kRecordA, kRecordEnd});
        page(t, "FLASH \"PORT\",31415,27182,64", {kRecordA, kRecordEnd});
        page(t, "FLASH \"PRPH\",31415,27182,72", {kRecordA, kRecordEnd});
        t.push_back("FLASH \"INIT\",31415,27182,112");
        t.push_back("FLASH?");
        t.push_back("FLASH?");
        page(t, "FLASH \"MAIN\",31415,27182,120", {kRecordA, kRecordEnd});
        t.push_back(reset);
        return t;
    }
};

TEST_F(Update, DiscoveryUpdateAndEnd) {
    // Both boards leave the first FLASH? after NUKE unanswered; the last
    // board read decides, so both are polled twice.
    kvsim::SimFlashBoardOptions b0 = board("3.3F"), b2 = board(nullptr);  // board 2 in boot mode
    // One unanswered FLASH? on each updated board is why the expected transcripts carry two polls.
    b0.silentPolls = b2.silentPolls = 1;
    ASSERT_TRUE(addBoard(b0));
    ASSERT_TRUE(addBoard(board("3.3G")));
    ASSERT_TRUE(addBoard(b2));
    writeAllPages();

    CyclerFlash cf(host);
    std::vector<std::pair<int, std::string>> sent;
    // Records every write with its board index in order, so the interleaving across boards can be
    // checked.
    cf.traceSend = [&](int b, const std::string& bytes) { sent.emplace_back(b, bytes); };
    cf.formLoad();
    EXPECT_EQ(cf.display.lblIDN,
              "Device  0 : K1234 3.3F --> 3.3G\r\n"
              "Device  1 : K1234 N/A\r\n"
              "Device  2 : A0000 BOOT Mode\r\n");
    EXPECT_TRUE(cf.display.cmdFilePathVisible);
    // Only boards that need work keep their handle: board 1 is up to date, so its link is closed
    // and it has heard nothing but *IDN?.
    EXPECT_NE(cf.BoardTable[0].handle, 0);
    EXPECT_EQ(cf.BoardTable[1].handle, 0);
    EXPECT_EQ(boards->cycler(1).receivedLines(), Lines{"*IDN?"});
    EXPECT_EQ(boards->cycler(1).receivedLines().size(), 1u);
    // The self-ending timer stays off while an update is offered.
    EXPECT_FALSE(cf.timerEnabled(tmrNoUpdateNeeded));
    // Board 1's link is closed: another open of it succeeds.
    {
        LinkcoreConfig c{};
        c.kind = 3;
        c.port = 1;
        c.settings = 1;
        int32_t h = cf.link.openEDI(c);
        EXPECT_NE(h, 0);
        cf.link.closeEDI(h);
    }

    // The whole update runs inside this call; afterwards the program has not ended.
    cf.cmdFilePathClick();
    ASSERT_EQ(host.ended, -1);
    EXPECT_EQ(cf.display.Label7, "Update has completed!");
    EXPECT_EQ(cf.lTotalRecords, 19);  // pages 1 to 9: eight of 2 records, one of 3
    EXPECT_TRUE(fake.ui->questions().empty());  // INIT is counted without a file: no counting error

    Lines t0 = {"*IDN?"};
    for (const std::string& l : fullTranscriptAfterIdn(2, "RESET K,1234")) t0.push_back(l);
    EXPECT_EQ(boards->transcript(0), t0);
    Lines t2 = {"*IDN?"};
    for (const std::string& l : fullTranscriptAfterIdn(2, "RESET A,0000")) t2.push_back(l);
    EXPECT_EQ(boards->transcript(2), t2);
    EXPECT_EQ(boards->board(0).version(), "3.3G");
    ASSERT_EQ(boards->board(0).pages().size(), 11u);
    EXPECT_EQ(boards->board(0).pages()[3].name, "EDIT ");
    EXPECT_EQ(boards->board(2).resetWith(), "A,0000");

    // Every preparation command and record is written to board 0, then to
    // board 2; INIT's commands and the resets go board by board.
    std::vector<std::pair<int, std::string>> expected;
    // Built with an empty reset so that line marks the reset slot in the loop below.
    const Lines one = fullTranscriptAfterIdn(2, "");
    for (size_t k = 0; k < one.size(); ++k) {
        // INIT's command and its two queries go as a group of three to board 0, then the same
        // three to board 2: (0,INIT),(0,FLASH?),(0,FLASH?),(2,INIT),(2,FLASH?),(2,FLASH?).
        if (one[k] == "FLASH \"INIT\",31415,27182,112") {
            for (int b : {0, 2})
                for (size_t j = 0; j < 3; ++j) expected.emplace_back(b, one[k + j]);
            k += 2;  // its two queries
        } else if (one[k].empty()) {
            expected.emplace_back(0, "RESET K,1234");
            expected.emplace_back(2, "RESET A,0000");
        } else {
            // Every other line goes to board 0, then to board 2, one line at a time.
            expected.emplace_back(0, one[k]);
            expected.emplace_back(2, one[k]);
        }
    }
    EXPECT_EQ(sent, expected);

    // The program ends by itself 3 s later.
    EXPECT_TRUE(cf.timerEnabled(tmrNoUpdateNeeded));
    // 2900 ms leaves the program running and 100 ms more ends it with 0, so it ends 3000 ms after
    // completion.
    fake.clock->advance(2900);
    cf.serviceTimers();
    EXPECT_EQ(host.ended, -1);
    fake.clock->advance(100);
    cf.serviceTimers();
    EXPECT_EQ(host.ended, 0);
}

// First with one up-to-date board, then with none. The boards and host.ended are reset so each
// pass starts fresh; in both the update button stays hidden and the end comes exactly 3000 ms
// after formLoad.
TEST_F(Update, NothingToDoEndsThreeSecondsLater) {
    for (int boardsThere : {1, 0}) {
        SCOPED_TRACE(boardsThere);
        boards = std::make_unique<kvsim::SimFlashBoards>();
        host.ended = -1;
        if (boardsThere) {
            ASSERT_TRUE(boards->add(file("up-to-date"), board("3.3G")));
        }
        CyclerFlash cf(host);
        cf.formLoad();
        EXPECT_FALSE(cf.display.cmdFilePathVisible);
        EXPECT_EQ(cf.display.lblIDN, boardsThere ? "Device  0 : K1234 N/A\r\n" : "");
        fake.clock->advance(2999);
        cf.serviceTimers();
        EXPECT_EQ(host.ended, -1);
        fake.clock->advance(1);
        cf.serviceTimers();
        EXPECT_EQ(host.ended, 0);
    }
}

// The hook waits until page EXEC's first record is on display. The first time, it tries the
// command box and Send Page, which must both be refused, and every time it calls stop(). The board
// must then have no reset, the program must still be running and the end timer must be off.
TEST_F(Update, StopDuringPageThree) {
    ASSERT_TRUE(addBoard(board("3.3F")));
    writeAllPages();
    CyclerFlash cf(host);
    cf.formLoad();
    bool tried = false;
    host.onEvents = [&] {
        if (cf.display.Label8 != "Current Page: EXEC" || cf.display.Label1 != "SREC being sent: 1") return;
        if (!tried) {
            // The command box and "Send Page" refuse while the update runs.
            tried = true;
            cf.text1Enter("FLASH?");
            cf.sPageFile = firmwareFolder() + "/BVNjump.0";
            cf.sendPage();
        }
        cf.stop();
    };
    cf.cmdFilePathClick();
    const auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].text, "Port is already Open or work is in progress!!.");
    EXPECT_EQ(q[1].text, "Port is already Open or work is in progress!!.");
    // The last write may still be on its way to the board.
    for (int i = 0; i < 1000 && boards->transcript(0).back() != kRecordA; ++i) usleep(5000);
    const Lines t = boards->transcript(0);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "FLASH \"EXEC\",31415,27182,24");
    EXPECT_EQ(t.back(), kRecordA);
    EXPECT_EQ(boards->board(0).resetWith(), "");
    EXPECT_EQ(host.ended, -1);
    EXPECT_FALSE(cf.timerEnabled(tmrNoUpdateNeeded));
}

// For each case the folder is rebuilt and one page removed or overwritten: 2001 records, or one
// 2049-character record, goes past the load limits. The update must refuse before writing any
// command, raise exactly one question starting with the expected text and leave the update button
// visible.
TEST_F(Update, MissingOrOversizedPageRefusedBeforeAnyCommand) {
    ASSERT_TRUE(addBoard(board("3.3F")));
    struct Case {
        const char* name;
        std::string bytes;  // empty: the page is removed
        const char* text;
    };
    std::string over;
    for (int i = 0; i < 2001; ++i) over += std::string(kRecordEnd) + "\r\n";
    const Case cases[] = {
        {"bvnerrs.0", "", "Upgrade File not found : C:\\Program Files\\Lumetra Monitor 3\\Utils\\Tess\\BVNerrs.0"},
        {"BVNmain.0", over, "Upgrade File cannot be sent : "},
        {"bvnCTRL.0", std::string(2049, 'S'), "Upgrade File cannot be sent : "},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(firmwareFolder());
        writeAllPages();
        if (c.bytes.empty()) {
            std::filesystem::remove(firmwareFolder() + "/" + c.name);
        } else {
            writePage(c.name, c.bytes);
        }
        CyclerFlash cf(host);
        cf.formLoad();
        // Drops discovery's *IDN?, so the empty transcript covers only the update attempt.
        boards->cycler(0).clearReceivedLines();
        const size_t before = fake.ui->questions().size();
        cf.cmdFilePathClick();
        EXPECT_TRUE(boards->transcript(0).empty()) << c.name;
        const auto q = fake.ui->questions();
        ASSERT_EQ(q.size(), before + 1) << c.name;
        EXPECT_EQ(q.back().text.rfind(c.text, 0), 0u) << q.back().text;
        EXPECT_TRUE(cf.display.cmdFilePathVisible);
        // Unloads and resets host.ended so the next case starts from a running host.
        cf.unload();
        host.ended = -1;
    }
}

// With a board answering in five bytes and bRecordCheck set, running Timer3 on the primary link
// for up to 5 s must end the program with 1, after a Record Receive Error question.
TEST_F(Update, FiveByteAnswerDuringThePollWithRecordCheckEndsTheProgram) {
    kvsim::SimFlashBoardOptions o = board("3.3F");
    o.fiveByteAnswer = true;
    ASSERT_TRUE(addBoard(o));
    CyclerFlash cf(host);
    cf.formLoad();
    cf.hPrimaryLink = cf.BoardTable[0].handle;  // the poll reads the primary link too
    cf.bRecordCheck = true;                     // as in a second update of one run
    cf.setTimer(Timer3, true);
    runClock(cf, 5000);
    EXPECT_EQ(host.ended, 1);
    const auto q = fake.ui->questions();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().title, "Record Receive Error");
    EXPECT_EQ(q.back().text.rfind("Record failed to load!!  Please try again or contact KV Research.\r\n\r\n", 0), 0u);
}

TEST_F(Update, ABoardThatVanishesDoesNotHoldUpTheOthers) {
    ASSERT_TRUE(addBoard(board("3.3F")));
    ASSERT_TRUE(addBoard(board("3.3E")));
    writeAllPages();
    CyclerFlash cf(host);
    cf.formLoad();
    bool gone = false;
    host.onEvents = [&] {
        if (!gone && cf.display.Label8 == "Current Page: CTRL") {
            gone = true;
            boards->vanish(1);
        }
    };
    cf.cmdFilePathClick();
    EXPECT_TRUE(gone);
    EXPECT_EQ(boards->transcript(0).back(), "RESET K,1234");
    EXPECT_EQ(boards->board(0).version(), "3.3G");
    EXPECT_EQ(boards->board(1).resetWith(), "");
    EXPECT_EQ(cf.display.Label7, "Update has completed!");
    EXPECT_TRUE(cf.timerEnabled(tmrNoUpdateNeeded));
}

// The rig runs without linkcore; formLoad must then raise one question under the program title and
// end with 1, as the real process does in ProgramTest.
class NoLinkcore : public FlashRig {
protected:
    bool withLinkcore() const override { return false; }
};

TEST_F(NoLinkcore, MessageThenEnd) {
    CyclerFlash cf(host);
    cf.formLoad();
    EXPECT_EQ(host.ended, 1);
    const auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].title, kProgramTitle);
    EXPECT_NE(q[0].text.find("linkcore could not be loaded"), std::string::npos);
}

}  // namespace
}  // namespace kvcf::test
