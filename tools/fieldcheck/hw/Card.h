// The data-acquisition card as fieldcheck drives it: the operations its
// controls need of the card (analog input, analog output, the digital port,
// the two counters and the card tools). Every call answers the card's status,
// 0 for success. `openCard` gives the card of the NI-DAQ function library
// named by KV_NIDAQ_LIBRARY; a library that cannot be loaded gives a card
// whose every call fails, as a missing card does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fieldcheck {

// The status every call of a missing card gives (no such device).
constexpr int32_t kNoCardStatus = -10401;

// One setting of a counter as the pulse control takes it, in its own type.
struct CounterSetting {
    enum Kind { Int16, Int32, Double } kind = Int32;
    double value = 0;
};

class DaqCard {
public:
    virtual ~DaqCard() = default;

    // Card tools.
    virtual int32_t resetDevice(int device) = 0;
    // Information item `selector` of the device (1: the name).
    virtual int32_t deviceInfo(int device, int selector, std::string& answer) = 0;

    // Analog input: one channel, `points` points at `rate` per second.
    virtual int32_t aiConfigure(int device, int channel, double upper, double lower, int code, int32_t points,
                                double rate) = 0;
    virtual int32_t aiSetPoints(int32_t points) = 0;
    virtual int32_t aiPoints() = 0;
    // Acquires the configured points at once (the array is resized to them).
    virtual int32_t aiAcquire(std::vector<double>& data) = 0;

    // Analog output of device 1.
    virtual int32_t aoReset() = 0;
    virtual int32_t aoWrite(int channel, double value) = 0;

    // Digital port.
    virtual int32_t dioReset() = 0;
    // Number of digital ports of the device (0: none).
    virtual int32_t dioPortCount(int device) = 0;
    virtual int32_t dioConfigure(int device, int port, int setting) = 0;
    // The eight lines of the port carry the low eight bits of `value`.
    virtual int32_t dioWrite(int device, int port, int32_t value) = 0;

    // Counters 0 and 1.
    virtual int32_t counterSetup(int counter, const std::vector<CounterSetting>& settings) = 0;
    virtual int32_t counterStart(int counter) = 0;
    virtual int32_t counterStop(int counter) = 0;
};

// A card that is not there: every call fails with kNoCardStatus.
std::unique_ptr<DaqCard> missingCard();

// The card behind the NI-DAQ function library (KV_NIDAQ_LIBRARY; the
// simulated card's library by default). A library that cannot be loaded
// gives missingCard().
std::unique_ptr<DaqCard> openCard();

}  // namespace fieldcheck
