// User profiles: one folder per user below "<application folder>/Users" with
// Masters, Plates, Protocols and Data, the recent-files list "mru" and the
// preferences "prefs"; "Shared" is everybody's profile. Names are compared
// as folder names, without regard to case.
//
// The logic of the user manager (dialog 212) is here too; ManageUsersDlg.h
// is its window.
#pragma once

#include <string>
#include <vector>

// Makes sure the users folder, "Shared" and every profile's four folders
// exist; failures are logged. Always true.
bool EnsureUsersDir(const std::string& usersFolder);

// Makes `name` the current profile: unless `skipSave`, first writes the
// present profile's "mru" and "prefs"; then loads the new profile's (an
// empty name only empties both maps). A missing or empty "dataformat" is set
// to the default template.
void SetCurrentUser(const char* name, bool skipSave);
// Writes the current profile's "mru" and "prefs" (as at close).
void SaveCurrentUser();

// The profile folders below the users folder ("." and ".." left out), sorted
// as a sorted list box sorts them: without regard to case.
std::vector<std::string> listUsers(const std::string& usersFolder);
// The user drop-down's list when it opens: the profiles, sorted, with the
// first that begins with "Shared" taken out and "Shared" put first.
std::vector<std::string> userDropDownList(const std::string& usersFolder);

// The characters a user name may not hold, in the order they are checked.
constexpr const char kForbiddenUserChars[] = "\\/*?\"<>|-";
// The longest user name the "New User" box takes for an application folder.
int maxUserNameLength(const std::string& appFolder);

// What adding a user gave.
enum class AddUserResult { Added, BadChar, Exists, NotCreated, SubfolderFailed, FilesFailed };

// Adds the profile `name` (CManageUsers::AddOutSideElement without the list):
// checks the name, makes its folder, its four folders and its "mru" and
// "prefs"; every refusal logged and shown as the user manager shows it.
// The new "prefs" names the new profile's folder as "user".
AddUserResult AddUserProfile(const std::string& usersFolder, const std::string& name);

// Moves the profile folder of `name` to the desktop's trash (XDG trash of the
// user's data folder), after moving the process out of it when it is the
// current folder. False, logged and shown, when it could not be moved.
bool RemoveUserProfile(const std::string& appFolder, const std::string& name);
