// The scan-command processor against the simulated controller board SIM-2,
// served on the simulated USB bus inside the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

using namespace scanproc;

namespace {

class ScanProcessorTest : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        // Teardown runs in reverse order of creation: processor, server, board, then the run
        // state, which outlives processor objects.
        proc_.reset();
        server_.reset();
        board_.reset();
        resetRunState();
        kvtest::TempDirTest::TearDown();
    }

    // A fresh board of the personality, served and opened as USB device 0.
    void start(uint32_t personality, bool open = true) {
        // The old processor and server go before the new board replaces the old one; resetting the
        // run state keeps INIT results from earlier cases out of this one.
        proc_.reset();
        server_.reset();
        resetRunState();
        board_ = std::make_unique<kvsim::ScanBoard>(personality);
        board_->setTimeScale(0.001);
        server_ = std::make_unique<kvsim::ScanBoardServer>(*board_);
        // Each board is served under a new file name taken from the counter; startUsb returns 0 on
        // success.
        ASSERT_EQ(server_->startUsb(file("board" + std::to_string(++boards_))), 0u);
        proc_ = std::make_unique<ScanCommandProcessor>();
        if (open) {
            ASSERT_EQ(proc_->openLink(4, 0), kNoError);  // the boards before were unregistered
        }
    }

    // The low 16 bits hold the status code. The PING case shows that the high half holds the board
    // personality (0x4400).
    uint32_t run(const char* command) { return proc_->KV_Scan_Command_Proc(command, buffer_, sizeof buffer_) & 0xFFFF; }
    uint32_t runWith(const char* command, const std::string& value) {
        // Zeroing first leaves the value NUL-terminated; "ABCDEFGHIJ", for example, is followed by
        // zeros up to the end of the buffer.
        std::memset(buffer_, 0, sizeof buffer_);
        std::memcpy(buffer_, value.data(), value.size());
        return run(command);
    }
    int32_t intAt(size_t i) const {
        // Reads the 4 bytes at offset 4·i in host byte order through memcpy.
        int32_t v;
        std::memcpy(&v, buffer_ + i * 4, 4);
        return v;
    }
    // The board commands received since the mark.
    std::vector<std::string> since(size_t mark) {
        auto all = board_->commands();
        // The mark is clamped to the size, so a mark past the end yields an empty list.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    void init() { ASSERT_EQ(run("INIT;"), kAccepted); }

    // A table of cases: each starts from a fresh board (of the given
    // personality) and an opened link.
    struct Case {
        const char* name;
        uint32_t personality;
        std::function<void()> body;
    };
    void runCases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            start(c.personality);
            c.body();
            // An ASSERT inside the body returns only from the lambda, so this check is what stops
            // the remaining cases after a fatal failure.
            if (HasFatalFailure()) return;
        }
    }
    void faults(const std::string& text) { ASSERT_TRUE(board_->applyControlText(text)); }

    std::unique_ptr<kvsim::ScanBoard> board_;
    std::unique_ptr<kvsim::ScanBoardServer> server_;
    std::unique_ptr<ScanCommandProcessor> proc_;
    int boards_ = 0;
    // kResultBufferSize bytes that every command writes its result into; alignas(4) matches the
    // 32-bit values read by intAt.
    alignas(4) char buffer_[kResultBufferSize];
};

// The processor's edge cases. (The slower ones, which move the whole dye
// calibration table or wait out time-outs, have tables of their own below so
// they run side by side.)
TEST_F(ScanProcessorTest, EdgeCases) {
    runCases({
        {"keywords match only at the start and in upper case", 0x4400,
         [&] {
             // A leading space, lower case, mixed case, an unknown word and an empty command all
             // give kSyntaxError. A known top-level word with an unknown subcommand gives
             // kUnknownCommand instead.
             for (const char* c : {" INIT;", "init;", "Ping;", "XYZ;", ""}) EXPECT_EQ(run(c), kSyntaxError) << c;
             EXPECT_EQ(run("MOTION:X;"), kUnknownCommand);
             EXPECT_EQ(run("SYSTEM:BLINK;"), kUnknownCommand);
         }},
        {"PARAMETERS before INIT", 0x4400, [&] { EXPECT_EQ(run("PARAMETERS:ORBEL?;"), kNotInitialized); }},
        {"query versus setting", 0x4400,
         [&] {
             init();
             size_t mark = board_->commands().size();
             EXPECT_EQ(run("PARAMETERS:ORBEL?;"), kBoardOk44);
             EXPECT_STREQ(buffer_, "00012345");
             EXPECT_EQ(since(mark), (std::vector<std::string>{"a#?"}));
             mark = board_->commands().size();
             EXPECT_EQ(runWith("PARAMETERS:ORBEL;", "ABCDEFGHIJ"), kBoardOk44);
             // Only 8 characters are sent ("ABCDEFGH"), followed by the save steps "sc" and "mc";
             // the query after it shows the shortened value.
             EXPECT_EQ(since(mark), (std::vector<std::string>{"a#:ABCDEFGH", "sc", "mc"}));
             EXPECT_EQ(run("PARAMETERS:ORBEL?;"), kBoardOk44);
             EXPECT_STREQ(buffer_, "ABCDEFGH");
         }},
        {"save step on the 0x4200 board has no mc", 0x4200,
         [&] {
             init();
             const size_t mark = board_->commands().size();
             EXPECT_EQ(runWith("PARAMETERS:MODULE;", "M1"), kBoardOk42);
             // The 0x4200 board saves with "sc" alone, and its success code is kBoardOk42 rather
             // than kBoardOk44.
             EXPECT_EQ(since(mark), (std::vector<std::string>{"m#:M1", "sc"}));
         }},
        {"INIT on a closed port", 0x4400,
         [&] {
             resetRunState();
             ScanCommandProcessor closed;
             // A processor whose link was never opened fails with kOpenScanPortFailed. Port 64 is
             // rejected as invalid, while port 7 is a valid number with no board behind it.
             EXPECT_EQ(closed.KV_Scan_Command_Proc("INIT;", buffer_) & 0xFFFF, kOpenScanPortFailed);
             EXPECT_EQ(closed.KV_Scan_Command_Proc("*IDN?;", buffer_) & 0xFFFF, kOpenScanPortFailed);
             EXPECT_EQ(closed.openLink(4, 64), kInvalidPort);
             EXPECT_EQ(closed.openLink(4, 7), kOpenScanPortFailed);  // no such board
         }},
        {"INIT when initialised talks to no board", 0x4400,
         [&] {
             init();
             EXPECT_TRUE(board_->initialised());
             const size_t mark = board_->commands().size();
             // A second INIT answers kInitComplete without sending the board anything.
             EXPECT_EQ(run("INIT;"), kInitComplete);
             EXPECT_TRUE(since(mark).empty());
             const uint32_t ping = proc_->KV_Scan_Command_Proc("PING;", buffer_, sizeof buffer_);
             EXPECT_EQ(ping & 0xFFFF, kInitComplete);
             EXPECT_EQ(ping >> 16, 0x4400u);
             EXPECT_EQ(intAt(0), 0);  // lid closed
         }},
        {"PING after a failed INIT", 0x4400,
         [&] {
             // "in" fails with 445E, yet INIT still returns kAccepted. The failure only shows in
             // PING, in lastInitResult and in the three "in" tries.
             faults("in 445E");
             EXPECT_EQ(run("INIT;"), kAccepted);
             EXPECT_EQ(run("PING;"), kNotInitialized);
             EXPECT_EQ(runState().lastInitResult, kInitError);
             int ins = 0;
             for (const auto& c : board_->commands()) ins += c == "in";
             EXPECT_EQ(ins, 3);  // three tries
             EXPECT_EQ(run("SCAN;"), kNotInitialized);
         }},
        {"PING with the lid open", 0x4400,
         [&] {
             init();
             faults("lid open");
             // An open lid leaves the PING status unchanged but sets the first int to 1. SCAN is
             // still accepted, but no data follows because the board refuses "ds".
             EXPECT_EQ(run("PING;"), kInitComplete);
             EXPECT_EQ(intAt(0), 1);
             EXPECT_EQ(run("PARAMETERS:LID_OPEN?;"), kLidOpen);
             EXPECT_EQ(run("SCAN;"), kAccepted);
             EXPECT_EQ(run("DATA?:WELLS;"), kDataNotAvailable);  // "ds" refused
         }},
        {"DATA before a scan and after a good one", 0x4200,
         [&] {
             kvsim::PlateModel plate;
             ASSERT_TRUE(plate.parse("a01 FAM 1.0 0 0 200 1 0.5 0 0\n"));
             board_->setPlateModel(plate);
             init();
             EXPECT_EQ(run("DATA?:WELLS;"), kDataNotAvailable);
             EXPECT_EQ(run("SCAN;"), kAccepted);
             EXPECT_EQ(run("PING;"), kScanComplete);
             // Fills past the 384 values with 0x55 so that any write beyond them would show at
             // intAt(384).
             std::memset(buffer_, 0x55, 4 * 384 + 8);
             EXPECT_EQ(run("DATA?:WELLS;"), kNoError);
             // The Petilux board lists columns 1-6: wells of columns 7-12 read -1.
             // a01: 1.0 V x 6553.5 = 6554 counts (rounded); channel 2 half of it, 3277.
             EXPECT_EQ(intAt(0), 6554);
             EXPECT_EQ(intAt(96), 3277);
             EXPECT_EQ(intAt(1), 200);   // a02: background
             EXPECT_EQ(intAt(6), -1);    // a07
             EXPECT_EQ(intAt(95), -1);   // h12
             EXPECT_EQ(intAt(84), 200);  // h01
             EXPECT_EQ(intAt(3 * 96 + 5), 200);
             EXPECT_EQ(intAt(383), -1);
             EXPECT_EQ(intAt(384), 0x55555555);  // nothing written past the 384 values
         }},
        {"DATA?:REFERENCE", 0x4400,
         [&] {
             init();
             ASSERT_EQ(run("SCAN;"), kAccepted);
             ASSERT_EQ(run("DATA?:REFERENCE;"), kNoError);
             const int32_t want[24] = {30000, 31000, 31000, 32000, 32000, 33000, 33000, 30000,
                                       100,   100,   100,   100,   3520,  2,     -1,    0,
                                       3500,  2500,  3520,  2500,  0,     2,     0,     -1};
             // Among these values, index 21 holds the x steps and index 23 the y steps, as the
             // 16-step case checks.
             for (int i = 0; i < 24; ++i) EXPECT_EQ(intAt(size_t(i)), want[i]) << i;
         }},
        {"steps taken beyond 16 fail the scan", 0x4400,
         [&] {
             // 17 x steps is past the limit of 16. The ring then lists kScanError newest and
             // kXStepsError before it.
             board_->setSteps(17, 0);
             init();
             EXPECT_EQ(run("SCAN;"), kAccepted);
             EXPECT_EQ(run("DATA?:WELLS;"), kDataNotAvailable);
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             EXPECT_EQ(intAt(0), static_cast<int32_t>(kScanError));
             EXPECT_EQ(intAt(1), static_cast<int32_t>(kXStepsError));
         }},
        {"exactly 16 steps taken each way is a good scan", 0x4400,
         [&] {
             board_->setSteps(16, -16);
             init();
             EXPECT_EQ(run("SCAN;"), kAccepted);
             EXPECT_EQ(run("PING;"), kScanComplete);
             EXPECT_EQ(run("DATA?:WELLS;"), kNoError);
             ASSERT_EQ(run("DATA?:REFERENCE;"), kNoError);
             EXPECT_EQ(intAt(21), 16);   // x steps
             EXPECT_EQ(intAt(23), -16);  // y steps
         }},
        {"CHECK_ERRORS? on an empty ring", 0x4400,
         [&] {
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             // In an empty ring every one of the 256 slots reads 0x4000.
             for (int i = 0; i < 256; ++i) ASSERT_EQ(intAt(size_t(i)), 0x4000) << i;
         }},
        {"ring wraps after 256 codes", 0x4400,
         [&] {
             // 300 codes into 256 slots: the 45 oldest codes are gone and 255 remain, newest
             // first.
             for (int i = 0; i < 300; ++i) proc_->recordError(0x5000 + uint32_t(i));
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             // Newest first: 0x5000 + 299 down to 0x5000 + 45, then the empty slot after the newest.
             for (int k = 0; k < 255; ++k) ASSERT_EQ(intAt(size_t(k)), 0x5000 + 299 - k) << k;
             EXPECT_EQ(intAt(255), 0);
             // After CLEAR_ERRORS the ring reads as empty again, with 0x4000 first.
             EXPECT_EQ(run("CLEAR_ERRORS;"), kPortOk);
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             EXPECT_EQ(intAt(0), 0x4000);
         }},
        {"old board errors from el", 0x4400,
         [&] {
             // The board's own errors, listed through "el", come newest first, so the second
             // "olderror" line is read back first.
             faults("olderror 4441\nolderror 4205");
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             EXPECT_EQ(intAt(0), 0x4205);
             EXPECT_EQ(intAt(1), 0x4441);
             EXPECT_EQ(intAt(2), 0x4000);
         }},
        {"a failing clearing ec is recorded, not reported again", 0x4400,
         [&] {
             init();
             faults("code ve 4405\ncode ec 4406");
             const size_t mark = board_->commands().size();
             // The command returns the board's own code 0x4405 directly and sends "ec" afterwards.
             EXPECT_EQ(run("PARAMETERS:VERSION?;"), 0x4405u);
             EXPECT_EQ(since(mark), (std::vector<std::string>{"ve", "ec"}));
             faults("clear");
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             // The ring: "ve"'s code, the failed clearing "ec"'s code, then
             // both again as "el" lists what the board raised.
             const int32_t want[5] = {0x4406, 0x4405, 0x4406, 0x4405, 0x4000};
             for (int i = 0; i < 5; ++i) EXPECT_EQ(intAt(size_t(i)), want[i]) << i;
         }},
        {"TEMPERATURE_CALIBRATION setting and query", 0x4400,
         [&] {
             init();
             // The values are sent formatted: -5 becomes "a0:-0005", 0 becomes "b2:00000000", -7
             // becomes "j1-0007" and 12 becomes "j00012".
             int32_t values[kTempCalValues] = {1, -5, 2, 3, 4, 12345678, -1234567, 0, 1, 12, -7, 0, 9999};
             std::memcpy(buffer_, values, sizeof values);
             const size_t mark = board_->commands().size();
             EXPECT_EQ(run("PARAMETERS:TEMPERATURE_CALIBRATION;"), kBoardOk44);
             EXPECT_EQ(since(mark),
                       (std::vector<std::string>{"cn", "a0:-0005", "a1:0002", "a2:0003", "a3:0004", "b0:12345678",
                                                 "b1:-1234567", "b2:00000000", "b3:00000001", "j00012", "j1-0007",
                                                 "j20000", "j39999", "sc", "mc"}));
             EXPECT_EQ(run("PARAMETERS:TEMPERATURE_CALIBRATION?;"), kBoardOk44);
             // The query returns the 13 values set plus six more supplied by the board, 19 in all.
             const int32_t want[19] = {1, -5, 2, 3, 4, 12345678, -1234567, 0, 1, 12, -7, 0, 9999,
                                       10000, 10000, 10000, 10000, 6000, 3500};
             for (int i = 0; i < 19; ++i) EXPECT_EQ(intAt(size_t(i)), want[i]) << i;
         }},
        {"TEMPERATURE_CALIBRATION reply without ':'", 0x4400,
         [&] {
             init();
             // Replaces the board's "b" handler with one whose reply has no ':'.
             board_->setCommand("b", [](kvsim::ScanBoard& b, const std::string&) {
                 kvsim::BoardReply r;
                 r.lines = {"12"};
                 (void)b;
                 return r;
             });
             // Clears the ring first so it holds only the codes this query records.
             run("CLEAR_ERRORS;");
             EXPECT_EQ(run("PARAMETERS:TEMPERATURE_CALIBRATION?;"), kBoardOk44);
             // The unparsable reply leaves a zero in place, and the query still returns kBoardOk44
             // while recording four kRcvMsgError entries.
             EXPECT_EQ(intAt(5), 0);
             EXPECT_EQ(run("CHECK_ERRORS?;"), kPortOk);
             for (int i = 0; i < 4; ++i) EXPECT_EQ(intAt(size_t(i)), static_cast<int32_t>(kRcvMsgError));
             EXPECT_EQ(intAt(4), 0x4000);
         }},
        {"0x4430 counts as success", 0x4400,
         [&] {
             init();
             // A "ds" answered with 0x4430 still counts as a good scan.
             faults("code ds 4430");
             EXPECT_EQ(run("SCAN;"), kAccepted);
             EXPECT_EQ(run("PING;"), kScanComplete);
             EXPECT_EQ(run("DATA?:WELLS;"), kNoError);
         }},
        {"identification, version and the other queries", 0x4400,
         [&] {
             EXPECT_EQ(run("*IDN?;"), kBoardOk44);
             // *IDN? works before INIT, and its reply ends in CRLF.
             EXPECT_STREQ(buffer_, "KV Research, QPX-7350, 00012345, 1.10 : 2.05\r\n");
             init();
             EXPECT_EQ(run("PARAMETERS:VERSION?;"), kNoError);
             EXPECT_STREQ(buffer_, "1.10 : 2.05");
             EXPECT_EQ(run("PARAMETERS:ESTIMATED_SCAN_TIME?;"), kBoardOk44);
             EXPECT_EQ(intAt(0), 12);
             EXPECT_EQ(run("PARAMETERS:CALIBRATION_SPOT_TEMP?;"), kBoardOk44);
             EXPECT_EQ(intAt(0), 3520);
             EXPECT_EQ(run("PARAMETERS:DETECTION_MOD_TEMP?;"), kBoardOk44);
             EXPECT_EQ(intAt(0), 35000);
             EXPECT_EQ(run("TEST:DET_MOD_REF;"), kBoardOk44);
             EXPECT_EQ(intAt(0), 1000);
             EXPECT_EQ(intAt(4), 45875);
             EXPECT_EQ(run("PARAMETERS:WELL_CONFIG?;"), kPortOk);
             // An unknown parameter name gives kUnknownError, not kUnknownCommand.
             EXPECT_EQ(run("PARAMETERS:CALIBRATION_SPOT_CORRECTION_TEMP?;"), kUnknownError);
             EXPECT_EQ(run("PARAMETERS:NOTHING?;"), kUnknownError);
             EXPECT_EQ(run("PARAMETERS:CAL_TEMP:ON;"), kBoardOk44);
             // CAL_TEMP needs its ":ON" argument; without it the command is a syntax error.
             EXPECT_EQ(run("PARAMETERS:CAL_TEMP;"), kSyntaxError);
             EXPECT_EQ(run("GOTO:WELL:A01;"), kBoardOk44);
             // The well name is sent in lower case after "wp".
             EXPECT_EQ(board_->commands().back(), "wpa01");
             EXPECT_EQ(run("GOTO:SOMEWHERE;"), kUnknownError);
             EXPECT_EQ(run("STOP;"), kScanNotInProgress);
             EXPECT_EQ(run("ALIGN;"), kBoardOk44);
             EXPECT_EQ(run("CLOSE;"), kPortOk);
             EXPECT_FALSE(proc_->linkOpen());
             // Once CLOSE has run, commands give kPortNotOpen rather than kOpenScanPortFailed.
             EXPECT_EQ(run("SYSTEM:LED_ON;"), kPortNotOpen);
         }},
    });
}

TEST_F(ScanProcessorTest, DyeCalibrationSetting) {
    runCases({
        {"DYE_CALIBRATION setting with 505 valid records", 0x4400,
         [&] {
             init();
             std::vector<int32_t> table(kDyeRecords * kDyeWords, 0);
             for (int i = 0; i < kDyeRecords; ++i) {
                 int32_t* r = &table[size_t(i) * kDyeWords];
                 const int32_t w[14] = {1, 2026, 12, 13, 9, 5, 1000, 2000, 3000, 4000, 1, 6000, 1, 0};
                 std::memcpy(r, w, sizeof w);
                 // Copies 15 bytes, which takes in the name's NUL terminator, at word 14 of the
                 // record.
                 std::memcpy(&r[14], "FAM     PLATE1", 15);
             }
             std::memcpy(buffer_, table.data(), table.size() * 4);
             const size_t mark = board_->commands().size();
             EXPECT_EQ(run("PARAMETERS:DYE_CALIBRATION;"), kBoardOk44);
             const auto sent = since(mark);
             ASSERT_EQ(sent.size(), 505u);
             // Record 0 traced: words 6–9 become "01000 02000 03000 04000", word 11 (6000) becomes
             // " 60.00", word 10 becomes "1on", words 4–5 become "09:05", words 1–3 become
             // "2026-12-13" and words 12–13 become "1E0". With all 505 records valid, 505 commands
             // go out.
             EXPECT_EQ(sent[0], "mr0000:01000 02000 03000 04000  60.00 1on 09:05 2026-12-13 1E0 FAM     PLATE1.");
             EXPECT_EQ(sent[504].substr(0, 7), "mr0504:");
         }},
        {"DYE_CALIBRATION setting with 503 valid records, read back", 0x4400,
         [&] {
             init();
             // With the EPROM empty, the board's 0x445F ends the read at once, returning kNoError
             // and a zero first value.
             EXPECT_EQ(run("PARAMETERS:DYE_CALIBRATION?;"), kNoError);  // EPROM empty: 0x445F ends it
             EXPECT_EQ(intAt(0), 0);
             std::vector<int32_t> table(kDyeRecords * kDyeWords, 0);
             for (int i = 0; i < 503; ++i) {
                 // Records 1 to 503 are filled, while records 0 and 504 stay all zero.
                 int32_t* r = &table[size_t(i + 1) * kDyeWords];  // records 1 to 503
                 const int32_t w[14] = {1, 2026, 1, 2, 3, 4, i, 0, 65535, 7, 0, 2550, 25, -3};
                 std::memcpy(r, w, sizeof w);
                 std::memcpy(&r[14], "ROX_P", 6);
             }
             std::memcpy(buffer_, table.data(), table.size() * 4);
             size_t mark = board_->commands().size();
             EXPECT_EQ(run("PARAMETERS:DYE_CALIBRATION;"), kBoardOk44);
             auto sent = since(mark);
             ASSERT_EQ(sent.size(), 504u);
             // The all-zero record 0 is not sent: table record 1 goes out as mr0000. After the 503
             // valid records comes a closing record dated 2127.
             EXPECT_EQ(sent[0], "mr0000:00000 00000 65535 00007  25.50 0on 03:04 2026-01-02 25E-3 ROX_P.");
             EXPECT_EQ(sent[503], "mr0503:00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _.");

             // Filling with 0x7F shows which words the read overwrites.
             std::memset(buffer_, 0x7F, table.size() * 4);
             mark = board_->commands().size();
             EXPECT_EQ(run("PARAMETERS:DYE_CALIBRATION?;"), kNoError);
             EXPECT_EQ(since(mark).size(), 504u);  // stops at the record of year 2127
             EXPECT_EQ(intAt(0), 1);
             // Records are 19 words each. Record 502 read back holds i = 502 in word 6 and 2550 in
             // word 11.
             EXPECT_EQ(intAt(6 + 19 * 502), 502);
             EXPECT_EQ(intAt(11 + 19 * 502), 2550);
             EXPECT_EQ(intAt(13), -3);
             EXPECT_EQ(intAt(19 * 503), 0);  // from the end record on: zero
             EXPECT_EQ(intAt(19 * 504 + 18), 0);
         }},
    });
}

TEST_F(ScanProcessorTest, MalformedAndLateReplies) {
    runCases({
        {"0x4048 for a misplaced ':'", 0x4400,
         [&] {
             init();
             faults("colon ve");
             // The misplaced ':' in the "ve" reply gives kResponseError.
             EXPECT_EQ(run("PARAMETERS:VERSION?;"), kResponseError);
         }},
        {"0x401D within the command's time-out", 0x4400,
         [&] {
             init();
             faults("nostar st\nsilent li");
             // TEST:LID_TEMP times out, and the next PING then reports kLidQueryError.
             EXPECT_EQ(run("TEST:LID_TEMP;"), kTimeout);
             EXPECT_EQ(run("PING;"), kLidQueryError);
             faults("slow et? 3000");
             EXPECT_EQ(run("PARAMETERS:ESTIMATED_SCAN_TIME?;"), kTimeout);  // 1 s time-out
         }},
    });
}

// The log callback gets every board command and every piece of reply text.
TEST_F(ScanProcessorTest, LogCallbackSeesCommandsAndReplies) {
    start(0x4200);
    std::vector<std::string> rows;
    proc_->setLogCallback([&](const char* device, const char* command, const char* response) {
        rows.push_back(std::string(device) + "|" + command + "|" + response);
        // The callback's return value is the row count, which the test does not check.
        return static_cast<int>(rows.size());
    });
    EXPECT_EQ(run("SYSTEM:LED_ON;"), kBoardOk42);
    ASSERT_EQ(rows.size(), 2u);
    // Each board command yields two rows: the command with "<nextrecv>" standing in for the reply,
    // then the reply with "<prevsend>" standing in for the command.
    EXPECT_EQ(rows[0], "KVI|fn|<nextrecv>");
    EXPECT_EQ(rows[1], "KVI|<prevsend>|***:4200");
}

}  // namespace
