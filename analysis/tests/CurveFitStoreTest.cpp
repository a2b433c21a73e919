/*
 * Tests two pieces, MultiArray and CurveFitStore. MultiArray is a row-major array of up to three
 * extents whose storage block can be reused. CurveFitStore keeps one FitRecord per slot, dye and
 * well, with each slot tied to a protocol step position. The tests build a store with setup, write
 * it with serialize, and compare the bytes with a hand-laid fixture. They then feed the fixture
 * back to deserialize, intact, cut short or with patched header fields, and check fitSeries, which
 * fits a series once and afterwards restores it from the stored record.
 */
#include "analysis/CurveFitStore.h"
#include "analysis/tests/SigmoidReference.h"
#include "testkit/HexFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> fixture() { return bytesOf(kvtest::loadHexFixture("analysis/tests/fixtures/curvefit_one_slot.hex")); }

// Writes v least significant byte first into b[at..at+3]; the caller must keep at + 4 within b,
// since operator[] is not checked.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The one record held in the fixture's first slot, dye and well; the writing and reading tests
// both compare against it.
FitRecord fixtureRecord() { return FitRecord{40, 0.5, 1.25, 22.0, 2.0, -0.25, -1.0, 12}; }

// Every field, doubles included, is compared exactly, because a record that goes through the byte
// stream must come back bit for bit.
void expectRecord(const FitRecord& r, const FitRecord& e)
{
    EXPECT_EQ(r.pointCount, e.pointCount);
    EXPECT_EQ(r.asymmetry, e.asymmetry);
    EXPECT_EQ(r.width, e.width);
    EXPECT_EQ(r.midpoint, e.midpoint);
    EXPECT_EQ(r.amplitude, e.amplitude);
    EXPECT_EQ(r.baselineSlope, e.baselineSlope);
    EXPECT_EQ(r.baselineIntercept, e.baselineIntercept);
    EXPECT_EQ(r.baselineEnd, e.baselineEnd);
}

// Gives the int that deserialize throws, or 0 when nothing is thrown; the return value of
// deserialize itself is dropped.
int streamError(CurveFitStore& store, const std::vector<uint8_t>& bytes)
{
    size_t consumed = 99;
    try {
        store.deserialize(bytes.data(), bytes.size(), consumed);
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(MultiArray, CreateResizeAndCopy)
{
    MultiArray<double> a({2, 3, 4});
    EXPECT_EQ(a.rank(), 3u);
    EXPECT_EQ(a.extent(1), 3u);
    EXPECT_EQ(a.extent(3), 0u);
    // 2 * 3 * 4 = 24 elements, all zero at creation.
    EXPECT_EQ(a.size(), 24u);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.data()[i], 0.0);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 3; ++j)
            for (uint32_t k = 0; k < 4; ++k) a.at(i, j, k) = 100 * i + 10 * j + k;
    EXPECT_EQ(a.row(1, 2)[3], 123.0);
    // Row-major index of (1, 2, 3) is 1 * 12 + 2 * 4 + 3 = 23, the last element.
    EXPECT_EQ(a.data()[23], 123.0);  // row-major

    MultiArray<double> b = a;
    EXPECT_EQ(b.at(1, 1, 1), 111.0);
    b.at(0, 0, 0) = -1;
    EXPECT_EQ(a.at(0, 0, 0), 0.0);  // deep copy

    // Growing to 3 x 2 x 5 while keeping values moves each element to its new row-major place, so
    // (1, 1, 3) still reads 113, and cells outside the old 2 x 3 x 4 region are zero.
    ASSERT_TRUE(a.resize(3, 2, 5, true));  // overlap 2 x 2 x 4 kept
    EXPECT_EQ(a.at(1, 1, 3), 113.0);
    EXPECT_EQ(a.at(0, 1, 2), 12.0);
    EXPECT_EQ(a.at(1, 1, 4), 0.0);
    EXPECT_EQ(a.at(2, 0, 0), 0.0);
    ASSERT_TRUE(a.resize(3, 2, 5, false));
    EXPECT_EQ(a.at(1, 1, 3), 0.0);

    // A zero in any extent makes the array empty, but the extents themselves are still reported.
    ASSERT_TRUE(a.create({4, 0, 2}));  // a zero extent: empty
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.extent(0), 4u);
    ASSERT_TRUE(a.resize(1, 1, 1, true));
    EXPECT_EQ(a.at(0, 0, 0), 0.0);

    MultiArray<int> two({2, 2});
    two.at(1, 0) = 7;
    // (1, 0) of a 2 x 2 array is 1 * 2 + 0 = 2.
    EXPECT_EQ(two.data()[2], 7);
}

TEST(MultiArray, ReusedStorageIsClearedByCreateAndKeptByShape)
{
    MultiArray<double> a({2, 2, 3});
    for (size_t i = 0; i < a.size(); ++i) a.data()[i] = double(i + 1);
    const double* block = a.data();

    // Fewer elements: the same block, cleared by create.
    ASSERT_TRUE(a.create({1, 2, 3}));
    EXPECT_EQ(a.data(), block);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.data()[i], 0.0) << i;
    EXPECT_EQ(a.extent(0), 1u);

    // shape keeps what the block holds; the caller writes it.
    a.data()[5] = 6.5;
    ASSERT_TRUE(a.shape({3, 2}));
    EXPECT_EQ(a.rank(), 2u);
    EXPECT_EQ(a.data(), block);
    // The block still holds 6.5 at index 5, and (2, 1) in a 3 x 2 shape is 2 * 2 + 1 = 5.
    EXPECT_EQ(a.at(2, 1), 6.5);

    // An empty array of a kept block is empty all the same.
    ASSERT_TRUE(a.shape({0, 4}));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.size(), 0u);

    // A copy into a larger array keeps its own block and copies the values.
    MultiArray<double> b({4, 4});
    const double* bBlock = b.data();
    MultiArray<double> c({2, 2});
    c.at(1, 1) = 3.0;
    b = c;
    // Assignment from a smaller array reuses the target's block, so the copy's values are written
    // into it rather than a new block being taken.
    EXPECT_EQ(b.data(), bBlock);
    EXPECT_EQ(b.extent(0), 2u);
    EXPECT_EQ(b.at(1, 1), 3.0);
    EXPECT_EQ(b.at(0, 0), 0.0);

    // resizeKeeping keeps the shared region.
    MultiArray<double> d({1, 1, 2});
    d.at(0, 0, 1) = 9.0;
    ASSERT_TRUE(d.resizeKeeping(1, 1, 4));
    EXPECT_EQ(d.at(0, 0, 1), 9.0);
    EXPECT_EQ(d.extent(2), 4u);
}

TEST(CurveFitStore, WritesTheStreamLaidOutByHand)
{
    CurveFitStore store;
    std::vector<uint8_t> out;
    store.serialize(out);
    // With no setup, serialize appends no bytes at all, not even a header.
    EXPECT_TRUE(out.empty());  // not set up: the entry is written empty

    ASSERT_TRUE(store.setup({2}, 1, 2));
    // The slot table is indexed by step position and holds the slot number, or -1 where no slot is
    // tied to that position; position 2 gets slot 0, so the table has three entries.
    EXPECT_EQ(store.getSlotOfStep(), (std::vector<int32_t>{-1, -1, 0}));
    store.getRecords().at(0, 0, 0) = fixtureRecord();
    store.serialize(out);
    EXPECT_EQ(out, fixture()) << kvtest::hexDump(std::string(out.begin(), out.end()));
}

TEST(CurveFitStore, StreamLengthIsHeaderPositionsAndRecords)
{
    CurveFitStore store;
    ASSERT_TRUE(store.setup({1, 4, 6}, 2, 96));
    std::vector<uint8_t> out = {0xAA};  // appended behind what is there
    store.serialize(out);
    // A 39-byte header, then 3 positions of 4 bytes, then 56 bytes for each of 3 * 2 * 96 = 576
    // records. The same count gives the fixture its 39 + 4 + 2 * 56 = 155 bytes.
    const size_t expected = 39 + 12 + 56 * 576;
    ASSERT_EQ(out.size(), 1 + expected);
    uint32_t field = 0;
    // The four bytes at offset 19 hold the length of the whole stream, header included, but not
    // the bytes that were already in the vector.
    std::memcpy(&field, out.data() + 1 + 19, 4);
    EXPECT_EQ(field, expected);
    EXPECT_EQ(out[1 + 39], 1);  // positions in slot order
    EXPECT_EQ(out[1 + 43], 4);
    EXPECT_EQ(out[1 + 47], 6);
}

TEST(CurveFitStore, ReadsTheStreamLaidOutByHand)
{
    const std::vector<uint8_t> bytes = fixture();
    CurveFitStore store;
    size_t consumed = 0;
    EXPECT_EQ(store.deserialize(bytes.data(), bytes.size(), consumed), 0);
    EXPECT_EQ(consumed, 155u);
    EXPECT_TRUE(store.getIsSetUp());
    EXPECT_EQ(store.getStoredVersion(), 1u);
    EXPECT_EQ(store.getSlotOfStep(), (std::vector<int32_t>{-1, -1, 0}));
    EXPECT_EQ(store.getRecords().extent(0), 1u);
    EXPECT_EQ(store.getRecords().extent(1), 1u);
    EXPECT_EQ(store.getRecords().extent(2), 2u);
    expectRecord(store.getRecords().at(0, 0, 0), fixtureRecord());
    expectRecord(store.getRecords().at(0, 0, 1), FitRecord{0, 0, 0, 0, 0, 0, 0, 0});

    // Bytes behind the stream are not read; a length field that disagrees
    // with what was read gives 1.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0x55);
    // The stored length is raised to 156 while the data still ends at 155. deserialize reads its
    // 155 bytes, returns 1 for the mismatch, and leaves the extra byte unread.
    putU32(longer, 19, 156);
    EXPECT_EQ(store.deserialize(longer.data(), longer.size(), consumed), 1);
    EXPECT_EQ(consumed, 155u);
}

TEST(CurveFitStore, OtherStreamsAndVersions)
{
    CurveFitStore store;
    ASSERT_TRUE(store.setup({0, 1}, 4, 8));
    store.getRecords().at(1, 3, 7).pointCount = 33;

    size_t consumed = 99;
    // A stream under another identifier is skipped. deserialize returns 0, consumes nothing and
    // leaves the store alone; an empty buffer is handled the same way.
    const std::string other = std::string("WellSets_SerID") + '\0' + "0123456789";
    EXPECT_EQ(store.deserialize(reinterpret_cast<const uint8_t*>(other.data()), other.size(), consumed), 0);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(store.deserialize(nullptr, 0, consumed), 0);

    // Version 3: accepted without reading anything; the store stays.
    std::vector<uint8_t> v3 = fixture();
    // Offset 15 holds the version. Version 3 is accepted after reading only the identifier and
    // version (19 bytes); the records are kept, and the reported stored version is 0.
    putU32(v3, 15, 3);
    EXPECT_EQ(store.deserialize(v3.data(), v3.size(), consumed), 0);
    EXPECT_EQ(consumed, 19u);
    EXPECT_EQ(store.getRecords().extent(0), 2u);
    EXPECT_EQ(store.getRecords().at(1, 3, 7).pointCount, 33u);
    EXPECT_EQ(store.getStoredVersion(), 0u);
}

TEST(CurveFitStore, TruncatedStreamsRaiseTheStreamError)
{
    const std::vector<uint8_t> bytes = fixture();
    // Shorter than the identifier: not a curve-fit stream at all.
    CurveFitStore store;
    size_t consumed = 99;
    // Fewer bytes than the identifier are treated as some other stream, with 0 returned and
    // nothing consumed.
    EXPECT_EQ(store.deserialize(bytes.data(), 14, consumed), 0);
    EXPECT_EQ(consumed, 0u);
    // The cuts fall inside the version, length, count and position fields and the records; each
    // one must throw kStreamError before the store is set up.
    for (size_t cut : {15u, 18u, 19u, 38u, 39u, 42u, 43u, 98u, 154u}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        CurveFitStore fresh;
        EXPECT_EQ(streamError(fresh, part), CurveFitStore::kStreamError) << "cut at " << cut;
        EXPECT_FALSE(fresh.getIsSetUp()) << "cut at " << cut;  // refused before sizing
    }
}

TEST(CurveFitStore, HeaderCountsAreCheckedBeforeAnythingIsSized)
{
    // Counts far beyond the bytes present, and a step position no protocol
    // has: refused, without trying to make room for them.
    struct Case {
        uint32_t slots, dyes, wells, position;
    };
    // Offsets 27, 31, 35 and 39 hold the slot, dye and well counts and the first position. For
    // example, 0x10000 dyes by 0x10000 wells is 2^32 records, and 0x40000000 four-byte positions
    // come to 2^32 bytes. A position of 0x7FFFFFFF would need a slot table of 2^31 entries. Each
    // must be refused from the header alone.
    const Case cases[] = {
        {0x10000, 0x10000, 0x10000, 0},
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {0x40000000, 0, 0, 0},
        {1, 0x10000, 0x10000, 0},
        {1, 1, 1, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = fixture();
        putU32(b, 27, c.slots);
        putU32(b, 31, c.dyes);
        putU32(b, 35, c.wells);
        putU32(b, 39, c.position);
        CurveFitStore store;
        EXPECT_EQ(streamError(store, b), CurveFitStore::kStreamError) << c.slots << " " << c.dyes << " " << c.wells;
        EXPECT_FALSE(store.getIsSetUp());
    }

    // No dyes: no records to read, and the stream is complete at 43 bytes.
    const std::vector<uint8_t> whole = fixture();
    // Header plus one position is 39 + 4 = 43 bytes. With zero dyes there are no records, so a
    // length field of 43 makes the stream complete.
    std::vector<uint8_t> b(whole.begin(), whole.begin() + 43);
    putU32(b, 19, 43);
    putU32(b, 31, 0);
    CurveFitStore store;
    size_t consumed = 0;
    EXPECT_EQ(store.deserialize(b.data(), b.size(), consumed), 0);
    EXPECT_EQ(consumed, 43u);
    EXPECT_TRUE(store.getIsSetUp());
    EXPECT_TRUE(store.getRecords().empty());
}

TEST(CurveFitStore, FitSeriesStoresRestoresAndRefits)
{
    CurveFitStore store;
    ASSERT_TRUE(store.setup({1, 3}, 2, 4));
    const std::vector<double> source = sigref::modelCurve(50, 24.0, 1.4, 0.2, 1.5, -1.0, 0.0);
    std::vector<double> series = source;

    // Positions without a slot, dyes and wells outside the store.
    EXPECT_FALSE(store.fitSeries(0, 1, 0, 50, series.data(), false));
    EXPECT_FALSE(store.fitSeries(5, 1, 0, 50, series.data(), false));
    EXPECT_FALSE(store.fitSeries(-1, 1, 0, 50, series.data(), false));
    EXPECT_FALSE(store.fitSeries(3, 4, 0, 50, series.data(), false));
    EXPECT_FALSE(store.fitSeries(3, 1, 2, 50, series.data(), false));
    // A refused call leaves the series untouched.
    EXPECT_EQ(series, source);

    // No record yet: fitted and stored.
    ASSERT_TRUE(store.fitSeries(3, 1, 0, 50, series.data(), false));
    CurveFit& engine = store.getEngine();
    EXPECT_EQ(engine.getFitCount(), 1u);
    const FitRecord stored = store.getRecords().at(1, 0, 1);
    EXPECT_EQ(stored.pointCount, 50u);
    EXPECT_EQ(stored.midpoint, engine.getMidpoint());
    EXPECT_EQ(stored.baselineEnd, engine.getBaselineEnd());
    for (uint32_t p = 0; p < 50; ++p) {
        // On success the series is overwritten with the fitted curve, baseline included.
        EXPECT_EQ(series[p], engine.getValue(p, CurveFit::WITH_BASELINE));
        EXPECT_NEAR(series[p], source[p], 0.02);
    }
    const std::vector<double> fitted = series;

    // Same point count: restored without a search, the same curve.
    series = source;
    // The stored point count matches, so the curve is rebuilt from the record and the fit count
    // stays at 1.
    ASSERT_TRUE(store.fitSeries(3, 1, 0, 50, series.data(), false));
    EXPECT_EQ(engine.getFitCount(), 1u);
    EXPECT_EQ(series, fitted);

    // Forced: fitted again.
    series = source;
    ASSERT_TRUE(store.fitSeries(3, 1, 0, 50, series.data(), true));
    EXPECT_EQ(engine.getFitCount(), 2u);
    // A forced refit of the same data gives the same curve, which shows the fit is deterministic.
    EXPECT_EQ(series, fitted);

    // More reads than the stored fit: fitted again and stored.
    std::vector<double> longer = sigref::modelCurve(55, 24.0, 1.4, 0.2, 1.5, -1.0, 0.0);
    // The stored record has 50 points and this series has 55, so the series is fitted again and
    // the record is replaced.
    ASSERT_TRUE(store.fitSeries(3, 1, 0, 55, longer.data(), false));
    EXPECT_EQ(engine.getFitCount(), 3u);
    EXPECT_EQ(store.getRecords().at(1, 0, 1).pointCount, 55u);

    // A store read back from its stream restores without fitting.
    store.getRecords().at(1, 0, 1) = stored;
    std::vector<uint8_t> bytes;
    store.serialize(bytes);
    CurveFitStore reread;
    size_t consumed = 0;
    ASSERT_EQ(reread.deserialize(bytes.data(), bytes.size(), consumed), 0);
    EXPECT_EQ(consumed, bytes.size());
    series = source;
    ASSERT_TRUE(reread.fitSeries(3, 1, 0, 50, series.data(), false));
    // The reread store's engine has run no fit, so the record alone carries everything needed to
    // rebuild the curve.
    EXPECT_EQ(reread.getEngine().getFitCount(), 0u);
    EXPECT_EQ(series, fitted);

    store.clear();
    EXPECT_FALSE(store.getIsSetUp());
    EXPECT_TRUE(store.getSlotOfStep().empty());
    EXPECT_FALSE(store.fitSeries(3, 1, 0, 50, series.data(), false));
}

TEST(CurveFitStore, SetupKeepsOverlappingRecords)
{
    CurveFitStore store;
    ASSERT_TRUE(store.setup({0, 2}, 2, 3));
    store.getRecords().at(1, 1, 2).pointCount = 9;
    store.getRecords().at(0, 1, 2).pointCount = 7;
    // Records are kept by slot index, not by position. Old slot 0 (position 0) becomes new slot 0
    // (position 2), keeping its well 2 value of 7. Old slot 1 and its 9 are dropped, and the new
    // fourth well starts at zero.
    ASSERT_TRUE(store.setup({2}, 2, 4));  // slot 0 keeps slot 0's records
    EXPECT_EQ(store.getSlotOfStep(), (std::vector<int32_t>{-1, -1, 0}));
    EXPECT_EQ(store.getRecords().extent(0), 1u);
    EXPECT_EQ(store.getRecords().at(0, 1, 2).pointCount, 7u);
    EXPECT_EQ(store.getRecords().at(0, 1, 3).pointCount, 0u);
}

}  // namespace

TEST(CurveFitStore, ZeroDimensionDoesNotLetAnotherCountRun)
{
    // 0 wells leave no record to pay for the dyes: 4e9 dyes must still be
    // refused, not looped through.
    struct Case {
        uint32_t slots, dyes, wells;
    };
    // Each case has a zero count that makes the record total 0, beside a count of four billion
    // that must still be refused.
    const Case cases[] = {{1, 4000000000u, 0}, {1, 0, 4000000000u}, {0, 4000000000u, 4000000000u}};
    for (const auto& c : cases) {
        std::vector<uint8_t> b = fixture();
        putU32(b, 27, c.slots);
        putU32(b, 31, c.dyes);
        putU32(b, 35, c.wells);
        CurveFitStore store;
        EXPECT_EQ(streamError(store, b), CurveFitStore::kStreamError) << c.slots << " " << c.dyes << " " << c.wells;
        EXPECT_FALSE(store.getIsSetUp());
    }
}

TEST(MultiArray, LargeBlocksGivenBackAreUsedAgain)
{
    const size_t before = blockstorage::keptBytes();
    const double* block = nullptr;
    {
        MultiArray<double> a({4, 384, 200});  // 2.4 MB
        block = a.data();
    }
    // A freed block of 4 * 384 * 200 * 8 = 2,457,600 bytes is kept by blockstorage, not given
    // back.
    EXPECT_GE(blockstorage::keptBytes(), before + 4 * 384 * 200 * sizeof(double));
    // A somewhat smaller array takes the kept block.
    MultiArray<double> b({4, 384, 150});
    // 4 * 384 * 150 doubles fit in the kept block, so that block is handed out again.
    EXPECT_EQ(b.data(), block);
    // A far smaller one does not.
    MultiArray<double> c({1, 10, 10});
    EXPECT_NE(c.data(), block);
}
