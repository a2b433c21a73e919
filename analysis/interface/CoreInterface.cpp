/*
 * Implements the views' handles on runs over one process-wide map from each run to the number of
 * handles attached to it, plus a count of all live handles. Constructors count the handle and
 * create the map on first use. attach and release move a run's count, and release frees a run
 * whose count drops below one. The destructor of the last handle deletes every run still in the
 * map, and then the map. The plate, protocol and run-data accessors dereference run_ directly, so
 * they need getRun or newRun first; they throw 1 for a bad dye table or well and 2 for an index
 * past a list.
 */
#include "analysis/interface/CoreInterface.h"

#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/FileUtils.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/WellSet.h"
#include "platform/Path.h"

#include <cstdio>
#include <memory>

namespace {

// The process-wide registry: run -> handles on it. Exists while any handle does.
std::map<CRun*, int32_t>* gRegistry = nullptr;
// Counts handle objects, attached or not; the registry is torn down once this reaches zero.
int32_t gHandles = 0;

// Frees a run whose count ran out during release; runs still counted at teardown are deleted in
// the destructor instead.
void freeRun(CRun* run)
{
    allocCheckpoint(".\\CoreInterface.cpp:354");
    delete run;
}

}  // namespace

CoreInterface::CoreInterface()
{
    if (!gRegistry) {
        allocCheckpoint(".\\CoreInterface.cpp:296");
        // Created by the first handle and shared by every later one until the last handle's
        // destructor deletes it.
        gRegistry = new std::map<CRun*, int32_t>();
    }
    ++gHandles;
}

// Delegating to the default constructor counts the copy as a handle and ensures the registry
// exists before attach raises the shared run's count by one.
CoreInterface::CoreInterface(const CoreInterface& other) : CoreInterface()
{
    run_ = other.run_;
    if (run_)
        attach();
}

CoreInterface& CoreInterface::operator=(const CoreInterface& other)
{
    // Assigning a handle on the same run, self-assignment included, changes nothing; otherwise the
    // old run is let go first, which may free it, and then the other handle's run gains a count.
    if (run_ != other.run_) {
        release();
        run_ = other.run_;
        if (run_)
            attach();
    }
    return *this;
}

CoreInterface::~CoreInterface()
{
    --gHandles;
    release();
    // The handle count was lowered first, so the last handle's destructor sees zero here and takes
    // down the registry.
    if (gHandles <= 0 && gRegistry) {
        allocCheckpoint(".\\CoreInterface.cpp:320");
        // Runs whose counts never came back to zero, for example after an extra attach, are
        // deleted here, since no handle is left to release them.
        for (auto& entry : *gRegistry)
            delete entry.first;
        allocCheckpoint(".\\CoreInterface.cpp:323");
        delete gRegistry;
        gRegistry = nullptr;
    }
}

void CoreInterface::attach()
{
    if (!run_ || !gRegistry)
        return;
    // A run not yet registered enters with count 1.
    auto it = gRegistry->find(run_);
    if (it == gRegistry->end())
        gRegistry->emplace(run_, 1);
    else
        ++it->second;
}

void CoreInterface::release()
{
    if (run_ && gRegistry) {
        auto it = gRegistry->find(run_);
        // Only a registered run is counted down; at zero its entry is erased before the run is
        // freed, so no entry is left pointing at a deleted run.
        if (it != gRegistry->end() && --it->second < 1) {
            gRegistry->erase(it);
            freeRun(run_);
        }
    }
    // Cleared even when the run was not found in the registry, so a released handle never keeps a
    // pointer.
    run_ = nullptr;
}

void CoreInterface::newRun()
{
    release();
    allocCheckpoint(".\\CoreInterface.cpp:362");
    run_ = new CRun();
    if (gRegistry)
        (*gRegistry)[run_] = 1;
}

CRun* CoreInterface::getRun()
{
    if (run_)
        return run_;
    // Scans for the largest count, and the >= lets a later entry win ties; the map is ordered by
    // pointer, so among equals the run at the highest address wins. Example: counts {first: 2,
    // second: 1} pick first, which then counts 3.
    if (gRegistry && !gRegistry->empty()) {
        auto best = gRegistry->begin();
        for (auto it = gRegistry->begin(); it != gRegistry->end(); ++it)
            if (it->second >= best->second)
                best = it;
        run_ = best->first;
        ++best->second;
        return run_;
    }
    newRun();
    return run_;
}

std::map<CRun*, int32_t> CoreInterface::registeredRuns()
{
    // Returns a copy, which is empty once the registry has been deleted.
    return gRegistry ? *gRegistry : std::map<CRun*, int32_t>();
}

int32_t CoreInterface::handleCount()
{
    return gHandles;
}

// ------------------------------------------------------------------ plate

int32_t CoreInterface::getWellCount() { return run_->getConfig().plate().getWellCount(); }
int32_t CoreInterface::getRows() { return run_->getConfig().plate().getRows(); }
int32_t CoreInterface::getColumns() { return run_->getConfig().plate().getColumns(); }
int CoreInterface::getDyeCount() { return run_->getConfig().plate().getDyeCount(); }
std::string CoreInterface::getPlateName() { return run_->getConfig().plate().getPlateName(); }
std::string CoreInterface::getStandardUnits() { return run_->getConfig().plate().getStandardUnits(); }

PlateInterface CoreInterface::getPlateInterface()
{
    return PlateInterface(&run_->getConfig().plate());
}

std::string CoreInterface::getDyeName(int i)
{
    return PlateInterface(&run_->getConfig().plate()).getDyeName(i);
}

namespace {

// Shared lookup for the per-well getters: throws 1 when dye table d is missing or w is outside 0
// to cellCount() - 1.
DyeWell& recordOf(PlateSet& plate, int d, int32_t w)
{
    DyeWellTable* table = plate.getTable(d);
    if (!table || w < 0 || w >= table->cellCount())
        throw 1;
    return table->at(w);
}

}  // namespace

DyeWell::WellContents CoreInterface::getWellContents(int d, int32_t w)
{
    return recordOf(run_->getConfig().plate(), d, w).contents;
}

std::string CoreInterface::getWellLabel(int d, int32_t w)
{
    return recordOf(run_->getConfig().plate(), d, w).label;
}

float CoreInterface::getWellQuantity(int d, int32_t w)
{
    return recordOf(run_->getConfig().plate(), d, w).quantity;
}

WellSet* CoreInterface::wellSetAt(int i)
{
    PlateSet& plate = run_->getConfig().plate();
    // Index i counts into the plate's list of set names, so it follows that list's order; it
    // throws 2 outside the list.
    const std::vector<std::string> names = plate.getWellSetNames();
    if (i < 0 || size_t(i) >= names.size())
        throw 2;
    return plate.findWellSet(names[size_t(i)]);
}

int CoreInterface::getWellSetCount()
{
    return int(run_->getConfig().plate().getWellSetNames().size());
}

void CoreInterface::getWellSetNames(std::vector<std::string>& out)
{
    out = run_->getConfig().plate().getWellSetNames();
}

std::string CoreInterface::getWellSetName(int i) { return wellSetAt(i)->getName(); }
std::string CoreInterface::getWellSetDescription(int i) { return wellSetAt(i)->getDescription(); }

int CoreInterface::getWellSetKind(int i)
{
    return wellSetAt(i)->getType() == 2 ? 1 : 0;
}

std::vector<bool> CoreInterface::getWellSetWells(int i)
{
    const WellSet* set = wellSetAt(i);
    // A negative well count gives an empty vector; each entry tells whether the set's mask for
    // that well is nonzero.
    std::vector<bool> wells(size_t(std::max(set->getWellCount(), 0)));
    for (size_t w = 0; w < wells.size(); ++w)
        wells[w] = set->getMask(int32_t(w)) != 0;
    return wells;
}

DyeWell::WellContents CoreInterface::firstWellContents(int i, int d)
{
    PlateSet& plate = run_->getConfig().plate();
    // The table is checked before the set, so a missing table throws 1 even for a set with no
    // selected wells, which would otherwise give Empty.
    if (!plate.getTable(d))
        throw 1;
    const std::vector<int32_t> wells = wellSetAt(i)->getSelectedWells();
    if (wells.empty())
        return DyeWell::Empty;
    return recordOf(plate, d, wells.front()).contents;
}

void CoreInterface::getDyeNames(std::vector<std::string>& out)
{
    out = run_->getDyeNames();
}

std::string CoreInterface::getRunDyeName(int i)
{
    const std::vector<std::string> names = run_->getDyeNames();
    if (i < 0 || size_t(i) >= names.size())
        throw 2;
    return names[size_t(i)];
}

// --------------------------------------------------------------- protocol

CProtocol* CoreInterface::getProtocol() { return &run_->getConfig().protocol(); }
int CoreInterface::getStepCount() { return run_->getConfig().protocol().getStepCount(); }

int CoreInterface::getPlateReadStepCount()
{
    return int(run_->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead).size());
}

int CoreInterface::getMeltStepCount()
{
    return int(run_->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kMeltCurve).size());
}

void CoreInterface::getPlateReadSteps(std::vector<int>& out)
{
    out = run_->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead);
}

int CoreInterface::getPlateReadStep(int i)
{
    const std::vector<int> steps = run_->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead);
    if (i < 0 || size_t(i) >= steps.size())
        throw 2;
    return steps[size_t(i)];
}

int CoreInterface::getFirstMeltStep()
{
    const std::vector<int> steps = run_->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kMeltCurve);
    // 0 also stands for a protocol with no melt step.
    return steps.empty() ? 0 : steps.front();
}

namespace {

const LumMonConfig::CStepMC* meltStep(const CProtocol& protocol, int step)
{
    // Null for a step index out of range or for a step that is not a melt step; the two getters
    // below then return 0.0.
    if (step < 0 || step >= protocol.getStepCount())
        return nullptr;
    const LumMonConfig::CStep* s = protocol.stepAt(step);
    return s && s->type == LumMonConfig::CStep::kMeltCurve ? static_cast<const LumMonConfig::CStepMC*>(s) : nullptr;
}

}  // namespace

float CoreInterface::getMeltStartTemp(int step)
{
    const LumMonConfig::CStepMC* mc = meltStep(run_->getConfig().protocol(), step);
    return mc ? mc->start : 0.0f;
}

float CoreInterface::getMeltIncrement(int step)
{
    const LumMonConfig::CStepMC* mc = meltStep(run_->getConfig().protocol(), step);
    return mc ? mc->increment : 0.0f;
}

// --------------------------------------------------------------- run data

bool CoreInterface::hasStatusHistory()
{
    // Returns false when no run is attached; most getters here make no such check.
    return run_ && run_->getRunData().getStatusCount() > 0;
}

int32_t CoreInterface::getStatusCount() { return run_->getRunData().getStatusCount(); }

HXCStat CoreInterface::getStatus(int32_t i)
{
    HXCStat out;
    run_->getRunData().getStatus(i, out);
    return out;
}

bool CoreInterface::hasPlateReads() { return run_->getRunData().getPlateReadCount() > 0; }
int32_t CoreInterface::getPlateReadCount() { return run_->getRunData().getPlateReadCount(); }
int32_t CoreInterface::getReadCount() { return run_->getRunData().getReadCount(); }

const LumMonConfig::CPR* CoreInterface::getRead(int32_t i)
{
    const RunData& data = run_->getRunData();
    // Null for a negative i or one past the stored reads, which is what hasRead tests.
    return i >= 0 && i < data.getPlateReadCount() ? &data.getPlateRead(i) : nullptr;
}

const LumMonConfig::CPR& CoreInterface::findPlateRead(int32_t step, int32_t cycle)
{
    // Turns the views' 0-based step and cycle into the run data's 1-based numbers: (2, 1) looks up
    // step 3, cycle 2.
    return run_->getRunData().findPlateRead(step + 1, cycle + 1);
}

void CoreInterface::getMachInfo(OptionMap& out) { run_->getRunData().getMachInfo(out); }
void CoreInterface::setMachInfo(const OptionMap& options) { run_->getRunData().setMachInfo(options); }

int32_t CoreInterface::getColorCount()
{
    if (!run_)
        return 0;
    // 0 when no run is attached; otherwise the inst.ncolors machine option, read by getInt into a
    // variable that starts at 0.
    int32_t colours = 0;
    run_->getRunData().machInfo().getInt("inst.ncolors", colours);
    return colours;
}

int CoreInterface::removeDyeCalibration(const std::string& plate, const std::string& dye)
{
    try {
        // Integer codes thrown by the run data become the return value instead of propagating.
        return run_->getRunData().removeDyeCalibration(plate, dye);
    } catch (int code) {
        return code;
    }
}

// ------------------------------------------------------------------ files

int32_t CoreInterface::loadFile(const char* path)
{
    if (!path)
        return -1;
    const std::string p = path;
    // The extension is everything after the last dot and is compared case-sensitively, so
    // "run.TAD", "run.tad2" and a name with no dot all give -1.
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos)
        return -1;
    const std::string extension = p.substr(dot + 1);
    if (extension == "tad")
        return getRun()->loadFile(path);
    if (extension == "mast") {
        CRun* run = getRun();
        // The run is cleared before the master file loads into its configuration, so no reads from
        // an earlier file remain.
        run->clear();
        return run->getConfig().loadPath(path);
    }
    return -1;
}

int32_t CoreInterface::appendStatusFile(const char* path)
{
    constexpr int64_t kRecord = 36;
    constexpr int64_t kHeader = 19;
    int64_t size = 0;
    if (!path || !getFileSize(path, size))
        return -1;
    RunData& data = getRun()->getRunData();
    // Records already held are skipped by offset. Example: with 3 statuses held, reading starts at
    // 19 + 3 x 36 = 127, and a file of 127 bytes or fewer returns -1.
    const int64_t start = kHeader + kRecord * data.getStatusCount();
    if (size <= start)
        return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return -1;
    int32_t result = -1;
    allocCheckpoint(".\\CoreInterface.cpp:954");
    std::vector<unsigned char> bytes(size_t(size - start));
    allocCheckpoint(".\\CoreInterface.cpp:957");
    if (std::fseek(file, long(start), SEEK_SET) == 0 && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
        // The loop condition leaves a trailing partial record unparsed.
        for (size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
            bool zero = true;
            uint32_t words[HXCStat::kWordsV2];
            // Builds the record's first kWordsV2 words from little-endian bytes, whatever the
            // host's byte order; a record whose words are all zero is skipped and adds no status.
            for (int k = 0; k < HXCStat::kWordsV2; ++k) {
                const unsigned char* p = bytes.data() + at + 4 * size_t(k);
                words[k] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                zero = zero && words[k] == 0;
            }
            if (zero)
                continue;
            HXCStat record;
            record.fromWords(words, true);
            data.addStatus(record);
        }
        // 0 once the tail was read, even if every record in it was all zero.
        result = 0;
    }
    std::fclose(file);
    return result;
}

bool CoreInterface::loadPlateReads(const char* folder, int32_t& count)
{
    CRun* run = getRun();
    RunData& data = run->getRunData();
    LumMonConfig::CPR read;
    bool added = false;
    // Each pass tries read<n>, with n the current read count, so each success moves on to the next
    // name; the first missing or unreadable file ends the loop and leaves any reads after a gap
    // unloaded.
    for (;;) {
        const int32_t n = data.getPlateReadCount();
        const std::string entry = "read" + std::to_string(n);
        const std::string file = kvplat::joinPath(folder ? folder : "", entry);
        int64_t size = 0;
        if (!getFileSize(file.c_str(), size))
            break;
        if (read.readFile(file.c_str(), entry.c_str()) != 0)
            break;
        data.addPlateRead(read);  // raises 5 for a read of other dimensions
        added = true;
    }
    // Reanalyses only when something was added; count reports the total held, not the number
    // added.
    if (added)
        run->reanalyze();
    count = data.getPlateReadCount();
    return added;
}

int32_t CoreInterface::rebuildAndReanalyze()
{
    CRun* run = getRun();
    run->rebuild();
    return run->reanalyze();
}

double CoreInterface::getDataValue(int32_t entry, int32_t colour, int32_t well, int32_t read)
{
    const auto& raw = run_->rawStage();
    if (entry < 0 || size_t(entry) >= raw.size())
        return 0.0;
    const MultiArray<double>& a = raw[size_t(entry)];
    // Checks the indices against the array's extents in the order colour, well, read; an empty
    // array or any index outside gives 0.0 rather than throwing.
    if (a.empty() || colour < 0 || well < 0 || read < 0 || uint32_t(colour) >= a.extent(0) ||
        uint32_t(well) >= a.extent(1) || uint32_t(read) >= a.extent(2))
        return 0.0;
    return a.at(uint32_t(colour), uint32_t(well), uint32_t(read));
}

bool CoreInterface::writeReport(const char* path)
{
    return run_->dumpData(path);
}
