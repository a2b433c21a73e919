/*
 * Holds the process-wide slot table in a function-local static, with curSlot and FTgetDocSlot as
 * shortcuts into its one slot. Beside it are helpers that classify paths by extension, set a
 * record's path together with its read-only flag, and keep the recent-files lists in an OptionMap
 * as numbered keys.
 */
#include "gui/app/SlotTable.h"

#include "platform/ProcessNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

const FileType FileTypeTable[6] = {
    {"", "", "", "All Files (*.*)|*.*|"},
    {"Plate", ".plate", "Plates", "Plate Files (*.plate)|*.plate|"},
    {"Protocol", ".prot", "Protocols", "Protocol Files (*.prot)|*.prot|"},
    {"Master", ".mast", "Masters", "Master Files (*.mast)|*.mast|"},
    {"Data", ".tad", "Data", "Data Files (*.tad; *.tad2)|*.tad;*.tad2|"},
    {"Data(LM2)", ".tad2", "Data", "Data Files (*.tad2)|*.tad2|"},
};

const char* docPromptName(int32_t kind) {
    switch (kind) {
    case DocPlate: return "Plate";
    case DocProtocol: return "Protocol";
    case DocMaster: return "Master File";
    case DocData: return "Data File";
    default: return "";
    }
}

int32_t sourceKindOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // Only a dot after the last slash counts, so "runs.v2/plate" has no extension and gives
    // DocNone.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return DocNone;
    const std::string ext = path.substr(dot);
    if (ext == ".tad" || ext == ".tad2") return DocData;
    if (ext == ".mast") return DocMaster;
    if (ext == ".plate") return DocPlate;
    if (ext == ".prot") return DocProtocol;
    return DocNone;
}

void DocRecord::setPath(const std::string& newPath) {
    path = newPath;
    struct stat st;
    // Checked in order: an empty path, a failed stat, a non-regular file or denied write access
    // each leave readOnly true.
    readOnly = path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
               access(path.c_str(), W_OK) != 0;
}

// The RIP starts at "./RIP" with the instrument server's name; reset restores the same two values.
InstrumentSlot::InstrumentSlot() : rip("./RIP") { rip.serverName() = kvproc::kBenchrun; }

DocRecord* InstrumentSlot::record(int32_t kind) {
    switch (kind) {
    case DocPlate: return &plateRecord;
    case DocProtocol: return &protocolRecord;
    case DocMaster: return &masterRecord;
    case DocData: return &dataRecord;
    default: return nullptr;
    }
}

SlotTable::SlotTable() {
    recentFiles.setSeparator(';');
    preferences.setSeparator(';');
}

void SlotTable::reset() {
    currentViewKind = ViewNone;
    currentView = nullptr;
    startupDocument = false;
    panel = nullptr;
    panelWidth = 0;
    panelCreated = false;
    currentSlot = 0;
    InstrumentSlot& s = instrumentSlots[0];
    s.run.release();
    s.currentAnalysisSet = nullptr;
    // The loop covers DocPlate to DocData, the four kinds record() answers, so r is never null
    // here.
    for (int kind = DocPlate; kind <= DocData; ++kind) {
        DocRecord* r = s.record(kind);
        r->modified = false;
        r->readOnly = true;
        r->path.clear();
        r->snapshotText.clear();
        r->snapshotSets.clear();
        r->sourceKind = 0;
    }
    s.state = 0;
    s.rip.path() = "./RIP";
    s.rip.serverName() = kvproc::kBenchrun;
    userName.clear();
    recentFiles.clear();
    preferences.clear();
}

SlotTable& theSlotTable() {
    static SlotTable table;
    return table;
}

InstrumentSlot& curSlot() { return theSlotTable().slot(); }

DocRecord* FTgetDocSlot(int32_t kind) { return curSlot().record(kind); }

bool FTaddRecent(OptionMap& recent, int list, const std::string& path) {
    const char* prefix = list == RecentMaster ? "mast" : "data";
    auto key = [prefix](int i) { return std::string(prefix) + std::to_string(i); };
    // Entries 0 to 3, as long as they follow one another; entry 4 only ever
    // falls off the end.
    std::vector<std::string> read;
    // Reading stops at the first missing key: with data0, data1 and data3 present, only the first
    // two are read.
    for (int i = 0; i < 4; ++i) {
        std::string value;
        if (!recent.getString(key(i).c_str(), value)) break;
        read.push_back(value);
    }
    size_t found = 0;
    while (found < read.size() && read[found] != path) ++found;
    // When the path is already first, nothing is written.
    if (found == 0 && !read.empty()) return true;
    // Found at i: the entries before it move down one place, those after it
    // stay. Not found: all of them move down and the former entry 4 drops.
    recent.setValue(key(0), path);
    // E.g. read = [A, B, C, D] and path C: found = 2, so data0 = C, data1 = A, data2 = B and data3
    // stays D; a new path E gives found = 4 and data0 to data4 = E, A, B, C, D.
    for (size_t i = 0; i < found; ++i) recent.setValue(key(static_cast<int>(i) + 1), read[i]);
    return true;
}

bool FTaddRecent(int list, const std::string& path) {
    return FTaddRecent(theSlotTable().recentFiles, list, path);
}
