/*
 * Keeps a hierarchical registry of keys and typed values on disk: each key is a folder below one
 * of three root folders in the store, and its values live in one text file inside that folder.
 * Path strings are split, checked and mapped to a root index plus a list of names, and each name
 * is then resolved case-insensitively against the folders that exist. A RegKey records the root,
 * the stored names and the folder it resolved, and each of its calls sets its last error code and
 * message. Reads go straight to the files. Every change first takes an exclusive flock on the
 * store's lock file, then rereads the values and saves, unlinks or renames.
 */
#include "platform/Registry.h"

#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace kvplat {

namespace {

// Order matters: parseFullPath and rootIndex hand out indexes 0, 1 and 2 into this array, and the
// strings double as the on-disk root folder names and the first segment of path().
const char* const kRootFolders[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};
// Starts with '.', so directory scans skip it as a key, and encodeName escapes a leading '.', so
// no key folder can have this name.
const char kValuesFile[] = ".values";
// Required as the exact first line of a values file; sizeof counts its NUL, which formatValues
// uses only as slack in its size estimate.
const char kHeader[] = "KVREG 1";

// Folds only ASCII 'A'-'Z'; bytes of 0x80 and above compare exactly, so non-ASCII letters in other
// cases count as different names.
char registryLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive equality used for all name matching, e.g. "Software" matches "SOFTWARE", but
// names of different lengths never match.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (registryLowerAscii(a[i]) != registryLowerAscii(b[i])) return false;
    return true;
}

// Case-insensitive order for subkey listings; when one name is a folded prefix of the other, the
// shorter sorts first.
bool nameLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(registryLowerAscii(a[i]));
        unsigned char y = static_cast<unsigned char>(registryLowerAscii(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Breaks ties between names that differ only in case by raw bytes, so "ABC" sorts before "abc"
    // and the order does not depend on readdir.
    return a < b;
}

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

// Folder names of keys.
std::string encodeName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // Escapes '%', control bytes, DEL and a leading '.', so no key folder starts with '.' and
        // cannot be mistaken for the lock, the values file or a trash folder; e.g. ".x" becomes
        // "%2Ex" and "50%" becomes "50%25".
        if (c == '%' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses encodeName; a '%' not followed by two hex digits stays as it is, so "%2" decodes to
// "%2".
std::string decodeName(const std::string& stored) {
    std::string out;
    for (size_t i = 0; i < stored.size(); ++i) {
        // Needs both digit positions inside the string: for "%2E" of size 3, i + 2 is 2, which is
        // below 3, so it decodes.
        if (stored[i] == '%' && i + 2 < stored.size() && hexDigit(stored[i + 1]) >= 0 &&
            hexDigit(stored[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(stored[i + 1]) * 16 + hexDigit(stored[i + 2]));
            i += 2;
        } else {
            out += stored[i];
        }
    }
    return out;
}

// Uses lstat, so a symlink to a folder does not count; such links are never resolved, listed or
// treated as subkeys.
bool isRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns "" when the name is acceptable, otherwise a sentence for the error message; checks run
// in order, so the first problem found is the one reported.
std::string nameProblem(const std::string& name, bool isKey) {
    const char* what = isKey ? "key name" : "value name";
    // An empty value name is accepted, while an empty key name is always refused.
    if (name.empty()) return isKey ? "a key name is empty" : "";
    if (name.size() > kRegMaxNameLength)
        return std::string("the ") + what + " is longer than 255 bytes";
    if (name.find('\0') != std::string::npos)
        return std::string("the ") + what + " holds a NUL byte";
    if (name.find('\\') != std::string::npos)
        return std::string("the ") + what + " " + inQuotes(name) + " holds a separator '\\'";
    if (name.find('/') != std::string::npos)
        return std::string("the ") + what + " " + inQuotes(name) + " holds a separator '/'";
    if (name == "." || name == "..") return std::string("the ") + what + " " + inQuotes(name) + " is refused";
    // Escaping can triple a byte, so a key name of 100 control bytes within the length limit still
    // encodes to 300 bytes and is refused here, as too long for one folder name.
    if (isKey && encodeName(name).size() > 255)
        return "the key name " + inQuotes(name) + " is too long to be stored";
    return "";
}

// Splits "a\b\c" (leading and trailing '\' allowed) into checked key names.
bool splitKeyPath(const std::string& path, std::vector<std::string>& out, std::string& problem) {
    // Trims every leading and trailing backslash, e.g. "\\a\\b\\" leaves the range "a\\b"; a path
    // of only backslashes yields no names and succeeds.
    size_t b = 0, e = path.size();
    while (b < e && path[b] == '\\') ++b;
    while (e > b && path[e - 1] == '\\') --e;
    out.clear();
    if (b == e) return true;
    size_t pos = b;
    while (true) {
        size_t next = path.find('\\', pos);
        // A separator found beyond e is one of the trimmed trailing ones, so the last name ends at
        // e instead.
        if (next == std::string::npos || next > e) next = e;
        std::string name = path.substr(pos, next - pos);
        // Doubled separators such as "a\\\\b" produce an empty name, which nameProblem refuses, so
        // the whole path fails.
        problem = nameProblem(name, true);
        if (!problem.empty()) {
            problem += " (in the key path " + inQuotes(path) + ")";
            return false;
        }
        out.push_back(name);
        if (next == e) break;
        pos = next + 1;
    }
    return true;
}

// A full path's root (index into kRootFolders) and names below it.
bool parseFullPath(const std::string& path, int& root, std::vector<std::string>& names,
                   std::string& problem) {
    std::vector<std::string> parts;
    if (!splitKeyPath(path, parts, problem)) return false;
    if (parts.empty()) {
        problem = "the key path " + inQuotes(path) + " names no root key";
        return false;
    }
    const std::string& r = parts[0];
    size_t skip = 1;
    std::vector<std::string> prefix;
    // The root segment is matched without regard to case, in full or abbreviated form.
    if (sameName(r, "HKEY_LOCAL_MACHINE") || sameName(r, "HKLM")) {
        root = 0;
    } else if (sameName(r, "HKEY_CURRENT_USER") || sameName(r, "HKCU")) {
        root = 1;
    } else if (sameName(r, "HKEY_USERS") || sameName(r, "HKU")) {
        root = 2;
    } else if (sameName(r, "HKEY_CLASSES_ROOT") || sameName(r, "HKCR")) {
        root = 0;
        prefix = {"Software", "Classes"};
    } else if (sameName(r, "Registry") && parts.size() >= 2 && sameName(parts[1], "Machine")) {
        root = 0;
        skip = 2;
    } else if (sameName(r, "Registry") && parts.size() >= 2 && sameName(parts[1], "User")) {
        root = 2;
        skip = 2;
    } else {
        problem = "the key path " + inQuotes(path) + " does not start with a root key (HKLM, HKCU, ...)";
        return false;
    }
    // The HKCR prefix goes before the remaining segments; for the other roots the prefix is empty.
    names = prefix;
    names.insert(names.end(), parts.begin() + static_cast<long>(skip), parts.end());
    return true;
}

// The same mapping as parseFullPath for callers that pass an enum; prefix is cleared first, so it
// holds only what the chosen root adds.
int rootIndex(RegRoot root, std::vector<std::string>& prefix) {
    prefix.clear();
    switch (root) {
        case RegRoot::LocalMachine: return 0;
        case RegRoot::CurrentUser: return 1;
        case RegRoot::Users: return 2;
        case RegRoot::ClassesRoot: prefix = {"Software", "Classes"}; return 0;
    }
    // Reached only for an enum value outside the four cases, which is then treated as local
    // machine.
    return 0;
}

// Makes the store's folder and any missing parent, owner-only.
bool ensureFolder(const std::string& path, std::string& error) { return makeFolderPath(path, &error); }

// The store's lock: an exclusive flock on "<store>/.lock". The kernel drops
// it when the holder's process ends, however it ends.
class StoreLock {
public:
    // Creates the store folder if needed, then blocks until the lock is held; any failure leaves
    // fd_ at -1 and the reason in error_, so callers check ok() before changing anything.
    StoreLock() {
        std::string store = registryDir();
        if (!ensureFolder(store, error_)) return;
        std::string path = store + "/.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = "cannot open the registry lock " + path + ": " + std::strerror(errno);
            return;
        }
        // flock is retried while a signal interrupts the wait; any other error gives up.
        int r;
        do r = ::flock(fd_, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            error_ = "cannot lock the registry: " + std::string(std::strerror(errno));
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the last descriptor unlocks
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // True only while the descriptor is open and the lock is held; the lock lasts until this
    // object is destroyed.
    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// The stored name of the subkey `name` of `folder` ("" when there is none):
// the exact name first, else the first that matches without regard to case.
std::string findSubKey(const std::string& folder, const std::string& name) {
    std::string enc = encodeName(name);
    // Fast path: the exact encoded name is tried first, so the directory is scanned only when the
    // case differs.
    if (isRealFolder(folder + "/" + enc)) return name;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return "";
    std::string best;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        // Skips the values file, the lock and trash folders, none of which can be a key folder
        // since encoded key names never start with '.'.
        if (e->d_name[0] == '.') continue;
        std::string stored = decodeName(e->d_name);
        if (!sameName(stored, name)) continue;
        if (!isRealFolder(folder + "/" + e->d_name)) continue;
        // Among several case variants, the byte-wise smallest wins, so the choice does not depend
        // on readdir order.
        if (!found || stored < best) best = stored;
        found = true;
    }
    ::closedir(d);
    return found ? best : "";
}

// root must be 0, 1 or 2; it indexes kRootFolders without a check.
std::string rootFolder(int root) { return registryDir() + "/" + kRootFolders[root]; }

// Values file text.
void appendEscaped(std::string& out, const std::string& s) {
    // Writes s in double quotes with escapes unescapeText reverses, e.g. the name a"b becomes
    // "a\"b" and byte 0x01 becomes \x01, so no field can hold a raw newline, quote or control
    // byte.
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Reads a quoted text at line[pos]; pos ends after the closing quote.
bool unescapeText(std::string_view line, size_t& pos, std::string& out) {
    // Fails unless pos is at a '"'; on success pos is just past the closing quote, where the
    // caller expects a space or the end of the line.
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                // \x needs exactly two hex digits, either case, inside the line.
                if (pos + 2 > line.size()) return false;
                int h = hexDigit(line[pos]), l = hexDigit(line[pos + 1]);
                if (h < 0 || l < 0) return false;
                out += static_cast<char>(h * 16 + l);
                pos += 2;
                break;
            }
            default: return false;
        }
    }
    // Running out of line before a closing quote means the text is unterminated.
    return false;
}

// Builds the whole file text: the header line, then one line per value in vector order, e.g. dword
// 42 named Width becomes: dword "Width" 0x0000002a.
std::string formatValues(const std::vector<RegValue>& values) {
    static const char hex[] = "0123456789abcdef";
    // Only a size hint: about 20 bytes of fixed text per line plus twice the data, enough for hex
    // binary data.
    size_t size = sizeof kHeader;
    for (const RegValue& v : values) size += 20 + v.name.size() + 2 * v.data.size();
    std::string out;
    out.reserve(size);
    out += kHeader;
    out += '\n';
    for (const RegValue& v : values) {
        switch (v.type) {
            case RegType::String:
                out += "sz ";
                appendEscaped(out, v.name);
                out += ' ';
                appendEscaped(out, v.data);
                break;
            case RegType::Dword: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v.dword));
                out += "dword ";
                appendEscaped(out, v.name);
                out += ' ';
                out += buf;
                break;
            }
            case RegType::Binary:
                out += "binary ";
                appendEscaped(out, v.name);
                out += ' ';
                // Binary data is written as two lowercase hex digits per byte; empty data leaves
                // the line ending in a space after the name, which parseValues reads back as
                // empty.
                for (char ch : v.data) {
                    unsigned char c = static_cast<unsigned char>(ch);
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
                break;
        }
        out += '\n';
    }
    return out;
}

// Parses a values file; `problem` says where it is damaged.
bool parseValues(const std::string& text, std::vector<RegValue>& out, std::string& problem) {
    // Fails on the first bad line and reports its 1-based number; out is cleared first, but may
    // hold the values parsed so far when the result is false.
    out.clear();
    size_t pos = 0;
    int lineNo = 0;
    bool header = false;
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    out.reserve(lines);
    std::vector<std::string> folded;  // the names, for the check that none comes twice
    folded.reserve(lines);
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // A trailing CR is dropped, so a file with CRLF line ends still parses.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto bad = [&](const char* why) {
            problem = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (!header) {
            // The first line, even a blank one, must be the header; any other first line rejects
            // the whole file.
            if (line != kHeader) return bad("not a registry values file");
            header = true;
            continue;
        }
        // Blank lines after the header are skipped rather than refused.
        if (line.empty()) continue;
        size_t sp = line.find(' ');
        if (sp == std::string_view::npos) return bad("no value type");
        std::string_view kind = line.substr(0, sp);
        RegValue v;
        size_t p = sp + 1;
        if (!unescapeText(line, p, v.name)) return bad("bad value name");
        if (!nameProblem(v.name, false).empty()) return bad("refused value name");
        // Exactly one space must separate the quoted name from the data.
        if (p >= line.size() || line[p] != ' ') return bad("no value data");
        ++p;
        if (kind == "sz") {
            v.type = RegType::String;
            if (!unescapeText(line, p, v.data) || p != line.size()) return bad("bad string data");
        } else if (kind == "dword") {
            v.type = RegType::Dword;
            std::string_view d = line.substr(p);
            // "0x" plus one to eight hex digits, so the value always fits in uint32_t with no
            // overflow check; "0x" alone or nine digits are refused.
            if (d.size() < 3 || d.size() > 10 || d[0] != '0' || d[1] != 'x') return bad("bad dword data");
            uint32_t x = 0;
            for (size_t i = 2; i < d.size(); ++i) {
                int h = hexDigit(d[i]);
                if (h < 0) return bad("bad dword data");
                x = x * 16 + static_cast<uint32_t>(h);
            }
            v.dword = x;
        } else if (kind == "binary") {
            v.type = RegType::Binary;
            std::string_view d = line.substr(p);
            // An odd number of hex digits cannot form whole bytes.
            if (d.size() % 2 != 0) return bad("bad binary data");
            v.data.reserve(d.size() / 2);
            for (size_t i = 0; i < d.size(); i += 2) {
                int h = hexDigit(d[i]), l = hexDigit(d[i + 1]);
                if (h < 0 || l < 0) return bad("bad binary data");
                v.data += static_cast<char>(h * 16 + l);
            }
        } else {
            return bad("unknown value type");
        }
        // Keeps a lowercased copy of each name, so two names differing only in case count as the
        // same name below.
        folded.push_back(v.name);
        for (char& c : folded.back()) c = registryLowerAscii(c);
        out.push_back(std::move(v));
    }
    // Text with no lines at all (an empty file) never sets header.
    if (!header) {
        problem = "empty values file";
        return false;
    }
    // After sorting, equal folded names sit next to each other, so one adjacent_find pass finds
    // any name given twice; the message quotes the lowercased form.
    std::sort(folded.begin(), folded.end());
    auto twice = std::adjacent_find(folded.begin(), folded.end());
    if (twice != folded.end()) {
        problem = "the value " + inQuotes(*twice) + " is named twice";
        return false;
    }
    return true;
}

// fsyncs a directory so a just-made, renamed or removed entry in it is written out; if the folder
// cannot be opened, nothing happens and no error is reported.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves a key folder out of the tree in one rename, then removes it. Readers
// see the whole key or none of it.
bool removeKeyFolder(const std::string& folder, std::string& error) {
    // The trash folder is created inside the store, on the same filesystem as the key, so the
    // rename below can move it; its name starts with '.', so listings and lookups skip it.
    std::string trash = registryDir() + "/.trash-XXXXXX";
    if (!::mkdtemp(trash.data())) {
        error = "cannot make a folder in the registry: " + std::string(std::strerror(errno));
        return false;
    }
    // One rename takes the key and all its subkeys out of the tree at once; on failure the empty
    // trash folder is removed and the key stays where it was.
    if (::rename(folder.c_str(), (trash + "/key").c_str()) != 0) {
        error = "cannot remove " + folder + ": " + std::strerror(errno);
        ::rmdir(trash.c_str());
        return false;
    }
    size_t slash = folder.rfind('/');
    // Syncs the folder that held the key, so the key's absence is written out before the slow
    // removal begins.
    syncFolder(folder.substr(0, slash));
    std::error_code ec;
    // Errors are ignored: the key is already gone from the tree, and anything left behind stays in
    // a dot-named trash folder.
    std::filesystem::remove_all(trash, ec);
    return true;
}

// Stops at the first real subfolder; a folder that cannot be opened reads as having no subkeys.
bool hasSubKeyFolders(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (isRealFolder(folder + "/" + e->d_name)) {
            any = true;
            break;
        }
    }
    ::closedir(d);
    return any;
}

}  // namespace

// Each factory sets only the field its type uses; writeValue clears the other one in case it was
// set.
RegValue RegValue::string(std::string name, std::string text) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::String;
    v.data = std::move(text);
    return v;
}

RegValue RegValue::dwordValue(std::string name, uint32_t x) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::Dword;
    v.dword = x;
    return v;
}

RegValue RegValue::binary(std::string name, std::string bytes) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::Binary;
    v.data = std::move(bytes);
    return v;
}

// Both return "" for a name the registry accepts, otherwise the reason.
std::string regKeyNameProblem(const std::string& name) { return nameProblem(name, true); }
std::string regValueNameProblem(const std::string& name) { return nameProblem(name, false); }

// Records the code and a "registry: " prefixed message and returns false, so callers can write
// return fail(...); as const methods, these change only the error record.
bool RegKey::fail(RegError code, const std::string& message) const {
    code_ = code;
    error_ = "registry: " + message;
    return false;
}

// Copies the outcome of a helper key, such as one opened temporarily, into this key's error
// record.
bool RegKey::takeError(const RegKey& other) const {
    code_ = other.code_;
    error_ = other.error_;
    return false;
}

// Clears any earlier error, so code and message always describe the most recent call.
bool RegKey::succeed() const {
    code_ = RegError::None;
    error_.clear();
    return true;
}

// Does not touch the error record, so a failure reported right after close() survives it.
void RegKey::close() {
    open_ = false;
    names_.clear();
    folder_.clear();
}

// Uses the root's full name and the names as stored on disk, e.g.
// "HKEY_CURRENT_USER\\Software\\Co" even if opened as "hkcu\\software\\co".
std::string RegKey::path() const {
    std::string p = kRootFolders[root_];
    for (const std::string& n : names_) p += "\\" + n;
    return p;
}

// On any failure the key stays closed, since close() runs first and the fields are set only at the
// end.
bool RegKey::openAt(int root, std::vector<std::string> names, bool createMissing) {
    close();
    std::string folder = rootFolder(root);
    std::vector<std::string> stored;
    // Walks the names from the root, collecting the stored spelling of each and extending folder;
    // it stops at the first name with no folder, leaving folder at the deepest one found.
    auto resolveAll = [&]() -> size_t {  // count of names that exist
        folder = rootFolder(root);
        stored.clear();
        for (size_t i = 0; i < names.size(); ++i) {
            std::string s = findSubKey(folder, names[i]);
            if (s.empty()) return i;
            stored.push_back(s);
            folder += '/';
            folder += encodeName(s);
        }
        return names.size();
    };
    size_t have = resolveAll();
    // The second test covers a key with no names whose root folder does not exist yet: everything
    // resolves, but create must still make that folder.
    if (have < names.size() || (createMissing && !isRealFolder(folder))) {
        if (!createMissing) {
            std::string p = kRootFolders[root];
            // Names the path up to the first missing key, e.g. names Software, Co, App with only
            // Software present gives "HKEY_CURRENT_USER\\Software\\Co".
            for (size_t i = 0; i <= have && i < names.size(); ++i) p += "\\" + names[i];
            return fail(RegError::NotFound, "the key " + inQuotes(p) + " does not exist");
        }
        // Only the create path locks; callers that already hold a StoreLock must not reach this
        // with createMissing set, since a second flock on a new descriptor would wait on the
        // first.
        StoreLock lock;
        if (!lock.ok()) return fail(RegError::Io, lock.error());
        std::string err;
        if (!ensureFolder(rootFolder(root), err)) return fail(RegError::Io, err);
        // Another process may have made some of the keys between the first lookup and getting the
        // lock, so lookup is repeated and creation starts from the new count.
        have = resolveAll();  // again, under the lock
        for (size_t i = have; i < names.size(); ++i) {
            std::string next = folder + "/" + encodeName(names[i]);
            // EEXIST is accepted for the case where a folder with exactly this encoded name
            // appeared anyway.
            if (::mkdir(next.c_str(), 0700) != 0 && errno != EEXIST)
                return fail(RegError::Io, "cannot create the key " + inQuotes(names[i]) + " in " +
                                              folder + ": " + std::strerror(errno));
            syncFolder(folder);
            // A new key keeps the caller's spelling as its stored name.
            stored.push_back(names[i]);
            folder = next;
        }
    }
    open_ = true;
    root_ = root;
    names_ = std::move(stored);
    folder_ = folder;
    return succeed();
}

// Full-path forms; a bad path closes the key and reports BadName without touching the disk.
bool RegKey::open(const std::string& fullPath) {
    int root = 0;
    std::vector<std::string> names;
    std::string problem;
    if (!parseFullPath(fullPath, root, names, problem)) {
        close();
        return fail(RegError::BadName, problem);
    }
    return openAt(root, std::move(names), false);
}

bool RegKey::create(const std::string& fullPath) {
    int root = 0;
    std::vector<std::string> names;
    std::string problem;
    if (!parseFullPath(fullPath, root, names, problem)) {
        close();
        return fail(RegError::BadName, problem);
    }
    return openAt(root, std::move(names), true);
}

// The root comes from the enum, and subPath is checked below it; an empty subPath opens the root
// key itself.
bool RegKey::open(RegRoot root, const std::string& subPath) {
    std::vector<std::string> names, sub;
    int r = rootIndex(root, names);
    std::string problem;
    if (!splitKeyPath(subPath, sub, problem)) {
        close();
        return fail(RegError::BadName, problem);
    }
    names.insert(names.end(), sub.begin(), sub.end());
    return openAt(r, std::move(names), false);
}

bool RegKey::create(RegRoot root, const std::string& subPath) {
    std::vector<std::string> names, sub;
    int r = rootIndex(root, names);
    std::string problem;
    if (!splitKeyPath(subPath, sub, problem)) {
        close();
        return fail(RegError::BadName, problem);
    }
    names.insert(names.end(), sub.begin(), sub.end());
    return openAt(r, std::move(names), true);
}

// Always resolves again from the root using the parent's stored names, not the parent's folder, so
// a parent deleted since it was opened gives NotFound here.
bool RegKey::openBelow(const RegKey& parent, const std::string& subPath, bool create) {
    std::vector<std::string> sub;
    std::string problem;
    bool parentOpen = parent.open_;
    std::vector<std::string> names = parent.names_;  // before close(): the parent may be this key
    if (!parentOpen || !splitKeyPath(subPath, sub, problem)) {
        close();
        return parentOpen ? fail(RegError::BadName, problem)
                          : fail(RegError::NotFound, "the parent key is not open");
    }
    names.insert(names.end(), sub.begin(), sub.end());
    int root = parent.root_;
    return openAt(root, std::move(names), create);
}

bool RegKey::open(const RegKey& parent, const std::string& subPath) {
    return openBelow(parent, subPath, false);
}

bool RegKey::create(const RegKey& parent, const std::string& subPath) {
    return openBelow(parent, subPath, true);
}

namespace {

// The values of the key in `folder`. A missing folder is NotFound; a root
// key's folder may be missing (it has no values then).
RegError loadValues(const std::string& folder, bool isRoot, std::vector<RegValue>& out,
                    std::string& error) {
    // out is empty on every failure path, so callers never see part of a file's values.
    out.clear();
    if (!isRealFolder(folder)) {
        if (isRoot) return RegError::None;
        error = "the key at " + folder + " no longer exists";
        return RegError::NotFound;
    }
    std::string path = folder + "/" + kValuesFile;
    struct stat st {};
    // A missing values file just means the key has no values.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return RegError::None;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return RegError::Io;
    }
    // lstat is used, so a symlink or folder in place of the values file is reported as damage and
    // never read.
    if (!S_ISREG(st.st_mode)) {
        error = "the values file " + path + " is not a regular file";
        return RegError::Damaged;
    }
    std::string text;
    if (!readFileBounded(path, text, kRegMaxKeyFileSize, &error)) {
        // A file over the size limit counts as damage; any other read failure counts as an I/O
        // error.
        return st.st_size > static_cast<off_t>(kRegMaxKeyFileSize) ? RegError::Damaged : RegError::Io;
    }
    std::string problem;
    if (!parseValues(text, out, problem)) {
        error = "the values file " + path + " is damaged (" + problem + ")";
        out.clear();
        return RegError::Damaged;
    }
    return RegError::None;
}

}  // namespace

// Lists real subfolders only, decoded and sorted with nameLess; a root key whose folder does not
// exist yet lists nothing and succeeds.
bool RegKey::subKeyNames(std::vector<std::string>& out) const {
    out.clear();
    if (!open_) return fail(RegError::NotFound, "the key is not open");
    if (!isRealFolder(folder_)) {
        if (names_.empty()) return succeed();
        return fail(RegError::NotFound, "the key " + inQuotes(path()) + " no longer exists");
    }
    DIR* d = ::opendir(folder_.c_str());
    if (!d) return fail(RegError::Io, "cannot list " + folder_ + ": " + std::strerror(errno));
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (isRealFolder(folder_ + "/" + e->d_name)) out.push_back(decodeName(e->d_name));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), nameLess);
    return succeed();
}

bool RegKey::values(std::vector<RegValue>& out) const {
    out.clear();
    if (!open_) return fail(RegError::NotFound, "the key is not open");
    std::string err;
    RegError e = loadValues(folder_, names_.empty(), out, err);
    if (e != RegError::None) return fail(e, err);
    return succeed();
}

// Names come back in file order: the order of creation, since writeValue appends new names at the
// end.
bool RegKey::valueNames(std::vector<std::string>& out) const {
    out.clear();
    std::vector<RegValue> vs;
    if (!values(vs)) return false;
    for (RegValue& v : vs) out.push_back(std::move(v.name));
    return true;
}

// Tests by opening a temporary key below this one, so any error, not only NotFound, reads as false
// and is copied here.
bool RegKey::hasSubKey(const std::string& subPath) const {
    RegKey k;
    return k.open(*this, subPath) ? succeed() : takeError(k);
}

// Reads and discards the value; the error record tells NotFound apart from I/O or damage.
bool RegKey::hasValue(const std::string& name) const {
    RegValue v;
    return readValue(name, v);
}

// The name is checked before any file access; a match is case-insensitive, and the value comes
// back with its stored spelling.
bool RegKey::readValue(const std::string& name, RegValue& out) const {
    std::string problem = nameProblem(name, false);
    if (!problem.empty()) return fail(RegError::BadName, problem);
    std::vector<RegValue> vs;
    if (!values(vs)) return false;
    for (RegValue& v : vs)
        if (sameName(v.name, name)) {
            out = std::move(v);
            return succeed();
        }
    return fail(RegError::NotFound, "the key " + inQuotes(path()) + " has no value " + inQuotes(name));
}

bool RegKey::readString(const std::string& name, std::string& out) const {
    RegValue v;
    if (!readValue(name, v)) return false;
    if (v.type != RegType::String)
        return fail(RegError::WrongType, "the value " + inQuotes(name) + " is not a string");
    out = std::move(v.data);
    return true;
}

bool RegKey::readDword(const std::string& name, uint32_t& out) const {
    RegValue v;
    if (!readValue(name, v)) return false;
    if (v.type != RegType::Dword)
        return fail(RegError::WrongType, "the value " + inQuotes(name) + " is not a DWORD");
    out = v.dword;
    return true;
}

bool RegKey::readBinary(const std::string& name, std::string& out) const {
    RegValue v;
    if (!readValue(name, v)) return false;
    if (v.type != RegType::Binary)
        return fail(RegError::WrongType, "the value " + inQuotes(name) + " is not binary");
    out = std::move(v.data);
    return true;
}

// Validates, then under the lock loads the current values, replaces or appends the named one, and
// saves the whole file; concurrent writers therefore cannot lose each other's changes.
bool RegKey::writeValue(const RegValue& value) {
    if (!open_) return fail(RegError::NotFound, "the key is not open");
    std::string problem = nameProblem(value.name, false);
    if (!problem.empty()) return fail(RegError::BadName, problem);
    // DWORD data lives in the dword field, so only string and binary data are held to the value
    // size limit.
    if (value.type != RegType::Dword && value.data.size() > kRegMaxValueSize)
        return fail(RegError::TooLarge, "the value " + inQuotes(value.name) + " is over 1 MiB");
    // Catches RegType values outside the three known ones, which formatValues has no case for.
    if (value.type != RegType::String && value.type != RegType::Dword && value.type != RegType::Binary)
        return fail(RegError::WrongType, "unknown value type");
    StoreLock lock;
    if (!lock.ok()) return fail(RegError::Io, lock.error());
    std::string err;
    // Only a root key may lack its folder; a missing non-root folder is left for loadValues to
    // report as NotFound.
    if (names_.empty() && !ensureFolder(folder_, err)) return fail(RegError::Io, err);
    std::vector<RegValue> vs;
    RegError e = loadValues(folder_, names_.empty(), vs, err);
    if (e != RegError::None) return fail(e, err);
    RegValue v = value;
    if (v.type == RegType::Dword) v.data.clear();
    if (v.type != RegType::Dword) v.dword = 0;
    // Matching is case-insensitive: writing "WIDTH" over an existing "Width" replaces it in place
    // and keeps its position.
    bool replaced = false;
    for (RegValue& o : vs)
        if (sameName(o.name, v.name)) {
            v.name = o.name;  // keeps the case it was created with
            o = v;
            replaced = true;
            break;
        }
    if (!replaced) vs.push_back(v);
    std::string text = formatValues(vs);
    // Checked on the formatted text, before saving, so a write that would make the file too big
    // leaves the old file untouched.
    if (text.size() > kRegMaxKeyFileSize)
        return fail(RegError::TooLarge, "the values of " + inQuotes(path()) + " would be over 16 MiB");
    // The save removes what killed saves of the values file left.
    if (!saveFile(folder_ + "/" + kValuesFile, text, &err, 0600)) return fail(RegError::Io, err);
    return succeed();
}

// Any nonzero DWORD reads as true; a value of another type gives WrongType.
bool RegKey::readBool(const std::string& name, bool& out) const {
    uint32_t v = 0;
    if (!readDword(name, v)) return false;
    out = v != 0;
    return true;
}

bool RegKey::writeBool(const std::string& name, bool v) { return writeDword(name, v ? 1u : 0u); }

bool RegKey::writeString(const std::string& name, const std::string& text) {
    return writeValue(RegValue::string(name, text));
}

bool RegKey::writeDword(const std::string& name, uint32_t v) {
    return writeValue(RegValue::dwordValue(name, v));
}

bool RegKey::writeBinary(const std::string& name, const std::string& bytes) {
    return writeValue(RegValue::binary(name, bytes));
}

// Works like writeValue under the lock; removing the last value unlinks the file instead of saving
// a file that holds only the header.
bool RegKey::deleteValue(const std::string& name) {
    if (!open_) return fail(RegError::NotFound, "the key is not open");
    std::string problem = nameProblem(name, false);
    if (!problem.empty()) return fail(RegError::BadName, problem);
    StoreLock lock;
    if (!lock.ok()) return fail(RegError::Io, lock.error());
    std::vector<RegValue> vs;
    std::string err;
    RegError e = loadValues(folder_, names_.empty(), vs, err);
    if (e != RegError::None) return fail(e, err);
    auto it = std::find_if(vs.begin(), vs.end(), [&](const RegValue& v) { return sameName(v.name, name); });
    if (it == vs.end())
        return fail(RegError::NotFound, "the key " + inQuotes(path()) + " has no value " + inQuotes(name));
    vs.erase(it);
    std::string file = folder_ + "/" + kValuesFile;
    if (vs.empty()) {
        // Leftovers from killed saves are cleared before the unlink, so none remain beside a key
        // with no values file.
        removeStaleSaveTemps(file);
        if (::unlink(file.c_str()) != 0)
            return fail(RegError::Io, "cannot remove " + file + ": " + std::strerror(errno));
        syncFolder(folder_);
    } else if (!saveFile(file, formatValues(vs), &err, 0600)) {
        return fail(RegError::Io, err);
    }
    return succeed();
}

// Removes one leaf key; a key with subkeys is refused with HasSubKeys, so deleteTree is needed for
// those.
bool RegKey::deleteSubKey(const std::string& subPath) {
    if (!open_) return fail(RegError::NotFound, "the key is not open");
    std::vector<std::string> sub;
    std::string problem;
    if (!splitKeyPath(subPath, sub, problem)) return fail(RegError::BadName, problem);
    // Refused because an empty subPath would name this key itself.
    if (sub.empty()) return fail(RegError::BadName, "no subkey named");
    // The lock is taken before the child is opened, so no writer can add a subkey between the
    // check and the removal; the child is opened without create, so no second lock is taken.
    StoreLock lock;
    if (!lock.ok()) return fail(RegError::Io, lock.error());
    RegKey k;
    // The child is resolved case-insensitively and its error, such as NotFound, is passed on
    // unchanged.
    if (!k.open(*this, subPath)) return takeError(k);
    if (hasSubKeyFolders(k.folder_))
        return fail(RegError::HasSubKeys, "the key " + inQuotes(k.path()) + " has subkeys");
    std::string err;
    if (!removeKeyFolder(k.folder_, err)) return fail(RegError::Io, err);
    return succeed();
}

// With a subPath, removes that key and everything below it in one rename; with an empty subPath
// (or only backslashes), empties this key instead, keeping the key itself.
bool RegKey::deleteTree(const std::string& subPath) {
    if (!open_) return fail(RegError::NotFound, "the key is not open");
    std::vector<std::string> sub;
    std::string problem;
    if (!splitKeyPath(subPath, sub, problem)) return fail(RegError::BadName, problem);
    StoreLock lock;
    if (!lock.ok()) return fail(RegError::Io, lock.error());
    std::string err;
    if (!sub.empty()) {
        RegKey k;
        if (!k.open(*this, subPath)) return takeError(k);
        if (!removeKeyFolder(k.folder_, err)) return fail(RegError::Io, err);
        return succeed();
    }
    // Empty this key: its subkeys, then its values.
    if (!isRealFolder(folder_)) {
        if (names_.empty()) return succeed();
        return fail(RegError::NotFound, "the key " + inQuotes(path()) + " no longer exists");
    }
    // A folder that cannot be opened gives an empty list here, and the values file is still
    // removed below.
    std::vector<std::string> folders;
    if (DIR* d = ::opendir(folder_.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && isRealFolder(folder_ + "/" + e->d_name))
                folders.push_back(e->d_name);
        ::closedir(d);
    }
    for (const std::string& f : folders)
        if (!removeKeyFolder(folder_ + "/" + f, err)) return fail(RegError::Io, err);
    std::string file = folder_ + "/" + kValuesFile;
    // A key with no values file counts as already empty.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail(RegError::Io, "cannot remove " + file + ": " + std::strerror(errno));
    removeStaleSaveTemps(file);
    syncFolder(folder_);
    return succeed();
}

// Any failure, including a bad path or an I/O error, reads as false.
bool regKeyExists(const std::string& fullPath) {
    RegKey k;
    return k.open(fullPath);
}

// Opens the parent and calls deleteTree on the last name, so the key and all its subkeys go;
// error, if given, gets the message only on failure.
bool regDeleteTree(const std::string& fullPath, std::string* error) {
    int root = 0;
    std::vector<std::string> names;
    std::string problem;
    if (!parseFullPath(fullPath, root, names, problem)) {
        if (error) *error = "registry: " + problem;
        return false;
    }
    // Only a bare root is refused; "HKCR" alone still has the names Software and Classes, so it
    // removes that key below HKEY_LOCAL_MACHINE.
    if (names.empty()) {
        if (error) *error = "registry: a root key cannot be removed";
        return false;
    }
    std::string last = names.back();
    names.pop_back();
    RegKey parent;
    // Rebuilt from the root's full name, which parseFullPath accepts again; the names cannot
    // contain separators, so the path round-trips.
    std::string parentPath = kRootFolders[root];
    for (const std::string& n : names) parentPath += "\\" + n;
    bool ok = parent.open(parentPath) && parent.deleteTree(last);
    if (!ok && error) *error = parent.error();
    return ok;
}

// Joins the parts without checking them, e.g. "Co" and "Tool" give
// "HKEY_CURRENT_USER\\Software\\Co\\Tool"; a backslash in a part adds levels, and an empty part
// makes the path fail as BadName when opened.
std::string appProfileKeyPath(const std::string& company, const std::string& app) {
    return "HKEY_CURRENT_USER\\Software\\" + company + "\\" + app;
}

}  // namespace kvplat
