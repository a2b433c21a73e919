/*
 * Tests byte-exact writing and tolerant reading of an analysis set's serialized streams:
 * quantitation preferences, melting-curve preferences, processing options and the whole set. A
 * StreamFixture builds a run with an attached set, and its helpers apply known non-default
 * settings and later check them. A typical test writes from one fixture and reads into another, or
 * reads stored hex streams and confirms the settings arrive. Readers get the option maps from the
 * set's own processing options, obtained by a write followed by a read. Refused, cut-short and
 * over-limit inputs check that the reader returns false or throws.
 */
#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/RunBuilders.h"
#include "core/OptionMap.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvtest::bytesOf;
using kvtest::fixtureBytes;

namespace {

// Collects the debugger output while it lives.
struct DebugCapture {
    // Accumulates every text the listener delivers, in arrival order.
    std::string text;
    DebugCapture()
    {
        // The lambda captures nothing, so it can serve as a plain callback. The capture object is
        // passed as the context pointer and cast back on each call, so the object must stay where
        // it is while it is registered.
        kvplat::setDebugListener([](const char* t, void* self) { static_cast<DebugCapture*>(self)->text += t; }, this);
    }
    // Unregisters on destruction so that later debug output does not reach a destroyed object.
    ~DebugCapture() { kvplat::setDebugListener(nullptr, nullptr); }
};

// The first n bytes in a buffer of exactly that size, so that a read past
// them is caught.
std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, size_t n)
{
    // n must not exceed bytes.size(), or the iterator runs past the end.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
}

// A run of 96 wells using "D1" and "D2" everywhere, with a protocol of a
// temperature step, a plate read (step 1), a melting curve (step 2) and the
// end; an analysis set "All" over it.
struct StreamFixture {
    CRun run;
    AnalSet set;

    // Plate size, dyes, steps and melt ranges are all set before attach and buildAnalyses, so the
    // analyses are built from the finished configuration.
    explicit StreamFixture(std::initializer_list<int32_t> steps = {3, 6, 5, 1}, int32_t rows = 8, int32_t columns = 12)
    {
        run.getConfig().plate().setSize(rows, columns);
        kvtest::addDyes(run.getConfig().plate(), {"D1", "D2"});
        kvtest::setSteps(run.getConfig().protocol(), steps);
        for (int i = 0; i < run.getConfig().protocol().getStepCount(); ++i)
            if (run.getConfig().protocol().stepAt(i)->type == 5) {
                auto* mc = kvtest::meltStep(run.getConfig().protocol(), i);
                mc->start = 60.0f;
                mc->end = 95.0f;
                mc->increment = 0.5f;
            }
        set.setName("All");
        set.attach(&run);
        set.buildAnalyses();
    }
    // Dereferences without a check, so callers pass only the index of a plate-read step (q) or a
    // melt step (mc).
    Quantitation& q(int32_t step = 1) { return *set.getQuantitation(step); }
    MeltingCurve& mc(int32_t step = 2) { return *set.getMeltingCurve(step); }
    // The option maps the set's own processing options give.
    std::vector<OptionMap> maps()
    {
        // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns
        // a value. A failure is recorded and whatever list was read is returned.
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(set.writeProcessingOptions(bytes));
        std::vector<OptionMap> out;
        size_t consumed = 0;
        EXPECT_TRUE(set.readProcessingOptions(bytes.data(), bytes.size(), consumed, out));
        return out;
    }
    // The settings of the quantitation fixtures.
    void quantSettings()
    {
        QuantDye& d1 = *q().getDye("D1");
        QuantDye& d2 = *q().getDye("D2");
        // Only D1 is switched to manual. D2 keeps its default mode, which expectQuantSettings
        // checks as signal-to-noise, while its threshold and sigma still change.
        d1.setThresholdMode(QuantDye::kThresholdManual);
        d1.setThreshold(0.5f);
        d1.setSNSigma(2.0f);
        // Excluding only well 5 lets the check confirm that well 4 stays included, so the
        // exclusion does not spill to other wells.
        d1.setWellIncluded(5, false);
        d1.setUseReplicates(true);
        d2.setThreshold(1.5f);
        d2.setSNSigma(3.0f);
        q().getPrefs().setSmoothing(2.0f);
        q().getPrefs().setLogScale(true);
    }
    // Tests pass false for version 1 and 2 streams, which bring back no replicate flag and no log
    // scale.
    void expectQuantSettings(bool replicatesAndLog)
    {
        const QuantDye& d1 = *q().getDye("D1");
        const QuantDye& d2 = *q().getDye("D2");
        EXPECT_EQ(d1.getThresholdMode(), QuantDye::kThresholdManual);
        EXPECT_EQ(d1.getThreshold(), 0.5f);
        EXPECT_EQ(d1.getSNSigma(), 2.0f);
        EXPECT_FALSE(d1.isWellIncluded(5));
        EXPECT_TRUE(d1.isWellIncluded(4));
        EXPECT_EQ(d1.getUseReplicates(), replicatesAndLog);
        EXPECT_EQ(d2.getThresholdMode(), QuantDye::kThresholdSignalToNoise);
        EXPECT_EQ(d2.getThreshold(), 1.5f);
        EXPECT_EQ(d2.getSNSigma(), 3.0f);
        EXPECT_TRUE(d2.isWellIncluded(5));
        EXPECT_FALSE(d2.getUseReplicates());
        EXPECT_EQ(q().getPrefs().getSmoothing(), 2.0f);
        EXPECT_EQ(q().getPrefs().getLogScale(), replicatesAndLog);
    }
    void meltSettings()
    {
        // The peak thresholds lie inside the 60 to 95 range given to every melt step.
        mc().getPrefs().setSmoothing(1.0f);
        mc().getDye("D1")->setLeftPeakThreshold(65.0f);
        mc().getDye("D1")->setRightPeakThreshold(90.0f);
        mc().getDye("D2")->setLeftPeakThreshold(70.0f);
        mc().getDye("D2")->setRightPeakThreshold(85.0f);
    }
    void expectMeltSettings()
    {
        EXPECT_EQ(mc().getPrefs().getSmoothing(), 1.0f);
        EXPECT_EQ(mc().getDye("D1")->getLeftPeakThreshold(), 65.0f);
        EXPECT_EQ(mc().getDye("D1")->getRightPeakThreshold(), 90.0f);
        EXPECT_EQ(mc().getDye("D2")->getLeftPeakThreshold(), 70.0f);
        EXPECT_EQ(mc().getDye("D2")->getRightPeakThreshold(), 85.0f);
    }
};

TEST(QuantPrefsStream, Version4WrittenAndRead)
{
    StreamFixture source;
    source.quantSettings();
    std::vector<uint8_t> bytes;
    // The writer must match the stored 289-byte stream byte for byte.
    ASSERT_TRUE(source.set.writeQuantPrefs(bytes));
    const std::vector<uint8_t> fixture = fixtureBytes("quantprefs_v4.hex");
    ASSERT_EQ(fixture.size(), 289u);
    EXPECT_EQ(bytes, fixture);

    StreamFixture target;
    size_t consumed = 0;
    // Reads the stored stream, so the reader is checked against the stored form and must consume
    // all 289 bytes.
    ASSERT_TRUE(target.set.readQuantPrefs(fixture.data(), fixture.size(), consumed, target.maps()));
    EXPECT_EQ(consumed, 289u);
    target.expectQuantSettings(true);
}

TEST(QuantPrefsStream, OlderVersions)
{
    {
        StreamFixture f;
        const std::vector<uint8_t> v2 = fixtureBytes("quantprefs_v2.hex");
        size_t consumed = 0;
        // Version 2 carries no replicate flag or log scale, so those come back false while the
        // other settings still arrive.
        ASSERT_TRUE(f.set.readQuantPrefs(v2.data(), v2.size(), consumed, f.maps()));
        EXPECT_EQ(consumed, 286u);
        f.expectQuantSettings(false);
    }
    {
        // No names: the quantitation's own dyes in its order.
        StreamFixture f;
        const std::vector<uint8_t> v1 = fixtureBytes("quantprefs_v1.hex");
        size_t consumed = 0;
        ASSERT_TRUE(f.set.readQuantPrefs(v1.data(), v1.size(), consumed, f.maps()));
        EXPECT_EQ(consumed, 267u);
        f.expectQuantSettings(false);
    }
}

TEST(QuantPrefsStream, ShortestStreamAndEmptyForm)
{
    // A set without plate reads writes no dyes and no quantitations.
    StreamFixture noReads({3, 5, 1});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(noReads.set.writeQuantPrefs(bytes));
    const std::vector<uint8_t> empty = fixtureBytes("quantprefs_empty.hex");
    EXPECT_EQ(bytes, empty);

    // Settings are applied first so the read of the empty form can be seen to change nothing while
    // consuming its 34 bytes.
    StreamFixture f;
    f.quantSettings();
    size_t consumed = 0;
    EXPECT_TRUE(f.set.readQuantPrefs(empty.data(), empty.size(), consumed, f.maps()));
    EXPECT_EQ(consumed, 34u);
    f.expectQuantSettings(true);  // nothing changed

    // A total length of 4 is the empty stream of the oldest form: accepted,
    // nothing consumed.
    const std::vector<uint8_t> four = bytesOf("04 00 00 00");
    // consumed still holds 34 from the previous read, so the zero shows the reader resets it even
    // when it consumes nothing.
    EXPECT_TRUE(f.set.readQuantPrefs(four.data(), four.size(), consumed, f.maps()));
    EXPECT_EQ(consumed, 0u);
}

TEST(QuantPrefsStream, RefusedStreams)
{
    StreamFixture f;
    f.quantSettings();
    const std::vector<OptionMap> maps = f.maps();
    size_t consumed = 0;

    // 501 quantitations: one over the limit.
    const std::vector<uint8_t> tooMany =
        bytesOf("\"QuantPrefs_SerID\" 00  04 00 00 00  00 10 00 00  01 00 00 00  \"D1\" 00  00*7  F5 01 00 00  00*64");
    // Refused before anything is applied: consumed stays 0 and the earlier settings are unchanged.
    EXPECT_FALSE(f.set.readQuantPrefs(tooMany.data(), tooMany.size(), consumed, maps));
    EXPECT_EQ(consumed, 0u);
    f.expectQuantSettings(true);

    DebugCapture debug;
    // Byte 17 is the low byte of the version, just after the 16-character identifier and its NUL.
    // The value 5 is one above the newest version.
    std::vector<uint8_t> v5 = fixtureBytes("quantprefs_v4.hex");
    v5[17] = 5;
    EXPECT_FALSE(f.set.readQuantPrefs(v5.data(), v5.size(), consumed, maps));
    EXPECT_EQ(debug.text, "Unknown QuantPrefs serialization version.\n");
    // Version 0 is refused too. The debug text is not checked again for this case.
    v5[17] = 0;
    EXPECT_FALSE(f.set.readQuantPrefs(v5.data(), v5.size(), consumed, maps));
    f.expectQuantSettings(true);

    // A total length that does not match the layout: applied, but false.
    std::vector<uint8_t> wrongTotal = fixtureBytes("quantprefs_v4.hex");
    // Byte 21 follows the 17-byte identifier and the 4-byte version, so it is the low byte of the
    // total length.
    wrongTotal[21] = 0x22;
    StreamFixture g;
    EXPECT_FALSE(g.set.readQuantPrefs(wrongTotal.data(), wrongTotal.size(), consumed, g.maps()));
    // g starts from defaults, so the 0.5 can only have come from this stream.
    EXPECT_EQ(g.q().getDye("D1")->getThreshold(), 0.5f);

    // Cut short anywhere: false, and never a read past the end.
    for (const char* name : {"quantprefs_v4.hex", "quantprefs_v2.hex", "quantprefs_v1.hex", "quantprefs_empty.hex"}) {
        const std::vector<uint8_t> full = fixtureBytes(name);
        // The lengths cut inside the last field, in the middle, at 20, at 3 and at 0 bytes. For
        // the streams that open with the identifier, 20 bytes is the 17-byte identifier plus three
        // of the four version bytes, and 3 ends inside the identifier.
        for (size_t n : {full.size() - 1, full.size() / 2, size_t(20), size_t(3), size_t(0)}) {
            const std::vector<uint8_t> cut = prefix(full, n);
            // The fixture name and length go into the failure message so that a failing case can
            // be identified.
            EXPECT_FALSE(f.set.readQuantPrefs(cut.data(), cut.size(), consumed, maps)) << name << " " << n;
        }
    }
}

TEST(MCPRefsStream, Version2WrittenAndRead)
{
    StreamFixture source;
    source.meltSettings();
    std::vector<uint8_t> bytes;
    // The writer must reproduce the stored 1591-byte stream exactly.
    ASSERT_TRUE(source.set.writeMCPRefs(bytes));
    const std::vector<uint8_t> fixture = fixtureBytes("mcprefs_v2.hex");
    ASSERT_EQ(fixture.size(), 1591u);
    EXPECT_EQ(bytes, fixture);

    StreamFixture target;
    size_t consumed = 0;
    ASSERT_TRUE(target.set.readMCPRefs(fixture.data(), fixture.size(), consumed, target.maps()));
    EXPECT_EQ(consumed, 1591u);
    target.expectMeltSettings();

    // Without identifier: version 1, four dyes assumed.
    StreamFixture old;
    const std::vector<uint8_t> v1 = fixtureBytes("mcprefs_v1.hex");
    ASSERT_TRUE(old.set.readMCPRefs(v1.data(), v1.size(), consumed, old.maps()));
    EXPECT_EQ(consumed, 1573u);
    old.expectMeltSettings();

    // The shortest stream: no melting curve.
    StreamFixture none({3, 6, 1});
    ASSERT_TRUE(none.set.writeMCPRefs(bytes));
    // The stream is 31 bytes: 14 of identifier and NUL, 4 of version, 4 of total, 4 more and five
    // zero bytes, matching the 31 consumed below.
    EXPECT_EQ(bytes, bytesOf("\"MCPRefs_SerID\" 00  02 00 00 00  1F 00 00 00  00 00 00 00  00*5"));
    // target already holds the settings read from the version 2 stream, so the unchanged check
    // shows that an empty stream leaves existing curves alone.
    ASSERT_TRUE(target.set.readMCPRefs(bytes.data(), bytes.size(), consumed, target.maps()));
    EXPECT_EQ(consumed, 31u);
    target.expectMeltSettings();
}

TEST(MCPRefsStream, RefusedStreams)
{
    StreamFixture f;
    f.meltSettings();
    const std::vector<OptionMap> maps = f.maps();
    size_t consumed = 0;

    DebugCapture debug;
    std::vector<uint8_t> v3 = fixtureBytes("mcprefs_v2.hex");
    // Byte 14 is the version's low byte after the 13-character identifier and its NUL. The value 3
    // is one past version 2.
    v3[14] = 3;
    EXPECT_FALSE(f.set.readMCPRefs(v3.data(), v3.size(), consumed, maps));
    EXPECT_EQ(debug.text, "Unknown MCPrefs serialization version.\n");

    // 501 melting curves: bounded as the quantitation count is.
    const std::vector<uint8_t> tooMany =
        bytesOf("\"MCPRefs_SerID\" 00  02 00 00 00  00 10 00 00  01 00 00 00  \"D1\" 00  00*6  F5 01 00 00  00*64");
    // consumed is not checked here, only that the read is refused and the applied settings stay.
    EXPECT_FALSE(f.set.readMCPRefs(tooMany.data(), tooMany.size(), consumed, maps));
    f.expectMeltSettings();

    for (const char* name : {"mcprefs_v2.hex", "mcprefs_v1.hex"}) {
        const std::vector<uint8_t> full = fixtureBytes(name);
        for (size_t n : {full.size() - 1, full.size() / 2, size_t(20), size_t(3), size_t(0)}) {
            const std::vector<uint8_t> cut = prefix(full, n);
            EXPECT_FALSE(f.set.readMCPRefs(cut.data(), cut.size(), consumed, maps)) << name << " " << n;
        }
    }
    // No cut-short read has disturbed the settings applied when the fixture was set up.
    f.expectMeltSettings();
}

TEST(ProcessingOptionsStream, ReadsBothForms)
{
    StreamFixture f;
    // maps starts empty. Each read replaces its contents, as the size dropping from 2 to 1 later
    // shows.
    std::vector<OptionMap> maps;
    size_t consumed = 0;
    const std::vector<uint8_t> v2 = fixtureBytes("procopts_v2.hex");
    ASSERT_TRUE(f.set.readProcessingOptions(v2.data(), v2.size(), consumed, maps));
    EXPECT_EQ(consumed, 76u);
    ASSERT_EQ(maps.size(), 2u);
    bool flag = false;
    EXPECT_TRUE(maps[0].getBool("SubBlanks", flag));
    EXPECT_TRUE(flag);
    int32_t first = 0;
    EXPECT_TRUE(maps[1].getInt("MCSubAvgTemp0", first));
    EXPECT_EQ(first, 3);
    // A version 2 stream is taken as stored, with no key added.
    EXPECT_EQ(maps[1].size(), 1u);  // version 2: no upgrade

    // The oldest form: the melting-curve range is made 1-based and a missing
    // "SubGlobalMin" becomes true.
    const std::vector<uint8_t> v1 = fixtureBytes("procopts_v1.hex");
    ASSERT_TRUE(f.set.readProcessingOptions(v1.data(), v1.size(), consumed, maps));
    EXPECT_EQ(consumed, 28u);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_TRUE(maps[0].getInt("MCSubAvgTemp0", first));
    EXPECT_EQ(first, 4);
    EXPECT_TRUE(maps[0].getBool("SubGlobalMin", flag));
    EXPECT_TRUE(flag);
    MCPRefs prefs;
    prefs.applyOptions(maps[0]);
    // Reading yields 4 in the map, while applyOptions gives an average-temperature start of 3. The
    // map therefore holds the 1-based value and the preferences hold the 0-based one.
    EXPECT_EQ(prefs.getAvgTempFirst(), 3);
    // The added SubGlobalMin of true appears as baseline subtraction switched on with method 0.
    EXPECT_TRUE(prefs.getSubtractBaseline());
    EXPECT_EQ(prefs.getBaselineMethod(), 0);

    std::vector<uint8_t> v3 = v2;
    // Byte 24 is the version's low byte after the 23-character identifier and its NUL.
    v3[24] = 3;
    EXPECT_FALSE(f.set.readProcessingOptions(v3.data(), v3.size(), consumed, maps));

    // Cut short: the stream failure reaches the caller.
    for (size_t n : {v2.size() - 1, size_t(40), size_t(30)}) {
        const std::vector<uint8_t> cut = prefix(v2, n);
        // Unlike the preference readers, which return false, a cut-short processing-options stream
        // throws an int. A cut at 30 bytes ends just past the identifier and the version.
        EXPECT_THROW(f.set.readProcessingOptions(cut.data(), cut.size(), consumed, maps), int) << n;
    }
}

TEST(ProcessingOptionsStream, WrittenForEveryStep)
{
    StreamFixture f;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(f.set.writeProcessingOptions(bytes));
    // Options appear sorted by key, each as key:value followed by CRLF. These are the defaults of
    // a fresh fixture's plate-read and melt steps.
    const std::string quant =
        "QSubAvgCycle0:1\r\nQSubAvgCycle1:1\r\nSubAvg:FALSE\r\nSubBlanks:FALSE\r\nSubExtrapolated:FALSE\r\n"
        "SubGlobalMin:TRUE\r\nSubLowSig:FALSE\r\nTrimCycles:2.000000\r\nTrimPreAmpData:FALSE\r\n";
    const std::string melt =
        "MCSubAvgTemp0:1\r\nMCSubAvgTemp1:1\r\nSubAvg:FALSE\r\nSubBlanks:FALSE\r\nSubExtrapolated:FALSE\r\n"
        "SubGlobalMin:TRUE\r\nSubLowSig:FALSE\r\n";
    // 23 + 4 steps + 13 + the texts with their NULs.
    const size_t total = 23 + 4 + 13 + quant.size() + 1 + melt.size() + 1;
    std::vector<uint8_t> expected = bytesOf("\"ProcessingOptions_SerID\" 00  02 00 00 00  00 00 00 00"
                                            "  04 00 00 00  01 00 00 01");
    // Only the two low bytes of the total at offset 28 are patched. The total is far below 65536,
    // so the upper two bytes stay zero.
    expected[28] = uint8_t(total);
    expected[29] = uint8_t(total >> 8);
    expected.insert(expected.end(), quant.begin(), quant.end());
    expected.push_back(0);
    expected.insert(expected.end(), melt.begin(), melt.end());
    expected.push_back(0);
    EXPECT_EQ(bytes, expected);

    // A plate-read step without its quantitation makes the writer fail.
    f.set.removeAnalysis("Q1");
    EXPECT_FALSE(f.set.writeProcessingOptions(bytes));
    // A failed write must leave a non-empty buffer exactly as it was.
    std::vector<uint8_t> out = {7};
    EXPECT_FALSE(f.set.write(out));
    EXPECT_EQ(out, std::vector<uint8_t>{7});
}

TEST(AnalSetStream, ShortestStream)
{
    CRun run;
    // A 1x1 plate with no protocol steps gives the smallest set, written as 184 bytes.
    run.getConfig().plate().setSize(1, 1);
    run.getConfig().protocol().clearSteps();
    AnalSet set;
    set.setName("S");
    set.attach(&run);
    set.buildAnalyses();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(set.write(bytes));
    const std::vector<uint8_t> fixture = fixtureBytes("wellset_shortest.hex");
    ASSERT_EQ(fixture.size(), 184u);
    EXPECT_EQ(bytes, fixture);

    // Read into a set of a run whose plate lacks "S": the plate gains it.
    AnalSet other;
    other.attach(&run);
    size_t consumed = 0;
    // The test expects this read to report false while still consuming all 184 bytes and taking
    // the name "S".
    EXPECT_FALSE(other.read(fixture.data(), fixture.size(), consumed));
    EXPECT_EQ(consumed, 184u);
    EXPECT_EQ(other.getName(), "S");
    ASSERT_NE(run.getConfig().plate().findAnalysisSet("S"), nullptr);
    EXPECT_EQ(other.getAnalysisKeys(), std::vector<std::string>{"a"});

    // Version 3 is refused; cut short, the stream failure reaches the caller.
    std::vector<uint8_t> v3 = fixture;
    v3[14] = 3;
    EXPECT_TRUE(other.read(v3.data(), v3.size(), consumed));
    EXPECT_EQ(consumed, 0u);
    for (size_t n : {size_t(20), size_t(40)}) {
        const std::vector<uint8_t> cut = prefix(fixture, n);
        EXPECT_THROW(other.read(cut.data(), cut.size(), consumed), int) << n;
    }
    // Cut inside the melting-curve settings: the set reports failure. Cut
    // inside the preferences: those are rebuilt, the set still reads.
    std::vector<uint8_t> cut = prefix(fixture, 100);
    EXPECT_TRUE(other.read(cut.data(), cut.size(), consumed));
    EXPECT_EQ(consumed, 184u);
    cut = prefix(fixture, 140);
    EXPECT_FALSE(other.read(cut.data(), cut.size(), consumed));
    EXPECT_NE(other.getAnalysisPrefs(), nullptr);
}

TEST(AnalSetStream, NonDefaultSettingsRoundTrip)
{
    StreamFixture source;
    source.quantSettings();
    source.meltSettings();
    // These non-default values go on preferences the fixture helpers leave alone, so the whole-set
    // round trip below can compare the preferences by equality.
    source.q().getPrefs().setBaselineMethod(2);
    source.q().getPrefs().setAvgCycleFirst(3);
    source.q().getPrefs().setAvgCycleLast(12);
    source.q().getPrefs().setSubtractBlanks(true);
    source.q().getPrefs().setTrimPreAmpData(true);
    source.q().getPrefs().setTrimCycles(3.5f);
    source.mc().getPrefs().setBaselineMethod(1);
    source.mc().getPrefs().setAvgTempFirst(2);
    source.mc().getPrefs().setAvgTempLast(9);
    AnalysisPrefs& groups = *source.set.getAnalysisPrefs();
    AnalysisGroup region;
    region.setKey("g1");
    region.setName("high");
    region.setColorIndex(4);
    region.setFocus1X(1.5f);
    region.setSumDist(3.0f);
    // One group is added at index 1 in the group set found for (0, 1, 0).
    groups.getGroups().findGroupSet(0, 1, 0)->addGroup(1, region);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(source.set.write(bytes));
    StreamFixture target;
    size_t consumed = 0;
    // The test expects read to report false, yet it consumes the whole stream and every setting
    // checked below arrives.
    ASSERT_FALSE(target.set.read(bytes.data(), bytes.size(), consumed));
    EXPECT_EQ(consumed, bytes.size());
    target.expectQuantSettings(true);
    target.expectMeltSettings();
    // Equality with the source's preferences also covers the extra values set above.
    EXPECT_EQ(target.q().getPrefs(), source.q().getPrefs());
    EXPECT_EQ(target.mc().getPrefs(), source.mc().getPrefs());
    EXPECT_TRUE(target.set.getAnalysisPrefs()->getGroups().sameLists(groups.getGroups()));
    AnalysisGroupSet* back = target.set.getAnalysisPrefs()->getGroups().findGroupSet(0, 1, 0);
    ASSERT_EQ(back->getGroupCount(1), 1);
    // Stored in the axes of (0, 1); looked up as (1, 0) X and Y trade places.
    EXPECT_EQ(back->getGroup(1, 0).getFocus1Y(), 1.5f);
    EXPECT_EQ(back->getPalette(1).findKey("g1"), 4);
}

TEST(AnalSetStream, AnalysesPairInKeyOrder)
{
    // Plate reads at steps 2 and 10: their keys sort as "Q10" before "Q2".
    StreamFixture source({3, 3, 6, 3, 3, 3, 3, 3, 3, 3, 6, 1}, 1, 2);
    // Keys sort as strings, so "Q10" comes before "Q2", and lowercase "a" comes after both
    // uppercase keys.
    ASSERT_EQ(source.set.getAnalysisKeys(), (std::vector<std::string>{"Q10", "Q2", "a"}));
    source.q(2).getDye("D1")->setThreshold(2.0f);
    source.q(10).getDye("D1")->setThreshold(10.0f);
    source.q(2).getPrefs().setSmoothing(0.0f);
    source.q(10).getPrefs().setSmoothing(1.0f);
    std::vector<uint8_t> bytes;
    // Distinct thresholds and smoothing for each step let the record order be read straight from
    // the bytes.
    ASSERT_TRUE(source.set.writeQuantPrefs(bytes));

    // Written in key order: record 0 belongs to Q10. This is also how every
    // earlier file holds them.
    const std::vector<uint8_t> expected = bytesOf(
        "\"QuantPrefs_SerID\" 00  04 00 00 00  96 00 00 00  02 00 00 00  \"D1\" 00 \"D2\" 00  00*9"
        "  02 00 00 00  02 00 00 00"                                  // K = 2 per dye
        "  00 00 00 00"                                               // manual bytes
        "  00 00 20 41  00 00 00 40  00 00 00 00  00 00 00 00"        // thresholds: D1 Q10, D1 Q2, D2 ...
        "  00 00 80 3F  00 00 80 3F  00 00 80 3F  00 00 80 3F"        // SNSigma 1
        "  00*32"
        "  00 00 80 3F  00 00 00 00  00 00 80 3F  00 00 00 00"        // smoothing Q10 1, Q2 0
        "  01*8  00*4  00 00");
    // 150 bytes in all, and the stream's total field holds the same 150 (0x96).
    ASSERT_EQ(expected.size(), 150u);
    EXPECT_EQ(bytes, expected);

    StreamFixture target({3, 3, 6, 3, 3, 3, 3, 3, 3, 3, 6, 1}, 1, 2);
    std::vector<OptionMap> maps = target.maps();
    size_t consumed = 0;
    // Reading the same bytes into a fresh fixture must send each record to the step its key names,
    // not to the steps in protocol order.
    ASSERT_TRUE(target.set.readQuantPrefs(expected.data(), expected.size(), consumed, maps));
    EXPECT_EQ(target.q(10).getDye("D1")->getThreshold(), 10.0f);
    EXPECT_EQ(target.q(2).getDye("D1")->getThreshold(), 2.0f);
    EXPECT_EQ(target.q(10).getPrefs().getSmoothing(), 1.0f);
    EXPECT_EQ(target.q(2).getPrefs().getSmoothing(), 0.0f);
}

}  // namespace
