// A scripted data-acquisition card for the diagnostics window's tests and
// benchmark: analog inputs answer per channel (a constant level, or a
// function of how often that channel has been read), every write is
// recorded, and single calls can be made to fail.
#pragma once

#include "tools/fieldcheck/hw/Card.h"

#include <functional>
#include <map>
#include <vector>

namespace fieldcheck::testing {

class FakeCard : public DaqCard {
public:
    // The samples of the k-th reading (from 0) of `channel`; by default
    // `points` copies of level[channel] (0 when not set).
    std::function<std::vector<double>(int channel, int points, int k)> samples;
    std::map<int, double> level;
    std::map<int, int> reads;  // readings so far per channel
    int channel = -1;
    int points = 0;
    std::vector<int32_t> dio;
    std::vector<std::pair<int, double>> ao;
    // The status of the next configure / acquisition (then 0 again).
    int32_t failConfigure = 0;
    int32_t failAcquire = 0;
    int configures = 0;

    int32_t resetDevice(int) override { return 0; }
    int32_t deviceInfo(int, int, std::string& answer) override {
        answer = "PCI-6036E";
        return 0;
    }
    int32_t aiConfigure(int, int ch, double, double, int, int32_t pts, double) override {
        ++configures;
        if (failConfigure) {
            int32_t s = failConfigure;
            failConfigure = 0;
            return s;
        }
        channel = ch;
        points = pts;
        return 0;
    }
    int32_t aiSetPoints(int32_t pts) override {
        points = pts;
        return 0;
    }
    int32_t aiPoints() override { return points; }
    int32_t aiAcquire(std::vector<double>& data) override {
        if (failAcquire) {
            int32_t s = failAcquire;
            failAcquire = 0;
            return s;
        }
        int k = reads[channel]++;
        if (samples) {
            data = samples(channel, points, k);
        } else {
            auto it = level.find(channel);
            data.assign(static_cast<std::size_t>(points > 0 ? points : 0), it == level.end() ? 0.0 : it->second);
        }
        return 0;
    }
    int32_t aoReset() override { return 0; }
    int32_t aoWrite(int ch, double v) override {
        ao.push_back({ch, v});
        return 0;
    }
    int32_t dioReset() override { return 0; }
    int32_t dioPortCount(int) override { return 1; }
    int32_t dioConfigure(int, int, int) override { return 0; }
    // The controller channel last selected on the register bus (0xD0 + c).
    int selectedChannel = 0;
    int32_t dioWrite(int, int, int32_t v) override {
        if (v == 0xD0 || v == 0xD1)
            selectedChannel = v & 1;
        dio.push_back(v);
        return 0;
    }
    int32_t counterSetup(int, const std::vector<CounterSetting>&) override { return 0; }
    int32_t counterStart(int) override { return 0; }
    int32_t counterStop(int) override { return 0; }
};

}  // namespace fieldcheck::testing
