#pragma once
// Saving the detector's identity before its flash is rewritten and putting
// it back afterwards: the serial numbers ("SN.txt"), the system information
// dump with section markers ("SystemInfo.txt") and the detection module's
// records ("ModuleInfo.txt"), kept in the program folder and replayed line
// by line as detector commands. Also the re-homing of the detection module
// and the choice of what goes back (the restore-items dialog as data).
#include <functional>
#include <string>
#include <vector>

namespace dspflash {

class CommandExchange;
class CoreUi;

// The main window's identity labels: the working store between a save and
// a restore within one run.
struct IdentityLabels {
    std::string orbelSerialNumber;  // OrbelSerialNumberL
    std::string systemSN;           // SystemSNL
    std::string detectionModuleSN;  // DetectionModuleSNL
    std::string dspBoardSN;         // DSPBoardSNL
    std::string firmwareRevOld;     // Vireo4FirmwareRevOldL
    std::string firmwareRevNew;     // FirmwareRevNewL
};

// The "Real-Time System Items to Restore" choices.
struct RestoreItems {
    struct Box {
        bool checked = false;
        bool enabled = true;
    };
    // "Vireo4 Information"
    Box vireo4Stage{true, true};
    Box vireo4Measurement, vireo4TempCorr, vireo4Rehome, vireo4ModuleRecords;
    // "Petilux 2 Information"
    Box harwickMeasurment, harwickTempCorr, harwickChannel0, harwickChannel1;

    void EnableVireo4Items();
    void EnableHarwickItems();
    void btnVireo4SelectAllClick(bool debugSaveandRestoreDM);
    void btnVireo4DeselectAllClick();
    void btnHarwickSelectAllClick();
    void btnHarwickDeselectAllClick();
    void FormShow(bool debugSaveandRestoreDM);

    // Caption and hint of each box, in the dialog's order.
    struct Text {
        Box RestoreItems::*box;
        const char* name;
        const char* caption;
        const char* hint;
    };
    static const std::vector<Text>& texts();
    static const std::vector<std::string>& infoLines();  // the memo's nine lines
};

class AutoUpdate {
public:
    // `folder`: where the three files lie (the program's folder).
    AutoUpdate(CommandExchange& exchange, CoreUi& ui, std::string folder);

    IdentityLabels labels;
    bool settingsUpdateVireo4 = true;    // the four-channel detector is being updated
    bool debugSaveandRestoreDM = false;  // "Save and Restore DM Items"
    std::string imageFileName;           // the image chosen in the main window
    RestoreItems restoreItems;

    // True and false as the routines of the window answer; each catches its
    // own failures, shows and logs them.
    bool SaveSerialNumbers();
    bool RestoreSerialNumbers(bool saveConstants);
    bool Rehome(bool saveConstants);
    bool SaveSystemInfo();
    bool RestoreSystemInfo(bool saveConstants);
    bool SaveModuleInfo();
    bool RestoreModuleInfo(bool saveConstants);

    // "ec" answered "***:4400": the four-channel detector. With no
    // connection the four-channel detector is assumed. `failure`, when
    // given, receives the text of a failed exchange (then false).
    bool DetectInstrumentType(std::string* failure = nullptr);

    std::string serialNumberFile() const;
    std::string systemInfoFile() const;
    std::string moduleInfoFile() const;

    // The version an image's file name stands for: "c2x304.A00" gives "x304".
    static std::string VersionFromFileName(const std::string& name);

private:
    std::string query(const std::string& command, int idleLimit, bool check, const std::string& context);
    bool detect();
    template <class Body>
    bool guarded(const char* unknownBox, const char* unknownLog, Body body);
    bool replay(const std::vector<std::string>& lines, std::size_t from, std::size_t to, const char* where,
                const char* context);

    CommandExchange& ex_;
    CoreUi& ui_;
    std::string folder_;
};

}  // namespace dspflash
