// The cycler's controller boards as the firmware updater (cyclerflash) sees
// them: up to four simulated cyclers, each served as a Tessel USB board of
// the cycler class at index 0 to 3, each with its own identification text
// or none (a board in boot mode answers no "*IDN?").
//
// The board side of an update, on top of the cycler's command table:
//   "TESTMODE 4620"            service mode (the cycler's own command)
//   "FLASHMASK <g>"            unlocks page writes with the mask guard
//   "FLASH 0"                  starts the flash loader
//   "NUKE <g1>,<g2>"           erases with the erase pair ("NUKE g1, g2" too);
//                              answers "OK"; FLASH? then stays silent for the
//                              set number of polls
//   "FLASH?"                   "FLASH READY" once erased (or a switch's answer)
//   FLASH "<name>",g1,g2,off   opens a page (the name as quoted, blanks kept);
//                              answers "OK", or "ERROR" without the guards
//   any other line             with a page open: one record, stored as received;
//                              its S-record checksum is checked
//   "RESET <letter>,<digits>"  ends the update: the board then reports the new
//                              version when every page was written cleanly
// Records and page commands get no answer other than the above.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/cycler/SimCycler.h"
#include "sim/cycler/SimCyclerPorts.h"

namespace kvsim {

// The version a board reports after a clean update.
constexpr const char* kSimFlashNewVersion = "3.3G";

struct SimFlashBoardOptions {
    // The "*IDN?" answer ("maker,model,serial,version"); none: boot mode.
    std::optional<std::string> identification;
    int silentPolls = 0;       // FLASH? polls after NUKE that get no answer
    bool neverAnswer = false;  // FLASH? never answered
    bool fiveByteAnswer = false;  // FLASH? answered "ERROR" (five bytes)
    int rejectRecord = 0;      // record number of every page (from 1) taken as rejected
};

// One page as the board received it.
struct SimFlashPage {
    std::string command;               // the FLASH command's arguments as received
    std::string name;                  // the quoted page name
    int offset = -1;
    std::vector<std::string> records;  // as received
    int badChecksums = 0;
    int rejected = 0;
};

// A checksum test of one S-record ("S<type><count><address><data><sum>",
// hex digits): true when the count matches and the sum is right.
bool simSRecordValid(const std::string& record);

// The lines of the update as all boards received them, in arrival order:
// (board index, line). Filled by the boards of one SimFlashBoards.
class SimFlashLog {
public:
    void add(int board, const std::string& line);
    std::vector<std::pair<int, std::string>> lines();

private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

class SimFlashBoard {
public:
    SimFlashBoard(SimCycler& cycler, SimFlashBoardOptions options, SimFlashLog* log = nullptr, int index = 0);
    SimFlashBoard(const SimFlashBoard&) = delete;
    SimFlashBoard& operator=(const SimFlashBoard&) = delete;

    std::vector<SimFlashPage> pages();
    std::string version();
    std::string resetWith();  // the RESET arguments received; empty before
    int polls();              // FLASH? queries received
    bool unlocked();
    bool erased();

private:
    std::optional<std::string> idn();
    std::optional<std::string> flash(const std::string& args);
    std::optional<std::string> flashQuery();
    std::optional<std::string> record(const std::string& line);
    std::optional<std::string> reset(const std::string& args);

    void log(const std::string& line);

    SimCycler& cycler_;
    SimFlashBoardOptions options_;
    SimFlashLog* log_;
    int index_;
    bool testMode_ = false;
    std::mutex mutex_;
    std::string identification_;
    bool active_ = false, unlocked_ = false, erased_ = false;
    int pollsLeft_ = 0;
    int polls_ = 0;
    bool pageOpen_ = false;
    std::vector<SimFlashPage> pages_;
    std::string resetWith_;
};

class SimFlashBoards {
public:
    SimFlashBoards() = default;
    ~SimFlashBoards();
    // Adds the next board (index 0, 1, ...), served at `path` and registered
    // under the Tessel class. False when it cannot be served or when four
    // boards are there already.
    bool add(const std::string& path, SimFlashBoardOptions options, double speed = 0.0);
    int count() const { return static_cast<int>(boards_.size()); }
    SimCycler& cycler(int index) { return *boards_[index]->cycler; }
    SimFlashBoard& board(int index) { return *boards_[index]->board; }
    // The lines board `index` received, in order.
    std::vector<std::string> transcript(int index) { return cycler(index).receivedLines(); }
    // The board goes away: its device stops answering opens and transfers.
    void vanish(int index);
    // Every line of the update across the boards, in arrival order.
    std::vector<std::pair<int, std::string>> log() { return log_.lines(); }

private:
    struct Entry {
        std::unique_ptr<SimCycler> cycler;
        std::unique_ptr<SimFlashBoard> board;
        std::unique_ptr<SimCyclerUsb> usb;
    };
    SimFlashLog log_;
    std::vector<std::unique_ptr<Entry>> boards_;
};

}  // namespace kvsim
