// A clock that runs `scale` times faster than the steady clock: waits on it
// take 1/scale of their time, and a peer on another thread still has real
// time to answer (a reply 2 s on this clock is 2 / scale s away).
#pragma once

#include "ui/Seams.h"

#include <chrono>
#include <thread>

namespace fieldcheck::test {

class ScaledClock : public kvui::Clock {
public:
    explicit ScaledClock(int scale) : scale_(scale), start_(std::chrono::steady_clock::now()) {}
    int64_t monotonicMs() override {
        const auto real = std::chrono::steady_clock::now() - start_;
        return 1000 + std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * scale_;
    }
    int64_t wallMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int64_t ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / scale_ + 1));
    }

private:
    int scale_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace fieldcheck::test
