// Everything a run recorded beside its set-up: the plate reads, the cycler's
// status history, the dye calibrations the run is analysed with, the
// instrument's description, the run's time stamp and extra named byte
// blocks. A data file stores it as container entries next to the run set-up.
//
// Lookups and additions report failures by throwing plain integers (see the
// codes below); the container reader answers 0 or 1, or lets a thrown code
// through.
#pragma once

#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CzvkFile;
class PlateSet;

// The object that holds a run data. Its plate gives the geometry of files
// that do not describe their instrument, and follows the instrument's
// geometry when the description is set.
class RunDataOwner {
public:
    virtual ~RunDataOwner() = default;
    // Null when the owner has no plate.
    virtual PlateSet* ownerPlate() = 0;
};

class RunData {
public:
    // Thrown codes.
    static constexpr int kErrStatusMissing = 1;  // no "statraw" entry
    static constexpr int kErrIndex = 2;          // index or time outside the stored range
    static constexpr int kErrMissing = 3;        // no such read or calibration
    static constexpr int kErrDimensions = 5;     // a read of other colours or wells
    static constexpr int kErrColourCount = 6;    // colour count changed while reads are stored
    static constexpr int kErrAlloc = 40;         // status buffer refused
    static constexpr int kErrStatusRead = 50;    // "statraw" unreadable
    static constexpr int kErrStatusMagic = 60;   // "statraw" of an unknown kind
    static constexpr int kErrPlateRead = 90;     // a "read%i" entry unreadable (or out of range)
    // The largest step and cycle numbers a stored read may carry.
    static constexpr int32_t kMaxReadStep = 9999;
    static constexpr int32_t kMaxReadCycle = 99999;

    // Answer of addDyeCalibration for a pair already stored.
    static constexpr int kDuplicate = 4;
    static constexpr const char* kUnknownTime = "Unknown";

    RunData();
    ~RunData();
    RunData(const RunData&) = delete;
    RunData& operator=(const RunData&) = delete;

    void setOwner(RunDataOwner* owner) { owner_ = owner; }
    RunDataOwner* getOwner() const { return owner_; }

    // Empties calibrations, status history, reads and the cycle table; the
    // time stamp becomes "Unknown". Counts, description and extras stay.
    void clear();
    // The current local time, "%4d%02d%02d:%02d%02d%02d".
    void stampTime();
    const std::string& getTimeStamp() const { return timeStamp_; }
    void setTimeStamp(const std::string& stamp) { timeStamp_ = stamp; }

    void getMachInfo(OptionMap& out) const { out = machineInfo_; }
    const OptionMap& machInfo() const { return machineInfo_; }
    // Takes the description, completes the geometry from the instrument
    // type when numbers are missing, and sets the counts (and the owner's
    // plate size) from it.
    void setMachInfo(const OptionMap& options);
    // One key of the description, for settings the analysis keeps there.
    void setMachInfoValue(const char* key, const char* value) { machineInfo_.setString(key, value); }

    int32_t getColorCount() const { return colorCount_; }
    int32_t getWellCount() const { return wellCount_; }
    // The highest protocol step number among the stored reads.
    int32_t getReadCount() const { return highestReadStep_; }
    // Throws 6 while reads are stored.
    void setColorCount(int32_t n);

    // Plate reads.
    int32_t getPlateReadCount() const { return static_cast<int32_t>(plateReads_.size()); }
    const LumMonConfig::CPR& getPlateRead(int32_t i) const;           // throws 2
    const LumMonConfig::CPR& findPlateRead(int32_t step, int32_t cycle) const;  // throws 3
    // The highest cycle read at the step; 0 outside the stored steps.
    int32_t getCycleCount(int32_t step) const;
    void addPlateRead(const LumMonConfig::CPR& read);  // throws 5

    // Status history.
    int32_t getStatusCount() const { return static_cast<int32_t>(statusHistory_.size()); }
    void getStatus(int32_t i, HXCStat& out) const;  // throws 2
    void addStatus(const HXCStat& record) { statusHistory_.push_back(record); }
    // The cycler's state at a program time; throws 2 outside the history.
    void statusAt(float time, HXCStat& out) const;
    // The same over the first `count` samples of the history.
    void statusAt(float time, HXCStat& out, int32_t count) const;
    // The samples of the program's run: the history up to the last sample
    // with its latest program time. The samples after it came once the
    // program had ended (the idle cycler counts its program time from 0
    // again) or from status queries that failed; they hold no time of the run.
    int32_t getRunStatusCount() const;

    // Dye calibrations, unique by (plate-type name, dye name).
    const DyeCalibration& getDyeCalibration(const std::string& plate, const std::string& dye) const;  // throws 3
    int addDyeCalibration(const DyeCalibration& calibration);  // 0, or 4 for a duplicate
    int removeDyeCalibration(const std::string& plate, const std::string& dye);  // throws 3
    std::map<std::string, std::vector<std::string>> getDyeCalibrationKeys() const;
    const std::list<DyeCalibration>& calibrations() const { return calibrations_; }

    // Extras: the block under the name, created empty when missing.
    std::vector<uint8_t>& extraEntry(const std::string& name) { return extras_[name]; }
    const std::map<std::string, std::vector<uint8_t>>& extras() const { return extras_; }

    // The data-file entries. Writing answers 0 (single entries that fail
    // are not reported); reading answers 0, 1 when a part fails, or throws
    // one of the codes above.
    int writeToContainer(CzvkFile& container) const;
    int readFromContainer(CzvkFile& container);

    // The oldest data-file format (single-colour instruments): 0 when every
    // part was read, 1 otherwise. The parts answer their own codes.
    int readOldFormat(CzvkFile& container);
    int readOldStatus(CzvkFile& container);
    int readOldReads(CzvkFile& container, int32_t lastStep);
    int readOldCalibrations(CzvkFile& container);

    // Same counts, time stamp, description, extras, history, reads and
    // calibrations (plate, dye, sizes, notes and raw readings).
    bool sameContent(const RunData& other) const;

private:
    int readMachineInfo(CzvkFile& container);
    // Whether the description gives rows, columns and colours that agree
    // with the stored "nwells" and "ncolors".
    bool describesStoredGeometry(CzvkFile& container) const;
    void readStatusEntry(CzvkFile& container);
    void readPlateReads(CzvkFile& container);
    void readCalibrations(CzvkFile& container);
    void readExtras(CzvkFile& container);
    PlateSet* plate() const { return owner_ ? owner_->ownerPlate() : nullptr; }

    RunDataOwner* owner_ = nullptr;
    std::list<DyeCalibration> calibrations_;
    std::vector<HXCStat> statusHistory_;
    std::vector<LumMonConfig::CPR> plateReads_;
    int32_t highestReadStep_ = 0;
    // No value until the description or a data file sets them: 0 until then.
    int32_t colorCount_ = 0;
    int32_t wellCount_ = 0;
    std::string timeStamp_ = kUnknownTime;
    std::vector<int32_t> cyclesPerStep_;
    OptionMap machineInfo_;
    std::map<std::string, std::vector<uint8_t>> extras_;
};
