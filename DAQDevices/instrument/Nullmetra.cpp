/*
 * Simulates a detector. open takes the plate geometry and delays from the options and sleeps the
 * start-up delay. PlateRead sleeps the plate delay and each well's time while filling a fixed
 * pattern, stamped with the cycler's step, cycle and program time when a cycler answers. The door
 * always reads closed and LED calls only log, so the server and run loop pass their door and LED
 * paths without hardware.
 */
#include "DAQDevices/instrument/Nullmetra.h"

#include <chrono>
#include <thread>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "communication/utilities/Logger.h"
#include "core/CPR.h"
#include "core/HXCStat.h"

namespace {

void nullmetraSleepMs(int32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A key that is missing or not an integer gives `missing`.
int32_t intOption(const OptionMap& options, const char* key, int32_t missing) {
    int32_t value = 0;
    return options.getInt(key, value) ? value : missing;
}

// Runs when this file's statics are initialised and registers one factory under all three type
// names; the constructor only touches it so the variable counts as used.
const bool registered = registerInstrumentType("Nullmetra", &Nullmetra::create) &&
                        registerInstrumentType("Nullmetra2", &Nullmetra::create) &&
                        registerInstrumentType("Nullmetra4", &Nullmetra::create);

}  // namespace

Nullmetra::Nullmetra() { (void)registered; }
Nullmetra::~Nullmetra() = default;

Instrument* Nullmetra::create() { return new Nullmetra; }

std::string Nullmetra::typeName() { return "Nullmetra"; }
int Nullmetra::channelCount() { return colours_; }
int Nullmetra::wellCount() { return wells_; }

// Milliseconds a read takes here: with open's defaults, (19 + 1) × 96 × 2 + 3000 = 6840.
int Nullmetra::plateReadTime() { return (readTime_ + warmTime_) * wells_ * colours_ + plateReadDelay_; }

// A missing option falls back to the default given here, which replaces the member defaults. wells
// is rows × columns, for example 8 × 12 = 96. open returns 1.
int Nullmetra::open(OptionMap& options) {
    rows_ = intOption(options, "inst.nrows", 8);
    columns_ = intOption(options, "inst.ncolumns", 12);
    wells_ = rows_ * columns_;
    colours_ = intOption(options, "inst.ncolors", 2);
    warmTime_ = intOption(options, "warmtime", 1);
    readTime_ = intOption(options, "readtime", 19);
    startupDelay_ = intOption(options, "startupdelay", 2000);
    plateReadDelay_ = intOption(options, "platereaddelay", 3000);
    const std::string name = typeName();
    LogDiagF("%s:  open(.)", name.c_str());
    LogDiagF("   %dms startup delay simulated", startupDelay_);
    LogDiagF("   %d wells (%d x %d)", wells_, rows_, columns_);
    LogDiagF("   %d channels per well", colours_);
    LogDiagF("   %dms overall plate read delay simulated", plateReadDelay_);
    LogDiagF("   %dms warmup time per well (ignored)", warmTime_);
    LogDiagF("   %dms read time per well (ignored)", readTime_);
    LogDiag("------");
    nullmetraSleepMs(startupDelay_);
    return 1;
}

int Nullmetra::close() {
    LogDiagF("%s:  close()", typeName().c_str());
    return 1;
}

int Nullmetra::DoorLED(bool on) {
    LogDiagF("%s:  DoorLED(%s)", typeName().c_str(), on ? "true" : "false");
    return 0;
}

int Nullmetra::DoorOpen(bool& open) {
    open = false;
    // Returns 1 with the door closed, which is the success form the server and run loop test for.
    return 1;
}

int Nullmetra::PlateRead(CCycler* cycler, LumMonConfig::CPR& read) {
    LogDiagF("%s:  PlateRead(.,.)", typeName().c_str());
    int32_t step = 0, cycle = 0, time = 0;
    HXCStat status;
    if (cycler && cyclerStatus(cycler, status) == 0) {
        step = status.protocolStep;
        cycle = status.cycleNumber;
        time = static_cast<int32_t>(status.programTime);
    }
    // A negative geometry from the options reads as an empty plate.
    read.resize(wells_ > 0 ? wells_ : 0, colours_ > 0 ? colours_ : 0);
    read.setTime(static_cast<float>(time));
    read.setStep(step);
    read.setCycle(cycle);
    read.setReserved(0);
    // The stored size is checked against the configured geometry, so a negative option clamped to
    // 0 above fails here with -1.
    if (read.colours() != colours_ || read.wells() != wells_) {
        LogDiag("Mismatch between plateread storage and instrument!");
        return -1;
    }
    nullmetraSleepMs(plateReadDelay_);
    for (int32_t c = 0; c < colours_; ++c) {
        for (int32_t w = 0; w < wells_; ++w) {
            // Value = 0.01 × (readTime − warmTime) + 0.05 × well + 0.1 × colour. With 19 and 1,
            // well 2 and colour 1 give 0.18 + 0.10 + 0.10 = 0.38.
            read.setValue(c, w, 0.01f * float(readTime_ - warmTime_) + 0.05f * float(w) + 0.1f * float(c));
            nullmetraSleepMs(readTime_ + warmTime_);
        }
    }
    return 0;
}
