/*
 * Implements the detector session by forwarding to a CommandExchange and to an AutoUpdate built on
 * that exchange. Each identity routine is preceded by prepare(), which copies the window's current
 * Vireo4 choice and image name into the identity object and clears the timeout flag. Some routines
 * are followed by publish(), which hands the identity's labels back to the window. The exchange's
 * handle is the session's only connection state: open() and close() replace it, isOpen() tests it,
 * and restoreAll() closes it when every step succeeds.
 */
#include "tools/dspflash/app/CoreDetectorSession.h"

#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/core/CoreUi.h"

namespace dspflash {

CoreDetectorSession::CoreDetectorSession(CoreUi& ui, std::string folder, LinkcoreCalls calls)
    : registryKey(kRegistrySubKey), ui_(ui), exchange_(ui, std::move(calls)), identity_(exchange_, ui, std::move(folder)) {
    // Restore routines report failure through their return value and message boxes, not
    // exceptions. This flag is the only sign that the detector stopped replying, and restoreAll()
    // reads it.
    exchange_.onTimeout = [this] { timedOut_ = true; };
}

CoreDetectorSession::~CoreDetectorSession() { close(); }

void CoreDetectorSession::check(const EdiResult& r) {
    // An error with no text means no reply came, so a fixed message is used instead of an empty
    // one.
    if (r.failed) throw DetectorError(r.error.empty() ? std::string("The detector did not answer.") : r.error);
}

void CoreDetectorSession::prepare() {
    // Each callback is applied only when set; otherwise the identity keeps whatever value it had
    // before.
    if (updateVireo4) identity_.settingsUpdateVireo4 = updateVireo4();
    if (imageFile) identity_.imageFileName = imageFile();
    timedOut_ = false;
}

void CoreDetectorSession::publish() {
    if (labelsChanged) labelsChanged(identity_.labels);
}

bool CoreDetectorSession::open(const std::string& connectionString) {
    // The old handle is released first, so reopening never leaves an earlier connection behind.
    close();
    exchange_.setHandle(exchange_.OpenConnectionString(connectionString));
    return isOpen();
}

void CoreDetectorSession::close() { exchange_.setHandle(exchange_.CloseEDIHandle(exchange_.handle())); }

bool CoreDetectorSession::ensureConnection(bool detectType) {
    // The stored instrument is tried only when nothing is open. With shownSerial unset, an empty
    // serial is passed.
    if (!isOpen())
        exchange_.EnsureInstrumentConnection(registryKey, shownSerial ? shownSerial() : std::string(), chooseInstrument);
    if (isOpen() && detectType) {
        std::string failure;
        // Detection signals failure through non-empty text, not through its return value. A later
        // prepare() overwrites the stored type with updateVireo4() when that callback is set.
        const bool vireo4 = identity_.DetectInstrumentType(&failure);
        if (!failure.empty()) throw DetectorError(failure);
        identity_.settingsUpdateVireo4 = vireo4;
    }
    return isOpen();
}

std::vector<std::string> CoreDetectorSession::queryList(const std::string& command, int idleLimit) {
    std::vector<std::string> lines;
    // If the exchange fails, check() throws and the partly filled lines are discarded.
    check(exchange_.QueryEDIList(command, lines, idleLimit));
    return lines;
}

std::string CoreDetectorSession::query(const std::string& command, int idleLimit, bool errorCheck,
                                       const std::string& context) {
    const EdiResult r = exchange_.QueryEDI(command, idleLimit, errorCheck, context);
    check(r);
    return r.reply;
}

bool CoreDetectorSession::saveSerialNumbers() {
    prepare();
    // publish() runs even when saving fails, so the window still receives whatever labels the
    // routine left.
    const bool ok = identity_.SaveSerialNumbers();
    publish();
    return ok;
}

bool CoreDetectorSession::saveSystemInfo() {
    prepare();
    return identity_.SaveSystemInfo();
}

bool CoreDetectorSession::saveModuleInfo() {
    prepare();
    return identity_.SaveModuleInfo();
}

// The routines below show and log their own failures; a failure still ends
// the caller's run, so that it is not reported as a completed update.
void CoreDetectorSession::restoreSerialNumbers(bool saveConstants) {
    prepare();
    const bool ok = identity_.RestoreSerialNumbers(saveConstants);
    publish();
    // Labels are published before the throw, so the window shows them even when the restore
    // failed.
    if (!ok) throw DetectorError("Restoring the serial numbers failed.");
}

void CoreDetectorSession::rehome(bool saveConstants) {
    prepare();
    if (!identity_.Rehome(saveConstants)) throw DetectorError("Rehoming the detection module failed.");
}

bool CoreDetectorSession::restoreSystemInfo(bool saveConstants) {
    prepare();
    return identity_.RestoreSystemInfo(saveConstants);
}

bool CoreDetectorSession::restoreModuleInfo(bool saveConstants) {
    prepare();
    return identity_.RestoreModuleInfo(saveConstants);
}

// The order is fixed: "gd", the serial numbers, type detection, the chosen sections, an optional
// rehome, then "sc", "mc", "ec" and "in". Any throw skips the final close(), so the handle stays
// open until the next open(), close() or the destructor.
void CoreDetectorSession::restoreAll(bool saveAndRestoreDM) {
    prepare();
    query("gd", 2, false, "Error saving constants(gd command)");
    ui_.sleepMs(500);
    // This calls prepare() again, which clears timedOut_. The check below therefore sees only
    // timeouts from type detection onward.
    restoreSerialNumbers(false);
    std::string failure;
    const bool vireo4 = identity_.DetectInstrumentType(&failure);
    if (!failure.empty()) throw DetectorError(failure);
    // The sections replayed are those of the detector found.
    identity_.settingsUpdateVireo4 = vireo4;
    RestoreItems& items = identity_.restoreItems;
    bool dm = saveAndRestoreDM;
    if (vireo4) {
        items.EnableVireo4Items();
        if (chooseRestoreItems) {
            // The callback replaces the default selection; its argument says whether the detector
            // is a Vireo4.
            chooseRestoreItems(true);
        } else {
            items.FormShow(dm);
            items.btnVireo4SelectAllClick(dm);
            // The default selects everything except rehoming, so rehome() runs only when a chooser
            // checks it.
            items.vireo4Rehome.checked = false;
        }
    } else {
        items.EnableHarwickItems();
        // Harwick detectors never have module records restored, whatever the caller asked.
        dm = false;
        if (uncheckSaveDM) uncheckSaveDM();
        if (chooseRestoreItems)
            chooseRestoreItems(false);
        else
            items.btnHarwickSelectAllClick();
    }
    // A missing file is the user's choice (shown and logged by the restore);
    // only a detector that stopped answering ends the run.
    identity_.RestoreSystemInfo(false);
    if (vireo4 && dm && items.vireo4ModuleRecords.checked) identity_.RestoreModuleInfo(false);
    if (timedOut_) throw DetectorError("The detector stopped answering while its information was restored.");
    if (vireo4 && items.vireo4Rehome.checked) rehome(false);
    query("sc", 2, false, "Error saving constants");
    ui_.sleepMs(500);
    query("mc", 2, false, "Error saving module constants");
    ui_.sleepMs(500);
    query("ec", 2, false, "Error clearing errors");
    // Only this last query checks the reply for errors; the earlier ones pass false.
    query("in", 2, true, "Error clearing errors");
    close();
}

void CoreDetectorSession::sendToInstrument(const std::string& connectionString,
                                           const std::vector<std::string>& commands) {
    // A separate handle is used, so the session's own connection is left untouched.
    const LinkHandle h = exchange_.OpenConnectionString(connectionString);
    if (h == 0) throw DetectorError("Unable to open a connection using the Connection String --> " + connectionString);
    try {
        // The first failing command throws and skips the rest. The handler closes the handle and
        // rethrows.
        for (const auto& command : commands) check(exchange_.SendEDICommandChecked(h, command, 2));
    } catch (...) {
        exchange_.CloseEDIHandle(h);
        throw;
    }
    exchange_.CloseEDIHandle(h);
}

std::string CoreDetectorSession::versionFromFileName(const std::string& fileName) {
    return AutoUpdate::VersionFromFileName(fileName);
}

}  // namespace dspflash
