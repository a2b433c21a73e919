/*
 * Tests the dialog that exports a run's readings to CSV: how its plate splits wells into dye
 * sections, its dye grid, its refusals and failures, and the row and column layout of the file it
 * writes. The fixture renders offscreen, registers the controls, and points KV_APP_DIR and
 * XDG_DATA_HOME at the test folder, so the recently-used list is written there; TearDown restores
 * the earlier XDG_DATA_HOME. Each test fills the slot's run with load, sets the colour count and
 * preferences, and only then calls open, because the plate calls are recorded while the dialog
 * initialises. exportTo answers the next save question with a path in the test folder, presses OK
 * and reads the file back.
 */
#include "gui/results/DialogExportData.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/QuantDye.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/OptionMap.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/app/SlotTable.h"
#include "gui/app/tests/RecordingViews.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// One call on the export plate, recorded by the observer that open installs; sectionColour and the
// tests read its arguments by position.
struct Call {
    int id;
    kvctl::Args args;
};

// Dispatch ids of the plate members the tests watch.
constexpr int kWellSectionColor = 32;
constexpr int kSingleWellSections = 33;
constexpr int kWellHighlight = 34;

// Splits only at CRLF, and text after the last CRLF is dropped: "a\r\nb\r\n" gives {"a","b"},
// while "a\r\nb" gives {"a"}. Empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(text.substr(from, at - from));
    return out;
}

// Empty fields in the middle are kept, but a trailing comma adds no empty last field: "x,,y,"
// gives {"x","","y"}.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, ',');) out.push_back(f);
    return out;
}

class ExportDataTest : public kvui::testing::OffscreenTest {
protected:
    // A failed control registration stops SetUp through ASSERT, before any dialog is built. The
    // earlier XDG_DATA_HOME is saved here so that TearDown can put it back.
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        theSlotTable().reset();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        if (const char* v = std::getenv("XDG_DATA_HOME")) savedXdg_ = v;
        setenv("XDG_DATA_HOME", dir().c_str(), 1);
    }
    // The dialog is destroyed first, while the slot still holds its run. quantView and the
    // analysis set are cleared because they can point at objects owned by the run or by a finished
    // test.
    void TearDown() override {
        dialog.reset();
        curSlot().quantView = nullptr;
        curSlot().currentAnalysisSet = nullptr;
        curSlot().run.release();
        theSlotTable().reset();
        unsetenv("KV_APP_DIR");
        if (savedXdg_) setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        OffscreenTest::TearDown();
    }

    // A run of the given set-up in the slot, its analysis set "All" current.
    void load(const kvrunkit::SyntheticRunSpec& setup,
              const std::function<void(CProtocol&)>& editProtocol = {}) {
        // release followed by newRun makes each load start from an empty run;
        // SectionsByPreferenceAndColourCount calls load once per case. The protocol edit runs
        // after the fill but before rebuild, so the rebuild and the reanalysis use the edited
        // steps.
        CoreInterface& run = curSlot().run;
        run.release();
        run.newRun();
        kvrunkit::SyntheticRun(setup).fill(*run.getRun());
        if (editProtocol) editProtocol(run.getRun()->getConfig().protocol());
        run.getRun()->rebuild();
        ASSERT_EQ(run.getRun()->reanalyze(), 0);
        curSlot().currentAnalysisSet = run.getRun()->findAnalSet("All");
        ASSERT_NE(curSlot().currentAnalysisSet, nullptr);
    }
    // Writes the colour count into the machine info; the tests use 0 for a run with no colour
    // count.
    void setColours(int n) {
        OptionMap info;
        curSlot().run.getMachInfo(info);
        info.setValue("inst.ncolors", std::to_string(n));
        curSlot().run.setMachInfo(info);
    }
    // Replaces any earlier dialog. The observer is attached before InitDialog so that the plate
    // calls made while initialising are recorded. plateCalls is never cleared here, so callers
    // clear it when they need only the calls of one open.
    void open() {
        dialog = std::make_unique<DialogExportData>();
        dialog->m_exportPlate.observer = [this](int id, kvctl::InvokeKind, const kvctl::Args& a) {
            plateCalls.push_back({id, a});
        };
        dialog->InitDialog();
        dialog->OnShowWindow();
    }
    QAbstractButton* button(int id) { return kvui::findControl<QAbstractButton>(dialog.get(), id); }
    // Clicks each row whose name matches; a name with no row is skipped.
    void selectDyes(std::initializer_list<const char*> names) {
        for (const char* n : names)
            for (size_t r = 0; r < dialog->DyeRows().size(); ++r)
                if (dialog->DyeRows()[r].name == n) dialog->OnGridClick(int(r));
    }
    // Only turns wells on; no call here clears a selection.
    void selectWells(std::initializer_list<int> wells) {
        for (int w : wells) dialog->m_exportPlate.Setselection(w, true);
    }
    // Exports into `name` in the test folder: the file's text.
    std::string exportTo(const std::string& name) {
        fake.ui->answerFile(dir() + "/" + name);
        dialog->OnOK();
        return kvtest::readFile(dir() + "/" + name);
    }
    // The last recorded colour for the well and section wins. The 0xFFFFFFFF default keeps a
    // section that was never coloured apart from one coloured white (0xFFFFFF).
    uint32_t sectionColour(int well, int section) {
        uint32_t colour = 0xFFFFFFFFu;
        for (const Call& c : plateCalls)
            if (c.id == kWellSectionColor && c.args[0].i == well && c.args[1].i == section)
                colour = uint32_t(c.args[2].i);
        return colour;
    }
    // Only message questions are returned, oldest first; messages().back() is the newest.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    // Counts save questions, which is the number of times the file dialog was shown.
    size_t fileQuestions() {
        size_t n = 0;
        for (const kvui::Question& q : fake.ui->questions()) n += q.kind == kvui::QuestionKind::Save;
        return n;
    }

    std::unique_ptr<DialogExportData> dialog;
    std::vector<Call> plateCalls;
    std::optional<std::string> savedXdg_;
};

// Dyes A and B on 2 x 3 wells: well 0 only B, well 1 only A, well 2
// neither, the others both.
kvrunkit::SyntheticRunSpec twoDyes() {
    // B is declared before A, so the order of declaration differs from the name order shown in the
    // dialog's dye grid.
    kvrunkit::SyntheticRunSpec setup;
    setup.rows = 2;
    setup.columns = 3;
    setup.cycles = 5;
    setup.dyes = {{"B", {0.0, 1.0}}, {"A", {1.0, 0.0}}};
    setup.uses = [](int32_t well, size_t dye) {
        if (well == 0) return dye == 0;
        if (well == 1) return dye == 1;
        return well != 2;
    };
    return setup;
}

TEST_F(ExportDataTest, SectionsByPreferenceAndColourCount) {
    const uint32_t white = 0xFFFFFF, sample = GetContentCOlor1(DyeWell::Sample);
    struct Case {
        const char* fixed;
        int colours;
        int sections;
        int onlyB, onlyA, bothA, bothB;  // sections of well 0 (B), well 1 (A), well 3 (A and B)
    };
    const Case cases[] = {
        // Not fixed: the slot is the dye's index (A 0, B 1), section (slot + 1) mod 2.
        {"FALSE", 4, 2, 0, 1, 1, 0},
        // Fixed with four colours: the slot counts the dyes found, section (slot + 3) mod 4.
        {"TRUE", 4, 4, 3, 3, 3, 0},
        // Fixed with two colours: a well of B alone shows it in section 1.
        {"TRUE", 2, 2, 1, 1, 1, 0},
        // Fixed on a run that has no colour count: the plate's two dyes.
        {"TRUE", 0, 2, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // Labels a failure with the preference and the colour count of its case.
        SCOPED_TRACE(std::string(c.fixed) + " " + std::to_string(c.colours));
        load(twoDyes());
        setColours(c.colours);
        theSlotTable().preferences.setValue(kPrefFixedWellSections, c.fixed);
        // Cleared before open so that only this case's dialog is counted, not the previous
        // iteration's.
        plateCalls.clear();
        open();
        EXPECT_EQ(dialog->SectionCount(), c.sections);
        EXPECT_EQ(sectionColour(0, c.onlyB), sample);
        EXPECT_EQ(sectionColour(1, c.onlyA), sample);
        EXPECT_EQ(sectionColour(3, c.bothA), sample);
        EXPECT_EQ(sectionColour(3, c.bothB), sample);
        for (int s = 0; s < c.sections; ++s) {
            if (s != c.onlyB) {
                EXPECT_EQ(sectionColour(0, s), white) << s;
            }
            EXPECT_EQ(sectionColour(2, s), white) << s;
        }
        // The empty well: one section, not selectable; the others selectable.
        std::vector<int> single;
        for (const Call& call : plateCalls)
            if (call.id == kSingleWellSections) single.push_back(call.args[0].i * 10 + call.args[1].i);
        EXPECT_EQ(single, std::vector<int>{21});
        // Well 2 uses neither dye, so it is the only well that cannot be selected.
        for (int w = 0; w < 6; ++w) EXPECT_EQ(dialog->m_exportPlate.Getselectable(w), w != 2) << w;
        EXPECT_EQ(dialog->m_plateWellCount, 6);
        EXPECT_EQ(dialog->m_plateDyeCount, 2);
    }
}

TEST_F(ExportDataTest, DyeGridClicksAndHover) {
    load(twoDyes());
    open();
    ASSERT_EQ(dialog->DyeRows().size(), 2u);
    EXPECT_EQ(dialog->DyeRows()[0].name, "A");  // sorted by name
    EXPECT_EQ(dialog->m_dyeGrid->GetItemText(1, 0), "B");
    EXPECT_TRUE(button(DialogExportData::IDC_SORT_ROWS)->isChecked());
    EXPECT_TRUE(button(DialogExportData::IDC_INTERLEAVE)->isChecked());
    EXPECT_FALSE(button(DialogExportData::IDC_SORT_COLUMNS)->isChecked());

    dialog->OnGridClick(1);
    // Row 5 is past the two dye rows, so the click changes no selection.
    dialog->OnGridClick(5);  // outside the rows: nothing
    EXPECT_TRUE(dialog->DyeRows()[1].selected);
    EXPECT_FALSE(dialog->DyeRows()[0].selected);
    // The selected row is drawn white on blue, the unselected row on white.
    EXPECT_EQ(dialog->m_dyeGrid->GetItemBkColour(1, 0), QColor(0, 0, 200));
    EXPECT_EQ(dialog->m_dyeGrid->GetItemFgColour(1, 0), QColor(Qt::white));
    EXPECT_EQ(dialog->m_dyeGrid->GetItemBkColour(0, 0), QColor(Qt::white));

    // Showing again with the same dyes keeps the selection.
    dialog->OnShowWindow();
    EXPECT_TRUE(dialog->DyeRows()[1].selected);

    // Hovering B (row 1) highlights its section in wells 0, 3, 4, 5 (not fixed: section 0).
    plateCalls.clear();
    dialog->OnGridHover(1);
    std::vector<int> lit;
    for (const Call& c : plateCalls)
        if (c.id == kWellHighlight) lit.push_back(c.args[0].i * 10 + c.args[1].i);
    EXPECT_EQ(lit, (std::vector<int>{0, 30, 40, 50}));

    selectWells({0, 3});
    dialog->show();
    EXPECT_TRUE(dialog->DyeRows()[1].selected);  // shown again: kept
    // Renders the shown dialog to an image, so drawing it is exercised offscreen.
    kvui::testing::grabPng(dialog.get());
}

TEST_F(ExportDataTest, RefusalsAndFailures) {
    {
        SCOPED_TRACE("no run, no analysis set: the dialog closes");
        // With an empty slot the export entry point returns -1 and posts one message.
        EXPECT_EQ(ExportDataToCsv(), -1);
        EXPECT_EQ(messages(), std::vector<std::string>{"No data file is loaded so no data can be exported to CSV."});
        open();
        EXPECT_EQ(dialog->result(), kvui::DialogRejected);
        load(twoDyes());
        curSlot().currentAnalysisSet = nullptr;
        open();
        EXPECT_EQ(messages().back(), "There is no wellset to load.");
        // The message at index 1 comes from the first open, which had no run; index 0 comes from
        // ExportDataToCsv.
        EXPECT_EQ(messages().at(1), "There is no data file loaded.");
    }
    load(twoDyes());
    open();
    {
        SCOPED_TRACE("no dye: the file dialog never opens");
        // A well but no dye: OK refuses before any file dialog.
        selectWells({0});
        dialog->OnOK();
        EXPECT_EQ(messages().back(), "No data is selected to be dumped.");
        EXPECT_EQ(fileQuestions(), 0u);
    }
    {
        SCOPED_TRACE("no well");
        // Clears well 0 from the step above, so the no-well check is reached even though a dye is
        // now chosen.
        dialog->m_exportPlate.Setselection(0, false);
        selectDyes({"A"});
        dialog->OnOK();
        EXPECT_EQ(messages().back(), "No wells are selected.");
        EXPECT_EQ(fileQuestions(), 0u);
    }
    selectWells({1});
    {
        SCOPED_TRACE("a cancelled save dialog keeps the dialog open and writes nothing");
        // The next save question is answered as cancelled.
        fake.ui->cancelFile();
        dialog->OnOK();
        ASSERT_EQ(fileQuestions(), 1u);
        const kvui::Question q = fake.ui->questions().back();
        EXPECT_EQ(q.title, "Please choose an output CSV file name...");
        EXPECT_NE(q.details.find("filter=CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||"), std::string::npos)
            << q.details;
        EXPECT_NE(dialog->result(), kvui::DialogAccepted);
    }
    {
        SCOPED_TRACE("an unwritable path: the message, the dialog stays");
        const size_t before = messages().size();
        // The "missing" folder does not exist in the test folder, so writing the file fails.
        fake.ui->answerFile(dir() + "/missing/out.csv");
        dialog->OnOK();
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back(),
                  "Dumping the data to \"" + dir() + "/missing/out.csv\" failed for an unknown reason.");
        EXPECT_NE(dialog->result(), kvui::DialogAccepted);
    }
    {
        SCOPED_TRACE("a success closes the dialog and is listed as recently used");
        const std::string text = exportTo("done.csv");
        EXPECT_EQ(text.substr(0, 10), "Filename: ");
        EXPECT_EQ(dialog->result(), kvui::DialogAccepted);
        // Found under the test folder because SetUp pointed XDG_DATA_HOME there.
        const std::string recent = kvtest::readFile(dir() + "/recently-used.xbel");
        EXPECT_NE(recent.find("href=\"file://" + dir() + "/done.csv\""), std::string::npos) << recent;
        EXPECT_NE(recent.find("<mime:mime-type type=\"text/csv\"/>"), std::string::npos) << recent;
    }
}

TEST_F(ExportDataTest, OrderAndInterleaving) {
    kvrunkit::SyntheticRunSpec setup;
    setup.rows = 2;
    setup.columns = 3;
    setup.cycles = 3;
    // Three dyes on three colours, each dye seen in one colour only.
    setup.colours = 3;
    setup.dyes = {{"C3", {0, 0, 1}}, {"A1", {1, 0, 0}}, {"B2", {0, 1, 0}}};
    load(setup);
    open();
    // On a 2 x 3 plate, wells 0, 1 and 3 are named A1, A2 and B1.
    selectWells({0, 1, 3});  // A1, A2, B1
    selectDyes({"A1", "B2", "C3"});
    button(DialogExportData::IDC_INTERLEAVE)->setChecked(false);
    EXPECT_EQ(lines(exportTo("rows.csv")).at(4), "Step,Cycle,Temp.,A1,A2,B1,");

    open();
    selectWells({0, 1, 3});
    // The dyes are picked in a different order from the first export, yet the checks below expect
    // name order.
    selectDyes({"C3", "A1", "B2"});
    button(DialogExportData::IDC_SORT_COLUMNS)->setChecked(true);  // interleaved, column by column
    const std::vector<std::string> rows = lines(exportTo("columns.csv"));
    EXPECT_EQ(rows.at(4), "Step,Cycle,Dye,Temp.,A1,B1,A2,");
    // Three rows per read, the dyes in name order.
    for (int read = 0; read < 3; ++read)
        for (int d = 0; d < 3; ++d) {
            // Data rows start at index 5, three per read: read 1 and dye B2 are at index 5 + 3 + 1
            // = 9. Joining the first three fields with commas rebuilds the text, for example "3,
            // 2, B2".
            const std::vector<std::string> f = fields(rows.at(size_t(5 + read * 3 + d)));
            ASSERT_GE(f.size(), 3u);
            EXPECT_EQ(f[0] + "," + f[1] + "," + f[2],
                      "3, " + std::to_string(read + 1) + ", " + std::string(d == 0 ? "A1" : d == 1 ? "B2" : "C3"));
        }
}

TEST_F(ExportDataTest, ReadsBeforeTheThresholdAreLeftOutWithTheQuantitationWindow) {
    kvrunkit::SyntheticRunSpec setup;
    setup.rows = 1;
    setup.columns = 2;
    setup.cycles = 30;
    setup.colours = 1;
    setup.dyes = {{"FAM", {1.0}}};
    load(setup);
    // Trimming is turned on with a window of two cycles, and A1's valid Ct of 25.3 gives a cut-off
    // at read 23.3.
    Quantitation* q = curSlot().currentAnalysisSet->getQuantitation(2);
    ASSERT_NE(q, nullptr);
    q->getPrefs().setTrimPreAmpData(true);
    q->getPrefs().setTrimCycles(2.0f);
    q->getDye("FAM")->setCt(0, ResultValue(true, 25.3));  // A1: reads 1 to 23 left out (25.3 - 2 = 23.3)
    q->getDye("FAM")->setCt(1, ResultValue(false, 25.3));  // A2: not valid, not trimmed
    kvshelltest::ViewLog log;
    kvshelltest::ViewBehaviour behaviour;
    kvshelltest::FakeResultView quant("quant", log, behaviour);

    // Empty fields of A1 and A2 in the 30 rows of the step.
    auto emptyFields = [&](const std::string& name) {
        open();
        selectWells({0, 1});
        selectDyes({"FAM"});
        button(DialogExportData::IDC_INTERLEAVE)->setChecked(false);
        const std::vector<std::string> rows = lines(exportTo(name));
        int a1 = 0, a2 = 0, count = 0;
        for (const std::string& r : rows) {
            if (r.rfind("3, ", 0) != 0) continue;
            const std::vector<std::string> f = fields(r);
            if (f.size() < 5) continue;
            ++count;
            a1 += f[3] == " ";  // the temperature field ends with ", "
            a2 += f[4].empty();
        }
        EXPECT_EQ(count, 30);
        return std::pair{a1, a2};
    };
    // With no quantitation view in the slot, no reads are left out, even though trimming is on.
    EXPECT_EQ(emptyFields("without.csv"), (std::pair{0, 0}));
    curSlot().quantView = &quant;
    // With a view in place, A1 loses reads 1 to 23, while A2 keeps every read because its Ct is
    // not valid.
    EXPECT_EQ(emptyFields("with.csv"), (std::pair{23, 0}));
}

TEST_F(ExportDataTest, APlateReadStepPastTheRunDataHasNoTrimEntries) {
    // Reads at step 3; a second plate-read step at index 3 has none, so the
    // table holds steps 0 to 2 only.
    kvrunkit::SyntheticRunSpec setup;
    setup.rows = 1;
    setup.columns = 2;
    setup.cycles = 3;
    setup.colours = 1;
    setup.dyes = {{"FAM", {1.0}}};
    // The steps are changed before rebuild, so the run is analysed with two plate-read steps.
    load(setup, [](CProtocol& p) {
        kvtest::setSteps(p, {LumMonConfig::CStep::kTemperature, LumMonConfig::CStep::kTemperature,
                             LumMonConfig::CStep::kPlateRead, LumMonConfig::CStep::kPlateRead});
    });
    ASSERT_EQ(curSlot().run.getRun()->getRunData().getReadCount(), 3);
    Quantitation* late = curSlot().currentAnalysisSet->getQuantitation(3);
    ASSERT_NE(late, nullptr);
    // Trimming is turned on for the step that has no reads, so the export has to build its trim
    // table without an entry for that step.
    late->getPrefs().setTrimPreAmpData(true);
    kvshelltest::ViewLog log;
    kvshelltest::ViewBehaviour behaviour;
    kvshelltest::FakeResultView quant("quant", log, behaviour);
    curSlot().quantView = &quant;
    open();
    selectWells({0});
    selectDyes({"FAM"});
    // Interleaving is checked by default, so the header contains the Dye column.
    EXPECT_NE(exportTo("late.csv").find("Step,Cycle,Dye,Temp.,A1,"), std::string::npos);
    EXPECT_EQ(dialog->result(), kvui::DialogAccepted);
}

}  // namespace
