// One run in memory: its set-up (plate and protocol), everything the
// instrument recorded, the data derived from it in three stages (raw
// channels, separated dyes, processed curves), the stored curve fits and the
// analysis sets the views show. Views share it through CoreInterface.
//
// Stage entry s-1 belongs to protocol step s (steps counted from 1) and has
// extents channels (raw) or dyes (separated, processed) x wells x reads.
#pragma once

#include "analysis/CurveFitStore.h"
#include "analysis/MultiArray.h"
#include "core/CRunConfig.h"
#include "core/RunData.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AnalSet;
class CzvkFile;
class Matrix;

class CRun : public RunDataOwner {
public:
    // Results of loading and processing.
    static constexpr int32_t kFailed = 1;               // unreadable file, no calibrations, or a data error
    static constexpr int32_t kSeparationIncomplete = 7;  // some wells could not be separated
    static constexpr int32_t kMissingCalibration = 8;    // a dye on the plate lacks its calibration

    static constexpr int32_t kHeaderBlockSize = 40854;
    static constexpr char kWellSetsId[] = "WellSets_SerID";
    static constexpr uint32_t kWellSetsVersion = 1;
    // The name a set bears while it reads its stream.
    static constexpr const char* kPlaceholderSetName = "Unlikely Name 4 an 4n4Ly515 53+";

    CRun();
    ~CRun() override;
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    PlateSet* ownerPlate() override { return &config_.plate(); }

    // Empties the raw and processed stages, the run data, the fit store and
    // the analysis sets.
    void clear();
    void clearRaw() { rawStage_.clear(); }

    // 0 loaded and processed; 1 unreadable container, set-up or run data (or
    // damaged data inside it); 8 a used dye lacks its calibration; otherwise
    // the colour separation's result.
    int32_t loadFile(const char* path);
    // 0, or the first failure's non-zero code.
    int32_t saveFile(const char* path);

    // Re-separates when the plate's dyes changed since the dye index was
    // built (or when forced) and keeps the analysis sets in line with the
    // plate: the separation's result, or 0.
    int32_t process(bool force);
    // Takes in new reads: the separation's result (1 on a data error).
    int32_t reanalyze();
    // Called when a run starts.
    void rebuild();
    // 0, or 8 with an empty dye index when a used dye lacks its calibration.
    int32_t rebuildDyeMap();
    std::vector<std::string> getDyeNames() const;

    // The processing stages, in the order loading runs them.
    void buildRawData();
    // 0, 1 (no dye index although the plate uses dyes, or no calibrations)
    // or 7 (some well could not be solved). Data errors of the run data
    // are thrown.
    int32_t colourSeparate();
    // Normalises one calibration matrix per dye (channels x wells) as
    // "calnormtype" in the machine information says.
    void normalize_cal_data(std::vector<Matrix>& matrices);
    void resetFitData();
    int32_t sigmoidSmooth(bool force);

    // Results of loading the stored fits.
    static constexpr int32_t kFitsRead = 0;           // read, or no (or an empty) "CurveFit" entry
    static constexpr int32_t kFitsMemoryShort = 1;
    static constexpr int32_t kFitsUnreadable = 2;     // the entry could not be read
    static constexpr int32_t kFitsRefused = 3;        // the stream did not match its length
    // Reads the "CurveFit" entry into the fit store. Fits of another engine
    // version than this one's, and a refused stream, are discarded
    // (resetFitData), so that the series are fitted afresh. A stream too
    // short for what it announces raises CurveFitStore::kStreamError.
    int32_t loadFitData(CzvkFile& container);
    // Writes the fit store as "CurveFit" (empty when it was never set up):
    // 0, or 1 when the write fails.
    int32_t saveFitData(CzvkFile& container);

    // Analysis sets.
    AnalSet* findAnalSet(const std::string& name) const;
    AnalSet* getAnalSet(const std::string& name);
    void deleteAnalSet(const std::string& name);
    void deleteAnalSets();
    std::vector<std::string> getAnalSetNames() const;
    void rebuildAnalSets();
    void syncAnalSets();
    void serializeAnalSets(std::vector<uint8_t>& out) const;
    // 0, or 1 for an unknown version or a set that failed to read; a
    // stream too short for its header raises CurveFitStore::kStreamError.
    int32_t deserializeAnalSets(const uint8_t* bytes, size_t length);

    // Reports, each saved whole (an earlier file stays when a save fails).
    // Every stage of the run and the analysed quantitation data of every
    // analysis set, as comma-separated rows. Raises 100 when the file
    // cannot be created and 110 when it cannot be written in full.
    bool dumpData(const char* path);
    // The analysed data of one analysis set for the selected wells (bit
    // row x columns + column) and dyes, its analysis options and, on
    // request, the protocol and plate set-up, in lines ended by CR LF.
    // startCycles, when given, is indexed by step position, dye position
    // and well, and holds the first read written. False without an
    // analysis set (failure 0) and when the file cannot be created (failure
    // 100) or written in full (110); `failure`, when given, receives the
    // code (0 on success).
    bool exportCsv(const char* path, const std::vector<bool>& wells, const std::vector<std::string>& dyes,
                   bool rowOrder, bool dyePerRow, bool plateSetup, bool protocolSetup,
                   const MultiArray<float>* startCycles, AnalSet* set, int* failure = nullptr);

    CRunConfig& getConfig() { return config_; }
    const CRunConfig& getConfig() const { return config_; }
    RunData& getRunData() { return runData_; }
    const RunData& getRunData() const { return runData_; }
    CurveFitStore& getFits() { return fits_; }
    const CurveFitStore& getFits() const { return fits_; }
    const std::vector<MultiArray<double>>& rawStage() const { return rawStage_; }
    const std::vector<MultiArray<double>>& separatedStage() const { return separatedStage_; }
    const std::vector<MultiArray<double>>& processedStage() const { return processedStage_; }
    const std::map<std::string, int32_t>& dyeIndex() const { return dyeIndex_; }
    const PlateSet& processedPlate() const { return processedPlate_; }

    bool getSigmoidFitting() const { return sigmoidFitting_; }
    void setSigmoidFitting(bool on) { sigmoidFitting_ = on; }
    // Threads that fit series at once; 0 (the default) uses every core.
    void setFitThreads(uint32_t threads) { fitThreads_ = threads; }
    uint32_t getFitThreads() const { return fitThreads_; }

    // The fixed block written first into every data file.
    static const std::vector<uint8_t>& headerBlock();

private:
    int32_t readAnalSets(CzvkFile& container);
    void importOldSettings(CzvkFile& container);
    // Fits the listed (well, dye) series of a processed entry.
    void fitSeriesOf(int32_t position, MultiArray<double>& entry,
                     const std::vector<std::pair<uint32_t, uint32_t>>& series, bool force);

    std::vector<MultiArray<double>> rawStage_;
    std::vector<MultiArray<double>> separatedStage_;
    std::vector<MultiArray<double>> processedStage_;
    std::map<std::string, int32_t> dyeIndex_;
    bool sigmoidFitting_ = false;
    CRunConfig config_;
    RunData runData_;
    std::vector<AnalSet*> analysisSets_;
    CurveFitStore fits_;
    PlateSet processedPlate_;
    uint32_t fitThreads_ = 0;
    // Colour separation's calibration matrices (one set per read of a
    // block), kept between calls.
    std::vector<std::vector<Matrix>> calibrationSets_;
    // Colour separation's inverted systems, one per well (colours x colours
    // values), the number of the matrix set each came from and whether it
    // could be inverted.
    static constexpr int32_t kMaxDirectSystem = 16;
    std::vector<double> separationInverses_;
    std::vector<uint64_t> separationInverseSets_;
    std::vector<uint8_t> separationInverted_;
};
