/*
 * Maps Windows-style paths onto the local file system, and splits and joins command lines.
 * mapWindowsPath expands variables, maps drive letters through driveFolder and tidies separators.
 * resolvePath then matches each component against what exists on disk without regard to case.
 * Arguments are read with backslash and quote rules that quoteArgument writes back, while the
 * program name is read by a simpler rule. findProgram uses both path steps to search for a file
 * that can be executed.
 */
#include "platform/Path.h"

#include "platform/Settings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kvplat {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal only at the same length; only ASCII letters are folded, and other bytes are compared as
// they are.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isSep(char c) { return c == '\\' || c == '/'; }

std::string upperDrive() { return std::string(1, systemDriveLetter()) + ":"; }

// Replaces the %NAME% forms of the variables windowsVariable knows.
std::string expandVariables(const std::string& path) {
    // Only these four names are expanded, and any other %NAME% is copied as written. An unknown
    // name's closing '%' can open the next one: in "%foo%SystemDrive%" the scan copies "%foo" and
    // then expands "%SystemDrive%".
    static const char* const known[] = {"SystemDrive", "SystemRoot", "windir", "ProgramFiles"};
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '%') {
            size_t end = path.find('%', i + 1);
            if (end != std::string::npos) {
                std::string name = path.substr(i + 1, end - i - 1);
                bool done = false;
                for (const char* k : known)
                    if (sameText(name, k)) {
                        out += windowsVariable(name);
                        i = end + 1;
                        done = true;
                        break;
                    }
                if (done) continue;
            }
        }
        out += path[i++];
    }
    return out;
}

// Maps separators, collapses runs of them; `keepLead` keeps a leading "//".
std::string tidySeparators(const std::string& path, bool keepLead) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char c = isSep(path[i]) ? '/' : path[i];
        // A '/' that follows a '/' is dropped, except the second of a leading pair when keepLead
        // is set: \\srv\\a gives "//srv/a" and "///x" gives "//x".
        if (c == '/' && !out.empty() && out.back() == '/' && !(keepLead && out.size() == 1)) continue;
        out += c;
    }
    return out;
}

// `folder` followed by `rest` (separators already mapped) with one '/'.
std::string under(const std::string& folder, const std::string& rest) {
    // With folder "/mnt/c": rest "\Windows\" gives "/mnt/c/Windows/", rest "\" gives "/mnt/c/",
    // and an empty rest gives the folder itself. A folder of "/" takes the rest without a doubled
    // slash.
    if (rest.empty()) return folder;
    std::string r = tidySeparators(rest, false);
    if (r == "/") return folder == "/" ? folder : folder + "/";
    if (r[0] == '/') r.erase(0, 1);
    return folder == "/" ? folder + r : folder + "/" + r;
}

bool existsAsIs(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` named `name` without regard to case ("" if none).
std::string findEntry(const std::string& folder, const std::string& name) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return "";
    std::string best;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // Of several names that differ only in case, the byte-smallest wins, so the answer does
        // not depend on the order readdir returns them in.
        if (sameText(n, name) && (best.empty() || n < best)) best = n;
    }
    ::closedir(d);
    return best;
}

bool isProgram(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string nativePath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Example: ("/opt/app/", "/lib") gives "/opt/app/lib" and ("/", "x") gives "/x". When one side is
// empty, the other is returned with only its backslashes mapped.
std::string joinPath(const std::string& folder, const std::string& name) {
    std::string a = nativePath(folder);
    std::string b = nativePath(name);
    if (a.empty()) return b;
    if (b.empty()) return a;
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    size_t skip = 0;
    while (skip < b.size() && b[skip] == '/') ++skip;
    if (a == "/") return a + b.substr(skip);
    return a + "/" + b.substr(skip);
}

std::string appPath(const std::string& name) { return joinPath(appDir(), name); }

std::string lastComponent(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The three fixed names come from the system drive letter, so with 'C' SystemRoot is "C:\Windows".
// Any other name is read from the environment and is empty when unset.
std::string windowsVariable(const std::string& name) {
    if (sameText(name, "SystemDrive")) return upperDrive();
    if (sameText(name, "SystemRoot") || sameText(name, "windir")) return upperDrive() + "\\Windows";
    if (sameText(name, "ProgramFiles")) return upperDrive() + "\\Program Files";
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

std::string mapWindowsPath(const std::string& input) {
    std::string path = expandVariables(input);
    if (path.size() >= 4 && path.compare(0, 4, "\\\\?\\") == 0) path.erase(0, 4);
    // A drive letter maps onto that drive's folder with the rest appended. A backslash followed by
    // a separator keeps "//" as a share. A single leading backslash is rooted at the system
    // drive's folder. Anything else, including a path starting with '/', is only tidied.
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':')
        return under(driveFolder(path[0]), path.substr(2));
    if (path.size() >= 2 && path[0] == '\\' && isSep(path[1])) return tidySeparators(path, true);
    if (!path.empty() && path[0] == '\\') return under(driveFolder(systemDriveLetter()), path);
    return tidySeparators(path, false);
}

// A component that does not exist as written is replaced by a case-insensitive match in the folder
// built so far. Once one has no match, later components are kept as written. "." and ".." pass
// unchanged. Example: "/data/Logs/run.TXT", with /data/logs/run.txt on disk, gives
// "/data/logs/run.txt".
std::string resolvePath(const std::string& input) {
    std::string path = mapWindowsPath(input);
    if (path.empty()) return path;
    bool absolute = path[0] == '/';
    bool trailing = path.size() > 1 && path.back() == '/';
    size_t lead = absolute ? ((path.size() > 1 && path[1] == '/') ? 2 : 1) : 0;  // "//" of a share
    std::string out(lead, '/');
    bool looking = true;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string comp = path.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty()) continue;
        std::string here = out;
        if (!here.empty() && here.back() != '/') here += '/';
        if (looking && comp != "." && comp != ".." && !existsAsIs(here + comp)) {
            std::string found = findEntry(out.empty() ? "." : out, comp);
            if (found.empty()) looking = false;
            else comp = found;
        }
        out = here + comp;
    }
    if (trailing && out.back() != '/') out += '/';
    return out;
}

namespace {

// The argument rules, from `i` to the end of `s`.
void splitFrom(const std::string& s, size_t i, std::vector<std::string>& out) {
    const size_t n = s.size();
    while (true) {
        while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= n) return;
        std::string arg;
        int quotes = 0;  // 1 inside a quoted part
        while (i < n) {
            char c = s[i];
            if ((c == ' ' || c == '\t') && quotes == 0) break;
            if (c == '\\') {
                size_t b = 0;
                while (i + b < n && s[i + b] == '\\') ++b;
                if (i + b < n && s[i + b] == '"') {
                    arg.append(b / 2, '\\');
                    if (b % 2 == 1) {
                        arg += '"';
                        i += b + 1;
                    } else {
                        i += b;  // the quote is read below
                    }
                } else {
                    arg.append(b, '\\');
                    i += b;
                }
                continue;
            }
            if (c == '"') {
                while (i < n && s[i] == '"') {
                    // Every quote of a run counts, and the third emits a literal quote and starts
                    // the count again from zero. So inside a quoted part, a doubled quote gives a
                    // quote and leaves the part: "a""b" reads as a"b.
                    if (++quotes == 3) {
                        arg += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2) quotes = 0;
                continue;
            }
            arg += c;
            ++i;
        }
        out.push_back(std::move(arg));
    }
}

bool needsQuotes(const std::string& arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

// The program name takes no escapes. After a leading quote it runs to the next quote; otherwise it
// ends at a space or tab. An empty or blank line gives no elements, and a line starting with a
// space gives an empty program name, so " a" gives {"", "a"}.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = line.size();
    if (line.find_first_not_of(" \t") == std::string::npos) return out;
    std::string program;
    if (n > 0 && line[0] == '"') {
        i = 1;
        while (i < n && line[i] != '"') program += line[i++];
        if (i < n) ++i;  // the closing quote
    } else {
        while (i < n && line[i] != ' ' && line[i] != '\t') program += line[i++];
    }
    out.push_back(std::move(program));
    splitFrom(line, i, out);
    return out;
}

std::vector<std::string> splitArguments(const std::string& args) {
    std::vector<std::string> out;
    splitFrom(args, 0, out);
    return out;
}

std::string quoteArgument(const std::string& arg) {
    if (!needsQuotes(arg)) return arg;
    std::string out = "\"";
    for (size_t i = 0;; ++i) {
        size_t b = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++b;
            ++i;
        }
        if (i == arg.size()) {
            out.append(2 * b, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(2 * b + 1, '\\');
            out += '"';
        } else {
            out.append(b, '\\');
            out += arg[i];
        }
    }
    out += '"';
    return out;
}

std::string joinArguments(const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        out += quoteArgument(args[i]);
    }
    return out;
}

std::string joinCommandLine(const std::vector<std::string>& argv) {
    if (argv.empty()) return "";
    std::string program;
    // Every quote is dropped from the program name, and the name is quoted whole only when empty
    // or holding a space or tab. That is all splitCommandLine's first-element rule can read back.
    for (char c : argv[0])
        if (c != '"') program += c;
    std::string out = (program.empty() || program.find_first_of(" \t") != std::string::npos)
                          ? "\"" + program + "\""
                          : program;
    for (size_t i = 1; i < argv.size(); ++i) {
        out += ' ';
        out += quoteArgument(argv[i]);
    }
    return out;
}

// A name without a folder is searched in appDir and then appDir/utils. A folder part starting with
// a separator, a drive letter or '%' is absolute; any other is relative to base, or to appDir when
// base is empty. Each folder tries the name without ".exe" before the full name, first exactly and
// then by a case-insensitive match.
bool findProgram(const std::string& name, std::string& path, std::string* error, const std::string& base) {
    path.clear();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string last = lastComponent(name);
    if (last.empty()) return fail("no program named in \"" + name + "\"");
    std::string stem = last;
    if (stem.size() > 4 && sameText(stem.substr(stem.size() - 4), ".exe")) stem.resize(stem.size() - 4);

    std::vector<std::string> folders;
    std::string folderPart = name.substr(0, name.size() - last.size());
    if (folderPart.empty()) {
        folders.push_back(appDir());
        folders.push_back(resolvePath(appDir() + "/utils"));
    } else {
        bool absolute = isSep(folderPart[0]) || (folderPart.size() >= 2 && isLetter(folderPart[0]) &&
                                                 folderPart[1] == ':') ||
                        folderPart[0] == '%';
        std::string folder = absolute ? folderPart : (base.empty() ? appDir() : base) + "/" + folderPart;
        folder = resolvePath(folder);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        folders.push_back(folder);
    }

    std::string searched;
    bool notProgram = false;
    for (const std::string& folder : folders) {
        for (const std::string& n : {stem, last}) {
            std::string exact = folder + "/" + n;
            if (isProgram(exact)) {
                path = exact;
                return true;
            }
            // Notes that a file of the name exists but cannot be run, so the failure text can say
            // so.
            notProgram = notProgram || existsAsIs(exact);
            std::string other = findEntry(folder, n);
            if (!other.empty()) {
                std::string p = folder + "/" + other;
                if (isProgram(p)) {
                    path = p;
                    return true;
                }
                notProgram = true;
            }
        }
        searched += (searched.empty() ? "" : " or ") + folder;
    }
    return fail("the program \"" + name + "\" was not found in " + searched +
                (notProgram ? " (a file of that name there is not a program)" : ""));
}

}  // namespace kvplat
