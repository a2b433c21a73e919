// The simulated thermal cycler: the cycler's line protocol from the outside,
// with ramping block, sample and lid temperatures, stored programs that run
// with holds and loops, the service mode, the keypad, the lid type, a small
// serial EEPROM, the lid check and the flash loader.
//
// Line rules: a line ends in CR LF or LF; leading and trailing blanks are
// ignored, and so is the case of keywords and program names; an empty or
// blank line gets no answer. Items joined with ';' run in order and the
// answers of the queries among them come back as one line joined with ';'.
// Commands answer nothing unless the protocol reads a reply for them
// ("ERASE", "HOTLID", "BURN", "lidtype", flash pages and records, "reset");
// an unknown query answers "ERROR", an unknown command nothing.
//
// The core is transport-free: handleLine() takes one line and gives its
// answer. Sessions (one per connection of a port, SimCyclerPorts.h) cut the
// byte stream into lines and send the answers back, late when a fault says
// so. Keywords are looked up in a command table that later features extend
// with registerCommand(); handlers run under the simulator's lock and may use
// state() freely.
//
// Time: simulated seconds run at `speed` times real time, advanced by a
// ticker thread and before every line. A test may take the clock by hand
// (setManualClock, advance) to step through a program exactly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/cycler/SimProgram.h"

namespace kvsim {

struct SimCyclerOptions {
    std::string vendor = "KV";
    std::string model = "510";         // the identification's text after "HXC-" ("1460": the Orbel model)
    int serial = 4711;
    std::string version = "1.2";       // answer to "software?"
    std::string orbelSerial = "ORB00042";
    std::string identification;        // non-empty: the "*idn?" answer as given
    double speed = 1.0;                // simulated seconds per real second
    std::string bench;                 // bench name; empty: no bench state file
    int minVolume = 10;                // "MINVOL?", "MAXVOL?"
    int maxVolume = 100;
    // What an instrument enumerator asks of a cycler.
    int units = 0;                     // units "UNIT1".."UNITn" select (0: the commands are not known;
                                       // "UNITk" beyond n answers "ERROR" and selects nothing)
    int bays = 0;                      // bays "BLOCK k,A" selects, "BLOCK?" answers "k,A" (0: not known)
    std::optional<bool> orbelFitted;   // set: "ASN?"/"ORBELSN?" give orbelSerial when true, else
                                       // "*ERROR: NO EEPROM"; "ORBELID?" gives orbelId, or "N/A"
    std::string orbelId = "Rev2 Orbel Type";
    std::string baseSerial;            // "BASESN?"; empty: "*ERROR"
    bool softwareAlways = false;       // "software?" answered outside the service mode too
    // A cycler of one block: "BLOCK?" answers this letter where no bays are
    // set ("A" for the field test's cycler; empty: "ERROR").
    std::string blockLetter;
};

// Fault switches. Keywords are upper case: the first keyword of a line
// ("BLOCKTEMP?" for the combined status query, "ERRORS?", "ERASE", ...).
struct SimCyclerFaults {
    std::set<int> errors;                     // asserted error codes
    std::optional<std::string> errorsReply;   // "Errors?" answered with this text as given
    std::map<std::string, int> silent;        // keyword -> lines left without answer (-1: all)
    int lateMs = 0;                           // answers held back this long (real time) ...
    int lateCount = 0;                        // ... for this many answers (-1: all)
    bool nineFieldsIdle = false;              // an idle "step?" answers "HOLD 0"
    std::string lidTypeReply = "SUCCESS";     // answer to "lidtype N"
    int flashErrorRecord = 0;                 // record number of a page (from 1) answered "ERROR"
    bool noEeprom = false;                    // no serial EEPROM fitted
    std::optional<std::string> acsReply;      // "ACS?" answered with this text as given
    std::optional<std::string> listingReply;  // "PROGRAM?" of a stored program answered with this text
    std::optional<std::string> blockReply;    // "BLOCK?" answered with this text as given
    bool answerEmpty = false;                 // an empty line is answered (with an empty line)
    std::string extraLine;                    // this line goes out in the same write before every answer
};

// A snapshot of what the cycler is doing.
struct SimCyclerStatus {
    double block = 25.0, sample = 25.0, lid = 25.0;
    int line = 0;        // running program line from 1, 0 when idle
    int pass = 0;        // "cnumber?": pass of the innermost loop around the line (1 outside loops)
    int passes = 0;      // "cycles?": passes of that loop in all, its GOTO count + 1 (1 outside loops)
    int cyclesDone = 0;  // thermal cycles completed: passes taken of the first loop no other encloses
    double programTime = 0.0, stepTime = 0.0;
    bool running = false, paused = false, serviceMode = false, keypadOn = true, flashMode = false;
    int lidType = 0;
    std::string stepText;
    std::string version;
};

class SimCycler;

// One connection: bytes in, answers out through the sink.
class SimSession {
public:
    using Sink = std::function<void(const std::string& bytes)>;
    void feed(const char* data, size_t length);
    void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }

private:
    friend class SimCycler;
    SimSession(SimCycler* cycler, Sink sink) : cycler_(cycler), sink_(std::move(sink)) {}
    SimCycler* cycler_;
    Sink sink_;
    std::string pending_;
    std::weak_ptr<SimSession> self_;
};

class SimCycler {
public:
    static constexpr double kAmbient = 25.0;
    static constexpr double kBlockRate = 3.0;   // degrees C per second unless RATE says
    static constexpr double kLidRate = 1.0;
    static constexpr double kSampleLag = 2.0;   // seconds, first order
    static constexpr size_t kMaxLine = 4096;    // a longer line is dropped
    static constexpr size_t kMaxReceived = 100000;  // lines kept for receivedLines()

    // The state the handlers work on (under the lock).
    struct State {
        double simTime = 0.0;
        double block = kAmbient, sample = kAmbient, lid = kAmbient;
        double idleTarget = kAmbient;
        // An incubation outside a run (INCUBATE, INCUBATEHOT): its time,
        // and its time at the temperature, report as program and step time.
        bool incubating = false;
        double incubateTime = 0.0;
        double incubateStepTime = 0.0;
        bool lidOn = false;
        double lidSetpoint = 105.0;
        bool serviceMode = false;
        bool keypadOn = true;
        int lidType = 0;
        std::string version;
        std::vector<int> eeprom;          // kSerialEepromSize bytes
        std::vector<int> lidLoaded;       // the six lid parameters in force
        std::map<std::string, SimProgram> programs;  // burned, by upper-case name
        std::optional<SimProgram> editing;           // between PROGRAM and END
        std::optional<SimProgram> written;           // after END, before BURN
        SimRun run;
        SimFlashLoader flash;
    };

    using Handler = std::function<std::optional<std::string>(const std::string& args)>;

    explicit SimCycler(SimCyclerOptions options = SimCyclerOptions());
    ~SimCycler();
    SimCycler(const SimCycler&) = delete;
    SimCycler& operator=(const SimCycler&) = delete;

    const SimCyclerOptions& options() const { return options_; }
    int modelCode() const;  // the three characters after "HXC-" as a number

    // One line without its terminator: its answer without terminator, or none.
    std::optional<std::string> handleLine(const std::string& line);
    // A connection; answers go to the sink (from the caller's thread, or
    // from the ticker when they are late).
    std::shared_ptr<SimSession> openSession(SimSession::Sink sink);

    // Adds or replaces the handler of a keyword (upper case, with its '?'
    // for queries). Handlers run under the lock.
    void registerCommand(const std::string& keyword, Handler handler);
    // The handler of every item whose keyword has no handler of its own; it
    // gets the whole item (trimmed). Runs under the lock like the others.
    void setFallback(Handler handler);
    State& state() { return state_; }  // for handlers only

    // Faults.
    SimCyclerFaults faults();
    void setFaults(const SimCyclerFaults& faults);
    void editFaults(const std::function<void(SimCyclerFaults&)>& edit);
    // Applies a control text: the faults are reset first, then each line
    // sets one switch ('#' starts a comment):
    //   errors 3 22            asserted error codes
    //   errors-reply 3:0:22    "Errors?" answered as given
    //   silent STATUS 5        keyword ("STATUS": the status query) and count (none: always)
    //   late 800 2             answers held back 800 ms, the next 2 (none: all)
    //   nine-fields 1          an idle "step?" answers
    //   lidtype-reply FAILURE  the answer to "lidtype N"
    //   flash-error 7          record 7 of a page answers "ERROR"
    //   no-eeprom 1            no serial EEPROM
    //   acs-reply 0,0          "ACS?" answered as given
    //   listing-reply TEMP 1;END;  a stored program's listing ("PROGRAM?") answered as given
    //   eeprom 64 45           an EEPROM byte (address, value)
    //   block-reply B          "BLOCK?" answered as given
    //   answer-empty 1         an empty line is answered
    //   extra-line OK          a line sent before every answer, in the same write
    // False with a message for the first line that does not read (nothing
    // is applied then).
    bool applyControl(const std::string& text, std::string* error = nullptr);
    void setEeprom(int address, int value);

    // Clock.
    void setManualClock(bool manual);
    void advance(double simSeconds);  // manual clock only
    double simTime();

    // What happened and what is.
    std::vector<std::string> receivedLines();
    void clearReceivedLines();
    SimCyclerStatus status();
    // Waits (real time) until the predicate holds on a status snapshot.
    bool waitUntil(const std::function<bool(const SimCyclerStatus&)>& predicate, int limitMs = 20000);

private:
    friend class SimSession;
    struct Delivery {
        std::chrono::steady_clock::time_point due;
        std::weak_ptr<SimSession> session;
        std::string bytes;
    };

    void installCommands();
    std::optional<std::string> handleLocked(const std::string& line);
    std::optional<std::string> dispatchItem(const std::string& item);
    void deliver(const std::shared_ptr<SimSession>& session, const std::string& answer);
    void tick();
    void catchUpLocked();
    void advanceLocked(double seconds);
    double timeToEvent() const;
    void moveThermal(double seconds);
    void enterLine(int index);
    void leaveLine();
    int innermostLoop(int index) const;
    void finishRun();
    void startIncubation();
    std::string statusItem(const std::string& keyword);
    SimCyclerStatus statusLocked() const;
    void saveBenchLocked(bool force);
    bool silenced(const std::string& keyword);
    std::optional<std::string> flashLine(const std::string& line);

    SimCyclerOptions options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_;
    SimCyclerFaults faults_;
    std::map<std::string, Handler> commands_;
    Handler fallback_;
    std::vector<std::string> received_;
    std::vector<Delivery> deliveries_;
    bool manualClock_ = false;
    int unit_ = 1;   // the unit "UNITk" selected
    int block_ = 1;  // the bay "BLOCK k,A" selected
    std::chrono::steady_clock::time_point lastReal_;
    std::chrono::steady_clock::time_point lastBenchSave_{};
    std::string lastBenchText_;
    bool stop_ = false;
    std::thread ticker_;
};

}  // namespace kvsim
