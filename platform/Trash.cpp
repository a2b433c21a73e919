/*
 * Moves a path into the freedesktop.org trash. It makes the files/ and info/ folders, reserves a
 * free name by creating the .trashinfo record exclusively, writes the original path and the time
 * into it, and then renames the entry into files/. Any failure after the record was made removes
 * the record, and a rename across file systems fails with EXDEV.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kvplat {
namespace {

// Creates each prefix in turn with mode 0700, starting the search after a leading '/': "/h/u/T"
// makes "/h", "/h/u" and "/h/u/T". Existing folders pass through EEXIST, so the final stat checks
// that the path really is a folder.
bool makeFolders(const std::string& path) {
    std::string sofar;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        sofar = path.substr(0, pos);
        if (sofar.empty()) continue;
        if (mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Percent-encodes a path as the trash record's Path key wants it.
std::string encodePath(const std::string& path) {
    // Bytes other than letters, digits and "/-_.~" become %XX in upper case: "/a b" becomes
    // "/a%20b".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    // When the working folder cannot be read, the relative path is returned unchanged.
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool fail(std::string* error, int* code, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    if (code) *code = err;
    return false;
}

}  // namespace

std::string trashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to HOME.
    if (data && *data == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/Trash";
}

bool moveToTrash(const std::string& path, std::string* error, int* code) {
    struct stat st;
    // lstat so that a symbolic link is moved itself, not its target.
    if (lstat(path.c_str(), &st) != 0) return fail(error, code, "no such file " + path, errno);
    const std::string trash = trashFolder();
    if (!makeFolders(trash + "/files") || !makeFolders(trash + "/info"))
        return fail(error, code, "cannot make the trash " + trash, errno);
    std::string full = absolute(path);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    const std::string base = full.substr(full.rfind('/') + 1);

    // The record is made first and exclusively: it reserves the name.
    std::string name, info;
    int fd = -1;
    // Tries "base", "base.2" and so on up to "base.9999"; a record that is free while the files/
    // entry of the same name exists is given back and the next name is tried.
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        name = n == 1 ? base : base + "." + std::to_string(n);
        info = trash + "/info/" + name + ".trashinfo";
        fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return fail(error, code, "cannot write " + info, errno);
        if (fd >= 0 && access((trash + "/files/" + name).c_str(), F_OK) == 0) {
            close(fd);
            unlink(info.c_str());
            fd = -1;
        }
    }
    if (fd < 0) return fail(error, code, "no free name in the trash", EEXIST);
    char when[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record = "[Trash Info]\nPath=" + encodePath(full) + "\nDeletionDate=" + when + "\n";
    const bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    // errno is saved before close can change it.
    const int writeErr = errno;
    close(fd);
    if (!written) {
        unlink(info.c_str());
        return fail(error, code, "cannot write " + info, writeErr);
    }
    // rename only moves within one file system; on failure the reserved record is removed so
    // nothing is left behind.
    if (rename(full.c_str(), (trash + "/files/" + name).c_str()) != 0) {
        const int err = errno;
        unlink(info.c_str());
        return fail(error, code, "cannot move " + full + " to the trash", err);
    }
    return true;
}

}  // namespace kvplat
