/*
 * Talks to the thermal cycler over COM1 or COM2, one command line per GetSend call. ResetComm
 * probes the line and asks the user what to do on timeouts or odd replies. InitializeSystem and
 * ShutDownComm each reset first, then set test mode and the lid type, and ShutDownComm also clears
 * test mode. The buttons run these steps and report the result in a message box.
 */
#include "tools/fieldcheck/hw/SerialComm.h"

#include <cmath>

#include "platform/DeviceRegistry.h"
#include "platform/SerialPort.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/Seams.h"

namespace fieldcheck {

using namespace kvui;

namespace {
const std::string CR(1, '\r');
}  // namespace

SerialComm::SerialComm(FieldCheck& fc) : fc_(fc) {}

// Each call opens the port, sets 9600 baud 8N1, sends, and closes again, so no connection state
// outlives a call; CommPort picks the device through the registry.
std::string SerialComm::GetSend(const std::string& command, bool wait) {
    std::shared_ptr<Clock> clock = seams().clock;
    const int64_t start = clock->monotonicMs();
    // Elapsed time is whole seconds rounded to the nearest, so the > 1 test first holds about 1.5
    // s after the start.
    auto elapsed = [&] { return std::nearbyint(static_cast<double>(clock->monotonicMs() - start) / 1000.0); };

    kvplat::SerialPort port;
    const std::string device = kvplat::comPortDevice("COM" + std::to_string(CommPort));
    if (device.empty() || port.open(device) != 0) {
        // A port that cannot be opened answers like a silent line.
        return wait ? "Timeout" : "";
    }
    kvplat::SerialSettings settings;  // 9600,N,8,1
    settings.baud = 9600;
    settings.dataBits = 8;
    settings.parity = kvplat::SerialParity::None;
    settings.stopBits = 1;
    port.setSettings(settings);
    kvplat::SerialTimeouts timeouts;
    timeouts.readTotalConstant = 1;  // a read gives what has come so far
    timeouts.writeTotalConstant = 2000;
    port.setTimeouts(timeouts);

    // A newline is appended to the command; the write's status and byte count are not checked.
    const std::string line = command + "\n";
    size_t written = 0;
    port.write(line.data(), line.size(), &written);

    std::string reply;
    if (wait) {
        // Polls every 5 ms and lets the windows handle events, until the reply holds "\r\n" or
        // time runs out; the time test after the loop turns a late finish into "Timeout".
        for (;;) {
            fc_.yield();
            char buf[256];
            size_t got = 0;
            if (port.read(buf, sizeof buf, &got) == 0 && got > 0) reply.append(buf, got);
            if (reply.find("\r\n") != std::string::npos || elapsed() > 1) break;
            clock->sleepMs(5);
        }
        if (elapsed() > 1) reply = "Timeout";
    }
    port.close();
    // The trailing "\r\n" is removed, so callers compare bare answers such as "A" or "SUCCESS".
    if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0) reply.resize(reply.size() - 2);
    return reply;
}

// Loops until there is an outcome: "A" to "Block?" gives 0, Cancel on the unexpected-reply box
// gives 1, and Cancel on the timeout box gives -1. Retry and No try the same port again, while Yes
// swaps COM1 and COM2 and leaves other port numbers unchanged.
int32_t SerialComm::ResetComm() {
    const int32_t result = -1;
    for (;;) {
        // Only a timeout on the empty line leads on to "Block?"; any answer to it ends the call
        // with -1.
        if (GetSend("", true) != "Timeout") return result;
        const std::string reply = GetSend("Block?", true);
        if (reply == "A") return 0;
        if (reply != "Timeout") {
            const int answer = fc_.message("COM port received unexpected string '" + reply + "'",
                                           MB_RETRYCANCEL | MB_ICONEXCLAMATION, "Error in serial communication");
            fc_.LastStatus = answer;
            if (answer == IDRETRY) continue;
            return 1;
        }
        const std::string text = "Timeout, please make sure that system is powered" + CR +
                                 "After that, what would you like to try another COM port ?" + CR +
                                 "YES - try ANOTHER COM port" + CR + "NO - try THIS COM port" + CR +
                                 "CANCEL - this test FAILED, skip";
        const int answer =
            fc_.message(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION,
                        "COM" + std::to_string(CommPort) + " port error resetting system during initialization.");
        fc_.LastStatus = answer;
        if (answer == IDYES) {
            if (CommPort == 1)
                CommPort = 2;
            else if (CommPort == 2)
                CommPort = 1;
        } else if (answer != IDNO) {
            return -1;
        }
    }
}

int32_t SerialComm::InitializeSystem() {
    // Always starts on COM2. A reset result of 1 is not negative, so initialization goes on after
    // it.
    CommPort = 2;
    const int32_t reset = ResetComm();
    fc_.LastStatus = reset;
    if (reset < 0) return -1;
    // Test mode is sent without waiting and then confirmed by "testmode?" answering "1"; lid type
    // 3 must answer "SUCCESS".
    GetSend(kTestModeOn, false);
    std::string reply = GetSend("testmode?", true);
    if (reply != "1") {
        fc_.LastStatus = fc_.message("Initialize failed to set test mode: " + reply, MB_OK | MB_ICONEXCLAMATION,
                                     "CANNOT setup test mode for the Thermal Cycler");
        return -1;
    }
    reply = GetSend("lidtype 3", true);
    if (reply == "SUCCESS") return 0;
    fc_.LastStatus = fc_.message("Initialize failed to set lid type: " + reply, MB_OK | MB_ICONEXCLAMATION,
                                 "Thermal Cycler CANNOT turn on power for the Controller board");
    return -1;
}

int32_t SerialComm::ShutDownComm() {
    if (ResetComm() < 0) {
        fc_.message("Error reseting system during comm shut down.", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // After the same test-mode step as InitializeSystem, this sets lid type 0 and then clears test
    // mode, which must answer "0"; message-box answers are not stored here.
    GetSend(kTestModeOn, false);
    std::string reply = GetSend("testmode?", true);
    if (reply != "1") {
        fc_.message("Initialize failed to set test mode: " + reply, MB_OK | MB_ICONEXCLAMATION,
                    "CANNOT setup test mode for the Thermal Cycler");
        return -1;
    }
    reply = GetSend("lidtype 0", true);
    if (reply != "SUCCESS") {
        fc_.message("Initialize failed to set lid type: " + reply, MB_OK | MB_ICONEXCLAMATION,
                    "Thermal Cycler CANNOT turn on power for the Controller board");
        return -1;
    }
    GetSend(kTestModeOff, false);
    reply = GetSend("testmode?", true);
    if (reply == "0") return 0;
    fc_.message("Shut down comm failed to clear test mode: " + reply, MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

int32_t SerialComm::ShutDownRun() {
    // Any answer other than "0" shows a message, but 0 is returned either way.
    const std::string reply = GetSend("CANCEL;END;CANCEL;BSR?", true);
    if (reply != "0") fc_.message("Shut down run failed " + reply, MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

void SerialComm::cmdInitialize_Click() {
    fc_.message(InitializeSystem() == 0 ? "Initialize System Successful." : "Initiialize System failed.");
}

void SerialComm::cmdReset_Click() {
    fc_.message(ResetComm() == 0 ? "Communications Reset Successful." : "Reset Communications failed.");
}

void SerialComm::cmdShutDown_Click() {
    fc_.message(ShutDownComm() == 0 ? "Communications Shut Down Successful." : "Shut down Communications failed.");
}

}  // namespace fieldcheck
