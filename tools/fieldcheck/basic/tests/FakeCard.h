// A card for the board-check tests: it decodes the controller's register bus
// as far as the checks need it (the lit LED or cell, the LED current code,
// the photomultiplier index), keeps the analog outputs, and answers each
// acquisition with what the test's `input` function gives for the channel.
#pragma once

#include "tools/fieldcheck/hw/Card.h"

#include <functional>
#include <map>
#include <vector>

namespace fieldcheck::test {

class FakeCard : public DaqCard {
public:
    struct Bus {
        int led = 0;          // lit LED (1..96) or cell (97..128), 0 none
        int code = 0;         // LED current code latched by the strobes
        int control = 0;      // register 2 latched by the strobes (bit 0 software control)
        int index = 0;        // photomultiplier index
        double ao[2] = {0, 0};
    };
    // The reading of a channel (every point of an acquisition).
    std::function<double(int channel, const Bus& bus)> input = [](int, const Bus&) { return 0.0; };
    std::map<int, int> acquisitions;  // per channel
    Bus bus;
    int dioPorts = 1;
    int32_t failAcquire = 0;  // status of every acquisition when not 0
    std::string name = "PCI-6024E";

    int32_t resetDevice(int) override { return 0; }
    int32_t deviceInfo(int, int, std::string& answer) override {
        answer = name;
        return 0;
    }
    int32_t aiConfigure(int, int channel, double, double, int, int32_t points, double) override {
        channel_ = channel;
        points_ = points;
        return 0;
    }
    int32_t aiSetPoints(int32_t points) override {
        points_ = points;
        return 0;
    }
    int32_t aiPoints() override { return points_; }
    int32_t aiAcquire(std::vector<double>& data) override {
        if (failAcquire) return failAcquire;
        ++acquisitions[channel_];
        data.assign(size_t(points_), input(channel_, bus));
        return 0;
    }
    int32_t aoReset() override { return 0; }
    int32_t aoWrite(int channel, double value) override {
        if (channel == 0 || channel == 1) bus.ao[channel] = value;
        return 0;
    }
    int32_t dioReset() override { return 0; }
    int32_t dioPortCount(int) override { return dioPorts; }
    int32_t dioConfigure(int, int, int) override { return 0; }
    int32_t dioWrite(int, int, int32_t value) override {
        const int v = value & 0xFF;
        const int addr = (v >> 4) & 7;
        const int data = v & 15;
        last_ = v;
        if (v & 0x80) {
            reg_[addr] = data;
            bus.led = decodeLed();
            if (addr == 5) index_lo_ = data;
            if (addr == 6) bus.index = reg_[6] * 16 + index_lo_;
        }
        return 0;
    }
    int32_t counterSetup(int, const std::vector<CounterSetting>&) override { return 0; }
    int32_t counterStart(int counter) override {
        if (counter != 1) return 0;
        const int addr = (last_ >> 4) & 7;
        const int data = last_ & 15;
        if (addr == 0) bus.code = (bus.code & 0xF0) | data;
        if (addr == 1) bus.code = (bus.code & 0x0F) | (data << 4);
        if (addr == 2) bus.control = data;
        return 0;
    }
    int32_t counterStop(int) override { return 0; }

private:
    // Rows: register 3 lines 1,2,4,8 = rows 1-4, register 4 = rows 5-8.
    // Columns (active low): registers 0, 1, 2 = columns 1-4, 5-8, 9-12 with
    // 14, 13, 11, 7; register 2 with 6, 5, 3, 8 = columns 13-16 (cells).
    int decodeLed() const {
        auto bit = [](int lines) {
            for (int i = 0; i < 4; ++i)
                if (lines == (1 << i)) return i + 1;
            return 0;
        };
        int row = bit(reg_[3]);
        if (!row && bit(reg_[4])) row = bit(reg_[4]) + 4;
        if (!row) return 0;
        static const int low[4] = {14, 13, 11, 7};
        static const int cells[4] = {6, 5, 3, 8};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                if (reg_[r] == low[k]) return (row - 1) * 12 + r * 4 + k + 1;
        for (int k = 0; k < 4; ++k)
            if (reg_[2] == cells[k]) return 96 + k * 8 + row;
        return 0;
    }

    int channel_ = 0;
    int32_t points_ = 0;
    int last_ = 0x7F;
    int reg_[8] = {15, 15, 15, 0, 0, 0, 0, 0};
    int index_lo_ = 0;
};

}  // namespace fieldcheck::test
