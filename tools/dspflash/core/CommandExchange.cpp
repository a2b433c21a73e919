/*
 * Runs the detector's text-command exchange over linkcore: opening devices with retries, sending a
 * command, reading reply lines until a terminator, and fetching the board's error list after a
 * hardware error. Every public exchange call shares the private receive loop and errorReport.
 * These two signal time-outs and hardware errors by throwing EVireo4HardwareError. Each public
 * call catches it and answers an EdiResult with failed set, so callers must check that flag rather
 * than expect an exception. EnsureInstrumentConnection and ReopenRegistryConnection manage the one
 * stored handle_ that the handle-less overloads use.
 */
#include "tools/dspflash/core/CommandExchange.h"

#include "platform/Registry.h"
#include "tools/dspflash/core/Connection.h"
#include "tools/dspflash/core/CoreUi.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <strings.h>

namespace dspflash {

namespace {

// The detector reported a hardware error, or its reply did not come. It is
// caught at the edge of this file and answered as a failed EdiResult.
class EVireo4HardwareError : public std::runtime_error {
public:
    explicit EVireo4HardwareError(const std::string& text) : std::runtime_error(text) {}
};

// Case-insensitive, so "*er:" ends a reply just as "*ER:" does; a text shorter than the prefix
// never matches.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

constexpr const char* kDefaultReply = "***:4000";

}  // namespace

std::string trimReply(const std::string& text) {
    // Bytes at or below space and DEL count as junk, while bytes from 0x80 up are kept:
    // "\r\n***:4000 \r\n" trims to "***:4000".
    auto junk = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; };
    std::size_t b = 0, e = text.size();
    while (b < e && junk(text[b])) ++b;
    while (e > b && junk(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Binds each slot to the linkcore function of the same name; tests pass their own LinkcoreCalls to
// the constructor instead.
LinkcoreCalls linkedLinkcore() {
    LinkcoreCalls c;
    c.openEDI = &::openEDI;
    c.closeEDI = &::closeEDI;
    c.sendEDI = &::sendEDI;
    c.rcvEDI = &::rcvEDI;
    c.clearRcvEDIbuff = &::clearRcvEDIbuff;
    c.clearError = &::clearError;
    return c;
}

CommandExchange::CommandExchange(CoreUi& ui, LinkcoreCalls calls) : ui_(ui), calls_(std::move(calls)) {}

LinkHandle CommandExchange::OpenEDIDevice(int kind, int instance) {
    // With no openEDI bound, this answers 0 like a failed open, so OpenEDIWithRetry spends all
    // five tries.
    if (!calls_.openEDI || kind == 2) return 0;  // TCP/IP needs an address a connection string cannot give
    LinkcoreConfig c{};
    c.kind = kind;
    c.port = instance;
    c.useDelimiter = 0;  // CR LF, 2048 bytes
    c.settings = 1;
    c.useRaw = 0;
    return calls_.openEDI(&c);
}

LinkHandle CommandExchange::OpenEDIWithRetry(int kind, int instance) {
    LinkHandle h = 0;
    // The loop stops at the first nonzero handle; kinds other than 4, 1, 3 and 0 fail without any
    // log line.
    for (int attempt = 0; attempt < 5 && h == 0; ++attempt) h = OpenEDIDevice(kind, instance);
    if (h == 0) {
        if (kind == 4 || kind == 1)
            ui_.log("Error", "Unable to open Real Time System comm port");
        else if (kind == 3 || kind == 0)
            ui_.log("Error", "Unable to open cycler comm port");
    }
    return h;
}

LinkHandle CommandExchange::OpenConnectionString(const std::string& connection) {
    static const char* const media[] = {"HARWICK_BM_USB", "TESSEL_USB", "SERIALM_9600_8N1", "SERIALM_57600_8N1"};
    std::string found;
    for (const char* m : media)
        if (connection.find(m) != std::string::npos) {
            found = m;
            break;
        }
    int instance = 0;
    // The media name is only used in this message, which always reports device number 0.
    if (!connectionInstance(connection, instance)) {
        const std::string text = "Unable to open a connection using the Connection String --> " + connection +
                                 "\n Device Configuration --> " + found + " Device Number --> 0";
        ui_.messageBox("", text);
        ui_.log("Error", text);
        return 0;
    }
    const LinkHandle h = OpenEDIWithRetry(connectionKind(connection), instance);
    // This is logged even when the open failed and h is 0.
    ui_.log("Message", "Opening port using Connection String " + connection);
    return h;
}

LinkHandle CommandExchange::CloseEDIHandle(LinkHandle h) {
    if (h != 0 && calls_.closeEDI) calls_.closeEDI(h);
    // Returning 0 lets callers write handle_ = CloseEDIHandle(handle_) to close and forget in one
    // step.
    return 0;
}

bool CommandExchange::SendEDICommand(LinkHandle h, const std::string& command) {
    ui_.status("Sending Message.");
    if (h == 0 || command.empty()) return false;
    // Emptying the receive buffer first keeps leftover lines from an earlier exchange from being
    // read as this command's reply.
    calls_.clearRcvEDIbuff(h);
    return calls_.sendEDI(h, command.data(), static_cast<int32_t>(command.size()), 1) != 0;
}

// Lines are appended, never cleared, so anything the caller already put in `lines` stays ahead of
// this reply.
int CommandExchange::receive(LinkHandle h, std::vector<std::string>& lines, int idleLimit) {
    ui_.status("Receiving Message.");
    bool seen = false;
    int idle = 0;
    int result = EdiOk;
    bool done = false;
    char buffer[2048];
    while (!done) {
        std::fill(std::begin(buffer), std::end(buffer), '\0');
        // The first read waits 1.0 per try; once any line has arrived, later reads wait only 0.1.
        int32_t n = calls_.rcvEDI(h, buffer, 2047, 1, seen ? 0.1f : 1.0f);
        if (n > 2047) n = 2047;
        if (n > 0) {
            seen = true;
            idle = 0;
            const std::string text(buffer, static_cast<std::size_t>(n));
            const std::string line = trimReply(text);
            lines.push_back(line);
            // The terminator is tested on the untrimmed text, while the trimmed copy is what is
            // stored.
            if (startsWithNoCase(text, "***:")) {
                done = true;
                result = EdiOk;
            } else if (startsWithNoCase(text, "*ER:")) {
                lines.push_back("Terminated reply -- hardware error");
                done = true;
                result = EdiHardwareError;
            } else if (startsWithNoCase(text, "*EC:")) {
                lines.push_back("Teriminated reply -- bad parameters");
                done = true;
                result = EdiBadParameters;
            }
        }
        calls_.clearError(h);
        // The idle count is checked before it is incremented and is reset by each line. With
        // idleLimit 10 and no reply, the check sees 0 through 11, so the 12th empty read throws.
        // After a line has arrived, idle is already 1, so the 11th empty read throws.
        if (idle > idleLimit) {
            const std::string text = seen ? "Listen Timed out -- after a reply" : "Listen Timed out -- before a reply";
            lines.push_back(text);
            if (onTimeout) onTimeout();
            throw EVireo4HardwareError(text);
        }
        ++idle;
        ui_.pump();
    }
    ui_.status("Last Command Sent.");
    return result;
}

void CommandExchange::errorReport(LinkHandle h, const std::string& command, const std::vector<std::string>& lines,
                                  const std::string* context, std::vector<std::string>* reuse) {
    // Only the first stored line is examined, so an "*ER:" that comes later in the reply triggers
    // no report.
    if (lines.empty() || !startsWithNoCase(lines.front(), "*ER:")) return;
    std::vector<std::string> own;
    std::vector<std::string>& second = reuse ? *reuse : own;
    std::vector<std::string> errors;
    // "el?" fetches the error list for the report, and "ec" is sent afterwards. A time-out in
    // either read throws out of here to the caller's catch.
    SendEDICommand(h, "el?");
    receive(h, errors, 10);
    std::string report;
    if (context) report = *context + " -- \n";
    report += "Command Sent -- " + command + "\nErrors Reported -- \n\n";
    for (const auto& line : errors) report += line + "\r\n";
    SendEDICommand(h, "ec");
    // When `reuse` is the caller's own reply vector, as in SendEDICommandChecked, its lines are
    // replaced by the "ec" reply.
    second.clear();
    receive(h, second, 10);
    // With ignoreVireo4Errors set, the report is still built and both commands are still sent, but
    // nothing is thrown.
    if (!ignoreVireo4Errors) throw EVireo4HardwareError(report);
}

EdiResult CommandExchange::ReceiveEDIReply(LinkHandle h, std::vector<std::string>& lines, int idleLimit) {
    EdiResult r;
    try {
        r.code = receive(h, lines, idleLimit);
    } catch (const EVireo4HardwareError& e) {
        r.failed = true;
        r.error = e.what();
    }
    return r;
}

EdiResult CommandExchange::QueryEDIList(LinkHandle h, const std::string& command, std::vector<std::string>& lines,
                                        int idleLimit) {
    EdiResult r;
    try {
        SendEDICommand(h, command);
        r.code = receive(h, lines, idleLimit);
        // A successful receive always stores at least its terminating line, so this default only
        // fills an empty vector.
        if (r.code == EdiOk && lines.empty()) lines.push_back(kDefaultReply);
        errorReport(h, command, lines, nullptr, nullptr);
        ui_.memo("Sent --> " + command);
        for (const auto& line : lines) ui_.memo("Reply --> " + line);
    } catch (const EVireo4HardwareError& e) {
        r.failed = true;
        r.error = e.what();
    }
    return r;
}

EdiResult CommandExchange::QueryEDI(LinkHandle h, const std::string& command, int idleLimit, bool errorCheck,
                                    const std::string& errorContext) {
    EdiResult r;
    try {
        std::vector<std::string> lines;
        SendEDICommand(h, command);
        r.code = receive(h, lines, idleLimit);
        if (r.code == EdiOk) {
            if (lines.empty()) lines.push_back(kDefaultReply);
            // After "*ER:" or "*EC:", code is not EdiOk and reply stays empty.
            r.reply = lines.front();
        }
        r.reply = trimReply(r.reply);
        // Only the first line goes to the check, so errorReport never touches `lines` here.
        const std::vector<std::string> first(lines.begin(), lines.begin() + (lines.empty() ? 0 : 1));
        if (errorCheck) errorReport(h, command, first, &errorContext, nullptr);
        ui_.memo("Sent --> " + command + "  --  Reply --> " + r.reply);
    } catch (const EVireo4HardwareError& e) {
        r.failed = true;
        r.error = e.what();
        r.reply.clear();
    }
    return r;
}

EdiResult CommandExchange::SendEDICommandChecked(LinkHandle h, const std::string& command, int idleLimit) {
    EdiResult r;
    try {
        SendEDICommand(h, command);
        std::vector<std::string> lines;
        r.code = receive(h, lines, idleLimit);
        errorReport(h, command, lines, nullptr, &lines);
        // When ignoreVireo4Errors let errorReport return, `lines` now holds the "ec" reply, and
        // its first line becomes r.reply.
        r.reply = lines.empty() ? std::string(kDefaultReply) : lines.front();
        ui_.memo("Sent --> " + command + "  --  Reply --> " + r.reply);
    } catch (const EVireo4HardwareError& e) {
        r.failed = true;
        r.error = e.what();
    }
    return r;
}

void CommandExchange::ReopenRegistryConnection(const std::string& registryKey) {
    const std::string connection = chooseConnectionString(std::string(), registryKey);
    // The old handle is closed before the new open, so a failed open leaves handle_ at 0 rather
    // than the stale handle.
    if (handle_ != 0) handle_ = CloseEDIHandle(handle_);
    handle_ = OpenConnectionString(connection);
}

void CommandExchange::EnsureInstrumentConnection(const std::string& registryKey, const std::string& shownSerial,
                                                 const std::function<void()>& chooseInstrument) {
    std::string stored;
    kvplat::RegKey key;
    const std::string path = registryKey + "\\Communications";
    // The key is created when it cannot be opened; a missing value then reads as empty.
    if (key.open(kvplat::RegRoot::LocalMachine, path) || key.create(kvplat::RegRoot::LocalMachine, path)) {
        if (!key.readString("Vireo4SerialNumber", stored)) stored.clear();
    }
    // An empty stored serial never matches, so it always leads to chooseInstrument; otherwise the
    // comparison ignores case.
    if (!stored.empty() && strcasecmp(stored.c_str(), shownSerial.c_str()) == 0)
        ReopenRegistryConnection(registryKey);
    else if (chooseInstrument)
        chooseInstrument();
}

}  // namespace dspflash
