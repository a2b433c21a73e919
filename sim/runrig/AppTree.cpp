/*
 * Builds on disk the folder tree of an installation from an AppTreeSpec. It makes the fixed top
 * folders and the links to the tool programs, then for each family its folder, dyes, opts file,
 * server link and unit folders, then the user profile folders, the first-start marker and any
 * library registrations. Each step stops at its first failure with the reason in `error`, and
 * whatever was already made stays. Folders that already exist and links that already exist count
 * as made, so a second build on the same root succeeds. Folders are made parent first because
 * mkdir is not recursive.
 */
#include "sim/runrig/AppTree.h"

#include "core/OptionMap.h"
#include "platform/AppFiles.h"
#include "platform/AtomicSave.h"
#include "platform/ProcessNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvsim {
namespace {

// Appends the text of the current errno, so it is only meaningful right after the failing system
// call; it always returns false so callers can return it directly.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

// An existing path is accepted only when it is a directory: a plain file with that name gives
// EEXIST, fails the S_ISDIR check and is reported.
bool makeFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st;
    if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return fail(error, "cannot make " + path);
}

// lstat sees the link itself, so an existing link (even a dangling one) or any file with that name
// is kept as it is; symlink does not check the target, which is how links to programs absent from
// binDir still get made.
bool makeLink(const std::string& target, const std::string& link, std::string* error) {
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) return true;
    if (symlink(target.c_str(), link.c_str()) == 0) return true;
    return fail(error, "cannot link " + link);
}

// Keys are applied in the order given, so a family's own geometry keys go in before its extra
// options; saveFile returning 0 is success.
bool writeOptions(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys,
                  std::string* error) {
    OptionMap map;
    for (const auto& [key, value] : keys) map.setValue(key, value);
    if (map.saveFile(path.c_str()) == 0) return true;
    return fail(error, "cannot write " + path);
}

}  // namespace

// All five share the 8 x 12 plate; only vireo4 has four colors, the rest two, and none has extra
// options or units.
std::vector<AppTreeFamily> defaultFamilies() {
    return {
        {"Lumetra", "Lumetra", "Lumetra", 8, 12, 2, {}, {}},
        {"lumetra2", "Lumetra2", "Lumetra2", 8, 12, 2, {}, {}},
        {"lumetra2e", "Lumetra2e", "Lumetra2e", 8, 12, 2, {}, {}},
        {"petilux", "Petilux", "Petilux", 8, 12, 2, {}, {}},
        {"vireo4", "Vireo4", "Vireo4", 8, 12, 4, {}, {}},
    };
}

bool buildAppTree(const AppTreeSpec& spec, std::string* error) {
    const std::string& root = spec.root;
    const std::string& bin = spec.binDir;
    // The empty suffix makes the root itself first, so every later folder has its parent; the
    // root's own parent must already exist.
    for (const char* sub : {"", "/data", "/logs", "/utils", "/instrument", "/Users"})
        if (!makeFolder(root + sub, error)) return false;
    // The links in utils point at binDir entries of the same name.
    for (const std::string& tool : {std::string(kvproc::kDevcensus), std::string("slopewise"),
                                    std::string(kvproc::kKvlogger), std::string("libsharehub.so")})
        if (!makeLink(bin + "/" + tool, root + "/utils/" + tool, error)) return false;
    for (const AppTreeFamily& family : spec.families) {
        const std::string folder = root + "/instrument/" + family.folder;
        if (!makeFolder(folder, error) || !makeFolder(folder + "/dyes", error)) return false;
        // The geometry keys come from the family's fields, e.g. rows 8 gives "inst.nrows" "8";
        // family.options are appended after them.
        std::vector<std::pair<std::string, std::string>> keys = {
            {"MachType", family.machType},
            {"NickName", family.nickName},
            {"inst.nrows", std::to_string(family.rows)},
            {"inst.ncolumns", std::to_string(family.columns)},
            {"inst.ncolors", std::to_string(family.colors)},
        };
        keys.insert(keys.end(), family.options.begin(), family.options.end());
        if (!writeOptions(folder + "/opts", keys, error)) return false;
        // Each family folder gets its own link to the instrument server program.
        if (!makeLink(bin + "/" + kvproc::kBenchrun, folder + "/" + kvproc::kBenchrun, error)) return false;
        // Units are made only inside a family whose folder and opts were written; each unit's opts
        // hold just that unit's options.
        for (const AppTreeUnit& unit : family.units) {
            const std::string unitFolder = folder + "/" + unit.name;
            if (!makeFolder(unitFolder, error) || !makeFolder(unitFolder + "/dyes", error)) return false;
            if (!writeOptions(unitFolder + "/opts", unit.options, error)) return false;
        }
    }
    for (const std::string& user : spec.users) {
        const std::string folder = root + "/Users/" + user;
        if (!makeFolder(folder, error)) return false;
        for (const char* sub : {"/Masters", "/Plates", "/Protocols", "/Data"})
            if (!makeFolder(folder + sub, error)) return false;
    }
    // The marker is an empty file, written only when this is not a first start.
    if (!spec.firstStart && !kvplat::saveFile(root + "/data/" + kvplat::kFirstStartMarker, ""))
        return fail(error, "cannot write the first-start marker");
    // Registration is skipped when no callback is set; the first library the callback refuses
    // stops the build, with no errno text in the reason.
    if (spec.registerLibrary) {
        for (const char* library : {"libwellmap.so", "libcurvex.so"})
            if (!spec.registerLibrary(bin + "/" + library)) {
                if (error) *error = std::string("cannot register ") + library;
                return false;
            }
    }
    return true;
}

}  // namespace kvsim
