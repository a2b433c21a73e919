// The instrument detection dialog's work without a window: the supported
// instruments ("SupportedInstruments.txt"), the list of found devices that
// are supported, the choice, the identify toggle and OK.
#pragma once

#include "tools/dspflash/app/Enumerator.h"
#include "tools/dspflash/app/Updater.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dspflash {

inline const char* const kSupportedInstrumentsFile = "SupportedInstruments.txt";

// "<name>=<type>" lines, read bounded; an absent file gives no rows.
std::vector<std::pair<std::string, std::string>> readSupportedInstruments(const std::string& path);
bool saveSupportedInstruments(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows);

class InstrumentDetection {
public:
    InstrumentDetection(DetectorSession& session, Enumerator& enumerator) : session_(session), enumerator_(enumerator) {}

    static constexpr int kGridRows = 5;
    // The list below its header item, with a check mark each.
    struct Item {
        std::string text;
        bool checked = false;
    };
    std::vector<Item> items;
    std::string grid[kGridRows][2];  // connection string, instrument type
    std::string idCaption = "Id Instruments";
    std::string status;
    std::string SelectedInstrumentType, SelectedConnectionString;
    std::string systemSerialNumber;  // for the main window's SystemSNL
    // The supported instruments (name, type) the list is filtered by; unset:
    // "SupportedInstruments.txt" as it is on disk.
    std::function<std::vector<std::pair<std::string, std::string>>()> supportedInstruments;

    void FormShow();
    void Detect();
    void FillInstrumentList();
    // The chosen row (the last checked item), -1 when none.
    int chosenRow() const;
    // OK: false (the dialog stays) when nothing is chosen; errors of the
    // detector reach the caller.
    bool Ok();
    void Cancel();
    void IdInstrument();

private:
    DetectorSession& session_;
    Enumerator& enumerator_;
};

}  // namespace dspflash
