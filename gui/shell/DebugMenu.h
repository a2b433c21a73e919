// The DEBUG menu: the service switches kept as empty flag files (in the
// application folder, the instrument server's in the selected unit's
// folder), the ADC-bit setting, the calibration normalisation of the loaded
// run, status monitoring by hand, the device enumerator, the option-file
// editors and the debug log's viewer. The menu is there only when
// "showdebugmenu" or "showdebugmenu.txt" is in the application folder,
// decided once per process.
#pragma once

#include "gui/shell/MainMenus.h"

#include <functional>
#include <string>
#include <vector>

namespace kvui {
class CommandTable;
}
class QWidget;

namespace debugid {
constexpr int kThemed = 32946;
constexpr int kSigmoidFit = 32944;
constexpr int kNewStatus = 32950;
constexpr int kLaxative = 32949;
constexpr int kFlipLeds = 32795;
constexpr int kDebugPr = 32794;
constexpr int kBigDump = 32826;
constexpr int kNoBounds = 32804;
constexpr int kGrad48 = 32951;
constexpr int kNoNormalization = 32892;
constexpr int kNormalizeWell = 32890;
constexpr int kNormalizePlate = 32891;
constexpr int kAdc14 = 32875;  // to 32881 (2 bits)
constexpr int kChopRight = 32883;
constexpr int kChopLeft = 32884;
constexpr int kStatusBox = 32793;
constexpr int kEnumeratorTest = 32906;
constexpr int kEnumeratorBlackBox = 32907;
constexpr int kGlob = 32789;
constexpr int kExportExt = 32909;
constexpr int kDumpWells = 32788;
constexpr int kDumpPlate = 32787;
constexpr int kDumpCalibration = 32786;
constexpr int kEditTypeOptions = 32911;
constexpr int kEditUnitOptions = 32912;
}  // namespace debugid

// CMainFrame::IsDebugMenuEnabled: decided at the first call.
bool IsDebugMenuEnabled();
// Back to undecided (tests).
void resetDebugMenuSwitch();

// The process's ADC-bit setting: the bits kept (16: all), negative when the
// left bits are chopped.
int& adcBitSetting();

// The DEBUG menu's layout.
std::vector<MenuEntry> debugMenuEntries();

// What the DEBUG menu asks of other windows; empty hooks do nothing.
struct DebugMenuHooks {
    std::function<std::string()> typeOptionsPath;  // the master view's machine-type "opts"
    std::function<std::string()> unitName;         // the selected unit
    std::function<bool()> statusRunning;           // status monitoring runs
    std::function<bool()> initStatus;              // initStatus(true)
    std::function<bool()> endStatus;               // endStatus(false)
    std::function<void()> redrawFrame;             // the frame and its children at once
    std::function<std::string()> dyeFolder;        // the selected unit's dye folder
};
DebugMenuHooks& debugMenuHooks();

// A flag file of the DEBUG menu and the folder it lives in.
struct DebugFlag {
    int id;
    const char* file;
    const char* logName;  // the name in the log lines
    bool unitFolder;      // read by the instrument server in the unit's folder
};
const std::vector<DebugFlag>& debugFlags();
// The flag's path ("" when it lives in a unit's folder and none is selected).
std::string debugFlagPath(const DebugFlag& flag);
// Creates or deletes the flag file, logs it and applies its effects.
void toggleDebugFlag(const DebugFlag& flag);

// "Glob a RIP directory into a data file": a file inside the run directory
// and the output data file chosen, the run loaded from its "rip.mast" with
// an analysis set "Default" of every well, then the data file made.
bool globRunDirectory();

// The calibration normalisation of the loaded run: "none", "well", "plate".
void setCalibrationNormalisation(const char* word);
// The option-file editor on `path` ("notepad.exe"), waited for.
void editOptionFile(const std::string& path);
// The device enumerator's argument vectors.
void startEnumerator(bool blackBox, QWidget* frame);

// "Export "ext:" sections": every non-empty entry named "ext:" and a rest
// written byte for byte to "<app>/data/<rest>"; a rest that is empty, "." or
// "..", or holds a separator, is not written. The number of files written.
int exportExtSections(const std::string& dataFile);
// The calibration dump of a dye file: "<app>/data/<its name>.csv", CR LF
// lines. False when the file is missing or no container.
bool dumpCalibrationFile(const std::string& dyeFile);

void addDebugCommands(kvui::CommandTable& table, QWidget* frame);
