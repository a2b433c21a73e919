#include "sim/scanboard/FlashTarget.h"

namespace kvsim {

namespace {

BoardReply reply(bool rejected) {
    BoardReply r;
    if (rejected) {
        r.code = FlashTarget::kRejectCode;
        r.kind = BoardReply::HardwareError;
    }
    return r;
}

}  // namespace

void FlashTarget::install(ScanBoard& board) {
    board.setCommand("iu", [this](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++iu_;
        return reply(switches_.rejectIu);
    });
    board.setCommand("pu", [this](ScanBoard&, const std::string& packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pu_;
        if (packet.size() != 64) return reply(true);
        const auto* b = reinterpret_cast<const unsigned char*>(packet.data());
        const uint32_t address = b[2] | (b[3] << 8) | (b[4] << 16) | (uint32_t(b[5]) << 24);
        const uint16_t count = static_cast<uint16_t>(b[6] | (b[7] << 8));
        blocks_.push_back({address, count});
        if (switches_.rejectPu == pu_ || count > 56) return reply(true);
        for (uint16_t i = 0; i < count; ++i) flash_[address + i] = b[8 + i];
        return reply(false);
    });
    board.setCommand("cu", [this](ScanBoard&, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cu_;
        return reply(switches_.rejectCu);
    });
}

void FlashTarget::setSwitches(const Switches& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    switches_ = s;
}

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
std::vector<std::pair<uint32_t, uint16_t>> FlashTarget::blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

}  // namespace kvsim
