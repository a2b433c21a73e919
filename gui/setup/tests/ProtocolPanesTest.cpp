// The protocol window's step panes and main pane against a recording window:
// spin stepping, hold-time pickers, the goto line list, every button and
// tree notification, and Enter and Escape left alone.
#include "core/CProtocol.h"
#include "gui/kit/Scroll.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/DialogProtGoto.h"
#include "gui/setup/DialogProtGrad.h"
#include "gui/setup/DialogProtMC.h"
#include "gui/setup/DialogProtMain.h"
#include "gui/setup/DialogProtSteps.h"
#include "gui/setup/DialogProtTemp.h"
#include "gui/setup/ProtocolGraph.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/setup/tests/RecordingFrame.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimeEdit>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the four editor panes and the step chooser, all sharing one RecordingFrame. Every window
// operation any pane asks for lands in frame.calls, which the button and key tests read.
class ProtocolPanesTest : public kvui::testing::OffscreenTest {
protected:
    // The four editor panes and the chooser, with the common limits.
    void SetUp() override
    {
        OffscreenTest::SetUp();
        // The Rotor-96 limits set the ranges the spin cases clamp to, for example temperature 0.0
        // to 105.0, and the 18-hour maximum of the hold-time pickers.
        const ProtocolLimits limits = GetProtocolLimits("Rotor-96");
        temp = std::make_unique<DialogProtTemp>();
        grad = std::make_unique<DialogProtGrad>();
        mc = std::make_unique<DialogProtMC>();
        go = std::make_unique<DialogProtGoto>();
        steps = std::make_unique<DialogProtSteps>();
        temp->SetLimits(limits);
        grad->SetLimits(limits);
        mc->SetLimits(limits);
        go->SetLimits(limits);
        temp->frame = &frame;
        grad->frame = &frame;
        mc->frame = &frame;
        go->frame = &frame;
        steps->frame = &frame;
    }
    // Destroys the panes here, before the base TearDown runs; the chooser gets no limits, so only
    // four panes take them in SetUp.
    void TearDown() override
    {
        temp.reset();
        grad.reset();
        mc.reset();
        go.reset();
        steps.reset();
        OffscreenTest::TearDown();
    }

    // The five panes in a fixed order, for tests that must treat them all alike.
    std::vector<kvui::Dialog*> panes() { return {temp.get(), grad.get(), mc.get(), go.get(), steps.get()}; }

    RecordingFrame frame;
    std::unique_ptr<DialogProtTemp> temp;
    std::unique_ptr<DialogProtGrad> grad;
    std::unique_ptr<DialogProtMC> mc;
    std::unique_ptr<DialogProtGoto> go;
    std::unique_ptr<DialogProtSteps> steps;
};

// Returns the text of the line edit with the given control id on the pane; the pointer is not
// checked, so the id must name a QLineEdit.
QString textOf(const QWidget* pane, int id) { return kvui::findControl<QLineEdit>(pane, id)->text(); }

}  // namespace

// Each case puts a start text in a field, sends one scroll code to its pane, and compares the text
// that results.
TEST_F(ProtocolPanesTest, SpinsStepOverZeroClampAndKeepTheirDecimals)
{
    enum Pane { Temp, Grad, MC, Goto };
    struct Case {
        const char* name;
        Pane pane;
        int edit;
        int spin;
        const char* start;
        int code;
        const char* expected;
    };
    // Worked steps: temperature 1.0 down gives 0, which is skipped to -1.0 and then clamped to the
    // minimum 0.0. Increment 0.1 down skips 0.0 and lands on -0.1. Ramp 2.5 is already the
    // maximum, so a line up leaves it. On the goto pane 3.6 rounds to 4, and 0 clamps up to 1.
    const std::vector<Case> cases = {
        // Temperature pane: all four fields step over zero.
        {"increment 0.1 down", Temp, 1026, 1010, "0.1", SB_LINEDOWN, "-0.1"},
        {"increment -0.1 up", Temp, 1026, 1010, "-0.1", SB_LINEUP, "0.1"},
        {"extend 1 down", Temp, 1032, 1100, "1", SB_LINEDOWN, "-1"},
        {"extend -1 up", Temp, 1032, 1100, "-1", SB_LINEUP, "1"},
        {"temperature 1.0 down skips 0 and clamps", Temp, 1021, 1006, "1.0", SB_LINEDOWN, "0.0"},
        {"temperature below the minimum", Temp, 1021, 1006, "0.5", SB_LINEDOWN, "0.0"},
        {"temperature above the maximum", Temp, 1021, 1006, "104.5", SB_LINEUP, "105.0"},
        {"temperature up", Temp, 1021, 1006, "50.0", SB_LINEUP, "51.0"},
        {"ramp above the maximum", Temp, 1027, 1011, "2.5", SB_LINEUP, "2.5"},
        {"ramp down by 0.1", Temp, 1027, 1011, "2.0", SB_LINEDOWN, "1.9"},
        {"a page code changes nothing", Temp, 1021, 1006, "50.0", SB_PAGEUP, "50.0"},
        {"a thumb code changes nothing", Temp, 1021, 1006, "50.0", SB_THUMBTRACK, "50.0"},
        // Gradient pane: whole degrees; only the extend time skips 0.
        {"gradient extend 1 down", Grad, 1026, 1203, "1", SB_LINEDOWN, "-1"},
        {"gradient extend -1 up", Grad, 1026, 1203, "-1", SB_LINEUP, "1"},
        {"gradient lower up, no decimals", Grad, 1015, 1100, "30", SB_LINEUP, "31"},
        {"gradient lower below the minimum", Grad, 1015, 1100, "30", SB_LINEDOWN, "30"},
        {"gradient upper above the maximum", Grad, 1021, 1209, "105", SB_LINEUP, "105"},
        // Melting curve: no skipping, clamps.
        {"melt increment below the minimum", MC, 1026, 1100, "0.1", SB_LINEDOWN, "0.1"},
        {"melt increment up", MC, 1026, 1100, "0.5", SB_LINEUP, "0.6"},
        {"melt end above the maximum", MC, 1021, 1010, "104.5", SB_LINEUP, "105.0"},
        {"melt start down", MC, 1015, 1006, "65.0", SB_LINEDOWN, "64.0"},
        // Goto: every code rounds and clamps, line codes step by 1.
        {"repeat count up", Goto, 1015, 1006, "5", SB_LINEUP, "6"},
        {"repeat count above the maximum", Goto, 1015, 1006, "99", SB_LINEUP, "99"},
        {"repeat count below the minimum", Goto, 1015, 1006, "1", SB_LINEDOWN, "1"},
        {"repeat count rounded by a thumb code", Goto, 1015, 1006, "3.6", SB_THUMBTRACK, "4"},
        {"repeat count clamped by the end of a scroll", Goto, 1015, 1006, "0", SB_ENDSCROLL, "1"},
    };
    for (const Case& c : cases) {
        // Goto is the last branch, so any pane value that is not Temp, Grad or MC lands there.
        kvui::Dialog* pane = c.pane == Temp ? static_cast<kvui::Dialog*>(temp.get())
                             : c.pane == Grad ? static_cast<kvui::Dialog*>(grad.get())
                             : c.pane == MC   ? static_cast<kvui::Dialog*>(mc.get())
                                              : static_cast<kvui::Dialog*>(go.get());
        // The fields are found as CNumericEdit, so an id of another kind fails the ASSERT and ends
        // the test at that case.
        auto* edit = kvui::findControl<CNumericEdit>(pane, c.edit);
        auto* spin = kvui::findControl<QScrollBar>(pane, c.spin);
        ASSERT_NE(edit, nullptr) << c.name;
        ASSERT_NE(spin, nullptr) << c.name;
        edit->setText(QString::fromLatin1(c.start));
        // Each pane's own OnVScroll is called directly with the bar itself, and the pane works out
        // from the bar which field to step.
        switch (c.pane) {
        case Temp:
            temp->OnVScroll(c.code, spin);
            break;
        case Grad:
            grad->OnVScroll(c.code, spin);
            break;
        case MC:
            mc->OnVScroll(c.code, spin);
            break;
        case Goto:
            go->OnVScroll(c.code, spin);
            break;
        }
        EXPECT_EQ(edit->text().toStdString(), c.expected) << c.name;
    }

    // The scroll bars themselves: the up arrow is a line up, and the bar
    // stays where it was, so both arrows keep acting.
    auto* edit = kvui::findControl<CNumericEdit>(temp.get(), 1026);
    auto* spin = kvui::findControl<QScrollBar>(temp.get(), 1010);
    edit->setText("0.1");
    const int rest = spin->value();
    spin->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(edit->text(), "0.2");
    spin->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    spin->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(edit->text(), "-0.1");
    // The bar's value stays at `rest`, so it never reaches an end, and both arrows stay usable for
    // any number of steps.
    EXPECT_EQ(spin->value(), rest);
}

TEST_F(ProtocolPanesTest, HoldTimesShowHoursMinutesSecondsAndReadBack)
{
    struct Picker {
        kvui::Dialog* pane;
        int id;
        std::function<void(int)> set;
        std::function<int()> get;
    };
    // The temperature and melting-curve panes use picker id 1120; the gradient pane uses 1195.
    const std::vector<Picker> pickers = {
        {temp.get(), 1120, [&](int s) { temp->SetHoldTime(s); }, [&] { return temp->GetHoldTime(); }},
        {grad.get(), 1195, [&](int s) { grad->SetHoldTime(s); }, [&] { return grad->GetHoldTime(); }},
        {mc.get(), 1120, [&](int s) { mc->SetHoldTime(s); }, [&] { return mc->GetHoldTime(); }},
    };
    for (const Picker& p : pickers) {
        auto* picker = kvui::findControl<QTimeEdit>(p.pane, p.id);
        ASSERT_NE(picker, nullptr);
        // SetLimits: 00:00:00 to 18:00:00 (64800 s), at 00:00:00, digits
        // typed go to the seconds.
        EXPECT_EQ(picker->minimumTime(), QTime(0, 0, 0));
        EXPECT_EQ(picker->maximumTime(), QTime(18, 0, 0));
        EXPECT_EQ(picker->text(), "00:00:00");
        // The seconds section is current, so typed digits go to the seconds first.
        EXPECT_EQ(picker->currentSection(), QDateTimeEdit::SecondSection);
        // 3725 s = 1 h (3600) + 2 min (120) + 5 s.
        p.set(3725);
        EXPECT_EQ(picker->text(), "01:02:05");
        EXPECT_EQ(p.get(), 3725);
        // 64800 s is the upper limit and shows as 18:00:00; the value reads back unchanged.
        p.set(64800);
        EXPECT_EQ(picker->text(), "18:00:00");
        EXPECT_EQ(p.get(), 64800);
    }
}

// The goto line list lists the lines before the goto: FillTargetLines(n) gives entries 1 to n-1.
TEST_F(ProtocolPanesTest, TheGotoLineListIsFilledAndSelectedByNumber)
{
    QComboBox* list = go->lineList();
    ASSERT_EQ(list, kvui::findControl<QComboBox>(go.get(), 1139));

    // With n = 1 the list is empty, and GetTargetLine returns 0 for an empty list.
    go->FillTargetLines(1);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(go->GetTargetLine(), 0);

    go->FillTargetLines(5);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->itemText(0), "1");
    EXPECT_EQ(list->itemText(3), "4");
    EXPECT_EQ(go->GetTargetLine(), 1);

    struct Case {
        int line;
        int shown;
    };
    // The order matters: 9, 0 and -2 are out of range and leave the selection where the case
    // before left it (4). In-range numbers select that entry.
    for (const Case& c : std::vector<Case>{{3, 3}, {1, 1}, {4, 4}, {9, 4}, {0, 4}, {-2, 4}}) {
        go->SelectTargetLine(c.line);
        EXPECT_EQ(go->GetTargetLine(), c.shown) << c.line;
    }

    // Refilling starts again from the first entry.
    go->FillTargetLines(3);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(go->GetTargetLine(), 1);

    go->SetRepeatCount(7);
    EXPECT_EQ(textOf(go.get(), 1015), "7");
    // "2.5" is read back as 3: the repeat count is rounded to a whole number.
    kvui::findControl<QLineEdit>(go.get(), 1015)->setText("2.5");
    EXPECT_EQ(go->GetRepeatCount(), 3);
}

TEST_F(ProtocolPanesTest, AccessorsAndTheChecksThatGateTheirFields)
{
    // Temperature and ramp rate show one decimal place, the extend time none; each getter reads
    // back the value set.
    temp->SetTemperature(95.0);
    temp->SetRampRate(2.0);
    temp->SetTempIncrement(-0.5);
    temp->SetExtendTime(-4);
    EXPECT_EQ(textOf(temp.get(), 1021), "95.0");
    EXPECT_EQ(textOf(temp.get(), 1027), "2.0");
    EXPECT_EQ(textOf(temp.get(), 1026), "-0.5");
    EXPECT_EQ(textOf(temp.get(), 1032), "-4");
    EXPECT_DOUBLE_EQ(temp->GetTemperature(), 95.0);
    EXPECT_DOUBLE_EQ(temp->GetRampRate(), 2.0);
    EXPECT_DOUBLE_EQ(temp->GetTempIncrement(), -0.5);
    EXPECT_DOUBLE_EQ(temp->GetExtendTime(), -4.0);

    // A check that gates a field sets the field and its spin to match.
    struct Gate {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> get;
        int check;
        int edit;
        int spin;
    };
    // Each gate is first set off through its setter, then clicked once by the user; the test
    // relies on the click turning the check and its field and spin back on.
    const std::vector<Gate> gates = {
        {"manual ramp", [&](bool on) { temp->SetManualRamp(on); }, [&] { return temp->IsManualRamp(); }, 1124, 1027,
         1011},
        {"change temperature", [&](bool on) { temp->SetChangeTemp(on); }, [&] { return temp->IsChangeTemp(); }, 1127,
         1026, 1010},
        {"change time", [&](bool on) { temp->SetChangeTime(on); }, [&] { return temp->IsChangeTime(); }, 1130, 1032,
         1100},
    };
    for (const Gate& g : gates) {
        QWidget* edit = kvui::findControl(temp.get(), g.edit);
        QWidget* spin = kvui::findControl(temp.get(), g.spin);
        g.set(false);
        EXPECT_FALSE(g.get()) << g.name;
        EXPECT_FALSE(edit->isEnabled()) << g.name;
        EXPECT_FALSE(spin->isEnabled()) << g.name;
        // The user's click does the same.
        kvui::findControl<QAbstractButton>(temp.get(), g.check)->click();
        EXPECT_TRUE(g.get()) << g.name;
        EXPECT_TRUE(edit->isEnabled()) << g.name;
        EXPECT_TRUE(spin->isEnabled()) << g.name;
    }
    // The gradient pane's change time.
    grad->SetChangeTime(false);
    EXPECT_FALSE(kvui::findControl(grad.get(), 1026)->isEnabled());
    EXPECT_FALSE(kvui::findControl(grad.get(), 1203)->isEnabled());
    kvui::findControl<QAbstractButton>(grad.get(), 1124)->click();
    EXPECT_TRUE(grad->IsChangeTime());
    EXPECT_TRUE(kvui::findControl(grad.get(), 1026)->isEnabled());

    // The timed and forever radios and the beep only set their checks.
    temp->SetForever(true);
    EXPECT_TRUE(temp->IsForever());
    EXPECT_FALSE(temp->IsTimed());
    temp->SetTimed(true);
    EXPECT_TRUE(temp->IsTimed());
    EXPECT_FALSE(temp->IsForever());
    temp->SetBeep(true);
    EXPECT_TRUE(temp->IsBeep());
    grad->SetForever(true);
    EXPECT_TRUE(grad->IsForever());
    grad->SetTimed(true);
    EXPECT_TRUE(grad->IsTimed());

    // The gradient's temperatures are whole degrees; its extend time is cut
    // toward zero.
    grad->SetLowerTemp(35.0);
    grad->SetUpperTemp(45.7);
    EXPECT_EQ(textOf(grad.get(), 1015), "35");
    EXPECT_EQ(textOf(grad.get(), 1021), "45");
    kvui::findControl<QLineEdit>(grad.get(), 1026)->setText("-7.9");
    EXPECT_EQ(grad->GetExtendTime(), -7);

    // The melting-curve fields keep one decimal place: 65 shows as "65.0".
    mc->SetStartTemp(65.0);
    mc->SetEndTemp(95.0);
    mc->SetIncrement(0.5);
    EXPECT_EQ(textOf(mc.get(), 1015), "65.0");
    EXPECT_EQ(textOf(mc.get(), 1021), "95.0");
    EXPECT_EQ(textOf(mc.get(), 1026), "0.5");
    EXPECT_DOUBLE_EQ(mc->GetIncrement(), 0.5);
}

// FocusField(index) picks a field by position on each pane; the table gives which control gets
// focus and whether its whole text is then selected.
TEST_F(ProtocolPanesTest, FocusFieldPointsAtTheFieldAndSelectsItsText)
{
    temp->SetTemperature(95.0);
    temp->SetTempIncrement(1.5);
    temp->SetExtendTime(5);
    temp->SetRampRate(2.0);
    struct Case {
        kvui::Dialog* pane;
        std::function<void(int)> focus;
        int index;
        int id;
        bool selected;
    };
    auto t = [&](int i) { temp->FocusField(i); };
    auto g = [&](int i) { grad->FocusField(i); };
    auto m = [&](int i) { mc->FocusField(i); };
    grad->SetLowerTemp(30);
    grad->SetUpperTemp(40);
    grad->SetExtendTime(10);
    mc->SetStartTemp(60);
    mc->SetEndTemp(95);
    mc->SetIncrement(1);
    // On the temperature pane index 3 (increment 1026) only takes focus; index 0 and melting-curve
    // index 3 are the time pickers.
    const std::vector<Case> cases = {
        {temp.get(), t, 0, 1120, false}, {temp.get(), t, 1, 1021, true}, {temp.get(), t, 2, 1032, true},
        {temp.get(), t, 3, 1026, false},  // focus only
        {temp.get(), t, 4, 1027, true},   {grad.get(), g, 0, 1195, false}, {grad.get(), g, 1, 1015, true},
        {grad.get(), g, 2, 1021, true},   {grad.get(), g, 3, 1026, true},  {mc.get(), m, 0, 1015, true},
        {mc.get(), m, 1, 1021, true},     {mc.get(), m, 2, 1026, true},    {mc.get(), m, 3, 1120, false},
    };
    for (const Case& c : cases) {
        // Clears every selection first, so text left selected by an earlier case is not read as
        // this case's result.
        for (QLineEdit* e : c.pane->findChildren<QLineEdit*>())
            e->deselect();
        c.focus(c.index);
        QWidget* field = kvui::findControl(c.pane, c.id);
        EXPECT_EQ(c.pane->focusWidget(), field) << c.id << " index " << c.index;
        // The time pickers are not QLineEdits, so for them only the focus is checked.
        if (auto* edit = dynamic_cast<QLineEdit*>(field)) {
            // "Selected" means the whole text is selected and is not empty; an empty field never
            // counts as selected.
            EXPECT_EQ(edit->selectedText() == edit->text() && !edit->text().isEmpty(), c.selected)
                << c.id << " index " << c.index;
        }
    }
}

// Each button must produce exactly one window operation. On the editor panes the insert caption is
// also checked while that operation runs and again after it.
TEST_F(ProtocolPanesTest, EveryButtonReachesItsOperationAndInsertIsCaptionedAgain)
{
    struct Case {
        kvui::Dialog* pane;
        int button;
        const char* operation;
        QPushButton* insert;       // the pane's insert button, captioned "Replace" before
        const char* captionDuring;  // its caption while the window works
    };
    // The chooser's buttons have no insert button, so their caption checks are skipped.
    const std::vector<Case> cases = {
        {steps.get(), 1043, "InsertTempStep", nullptr, nullptr},
        {steps.get(), 1049, "InsertPlateReadStep", nullptr, nullptr},
        {steps.get(), 1055, "InsertGradStep", nullptr, nullptr},
        {steps.get(), 1062, "InsertMCStep", nullptr, nullptr},
        {steps.get(), 1068, "InsertGotoStep", nullptr, nullptr},
        {steps.get(), 1074, "EditSelectedStep", nullptr, nullptr},
        {steps.get(), 1080, "DeleteStep", nullptr, nullptr},
        // The editors set the caption back after the call; the goto pane
        // before it.
        {temp.get(), 1165, "ApplyTempStep", temp->insertButton(), "Replace"},
        {temp.get(), 1162, "CancelStepEdit", temp->insertButton(), "Replace"},
        {grad.get(), 1177, "ApplyGradStep", grad->insertButton(), "Replace"},
        {grad.get(), 1174, "CancelStepEdit", grad->insertButton(), "Replace"},
        {mc.get(), 1298, "ApplyMCStep", mc->insertButton(), "Replace"},
        {mc.get(), 1180, "CancelStepEdit", mc->insertButton(), "Replace"},
        {go.get(), 1187, "ApplyGotoStep", go->insertButton(), "Insert"},
        {go.get(), 1185, "CancelStepEdit", go->insertButton(), "Replace"},
    };
    for (const Case& c : cases) {
        frame.calls.clear();
        std::string during;
        // Runs at the moment the frame records the call, so `during` holds the caption as the
        // window sees it then.
        frame.onCall = [&](const std::string&) {
            if (c.insert)
                during = c.insert->text().toStdString();
        };
        // Sets "Replace" first, so a caption of "Insert" afterwards can only come from the pane.
        if (c.insert)
            c.insert->setText("Replace");
        auto* button = kvui::findControl<QPushButton>(c.pane, c.button);
        ASSERT_NE(button, nullptr) << c.button;
        button->click();
        EXPECT_EQ(frame.calls, std::vector<std::string>{c.operation}) << c.button;
        // The editors still show "Replace" during the call, while the goto pane's apply already
        // shows "Insert"; after every click the caption is "Insert".
        if (c.insert) {
            EXPECT_EQ(during, c.captionDuring) << c.button;
            EXPECT_EQ(c.insert->text(), "Insert") << c.button;
        }
    }
    // The captions as the resources hold them.
    EXPECT_EQ(kvui::findControl<QPushButton>(steps.get(), 1043)->text(), "&Temperature");
    EXPECT_EQ(kvui::findControl<QPushButton>(steps.get(), 1068)->text(), "G&oto");
    EXPECT_EQ(kvui::findControl<QPushButton>(steps.get(), 1080)->text(), "&Delete Step");
}

// Neither the keys nor direct accept and reject calls close a pane or set its result, and no key
// reaches the window.
TEST_F(ProtocolPanesTest, EnterAndEscapeCloseNoPane)
{
    for (kvui::Dialog* pane : panes()) {
        pane->show();
        // Waits until the pane is visible, so the key events go to a shown widget.
        ASSERT_TRUE(kvui::testing::waitFor([&] { return pane->isVisible(); }));
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(pane, &press);
        }
        // accept and reject are called directly as well; the pane must still be visible afterwards
        // with result 0.
        pane->accept();
        pane->reject();
        EXPECT_TRUE(pane->isVisible()) << kvui::controlId(pane);
        EXPECT_EQ(pane->result(), 0) << kvui::controlId(pane);
        pane->hide();
    }
    // Checked once after all five panes, so any window call from any key fails the test.
    EXPECT_TRUE(frame.calls.empty());
}

// Fills each pane with sample values, renders it, and on the chooser checks pixel colours of the
// separator line.
TEST_F(ProtocolPanesTest, PicturesOfThePanes)
{
    temp->SetTemperature(95.0);
    temp->SetHoldTime(30);
    temp->SetTimed(true);
    temp->SetManualRamp(true);
    temp->SetRampRate(2.0);
    temp->SetChangeTemp(false);
    temp->SetTempIncrement(5.0);
    temp->SetChangeTime(false);
    temp->SetExtendTime(10);
    grad->SetLowerTemp(30);
    grad->SetUpperTemp(40);
    grad->SetHoldTime(600);
    grad->SetTimed(true);
    grad->SetChangeTime(false);
    grad->SetExtendTime(10);
    mc->SetStartTemp(60);
    mc->SetEndTemp(95);
    mc->SetIncrement(0.5);
    mc->SetHoldTime(10);
    go->FillTargetLines(4);
    go->SetRepeatCount(39);
    const std::vector<std::pair<kvui::Dialog*, const char*>> shots = {
        {temp.get(), "temperature"}, {grad.get(), "gradient"}, {mc.get(), "melting-curve"},
        {go.get(), "goto"},          {steps.get(), "chooser"},
    };
    for (const auto& [pane, name] : shots) {
        // Each pane must be a ThemedDialog, so that InitDialog can be called before the picture is
        // taken.
        auto* themed = dynamic_cast<ThemedDialog*>(pane);
        ASSERT_NE(themed, nullptr);
        themed->InitDialog();
        QImage image;
        EXPECT_FALSE(kvui::testing::grabPng(pane, name, &image).empty()) << name;
        if (pane == steps.get()) {
            // The separator: grey 15 pixels above "Edit Step", white below.
            const int y = kvui::findControl(pane, 1074)->geometry().top() - 15;
            EXPECT_EQ(QColor(image.pixel(pane->width() / 2, y)), QColor(160, 160, 160));
            EXPECT_EQ(QColor(image.pixel(pane->width() / 2, y + 1)), QColor(255, 255, 255));
            EXPECT_EQ(QColor(image.pixel(10, y)), QColor(160, 160, 160));
            EXPECT_NE(QColor(image.pixel(5, y)), QColor(160, 160, 160));
        }
    }
}

// ---------------------------------------------------------------- main pane

namespace {

// One recorded graph call: the member id, and those arguments that convert to a 32-bit integer;
// all other arguments are dropped.
struct GraphCall {
    int id;
    std::vector<int32_t> longs;
};

// Fixture for the main pane, with its graph control's observer recording every call into
// graphCalls.
class ProtocolMainPaneTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        OffscreenTest::SetUp();
        pane = std::make_unique<DialogProtMain>();
        pane->frame = &frame;
        // The observer is given every call the pane makes on its graph; each argument is kept only
        // if toLong succeeds.
        pane->graph().observer = [this](int id, kvctl::InvokeKind, const kvctl::Args& args) {
            GraphCall c{id, {}};
            for (const kvctl::Variant& v : args) {
                int32_t n = 0;
                if (v.toLong(n))
                    c.longs.push_back(n);
            }
            graphCalls.push_back(c);
        };
    }
    void TearDown() override
    {
        pane.reset();
        OffscreenTest::TearDown();
    }

    RecordingFrame frame;
    std::unique_ptr<DialogProtMain> pane;
    std::vector<GraphCall> graphCalls;
};

// Member ids of the graph control as the observer reports them.
constexpr int kRedrawAll = 51, kSetAmpX = 55, kSetScrollX = 56, kSetAmpY = 57, kSetScrollY = 58;

}  // namespace

// Scroll and zoom bars drive the graph, and graph events move the bars back.
TEST_F(ProtocolMainPaneTest, ZoomAndScrollBarsDriveTheGraph)
{
    auto* zoomY = kvui::findControl<QSlider>(pane.get(), 1101);
    auto* zoomX = kvui::findControl<QSlider>(pane.get(), 1095);
    auto* scrollY = kvui::findControl<QScrollBar>(pane.get(), 1203);
    auto* scrollX = kvui::findControl<QScrollBar>(pane.get(), 1089);
    ASSERT_TRUE(zoomY && zoomX && scrollY && scrollX);
    // At first: zoom bars and the vertical scroll bar at 9999, the
    // horizontal one at 0.
    EXPECT_EQ(zoomY->value(), 9999);
    EXPECT_EQ(zoomX->value(), 9999);
    EXPECT_EQ(scrollY->value(), 9999);
    EXPECT_EQ(scrollX->value(), 0);

    struct Case {
        const char* name;
        QAbstractSlider* bar;
        int start;
        int code;
        int thumb;
        int position;  // of the bar afterwards
        int member;
        int value;  // given to the graph
    };
    // Zoom bars and the Y scroll bar are inverted: the graph gets 9999 minus the bar position, so
    // 2500 gives 7499, 1 gives 9998 and 8999 gives 1000. A page moves 1000, and 9500 paged down
    // clamps to 9999. Scroll X is passed through as it is.
    const std::vector<Case> cases = {
        // A zoom bar at its top gives the largest zoom: its maximum.
        {"zoom Y to the top", zoomY, 5000, SB_TOP, 0, 0, kSetAmpY, 9999},
        {"zoom Y line down", zoomY, 0, SB_LINEDOWN, 0, 1, kSetAmpY, 9998},
        {"zoom X page down past the bottom", zoomX, 9500, SB_PAGEDOWN, 0, 9999, kSetAmpX, 0},
        {"zoom X thumb", zoomX, 9999, SB_THUMBTRACK, 2500, 2500, kSetAmpX, 7499},
        // The vertical scroll bar runs opposite to the graph's Y scroll.
        {"scroll Y to the bottom", scrollY, 0, SB_BOTTOM, 0, 9999, kSetScrollY, 0},
        {"scroll Y page up", scrollY, 9999, SB_PAGEUP, 0, 8999, kSetScrollY, 1000},
        {"scroll X line down", scrollX, 0, SB_LINEDOWN, 0, 1, kSetScrollX, 1},
        {"scroll X line up at 0", scrollX, 0, SB_LINEUP, 0, 0, kSetScrollX, 0},
        {"scroll X end of scroll", scrollX, 1234, SB_ENDSCROLL, 0, 1234, kSetScrollX, 1234},
    };
    for (const Case& c : cases) {
        c.bar->setValue(c.start);
        graphCalls.clear();
        // The thumb argument is used only for thumb codes. Each call must make exactly two graph
        // calls: the setter with one integer, then RedrawAll.
        pane->OnScroll(c.code, c.bar, c.thumb);
        EXPECT_EQ(c.bar->value(), c.position) << c.name;
        ASSERT_EQ(graphCalls.size(), 2u) << c.name;
        EXPECT_EQ(graphCalls[0].id, c.member) << c.name;
        EXPECT_EQ(graphCalls[0].longs, std::vector<int32_t>{c.value}) << c.name;
        EXPECT_EQ(graphCalls[1].id, kRedrawAll) << c.name;
    }

    // Through the bar itself: dragging zoom bar 1101 to its top.
    zoomY->setValue(4000);
    graphCalls.clear();
    // Triggered on the real bar, SliderToMinimum takes the same path: position 0, so the graph
    // gets zoom 9999.
    zoomY->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(zoomY->value(), 0);
    ASSERT_FALSE(graphCalls.empty());
    EXPECT_EQ(graphCalls[0].id, kSetAmpY);
    EXPECT_EQ(graphCalls[0].longs, std::vector<int32_t>{9999});

    // The graph's events move the bars the other way round.
    pane->OnAmpYChanged(100);
    EXPECT_EQ(zoomY->value(), 9899);
    pane->OnAmpXChanged(9999);
    EXPECT_EQ(zoomX->value(), 0);
    pane->OnScrollXChanged(5);
    EXPECT_EQ(scrollX->value(), 5);
    pane->OnScrollYChanged(100);
    EXPECT_EQ(scrollY->value(), 9899);
}

TEST_F(ProtocolMainPaneTest, TheTreeAndTheButtonsReachTheWindow)
{
    QTreeWidget* tree = pane->tree();
    ASSERT_EQ(tree, kvui::findControl<QTreeWidget>(pane.get(), 1198));
    // Each item carries its row number as user data; the items are added as the window would fill
    // the tree.
    for (const char* line : {"1. Incubate at 95.0 C for 00:00:30", "2. Goto line 1 for 39 more times", "3. END"}) {
        auto* item = new QTreeWidgetItem(tree, QStringList{line});
        item->setData(0, Qt::UserRole, tree->topLevelItemCount() - 1);
    }
    pane->show();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return pane->isVisible(); }));

    frame.calls.clear();
    // Making row 1 current must tell the window exactly once.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(frame.calls, std::vector<std::string>{"OnStepSelected"});

    // Backspace and Delete delete; other keys are the tree's.
    struct Key {
        int key;
        std::vector<std::string> calls;
    };
    // The frame only records calls, so Delete removes nothing: row 1 stays current, and Up then
    // moves to row 0, which reports a selection. A plain letter reaches no window operation.
    for (const Key& k : std::vector<Key>{{Qt::Key_Backspace, {"DeleteStep"}},
                                         {Qt::Key_Delete, {"DeleteStep"}},
                                         {Qt::Key_Up, {"OnStepSelected"}},
                                         {Qt::Key_A, {}}}) {
        frame.calls.clear();
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
        QApplication::sendEvent(tree, &press);
        EXPECT_EQ(frame.calls, k.calls) << k.key;
    }

    // A double click on a line opens it for editing.
    frame.calls.clear();
    const QPoint at = tree->visualItemRect(tree->topLevelItem(2)).center();
    // A full press, release and double click on row 2: the press selects the row (OnStepSelected),
    // the double click asks to edit it. The release event carries no held buttons.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent e(type, QPointF(at), tree->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
    }
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"OnStepSelected", "EditSelectedStep"}));

    struct Button {
        int id;
        const char* operation;
    };
    // Each of these buttons must call exactly one window operation.
    const std::vector<Button> buttons = {{1003, "EditModes"}, {1227, "AcceptProtocol"}, {1229, "CancelProtocol"}};
    for (const Button& b : buttons) {
        frame.calls.clear();
        kvui::findControl<QPushButton>(pane.get(), b.id)->click();
        EXPECT_EQ(frame.calls, std::vector<std::string>{b.operation}) << b.id;
    }

    // Enter and Escape do not close the pane.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(pane.get(), &press);
    }
    // The pane is still visible after both keys, so neither closes it.
    EXPECT_TRUE(pane->isVisible());

    // The other controls of the pane.
    EXPECT_NE(kvui::findControl<QPlainTextEdit>(pane.get(), 1021), nullptr);
    EXPECT_NE(kvui::findControl<QPlainTextEdit>(pane.get(), 1026), nullptr);
    // The volume field found by id must be the same object the pane hands out, and the step area
    // must carry id 1183.
    EXPECT_EQ(kvui::findControl<CNumericEdit>(pane.get(), 1437), pane->volume());
    EXPECT_EQ(kvui::controlId(pane->stepArea()), 1183);
}

class ProtocolMainPanePictureTest : public kvui::testing::OffscreenTest {};

TEST_F(ProtocolMainPanePictureTest, TheChooserInTheStepAreaAndTheGraphDrawn)
{
    {
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        DialogProtMain pane;
        // The graph control is expected to exist here only because registerControls succeeded
        // above.
        ASSERT_TRUE(pane.graph().created());
        EXPECT_EQ(kvui::findControl(&pane, 1031), pane.graph().widget());
        DialogProtSteps chooser(&pane);
        // The step area: the group box inset by 2 pixels, 13 at the top.
        chooser.setGeometry(pane.stepArea()->geometry().adjusted(2, 13, -2, -2));
        // Lowered so it stays beneath the pane's other children where they overlap.
        chooser.lower();
        chooser.show();
        for (const char* line : {"1. Incubate at 95.0 C for 00:00:10", "2. Plate Read", "3. Incubate at 60.0 C forever",
                                 "4. END"})
            new QTreeWidgetItem(pane.tree(), QStringList{line});
        pane.tempControlText()->setPlainText("Block Calculation");
        pane.lidText()->setPlainText("Constant 100C\r\nShutoff < 30C");
        pane.volume()->SetValue(20);
        CProtocol p;
        ASSERT_EQ(p.fromText("zvk Protocol File v3\r\nT0 95.0 10\r\nP0\r\nT0 60.0 0\r\nV 20\r\n"), 0);
        pane.graph().ForceYAxisMin(-10.0f);
        pane.graph().ForceYAxisMax(110.0f);
        pane.graph().SetKLUDGEshowXAsTime(true);
        // A 7840 ms plate read widens the read step on the graph before the picture is taken.
        DrawProtocolGraph(pane.graph(), p, 7840, "Rotor-96");
        pane.InitDialog();
        QImage image;
        EXPECT_FALSE(kvui::testing::grabPng(&pane, "", &image).empty());
        // Graph "2" (red) lies over graph "1" where the two temperatures agree.
        EXPECT_GT(kvui::testing::countColour(image, QColor(255, 0, 0), 40), 0);
    }
}
