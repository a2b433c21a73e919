// The detector session of the program over the core's command exchange and
// identity routines. Every failed exchange (a hardware error the core did
// not ignore, a reply that did not come) leaves here as a DetectorError,
// so the program's handlers of std::exception see it.
#pragma once

#include "tools/dspflash/app/Updater.h"
#include "tools/dspflash/core/AutoUpdate.h"
#include "tools/dspflash/core/CommandExchange.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dspflash {

class DetectorError : public std::runtime_error {
public:
    explicit DetectorError(const std::string& text) : std::runtime_error(text) {}
};

class CoreDetectorSession : public DetectorSession {
public:
    // `folder`: where the identity files are kept (the program's folder).
    CoreDetectorSession(CoreUi& ui, std::string folder, LinkcoreCalls calls = linkedLinkcore());
    ~CoreDetectorSession() override;

    // The registry key whose "Communications" holds the stored instrument.
    std::string registryKey;
    // The serial number the main window shows; the stored instrument is
    // re-opened only when it matches.
    std::function<std::string()> shownSerial;
    // Lets the user choose an instrument (the detection dialog, which opens
    // the chosen connection through open()). Unset: nothing is found.
    std::function<void()> chooseInstrument;
    // Whether the four-channel detector is being updated (the main window's
    // "Update Vireo4"); read before each identity routine.
    std::function<bool()> updateVireo4;
    // The image being flashed, for the restored firmware label.
    std::function<std::string()> imageFile;

    CommandExchange& exchange() { return exchange_; }
    AutoUpdate& identity() { return identity_; }

    bool isOpen() override { return exchange_.handle() != 0; }
    bool open(const std::string& connectionString) override;
    void close() override;
    bool ensureConnection(bool detectType) override;
    std::vector<std::string> queryList(const std::string& command, int idleLimit) override;
    std::string query(const std::string& command, int idleLimit, bool errorCheck, const std::string& context) override;
    bool saveSerialNumbers() override;
    bool saveSystemInfo() override;
    bool saveModuleInfo() override;
    void restoreSerialNumbers(bool saveConstants) override;
    void rehome(bool saveConstants) override;
    bool restoreSystemInfo(bool saveConstants) override;
    bool restoreModuleInfo(bool saveConstants) override;
    void restoreAll(bool saveAndRestoreDM) override;
    RestoreItems& restoreItems() override { return identity_.restoreItems; }
    void setIgnoreVireo4Errors(bool ignore) override { exchange_.ignoreVireo4Errors = ignore; }
    void sendToInstrument(const std::string& connectionString, const std::vector<std::string>& commands) override;
    std::string versionFromFileName(const std::string& fileName) override;

private:
    void prepare();
    void publish();
    static void check(const EdiResult& r);

    CoreUi& ui_;
    CommandExchange exchange_;
    AutoUpdate identity_;
    bool timedOut_ = false;
};

}  // namespace dspflash
