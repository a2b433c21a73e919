// The views' handle on the run. Handles are counted per run in one registry
// of the process: a run lives until the last handle on it lets go, and when
// the last handle of all goes, every run still registered goes with it.
// Most operations forward to the run's plate, protocol or run data; they
// need an attached run (getRun first) and pass the data model's integer
// error codes (1, 2, 3, 5) on unchanged. Used on the GUI thread only.
#pragma once

#include "core/DyeWell.h"
#include "core/HXCStat.h"
#include "core/PlateInterface.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CRun;
class CProtocol;
class OptionMap;
class WellSet;

namespace LumMonConfig {
class CPR;
}

class CoreInterface {
public:
    CoreInterface();
    CoreInterface(const CoreInterface& other);
    CoreInterface& operator=(const CoreInterface& other);
    virtual ~CoreInterface();

    // Counting.
    void attach();
    // Lets go of the run (freed when this was its last handle); the handle
    // is detached afterwards in every case.
    void release();
    void clear() { release(); }
    // Lets go of the run and attaches to a new empty one.
    void newRun();
    // The attached run; a detached handle first attaches to the most used
    // run of the registry (among equals the one of the highest address), or
    // to a new one when there is none.
    CRun* getRun();
    bool hasRun() const { return run_ != nullptr; }

    // For tests and diagnostics: runs registered and their counts, and the
    // number of handles in existence.
    static std::map<CRun*, int32_t> registeredRuns();
    static int32_t handleCount();

    // Plate.
    int32_t getWellCount();
    int32_t getRows();
    int32_t getColumns();
    int getDyeCount();
    std::string getPlateName();
    std::string getStandardUnits();
    PlateInterface getPlateInterface();
    std::string getDyeName(int i);
    DyeWell::WellContents getWellContents(int d, int32_t w);
    std::string getWellLabel(int d, int32_t w);
    float getWellQuantity(int d, int32_t w);
    int getWellSetCount();
    void getWellSetNames(std::vector<std::string>& out);
    std::string getWellSetName(int i);
    std::string getWellSetDescription(int i);
    // 1 for type 2, 0 for type 3 (and any other type).
    int getWellSetKind(int i);
    std::vector<bool> getWellSetWells(int i);
    // Kind of the first selected well in table d; 0 when none is selected.
    DyeWell::WellContents firstWellContents(int i, int d);

    // The run's dye numbering.
    void getDyeNames(std::vector<std::string>& out);
    std::string getRunDyeName(int i);

    // Protocol.
    CProtocol* getProtocol();
    int getStepCount();
    int getPlateReadStepCount();
    int getMeltStepCount();
    void getPlateReadSteps(std::vector<int>& out);
    int getPlateReadStep(int i);
    int getFirstMeltStep();
    float getMeltStartTemp(int step);
    float getMeltIncrement(int step);

    // Run data.
    bool hasStatusHistory();
    int32_t getStatusCount();
    HXCStat getStatus(int32_t i);
    bool hasPlateReads();
    int32_t getPlateReadCount();
    int32_t getReadCount();
    // The stored read at position i; null beyond the last one.
    const LumMonConfig::CPR* getRead(int32_t i);
    bool hasRead(int32_t i) { return getRead(i) != nullptr; }
    // 0-based step and cycle.
    const LumMonConfig::CPR& findPlateRead(int32_t step, int32_t cycle);
    void getMachInfo(OptionMap& out);
    void setMachInfo(const OptionMap& options);
    int32_t getColorCount();
    // 0 when a calibration was removed, 3 when there was none.
    int removeDyeCalibration(const std::string& plate, const std::string& dye);

    // Files. loadFile: ".tad" data files and ".mast" master files (the
    // extension compared exactly); -1 for any other.
    int32_t loadFile(const char* path);
    // Picks up the status records appended to a status file since the last
    // call: 0, or -1 when nothing new was read.
    int32_t appendStatusFile(const char* path);
    // Loads the run directory's plate reads that follow those held
    // ("read<n>"), then re-analyses; whether any read was added.
    bool loadPlateReads(const char* folder, int32_t& count);
    int32_t rebuildAndReanalyze();
    // One raw-stage value (entry = 0-based step entry); 0.0 outside.
    double getDataValue(int32_t entry, int32_t colour, int32_t well, int32_t read);
    double getColorMatrixEntry() { return 0.0; }
    // The run's text dump (reads, stages and analyses) written to path.
    bool writeReport(const char* path);

private:
    WellSet* wellSetAt(int i);

    CRun* run_ = nullptr;
};
