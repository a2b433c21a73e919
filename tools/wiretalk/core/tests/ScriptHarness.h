// The script runner's test harness: an instrument behind a stand-in for
// linkcore that answers on a virtual clock, and a message pump that jumps
// that clock to the next due event (a timer of the window, a reply, or a
// press scheduled by the test) instead of sleeping.
#pragma once

#include "tools/wiretalk/core/tests/WiretalkFixture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace wiretalk_test {

// Lines of a log without their time stamps.
inline std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        const size_t tab = line.find('\t');
        out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        at = end + 2;
    }
    return out;
}

// What the instrument answers to one request: reply batches, the first
// `delayMs` after the request and each further one `delayMs` later; every
// batch is one read of the receive poll.
struct Rule {
    std::string request;
    std::vector<std::string> batches;
    int delayMs = 5;
};

// The instrument behind the stand-in for linkcore: it records what was sent
// and queues the answers of its rules on the kvui clock.
struct ScriptedLink {
    std::vector<std::string> sent;
    std::vector<Rule> rules;
    struct Due {
        int64_t at;
        std::string text;
    };
    std::vector<Due> inbox;
    int32_t code = 0;

    void onSend(const std::string& message) {
        sent.push_back(message);
        const int64_t now = kvui::monotonicMs();
        for (const Rule& r : rules) {
            if (r.request != message) continue;
            for (size_t i = 0; i < r.batches.size(); ++i)
                inbox.push_back({now + r.delayMs * static_cast<int64_t>(i + 1), r.batches[i]});
        }
        std::stable_sort(inbox.begin(), inbox.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
    }
    // The oldest batch that is due, or nothing.
    bool take(std::string& text) {
        if (inbox.empty() || inbox.front().at > kvui::monotonicMs()) return false;
        text = inbox.front().text;
        inbox.erase(inbox.begin());
        return true;
    }
};

inline ScriptedLink*& activeLink() {
    static ScriptedLink* link = nullptr;
    return link;
}

inline const wiretalk::LinkcoreApi& scriptedLinkApi() {
    static const wiretalk::LinkcoreApi api = [] {
        wiretalk::LinkcoreApi a;
        a.clearError = [](LinkHandle) {};
        a.clearRcvEDIbuff = [](LinkHandle) -> int32_t { return 1; };
        a.closeEDI = [](LinkHandle) -> int32_t { return 1; };
        a.getErrorCode = [](LinkHandle) -> int32_t { return activeLink()->code; };
        a.getErrorString = [](LinkHandle, char* buffer, int32_t size) {
            if (size > 0) buffer[0] = 0;
        };
        a.openEDI = [](const LinkcoreConfig*) -> LinkHandle { return 7; };
        a.rcvEDI = [](LinkHandle, char* buffer, int32_t size, int32_t, float) -> int32_t {
            std::string text;
            if (!activeLink()->take(text) || text.size() >= static_cast<size_t>(size)) {
                activeLink()->code = 1061;
                return 0;
            }
            std::memcpy(buffer, text.data(), text.size());
            activeLink()->code = 0;
            return static_cast<int32_t>(text.size());
        };
        a.sendEDI = [](LinkHandle, const char* data, int32_t length, int32_t) -> int32_t {
            activeLink()->onSend(std::string(data, static_cast<size_t>(length)));
            return 1;
        };
        return a;
    }();
    return api;
}

// Something the test does at a time of the virtual clock, counted from the
// start of the run: a press of Pause or Cancel, a close, a script button, or
// a value set where no script command does it yet.
struct Press {
    int64_t at;
    std::function<void(wiretalk::TTerminalForm&)> act;
};

// The pump: each pass advances the fake clock to the next due event and
// handles everything due then (presses first, then the window's timers). A
// pass with nothing due, or a run beyond `limitMs`, marks the run stalled
// and cancels it, so no test can hang.
class VirtualPump : public kvui::MessagePump {
public:
    VirtualPump(wiretalk::TTerminalForm& form, kvui::FakeClock& clock) : form_(form), clock_(clock) {}
    void begin(std::vector<Press> presses, int64_t limitMs = 10 * 60 * 1000) {
        start_ = clock_.monotonicMs();
        limit_ = limitMs;
        presses_ = std::move(presses);
        std::stable_sort(presses_.begin(), presses_.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
        next_ = 0;
        stalled = false;
        passes = 0;
    }
    int64_t elapsed() const { return clock_.monotonicMs() - start_; }
    void processMessages() override {
        ++passes;
        int64_t due = form_.NextTimerDue();
        if (next_ < presses_.size()) due = std::min(due, start_ + presses_[next_].at);
        if (due == INT64_MAX || due - start_ > limit_) {
            stalled = true;
            form_.CancelRequested = true;
            return;
        }
        if (due > clock_.monotonicMs()) clock_.advance(due - clock_.monotonicMs());
        while (next_ < presses_.size() && start_ + presses_[next_].at <= clock_.monotonicMs())
            presses_[next_++].act(form_);
        form_.ServeTimers();
    }
    bool stalled = false;
    int passes = 0;

private:
    wiretalk::TTerminalForm& form_;
    kvui::FakeClock& clock_;
    std::vector<Press> presses_;
    size_t next_ = 0;
    int64_t start_ = 0;
    int64_t limit_ = 0;
};

// A terminal connected to the scripted instrument, with logging on, an
// empty terminal and the virtual pump installed.
class ScriptTest : public WiretalkTest {
protected:
    void SetUp() override {
        WiretalkTest::SetUp();
        activeLink() = &link_;
        wiretalk::overrideLinkcore(&scriptedLinkApi());
        enableLogger();
        form_ = std::make_unique<wiretalk::TTerminalForm>();
        form_->CommSettingsMemo.Lines = {"KV, TESSEL_USB, 0"};
        ASSERT_TRUE(form_->OpenConnection());
        form_->Terminal.Clear();
        link_.sent.clear();
        pump_ = std::make_shared<VirtualPump>(*form_, *fake_.clock);
        kvui::setMessagePump(pump_);
        clearLogs();
    }
    void TearDown() override {
        kvui::setMessagePump(nullptr);
        pump_.reset();
        form_.reset();
        wiretalk::overrideLinkcore(nullptr);
        activeLink() = nullptr;
        WiretalkTest::TearDown();
    }
    void clearLogs() {
        for (const char* name : {"Error", "Message", "Terminal Activity"}) std::remove(wiretalk::LogFilePath(name).c_str());
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines) s += l + "\r\n";
        return s;
    }
    // The "Script File Command -> " lines of the activity log, without that head.
    std::vector<std::string> commandLog() const {
        std::vector<std::string> out;
        const std::string head = "Script File Command -> ";
        for (const std::string& l : logLines(log("Terminal Activity")))
            if (l.starts_with(head)) out.push_back(l.substr(head.size()));
        return out;
    }
    // Runs `lines` as the script, with the presses at their times.
    void run(const std::vector<std::string>& lines, std::vector<Press> presses = {}) {
        form_->ClipboardMemo.SetText(joined(lines));
        pump_->begin(std::move(presses));
        form_->RunScript();
    }

    ScriptedLink link_;
    std::unique_ptr<wiretalk::TTerminalForm> form_;
    std::shared_ptr<VirtualPump> pump_;
};

}  // namespace wiretalk_test
