// The dye calibration wizard's pages: the page flow by unit and layout, the
// intro page's checks, an existing calibration reused, "another dye", the
// data page's chart and statistics line, and pictures of every page.
#include "gui/run/tests/DyeCalFixture.h"

#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace dyecaltest;

namespace {

// Each test gets a fresh Installation below the offscreen test's directory, with four plate
// layouts in the family folder for the intro's layout box and the flow cases.
class DyeCalWizardTest : public kvui::testing::OffscreenTest {
protected:
    // The base class is set up before dir() is used for the installation.
    void SetUp() override {
        OffscreenTest::SetUp();
        inst = std::make_unique<Installation>(dir());
        // Wells 0..47 of the 8 x 12 plate, the first four rows, hold FAM and the rest stay empty.
        writeLayout(inst->family + "/half.plate", {{"FAM", range(0, 47)}});
        // All 96 wells filled: FAM in wells 0..47 and HEX in 48..95.
        writeLayout(inst->family + "/pair.plate", {{"FAM", range(0, 47)}, {"HEX", range(48, 95)}});
        // The first row (0..11) plus the last row (84..95), 24 FAM wells in all.
        std::vector<int> quarter = range(0, 11);
        for (int w : range(84, 95)) quarter.push_back(w);
        writeLayout(inst->family + "/quarter.plate", {{"FAM", quarter}});
        // Wells 0..3 carry both FAM and HEX, the layout the intro refuses in the wellWithTwoDyes
        // case.
        writeLayout(inst->family + "/double.plate", {{"FAM", range(0, 3)}, {"HEX", range(0, 3)}});
    }
    // Reads of every scan at 60, so the data pages open.
    void writeReads(int wells = 96) {
        // One colour, every well reading 10; `wells` sets how many wells each read has.
        Read r(1, std::vector<float>(size_t(wells), 10.0f));
        // Writes both turns of both plates at temperature 60, each with its Wells and Colors
        // entries, into the run directory's caldata.
        writeCalData(inst->calData(),
                     {{"empty0:60:PR", r}, {"empty180:60:PR", r}, {"dye0:60:PR", r}, {"dye180:60:PR", r}});
    }
    // Returns a new sheet whose context callbacks count into `inst`, so ends, inits and serverUp
    // can be checked after the sheet is gone.
    std::unique_ptr<CDyeCalWizard> wizard() {
        auto w = std::make_unique<CDyeCalWizard>("Lumetra Monitor Dye Calibration", inst->context());
        // The options are copied when the sheet is made, so a MachType set on `inst->options`
        // beforehand decides how this sheet behaves.
        w->options = inst->options;
        // Called after the options are assigned.
        w->InitPageTexts();
        w->resize(600, 500);
        return w;
    }
    // The active page's place in the full list (0 intro ... 5 done).
    static int at(CDyeCalWizard& w) {
        // Checking `p` first keeps a null active page from matching a null intro (a sheet without
        // an intro) and counting as page 0.
        WizardPage* p = w.GetActivePage();
        if (p && p == w.intro()) return 0;
        // Pages 1 and 3 come from daq(), pages 2 and 4 from data().
        for (int i : {1, 3})
            if (p == w.daq(i)) return i;
        for (int i : {2, 4})
            if (p == w.data(i)) return i;
        if (p == w.done()) return 5;
        // Any page not in the list, or none, gives -1.
        return -1;
    }
    // Plate and dye are set as edit text and the layout as the current text; an empty string
    // leaves the box blank, which the nothingChosen case relies on.
    static void choose(CDyeCalWizard& w, const std::string& plate, const std::string& layout, const std::string& dye) {
        w.intro()->plateBox()->setEditText(QString::fromStdString(plate));
        w.intro()->layoutBox()->setCurrentText(QString::fromStdString(layout));
        w.intro()->dyeBox()->setEditText(QString::fromStdString(dye));
    }
    // Every question the fake UI has been asked since the test began; callers record the count
    // beforehand and keep only the later ones.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions()) out.push_back(q.text);
        return out;
    }
    std::unique_ptr<Installation> inst;
};

// The shared end of the message for a plate type with a forbidden character, used by the
// plateTypeWithUnderscore and allProblems cases.
constexpr const char* kForbiddenTail =
    "          \\ / : * ? \" < > | _\n"
    "     Please choose a name that doesn't use any\n"
    "     of these characters.\n";

// One run through PageFlow; the defaults describe a Lumetra2 unit with plate KV White, layout FULL
// and dye FAM, for which every page is shown in both directions.
struct FlowCase {
    const char* name = "";
    std::string machType = "Lumetra2";
    std::string plate = "KV White", layout = "FULL", dye = "FAM";
    bool existing = false;         // a calibration FAM_KV White exists
    int proceed = kvui::IDYES;     // the answer to "Proceed?"
    std::vector<int> forward;      // pages shown pressing Next from the first
    std::vector<int> back;         // then pressing Back
    std::string problem;           // the intro's message, when refused
    // Checked against the intro's dye box, LayoutSetsDyes(), daq(3)->twoPass and the sheet's
    // dyeName.
    bool dyeEnabled = true, layoutSetsDyes = false, twoPassDye = false;
    std::string dyeName = "FAM";
};

// A case with every default except its name.
FlowCase named(const char* name) {
    FlowCase c;
    c.name = name;
    return c;
}

std::vector<FlowCase> flowCases() {
    std::vector<FlowCase> cases;
    FlowCase full = named("full");
    full.forward = {0, 1, 2, 3, 4, 5};
    full.back = {5, 4, 3, 2, 1, 0};
    cases.push_back(full);

    // 48 filled wells facing 48 empty ones after the turn: one plate, read
    // twice.
    FlowCase half = named("mirroredHalf");
    // Next from the intro goes to page 3, then to 2, 4 and 5, so page 1 is never shown, and Back
    // runs the same pages in reverse.
    half.layout = "half.plate";
    half.forward = {0, 3, 2, 4, 5};
    half.back = {5, 4, 2, 3, 0};
    half.twoPassDye = true;
    cases.push_back(half);

    // Same page order as the mirrored half, but twoPassDye stays false for the first-and-last-row
    // layout.
    FlowCase quarter = named("oneplateNotMirrored");
    quarter.layout = "quarter.plate";
    quarter.forward = {0, 3, 2, 4, 5};
    quarter.back = {5, 4, 2, 3, 0};
    cases.push_back(quarter);

    FlowCase pair = named("twoDyes");
    pair.layout = "pair.plate";
    // With a blank dye, the layout fills the dye name and the dye box is disabled.
    pair.dye = "";
    pair.forward = {0, 1, 2, 3, 4, 5};
    pair.back = {5, 4, 3, 2, 1, 0};
    pair.dyeEnabled = false;
    pair.layoutSetsDyes = true;
    pair.dyeName = "pair.plate";
    cases.push_back(pair);

    FlowCase twice = named("wellWithTwoDyes");
    twice.layout = "double.plate";
    // Refused: Next leaves the intro in place, so the forward walk stops at page 0 after one
    // message.
    twice.forward = {0};
    twice.problem = "Please correct the plate type, layout and dye name as follows:\n"
                    "   * The selected plate setup has at least\n"
                    "     one well with more than one dye.  Please\n"
                    "     use a plate setup where all wells are\n"
                    "     either empty or have only one dye.\n";
    cases.push_back(twice);

    FlowCase underscore = named("plateTypeWithUnderscore");
    underscore.plate = "Clear_96";
    underscore.forward = {0};
    underscore.problem = std::string("Please correct the plate type, layout and dye name as follows:\n"
                                     "   * The current plate type contains one of:\n") +
                         kForbiddenTail;
    cases.push_back(underscore);

    // Every problem in one message, in order.
    FlowCase all = named("allProblems");
    all.plate = "Clear_96";
    all.layout = "double.plate";
    all.dye = "";
    all.forward = {0};
    all.dyeName = "";
    all.problem = std::string("Please correct the plate type, layout and dye name as follows:\n"
                              "   * The current plate type contains one of:\n") +
                  kForbiddenTail +
                  "   * You need to supply a dye name.\n"
                  "   * The selected plate setup has at least\n"
                  "     one well with more than one dye.  Please\n"
                  "     use a plate setup where all wells are\n"
                  "     either empty or have only one dye.\n";
    cases.push_back(all);

    // All three boxes empty: only the plate type and the layout are asked for, not the dye.
    FlowCase blank = named("nothingChosen");
    blank.plate = "";
    blank.layout = "";
    blank.dye = "";
    blank.forward = {0};
    // Without a layout the dye box is off and the (empty) layout names the dye.
    blank.problem = "Please correct the plate type, layout and dye name as follows:\n"
                    "   * You need to supply a plate type.\n"
                    "   * You need to supply a layout.\n";
    blank.dyeEnabled = false;
    blank.layoutSetsDyes = true;
    blank.dyeName = "";
    cases.push_back(blank);

    // An existing calibration accepted: both acquisitions count as done.
    FlowCase reuse = named("existingAccepted");
    // No reads are written for this case; the two acquisitions count as done because of the saved
    // calibration alone.
    reuse.existing = true;
    reuse.forward = {0, 1, 2, 3, 4, 5};
    reuse.back = {5, 4, 3, 2, 1, 0};
    cases.push_back(reuse);

    FlowCase decline = named("existingDeclined");
    decline.existing = true;
    // Answering No keeps the intro, with the two messages checked at the end of PageFlow.
    decline.proceed = kvui::IDNO;
    decline.forward = {0};
    cases.push_back(decline);

    // The Lumetra unit: no intro, no Back from the empty-plate page.
    FlowCase lumetra = named("lumetra");
    lumetra.machType = "Lumetra";
    // The walk starts on page 1, and Back stops there because it leaves the page unchanged.
    lumetra.forward = {1, 2, 3, 4, 5};
    lumetra.back = {5, 4, 3, 2, 1};
    lumetra.twoPassDye = true;
    lumetra.dyeName = "norms";
    cases.push_back(lumetra);
    return cases;
}

}  // namespace

// All cases share one fixture, so each case rewrites its own files and removes the saved
// calibration at its end.
TEST_F(DyeCalWizardTest, PageFlow) {
    for (const FlowCase& c : flowCases()) {
        SCOPED_TRACE(c.name);
        // The answer is registered before the sheet exists, matched by the text's beginning.
        if (c.existing) fake.ui->answerMessage(c.proceed, "A calibration file exists*");
        inst->options.setString("MachType", c.machType.c_str());
        if (c.existing) {
            // A saved calibration named dye_plate in the unit's dye folder: 96 wells, one colour,
            // empty plate at 20 and dye plate at 2 at temperature 60, with notes the done page
            // must show.
            DyeCalibration old;
            old.setDye("FAM");
            old.setPlate("KV White");
            old.setSize(96, 1);
            old.setNotes("old notes");
            old.addReading(true, 60, false, LumMonConfig::CPR(96, {20.0f}));
            old.addReading(false, 60, false, LumMonConfig::CPR(96, {2.0f}));
            old.importReadings();
            ASSERT_EQ(old.saveFile((inst->dyes + "/FAM_KV White").c_str(), nullptr), 0);
            ::mkdir(inst->rip.c_str(), 0700);
            ::unlink(inst->calData().c_str());
        } else {
            writeReads();
        }
        // Counted before the sheet is made, so only this case's messages are compared.
        const size_t asked = fake.ui->questions().size();
        auto w = wizard();
        if (!c.existing) {
            // Marks both acquisitions as taken so Next passes pages 1 and 3; the existing cases
            // leave this to the reused calibration.
            w->Acquired(1, 1);
            w->Acquired(3, 1);
        }
        w->Start();
        if (w->intro()) {
            choose(*w, c.plate, c.layout, c.dye);
            EXPECT_EQ(w->intro()->dyeBox()->isEnabled(), c.dyeEnabled);
            EXPECT_EQ(w->LayoutSetsDyes(), c.layoutSetsDyes);
        }
        // Presses Next at most 8 times until page 5; a press that leaves the page unchanged ends
        // the walk without adding the page twice.
        std::vector<int> forward{at(*w)};
        for (int i = 0; i < 8 && at(*w) != 5; ++i) {
            w->PressNext();
            if (at(*w) == forward.back()) break;
            forward.push_back(at(*w));
        }
        EXPECT_EQ(forward, c.forward);
        const std::vector<std::string> all = messages();
        // Only the messages asked during this case.
        const std::vector<std::string> told(all.begin() + long(asked), all.end());
        if (!c.problem.empty()) {
            // A refusal gives exactly one message, the whole list of problems.
            EXPECT_EQ(told, std::vector<std::string>{c.problem});
            EXPECT_EQ(w->dyeName, c.dyeName);
        }
        if (c.proceed == kvui::IDNO) {
            EXPECT_EQ(told, (std::vector<std::string>{"A calibration file exists for FAM in plate type KV White.  Proceed?",
                                                      "Please change the dye or plate name."}));
        }
        if (!c.back.empty()) {
            EXPECT_EQ(w->dyeName, c.dyeName);
            EXPECT_EQ(w->daq(3)->twoPass, c.twoPassDye);
            std::vector<int> back{at(*w)};
            // Presses Back until a press leaves the page unchanged, capped at 8.
            for (int i = 0; i < 8; ++i) {
                w->PressBack();
                if (at(*w) == back.back()) break;
                back.push_back(at(*w));
            }
            EXPECT_EQ(back, c.back);
        }
        if (c.existing && c.proceed == kvui::IDYES) {
            // The reused file's notes are put into the done page's notes box.
            EXPECT_TRUE(w->done()->reused);
            w->GoToPage(5);
            EXPECT_EQ(w->done()->notesBox()->toPlainText().toStdString(), "old notes");
        }
        if (c.machType == "Lumetra") {
            // A Lumetra unit titles the sheet differently, offers no further dye, and shows the
            // 180 turn on the dye plate's data page only.
            EXPECT_EQ(w->title(), "Calibration Wizard");
            EXPECT_TRUE(w->done()->noMoreDyes);
            EXPECT_TRUE(w->data(4)->show180);
            EXPECT_FALSE(w->data(2)->show180);
        }
        // The sheet is destroyed before the calibration file is removed; destruction also deletes
        // the run directory, which the next case's writeReads makes again.
        w.reset();
        ::unlink((inst->dyes + "/FAM_KV White").c_str());
    }
}

// The buttons each page offers, and the headers the intro page sets.
TEST_F(DyeCalWizardTest, ButtonsAndHeaders) {
    writeReads();
    auto w = wizard();
    w->Start();
    // The intro offers Next alone.
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kNext);
    EXPECT_EQ(w->title(), "Dye Calibration Wizard");
    choose(*w, "KV Clear", "FULL", "VIC");
    w->PressNext();
    ASSERT_EQ(at(*w), 1);
    // Not acquired: Back alone; the Go of pass 1 only.
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack);
    // The Go of pass 1 is enabled and the Go of pass 2 is not.
    EXPECT_TRUE(w->daq(1)->control(21012)->isEnabled());
    EXPECT_FALSE(w->daq(1)->control(21013)->isEnabled());
    EXPECT_EQ(w->daq(1)->control<QLabel>(1386)->text().toStdString(),
              "Calibration wizard for VIC in plate type KV Clear.");
    EXPECT_EQ(w->data(2)->header, "Empty wells for VIC in plate type KV Clear.");
    EXPECT_EQ(w->data(4)->header, "Filled wells for VIC in plate type KV Clear.");
    EXPECT_EQ(w->done()->header, "Calibration wizard for VIC in plate type KV Clear.");
    // After an acquisition, going to page 1 again brings Next back.
    w->Acquired(1, 1);
    w->GoToPage(1);
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack | WizardSheet::kNext);
    w->GoToPage(5);
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack | WizardSheet::kFinish);
    // Cancel asks, and No keeps the sheet.
    fake.ui->answerMessage(kvui::IDNO, "Are you sure*");
    // Shown first, so isVisible() can tell whether Cancel closed the sheet.
    w->show();
    w->PressCancel();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(messages().back(), "Are you sure that you want to cancel calibration?");
}

// The intro page's lists: the standard dyes and plate types, those of the
// unit's calibration files, the family's layouts and "FULL", none twice.
TEST_F(DyeCalWizardTest, IntroLists) {
    // Files named dye_plate add their dye and plate; "noplate" has no separator and "trailing_"
    // has an empty plate, so neither adds anything, and the folder is skipped.
    for (const char* f : {"ROX_KV Clear", "FAM_Frosted", "LongDyeName_Plate", "noplate", "trailing_"})
        kvtest::writeFile(inst->dyes + "/" + f, "x");
    ::mkdir((inst->dyes + "/folder_skipped").c_str(), 0700);
    auto w = wizard();
    w->Start();
    auto items = [](QComboBox* b) {
        std::vector<std::string> out;
        for (int i = 0; i < b->count(); ++i) out.push_back(b->itemText(i).toStdString());
        return out;
    };
    // "LongDyeName" is cut to its first 8 letters, "LongDyeN"; FAM from FAM_Frosted is already
    // listed and not added again.
    EXPECT_EQ(items(w->intro()->dyeBox()),
              (std::vector<std::string>{"FAM", "TET", "VIC", "HEX", "TMR", "SBG1", "LongDyeN", "ROX"}));
    EXPECT_EQ(items(w->intro()->plateBox()), (std::vector<std::string>{"KV Clear", "KV White", "Frosted", "Plate"}));
    // The family's four .plate files, then FULL last.
    EXPECT_EQ(items(w->intro()->layoutBox()),
              (std::vector<std::string>{"double.plate", "half.plate", "pair.plate", "quarter.plate", "FULL"}));
    // Set-active again adds nothing twice.
    w->GoToPage(0);
    EXPECT_EQ(w->intro()->layoutBox()->count(), 5);
}

// Finish with "another dye": the calibration is saved with the notes, the
// sheet goes back to the intro with its texts cleared, the empty plate's
// reads kept and the dye plate's to be taken anew.
TEST_F(DyeCalWizardTest, AnotherDyeKeepsTheEmptyPlate) {
    // One colour in two wells: the empty plate reads 1 and 2, the dye plate 11 and 22.
    writeCalData(inst->calData(), {{"empty0:60:PR", {{1, 2}}}, {"dye0:60:PR", {{11, 22}}}});
    auto w = wizard();
    w->Start();
    choose(*w, "KV Clear", "FULL", "TET");
    w->Acquired(1, 1);
    w->Acquired(3, 1);
    // Five presses take the intro through pages 1 to 4 to the done page.
    for (int i = 0; i < 5; ++i) w->PressNext();
    ASSERT_EQ(at(*w), 5);
    w->done()->notesBox()->setPlainText("first dye");
    fake.ui->answerMessage(kvui::IDYES, "Do you want to calibrate another dye?");
    const size_t asked = fake.ui->questions().size();
    w->PressFinish();
    const std::vector<std::string> all = messages();
    const std::vector<std::string> told(all.begin() + long(asked), all.end());
    // Saved, asked, then told how to reuse the empty-plate scans.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Dye TET has been calibrated in plate type KV Clear.",
                        "Do you want to calibrate another dye?",
                        "If you want to reuse the empty plate scans from\n"
                        "the calibration just completed, click \"Next\"\n"
                        "at the empty plate scan page instead of clicking\n"
                        "the \"Go\" button."}));
    DyeCalibration cal;
    // Two dye values in two wells, not fewer: stored as read.
    EXPECT_EQ(readingsOf(inst->dyes + "/TET_KV Clear", &cal)["dye0:60:PR"], (Read{{11, 22}}));
    EXPECT_EQ(cal.getNotes(), "first dye");
    EXPECT_EQ(at(*w), 0);
    // The empty plate's acquisition is kept, the dye plate's is cleared.
    EXPECT_TRUE(w->Acquired(1));
    EXPECT_FALSE(w->Acquired(3));
    EXPECT_EQ(w->intro()->plateBox()->currentText().toStdString(), "");
    EXPECT_EQ(w->intro()->dyeBox()->currentText().toStdString(), "");
    // The next dye: Next straight past the empty plate.
    choose(*w, "KV Clear", "FULL", "HEX");
    w->PressNext();
    ASSERT_EQ(at(*w), 1);
    // Page 1 already counts as acquired, so Next is offered at once.
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack | WizardSheet::kNext);
    // Two presses: past the empty plate's data page to page 3.
    w->PressNext();
    w->PressNext();
    ASSERT_EQ(at(*w), 3);
    // The new dye is not yet acquired, so page 3 offers only Back.
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack);
}

// Destruction: the run directory goes, monitoring restarts; a restart that
// fails is told.
TEST_F(DyeCalWizardTest, MonitoringAroundTheSheet) {
    writeReads();
    // The restart will fail, so the sheet's destruction must report it.
    inst->initOk = false;
    {
        auto w = wizard();
        // Making the sheet stops monitoring once and starts nothing.
        EXPECT_EQ(inst->ends, 1);
        EXPECT_EQ(inst->inits, 0);
    }
    // Destruction tries the restart once and removes the run directory.
    EXPECT_EQ(inst->inits, 1);
    EXPECT_FALSE(exists(inst->rip));
    EXPECT_EQ(messages().back(), "Unfortunately, status monitoring could not be restarted.");
}

// The data page: the statistics line in both forms, a ratio over a zero
// channel, the baseline, and the chart.
TEST_F(DyeCalWizardTest, DataPageStatisticsAndChart) {
    // Empty plate: channel 1 reads 1..4, channel 2 nothing. Dye plate:
    // channel 1 11..14 over the empty plate's 1..4 gives 10 in every well.
    writeCalData(inst->calData(), {{"empty0:60:PR", {{1, 2, 3, 4}, {0, 0, 0, 0}}},
                                   {"dye0:60:PR", {{11, 13, 15, 17}, {5, 5, 5, 5}}}});
    auto w = wizard();
    w->show();
    w->Start();
    choose(*w, "KV Clear", "FULL", "FAM");
    w->Acquired(1, 1);
    w->Acquired(3, 1);
    w->PressNext();
    w->PressNext();
    ASSERT_EQ(at(*w), 2);
    CDyeCalData* page = w->data(2);
    auto stats = [&page] { return page->control<QLabel>(1376)->text().toStdString(); };
    // Two channels plus their ratio, one temperature and one turn, taken from the read names.
    EXPECT_EQ(page->channels, (std::vector<std::string>{"1", "2", "1/2"}));
    EXPECT_EQ(page->temperatures, (std::vector<std::string>{"60"}));
    EXPECT_EQ(page->orientations, (std::vector<std::string>{"0"}));
    // The baseline check box stays hidden on the empty plate's page.
    EXPECT_FALSE(page->control(1375)->isVisibleTo(page));
    // (1 + 2 + 3 + 4) / 4 = 2.5, 4 / 1 = 4.
    EXPECT_EQ(stats(), "AVG=  2.500  MAX=  4.000  MIN=  1.000  MAX/MIN=  4.000");
    // A step of -1 moves forward in the list, from "1" to "2": all zeros, with MAX/MIN blanked and
    // the shorter spacing.
    page->Spin(1368, -1);
    EXPECT_EQ(stats(), "AVG=  0.000 MAX=  0.000 MIN=  0.000 MAX/MIN=_______");
    // Forward again, to "1/2".
    page->Spin(1368, -1);
    // Over a channel that is not above 0 a ratio plots 10.0.
    EXPECT_EQ(page->plotted(0), 10.0);
    EXPECT_EQ(stats(), "AVG= 10.000  MAX= 10.000  MIN= 10.000  MAX/MIN=  1.000");
    // Two steps of +1 go back from "1/2" to "1".
    page->Spin(1368, 1);
    page->Spin(1368, 1);
    EXPECT_EQ(page->channels[size_t(page->channelIndex)], "1");
    QImage picture;
    kvui::testing::grabPng(w.get(), "emptyWells", &picture);
    // With the first channel shown, more than 100 pure-green pixels are drawn.
    EXPECT_GT(kvui::testing::countColour(picture, QColor(0, 255, 0)), 100);

    // Past page 3 to the dye plate's data page.
    w->PressNext();
    w->PressNext();
    ASSERT_EQ(at(*w), 4);
    page = w->data(4);
    // Baselined: 11 - 1, 13 - 2, 15 - 3, 17 - 4 = 10, 11, 12, 13.
    EXPECT_TRUE(page->control(1375)->isVisibleTo(page));
    // (10 + 11 + 12 + 13) / 4 = 11.5 and 13 / 10 = 1.3.
    EXPECT_EQ(stats(), "AVG= 11.500  MAX= 13.000  MIN= 10.000  MAX/MIN=  1.300");
    kvui::testing::grabPng(w.get(), "filledWells");
    // Raw: 11, 13, 15, 17 (17 / 11 = 1.545).
    static_cast<QCheckBox*>(page->control(1375))->setChecked(false);
    // Called directly after the box is unchecked, so the line is recomputed from the raw values:
    // (11 + 13 + 15 + 17) / 4 = 14.
    page->OnBaselined();
    EXPECT_EQ(stats(), "AVG= 14.000  MAX= 17.000  MIN= 11.000  MAX/MIN=  1.545");
}

// No data: the chart says so, and draws no bar.
TEST_F(DyeCalWizardTest, ChartWithoutData) {
    // The page is drawn without Start and without any reads.
    auto w = wizard();
    CDyeCalData* page = w->data(2);
    QImage image(300, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    page->DrawPlot(painter, image.rect());
    painter.end();
    kvui::testing::savePng(image, "noData");
    EXPECT_EQ(kvui::testing::countColour(image, QColor(0, 255, 0)), 0);
    EXPECT_GT(kvui::testing::countColour(image, QColor(255, 255, 255), 60), 10);
    // More than 50000 of the 300 x 200 = 60000 pixels are pure blue.
    EXPECT_GT(kvui::testing::countColour(image, QColor(0, 0, 255)), 50000);
}

// Pictures of every page (the intro, both acquisitions, the done page).
TEST_F(DyeCalWizardTest, Pictures) {
    // Reads of 12 wells instead of 96.
    writeReads(12);
    auto w = wizard();
    w->show();
    w->Start();
    kvui::testing::grabPng(w.get(), "intro");
    choose(*w, "KV Clear", "FULL", "FAM");
    w->PressNext();
    kvui::testing::grabPng(w.get(), "emptyPlate");
    w->Acquired(1, 1);
    w->Acquired(3, 1);
    w->GoToPage(3);
    kvui::testing::grabPng(w.get(), "dyePlate");
    w->GoToPage(5);
    kvui::testing::grabPng(w.get(), "done");
    // A second sheet for a Lumetra unit, made after the option change so it picks it up.
    inst->options.setString("MachType", "Lumetra");
    auto l = wizard();
    l->show();
    l->Start();
    EXPECT_EQ(at(*l), 1);
    // On a Lumetra unit the empty-plate page opens with no buttons.
    EXPECT_EQ(l->wizardButtons(), 0);
    kvui::testing::grabPng(l.get(), "lumetraEmptyPlate");
}

// The entry of the main frame's command: the sheet runs modally on the
// intro page with the unit's options, and is gone afterwards; without an
// instrument nothing opens.
TEST_F(DyeCalWizardTest, EntryFunction) {
    std::string title;
    int page = -2;
    // The fake UI rejects the modal sheet and first inspects it while it is open.
    fake.ui->answerDialog(kvui::DialogRejected, [&](void* d) {
        auto* w = dynamic_cast<CDyeCalWizard*>(static_cast<QDialog*>(d));
        ASSERT_NE(w, nullptr);
        title = w->title();
        page = at(*w);
    });
    EXPECT_EQ(RunDyeCalibrationWizard(nullptr, inst->context()), kvui::DialogRejected);
    EXPECT_EQ(title, "Dye Calibration Wizard");
    EXPECT_EQ(page, 0);
    // Monitoring was stopped once before the sheet opened and restarted once after it closed.
    EXPECT_EQ(inst->ends, 1);
    EXPECT_EQ(inst->inits, 1);

    DyeCalContext none = inst->context();
    // Without a run directory nothing opens and monitoring is not stopped again.
    none.ripPath.clear();
    EXPECT_EQ(RunDyeCalibrationWizard(nullptr, none), kvui::DialogRejected);
    EXPECT_EQ(inst->ends, 1);
}
