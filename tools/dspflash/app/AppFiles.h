// dspflash's own files and registry values, free of any window: the settings
// under "Software\KV Research\dspflash", "ruzuvira.cfg", the marker files, the
// two program logs, the install record and the update log. "The program
// folder" is kvplat::appDir() unless a caller passes another.
#pragma once

#include "tools/dspflash/core/Connection.h"
#include "ui/Seams.h"

#include <cstdint>
#include <string>

namespace dspflash {

inline const char* const kRegistryKey = "HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash";
// The same key below HKEY_LOCAL_MACHINE, as the flash core takes it.
inline const char* const kRegistrySubKey = "Software\\KV Research\\dspflash";
inline const char* const kServiceAppKey = "HKEY_LOCAL_MACHINE\\Software\\KV Research\\Vireo4ServiceApp";
inline const char* const kAppTitle = "Real-Time System DSP Updater";
inline const char* const kCustomerMarker = "StartInCustomerMode.txt";
inline const char* const kDebugMarker = "ShowDebug.txt";
inline const char* const kRuzuviraFile = "ruzuvira.cfg";

// The program folder with a trailing '/'.
std::string programFolder();
// A file in the program folder.
std::string programFile(const std::string& name);
bool fileExists(const std::string& path);

// The three Debug toggles kept under "<key>\UISettings".
struct UiSettings {
    bool ignoreVireo4Errors = false;
    bool warningOnMissingDatabase = false;
    bool saveAndRestoreDM = false;
};

// The start-up pass over the registry: an existing key whose "VersionNumber"
// is missing, not an integer or not 4 loses every subkey (its own values
// stay) and gets "VersionNumber" = 4; "UISettings" is created with three
// false values when missing. Answers the three values as stored (a missing
// one reads false).
UiSettings loadRegistrySettings(const std::string& key = kRegistryKey);
// A Debug toggle: writes `value` into "<key>\UISettings" (the key must exist).
bool writeUiSetting(const std::string& valueName, bool value, const std::string& key = kRegistryKey);
// "Vireo4ConnectionString" and "Vireo4SerialNumber" of "<key>\Communications",
// as the detection dialog stores them.
bool storeDetectedInstrument(const std::string& connectionString, const std::string& serialNumber,
                             const std::string& key = kRegistryKey);

// "ruzuvira.cfg": 12 bytes, little-endian; bytes beyond a short file read 0.
struct RuzuviraSettings {
    int32_t termCharIndex = 0;
    int32_t packetDelay = 0;
    bool verbose = false;
    bool clearOutput = false;
};
RuzuviraSettings parseRuzuvira(const std::string& bytes);
// Reads at most 12 bytes of the file; false when it is missing or unreadable.
bool readRuzuvira(const std::string& path, RuzuviraSettings& out);
// The 12 bytes of the record (padding zero), and the whole file saved.
std::string formatRuzuvira(const RuzuviraSettings& s);
bool saveRuzuvira(const std::string& path, const RuzuviraSettings& s);

// The log writer's time stamp: "12/14/2026 3:27:05 PM".
std::string logDateTime(const kvui::LocalTime& t);
// Appends "<date time>\t<text>\n" in text mode (so the line ends CR LF) to
// "<folder>Logs/<log>.log", making the folder when the file cannot be
// opened; three tries. 1 when written.
int WriteLogFile(const std::string& folder, const std::string& log, const std::string& text);
// The program's logs: "Real-Time System DSP Updater --> " + text, every call.
void AppendLog(const std::string& log, const std::string& text);

// The install record under `key`; `folder` ends with a separator.
bool writeInstallRecord(const std::string& folder, const std::string& appName, const std::string& version,
                        const std::string& key = kRegistryKey);

// The identity labels that an update-log row carries.
struct UpdateRow {
    std::string vireo4Sn, orbelSn, dmSn, dspSn, oldFirmware, newFirmware;
};
// The header line (without CR LF).
std::string updateLogHeader();
// "mm/dd/yy".
std::string updateLogDate(const kvui::LocalTime& t);
// The row for `message` on date `t`, with its trailing ",\r\n".
std::string updateLogRow(const UpdateRow& row, const std::string& message, const kvui::LocalTime& t);
// Appends one row to "<folder>Logs/UpdateLog.csv", creating it with the
// header first. Always true, as callers expect; a row that cannot be written
// is lost.
bool WriteUpdateLog(const std::string& folder, const UpdateRow& row, const std::string& message);

// The start-up decision of the timer.
enum class StartMode { Normal, Enhanced, Auto, Customer };
struct StartDecision {
    StartMode mode = StartMode::Normal;
    std::string modeWord = "Normal";  // "Normal", "Enhanced", "Auto"
    std::string connectionString, imageFile;
    bool saveDM = false;
    bool wrongArgumentCount = false;  // exactly one argument: warned, then Normal
};
// `args` without the program name.
StartDecision decideStart(const std::vector<std::string>& args, const std::string& folder);

}  // namespace dspflash
