// A card for the hardware layer's tests: it records what is written to the
// digital port, the analog outputs and the counters, answers analog inputs
// with a value per channel, and fails the calls a test names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/fieldcheck/hw/Card.h"

namespace fieldcheck::testing {

struct CardLog {
    // Digital port writes, counter starts shown as "S<counter>" among them.
    std::vector<int> port;
    std::vector<std::string> events;  // every call in order: "dio 49", "ai 4 10 0 2 100", "ao 1 0.5", "start 1"...
    std::map<int, double> ao;         // last value per output
    std::map<int, std::vector<CounterSetting>> counters;
    int portCount = 1;
    // Statuses to answer, by call name ("dio", "aiConfigure", "aiAcquire",
    // "ao", "aoReset", "reset", "start0", "stop0", "start1"); the next call of
    // that name takes the front.
    std::map<std::string, std::vector<int>> fail;
    // Analog input value per channel (default 0).
    std::map<int, double> input;
    std::map<int, std::vector<double>> inputSequence;  // values taken in turn, before `input`
    std::string name = "PCI-6036E";

    int take(const std::string& call) {
        auto it = fail.find(call);
        if (it == fail.end() || it->second.empty()) return 0;
        int s = it->second.front();
        it->second.erase(it->second.begin());
        return s;
    }
    // The port writes without the strobe markers.
    std::vector<int> writes() const { return port; }
};

class RecordingCard : public DaqCard {
public:
    explicit RecordingCard(CardLog& log) : log_(log) {}
    int32_t resetDevice(int device) override {
        log_.events.push_back("reset " + std::to_string(device));
        return log_.take("reset");
    }
    int32_t deviceInfo(int, int, std::string& answer) override {
        answer = log_.name;
        return 0;
    }
    int32_t aiConfigure(int, int channel, double upper, double lower, int code, int32_t points, double) override {
        channel_ = channel;
        points_ = points;
        log_.events.push_back("ai " + std::to_string(channel) + " " + std::to_string(static_cast<int>(upper)) + " " +
                              std::to_string(static_cast<int>(lower)) + " " + std::to_string(code) + " " +
                              std::to_string(points));
        return log_.take("aiConfigure");
    }
    int32_t aiSetPoints(int32_t points) override {
        points_ = points;
        return 0;
    }
    int32_t aiPoints() override { return points_; }
    int32_t aiAcquire(std::vector<double>& data) override {
        if (int s = log_.take("aiAcquire")) return s;
        double v = log_.input.count(channel_) ? log_.input[channel_] : 0.0;
        auto seq = log_.inputSequence.find(channel_);
        if (seq != log_.inputSequence.end() && !seq->second.empty()) {
            v = seq->second.front();
            seq->second.erase(seq->second.begin());
        }
        data.assign(points_, v);
        return 0;
    }
    int32_t aoReset() override {
        log_.events.push_back("aoReset");
        return log_.take("aoReset");
    }
    int32_t aoWrite(int channel, double value) override {
        log_.events.push_back("ao " + std::to_string(channel) + " " + std::to_string(value));
        if (int s = log_.take("ao")) return s;
        log_.ao[channel] = value;
        return 0;
    }
    int32_t dioReset() override { return 0; }
    int32_t dioPortCount(int) override { return log_.portCount; }
    int32_t dioConfigure(int, int, int) override { return 0; }
    int32_t dioWrite(int, int, int32_t value) override {
        log_.port.push_back(value);
        log_.events.push_back("dio " + std::to_string(value));
        return log_.take("dio");
    }
    int32_t counterSetup(int counter, const std::vector<CounterSetting>& settings) override {
        log_.counters[counter] = settings;
        return 0;
    }
    int32_t counterStart(int counter) override {
        log_.events.push_back("start " + std::to_string(counter));
        return log_.take("start" + std::to_string(counter));
    }
    int32_t counterStop(int counter) override {
        log_.events.push_back("stop " + std::to_string(counter));
        return log_.take("stop" + std::to_string(counter));
    }

private:
    CardLog& log_;
    int channel_ = 0;
    int32_t points_ = 0;
};

}  // namespace fieldcheck::testing
