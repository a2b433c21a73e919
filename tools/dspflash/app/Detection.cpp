/*
 * Implements the detection dialog's logic: reading and writing the supported-instruments file,
 * listing found devices whose type is supported, and acting on the checked row. Detect() runs the
 * enumerator and then FillInstrumentList(), which fills items and the grid side by side. Ok()
 * opens the session on the chosen row's connection, reads the serial number and stores the
 * instrument. IdInstrument() toggles identify commands on the chosen row.
 */
#include "tools/dspflash/app/Detection.h"

#include "tools/dspflash/app/AppFiles.h"

#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <cctype>

namespace dspflash {

namespace {

// Strips every byte at or below space, control characters included; for example, " USB\t" becomes
// "USB".
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// ASCII case-blind comparison; strings of different lengths never match.
bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readSupportedInstruments(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::string text;
    // Files over 1 MiB or unreadable files give no rows, the same as an absent file.
    if (!fileExists(path) || !kvplat::readFileBounded(path, text, 1u << 20)) return rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A last line with no newline is still read.
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t eq = line.find('=');
        // "Vireo4=V4" gives ("Vireo4", "V4"), while a line with no '=' gives (line, "").
        if (eq == std::string::npos)
            rows.emplace_back(line, "");
        else
            rows.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return rows;
}

bool saveSupportedInstruments(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string text;
    // Lines are written with CRLF endings; the reader strips the '\r', so the file reads back as
    // the same rows.
    for (const auto& r : rows) text += r.first + "=" + r.second + "\r\n";
    return kvplat::saveFile(path, text);
}

void InstrumentDetection::FormShow() {
    items.clear();
    status.clear();
    session_.close();
}

void InstrumentDetection::Detect() {
    items.clear();
    // The comma operator clears both columns of each row.
    for (auto& row : grid) row[0].clear(), row[1].clear();
    status = "Detecting Connected Instruments";
    enumerator_.Enumerate();
    status = "Parsing the Findings";
    FillInstrumentList();
    status = "Finished Detection";
}

void InstrumentDetection::FillInstrumentList() {
    const auto supported = supportedInstruments ? supportedInstruments()
                                                : readSupportedInstruments(programFile(kSupportedInstrumentsFile));
    for (int i = 0; i < enumerator_.DetectedCount; ++i) {
        const auto& d = enumerator_.DetectedDevices[static_cast<std::size_t>(i)];
        const std::string type = trim(d.TypeOfInstrument);
        for (const auto& row : supported) {
            // The first supported row whose trimmed name matches wins, because the break below
            // stops the search.
            if (!sameNoCase(type, trim(row.first))) continue;
            items.push_back({d.TypeOfInstrument + "," + d.DeviceSerialNumber + "," + d.SoftwareVersion +
                             " OrbelSN --> " + d.OrbelSerialNumber});
            // Each column takes its first empty slot. Rows line up with items only because
            // Detect() clears the grid first, and matches beyond kGridRows get no grid entry.
            for (auto& g : grid)
                if (g[0].empty()) {
                    g[0] = d.ConnectionString;
                    break;
                }
            for (auto& g : grid)
                if (g[1].empty()) {
                    g[1] = row.second;
                    break;
                }
            break;
        }
    }
}

int InstrumentDetection::chosenRow() const {
    // When several items are checked, the last one wins.
    int row = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].checked) row = static_cast<int>(i);
    return row;
}

bool InstrumentDetection::Ok() {
    SelectedInstrumentType.clear();
    SelectedConnectionString.clear();
    const int row = chosenRow();
    if (row < 0) {
        kvui::messageBox("Please Select a Instrument to use.", "Warning", kvui::MB_OK | kvui::MB_ICONWARNING);
        return false;
    }
    // A chosen item past the grid's five rows gets an empty connection string.
    const std::string cs = row < kGridRows ? grid[row][0] : std::string();
    SelectedInstrumentType = row < kGridRows ? grid[row][1] : std::string();
    session_.open(cs);
    // If the query fails it throws, leaving the list and grid as they were for the caller to
    // handle.
    std::string reply = session_.query("s#?", 2, false, "Error querying Vireo4 Serial Number");
    // The first three characters of the reply are dropped; a reply of three characters or fewer
    // gives an empty serial.
    systemSerialNumber = reply.size() > 3 ? reply.substr(3) : std::string();
    // The connection string is reported only when it was stored.
    if (storeDetectedInstrument(cs, systemSerialNumber)) SelectedConnectionString = cs;
    items.clear();
    for (auto& g : grid) g[0].clear(), g[1].clear();
    return true;
}

void InstrumentDetection::Cancel() {
    SelectedInstrumentType.clear();
    items.clear();
    for (auto& g : grid) g[0].clear(), g[1].clear();
}

void InstrumentDetection::IdInstrument() {
    const int row = chosenRow();
    const std::string cs = row >= 0 && row < kGridRows ? grid[row][0] : std::string();
    // The caption doubles as the toggle's state.
    if (sameNoCase(idCaption, "Id Instruments")) {
        // With no row chosen, the caption still toggles but nothing is sent.
        if (row >= 0) session_.sendToInstrument(cs, {"fl50", "fn"});
        idCaption = "Stop Id";
    } else {
        if (row >= 0) session_.sendToInstrument(cs, {"fb"});
        idCaption = "Id Instruments";
    }
}

}  // namespace dspflash
