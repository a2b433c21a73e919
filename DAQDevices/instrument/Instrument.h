// The detector interface of benchrun: every fluorescence detector the server
// can drive derives from Instrument and keeps the order of its operations.
// The server talks only to this interface; a new detector needs a subclass
// and one registration line (InstrumentRegistry.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/OptionMap.h"

class CCycler;
class HXCStat;
class RIP;
namespace LumMonConfig {
class CPR;
}

class Instrument {
public:
    // Raises a mark in the run-in-progress directory when the options ask
    // for one ("mark" key); set to markFromOpts by the server.
    using MarkCallback = std::function<void(OptionMap&)>;
    // One row of the command log (device, command, response); answers the
    // row counter after the row.
    using LogCallback = std::function<int(const char* device, const char* command, const char* response)>;
    // Progress of syncCalibrations, in steps.
    using ProgressCallback = std::function<void(int increment)>;

    Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Calibration files kept on the detector. 1 = unsupported.
    virtual bool supportsFiles();
    virtual int getFileHashes(OptionMap& hashes);
    virtual int putFileHashes(OptionMap& hashes);
    virtual int putFile(const char* localPath, const char* name, std::string& digest);
    virtual int getFile(const char* name);

    virtual ~Instrument();

    virtual std::string typeName() = 0;
    virtual int channelCount() = 0;
    virtual int wellCount() = 0;
    virtual int plateReadTime() = 0;           // milliseconds
    virtual int open(OptionMap& options) = 0;  // non-zero = ready
    virtual int close() = 0;
    // 0 read, -2 door open, -3 detector failure; others are logged and taken as done.
    virtual int PlateRead(CCycler* cycler, LumMonConfig::CPR& read) = 0;
    virtual int DoorLED(bool on) = 0;           // 0 = done
    virtual int DoorOpen(bool& open) = 0;       // non-zero = state read
    virtual bool forceDSPError(int code, int type);

    virtual void setUnitDir(const std::string& dir);
    virtual int syncCalibrations(ProgressCallback progress);
    virtual void setMarkCallback(MarkCallback callback);
    virtual void setLogCallback(LogCallback callback);
    virtual bool servicePrep();
    virtual bool serviceRequest();
    // Key-value operations: the base answers "?" for every key.
    virtual void get(OptionMap& values);
    virtual void put(OptionMap& values);
    virtual void query(OptionMap& values);

    const std::string& unitDir() const { return unitDir_; }
    const std::string& version() const { return version_; }

protected:
    // Sets every value of the map to "?".
    static void answerUnknown(OptionMap& values);
    // Raises the options' mark through the mark callback, when one is set.
    void raiseMark(OptionMap& options);
    // A command-log row through the log callback; 0 when none is set.
    int logRow(const char* device, const char* command, const char* response);

    std::string unitDir_ = "EMPTY";
    std::string version_;
    MarkCallback markCallback_;
    LogCallback logCallback_;
};

// The pause after each progress step of syncCalibrations (null: real time);
// tests replace it.
void setSyncSleeper(std::function<void(double seconds)> sleeper);

// What the detector layer asks of a cycler link, so that this layer needs no
// more than the class's name. By default CCycler's own operations; tests
// install their own.
struct CyclerAccess {
    // The combined status query into the record: 0, or -1 on failure.
    int (*getStatus)(CCycler* cycler, HXCStat& status) = nullptr;
    // The cycler's software version text.
    std::string (*softwareVersion)(CCycler* cycler) = nullptr;
};
void setCyclerAccess(const CyclerAccess& access);
// The access through CCycler's own status query and version (empty while
// the cycler link class is not part of the build).
CyclerAccess defaultCyclerAccess();
const CyclerAccess& cyclerAccess();
// The status query through the installed access; -1 when none is installed
// or no cycler is given.
int cyclerStatus(CCycler* cycler, HXCStat& status);

// The server's run-in-progress store (not owned), for the callbacks below.
void setServerRip(RIP* rip);
RIP* serverRip();

// The server's mark callback: marks the RIP file named by the "mark" key of
// the options; nothing when the key is absent (or no store is set).
void markFromOpts(OptionMap& options);

// Writes "instrparams" into the RIP directory: the detector's type name,
// wells, channels, plate read time and version when a detector is given, the
// cycler's software version when a cycler is given. OptionMap::saveFile's
// answer (0 = written, -1 failed).
int dropinstrparams(CCycler* cycler, Instrument* detector);
// The same into the given file, with the cycler version text (or none).
int writeInstrParams(const std::string& path, const std::string* cyclerVersion, Instrument* detector);
