/*
 * Simulates the board side of a cycler firmware update on top of a SimCycler's command table. Each
 * SimFlashBoard registers handlers for identification, service mode, unlock, erase, page open,
 * status poll and reset. Lines handed to the cycler's fallback become S-records of the open page.
 * All handlers share one mutex-guarded state of flags, pages and identification. An update is
 * clean only when the loader was started, unlocked and erased and every page's records passed;
 * RESET then rewrites the version. SimFlashBoards owns up to four cycler, board and USB triples,
 * which all log into one shared SimFlashLog.
 */
#include "sim/cycler/SimFlashBoards.h"

#include <cctype>

#include "DAQDevices/instrument/DeviceConstants.h"

namespace kvsim {

namespace {

// Strips spaces and tabs only; an all-blank string gives an empty one.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The decimal numbers of a comma list (blanks around them allowed); false
// when an item is not a number.
bool numbers(const std::string& text, std::vector<long>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Empty items fail, so "" and "1,,2" are rejected. Allowing at most nine digits keeps
        // std::stol in range. Example: " 12 , 7" gives {12, 7}.
        if (item.empty() || item.size() > 9) return false;
        for (char c : item)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        out.push_back(std::stol(item));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Returns -1 for a non-hex character, which the caller treats as invalid.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool simSRecordValid(const std::string& record) {
    if (record.size() < 4 || (record[0] != 'S' && record[0] != 's')) return false;
    std::vector<int> bytes;
    // Every character after the type digit must pair into a hex byte; an odd number of them fails.
    for (size_t i = 2; i + 1 < record.size() + 1; i += 2) {
        if (i + 1 >= record.size()) return false;
        int h = hexValue(record[i]), l = hexValue(record[i + 1]);
        if (h < 0 || l < 0) return false;
        bytes.push_back(h * 16 + l);
    }
    // The first byte counts the bytes after it, and the last byte must be the ones' complement of
    // the low byte of the sum of all bytes before it. Example: "S1030000FC" gives 03 00 00 FC; the
    // count 3 matches, the sum is 3, and ~3 & 0xFF = 0xFC, so the record is valid.
    if (bytes.empty() || bytes[0] != static_cast<int>(bytes.size()) - 1) return false;
    int sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    return ((~sum) & 0xFF) == bytes.back();
}

void SimFlashLog::add(int board, const std::string& line) {
    // The mutex serialises adds from all boards sharing this log; lines() returns a copy under the
    // same lock.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(board, line);
}

std::vector<std::pair<int, std::string>> SimFlashLog::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void SimFlashBoard::log(const std::string& line) {
    // Logging is skipped when no shared log was given.
    if (log_) log_->add(index_, line);
}

SimFlashBoard::SimFlashBoard(SimCycler& cycler, SimFlashBoardOptions options, SimFlashLog* sharedLog, int index)
    : cycler_(cycler), options_(std::move(options)), log_(sharedLog), index_(index) {
    // An absent identification becomes empty, and idn() answers an empty one with silence (boot
    // mode).
    identification_ = options_.identification.value_or(std::string());
    // Every handler captures this, so the board must outlive the cycler's use of the handlers.
    // Each handler logs its command with trimmed arguments before acting.
    cycler_.registerCommand("*IDN?", [this](const std::string&) {
        this->log("*IDN?");
        return idn();
    });
    cycler_.registerCommand("TESTMODE", [this](const std::string& a) -> std::optional<std::string> {
        this->log("TESTMODE " + trimmed(a));
        std::lock_guard<std::mutex> lock(mutex_);
        // Values other than the two service-mode constants leave testMode_ unchanged; no answer is
        // sent either way.
        if (trimmed(a) == std::to_string(kvdev::kServiceModeOn)) testMode_ = true;
        if (trimmed(a) == std::to_string(kvdev::kServiceModeOff)) testMode_ = false;
        return std::nullopt;
    });
    cycler_.registerCommand("FLASH", [this](const std::string& a) {
        this->log("FLASH " + trimmed(a));
        return flash(a);
    });
    cycler_.registerCommand("FLASH?", [this](const std::string&) {
        this->log("FLASH?");
        return flashQuery();
    });
    cycler_.registerCommand("FLASHMASK", [this](const std::string& a) -> std::optional<std::string> {
        this->log("FLASHMASK " + trimmed(a));
        std::vector<long> n;
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a single number equal to the mask guard unlocks; anything else leaves the state as
        // it was and never relocks.
        if (numbers(a, n) && n.size() == 1 && n[0] == kvdev::kFlashMaskGuard) unlocked_ = true;
        return std::nullopt;
    });
    cycler_.registerCommand("NUKE", [this](const std::string& a) -> std::optional<std::string> {
        this->log("NUKE " + trimmed(a));
        std::vector<long> n;
        std::lock_guard<std::mutex> lock(mutex_);
        // Erasing needs FLASH 0 first (active_) and exactly the erase pair. It arms the
        // silent-poll countdown that flashQuery() consumes.
        if (active_ && numbers(a, n) && n.size() == 2 && n[0] == kvdev::kFlashEraseFirst &&
            n[1] == kvdev::kFlashEraseSecond) {
            erased_ = true;
            pollsLeft_ = options_.silentPolls;
            return std::string("OK");
        }
        return std::string("ERROR");
    });
    cycler_.registerCommand("RESET", [this](const std::string& a) {
        this->log("RESET " + trimmed(a));
        return reset(a);
    });
    cycler_.setFallback([this](const std::string& line) {
        this->log(line);
        return record(line);
    });
}

std::optional<std::string> SimFlashBoard::idn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (identification_.empty()) return std::nullopt;
    return identification_;
}

std::optional<std::string> SimFlashBoard::flash(const std::string& rawArgs) {
    std::string args = trimmed(rawArgs);
    std::lock_guard<std::mutex> lock(mutex_);
    // Any FLASH closes the current page first, so records that follow a failed FLASH are not
    // appended to an earlier page.
    pageOpen_ = false;
    if (args == "0") {
        active_ = true;
        return std::nullopt;
    }
    SimFlashPage page;
    page.command = args;
    // "<name>",g1,g2,offset
    std::vector<long> n;
    // Parses "<name>",g1,g2,off: the name runs to the next quote, which must be followed by a
    // comma and exactly three numbers. Example: "boot",g1,g2,256 gives the name boot and offset
    // 256.
    size_t close = args.size() > 1 && args[0] == '"' ? args.find('"', 1) : std::string::npos;
    if (close == std::string::npos || close + 1 >= args.size() || args[close + 1] != ',' ||
        !numbers(args.substr(close + 2), n) || n.size() != 3)
        return std::string("ERROR");
    page.name = args.substr(1, close - 1);
    page.offset = static_cast<int>(n[2]);
    // A well-formed page is still refused unless the loader is started, erased and unlocked and
    // the first two numbers are the erase pair.
    if (!active_ || !erased_ || !unlocked_ || n[0] != kvdev::kFlashEraseFirst || n[1] != kvdev::kFlashEraseSecond)
        return std::string("ERROR");
    pages_.push_back(page);
    pageOpen_ = true;
    return std::string("OK");
}

std::optional<std::string> SimFlashBoard::flashQuery() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every query is counted, including those left unanswered.
    ++polls_;
    if (options_.neverAnswer) return std::nullopt;
    // Example: with silentPolls 2, the first two polls after NUKE get no answer and the third
    // reports FLASH READY.
    if (pollsLeft_ > 0) {
        --pollsLeft_;
        return std::nullopt;
    }
    if (options_.fiveByteAnswer) return std::string("ERROR");
    // Without FLASH 0 the loader is idle; once started but not yet erased it reports locked.
    if (!active_) return std::string("FLASH IDLE");
    return std::string(erased_ ? "FLASH READY" : "FLASH LOCKED");
}

std::optional<std::string> SimFlashBoard::record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines that arrive with no open page are ignored and get no answer.
    if (!pageOpen_ || pages_.empty()) return std::nullopt;
    SimFlashPage& p = pages_.back();
    p.records.push_back(line);
    if (!simSRecordValid(line)) ++p.badChecksums;
    // rejectRecord counts from 1 within each page: with 3, the third record of every page is
    // marked rejected.
    if (options_.rejectRecord > 0 && static_cast<int>(p.records.size()) == options_.rejectRecord) ++p.rejected;
    return std::nullopt;
}

std::optional<std::string> SimFlashBoard::reset(const std::string& rawArgs) {
    std::string args = trimmed(rawArgs);
    std::lock_guard<std::mutex> lock(mutex_);
    // The arguments are stored even when malformed, so resetWith() can report them.
    resetWith_ = args;
    size_t comma = args.find(',');
    // Requires a letter followed by a comma at index 1. An empty string fails before args[0] is
    // read, because find then returns npos.
    if (comma != 1 || !std::isalpha(static_cast<unsigned char>(args[0]))) return std::string("ERROR");
    // The comma is dropped: "B,777" gives the serial B777.
    const std::string serial = args.substr(0, 1) + args.substr(2);
    // Clean needs the whole sequence and at least one page, with no bad checksum or rejected
    // record in any page.
    bool clean = active_ && erased_ && unlocked_ && !pages_.empty();
    for (const SimFlashPage& p : pages_)
        if (p.badChecksums > 0 || p.rejected > 0) clean = false;
    if (clean) {
        // maker,model,serial,version: the version becomes the new one.
        std::string maker = "KV Research", model = "HXC-BVN";
        if (!identification_.empty()) {
            // Maker and model come from the first two fields of the old identification when it has
            // at least two commas; otherwise the defaults stay. Example: "M,X,S1,3.2A" with serial
            // B777 becomes "M,X,B777," followed by the new version.
            size_t c1 = identification_.find(',');
            size_t c2 = c1 == std::string::npos ? c1 : identification_.find(',', c1 + 1);
            if (c2 != std::string::npos) {
                maker = identification_.substr(0, c1);
                model = identification_.substr(c1 + 1, c2 - c1 - 1);
            }
        }
        identification_ = maker + "," + model + "," + serial + "," + kSimFlashNewVersion;
    }
    // Every reset, clean or not, returns the flags to their initial state; pages and
    // identification are kept.
    active_ = erased_ = unlocked_ = pageOpen_ = false;
    return std::string("RESETTING");
}

std::vector<SimFlashPage> SimFlashBoard::pages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_;
}

std::string SimFlashBoard::version() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns the field after the last comma, which is empty in boot mode or when there is no
    // comma.
    size_t c = identification_.rfind(',');
    return c == std::string::npos ? std::string() : identification_.substr(c + 1);
}

std::string SimFlashBoard::resetWith() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resetWith_;
}

int SimFlashBoard::polls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_;
}

bool SimFlashBoard::unlocked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unlocked_;
}

bool SimFlashBoard::erased() {
    std::lock_guard<std::mutex> lock(mutex_);
    return erased_;
}

SimFlashBoards::~SimFlashBoards() {
    // Stops every board's USB service before any entry is destroyed.
    for (auto& e : boards_)
        if (e->usb) e->usb->stop();
}

bool SimFlashBoards::add(const std::string& path, SimFlashBoardOptions options, double speed) {
    // At most four boards are allowed; the new board's index is the current count.
    if (boards_.size() >= 4) return false;
    auto e = std::make_unique<Entry>();
    SimCyclerOptions o;
    o.speed = speed;
    e->cycler = std::make_unique<SimCycler>(o);
    e->board = std::make_unique<SimFlashBoard>(*e->cycler, std::move(options), &log_, static_cast<int>(boards_.size()));
    e->usb = std::make_unique<SimCyclerUsb>(*e->cycler);
    // When serving fails the entry is dropped, so its index is not used up and the next add reuses
    // it.
    if (e->usb->start(path) != 0) return false;
    boards_.push_back(std::move(e));
    return true;
}

// Only the USB service stops; the entry stays, so its board, cycler and transcript remain
// reachable. index must be below count().
void SimFlashBoards::vanish(int index) { boards_[index]->usb->stop(); }

}  // namespace kvsim
