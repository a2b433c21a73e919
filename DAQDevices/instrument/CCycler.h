// The thermal cycler link of the instrument server: identification of the
// connected cycler, its error bookkeeping, the maps from cycler program lines
// to protocol steps, and every protocol exchange, built on one transport
// operation (send) that a link class supplies (CCyclerEDI: serial port or
// USB board; the pass-through link over the network detector).
//
// Logging goes to the logger client (diagnostics, error reports, events)
// unless a sink is set; waits go through a sleeper that tests may scale.
// One thread uses a link.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class HXCStat;
class CProtocol;

class CCycler {
public:
    // The command-log callback: device, command and response texts.
    using CommandLogFn = int (*)(const char* device, const char* command, const char* response);
    // Log levels of the sink, as the logger client numbers them.
    static constexpr int kLogDiag = 2;
    static constexpr int kLogError = 3;
    static constexpr int kLogEvent = 4;
    using LogSink = std::function<void(int level, const std::string& text)>;
    using Sleeper = std::function<void(double seconds)>;

    static constexpr int kReplySize = 4096;      // reply buffer, terminator included
    static constexpr size_t kIdnSize = 63;       // identification
    static constexpr size_t kShortTextSize = 31; // Orbel serial, software version
    static constexpr size_t kStepTextSize = 255;
    static constexpr int kCommLossError = 28;    // the server's own communication-loss code

    CCycler();
    virtual ~CCycler();
    CCycler(const CCycler&) = delete;
    CCycler& operator=(const CCycler&) = delete;

    // Supplied by the link class. connect: 0 = connected; close: true when
    // an open link was closed; send: 0 = done, non-zero = failed (link
    // failure, time-out or no connection), the reply left in reply().
    virtual int connect(const void* connection) = 0;
    virtual bool close() = 0;
    virtual int send(const char* command, bool expectReply, double timeoutSeconds) = 0;

    // Connects (with a connection object), cancels anything running,
    // identifies the cycler and switches its keypad off. 0 = ready; 1 after
    // a failed exchange; -1 for an identification without ",HXC-" (or a
    // failed connect with connectOnly).
    int open(const void* connection, bool connectOnly);
    // One combined status query, then CheckErrors. 0 or -1.
    int getStatus(HXCStat& stat, std::string* stepText = nullptr, std::set<int>* errors = nullptr);
    // The error query and its bookkeeping. 0 or -1.
    int CheckErrors(std::set<int>* errors = nullptr);
    // Sets the process-wide forced error (0..20, 22..28); false refuses.
    static bool forceError(int code);
    static int forcedError();
    void enKeyPad(bool on);
    bool isnewhxcqen() const;
    // True for a "TEMP t, 0" or "GRAD l, h, 0" step text (hold forever).
    static bool isInfiniteHold(const char* stepText);

    // The error text of a code for the connected model (filled at open);
    // null when the table has none.
    const char* errorText(int code) const;
    // Codes that stop a run, by model.
    std::vector<int> criticalCodes() const;
    bool isOrbelModel() const;

    const std::string& identification() const { return hxcidn_; }
    const std::string& orbelSerial() const { return orbelsn_; }
    const std::string& softwareVersion() const { return hxcswver_; }
    int model() const { return hxcmodel_; }
    int serialNumber() const { return hxcsernum_; }
    const std::set<int>& assertedErrors() const { return asserted_; }
    const char* reply() const { return reply_; }

    void setLogCallback(CommandLogFn callback) { logCallback_ = callback; }
    void setLogSink(LogSink sink) { sink_ = std::move(sink); }
    void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void pause(double seconds);

    // Writes the protocol as the program "LMRUN", checks the stored listing
    // and starts it; true when all of it succeeded. Fills the maps below.
    bool uploadProtocl(const CProtocol& protocol);
    // True when the cycler's stored program matches the protocol.
    bool compareProtocol(const CProtocol& protocol, const char* name);
    // Loads the firmware set of the folder ("CONFIG" and one record file per
    // flash page) and resets the cycler when the set asks for it: 0 done,
    // -1 after a CONFIG or file error or an error answer of the cycler, 1
    // after a failed command.
    int updateFirmware(const char* folder);

    // Plate-read map entry of a program line (from 1).
    bool isPR(int line);
    // Where a skip from the line continues: the line itself without a map,
    // 0 for line 0 or a line past the program, -1 past the program's end.
    int getSkipMap(int line);

    // Maps from program lines (from 1) to the protocol, filled by the upload.
    std::vector<int> stepMap;
    std::vector<uint8_t> readMap;
    std::vector<int> skipMap;
    int programLineCount = 0;
    int protocolStepCount = 0;

protected:
    int logCommand(const char* device, const char* command, const char* response);
    void fillErrorTexts();

    char reply_[kReplySize] = {};
    std::string hxcidn_;
    std::string orbelsn_;
    std::string hxcswver_;
    int hxcmodel_ = 0;
    int hxcsernum_ = 0;
    std::map<int, std::string> errorTexts_;
    std::set<int> asserted_;
    CommandLogFn logCallback_ = nullptr;
    LogSink sink_;
    Sleeper sleeper_;
};
