/*
 * Pins down how processing options travel between preference records and their text maps, and how
 * the options of older file layouts are read. QuantPrefs and MCPRefs write their fields into an
 * OptionMap, whose toText form is checked verbatim, and applyOptions parses that text back;
 * upgradeVersion1Map first adapts maps of the first layout. The legacy readers take a CzvkFile
 * and, optionally, a parsed "Options.1" map. They fill LegacyQuantOptions or LegacyMeltOptions
 * with one value per step and return a code naming the entry that was missing or short. applyTo
 * then moves one step's values into a preference record.
 */
#include "analysis/LegacyOptions.h"
#include "analysis/MCPRefs.h"
#include "analysis/OptionKeys.h"
#include "analysis/QuantPrefs.h"
#include "core/CzvkFile.h"
#include "core/OptionMap.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Renders a map as text, one "key:value\r\n" line per key, in the alphabetical key order that the
// expected strings below follow.
std::string textOf(const OptionMap& map)
{
    std::string text;
    map.toText(text);
    return text;
}

TEST(QuantPrefs, DefaultsAndTheirOptionText)
{
    const QuantPrefs q;
    EXPECT_TRUE(q.getViewFlag());
    EXPECT_EQ(q.getViewNumber(), 1);
    EXPECT_FALSE(q.getSubtractBlanks());
    EXPECT_TRUE(q.getSubtractBaseline());
    EXPECT_EQ(q.getBaselineMethod(), 0);
    EXPECT_EQ(q.getAvgCycleFirst(), 0);
    EXPECT_EQ(q.getAvgCycleLast(), 0);
    EXPECT_EQ(q.getSmoothing(), 4.0f);
    EXPECT_FALSE(q.getTrimPreAmpData());
    EXPECT_EQ(q.getTrimCycles(), 2.0f);
    EXPECT_TRUE(q.getPassiveRefNormalise());
    EXPECT_FALSE(q.getLogScale());

    OptionMap map;
    q.writeOptions(map);
    // Ranges are written one above the 0-based fields (0 gives 1), flags as TRUE or FALSE, and
    // floats with six decimals. Method 0 with subtraction on sets only SubGlobalMin, and the view,
    // smoothing, passive-reference and log-scale fields get no key.
    const std::string expected =
        "QSubAvgCycle0:1\r\n"
        "QSubAvgCycle1:1\r\n"
        "SubAvg:FALSE\r\n"
        "SubBlanks:FALSE\r\n"
        "SubExtrapolated:FALSE\r\n"
        "SubGlobalMin:TRUE\r\n"
        "SubLowSig:FALSE\r\n"
        "TrimCycles:2.000000\r\n"
        "TrimPreAmpData:FALSE\r\n";
    // Guards the literal itself, so a mistyped expectation fails here rather than as a text
    // mismatch.
    ASSERT_EQ(expected.size(), 167u);
    EXPECT_EQ(textOf(map), expected);
}

TEST(QuantPrefs, OptionTextRestoresEveryFieldItCovers)
{
    QuantPrefs q;
    q.setSubtractBlanks(true);
    q.setBaselineMethod(3);
    q.setAvgCycleFirst(2);
    q.setAvgCycleLast(14);
    q.setTrimPreAmpData(true);
    q.setTrimCycles(3.5f);
    q.setSmoothing(0.0f);  // no key: stays with the record
    OptionMap map;
    q.writeOptions(map);
    // Reads 2 and 14 are written as 3 and 15, and method 3 shows up as SubExtrapolated alone.
    EXPECT_EQ(textOf(map),
              "QSubAvgCycle0:3\r\nQSubAvgCycle1:15\r\nSubAvg:FALSE\r\nSubBlanks:TRUE\r\n"
              "SubExtrapolated:TRUE\r\nSubGlobalMin:FALSE\r\nSubLowSig:FALSE\r\nTrimCycles:3.500000\r\n"
              "TrimPreAmpData:TRUE\r\n");

    OptionMap reread;
    reread.parseText(textOf(map).c_str(), true);
    QuantPrefs back;
    // A fresh record reads back each field written; subtraction stays on because one method key is
    // TRUE.
    back.applyOptions(reread);
    EXPECT_TRUE(back.getSubtractBlanks());
    EXPECT_TRUE(back.getSubtractBaseline());
    EXPECT_EQ(back.getBaselineMethod(), 3);
    EXPECT_EQ(back.getAvgCycleFirst(), 2);
    EXPECT_EQ(back.getAvgCycleLast(), 14);
    EXPECT_TRUE(back.getTrimPreAmpData());
    EXPECT_EQ(back.getTrimCycles(), 3.5f);
    EXPECT_EQ(back.getSmoothing(), 4.0f);

    // Subtraction off: all four method keys false, and so back again.
    q.setSubtractBaseline(false);
    OptionMap off;
    q.writeOptions(off);
    for (const char* key : {optkey::kSubAvg, optkey::kSubGlobalMin, optkey::kSubLowSig, optkey::kSubExtrapolated}) {
        std::string v;
        off.getString(key, v);
        EXPECT_EQ(v, "FALSE") << key;
    }
    // With all four keys FALSE, applyOptions turns subtraction off and resets the method from 3 to
    // 0.
    back.applyOptions(off);
    EXPECT_FALSE(back.getSubtractBaseline());
    EXPECT_EQ(back.getBaselineMethod(), 0);
}

TEST(QuantPrefs, MethodFromTheFourKeys)
{
    struct Case {
        const char* keys;  // L A G E present as TRUE
        int32_t method;
        bool subtract;
    };
    // When several keys are TRUE, one wins in the order SubAvg, SubGlobalMin, SubLowSig,
    // SubExtrapolated: "LG" gives 0, "LE" gives 1 and "LAGE" gives 2. With none TRUE, subtraction
    // is off and the method is 0.
    const Case cases[] = {
        {"", 0, false},  {"L", 1, true},  {"A", 2, true},   {"G", 0, true},     {"E", 3, true},
        {"LG", 0, true}, {"AL", 2, true}, {"GE", 0, true},  {"LE", 1, true},    {"LAGE", 2, true},
    };
    const std::map<char, const char*> names = {
        {'L', optkey::kSubLowSig}, {'A', optkey::kSubAvg}, {'G', optkey::kSubGlobalMin}, {'E', optkey::kSubExtrapolated}};
    for (const auto& c : cases) {
        OptionMap map;
        for (const char* k = c.keys; *k; ++k) map.setBool(names.at(*k), true);
        QuantPrefs q;
        // An out-of-range 7 set first shows that every case overwrites the method, even when no
        // key is present.
        q.setBaselineMethod(7);
        q.applyOptions(map);
        EXPECT_EQ(q.getBaselineMethod(), c.method) << c.keys;
        EXPECT_EQ(q.getSubtractBaseline(), c.subtract) << c.keys;
    }

    // Missing keys read as the neutral values; "true" is not "TRUE".
    OptionMap sparse;
    sparse.setString(optkey::kSubLowSig, "true");
    sparse.setString(optkey::kSubBlanks, "yes");
    QuantPrefs q;
    // Blank subtraction is switched on first, so the false read below comes from the map's "yes"
    // not counting as TRUE.
    q.setSubtractBlanks(true);
    q.applyOptions(sparse);
    EXPECT_FALSE(q.getSubtractBaseline());
    EXPECT_FALSE(q.getSubtractBlanks());
    // Absent range keys give -1 and an absent TrimCycles gives 0.0, not the constructor defaults
    // of 0 and 2.0 checked above.
    EXPECT_EQ(q.getAvgCycleFirst(), -1);
    EXPECT_EQ(q.getAvgCycleLast(), -1);
    EXPECT_EQ(q.getTrimCycles(), 0.0f);
}

TEST(MCPRefs, OptionTextAndVersion1Maps)
{
    MCPRefs m;
    // The melting-curve record starts with smoothing 0, unlike QuantPrefs, whose default is 4.0.
    EXPECT_EQ(m.getSmoothing(), 0.0f);
    m.setAvgTempFirst(4);
    m.setAvgTempLast(9);
    m.setBaselineMethod(2);
    OptionMap map;
    m.writeOptions(map);
    // Melting-curve ranges use their own keys, again one above the fields (4 and 9 give 5 and 10);
    // method 2 writes SubAvg, and no trim keys appear.
    EXPECT_EQ(textOf(map),
              "MCSubAvgTemp0:5\r\nMCSubAvgTemp1:10\r\nSubAvg:TRUE\r\nSubBlanks:FALSE\r\n"
              "SubExtrapolated:FALSE\r\nSubGlobalMin:FALSE\r\nSubLowSig:FALSE\r\n");
    MCPRefs back;
    back.applyOptions(map);
    EXPECT_EQ(back, m);

    // The first layout kept the melting-curve range 0-based and could lack
    // "SubGlobalMin".
    OptionMap old;
    old.parseText("MCSubAvgTemp0:3\r\nMCSubAvgTemp1:7\r\nSubBlanks:TRUE\r\nQSubAvgCycle0:2\r\n", true);
    upgradeVersion1Map(old);
    MCPRefs upgraded;
    // The map holds no method key, so without the upgrade applyOptions would turn subtraction off;
    // coming out on with method 0 shows that the upgrade supplies SubGlobalMin as TRUE.
    upgraded.setSubtractBaseline(false);
    upgraded.applyOptions(old);
    // The old 0-based 3 and 7 come out as 3 and 7, so the upgrade lifts them to the one-based form
    // that applyOptions expects.
    EXPECT_EQ(upgraded.getAvgTempFirst(), 3);
    EXPECT_EQ(upgraded.getAvgTempLast(), 7);
    EXPECT_TRUE(upgraded.getSubtractBlanks());
    EXPECT_TRUE(upgraded.getSubtractBaseline());
    EXPECT_EQ(upgraded.getBaselineMethod(), 0);
    int32_t cycle = 0;
    old.getInt(optkey::kQSubAvgCycle0, cycle);
    EXPECT_EQ(cycle, 2);  // quantitation range left alone

    OptionMap kept;
    kept.parseText("SubGlobalMin:FALSE\r\nSubLowSig:TRUE\r\n", true);
    upgradeVersion1Map(kept);
    EXPECT_FALSE(optionFlag(kept, optkey::kSubGlobalMin));
    EXPECT_EQ(kept.size(), 2u);  // no range keys added
}

TEST(LegacyOptions, ParseTrueList)
{
    struct Case {
        std::string text;
        std::vector<bool> flags;
    };
    // Only an exact "True" line is true, while "TRUE", "true", "Truex" and " true" are false. CR
    // LF and LF CR each end one line, two CRs or two LFs in a row leave an empty (false) line, and
    // a final line end adds no entry.
    const Case cases[] = {
        {"True\r\nFalse\r\nTRUE", {true, false, false}},
        {"", {}},
        {"True\r\n", {true}},
        {"True\n\rTrue", {true, true}},         // LF CR is one line end
        {"True\r\rTrue", {true, false, true}},  // two CRs: an empty line between
        {"True\n\nTrue\n", {true, false, true}},
        {"Truex\rTru\r true\rtrue", {true, false, false, false}},
    };
    for (const auto& c : cases) {
        // Five stale entries show that the list is replaced and sized to the line count returned.
        std::vector<bool> flags = {true, true, true, true, true};
        EXPECT_EQ(parseTrueList(c.text, flags), int32_t(c.flags.size())) << c.text;
        EXPECT_EQ(flags, c.flags) << c.text;
    }
    // Legacy method codes 0 and 1 become methods 1 and 2; code 2 and unknown codes such as 9
    // become 0.
    EXPECT_EQ(legacyBaselineMethod(0), 1);
    EXPECT_EQ(legacyBaselineMethod(1), 2);
    EXPECT_EQ(legacyBaselineMethod(2), 0);
    EXPECT_EQ(legacyBaselineMethod(9), 0);
}

// Legacy entries, byte by byte as the old program stored them.
const std::map<std::string, std::string>& quantEntries()
{
    using kvtest::hexBytes;
    // Holds two steps of values: flag entries are lines of text, numeric entries hold one 4-byte
    // word per step, and "ctrlWellArch.<n>.1" holds step n's well flags, with the second list
    // empty.
    static const std::map<std::string, std::string> entries = {
        {"QuantOpts.Init.1", "true"},
        {"QuantOpts.SubtractBlanks.1", "True\r\nFalse\r\n"},
        {"QuantOpts.SubtractBaseline.1", "True\r\nTrue\r\n"},
        {"QuantOpts.BaselineMethod.1", hexBytes("00 00 00 00  00 00 00 01")},  // codes 0, 1, big-endian
        {"QuantOpts.Baseline1.1", hexBytes("00 00 A0 40  00 00 40 40")},       // 5.0, 3.0
        {"QuantOpts.Baseline2.1", hexBytes("33 33 4B 41  00 00 A0 41")},       // 12.7, 20.0
        {"QuantOpts.Thresholds.1", hexBytes("00 00 80 3E  00 00 C0 3F")},      // 0.25, 1.5
        {"QuantOpts.SNSigmas.1", hexBytes("00 00 20 41  00 00 40 40")},        // 10.0, 3.0
        {"QuantOpts.isManSet.1", "True\r\nFalse"},
        {"QuantOpts.ctrlWellArch.0.1", "True\r\nFalse\r\nTrue\r\n"},
        {"QuantOpts.ctrlWellArch.1.1", ""},
    };
    return entries;
}

// Writes a fresh container, then reopens it read-only into file_, which outlives each call so the
// returned reference stays valid; a test that opens a second container must close file_ first.
class LegacyFile : public kvtest::TempDirTest {
protected:
    // A container holding these entries, opened for reading.
    CzvkFile& open(const std::map<std::string, std::string>& entries)
    {
        const std::string path = file("legacy.tad");
        CzvkFile writer;
        EXPECT_TRUE(writer.open(path.c_str(), DaziFile::kNew | DaziFile::kReadWrite));
        for (const auto& [name, bytes] : entries)
            EXPECT_TRUE(writer.writeEntry(name.c_str(), bytes.data(), int32_t(bytes.size()), false));
        EXPECT_TRUE(writer.close());
        EXPECT_TRUE(file_.open(path.c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
        return file_;
    }

    CzvkFile file_;
};

TEST_F(LegacyFile, QuantitationEntriesWithoutOptionMap)
{
    LegacyQuantOptions q;
    // With no option map, every value comes from the entries, one per step for the 2 steps asked.
    ASSERT_EQ(readLegacyQuantOptions(open(quantEntries()), nullptr, 2, q), legacycode::kRead);
    EXPECT_EQ(q.subtractBlanks, (std::vector<bool>{true, false}));
    EXPECT_EQ(q.subtractBaseline, (std::vector<bool>{true, true}));
    EXPECT_EQ(q.methodCode, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(q.threshold, (std::vector<float>{0.25f, 1.5f}));
    EXPECT_EQ(q.snSigma, (std::vector<float>{10.0f, 3.0f}));
    EXPECT_EQ(q.manualThreshold, (std::vector<bool>{true, false}));
    ASSERT_EQ(q.includedWells.size(), 2u);
    EXPECT_EQ(q.includedWells[0], (std::vector<bool>{true, false, true}));
    // An empty well-flag entry gives an empty list, not a failure.
    EXPECT_TRUE(q.includedWells[1].empty());

    QuantPrefs first, second;
    q.applyTo(0, first);
    q.applyTo(1, second);
    EXPECT_EQ(first.getAvgCycleFirst(), 4);  // 5.0 and 12.7: reads 4 to 11
    EXPECT_EQ(first.getAvgCycleLast(), 11);
    EXPECT_EQ(first.getBaselineMethod(), 1);
    EXPECT_TRUE(first.getSubtractBlanks());
    // The second step's 3.0 and 20.0 become reads 2 and 19, and its method code 1 becomes method
    // 2.
    EXPECT_EQ(second.getAvgCycleFirst(), 2);
    EXPECT_EQ(second.getAvgCycleLast(), 19);
    EXPECT_EQ(second.getBaselineMethod(), 2);
    EXPECT_FALSE(second.getSubtractBlanks());
    EXPECT_TRUE(second.getSubtractBaseline());
}

TEST_F(LegacyFile, MissingOrShortEntriesStopWithTheirCode)
{
    struct Case {
        const char* what;
        const char* entry;
        std::string bytes;  // replacement; "<gone>" removes the entry
        int32_t code;
    };
    // Every entry needs a value for each of the two steps, so a text list with one line, or a
    // numeric entry under 8 bytes, fails just like a missing entry. Both subtract-flag entries
    // stop with code 3.
    const Case cases[] = {
        {"blank flags for one step only", "QuantOpts.SubtractBlanks.1", "True", 3},
        {"baseline flags missing", "QuantOpts.SubtractBaseline.1", "<gone>", 3},
        {"method codes missing", "QuantOpts.BaselineMethod.1", "<gone>", 4},
        {"one method code", "QuantOpts.BaselineMethod.1", std::string(4, '\0'), 4},
        {"range starts short", "QuantOpts.Baseline1.1", std::string(7, '\0'), 5},
        {"range ends missing", "QuantOpts.Baseline2.1", "<gone>", 6},
        {"thresholds missing", "QuantOpts.Thresholds.1", "<gone>", 7},
        {"SNSigma short", "QuantOpts.SNSigmas.1", std::string(4, '\0'), 8},
        {"manual flags short", "QuantOpts.isManSet.1", "False", 9},
        {"second well list missing", "QuantOpts.ctrlWellArch.1.1", "<gone>", 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto entries = quantEntries();
        if (c.bytes == "<gone>")
            entries.erase(c.entry);
        else
            entries[c.entry] = c.bytes;
        // file_ still holds the previous case's container, so it is closed before open() reuses
        // it.
        file_.close();
        LegacyQuantOptions q;
        EXPECT_EQ(readLegacyQuantOptions(open(entries), nullptr, 2, q), c.code) << c.what;
        ++n;
    }
    EXPECT_EQ(n, 10);
}

TEST_F(LegacyFile, InitEntryDecidesWhetherTheFamilyIsRead)
{
    // Not "true": nothing more is read and every value stays 0.
    auto entries = quantEntries();
    entries["QuantOpts.Init.1"] = "false";
    // The threshold entry is also removed; kRead still comes back, showing that nothing past the
    // init entry was looked for.
    entries.erase("QuantOpts.Thresholds.1");
    LegacyQuantOptions q;
    ASSERT_EQ(readLegacyQuantOptions(open(entries), nullptr, 1, q), legacycode::kRead);
    QuantPrefs prefs;
    q.applyTo(0, prefs);
    EXPECT_EQ(prefs.getAvgCycleFirst(), -1);
    EXPECT_EQ(prefs.getAvgCycleLast(), -1);
    EXPECT_FALSE(prefs.getSubtractBaseline());
    EXPECT_FALSE(prefs.getSubtractBlanks());
    // The threshold list still has one 0 entry for the one step asked.
    EXPECT_EQ(q.threshold[0], 0.0f);

    // Any case of "true" reads on; an absent init entry counts as "true".
    file_.close();
    entries = quantEntries();
    entries["QuantOpts.Init.1"] = "TRUE";
    EXPECT_EQ(readLegacyQuantOptions(open(entries), nullptr, 2, q), legacycode::kRead);
    file_.close();
    entries.erase("QuantOpts.Init.1");
    EXPECT_EQ(readLegacyQuantOptions(open(entries), nullptr, 2, q), legacycode::kRead);
    // With the init entry gone, the entries are read as before, step two's threshold among them.
    EXPECT_EQ(q.threshold[1], 1.5f);
}

TEST_F(LegacyFile, OptionMapEntryReplacesTheFlagAndRangeEntries)
{
    auto entries = quantEntries();
    // With "Options.1" these are not read at all.
    for (const char* e : {"QuantOpts.SubtractBlanks.1", "QuantOpts.SubtractBaseline.1", "QuantOpts.BaselineMethod.1",
                          "QuantOpts.Baseline1.1", "QuantOpts.Baseline2.1"})
        entries.erase(e);
    entries["Options.1"] =
        "Q1SubBlanks:TRUE\r\nQ1SubBase:true\r\nQ1sbCycA:3.0\r\nQ1sbCycB:9.9\r\nQ1sbAvg:False\r\n"
        "ThreshMan:TRUE\r\ntmVal:0.125\r\ntsnSig:6\r\nMC1SubBlanks:false\r\nMC1SubBase:True\r\n"
        "MC1sbTempA:2\r\nMC1sbTempB:30\r\nMC1sbAvg:TRUE\r\n";
    entries["MCOpts.Init.1"] = "true";
    entries["MCOpts.LPeakThreshold.1"] = kvtest::hexBytes("00 00 8C 42");  // 70.0
    entries["MCOpts.RPeakThreshold.1"] = kvtest::hexBytes("00 00 B4 42");  // 90.0
    CzvkFile& f = open(entries);

    OptionMap map;
    // Returns 1 when "Options.1" is present and has been parsed into the map.
    ASSERT_EQ(readLegacyOptionMap(f, map), 1);
    LegacyQuantOptions q;
    ASSERT_EQ(readLegacyQuantOptions(f, &map, 2, q), legacycode::kRead);
    QuantPrefs prefs;
    q.applyTo(1, prefs);
    EXPECT_TRUE(prefs.getSubtractBlanks());
    EXPECT_TRUE(prefs.getSubtractBaseline());
    // Map values 3.0 and 9.9 become reads 2 and 8: the fraction is dropped and one is subtracted,
    // as with the float entries.
    EXPECT_EQ(prefs.getAvgCycleFirst(), 2);
    EXPECT_EQ(prefs.getAvgCycleLast(), 8);
    EXPECT_EQ(prefs.getBaselineMethod(), 0);  // "Q1sbAvg" false: legacy code 2
    // The entries read in every case replace the map's thresholds.
    EXPECT_EQ(q.threshold, (std::vector<float>{0.25f, 1.5f}));
    EXPECT_EQ(q.manualThreshold, (std::vector<bool>{true, false}));

    LegacyMeltOptions m;
    // The melt flags and range come from the map's "MC1" keys; only the peak thresholds are read
    // from entries.
    ASSERT_EQ(readLegacyMeltOptions(f, &map, 1, m), legacycode::kRead);
    MCPRefs mc;
    m.applyTo(0, mc);
    EXPECT_FALSE(mc.getSubtractBlanks());
    EXPECT_TRUE(mc.getSubtractBaseline());
    // "MC1sbTempA:2" and "MC1sbTempB:30" become 1 and 29, and "MC1sbAvg:TRUE" gives method 2.
    EXPECT_EQ(mc.getAvgTempFirst(), 1);
    EXPECT_EQ(mc.getAvgTempLast(), 29);
    EXPECT_EQ(mc.getBaselineMethod(), 2);
    EXPECT_EQ(m.leftPeakThreshold[0], 70.0f);
    EXPECT_EQ(m.rightPeakThreshold[0], 90.0f);
}

TEST_F(LegacyFile, MeltingCurveEntries)
{
    std::map<std::string, std::string> entries = {
        {"MCOpts.SubtractBlanks.1", "True"},
        {"MCOpts.SubtractBaseline.1", "False"},
        {"MCOpts.BaselineMethod.1", kvtest::hexBytes("00 00 00 02")},
        {"MCOpts.Baseline1.1", kvtest::hexBytes("00 00 80 3F")},  // 1.0
        {"MCOpts.Baseline2.1", kvtest::hexBytes("00 00 A0 40")},  // 5.0
        {"MCOpts.LPeakThreshold.1", kvtest::hexBytes("00 00 70 42")},  // 60.0
    };
    CzvkFile& f = open(entries);
    LegacyMeltOptions m;
    // With zero steps asked, nothing is read and kRead comes back even though an entry is missing.
    EXPECT_EQ(readLegacyMeltOptions(f, nullptr, 0, m), legacycode::kRead);  // no step: nothing read
    // With one step, every entry but the right peak thresholds is present, and their absence
    // reports kSNSigmas.
    EXPECT_EQ(readLegacyMeltOptions(f, nullptr, 1, m), legacycode::kSNSigmas);  // right thresholds missing
    // With two steps, the single-line "True" flag entry is already too short.
    EXPECT_EQ(readLegacyMeltOptions(f, nullptr, 2, m), legacycode::kSubtractFlags);

    file_.close();
    entries["MCOpts.RPeakThreshold.1"] = kvtest::hexBytes("00 00 A0 42");  // 80.0
    ASSERT_EQ(readLegacyMeltOptions(open(entries), nullptr, 1, m), legacycode::kRead);
    MCPRefs mc;
    m.applyTo(0, mc);
    EXPECT_TRUE(mc.getSubtractBlanks());
    EXPECT_FALSE(mc.getSubtractBaseline());
    EXPECT_EQ(mc.getBaselineMethod(), 0);
    // The range 1.0 to 5.0 becomes temperatures 0 to 4, and the stored method code translates to
    // method 0.
    EXPECT_EQ(mc.getAvgTempFirst(), 0);
    EXPECT_EQ(mc.getAvgTempLast(), 4);
    EXPECT_EQ(m.rightPeakThreshold[0], 80.0f);

    OptionMap map;
    map.setString("stale", "x");
    // Without "Options.1" the result is 0 and the map is emptied, its stale key included.
    EXPECT_EQ(readLegacyOptionMap(file_, map), 0);  // no "Options.1"
    EXPECT_TRUE(map.empty());
}

}  // namespace
