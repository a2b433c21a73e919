// SIM-2: the simulated controller board of the scan detectors, in either
// personality (0x4200, the Petilux board; 0x4400, the Vireo4 board). This is
// the board's logic, apart from any transport: a command text goes in, the
// reply comes out as the board sends it:
//
//   <data line> CR LF ...          only where the command has data; no echo
//   "***:" / "*ER:" / "*EC:" XXXX CR LF
//                                  success / hardware error / bad parameters,
//                                  with the result code in four hex digits
//
// "ec" is answered with an empty line (CR LF) before its end line.
//
// Commands are looked up in a table by their leading letters (longest
// prefix first), so further commands can be added or replaced with
// setCommand without touching the board (block-store pages, queries of a
// unit-scout tool, flash packets ...).
//
// Scans ("ds") read the plate model and, when a bench is named, the bench
// state the simulated cycler writes; "ls" lists the wells of the last scan.
// Replies can be delayed (time-scaled "ds", slow replies) and faulted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/scanboard/PlateModel.h"

namespace kvsim {

// What a command answers.
struct BoardReply {
    enum Kind { Ok, HardwareError, BadParameters };
    std::vector<std::string> lines;  // data lines, without their CR LF
    uint32_t code = 0;               // 0: the board's OK code
    Kind kind = Ok;
    bool leadingBlank = false;       // an empty line before the end line ("ec")
    int delayMs = 0;                 // time the board takes before it answers
};

// Fault switches. Each applies until cleared.
struct BoardFaults {
    std::map<std::string, uint32_t> codes;  // command (exact text or prefix) -> code answered
    uint32_t initCode = 0;                  // "in" answers 0x4453 or 0x445E ...
    bool lidOpen = false;                   // "li" answers Open; "ds" fails
    std::string lidOpensAt;                 // command at whose arrival the lid opens (once)
    std::map<std::string, int> noStar;      // command -> end line without its '*'
    std::map<std::string, int> badColon;    // command -> ':' misplaced in the end line
    std::map<std::string, int> slowMs;      // command -> extra delay before the reply
    std::map<std::string, int> silent;      // command -> no reply at all
    std::vector<uint32_t> oldErrors;        // errors "el" lists besides those the board raised
};

class ScanBoard {
public:
    static constexpr int kBanks = 22;
    static constexpr int kBankSize = 65536;
    static constexpr int kDyeRecords = 505;

    using Handler = std::function<BoardReply(ScanBoard& board, const std::string& command)>;

    explicit ScanBoard(uint32_t personality = 0x4400);
    ~ScanBoard();

    uint32_t personality() const { return personality_; }
    uint32_t okCode() const { return personality_; }
    // The board's codes for a syntax error, a value error, "not initialised"
    // and "lid open" in its own family.
    uint32_t syntaxCode() const;
    uint32_t valueCode() const;
    uint32_t notInitCode() const;
    uint32_t lidOpenCode() const;

    // One command (without CR LF) and its reply, formatted for the wire;
    // the delay to wait before sending it. An empty text: no reply.
    std::string handle(const std::string& command, int* delayMs = nullptr);
    // The reply as a structure, before faults and formatting.
    BoardReply answer(const std::string& command);
    // Formats a reply as the board sends it.
    static std::string format(const BoardReply& reply, uint32_t okCode);

    // Adds or replaces the handler of a command prefix.
    void setCommand(const std::string& prefix, Handler handler);

    // What an instrument enumerator asks of a detector: "*IDN?" answered with
    // the vendor line "KV Research, <model>, <s# serial>, <version>", or,
    // with `ecReply`, left to the board's "*EC:" answer of an unknown
    // command; "in" gives the data line "<model>, <personality>" before its
    // end line. Replies to "s#?", "a#?" and "ve?" are the board's own.
    void setIdentity(const std::string& model, bool ecReply = false);

    // Settings of the scan.
    void setPlateModel(const PlateModel& model);
    bool loadPlateModel(const std::string& path, std::string* error = nullptr);
    void setBench(const std::string& bench) { bench_ = bench; }
    // Scale of the board's own durations: "ds" takes kScanMs, "in" 2 s, "is"
    // 4 s, "fw" 8 s and the moves "wp", "xm", "ym" 1 s, each times the scale.
    void setTimeScale(double scale) { timeScale_ = scale; }
    double timeScale() const { return timeScale_; }
    // The board is gone (rebooting) for `ms`: commands go unanswered and
    // its USB device does not open.
    void goOffline(int ms);
    bool offline() const;
    static constexpr int kScanMs = 12000;
    void setSteps(int x, int y) { stepsX_ = x; stepsY_ = y; }
    void setShuttleTemp(int hundredths) { shuttleTemp_ = hundredths; }

    // Faults: the C++ interface, and the control file's text form:
    //   code <command> <hex code>     answer that code (ER) to the command
    //   in <hex code>                 "in" answers that code
    //   lid open|closed
    //   lid opens-at <command>        the lid opens as the command arrives (once)
    //   nostar <command>              end line without '*'
    //   colon <command>               ':' misplaced in the end line
    //   slow <command> <ms>           reply delayed
    //   silent <command>              no reply
    //   olderror <hex code>           listed by "el"
    //   clear                         every fault off
    // A <command> matches the command's exact text or, ending in '*', its prefix.
    void setFaults(const BoardFaults& faults);
    BoardFaults faults();
    bool applyControlText(const std::string& text);

    // Keeps the page memory in a file: loaded now when it holds exactly the
    // 22 banks, saved whole at every commit ("pc"). False when a file of
    // another size is there.
    bool setMemoryFile(const std::string& path);

    // Raw access for tests and for handlers added from outside.
    std::vector<uint8_t>& memory() { return memory_; }
    int currentBank() const { return bank_; }
    bool initialised() const { return initialised_; }
    // Commands received so far (the last 5000).
    std::vector<std::string> commands();
    std::mutex& mutex() { return mutex_; }

private:
    void installCommands();
    BoardReply ok(std::vector<std::string> lines = {}) const;
    BoardReply error(uint32_t code, BoardReply::Kind kind = BoardReply::HardwareError) const;
    BoardReply doScan();
    BoardReply listScan() const;
    BoardReply pageCommand(const std::string& command);
    BoardReply dyeRecordGet(const std::string& command) const;
    BoardReply dyeRecordPut(const std::string& command);
    BoardReply tempCal(const std::string& command);
    static bool matches(const std::map<std::string, int>& table, const std::string& command);

    std::mutex mutex_;
    Handler plainInit_;
    uint32_t personality_;
    std::map<std::string, Handler> commands_;
    BoardFaults faults_;
    PlateModel plate_;
    std::string bench_;
    std::atomic<double> timeScale_{1.0};
    std::atomic<long long> offlineUntil_{0};  // steady clock, ms
    std::atomic<bool> initialised_{false};
    bool light_ = false;
    bool calTempOn_ = false;
    int stepsX_ = 2, stepsY_ = -1;
    int shuttleTemp_ = 3520;  // hundredths of a degree
    std::string serials_[3] = {"00012345", "PX004711", "LD000815"};  // a#, m#, s#
    std::vector<uint32_t> raised_;  // errors answered since the last "el"
    std::vector<std::string> lastScan_;
    bool scanned_ = false;
    std::vector<std::string> dyeRecords_;  // text after "mrNNNN:"
    int32_t tempCal_[16] = {};             // a0-3, b0-3, j0-3, cg00-03 (x 10000)
    std::vector<uint8_t> memory_;
    int bank_ = 0;
    std::string memoryFile_;
    std::vector<std::string> received_;
};

}  // namespace kvsim
