// The serial port host window: every exchange with the thermal cycler goes
// through GetSend (command + LF out, reply up to CR LF in, about two seconds
// to answer), the port opened and closed for each. The port is "COM<n>" of
// the COM map. A port that cannot be opened answers like a silent line.
#pragma once

#include <cstdint>
#include <string>

namespace fieldcheck {

class FieldCheck;

class SerialComm {
public:
    explicit SerialComm(FieldCheck& fc);

    std::string GetSend(const std::string& command, bool wait);
    int32_t ResetComm();
    int32_t InitializeSystem();
    int32_t ShutDownComm();
    int32_t ShutDownRun();
    // The window's buttons.
    void cmdInitialize_Click();
    void cmdReset_Click();
    void cmdShutDown_Click();

    // The port number of the serial control.
    int CommPort = 1;

    // The test-mode codes.
    static constexpr const char* kTestModeOn = "testmode 4620";
    static constexpr const char* kTestModeOff = "testmode 4619";

private:
    FieldCheck& fc_;
};

}  // namespace fieldcheck
