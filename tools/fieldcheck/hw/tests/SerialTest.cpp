// The cycler link against the simulated cycler on a pseudo-terminal mapped as
// a COM port. The test owns the clock: it moves on by itself while the
// program waits (10 ms a step of at least 3 ms real time, so a silent line
// times out in about half a second and an answer has several hundred
// milliseconds to come), or is set by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/cycler/SimCyclerPorts.h"
#include "testkit/TempDir.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/FakeSeams.h"

using namespace fieldcheck;

namespace {

class TestClock : public kvui::Clock {
public:
    int64_t monotonicMs() override { return now.load(); }
    int64_t wallMs() override { return 1700000000000LL + now.load(); }
    void sleepMs(int64_t) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        now += step.load();
    }
    std::atomic<int64_t> now{5000};
    std::atomic<int64_t> step{10};  // per wait step; 0: the clock stands
};

class SerialTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        kvui::SeamSet set = fake.set();
        set.clock = clock;
        use_ = std::make_unique<kvui::ScopedSeams>(set);
        kvsim::SimCyclerOptions o;
        o.blockLetter = "A";
        cycler = std::make_unique<kvsim::SimCycler>(o);
        pty = std::make_unique<kvsim::SimCyclerPty>(*cycler);
        ASSERT_TRUE(pty->ok());
        fc = std::make_unique<FieldCheck>(missingCard());
        fc->pump = [this] {
            if (pump) pump();
        };
    }
    void TearDown() override {
        fc.reset();
        pty.reset();
        cycler.reset();
        use_.reset();
        kvtest::TempDirTest::TearDown();
    }
    SerialComm& serial() { return fc->frmSerialComm(); }
    // Waits (real time) until the cycler has received `line`.
    bool received(const std::string& line) {
        for (int i = 0; i < 20000; ++i) {
            for (const std::string& l : cycler->receivedLines())
                if (l == line) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    kvui::FakeSeams fake;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<kvsim::SimCycler> cycler;
    std::unique_ptr<kvsim::SimCyclerPty> pty;
    std::unique_ptr<FieldCheck> fc;
    std::function<void()> pump;

private:
    std::unique_ptr<kvui::ScopedSeams> use_;
};

}  // namespace

TEST_F(SerialTest, ReplyWithoutItsLineEndAndNoReadWithoutWait) {
    ASSERT_TRUE(pty->mapTo(1));
    serial().CommPort = 1;
    EXPECT_EQ(serial().GetSend("testmode?", true), "0");
    EXPECT_EQ(serial().GetSend("testmode 4620", false), "");
    EXPECT_TRUE(received("testmode 4620"));
    EXPECT_EQ(serial().GetSend("testmode?", true), "1");
    // Nothing answers an empty line: the time-out.
    EXPECT_EQ(serial().GetSend("", true), "Timeout");
}

TEST_F(SerialTest, ReplyAt1_4SecondsIsTakenAt1_6ItIsTheTimeOut) {
    ASSERT_TRUE(pty->mapTo(1));
    serial().CommPort = 1;
    for (int64_t at : {1400, 1600}) {
        SCOPED_TRACE(at);
        cycler->clearReceivedLines();
        clock->step = 0;
        const int64_t start = clock->now;
        bool moved = false;
        pump = [&] {
            if (moved) return;
            moved = true;
            // The reply is on the line before the clock reaches `at`.
            ASSERT_TRUE(received("Block?"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            clock->now = start + at;
        };
        const std::string reply = serial().GetSend("Block?", true);
        EXPECT_EQ(reply, at == 1400 ? "A" : "Timeout");
    }
}

TEST_F(SerialTest, TwoLinesInOneReadKeepTheFirstWithItsLineEnd) {
    ASSERT_TRUE(pty->mapTo(1));
    serial().CommPort = 1;
    ASSERT_TRUE(cycler->applyControl("extra-line IDLE"));
    EXPECT_EQ(serial().GetSend("Block?", true), "IDLE\r\nA");
}

TEST_F(SerialTest, ResetCommAnswers) {
    ASSERT_TRUE(pty->mapTo(1));
    serial().CommPort = 1;
    EXPECT_EQ(serial().ResetComm(), 0);
    EXPECT_TRUE(fake.ui->questions().empty());

    // A cycler that answers the empty probe: -1 at once, no message.
    ASSERT_TRUE(cycler->applyControl("answer-empty 1"));
    EXPECT_EQ(serial().ResetComm(), -1);
    EXPECT_TRUE(fake.ui->questions().empty());

    // "B": the unexpected-string box; Retry; then the cycler says "A".
    ASSERT_TRUE(cycler->applyControl("block-reply B"));
    fake.ui->answerMessage(kvui::IDRETRY);
    pump = [&] {
        if (fake.ui->questions().size() == 1) cycler->applyControl("");
    };
    EXPECT_EQ(serial().ResetComm(), 0);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "COM port received unexpected string 'B'");
    EXPECT_EQ(fake.ui->questions()[0].title, "Error in serial communication");
    pump = nullptr;

    // "B" and Cancel: 1.
    ASSERT_TRUE(cycler->applyControl("block-reply B"));
    fake.ui->answerMessage(kvui::IDCANCEL);
    EXPECT_EQ(serial().ResetComm(), 1);
}

TEST_F(SerialTest, TimeOutBoxYesTogglesBetweenTheTwoPorts) {
    // COM1 answers; COM2 is not there (it cannot be opened: a silent line).
    ASSERT_TRUE(pty->mapTo(1));
    serial().CommPort = 2;
    fake.ui->answerMessage(kvui::IDYES);
    EXPECT_EQ(serial().ResetComm(), 0);
    EXPECT_EQ(serial().CommPort, 1);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    const kvui::Question q = fake.ui->questions()[0];
    EXPECT_EQ(q.title, "COM2 port error resetting system during initialization.");
    EXPECT_EQ(q.text,
              "Timeout, please make sure that system is powered\rAfter that, what would you like to try another COM "
              "port ?\rYES - try ANOTHER COM port\rNO - try THIS COM port\rCANCEL - this test FAILED, skip");
}

TEST_F(SerialTest, TimeOutBoxYesTwiceComesBackAndCancelFails) {
    serial().CommPort = 2;  // no port mapped at all
    fake.ui->answerMessage(kvui::IDYES);
    fake.ui->answerMessage(kvui::IDYES);
    fake.ui->answerMessage(kvui::IDNO);
    fake.ui->answerMessage(kvui::IDCANCEL);
    EXPECT_EQ(serial().ResetComm(), -1);
    std::vector<std::string> titles;
    for (const auto& q : fake.ui->questions()) titles.push_back(q.title.substr(0, 4));
    EXPECT_EQ(titles, (std::vector<std::string>{"COM2", "COM1", "COM2", "COM2"}));
    EXPECT_EQ(serial().CommPort, 2);
}

TEST_F(SerialTest, InitializeAndShutDownSwitchTheBoardPower) {
    ASSERT_TRUE(pty->mapTo(2));
    serial().CommPort = 1;
    EXPECT_EQ(serial().InitializeSystem(), 0);
    EXPECT_EQ(serial().CommPort, 2);
    EXPECT_EQ(fc->LastStatus, 0);
    EXPECT_EQ(cycler->status().lidType, 3);
    EXPECT_TRUE(cycler->status().serviceMode);
    EXPECT_EQ(serial().ShutDownComm(), 0);
    EXPECT_EQ(cycler->status().lidType, 0);
    EXPECT_FALSE(cycler->status().serviceMode);
    EXPECT_EQ(serial().ShutDownRun(), 0);
    EXPECT_TRUE(received("CANCEL;END;CANCEL;BSR?"));
    EXPECT_TRUE(fake.ui->questions().empty());
    serial().cmdInitialize_Click();
    EXPECT_EQ(fake.ui->questions().back().text, "Initialize System Successful.");
    EXPECT_EQ(fake.ui->questions().back().title, "Lumetra Field Test");
}

TEST_F(SerialTest, InitializeReportsALidTypeTheCyclerRefuses) {
    ASSERT_TRUE(pty->mapTo(2));
    ASSERT_TRUE(cycler->applyControl("lidtype-reply FAILURE"));
    EXPECT_EQ(serial().InitializeSystem(), -1);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Initialize failed to set lid type: FAILURE");
    EXPECT_EQ(fake.ui->questions()[0].title, "Thermal Cycler CANNOT turn on power for the Controller board");
    EXPECT_EQ(fc->LastStatus, kvui::IDOK);
    serial().cmdShutDown_Click();
    EXPECT_EQ(fake.ui->questions().back().text, "Shut down Communications failed.");
}
