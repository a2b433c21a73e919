// Two more seams of the instrument terminal: the log viewer (a modal dialog
// that shows a log's text under a caption) and the message pump (serves the
// window's queued events while a routine waits). The default viewer shows
// nothing; the default pump does nothing. A Qt program installs its own; tests
// install recorders.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvui {

class LogViewer {
public:
    virtual ~LogViewer() = default;
    virtual void show(const std::string& caption, const std::string& text) = 0;
};

class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void processMessages() = 0;
};

std::shared_ptr<LogViewer> logViewer();
void setLogViewer(std::shared_ptr<LogViewer> viewer);
std::shared_ptr<MessagePump> messagePump();
void setMessagePump(std::shared_ptr<MessagePump> pump);

// A viewer that keeps what it was asked to show (for tests).
class RecordingLogViewer : public LogViewer {
public:
    struct Shown {
        std::string caption, text;
    };
    void show(const std::string& caption, const std::string& text) override { shown.push_back({caption, text}); }
    std::vector<Shown> shown;
};

}  // namespace kvui
