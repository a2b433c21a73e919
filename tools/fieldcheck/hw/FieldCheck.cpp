#include "tools/fieldcheck/hw/FieldCheck.h"

#include <cmath>

#include "ui/Seams.h"

namespace fieldcheck {

// A null card opens the NI-DAQ library's card, and card_ is declared before the host windows, so
// the card exists when they are built.
FieldCheck::FieldCheck(std::unique_ptr<DaqCard> card)
    : card_(card ? std::move(card) : openCard()), dig_(*this), ai_(*this), ao_(*this), serial_(*this) {
    // Stand-ins until the windows that own these procedures install theirs.
    hooks.CurrentToDacCode = [this](float& current) -> uint8_t {
        // With MaxLedCurrent 50, 25 mA gives nearbyint(127.5 + 0.45) = 128; at or above the
        // maximum, or with no maximum, any positive current gives 255.
        if (MaxLedCurrent <= 0 || current >= MaxLedCurrent) return current > 0 ? 255 : 0;
        const double code = std::fabs(std::nearbyint(current * 255.0 / MaxLedCurrent + 0.45));
        return static_cast<uint8_t>(std::min(code, 255.0));
    };
    hooks.FindVoltageIndex = [](float) -> int16_t { return 0; };
    hooks.CheckBoardSwitches = []() -> float { return -1.0f; };
    hooks.FindKindOfSystem = []() -> int16_t { return -1; };
}

FieldCheck::~FieldCheck() = default;

// Unlike the constructor, a null card here gives the missing card.
void FieldCheck::setCard(std::unique_ptr<DaqCard> card) { card_ = card ? std::move(card) : missingCard(); }

int FieldCheck::message(const std::string& text, unsigned type, const std::string& caption) {
    return kvui::messageBox(text, caption.empty() ? kProgramTitle : caption, type);
}

}  // namespace fieldcheck
