// Hand-written device lists for the instrument scan: the lines the
// enumerator writes, and a program starter that writes such a list where the
// enumerator would (its last argument, in its working folder) and ends at
// once with 0.
#pragma once

#include "platform/ProgramStart.h"
#include "testkit/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kvguitest {

inline const char* const kDetectors = "KVX Continuous Fluorescence Detectors";

inline std::string device(const std::string& number, const std::string& second, const std::string& name,
                          const std::string& category, const std::string& location, const std::string& busy,
                          const std::string& association) {
    return number + ";" + second + ";0;" + name + ";" + category + ";" + location + ";" + busy + ";V;" + association;
}

inline std::string detector(const std::string& number, const std::string& name, const std::string& location,
                            const std::string& busy = "b") {
    return device(number, "0", name, kDetectors, location, busy, "a");
}

// A Petilux on usb0 with the cycler on com3 associated (a cycler on "USB"
// in place of "RS232" is on usb<com>).
inline std::string petiluxWithCycler(const std::string& serial, int usb = 0, int com = 3,
                                     const std::string& cyclerMedium = "RS232") {
    return std::to_string(usb) + ";7;0;KVX Petilux : USB: " + std::to_string(usb) + ";" + kDetectors + ";" + serial +
           ";b;V;A;" + std::to_string(com) + ";0;1;HXC-510 : " + cyclerMedium + ": " + std::to_string(com) +
           ";KVX Thermal Cyclers;B4711;b;V;A";
}

inline std::string nidaqDevice() {
    return device("1", "0", "National Instruments : NiDAQ: 1", "KVX NiDAQ based QPX", "1", "b", "a");
}

// "n:device" lines.
inline std::string deviceList(const std::vector<std::string>& devices) {
    std::string text;
    for (size_t i = 0; i < devices.size(); ++i) text += std::to_string(i) + ":" + devices[i] + "\r\n";
    return text;
}

class ListWritingStarter : public kvplat::ProgramStarter {
public:
    explicit ListWritingStarter(std::string text) : text_(std::move(text)) {}
    int64_t start(const kvplat::ProgramStart& request, std::string*) override {
        starts.push_back(request);
        const std::string& name = request.argv.back();
        kvtest::writeFile(request.workingFolder.empty() ? name : request.workingFolder + "/" + name, text_);
        return 1;
    }
    kvplat::ProgramResult wait(int64_t, int) override {
        kvplat::ProgramResult r;
        r.ended = true;
        r.exitCode = 0;
        return r;
    }
    bool kill(int64_t, bool) override { return true; }
    std::vector<kvplat::ProgramStart> starts;

private:
    std::string text_;
};

// An executable "utils/devcensus" in an application tree, in place of the
// link to the program.
inline void enumeratorScript(const std::string& appFolder, const std::string& body) {
    const std::string path = appFolder + "/utils/devcensus";
    ::unlink(path.c_str());
    kvtest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
}

}  // namespace kvguitest
