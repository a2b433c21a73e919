/*
 * Builds the folder and path of the gain file, then writes it in steps. The drive letter comes
 * from SystemDrive. A missing folder is created only after the user answers OK. An existing
 * gain.idx is copied to gain.bak before it is replaced. Every outcome comes back in a
 * GainSaveResult instead of being thrown.
 */
#include "tools/fieldcheck/diag/core/GainFile.h"

#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Settings.h"
#include "ui/Seams.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fieldcheck {

namespace {

const char* const kTitle = "Saving 'gain.idx' file";

// The C library's text for an errno value, added after the colon of a status line.
std::string reason(int err) {
    return std::strerror(err);
}

}  // namespace

char gainDriveLetter(const std::string& systemDrive) {
    std::string v = systemDrive;
    // "C:\" is cut to "C:" so both accepted forms reach the same check.
    if (v.size() == 3 && v[2] == '\\')
        v.resize(2);
    // "c:" gives 'C'. Empty text, a bare letter or a UNC-style value fails this check and takes
    // the fallback.
    if (v.size() == 2 && v[1] == ':' && std::isalpha(static_cast<unsigned char>(v[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    return kvplat::systemDriveLetter();
}

std::string gainFolder() {
    char letter = gainDriveLetter(kvplat::windowsVariable("SystemDrive"));
    return std::string(1, letter) + ":\\Program Files\\Lumetra Monitor";
}

GainSaveResult saveGainFile(const std::string& line, void* owner) {
    GainSaveResult result;
    // shown is the Windows form used in messages and status text. native and idx are the mapped
    // paths that the file-system calls use.
    const std::string folder = gainFolder();
    const std::string shown = folder + "\\gain.idx";
    const std::string native = kvplat::resolvePath(folder);
    const std::string idx = kvplat::joinPath(native, "gain.idx");

    struct stat st {};
    bool missing = false;
    // Only "does not exist" errors count as a missing folder. Other stat failures fall through to
    // the existing-file check and the final save.
    if (::stat(native.c_str(), &st) != 0)
        missing = errno == ENOENT || errno == ENOTDIR;
    if (missing) {
        int answer = kvui::messageBox("Directory " + folder + " does not exist, create?", kTitle,
                                      kvui::MB_OKCANCEL | kvui::MB_ICONQUESTION, owner);
        if (answer != kvui::IDOK) {
            result.cancelled = true;
            return result;
        }
        // One level only: the last element of the path.
        if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) {
            result.status = "Unable to create " + folder + ": " + reason(errno);
            return result;
        }
    } else if (::stat(idx.c_str(), &st) == 0) {
        kvui::messageBox("File 'gain.idx' exists, it will be renamed to 'gain.bak'", kTitle,
                         kvui::MB_OK | kvui::MB_ICONEXCLAMATION, owner);
        std::string old;
        std::string error;
        // The old file is read with a 1 MiB cap. If either the read or the gain.bak write fails,
        // gain.idx is not touched.
        if (!kvplat::readFileBounded(idx, old, 1024 * 1024, &error) ||
            !kvplat::saveFile(kvplat::joinPath(native, "gain.bak"), old, &error)) {
            // The old value would be lost without its copy: gain.idx stays.
            result.status = "File NOT SAVED: " + shown + " (copy to 'gain.bak' failed: " + error + ")";
            return result;
        }
    }
    std::string error;
    if (!kvplat::saveFile(idx, line, &error)) {
        result.status = "File NOT SAVED: " + shown + " (" + error + ")";
        return result;
    }
    result.saved = true;
    result.status = "File SAVED: " + shown;
    return result;
}

}  // namespace fieldcheck
