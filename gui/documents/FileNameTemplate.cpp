/*
 * Expands a data-file name template by replacing each angle-bracket field with the user, a count
 * or a strftime rendering of a single clock reading. It also validates a template: it checks the
 * brackets, expands the text, rejects forbidden characters and tries to create the resulting file
 * in a temporary folder. Expansion and validation look fields up in the same table, so both accept
 * exactly the same field names.
 */
#include "gui/documents/FileNameTemplate.h"

#include "core/CLocale.h"
#include "ui/Seams.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kTemplateFieldLines[kTemplateFieldLineCount] = {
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

namespace {

enum class FieldKind { User, Time, Count };

// One template field: its bracketed spelling, what supplies its value and, for clock fields, the
// strftime pattern.
struct Field {
    const char* name;
    FieldKind kind;
    const char* format;  // strftime's, for time fields
};

// Every name ends in '>', so none is a prefix of another and the table order does not change which
// field matches.
constexpr Field kFields[] = {
    {"<user>", FieldKind::User, nullptr},    {"<year1>", FieldKind::Time, "%Y"},
    {"<year2>", FieldKind::Time, "%y"},      {"<month1>", FieldKind::Time, "%m"},
    {"<month2>", FieldKind::Time, "%B"},     {"<day1>", FieldKind::Time, "%d"},
    {"<day2>", FieldKind::Time, "%A"},       {"<time1>", FieldKind::Time, "%I%M%p"},
    {"<time2>", FieldKind::Time, "%I%M"},    {"<time3>", FieldKind::Time, "%H%M"},
    {"<time4>", FieldKind::Time, "%I%M%S%p"}, {"<time5>", FieldKind::Time, "%I%M%S"},
    {"<time6>", FieldKind::Time, "%H%M%S"},  {"<count>", FieldKind::Count, nullptr},
};

// The field that `text` begins with at `at` (case ignored); null for none.
const Field* fieldAt(const std::string& text, std::size_t at) {
    for (const Field& f : kFields) {
        const std::size_t n = std::strlen(f.name);
        // The length check keeps strncasecmp inside the text; callers pass the position of a '<',
        // so `at` is below text.size().
        if (text.size() - at >= n && strncasecmp(text.c_str() + at, f.name, n) == 0) return &f;
    }
    return nullptr;
}

std::string timeField(const char* format, const struct tm& tm) {
    // One byte beyond the limit; strftime returns 0 when the rendering does not fit, which yields
    // an empty field.
    char buffer[kMaxTemplateExpansion + 1];
    std::size_t n = 0;
    if (locale_t c = kvcore::cLocale())
        n = strftime_l(buffer, sizeof buffer, format, &tm, c);
    else
        n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

// No '>' before the first '<' of `text` from `from` on: true when there is
// no '<', or a '>' follows the first one.
bool closedFrom(const std::string& text, std::size_t from) {
    const std::size_t lt = text.find('<', from);
    if (lt == std::string::npos) return true;
    // The first '>' is searched from `from`, not from lt, so "a>b<x>" fails: its '>' at 1 lies
    // before the '<' at 3.
    const std::size_t gt = text.find('>', from);
    return gt != std::string::npos && gt > lt;
}

}  // namespace

bool expandFileNameTemplate(const std::string& text, const TemplateValues& values, std::string& out) {
    out.clear();
    if (text.empty()) return false;
    // One reading of the clock for the whole name.
    const kvui::LocalTime now = kvui::localTime();
    struct tm tm {};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    // Only the members the listed formats read are filled; tm_yday and tm_isdst stay 0.
    tm.tm_wday = now.dayOfWeek;

    std::string name;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lt = text.find('<', at);
        if (lt == std::string::npos) {
            name.append(text, at, std::string::npos);
            break;
        }
        name.append(text, at, lt - at);
        const Field* f = fieldAt(text, lt);
        // A '<' that starts no known field fails the whole expansion with `out` still empty;
        // "A<USER>B" with user "x" gives "AxB" since case is ignored.
        if (!f) return false;
        switch (f->kind) {
        case FieldKind::User: name += values.user; break;
        case FieldKind::Count: name += kvcore::formatInt(values.count); break;
        case FieldKind::Time: name += timeField(f->format, tm); break;
        }
        at = lt + std::strlen(f->name);
        // Checked after each field so a long expansion stops early; the check after the loop
        // covers literal text appended last.
        if (name.size() > kMaxTemplateExpansion) return false;
    }
    if (name.size() > kMaxTemplateExpansion) return false;
    out = name;
    return true;
}

bool holdsForbiddenNameCharacter(const std::string& name) {
    return name.find_first_of("\\/:*?\"<>|") != std::string::npos;
}

bool isValidFileNameTemplate(const std::string& text, const TemplateValues& values,
                             const std::string& tempFolder) {
    if (text.empty()) return false;
    if (!closedFrom(text, 0) || text[0] == '\\') return false;
    for (std::size_t lt = text.find('<'); lt != std::string::npos; lt = text.find('<', lt + 1)) {
        const Field* f = fieldAt(text, lt);
        if (!f) return false;
        // Each field is checked from its end, so a stray '>' before the next '<' fails, as in
        // "<day1>x><day2>", where '>' at 7 precedes '<' at 8.
        if (!closedFrom(text, lt + std::strlen(f->name))) return false;
    }
    std::string name;
    if (!expandFileNameTemplate(text, values, name)) return false;
    if (holdsForbiddenNameCharacter(name)) return false;

    struct stat st {};
    // With no usable temporary folder the probe is skipped and the template counts as valid.
    if (tempFolder.empty() || ::stat(tempFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    // The probe: a file of that name in the process's own temporary folder,
    // gone again at once. A symbolic link there is not followed.
    const std::string probe = tempFolder + "/" + name;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Any failure to create the file, such as a name the file system refuses, makes the template
    // invalid.
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
