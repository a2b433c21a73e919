/*
 * Starts the terminal program and returns an empty string on success or a message for the user.
 * The first registry record of type "IT" is tried first; if it is missing, or it names a bad or
 * absent file, or it fails to start, a "wiretalk" beside this program is started instead. Before
 * each start, the connection string is written to the terminal's settings file in that program's
 * folder.
 */
#include "tools/dspflash/app/Terminal.h"

#include "tools/dspflash/app/AppFiles.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "ui/Seams.h"

namespace dspflash {

std::string terminalConnectionString() {
    kvplat::RegKey k;
    // A missing Communications key gives the default string. A present key without the value gives
    // an empty string.
    if (!k.open(std::string(kServiceAppKey) + "\\Communications")) return kDefaultConnectionString;
    std::string cs;
    if (!k.readString("Vireo4ConnectionString", cs)) return std::string();
    return cs;
}

namespace {

bool terminalPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

bool startIn(const std::string& folder, const std::string& program) {
    // The terminal is started whether or not this file was written.
    kvplat::saveFile(folder + "KV Terminal Settings.ini", terminalConnectionString() + "\r\n");
    kvui::ProgramStart start;
    start.program = folder + program;
    start.argv = {start.program, "Auto"};
    start.workingFolder = folder;
    // The program is started detached and is not waited for.
    start.detached = true;
    return kvui::seams().programs->start(start) > 0;
}

}  // namespace

std::string runTerminal(const std::string& ownFolder) {
    kvplat::RegKey root;
    std::vector<std::string> subs;
    if (root.open("HKEY_LOCAL_MACHINE\\Software\\KV Research") && root.subKeyNames(subs)) {
        for (const auto& s : subs) {
            kvplat::RegKey k;
            std::string type, path, name;
            // Only the first "IT" record is tried; on any failure the break falls through to the
            // local wiretalk.
            if (!k.open(root, s) || !k.readString("APP_TYPE", type) || type != "IT") continue;
            k.readString("APP_PATH", path);
            k.readString("APP_NAME", name);
            if (!path.empty() && path.back() != '/') path += '/';
            // Only a plain program file of the record's folder is started.
            if (!terminalPlainFileName(name) || !fileExists(path + name)) {
                AppendLog("Error", "Unable to launch the terminal listed in the registry: " + path + name);
                break;
            }
            if (startIn(path, name)) return std::string();
            AppendLog("Error", "Unable to launch the terminal listed in the registry: " + path + name);
            break;
        }
    }
    // With no local wiretalk, the error is logged and the not-installed message is returned.
    if (!fileExists(ownFolder + "wiretalk")) {
        AppendLog("Error", "Unable to Launch wiretalk");
        return "Kv Terminal Program Not Installed.";
    }
    if (!startIn(ownFolder, "wiretalk")) return "KV Terminal (wiretalk.exe) Could not be launched";
    return std::string();
}

}  // namespace dspflash
