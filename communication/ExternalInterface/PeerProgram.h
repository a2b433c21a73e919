// The frame of a program that serves a device for the process that started
// it (a test's serving peer, a simulated instrument): the ready file its
// starter waits for, and the wait until it is told to stop.
//
// The ready file is written by a rename, so a reader never sees half a text.
// A serving program ends on SIGTERM or SIGINT, or when the process that
// started it is gone (so a test that dies leaves no peer behind).
#pragma once

#include <string>

namespace peerprogram {

// Catches SIGTERM and SIGINT and notes the starter; call first, before
// the device opens.
void CatchStopSignals();

// True once a stop signal came.
bool StopRequested();

// Writes the text to the ready file (through "<path>.tmp" and a rename);
// false when it could not be written.
bool WriteReadyFile(const std::string& path, const std::string& text);

// Returns when a stop signal came or the parent process is gone.
void ServeUntilStopped();

}  // namespace peerprogram
