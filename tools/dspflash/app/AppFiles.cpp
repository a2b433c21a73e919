/*
 * Keeps dspflash's registry values and files without any window: the program folder path, a
 * version-checked settings key, the 12-byte ruzuvira record, a time-stamped program log, the
 * install record, a CSV update log and the start mode chosen from the arguments. Registry work
 * goes through kvplat::RegKey, and whole-file saves go through kvplat::saveFile. Both logs take
 * their time from the seams clock, so a test that sets that clock fixes every stamp.
 */
#include "tools/dspflash/app/AppFiles.h"

#include "tools/wiretalk/core/WriteLogFile.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "platform/Settings.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace dspflash {

std::string programFolder() {
    std::string f = kvplat::appDir();
    if (f.empty() || f.back() != '/') f += '/';
    return f;
}

std::string programFile(const std::string& name) { return programFolder() + name; }

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

UiSettings loadRegistrySettings(const std::string& key) {
    kvplat::RegKey k;
    if (k.open(key)) {
        uint32_t version = 0;
        // A missing or unreadable VersionNumber resets like a wrong one. Deleting every subtree
        // also removes UISettings, which the next step recreates with false values.
        if (!k.readDword("VersionNumber", version) || version != 4) {
            std::vector<std::string> subs;
            k.subKeyNames(subs);
            for (const auto& s : subs) k.deleteTree(s);
            k.writeDword("VersionNumber", 4);
        }
        k.close();
    }
    UiSettings out;
    kvplat::RegKey ui;
    // Only a key that cannot be opened is made and seeded; an existing one keeps its values.
    if (!ui.open(key + "\\UISettings")) {
        ui.create(key + "\\UISettings");
        ui.writeBool("IgnoreVireo4Errors", false);
        ui.writeBool("WarningOnMissingDatabase", false);
        ui.writeBool("SaveAndRestoreDM", false);
    }
    if (!ui.readBool("IgnoreVireo4Errors", out.ignoreVireo4Errors)) out.ignoreVireo4Errors = false;
    if (!ui.readBool("WarningOnMissingDatabase", out.warningOnMissingDatabase)) out.warningOnMissingDatabase = false;
    if (!ui.readBool("SaveAndRestoreDM", out.saveAndRestoreDM)) out.saveAndRestoreDM = false;
    return out;
}

bool writeUiSetting(const std::string& valueName, bool value, const std::string& key) {
    kvplat::RegKey ui;
    // Opens rather than creates, so a missing UISettings key makes this false with nothing
    // written.
    return ui.open(key + "\\UISettings") && ui.writeBool(valueName, value);
}

bool storeDetectedInstrument(const std::string& connectionString, const std::string& serialNumber,
                             const std::string& key) {
    kvplat::RegKey k;
    // The chain stops at the first failure, so the serial number is not written when writing the
    // connection string fails.
    return k.create(key + "\\Communications") && k.writeString("Vireo4ConnectionString", connectionString) &&
           k.writeString("Vireo4SerialNumber", serialNumber);
}

// Bytes past the end count as 0; the two bytes 0x05 0x01 at `at` give 5 + 1 * 256 = 261.
static int32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t byte = at + i < b.size() ? static_cast<uint8_t>(b[at + i]) : 0;
        v |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

RuzuviraSettings parseRuzuvira(const std::string& bytes) {
    RuzuviraSettings s;
    s.termCharIndex = le32(bytes, 0);
    s.packetDelay = le32(bytes, 4);
    s.verbose = bytes.size() > 8 && bytes[8] != 0;
    s.clearOutput = bytes.size() > 9 && bytes[9] != 0;
    return s;
}

bool readRuzuvira(const std::string& path, RuzuviraSettings& out) {
    FILE* f = kvplat::openRegularFile(path);
    if (!f) return false;
    // Only the first 12 bytes are read. A shorter or empty file still answers true, its missing
    // bytes reading 0, and any nonzero flag byte reads true.
    char buf[12];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    out = parseRuzuvira(std::string(buf, n));
    return true;
}

std::string formatRuzuvira(const RuzuviraSettings& s) {
    std::string out(12, '\0');
    auto put = [&out](std::size_t at, int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        // Low byte first: a packetDelay of 300 (0x12C) fills bytes 4 to 7 with 2C 01 00 00; bytes
        // 10 and 11 stay zero.
        for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
    };
    put(0, s.termCharIndex);
    put(4, s.packetDelay);
    out[8] = s.verbose ? 1 : 0;
    out[9] = s.clearOutput ? 1 : 0;
    return out;
}

bool saveRuzuvira(const std::string& path, const RuzuviraSettings& s) {
    return kvplat::saveFile(path, formatRuzuvira(s));
}

std::string logDateTime(const kvui::LocalTime& t) {
    // Twelve-hour clock: hour 0 becomes 12 AM, 12 stays 12 PM, and 15 becomes 3 PM; only minutes
    // and seconds are zero-padded.
    int h = t.hour % 12;
    if (h == 0) h = 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", t.month, t.day, t.year, h, t.minute, t.second,
                  t.hour < 12 ? "AM" : "PM");
    return buf;
}

int WriteLogFile(const std::string& folder, const std::string& log, const std::string& text) {
    // An empty log name or text writes nothing and answers 0.
    if (log.empty() || text.empty()) return 0;
    // Formed "<stamp>\t<text>\n" and written in text mode: the line ends CR LF.
    return wiretalk::AppendLogLine(folder, log, logDateTime(kvui::seams().clock->localTime()) + "\t" + text + "\n");
}

void AppendLog(const std::string& log, const std::string& text) {
    WriteLogFile(programFolder(), log, std::string(kAppTitle) + " --> " + text);
}

bool writeInstallRecord(const std::string& folder, const std::string& appName, const std::string& version,
                        const std::string& key) {
    kvplat::RegKey k;
    if (!k.open(key) && !k.create(key)) return false;
    bool ok = k.writeString("APP_TYPE", "IU") && k.writeString("APP_PATH", folder) &&
              k.writeString("APP_NAME", appName) &&
              k.writeString("DESCRIPTION",
                            "dspflash, Instrument Updater. This application provides the ablity to update a "
                            "Real-Time System  over the USB line.") &&
              k.writeString("VERSION", version);
    kvplat::RegKey s;
    // Written even after an earlier failure, since `ok` comes last in the chain; the result is
    // false if either part failed.
    ok = s.create(key + "\\SUPPORTED INSTRUMENTS") && s.writeBool("QPX-7350", true) && ok;
    return ok;
}

// The delimited-text form with the delimiter ',' and the quote character
// blank: a name holding a blank is enclosed in blanks, inner blanks doubled.
static std::string quoted(const std::string& name) {
    // A name without blanks passes unchanged; "Vireo4 SN" becomes " Vireo4  SN ".
    if (name.find(' ') == std::string::npos) return name;
    std::string out = " ";
    for (char c : name) {
        out += c;
        if (c == ' ') out += ' ';
    }
    return out + " ";
}

std::string updateLogHeader() {
    const char* names[] = {"Date",         "Vireo4 SN",    "Orbel SN", "DM SN", "DSP SN",
                           "Old Firmware", "New Firmware", "Message"};
    std::string line;
    for (const char* n : names) {
        if (!line.empty()) line += ',';
        line += quoted(n);
    }
    return line;
}

std::string updateLogDate(const kvui::LocalTime& t) {
    char buf[16];
    // Each field is taken modulo 100 and zero-padded: March 7, 2026 gives "03/07/26".
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
    return buf;
}

std::string updateLogRow(const UpdateRow& r, const std::string& message, const kvui::LocalTime& t) {
    return updateLogDate(t) + "," + r.vireo4Sn + "," + r.orbelSn + "," + r.dmSn + "," + r.dspSn + "," +
           r.oldFirmware + "," + r.newFirmware + "," + message + ",\r\n";
}

bool WriteUpdateLog(const std::string& folder, const UpdateRow& row, const std::string& message) {
    const std::string path = folder + "Logs/UpdateLog.csv";
    // The header is written only when no regular file exists. The result of mkdir is not checked,
    // so an existing Logs folder does not stop the save.
    if (!fileExists(path)) {
        ::mkdir((folder + "Logs").c_str(), 0755);
        kvplat::saveFile(path, updateLogHeader() + "\r\n");
    }
    // Binary append, so the row's own CR LF is written as is; a file that cannot be opened drops
    // the row.
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        const std::string line = updateLogRow(row, message, kvui::seams().clock->localTime());
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    return true;
}

static bool equalsNoCase(const std::string& a, const char* b) {
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// With no arguments, ShowDebug.txt gives Enhanced, then StartInCustomerMode.txt overrides the mode
// to Customer while modeWord stays as set. One argument only sets the flag. Two or more give Auto;
// a third argument equal to "true" in any case sets saveDM, and further arguments are ignored.
StartDecision decideStart(const std::vector<std::string>& args, const std::string& folder) {
    StartDecision d;
    if (args.empty()) {
        if (fileExists(folder + kDebugMarker)) {
            d.mode = StartMode::Enhanced;
            d.modeWord = "Enhanced";
        }
        if (fileExists(folder + kCustomerMarker)) d.mode = StartMode::Customer;
    } else if (args.size() == 1) {
        d.wrongArgumentCount = true;
    } else {
        d.mode = StartMode::Auto;
        d.modeWord = "Auto";
        d.connectionString = args[0];
        d.imageFile = args[1];
        d.saveDM = args.size() > 2 && equalsNoCase(args[2], "true");
    }
    return d;
}

}  // namespace dspflash
