/*
 * Builds the master view's texts without touching any window. CountProtocolReads walks the
 * protocol's steps in run order, following goto loops, and counts plate reads and melting curves.
 * FileDropDownItems fills a drop-down with one group per user, each opened by a GroupHeading line.
 * GroupOfItem and FileItemPath turn a chosen item back into a path, so they depend on that heading
 * format and on the same kind-to-folder mapping. The document names, save proposals and run labels
 * are derived from a DocRecord or from the run's machine options.
 */
#include "gui/run/MasterSummary.h"

#include "communication/utilities/OSUtils.h"
#include "core/CProtocol.h"
#include "core/CStep.h"
#include "core/CStepGoto.h"
#include "core/OptionMap.h"
#include "gui/setup/ProtocolProfile.h"
#include "platform/Files.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

// Each byte is passed through unsigned char, so bytes above 127 do not reach tolower as negative
// values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The file name without folder and extension.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    // A path without any separator has no folder and gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isMostRecent(const std::string& path, const std::string& appFolder) {
    const std::string a = lower(path), b = lower(appFolder);
    // Compares without regard to case and accepts either separator. For example an appFolder of
    // "C:\\LM" matches "c:\\lm\\MostRecent.mast".
    return a == b + "\\mostrecent.mast" || a == b + "/mostrecent.mast";
}

void listInto(std::vector<std::string>& out, const std::string& pattern) {
    std::vector<kvplat::FolderEntry> entries;
    // A listing that fails adds nothing, and sub-folders that match the pattern are left out.
    if (!kvplat::listFolder(pattern, entries)) return;
    for (const kvplat::FolderEntry& e : entries)
        if (!e.isFolder) out.push_back(e.name);
}

}  // namespace

ProtocolCounts CountProtocolReads(const CProtocol& protocol) {
    using LumMonConfig::CStep;
    ProtocolCounts counts;
    const int n = protocol.getStepCount();
    // Counts how many times each goto step has jumped back on the current pass through its loop.
    std::vector<int> passes(static_cast<size_t>(n > 0 ? n : 0), 0);
    int64_t walked = 0;
    int i = 0;
    // A goto whose target is outside the steps does not jump, so the walk carries on to the next
    // step.
    while (i >= 0 && i < n) {
        // Stops the walk on a loop count read from a file that would otherwise run for a very long
        // time.
        if (++walked > kMaxProfilePoints) {
            counts.bounded = true;
            break;
        }
        const CStep* step = protocol.stepAt(i);
        if (step->isPlateRead()) ++counts.plateReads;
        if (step->type == CStep::kMeltCurve) ++counts.meltCurves;
        if (step->type == CStep::kGoto) {
            const auto& go = static_cast<const LumMonConfig::CStepGoto&>(*step);
            // A goto jumps while its pass count is below go.count. For example a goto at step 5
            // with count 2 and target 1 runs steps 1 to 4 three times before the walk falls
            // through.
            if (passes[static_cast<size_t>(i)] < go.count && go.target >= 0 && go.target < n) {
                ++passes[static_cast<size_t>(i)];
                i = go.target;
                continue;
            }
            // Once a goto falls through, the pass counts of all earlier steps go back to zero, so
            // those gotos can loop again if control returns to them.
            for (int k = 0; k < i; ++k) passes[static_cast<size_t>(k)] = 0;
        }
        ++i;
    }
    return counts;
}

std::string DurationText(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    // Hours do not wrap at 24 and are not capped. For example 3725 gives "01:02:05" and 360000
    // gives "100:00:00".
    std::snprintf(text, sizeof text, "%02i:%02i:%02i", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string ControlModeText(int mode) { return mode == 0 ? "Sample Calculation" : "Block Calculation"; }

std::string LidModeText(int mode, float temperature, float shutoff) {
    char text[96];
    if (mode == 1 || mode == 2) {
        // The casts cut off the fraction, so 94.9 shows as 94.
        std::snprintf(text, sizeof text, mode == 1 ? "Constant %dC\nShutoff < %dC" : "Tracking %dC\nShutoff < %dC",
                      static_cast<int>(temperature), static_cast<int>(shutoff));
        return text;
    }
    return "Off";
}

// IsGroupHeading recognises headings by these five dashes on each side.
std::string GroupHeading(const std::string& user) { return "-----" + user + "-----"; }

std::vector<std::string> FileDropDownItems(const std::string& selected, const std::string& usersFolder,
                                           const std::string& currentUser, const std::vector<std::string>& users,
                                           int32_t kind, bool dataFiles) {
    std::vector<std::string> items;
    if (!selected.empty()) items.push_back(selected);
    // The current user comes first, and any other copy of that name in `users` is skipped.
    std::vector<std::string> order{currentUser};
    for (const std::string& u : users)
        if (u != currentUser) order.push_back(u);
    // A kind outside 1..3 uses row 0 of FileTypeTable.
    const FileType& type = FileTypeTable[kind >= 1 && kind <= 3 ? kind : 0];
    for (const std::string& user : order) {
        items.push_back(GroupHeading(user));
        const std::string base = usersFolder + "/" + user + "/";
        if (dataFiles) {
            listInto(items, base + "Data/*.tad");
            listInto(items, base + "Data/*.tad2");
        } else {
            listInto(items, base + type.folder + "/*" + type.extension);
        }
    }
    return items;
}

bool IsGroupHeading(const std::string& item) {
    // Requiring at least ten characters keeps the two dash runs from overlapping. A file name that
    // begins and ends with five dashes also counts as a heading.
    return item.size() >= 10 && item.rfind("-----", 0) == 0 && item.compare(item.size() - 5, 5, "-----") == 0;
}

std::string GroupOfItem(const std::vector<std::string>& items, int index) {
    // Returns "" for an index out of range and for a heading itself.
    if (index < 0 || index >= static_cast<int>(items.size()) || IsGroupHeading(items[size_t(index)])) return "";
    for (int i = index - 1; i >= 0; --i) {
        if (!IsGroupHeading(items[size_t(i)])) continue;
        std::string name;
        // Every dash is removed, including dashes inside the user name. For example
        // "-----ann-b-----" gives "annb".
        for (char c : items[size_t(i)])
            if (c != '-') name += c;
        return name;
    }
    return "";
}

std::string FileItemPath(const std::string& usersFolder, const std::string& group, int32_t kind, bool dataFiles,
                         const std::string& item) {
    // Uses the same clamp of kind as FileDropDownItems, so the path points to the folder that was
    // listed.
    const char* folder = dataFiles ? "Data" : FileTypeTable[kind >= 1 && kind <= 3 ? kind : 0].folder;
    return usersFolder + "/" + group + "/" + folder + "/" + item;
}

DropDownName DocumentDropDownName(int32_t kind, const DocRecord& record, const std::string& appFolder) {
    static const char* const kNew[4] = {"", "New Plate File", "New Protocol File", "New Master File"};
    static const char* const kFromMaster[3] = {"", "Master_File_Plate_Data", "Master_File_Protocol_Data"};
    static const char* const kFromData[4] = {"", "Data_File_Plate_Data", "Data_File_Protocol_Data",
                                             "Data_File_Master_Data"};
    DropDownName out;
    // A kind outside 1..3 returns an empty name and an empty path.
    if (kind < 1 || kind > 3) return out;
    if (record.path.empty()) {
        out.name = out.path = kNew[kind];
        return out;
    }
    out.path = record.path;
    // The name is the file's base name when the document came from a file of the same kind,
    // otherwise a fixed label naming its master or data source. If no case matches, the name stays
    // empty while the path is set.
    if (record.sourceKind == kind)
        out.name = baseName(record.path);
    else if (record.sourceKind == DocMaster && kind != DocMaster)
        out.name = kFromMaster[kind];
    else if (record.sourceKind == DocData)
        out.name = kFromData[kind];
    // This check runs last, so the master's recent-file name overrides any name chosen above.
    if (kind == DocMaster && isMostRecent(record.path, appFolder)) out.name = "Last_Master_File";
    return out;
}

SaveProposal SaveProposalFor(int32_t kind, const DocRecord& record, const std::string& appFolder) {
    static const char* const kNew[4] = {"", "New Plate", "New Protocol", "New Master"};
    SaveProposal out;
    if (kind < 1 || kind > 3) return out;
    // A new document, or the master loaded from mostrecent.mast, is proposed under a "New ..."
    // name with no folder.
    if (record.path.empty() || (kind == DocMaster && isMostRecent(record.path, appFolder))) {
        out.name = kNew[kind];
        return out;
    }
    out.name = baseName(record.path);
    // The folder is proposed only when the document came from a file of the same kind.
    if (record.sourceKind == kind) out.folder = folderOf(record.path);
    return out;
}

std::string RunTimeText(const std::string& stamp) {
    // "unknown" is matched in any letter case and returned exactly as given.
    if (lower(stamp) == "unknown") return stamp;
    const time_t when = OSUTParseTimeStamp(stamp.c_str());
    if (when == static_cast<time_t>(-1)) return "";
    struct tm local {};
    if (!localtime_r(&when, &local)) return "";
    char text[128];
    // strftime returns 0 when the text does not fit, and that case gives "".
    if (std::strftime(text, sizeof text, "%A, %B %d, %Y, %H:%M:%S", &local) == 0) return "";
    return text;
}

std::string InstrumentDetailsText(const OptionMap& machineInfo, const std::string& stamp) {
    std::string type;
    // When neither key is present, the type shown is empty.
    if (!machineInfo.getString("NickName", type)) machineInfo.getString("MachType", type);
    return "Instrument Type: " + type + "\nRun Time: " + RunTimeText(stamp);
}

std::string DataInstrumentLabel(const OptionMap& machineInfo, std::string* nickOut) {
    std::string nick;
    if (!machineInfo.getString("NickName", nick)) machineInfo.getString("MachType", nick);
    if (nickOut) *nickOut = nick;
    // Any other name gets ": " and the unit appended, even when "machunit" is missing and the unit
    // is empty.
    if (nick == "Lumetra2" || nick == "Lumetra") return nick;
    std::string unit;
    machineInfo.getString("machunit", unit);
    return nick + ": " + unit;
}
