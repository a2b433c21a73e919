// The GPIB control of the service tools: the properties and calls of the
// instrument terminal's GPIB connection ("NI, GPIB, <address>") over the GPIB
// driver library that the GPIB medium binds (KV_GPIB_LIBRARY, by default the
// one beside the programs). TimeoutValue is the driver's time-out code
// (9: 100 ms). Errors go to the error event, never to exceptions.
#pragma once

#include <functional>
#include <string>
#include <tuple>

namespace kvnictl {

class NiGpib {
public:
    NiGpib();
    ~NiGpib();
    NiGpib(const NiGpib&) = delete;
    NiGpib& operator=(const NiGpib&) = delete;

    int BoardNumber = 0;
    int TimeoutValue = 9;
    std::string EOSChar = "\\13 (CR)";
    int PrimaryAddress = 1;
    int SecondaryAddress = 0;
    int NotifyMask = 0;

    std::function<void(int code, const std::string& text)> OnError;

    // Takes the device off line; the properties stay.
    void Reset();
    // Binds the library (once) and opens the device at the properties; an
    // open device whose properties did not change stays as it is.
    void Configure();
    void Clear();
    // A listener answers at the address.
    bool IsOnline();
    void Write(const std::string& text);
    // Up to `count` bytes as text; empty when the device has nothing.
    std::string Read(int count);
    void Stop();
    void Notify() {}

    // The status word of the last driver call.
    int Status() const { return status_; }

private:
    bool bind();
    void check(int status, const char* what);

    void* lib_ = nullptr;
    int (*ibdev_)(int, int, int, int, int, int) = nullptr;
    int (*ibclr_)(int) = nullptr;
    int (*ibonl_)(int, int) = nullptr;
    int (*ibwrt_)(int, const void*, int) = nullptr;
    int (*ibrd_)(int, void*, int) = nullptr;
    int (*ibstop_)(int) = nullptr;
    int (*ibln_)(int, int, int, short*) = nullptr;
    int (*ibcnt_)() = nullptr;
    int ud_ = -1;
    std::tuple<int, int, int, int> opened_{-1, -1, -1, -1};
    int status_ = 0;
};

}  // namespace kvnictl
