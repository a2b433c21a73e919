#include "core/HXCStat.h"
#include "core/RIP.h"
#include "gui/kit/tests/KitLog.h"
#include "gui/run/ServerLaunch.h"
#include "gui/run/ShuttleChange.h"
#include "gui/run/runtests/MonitorFixture.h"
#include "gui/app/SlotTable.h"

#include <algorithm>
#include <filesystem>

// The photonics shuttle change against the stand-in server of a "vireo4"
// unit: both requests answered, the procedure's end reached, no request
// left in the run directory; the stand-in's scripted answers (a failure, a
// silence), Cancel after the exchange, the waypoint lines, and both module
// notices.
namespace kvruntest {

TEST_F(MonitorTest, ShuttleChangeAgainstTheStandIn) {
    script("lid:35\r\n");
    RIP rip(host_.rip);
    ServerTarget target{&rip, host_.unitOptionFile(), host_.unit, dir()};
    ASSERT_TRUE(StartServer(target, "<manual>"));
    ASSERT_TRUE(rip.waitForMark("ready", 5, 20, true));
    rip.mark("status");
    ASSERT_TRUE(eventually([&] { HXCStat s; return readNewestStatus((host_.rip + "/stats").c_str(), s); }, 10000));
    const std::string saved = curSlot().rip.path();
    curSlot().rip.path() = host_.rip;
    int ends = 0, inits = 0;
    shuttleHooks().endStatus = [&] { return ++ends > 0; };
    shuttleHooks().initStatus = [&](bool) { return ++inits > 0; };
    ChangePhotonicsShuttle(true);
    const std::vector<std::string> shown = messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind("Congratulations.  You have successfully", 0), 0u) << shown.back();
    for (const std::string& m : shown) EXPECT_EQ(m.find("Warning:  The lid heater"), std::string::npos);
    EXPECT_FALSE(rip.isSet("serviceprep"));
    EXPECT_FALSE(rip.isSet("servicereq"));
    EXPECT_TRUE(rip.isSet("+"));
    EXPECT_GE(inits, 1);
    shuttleHooks() = ShuttleHooks{};
    curSlot().rip.path() = saved;
}

}  // namespace kvruntest

namespace kvruntest {

// The stand-in in manual mode in the unit's own run directory (a "vireo4"
// path), its status read once, the slot pointed at it and monitoring's
// hooks recorded; the requests it was sent are logged to "requests".
class ShuttleRunTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        host_.rip = host_.family + "/" + host_.unit + "/RIP";
        saved_ = curSlot().rip.path();
        curSlot().rip.path() = host_.rip;
        shuttleHooks().endStatus = [this] { return ++ends > 0; };
        shuttleHooks().initStatus = [this](bool check) {
            inits.push_back(check);
            return true;
        };
    }
    void TearDown() override {
        shuttleHooks() = ShuttleHooks{};
        curSlot().rip.path() = saved_;
        MonitorTest::TearDown();
    }
    void startStandIn(const std::string& answers) {
        script("lid:35\r\nlog:" + file("requests") + "\r\n" + answers);
        RIP rip(host_.rip);
        ServerTarget target{&rip, host_.unitOptionFile(), host_.unit, dir()};
        ASSERT_TRUE(StartServer(target, "<manual>"));
        ASSERT_TRUE(rip.waitForMark("ready", 10, 20, true));
        rip.mark("status");
        ASSERT_TRUE(eventually([&] { HXCStat s; return readNewestStatus((host_.rip + "/stats").c_str(), s); },
                               10000));
    }
    std::string requests() {
        struct stat st;
        return ::stat(file("requests").c_str(), &st) == 0 ? kvtest::readFile(file("requests")) : std::string();
    }
    bool shown(const std::string& start) {
        for (const std::string& m : messages())
            if (m.rfind(start, 0) == 0) return true;
        return false;
    }
    // The procedure's waypoint lines among the logged ones.
    static std::vector<std::string> waypoints(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        const std::string head = "Vireo4 photonics shuttle change; ";
        for (const std::string& l : lines) {
            const size_t at = l.find(head);
            if (at != std::string::npos) out.push_back(l.substr(at + head.size()));
        }
        return out;
    }

    int ends = 0;
    std::vector<bool> inits;

private:
    std::string saved_;
};

const char* const kCongratulations = "Congratulations.  You have successfully";

TEST_F(ShuttleRunTest, ScriptedAnswersAndWaypoints) {
    std::filesystem::create_directories(file("log"));
    kvguitest::KitLog log(file("log"));
    struct Case {
        const char* what;
        std::string answers;                                   // the stand-in's script
        std::vector<std::pair<int, std::string>> user;         // the user's answers
        std::string sent;                                      // the requests the stand-in served
        bool congratulated;
        std::vector<bool> inits;
        std::vector<std::string> waypoints;
    };
    const std::vector<std::string> full = {
        "cont==true ; begin",      "cont==true ; waypoint 1", "cont==true ; waypoint 2", "cont==true ; waypoint 3",
        "cont==true ; waypoint 4", "cont==true ; waypoint 5", "cont==true ; waypoint 6", "cont==true ; waypoint 7",
        "cont==true ; waypoint 8", "cont==true ; end"};
    const Case cases[] = {
        // Initialised again after the exchange, and monitoring restarted on
        // the live, ready server at the end.
        {"the full path", "", {}, "serviceprep\nservicereq\n", true, {false, true}, full},
        {"Cancel after the exchange", "", {{kvui::IDCANCEL, "You may now change*"}}, "serviceprep\n", false, {true},
         {"cont==true ; begin", "cont==true ; waypoint 1", "cont==true ; waypoint 2", "cont==true ; waypoint 3",
          "cont==true ; waypoint 4", "cont==false; waypoint 5", "cont==false; waypoint 6", "cont==false; waypoint 7",
          "cont==false; waypoint 8", "cont==false; end"}},
        {"a failed alignment, Retry, then Cancel", "servicereq:-\r\n",
         {{kvui::IDRETRY, "The Vireo4 has failed to align*"}, {kvui::IDCANCEL, "The Vireo4 has failed to align*"}},
         "serviceprep\nservicereq\nservicereq\n", false, {false},
         {"cont==true ; begin", "cont==true ; waypoint 1", "cont==true ; waypoint 2", "cont==true ; waypoint 3",
          "cont==true ; waypoint 4", "cont==true ; waypoint 5", "cont==true ; waypoint 6", "cont==true ; waypoint 7",
          "cont==false; waypoint 8", "cont==false; end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ends = 0;
        inits.clear();
        std::filesystem::remove(file("requests"));
        startStandIn(c.answers);
        ASSERT_TRUE(CanChangePhotonicsShuttle()) << "a vireo4 unit's ready manual-mode server";
        for (const auto& [answer, pattern] : c.user) fake_.ui->answerMessage(answer, pattern);
        log.lines();
        const size_t before = messages().size();
        ChangePhotonicsShuttle(true);
        EXPECT_EQ(waypoints(log.lines()), c.waypoints);
        EXPECT_EQ(requests(), c.sent);
        const std::vector<std::string> all = messages();
        EXPECT_EQ(std::any_of(all.begin() + long(before), all.end(),
                              [](const std::string& m) { return m.rfind(kCongratulations, 0) == 0; }),
                  c.congratulated);
        EXPECT_EQ(inits, c.inits);
        RIP rip(host_.rip);
        EXPECT_FALSE(rip.isSet("serviceprep"));
        EXPECT_FALSE(rip.isSet("servicereq"));
        // The stand-in ends before the next case.
        rip.mark("stop");
        rip.clear("ready");
        ASSERT_TRUE(eventually([&] { return !rip.isServerAlive(); }, 10000));
        rip.destroy();
    }
}

// A stand-in that never answers the service position: after the wait the
// user is told and cancels; the request is taken back.
TEST_F(ShuttleRunTest, TheServicePositionTimesOut) {
    startStandIn("serviceprep:never\r\n");
    fake_.ui->answerMessage(kvui::IDCANCEL, "Lumetra Monitor has not received*");
    ChangePhotonicsShuttle(true);
    EXPECT_TRUE(shown("Lumetra Monitor has not received a response\nto the service position command from the "
                      "Vireo4.\nClick Retry to continue waiting."));
    EXPECT_FALSE(shown("You may now change the photonics shuttle."));
    EXPECT_EQ(requests(), "serviceprep\n");
    RIP rip(host_.rip);
    EXPECT_FALSE(rip.isSet("serviceprep"));
    EXPECT_FALSE(rip.isSet("servicereq"));
    EXPECT_TRUE(inits.empty());
}

// Both notices: no module (told), a new one (Yes: the alignment alone,
// served by the stand-in).
TEST_F(ShuttleRunTest, BothModuleNotices) {
    startStandIn("");
    EXPECT_EQ(OnShuttleNotice(1), 1);
    EXPECT_TRUE(shown("There is no photonics shuttle present inside the Vireo4."));
    fake_.ui->answerMessage(kvui::IDYES, "Lumetra Monitor has detected*");
    EXPECT_EQ(OnShuttleNotice(0), 1);
    EXPECT_TRUE(shown("Lumetra Monitor has detected a new photonics shuttle\nin the currently selected Vireo4."));
    EXPECT_FALSE(shown("You may now change the photonics shuttle."));
    EXPECT_TRUE(shown(kCongratulations));
    EXPECT_EQ(requests(), "servicereq\n") << "the alignment only";
    RIP rip(host_.rip);
    EXPECT_FALSE(rip.isSet("servicereq"));
}

}  // namespace kvruntest
