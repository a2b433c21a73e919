/*
 * Keeps names that come from the detector to a single path part, finds or makes the unit's dyes
 * folder, and writes a calibration by saving it to a side file, reading those bytes back and
 * storing them over the target in one save.
 */
#include "DAQDevices/instrument/qpx/DyeFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/DyeCalibration.h"
#include "platform/AtomicSave.h"

namespace dyefiles {

bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The three-character string holds an explicit NUL, so a name with an embedded zero byte is
    // refused just as one with either slash.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string dyesFolder(const std::string& unitDir) {
    const std::string folder = unitDir + "/dyes";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return folder;
}

bool saveCalibration(const DyeCalibration& calibration, const std::string& path) {
    const std::string temp = path + "_TEMP_";
    ::unlink(temp.c_str());  // a container left over would be added to, not replaced
    bool ok = calibration.saveFile(temp.c_str(), nullptr) == 0;
    std::string bytes;
    ok = ok && kvplat::readFileBounded(temp, bytes);
    ::unlink(temp.c_str());
    return ok && kvplat::saveFile(path, bytes, nullptr, 0600);
}

}  // namespace dyefiles
