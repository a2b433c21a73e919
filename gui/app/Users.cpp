/*
 * Keeps user profiles on disk: it makes sure the profile folders exist, lists them for the user
 * manager and the drop-down, creates new ones and moves a removed one to the trash. SetCurrentUser
 * and SaveCurrentUser move the slot table's recent-files and preferences maps to and from the
 * profile's "mru" and "prefs" files. appPaths().userFolder marks where the current profile lives,
 * and SaveCurrentUser writes nothing while that folder is empty.
 */
#include "gui/app/Users.h"

#include "communication/utilities/Logger.h"
#include "core/OptionMap.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Trash.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr const char* kProfileFolders[] = {"Plates", "Protocols", "Masters", "Data"};

void userMessage(const std::string& text) { MessageBoxf("%s", text.c_str()); }

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// snprintf truncates, so a message longer than 1023 characters is cut to fit the buffer.
std::string format(const char* fmt, const std::string& a, int b) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, fmt, a.c_str(), b);
    return buffer;
}

}  // namespace

bool EnsureUsersDir(const std::string& usersFolder) {
    if (!EnsureDirectory(usersFolder)) LogDiag("users::EnsureUsersDir: DExistOrCreate failed on parentDir.  Bleh\n");
    if (!EnsureDirectory(usersFolder + "/Shared")) LogDiag("users::EnsureUsersDir: DExistOrCreate failed.  Bleh\n");
    std::vector<kvplat::FolderEntry> entries;
    // When the listing fails, the profiles' folders go unchecked, yet the result is still true.
    if (!kvplat::listFolder(usersFolder + "/*", entries)) return true;
    for (const auto& e : entries) {
        if (!e.isFolder || e.name == "." || e.name == "..") continue;
        for (const char* folder : kProfileFolders) {
            const std::string path = usersFolder + "/" + e.name + "/" + folder;
            // A profile without its folders cannot keep documents there; the
            // program goes on with the others.
            if (!EnsureDirectory(path)) LogDiagF("users:EnsureUserDirs: DExistOrCreate failed on \"%s\"", path.c_str());
        }
    }
    return true;
}

void SaveCurrentUser() {
    SlotTable& table = theSlotTable();
    const std::string& folder = appPaths().userFolder;
    // An empty folder means no profile has been made current, so there is nowhere to write.
    if (folder.empty()) return;
    table.recentFiles.saveFile((folder + "/mru").c_str());
    table.preferences.saveFile((folder + "/prefs").c_str());
}

void SetCurrentUser(const char* name, bool skipSave) {
    SlotTable& table = theSlotTable();
    if (!skipSave) SaveCurrentUser();
    // Both maps are emptied before the null check, so a null name leaves no recent files or
    // preferences while userName and the user folder keep their old values.
    table.recentFiles.clear();
    table.preferences.clear();
    if (!name) return;
    // Names longer than 260 characters are cut to 260.
    table.userName = std::string(name).substr(0, 260);
    AppPaths& paths = appPaths();
    // The profile's folder as it is on the disk, whatever the letter case
    // of the name.
    paths.userFolder = kvplat::resolvePath(paths.usersFolder + "/" + table.userName);
    table.recentFiles.loadFile((paths.userFolder + "/mru").c_str(), true);
    const int loaded = table.preferences.loadFile((paths.userFolder + "/prefs").c_str(), true);
    std::string format;
    // A nonzero load result or a failed lookup of "dataformat" sets the default template.
    if (loaded != 0 || !table.preferences.getString(kPrefDataFormat, format))
        table.preferences.setString(kPrefDataFormat, kDefaultDataFormat);
}

std::vector<std::string> listUsers(const std::string& usersFolder) {
    std::vector<std::string> users;
    std::vector<kvplat::FolderEntry> entries;
    if (!kvplat::listFolder(usersFolder + "/*", entries)) return users;
    for (const auto& e : entries)
        if (e.isFolder && e.name != "." && e.name != "..") users.push_back(e.name);
    // stable_sort keeps the listing's order among names that are equal without regard to case,
    // such as "bob" and "Bob".
    std::stable_sort(users.begin(), users.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return users;
}

std::vector<std::string> userDropDownList(const std::string& usersFolder) {
    std::vector<std::string> users = listUsers(usersFolder);
    auto it = std::find_if(users.begin(), users.end(), [](const std::string& u) { return u.rfind("Shared", 0) == 0; });
    if (it != users.end()) users.erase(it);
    // "Shared" is put first even when no such folder was listed.
    users.insert(users.begin(), "Shared");
    return users;
}

int maxUserNameLength(const std::string& appFolder) {
    // E.g. a 100-character folder gives a room of 140, capped at 128; a 200-character one gives
    // 40; a 250-character one gives -10, raised to 1.
    const int room = 240 - static_cast<int>(appFolder.size());
    // An application folder too deep for any name still leaves one
    // character: a limit of 0 would be no limit at all.
    return std::max(1, std::min(room, 128));
}

AddUserResult AddUserProfile(const std::string& usersFolder, const std::string& name) {
    // The checks run in kForbiddenUserChars order and the first character found is the one named
    // in the message, so "a-b/c" is refused for "/".
    for (const char* c = kForbiddenUserChars; *c; ++c) {
        if (name.find(*c) == std::string::npos) continue;
        LogDiagF("CManageUsers::AddOutSideElement failed bec. of bad char in username \"%s\"", name.c_str());
        char text[160];
        std::snprintf(text, sizeof text,
                      "Your username cannot have the character \"%c\" in it.  Please choose a new username.", *c);
        userMessage(text);
        return AddUserResult::BadChar;
    }
    const std::string folder = usersFolder + "/" + name;
    // resolvePath finds an existing folder whatever the case of the name, so "BOB" is refused when
    // "bob" exists.
    if (isFolder(kvplat::resolvePath(folder))) {
        LogDiagF("CManageUsers::AddOutSideElement failed: user = \"%s\" already exist\n", name.c_str());
        userMessage("Your username already exists; please choose a different username and remember they are case "
                    "insensitive.");
        return AddUserResult::Exists;
    }
    // An empty name, "." and ".." are refused before mkdir and logged with EEXIST; other failures
    // log mkdir's errno.
    if (name.empty() || name == "." || name == ".." || mkdir(folder.c_str(), 0700) != 0) {
        const int err = name.empty() || name == "." || name == ".." ? EEXIST : errno;
        LogDiagF("CManageUsers::AddOutSideElement failed: user = \"%s\", err = %i\n", name.c_str(), err);
        userMessage("Your username could not be created -- please choose a new username and make sure to use at "
                    "least one letter.");
        return AddUserResult::NotCreated;
    }
    // A failed subfolder ends the add at once; the folders made so far stay on disk.
    for (const char* sub : {"Masters", "Plates", "Protocols", "Data"}) {
        if (mkdir((folder + "/" + sub).c_str(), 0700) != 0) {
            userMessage(format("Failed to Create New User %s Directory ERROR CODE:%i", sub, errno));
            return AddUserResult::SubfolderFailed;
        }
    }
    OptionMap mru;
    mru.setString("MRU", "TRUE");
    OptionMap prefs;
    prefs.setString("prefs", "TRUE");
    prefs.setString(kPrefFixedWellSections, "FALSE");
    // The new profile's own folder (nothing in the program reads it).
    prefs.setString("user", folder.c_str());
    // The || short-circuits: when "mru" cannot be written, "prefs" is not attempted.
    if (mru.saveFile((folder + "/mru").c_str()) != 0 || prefs.saveFile((folder + "/prefs").c_str()) != 0) {
        LogDiagF("CManageUsers::AddOutSideElement: the files of user \"%s\" could not be written", name.c_str());
        return AddUserResult::FilesFailed;
    }
    return AddUserResult::Added;
}

bool RemoveUserProfile(const std::string& appFolder, const std::string& name) {
    const std::string folder = kvplat::resolvePath(appFolder + "/Users/" + name);
    char cwd[4096];
    // The comparison ignores case and needs a '/' or the end of the string right after the folder,
    // so a current folder of ".../Users/bobby" does not match ".../Users/bob".
    if (getcwd(cwd, sizeof cwd) && strncasecmp(cwd, folder.c_str(), folder.size()) == 0 &&
        (cwd[folder.size()] == '\0' || cwd[folder.size()] == '/')) {
        // A failed chdir is only logged, and the move to the trash is still tried.
        if (chdir(appFolder.c_str()) != 0) LogDiagF("CManageUsers::OnRemoveuser: chdir(\"%s\") failed", appFolder.c_str());
    }
    int err = 0;
    if (!kvplat::moveToTrash(folder, nullptr, &err)) {
        LogDiagF("CManageUsers::OnRemoveuser:: SHFileOperation failed; err = %i\n", err);
        userMessage("User deletion failed; please manually delete the directory \"" + folder + "\".  Thanks.");
        return false;
    }
    return true;
}
