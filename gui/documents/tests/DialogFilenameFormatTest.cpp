/*
 * Tests the dialog that edits the data-file name template kept under "dataformat". Each test
 * builds the dialog over an option map, a user/count pair and a folder, and calls InitDialog
 * before reaching any control. It then drives the line edit and the OK or Cancel button.
 * Afterwards it checks the dialog's result, the stored option and the Message questions the fake
 * UI recorded. The last test uses the default constructor, which works on the shell's slot table,
 * so it restores what it changes there.
 */
#include "gui/documents/DialogFilenameFormat.h"

#include "core/OptionMap.h"
#include "gui/app/SlotTable.h"
#include "ui/testing/Offscreen.h"

#include "gui/documents/tests/Questions.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

namespace {

// Offscreen fixture whose tests each get a "tmp" folder inside the fixture's file area, passed to
// every dialog as its folder.
class DialogFilenameFormatTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        // The folder must exist before any dialog is constructed on it, so it is made here rather
        // than in the tests.
        std::filesystem::create_directory(file("tmp"));
    }
    std::vector<kvui::Question> messages() const {
        // Only Message-kind questions count here, so file dialogs and other kinds of question
        // never change these counts.
        return kvdoctest::questionsOf(*fake.ui, kvui::QuestionKind::Message);
    }
    // Fresh for each test and initially empty, which is what CancelStoresNothing relies on when it
    // calls prefs.empty().
    OptionMap prefs;
};

}  // namespace

TEST_F(DialogFilenameFormatTest, ShowsTheFieldsAndTheStoredTemplate) {
    prefs.setString("dataformat", "Run_<count>");
    // The list rows shown below carry fixed sample values and do not use the user passed here.
    DialogFilenameFormat dialog(prefs, {"Alice", 7}, file("tmp"));
    dialog.InitDialog();
    const char* expected[] = {
        "<user>        username    (SomeNameHere)",
        "",
        "<year1>      year             (2002)",
        "<year2>      year             (02)",
        "<month1>   month          (03)",
        "<month2>   month          (March)",
        "<day1>       day              (13)",
        "<day2>       day              (Monday)",
        "",
        "<time1>      time             (0212PM)",
        "<time2>      time             (0212)",
        "<time3>      time             (1412)",
        "<time4>      time             (021213PM)",
        "<time5>      time             (021213)",
        "<time6>      time             (141213)",
        "",
        "<count>     count           (incrementing count)",
    };
    auto* list = dialog.control<QListWidget>(DialogFilenameFormat::IDC_FIELDS);
    ASSERT_NE(list, nullptr);
    // The count is checked first so the loop below never indexes past the expected array.
    ASSERT_EQ(list->count(), int(std::size(expected)));
    for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->text().toStdString(), expected[i]) << i;
    EXPECT_EQ(dialog.control<QLineEdit>(DialogFilenameFormat::IDC_FORMAT)->text(), "Run_<count>");
    EXPECT_EQ(dialog.windowTitle(), "Choose File Name Format");
    kvui::testing::grabPng(&dialog);

    // With no "dataformat" entry and no user data, the edit starts out empty.
    OptionMap empty;
    DialogFilenameFormat fresh(empty, {}, file("tmp"));
    fresh.InitDialog();
    EXPECT_EQ(fresh.control<QLineEdit>(DialogFilenameFormat::IDC_FORMAT)->text(), "");
}

// An invalid template on OK: the message with the text, the dialog stays
// and nothing is stored; a valid one then closes it and is stored.
TEST_F(DialogFilenameFormatTest, AnInvalidTemplateIsNotStoredAndTheDialogStays) {
    prefs.setString("dataformat", "<year1><month1><day1>_<time6>");
    DialogFilenameFormat dialog(prefs, {"Alice", 7}, file("tmp"));
    dialog.InitDialog();
    auto* edit = dialog.control<QLineEdit>(DialogFilenameFormat::IDC_FORMAT);
    auto* ok = dialog.control<QPushButton>(DialogFilenameFormat::IDC_OK);
    // Three kinds of rejection: an unknown field name, a ':' character, and a field that is never
    // closed.
    for (const char* bad : {"<year1>_<bogus>", "a:b", "<day1"}) {
        SCOPED_TRACE(bad);
        // Messages accumulate across iterations, so each iteration expects exactly one more than
        // before its click.
        const size_t before = messages().size();
        edit->setText(bad);
        ok->click();
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back().text, std::string("\"") + bad +
                                              "\" is not a valid filename;\n it contains invalid characters or a "
                                              "field is incorrect or not properly closed.");
        // Rejected here means the dialog was not closed by OK.
        EXPECT_EQ(dialog.result(), kvui::DialogRejected);
        std::string stored;
        prefs.getString("dataformat", stored);
        EXPECT_EQ(stored, "<year1><month1><day1>_<time6>");
    }
    // An upper-case field name passes validation and is stored exactly as typed.
    edit->setText("Run_<COUNT>");
    ok->click();
    EXPECT_EQ(dialog.result(), kvui::DialogAccepted);
    std::string stored;
    prefs.getString("dataformat", stored);
    EXPECT_EQ(stored, "Run_<COUNT>");
}

TEST_F(DialogFilenameFormatTest, CancelStoresNothing) {
    // Nothing is preset in prefs, so any stored key after Cancel would make prefs non-empty.
    DialogFilenameFormat dialog(prefs, {}, file("tmp"));
    dialog.InitDialog();
    dialog.control<QLineEdit>(DialogFilenameFormat::IDC_FORMAT)->setText("plain");
    dialog.control<QPushButton>(DialogFilenameFormat::IDC_CANCEL)->click();
    EXPECT_EQ(dialog.result(), kvui::DialogRejected);
    EXPECT_TRUE(prefs.empty());
    EXPECT_TRUE(messages().empty());
}

// The current user's dialog: the shell's preferences, name and count.
TEST_F(DialogFilenameFormatTest, TheCurrentUsersTemplate) {
    // This test changes the global slot table, so it saves the user name here and restores it with
    // the erased keys at the end.
    SlotTable& table = theSlotTable();
    const std::string user = table.userName;
    table.userName = "Bob";
    table.preferences.setInt("datacount", 3);
    std::string out;
    // Expansion takes the name from the table and the count from its "datacount" preference:
    // "<user>-<count>" with Bob and 3 gives "Bob-3".
    EXPECT_TRUE(DialogFilenameFormat::ExpandTemplate("<user>-<count>", out));
    EXPECT_EQ(out, "Bob-3");
    // A ':' is refused even when it sits between two valid fields.
    EXPECT_FALSE(DialogFilenameFormat::IsValidTemplate("<user>:<count>"));
    {
        // The default constructor writes to the table's preferences; the scope ends the dialog
        // before the stored value is read.
        DialogFilenameFormat dialog;
        dialog.InitDialog();
        dialog.control<QLineEdit>(DialogFilenameFormat::IDC_FORMAT)->setText("<user>_<count>");
        dialog.control<QPushButton>(DialogFilenameFormat::IDC_OK)->click();
        EXPECT_EQ(dialog.result(), kvui::DialogAccepted);
    }
    std::string stored;
    table.preferences.getString("dataformat", stored);
    EXPECT_EQ(stored, "<user>_<count>");
    table.preferences.eraseKey("dataformat");
    table.preferences.eraseKey("datacount");
    table.userName = user;
}
