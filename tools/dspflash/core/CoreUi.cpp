/*
 * Gives the default CoreUi clock: a sleep that ignores non-positive durations, and the local time
 * of day in milliseconds.
 */
#include "tools/dspflash/core/CoreUi.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace dspflash {

void CoreUi::sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long long CoreUi::timeOfDayMs() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // For 01:02:03.456 this gives ((1*60+2)*60+3)*1000+456 = 3723456.
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
}

}  // namespace dspflash
