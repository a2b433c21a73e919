// The file names of the system's own programs. Every program that starts one
// of them or asks whether one is alive uses these constants, so the name is
// spelled in one place only. Liveness checks compare a process's own image
// name with them.
#pragma once

namespace kvproc {

inline constexpr char kBenchrun[] = "benchrun";    // the instrument server
inline constexpr char kDevcensus[] = "devcensus";  // the device enumerator
inline constexpr char kKvlogger[] = "kvlogger";    // the logger drain

}  // namespace kvproc
