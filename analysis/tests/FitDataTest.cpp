// Loading and saving the run's stored fits ("CurveFit"): the four load
// results, the engine-version rule and the save failure.
#include <unistd.h>
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A run whose store matches the hand-written stream: one plate-read step at
// protocol position 2, one dye, two wells, 40 reads, sigmoid fitting on.
class FitData : public kvtest::TempDirTest {
protected:
    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        kvrunkit::SyntheticRunSpec spec;
        spec.machType = "Lumetra";
        spec.rows = 1;
        spec.columns = 2;
        spec.colours = 1;
        spec.dyes = {{"FAM", {1.0}}};
        spec.cycles = 40;
        kvrunkit::SyntheticRun(spec).fill(run);
        run.setSigmoidFitting(true);
        run.setFitThreads(1);
        run.rebuild();
        run.reanalyze();
        run.resetFitData();
    }
    void TearDown() override
    {
        setAllocCheckpointHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }

    static std::string stream() { return kvtest::loadHexFixture("analysis/tests/fixtures/curvefit_one_slot.hex"); }

    // A container holding "CurveFit" with these bytes, open for reading.
    std::string containerWith(const std::string& bytes)
    {
        const std::string path = file("fits.tad");
        CzvkFile out;
        EXPECT_TRUE(out.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
        EXPECT_TRUE(out.writeEntry("CurveFit", bytes.data(), int32_t(bytes.size()), true));
        EXPECT_TRUE(out.close());
        return path;
    }

    int32_t load(const std::string& bytes)
    {
        CzvkFile in;
        EXPECT_TRUE(in.open(containerWith(bytes).c_str(), DaziFile::kReadOnly));
        return run.loadFitData(in);
    }

    const FitRecord& record(uint32_t well) { return run.getFits().getRecords().at(0, 0, well); }

    CRun run;
};

void putU32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

}  // namespace

TEST_F(FitData, StoredFitsOfThisEngineAreRestored)
{
    ASSERT_EQ(load(stream()), CRun::kFitsRead);
    EXPECT_EQ(run.getFits().getStoredVersion(), 1u);
    EXPECT_EQ(record(0).pointCount, 40u);
    EXPECT_EQ(record(0).midpoint, 22.0);

    // Smoothing restores well 0 from its record and fits well 1, which was
    // never fitted.
    run.sigmoidSmooth(false);
    EXPECT_EQ(record(0).pointCount, 40u);
    EXPECT_EQ(record(0).asymmetry, 0.5);
    EXPECT_EQ(record(0).width, 1.25);
    EXPECT_EQ(record(0).midpoint, 22.0);
    EXPECT_EQ(record(0).amplitude, 2.0);
    EXPECT_EQ(record(0).baselineEnd, 12);
    EXPECT_EQ(record(1).pointCount, 40u);
}

TEST_F(FitData, FitsOfAnotherEngineVersionAreDiscardedAndFittedAfresh)
{
    std::string bytes = stream();
    putU32(bytes, 23, 2);  // engine version 2
    ASSERT_EQ(load(bytes), CRun::kFitsRead);
    EXPECT_TRUE(run.getFits().getIsSetUp());
    EXPECT_EQ(record(0).pointCount, 0u);  // the stored record is gone

    run.sigmoidSmooth(false);
    EXPECT_EQ(record(0).pointCount, 40u);
    // Fitted to the run's own curve, not the stored parameters.
    EXPECT_FALSE(record(0).asymmetry == 0.5 && record(0).width == 1.25 && record(0).midpoint == 22.0);
}

TEST_F(FitData, LoadResults)
{
    // No entry, and an empty entry: nothing to read.
    {
        const std::string path = file("none.tad");
        CzvkFile out;
        ASSERT_TRUE(out.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
        ASSERT_TRUE(out.writeEntry("Other", "x", 1, true));
        ASSERT_TRUE(out.close());
        CzvkFile in;
        ASSERT_TRUE(in.open(path.c_str(), DaziFile::kReadOnly));
        EXPECT_EQ(run.loadFitData(in), CRun::kFitsRead);
    }
    EXPECT_EQ(load(std::string()), CRun::kFitsRead);
    EXPECT_EQ(record(0).pointCount, 0u);

    // Memory short (the container is written before allocations fail).
    {
        CzvkFile in;
        ASSERT_TRUE(in.open(containerWith(stream()).c_str(), DaziFile::kReadOnly));
        setAllocCheckpointHook([](const char*) { return 1; });
        EXPECT_EQ(run.loadFitData(in), CRun::kFitsMemoryShort);
        setAllocCheckpointHook(nullptr);
    }
    EXPECT_EQ(record(0).pointCount, 0u);

    // A stream whose length field disagrees with what it holds is refused
    // and leaves the store as the reset made it.
    std::string wrongLength = stream();
    putU32(wrongLength, 19, 156);
    EXPECT_EQ(load(wrongLength), CRun::kFitsRefused);
    EXPECT_TRUE(run.getFits().getIsSetUp());
    EXPECT_EQ(record(0).pointCount, 0u);

    // A stream cut inside its records raises the stream error.
    const std::string whole = stream();
    EXPECT_THROW(load(whole.substr(0, whole.size() - 10)), int);
}

TEST_F(FitData, AnEntryThatCannotBeReadGivesTwo)
{
    // A container whose "CurveFit" entry is listed whole when it is opened,
    // but whose bytes are gone from the disk before they are read (the file
    // was cut short under the open container): the read fails.
    const std::string path = file("damaged.tad");
    {
        CzvkFile out;
        ASSERT_TRUE(out.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
        const std::string body(1000, 'x');
        ASSERT_TRUE(out.writeEntry("CurveFit", body.data(), int32_t(body.size()), true));
        ASSERT_TRUE(out.close());
    }
    CzvkFile in;
    ASSERT_TRUE(in.open(path.c_str(), DaziFile::kReadOnly));
    ASSERT_EQ(in.entrySize("CurveFit"), 1000);
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    EXPECT_EQ(run.loadFitData(in), CRun::kFitsUnreadable);
}

TEST_F(FitData, SavingWritesTheStoreAndReportsAFailedWrite)
{
    ASSERT_EQ(load(stream()), CRun::kFitsRead);
    const std::string path = file("saved.tad");
    {
        CzvkFile out;
        ASSERT_TRUE(out.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
        EXPECT_EQ(run.saveFitData(out), 0);
        ASSERT_TRUE(out.close());
    }
    CzvkFile in;
    ASSERT_TRUE(in.open(path.c_str(), DaziFile::kReadOnly));
    const std::string expected = stream();
    ASSERT_EQ(in.entrySize("CurveFit"), int32_t(expected.size()));
    std::string stored(expected.size(), '\0');
    ASSERT_TRUE(in.readEntry("CurveFit", stored.data(), int32_t(stored.size())));
    EXPECT_EQ(kvtest::hexDump(stored), kvtest::hexDump(expected));

    // A container open only for reading refuses the write.
    EXPECT_EQ(run.saveFitData(in), 1);

    // A store never set up is written as an empty entry.
    CRun empty;
    const std::string emptyPath = file("empty.tad");
    CzvkFile out;
    ASSERT_TRUE(out.open(emptyPath.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
    EXPECT_EQ(empty.saveFitData(out), 0);
    EXPECT_EQ(out.entrySize("CurveFit"), 0);
    out.close();
}
