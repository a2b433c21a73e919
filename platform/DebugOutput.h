// Text meant for a debugger watching the process: progress notes of long
// computations and a few diagnostics that are not worth a log line. Nobody
// reads it unless a listener is installed (tests, a developer's console).
#pragma once

namespace kvplat {

using DebugListener = void (*)(const char* text, void* context);

// Hands the text to the listener, if any; never fails.
void debugOutput(const char* text);
// printf-style convenience (C locale numbers are not needed here).
void debugOutputF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs (or, with null, removes) the one listener of the process.
void setDebugListener(DebugListener listener, void* context);

}  // namespace kvplat
