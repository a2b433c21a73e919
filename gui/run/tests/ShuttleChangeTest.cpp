// The Vireo4's photonics shuttle change against a stand-in server that
// answers the marks of the run directory, and the module notices.
#include "gui/run/ShuttleChange.h"

#include "core/HXCStat.h"
#include "core/RIP.h"
#include "gui/shell/SlotTable.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// Fixture for the shuttle change: one Vireo4 run directory under the temporary folder, made the
// current slot's, with the status monitor's attach and end replaced by hooks that the tests count.
class ShuttleChangeTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        theSlotTable().reset();
        rip = file("instrument/vireo4/V1/RIP");
        std::filesystem::create_directories(rip);
        curSlot().rip.path() = rip;
        // Counts the monitor's ends; the full procedure expects two, one before the exchange and
        // one at the end.
        shuttleHooks().endStatus = [this] {
            ++ends;
            return true;
        };
        // Records each attach's check flag, so a test can tell a restart with checking (true) from
        // a plain re-initialisation (false).
        shuttleHooks().initStatus = [this](bool check) {
            inits.push_back(check);
            RIP(rip).mark(RIP::kReadyKey);  // the monitor's attach makes the server ready
            return true;
        };
    }
    void TearDown() override {
        stopServer();
        shuttleHooks() = ShuttleHooks{};
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        OffscreenTest::TearDown();
    }
    // Appends one status record whose lid temperature the warning check reads; 50.0 warns, 49.9
    // does not.
    void lid(float temperature) {
        HXCStat record;
        record.lidTemp = temperature;
        ASSERT_TRUE(appendStatusRecord((rip + "/stats").c_str(), record));
    }
    // The stand-in answers each request with `answer` and "ready"; silent for
    // the marks in `ignore`. It starts idle, "ready" there, as a server is
    // when a request is made: it serves a request once "ready" is removed.
    // With `clearsMarks` false the stand-in leaves an earlier answer's mark.
    void startServer(const std::string& answer, const std::string& ignore = std::string(), bool clearsMarks = true) {
        // Idle at first: with "ready" set, a request already marked is left alone until the
        // procedure removes "ready".
        RIP(rip).mark(RIP::kReadyKey);
        running = true;
        server = std::thread([this, answer, ignore, clearsMarks] {
            RIP r(rip);
            while (running) {
                for (const char* request : {"serviceprep", "servicereq"}) {
                    if (r.isSet(request) && !r.isSet(RIP::kReadyKey) && ignore != request) {
                        // Clearing both answers first leaves only this request's answer; with
                        // `clearsMarks` false a stale mark stays beside it.
                        if (clearsMarks) {
                            r.clear("+");
                            r.clear("-");
                        }
                        r.mark(answer);
                        r.mark(RIP::kReadyKey);
                        // Counts served requests: 2 for service position plus alignment, 1 when
                        // the procedure stops after the exchange or runs the alignment alone.
                        ++answered;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void stopServer() {
        running = false;
        if (server.joinable()) server.join();
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    // Whether a message beginning with `start` was shown (from the
    // `from`-th message on).
    bool shown(const std::string& start, size_t from = 0) {
        const std::vector<std::string> all = messages();
        // rfind from 0 succeeds only at position 0, so this is a prefix test; `from` skips
        // messages shown before the current case.
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(start, 0) == 0) return true;
        return false;
    }
    void noRequestLeft() {
        EXPECT_FALSE(RIP(rip).isSet("serviceprep"));
        EXPECT_FALSE(RIP(rip).isSet("servicereq"));
    }

    std::string rip;
    int ends = 0;
    std::vector<bool> inits;
    std::atomic<bool> running{false};
    std::atomic<int> answered{0};
    std::thread server;
};

const char* const kCongratulations = "Congratulations.  You have successfully";
const char* const kWarm = "Warning:  The lid heater temperature is reported as";

TEST_F(ShuttleChangeTest, TheFullProcedureWithAWarmLid) {
    lid(50.0f);
    startServer("+");
    // Yes to the lid warning lets the procedure go on to the exchange and the alignment.
    fake.ui->answerMessage(kvui::IDYES, "Warning:  The lid heater*");
    ChangePhotonicsShuttle(true);
    stopServer();
    EXPECT_TRUE(shown("Warning:  The lid heater temperature is reported as 50.0C.\n          Anything at or above "
                      "50.0C is possibly too warm."))
        << "exactly 50.0 C warns";
    EXPECT_TRUE(shown("You may now change the photonics shuttle."));
    EXPECT_TRUE(shown("Please insert an alignment plate"));
    EXPECT_TRUE(shown(kCongratulations));
    EXPECT_EQ(answered.load(), 2) << "service position and alignment";
    noRequestLeft();
    // One re-initialisation without checking, after the procedure ends normally.
    EXPECT_EQ(inits, (std::vector<bool>{false})) << "re-initialised; the server stand-in is no live server";
    EXPECT_EQ(ends, 2) << "before the exchange and at the end";
}

TEST_F(ShuttleChangeTest, CancelAfterTheExchangeRestartsMonitoring) {
    lid(49.9f);
    startServer("+");
    // Cancel at the exchange prompt ends the procedure before the alignment, so only the
    // service-position request is answered.
    fake.ui->answerMessage(kvui::IDCANCEL, "You may now change*");
    ChangePhotonicsShuttle(true);
    stopServer();
    EXPECT_FALSE(shown(kWarm)) << "49.9 C is cool enough";
    EXPECT_FALSE(shown("Please insert an alignment plate"));
    EXPECT_FALSE(shown(kCongratulations));
    EXPECT_EQ(inits, (std::vector<bool>{true}));
    EXPECT_EQ(answered.load(), 1);
    noRequestLeft();
}

TEST_F(ShuttleChangeTest, AFailedAnswerIsRetriedAndASilentServerTimesOut) {
    {
        SCOPED_TRACE("\"-\" then Retry sends the request again; then Cancel");
        lid(20.0f);
        startServer("-");
        fake.ui->answerMessage(kvui::IDRETRY, "The Vireo4 has failed to move*");
        fake.ui->answerMessage(kvui::IDCANCEL, "The Vireo4 has failed to move*");
        ChangePhotonicsShuttle(true);
        stopServer();
        EXPECT_EQ(answered.load(), 2);
        EXPECT_FALSE(shown("You may now change the photonics shuttle."));
        noRequestLeft();
    }
    {
        SCOPED_TRACE("no answer within the wait");
        answered = 0;
        startServer("+", "serviceprep");
        fake.ui->answerMessage(kvui::IDCANCEL, "Lumetra Monitor has not received*");
        ChangePhotonicsShuttle(true);
        stopServer();
        EXPECT_TRUE(shown("Lumetra Monitor has not received a response\nto the service position command from the "
                          "Vireo4.\nClick Retry to continue waiting."));
        EXPECT_FALSE(shown(kCongratulations));
        noRequestLeft();
    }
}

// A mark left by an earlier request is cleared before each request: a
// stale "-" gives no failure box for a step that succeeded, and a stale "+"
// does not turn a failed step into a success.
TEST_F(ShuttleChangeTest, AnEarlierAnswerDoesNotCountForTheNextRequest) {
    {
        SCOPED_TRACE("a stale \"-\", the server answers \"+\"");
        lid(20.0f);
        RIP(rip).mark("-");
        startServer("+", std::string(), false);
        ChangePhotonicsShuttle(true);
        stopServer();
        EXPECT_FALSE(shown("The Vireo4 has failed"));
        EXPECT_TRUE(shown(kCongratulations));
        EXPECT_EQ(answered.load(), 2);
        noRequestLeft();
    }
    {
        SCOPED_TRACE("a stale \"+\", the server answers \"-\": Retry asks again, then Cancel");
        answered = 0;
        const size_t from = messages().size();
        for (const char* m : {"+", "-"}) RIP(rip).clear(m);
        RIP(rip).mark("+");
        startServer("-", std::string(), false);
        fake.ui->answerMessage(kvui::IDRETRY, "The Vireo4 has failed to move*");
        fake.ui->answerMessage(kvui::IDCANCEL, "The Vireo4 has failed to move*");
        ChangePhotonicsShuttle(true);
        stopServer();
        EXPECT_EQ(answered.load(), 2);
        // Searches only from `from`, since the first case showed the exchange prompt.
        EXPECT_FALSE(shown("You may now change the photonics shuttle.", from));
        noRequestLeft();
    }
}

TEST_F(ShuttleChangeTest, ModuleNotices) {
    // Argument 1 reports no shuttle present; only a message is shown.
    EXPECT_EQ(OnShuttleNotice(1), 1);
    EXPECT_TRUE(shown("There is no photonics shuttle present inside the Vireo4."));
    // No to the new-shuttle question starts nothing, so the walk-through text is absent.
    fake.ui->answerMessage(kvui::IDNO, "Lumetra Monitor has detected*");
    EXPECT_EQ(OnShuttleNotice(0), 1);
    EXPECT_TRUE(shown("Lumetra Monitor has detected a new photonics shuttle\nin the currently selected Vireo4."));
    EXPECT_FALSE(shown("This feature will walk you through"));
    // Yes: the alignment alone, without the lid check and the exchange.
    startServer("+");
    fake.ui->answerMessage(kvui::IDYES, "Lumetra Monitor has detected*");
    OnShuttleNotice(0);
    stopServer();
    EXPECT_FALSE(shown("You may now change the photonics shuttle."));
    EXPECT_TRUE(shown(kCongratulations));
    EXPECT_EQ(answered.load(), 1) << "the alignment only";
    noRequestLeft();
}

}  // namespace
