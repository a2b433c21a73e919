// The process's peak resident size, for the tests that show a large input
// refused without growing the process by more than the input itself.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kvguitest {

// The resident size's peak since the last reset, in bytes (0 unknown).
inline size_t peakResident()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    size_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb * 1024;
}

// Starts the peak anew from the present resident size.
inline bool resetPeakResident()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace kvguitest
