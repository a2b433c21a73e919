/*
 * Tests the user profile folders under the application tree's Users folder: adding a profile and
 * the checks on its name, completing profiles made by hand, selecting the current user and its
 * preferences, listing users, the limit on name length and moving a removed profile to the trash
 * under XDG_DATA_HOME. The fixture builds the tree, points appPaths at it and calls EnsureUsersDir
 * before each test. Messages shown to the user are checked by counting the fake UI's questions
 * before and after a call.
 */
#include "gui/app/Users.h"

#include "gui/app/tests/ShellFixture.h"
#include "platform/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using kvshelltest::ShellTest;
using kvshelltest::exists;
using kvshelltest::isFolder;

class UsersTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        buildTree();
        users_ = app() + "/Users";
        appPaths().appFolder = app();
        appPaths().usersFolder = users_;
        // The tests count on Shared existing after this call; the drop-down test lists it without
        // making it.
        EnsureUsersDir(users_);
    }
    std::string users_;
};

TEST_F(UsersTest, AddingNamesAsTheManagerChecksThem) {
    // Made before the cases so "aNN" hits an existing profile in another letter case.
    fs::create_directories(users_ + "/Ann");
    const struct {
        std::string name;
        AddUserResult result;
        std::string message;  // "" : none
    } cases[] = {
        {"a-b", AddUserResult::BadChar,
         "Your username cannot have the character \"-\" in it.  Please choose a new username."},
        // The first forbidden character in the checking order is named.
        {"x|y\\z", AddUserResult::BadChar,
         "Your username cannot have the character \"\\\" in it.  Please choose a new username."},
        {"a/b", AddUserResult::BadChar,
         "Your username cannot have the character \"/\" in it.  Please choose a new username."},
        {"Shared", AddUserResult::Exists,
         "Your username already exists; please choose a different username and remember they are case "
         "insensitive."},
        {"aNN", AddUserResult::Exists,
         "Your username already exists; please choose a different username and remember they are case "
         "insensitive."},
        {"..", AddUserResult::Exists,
         "Your username already exists; please choose a different username and remember they are case "
         "insensitive."},
        {"Bob", AddUserResult::Added, ""},
    };
    // The count taken before each call means only the questions this call asked are checked.
    for (const auto& c : cases) {
        const size_t asked = fake_.ui->questions().size();
        EXPECT_EQ(AddUserProfile(users_, c.name), c.result) << c.name;
        const auto questions = fake_.ui->questions();
        if (c.message.empty()) {
            EXPECT_EQ(questions.size(), asked) << c.name;
        } else {
            // ASSERT stops the case before back() could be read from a list that has no new
            // question in it.
            ASSERT_EQ(questions.size(), asked + 1) << c.name;
            EXPECT_EQ(questions.back().text, c.message) << c.name;
        }
    }
    // Only "Bob" was accepted, so only his profile is checked for the four subfolders.
    for (const char* sub : {"Masters", "Plates", "Protocols", "Data"})
        EXPECT_TRUE(isFolder(users_ + "/Bob/" + sub)) << sub;
    // New profile files hold key:value lines ending in CRLF.
    EXPECT_EQ(kvtest::readFile(users_ + "/Bob/mru"), "MRU:TRUE\r\n");
    EXPECT_EQ(kvtest::readFile(users_ + "/Bob/prefs"),
              "fixed_well_sections:FALSE\r\nprefs:TRUE\r\nuser:" + users_ + "/Bob\r\n");
}

TEST_F(UsersTest, AFolderThatCannotBeMadeIsRefused) {
    // A name longer than a file name may be.
    EXPECT_EQ(AddUserProfile(users_, std::string(300, 'c')), AddUserResult::NotCreated);
    // Exactly one message, the one about a name that could not be made into a folder.
    ASSERT_EQ(fake_.ui->questions().size(), 1u);
    EXPECT_EQ(fake_.ui->questions()[0].text,
              "Your username could not be created -- please choose a new username and make sure to use at least "
              "one letter.");
}

TEST_F(UsersTest, EnsureUsersDirCompletesHandMadeProfiles) {
    fs::create_directories(users_ + "/byhand");
    fs::create_directories(users_ + "/broken");
    // A plain file named Plates stands where that folder belongs, so it cannot be made, while the
    // other subfolders of "broken" still are.
    kvtest::writeFile(users_ + "/broken/Plates", "a file where a folder belongs");
    // A loose file directly under Users is not treated as a profile and gets no subfolders.
    kvtest::writeFile(users_ + "/loose.txt", "not a profile");
    EXPECT_TRUE(EnsureUsersDir(users_));
    for (const char* sub : {"Masters", "Plates", "Protocols", "Data"}) {
        EXPECT_TRUE(isFolder(users_ + "/byhand/" + sub)) << sub;
        EXPECT_TRUE(isFolder(users_ + "/Shared/" + sub)) << sub;
    }
    // The folder that could not be made is only logged; the others are made.
    EXPECT_FALSE(isFolder(users_ + "/broken/Plates"));
    EXPECT_TRUE(isFolder(users_ + "/broken/Data"));
}

// A missing prefs file, a prefs file without dataformat and an empty dataformat all end with the
// default template; only "Own" keeps its own.
TEST_F(UsersTest, SelectingAUserSavesThePresentOneAndDefaultsTheTemplate) {
    const struct {
        const char* user;
        const char* prefs;        // nullptr: no file
        const char* dataformat;   // after selection
    } cases[] = {
        {"NoPrefs", nullptr, "<year1><month1><day1>_<time6>"},
        {"NoKey", "datacount:3\r\n", "<year1><month1><day1>_<time6>"},
        {"EmptyKey", "dataformat:\r\n", "<year1><month1><day1>_<time6>"},
        {"Own", "dataformat:run_<count3>\r\n", "run_<count3>"},
    };
    for (const auto& c : cases) {
        fs::create_directories(users_ + "/" + c.user);
        if (c.prefs) kvtest::writeFile(users_ + "/" + c.user + "/prefs", c.prefs);
    }
    // Shared is selected first so that switching away from it writes its maps to its folder.
    SetCurrentUser("Shared", true);
    SlotTable& table = theSlotTable();
    // Set after Shared is selected, so the mru written on the next switch contains this entry.
    table.recentFiles.setString("data0", "/x.tad");
    for (const auto& c : cases) {
        SetCurrentUser(c.user, false);
        std::string format;
        table.preferences.getString(kPrefDataFormat, format);
        EXPECT_EQ(format, c.dataformat) << c.user;
        EXPECT_EQ(table.userName, c.user);
        EXPECT_EQ(appPaths().userFolder, users_ + "/" + c.user);
    }
    // Shared's maps were written when the first user was selected.
    EXPECT_EQ(kvtest::readFile(users_ + "/Shared/mru"), "data0:/x.tad\r\n");
    // A name in another letter case selects the existing folder.
    SetCurrentUser("own", true);
    EXPECT_EQ(appPaths().userFolder, users_ + "/Own");
    std::string format;
    table.preferences.getString(kPrefDataFormat, format);
    EXPECT_EQ(format, "run_<count3>");
}

TEST_F(UsersTest, DropDownPutsSharedFirst) {
    for (const char* u : {"zed", "ann", "SharedOld", "Bob"}) fs::create_directories(users_ + "/" + u);
    kvtest::writeFile(users_ + "/file", "x");
    // listUsers sorts without regard to letter case ("ann" before "Bob") and skips plain files;
    // userDropDownList puts Shared first and keeps the rest in that order.
    EXPECT_EQ(listUsers(users_), (std::vector<std::string>{"ann", "Bob", "Shared", "SharedOld", "zed"}));
    EXPECT_EQ(userDropDownList(users_), (std::vector<std::string>{"Shared", "ann", "Bob", "SharedOld", "zed"}));
}

// The limit is 128 up to a 112-character path and then 240 minus the length, never below 1: 240 -
// 113 = 127 and 240 - 239 = 1, while 300 gives 1 too.
TEST_F(UsersTest, NameLengthLimit) {
    EXPECT_EQ(maxUserNameLength(std::string(20, 'a')), 128);
    EXPECT_EQ(maxUserNameLength(std::string(112, 'a')), 128);
    EXPECT_EQ(maxUserNameLength(std::string(113, 'a')), 127);
    EXPECT_EQ(maxUserNameLength(std::string(239, 'a')), 1);
    EXPECT_EQ(maxUserNameLength(std::string(300, 'a')), 1);  // never 0, which would be no limit
}

TEST_F(UsersTest, RemovalMovesTheProfileToTheTrash) {
    const std::string data = file("xdg");
    // The trash is made in the temporary folder; the fixture's saved environment puts
    // XDG_DATA_HOME back afterwards.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    ASSERT_EQ(AddUserProfile(users_, "Dora"), AddUserResult::Added);
    kvtest::writeFile(users_ + "/Dora/Data/run.tad", "data");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // The working directory is moved inside the profile to show that removal moves it out again.
    ASSERT_EQ(chdir((users_ + "/Dora/Data").c_str()), 0);

    // "dora" finds the folder "Dora".
    EXPECT_TRUE(RemoveUserProfile(app(), "dora"));  // any letter case
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    // Compared with the canonical path because getcwd gives a resolved path and the temporary
    // folder's path may contain links.
    EXPECT_EQ(std::string(now), fs::canonical(app()).string());
    EXPECT_FALSE(isFolder(users_ + "/Dora"));
    EXPECT_EQ(kvtest::readFile(data + "/Trash/files/Dora/Data/run.tad"), "data");
    const std::string info = kvtest::readFile(data + "/Trash/info/Dora.trashinfo");
    // The deletion date changes from run to run, so only the start of the .trashinfo file is
    // checked, with rfind at position 0.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + users_ + "/Dora\nDeletionDate=", 0), 0u) << info;

    // A second profile of the same name gets the next free name there.
    ASSERT_EQ(AddUserProfile(users_, "Dora"), AddUserResult::Added);
    EXPECT_TRUE(RemoveUserProfile(app(), "Dora"));
    // The trash already holds "Dora", so the second profile is stored as "Dora.2".
    EXPECT_TRUE(isFolder(data + "/Trash/files/Dora.2"));

    const size_t asked = fake_.ui->questions().size();
    // Removing a profile that does not exist fails and shows the message naming its folder.
    EXPECT_FALSE(RemoveUserProfile(app(), "Nobody"));
    ASSERT_EQ(fake_.ui->questions().size(), asked + 1);
    EXPECT_EQ(fake_.ui->questions().back().text,
              "User deletion failed; please manually delete the directory \"" + users_ + "/Nobody\".  Thanks.");
    // Puts back the working directory the test started in.
    ASSERT_EQ(chdir(before), 0);
}
