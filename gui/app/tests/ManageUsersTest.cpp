/*
 * Tests the user-profile manager dialog and the profile drop-down against an application tree
 * holding the profiles "bob", "Ann" and "Shared". Each test drives the dialog's controls or
 * handlers directly. Answers for input boxes, message boxes and nested dialogs are queued on the
 * fake UI beforehand. The test then checks the list contents, the remove button, the files on disk
 * and the calls logged by the recording views. The fixture points the application and users
 * folders at the tree and makes "Shared" current.
 */
#include "gui/app/ManageUsersDlg.h"

#include "gui/app/Users.h"
#include "gui/app/tests/RecordingViews.h"
#include "gui/app/tests/ShellFixture.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>

#include <filesystem>

using kvshelltest::ShellTest;
using kvshelltest::exists;
using kvshelltest::isFolder;
namespace fs = std::filesystem;

namespace {

// Collects the item texts in display order, so a whole list can be compared in one expectation.
std::vector<std::string> itemsOf(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

std::vector<std::string> itemsOf(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

// The assertion fails the test when the name is absent or appears more than once; being in a void
// helper, it returns only from the helper.
void select(QListWidget* list, const std::string& name) {
    const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found[0]);
}

}  // namespace

class ManageUsersTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        kvui::testing::offscreenApp();
        kvsim::AppTreeSpec spec;
        spec.users = {"bob", "Ann"};
        buildTree(spec);
        // Sends the trash into the test tree, where the removal test looks for
        // "xdg/Trash/files/bob".
        setenv("XDG_DATA_HOME", file("xdg").c_str(), 1);
        appPaths().appFolder = app();
        appPaths().usersFolder = app() + "/Users";
        EnsureUsersDir(appPaths().usersFolder);
        SetCurrentUser("Shared", true);
    }
};

TEST_F(ManageUsersTest, ListAddAndTheRemoveButton) {
    CManageUsers dlg;
    dlg.InitDialog();
    auto* remove = kvui::findControl<QPushButton>(&dlg, 21032);
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    // The order is case-insensitive: in plain byte order "Shared" would come before "bob".
    EXPECT_EQ(itemsOf(dlg.list()), (std::vector<std::string>{"Ann", "bob", "Shared"}));

    const struct {
        const char* name;
        bool removable;
    } selections[] = {{"Shared", false}, {"bob", true}, {"Ann", true}, {"Shared", false}};
    for (const auto& s : selections) {
        select(dlg.list(), s.name);
        EXPECT_EQ(remove->isEnabled(), s.removable) << s.name;
    }
    dlg.list()->clearSelection();
    EXPECT_FALSE(remove->isEnabled());

    // "Add": the name comes from the input box and takes its sorted place.
    fake_.ui->answerInput(true, "carl");
    kvui::findControl<QPushButton>(&dlg, 21031)->click();
    const auto questions = fake_.ui->questions();
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions.back().text, "Please enter the new user's name.");
    EXPECT_EQ(itemsOf(dlg.list()), (std::vector<std::string>{"Ann", "bob", "carl", "Shared"}));
    struct stat st;
    EXPECT_EQ(stat((app() + "/Users/carl/Masters").c_str(), &st), 0);
    // A refused name adds nothing.
    fake_.ui->answerInput(true, "CARL");
    kvui::findControl<QPushButton>(&dlg, 21031)->click();
    EXPECT_EQ(dlg.list()->count(), 4);
    dlg.show();
    kvui::testing::grabPng(&dlg, "manager");
}

TEST_F(ManageUsersTest, RemoveAsksAndMovesToTheTrash) {
    CManageUsers dlg;
    dlg.InitDialog();
    select(dlg.list(), "bob");
    // The first answer cancels the confirmation, so all three profiles remain. The second
    // confirms, and bob's folder, with its Data subfolder, lands in the trash.
    fake_.ui->answerMessage(kvui::IDCANCEL);
    dlg.OnRemoveuser();
    EXPECT_EQ(fake_.ui->questions().back().text,
              "This action will move all files belonging to user \"bob\" to the recycle bin.  Do you wish to "
              "continue?");
    EXPECT_EQ(dlg.list()->count(), 3);
    fake_.ui->answerMessage(kvui::IDOK);
    dlg.OnRemoveuser();
    EXPECT_EQ(itemsOf(dlg.list()), (std::vector<std::string>{"Ann", "Shared"}));
    EXPECT_TRUE(fs::is_directory(file("xdg/Trash/files/bob/Data")));
}

// The drop-down: "Shared" first on opening; after the manager removed the
// current profile, the first in sorted order becomes current.
TEST_F(ManageUsersTest, DropDownAndRemovingTheCurrentProfile) {
    kvshelltest::FakeViews views;
    CreateChildWindow(ViewMaster);
    QComboBox box;
    FillUserDropDown(&box);
    // "Shared" comes first, then the rest in sorted order, so index 2 is "bob".
    EXPECT_EQ(itemsOf(&box), (std::vector<std::string>{"Shared", "Ann", "bob"}));
    box.setCurrentIndex(2);
    // Empties the log so the next check sees only the calls made by OnUserChosen.
    views.log.take();
    OnUserChosen(&box);
    EXPECT_EQ(theSlotTable().userName, "bob");
    EXPECT_EQ(views.log.take(), std::vector<std::string>{"Mast.UpdateMasterSummary"});

    // The manager removes "bob", the current profile.
    fake_.ui->answerMessage(kvui::IDOK);
    // The callback runs on the manager when OnManageUsers opens it and removes "bob"; the IDOK
    // queued above confirms the removal.
    fake_.ui->answerDialog(0, [](void* dialog) {
        auto* manager = static_cast<CManageUsers*>(static_cast<QDialog*>(dialog));
        select(manager->list(), "bob");
        manager->OnRemoveuser();
    });
    OnManageUsers(&box, nullptr);
    EXPECT_EQ(itemsOf(&box), (std::vector<std::string>{"Ann", "Shared"}));
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(theSlotTable().userName, "Ann");
    // The removed profile's maps are not written back into a new folder.
    EXPECT_FALSE(fs::exists(app() + "/Users/bob"));
    EXPECT_EQ(views.log.take(), std::vector<std::string>{"Mast.UpdateMasterSummary"});

    // Nothing removed: the selection stays.
    fake_.ui->answerDialog(0);
    box.setCurrentIndex(1);
    OnManageUsers(&box, nullptr);
    EXPECT_EQ(box.currentText().toStdString(), "Shared");
    EXPECT_TRUE(views.log.take().empty());
}
