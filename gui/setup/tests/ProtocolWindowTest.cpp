// The protocol window on the slot's run: insertion rules, the editors' Apply
// checks, changing and deleting steps, OK and Cancel, the mode and tree
// texts and the graph, and the window reached through the shell's view
// switch. Messages are answered by the fake seams; the run-control events
// are recorded.
#include "core/CProtocol.h"
#include "core/OptionMap.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/CFrmProtWindow.h"
#include "gui/setup/DialogProtGoto.h"
#include "gui/setup/DialogProtGrad.h"
#include "gui/setup/DialogProtMC.h"
#include "gui/setup/DialogProtMain.h"
#include "gui/setup/DialogProtModes.h"
#include "gui/setup/DialogProtSteps.h"
#include "gui/setup/DialogProtTemp.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/setup/tests/GraphCallLog.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string protocolText(const std::string& steps, const std::string& tail = "V 20\r\n")
{
    return "zvk Protocol File v3\r\n" + steps + tail;
}

std::string repeat(const std::string& line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

// Fixture for every test below. SetUp clears the slot table and registers empty view pages before
// any window exists. It also routes each run-control event code sent to panel 0 into `events`, so
// a test can see whether OK or Cancel left the screen. TearDown undoes this in reverse order: it
// releases the test's window first, then the slot's views and master view, then the slot table,
// the panel callback and both view factories.
class ProtocolWindowTest : public kvui::testing::OffscreenTest {
protected:
    // Resets the slot table before the view pages are registered, so each test begins on a fresh
    // slot whatever the previous test switched to.
    void SetUp() override
    {
        OffscreenTest::SetUp();
        theSlotTable().reset();
        registerEmptyViewPages();
        // The callback captures `this`, so TearDown clears it before the fixture object goes away.
        SetRunEventPanel(0, [this](int code) { events.push_back(code); });
    }
    // The master view is deleted and its pointer nulled before the table is reset, so the reset
    // never meets a pointer to a freed view.
    void TearDown() override
    {
        window.reset();
        InstrumentSlot& slot = curSlot();
        DestroyView(slot);
        delete slot.masterView;
        slot.masterView = nullptr;
        theSlotTable().reset();
        SetRunEventPanel(0, {});
        setEmptyViewFactory({});
        setViewFactory(ViewProtocol, {});
        OffscreenTest::TearDown();
    }

    // The slot's run: the model and the protocol text.
    void runWith(const char* model, const std::string& text)
    {
        // newRun comes before the machine info and the protocol, so nothing from an earlier case
        // or test carries into this run.
        CoreInterface& run = curSlot().run;
        run.newRun();
        OptionMap info;
        // The model string picks the limits used by the checks. Petilux and Rotor-96 differ in the
        // cases below, and an empty string falls back to the Rotor-96 captions.
        info.setString("MachType", model);
        run.setMachInfo(info);
        // fromText returns 0 when the text parses. As an ASSERT inside a void helper, a failure
        // ends only this helper, and the caller goes on with whatever protocol the run now holds.
        ASSERT_EQ(run.getProtocol()->fromText(text.c_str()), 0);
    }

    // A window on the run's protocol, shown, with the first line selected.
    CFrmProtWindow& open(const char* model, const std::string& steps, const std::string& tail = "V 20\r\n")
    {
        // Each call replaces the fixture's window, so the reference returned by the previous call
        // is no longer valid once this one runs.
        runWith(model, protocolText(steps, tail));
        window = std::make_unique<CFrmProtWindow>();
        EXPECT_TRUE(window->Create(nullptr, CFrmProtWindow::IDD));
        // The read duration is set before downloadprotocol, so the load and the graph it builds
        // already see it.
        window->m_readDurationMs = 7840;
        window->downloadprotocol();
        window->ShowView(true);
        // The window stays owned by the fixture, so the reference is valid until the next open or
        // TearDown.
        return *window;
    }

    // Collects the text of every question the fake UI was asked, in the order asked. Tests compare
    // the whole list, so any extra or missing message fails the check.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            out.push_back(q.text);
        return out;
    }

    // Flattens the tree into one string per item: each top-level line, then its child lines
    // indented by two spaces. This is the format of the expected vectors below.
    std::vector<std::string> tree() const
    {
        std::vector<std::string> out;
        QTreeWidget* t = window->mainPane()->tree();
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = t->topLevelItem(i);
            out.push_back(item->text(0).toStdString());
            for (int k = 0; k < item->childCount(); ++k)
                out.push_back("  " + item->child(k)->text(0).toStdString());
        }
        return out;
    }

    // runText shows the run's stored protocol and copyText shows the window's working copy. An OK
    // that stores makes them equal, while a refusal or a Cancel leaves runText as it was.
    std::string runText() const { return curSlot().run.getProtocol()->toText(); }
    std::string copyText() const { return window->editor().protocol().toText(); }

    // The focus sits on control `id` of `pane` (or inside it).
    bool focusedOn(QWidget* pane, int id) const
    {
        // Also counts focus on a descendant of the control, such as the inner editor of a
        // composite widget. A missing control or no focus at all yields false.
        QWidget* control = kvui::findControl<QWidget>(pane, id);
        QWidget* focus = window->window()->focusWidget();
        return control && focus && (focus == control || control->isAncestorOf(focus));
    }

    std::unique_ptr<CFrmProtWindow> window;
    std::vector<int> events;
};

// The single message every insertion over the step limit produces, whatever kind of step was asked
// for.
const char* const kTooMany = "A protocol may not have more than 99 steps.\n\nNote: A melting curve is counted as 3 steps.";

}  // namespace

TEST_F(ProtocolWindowTest, InsertionRules)
{
    const std::string t95 = "T0 95.0 10\r\n";
    const std::string t60 = "T0 60.0 20\r\n";
    const std::string mc = "M0 60.0 70.0 1.0 5\r\n";
    const std::string loop = t95 + t60 + "G0 0 5\r\n" + "T0 50.0 10\r\n";  // 0 T, 1 T, 2 goto 1, 3 T, 4 END
    // Edit means Edit Step on the selected line, rather than inserting a new one.
    enum Action { Temp, PR, Grad, MC, Goto, Edit };
    struct Case {
        const char* name;
        std::string steps;
        int selected;
        Action action;
        // An empty string means the action is allowed, so no question is expected.
        std::string message;  // "" when allowed
    };
    // Worked counts: 96 temperature steps plus END make 97, and a melting curve adds 3 for 100,
    // which is refused. 97 steps plus END make 98, and a plate read adds 1 for exactly 99, which
    // is accepted. Editing a stored plate read is checked against the limit like an insertion, so
    // it is refused once the protocol counts 99.
    const std::vector<Case> cases = {
        // 95 temperature steps and END count 96; a melting curve makes 99.
        {"96 accepts a melting curve", repeat(t95, 95), 95, MC, ""},
        {"97 refuses a melting curve", repeat(t95, 96), 96, MC, kTooMany},
        {"98 refuses a melting curve", repeat(t95, 97), 97, MC, kTooMany},
        {"98 accepts a plate read", repeat(t95, 97), 97, PR, ""},
        {"99 refuses a temperature step", repeat(t95, 98), 98, Temp, kTooMany},
        {"a melting curve counts 3: 95 + 3 + END = 99 refuses a gradient", repeat(t95, 95) + mc, 96, Grad, kTooMany},
        {"94 + 3 + END = 98 accepts a gradient", repeat(t95, 94) + mc, 95, Grad, ""},
        {"Edit Step on a plate read at 99", repeat(t95, 97) + "P0\r\n", 97, Edit, kTooMany},
        {"Edit Step on a plate read at 98", repeat(t95, 96) + "P0\r\n", 96, Edit, ""},
        {"a goto at the first line", t95 + t60, 0, Goto, "A Goto loop cannot be the first step in a protocol."},
        {"a goto directly after a melting curve", t95 + mc + t60, 2, Goto,
         "A Goto loop cannot contain a Melting Curve."},
        {"a goto inside a loop", loop, 1, Goto, "A Goto loop cannot contain another Goto loop."},
        {"a goto directly after a goto", loop, 3, Goto, "A Goto loop cannot contain another Goto loop."},
        {"a goto after a plain step", t95 + t60, 1, Goto, ""},
        {"a melting curve directly after a goto", loop, 3, MC, ""},
        {"a melting curve before a loop", loop, 0, MC, ""},
        {"a melting curve inside a loop", loop, 1, MC, "A Melting Curve cannot be inserted within a Goto loop."},
        {"a second melting curve", t95 + mc + t60, 2, MC, "There cannot be more than one melting curve in a protocol."},
        {"a plate read first", t95, 0, PR, "It is not possible to specify a plate read as the first step."},
    };
    // Each case gets fresh fake seams and a new window on a new run, so messages() and the copy
    // hold only that case's effects. ScopedSeams installs the fakes for this iteration only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        CFrmProtWindow& w = open("Rotor-96", c.steps);
        w.SelectStep(c.selected);
        // Confirms that SelectStep moved the editor's selection before the action, since every
        // rule depends on the selected line.
        ASSERT_EQ(w.editor().selected(), c.selected);
        // A snapshot of the copy, used to prove that a refused action changes nothing.
        const std::string before = copyText();
        switch (c.action) {
        case Temp: w.InsertTempStep(); break;
        case PR: w.InsertPlateReadStep(); break;
        case Grad: w.InsertGradStep(); break;
        case MC: w.InsertMCStep(); break;
        case Goto: w.InsertGotoStep(); break;
        case Edit: w.EditSelectedStep(); break;
        }
        // A refusal shows exactly one message, leaves the copy unchanged and keeps the chooser
        // pane with no editor open and no kind being edited.
        if (!c.message.empty()) {
            EXPECT_EQ(messages(), std::vector<std::string>{c.message});
            EXPECT_EQ(copyText(), before);
            EXPECT_EQ(w.currentPane(), w.stepsPane());
            EXPECT_EQ(w.editor().state(), EditState::Choosing);
            EXPECT_EQ(w.editor().editedKind(), 0);
            continue;
        }
        EXPECT_EQ(messages(), std::vector<std::string>{});
        // A plate read has no editor pane: it is stored at once. Insertion at 97 in the "98
        // accepts" case puts the read at 97 and END at 98, giving 99 steps and moving the
        // selection to 98. Editing the read at 96 in the "at 98" case keeps 98 steps and the
        // selection at 96.
        if (c.action == PR || c.action == Edit) {
            // Stored at once; the line selected before stays selected.
            EXPECT_EQ(w.currentPane(), w.stepsPane());
            EXPECT_EQ(w.editor().kindAt(c.selected), ProtocolEditor::kPlateRead);
            EXPECT_EQ(w.editor().stepCount(), c.action == PR ? c.selected + 2 : c.selected + 2);
            EXPECT_EQ(w.editor().selected(), c.action == PR ? c.selected + 1 : c.selected);
        } else {
            EXPECT_EQ(w.editor().state(), EditState::Inserting);
            EXPECT_NE(w.currentPane(), w.stepsPane());
        }
    }

    // After the melting curve a protocol counting 99 refuses every kind.
    fake = kvui::FakeSeams();
    kvui::ScopedSeams use(fake.set());
    CFrmProtWindow& w = open("Rotor-96", repeat(t95, 95));
    w.SelectStep(95);
    w.InsertMCStep();
    w.mcPane()->SetStartTemp(60.0);
    w.mcPane()->SetEndTemp(70.0);
    w.mcPane()->SetHoldTime(5);
    // The fields are set so Apply passes: 60 to 70 is a start below the end, which is what the
    // range checks need.
    w.ApplyMCStep();
    ASSERT_EQ(w.editor().kindAt(95), ProtocolEditor::kMeltCurve);
    // Each refusal leaves the chooser open and nothing stored, so the four inserts run one after
    // another with no cleanup in between. Each adds the same message.
    w.InsertTempStep();
    w.InsertPlateReadStep();
    w.InsertGradStep();
    w.InsertGotoStep();
    EXPECT_EQ(messages(), std::vector<std::string>(4, kTooMany));
}

namespace {

// Selects which editor an ApplyCase drives. Only that editor's field set in the case is read.
enum PaneKind { kTemp, kGrad, kGoto, kMC };

// One row for any editor. The field sets of the other three editors are filler that the loop
// ignores. A control id of 0 in focus means no focus check is made.
struct ApplyCase {
    const char* name;
    const char* model;
    PaneKind pane;
    TempStepFields temp;
    GradStepFields grad;
    GotoStepFields go;
    MCStepFields mc;
    std::string message;  // "" when stored
    int focus;            // control focused after a refusal, 0 for none
    std::string line;     // the stored step's first tree line
};

// The designated initializers name only some fields. The others take their default member
// initializers or are value-initialized, so every option flag starts off unless a case sets it.
TempStepFields temp(double t, int hold = 10) { return TempStepFields{.temperature = t, .hold = hold}; }
GradStepFields grad(double low, double high, int hold = 10) { return GradStepFields{.low = low, .high = high, .hold = hold}; }
MCStepFields melt(double start, double end, double increment = 1.0, int hold = 5)
{
    return MCStepFields{.start = start, .end = end, .increment = increment, .hold = hold};
}

}  // namespace

TEST_F(ProtocolWindowTest, ApplyChecksEveryFieldInOrder)
{
    // Filler for the temperature slot of non-temperature cases.
    const TempStepFields t50 = temp(50.0);
    // Turns manual ramp on, since the rate is only range-checked when that option is on. The
    // "unchecked options" case below shows this.
    auto ramp = [](double rate, double t = 50.0) {
        TempStepFields f = temp(t);
        f.manualRamp = true;
        f.rate = rate;
        return f;
    };
    // Turns on the change-time option, so the extend time becomes subject to its -60..60 range.
    auto extendT = [](int extend) {
        TempStepFields f = temp(50.0);
        f.changeTime = true;
        f.extend = extend;
        return f;
    };
    // Turns on the change-temperature option, so the increment is checked against -10..10.
    auto increment = [](double inc) {
        TempStepFields f = temp(50.0);
        f.changeTemp = true;
        f.increment = inc;
        return f;
    };
    // Forever replaces the timed hold, so a zero hold passes, as the "a zero hold, Forever" rows
    // expect.
    auto endless = [](TempStepFields f) {
        f.endless = true;
        return f;
    };
    auto extendG = [](int extend) {
        GradStepFields f = grad(50, 60);
        f.changeTime = true;
        f.extend = extend;
        return f;
    };
    const GradStepFields g = grad(50, 60);
    // Value-initialized goto fields, used only as filler.
    const GotoStepFields go{};
    const MCStepFields m = melt(60, 70);
    // The protocol: 1. 95 C, 2. 60 C, 3. END; new steps go before END.
    const std::vector<ApplyCase> cases = {
        // Temperature: fields 13 to 22.
        {"ramp below 0.1", "Rotor-96", kTemp, ramp(0.0), g, go, m, "The minimum ramp rate is 0.1.", 1027, ""},
        {"ramp above 2.5", "Rotor-96", kTemp, ramp(2.6), g, go, m, "The maximum ramp rate is 2.5.", 1027, ""},
        {"the ramp is checked before the temperature", "Rotor-96", kTemp, ramp(0.0, 200.0), g, go, m,
         "The minimum ramp rate is 0.1.", 1027, ""},
        {"ramp 2.5 passes, temperature below 0", "Rotor-96", kTemp, ramp(2.5, -0.1), g, go, m,
         "The minimum temperature is 0", 1021, ""},
        {"ramp 0.1 stored", "Rotor-96", kTemp, ramp(0.1), g, go, m, "", 0, "3. Incubate at 50.0 C for 00:00:10"},
        {"105.1 on most models", "Rotor-96", kTemp, temp(105.1), g, go, m, "The maximum temperature is 105.", 1021,
         ""},
        {"105.0 on most models", "Rotor-96", kTemp, temp(105.0), g, go, m, "", 0,
         "3. Incubate at 105.0 C for 00:00:10"},
        {"100.0 on Petilux", "Petilux", kTemp, temp(100.0), g, go, m, "The maximum temperature is 99.9.", 1021, ""},
        {"99.9 on Petilux", "Petilux", kTemp, temp(99.9), g, go, m, "", 0, "3. Incubate at 99.9 C for 00:00:10"},
        {"0.0 stored", "Rotor-96", kTemp, temp(0.0), g, go, m, "", 0, "3. Incubate at 0.0 C for 00:00:10"},
        {"a zero hold", "Rotor-96", kTemp, temp(50.0, 0), g, go, m, "The minimum time is 1.", 1120, ""},
        {"a zero hold, Forever", "Rotor-96", kTemp, endless(temp(50.0, 0)), g, go, m, "", 0,
         "3. Incubate at 50.0 C forever"},
        {"a hold of 1", "Rotor-96", kTemp, temp(50.0, 1), g, go, m, "", 0, "3. Incubate at 50.0 C for 00:00:01"},
        {"extend -61", "Rotor-96", kTemp, extendT(-61), g, go, m, "The minimum extend time is -60.", 1032, ""},
        {"extend 61", "Rotor-96", kTemp, extendT(61), g, go, m, "The maximum extend time is 60.", 1032, ""},
        {"extend -60 stored", "Rotor-96", kTemp, extendT(-60), g, go, m, "", 0, "3. Incubate at 50.0 C for 00:00:10"},
        {"increment -10.1", "Rotor-96", kTemp, increment(-10.1), g, go, m,
         "The mimimum temperature increment is -10.", 1026, ""},
        {"increment 10.1", "Rotor-96", kTemp, increment(10.1), g, go, m,
         "The maximum temperature increment is 10.", 1026, ""},
        {"increment 10.0 stored", "Rotor-96", kTemp, increment(10.0), g, go, m, "", 0,
         "3. Incubate at 50.0 C for 00:00:10"},
        {"unchecked options are not checked", "Rotor-96", kTemp,
         TempStepFields{.temperature = 50.0, .hold = 10, .rate = 9.0, .increment = 99.0, .extend = 99}, g, go, m, "",
         0, "3. Incubate at 50.0 C for 00:00:10"},
        // Gradient: fields 23 to 29.
        {"low equal to high", "Rotor-96", kGrad, t50, grad(60, 60), go, m,
         "The low temperature must be less than the high temperature.", 1015, ""},
        {"a difference of 25", "Rotor-96", kGrad, t50, grad(30, 55), go, m,
         "The maximum difference between high temperature and low temperature is 24.", 1015, ""},
        {"a difference of 24", "Rotor-96", kGrad, t50, grad(30, 54), go, m, "", 0,
         "3. Gradient from  30 C to  54 C for 00:00:10"},
        {"a difference of 17 on Petilux", "Petilux", kGrad, t50, grad(40, 57), go, m,
         "The maximum difference between high temperature and low temperature is 16.", 1015, ""},
        {"a difference of 16 on Petilux", "Petilux", kGrad, t50, grad(40, 56), go, m, "", 0,
         "3. Gradient from  40 C to  56 C for 00:00:10"},
        {"low below 30", "Rotor-96", kGrad, t50, grad(29, 40), go, m, "The minimum temperature is 30.", 1015, ""},
        {"low below 35 on Petilux", "Petilux", kGrad, t50, grad(34, 45), go, m, "The minimum temperature is 35.", 1015,
         ""},
        {"low 35 on Petilux", "Petilux", kGrad, t50, grad(35, 45), go, m, "", 0,
         "3. Gradient from  35 C to  45 C for 00:00:10"},
        {"high above 105", "Rotor-96", kGrad, t50, grad(90, 106), go, m, "The maximum temperature is 105.", 1021, ""},
        {"high 105", "Rotor-96", kGrad, t50, grad(90, 105), go, m, "", 0,
         "3. Gradient from  90 C to 105 C for 00:00:10"},
        {"high above 99 on Petilux", "Petilux", kGrad, t50, grad(90, 100), go, m, "The maximum temperature is 99.",
         1021, ""},
        {"a zero hold", "Rotor-96", kGrad, t50, grad(50, 60, 0), go, m, "The minimum time is 1.", 1195, ""},
        {"a zero hold, Forever", "Rotor-96", kGrad, t50, GradStepFields{.low = 50, .high = 60, .endless = true}, go, m,
         "", 0, "3. Gradient from  50 C to  60 C for forever"},
        {"extend -61", "Rotor-96", kGrad, t50, extendG(-61), go, m, "The minimum extend time is -60.", 1026, ""},
        {"extend 61", "Rotor-96", kGrad, t50, extendG(61), go, m, "The maximum extend time is 60.", 1026, ""},
        {"extend 60", "Rotor-96", kGrad, t50, extendG(60), go, m, "", 0, "3. Gradient from  50 C to  60 C for 00:00:10"},
        // Goto: fields 36 and 37, no focus.
        {"a count of 0", "Rotor-96", kGoto, t50, g, GotoStepFields{1, 0}, m,
         "The number of additional cycles must be between 1 and 99.", 0, ""},
        {"a count of 100", "Rotor-96", kGoto, t50, g, GotoStepFields{1, 100}, m,
         "The number of additional cycles must be between 1 and 99.", 0, ""},
        {"a count of 1", "Rotor-96", kGoto, t50, g, GotoStepFields{1, 1}, m, "", 0, "3. Goto line 1 for 1 more times"},
        {"a count of 99", "Rotor-96", kGoto, t50, g, GotoStepFields{2, 99}, m, "", 0,
         "3. Goto line 2 for 99 more times"},
        // Melting curve: fields 30 to 35.
        {"start equal to end", "Rotor-96", kMC, t50, g, go, melt(60, 60), "The start temp must be less than the end temp.",
         1015, ""},
        {"start below 0", "Rotor-96", kMC, t50, g, go, melt(-1, 70), "The minimum start temp is 0.", 1015, ""},
        {"start above 105", "Rotor-96", kMC, t50, g, go, melt(105.5, 106), "The maximum start temp is 105.", 1015, ""},
        {"end above 105", "Rotor-96", kMC, t50, g, go, melt(60, 105.1), "The maximum end temp is 105.", 1021, ""},
        {"end above 99.9 on Petilux", "Petilux", kMC, t50, g, go, melt(60, 100), "The maximum end temp is 99.9.", 1021,
         ""},
        {"a zero hold", "Rotor-96", kMC, t50, g, go, melt(60, 70, 1.0, 0), "The minimum time is 1.", 1120, ""},
        {"increment 0.0", "Rotor-96", kMC, t50, g, go, melt(60, 70, 0.0), "The minimum increment temp increment is 0.1.",
         1026, ""},
        {"increment 10.1", "Rotor-96", kMC, t50, g, go, melt(30, 70, 10.1), "The maximum increment temp is 10.", 1026,
         ""},
        {"60 to 61 by 1.0", "Rotor-96", kMC, t50, g, go, melt(60, 61), "You must have at least three plate reads in a melting curve.",
         1026, ""},
        {"60 to 62 by 1.0", "Rotor-96", kMC, t50, g, go, melt(60, 62), "", 0,
         "3. Melting Curve from 60.0 C to 62.0 C, read every 1.0 C, hold 00:00:05"},
        {"0 to 105 by 10", "Rotor-96", kMC, t50, g, go, melt(0, 105, 10.0), "", 0,
         "3. Melting Curve from 0.0 C to 105.0 C, read every 10.0 C, hold 00:00:05"},
    };
    // Each row opens a fresh two-step protocol and fills every field of one editor before Apply,
    // so options that are off still carry out-of-range values. The melting-curve rows show the
    // read count: 60 to 61 by 1.0 reads only at 60 and 61, which is two reads and is refused. 60
    // to 62 reads at 60, 61 and 62, which is three and is stored.
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.name);
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        CFrmProtWindow& w = open(c.model, "T0 95.0 10\r\nT0 60.0 20\r\n");
        w.SelectStep(2);  // END
        const std::string before = copyText();
        // Remembered so a refusal can be shown to leave this same pane current, with the focus
        // inside it.
        QWidget* pane = nullptr;
        switch (c.pane) {
        case kTemp: {
            w.InsertTempStep();
            DialogProtTemp* p = w.tempPane();
            const TempStepFields& f = c.temp;
            p->SetTemperature(f.temperature);
            p->SetHoldTime(f.hold);
            // Timed and Forever are both set from the one flag, so the pane never has both or
            // neither chosen.
            p->SetTimed(!f.endless);
            p->SetForever(f.endless);
            p->SetManualRamp(f.manualRamp);
            p->SetRampRate(f.rate);
            p->SetChangeTemp(f.changeTemp);
            p->SetTempIncrement(f.increment);
            p->SetChangeTime(f.changeTime);
            // Every temperature field is written even when its option is off. This is how the
            // "unchecked options" row proves those values are skipped.
            p->SetExtendTime(f.extend);
            pane = p;
            w.ApplyTempStep();
            break;
        }
        case kGrad: {
            w.InsertGradStep();
            DialogProtGrad* p = w.gradPane();
            const GradStepFields& f = c.grad;
            p->SetLowerTemp(f.low);
            p->SetUpperTemp(f.high);
            p->SetHoldTime(f.hold);
            p->SetTimed(!f.endless);
            p->SetForever(f.endless);
            p->SetChangeTime(f.changeTime);
            p->SetExtendTime(f.extend);
            pane = p;
            w.ApplyGradStep();
            break;
        }
        case kGoto: {
            w.InsertGotoStep();
            DialogProtGoto* p = w.gotoPane();
            p->SelectTargetLine(c.go.line);
            p->SetRepeatCount(c.go.count);
            pane = p;
            w.ApplyGotoStep();
            break;
        }
        case kMC: {
            w.InsertMCStep();
            DialogProtMC* p = w.mcPane();
            p->SetStartTemp(c.mc.start);
            p->SetEndTemp(c.mc.end);
            p->SetIncrement(c.mc.increment);
            p->SetHoldTime(c.mc.hold);
            pane = p;
            w.ApplyMCStep();
            break;
        }
        }
        // A refused Apply keeps the editor open in the Inserting state on the same pane, so the
        // user can correct the field that failed. The copy stays as it was.
        if (!c.message.empty()) {
            EXPECT_EQ(messages(), std::vector<std::string>{c.message});
            EXPECT_EQ(copyText(), before);
            EXPECT_EQ(w.currentPane(), pane);
            EXPECT_EQ(w.editor().state(), EditState::Inserting);
            // The goto rows carry 0 here, because their refusal moves the focus nowhere the test
            // checks.
            if (c.focus) {
                EXPECT_TRUE(focusedOn(pane, c.focus)) << "focus on " << c.focus;
                // An edit field's text is selected whole.
                if (auto* edit = kvui::findControl<QLineEdit>(pane, c.focus)) {
                    EXPECT_EQ(edit->selectedText(), edit->text()) << "selection in " << c.focus;
                }
            }
            continue;
        }
        EXPECT_EQ(messages(), std::vector<std::string>{});
        const std::vector<std::string> lines = tree();
        // Guards against an empty or short tree before its items are read below.
        ASSERT_GE(lines.size(), 3u);
        // Inserted before END, END stays selected.
        const auto top = w.mainPane()->tree()->topLevelItem(2);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->text(0).toStdString(), c.line);
        EXPECT_EQ(w.mainPane()->tree()->topLevelItem(3)->text(0).toStdString(), "END");
        EXPECT_EQ(w.editor().selected(), 3);
        EXPECT_EQ(w.mainPane()->tree()->currentItem(), w.mainPane()->tree()->topLevelItem(3));
        EXPECT_EQ(w.currentPane(), w.stepsPane());
        // A stored step closes the editor: the chooser is current and the state is back to
        // Choosing.
        EXPECT_EQ(w.editor().state(), EditState::Choosing);
    }
}

TEST_F(ProtocolWindowTest, GotoTargetsAndLoopContents)
{
    // change true edits the selected existing goto, whose button then reads "Replace". false
    // inserts a new goto at the selected line. line is the target picked in the goto pane.
    struct Case {
        const char* name;
        std::string steps;
        int selected;
        bool change;  // Edit Step on the selected goto
        int line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a goto to its own line", "T0 95.0 10\r\nT0 60.0 20\r\nG0 0 5\r\n", 2, true, 3,
         "GOTOs must target a previous step."},
        {"a goto to the previous line", "T0 95.0 10\r\nT0 60.0 20\r\nG0 0 5\r\n", 2, true, 2, ""},
        {"a loop over a melting curve", "T0 95.0 10\r\nM0 60.0 70.0 1.0 5\r\nT0 60.0 20\r\n", 3, false, 1,
         "GOTO loops may not contain melting curves."},
        {"a loop over a goto", "T0 95.0 10\r\nT0 60.0 20\r\nG0 1 2\r\nT0 50.0 10\r\n", 4, false, 1,
         "GOTO loops must not overlap."},
        {"a loop behind a goto", "T0 95.0 10\r\nT0 60.0 20\r\nG0 1 2\r\nT0 50.0 10\r\n", 4, false, 4, ""},
        {"the first offending step decides", "T0 95.0 10\r\nG0 0 2\r\nM0 60.0 70.0 1.0 5\r\nT0 50.0 10\r\n", 4,
         false, 1, "GOTO loops must not overlap."},
    };
    // Fresh seams and a fresh window per row, as in the other table tests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        CFrmProtWindow& w = open("Rotor-96", c.steps);
        w.SelectStep(c.selected);
        const std::string before = copyText();
        if (c.change) {
            w.EditSelectedStep();
            EXPECT_EQ(w.gotoPane()->insertButton()->text(), "Replace");
            EXPECT_EQ(w.editor().state(), EditState::Changing);
        } else {
            w.InsertGotoStep();
        }
        ASSERT_EQ(w.currentPane(), w.gotoPane());
        w.gotoPane()->SelectTargetLine(c.line);
        // Reads the target back, proving the picker holds the requested line before Apply judges
        // it.
        ASSERT_EQ(w.gotoPane()->GetTargetLine(), c.line);
        w.ApplyGotoStep();
        // An accepted goto returns to the chooser. A refused one shows one message, keeps the copy
        // unchanged and leaves the goto pane open.
        if (c.message.empty()) {
            EXPECT_EQ(messages(), std::vector<std::string>{});
            EXPECT_EQ(w.currentPane(), w.stepsPane());
        } else {
            EXPECT_EQ(messages(), std::vector<std::string>{c.message});
            EXPECT_EQ(copyText(), before);
            EXPECT_EQ(w.currentPane(), w.gotoPane());
        }
    }
}

TEST_F(ProtocolWindowTest, ChangingStepsInPlace)
{
    // Five steps and END. Each O line adds an option to the step before it, as the tree's child
    // lines in the expected vector show.
    CFrmProtWindow& w = open("Rotor-96", "T1 95.0 10\r\nO3\r\nR2 30 50.0 60.0\r\nO2 -5\r\nO3\r\nG0 0 4\r\n"
                                         "M0 60.0 70.0 0.5 5\r\nP0\r\n");
    // The editors open with the step's values; the fields of options that
    // are off show their defaults.
    w.SelectStep(0);
    w.EditSelectedStep();
    ASSERT_EQ(w.currentPane(), w.tempPane());
    // Edit Step reuses the insert pane, and its button caption switches to "Replace".
    EXPECT_EQ(w.tempPane()->insertButton()->text(), "Replace");
    EXPECT_DOUBLE_EQ(w.tempPane()->GetTemperature(), 95.0);
    EXPECT_EQ(w.tempPane()->GetHoldTime(), 10);
    // The beep option stored on the first step is shown checked.
    EXPECT_TRUE(w.tempPane()->IsBeep());
    EXPECT_FALSE(w.tempPane()->IsManualRamp());
    EXPECT_DOUBLE_EQ(w.tempPane()->GetRampRate(), 2.0);
    EXPECT_DOUBLE_EQ(w.tempPane()->GetTempIncrement(), 5.0);
    EXPECT_DOUBLE_EQ(w.tempPane()->GetExtendTime(), 10.0);
    // Only the temperature and the beep are changed. After Apply, the tree line shows 72.5 and the
    // step keeps its other values.
    w.tempPane()->SetTemperature(72.5);
    w.tempPane()->SetBeep(false);
    w.ApplyTempStep();
    // Changing in place keeps both the selection and the count: five steps plus END make 6.
    EXPECT_EQ(w.editor().selected(), 0);
    EXPECT_EQ(w.editor().stepCount(), 6);

    w.SelectStep(1);
    w.EditSelectedStep();
    ASSERT_EQ(w.currentPane(), w.gradPane());
    EXPECT_DOUBLE_EQ(w.gradPane()->GetLowerTemp(), 50.0);
    // The gradient's time option was stored as -5, and the editor opens with it.
    EXPECT_EQ(w.gradPane()->GetExtendTime(), -5);
    w.gradPane()->SetUpperTemp(65.0);
    w.ApplyGradStep();  // a stored gradient beeps no more

    w.SelectStep(2);
    w.EditSelectedStep();
    ASSERT_EQ(w.currentPane(), w.gotoPane());
    EXPECT_EQ(w.gotoPane()->GetTargetLine(), 1);
    EXPECT_EQ(w.gotoPane()->GetRepeatCount(), 4);
    w.gotoPane()->SetRepeatCount(7);
    w.ApplyGotoStep();

    w.SelectStep(3);
    w.EditSelectedStep();
    ASSERT_EQ(w.currentPane(), w.mcPane());
    // The increment 0.5 from the file is loaded into the editor unchanged.
    EXPECT_DOUBLE_EQ(w.mcPane()->GetIncrement(), 0.5);
    w.mcPane()->SetEndTemp(80.0);
    w.ApplyMCStep();

    // A plate read is stored again in place; END changes nothing.
    w.SelectStep(4);
    w.EditSelectedStep();
    w.SelectStep(5);
    w.EditSelectedStep();
    // Neither the plate read nor END opens an editor, and neither action asks anything.
    EXPECT_EQ(w.currentPane(), w.stepsPane());
    EXPECT_EQ(messages(), std::vector<std::string>{});
    const std::vector<std::string> expected = {
        "1. Incubate at 72.5 C for 00:00:10",
        "2. Gradient from  50 C to  65 C for 00:00:30",
        "  Decrease time by 5 seconds per cycle",
        "3. Goto line 1 for 7 more times",
        "4. Melting Curve from 60.0 C to 80.0 C, read every 0.5 C, hold 00:00:05",
        "5. Plate Read",
        "END",
    };
    EXPECT_EQ(tree(), expected);
    // The last selection made, END at index 5, is kept after these edits.
    EXPECT_EQ(w.editor().selected(), 5);
}

TEST_F(ProtocolWindowTest, TreeSelectionDeleteAndCancelCloseTheEditor)
{
    CFrmProtWindow& w = open("Rotor-96", "T0 95.0 10\r\nT0 60.0 20\r\nT0 50.0 30\r\n");
    // Used to change the selection the way a click would, through the tree widget itself.
    QTreeWidget* tree = w.mainPane()->tree();

    // A tree selection closes an open editor unapplied; its caption reads
    // "Insert" again at once.
    w.SelectStep(1);
    w.EditSelectedStep();
    ASSERT_EQ(w.tempPane()->insertButton()->text(), "Replace");
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(w.editor().selected(), 2);
    EXPECT_EQ(w.editor().state(), EditState::Choosing);
    EXPECT_EQ(w.editor().editedKind(), 0);
    EXPECT_EQ(w.currentPane(), w.stepsPane());
    EXPECT_EQ(w.tempPane()->insertButton()->text(), "Insert");

    // Deleting the step under edit closes its editor: nothing is written
    // into the removed step by a later Apply.
    w.EditSelectedStep();
    ASSERT_EQ(w.editor().state(), EditState::Changing);
    w.DeleteStep();
    EXPECT_EQ(w.editor().state(), EditState::Choosing);
    EXPECT_EQ(w.currentPane(), w.stepsPane());
    // After the delete, index 2 is END, so the selection stays at the same index.
    EXPECT_EQ(w.editor().selected(), 2);
    const std::vector<std::string> afterDelete = {"1. Incubate at 95.0 C for 00:00:10",
                                                  "2. Incubate at 60.0 C for 00:00:20", "END"};
    EXPECT_EQ(this->tree(), afterDelete);
    // END is never removed; no question before a delete.
    w.DeleteStep();
    EXPECT_EQ(this->tree(), afterDelete);

    // Cancel of an editor: nothing stored, the chooser again.
    w.SelectStep(0);
    w.InsertTempStep();
    ASSERT_EQ(w.editor().state(), EditState::Inserting);
    w.CancelStepEdit();
    EXPECT_EQ(w.editor().state(), EditState::Choosing);
    EXPECT_EQ(w.currentPane(), w.stepsPane());
    EXPECT_EQ(this->tree(), afterDelete);

    // The panes' own buttons reach the window.
    kvui::findControl<QPushButton>(w.stepsPane(), DialogProtSteps::IDC_GRADIENT)->click();
    EXPECT_EQ(w.currentPane(), w.gradPane());
    kvui::findControl<QPushButton>(w.gradPane(), DialogProtGrad::IDC_CANCEL)->click();
    EXPECT_EQ(w.currentPane(), w.stepsPane());
    w.SelectStep(1);
    kvui::findControl<QPushButton>(w.stepsPane(), DialogProtSteps::IDC_PLATE_READ)->click();
    EXPECT_EQ(this->tree()[1], "2. Plate Read");
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(ProtocolWindowTest, OKChecksTheWholeProtocolAndHandsItToTheRun)
{
    const char* const kEditing = "You are currently in the middle of editing a step.  Please complete or cancel "
                                 "your changes before exiting this screen.";
    const char* const kPlateReadFirst =
        "A plate read cannot be the first step in a protocol.\nYou must fix this before you leave this form.";
    const char* const kTime = "The protocol contains an invalid time.  This is probably the result of a decreasing "
                              "Temperature step duration inside of a loop.  This must be fixed in order to run this "
                              "protocol.";
    const char* const kRaised = "The protocol contains an invalid temperature.  This is probably the result of an "
                                "increasing temperature value inside of a loop.  This must be fixed in order to run "
                                "this protocol.";
    const char* const kLowered = "The protocol contains an invalid temperature.  This is probably the result of an "
                                 "decreasing temperature value inside of a loop.  This must be fixed in order to run "
                                 "this protocol.";
    // messages lists only the questions asked by OK, not those raised while loading. stored tells
    // whether OK hands the copy to the run and leaves.
    struct Case {
        const char* name;
        std::string steps;
        bool editing;
        const char* volume;  // typed into the volume field; null: left
        std::vector<std::string> messages;  // after the load's
        bool stored;
    };
    const std::vector<Case> cases = {
        {"editing in progress", "T0 95.0 10\r\n", true, nullptr, {kEditing}, false},
        {"a plate read first", "P0\r\nT0 95.0 10\r\n", false, nullptr, {kPlateReadFirst}, false},
        // A hold written as -5 s: the profile goes back in time.
        {"a time going back", "T0 95.0 -5\r\n", false, nullptr, {kTime}, false},
        // 100 C up 5 C a cycle, twice more: 105, then 110 above 105.
        {"a loop raising a temperature", "T1 100.0 10\r\nO1 5.0\r\nG0 0 2\r\n", false, nullptr, {kRaised}, false},
        // 5 C down 5 C a cycle: 0, then -5 below 0.
        {"a loop lowering a temperature", "T1 5.0 10\r\nO1 -5.0\r\nG0 0 2\r\n", false, nullptr, {kLowered}, false},
        {"volume 0", "T0 95.0 10\r\n", false, "0",
         {"\"0\" is not a valid reaction volume.  It must be between 1 and 100."}, false},
        {"volume 101", "T0 95.0 10\r\n", false, "101",
         {"\"101\" is not a valid reaction volume.  It must be between 1 and 100."}, false},
        {"volume 1", "T0 95.0 10\r\n", false, "1", {}, true},
        {"volume 100", "T0 95.0 10\r\n", false, "100", {}, true},
    };
    // Each row clears the recorded events and opens a fresh window, so an event from an earlier
    // row cannot be mistaken for this one's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        events.clear();
        CFrmProtWindow& w = open("Rotor-96", c.steps);
        // Questions asked during the load are counted here and cut off below, so only OK's own
        // messages are compared.
        const size_t loadMessages = messages().size();
        const std::string before = runText();
        if (c.editing)
            w.InsertTempStep();
        // The volume field is typed into directly, so the value is read from the text at OK, not
        // from the file's "V" line.
        if (c.volume)
            w.mainPane()->volume()->setText(QString::fromLatin1(c.volume));
        w.AcceptProtocol();
        const std::vector<std::string> all = messages();
        // The cast turns the count into a signed iterator offset.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(loadMessages), all.end()), c.messages);
        // A refused OK leaves the run's protocol untouched and sends no event. After a bad volume,
        // the focus is put back on the volume field.
        if (!c.stored) {
            EXPECT_EQ(runText(), before);
            EXPECT_TRUE(events.empty());
            if (c.volume) {
                EXPECT_TRUE(focusedOn(w.mainPane(), DialogProtMain::IDC_VOLUME));
            }
            continue;
        }
        // A stored OK writes the typed volume and the whole copy to the run, sends one event and
        // returns the slot to the master view.
        EXPECT_EQ(curSlot().run.getProtocol()->getVolume(), std::atoi(c.volume));
        EXPECT_EQ(runText(), copyText());
        EXPECT_EQ(events, std::vector<int>{20481});
        EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);
    }
}

TEST_F(ProtocolWindowTest, OKAsksAboutValidationMessages)
{
    // Twelve temperature steps with a ramp rate of 5.0 (above 2.5): twelve
    // messages, ten shown.
    CFrmProtWindow& w = open("Rotor-96", repeat("T1 50.0 10\r\nO0 5.0\r\n", 12));
    // Worked number: twelve steps are out of range, but only Steps 1 to 10 are listed, followed by
    // "(more...)".
    std::string expected = "The following errors were found in the protocol:\n\n";
    for (int n = 1; n <= 10; ++n)
        expected += "Step " + std::to_string(n) + ":  Ramp Rate is out of range.\n";
    expected += "(more...)\n\nThese must be corrected before the protocol can be run.\n\nWould you still like to continue?";
    const std::string before = runText();

    // The answer is queued before OK, so the fake returns No to the question OK asks.
    fake.ui->answerMessage(kvui::IDNO);
    w.AcceptProtocol();
    ASSERT_EQ(messages(), std::vector<std::string>{expected});
    EXPECT_EQ(fake.ui->questions().back().kind, kvui::QuestionKind::Message);
    EXPECT_EQ(runText(), before);
    EXPECT_TRUE(events.empty());
    // No keeps the window's copy.
    EXPECT_EQ(w.editor().stepCount(), 13);

    // The second OK asks the same question again, so two questions are recorded in all. This time
    // Yes stores the protocol with the volume typed.
    fake.ui->answerMessage(kvui::IDYES);
    w.mainPane()->volume()->setText("35");
    w.AcceptProtocol();
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(curSlot().run.getProtocol()->getVolume(), 35);
    // Stored despite the range messages: the run's text now equals the copy.
    EXPECT_EQ(runText(), copyText());
    EXPECT_EQ(events, std::vector<int>{20481});
}

TEST_F(ProtocolWindowTest, CancelAsksOnlyWhenSomethingChanged)
{
    CFrmProtWindow& w = open("Rotor-96", "T0 95.0 10\r\nT0 60.0 20\r\n");
    const std::string before = runText();
    // An open editor does not stop Cancel; nothing changed: no question.
    w.InsertTempStep();
    w.CancelProtocol();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    // Leaving sends the same single event as a stored OK, even though nothing was written to the
    // run.
    EXPECT_EQ(events, std::vector<int>{20481});
    EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);

    struct Case {
        int answer;
        bool leaves;
    };
    // All three answers run against the same window. Each iteration reloads the copy from the run
    // and puts the slot back on the protocol view, so the previous iteration's change and exit do
    // not carry over.
    for (const Case& c : {Case{kvui::IDNO, false}, Case{kvui::IDCANCEL, false}, Case{kvui::IDYES, true}}) {
        SCOPED_TRACE(c.answer);
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        events.clear();
        theSlotTable().currentViewKind = ViewProtocol;
        w.downloadprotocol();
        w.SelectStep(1);
        // The inserted plate read is the change that makes Cancel ask.
        w.InsertPlateReadStep();
        fake.ui->answerMessage(c.answer);
        w.CancelProtocol();
        EXPECT_EQ(messages(), std::vector<std::string>{"Discard changes to Protocol?"});
        // Cancel never writes to the run, whatever the answer. Only Yes sends the event and
        // switches back to the master view.
        EXPECT_EQ(runText(), before);
        EXPECT_EQ(events, c.leaves ? std::vector<int>{20481} : std::vector<int>{});
        EXPECT_EQ(theSlotTable().currentViewKind, c.leaves ? ViewMaster : ViewProtocol);
    }
}

TEST_F(ProtocolWindowTest, ModeTextsTreeTextsCaptionsAndGraph)
{
    // A control mode and a lid mode with two lid values, and the two texts the editor must derive
    // from them.
    struct Mode {
        int control;
        int lid;
        float lid0;
        float lid1;
        const char* controlText;
        const char* lidText;
    };
    // Worked: lid mode 2 with 12.7 and 33.9 reads "Tracking 12C" and "Shutoff < 33C", so the
    // values are cut to whole degrees rather than rounded. Lid modes 0 and 3 both show "Off" here,
    // and control modes 1 and 2 both show "Block Calculation".
    const std::vector<Mode> modes = {
        {0, 1, 100.0f, 30.0f, "Sample Calculation", "Constant 100C\nShutoff < 30C"},
        {1, 2, 12.7f, 33.9f, "Block Calculation", "Tracking 12C\nShutoff < 33C"},
        {2, 0, 90.0f, 20.0f, "Block Calculation", "Off"},
        {0, 3, 90.0f, 20.0f, "Sample Calculation", "Off"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.lidText);
        CProtocol p;
        p.setControlMode(m.control);
        p.setLidMode(m.lid);
        p.setLidVal(0, m.lid0);
        p.setLidVal(1, m.lid1);
        ProtocolEditor e;
        // Load takes the model's limits and the model name together with the protocol.
        e.Load(p, GetProtocolLimits("Rotor-96"), "Rotor-96");
        EXPECT_EQ(e.TempControlText(), m.controlText);
        // The lid text's lines end in CR LF.
        std::string lid = m.lidText;
        // Only the first line feed is replaced, which is enough because each expected lid text has
        // at most two lines.
        if (const size_t feed = lid.find('\n'); feed != std::string::npos)
            lid.replace(feed, 1, "\r\n");
        EXPECT_EQ(e.LidText(), lid);
    }

    // Through the window: the fields, the tree with its child lines, the
    // gradient captions by model.
    struct Case {
        const char* model;
        const char* lower;
        const char* upper;
    };
    // An empty model gets the same Left and Right captions as Rotor-96. Only Petilux uses Front
    // and Back.
    for (const Case& c : {Case{"Petilux", "Front Temperature (Lower)", "Back Temperature (Higher)"},
                          Case{"Rotor-96", "Left Temperature (Lower)", "Right Temperature (Higher)"},
                          Case{"", "Left Temperature (Lower)", "Right Temperature (Higher)"}}) {
        SCOPED_TRACE(c.model);
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        // Besides the steps, this text sets the control and lid modes and the volume 25 that the
        // main pane fields must show.
        runWith(c.model, "zvk Protocol File v3\r\n\r\nN zvk\r\nC B\r\nL T 12.0 33.0\r\n"
                         "T3 95.0 0\r\nO0 1.5\r\nO1 -0.5\r\nO2 4\r\nR1 90 40.0 50.0\r\nO3\r\nG0 0 39\r\n"
                         "M0 60.0 95.0 0.5 10\r\nP0\r\nE\r\nV 25\r\n");
        window = std::make_unique<CFrmProtWindow>();
        window->Create(nullptr, CFrmProtWindow::IDD);
        window->downloadprotocol();
        EXPECT_EQ(window->mainPane()->tempControlText()->toPlainText(), "Block Calculation");
        // The pane's text widget holds plain line feeds, while LidText itself ends its lines in CR
        // LF.
        EXPECT_EQ(window->mainPane()->lidText()->toPlainText(), "Tracking 12C\nShutoff < 33C");
        EXPECT_EQ(window->mainPane()->volume()->text(), "25");
        const std::vector<std::string> expected = {
            "1. Incubate at 95.0 C forever",
            "  Manual ramp rate of 1.5 C per second",
            "  Decrease temperature by 0.5 C per cycle",
            "  Increase time by 4 seconds per cycle",
            "2. Gradient from  40 C to  50 C for 00:01:30",
            "  Beep after step",
            "3. Goto line 1 for 39 more times",
            "4. Melting Curve from 60.0 C to 95.0 C, read every 0.5 C, hold 00:00:10",
            "5. Plate Read",
            "END",
        };
        EXPECT_EQ(tree(), expected);
        QTreeWidget* t = window->mainPane()->tree();
        EXPECT_TRUE(t->topLevelItem(0)->isExpanded());
        // Each child line stores its parent step's index under Qt::UserRole: 0 for the first
        // step's child, 1 for the gradient's.
        EXPECT_EQ(t->topLevelItem(0)->child(2)->data(0, Qt::UserRole).toInt(), 0);
        EXPECT_EQ(t->topLevelItem(1)->child(0)->data(0, Qt::UserRole).toInt(), 1);
        // After a load, the first line is the tree's current item.
        EXPECT_EQ(t->currentItem(), t->topLevelItem(0));
        // The gradient pane's two caption labels, found by control id.
        EXPECT_EQ(kvui::findControl<QLabel>(window->gradPane(), 1624)->text().toStdString(), c.lower);
        EXPECT_EQ(kvui::findControl<QLabel>(window->gradPane(), 1625)->text().toStdString(), c.upper);
        EXPECT_EQ(window->currentPane(), window->stepsPane());
        // The new gradient's values by model.
        window->SelectStep(5);
        window->InsertGradStep();
        const bool petilux = std::string(c.model) == "Petilux";
        EXPECT_DOUBLE_EQ(window->gradPane()->GetLowerTemp(), petilux ? 35.0 : 30.0);
        EXPECT_DOUBLE_EQ(window->gradPane()->GetUpperTemp(), petilux ? 45.0 : 40.0);
    }

    // The graph receives the protocol's profile at each load and change.
    fake = kvui::FakeSeams();
    kvui::ScopedSeams use(fake.set());
    runWith("Rotor-96", protocolText("T0 95.0 30\r\n"));
    window = std::make_unique<CFrmProtWindow>();
    window->Create(nullptr, CFrmProtWindow::IDD);
    window->m_readDurationMs = 7840;
    std::vector<std::string> calls;
    // The recorder is attached before downloadprotocol, so the calls made by the load itself are
    // captured.
    kvguitest::recordGraphCalls(window->mainPane()->graph(), calls);
    window->downloadprotocol();
    // 25 -> 95 at 1.5 C/s: 70 / 1.5 = 46.7 -> 47 s; held to 77 s: 78
    // points a graph.
    const std::vector<std::string> graph = {
        "RemoveAllGraphs",
        "RemoveAllBitmaps",
        "AddGraph 1 16711680 78 0 1 0",
        "AddGraph 2 255 78 0 1 0",
        "AddInterpolatedPoints 1 0 25 0 0",
        "AddInterpolatedPoints 2 0 25 0 0",
        "AddInterpolatedPoints 1 47 95 0 47",
        "AddInterpolatedPoints 2 47 95 0 47",
        "AddInterpolatedPoints 1 77 95 47 77",
        "AddInterpolatedPoints 2 77 95 47 77",
        "RedrawAll",
    };
    // Both graphs receive the same points, from the start point at time 0 to the end of the hold
    // at 77.
    EXPECT_EQ(calls, graph);
    // Deleting the step leaves the start point alone.
    calls.clear();
    // After the load the first line is selected, so this removes the only step. The rebuilt graphs
    // hold just the start point: one point each.
    window->DeleteStep();
    const std::vector<std::string> empty = {"RemoveAllGraphs", "RemoveAllBitmaps", "AddGraph 1 16711680 1 0 1 0",
                                            "AddGraph 2 255 1 0 1 0", "AddInterpolatedPoints 1 0 25 0 0",
                                            "AddInterpolatedPoints 2 0 25 0 0", "RedrawAll"};
    EXPECT_EQ(calls, empty);
}

TEST_F(ProtocolWindowTest, TheViewSwitchLoadsTheRunsProtocol)
{
    std::string why;
    // why receives the reason if the controls cannot be registered, and it is printed with the
    // failure.
    ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
    // Registers the factory that SwitchView uses to build the protocol view for the slot.
    registerProtocolView();
    runWith("Rotor-96", protocolText("T0 95.0 30\r\nR0 30 55.0 65.0\r\nT0 60.0 20\r\nP0\r\nG0 0 39\r\n"
                                     "M0 60.0 95.0 0.5 10\r\nT0 25.0 0\r\n"));
    ASSERT_TRUE(SwitchView(ViewProtocol));
    auto* view = dynamic_cast<CFrmProtWindow*>(curSlot().protocolView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(theSlotTable().currentViewKind, ViewProtocol);
    EXPECT_EQ(view->editor().protocol().toText(), runText());
    // Seven steps plus END give 8 top-level lines.
    EXPECT_EQ(view->mainPane()->tree()->topLevelItemCount(), 8);
    EXPECT_EQ(view->currentPane(), view->stepsPane());

    // The step panes lie in the step area's frame, behind its group box,
    // which lets the mouse through to them.
    QWidget* temperature = kvui::findControl<QWidget>(view->stepsPane(), DialogProtSteps::IDC_TEMPERATURE);
    // The centre of the temperature button, mapped into the main pane's coordinates.
    const QPoint centre = temperature->mapTo(view->mainPane(), temperature->rect().center());
    // childAt returning the button itself shows that no group box or frame lies on top of it at
    // that point.
    EXPECT_EQ(view->mainPane()->childAt(centre), temperature);
    const QRect area = view->mainPane()->stepArea()->geometry();
    // The chooser pane is inset from the step area by 2 pixels left, right and bottom and by 13 at
    // the top.
    EXPECT_EQ(view->stepsPane()->geometry(), area.adjusted(2, 13, -2, -2));

    // The picture: every step kind, the temperature editor open.
    view->SelectStep(7);
    view->InsertTempStep();
    ASSERT_EQ(view->currentPane(), view->tempPane());
    view->window()->resize(view->mainPane()->size());
    QImage image;
    // The window is sized to its main pane first, so the grabbed image is the full form and not an
    // empty one.
    EXPECT_FALSE(kvui::testing::grabPng(view->window(), "", &image).empty());
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // OK in the middle of an edit is refused; Cancel of the editor, then
    // OK, leaves for the master view.
    view->AcceptProtocol();
    view->CancelStepEdit();
    view->AcceptProtocol();
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);
    EXPECT_EQ(events, std::vector<int>{20481});
}

TEST_F(ProtocolWindowTest, LimitsThePickersCannotCarry)
{
    // The hold pickers end at 18:00:00 (64800 s): one second more reaches
    // the checks only from outside the panes.
    ProtocolEditor e;
    e.Load(CProtocol(), GetProtocolLimits("Rotor-96"), "Rotor-96");
    // 64801 is one second over the picker's end, so only a direct call to the check can supply it.
    TempStepFields t = temp(50.0, 64801);
    EXPECT_EQ(e.CheckTempStep(t).message, "The maximum time is 64800.");
    // The failing field is reported as well, so a pane can place the focus on the hold control.
    EXPECT_EQ(e.CheckTempStep(t).field, StepField::Hold);
    t.hold = 64800;
    EXPECT_TRUE(e.CheckTempStep(t).ok());
    t.hold = 64801;
    t.endless = true;
    // With Forever set, the over-long hold is no longer checked.
    EXPECT_TRUE(e.CheckTempStep(t).ok());
    EXPECT_EQ(e.CheckGradStep(grad(50, 60, 64801)).message, "The maximum time is 64800.");
    EXPECT_TRUE(e.CheckGradStep(grad(50, 60, 64800)).ok());
    EXPECT_EQ(e.CheckMCStep(melt(60, 70, 1.0, 64801)).message, "The maximum time is 64800.");
    EXPECT_TRUE(e.CheckMCStep(melt(60, 70, 1.0, 64800)).ok());
    // The ramp's limits pass at their own values; its range holds only
    // with manual ramp on.
    TempStepFields r = temp(50.0);
    r.manualRamp = true;
    r.rate = 2.5;
    // Both ends of the ramp range, 0.1 and 2.5, are inclusive.
    EXPECT_TRUE(e.CheckTempStep(r).ok());
    r.rate = 0.1;
    EXPECT_TRUE(e.CheckTempStep(r).ok());
}

TEST_F(ProtocolWindowTest, LoopMap)
{
    // map has one entry per line, END included: the index of the goto whose loop covers the line,
    // the line's own index for a melting curve, and 0 for a line in no loop.
    struct Case {
        const char* name;
        std::string steps;
        std::vector<int> map;
    };
    const std::vector<Case> cases = {
        {"no loops", "T0 95.0 10\r\nT0 60.0 10\r\n", {0, 0, 0}},
        // The goto at 2 holds 0 to 2; the melting curve at 3 holds itself.
        {"a loop and a melting curve", "T0 95.0 10\r\nT0 60.0 10\r\nG0 0 3\r\nM0 60.0 70.0 1.0 5\r\n", {2, 2, 2, 3, 0}},
        // The later goto (4, back to 1) overwrites 1 and 2.
        {"a later goto overwrites", "T0 95.0 10\r\nT0 60.0 10\r\nG0 0 3\r\nT0 50.0 10\r\nG0 1 2\r\n",
         {2, 4, 4, 4, 4, 0}},
        // A goto forward marks nothing.
        {"a goto forward", "T0 95.0 10\r\nG0 3 2\r\nT0 50.0 10\r\nT0 40.0 10\r\n", {0, 0, 0, 0, 0}},
        {"no steps at all", "", {0}},
    };
    // Built straight on ProtocolEditor, without any window or seams.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProtocol p;
        ASSERT_EQ(p.fromText(protocolText(c.steps).c_str()), 0);
        ProtocolEditor e;
        e.Load(p, GetProtocolLimits("Rotor-96"), "Rotor-96");
        EXPECT_EQ(e.BuildLoopMap(), c.map);
    }
}

TEST_F(ProtocolWindowTest, EditModesChangesTheCopyAndTheTexts)
{
    CFrmProtWindow& w = open("Rotor-96", "T0 95.0 10\r\n");
    const std::string before = runText();
    // The callback runs when the modes dialog is shown. It picks the block and off choices and
    // presses OK, all through the dialog's own buttons.
    fake.ui->answerDialog(DialogProtModes::kResult, [](void* d) {
        auto* dialog = static_cast<QWidget*>(d);
        kvui::findControl<QAbstractButton>(dialog, DialogProtModes::IDC_BLOCK)->click();
        kvui::findControl<QAbstractButton>(dialog, DialogProtModes::IDC_OFF)->click();
        kvui::findControl<QAbstractButton>(dialog, DialogProtModes::IDC_OK)->click();
    });
    // The main pane's Edit Modes button opens that dialog.
    kvui::findControl<QPushButton>(w.mainPane(), DialogProtMain::IDC_EDIT_MODES)->click();
    EXPECT_EQ(w.mainPane()->tempControlText()->toPlainText(), "Block Calculation");
    EXPECT_EQ(w.mainPane()->lidText()->toPlainText(), "Off");
    // The Off choice stores lid mode 0, which the mode table above also shows as "Off".
    EXPECT_EQ(w.editor().protocol().getLidMode(), 0);
    // Only the copy: the run's protocol waits for OK.
    EXPECT_EQ(runText(), before);
    // The mode change counts as a change, so Cancel asks. No keeps the window, so no event is
    // sent.
    fake.ui->answerMessage(kvui::IDNO);
    w.CancelProtocol();
    EXPECT_EQ(messages().back(), "Discard changes to Protocol?");
    EXPECT_TRUE(events.empty());
}
