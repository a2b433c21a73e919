// A fake clock for runs against the simulated board (time scale 0.02): the
// program's waits pass at once, but a twentieth of them really elapses, so
// the board has rebooted when a wait is over.
#pragma once

#include "ui/FakeSeams.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace dspflash_test {

class ScaledClock : public kvui::FakeClock {
public:
    void sleepMs(int64_t ms) override {
        kvui::FakeClock::sleepMs(ms);
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 50));
    }
};

}  // namespace dspflash_test
