/*
 * Checks DyeCalibration end to end: dye and empty reads are added per temperature and orientation,
 * importReadings turns them into one linear table per well and channel, and value interpolates
 * those tables. The helpers build synthetic CPR reads from a formula, and the fixture reads or
 * rewrites single container entries so saved files can be inspected or corrupted before loading.
 * Later tests cover the stored entries, header and file-name checks, the norms import, the channel
 * threshold probe, and how dyesDistinct and CalibratedPlate flag dyes whose channel profiles are
 * proportional. Each test builds its own calibrations, so none depends on another's state.
 */
#include "core/CPR.h"
#include "core/CalibratedPlate.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using LumMonConfig::CPR;

namespace {

// A read of colours x wells whose value (c, w) is f(c, w).
template <typename F>
CPR makeRead(int32_t colours, int32_t wells, F f)
{
    CPR read;
    // resize takes wells first and colours second, while setValue takes colour then well; keeping
    // both orders as they are is what makes value (c, w) equal f(c, w).
    read.resize(wells, colours);
    for (int32_t c = 0; c < colours; ++c)
        for (int32_t w = 0; w < wells; ++w)
            read.setValue(c, w, static_cast<float>(f(c, w)));
    return read;
}

CPR constantRead(int32_t colours, int32_t wells, float v)
{
    return makeRead(colours, wells, [v](int32_t, int32_t) { return v; });
}

const LinearTable& table(const DyeCalibration& cal, int32_t well, int32_t channel)
{
    // Tables are laid out well by well with all channels of a well together, so the index is
    // colours * well + channel; with 4 colours, well 10 channel 2 is table 42. Well and channel
    // must lie inside the calibration, as the vector index is not checked.
    return cal.tables()[static_cast<size_t>(cal.getColours() * well + channel)];
}

class DyeCalibrationFile : public kvtest::TempDirTest {
protected:
    // Returns the raw bytes of one entry, the marker "<absent>" when entrySize reports a negative
    // size, or "<no container>" when the file cannot be opened, so tests can compare all three
    // cases as plain strings.
    std::string entry(const std::string& path, const char* name)
    {
        CzvkFile c;
        if (!c.open(path.c_str(), DaziFile::kReadOnly))
            return "<no container>";
        const int32_t size = c.entrySize(name);
        // The size is clamped to zero before it becomes a size_t, since a negative entrySize would
        // otherwise turn into a huge length; a zero-size entry stays an empty string and is never
        // read.
        std::string out(static_cast<size_t>(size < 0 ? 0 : size), '\0');
        if (size < 0)
            out = "<absent>";
        else if (size > 0)
            c.readEntry(name, out.data(), size);
        c.close();
        return out;
    }

    // Rewrites one entry of an existing container.
    void patch(const std::string& path, const char* name, const std::string& bytes)
    {
        // An ASSERT inside a void helper only returns from patch; the calling test carries on
        // after a failed patch unless it checks for a fatal failure.
        CzvkFile c;
        ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kMustExist));
        ASSERT_TRUE(c.writeEntry(name, bytes.data(), static_cast<int32_t>(bytes.size()), true));
        ASSERT_TRUE(c.close());
    }

    // Gives 4 colours by 96 wells with one normal dye read at 60 degrees of 10 * c + 0.01 * w and
    // an empty read of 1, so after import value(w, c, 60) is 10 * c + 0.01 * w - 1; well 0 channel
    // 1 gives 9.
    DyeCalibration sample()
    {
        DyeCalibration cal;
        cal.setDye("FAM");
        cal.setPlate("white");
        cal.setNotes("made by hand");
        cal.addReading(true, 60, false, makeRead(4, 96, [](int32_t c, int32_t w) { return 10 * c + w * 0.01; }));
        cal.addReading(false, 60, false, constantRead(4, 96, 1.0f));
        // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; a failed
        // import is still reported.
        EXPECT_EQ(cal.importReadings(), 0);
        return cal;
    }
};

}  // namespace

TEST(DyeCalibration, WeightOfTheReadings)
{
    // Readings in the normal orientation only: weight 1.
    DyeCalibration cal;
    cal.addReading(true, 60, false, makeRead(4, 96, [](int32_t c, int32_t w) { return 100 + c + w; }));
    cal.addReading(false, 60, false, constantRead(4, 96, 30.0f));
    ASSERT_EQ(cal.importReadings(), 0);
    EXPECT_EQ(cal.getColours(), 4);
    EXPECT_EQ(cal.getWells(), 96);
    EXPECT_EQ(cal.tables().size(), 4u * 96u);
    // value takes well, channel, temperature: well 0 channel 0 is 100 - 30 = 70, and well 95
    // channel 3 below is 100 + 3 + 95 - 30.
    EXPECT_FLOAT_EQ(cal.value(0, 0, 60.0f), 70.0f);
    EXPECT_FLOAT_EQ(cal.value(95, 3, 60.0f), 100 + 3 + 95 - 30.0f);
    EXPECT_EQ(cal.temperatures(), std::vector<float>{60.0f});

    // One turned dye reading halves the weight of every dye and empty reading.
    DyeCalibration both;
    both.addReading(true, 60, false, makeRead(4, 96, [](int32_t c, int32_t w) { return 100 + c + w; }));
    both.addReading(true, 60, true, constantRead(4, 96, 200.0f));
    both.addReading(false, 60, false, constantRead(4, 96, 30.0f));
    ASSERT_EQ(both.importReadings(), 0);
    // Well 0 channel 0 works out as 50 + 100 - 15 = 135; well 10 channel 2 below uses 100 + 2 + 10
    // = 112 for the normal read.
    EXPECT_FLOAT_EQ(both.value(0, 0, 60.0f), 0.5f * 100 + 0.5f * 200 - 0.5f * 30);
    EXPECT_FLOAT_EQ(both.value(10, 2, 60.0f), 0.5f * 112 + 0.5f * 200 - 0.5f * 30);

    // A turned empty reading alone does not change the weight.
    DyeCalibration emptyTurned;
    emptyTurned.addReading(true, 60, false, constantRead(1, 2, 100.0f));
    emptyTurned.addReading(false, 60, true, constantRead(1, 2, 30.0f));
    ASSERT_EQ(emptyTurned.importReadings(), 0);
    // The turned empty read is subtracted in full, 100 - 30 = 70, because no turned dye read is
    // present.
    EXPECT_FLOAT_EQ(emptyTurned.value(0, 0, 60.0f), 70.0f);
}

TEST(DyeCalibration, EmptyReadingsNeverGoBelowZero)
{
    DyeCalibration cal;
    cal.addReading(true, 50, false, makeRead(2, 3, [](int32_t c, int32_t) { return c == 0 ? 5.0 : 50.0; }));
    cal.addReading(false, 50, false, constantRead(2, 3, 20.0f));
    ASSERT_EQ(cal.importReadings(), 0);
    // Well 1 channel 0 gives 5 - 20 = -15, which reads back as 0, while channel 1 gives 50 - 20 =
    // 30.
    EXPECT_FLOAT_EQ(cal.value(1, 0, 50.0f), 0.0f);
    EXPECT_FLOAT_EQ(cal.value(1, 1, 50.0f), 30.0f);
    // An empty reading at a temperature without a dye reading: a knot of
    // 0, and the steep line through it gets both end knots.
    DyeCalibration lone;
    lone.addReading(true, 50, false, constantRead(1, 1, 5.0f));
    lone.addReading(false, 70, false, constantRead(1, 1, 1.0f));
    ASSERT_EQ(lone.importReadings(), 0);
    EXPECT_EQ(lone.temperatures(), (std::vector<float>{50.0f, 70.0f}));
    // Dye 5 at 50 and 0 at 70 give a slope of -0.25 per degree. Extrapolated to -5 that is 5 + 55
    // * 0.25 = 18.75, at least 10, so a knot of 10 is added there; at 110 it is 0 - 40 * 0.25 =
    // -10, below 0, so a knot of 0 is added.
    EXPECT_EQ(table(lone, 0, 0).knots, (std::vector<float>{-5.0f, 50.0f, 70.0f, 110.0f}));
    EXPECT_EQ(table(lone, 0, 0).values, (std::vector<float>{10.0f, 5.0f, 0.0f, 0.0f}));
}

TEST(DyeCalibration, KnotRulesAtBothEnds)
{
    DyeCalibration cal;
    // Channel 0 falls with temperature (negative at 110), channel 1 is
    // flat at 12 (at least 10 at -5), channel 2 rises gently.
    cal.addReading(true, 40, false, makeRead(3, 1, [](int32_t c, int32_t) { return c == 0 ? 5 : c == 1 ? 12 : 2; }));
    cal.addReading(true, 60, false, makeRead(3, 1, [](int32_t c, int32_t) { return c == 0 ? 3 : c == 1 ? 12 : 4; }));
    ASSERT_EQ(cal.importReadings(), 0);
    EXPECT_EQ(cal.temperatures(), (std::vector<float>{40.0f, 60.0f}));

    // Channel 0 falls 0.1 per degree: 3 - 50 * 0.1 = -2 at 110 gives an end knot of 0, while 5 +
    // 45 * 0.1 = 9.5 at -5 is under 10 so no knot is added there. At 85 the value lies between 3
    // at 60 and 0 at 110: 3 - 25 * 3 / 50 = 1.5.
    EXPECT_EQ(table(cal, 0, 0).knots, (std::vector<float>{40.0f, 60.0f, 110.0f}));
    EXPECT_EQ(table(cal, 0, 0).values, (std::vector<float>{5.0f, 3.0f, 0.0f}));
    EXPECT_FLOAT_EQ(cal.value(0, 0, 85.0f), 1.5f);

    // Channel 1 stays 12 at -5, so the knot of 10 is added; at 0 the value is 10 + 5 * 2 / 45
    // between the knots at -5 and 40.
    EXPECT_EQ(table(cal, 0, 1).knots, (std::vector<float>{-5.0f, 40.0f, 60.0f}));
    EXPECT_EQ(table(cal, 0, 1).values, (std::vector<float>{10.0f, 12.0f, 12.0f}));
    EXPECT_NEAR(cal.value(0, 1, 0.0f), 10.0f + 2.0f * 5.0f / 45.0f, 1e-5);

    // Channel 2 gets no end knots: 2 - 4.5 = -2.5 at -5 is under 10 and 4 + 5 = 9 at 110 is above
    // 0. Outside its knots the value follows the line of the end segment rather than staying flat,
    // so 110 gives 9.
    EXPECT_EQ(table(cal, 0, 2).knots, (std::vector<float>{40.0f, 60.0f}));
    EXPECT_FLOAT_EQ(cal.value(0, 2, 110.0f), 9.0f);

    // A table exactly 0 at 110 gets the knot too; one exactly 10 at -5 as well.
    DyeCalibration edge;
    edge.addReading(true, 40, false, makeRead(2, 1, [](int32_t c, int32_t) { return c == 0 ? 0 : 10; }));
    ASSERT_EQ(edge.importReadings(), 0);
    // With a single reading, 0 at 110 and 10 at -5 are reached exactly, and both still get their
    // knots, so both end rules include the boundary value.
    EXPECT_EQ(table(edge, 0, 0).knots, (std::vector<float>{40.0f, 110.0f}));
    EXPECT_EQ(table(edge, 0, 1).knots, (std::vector<float>{-5.0f, 40.0f}));
}

TEST(DyeCalibration, ReadsThatDoNotFit)
{
    DyeCalibration cal;
    cal.addReading(true, 40, false, constantRead(2, 3, 1.0f));
    cal.addReading(true, 60, false, constantRead(2, 4, 1.0f));
    // Reads with 3 and 4 wells cannot share one set of tables, so importReadings returns -1.
    EXPECT_EQ(cal.importReadings(), -1);

    DyeCalibration sized;
    // setSize takes wells then colours, matching the 2-colour, 3-well read that follows.
    sized.setSize(3, 2);
    sized.addReading(true, 40, false, constantRead(2, 3, 1.0f));
    EXPECT_EQ(sized.importReadings(), 0);
    sized.addReading(false, 40, false, constantRead(3, 2, 1.0f));
    // Readings accumulate across imports; the added 3-colour, 2-well read no longer fits the set
    // size, so the second import fails.
    EXPECT_EQ(sized.importReadings(), -1);
}

TEST(DyeCalibration, ValuesWithoutTablesAndOutside)
{
    DyeCalibration cal;
    // Before any tables exist, value returns 1 for the own channel and 0 for the others at every
    // temperature tried and for any well, even well 50.
    cal.setOwnChannel(2);
    for (float t : {-20.0f, 25.0f, 95.0f}) {
        EXPECT_FLOAT_EQ(cal.value(0, 2, t), 1.0f);
        EXPECT_FLOAT_EQ(cal.value(0, 1, t), 0.0f);
        EXPECT_FLOAT_EQ(cal.value(50, 3, t), 0.0f);
    }
    cal.addReading(true, 40, false, constantRead(2, 3, 4.0f));
    ASSERT_EQ(cal.importReadings(), 0);
    EXPECT_FLOAT_EQ(cal.value(2, 1, 40.0f), 4.0f);
    // Once tables exist, wells outside the 3 and channels outside the 2, negatives included, give
    // 0, and the own channel no longer yields 1.
    EXPECT_FLOAT_EQ(cal.value(3, 1, 40.0f), 0.0f);
    EXPECT_FLOAT_EQ(cal.value(2, 2, 40.0f), 0.0f);
    EXPECT_FLOAT_EQ(cal.value(-1, 0, 40.0f), 0.0f);
    EXPECT_FLOAT_EQ(cal.value(0, -1, 40.0f), 0.0f);
    // Keys are dye or empty, then 180 for a turned read and 0 otherwise, the temperature in whole
    // degrees and the PR suffix.
    EXPECT_EQ(DyeCalibration::readingKey(true, 60, true), "dye180:60:PR");
    EXPECT_EQ(DyeCalibration::readingKey(false, -5, false), "empty0:-5:PR");
}

TEST(DyeCalibration, DigestOfTheContent)
{
    DyeCalibration cal;
    cal.setSize(2, 1);
    cal.setDye("FAM");
    cal.setPlate("white");
    cal.setNotes("n");
    // The use name is left out of the digest, unlike dye, plate and notes; the expected digests
    // are fixed strings.
    cal.setUseName("not part of the digest");
    EXPECT_EQ(cal.digest(), "CE7CD168415D76C31A8D3B271A4D6DDD");

    CPR read = makeRead(1, 2, [](int32_t, int32_t w) { return w + 1.0; });
    cal.addReading(true, 25, false, read);
    // readings() holds each read as raw bytes keyed by readingKey, so adding a read changes the
    // digest below.
    EXPECT_EQ(cal.readings().at("dye0:25:PR"),
              [] {
                  const std::string b = kvtest::hexBytes(
                      "02 01000000 02000000 00000000 00000000 00000000 000080BF 0000803F 00000040");
                  return std::vector<uint8_t>(b.begin(), b.end());
              }());
    EXPECT_EQ(cal.digest(), "2AA44FA1118EA1FC3FBD7634EEF96BC7");
    // A copy carries the same content and digest, and a change to the notes alone makes them
    // differ.
    DyeCalibration copy = cal;
    EXPECT_EQ(copy.digest(), cal.digest());
    copy.setNotes("m");
    EXPECT_NE(copy.digest(), cal.digest());
}

TEST_F(DyeCalibrationFile, EntriesWrittenAndReadBack)
{
    const DyeCalibration cal = sample();
    const std::string path = file("cal.dye");
    // Saving with no prefix writes the header entries at the top level of the container; text
    // entries keep their terminating NUL byte.
    ASSERT_EQ(cal.saveFile(path.c_str(), nullptr), 0);
    EXPECT_EQ(entry(path, "Version"), std::string("KVX Dye File v2\0", 16));
    EXPECT_EQ(entry(path, "Notes"), std::string("made by hand\0", 13));
    EXPECT_EQ(entry(path, "Dye"), std::string("FAM\0", 4));
    EXPECT_EQ(entry(path, "Plate"), std::string("white\0", 6));
    EXPECT_EQ(entry(path, "Colors"), kvtest::hexBytes("00 00 00 04"));
    EXPECT_EQ(entry(path, "Wells"), kvtest::hexBytes("00 00 00 60"));
    EXPECT_EQ(entry(path, "Filetype"), kvtest::hexBytes("00 00 00 04"));
    // Each read entry is a fixed 25 bytes plus 4 bytes per colour and well: 25 + 4 * 4 * 96.
    EXPECT_EQ(entry(path, "dye0:60:PR").size(), 25u + 4u * 4u * 96u);
    EXPECT_EQ(entry(path, "DyeUseName"), "<absent>");

    DyeCalibration back;
    ASSERT_EQ(back.loadFile(path.c_str(), nullptr, true), 0);
    EXPECT_EQ(back.getDye(), "FAM");
    EXPECT_EQ(back.getPlate(), "white");
    EXPECT_EQ(back.getNotes(), "made by hand");
    // A file without DyeUseName loads with a placeholder use name, and since the use name is not
    // in the digest the two digests still match.
    EXPECT_EQ(back.getUseName(), "Unknown - not present");
    EXPECT_EQ(back.digest(), cal.digest());
    EXPECT_FLOAT_EQ(back.value(10, 2, 60.0f), cal.value(10, 2, 60.0f));

    // Under a prefix, as inside a data file; a fractional temperature in an
    // entry name is cut to whole degrees.
    CzvkFile c;
    ASSERT_TRUE(c.open(file("data.tad").c_str(), DaziFile::kReadWrite | DaziFile::kNew));
    // write places every entry under the given prefix; readEntries below reads them back from the
    // same open container.
    ASSERT_EQ(cal.write(c, "dye1:"), 0);
    std::vector<uint8_t> bytes;
    constantRead(4, 96, 2.0f).toBuffer(bytes);
    // The 60.5 entry maps to the key empty0:60:PR and replaces the stored empty read of 1; the XR
    // entry is not taken as a reading, so two readings remain.
    ASSERT_TRUE(c.writeEntry("dye1:empty0:60.5:PR", bytes.data(), static_cast<int32_t>(bytes.size()), true));
    ASSERT_TRUE(c.writeEntry("dye1:empty0:60:XR", bytes.data(), static_cast<int32_t>(bytes.size()), true));
    ASSERT_TRUE(c.writeEntry("dye1:DyeUseName", "FAM-1", 6, true));
    DyeCalibration inData;
    ASSERT_EQ(inData.readEntries(c, "dye1:", true), 0);
    EXPECT_EQ(inData.getUseName(), "FAM-1");
    EXPECT_EQ(inData.readings().size(), 2u);
    EXPECT_EQ(inData.readings().count("empty0:60:PR"), 1u);
    // Well 0 channel 1 is 10 * 1 + 0.01 * 0 minus the replacing empty value 2, which shows the
    // 60.5 entry won.
    EXPECT_FLOAT_EQ(inData.value(0, 1, 60.0f), 10.0f + 0.0f - 2.0f);
    DyeCalibration other;
    // No entries exist under dye2:, so the header cannot be read and the call returns -1.
    EXPECT_EQ(other.readEntries(c, "dye2:", true), -1);
    c.close();
}

TEST_F(DyeCalibrationFile, HeaderChecks)
{
    const std::string path = file("cal.dye");
    // Each case overwrites one header entry: a Version differing only in its first three
    // characters is accepted, while another version or file kind, another Filetype, a zero or too
    // large colour count and a well count one past the accepted limit all fail.
    struct Case {
        const char* entryName;
        std::string bytes;
        int result;
    } cases[] = {
        {"Version", std::string("zvk Dye File v2\0", 16), 0},
        {"Version", std::string("KVX Dye File v3\0", 16), -1},
        {"Version", std::string("KVX Plate File\0\0", 16), -1},
        {"Filetype", kvtest::hexBytes("00 00 00 03"), -1},
        {"Colors", kvtest::hexBytes("00 00 00 00"), -1},
        {"Colors", kvtest::hexBytes("00 00 01 01"), -1},
        {"Wells", kvtest::hexBytes("00 00 03 E9"), -1},
        {"Wells", kvtest::hexBytes("00 00 03 E8"), 0},
    };
    for (const auto& c : cases) {
        // The sample is saved again for every case so each patch starts from an intact file.
        ASSERT_EQ(sample().saveFile(path.c_str(), nullptr), 0);
        patch(path, c.entryName, c.bytes);
        DyeCalibration cal;
        EXPECT_EQ(cal.loadFile(path.c_str(), nullptr, true), c.result) << c.entryName;
    }

    // A missing header entry fails the read.
    ASSERT_EQ(sample().saveFile(path.c_str(), nullptr), 0);
    {
        CzvkFile c;
        ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kMustExist));
        ASSERT_TRUE(c.eraseEntry("Notes"));
        ASSERT_TRUE(c.close());
    }
    DyeCalibration cal;
    // With Notes erased the header is incomplete, so the load fails even though every read is
    // intact.
    EXPECT_EQ(cal.loadFile(path.c_str(), nullptr, true), -1);
    // A missing file, a null path and, for saving, an empty path all give -1.
    EXPECT_EQ(cal.loadFile(file("missing.dye").c_str(), nullptr, true), -1);
    EXPECT_EQ(cal.loadFile(nullptr, nullptr, true), -1);
    EXPECT_EQ(sample().saveFile("", nullptr), -1);

    // Without the header the sizes already held are checked.
    ASSERT_EQ(sample().saveFile(path.c_str(), nullptr), 0);
    DyeCalibration bare;
    // Without the header the calibration's own sizes must match the reads: a fresh one fails, and
    // after setSize(96, 4) the load succeeds but leaves the dye name empty.
    EXPECT_EQ(bare.loadFile(path.c_str(), nullptr, false), -1);
    bare.setSize(96, 4);
    EXPECT_EQ(bare.loadFile(path.c_str(), nullptr, false), 0);
    EXPECT_EQ(bare.getDye(), "");
}

TEST_F(DyeCalibrationFile, NamesFromTheFileName)
{
    // Dye and plate come from the file name split at the underscore, with the extension dropped; a
    // name with no underscore or nothing after it keeps the stored names, while an empty or
    // 11-character dye part or a 9-character plate part fails the load.
    struct Case {
        const char* name;
        int result;
        const char* dye;
        const char* plate;
    } cases[] = {
        {"FAM_white", 0, "FAM", "white"},
        {"noUnderscore", 0, "FAM", "white"},
        {"TRAILING_", 0, "FAM", "white"},
        {"ABCDEFGHIJK_white", -1, "", ""},
        {"_white", -1, "", ""},
        {"VIC_ninechars", -1, "", ""},
        {"ROX_clear.dye", 0, "ROX", "clear"},
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name);
        ASSERT_EQ(sample().saveFile(path.c_str(), nullptr), 0);
        DyeCalibration cal;
        EXPECT_EQ(cal.loadFile(path.c_str(), nullptr, true), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(cal.getDye(), c.dye) << c.name;
            EXPECT_EQ(cal.getPlate(), c.plate) << c.name;
        }
    }
    // With a prefix the stored names stay.
    ASSERT_EQ(sample().saveFile(file("SYBR_black").c_str(), "p:"), 0);
    DyeCalibration cal;
    // Loading under a prefix ignores the file name, so the stored dye FAM stays rather than SYBR.
    ASSERT_EQ(cal.loadFile(file("SYBR_black").c_str(), "p:", true), 0);
    EXPECT_EQ(cal.getDye(), "FAM");
}

TEST_F(DyeCalibrationFile, NormsImport)
{
    const std::string path = file("norms");
    // Each word holds the bit pattern of base + 0.01 * i, so wells differ slightly and the
    // expected result only holds if the zeroes are subtracted well by well.
    auto words = [](float base) {
        std::vector<uint32_t> w(96);
        for (int i = 0; i < 96; ++i) {
            const float v = base + static_cast<float>(i) * 0.01f;
            std::memcpy(&w[static_cast<size_t>(i)], &v, 4);
        }
        return w;
    };
    CzvkFile c;
    ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
    ASSERT_TRUE(c.writeWords("Norms0", words(100.0f).data(), 96, true));
    ASSERT_TRUE(c.writeWords("Norms1", words(5.0f).data(), 96, true));
    ASSERT_TRUE(c.writeWords("Zeroes0", words(1.0f).data(), 96, true));
    ASSERT_TRUE(c.close());

    DyeCalibration cal;
    ASSERT_EQ(cal.importNorms(path.c_str()), 0);
    EXPECT_EQ(cal.getDye(), "norms");
    EXPECT_EQ(cal.getPlate(), "zeros");
    EXPECT_EQ(cal.getNotes(), "Import of norms");
    EXPECT_EQ(cal.getColours(), 1);
    EXPECT_EQ(cal.getWells(), 96);
    EXPECT_EQ(cal.readings().size(), 4u);
    // Both orientations of the last norms, less the zeroes: 5 - 1.
    EXPECT_NEAR(cal.value(0, 0, 25.0f), 4.0f, 1e-5);
    // Well 95 is 5.95 - 1.95, so the per-well offsets cancel.
    EXPECT_NEAR(cal.value(95, 0, 60.0f), 4.0f, 1e-5);

    CzvkFile d;
    ASSERT_TRUE(d.open(file("nozeroes").c_str(), DaziFile::kReadWrite | DaziFile::kNew));
    ASSERT_TRUE(d.writeWords("Norms0", words(5.0f).data(), 96, true));
    ASSERT_TRUE(d.close());
    // A file without Zeroes0, or a missing file, cannot be imported.
    EXPECT_EQ(cal.importNorms(file("nozeroes").c_str()), -1);
    EXPECT_EQ(cal.importNorms(file("absent").c_str()), -1);
}

TEST_F(DyeCalibrationFile, ChannelsAboveAFraction)
{
    DyeCalibration cal;
    cal.setDye("FAM");
    cal.setPlate("white");
    cal.addReading(true, 40, false,
                   makeRead(4, 2, [](int32_t c, int32_t) { return c == 0 ? 10.0 : c == 1 ? 100.0 : c == 2 ? 49.0 : 50.0; }));
    ASSERT_EQ(cal.importReadings(), 0);
    ASSERT_EQ(cal.saveFile(file("FAM_white").c_str(), nullptr), 0);
    std::vector<bool> bits;
    DyeCalibration probe;
    // The threshold is a fraction of the largest channel: 0.5 * 100 = 50, so channel 3 at exactly
    // 50 passes and channel 2 at 49 does not.
    probe.channelsAbove(file("FAM_white").c_str(), bits, 0.5f);
    EXPECT_EQ(bits, (std::vector<bool>{false, true, false, true}));
    // A file that cannot be read leaves bits empty, clearing the previous result.
    probe.channelsAbove(file("none").c_str(), bits, 0.5f);
    EXPECT_TRUE(bits.empty());
}

TEST(DyeCalibration, SimilarDyes)
{
    // Every one of the 4 wells gets the same channel profile at 50 degrees.
    auto calibration = [](const char* dye, std::vector<float> channels) {
        DyeCalibration cal;
        cal.setDye(dye);
        cal.addReading(true, 50, false,
                       makeRead(static_cast<int32_t>(channels.size()), 4,
                                [&](int32_t c, int32_t) { return channels[static_cast<size_t>(c)]; }));
        EXPECT_EQ(cal.importReadings(), 0);
        return cal;
    };
    const DyeCalibration fam = calibration("FAM", {1.0f, 0.0f, 0.0f});
    const DyeCalibration famTwice = calibration("SYBR", {2.0f, 0.0f, 0.0f});  // proportional to FAM
    const DyeCalibration rox = calibration("ROX", {0.0f, 0.0f, 3.0f});        // orthogonal to FAM
    const DyeCalibration vic = calibration("VIC", {1.0f, 1.0f, 0.0f});        // cosine 0.707 with FAM
    const DyeCalibration two = calibration("TWO", {1.0f, 0.0f});

    // FAM and SYBR differ only by a factor of 2, so they are not distinct, while ROX, orthogonal
    // to FAM, and VIC, at a cosine of 0.707, are.
    EXPECT_FALSE(dyesDistinct(0, fam, famTwice));
    EXPECT_TRUE(dyesDistinct(0, fam, rox));
    EXPECT_TRUE(dyesDistinct(0, fam, vic));
    EXPECT_FALSE(dyesDistinct(0, fam, two));  // channel counts differ
    DyeCalibration dark = calibration("DARK", {0.0f, 0.0f, 0.0f});
    // A profile of all zeros is not reported as distinct from any dye here.
    EXPECT_FALSE(dyesDistinct(0, fam, dark));

    PlateSet plate;
    plate.setSize(1, 4);
    for (const char* d : {"FAM", "SYBR", "ROX"})
        plate.addDye(d);
    plate.findTable("FAM")->at(0).contents = DyeWell::Sample;
    plate.findTable("SYBR")->at(0).contents = DyeWell::Sample;
    plate.findTable("FAM")->at(1).contents = DyeWell::Sample;
    plate.findTable("ROX")->at(1).contents = DyeWell::PassiveRef;
    plate.findTable("FAM")->at(2).contents = DyeWell::Blank;
    plate.findTable("SYBR")->at(2).contents = DyeWell::Blank;

    CalibratedPlate cp(plate);
    std::vector<std::pair<std::string, std::string>> pairs;
    cp.addCalibration(fam);
    cp.addCalibration(famTwice);
    // Wells 0 and 2 hold both FAM and SYBR, so their proportional profiles make one pair; ROX,
    // used in well 1 without a calibration, adds a second.
    EXPECT_EQ(cp.findSimilarDyes(pairs), 2);  // ROX is used without a calibration
    cp.addCalibration(rox);
    EXPECT_EQ(cp.findSimilarDyes(pairs), 1);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"FAM", "SYBR"}}));
    cp.addCalibration(vic);
    EXPECT_EQ(cp.findSimilarDyes(pairs), 2);  // VIC is not on the plate
    EXPECT_EQ(cp.calibrationFor("SYBR")->getDye(), "SYBR");
    // calibrationFor looks up by dye name and returns null when no calibration carries it.
    EXPECT_EQ(cp.calibrationFor("none"), nullptr);

    CalibratedPlate apart(plate);
    plate.findTable("SYBR")->at(0).contents = DyeWell::Empty;
    CalibratedPlate fine(plate);
    fine.addCalibration(fam);
    fine.addCalibration(rox);
    fine.addCalibration(calibration("SYBR", {0.0f, 1.0f, 0.0f}));
    // FAM and SYBR still share well 2, but the new SYBR profile is orthogonal to FAM, so nothing
    // is reported and pairs is emptied even though it held a pair from an earlier call.
    EXPECT_EQ(fine.findSimilarDyes(pairs), 0);
    EXPECT_TRUE(pairs.empty());
}
