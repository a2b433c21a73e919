// The update procedures of dspflash without a window: the automatic run (as
// the unattended start and the customer wizard use it), the manual update of
// the main window, and the three checks they share. The detector's command
// exchange and its identity files come through DetectorSession, the flash
// through Flasher, the window through UpdateView; message boxes and waits go
// through the ui seams.
#pragma once

#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/core/AutoUpdate.h"

#include <functional>

#include <stdexcept>
#include <string>
#include <vector>

namespace dspflash {

// What the updater needs of the detector link and of the identity store.
// Calls that talk to the detector throw an exception derived from
// std::exception when the detector reports an error that is not ignored or
// does not answer in time.
class DetectorSession {
public:
    virtual ~DetectorSession() = default;
    virtual bool isOpen() = 0;
    // Opens a connection string; false when it did not open.
    virtual bool open(const std::string& connectionString) = 0;
    virtual void close() = 0;
    // Opens the stored instrument, or lets the user choose one; with
    // `detectType`, the instrument type is asked too.
    virtual bool ensureConnection(bool detectType) = 0;
    // One command, its reply lines.
    virtual std::vector<std::string> queryList(const std::string& command, int idleLimit) = 0;
    // One command, its reply; `errorCheck` raises an error reply.
    virtual std::string query(const std::string& command, int idleLimit, bool errorCheck,
                              const std::string& context) = 0;
    // The identity files; false when a save failed.
    virtual bool saveSerialNumbers() = 0;
    virtual bool saveSystemInfo() = 0;
    virtual bool saveModuleInfo() = 0;
    virtual void restoreSerialNumbers(bool saveConstants) = 0;
    virtual void rehome(bool saveConstants) = 0;
    // The single restores of the Tools menu; false when the routine failed
    // or found nothing saved (it has shown and logged why).
    virtual bool restoreSystemInfo(bool saveConstants) = 0;
    virtual bool restoreModuleInfo(bool saveConstants) = 0;
    // The restore-all: factory defaults ("gd"), the serial numbers, then the
    // system information items chosen in `restoreItems()` (and the module
    // records and the re-homing of the four-channel detector, the module
    // records only with `saveAndRestoreDM`), the store commands, "ec" and
    // "in"; then closes the connection.
    virtual void restoreAll(bool saveAndRestoreDM) = 0;
    // "Ignore Vireo4 Errors": an error reply to a checked command is then
    // not raised.
    virtual void setIgnoreVireo4Errors(bool ignore) { (void)ignore; }
    // The choices of "Real-Time System Items to Restore"; they last for the
    // run of the program.
    virtual RestoreItems& restoreItems() = 0;
    // The restore-all lets the user choose the items of the detector it found
    // (true: the four-channel detector's), modally. Unset: every item of the
    // group is chosen but the re-homing, which needs the alignment plate.
    std::function<void(bool vireo4)> chooseRestoreItems;
    // The restore-all of a small detector unchecks "Save and Restore DM Items".
    std::function<void()> uncheckSaveDM;
    // The identity routines filled or changed the window's identity labels.
    std::function<void(const IdentityLabels&)> labelsChanged;
    // Opens `connectionString` on a connection of its own, sends the commands
    // (an error reply raises), and closes it; the session's own connection
    // stays as it is.
    virtual void sendToInstrument(const std::string& connectionString, const std::vector<std::string>& commands) = 0;
    // The firmware version an image file name names ("C_13_00A.A00" -> "13_00A").
    virtual std::string versionFromFileName(const std::string& fileName) = 0;
};

// What the main window's Settings tab and the start arguments give the
// flash: the packet delay as typed, the reply terminator (the CR/LF item
// gives LF, any other CR), the two check boxes, and the connection string
// of an unattended start (used when longer than four characters).
struct FlashOptions {
    std::string packetDelay = "10";
    bool crLf = true;
    bool verbose = false;
    bool clearOutput = true;
    std::string startConnectionString;
};

// The flash itself; answers the error text, empty on success.
class Flasher {
public:
    virtual ~Flasher() = default;
    virtual std::string programFlash(const std::string& imageFile) = 0;
    // The settings of the flashes that follow.
    virtual void setOptions(const FlashOptions& options) { (void)options; }
    // Checks an image just chosen and writes its statistics block into the
    // output memo.
    virtual void showImageStatistics(const std::string& imageFile) { (void)imageFile; }
};

// What the procedures show and read of the windows.
class UpdateView {
public:
    virtual ~UpdateView() = default;
    virtual void status(const std::string& text) { (void)text; }
    virtual void progress(int position, int maximum) { (void)position; (void)maximum; }
    virtual void step() {}
    virtual void memo(const std::string& line) { (void)line; }
    virtual void clearMemo() {}
    virtual void enableControls(bool enable) { (void)enable; }
    virtual void showDetectionModule(bool show) { (void)show; }
    virtual void pump() {}
    // The six identity labels, for the update-log row.
    virtual UpdateRow identity() { return {}; }
};

// The check marks the procedures read.
struct UpdateOptions {
    bool updateVireo4 = true;        // Settings, "Update Vireo4"
    bool saveAndRestoreDM = false;   // Debug, "Save and Restore DM Items"
    std::string selectedInstrumentType;  // the detection dialog's choice
};

inline const char* const kPowerCycleQuestion =
    "Please cycle power to the realtime system. \nOnce you have done so press the Ok button to continue.";

class Updater {
public:
    Updater(DetectorSession& session, Flasher& flasher, UpdateView& view)
        : session_(session), flasher_(flasher), view_(view) {}

    UpdateOptions options;
    std::string imageFile;           // ImageFileNameEdit
    std::string logFolder;           // where "Logs" lives; default the program folder
    bool busy = false;
    bool flashRecentlyDone = false;

    std::string RunAutomaticUpdate(const std::string& connectionString);
    // The manual update ("Start Update"); false when a run is in progress.
    bool StartUpdate();
    bool DetectInstrumentType();
    bool CheckImageMatchesInstrument(bool asking);
    bool QueryFirmwareVersion(const std::string& expected);
    // Tools, "Save Vireo 4/Petilux 2 Info": false when a save failed.
    bool SaveAll();

private:
    void log(const std::string& kind, const std::string& text);
    void updateLog(const std::string& message);
    void wait(int ms);
    bool confirmVersion(const std::string& expected);

    DetectorSession& session_;
    Flasher& flasher_;
    UpdateView& view_;
    bool updateInProgress_ = false;
};

// "The update was stopped before the flash: saving the detector's identity
// failed." and its box.
inline const char* const kSaveFailedText = "Saving the instrument's identity failed; nothing was changed.";

}  // namespace dspflash
