// Real program starts through the program-start seam, with the process ids
// of the programs started kept, so that a test can end every stand-in it
// started, also one that never wrote its "PID" or whose directory is gone.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "ui/ScriptedSeams.h"
#include "ui/Seams.h"

namespace kvruntest {

class RecordingStarter : public kvui::ProgramStarter {
public:
    int64_t start(const kvplat::ProgramStart& request, std::string* error) override {
        const int64_t handle = real_->start(request, error);
        std::lock_guard<std::mutex> l(m_);
        ++starts_;
        if (handle > 0) started_.push_back(static_cast<pid_t>(handle));
        return handle;
    }
    // The starts asked for so far.
    int starts() {
        std::lock_guard<std::mutex> l(m_);
        return starts_;
    }
    kvplat::ProgramResult wait(int64_t handle, int timeoutMs) override { return real_->wait(handle, timeoutMs); }
    bool kill(int64_t handle, bool hard) override { return real_->kill(handle, hard); }
    // Kills every program started so far and waits for each to end, so that
    // none writes into the next case's run directory. False when one stays.
    bool endAll() {
        std::vector<pid_t> pids;
        {
            std::lock_guard<std::mutex> l(m_);
            pids.swap(started_);
        }
        bool ended = true;
        for (pid_t pid : pids) {
            kvplat::killProcess(pid, SIGKILL);
            ended = kvplat::waitProcess(pid, 10000, nullptr) && ended;
        }
        return ended;
    }

private:
    std::shared_ptr<kvui::ProgramStarter> real_ = kvui::systemPrograms();
    std::mutex m_;
    std::vector<pid_t> started_;
    int starts_ = 0;
};

}  // namespace kvruntest
