// The control-method and lid dialog, run modally as the window runs it; the
// fake seams answer the dialog and act on it as a user would.
#include "gui/setup/DialogProtModes.h"
#include "gui/setup/ProtocolProfile.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture for the dialog tests; `fake` comes from the offscreen base, and each case of the first
// test replaces it so questions asked in one case never show up in the next.
class ProtocolModesTest : public kvui::testing::OffscreenTest {
protected:
    // Returns the text of each Message question put to the fake UI, in the order asked, and drops
    // other kinds; cases compare the whole list, so an extra or a missing message fails.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message)
                out.push_back(q.text);
        return out;
    }
};

// The four protocol values the dialog reads and writes, in the order makeProtocol applies them:
// control mode, lid mode, then lid slot 0 (read back as the lid temperature) and slot 1 (read back
// as the shutoff).
struct Protocol {
    int controlMode;
    int lidMode;
    float lid0;
    float lid1;
};

// Clears the modified flag after all four setters, so isModified after the dialog reports only
// what the dialog itself changed.
CProtocol makeProtocol(const Protocol& p)
{
    CProtocol out;
    out.setControlMode(p.controlMode);
    out.setLidMode(p.lidMode);
    out.setLidVal(0, p.lid0);
    out.setLidVal(1, p.lid1);
    out.setModified(false);
    return out;
}

// Sets the text directly, with no key events; the dialog reads the field only when OK is clicked.
void type(QWidget* dialog, int id, const char* text) { kvui::findControl<QLineEdit>(dialog, id)->setText(text); }
void click(QWidget* dialog, int id) { kvui::findControl<QAbstractButton>(dialog, id)->click(); }

}  // namespace

// Each case opens the dialog modally, lets its user function act, then checks the messages, where
// focus went on a refusal, and the protocol values and modified flag left behind.
TEST_F(ProtocolModesTest, OKChecksTheCheckedLidModeOnlyAndWritesTheModes)
{
    struct Case {
        const char* name;
        const char* model;
        Protocol before;
        std::function<void(QWidget*)> user;  // ends with OK or Cancel
        std::vector<std::string> messages;
        int focused;  // the field focused after a refusal, 0 for none
        Protocol after;
        bool modified;
    };
    // The Rotor-96 limits, as the messages show them: lid temperature 30 to 110, shutoff 1 to 50,
    // tracking offset 1 to 45. A refused OK leaves every value as it was and the flag false.
    const std::vector<Case> cases = {
        {"constant: a bad temperature and a bad shutoff give only the temperature's message",
         "Rotor-96", {0, 1, 100, 30},
         [](QWidget* d) {
             // Both fields are bad here, but only the temperature's message appears, so the fields
             // are checked in turn and the first refusal ends the check.
             type(d, 1215, "20");
             type(d, 1218, "60");
             click(d, 1022);
         },
         {"The minimum lid temperature is 30."}, 1215, {0, 1, 100, 30}, false},
        {"constant: above the maximum", "Rotor-96", {0, 1, 100, 30},
         [](QWidget* d) {
             type(d, 1215, "111");
             click(d, 1022);
         },
         {"The maximum lid temperature is 110."}, 1215, {0, 1, 100, 30}, false},
        {"constant: shutoff below its minimum", "Rotor-96", {0, 1, 100, 30},
         [](QWidget* d) {
             type(d, 1218, "0");
             click(d, 1022);
         },
         {"The minimum lid shutoff temperature is 1."}, 1218, {0, 1, 100, 30}, false},
        {"constant: shutoff above its maximum", "Rotor-96", {0, 1, 100, 30},
         [](QWidget* d) {
             type(d, 1218, "51");
             click(d, 1022);
         },
         {"The maximum lid shutoff temperature is 50."}, 1218, {0, 1, 100, 30}, false},
        {"constant: values read as whole numbers and written with Block", "Rotor-96", {0, 0, 0, 0},
         [](QWidget* d) {
             click(d, 1110);
             click(d, 1190);
             // 105.8 is stored as 105, not 106: the field is read as a whole number by cutting off
             // the fraction.
             type(d, 1215, "105.8");
             type(d, 1218, "45");
             click(d, 1022);
         },
         {}, 0, {1, 1, 105, 45}, true},
        {"tracking: the offset above its maximum", "Rotor-96", {0, 2, 10, 20},
         [](QWidget* d) {
             type(d, 1220, "46");
             click(d, 1022);
         },
         {"The maximum lid tracking offset is 45C."}, 1220, {0, 2, 10, 20}, false},
        {"tracking: the offset below its minimum", "Rotor-96", {0, 2, 10, 20},
         [](QWidget* d) {
             type(d, 1220, "0");
             click(d, 1022);
         },
         {"The minimum lid tracking offset is 1C."}, 1220, {0, 2, 10, 20}, false},
        {"tracking: the shutoff above its maximum", "Rotor-96", {0, 2, 10, 20},
         [](QWidget* d) {
             type(d, 1223, "51");
             click(d, 1022);
         },
         {"The maximum lid shutoff temperature is 50."}, 1223, {0, 2, 10, 20}, false},
        {"tracking: written with Calculated", "Rotor-96", {1, 1, 100, 30},
         [](QWidget* d) {
             click(d, 1106);
             click(d, 1210);
             type(d, 1220, "12");
             type(d, 1223, "33");
             click(d, 1022);
         },
         {}, 0, {0, 2, 12, 33}, true},
        {"off validates nothing and leaves the lid values", "Rotor-96", {0, 1, 100, 30},
         [](QWidget* d) {
             // 5 and 500 would each be refused in constant mode; after Off is picked OK raises no
             // message, and the lid values stay at 100 and 30.
             type(d, 1215, "5");
             type(d, 1218, "500");
             click(d, 1147);
             click(d, 1110);
             click(d, 1022);
         },
         {}, 0, {1, 0, 100, 30}, true},
        {"cancel changes nothing", "Rotor-96", {0, 1, 100, 30},
         [](QWidget* d) {
             // The radios clicked before Cancel do not stick: both modes and the modified flag
             // come back unchanged.
             click(d, 1110);
             click(d, 1147);
             click(d, 1013);
         },
         {}, 0, {0, 1, 100, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, installed by `use` for this iteration only, so recorded questions
        // and dialog answers cannot leak between cases.
        fake = kvui::FakeSeams();
        kvui::ScopedSeams use(fake.set());
        CProtocol protocol = makeProtocol(c.before);
        DialogProtModes dialog;
        const ProtocolLimits limits = GetProtocolLimits(c.model);
        dialog.limits = limits;
        dialog.protocol = &protocol;
        QWidget* focused = nullptr;
        // The handler runs while DoModal is running and plays the user. DoModal must then return
        // the kResult given here, whether the case ended with OK or with Cancel.
        fake.ui->answerDialog(DialogProtModes::kResult, [&](void* d) {
            auto* w = static_cast<QWidget*>(d);
            c.user(w);
            // Focus is read inside the handler, right after the user's last click and while the
            // dialog is still open.
            focused = w->focusWidget();
        });
        EXPECT_EQ(dialog.DoModal(), DialogProtModes::kResult);
        EXPECT_EQ(messages(), c.messages);
        // A zero `focused` means no refusal was expected, so focus is not checked.
        if (c.focused) {
            EXPECT_EQ(focused, kvui::findControl(&dialog, c.focused));
        }
        EXPECT_EQ(protocol.getControlMode(), c.after.controlMode);
        EXPECT_EQ(protocol.getLidMode(), c.after.lidMode);
        EXPECT_FLOAT_EQ(protocol.getLidTemperature(), c.after.lid0);
        EXPECT_FLOAT_EQ(protocol.getLidShutoff(), c.after.lid1);
        EXPECT_EQ(protocol.isModified(), c.modified);
    }
}

// InitDialog is called directly, with no modal loop, and the radios and fields are checked as it
// leaves them.
TEST_F(ProtocolModesTest, OpeningShowsTheProtocolsModesWithinTheModelsLimits)
{
    struct Field {
        int id;
        const char* text;
        bool enabled;
    };
    struct Case {
        const char* name;
        const char* model;
        Protocol protocol;
        std::vector<int> checked;
        std::vector<int> disabledRadios;
        std::vector<Field> fields;
    };
    // A field whose lid mode is not the checked one shows a fixed default, not the protocol's
    // value: in the off case the protocol holds 90 and 20, yet the constant pair shows 100 and 30.
    const std::vector<Case> cases = {
        {"constant", "Rotor-96", {1, 1, 105, 40}, {1110, 1190}, {},
         {{1215, "105", true}, {1218, "40", true}, {1220, "30", false}, {1223, "30", false}}},
        {"tracking", "Rotor-96", {0, 2, 12, 33}, {1106, 1210}, {},
         {{1215, "100", false}, {1218, "30", false}, {1220, "12", true}, {1223, "33", true}}},
        {"off", "Rotor-96", {0, 0, 90, 20}, {1106, 1147}, {},
         {{1215, "100", false}, {1218, "30", false}, {1220, "30", false}, {1223, "30", false}}},
        // Without tracking support "Tracking" is disabled and a tracking
        // protocol shows neither lid mode.
        {"tracking on a model without it", "Petilux", {0, 2, 12, 33}, {1106}, {1210},
         {{1215, "100", false}, {1218, "30", false}, {1220, "30", false}, {1223, "30", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProtocol protocol = makeProtocol(c.protocol);
        DialogProtModes dialog;
        dialog.limits = GetProtocolLimits(c.model);
        dialog.protocol = &protocol;
        dialog.InitDialog();
        EXPECT_EQ(dialog.windowTitle(), "Lumetra Monitor - Protocol Options");
        for (int id : {1106, 1110, 1190, 1210, 1147}) {
            auto* radio = kvui::findControl<QAbstractButton>(&dialog, id);
            const bool checked = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
            const bool disabled =
                std::find(c.disabledRadios.begin(), c.disabledRadios.end(), id) != c.disabledRadios.end();
            EXPECT_EQ(radio->isChecked(), checked) << id;
            EXPECT_EQ(radio->isEnabled(), !disabled) << id;
        }
        // Spin bars listed in the same order as each case's fields, so fields[i] pairs with
        // spins[i] and must share its enabled state.
        const int spins[] = {1006, 1010, 1100, 1203};
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const Field& f = c.fields[i];
            auto* edit = kvui::findControl<QLineEdit>(&dialog, f.id);
            EXPECT_EQ(edit->text().toStdString(), f.text) << f.id;
            EXPECT_EQ(edit->isEnabled(), f.enabled) << f.id;
            EXPECT_EQ(kvui::findControl(&dialog, spins[i])->isEnabled(), f.enabled) << spins[i];
        }
    }
}

// All of this runs on one dialog: each radio click starts from the state the previous click left
// behind.
TEST_F(ProtocolModesTest, TheLidRadiosSwitchTheFieldPairsAndTheSpinsStepByOne)
{
    CProtocol protocol = makeProtocol({0, 1, 100, 30});
    DialogProtModes dialog;
    dialog.limits = GetProtocolLimits("Rotor-96");
    dialog.protocol = &protocol;
    dialog.InitDialog();
    const int constantPair[] = {1215, 1218, 1006, 1010};
    const int trackingPair[] = {1220, 1223, 1100, 1203};
    struct Case {
        int radio;
        bool constant;
        bool tracking;
    };
    // Ends on the constant radio 1190, so the scroll steps below act on the enabled constant pair.
    for (const Case& c : std::vector<Case>{{1210, false, true}, {1147, false, false}, {1190, true, false}}) {
        click(&dialog, c.radio);
        for (int id : constantPair)
            EXPECT_EQ(kvui::findControl(&dialog, id)->isEnabled(), c.constant) << c.radio << " " << id;
        for (int id : trackingPair)
            EXPECT_EQ(kvui::findControl(&dialog, id)->isEnabled(), c.tracking) << c.radio << " " << id;
    }

    // Line up and down by 1, clamped to the field's range; other codes
    // change nothing.
    auto* lid = kvui::findControl<QScrollBar>(&dialog, 1006);
    // Code 0 is a line up: 100 becomes 101. At the maximum 110 a line up leaves 110, code 3
    // changes nothing, and a line down (1) on shutoff 1, its minimum, leaves 1.
    dialog.OnVScroll(0, lid);
    EXPECT_EQ(kvui::findControl<QLineEdit>(&dialog, 1215)->text(), "101");
    type(&dialog, 1215, "110");
    dialog.OnVScroll(0, lid);
    EXPECT_EQ(kvui::findControl<QLineEdit>(&dialog, 1215)->text(), "110");
    dialog.OnVScroll(3, lid);
    EXPECT_EQ(kvui::findControl<QLineEdit>(&dialog, 1215)->text(), "110");
    auto* shutoff = kvui::findControl<QScrollBar>(&dialog, 1010);
    type(&dialog, 1218, "1");
    dialog.OnVScroll(1, shutoff);
    EXPECT_EQ(kvui::findControl<QLineEdit>(&dialog, 1218)->text(), "1");
}

// Only checks that the dialog renders to an image that is not empty.
TEST_F(ProtocolModesTest, Picture)
{
    CProtocol protocol = makeProtocol({1, 1, 100, 30});
    DialogProtModes dialog;
    dialog.limits = GetProtocolLimits("Rotor-96");
    dialog.protocol = &protocol;
    dialog.InitDialog();
    EXPECT_FALSE(kvui::testing::grabPng(&dialog).empty());
}
