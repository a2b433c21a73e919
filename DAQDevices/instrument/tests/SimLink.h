// Test links of the cycler: a link straight into an in-process simulated
// cycler (every line handled at once; a query without an answer fails as a
// time-out would), and a recorder for the command-log callback and the log.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "sim/cycler/SimCycler.h"

namespace cyclertest {

class SimLinkCycler : public CCycler {
public:
    explicit SimLinkCycler(kvsim::SimCycler& sim) : sim_(sim) {}
    int connect(const void*) override {
        connected_ = true;
        return 0;
    }
    bool close() override {
        bool was = connected_;
        connected_ = false;
        return was;
    }
    int send(const char* command, bool expectReply, double) override {
        reply_[0] = '\0';
        if (!connected_) return 255;
        std::optional<std::string> answer;
        if (command) answer = sim_.handleLine(command);
        if (!expectReply) return 0;
        if (!answer) return 255;
        std::strncpy(reply_, answer->c_str(), kReplySize - 1);
        reply_[kReplySize - 1] = '\0';
        return 0;
    }

private:
    kvsim::SimCycler& sim_;
    bool connected_ = false;
};

// Everything logged, as "<level>|<text>".
struct LogRecorder {
    std::mutex m;
    std::vector<std::string> lines;
    CCycler::LogSink sink() {
        return [this](int level, const std::string& text) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(std::to_string(level) + "|" + text);
        };
    }
    int count(const std::string& line) {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (const auto& l : lines) n += l == line;
        return n;
    }
    int countContaining(const std::string& part) {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (const auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m);
        lines.clear();
    }
};

// Rows of the command log, as "<device>|<command>|<response>".
inline std::vector<std::string>& CommandRows() {
    static std::vector<std::string> rows;
    return rows;
}

inline int RecordCommand(const char* device, const char* command, const char* response) {
    CommandRows().push_back(std::string(device) + "|" + command + "|" + response);
    return static_cast<int>(CommandRows().size());
}

}  // namespace cyclertest
