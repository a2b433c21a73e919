/*
 * Simulates a scan detector's controller board that answers text commands: handle takes a command
 * and returns the reply text, ending in a status line, plus a delay. Commands are dispatched by
 * the longest matching prefix in commands_, which installCommands fills and setCommand can
 * replace. Faults set through setFaults or applyControlText can force error codes, add delay,
 * silence or reshape replies, and open the lid. mutex_ guards the table, faults, logs and stores;
 * answer releases it before calling a handler, so handlers lock it themselves. Personality 0x4200
 * means a 6-column plate and 42xx codes, any other one 12 columns and 44xx codes.
 */
#include "sim/scanboard/ScanBoard.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/AtomicSave.h"
#include "sim/bench/BenchState.h"

namespace kvsim {

namespace {

// Keeps only the low 16 bits: 0x4453 and 0x14453 both print "4453".
std::string hex4(uint32_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code & 0xFFFF);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns hundredths into two decimals padded to six characters: 2500 gives "025.00".
std::string fixed2(int hundredths) {
    char text[24];
    std::snprintf(text, sizeof text, "%06.2f", hundredths / 100.0);
    return text;
}

// The whole text must be hex: "4426" gives 0x4426, while "" and "44g" fail.
bool parseHex(const std::string& text, uint32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 16));
    return end && *end == '\0';
}

}  // namespace

ScanBoard::ScanBoard(uint32_t personality)
    : personality_(personality == 0x4200 ? 0x4200u : 0x4400u), memory_(size_t(kBanks) * kBankSize, 0xFF) {
    installCommands();
}

ScanBoard::~ScanBoard() = default;

uint32_t ScanBoard::syntaxCode() const { return personality_ == 0x4200 ? 0x4201 : 0x4401; }
uint32_t ScanBoard::valueCode() const { return personality_ == 0x4200 ? 0x4202 : 0x4402; }
uint32_t ScanBoard::notInitCode() const { return personality_ == 0x4200 ? 0x4203 : 0x4403; }
uint32_t ScanBoard::lidOpenCode() const { return personality_ == 0x4200 ? 0x4206 : 0x4426; }

BoardReply ScanBoard::ok(std::vector<std::string> lines) const {
    BoardReply r;
    r.lines = std::move(lines);
    return r;
}

BoardReply ScanBoard::error(uint32_t code, BoardReply::Kind kind) const {
    BoardReply r;
    r.code = code;
    r.kind = kind;
    return r;
}

// Replaces any handler with the same prefix; the next command already uses it.
void ScanBoard::setCommand(const std::string& prefix, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_[prefix] = std::move(handler);
}

void ScanBoard::setIdentity(const std::string& model, bool ecReply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With ecReply the query is removed, and because no other prefix starts with '*' it then draws
    // the syntax error.
    if (ecReply)
        commands_.erase("*IDN?");
    else
        commands_["*IDN?"] = [model](ScanBoard& b, const std::string&) {
            std::string serial;
            {
                std::lock_guard<std::mutex> lock(b.mutex_);
                // Reads serial slot 2 ("s#" in this table) under the lock. This works because
                // answer calls handlers without holding mutex_.
                serial = b.serials_[2];
            }
            return b.ok({"KV Research, " + model + ", " + serial + ", V2.05"});
        };
    // The board's own "in", kept from the first call so identities do not
    // stack.
    if (!plainInit_) plainInit_ = commands_["in"];
    // Every call wraps the plain "in", so the model line is prepended once, e.g. the model
    // followed by ", 4400". It is prepended even when an init fault makes the reply an error.
    Handler init = plainInit_;
    commands_["in"] = [model, init](ScanBoard& b, const std::string& command) {
        BoardReply r = init(b, command);
        char personality[16];
        std::snprintf(personality, sizeof personality, "%04X", static_cast<unsigned>(b.personality()));
        r.lines.insert(r.lines.begin(), model + ", " + personality);
        return r;
    };
}

void ScanBoard::setPlateModel(const PlateModel& model) {
    std::lock_guard<std::mutex> lock(mutex_);
    plate_ = model;
}

bool ScanBoard::loadPlateModel(const std::string& path, std::string* error) {
    PlateModel model;
    if (!model.load(path, error)) return false;
    setPlateModel(model);
    return true;
}

void ScanBoard::setFaults(const BoardFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
    // Old errors go straight into the raised list and are cleared. faults() therefore never shows
    // them, and a later setFaults does not add them again.
    raised_.insert(raised_.end(), faults_.oldErrors.begin(), faults_.oldErrors.end());
    faults_.oldErrors.clear();
}

BoardFaults ScanBoard::faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

bool ScanBoard::applyControlText(const std::string& text) {
    // Starts from the current faults so the text amends them, and applies everything at once at
    // the end. An unknown or malformed line makes the result false, but the other lines still
    // apply. "code ds 4426" makes every "ds" answer 0x4426, and "clear" also drops directives from
    // earlier lines of the same text.
    BoardFaults f = faults();
    std::istringstream lines(text);
    std::string line;
    bool good = true;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word, a, b;
        if (!(in >> word) || word[0] == '#') continue;
        in >> a >> b;
        uint32_t code = 0;
        if (word == "clear") {
            f = BoardFaults();
        } else if (word == "code" && parseHex(b, code)) {
            f.codes[a] = code;
        } else if (word == "in" && parseHex(a, code)) {
            f.initCode = code;
        } else if (word == "lid" && (a == "open" || a == "closed")) {
            f.lidOpen = a == "open";
        } else if (word == "lid" && a == "opens-at" && !b.empty()) {
            f.lidOpensAt = b;
        } else if (word == "nostar" && !a.empty()) {
            f.noStar[a] = 1;
        } else if (word == "colon" && !a.empty()) {
            f.badColon[a] = 1;
        } else if (word == "slow" && !a.empty()) {
            // A delay that is not a number counts as 0 ms.
            f.slowMs[a] = std::atoi(b.c_str());
        } else if (word == "silent" && !a.empty()) {
            f.silent[a] = 1;
        } else if (word == "olderror" && parseHex(a, code)) {
            f.oldErrors.push_back(code);
        } else {
            good = false;
        }
    }
    setFaults(f);
    return good;
}

std::vector<std::string> ScanBoard::commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// A key matches exactly, or as a prefix when it ends in '*': "pa*" matches "pa0000?", and "*"
// alone matches every command.
bool ScanBoard::matches(const std::map<std::string, int>& table, const std::string& command) {
    for (const auto& [key, value] : table) {
        if (key == command) return true;
        if (!key.empty() && key.back() == '*' && command.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0)
            return true;
    }
    return false;
}

// Each line ends in CRLF, optionally followed by a blank line. The status line is "***:" for Ok,
// "*ER:" for HardwareError and "*EC:" otherwise, then four hex digits of the reply's code, or of
// okCode when that code is 0.
std::string ScanBoard::format(const BoardReply& reply, uint32_t okCode) {
    std::string out;
    for (const auto& line : reply.lines) out += line + "\r\n";
    if (reply.leadingBlank) out += "\r\n";
    const char* end = reply.kind == BoardReply::Ok ? "***:" : reply.kind == BoardReply::HardwareError ? "*ER:" : "*EC:";
    out += end;
    out += hex4(reply.code ? reply.code : okCode);
    out += "\r\n";
    return out;
}

BoardReply ScanBoard::answer(const std::string& command) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(command);
        // The log keeps the last 5000 commands and drops the oldest.
        if (received_.size() > 5000) received_.erase(received_.begin());
        // The lid trigger fires once, on the first matching command, and is then cleared. It fires
        // before the handler, so that same command already sees the lid open; a triggering "ds"
        // returns the lid-open code.
        if (!faults_.lidOpensAt.empty() && matches({{faults_.lidOpensAt, 1}}, command)) {
            faults_.lidOpen = true;
            faults_.lidOpensAt.clear();
        }
        // The longest prefix wins: "cn?" picks its own handler over "cn", and "a#?" the serial
        // handler over "a".
        size_t best = 0;
        for (const auto& [prefix, h] : commands_)
            if (prefix.size() > best && command.compare(0, prefix.size(), prefix) == 0) {
                best = prefix.size();
                handler = h;
            }
        // Injected codes are checked before the handler runs, so they override every command and
        // the handler is skipped. They go into the raised list without the 64 cap.
        for (const auto& [key, code] : faults_.codes)
            if (matches({{key, 1}}, command)) {
                raised_.push_back(code);
                return error(code);
            }
    }
    // A command with no matching prefix gets the syntax code. Errors from handlers join the raised
    // list only while it holds fewer than 64 codes.
    BoardReply r = handler ? handler(*this, command) : error(syntaxCode(), BoardReply::BadParameters);
    if (r.kind != BoardReply::Ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (raised_.size() < 64) raised_.push_back(r.code);
    }
    return r;
}

namespace {
long long steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// The deadline is an atomic value on the steady clock, so no lock is taken here.
void ScanBoard::goOffline(int ms) { offlineUntil_ = steadyMs() + ms; }

bool ScanBoard::offline() const { return steadyMs() < offlineUntil_.load(); }

std::string ScanBoard::handle(const std::string& command, int* delayMs) {
    // While offline a command is neither logged nor run, and it gets no text and no delay.
    if (offline()) {
        if (delayMs) *delayMs = 0;
        return std::string();
    }
    BoardReply r = answer(command);
    BoardFaults f = faults();
    // The reply's own delay is summed with every matching slow entry.
    int delay = r.delayMs;
    for (const auto& [key, ms] : f.slowMs)
        if (matches({{key, 1}}, command)) delay += ms;
    if (delayMs) *delayMs = delay;
    // A silent command has still run, and its delay is still reported.
    if (matches(f.silent, command)) return std::string();
    std::string text = format(r, okCode());
    // The OK status line "***:4400" plus CRLF is 10 characters, so a search back from size - 8
    // finds its third '*'. The badColon rewrite then moves the four digits at star + 2 in front of
    // a ':' and keeps the line end from star + 6.
    const size_t star = text.rfind('*', text.size() - 8);
    if (matches(f.badColon, command) && star != std::string::npos) {
        // "***:4400" becomes "***4400:"
        std::string moved = text.substr(0, star + 1);
        moved.append(text, star + 2, 4);
        moved += ':';
        moved.append(text, star + 6, std::string::npos);
        text = moved;
    }
    // Every '*' in the whole text changes, including those in data lines.
    if (matches(f.noStar, command))
        for (char& c : text)
            if (c == '*') c = '#';
    return text;
}

// ---- the scan ----

BoardReply ScanBoard::doScan() {
    // Runs with mutex_ held by the "ds" handler. An uninitialised board or an open lid returns its
    // code before any counts are taken.
    if (!initialised_) return error(notInitCode());
    if (faults_.lidOpen) return error(lidOpenCode());
    BenchState bench;
    // With no bench path set, the cycles and block of a default BenchState are used.
    if (!bench_.empty()) loadBenchState(bench_, bench);
    const int columns = personality_ == 0x4200 ? 6 : 12;
    std::vector<std::string> lines;
    unsigned sequence = 0;
    // An entry is the row letter and a two-digit column, then for each channel ":%05d %09u " with
    // the value and sequence x 50, then ".". The first entry shows 000000000 and the next
    // 000000050. The line is 3 + 4 x 17 + 1 characters, which fits in 128.
    auto entry = [&](char row, int column, const int32_t (&v)[4]) {
        char text[128];
        int n = std::snprintf(text, sizeof text, "%c%02d", row, column);
        for (int c = 0; c < 4; ++c)
            n += std::snprintf(text + n, sizeof text - size_t(n), ":%05d %09u ", static_cast<int>(v[c]), sequence * 50);
        std::snprintf(text + n, sizeof text - size_t(n), ".");
        ++sequence;
        lines.push_back(text);
    };
    // Rows a-h over 6 or 12 columns give 48 or 96 entries; the six reference entries then make 54
    // or 102 lines.
    for (int r = 0; r < 8; ++r)
        for (int c = 1; c <= columns; ++c) {
            int32_t v[4];
            for (int ch = 0; ch < 4; ++ch)
                v[ch] = static_cast<int32_t>(plate_.counts(r, c, ch, bench.cycles, bench.block));
            entry(static_cast<char>('a' + r), c, v);
        }
    // The reference block's spots: the dark spot, four reference spots and
    // the spot that reports the shuttle temperature and the steps taken.
    const int32_t dark[4] = {100, 100, 100, 100};
    const int32_t spot[4] = {30000, 31000, 32000, 33000};
    const int32_t status[4] = {shuttleTemp_, stepsX_, stepsY_, 0};
    entry('s', 0, dark);
    entry('s', 12, spot);
    entry('a', 0, spot);
    entry('i', 1, spot);
    entry('h', 13, spot);
    entry('i', 13, status);
    // The lines are kept for "ls". The reply delay is kScanMs times the time scale.
    lastScan_ = lines;
    scanned_ = true;
    BoardReply r = ok();
    r.delayMs = static_cast<int>(kScanMs * timeScale_);
    return r;
}

// Before any scan, "ls" answers only the status line.
BoardReply ScanBoard::listScan() const { return ok(scanned_ ? lastScan_ : std::vector<std::string>()); }

// ---- dye calibration records ----

BoardReply ScanBoard::dyeRecordGet(const std::string& command) const {
    // Only "mgNNNN" with exactly four digits is accepted.
    if (command.size() != 6 || !std::all_of(command.begin() + 2, command.end(), ::isdigit))
        return error(syntaxCode(), BoardReply::BadParameters);
    const int index = std::atoi(command.c_str() + 2);
    if (index >= kDyeRecords) return error(valueCode(), BoardReply::BadParameters);
    if (dyeRecords_.empty()) return error(0x445F);  // nothing ever written
    char head[16];
    std::snprintf(head, sizeof head, "mr%04d:", index);
    // A written record comes back as "mrNNNN:" plus its text, and any other index below
    // kDyeRecords gets the default record line. After "mr0005:x", "mg0005" answers "mr0005:x" and
    // "mg0002" the default.
    if (static_cast<size_t>(index) < dyeRecords_.size() && !dyeRecords_[size_t(index)].empty())
        return ok({head + dyeRecords_[size_t(index)]});
    return ok({std::string(head) + "00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _."});
}

BoardReply ScanBoard::dyeRecordPut(const std::string& command) {
    // Needs "mrNNNN:" and at least one character of text.
    if (command.size() < 8 || command[6] != ':' || !std::all_of(command.begin() + 2, command.begin() + 6, ::isdigit))
        return error(syntaxCode(), BoardReply::BadParameters);
    const int index = std::atoi(command.c_str() + 2);
    if (index >= kDyeRecords) return error(valueCode(), BoardReply::BadParameters);
    // The vector grows to index + 1. Any gaps stay empty strings, which read back as the default
    // record.
    if (dyeRecords_.size() <= static_cast<size_t>(index)) dyeRecords_.resize(size_t(index) + 1);
    dyeRecords_[size_t(index)] = command.substr(7);
    return ok();
}

// ---- temperature calibration values: a0-3, b0-3, j0-3 and the gains cg00-03 ----

BoardReply ScanBoard::tempCal(const std::string& command) {
    // tempCal_ holds a at 0-3, b at 4-7, j at 8-11 and the cg gains at 12-15. The index digit sits
    // at position 1, or at 3 for "cg0N", and must be 0-3.
    const char letter = command[0];
    const size_t digit = letter == 'c' ? 3 : 1;  // "cg0N?"
    if (command.size() <= digit || command[digit] < '0' || command[digit] > '3')
        return error(syntaxCode(), BoardReply::BadParameters);
    const int i = command[digit] - '0';
    const int base = letter == 'a' ? 0 : letter == 'b' ? 4 : letter == 'j' ? 8 : 12;
    int32_t& value = tempCal_[base + i];
    std::string rest = command.substr(digit + 1);
    char text[32];
    if (rest == "?") {
        if (letter == 'c') {
            // Gains are kept in ten-thousandths: 10000 reads "1.0000" and 12345 reads "1.2345".
            std::snprintf(text, sizeof text, "%d.%04d", value / 10000, std::abs(value % 10000));
        } else {
            // Values of a and j are padded to four digits, b to eight. For b only, the minus sign
            // takes one of the eight places: -42 reads "a0:-0042" for a and "b0:-0000042" for b.
            const int width = letter == 'b' ? 8 : 4;
            std::snprintf(text, sizeof text, "%c%d:%s%0*d", letter, i, value < 0 ? "-" : "",
                          value < 0 ? width - (letter == 'b' ? 1 : 0) : width, std::abs(value));
        }
        return ok({text});
    }
    // Gains can only be read.
    if (letter == 'c') return error(syntaxCode(), BoardReply::BadParameters);
    // a and b take "a0:123", while j takes the digits right after its index, so "j1250" sets j1 to
    // 250.
    if (letter != 'j') {
        if (rest.empty() || rest[0] != ':') return error(syntaxCode(), BoardReply::BadParameters);
        rest.erase(0, 1);
    }
    char* end = nullptr;
    const long v = std::strtol(rest.c_str(), &end, 10);
    // strtol must read the whole text, so an empty or non-numeric value gives the value code.
    if (rest.empty() || !end || *end) return error(valueCode(), BoardReply::BadParameters);
    value = static_cast<int32_t>(v);
    return ok();
}

// ---- block store pages: 22 banks of 64 KiB, blank 0xFF ----

BoardReply ScanBoard::pageCommand(const std::string& command) {
    const BoardReply syntax = error(syntaxCode(), BoardReply::BadParameters);
    const BoardReply value = error(valueCode(), BoardReply::BadParameters);
    // A bank code is "0X" or "8X", with X a digit or an uppercase A-F. "00"-"0F" give banks 0-15
    // and "80" onward 16 and up; a lowercase letter is a syntax error, and a bank at or past
    // kBanks is a value error.
    auto bankOf = [](const std::string& code) -> int {
        if (code.size() != 2 || (code[0] != '0' && code[0] != '8')) return -1;
        const int h = hexValue(code[1]);
        if (h < 0 || (code[1] >= 'a' && code[1] <= 'f')) return -1;
        return (code[0] == '8' ? 16 : 0) + h;
    };
    const std::string op = command.substr(0, 2);
    if (op == "pl" || op == "pc") {
        const int bank = bankOf(command.substr(2));
        if (bank < 0) return syntax;
        if (bank >= kBanks) return value;
        if (op == "pl") {
            bank_ = bank;
            return ok();
        }
        // "pc" accepts only the selected bank and saves the whole memory, every bank, when a file
        // is set. A failed save gives the EEPROM code, and with no file the data stays in memory
        // only.
        if (bank != bank_) return value;
        if (!memoryFile_.empty() &&
            !kvplat::saveFile(memoryFile_, std::string(memory_.begin(), memory_.end())))
            return error(personality_ == 0x4200 ? 0x4204 : 0x4424);  // EEPROM error
        return ok();
    }
    // "paAAAA?" or "paAAAA:" + 64 hex digits + "."
    if (command.size() < 7) return syntax;
    // Takes four hex digits of either case, as an offset into the selected bank.
    uint32_t address = 0;
    for (size_t i = 2; i < 6; ++i) {
        const int h = hexValue(command[i]);
        if (h < 0) return syntax;
        address = address * 16 + static_cast<uint32_t>(h);
    }
    // A page is 32 bytes and must end within the bank, so address + 32 may equal kBankSize but not
    // pass it.
    if (address + 32 > static_cast<uint32_t>(kBankSize)) return value;
    uint8_t* page = memory_.data() + size_t(bank_) * kBankSize + address;
    char head[8];
    std::snprintf(head, sizeof head, "pa%04X", address);
    // "pa0010?" answers "pa0010:", 64 uppercase hex digits and "."; a blank page reads all "FF".
    if (command[6] == '?' && command.size() == 7) {
        std::string line = std::string(head) + ":";
        for (int i = 0; i < 32; ++i) {
            char h[4];
            std::snprintf(h, sizeof h, "%02X", page[i]);
            line += h;
        }
        return ok({line + "."});
    }
    // A write is exactly 72 characters: "paAAAA:", 64 hex digits and ".". It changes memory only,
    // which reaches the file at the next "pc".
    if (command[6] != ':' || command.size() != 7 + 64 + 1 || command.back() != '.') return syntax;
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) {
        const int hi = hexValue(command[7 + 2 * size_t(i)]), lo = hexValue(command[8 + 2 * size_t(i)]);
        if (hi < 0 || lo < 0) return syntax;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    std::memcpy(page, bytes, sizeof bytes);
    return ok();
}

bool ScanBoard::setMemoryFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string bytes;
    // An existing file must match the memory size exactly, or the result is false and no path is
    // set. An unreadable file keeps the blank memory but still sets the path, so the next "pc"
    // writes it.
    if (kvplat::readFileBounded(path, bytes, memory_.size() + 1)) {
        if (bytes.size() != memory_.size()) return false;
        std::copy(bytes.begin(), bytes.end(), memory_.begin());
    }
    memoryFile_ = path;
    return true;
}

// ---- the command table ----

void ScanBoard::installCommands() {
    auto plain = [](ScanBoard& b, const std::string&) { return b.ok(); };
    for (const char* c : {"ln", "S", "on0", "of0", "oa", "sc", "mc"}) commands_[c] = plain;
    // Motions take the board a while (times the time scale).
    auto moving = [](int ms, bool init) {
        // The delay applies even to the not-initialised error. Motions that need "in" refuse
        // before it.
        return [ms, init](ScanBoard& b, const std::string&) {
            BoardReply r = !init || b.initialised_ ? b.ok() : b.error(b.notInitCode());
            r.delayMs = static_cast<int>(ms * b.timeScale_);
            return r;
        };
    };
    commands_["is"] = moving(4000, false);
    commands_["fw"] = moving(8000, false);
    for (const char* c : {"wp", "xm", "ym"}) commands_[c] = moving(1000, true);
    commands_["ec"] = [](ScanBoard& b, const std::string&) {
        BoardReply r = b.ok();
        r.leadingBlank = true;
        return r;
    };
    // Lists the raised codes in hex, separated by blanks and ended by ';' (e.g. "4453 4401;"), and
    // then clears the list. The reply is still Ok, but its status carries 0x4222 or 0x4422 in
    // place of the OK code.
    commands_["el"] = [](ScanBoard& b, const std::string&) {
        std::lock_guard<std::mutex> lock(b.mutex_);
        if (b.raised_.empty()) return b.ok();
        std::string list;
        for (uint32_t code : b.raised_) {
            if (!list.empty()) list += ' ';
            list += hex4(code);
        }
        b.raised_.clear();
        BoardReply r = b.ok({list + ";"});
        r.code = b.personality_ == 0x4200 ? 0x4222 : 0x4422;
        return r;
    };
    commands_["in"] = [](ScanBoard& b, const std::string&) {
        // An init fault answers its code and leaves the board uninitialised. The 2000 ms delay
        // applies either way.
        const uint32_t fault = b.faults().initCode;
        BoardReply r = fault ? b.error(fault) : b.ok();
        if (!fault) b.initialised_ = true;
        r.delayMs = static_cast<int>(2000 * b.timeScale_);
        return r;
    };
    // Scans lock because doScan reads the faults, plate and bench, and writes lastScan_.
    commands_["ds"] = [](ScanBoard& b, const std::string&) {
        std::lock_guard<std::mutex> lock(b.mutex_);
        return b.doScan();
    };
    commands_["ls"] = [](ScanBoard& b, const std::string&) {
        std::lock_guard<std::mutex> lock(b.mutex_);
        return b.listScan();
    };
    commands_["x-?"] = [](ScanBoard& b, const std::string&) {
        char text[32];
        // "%+04d" gives a sign and at least three digits, so 5 and -12 print "x+005 y-012".
        std::snprintf(text, sizeof text, "x%+04d y%+04d", b.stepsX_, b.stepsY_);
        return b.ok({text});
    };
    commands_["me0"] = [](ScanBoard& b, const std::string& c) {
        if (c.size() != 4 || !std::isdigit(static_cast<unsigned char>(c[3])))
            return b.error(b.syntaxCode(), BoardReply::BadParameters);
        // Needs exactly "me0" and one digit, e.g. "me02" answers "me02:03000".
        const int n = c[3] - '0';
        // Input 4 is the detection module: 35.000 degrees as 45875 counts.
        const unsigned counts = n == 4 ? 45875u : 1000u * unsigned(n + 1);
        char text[32];
        std::snprintf(text, sizeof text, "me0%d:%05u", n, counts);
        return b.ok({text});
    };
    commands_["fn"] = [](ScanBoard& b, const std::string&) {
        b.light_ = true;
        return b.ok();
    };
    commands_["ff"] = [](ScanBoard& b, const std::string&) {
        b.light_ = false;
        return b.ok();
    };
    commands_["li"] = [](ScanBoard& b, const std::string&) { return b.ok({b.faults().lidOpen ? "Open" : "Closed"}); };
    const char* serialNames[] = {"a#", "m#", "s#"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = serialNames[i];
        commands_[name + "?"] = [i, name](ScanBoard& b, const std::string&) {
            return b.ok({name + ":" + b.serials_[i]});
        };
        commands_[name + ":"] = [i](ScanBoard& b, const std::string& c) {
            // The board's own setter keeps up to 8 characters after the three-character head.
            // Slots are a# 0, m# 1 and s# 2.
            b.serials_[i] = c.substr(3, 8);
            return b.ok();
        };
    }
    commands_["mg"] = [](ScanBoard& b, const std::string& c) {
        std::lock_guard<std::mutex> lock(b.mutex_);
        return b.dyeRecordGet(c);
    };
    commands_["mr"] = [](ScanBoard& b, const std::string& c) {
        std::lock_guard<std::mutex> lock(b.mutex_);
        return b.dyeRecordPut(c);
    };
    // "cn?" is the longer prefix, so a query does not switch calibration on.
    commands_["cn?"] = [](ScanBoard& b, const std::string&) { return b.ok({b.calTempOn_ ? "ON" : "OFF"}); };
    commands_["cn"] = [](ScanBoard& b, const std::string&) {
        b.calTempOn_ = true;
        return b.ok();
    };
    commands_["cf"] = [](ScanBoard& b, const std::string&) {
        b.calTempOn_ = false;
        return b.ok();
    };
    for (const char* c : {"a", "b", "j", "cg0"})
        commands_[c] = [](ScanBoard& b, const std::string& command) {
            std::lock_guard<std::mutex> lock(b.mutex_);
            return b.tempCal(command);
        };
    // The shuttle temperature is kept in hundredths. "ct" reads 60.00 while calibration is on and
    // 25.00 otherwise.
    commands_["st"] = [](ScanBoard& b, const std::string&) { return b.ok({fixed2(b.shuttleTemp_)}); };
    commands_["ct"] = [](ScanBoard& b, const std::string&) { return b.ok({fixed2(b.calTempOn_ ? 6000 : 2500)}); };
    commands_["mt"] = [](ScanBoard& b, const std::string&) { return b.ok({fixed2(3500)}); };
    commands_["te"] = [](ScanBoard& b, const std::string&) { return b.ok({fixed2(2500)}); };
    commands_["et?"] = [](ScanBoard& b, const std::string&) {
        char text[16];
        // Reports whole seconds of the scan time as two digits after "ET".
        std::snprintf(text, sizeof text, "ET%02d", kScanMs / 1000);
        return b.ok({text});
    };
    commands_["ve"] = [](ScanBoard& b, const std::string&) { return b.ok({"V2.05"}); };
    for (const char* c : {"pl", "pc", "pa"})
        commands_[c] = [](ScanBoard& b, const std::string& command) {
            std::lock_guard<std::mutex> lock(b.mutex_);
            return b.pageCommand(command);
        };
    // All temperature values start at 0 and the gains at 10000, which reads as 1.0000.
    for (int& v : tempCal_) v = 0;
    for (int i = 12; i < 16; ++i) tempCal_[i] = 10000;  // gains 1.0000
}

}  // namespace kvsim
