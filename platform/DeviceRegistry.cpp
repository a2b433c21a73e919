/*
 * Keeps the device-interface registry as plain text files under deviceRegistryDir(): one file per
 * class listing device paths with optional friendly names, and a COM map from port numbers to
 * device paths. Each writer takes an exclusive flock on the root's .lock file, reads the whole
 * file, builds the new lines and swaps them in by rename, so only one writer changes a file at a
 * time. Readers take no lock and see either the old file or the new one. Class GUIDs pass through
 * canonicalGuid and port names through comPortNumber first, so different spellings reach the same
 * entry.
 */
#include "platform/DeviceRegistry.h"

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/TextFile.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvplat {

namespace {

// stat follows symlinks, so a link to a folder counts as a folder; a missing path gives false.
bool isFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder with its missing parents (a fresh home has no ~/.kvresearch yet),
// each owner-only.
bool makeFolder(const std::string& p) { return makeFolderPath(p); }

// Holds the registry's lock file while it lives.
class RegistryLock {
public:
    // Blocks in flock until every other holder of the lock file, in any process, lets go; the file
    // is made 0600 on first use. A failed open leaves fd_ negative and ok() false.
    explicit RegistryLock(const std::string& root) {
        fd_ = ::open((root + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~RegistryLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Writes the whole text beside the target and renames it over the target, which replaces it in one
// step; callers hold RegistryLock, so two writers never share the ".new" name. When writing fails,
// the old file stays as it was.
bool replaceFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string tmp = path + ".new";
    if (!writeTextFile(tmp, lines)) return false;
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// Strips whitespace at both ends, e.g. "  COM3 \r" gives "COM3"; an all-space string gives "".
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// port number -> device path, from the COM map
std::map<int, std::string> readComMap(const std::string& root) {
    std::map<int, std::string> ports;
    std::vector<std::string> lines;
    // When readTextFile fails the result is an empty map, i.e. no ports.
    if (!readTextFile(root + "/com-map", lines)) return ports;
    for (const auto& raw : lines) {
        std::string line = trim(raw);
        // The key ends at the first space, tab or '=', so "COM3 /dev/pts/2", "COM3\t/dev/x" and
        // "com3=/dev/x" all map port 3; lines without a separator, with a bad port name or with an
        // empty path are skipped, and a later line for the same port wins.
        size_t sep = line.find_first_of(" \t=");
        if (sep == std::string::npos) continue;
        int n = comPortNumber(line.substr(0, sep));
        std::string path = trim(line.substr(sep + 1));
        if (n > 0 && !path.empty()) ports[n] = path;
    }
    return ports;
}

// Compares canonical forms only, so callers pass canonicalGuid output.
bool isPortsClass(const std::string& canonical) {
    return canonical == kComPortInterfaceClass || canonical == kPortsSetupClass;
}

}  // namespace

// "{86E0D1E0-8089-11D0-9CE4-08003E301F73}" loses its braces and becomes lower case; anything not
// exactly 36 characters after that, or with a non-hex character or a missing dash at positions 8,
// 13, 18 or 23, gives "".
std::string canonicalGuid(const std::string& guid) {
    std::string g = trim(guid);
    if (g.size() == 38 && g.front() == '{' && g.back() == '}') g = g.substr(1, 36);
    if (g.size() != 36) return std::string();
    for (size_t i = 0; i < g.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (g[i] != '-') return std::string();
        } else if (!std::isxdigit(static_cast<unsigned char>(g[i]))) {
            return std::string();
        } else {
            g[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(g[i])));
        }
    }
    return g;
}

// A "\\.\" or "//./" prefix and one trailing ':' are dropped, then "COM" in any case must be
// followed by decimal digits only: "\\.\com12:" gives 12, "COM" gives 0 and so does "COM0", which
// callers treat as no port. The value is checked after each digit, so a long digit run returns 0
// at the first step past 255 instead of overflowing.
int comPortNumber(const std::string& portName) {
    std::string n = trim(portName);
    if (n.size() > 4 && (n.compare(0, 4, "\\\\.\\") == 0 || n.compare(0, 4, "//./") == 0)) n.erase(0, 4);
    if (!n.empty() && n.back() == ':') n.pop_back();
    if (n.size() < 4) return 0;
    if (std::toupper(static_cast<unsigned char>(n[0])) != 'C' || std::toupper(static_cast<unsigned char>(n[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(n[2])) != 'M')
        return 0;
    int value = 0;
    for (size_t i = 3; i < n.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return 0;
        value = value * 10 + (n[i] - '0');
        if (value > 255) return 0;
    }
    return value;
}

int findDeviceInterface(const std::string& classGuid, int index, std::string* devicePath,
                        std::string* friendlyName) {
    if (devicePath) devicePath->clear();
    if (friendlyName) friendlyName->clear();
    const std::string root = deviceRegistryDir();
    // Checked before the class, so a missing root reports -1 even for a bad GUID.
    if (!isFolder(root)) return -1;
    std::string cls = canonicalGuid(classGuid);
    if (cls.empty()) return kDeviceBadClass;
    if (index < 0) return kDeviceNoMoreItems;

    std::vector<std::pair<std::string, std::string>> devices;  // path, friendly name
    // Port classes come from the COM map, which std::map orders by port number: with COM1 and COM3
    // mapped, index 1 is the COM3 path named "Serial Port (COM3)".
    if (isPortsClass(cls)) {
        for (const auto& [n, path] : readComMap(root))
            devices.push_back({path, "Serial Port (COM" + std::to_string(n) + ")"});
    } else {
        std::vector<std::string> lines;
        // A missing class file leaves the list empty, so index 0 already gives kDeviceNoMoreItems;
        // each line splits at its first tab, and a line without one has an empty friendly name.
        readTextFile(root + "/classes/" + cls, lines);
        for (const auto& line : lines) {
            if (line.empty()) continue;
            size_t tab = line.find('\t');
            if (tab == std::string::npos)
                devices.push_back({line, std::string()});
            else
                devices.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
    }
    // The file is read again on each call, so entries added or removed between calls shift the
    // indices.
    if (static_cast<size_t>(index) >= devices.size()) return kDeviceNoMoreItems;
    if (devicePath) *devicePath = devices[static_cast<size_t>(index)].first;
    if (friendlyName) *friendlyName = devices[static_cast<size_t>(index)].second;
    return 0;
}

bool addDeviceInterface(const std::string& classGuid, const std::string& devicePath,
                        const std::string& friendlyName) {
    const std::string root = deviceRegistryDir();
    std::string cls = canonicalGuid(classGuid);
    // Tab, CR and LF would break the line format, so the path may hold none of them and the name
    // no line break; the name may hold tabs, since only the first tab of a line separates.
    if (cls.empty() || devicePath.empty() || devicePath.find_first_of("\t\r\n") != std::string::npos ||
        friendlyName.find_first_of("\r\n") != std::string::npos)
        return false;
    // The folders come before the lock because the lock file lives in the root.
    if (!makeFolder(root) || !makeFolder(root + "/classes")) return false;
    RegistryLock lock(root);
    if (!lock.ok()) return false;
    const std::string file = root + "/classes/" + cls;
    std::vector<std::string> lines, kept;
    readTextFile(file, lines);
    // An entry of the same path is dropped and the new one appended, so adding a device again
    // moves it to the end of its class; empty lines vanish on the rewrite.
    for (const auto& l : lines)
        if (!l.empty() && l.substr(0, l.find('\t')) != devicePath) kept.push_back(l);
    kept.push_back(friendlyName.empty() ? devicePath : devicePath + "\t" + friendlyName);
    return replaceFile(file, kept);
}

bool removeDeviceInterface(const std::string& classGuid, const std::string& devicePath) {
    const std::string root = deviceRegistryDir();
    std::string cls = canonicalGuid(classGuid);
    // The root is not created here: with no root there is nothing to remove.
    if (cls.empty() || !isFolder(root)) return false;
    RegistryLock lock(root);
    if (!lock.ok()) return false;
    const std::string file = root + "/classes/" + cls;
    std::vector<std::string> lines, kept;
    if (!readTextFile(file, lines)) return false;
    bool found = false;
    for (const auto& l : lines) {
        if (l.empty()) continue;
        if (l.substr(0, l.find('\t')) == devicePath)
            found = true;
        else
            kept.push_back(l);
    }
    // When the path was not listed the result is false and the file is left untouched.
    return found && replaceFile(file, kept);
}

bool setComPort(const std::string& portName, const std::string& devicePath) {
    int n = comPortNumber(portName);
    // An empty devicePath passes this check on purpose: it unmaps the port below.
    if (n <= 0 || devicePath.find_first_of("\r\n") != std::string::npos) return false;
    const std::string root = deviceRegistryDir();
    if (!makeFolder(root)) return false;
    RegistryLock lock(root);
    if (!lock.ok()) return false;
    std::map<int, std::string> ports = readComMap(root);
    if (devicePath.empty())
        ports.erase(n);
    else
        ports[n] = devicePath;
    std::vector<std::string> lines;
    // The whole map is rewritten in port order in the "COM<n> <path>" form, whatever separators
    // the old lines used.
    for (const auto& [num, path] : ports) lines.push_back("COM" + std::to_string(num) + " " + path);
    return replaceFile(root + "/com-map", lines);
}

std::string comPortDevice(const std::string& portName) {
    int n = comPortNumber(portName);
    if (n <= 0) return std::string();
    // Reads without the lock; the rename in replaceFile keeps the file whole.
    auto ports = readComMap(deviceRegistryDir());
    auto it = ports.find(n);
    return it == ports.end() ? std::string() : it->second;
}

}  // namespace kvplat
