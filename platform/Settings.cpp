/*
 * Works out the program's folders, library paths, port and tuning numbers from KV_* environment
 * variables. Where a variable is unset or empty, it falls back to a per-user root or the
 * executable's folder. The per-user root is HOME/.kvresearch, or a folder in the temporary folder
 * named after the user id. That folder is checked by checkSharedUserRoot once per root string, and
 * the process exits if the check refuses it. Kernel object names get a namespace prefix, and
 * removeNamespaceObjects deletes the shared-memory objects that carry it.
 */
#include "platform/Settings.h"

#include "platform/Process.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvplat {

namespace {

// An unset variable and an empty one both give "", so every caller below treats an empty variable
// as unset.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Stops at one character, so "/" stays "/" while "/a//" becomes "/a".
std::string withoutTrailingSlashOf(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A folder of ours that nobody else may enter or change.
bool privateFolder(const std::string& path, std::string* why) {
    struct stat st {};
    // lstat rather than stat, so a symbolic link is refused instead of followed.
    if (::lstat(path.c_str(), &st) != 0) {
        *why = std::string("cannot be examined (") + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = S_ISLNK(st.st_mode) ? "is a symbolic link, not a folder" : "is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = "belongs to user id " + std::to_string(st.st_uid) + ", not to us";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        // For example, a folder with mode 0755 is reported as "mode 0755".
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        *why = std::string("may be used by other users (mode ") + mode + ")";
        return false;
    }
    return true;
}

// Without HOME the per-user root lies in the shared temporary folder, where
// anyone may have made a folder of that name first. It is made 0700 by us,
// and one found there is used only when checkSharedUserRoot() accepts it;
// otherwise the program stops with a message naming the folder: reading
// values someone else planted, or putting sockets where they can be moved,
// is worse than not running.
std::string userRoot() {
    std::string home = env("HOME");
    if (!home.empty()) return home + "/.kvresearch";
    std::string tmp = withoutTrailingSlashOf(env("TMPDIR"));
    // For example, with TMPDIR unset and effective uid 1000 the root is "/tmp/kvresearch-1000".
    const std::string root = (tmp.empty() ? std::string("/tmp") : tmp) + "/kvresearch-" + std::to_string(geteuid());
    static std::mutex mutex;
    static std::string accepted;
    std::lock_guard<std::mutex> lock(mutex);
    // Only the last accepted root is remembered, so a changed TMPDIR is checked again; the mutex
    // keeps two threads from checking at the same time.
    if (root == accepted) return root;
    std::string problem;
    if (!checkSharedUserRoot(root, &problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::fflush(stderr);
        // _Exit ends the process without running atexit handlers or static destructors.
        std::_Exit(EXIT_FAILURE);
    }
    accepted = root;
    return root;
}

std::string withoutTrailingSlash(std::string s) { return withoutTrailingSlashOf(std::move(s)); }

}  // namespace

bool checkSharedUserRoot(const std::string& root, std::string* problem) {
    const auto refuse = [&](const std::string& folder, const std::string& why) {
        if (problem)
            *problem = "The per-user folder \"" + folder + "\" " + why +
                       "; it is not used. Remove it, or set HOME, and start again.";
        return false;
    };
    // mkdir's mode is narrowed by the umask, so chmod sets exactly 0700 on a folder this call just
    // made.
    if (::mkdir(root.c_str(), 0700) == 0) {
        // Ours and new: exactly owner-only, whatever the umask.
        if (::chmod(root.c_str(), 0700) != 0) return refuse(root, std::string("cannot be made private (") + std::strerror(errno) + ")");
    } else if (errno != EEXIST) {
        return refuse(root, std::string("cannot be made (") + std::strerror(errno) + ")");
    }
    std::string why;
    if (!privateFolder(root, &why)) return refuse(root, why);
    // The folders below that hold values and sockets, when they are there.
    for (const char* sub : {"/registry", "/devices", "/sim"}) {
        const std::string folder = root + sub;
        struct stat st {};
        // A missing subfolder is skipped; any other lstat failure reaches privateFolder, which
        // reports it.
        if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) continue;
        if (!privateFolder(folder, &why)) return refuse(folder, why);
    }
    return true;
}

std::string kernelNamespace() {
    std::string v = env("KV_NAMESPACE");
    // For example, uid 1000 gives "kv1000"; a set value has '/' and '\' turned into '_' so it
    // stays one name.
    if (v.empty()) return "kv" + std::to_string(getuid());
    for (char& c : v)
        if (c == '/' || c == '\\') c = '_';
    return v;
}

std::string registryDir() {
    std::string v = env("KV_REGISTRY_DIR");
    return withoutTrailingSlash(v.empty() ? userRoot() + "/registry" : v);
}

std::string deviceRegistryDir() {
    std::string v = env("KV_DEVICE_REGISTRY");
    return withoutTrailingSlash(v.empty() ? userRoot() + "/devices" : v);
}

std::string simRoot() {
    std::string v = env("KV_SIM_ROOT");
    return withoutTrailingSlash(v.empty() ? userRoot() + "/sim" : v);
}

// For example, an executable at "/opt/x/bin/tool" gives "/opt/x/bin", one at "/tool" gives "/",
// and a path without '/' gives ".".
std::string appDir() {
    std::string v = env("KV_APP_DIR");
    if (!v.empty()) return withoutTrailingSlash(v);
    std::string exe = ownExecutablePath();
    size_t pos = exe.rfind('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return exe.substr(0, pos);
}

std::string gpibLibrary() {
    std::string v = env("KV_GPIB_LIBRARY");
    if (!v.empty()) return v;
    return appDir() + "/libgpib32.so";
}

std::string nidaqLibrary() {
    std::string v = env("KV_NIDAQ_LIBRARY");
    if (!v.empty()) return v;
    return appDir() + "/libnidaqsim.so";
}

int lt2ePort() {
    const std::string v = env("KV_LT2E_PORT");
    char* end = nullptr;
    const long port = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
    // Trailing characters, such as "80x", or a number outside 1 to 65535 give the default of
    // 55000.
    if (v.empty() || *end != '\0' || port < 1 || port > 65535) return 55000;
    return static_cast<int>(port);
}

std::string uiScript() { return env("KV_UI_SCRIPT"); }

std::string uiLog() {
    std::string v = env("KV_UI_LOG");
    if (!v.empty()) return v;
    std::string script = env("KV_UI_SCRIPT");
    // When only a script is named, its log defaults to the script path plus ".log".
    return script.empty() ? std::string() : script + ".log";
}

std::string driveRoot() {
    std::string v = env("KV_DRIVE_ROOT");
    return withoutTrailingSlash(v.empty() ? appDir() + "/drives" : v);
}

// 'd' or 'D' reads KV_DRIVE_D and otherwise gives "<drive root>/d"; any byte that is not a letter
// gives "".
std::string driveFolder(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return "";
    std::string own = env((std::string("KV_DRIVE_") + letter).c_str());
    if (!own.empty()) return withoutTrailingSlash(own);
    std::string root = driveRoot();
    // Avoids a doubled slash when the drive root is "/": the result is "/d".
    if (root != "/") root += '/';
    root += static_cast<char>(letter - 'A' + 'a');
    return root;
}

char systemDriveLetter() {
    std::string v = env("KV_SYSTEM_DRIVE");
    char c = v.empty() ? 'C' : v[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return (c >= 'A' && c <= 'Z') ? c : 'C';
}

namespace {

long long positiveNumber(const char* name, long long fallback) {
    const std::string v = env(name);
    if (v.empty()) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // "0", "-5" and "12s" all give the fallback.
    return end && *end == '\0' && n > 0 ? n : fallback;
}

}  // namespace

long long lockStaleAgeSeconds() { return positiveNumber("KV_LOCK_STALE_AGE", 120); }

long long blockTransferCap() { return positiveNumber("KV_TRANSFER_CAP", 256LL * 1024 * 1024); }

double timeScale() {
    const std::string v = env("KV_TIME_SCALE");
    if (v.empty()) return 1.0;
    // Read without regard to the locale's decimal point.
    double x = 0.0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), x);
    // Only a value in (0, 1] is accepted: "0.5" stays, while "2", "0" and "1,5" give 1.0.
    return error == std::errc() && end == v.data() + v.size() && x > 0.0 && x <= 1.0 ? x : 1.0;
}

std::string kernelObjectName(const char* kind, const std::string& name) {
    std::string n = name;
    // At most one prefix is removed: "Global\\Foo" with kind "mutex" under namespace kv1000
    // becomes "/kv1000.mutex.Foo".
    for (const char* prefix : {"Global\\", "Local\\", "Global/", "Local/"}) {
        if (n.compare(0, std::strlen(prefix), prefix) == 0) {
            n.erase(0, std::strlen(prefix));
            break;
        }
    }
    for (char& c : n)
        if (c == '/' || c == '\\') c = '_';
    std::string full(1, '/');
    full.append(kernelNamespace()).append(1, '.').append(kind).append(1, '.').append(n);
    return full;
}

int removeNamespaceObjects(const std::string& ns) {
    if (ns.empty()) return 0;
    DIR* d = opendir("/dev/shm");
    if (!d) return 0;
    // The '.' keeps namespace "kv1" from matching objects of "kv10".
    const std::string prefix = ns + ".";
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
            // Shared-memory names in /dev/shm are unlinked with a leading '/'; the count covers
            // only successful removals.
            if (shm_unlink(std::string(1, '/').append(e->d_name).c_str()) == 0) ++count;
        }
    }
    closedir(d);
    return count;
}

}  // namespace kvplat
