/*
 * Gives a served program its stop handling and its ready-file handshake. CatchStopSignals records
 * the starting process and routes SIGTERM and SIGINT to a flag. WriteReadyFile publishes a text by
 * writing a temporary file and renaming it over the path. ServeUntilStopped blocks until the flag
 * is set or the starter is gone.
 */
#include "communication/ExternalInterface/PeerProgram.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace peerprogram {
namespace {

volatile sig_atomic_t gStop = 0;
pid_t gParent = 0;  // the starter, as it was when the signals were caught

void OnSignal(int) { gStop = 1; }

}  // namespace

void CatchStopSignals() {
    gParent = getppid();
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return gStop != 0; }

bool WriteReadyFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

void ServeUntilStopped() {
    // The loop polls every 10 ms, and a changed parent id means the starter exited. Without an
    // earlier CatchStopSignals, the parent at the time of this call is used.
    const pid_t parent = gParent != 0 ? gParent : getppid();
    while (!gStop && getppid() == parent) usleep(10000);
}

}  // namespace peerprogram
