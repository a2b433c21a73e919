// The first-generation fluorescence detector: a 96-well LED array and one
// photomultiplier wired to the data-acquisition card (device 1). The server
// measures every well itself: it lights the well's LED through the card's
// digital port 0 (the LED controller, LumetraPort.h), samples the PMT on
// analog input 1 at 100 kHz and averages; it sets the PMT's gain on analog
// output 1 and checks it on input 4, reads the door switch on input 2 and
// blinks the door LED with counter 0. Registered as "Lumetra"; Lumetra2 is
// its two-channel variant.
//
// The card's driver library (KV_NIDAQ_LIBRARY in place of "nidaq32.dll") is
// bound once per process and class, at construction, with a reference count;
// a library or call that is missing makes every open answer 0.
//
// Flag files looked for in the unit folder: "flipleds" (the LED array lit
// flipped left to right), "bigdump" (every well's samples written to
// "D:\lm2trace\..." or, when that cannot be made, "C:\lm2trace\..."),
// "debugpr" (statistics of each read logged), each also with ".txt".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DAQDevices/instrument/Instrument.h"
#include "platform/NiDaqLibrary.h"

class Lumetra : public Instrument {
public:
    // The process-wide binding of one class.
    struct Binding {
        nidaq::Library library;
        nidaq::DetectorCalls calls;
        int references = 0;
        int dumpSeries = 0;  // "bigdump" series counter
    };

    Lumetra();
    ~Lumetra() override;

    std::string typeName() override;
    int channelCount() override;
    int wellCount() override;
    int plateReadTime() override;
    int open(OptionMap& options) override;
    int close() override;
    // 0 stored (or nothing to read), -1 not open or the record does not
    // match, -2 door open, -3 hardware failure, -20 gain setting failed.
    int PlateRead(CCycler* cycler, LumMonConfig::CPR& read) override;
    int DoorLED(bool on) override;
    int DoorOpen(bool& open) override;
    // Opens and prepares the card and the detector; 1 ready, 0 not.
    virtual int initInstr(OptionMap& options);

    static Instrument* create();

    // The LED controller: LEDOff is true when all twelve values were
    // written; SetLEDCtrlChan answers 0 or the first failing status; LEDOn 0,
    // or 1 on a failure.
    bool LEDOff();
    int SetLEDCtrlChan(int channel);
    int LEDOn(int well);
    // The PMT's gain: 0 with the measured volts, -1 too few good samples,
    // -3 the acquisition failed.
    int GetPMTGain(int pmt, float& volts);
    // 0 when the PMT's read-back lies within 5 % of the target, -1 after
    // `tries` tries.
    int setPMTGain(float target, int pmt, int tries);

    bool isOpen() const { return open_; }
    int warmTime() const { return warm_; }
    int readTime() const { return read_; }

    // The class's library references (tests).
    static int libraryReferences();
    // The pause of the gain setting and of the read's settling (null: real
    // time); tests replace it.
    static void setSleeper(std::function<void(double seconds)> sleeper);

protected:
    Lumetra(Binding& binding, const char* name);
    // Whether the unit folder holds the flag file `name` or `name`.txt.
    bool unitFlag(const char* name) const;
    // A path below the unit folder, mapped to the native one.
    std::string unitPath(const std::string& name) const;
    // Part of the read shared by both classes: from the flip files on.
    int plainRead(LumMonConfig::CPR& read);
    void logReadStatistics(const LumMonConfig::CPR& read);
    // The gain output and the gain-check input of a PMT.
    static int gainOutput(int pmt) { return pmt == 0 ? 1 : 0; }
    static int gainInput(int pmt) { return pmt == 0 ? 4 : 14; }
    void sleep(double seconds);
    const nidaq::DetectorCalls& nd() const { return binding_.calls; }
    // Every call of the library bound (the count above 0).
    bool bound() const { return binding_.references > 0; }

    Binding& binding_;
    std::string name_;
    bool open_ = false;
    int channels_ = 1;
    int aiChannels_[2] = {1, -1};
    float gain_[2] = {0.9f, 0.9f};
    int warm_ = 1;   // ms
    int read_ = 19;  // ms

private:
    void bind();
    void release();
    bool holdsReference_ = false;
};
