/*
 * Tests AnalSet, which attaches to a CRun, copies the plate cut down to its named selection, and
 * builds keyed analyses from the protocol. In the step lists given to setSteps, each 6 gives a
 * quantitation "Q<index>" and each 5 a melting curve "MC<index>", using 0-based indices, and one
 * analysis-prefs entry "a" is present in every case shown. The calls go in order: attach, then
 * buildAnalyses, then refresh or analyzeAll.
 */
#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/RunBuilders.h"

#include <gtest/gtest.h>

namespace {

TEST(AnalSet, KeysOfAProtocol)
{
    CRun run;
    run.getConfig().plate().setSize(2, 3);
    kvtest::addDyes(run.getConfig().plate(), {"FAM"});
    // Steps 2 and 5 are the 6s and step 7 is the 5, hence Q2, Q5 and MC7. getAnalysisKeys returns
    // them in string order.
    kvtest::setSteps(run.getConfig().protocol(), {3, 3, 6, 3, 3, 6, 3, 5, 1});
    AnalSet set;
    set.setName("All");
    set.attach(&run);
    set.buildAnalyses();
    EXPECT_EQ(set.getAnalysisKeys(), (std::vector<std::string>{"MC7", "Q2", "Q5", "a"}));
    EXPECT_EQ(set.getQuantitation(5)->getStepIndex(), 5);
    EXPECT_EQ(set.getMeltingCurve(7)->getOwner(), &set);
    EXPECT_EQ(set.getQuantitation(7), nullptr);
    EXPECT_EQ(set.getAnalysis("Q3"), nullptr);
    EXPECT_EQ(set.getAnalysis("a")->getType(), AnalysisBase::kAnalysisPrefs);
    EXPECT_EQ(AnalSet::quantKey(12), "Q12");
    EXPECT_EQ(AnalSet::meltKey(0), "MC0");
    EXPECT_EQ(AnalSet::groupsKey(4), "a");

    // Null for key "x" with type 4, and null for "Q2" because that key is already taken.
    EXPECT_EQ(set.createAnalysis("x", 4), nullptr);
    EXPECT_EQ(set.createAnalysis("Q2", 1), nullptr);  // in use
    ASSERT_NE(set.createAnalysis("Q9", 1), nullptr);
    set.removeAnalysis("Q9");
    // Removing a key that is absent changes nothing, so after Q9 goes the count is back to four.
    set.removeAnalysis("nothing");
    EXPECT_EQ(set.getAnalysisKeys().size(), 4u);

    // clear drops the name, the selection and the copied plate as well as the analyses.
    set.clear();
    EXPECT_TRUE(set.getAnalysisKeys().empty());
    EXPECT_EQ(set.getName(), "");
    EXPECT_EQ(set.getSelection().getWellCount(), 0);
    EXPECT_EQ(set.getPlateSet().getDyeCount(), 0);
}

TEST(AnalSet, PlateCutToTheSelection)
{
    CRun run;
    PlateSet& plate = run.getConfig().plate();
    plate.setSize(2, 6);
    kvtest::addDyes(plate, {"FAM", "ROX"});
    // ROX only in the second row; the selection is the first row (A1-A6).
    for (int32_t w = 0; w < 6; ++w) kvtest::setKind(plate, "ROX", w, DyeWell::Empty);
    WellSet* selection = plate.getAnalysisSet("Row A");
    // The selection starts with every well, so wells 6-11 are unmasked to leave only row A.
    for (int32_t w = 6; w < 12; ++w) selection->setMask(w, 0);
    plate.getAnalysisSet("Other");
    kvtest::addWellSet(plate, "both", 0, {4, 5, 6, 7});
    kvtest::addWellSet(plate, "second row", 2, {8, 9});
    kvtest::setSteps(run.getConfig().protocol(), {6});

    AnalSet set;
    set.setName("Row A");
    set.attach(&run);
    const PlateSet& own = set.getPlateSet();
    // The copy keeps only dyes used in the selection, since ROX is empty in row A. It keeps all 12
    // wells but marks wells outside the selection Empty. It keeps only well sets that touch the
    // selection, trimmed to the selected wells, and carries no analysis sets.
    EXPECT_EQ(own.dyeNames(), std::vector<std::string>{"FAM"});
    EXPECT_EQ(own.getWellCount(), 12);
    EXPECT_EQ(own.findTable("FAM")->at(3).contents, DyeWell::Sample);
    EXPECT_EQ(own.findTable("FAM")->at(7).contents, DyeWell::Empty);
    EXPECT_EQ(own.getWellSetNames(), std::vector<std::string>{"both"});
    EXPECT_EQ(const_cast<PlateSet&>(own).findWellSet("both")->getSelectedWells(), (std::vector<int32_t>{4, 5}));
    EXPECT_TRUE(own.getAnalysisSetNames().empty());
    EXPECT_EQ(set.getSelection().getName(), "Row A");
    EXPECT_EQ(set.getSelection().getSelectedWells().size(), 6u);

    // A set the plate does not name analyses every well.
    AnalSet whole;
    whole.setName("nowhere");
    whole.attach(&run);
    EXPECT_EQ(whole.getPlateSet().dyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
    EXPECT_EQ(whole.getSelection().getWellCount(), 1);

    // Following the plate: ROX gains wells in row A.
    kvtest::setKind(plate, "ROX", 2, DyeWell::Sample);
    // After the plate changes, buildAnalyses and then refresh bring ROX into the set's plate and
    // into both analyses' dye names.
    set.buildAnalyses();
    set.refresh();
    EXPECT_EQ(set.getPlateSet().dyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
    EXPECT_EQ(set.getQuantitation(0)->getDyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
    EXPECT_EQ(set.getAnalysisPrefs()->getDyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
}

TEST(AnalSet, NothingToRunWithoutSteps)
{
    CRun run;
    run.getConfig().plate().setSize(1, 2);
    kvtest::addDyes(run.getConfig().plate(), {"FAM"});
    // Kinds 3 and 1 give neither a quantitation nor a melt, so only the prefs entry exists and
    // analyzeAll has nothing to run.
    kvtest::setSteps(run.getConfig().protocol(), {3, 1});
    AnalSet set;
    set.attach(&run);
    set.buildAnalyses();
    set.analyzeAll();
    EXPECT_EQ(set.getAnalysisKeys(), std::vector<std::string>{"a"});
    std::vector<std::string> texts;
    size_t total = 0;
    // collectOptionTexts still succeeds, with two empty texts and a total of 0.
    EXPECT_TRUE(set.collectOptionTexts(texts, total));
    EXPECT_EQ(texts, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(total, 0u);
}

}  // namespace
