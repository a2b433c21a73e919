// The dye calibration wizard's computation: hand-made "caldata" containers
// turned into calibration files, each reloaded and its readings compared
// with values worked out by hand in the cases below.
#include "gui/run/tests/DyeCalFixture.h"

#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace dyecaltest;

namespace {

class DyeCalComputeTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        inst = std::make_unique<Installation>(dir());
        ::mkdir(inst->rip.c_str(), 0700);
    }
    std::unique_ptr<CDyeCalWizard> wizard() {
        auto w = std::make_unique<CDyeCalWizard>("Lumetra Monitor Dye Calibration", inst->context());
        w->options = inst->options;
        return w;
    }
    std::string lastMessage() const {
        const auto q = fake.ui->questions();
        return q.empty() ? std::string() : q.back().text;
    }
    std::unique_ptr<Installation> inst;
};

Read fill(int wells, const std::vector<std::function<float(int)>>& perColour) {
    Read r;
    for (const auto& f : perColour) {
        std::vector<float> v(static_cast<size_t>(wells));
        for (int w = 0; w < wells; ++w) v[size_t(w)] = f(w);
        r.push_back(v);
    }
    return r;
}

Read constant(int wells, std::vector<float> perColour) {
    Read r;
    for (float v : perColour) r.push_back(std::vector<float>(size_t(wells), v));
    return r;
}

struct ComputeCase {
    const char* name;
    std::vector<std::pair<std::string, Read>> caldata;
    std::vector<std::string> wellDyes;  // the layout; empty: "FULL"
    bool layoutSetsDyes = false;
    std::string dye = "FAM";
    std::string machType = "Lumetra2";
    std::string normfiles;               // "" none
    int wells = 4, colours = 1;
    // Expected files (name below the dye folder) with their readings.
    std::map<std::string, std::map<std::string, Read>> files;
    std::vector<std::string> absent;    // files that must not exist
    std::string message;
    bool refused = false;                // no success whatever the message
};

std::vector<std::string> layout(int n, const std::vector<std::pair<std::string, std::vector<int>>>& dyes) {
    std::vector<std::string> out(static_cast<size_t>(n));
    for (const auto& [d, wells] : dyes)
        for (int w : wells) out[size_t(w)] = d;
    return out;
}

std::vector<ComputeCase> computeCases() {
    std::vector<ComputeCase> cases;
    {
        // "FULL" with reads written at 80, 60, 40 and 20: the whole reads
        // are stored, the temperatures come out in text order.
        ComputeCase c;
        c.name = "full";
        c.colours = 2;
        for (int t : {80, 60, 40, 20}) {
            const float f = float(t);
            c.caldata.push_back({"dye0:" + std::to_string(t) + ":PR", {{100 + f, 101 + f, 102 + f, 103 + f},
                                                                       {200 + f, 201 + f, 202 + f, 203 + f}}});
            c.caldata.push_back({"empty0:" + std::to_string(t) + ":PR", {{1, 2, 3, 4}, {5, 6, 7, 8}}});
        }
        std::map<std::string, Read> r;
        for (int t : {20, 40, 60, 80}) {
            const float f = float(t);
            r["dye0:" + std::to_string(t) + ":PR"] = {{100 + f, 101 + f, 102 + f, 103 + f},
                                                         {200 + f, 201 + f, 202 + f, 203 + f}};
            r["empty0:" + std::to_string(t) + ":PR"] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
        }
        c.files["FAM_KV White"] = r;
        c.message = "Dye FAM has been calibrated in plate type KV White.";
        cases.push_back(c);
    }
    {
        // One plate, dye wells 0 and 1 facing the empty wells 3 and 2 after
        // the turn; inserted as laid out. Position k takes its dye value
        // from the 0-degree read (k = 0, 1: 50, 60) or the 180-degree read
        // (k = 2, 3: 70, 80); the empty wells the other way round
        // (k = 0, 1 from 180: 7, 8; k = 2, 3 from 0: 5, 6).
        ComputeCase c;
        c.name = "mirrored";
        c.wellDyes = {"FAM", "FAM", "", ""};
        c.caldata = {{"dye0:60:PR", {{50, 60, 5, 6}}}, {"dye180:60:PR", {{7, 8, 70, 80}}}};
        c.files["FAM_KV White"] = {{"dye0:60:PR", {{50, 60, 70, 80}}}, {"empty0:60:PR", {{7, 8, 5, 6}}}};
        c.message = "Dye FAM has been calibrated in plate type KV White.";
        cases.push_back(c);
    }
    {
        // The same plate inserted turned: the dye wells (layout 0, 1 at
        // positions 0, 1 of the 0-degree read) read 5.5 on average, below
        // the empty wells' 55, so the roles swap: position k = 2, 3 takes
        // the 0-degree read (50, 60), k = 0, 1 the 180-degree read (70, 80).
        ComputeCase c;
        c.name = "mirroredFlipped";
        c.wellDyes = {"FAM", "FAM", "", ""};
        c.caldata = {{"dye0:60:PR", {{5, 6, 50, 60}}}, {"dye180:60:PR", {{70, 80, 7, 8}}}};
        c.files["FAM_KV White"] = {{"dye0:60:PR", {{70, 80, 50, 60}}}, {"empty0:60:PR", {{5, 6, 7, 8}}}};
        c.message = "Dye FAM has been calibrated in plate type KV White.";
        cases.push_back(c);
    }
    const std::vector<int> quarter = [] {
        std::vector<int> w = range(0, 11);
        for (int i : range(84, 95)) w.push_back(i);
        return w;
    }();
    auto filled = [&quarter](int w) { return std::find(quarter.begin(), quarter.end(), w) != quarter.end(); };
    {
        // 24 of 96 wells (0..11 and 84..95: not a mirror image), one colour.
        // Dye plate: filled well w reads 100 + w, an empty well 10. The
        // empty wells come from the dye plate and level to 10; the dye
        // count (24) is below 96, so every well stores the mean of
        // (100 + w - 10) over the filled wells: 90 + (66 + 1074) / 24 =
        // 90 + 47.5 = 137.5; the empty reading is 0.
        ComputeCase c;
        c.name = "quarterOneColour";
        c.wells = 96;
        c.wellDyes = layout(96, {{"FAM", quarter}});
        c.caldata = {{"dye0:40:PR", fill(96, {[&](int w) { return filled(w) ? 100.0f + float(w) : 10.0f; }})}};
        c.files["FAM_KV White"] = {{"dye0:40:PR", constant(96, {137.5f})}, {"empty0:40:PR", constant(96, {0})}};
        c.message = "Dye FAM has been calibrated in plate type KV White.";
        cases.push_back(c);
    }
    {
        // The same layout with four colours: colour c of a filled well w
        // reads 100 (c + 1) + w, of an empty well 10 (c + 1). The count of
        // dye values is 24 x 4 = 96, not below 96: the reads are stored
        // per well, -1 where the read has no value (the empty wells of the
        // dye reading, the filled wells of the empty reading; 288 empty
        // values are no sparse read, so it is not levelled).
        ComputeCase c;
        c.name = "quarterFourColours";
        c.wells = 96;
        c.colours = 4;
        c.wellDyes = layout(96, {{"FAM", quarter}});
        std::vector<std::function<float(int)>> plate, dye, empty;
        for (int k = 0; k < 4; ++k) {
            const float m = float(k + 1);
            plate.push_back([&, m](int w) { return filled(w) ? 100.0f * m + float(w) : 10.0f * m; });
            dye.push_back([&, m](int w) { return filled(w) ? 100.0f * m + float(w) : -1.0f; });
            empty.push_back([&, m](int w) { return filled(w) ? -1.0f : 10.0f * m; });
        }
        c.caldata = {{"dye0:40:PR", fill(96, plate)}};
        c.files["FAM_KV White"] = {{"dye0:40:PR", fill(96, dye)}, {"empty0:40:PR", fill(96, empty)}};
        c.message = "Dye FAM has been calibrated in plate type KV White.";
        cases.push_back(c);
    }
    {
        // Two dyes in the layout (FAM in wells 0, 1; HEX in 2, 3): one
        // file each, named after the dye; the empty plate read is the
        // baseline. FAM: ((100 - 10) + (110 - 20)) / 2 = 90; HEX:
        // ((200 - 30) + (220 - 40)) / 2 = 175.
        ComputeCase c;
        c.name = "famAndHex";
        c.wellDyes = {"FAM", "FAM", "HEX", "HEX"};
        c.layoutSetsDyes = true;
        c.dye = "pair.plate";
        c.caldata = {{"dye0:60:PR", {{100, 110, 200, 220}}}, {"empty0:60:PR", {{10, 20, 30, 40}}}};
        c.files["FAM_KV White"] = {{"dye0:60:PR", {{90, 90, 90, 90}}}, {"empty0:60:PR", {{0, 0, 0, 0}}}};
        c.files["HEX_KV White"] = {{"dye0:60:PR", {{175, 175, 175, 175}}}, {"empty0:60:PR", {{0, 0, 0, 0}}}};
        c.message = "The calibration for pair.plate in plate type KV White was successful.";
        cases.push_back(c);
    }
    {
        // A Lumetra unit: both orientations stored unchanged, the empty
        // read as both empty readings; "HEX" has no plate type and is
        // skipped.
        ComputeCase c;
        c.name = "lumetraNorms";
        c.machType = "Lumetra";
        c.normfiles = "FAM_Clear,HEX";
        c.dye = "norms";
        c.caldata = {{"dye0:60:PR", {{11, 12, 13, 14}}},
                     {"dye180:60:PR", {{21, 22, 23, 24}}},
                     {"empty0:60:PR", {{1, 2, 3, 4}}}};
        const std::map<std::string, Read> r = {{"dye0:60:PR", {{11, 12, 13, 14}}},
                                               {"dye180:60:PR", {{21, 22, 23, 24}}},
                                               {"empty0:60:PR", {{1, 2, 3, 4}}},
                                               {"empty180:60:PR", {{1, 2, 3, 4}}}};
        c.files["Lumetra_Lumetra"] = r;
        c.files["FAM_Clear"] = r;
        c.absent = {"HEX_", "HEX_KV White"};
        c.message = "The Lumetra calibration was successful.";
        cases.push_back(c);
    }
    {
        // The mend: the empty read at 40 is missing, so 40 is not stored
        // (the calibration is made of 60 alone).
        ComputeCase c;
        c.name = "missingEmptyAtOneTemperature";
        c.caldata = {{"dye0:40:PR", {{5, 6, 7, 8}}}, {"dye0:60:PR", {{15, 16, 17, 18}}},
                     {"empty0:60:PR", {{1, 1, 1, 1}}}};
        c.files["FAM_KV White"] = {{"dye0:60:PR", {{15, 16, 17, 18}}}, {"empty0:60:PR", {{1, 1, 1, 1}}}};
        c.message = "Dye FAM has been calibrated in plate type KV White.";
        cases.push_back(c);
    }
    {
        // The mend: the only temperature has no empty read: nothing is
        // saved and the failure is told.
        ComputeCase c;
        c.name = "noTemperatureLeft";
        c.caldata = {{"dye0:40:PR", {{5, 6, 7, 8}}}};
        c.absent = {"FAM_KV White"};
        c.message = "There was a problem saving the calibration data.";
        cases.push_back(c);
    }
    {
        // The mend: a ".plate" layout that could not be read (the intro page
        // left no well dyes and named the calibration after the layout):
        // nothing is written and no success is told.
        ComputeCase c;
        c.name = "layoutUnreadable";
        c.layoutSetsDyes = true;
        c.dye = "broken.plate";
        c.caldata = {{"dye0:60:PR", {{15, 16, 17, 18}}}, {"empty0:60:PR", {{1, 1, 1, 1}}}};
        c.absent = {"broken.plate_KV White"};
        c.message = "The plate layout broken.plate could not be read.  No calibration was saved.";
        c.refused = true;
        cases.push_back(c);
    }
    {
        // The same for a layout whose wells hold no dye at all.
        ComputeCase c;
        c.name = "layoutWithoutDye";
        c.wellDyes = {"", "", "", ""};
        c.caldata = {{"dye0:60:PR", {{15, 16, 17, 18}}}, {"empty0:60:PR", {{1, 1, 1, 1}}}};
        c.absent = {"FAM_KV White"};
        c.message = "No well of the plate layout holds a dye.  No calibration was saved.";
        c.refused = true;
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

// The readings' names carry the orientation the calibration's own way:
// "dye0:60:PR" stands for dye, 0 degrees, 60 C ("%s%d:%d:PR").
TEST_F(DyeCalComputeTest, CalibrationsFromHandMadeReads) {
    for (const ComputeCase& c : computeCases()) {
        SCOPED_TRACE(c.name);
        writeCalData(inst->calData(), c.caldata);
        inst->options.setString("MachType", c.machType.c_str());
        if (!c.normfiles.empty()) inst->options.setString("normfiles", c.normfiles.c_str());
        auto w = wizard();
        w->wellDyes = c.wellDyes;
        w->layoutSetsDyes = c.layoutSetsDyes;
        w->dyeName = c.dye;
        w->plateType = "KV White";
        w->wells = c.wells;
        w->colours = c.colours;
        w->notes = "made by hand";
        const bool ok = w->Calibrate();
        EXPECT_EQ(ok, !c.refused && c.message.find("problem") == std::string::npos);
        EXPECT_EQ(lastMessage(), c.message);
        for (const auto& [file, readings] : c.files) {
            SCOPED_TRACE(file);
            DyeCalibration cal;
            std::map<std::string, Read> got = readingsOf(inst->dyes + "/" + file, &cal);
            const std::map<std::string, Read>& want = readings;
            EXPECT_EQ(got, want);
            EXPECT_EQ(cal.getNotes(), "made by hand");
            EXPECT_EQ(cal.getPlate(), file.substr(file.find('_') + 1));
            EXPECT_EQ(cal.getDye(), file.substr(0, file.find('_')));
        }
        for (const std::string& file : c.absent) EXPECT_FALSE(exists(inst->dyes + "/" + file)) << file;
        // The next case starts from an empty dye folder.
        for (const auto& [file, readings] : c.files) ::unlink((inst->dyes + "/" + file).c_str());
        inst->options.remove("normfiles");
    }
}

// The temperatures of a "FULL" calibration come out in the order of their
// texts and whole degrees (20, 40, 60, 80 from reads written 80 first).
TEST_F(DyeCalComputeTest, TemperaturesInTextOrder) {
    std::vector<std::pair<std::string, Read>> reads;
    for (const char* t : {"80", "60", "40.7", "20"}) {
        reads.push_back({std::string("dye0:") + t + ":PR", {{10, 10}}});
        reads.push_back({std::string("empty0:") + t + ":PR", {{1, 1}}});
    }
    writeCalData(inst->calData(), reads);
    auto w = wizard();
    w->dyeName = "VIC";
    w->plateType = "KV Clear";
    w->wells = 2;
    w->colours = 1;
    ASSERT_TRUE(w->Calibrate());
    DyeCalibration cal;
    const auto got = readingsOf(inst->dyes + "/VIC_KV Clear", &cal);
    std::vector<std::string> names;
    for (const auto& [name, read] : got) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"dye0:20:PR", "dye0:40:PR", "dye0:60:PR", "dye0:80:PR",
                                               "empty0:20:PR", "empty0:40:PR", "empty0:60:PR", "empty0:80:PR"}));
    EXPECT_EQ(cal.temperatures(), (std::vector<float>{20, 40, 60, 80}));
}

// Composing: the wells of a selection and the levelling of a sparse read.
TEST_F(DyeCalComputeTest, SelectionsAndLevelling) {
    auto w = wizard();
    w->wellDyes = {"FAM", "", "HEX", "", "FAM", "HEX"};
    EXPECT_EQ(w->WellsWithDye("FAM"), (std::vector<int>{0, 4}));
    EXPECT_EQ(w->WellsWithDye("*"), (std::vector<int>{0, 2, 4, 5}));
    EXPECT_EQ(w->WellsWithDye(""), (std::vector<int>{1, 3}));
    EXPECT_EQ(w->WellsWithDye("TET"), (std::vector<int>{}));

    // Not a mirror image (wells 0 and 5 both filled): the dye plate's
    // values at the empty wells 1 and 3, two colours: 4 values are fewer
    // than 6 wells, so every well takes the colour's sum over all 4
    // values: colour 0 (2 + 4) / 4 = 1.5, colour 1 (20 + 40) / 4 = 15.
    writeCalData(inst->calData(), {{"dye0:60:PR", {{9, 2, 9, 4, 9, 9}, {90, 20, 90, 40, 90, 90}}}});
    CzvkFile c;
    ASSERT_TRUE(c.open(inst->calData().c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
    LumMonConfig::CPR plain, levelled;
    EXPECT_TRUE(w->ComposeScan(c, "", "60", plain, false));
    EXPECT_EQ(fromCpr(plain), (Read{{-1, 2, -1, 4, -1, -1}, {-1, 20, -1, 40, -1, -1}}));
    EXPECT_TRUE(w->ComposeScanLevelled(c, "", "60", levelled, false));
    EXPECT_EQ(fromCpr(levelled), (Read{{1.5, 1.5, 1.5, 1.5, 1.5, 1.5}, {15, 15, 15, 15, 15, 15}}));
    // A missing read fails.
    EXPECT_FALSE(w->ComposeScan(c, "", "40", plain, false));
    c.close();
}

// A calibration that cannot be saved is no success (the dye folder is
// missing here).
TEST_F(DyeCalComputeTest, SaveFailureIsTold) {
    writeCalData(inst->calData(), {{"dye0:60:PR", {{5, 6}}}, {"empty0:60:PR", {{1, 1}}}});
    inst->dyes = file("no such folder");
    auto w = wizard();
    w->dyeName = "FAM";
    w->plateType = "KV White";
    w->wells = 2;
    w->colours = 1;
    EXPECT_FALSE(w->Calibrate());
    EXPECT_EQ(lastMessage(), "There was a problem saving the calibration data.");
}

// The dyes of a layout that sets them: every one whose calibration file
// exists is named in one question before anything is written; No keeps
// every file as it was.
TEST_F(DyeCalComputeTest, ExistingCalibrationsOfALayoutAreAskedAboutOnce) {
    const std::string fam = inst->dyes + "/FAM_KV White", hex = inst->dyes + "/HEX_KV White";
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        int answer;
        std::string question;  // "" none
        bool saved;
    } cases[] = {
        {"both exist, No", {fam, hex}, kvui::IDNO,
         "Calibration files exist for FAM, HEX in plate type KV White.  Proceed?", false},
        {"both exist, Yes", {fam, hex}, kvui::IDYES,
         "Calibration files exist for FAM, HEX in plate type KV White.  Proceed?", true},
        {"one exists, Yes", {hex}, kvui::IDYES, "A calibration file exists for HEX in plate type KV White.  Proceed?",
         true},
        {"none exists", {}, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (The wizard's end removes the run directory with "caldata".)
        writeCalData(inst->calData(), {{"dye0:60:PR", {{100, 110, 200, 220}}}, {"empty0:60:PR", {{10, 20, 30, 40}}}});
        ::unlink(fam.c_str());
        ::unlink(hex.c_str());
        for (const std::string& path : c.existing) kvtest::writeFile(path, "an earlier calibration");
        const size_t asked = fake.ui->questions().size();
        if (!c.question.empty()) fake.ui->answerMessage(c.answer, "*exist*");
        auto w = wizard();
        w->wellDyes = {"FAM", "FAM", "HEX", "HEX"};
        w->layoutSetsDyes = true;
        w->dyeName = "pair.plate";
        w->plateType = "KV White";
        w->wells = 4;
        w->colours = 1;
        EXPECT_EQ(w->Calibrate(), c.saved);
        std::vector<std::string> questions;
        const auto q = fake.ui->questions();
        for (size_t i = asked; i < q.size(); ++i)
            if (q[i].text.find("exist") != std::string::npos) questions.push_back(q[i].text);
        EXPECT_EQ(questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question});
        for (const std::string& path : {fam, hex}) {
            const bool was = std::find(c.existing.begin(), c.existing.end(), path) != c.existing.end();
            if (c.saved)
                EXPECT_EQ(readingsOf(path).size(), 2u) << path;  // dye0 and empty0 at 60
            else
                EXPECT_EQ(was ? kvtest::readFile(path) : std::string("(none)"),
                          was ? "an earlier calibration" : "(none)")
                    << path;
        }
    }
}
