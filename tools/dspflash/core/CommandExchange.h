#pragma once
// The detector's command exchange through linkcore (kind 4 for the
// controller board's USB link): one program-wide handle, commands sent as
// text, reply lines collected until "***:" (done), "*ER:" (hardware error)
// or "*EC:" (bad parameters), the board's error list fetched after a
// hardware error. A hardware error or a reply that does not come never
// leaves this layer as an exception: the calls answer an `EdiResult` whose
// `failed` the caller must look at.
#include "linkcore/linkcore.h"

#include <functional>
#include <string>
#include <vector>

namespace dspflash {

class CoreUi;

// The linkcore calls dspflash uses. linkedLinkcore() holds the library's own
// (imported by name when the program loads); tests put others in its place.
struct LinkcoreCalls {
    std::function<LinkHandle(const LinkcoreConfig*)> openEDI;
    std::function<int32_t(LinkHandle)> closeEDI;
    std::function<int32_t(LinkHandle, const char*, int32_t, int32_t)> sendEDI;
    std::function<int32_t(LinkHandle, char*, int32_t, int32_t, float)> rcvEDI;
    std::function<int32_t(LinkHandle)> clearRcvEDIbuff;
    std::function<void(LinkHandle)> clearError;
};
LinkcoreCalls linkedLinkcore();

// Result codes of a reply.
enum EdiReplyCode { EdiOk = 0, EdiHardwareError = -1, EdiBadParameters = -2 };

struct EdiResult {
    int code = EdiOk;      // how the reply ended
    bool failed = false;   // a hardware error or a time-out ended the exchange
    std::string error;     // then its text: the error report or the time-out text
    std::string reply;     // QueryEDI: the first reply line, trimmed
};

class CommandExchange {
public:
    CommandExchange(CoreUi& ui, LinkcoreCalls calls = linkedLinkcore());

    // The program-wide linkcore handle; 0 when none is open.
    LinkHandle handle() const { return handle_; }
    void setHandle(LinkHandle h) { handle_ = h; }

    // The "DebugIgnoreVireo4Errors" choice: a hardware error then ends in
    // no failure once its report is made.
    bool ignoreVireo4Errors = false;
    // Called when a reply times out, before the failure is answered (the
    // window clears its busy flag and restores the cursor).
    std::function<void()> onTimeout;

    // A linkcore device of `kind` with port or board index `instance`.
    LinkHandle OpenEDIDevice(int kind, int instance);
    // Up to five tries; after five failures one "Error" log line (kinds 4
    // and 1, 3 and 0). 0 on failure.
    LinkHandle OpenEDIWithRetry(int kind, int instance);
    // Opens by the connection-string rule; a string whose instance is not a
    // whole number shows and logs why and gives 0.
    LinkHandle OpenConnectionString(const std::string& connection);
    // Closes `h` when it is not 0; answers 0 for the caller to store.
    LinkHandle CloseEDIHandle(LinkHandle h);
    // Sends the command as it stands; false (nothing sent) with handle 0 or
    // an empty command.
    bool SendEDICommand(LinkHandle h, const std::string& command);

    // Collects one reply into `lines` with idle limit `idleLimit`.
    EdiResult ReceiveEDIReply(LinkHandle h, std::vector<std::string>& lines, int idleLimit);
    // Sends and collects the reply into `lines`; the error report on "*ER:".
    EdiResult QueryEDIList(LinkHandle h, const std::string& command, std::vector<std::string>& lines, int idleLimit);
    // Sends and answers the first reply line, trimmed, in `reply` (empty
    // after "*ER:" or "*EC:"); the error report only with `errorCheck`.
    EdiResult QueryEDI(LinkHandle h, const std::string& command, int idleLimit, bool errorCheck,
                       const std::string& errorContext);
    // Sends and waits for the reply; the error report on "*ER:".
    EdiResult SendEDICommandChecked(LinkHandle h, const std::string& command, int idleLimit);

    // The same on the program-wide handle.
    EdiResult QueryEDI(const std::string& command, int idleLimit, bool errorCheck, const std::string& errorContext) {
        return QueryEDI(handle_, command, idleLimit, errorCheck, errorContext);
    }
    EdiResult QueryEDIList(const std::string& command, std::vector<std::string>& lines, int idleLimit) {
        return QueryEDIList(handle_, command, lines, idleLimit);
    }
    EdiResult SendEDICommandChecked(const std::string& command, int idleLimit) {
        return SendEDICommandChecked(handle_, command, idleLimit);
    }

    // (Re)opens the program-wide handle from "Vireo4ConnectionString" under
    // HKEY_LOCAL_MACHINE\<registryKey>\Communications.
    void ReopenRegistryConnection(const std::string& registryKey);
    // Re-opens the stored instrument when `shownSerial` equals the stored
    // "Vireo4SerialNumber" (not empty), otherwise runs `chooseInstrument`
    // (the detection dialog, which opens the chosen connection).
    void EnsureInstrumentConnection(const std::string& registryKey, const std::string& shownSerial,
                                    const std::function<void()>& chooseInstrument);

private:
    int receive(LinkHandle h, std::vector<std::string>& lines, int idleLimit);
    void errorReport(LinkHandle h, const std::string& command, const std::vector<std::string>& lines,
                     const std::string* context, std::vector<std::string>* reuse);

    CoreUi& ui_;
    LinkcoreCalls calls_;
    LinkHandle handle_ = 0;
};

// Blanks and control characters off both ends.
std::string trimReply(const std::string& text);

}  // namespace dspflash
