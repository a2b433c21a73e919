/*
 * Keeps the process-wide log viewer and message pump under one mutex and hands out shared
 * pointers, so a caller can keep using the one it got while another thread replaces it.
 */
#include "ui/TerminalSeams.h"

#include <mutex>

namespace kvui {

namespace {

class NoViewer : public LogViewer {
public:
    void show(const std::string&, const std::string&) override {}
};

class NoPump : public MessagePump {
public:
    void processMessages() override {}
};

std::mutex gMutex;
std::shared_ptr<LogViewer> gViewer = std::make_shared<NoViewer>();
std::shared_ptr<MessagePump> gPump = std::make_shared<NoPump>();

}  // namespace

std::shared_ptr<LogViewer> logViewer() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gViewer;
}

void setLogViewer(std::shared_ptr<LogViewer> viewer) {
    std::lock_guard<std::mutex> lock(gMutex);
    // An empty pointer puts back the do-nothing default, here and in setMessagePump, so the
    // getters never return null.
    gViewer = viewer ? std::move(viewer) : std::make_shared<NoViewer>();
}

std::shared_ptr<MessagePump> messagePump() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPump;
}

void setMessagePump(std::shared_ptr<MessagePump> pump) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPump = pump ? std::move(pump) : std::make_shared<NoPump>();
}

}  // namespace kvui
