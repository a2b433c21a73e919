/*
 * Implements the OS utilities declared in OSUtils.h on top of the kvplat platform layer and POSIX
 * calls. Each call stands alone and reports its result by return value. State is kept between
 * calls in only two places: the option scanner gScanner, which OSUTGetOpt advances word by word,
 * and the Search objects that OSUTFindFirst hands out, OSUTFindNext walks and OSUTFindClose
 * deletes. Text results pass through copyOut, which truncates to the caller's buffer and always
 * terminates it. Files opened here are created 0600 and folders made here 0700.
 */
#include "communication/utilities/OSUtils.h"

#include "platform/AtomicSave.h"
#include "platform/DeviceRegistry.h"
#include "platform/Files.h"
#include "platform/Library.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Settings.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------- libraries

OSUTLibrary::OSUTLibrary(const char* path) : handle_(path ? kvplat::loadLibrary(path) : nullptr) {}

OSUTLibrary::~OSUTLibrary() {
    if (handle_) kvplat::freeLibrary(handle_);
}

// ---------------------------------------------------------------- processes

namespace {

const char kConsoleElement[] = "CREATE_NEW_CONSOLE";

// Counts the elements to use. A null vector or a non-positive count gives 0, and a last element
// equal to CREATE_NEW_CONSOLE is dropped: {prog, x, CREATE_NEW_CONSOLE} with argc 3 gives 2.
int effectiveCount(const char* const* argv, int argc) {
    if (!argv || argc <= 0) return 0;
    if (argv[argc - 1] && std::strcmp(argv[argc - 1], kConsoleElement) == 0) return argc - 1;
    return argc;
}

// Copies at most size-1 bytes and always terminates, returning the number of bytes copied. For
// example, "abcdef" into a 4-byte buffer gives "abc" and returns 3. A null or zero-size buffer
// returns 0.
size_t copyOut(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

bool isFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Levels 0 to 4 in the low byte pick a priority of the table; 1, or 0 for a
// level beyond them.
template <typename Priority>
int setPriorityLevel(int level, const Priority (&levels)[5], void (*set)(Priority)) {
    // Only the low byte counts: level 0x103 picks entry 3, and level 5 returns 0 without calling
    // set.
    int l = level & 0xff;
    if (l > 4) return 0;
    set(levels[l]);
    return 1;
}

}  // namespace

std::string OSUTSpawnCommandLine(const char* const* argv, int argc) {
    int n = effectiveCount(argv, argc);
    std::string line;
    // A null element is written as empty text. For example, {prog, a b, c} becomes "prog" "a b" c,
    // with the quotes as shown.
    for (int i = 0; i < n; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (i == 0) {
            line.append(1, '"').append(a).append(1, '"');
        } else {
            line += ' ';
            if (std::strchr(a, ' '))
                line.append(1, '"').append(a).append(1, '"');
            else
                line += a;
        }
    }
    return line;
}

int OSUTSpawn(const char* program, const char* const* argv, int argc, int32_t* pid) {
    if (pid) *pid = 0;
    int n = effectiveCount(argv, argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(argv[i] ? argv[i] : "");
    kvplat::SpawnOptions options;
    std::string path;
    if (program && *program) {
        path = kvplat::nativePath(program);
    } else {
        // With no program name, the first element is the program, looked up in PATH only when it
        // contains no '/'. An empty vector leaves nothing to run, so the call returns -10.
        if (args.empty()) return -10;
        path = kvplat::nativePath(args[0]);
        options.searchPath = path.find('/') == std::string::npos;
    }
    // With a program but no elements, the child's argument vector holds just the program's path.
    if (args.empty()) args.push_back(path);
    pid_t child = kvplat::spawnProcess(path, args, options);
    if (child <= 0) return -10;
    if (pid) *pid = static_cast<int32_t>(child);
    return 0;
}

long OSUTSleepMilliseconds(double seconds) {
    // The negated comparison sends negatives, anything under 1 ms, and NaN to the 1 ms floor.
    if (!(seconds >= 0.001)) return 1;  // also for NaN
    double ms = seconds * 1000.0;
    // Longer requests are clamped to 2147483647 ms. For example, 2.5 s gives 2500, and 0.0019 s
    // truncates to 1.
    if (ms > 2147483647.0) return 2147483647L;
    long whole = static_cast<long>(ms);
    return whole < 1 ? 1 : whole;
}

int OSUTSleep(double seconds) {
    long ms = OSUTSleepMilliseconds(seconds);
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    // On EINTR, nanosleep has written the time left back into ts, so the loop sleeps only for the
    // remainder. For example, 2500 ms becomes 2 s plus 500000000 ns. Any other error ends the
    // sleep, and the result is always 0.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return 0;
}

int OSUTProcessAlive(int32_t pid) { return kvplat::processAlive(static_cast<pid_t>(pid)) ? 1 : 0; }

int OSUTSetProcessPriority(int level) {
    static const kvplat::ProcessPriority map[] = {kvplat::ProcessPriority::Idle, kvplat::ProcessPriority::Normal,
                                                  kvplat::ProcessPriority::AboveNormal, kvplat::ProcessPriority::High,
                                                  kvplat::ProcessPriority::Realtime};
    return setPriorityLevel(level, map, kvplat::setProcessPriority);
}

int OSUTSetThreadPriority(int level) {
    static const kvplat::ThreadPriority map[] = {kvplat::ThreadPriority::Lowest, kvplat::ThreadPriority::Normal,
                                                 kvplat::ThreadPriority::AboveNormal, kvplat::ThreadPriority::Highest,
                                                 kvplat::ThreadPriority::TimeCritical};
    return setPriorityLevel(level, map, kvplat::setThreadPriority);
}

// Maps back onto the 0 to 4 scale used by OSUTSetThreadPriority. Normal, and any value outside the
// table, reads as 1.
int OSUTGetThreadPriority() {
    switch (kvplat::threadPriority()) {
    case kvplat::ThreadPriority::Lowest: return 0;
    case kvplat::ThreadPriority::AboveNormal: return 2;
    case kvplat::ThreadPriority::Highest: return 3;
    case kvplat::ThreadPriority::TimeCritical: return 4;
    default: return 1;
    }
}

int OSUTModulePath(char* buffer, size_t size, int folderOnly) {
    std::string p;
    if (folderOnly) {
        p = kvplat::appDir();
        if (p.empty()) return 0;
        // The folder form always ends in '/'. The return value is the length actually copied,
        // which is shorter than the path when the buffer is.
        if (p.back() != '/') p += '/';
    } else {
        p = kvplat::ownExecutablePath();
    }
    if (p.empty()) return 0;
    return static_cast<int>(copyOut(buffer, size, p));
}

int OSUTProcessImageName(int32_t pid, char* buffer, size_t size) {
    std::string p = kvplat::processImagePath(static_cast<pid_t>(pid));
    if (p.empty()) return -1;
    // Only ASCII A to Z is lowered; all other bytes pass through unchanged.
    for (char& c : p)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    copyOut(buffer, size, p);
    return 0;
}

// ---------------------------------------------------------- files and folders

const char* OSUTFileName(const char* path) {
    if (!path) return nullptr;
    size_t len = std::strlen(path) & 0xffff;
    if (len < 3) return nullptr;
    // The scan starts at the second-to-last character and stops at index 1, so a trailing
    // separator and one at index 0 are never matched. "a/b" gives "b", while "dir/", "/ab" and any
    // path under 3 characters give null.
    for (size_t i = len - 2; i >= 1; --i) {
        if (path[i] == '\\' || path[i] == '/') return path + i + 1;
    }
    return nullptr;
}

int OSUTFileExists(const char* path) {
    if (!path) return -1;
    if (!*path) return 0;
    return access(path, F_OK) == 0 ? 0 : -1;
}

int OSUTDirExists(const char* path) {
    if (!path || !*path) return 0;
    std::string p = path;
    // One trailing separator is removed before stat, but a lone "/" is kept as it is.
    if (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return isFolder(p) ? 1 : 0;
}

uint64_t OSUTFileSize(const char* path) {
    if (!path || !*path) return 0;
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

int OSUTTouchFile(const char* path) {
    if (!path || !*path) return -1;
    // Marks are run data: their owner's only.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // O_TRUNC empties a mark that already exists. The descriptor is closed at once, leaving an
    // empty file.
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
}

int OSUTLockFile(const char* path, int create) {
    if (!path) return -1;
    // A nonzero create makes the lock file and zero removes it; either way the result is 0 or -1,
    // following the platform call.
    if (create) return kvplat::createLockFile(path) ? 0 : -1;
    return kvplat::removeLockFile(path) ? 0 : -1;
}

namespace {

// Copies the rest of `in` to `out` in 1024-byte blocks.
bool copyStream(FILE* in, FILE* out) {
    char block[1024];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, n, out) != n) return false;
    }
    return !std::ferror(in);
}

}  // namespace

// The target is opened for appending and is created when missing. The call returns 1 only when
// either file cannot be opened.
int OSUTAppendFile(const char* source, const char* target) {
    if (!source || !target) return 1;
    FILE* in = std::fopen(source, "rb");
    if (!in) return 1;
    FILE* out = std::fopen(target, "ab");
    if (!out) {
        std::fclose(in);
        return 1;
    }
    copyStream(in, out);
    std::fclose(in);
    std::fclose(out);
    return 0;
}

namespace {

// OSUTCopyFile, naming the file it was to write and the cause on a failure.
int copyOneFile(const char* source, const char* target, std::string* failed, std::string* why) {
    if (!source || !target) return 1;
    std::string to = target;
    if (to.empty() || access(target, F_OK) == 0) {
        // The copy goes beside the existing file, named "Copy of <name>".
        size_t sep = to.find_last_of("/\\");
        size_t at = sep == std::string::npos ? 0 : sep + 1;
        // Example: an existing target dir/a.txt becomes dir/Copy of a.txt. A target with no
        // separator gets the prefix at its start, and an empty target becomes "Copy of ".
        to.insert(at, "Copy of ");
    }
    // Whole or not at all, owner-only like every file the suite writes: a
    // copy that cannot be completed (a full disk) leaves nothing behind.
    std::string error;
    if (kvplat::copyFile(source, to, &error)) return 0;
    // failed names the path actually tried, including the Copy of form, and why carries the
    // platform's error text.
    if (failed) *failed = to;
    if (why) *why = error;
    return 1;
}

}  // namespace

int OSUTCopyFile(const char* source, const char* target) { return copyOneFile(source, target, nullptr, nullptr); }

namespace {

std::string stripOneSeparator(std::string p) {
    // Only one trailing separator is removed, and a lone "/" keeps it.
    if (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p;
}

int copyTree(const std::string& sourceIn, const std::string& targetIn, std::string* failed, std::string* why) {
    const std::string source = stripOneSeparator(sourceIn);
    const std::string target = stripOneSeparator(targetIn);
    if (isFolder(source)) {
        if (!isFolder(target)) {
            // A missing target folder is made owner-only. If mkdir fails, its -1 becomes the
            // result and errno's text goes into why.
            int rc = mkdir(target.c_str(), 0700);
            if (rc != 0) {
                if (failed) *failed = target;
                if (why) *why = std::string("cannot make the folder: ") + std::strerror(errno);
                return rc;
            }
        }
        std::vector<kvplat::FolderEntry> entries;
        if (!kvplat::listFolder(source + "/*", entries)) {
            if (failed) *failed = target;
            if (why) *why = "cannot list " + source;
            return 1;
        }
        for (const auto& e : entries) {
            if (e.name == "." || e.name == "..") continue;
            int rc = copyTree(source + "/" + e.name, target + "/" + e.name, failed, why);
            if (rc != 0) return rc;
        }
        return 0;
    }
    std::string to = target;
    // A file copied onto an existing folder lands inside it under its own last component: a.txt
    // copied onto out gives out/a.txt.
    if (isFolder(target)) to = target + "/" + kvplat::lastComponent(source);
    return copyOneFile(source.c_str(), to.c_str(), failed, why);
}

}  // namespace

int OSUTCopyTree(const char* source, const char* target) { return OSUTCopyTree(source, target, nullptr, nullptr); }

int OSUTCopyTree(const char* source, const char* target, std::string* failed, std::string* why) {
    if (!source || !target) return -1;
    return copyTree(source, target, failed, why);
}

FILE* OSUTMakePath(const char* path) {
    if (!path || !*path) return nullptr;
    const std::string full = path;
    const char* name = OSUTFileName(path);
    // The last piece is a file name unless the path ends in a separator.
    const bool endsInFile = name && full.back() != '/' && full.back() != '\\';
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t sep = full.find_first_of("/\\", start);
        // Splits at every / or \\: a/b/c.txt gives a, b and c.txt. A leading separator gives an
        // empty first piece, so joined then starts as "/".
        pieces.push_back(full.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Folders are made one piece at a time before the last piece is opened as the file. The
        // caller closes the returned FILE*.
        if (endsInFile && i + 1 == pieces.size()) {
            // Received and user files: their owner's only.
            const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
            if (fd >= 0 && !f) ::close(fd);
            return f;
        }
        // A path ending in a separator only makes folders and returns null. mkdir results are not
        // checked, so a folder that could not be made shows up as a failed open and null.
        if (pieces[i].empty() && i + 1 == pieces.size()) break;  // trailing separator
        joined += pieces[i] + "/";
        if (!isFolder(joined)) mkdir(joined.c_str(), 0700);
    }
    return nullptr;
}

namespace {

// Paths of this length or longer are not removed; killTree returns 1 on reaching one.
constexpr size_t kTreePathLimit = 254;

int killTree(const std::string& folder) {
    if (folder.size() >= kTreePathLimit || !isFolder(folder)) return 1;
    struct stat st;
    // isFolder follows links but lstat does not, so a link to a folder is refused instead of its
    // target being emptied.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1;  // a link is not followed
    std::vector<kvplat::FolderEntry> entries;
    if (!kvplat::listFolder(folder + "/*", entries)) return 1;
    // Files are unlinked and subfolders removed depth first. The first failure returns 1, leaving
    // the rest of the tree in place, and the folder itself goes last, through rmdir.
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        std::string p = folder + "/" + e.name;
        if (p.size() > kTreePathLimit) return 1;
        if (e.isFolder) {
            if (killTree(p) != 0) return 1;
        } else if (unlink(p.c_str()) != 0) {
            return 1;
        }
    }
    return rmdir(folder.c_str()) == 0 ? 0 : 1;
}

// Holds one listing taken whole at OSUTFindFirst; next is the index of the entry OSUTFindNext
// hands out next.
struct Search {
    std::vector<kvplat::FolderEntry> entries;
    size_t next = 0;
};

void fillEntry(const kvplat::FolderEntry& e, char* name, size_t size, int* isDir) {
    copyOut(name, size, e.name);
    if (isDir) *isDir = e.isFolder ? 1 : 0;
}

}  // namespace

int OSUTKillTree(const char* folder) {
    if (!folder || !*folder) return 1;
    return killTree(folder);
}

void* OSUTFindFirst(const char* prefix, char* name, size_t size, int* isDir) {
    if (!prefix) return nullptr;
    auto* s = new Search;
    // The pattern is the prefix plus *, so a folder prefix must end in its separator. A failed or
    // empty listing frees the Search and returns null. Otherwise the first entry is filled in, and
    // the caller owns the handle until OSUTFindClose.
    if (!kvplat::listFolder(std::string(prefix) + "*", s->entries) || s->entries.empty()) {
        delete s;
        return nullptr;
    }
    fillEntry(s->entries[0], name, size, isDir);
    s->next = 1;
    return s;
}

int OSUTFindNext(void* search, char* name, size_t size, int* isDir) {
    auto* s = static_cast<Search*>(search);
    // Returns 0 for a null handle or once every entry has been handed out; the handle stays valid
    // until closed.
    if (!s || s->next >= s->entries.size()) return 0;
    fillEntry(s->entries[s->next++], name, size, isDir);
    return 1;
}

void OSUTFindClose(void* search) { delete static_cast<Search*>(search); }

int OSUTComPortName(char* buffer, int port) { return std::sprintf(buffer, "COM%d:", port); }

void* OSUTCopyBytes(void* target, const void* source, size_t count) {
    // memmove allows the two ranges to overlap, and a zero count leaves both pointers untouched.
    if (count) std::memmove(target, source, count);
    return target;
}

// ------------------------------------------------------ time stamps and options

void OSUTTimeStamp(char* out) {
    time_t now = std::time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char text[64];
    // Writes YYYYMMDD:HHMMSS, 15 characters in all; the year is reduced mod 10000 so it never
    // takes more than 4 columns.
    std::snprintf(text, sizeof text, "%4d%02d%02d:%02d%02d%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(out, text, 15);
    out[15] = '\0';
}

namespace {

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // tm_isdst 0 makes mktime read the fields as standard time. mktime normalizes out-of-range
    // fields and returns -1 when the time cannot be represented.
    t.tm_isdst = 0;
    return std::mktime(&t);
}

int digits(const char* p, int n) {
    int v = 0;
    // There is no check here; callers ensure the n characters are digits.
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

}  // namespace

time_t OSUTParseTimeStamp(const char* text) {
    // Only the exact 15-character form, with ':' at index 8 and digits everywhere else, is parsed;
    // anything else gives -1.
    if (!text || std::strlen(text) != 15 || text[8] != ':') return -1;
    for (int i = 0; i < 15; ++i) {
        if (i != 8 && (text[i] < '0' || text[i] > '9')) return -1;
    }
    return localTime(digits(text, 4), digits(text + 4, 2), digits(text + 6, 2), digits(text + 9, 2),
                     digits(text + 11, 2), digits(text + 13, 2));
}

time_t OSUTMakeTime(double yyyymmdd, double hhmmss) {
    // The doubles are truncated and split by powers of ten. For example, hhmmss 93015 gives hour
    // 9, minute 30, second 15, and yyyymmdd splits the same way into year, month and day.
    long long d = static_cast<long long>(yyyymmdd);
    long long t = static_cast<long long>(hhmmss);
    return localTime(static_cast<int>(d / 10000), static_cast<int>(d / 100 % 100), static_cast<int>(d % 100),
                     static_cast<int>(t / 10000), static_cast<int>(t / 100 % 100), static_cast<int>(t % 100));
}

namespace {

// The option scanner's process-wide state.
struct OptionScanner {
    // index starts at 1 to skip argv[0], and position is the offset within argv[index]. inGroup
    // records that the current word's dash was already read, so -ab yields a and then b.
    int index = 1;
    int position = 0;
    bool inGroup = false;
    const char* argument = nullptr;
};
OptionScanner gScanner;

}  // namespace

void OSUTResetOptionScanner() { gScanner = OptionScanner(); }

const char* OSUTOptionArgument() { return gScanner.argument; }

int OSUTGetOpt(int argc, char* const* argv, const char* options) {
    OptionScanner& s = gScanner;
    s.argument = nullptr;
    // 255 means no further option; a null argv or options string leaves the scanner where it was.
    if (!argv || !options) return 255;
    while (s.index < argc) {
        const char* word = argv[s.index] ? argv[s.index] : "";
        char c = word[s.position];
        if (c == '\0') {
            ++s.index;
            s.position = 0;
            s.inGroup = false;
            continue;
        }
        ++s.position;
        if (!s.inGroup) {
            // The first word that starts with neither - nor / ends the scan. Every later call
            // returns 255 at that same word until OSUTResetOptionScanner.
            if (c != '-' && c != '/') {
                --s.position;  // the word is not consumed
                return 255;
            }
            c = word[s.position];
            if (c == '\0') {  // a lone "-" or "/"
                ++s.index;
                s.position = 0;
                return 255;
            }
            ++s.position;
        }
        // A ':' in a word never matches an option, and letters missing from options are passed
        // over silently.
        const char* spec = c != ':' ? std::strchr(options, c) : nullptr;
        if (!spec) continue;  // unknown letters are skipped
        // A letter followed by ':' in options takes an argument: the rest of the same word
        // (-ofile), or else the next word unless it starts with - or /. With neither, the call
        // returns 0. Example: with "ab:", {prog, -ab, x} yields a, then b with argument x.
        if (spec[1] == ':') {
            if (word[s.position] != '\0') {
                s.argument = word + s.position;
                ++s.index;
            } else if (s.index + 1 < argc && argv[s.index + 1] && argv[s.index + 1][0] != '-' &&
                       argv[s.index + 1][0] != '/') {
                s.argument = argv[s.index + 1];
                s.index += 2;
            } else {
                return 0;
            }
            s.position = 0;
            s.inGroup = false;
            return static_cast<unsigned char>(c);
        }
        s.inGroup = true;
        return static_cast<unsigned char>(c);
    }
    return 255;
}

int OSUTGetOptions(int argc, char* const* argv, const char* options, std::map<char, std::string>& out) {
    out.clear();
    for (;;) {
        int c = OSUTGetOpt(argc, argv, options);
        // Each letter found is stored with its argument, or with empty text when it has none. A
        // repeated letter keeps its last value, and a missing argument (result 0) is stored under
        // '\0'. The scan uses the process-wide scanner, so a second call goes on where the first
        // one stopped.
        if (c == 255) break;
        const char* a = OSUTOptionArgument();
        out[static_cast<char>(c)] = a ? a : "";
    }
    return out.empty() ? 0 : 1;
}

int OSUTParseCommandLine(const char* options, std::map<char, std::string>& out) {
    std::vector<std::string> words;
    if (!kvplat::ownCommandLine(words)) {
        out.clear();
        // errno is returned when the platform left one set, and 1 otherwise. On success the result
        // is 0, whether or not any option was found.
        return errno ? errno : 1;
    }
    std::vector<char*> argv;
    // argv points into words, which stays alive for the whole scan; the trailing null follows the
    // usual argv layout.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    OSUTGetOptions(static_cast<int>(words.size()), argv.data(), options, out);
    return 0;
}

int OSUTFindDeviceInterface(const char* classGuid, int index, char* out, size_t size) {
    if (out && size) out[0] = '\0';
    // out is emptied first, so it is terminated on every failure. A null GUID gets the platform's
    // bad-class code before any lookup is made.
    if (!classGuid) return kvplat::kDeviceBadClass;
    std::string path, friendly;
    int rc = kvplat::findDeviceInterface(classGuid, index, &path, &friendly);
    if (rc != 0) return rc;
    copyOut(out, size, friendly.empty() ? path : friendly);
    return 0;
}
