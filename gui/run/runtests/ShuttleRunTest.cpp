#include "core/HXCStat.h"
#include "core/RIP.h"
#include "gui/run/ServerLaunch.h"
#include "gui/run/ShuttleChange.h"
#include "gui/run/runtests/MonitorFixture.h"
#include "gui/shell/SlotTable.h"

// The photonics shuttle change against the stand-in server of a "vireo4"
// unit: both requests answered, the procedure's end reached, no request
// left in the run directory.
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
