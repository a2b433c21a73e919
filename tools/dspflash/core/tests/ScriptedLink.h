#pragma once
// Test doubles of the dspflash core: a window that records what it is
// shown, and a linkcore whose receives hand out scripted lines.
#include "tools/dspflash/core/CommandExchange.h"
#include "tools/dspflash/core/CoreUi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace dspflash {

class LogUi : public CoreUi {
public:
    void messageBox(const std::string& caption, const std::string& text) override { boxes.push_back(caption + "|" + text); }
    void memo(const std::string& line) override { memos.push_back(line); }
    bool askYesNo(const std::string& caption, const std::string& text) override {
        questions.push_back(caption + "|" + text);
        return answer;
    }
    void log(const std::string& kind, const std::string& text) override { logs.push_back(kind + "|" + text); }
    std::vector<std::string> boxes, memos, logs, questions;
    bool answer = false;
};

// A linkcore whose receives hand out scripted lines, one per call ("" is a
// receive that gets nothing); each send may queue the reply of a command.
struct ScriptedLink {
    std::deque<std::string> incoming;
    std::vector<std::string> sent;
    std::vector<float> timeouts;
    std::map<std::string, std::vector<std::string>> replies;  // command -> lines it queues
    std::string defaultReply;  // queued by a command without replies of its own
    int opens = 0;

    LinkcoreCalls calls() {
        LinkcoreCalls c;
        c.openEDI = [this](const LinkcoreConfig*) {
            ++opens;
            return LinkHandle(0);
        };
        c.closeEDI = [](LinkHandle) { return 1; };
        c.sendEDI = [this](LinkHandle, const char* data, int32_t n, int32_t) {
            sent.emplace_back(data, static_cast<std::size_t>(n));
            auto it = replies.find(sent.back());
            if (it != replies.end())
                for (const auto& l : it->second) incoming.push_back(l);
            else if (!defaultReply.empty())
                incoming.push_back(defaultReply);
            return 1;
        };
        c.rcvEDI = [this](LinkHandle h, char* buf, int32_t size, int32_t, float timeout) {
            timeouts.push_back(timeout);
            if (h == 0 || incoming.empty()) return 0;
            std::string line = incoming.front();
            incoming.pop_front();
            const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(line.size()));
            std::memcpy(buf, line.data(), static_cast<std::size_t>(n));
            return n;
        };
        c.clearRcvEDIbuff = [](LinkHandle) { return 1; };
        c.clearError = [](LinkHandle) {};
        return c;
    }
};

}  // namespace dspflash
