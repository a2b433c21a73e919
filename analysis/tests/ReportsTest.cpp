#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/RunBuilders.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "platform/AtomicSave.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

// A run of two wells (A1, A2), one colour and one dye, with three cycles of
// plate reads at step 3 and a melting curve of three reads at step 5, all
// of values written here by hand.
class Reports : public kvtest::TempDirTest {
protected:
    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        kvrunkit::SyntheticRunSpec spec;
        spec.rows = 1;
        spec.columns = 2;
        spec.colours = 1;
        spec.dyes = {{"FAM", {1.0}}};
        spec.cycles = 3;
        spec.meltStep = true;
        const kvrunkit::SyntheticRun synthetic(spec);
        synthetic.fill(run);
        auto* melt = kvtest::meltStep(run.getConfig().protocol(), 4);
        melt->end = 61.0f;

        RunData& data = run.getRunData();
        data.clear();
        data.addDyeCalibration(synthetic.calibration(0));
        const float times[] = {0, 30, 60, 90, 100, 110, 120};
        const float temps[] = {60, 60, 60, 60, 60, 60.5f, 61};
        for (int i = 0; i < 7; ++i) {
            HXCStat s;
            s.programTime = times[i];
            s.sampleTemp = temps[i];
            s.blockTemp = temps[i];
            data.addStatus(s);
        }
        addRead(3, 1, 30, 0.5f, 0.25f);
        addRead(3, 2, 60, 1.0f, 0.25f);
        addRead(3, 3, 90, 3.0f, 0.5f);
        addRead(5, 1, 100, 4.0f, 2.0f);
        addRead(5, 2, 110, 3.0f, 2.0f);
        addRead(5, 3, 120, 1.0f, 1.5f);
        run.rebuild();
        ASSERT_EQ(run.reanalyze(), 0);
        set = run.findAnalSet("All");
        ASSERT_NE(set, nullptr);
        set->getQuantitation(2)->getPrefs().setSmoothing(0.0f);
        set->analyzeAll();
    }
    void addRead(int32_t step, int32_t cycle, float time, float a1, float a2)
    {
        LumMonConfig::CPR read;
        read.resize(2, 1);
        read.setStep(step);
        read.setCycle(cycle);
        read.setTime(time);
        read.setValue(0, 0, a1);
        read.setValue(0, 1, a2);
        run.getRunData().addPlateRead(read);
    }
    // Every line feed as CR LF.
    static std::string crlf(const std::string& text)
    {
        std::string out;
        for (char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return out;
    }
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    CRun run;
    AnalSet* set = nullptr;
};

TEST_F(Reports, DataDump)
{
    const std::string path = file("dump.csv");
    ASSERT_TRUE(run.dumpData(path.c_str()));
    EXPECT_EQ(contents(path),
              "step, cycle, color, A1, A2\n"
              "------------RAW----------------\n"
              "3, 1, 1,0.5000,0.2500\n"
              "3, 2, 1,1.0000,0.2500\n"
              "3, 3, 1,3.0000,0.5000\n"
              "5, 1, 1,4.0000,2.0000\n"
              "5, 2, 1,3.0000,2.0000\n"
              "5, 3, 1,1.0000,1.5000\n"
              "------------COLORSEP-----------\n"
              "3, 1, FAM,0.5000,0.2500\n"
              "3, 2, FAM,1.0000,0.2500\n"
              "3, 3, FAM,3.0000,0.5000\n"
              "5, 1, FAM,4.0000,2.0000\n"
              "5, 2, FAM,3.0000,2.0000\n"
              "5, 3, FAM,1.0000,1.5000\n"
              "------------ANALYZED-----------\n"
              // less the global minimum of each well
              "3, 0, FAM,0.0000,0.0000\n"
              "3, 1, FAM,0.5000,0.0000\n"
              "3, 2, FAM,2.5000,0.2500\n");
}

TEST_F(Reports, CsvExportInBlocks)
{
    // The bytes as a file opened for writing as text holds them: CR LF.
    const std::string path = file("export.csv");
    ASSERT_TRUE(run.exportCsv(path.c_str(), {true, true}, {"FAM"}, true, false, true, true, nullptr, set));
    EXPECT_EQ(contents(path),
              "Filename: \"" + path + "\"\r\n"
              "\r\nWellset: \"All\"\r\n\r\n"
              "Step,Cycle,Temp.,A1,A2,\r\n"
              "\r\nDYE FAM\r\n"
              "3, 1, 60.0, 0.0000,0.0000,\r\n"
              "3, 2, 60.0, 0.5000,0.0000,\r\n"
              "3, 3, 60.0, 2.5000,0.2500,\r\n"
              "5, 1, 60.0, 3.0000,0.5000,\r\n"
              "5, 2, 60.5, 2.0000,0.5000,\r\n"
              "5, 3, 61.0, 0.0000,0.0000,\r\n"
              "\r\n\r\n\r\nAnalysis Options\r\n"
              "Step 3: Quantitation\r\n"
              "Subtract Blanks,no\r\n"
              "Subtract Baseline,yes: Global minimum\r\n"
              "Baseline Start (cycle),0\r\n"
              "Baseline End (cycle),3\r\n"
              "Supressed pre-threshold data,no\r\n"
              "\r\n"
              "Step 5: Melting Curve\r\n"
              "Subtract Blanks,no\r\n"
              "Subtract Baseline,yes: Global minimum\r\n"
              // The global minimum's range is read 0 to the read count (3):
              // 60.0 + 0 x 0.5 and 60.0 + 3 x 0.5.
              "Baseline Start (temp),60.0 C\r\n"
              "Baseline End (temp),61.5 C\r\n"
              "\r\n"
              "\r\n\r\n\r\nProtocol Setup\r\n"
              "Temperature Control: Sample Calculation\r\n"
              "Lid Mode: Constant 100.0C; Shutoff < 30.0C\r\n"
              "1. Incubate at 95.0 C for 00:00:15\r\n"
              "2. Incubate at 60.0 C for 00:00:30\r\n"
              "3. Plate Read\r\n"
              "4. Goto line 2 for 2 more times\r\n"
              // A description holding a comma is one field, in quotes.
              "\"5. Melting Curve from 60.0 C to 61.0 C, read every 0.5 C, hold 00:00:10\"\r\n"
              "END\r\n"
              "\r\n\r\n\r\nPlate Setup\r\n"
              "Well,Dye,Contents,Description,Quant Standards(copies)\r\n"
              "A1,FAM,Sample,s0,\r\n"
              "A2,FAM,Sample,s1,\r\n");
}

TEST_F(Reports, CsvExportDyePerRowWithOptions)
{
    // Second well a passive reference of a standard-free plate, log scale,
    // trimming and a start-cycle table; wells in column order.
    kvtest::setKind(run.getConfig().plate(), "FAM", 1, DyeWell::PassiveRef);
    Quantitation* q = set->getQuantitation(2);
    q->getPrefs().setLogScale(true);
    q->getPrefs().setTrimPreAmpData(true);
    q->getPrefs().setBaselineMethod(1);
    q->getPrefs().setAvgCycleFirst(0);
    q->getPrefs().setAvgCycleLast(1);
    set->getMeltingCurve(4)->getPrefs().setSubtractBaseline(false);
    MultiArray<float> start({6, 1, 2});
    start.at(2, 0, 0) = 1.7f;  // A1 written from read 1 on
    const std::string path = file("rows.csv");
    ASSERT_TRUE(run.exportCsv(path.c_str(), {true, true}, {"FAM"}, false, true, true, false, &start, set));
    EXPECT_EQ(contents(path), crlf(
              "Filename: \"" + path + "\"\n"
              "\nWellset: \"All\"\n\n"
              "Step,Cycle,Dye,Temp.,A1,A2,\n"
              // log10 of 0.0, 0.5, 2.5 (0.0 and below 0.0001 give -4)
              "3, 1, FAM, 60.0, ,-4.0000,\n"
              "3, 2, FAM, 60.0, -0.3010,-4.0000,\n"
              "3, 3, FAM, 60.0, 0.3979,-0.6021,\n"
              "5, 1, FAM, 60.0, 3.0000,0.5000,\n"
              "5, 2, FAM, 60.5, 2.0000,0.5000,\n"
              "5, 3, FAM, 61.0, 0.0000,0.0000,\n"
              "\n\n\nAnalysis Options\n"
              "Step 3: Quantitation\n"
              "Subtract Blanks,no\n"
              "Subtract Baseline,yes: Minimum over cycle range\n"
              "Baseline Start (cycle),0\n"
              "Baseline End (cycle),1\n"
              "Supressed pre-threshold data,yes: 2.00 cycles before c(t).\n"
              "\n"
              "Step 5: Melting Curve\n"
              "Subtract Blanks,no\n"
              "Subtract Baseline,no\n"
              "\n"
              "\n\n\nPlate Setup\n"
              "Well,Dye,Contents,Description,Quant Standards(copies)\n"
              "A1,FAM,Sample,s0,\n"
              "A2,FAM,Passive Ref,s1,\n"));
}

TEST_F(Reports, CsvExportEdgesAndFailures)
{
    // No wells: headers and empty rows. A dye the step's analysis does not
    // have: its rows end after the leading fields.
    const std::string path = file("none.csv");
    ASSERT_TRUE(run.exportCsv(path.c_str(), {false, false}, {"FAM"}, true, false, false, false, nullptr, set));
    const std::string text = contents(path);
    EXPECT_NE(text.find(crlf("Step,Cycle,Temp.,\n\nDYE FAM\n3, 1, 60.0, \n")), std::string::npos) << text;

    ASSERT_TRUE(run.exportCsv(path.c_str(), {true, true}, {"ROX"}, true, false, true, false, nullptr, set));
    const std::string rox = contents(path);
    EXPECT_NE(rox.find(crlf("\nDYE ROX\n3, 1, 60.0, \n3, 2, 60.0, \n")), std::string::npos) << rox;
    EXPECT_NE(rox.find(crlf("A1,ROX,Empty,,\n")), std::string::npos) << rox;

    int failure = -1;
    EXPECT_FALSE(run.exportCsv(path.c_str(), {true}, {"FAM"}, true, false, false, false, nullptr, nullptr, &failure));
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(contents(path), rox);  // no analysis set: nothing written

    // The failure codes come back through the out parameter, never thrown.
    const std::string nowhere = file("missing/dir/out.csv");
    failure = -1;
    EXPECT_FALSE(run.exportCsv(nowhere.c_str(), {true}, {"FAM"}, true, false, false, false, nullptr, set, &failure));
    EXPECT_EQ(failure, 100);
    failure = -1;
    EXPECT_TRUE(run.exportCsv(path.c_str(), {true, true}, {"FAM"}, true, false, false, false, nullptr, set, &failure));
    EXPECT_EQ(failure, 0);
    EXPECT_THROW(run.dumpData(nowhere.c_str()), int);
}

TEST_F(Reports, AFailedCsvExportLeavesTheEarlierFile)
{
    const std::string path = file("kept.csv");
    kvtest::writeFile(path, "earlier export\r\n");
    for (const kvplat::SaveStep failing : {kvplat::SaveStep::Write, kvplat::SaveStep::Rename}) {
        kvplat::setSaveFaultHook([failing](kvplat::SaveStep step, int) { return step == failing ? EIO : 0; });
        int failure = -1;
        EXPECT_FALSE(run.exportCsv(path.c_str(), {true, true}, {"FAM"}, true, false, true, true, nullptr, set, &failure));
        kvplat::setSaveFaultHook(nullptr);
        EXPECT_EQ(failure, 110) << int(failing);
        EXPECT_EQ(contents(path), "earlier export\r\n") << int(failing);
    }
}

}  // namespace

// Texts that hold a comma, a double quote or a line end are written as
// spreadsheets read them: in double quotes, an inner quote doubled. Every
// other field keeps its bytes ("s1" below, the names without such marks).
TEST_F(Reports, CsvFieldsThatWouldBreakTheColumnsAreQuoted)
{
    PlateSet& plate = run.getConfig().plate();
    plate.findTable("FAM")->at(0).label = "liver, day 2";
    plate.setStandardUnits("copies \"per\" ul");
    set->setName("A, B");
    const std::string path = file("a,b.csv");
    ASSERT_TRUE(run.exportCsv(path.c_str(), {true, true}, {"FAM", "RO,X"}, true, true, true, false, nullptr, set));
    const std::string text = contents(path);
    const std::string head = crlf("\"Filename: \"\"" + path + "\"\"\"\n\n\"Wellset: \"\"A, B\"\"\"\n\n"
                                  "Step,Cycle,Dye,Temp.,A1,A2,\n"
                                  "3, 1, FAM, 60.0, 0.0000,0.0000,\n"
                                  "3, 1,\"RO,X\", 60.0, \n");
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string plateBlock = crlf("Well,Dye,Contents,Description,\"Quant Standards(copies \"\"per\"\" ul)\"\n"
                                        "A1,FAM,Sample,\"liver, day 2\",\n"
                                        "A1,\"RO,X\",Empty,,\n"
                                        "A2,FAM,Sample,s1,\n"
                                        "A2,\"RO,X\",Empty,,\n");
    EXPECT_NE(text.find(plateBlock), std::string::npos) << text;

    // A line end inside a description stays inside its quotes (as CR LF, as
    // every line end of the file); the per-dye block names the dye quoted.
    plate.findTable("FAM")->at(1).label = "say \"hi\"\nagain";
    ASSERT_TRUE(run.exportCsv(path.c_str(), {false, true}, {"RO,X"}, true, false, true, false, nullptr, set));
    const std::string again = contents(path);
    EXPECT_NE(again.find(crlf("\n\"DYE RO,X\"\n3, 1, 60.0, \n")), std::string::npos) << again;
    ASSERT_TRUE(run.exportCsv(path.c_str(), {false, true}, {"FAM"}, true, false, true, false, nullptr, set));
    EXPECT_NE(contents(path).find("A2,FAM,Sample,\"say \"\"hi\"\"\r\nagain\",\r\n"), std::string::npos)
        << contents(path);

    // A protocol step's description with a line end (the beep after the
    // step) or a comma (the melting curve's) is one field too; the others
    // keep their bytes.
    static_cast<LumMonConfig::CStepTemp*>(run.getConfig().protocol().stepAt(1))->beep = true;
    ASSERT_TRUE(run.exportCsv(path.c_str(), {true, true}, {"FAM"}, true, false, false, true, nullptr, set));
    const std::string protocol = crlf("\n\n\nProtocol Setup\n"
                                      "Temperature Control: Sample Calculation\n"
                                      "Lid Mode: Constant 100.0C; Shutoff < 30.0C\n"
                                      "1. Incubate at 95.0 C for 00:00:15\n"
                                      "\"2. Incubate at 60.0 C for 00:00:30\nBeep after step\"\n"
                                      "3. Plate Read\n"
                                      "4. Goto line 2 for 2 more times\n"
                                      "\"5. Melting Curve from 60.0 C to 61.0 C, read every 0.5 C, hold 00:00:10\"\n"
                                      "END\n");
    const std::string written = contents(path);
    ASSERT_GE(written.size(), protocol.size());
    EXPECT_EQ(written.substr(written.size() - protocol.size()), protocol);
}
