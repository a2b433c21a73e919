#include "tools/dspflash/app/CoreDetectorSession.h"

#include "tools/dspflash/app/AppFiles.h"

namespace dspflash {

CoreDetectorSession::CoreDetectorSession(CoreUi& ui, std::string folder, LinkcoreCalls calls)
    : registryKey(kRegistrySubKey), ui_(ui), exchange_(ui, std::move(calls)), identity_(exchange_, ui, std::move(folder)) {
    exchange_.onTimeout = [this] { timedOut_ = true; };
}

CoreDetectorSession::~CoreDetectorSession() { close(); }

void CoreDetectorSession::check(const EdiResult& r) {
    if (r.failed) throw DetectorError(r.error.empty() ? std::string("The detector did not answer.") : r.error);
}

void CoreDetectorSession::prepare() {
    if (updateVireo4) identity_.settingsUpdateVireo4 = updateVireo4();
    if (imageFile) identity_.imageFileName = imageFile();
    timedOut_ = false;
}

bool CoreDetectorSession::open(const std::string& connectionString) {
    close();
    exchange_.setHandle(exchange_.OpenConnectionString(connectionString));
    return isOpen();
}

void CoreDetectorSession::close() { exchange_.setHandle(exchange_.CloseEDIHandle(exchange_.handle())); }

bool CoreDetectorSession::ensureConnection(bool detectType) {
    if (!isOpen())
        exchange_.EnsureInstrumentConnection(registryKey, shownSerial ? shownSerial() : std::string(), chooseInstrument);
    if (isOpen() && detectType) {
        std::string failure;
        const bool vireo4 = identity_.DetectInstrumentType(&failure);
        if (!failure.empty()) throw DetectorError(failure);
        identity_.settingsUpdateVireo4 = vireo4;
    }
    return isOpen();
}

std::vector<std::string> CoreDetectorSession::queryList(const std::string& command, int idleLimit) {
    std::vector<std::string> lines;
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
    return identity_.SaveSerialNumbers();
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
    if (!identity_.RestoreSerialNumbers(saveConstants)) throw DetectorError("Restoring the serial numbers failed.");
}

void CoreDetectorSession::rehome(bool saveConstants) {
    prepare();
    if (!identity_.Rehome(saveConstants)) throw DetectorError("Rehoming the detection module failed.");
}

void CoreDetectorSession::restoreAll(bool withModule) {
    prepare();
    RestoreItems& items = identity_.restoreItems;
    if (identity_.settingsUpdateVireo4) {
        items.EnableVireo4Items();
        items.FormShow(withModule);
        items.btnVireo4SelectAllClick(withModule);
    } else {
        items.EnableHarwickItems();
        items.btnHarwickSelectAllClick();
    }
    if (!identity_.RestoreSerialNumbers(true)) throw DetectorError("Restoring the serial numbers failed.");
    // A missing file is the user's choice (shown and logged by the restore);
    // only a detector that stopped answering ends the run.
    identity_.RestoreSystemInfo(true);
    if (withModule) identity_.RestoreModuleInfo(true);
    if (timedOut_) throw DetectorError("The detector stopped answering while its information was restored.");
    check(exchange_.SendEDICommandChecked("ec", 2));
    check(exchange_.SendEDICommandChecked("in", 2));
}

void CoreDetectorSession::sendToInstrument(const std::string& connectionString,
                                           const std::vector<std::string>& commands) {
    const LinkHandle h = exchange_.OpenConnectionString(connectionString);
    if (h == 0) throw DetectorError("Unable to open a connection using the Connection String --> " + connectionString);
    try {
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
