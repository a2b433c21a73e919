// The rig of the NI-DAQ detector tests: the roots moved into a temporary
// folder, the simulated card libnidaqsim.so loaded by name (KV_NIDAQ_LIBRARY),
// its switches written to "<sim root>/nidaq/board.txt" and its call log read
// back, the "Logger" queue held by the test (the detector's log lines are read
// back), a unit folder, and the detector's pauses recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/Lumetra.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "core/OptionMap.h"
#include "platform/AtomicSave.h"
#include "platform/Settings.h"
#include "testkit/LogQueue.h"
#include "testkit/TempDir.h"

namespace nidaqtest {

inline const std::string& binDir() {
    static const std::string dir = KV_BIN_DIR;
    return dir;
}

class NidaqRig : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories(file("app"));
        std::filesystem::create_directories(file("unit"));
        ::setenv("KV_NIDAQ_LIBRARY", (binDir() + "/libnidaqsim.so").c_str(), 1);
        LogResetClient();
        std::filesystem::create_symlink(binDir() + "/libsharehub.so", file("app/libsharehub.so"));
        ::setenv("KV_APP_DIR", file("app").c_str(), 1);
        logQueue_ = std::make_unique<IPCInterface>((binDir() + "/libsharehub.so").c_str(), 1);
        ASSERT_EQ(logQueue_->Create("Logger", 1 << 22), 1) << logQueue_->GetError().GetText();
        logClient_ = LogStart(1, nullptr);
        ASSERT_NE(logClient_, nullptr);
        sleeps_.clear();
        Lumetra::setSleeper([this](double s) { sleeps_.push_back(s); });
    }

    void TearDown() override {
        detector_.reset();
        Lumetra::setSleeper(nullptr);
        if (logClient_) {
            logClient_->Unload();
            delete logClient_;
            logClient_ = nullptr;
        }
        logQueue_.reset();
        LogResetClient();
        ::unsetenv("KV_APP_DIR");
        ::unsetenv("KV_NIDAQ_LIBRARY");
        TempDirTest::TearDown();
    }

    // The card's switches (replacing the file).
    void board(const std::string& text) {
        std::filesystem::create_directories(kvplat::simRoot() + "/nidaq");
        ASSERT_TRUE(kvplat::saveFile(kvplat::simRoot() + "/nidaq/board.txt", text));
    }
    // Another card, just powered on (its own simulated-instrument root).
    void newCard() {
        ::setenv("KV_SIM_ROOT", file(".sim" + std::to_string(++cards_)).c_str(), 1);
    }
    // The card's call log so far, and forgetting it.
    std::string callLog() { return kvtest::readFile(kvplat::simRoot() + "/nidaq/calls.log"); }
    void clearCallLog() { std::remove((kvplat::simRoot() + "/nidaq/calls.log").c_str()); }
    // The lines of the call log that start with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) {
        std::vector<std::string> out;
        const std::string log = callLog();
        size_t pos = 0;
        while (pos < log.size()) {
            size_t end = log.find('\n', pos);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(pos, end - pos);
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
            pos = end + 1;
        }
        return out;
    }
    void unitFile(const std::string& name, const std::string& text = std::string()) {
        ASSERT_TRUE(kvplat::saveFile(file("unit/" + name), text));
    }

    // A detector of the type, with the rig's unit folder.
    Instrument* make(const char* type) {
        detector_.reset();
        Instrument* made = nullptr;
        createInstrument(type, made);
        detector_.reset(made);
        if (made) made->setUnitDir(file("unit"));
        return made;
    }
    // Made and opened with the options text ("key:value" lines).
    int makeAndOpen(const char* type, const std::string& options = std::string()) {
        if (!make(type)) return -100;
        OptionMap map;
        map.parseText(options.c_str(), true);
        return detector_->open(map);
    }

    // Every log line queued so far (taken out of the queue).
    std::vector<std::string> logLines() {
        if (!logQueue_) return {};
        return kvtest::drainLogLines(*logQueue_, 1 << 22);
    }
    // Whether a queued line (taken out with the others) holds the text.
    static bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }

    std::unique_ptr<Instrument> detector_;
    std::unique_ptr<IPCInterface> logQueue_;
    IPCInterface* logClient_ = nullptr;
    std::vector<double> sleeps_;
    int cards_ = 0;
};

}  // namespace nidaqtest
