/*
 * Emulates a board's flash update and identity store on top of a ScanBoard, by registering command
 * handlers that all share this object's state. install seeds the identity from the board's
 * personality. Each handler then takes the target's own mutex and reads or edits id_, the packet
 * counters, the block log or the flash map; the accessors below take the same lock and return
 * copies. Handlers registered here replace any board handler with the same prefix, such as "ve",
 * "mr", the serial commands and "xm"/"ym". A version change needs an accepted "cu" before "ru",
 * which then adopts the next version.
 */
#include "sim/scanboard/FlashTarget.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kvsim {

namespace {

// Builds the status-only reply of the packet commands. An accepted packet keeps code 0, so the
// board's formatter prints its own OK code; a rejected one carries kRejectCode as a hardware error
// and prints as "*ER:4453".
BoardReply reply(bool rejected) {
    BoardReply r;
    if (rejected) {
        r.code = FlashTarget::kRejectCode;
        r.kind = BoardReply::HardwareError;
    }
    return r;
}

}  // namespace

FlashTarget::Identity FlashTarget::factoryIdentity() const {
    Identity id;
    // 0x4200 boards keep 11 parameters and others keep 12, matching the two layouts in dumpLines.
    // Each default is 100 plus its index, so zp03 defaults to 103.
    id.parameters.resize(personality_ == 0x4200 ? 11 : 12);
    for (size_t i = 0; i < id.parameters.size(); ++i) id.parameters[i] = 100 + static_cast<int>(i);
    return id;
}

std::vector<std::string> FlashTarget::dumpLines(const Identity& id) const {
    // Formats parameter i as a "zpNN:value" command, e.g. index 3 holding 103 gives "zp03:103". An
    // index past the identity's parameters prints 0, so a short identity still dumps every line. A
    // dump can be replayed because "zp" sets each value and "//" accepts the heading lines.
    auto p = [&](size_t i) {
        char text[32];
        std::snprintf(text, sizeof text, "zp%02zu:%d", i, i < id.parameters.size() ? id.parameters[i] : 0);
        return std::string(text);
    };
    if (personality_ == 0x4200)
        return {"//Measurement params", p(0), p(1), p(2), p(3), p(4), "// Set Temperature Correction Params:", p(5), p(6),
                "//Currents for Ch.#0", p(7), p(8), "//Currents for Ch.#1", p(9), p(10)};
    return {"//Measurement params", p(0), p(1), p(2), "//X axis params", p(3), p(4), p(5), "//Y axis params", p(6), p(7),
            p(8), p(9), "// Set Temperature Correction Params:", p(10), p(11), "//End"};
}

void FlashTarget::install(ScanBoard& board) {
    {
        // The personality is read once here, and the seeded serials, system string and two module
        // records let the queries answer before anything has been written.
        std::lock_guard<std::mutex> lock(mutex_);
        personality_ = board.personality();
        id_ = factoryIdentity();
        const char* serials[4] = {"00012345", "SYS0042", "PX004711", "DSP0077"};
        for (int i = 0; i < 4; ++i) id_.serials[i] = serials[i];
        id_.systemInfo = personality_ == 0x4200 ? "Petilux2 System" : "Vireo4 System";
        id_.moduleRecords = {{0, "00100 00200 00300 00400 25.00"}, {3, "00110 00210 00310 00410 25.00"}};
    }
    // Handlers hold copies of these helpers. Ok replies carry lines and code 0; bad ones use the
    // board's own syntax or value code as BadParameters, so errors from "zp" and "mr" look like
    // the board's.
    auto ok = [](std::vector<std::string> lines = {}) {
        BoardReply r;
        r.lines = std::move(lines);
        return r;
    };
    auto bad = [](ScanBoard& b, bool syntax) {
        BoardReply r;
        r.kind = BoardReply::BadParameters;
        r.code = syntax ? b.syntaxCode() : b.valueCode();
        return r;
    };
    const char* serialNames[4] = {"a#", "s#", "m#", "d#"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = serialNames[i];
        // The query answers the serial's name, a colon and the stored text. The setter keeps
        // everything after the three-character head, e.g. "m#:" followed by the serial, with no
        // length limit, whereas the board's own setter keeps eight characters.
        board.setCommand(name + "?", [this, i, name, ok](ScanBoard&, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return ok({name + ":" + id_.serials[i]});
        });
        board.setCommand(name + ":", [this, i, ok](ScanBoard&, const std::string& c) {
            std::lock_guard<std::mutex> lock(mutex_);
            id_.serials[i] = c.substr(3);
            return ok();
        });
    }
    board.setCommand("si?", [this, ok](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        return ok({"si:" + id_.systemInfo});
    });
    board.setCommand("si:", [this, ok](ScanBoard&, const std::string& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        id_.systemInfo = c.substr(3);
        return ok();
    });
    board.setCommand("ve", [this, ok](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        return ok({version_});
    });
    // Modes, lamps and comment lines are simply accepted.
    for (const char* c : {"dn", "df", "fl", "fb", "//"})
        board.setCommand(c, [ok](ScanBoard&, const std::string&) { return ok(); });
    // The re-homing moves work before "in".
    for (const char* c : {"xm", "ym"})
        board.setCommand(c, [ok](ScanBoard& b, const std::string&) {
            // Carries the same one-second motion delay as the board's own handler, scaled by the
            // board's time scale.
            BoardReply r = ok();
            r.delayMs = static_cast<int>(1000 * b.timeScale());
            return r;
        });
    board.setCommand("du", [this, ok](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        return ok(dumpLines(id_));
    });
    // Layout is "zpNN:value" with two decimal digits, a colon and at least one more character,
    // e.g. "zp05:-7" sets parameter 5 to -7. A malformed head gives the syntax code. A value that
    // is not wholly numeric, or an index past the parameter count, gives the value code; "zp11:1"
    // on an 11-parameter board is an example.
    board.setCommand("zp", [this, ok, bad](ScanBoard& b, const std::string& c) {
        if (c.size() < 6 || !std::isdigit(static_cast<unsigned char>(c[2])) ||
            !std::isdigit(static_cast<unsigned char>(c[3])) || c[4] != ':')
            return bad(b, true);
        char* end = nullptr;
        const long v = std::strtol(c.c_str() + 5, &end, 10);
        // strtol must reach the end of the text, so "zp05:12x" is refused. The lock is taken only
        // once parsing has passed.
        if (!end || *end) return bad(b, false);
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t i = static_cast<size_t>((c[2] - '0') * 10 + (c[3] - '0'));
        if (i >= id_.parameters.size()) return bad(b, false);
        id_.parameters[i] = static_cast<int>(v);
        return ok();
    });
    board.setCommand("mu", [this, ok](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines;
        for (const auto& [index, text] : id_.moduleRecords) {
            char head[16];
            // Record 3 becomes "mr0003:" plus its text, which "mr" accepts again, so the output of
            // "mu" can be replayed.
            std::snprintf(head, sizeof head, "mr%04d:", index);
            lines.push_back(head + text);
        }
        return ok(lines);
    });
    board.setCommand("mr", [this, ok, bad](ScanBoard& b, const std::string& c) {
        // Needs four digits at positions 2-5, a colon at 6 and at least one character of text. A
        // record with the same index is replaced, and the map keeps the records in index order.
        if (c.size() < 8 || c[6] != ':') return bad(b, true);
        for (size_t k = 2; k < 6; ++k)
            if (!std::isdigit(static_cast<unsigned char>(c[k]))) return bad(b, true);
        std::lock_guard<std::mutex> lock(mutex_);
        id_.moduleRecords[std::atoi(c.substr(2, 4).c_str())] = c.substr(7);
        return ok();
    });
    board.setCommand("gd", [this, ok](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the parameters go back to factory values; serials, system information and module
        // records stay as they are.
        id_.parameters = factoryIdentity().parameters;
        return ok();
    });
    board.setCommand("ru", [this, ok](ScanBoard& b, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The reboot empties the serials, the system information and the module records, and
        // zeroes the parameters while keeping their count.
        ++reboots_;
        Identity wiped;
        wiped.parameters.assign(id_.parameters.size(), 0);
        id_ = wiped;
        // The version changes only when a "cu" was accepted since the last reboot and a next
        // version is set. The flag is cleared on every reboot, so a second "ru" without a new "cu"
        // keeps the version.
        if (cuAccepted_ && !nextVersion_.empty()) version_ = nextVersion_;
        cuAccepted_ = false;
        // The board's handle has already passed its offline check, so this reply still goes out.
        // Later commands get no answer for kRebootMs times the time scale.
        b.goOffline(static_cast<int>(kRebootMs * b.timeScale()));
        return ok();
    });
    board.setCommand("iu", [this](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every "iu" is counted; it is refused only when the switch asks for it.
        ++iu_;
        return reply(switches_.rejectIu);
    });
    board.setCommand("pu", [this](ScanBoard&, const std::string& packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pu_;
        // A packet must be exactly 64 bytes. A packet of any other length is counted but not
        // logged in blocks_.
        if (packet.size() != 64) return reply(true);
        const auto* b = reinterpret_cast<const unsigned char*>(packet.data());
        // Bytes 2-5 hold the little-endian address, 6-7 the count and data starts at 8; address
        // bytes 00 10 00 00 give 0x1000. The block is logged before the rejection checks, so
        // blocks() also lists refused packets, which write nothing. The count may not pass 56,
        // since 8 + 56 = 64. rejectPu is compared after the increment, so 1 refuses the first
        // packet and 0 refuses none.
        const uint32_t address = b[2] | (b[3] << 8) | (b[4] << 16) | (uint32_t(b[5]) << 24);
        const uint16_t count = static_cast<uint16_t>(b[6] | (b[7] << 8));
        blocks_.push_back({address, count});
        if (switches_.rejectPu == pu_ || count > 56) return reply(true);
        // Each byte is stored at its own address, and a later packet overwrites any overlap.
        for (uint16_t i = 0; i < count; ++i) flash_[address + i] = b[8 + i];
        return reply(false);
    });
    board.setCommand("cu", [this](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cu_;
        // Only an accepted "cu" arms the version change at the next "ru".
        if (!switches_.rejectCu) cuAccepted_ = true;
        return reply(switches_.rejectCu);
    });
}

void FlashTarget::setSwitches(const Switches& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    switches_ = s;
}

// The accessors return snapshots taken under the same lock as the handlers.
std::map<uint32_t, uint8_t> FlashTarget::flash() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_;
}
int FlashTarget::iuCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return iu_;
}
int FlashTarget::puCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pu_;
}
int FlashTarget::cuCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cu_;
}
FlashTarget::Identity FlashTarget::identity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
}
void FlashTarget::setIdentity(const Identity& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = id;
}
void FlashTarget::setVersion(const std::string& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = v;
}
void FlashTarget::setNextVersion(const std::string& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextVersion_ = v;
}
std::string FlashTarget::version() {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}
int FlashTarget::reboots() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reboots_;
}

std::vector<std::pair<uint32_t, uint16_t>> FlashTarget::blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

}  // namespace kvsim
