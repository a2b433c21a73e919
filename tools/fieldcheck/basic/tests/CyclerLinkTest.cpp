// check_comm against a cycler on a pseudo-terminal mapped as COM2.
#include "tools/fieldcheck/basic/AutomatedTest.h"
#include "tools/fieldcheck/basic/ResultBoard.h"
#include "tools/fieldcheck/basic/tests/BoardFixture.h"
#include "tools/fieldcheck/basic/tests/ScaledClock.h"

#include "sim/serialpeer/PtyPeer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace fieldcheck::test {
namespace {

using kvui::IDCANCEL;
using kvui::IDOK;

// These tests run check_comm against a pseudo-terminal peer mapped as COM2. The peer answers
// STATUS? requests as each test scripts them, and the TestBoard collects the comm row and the
// error and warning counts.
class CyclerLink : public BoardTest {
protected:
    // The 2 s reply time-out takes 0.4 s; a reply has that long to come.
    void SetUp() override {
        BoardTest::SetUp();
        kvui::setClock(std::make_shared<ScaledClock>(5));
    }

    // Answers "STATUS?" with the replies in turn (nullptr: stays silent);
    // the last one is kept for further requests.
    void replies(std::vector<const char*> list) {
        list_ = std::move(list);
        // Bytes gather in pending_ until a newline arrives, so a request split across several
        // reads is still answered once.
        peer.setReceiver([this](const std::string& bytes) {
            pending_ += bytes;
            size_t lf;
            while ((lf = pending_.find('\n')) != std::string::npos) {
                const std::string line = pending_.substr(0, lf);
                pending_.erase(0, lf + 1);
                // Only a line that is exactly "STATUS?" gets a reply. A request ending in \r\n
                // would keep its \r and be skipped.
                if (line != "STATUS?") continue;
                // The index stops at the last entry, so the list needs at least one entry. With
                // {nullptr, nullptr, X}, requests 0 and 1 stay silent and every later request gets
                // X.
                const size_t i = std::min(size_t(asked++), list_.size() - 1);
                if (list_[i]) peer.send(list_[i]);
            }
        });
        peer.start();
        // The mapping must succeed before CommPort is set to 2, so that check_comm opens the
        // peer's port.
        ASSERT_TRUE(peer.mapTo(2));
        fc->frmSerialComm().CommPort = 2;
    }

    kvsim::PtyPeer peer;
    TestBoard board;
    // This counts every STATUS? request, whether or not it was answered.
    std::atomic<int> asked{0};

private:
    std::vector<const char*> list_;
    std::string pending_;
};

TEST_F(CyclerLink, BlockAOnTheFirstExchange) {
    // A block-A reply on the first request gives the green OK row with no questions and no counts.
    replies({"A;0;3;25.0\r\n"});
    check_comm(*fc, board);
    EXPECT_EQ(board.row(RowComm).text, "OK, COM2");
    EXPECT_EQ(board.row(RowComm).colour, kGreen);
    EXPECT_EQ(board.row(RowComm).mark, "V");
    EXPECT_EQ(board.row(RowComm).tip, "Communication with Thermal Cycler is OK");
    EXPECT_EQ(board.ErrorCount + board.WarningCount, 0);
    EXPECT_TRUE(questions().empty()) << texts();
}

TEST_F(CyclerLink, BlockBIsAWarningPerPass) {
    replies({"B;0;3\r\n"});
    // Block B asks each time. OK makes a second pass and Cancel stops, so the two passes leave two
    // warnings.
    fake.ui->answerMessage(IDOK);
    fake.ui->answerMessage(IDCANCEL);
    check_comm(*fc, board);
    EXPECT_EQ(board.row(RowComm).text, "Error HXC setup");
    EXPECT_EQ(board.row(RowComm).colour, kYellow);
    EXPECT_EQ(board.row(RowComm).mark, "!");
    EXPECT_EQ(board.row(RowComm).tip, "Change Default BLOCK of Thermal Cycler - must be A (found B)");
    EXPECT_EQ(board.WarningCount, 2);
    EXPECT_EQ(board.ErrorCount, 0);
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_EQ(questions()[0].title, "Serial communication with Thermal Cycler FAILED");
    EXPECT_EQ(questions()[0].text,
              "Received Base Status is: 'B;0;3\rPlease, make sure the POWER of Thermal Cycler is ON");
    EXPECT_EQ(questions()[0].details, "MB_OKCANCEL|MB_ICONWARNING");
    EXPECT_EQ(fc->LastStatus, IDCANCEL);
}

TEST_F(CyclerLink, EmptyReplyIsWrongNotATimeout) {
    // A reply that is only \r\n still counts as received, so it is a warning with a yellow mark
    // rather than a timeout.
    replies({"\r\n"});
    fake.ui->answerMessage(IDCANCEL);
    check_comm(*fc, board);
    EXPECT_EQ(board.row(RowComm).text, "wrong");
    EXPECT_EQ(board.row(RowComm).tip, "unexpected response from the Thermal Cycler");
    EXPECT_EQ(board.row(RowComm).mark, "!");
    EXPECT_EQ(board.WarningCount, 1);
    EXPECT_EQ(board.ErrorCount, 0);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].text, "Received Base Status is: '\rPlease, make sure the POWER of Thermal Cycler is ON");
}

TEST_F(CyclerLink, TwoTimeoutsThenAGoodReply) {
    // Two silent requests each give a timeout question answered with OK. The third request
    // succeeds, and the row turns green while the two errors stay counted.
    replies({nullptr, nullptr, "A;1\r\n"});
    fake.ui->answerMessage(IDOK);
    fake.ui->answerMessage(IDOK);
    check_comm(*fc, board);
    EXPECT_EQ(asked.load(), 3);
    EXPECT_EQ(board.row(RowComm).text, "OK, COM2");
    EXPECT_EQ(board.row(RowComm).colour, kGreen);
    EXPECT_EQ(board.row(RowComm).mark, "V");
    EXPECT_EQ(board.ErrorCount, 2);  // the failed passes stay counted
    EXPECT_EQ(board.WarningCount, 0);
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_EQ(questions()[0].text,
              "Received Base Status is: 'Timeout\rPlease, make sure the POWER of Thermal Cycler is ON");
}

TEST_F(CyclerLink, TimeoutRowBeforeCancel) {
    // The peer never answers, and Cancel after the first timeout leaves the red timeout row with
    // one error.
    replies({nullptr});
    fake.ui->answerMessage(IDCANCEL);
    check_comm(*fc, board);
    EXPECT_EQ(board.row(RowComm).text, "timeout");
    EXPECT_EQ(board.row(RowComm).colour, kRed);
    EXPECT_EQ(board.row(RowComm).mark, "X");
    EXPECT_EQ(board.row(RowComm).tip, "no response from the Thermal Cycler, timeout - check serial cable");
    EXPECT_EQ(board.ErrorCount, 1);
}

}  // namespace
}  // namespace fieldcheck::test
