// The connection layer: one ConnectionString open at a time, through
// linkcore ("KV, ..."), the serial control ("NI, RS232, ...") or the GPIB
// control ("NI, GPIB,<address>").
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace unitscout {

namespace {

// Receive buffers hold one byte more than a read asks for.
constexpr int32_t kReceiveBuffer = 100000;
// A drain ends after this long even when the device keeps sending.
constexpr int kDrainLimitMs = 2000;
// A read gives up after this many passes that neither received nor timed out.
constexpr int kMaxReadPasses = 50;

// Pairs a media word in a ConnectionString with the linkcore device kind that OpenEDIDevice takes.
struct KVMedia {
    const char* word;
    int kind;
};
// Tested in this order; the first word the string holds wins.
constexpr KVMedia kMedia[] = {
    {"TESSEL_USB", 3},        {"HARWICK_BM_USB", 4},     {"SERIALM_9600_8N1", 0},
    {"SERIALM_57600_8N1", 1}, {"SERIALM_115200_8N1", 6}, {"GPIBM", 11},
};

// Reads a decimal integer at the start of `text` (leading blanks allowed);
// false when none stands there or it does not fit.
bool leadingInt(const std::string& text, long& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    // errno is reset so that a leftover ERANGE is not taken for this conversion's. For example, "
    // 42, 3" gives 42.
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    out = v;
    return true;
}

}  // namespace

const wiretalk::LinkcoreApi& TMainScanner::Lc() const { return wiretalk::linkcore(); }

bool TMainScanner::OpenConnection(const std::string& cs) {
    // Any previous connection is closed first, so only one is open at a time.
    CloseConnection();
    if (cs.empty()) return false;
    bool ran = false;
    bool opened = false;
    // The three checks are separate ifs. A string holding several markers runs each of them, and
    // the last one that runs decides opened.
    if (Contains(cs, "KV")) {
        ran = true;
        opened = OpenKVConnection(cs);
    }
    if (Contains(cs, "NI, RS232")) {
        ran = true;
        opened = false;
        int baud = 0, dataBits = 0, port = 0;
        char parity = 0;
        float stopBits = 0;
        // All five fields must be present. For example, "NI, RS232, 9600, N, 8, 1, 3" gives 9600
        // baud, parity N, 8 data bits, 1 stop bit and port 3.
        if (std::sscanf(cs.c_str() + cs.find("NI, RS232"), "NI, RS232, %d, %c, %d, %f, %d", &baud, &parity,
                        &dataBits, &stopBits, &port) != 5) {
            WriteLogFile("Error", "unitscout: Error Setting RS232 Infromation from " + cs);
            return false;
        }
        NI_RS232.BaudRate = baud;
        NI_RS232.ComPort = port;
        NI_RS232.DataBits = dataBits;
        // Stop bits 1, 1.5 and 2 map to codes 0, 1 and 2; any other value stays 0.
        NI_RS232.StopBits = 0;
        if (stopBits == 1.0f) NI_RS232.StopBits = 0;
        if (stopBits == 1.5f) NI_RS232.StopBits = 1;
        if (stopBits == 2.0f) NI_RS232.StopBits = 2;
        switch (parity) {
        case 'N': NI_RS232.Parity = 0; break;
        case 'O': NI_RS232.Parity = 3; break;
        case 'E': NI_RS232.Parity = 1; break;
        case 'S': NI_RS232.Parity = 4; break;
        case 'M': NI_RS232.Parity = 2; break;
        default: break;  // another letter keeps the parity in force
        }
        NI_RS232.EOSChar.assign(1, '\r');
        NI_RS232.FlowControl = 0;
        NI_RS232.ExceptionOnError = false;
        NI_RS232.TimeoutValue = TesselSearch.Checked ? 700 : 300;
        SerialError = false;
        NI_RS232.Configure();
        // The input buffer is cleared only when Configure raised no SerialError. The same flag
        // then decides whether the open succeeded.
        if (!SerialError) NI_RS232.ClearInputBuffer();
        ProcessMessages();
        opened = !SerialError;
    }
    if (Contains(cs, "NI, GPIB")) {
        ran = true;
        opened = false;
        int address = 0;
        if (std::sscanf(cs.c_str() + cs.find("NI, GPIB"), "NI, GPIB,%d", &address) != 1) {
            WriteLogFile("Error", "unitscout: Error parsing GPIB Address from " + cs);
            return false;
        }
        // Only primary addresses 0 through 30 are accepted.
        if (address < 0 || address > 30) {
            WriteLogFile("Error", "unitscout: Error parsing GPIB Address Out Of Range [0-30] @ " + std::to_string(address));
            return false;
        }
        NI_GPIB.BoardNumber = 0;
        NI_GPIB.TimeoutValue = 9;
        NI_GPIB.PrimaryAddress = address;
        NI_GPIB.SecondaryAddress = 0;
        SerialError = false;
        NI_GPIB.NotifyMask = 0;
        NI_GPIB.Configure();
        NI_GPIB.Clear();
        opened = NI_GPIB.IsOnline();
    }
    if (!ran) {
        WriteLogFile("Error", "unitscout: Could not identify connection type from " + cs);
        return false;
    }
    if (!opened) {
        // A failed open goes through CloseConnection, which resets both NI objects and any link
        // handle.
        CloseConnection();
        return false;
    }
    // The string is recorded before the blank command and the flush that follow, both of which
    // receive it.
    CurrentConnection = cs;
    SendCommand(cs, " ");
    FlushInput(cs);
    return true;
}

bool TMainScanner::OpenKVConnection(const std::string& cs) {
    if (!Contains(cs, "KV,")) return false;
    int kind = -1;
    long instance = 0;
    // The first word in kMedia order that the string holds fixes the kind. The exact format is
    // tried first because %*[^,] needs at least one character. For example, "KV, SERIALM_9600_8N1,
    // 2" gives kind 0 and instance 2.
    for (const KVMedia& m : kMedia) {
        if (!Contains(cs, m.word)) continue;
        kind = m.kind;
        // Blanks of the format match any run of blanks, also none; a media
        // word that merely begins with a known one counts as that one.
        std::string exact = "KV, ";
        exact += m.word;
        std::string longer = exact;
        exact += ", %d";
        longer += "%*[^,], %d";
        const char* s = cs.c_str() + cs.find("KV,");
        int n = 0;
        if (std::sscanf(s, exact.c_str(), &n) != 1 && std::sscanf(s, longer.c_str(), &n) != 1) return false;
        instance = n;
        break;
    }
    if (kind < 0) {
        // An unknown media word: "KV, <word> <kind>, <instance>".
        long driver = 0;
        size_t blank = std::string::npos;
        // Scans from index 4, counted from the start of the string, for a blank that comes before
        // the first comma. For example, in "KV, FOO 17, 2" the blank is at 7, the driver is 17,
        // the comma is at 10 and the instance is 2.
        for (size_t i = 4; i < cs.size(); ++i) {
            if (cs[i] == ',') break;
            if (cs[i] == ' ') {
                blank = i;
                break;
            }
        }
        if (blank != std::string::npos && blank + 1 < cs.size() &&
            std::isdigit(static_cast<unsigned char>(cs[blank + 1]))) {
            if (!leadingInt(cs.substr(blank + 1), driver)) {
                WriteLogFile("Error", "unitscout: Could not convert unknown driverid to number.");
                return false;
            }
        }
        // Driver 0 covers both no blank and no digit after the blank.
        if (driver == 0) {
            WriteLogFile("Error", "unitscout: Unsupported KV Device Driver Attempted-> " + cs);
            return false;
        }
        const size_t comma = cs.find(',', blank);
        if (comma == std::string::npos) {
            WriteLogFile("Error", "unitscout: Missing Instance Number on unknown driver type??");
            return false;
        }
        if (!leadingInt(cs.substr(comma + 1), instance)) {
            WriteLogFile("Error", "unitscout: Could not convert unknown driver type instance to number");
            return false;
        }
        WriteLogFile("Message", "unitscout: Potential Unsupported KV Device Driver Attempted-> " + cs + " at (" +
                                    std::to_string(driver) + ") linkcoreId");
        kind = static_cast<int>(driver);
    }
    LinkHandle = wiretalk::OpenEDIDevice(Lc(), kind, static_cast<int32_t>(instance));
    // Handle 0 means the device did not open.
    return LinkHandle != 0;
}

// Both NI objects are reset whatever the connection kind. A link whose closeEDI is missing or
// answers 0 is logged as a closing error.
void TMainScanner::CloseConnection() {
    NI_GPIB.Reset();
    NI_RS232.Reset();
    if (LinkHandle != 0) {
        const auto& api = Lc();
        // closeEDI answers 1 when the connection was closed.
        if (!api.closeEDI || api.closeEDI(LinkHandle) == 0)
            WriteLogFile("Error", "unitscout: Error Closing Connection: " + CurrentConnection);
    }
    LinkHandle = 0;
    CurrentConnection.clear();
}

// Closes only the link; it logs nothing and keeps CurrentConnection.
void TMainScanner::CloseLink() {
    if (LinkHandle != 0 && Lc().closeEDI) Lc().closeEDI(LinkHandle);
    LinkHandle = 0;
}

void TMainScanner::SendCommand(const std::string& cs, const std::string& command) {
    if (!IsOpen(cs)) return;
    if (Contains(cs, "KV")) {
        if (LinkHandle == 0) {
            CloseConnection();
            return;
        }
        const auto& api = Lc();
        if (!api.sendEDI) return;
        // The receive buffer is emptied just before the send, so a later read sees only this
        // command's reply.
        api.clearRcvEDIbuff(LinkHandle);
        api.sendEDI(LinkHandle, command.data(), static_cast<int32_t>(command.size()), 1);
    } else if (Contains(cs, "NI, RS232")) {
        // Serial commands get "\r\n" appended; GPIB commands are written as given, after a fresh
        // Configure.
        NI_RS232.Write(command + "\r\n");
    } else if (Contains(cs, "NI, GPIB")) {
        NI_GPIB.Configure();
        NI_GPIB.Write(command);
    }
}

// After a 50 ms pause, reads and discards data with 0.01 s waits until a read times out or 2 s
// pass.
void TMainScanner::DrainLink() {
    Wait(50);
    if (LinkHandle == 0 || CancelRequested) return;
    const auto& api = Lc();
    if (!api.rcvEDI) return;
    api.clearError(LinkHandle);
    ProcessMessages();
    api.clearRcvEDIbuff(LinkHandle);
    ProcessMessages();
    std::vector<char> buffer(kReceiveBuffer + 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMs);
    do {
        ProcessMessages();
        api.clearError(LinkHandle);
        api.rcvEDI(LinkHandle, buffer.data(), kReceiveBuffer, 1, 0.01f);
    } while (api.getTimeoutFlag(LinkHandle) == 0 && std::chrono::steady_clock::now() < end);
}

void TMainScanner::FlushInput(const std::string& cs) {
    if (!IsOpen(cs)) return;
    if (Contains(cs, "KV")) {
        if (LinkHandle != 0 && Lc().clearRcvEDIbuff) Lc().clearRcvEDIbuff(LinkHandle);
        DrainLink();
    } else if (Contains(cs, "NI, RS232")) {
        NI_RS232.ClearInputBuffer();
    }
}

double TMainScanner::ReplyTimeout() const {
    // Without a follow-up query the wait is 1.0 s. Otherwise it is 0.7 s for a multibay or Tessel
    // search and 0.3 s for anything else.
    if (!FollowUpQuery) return 1.0;
    return (MultibaySearch.Checked || TesselSearch.Checked) ? 0.7 : 0.3;
}

std::string TMainScanner::ReadReply(const std::string& cs) {
    LastReadPasses.clear();
    if (!IsOpen(cs)) return std::string();
    if (Contains(cs, "KV")) {
        const auto& api = Lc();
        if (LinkHandle == 0 || !api.rcvEDI) return std::string();
        const double timeout = ReplyTimeout();
        std::vector<char> buffer(kReceiveBuffer + 1);
        float t = 0.0f;
        // Each pass waits 0.2 × timeout longer than the one before; with 0.3 s that is 0.06, 0.12
        // and so on. A timed-out pass ends the read only once t has reached the timeout. Passes
        // that neither receive nor time out keep going, up to 50 of them.
        for (int pass = 0; pass < kMaxReadPasses; ++pass) {
            t = static_cast<float>(t + 0.2 * timeout);
            LastReadPasses.push_back(t);
            ProcessMessages();
            api.clearError(LinkHandle);
            const int32_t n = api.rcvEDI(LinkHandle, buffer.data(), kReceiveBuffer, 1, t);
            if (n >= 1) {
                // The byte count is clamped to the buffer before the reply is cleaned.
                const size_t got = static_cast<size_t>(n > kReceiveBuffer ? kReceiveBuffer : n);
                return CleanReply(std::string(buffer.data(), got));
            }
            if (n < 0) return std::string();
            if (api.getTimeoutFlag(LinkHandle) != 0 && !(timeout > t)) return std::string();
        }
        return std::string();
    }
    if (Contains(cs, "NI, RS232")) {
        // The optical instrument at 57600 baud gets 5000 ms; any other serial device gets 700 ms
        // in a Tessel search and 500 ms otherwise.
        if (KVOpticalInstrument.Checked && NI_RS232.BaudRate == 57600)
            NI_RS232.TimeoutValue = 5000;
        else
            NI_RS232.TimeoutValue = TesselSearch.Checked ? 700 : 500;
        const std::string data = NI_RS232.Read(1000);
        ProcessMessages();
        return CleanReply(data);
    }
    if (Contains(cs, "NI, GPIB")) {
        NI_GPIB.Configure();
        return NI_GPIB.Read(1000);
    }
    return std::string();
}

std::string TMainScanner::QueryDevice(const std::string& cs, const std::string& command) {
    if (!IsOpen(cs)) return std::string();
    // Input is flushed before the send, so stale bytes are not read back as this command's reply.
    FlushInput(cs);
    SendCommand(cs, command);
    return ReadReply(cs);
}

}  // namespace unitscout
