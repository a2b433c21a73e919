// The terminal's dialogs offscreen: the settings dialog (its help text, what
// showing it selects, composing, Enter, Esc, double click, the wizard), the
// settings menu item's Cancel and Apply, the variable debug form, the log
// and help viewers.
#include "tools/wiretalk/qt/tests/WiretalkQtFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>

#include "testkit/TempDir.h"

using namespace wiretalk_qt_test;
using kvui::testing::grabPng;
using wiretalk::qt::TSettingsForm;

namespace {

// Collects the texts of the selected rows in row order, so a list with nothing selected compares
// equal to an empty vector.
std::vector<std::string> selected(const QListWidget* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->isSelected()) out.push_back(l->item(i)->text().toStdString());
    return out;
}

// The first row whose text matches exactly, or -1 when none does; the tests pass this straight to
// setCurrentRow.
int rowOf(const QListWidget* l, const char* text) {
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->text() == text) return i;
    return -1;
}

}  // namespace

TEST_F(WindowTest, SettingsHelpTextByteForByte) {
    // Each line of the help text ends in 16 blanks (17 on the example and driver-ID lines) and
    // lines are joined by "\n\r", line feed before carriage return, so the comparison catches any
    // change to padding or order.
    const std::string b16(16, ' '), b17(17, ' '), sep = "\n\r";
    const std::string expected =
        "Communications Setup:" + b16 + sep +
        "Communcations is defined by the 'KV Terminal Setting.ini' file found in the same directory as the "
        "application" + b16 + sep +
        "Only the first line of this file is applicable to the application." + b16 + sep +
        "The file uses the following format:" + b16 + sep +
        "          <DriverType>,<Media Name>, <Parameters...>" + b16 + sep +
        " where:" + b16 + sep +
        "      <DriverType> is literally 'NI' or 'KV' for NIComponentWorks or KVInstrument Library" + b16 + sep +
        "      <Media Name> is literally the NIComponenWorks Comm Type (RS232 or GPIB) or the KV Instrument Library "
        "Device Name" + b16 + sep +
        "      <Parameters...> is the Instance Number for the KVInstrument Library, <baud rate, parity [N,O,E,S,M], "
        "byte size, stop bits, port number> for NI RS232, or the Address for GPIB; Having a UNIT in the parameters "
        "listing will force a message that 'SETBLOCK' commands should be used to ensure proper reliable "
        "communcations to the tessel; however the SETBLOCK command will not be sent on bootup." + b16 + sep +
        b16 + sep +
        " The 'KV Terminal Settings.ini' file is updated each time the 'Apply' button is pressed with the contents of "
        "the memo on this form." + b16 + sep +
        " Note, 99 is the largest instance number possible for KV library devices in this code." + b16 + sep +
        " Examples:" + b16 + sep +
        "    NI, RS232, 9600, N, 8, 1, 1" + b17 + sep +
        "    NI, GPIB, 1" + b17 + sep +
        "    KV, SERIALM_9600_8N1, 1" + b17 + sep +
        b16 + sep +
        " Directly Supported KV Device Driver IDs:SERIALM_9600_8N1, SERIALM_57600_8N1.TESSEL_USB,HARWICK_BM_USB" + b17 +
        sep +
        " Note: The connection string document identifies how to connect to other driver types "
        "supported by the" + b16 + sep +
        "    KV Device Drivers." + b16;
    EXPECT_EQ(wiretalk::qt::settingsHelpText(), expected);
    // Button3Click, the Help button, must show the same text as exactly one message box.
    TSettingsForm form(app());
    form.Button3Click();
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, expected);
}

TEST_F(WindowTest, SettingsShowSelectsFromTheFirstLine) {
    struct Case {
        const char* line;
        std::vector<std::string> drivers;
        std::vector<std::string> media;
        std::vector<std::string> instance;
    };
    // Each case is the memo's first line and the rows expected selected in the driver, media and
    // instance lists; the line "second line" is added to show that later lines never affect the
    // selection.
    const Case cases[] = {
        {"NI, RS232, 9600, N, 8, 1, 1", {"NI"}, {"RS232, 9600, N, 8, 1"}, {"1"}},
        {"NI, GPIB, 1", {"NI"}, {"GPIB"}, {"1"}},
        {"KV, SERIALM_9600_8N1_PM, 2", {"KV"}, {"SERIALM_9600_8N1_PM"}, {"2"}},
        {"KV,TESSEL_USB,3", {"KV"}, {"TESSEL_USB"}, {"0"}},  // the character after each comma is dropped
        {"KV, TESSEL_USB, 31", {"KV"}, {"TESSEL_USB"}, {}},   // no such instance: none selected
        {"KV TESSEL_USB", {}, {"TESSEL_USB"}, {"0"}},           // no comma: no driver
    };
    for (const Case& c : cases) {
        // A fresh dialog per case keeps one case's selections from carrying into the next.
        TSettingsForm form(app());
        form.setLines({c.line, "second line"});
        form.show();
        // Showing the dialog always starts it collapsed at 250 pixels, with the wizard button
        // offering to expand.
        EXPECT_EQ(form.height(), 250) << c.line;
        EXPECT_EQ(form.wizardButton()->text(), "Expand Wizard");
        EXPECT_EQ(selected(form.driverType()), c.drivers) << c.line;
        EXPECT_EQ(selected(form.mediaType()), c.media) << c.line;
        EXPECT_EQ(selected(form.instanceNum()), c.instance) << c.line;
        // The memo keeps every line, joined by "\n", whatever was selected from the first.
        EXPECT_EQ(form.memo()->toPlainText().toStdString(), std::string(c.line) + "\nsecond line") << c.line;
        form.hide();
    }
}

TEST_F(WindowTest, SettingsComposeEnterEscDoubleClickAndWizard) {
    TSettingsForm form(app());
    form.show();  // NI, RS232 9600, instance 1 selected
    // Clicking KV: the KV list, nothing selected, the memo empty.
    form.driverType()->clearSelection();
    form.driverType()->item(1)->setSelected(true);
    form.DriverTypeClick();
    // The KV media list has 11 entries, and no media row is current yet, so nothing can be
    // composed.
    EXPECT_EQ(form.mediaType()->count(), 11);
    EXPECT_EQ(form.memo()->toPlainText(), "");
    // Enter with a choice missing: the memo stays empty, nothing shown or written.
    key(form.instanceNum(), Qt::Key_Return);
    EXPECT_TRUE(fake.ui->questions().empty());
    EXPECT_FALSE(std::filesystem::exists(app() + "KV Terminal Settings.ini"));
    EXPECT_TRUE(form.isVisible());
    // A media item: the KV line with the instance still selected.
    form.mediaType()->setCurrentRow(rowOf(form.mediaType(), "TESSEL_USB"));
    form.ComposeSettings();
    EXPECT_EQ(form.memo()->toPlainText(), "KV, TESSEL_USB, 1");
    // Enter in a list: composed, written, closed with OK.
    key(form.mediaType(), Qt::Key_Return);
    // Apply writes the memo as the file's content, each line ending in "\r\n".
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "KV, TESSEL_USB, 1\r\n");
    // Result 1 is the apply outcome; the cancel paths below end with 2.
    EXPECT_EQ(form.result(), 1);
    EXPECT_FALSE(form.isVisible());

    // Double click on an instance composes and applies in one step.
    form.show();
    // Rows of the instance list start at "0", so row 4 is instance 4.
    form.instanceNum()->setCurrentRow(4);
    form.InstanceNumDblClick();
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "KV, TESSEL_USB, 4\r\n");

    // Esc in a list recomposes (a hand-typed line is lost), then cancels.
    form.show();
    // A hand-typed line is replaced: Esc in a list composes from the current selections before
    // cancelling.
    form.memo()->setPlainText("typed by hand");
    key(form.instanceNum(), Qt::Key_Escape);
    EXPECT_EQ(form.memo()->toPlainText(), "KV, TESSEL_USB, 4");
    EXPECT_EQ(form.result(), 2);
    // Esc on a button cancels without touching the memo; Esc in the memo does nothing.
    form.show();
    form.memo()->setPlainText("typed by hand");
    // The memo keeps its own Esc, so the dialog stays open and nothing is composed.
    key(form.memo(), Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    // Esc from a button cancels without composing, so the typed text survives and the file keeps
    // the line from the double click.
    key(form.wizardButton(), Qt::Key_Escape);
    EXPECT_EQ(form.memo()->toPlainText(), "typed by hand");
    EXPECT_EQ(form.result(), 2);
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "KV, TESSEL_USB, 4\r\n");

    // The wizard: 250, 350, 250; showing starts collapsed.
    form.show();
    // Button4Click toggles between 250 and 350 pixels and swaps the caption; the third click
    // expands again so the following show can be seen collapsing it.
    form.Button4Click();
    EXPECT_EQ(form.height(), 350);
    EXPECT_EQ(form.wizardButton()->text(), "Collapse Wizard");
    grabPng(&form, "expanded");
    form.Button4Click();
    EXPECT_EQ(form.height(), 250);
    EXPECT_EQ(form.wizardButton()->text(), "Expand Wizard");
    form.Button4Click();
    form.hide();
    form.show();
    EXPECT_EQ(form.height(), 250);

    // Apply with an empty memo from the button: the message, the dialog stays.
    form.memo()->clear();
    form.Button1Click();
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Unable to apply NULL settings.");
    EXPECT_TRUE(form.isVisible());
}

TEST_F(WindowTest, SettingsMenuCancelKeepsTheConnectionApplyReconnects) {
    auto& w = make();
    // A settings file already exists, so the test can tell whether Cancel or Apply rewrote it.
    kvtest::writeFile(app() + "KV Terminal Settings.ini", "NI, GPIB, 7\r\n");
    // Cancel: the memo keeps what was typed, nothing written, no start-up.
    fake.ui->answerDialog(2, [](void* d) {
        // The fake hands the dialog over as void*; it must be cast back to QDialog first, the type
        // it was stored as, before narrowing to TSettingsForm.
        static_cast<TSettingsForm*>(static_cast<QDialog*>(d))->memo()->setPlainText("KV, TESSEL_USB, 5");
    });
    w.ChangeCommunicationsSetup1Click();
    // Even on Cancel the dialog's memo lines are copied back to the core's memo, while the file
    // stays as it was and the terminal gets no start-up output.
    EXPECT_EQ(w.form().CommSettingsMemo.Lines, std::vector<std::string>{"KV, TESSEL_USB, 5"});
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "NI, GPIB, 7\r\n");
    EXPECT_EQ(w.form().Terminal.Count(), 0);
    // Apply: the file written, start-up reloads it and connects from it.
    fake.ui->answerDialog(1, [](void* d) {
        auto* f = static_cast<TSettingsForm*>(static_cast<QDialog*>(d));
        f->memo()->setPlainText("KV, SERIALM_9600_8N1, 9");
        f->Button1Click();
    });
    w.ChangeCommunicationsSetup1Click();
    EXPECT_EQ(kvtest::readFile(app() + "KV Terminal Settings.ini"), "KV, SERIALM_9600_8N1, 9\r\n");
    EXPECT_EQ(w.form().CommSettingsMemo.Lines, std::vector<std::string>{"KV, SERIALM_9600_8N1, 9"});
    // No instrument there: the interactive failure path.
    EXPECT_EQ(w.form().MessageCaption.Caption, "Port Could Not Be Opened");
    EXPECT_FALSE(w.form().Connected.Checked);
}

TEST_F(WindowTest, DebugVariableForm) {
    auto& w = make();
    auto& d = w.debugForm();
    d.show();
    auto* variable = d.findChild<QLineEdit*>("Variable");
    auto* value = d.findChild<QLineEdit*>("Value");
    EXPECT_EQ(variable->text(), "@VAR1@");
    EXPECT_EQ(d.findChild<QLineEdit*>("BeforeString")->text(), "CTIME()    @VAR1@ Hello World: @VAR2@");
    auto* logger = d.findChild<QPlainTextEdit*>("Logger");
    // Before a reset the predefined names do not exist.
    d.Button1Click();
    EXPECT_EQ(logger->toPlainText(), "@VAR1@\nSET FAILED");
    // Button2Click resets the parser, which defines the predefined names, so the same set now
    // succeeds.
    d.Button2Click();
    d.Button1Click();
    EXPECT_EQ(logger->toPlainText(), "@VAR1@\nSET SUCCEEDED");
    value->setText("changed");
    // Button4Click reads the variable back into Value, overwriting the edit, and the logger shows
    // only the name.
    d.Button4Click();
    EXPECT_EQ(value->text(), "VAR 1 Contents");
    EXPECT_EQ(logger->toPlainText(), "@VAR1@");
    d.findChild<QLineEdit*>("BeforeString")->setText("A @VAR1@ B @VAR2@ C");
    // Button5Click substitutes into the before string; @VAR2@ has no contents here, leaving two
    // blanks between "B" and "C".
    d.Button5Click();
    EXPECT_EQ(d.findChild<QLineEdit*>("AfterString")->text(), "A VAR 1 Contents B  C");
    // Armed with skip 1: the first dummy reply counts, the second is stored.
    d.findChild<QCheckBox*>("TriggeredFlag")->setChecked(true);
    d.findChild<QLineEdit*>("TriggeredValue")->setText("1");
    d.Button1Click();
    d.Button3Click();
    d.Button4Click();
    EXPECT_EQ(value->text(), "VAR 1 Contents");
    d.Button3Click();
    d.Button4Click();
    EXPECT_EQ(value->text(), "22.45");
    // A skip count that is no integer: the error box, nothing set.
    d.findChild<QLineEdit*>("TriggeredValue")->setText("x1");
    value->setText("other");
    d.Button1Click();
    EXPECT_EQ(logger->toPlainText(), "@VAR1@");
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    d.Button4Click();
    EXPECT_EQ(value->text(), "22.45");
    grabPng(&d);
}

TEST_F(WindowTest, LogDialogAndHelpView) {
    // The "Enable Logger" marker switches logging on, so WriteLogFile creates the error log the
    // dialog loads.
    kvtest::writeFile(app() + "Enable Logger", "");
    auto& w = make();
    wiretalk::WriteLogFile("Error", "wiretalk: first error line that is long enough to be wrapped by the dialog when it "
                                    "is shown at its size of seven hundred and sixty-eight pixels across, or so we hope");
    std::string title;
    // Result 0; the callback checks the dialog while it is open: read-only, wrapping at the
    // widget's width, showing the logged line.
    fake.ui->answerDialog(0, [&](void* d) {
        auto* dialog = static_cast<wiretalk::qt::TLogDialog*>(static_cast<QDialog*>(d));
        title = dialog->windowTitle().toStdString();
        EXPECT_TRUE(dialog->logMemo()->isReadOnly());
        EXPECT_EQ(dialog->logMemo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_TRUE(dialog->logMemo()->toPlainText().contains("first error line"));
        dialog->show();
        grabPng(dialog);
        dialog->hide();
    });
    w.action("ViewErrorLog1")->trigger();
    EXPECT_EQ(title, "Error Log");

    // The help page: ours when missing, the installed page when present.
    w.ScriptingInformation1Click();
    EXPECT_TRUE(w.htmlView().isVisible());
    EXPECT_TRUE(w.htmlView().browser()->toPlainText().contains("Page not found"));
    // Once the installed page is copied under the expected name, the next click navigates to it.
    std::filesystem::copy_file(KV_HELP_PAGE, app() + "IT - Scripting Information.htm");
    w.ScriptingInformation1Click();
    const QString page = w.htmlView().browser()->toPlainText();
    for (const char* command : {"//WAIT", "//GOSUB", "//PLOT", "//BUTTON", "//APP MINIMIZE()"})
        EXPECT_TRUE(page.contains(command)) << command;
}

TEST_F(WindowTest, PropertyPagesShowTheControlsSettings) {
    auto& w = make();
    // The property pages read these fields from the core's controls, so the values set here must
    // appear in the text.
    w.form().NI_RS232.ComPort = 3;
    w.form().NI_RS232.BaudRate = 57600;
    w.form().NI_GPIB.PrimaryAddress = 12;
    std::vector<std::string> shown;
    auto grab = [&](void* d) {
        auto* label = static_cast<QDialog*>(d)->findChild<QLabel*>("Properties");
        shown.push_back(static_cast<QDialog*>(d)->windowTitle().toStdString() + "|" + label->text().toStdString());
    };
    // One answer per dialog, used in the order the two pages open: RS232 first, then GPIB.
    fake.ui->answerDialog(0, grab);
    fake.ui->answerDialog(0, grab);
    w.ShowRS232Click();
    w.ShowGPIBClick();
    ASSERT_EQ(shown.size(), 2u);
    // Fields that were not set show their defaults: 8 data bits, no parity, one stop bit, 300 ms
    // timeout.
    EXPECT_EQ(shown[0],
              "NI RS232 Properties|Port: COM3\nBaud rate: 57600\nData bits: 8\nParity: None\nStop bits: 1\nTimeout: 300 ms");
    EXPECT_EQ(shown[1], "NI GPIB Properties|Board: 0\nPrimary address: 12\nSecondary address: 0\nTimeout: 9");
}
