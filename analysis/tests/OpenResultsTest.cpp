// Opening the benchmark runs (and analysing one again after a settings
// change) gives, bit for bit, the results pinned when the opening path was
// made faster: a digest of every stage, fit, curve, statistic and dye
// record against the one stored in the fixture.
#include "analysis/tests/support/OpenBenchRun.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class OpenResults : public kvtest::TempDirTest {};

TEST_F(OpenResults, BenchmarkRunsAnalyseToThePinnedBits)
{
    kvrunkit::Digest pinned;
    ASSERT_TRUE(kvrunkit::loadPinnedDigest(pinned));
    const kvrunkit::Digest now = kvrunkit::openBenchDigest(dir());
    ASSERT_FALSE(now.empty()) << "the benchmark runs could not be saved and opened";
    const std::map<std::string, uint64_t> have(now.begin(), now.end());
    EXPECT_EQ(now.size(), pinned.size()) << kvrunkit::digestText(now);
    for (const auto& [name, hash] : pinned) {
        const auto it = have.find(name);
        ASSERT_NE(it, have.end()) << name << " missing";
        EXPECT_EQ(it->second, hash) << name << " differs";
    }
    // Analysing again with the setting the file had gives the open's
    // results: nothing of the analyses before is left in the buffers.
    size_t compared = 0;
    for (const auto& [name, hash] : now)
        if (name.rfind("again384/", 0) == 0) {
            const auto open = have.find("open384/" + name.substr(9));
            ASSERT_NE(open, have.end()) << name;
            EXPECT_EQ(open->second, hash) << name;
            ++compared;
        }
    EXPECT_GT(compared, 10u);
}

}  // namespace
