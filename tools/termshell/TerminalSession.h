// termshell's working modes that talk to a device through the communication
// library: the interactive terminal on one connection, the bandwidth test of
// every Tessel board, and the test-mode command to the first controller
// board.
#pragma once

namespace termshell {

// Device-interface classes of the two USB board kinds.
constexpr const char* kTesselClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";      // KVXTessUSBInterfaceGUID
constexpr const char* kControllerClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538749}";  // HarwickBelmoorUSBInterfaceGUID

// The status query of the bandwidth test.
constexpr const char* kTesselStatusQuery = "blocktemp?;calctemp?;lidtemp?;cycles?;cnumber?;snumber?;ptime?;stime?;step?";
// The test-mode command (13 characters).
constexpr const char* kTestModeCommand = "TESTMODE 4619";

// Opens the connection (kind = configuration, index = device) and relays
// typed lines until Escape (or the end of input). The result of the last
// send; 0 when the device could not be opened.
int RunTerminalSession(int configuration, int device);

// Polls every present Tessel board in a thread of its own until every
// thread has ended; returns at once when there is none.
void RunBandwidthTest();

// Sends the test-mode command to controller board 0; prints nothing.
void RunTestModeCommand();

}  // namespace termshell
