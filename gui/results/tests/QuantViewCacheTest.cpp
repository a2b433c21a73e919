// The quantitation window's view cache on a recording sink: equal values
// push nothing, a refused push is not kept, no owner pushes nothing.
#include "gui/results/QuantViewCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs each push as text and returns accept, so a test can refuse pushes. The four void calls
// always log.
class RecordingSink : public QuantViewSink {
public:
    std::vector<std::string> log;
    bool accept = true;

    bool record(const std::string& what) {
        log.push_back(what);
        return accept;
    }
    bool PushWellList(const std::vector<ResultWellListEntry>& rows) override {
        return record("wellList " + std::to_string(rows.size()));
    }
    bool PushSetList(const std::vector<ResultSetListEntry>& rows) override {
        return record("setList " + std::to_string(rows.size()));
    }
    bool PushListMode(int mode) override { return record("listMode " + std::to_string(mode)); }
    bool PushAnalysisSets(const std::vector<std::string>& names, const std::string& current) override {
        return record("analysisSets " + std::to_string(names.size()) + " " + current);
    }
    bool PushSelectable(int well, bool on) override {
        return record("selectable " + std::to_string(well) + " " + std::to_string(on));
    }
    bool PushPlateColour(int well, uint32_t colour) override {
        return record("plateColour " + std::to_string(well) + " " + std::to_string(colour));
    }
    bool PushPlateSelection(int well, const ResultPlateMark& s) override {
        return record("plateSelection " + std::to_string(well) + " " + std::to_string(s.on));
    }
    bool PushSetOverlay(int well, const ResultPlateMark& s) override {
        return record("setOverlay " + std::to_string(well) + " " + std::to_string(s.on));
    }
    bool PushSmooth(bool on) override { return record("smooth " + std::to_string(on)); }
    bool PushAutoMode(int mode) override { return record("autoMode " + std::to_string(mode)); }
    bool PushSmoothWidth(double width) override { return record("smoothWidth " + std::to_string(width)); }
    bool PushUseReplicates(bool on) override { return record("useReplicates " + std::to_string(on)); }
    void LayoutLists() override { log.push_back("layout"); }
    void EnablePanes(bool on) override { log.push_back("enable " + std::to_string(on)); }
    void RepaintPlate() override { log.push_back("repaint"); }
    void RedrawList(int mode) override { log.push_back("redraw " + std::to_string(mode)); }
};

}  // namespace

// Without an owner, every setter returns false. SetUseReplicates(true) fails even though the cache
// already holds true, and listMode stays 0.
TEST(QuantViewCache, WithoutAnOwnerEverySetterFailsAndNothingIsPushed) {
    QuantViewCache cache;
    EXPECT_FALSE(cache.SetListMode(1));
    EXPECT_FALSE(cache.SetSmooth(true));
    EXPECT_FALSE(cache.SetUseReplicates(true));  // even the value it holds
    EXPECT_FALSE(cache.SetWellList({}));
    EXPECT_FALSE(cache.Reset(4));
    EXPECT_FALSE(cache.Enable(true));
    EXPECT_EQ(cache.listMode(), 0);
    EXPECT_FALSE(cache.initialised());
}

TEST(QuantViewCache, ResetPushesEveryValueOnceAndThenOnlyChanges) {
    RecordingSink sink;
    QuantViewCache cache;
    cache.SetOwner(&sink);
    // For two wells, Reset pushes the layout, both lists, the list mode and the analysis sets. It
    // then pushes four values for well 0 and four for well 1, then the smoothing, auto mode, width
    // and replicates values. useReplicates starts at 1.
    ASSERT_TRUE(cache.Reset(2));
    EXPECT_TRUE(cache.initialised());
    EXPECT_EQ(sink.log, (std::vector<std::string>{
                            "layout", "wellList 0", "setList 0", "listMode 0", "analysisSets 0 ",
                            "selectable 0 0", "plateColour 0 0", "plateSelection 0 0", "setOverlay 0 0",
                            "selectable 1 0", "plateColour 1 0", "plateSelection 1 0", "setOverlay 1 0",
                            "smooth 0", "autoMode 0", "smoothWidth 0.000000", "useReplicates 1"}));
    sink.log.clear();

    // Repeats and values equal to the held ones (colour 0 for well 0, useReplicates true) still
    // return true but push nothing, leaving only three entries in the log.
    EXPECT_TRUE(cache.SetPlateColour(1, 0xFF));
    EXPECT_TRUE(cache.SetPlateColour(1, 0xFF));
    EXPECT_TRUE(cache.SetPlateColour(0, 0));
    EXPECT_TRUE(cache.SetUseReplicates(true));
    EXPECT_TRUE(cache.SetSetList({ResultSetListEntry{1, "a", "", "", false, false}}));
    EXPECT_TRUE(cache.SetSetList({ResultSetListEntry{1, "a", "", "", false, false}}));
    EXPECT_TRUE(cache.SetAnalysisSets({"All"}, "All"));
    EXPECT_TRUE(cache.SetAnalysisSets({"All"}, "All"));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"plateColour 1 255", "setList 1", "analysisSets 1 All"}));
    // Wells outside the plate fail without a push.
    sink.log.clear();
    // Well 2 is past a two-well plate and -1 is before it, so both setters fail without a push.
    EXPECT_FALSE(cache.SetPlateColour(2, 1));
    EXPECT_FALSE(cache.SetSelectable(-1, true));
    EXPECT_EQ(sink.log, std::vector<std::string>{});
}

TEST(QuantViewCache, ARefusedPushIsNotKeptAndIsTriedAgain) {
    RecordingSink sink;
    QuantViewCache cache;
    cache.SetOwner(&sink);
    cache.Reset(1);
    sink.log.clear();
    // A refused push returns false and the cache keeps 0. Retrying with the same value therefore
    // pushes again, which is why the log holds two identical entries.
    sink.accept = false;
    EXPECT_FALSE(cache.SetSmoothWidth(5.0));
    EXPECT_EQ(cache.smoothWidth(), 0.0);
    sink.accept = true;
    EXPECT_TRUE(cache.SetSmoothWidth(5.0));
    EXPECT_EQ(cache.smoothWidth(), 5.0);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"smoothWidth 5.000000", "smoothWidth 5.000000"}));
    // A new owner clears the initialised flag.
    RecordingSink other;
    // Changing the owner clears initialised, and with a null owner the setters fail.
    cache.SetOwner(&other);
    EXPECT_FALSE(cache.initialised());
    cache.SetOwner(nullptr);
    EXPECT_FALSE(cache.SetSmoothWidth(6.0));
}
