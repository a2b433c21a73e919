// The data-file name template: literal text with fields in angle brackets
// ("<year1><month1><day1>_<time6>"), expanded into the name proposed for a
// new data file, and the check the template dialog applies before storing
// one. Without widgets; DialogFilenameFormat (DialogFilenameFormat.h) edits
// the template and reads the user and the count from the shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest expansion (the name buffer of the system holds 260
// characters); a longer one fails.
constexpr std::size_t kMaxTemplateExpansion = 260;

// What the fields that do not come from the clock stand for.
struct TemplateValues {
    std::string user;   // "<user>": the current user's name, as stored
    int32_t count = 0;  // "<count>": the preferences' "datacount"
};

// Expands `text` with one reading of the clock seam (kvui::localTime()); the
// date and time fields are strftime's in the C locale. False (and `out`
// empty) when the text is empty, when a '<' begins no field (fields are
// matched without regard to case) or when the name would be longer than
// kMaxTemplateExpansion. A text without '<' is copied unchanged.
bool expandFileNameTemplate(const std::string& text, const TemplateValues& values, std::string& out);

// The characters a data-file name may not hold (Windows' list; our file
// system takes all but '/', and the names must stay portable).
bool holdsForbiddenNameCharacter(const std::string& name);

// The check of the dialog's OK, in order:
//   1. not empty;
//   2. no '>' before the first '<' (a '<' needs a '>' after it; a '>' with
//      no '<' passes), and no leading '\';
//   3. at every '<' a field, and after it again no '>' before the next '<';
//   4. the expansion succeeds and holds none of \ / : * ? " < > |;
//   5. when `tempFolder` is a folder: a file of the expanded name can be
//      created there (it is removed at once). Without the folder the probe
//      is skipped.
bool isValidFileNameTemplate(const std::string& text, const TemplateValues& values,
                             const std::string& tempFolder);

// The "Possible Fields" list of the dialog, in order (empty lines included).
constexpr int kTemplateFieldLineCount = 17;
extern const char* const kTemplateFieldLines[kTemplateFieldLineCount];
