// The settings files: the option lines of "Enumerator Settings.ini" and the
// connection lists of the two scan settings files.
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include "platform/Registry.h"
#include "ui/Seams.h"

#include <cstdio>

namespace unitscout {

namespace {
const std::string kHyphens(25, '-');
}

// Fallback lists used when no settings file exists yet. The constructor seeds Settings with them,
// and CreateSettingsFiles writes them out. The enumerator default turns on the RS232 and USB media
// and the instrument search, and its trailing empty string becomes a blank last line.
std::vector<std::string> DefaultEnumeratorSettings() {
    return {"Enumerator Settings File", "KV Research", kHyphens, "MEDIA SEARCH TYPES:", "RS232",
            "USB", kHyphens, "INSTRUMENT TYPE SEARCHES:", "KV INSTRUMENTS", "KV OPTICS", ""};
}

// Each entry is a connection string prefix. BuildScanList appends ", 1" through ", 10" to every
// non-empty one, so these five entries give 50 scan lines when RS232 is checked.
std::vector<std::string> DefaultRS232Settings() {
    return {"NI, RS232, 1200, N, 8, 1", "NI, RS232, 2400, N, 8, 1", "KV, SERIALM_9600_8N1", "KV, SERIALM_57600_8N1",
            "KV, SERIALM_115200_8N1"};
}

// BuildScanList appends ", 0" through ", 32" to each entry, so these two give 66 scan lines when
// USB is checked.
std::vector<std::string> DefaultUSBSettings() { return {"KV, TESSEL_USB", "KV, HARWICK_BM_USB"}; }

bool TMainScanner::CreateSettingsFiles(bool onlyMissing) {
    WriteLogFile("Message", "unitscout: Creating Settings");
    // Each file name is paired with the Settings list that becomes its contents, in the same order
    // LoadSettingsFiles reads them.
    const std::pair<const char*, const std::vector<std::string>*> files[] = {
        {kEnumeratorSettingsFile, &Settings.SettingsIni},
        {kRS232SettingsFile, &Settings.RS232Settings},
        {kUSBSettingsFile, &Settings.USBSettings}};
    bool ok = true;
    // A failed save does not stop the loop. Every remaining file is still tried, and ok only
    // records that at least one save failed.
    for (const auto& [name, lines] : files) {
        const std::string path = AppFolderPath(name);
        // With onlyMissing, an existing file is left as it is, even if the list in memory differs
        // from it.
        if (onlyMissing && FileExists(path)) continue;
        if (!SaveLines(path, *lines)) ok = false;
    }
    // A single message covers every failure and is shown after all the files have been tried.
    if (!ok)
        kvui::messageBox("Error Creating Settings.  Check if application is properly installed and running on a local "
                         "drive. Settings will not be saved.",
                         "KV Enumerator");
    return ok;
}

void TMainScanner::LoadSettingsFiles() {
    // The && chain stops at the first failed load, so the later lists keep what they held. On
    // first start that is the defaults from the constructor.
    bool ok = LoadLines(AppFolderPath(kEnumeratorSettingsFile), Settings.SettingsIni) &&
              LoadLines(AppFolderPath(kRS232SettingsFile), Settings.RS232Settings) &&
              LoadLines(AppFolderPath(kUSBSettingsFile), Settings.USBSettings);
    if (!ok) {
        // Only the files that are missing are written: an existing settings
        // file after a missing one keeps what it holds.
        CreateSettingsFiles(true);
        // Only the enumerator file must load. The RS232 and USB reloads below ignore failure and
        // keep the lists in memory.
        if (!LoadLines(AppFolderPath(kEnumeratorSettingsFile), Settings.SettingsIni)) {
            WriteLogFile("Error", "unitscout: Could Not Load Settings on Bootup");
            kvui::messageBox("Error Opening Settings File", "KV Enumerator");
            return;
        }
        LoadLines(AppFolderPath(kRS232SettingsFile), Settings.RS232Settings);
        LoadLines(AppFolderPath(kUSBSettingsFile), Settings.USBSettings);
    }
    // Lines are matched whole and case-sensitively. Options are only turned on here, never off, so
    // a box that is already checked stays checked when its line is absent.
    for (const std::string& line : Settings.SettingsIni) {
        if (line == "RS232") RS232Media.Checked = true;
        if (line == "USB") USBMedia.Checked = true;
        if (line == "GPIB") GPIBMedia.Checked = true;
        if (line == "KV INSTRUMENTS") KVInstrument.Checked = true;
        if (line == "TESSEL SEARCH") TesselSearch.Checked = true;
        if (line == "MULTIBAY SEARCH") MultibaySearch.Checked = true;
        if (line == "OTHER SEARCH") OtherSearch.Checked = true;
        if (line == "UNKNOWN SEARCH") UnknownSearch.Checked = true;
        if (line == "SHOW DUPLICATES") ShowDups.Checked = true;
        if (line == "ENABLE LOGGING") EnableLogger.Checked = true;
        if (line == "FULL SERIAL NUMBER") FullSNQuery.Checked = true;
        // This runs once per line, so the optical detector box ends up checked whenever the file
        // has at least one line.
        KVOpticalInstrument.Checked = true;
    }
    LoggingEnabled = EnableLogger.Checked;
    RS232Media.Caption = "RS232";
    USBMedia.Caption = "USB";
    EnableEnhancedMode1.Caption = "Enable &Enhanced Mode";
    // Enhanced mode is on when the marker file exists in the program folder; the file's contents
    // are not read.
    if (FileExists(AppFolderPath(kEnhancedModeMarker))) {
        EnableEnhancedMode1.Caption = "Disable &Enhanced Mode";
        RS232Media.Caption = "Connection Strings in &RS232 Scan Settings.ini";
        USBMedia.Caption = "Connection Strings in &USB Scan Settings.ini";
        OtherSearch.Enabled = OtherSearch.Visible = true;
        UnknownSearch.Visible = true;
        ShowDups.Visible = true;
        ShowConn.Visible = true;
    } else {
        // Outside enhanced mode these options are cleared as well as hidden. A settings file that
        // lists them has no effect, and FormClose, which saves from the check boxes, drops them.
        OtherSearch.Enabled = OtherSearch.Visible = OtherSearch.Checked = false;
        ShowDups.Visible = ShowDups.Checked = false;
        UnknownSearch.Checked = UnknownSearch.Visible = false;
    }
    if (!OtherSearch.Enabled) OtherSearch.Checked = false;
    // Applies the dependencies between the unknown, unit and block searches and the instrument
    // options.
    UnknownSearchClick();
}

std::vector<std::string> TMainScanner::OptionLines() const {
    // Rebuilds the enumerator file from the check boxes, in the section order LoadSettingsFiles
    // reads. Unchecked options are omitted, "KV OPTICS" is always written, and no trailing blank
    // line is added.
    std::vector<std::string> l = {"Enumerator Settings File", "KV Research", kHyphens, "MEDIA SEARCH TYPES:"};
    if (RS232Media.Checked) l.push_back("RS232");
    if (USBMedia.Checked) l.push_back("USB");
    if (GPIBMedia.Checked) l.push_back("GPIB");
    l.push_back(kHyphens);
    l.push_back("INSTRUMENT TYPE SEARCHES:");
    if (KVInstrument.Checked) l.push_back("KV INSTRUMENTS");
    l.push_back("KV OPTICS");
    if (TesselSearch.Checked) l.push_back("TESSEL SEARCH");
    if (MultibaySearch.Checked) l.push_back("MULTIBAY SEARCH");
    if (OtherSearch.Checked) l.push_back("OTHER SEARCH");
    if (UnknownSearch.Checked) l.push_back("UNKNOWN SEARCH");
    if (ShowDups.Checked) l.push_back("SHOW DUPLICATES");
    if (EnableLogger.Checked) l.push_back("ENABLE LOGGING");
    if (FullSNQuery.Checked) l.push_back("FULL SERIAL NUMBER");
    return l;
}

void TMainScanner::ResetSettings1Click() {
    const int answer = kvui::messageBox(
        "Resetting the settings of this program requires you to shut down the program after the process and then "
        "restart.\n\rDo you really want to reset the settings?",
        "KV Enumerator", kvui::MB_YESNO | kvui::MB_ICONQUESTION);
    if (answer != kvui::IDYES) return;
    // Removes the three settings files and the enhanced-mode marker. The results of std::remove
    // are ignored, so a file that is already missing is not an error. The next start recreates the
    // defaults through LoadSettingsFiles.
    for (const char* name : {kEnumeratorSettingsFile, kRS232SettingsFile, kUSBSettingsFile, kEnhancedModeMarker})
        std::remove(AppFolderPath(name).c_str());
    kvui::messageBox("The program will now close, you will have to restart it manually.", "KV Enumerator");
    // Set before closing so FormClose returns at once and does not write the current options back
    // over the deleted file.
    ResetInProgress = true;
    // When no CloseWindow handler is set, the flag is still raised but the window stays open.
    if (CloseWindow) CloseWindow();
}

void TMainScanner::ViewSettings1Click() {
    Settings.Caption = "Settings from Settings Files";
    Settings.Height = 275;
    Settings.Width = 380;
    Settings.ViewMenuVisible = true;
    Settings.SettingsIniVisible = true;
    Settings.RS232Visible = Settings.USBVisible = false;
    // The list is reloaded from disk, so the view shows the saved file rather than unsaved check
    // box changes. On failure the form is not shown.
    if (!LoadLines(AppFolderPath(kEnumeratorSettingsFile), Settings.SettingsIni)) {
        WriteLogFile("Error", "unitscout: Cannot Load 'Enumerator Settings.ini' File from View Settings Option");
        kvui::messageBox("Error Loading Settings", "KV Enumerator");
        return;
    }
    Settings.Caption = "Enumerator Settings";
    if (ShowSettingsForm) ShowSettingsForm();
    // The view menu is visible only while the modal form is open.
    Settings.ViewMenuVisible = false;
}

// Reads the password from the install key. It falls back to kDefaultPassword when the key will not
// open, the value cannot be read, or the value is empty.
std::string TMainScanner::EnhancedPassword() const {
    kvplat::RegKey key;
    std::string value;
    if (key.open(kvplat::RegRoot::LocalMachine, kInstallKey) && key.readString(kPasswordValue, value) && !value.empty())
        return value;
    return kDefaultPassword;
}

}  // namespace unitscout
