/*
 * Loads a run from its data file, saves it back, and drives the processing chain and the analysis
 * sets that read its result. loadFile reads the set-up and run data, then builds the raw stage,
 * the dye index, the separated stage, the fit store and the processed stage in that order, and
 * reads the analysis sets last. saveFile writes a fixed header block, the set-up, the run data,
 * the fits and the serialized analysis sets into a new container that ContainerSave commits only
 * when every write succeeded. Analysis sets are heap objects owned through analysisSets_:
 * getAnalSet creates them and deleteAnalSet or deleteAnalSets frees them. Data errors travel as
 * thrown int codes and are turned into result codes at the public entry points.
 */
#include "analysis/CRun.h"

#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/MeltingCurve.h"
#include "analysis/OptionKeys.h"
#include "analysis/Quantitation.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/Logger.h"
#include "core/ContainerSave.h"
#include "core/CProtocol.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"
#include "core/OptionMap.h"
#include "numerics/Matrix.h"
#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Assembles four bytes low byte first: bytes {0x01, 0x02, 0x00, 0x00} give 0x0201 = 513, whatever
// the host's byte order.
uint32_t leWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Overwrites out[at] to out[at + 3] with v, low byte first; it never grows the vector, so the
// caller must have made room for these four bytes.
void putWord(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// An entry's bytes; false when absent or unreadable.
bool readWhole(CzvkFile& container, const char* name, std::vector<uint8_t>& out)
{
    // A negative size means the entry is absent.
    const int32_t size = container.entrySize(name);
    if (size < 0)
        return false;
    // A refused checkpoint is reported like an absent entry, before anything is allocated.
    if (allocCheckpoint(".\\Run.cpp:entry") != 0)
        return false;
    out.assign(size_t(size), 0);
    // An empty entry counts as read without calling readEntry, and leaves out empty.
    return size == 0 || container.readEntry(name, out.data(), size);
}

}  // namespace

CRun::CRun()
{
    // Lets the run data reach the plate through ownerPlate.
    runData_.setOwner(this);
}

CRun::~CRun()
{
    // The analysis sets are plain pointers owned by the run, so they must be freed here.
    deleteAnalSets();
}

void CRun::clear()
{
    rawStage_.clear();
    processedStage_.clear();
    runData_.clear();
    fits_.clear();
    deleteAnalSets();
}

const std::vector<uint8_t>& CRun::headerBlock()
{
    // Nothing reads the block back; it only has to be the same in every
    // file. A banner, then zeros.
    static const std::vector<uint8_t> block = [] {
        // Built once, on the first call, and shared by every later call: kHeaderBlockSize bytes,
        // the banner without its terminating zero, then zeros.
        std::vector<uint8_t> b(size_t(kHeaderBlockSize), 0);
        const char banner[] = "KV Research PCR data file\r\n";
        std::memcpy(b.data(), banner, sizeof banner - 1);
        return b;
    }();
    return block;
}

// ------------------------------------------------------------------ files

int32_t CRun::loadFile(const char* path)
{
    if (!path)
        return kFailed;
    CzvkFile container;
    if (!container.open(path, DaziFile::kReadOnly))
        return kFailed;
    try {
        // The stages are left untouched when the set-up or the run data cannot be read.
        if (config_.loadFile(container) != 0 || runData_.readFromContainer(container) != 0) {
            container.close();
            return kFailed;
        }
        // buildRawData skips any entry that already holds at least as many reads as the step has,
        // so entries from an earlier file would otherwise survive.
        rawStage_.clear();
        buildRawData();
        // A missing calibration leaves the dye index empty, so colourSeparate then returns 0 or
        // kFailed. Loading goes on anyway, and 8 is reported in place of that result.
        const bool missing = rebuildDyeMap() == kMissingCalibration;
        const int32_t separated = colourSeparate();
        resetFitData();
        // The load result is not checked; a stream error it throws lands in the int handler below.
        loadFitData(container);
        sigmoidSmooth(false);
        readAnalSets(container);
        container.close();
        // A missing calibration outranks the separation's own result.
        return missing ? kMissingCalibration : separated;
    } catch (int code) {
        LogDiagF("CRun::loadFile(%s):  data error %d.", path, code);
    } catch (...) {
        LogDiagF("CRun::loadFile(%s):  failed.", path);
    }
    container.close();
    return kFailed;
}

int32_t CRun::saveFile(const char* path)
{
    if (!path)
        return kFailed;
    CzvkFile container;
    // A data file is built anew beside the old one and replaces it only
    // whole: a failure or a crash keeps the previous file.
    ContainerSave save(path);
    if (!save.open(container, DaziFile::kReadWrite | DaziFile::kNew))
        return kFailed;
    int32_t result = 0;
    try {
        const std::vector<uint8_t>& header = headerBlock();
        // Moved to position 0 so that the header is the container's first entry.
        if (!container.writeEntry("BinaryHeader", header.data(), int32_t(header.size()), true) ||
            !container.moveEntry("BinaryHeader", 0))
            result = kFailed;
        // Each later write runs only while result is still 0, so the first failure's code is the
        // one returned.
        if (result == 0)
            result = config_.writeToContainer(container);
        if (result == 0)
            result = runData_.writeToContainer(container);
        if (result == 0)
            result = saveFitData(container);
        if (result == 0) {
            std::vector<uint8_t> sets;
            serializeAnalSets(sets);
            if (!container.writeEntry("WellSets", sets.data(), int32_t(sets.size()), true))
                result = kFailed;
        }
    } catch (...) {
        result = kFailed;
    }
    if (result != 0) {
        // The new container is dropped and the previous file stays.
        save.abort(container);
        return result;
    }
    return save.commit(container) ? 0 : kFailed;
}

// ------------------------------------------------------------ stored fits

int32_t CRun::loadFitData(CzvkFile& container)
{
    const int32_t size = container.entrySize("CurveFit");
    // No entry, or an empty one, leaves the store as the caller reset it.
    if (size <= 0)
        return kFitsRead;
    std::vector<uint8_t> bytes;
    if (allocCheckpoint(".\\Run.cpp:CurveFit") != 0)
        return kFitsMemoryShort;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return kFitsMemoryShort;
    }
    if (!container.readEntry("CurveFit", bytes.data(), size))
        return kFitsUnreadable;
    size_t consumed = 0;
    // A stream that does not deserialize leaves the store in an unknown state, so it is reset and
    // the fits are redone from nothing.
    if (fits_.deserialize(bytes.data(), bytes.size(), consumed) != 0) {
        resetFitData();
        return kFitsRefused;
    }
    // Fits of another engine would not give this engine's curves.
    if (consumed >= CurveFitStore::kHeaderSize && fits_.getStoredVersion() != uint32_t(CurveFit::version()))
        resetFitData();
    return kFitsRead;
}

int32_t CRun::saveFitData(CzvkFile& container)
{
    std::vector<uint8_t> bytes;
    try {
        // Only a shortage of memory is turned into kFailed here; any other exception reaches the
        // caller, and saveFile catches it.
        fits_.serialize(bytes);
    } catch (const std::bad_alloc&) {
        return kFailed;
    }
    return container.writeEntry("CurveFit", bytes.data(), int32_t(bytes.size()), true) ? 0 : kFailed;
}

// ------------------------------------------------------------- processing

int32_t CRun::rebuildDyeMap()
{
    // Dye positions may change below, and colourSeparate separates only the reads past an entry's
    // current length, so the whole separated stage is dropped and separated again.
    separatedStage_.clear();
    const PlateSet& plate = config_.plate();
    const std::vector<std::string> used = plate.getUsedDyeNames(-1);
    const std::string plateName = plate.getPlateName();
    // A copy of the plate as it is now; process compares the live plate with it to see whether the
    // dyes changed.
    processedPlate_ = plate;
    dyeIndex_.clear();
    for (size_t i = 0; i < used.size(); ++i) {
        try {
            // The returned calibration is not used; only the throw matters. kErrMissing empties
            // the index, and any other code is rethrown to the caller.
            runData_.getDyeCalibration(plateName, used[i]);
        } catch (int code) {
            if (code != RunData::kErrMissing)
                throw;
            dyeIndex_.clear();
            return kMissingCalibration;
        }
        // A dye's position is its place in the used list: with used {"A", "B"}, A maps to 0 and B
        // to 1.
        dyeIndex_[used[i]] = int32_t(i);
    }
    return 0;
}

std::vector<std::string> CRun::getDyeNames() const
{
    // One name per index entry; a position outside the range is skipped, which leaves an empty
    // name at that slot.
    std::vector<std::string> names(dyeIndex_.size());
    for (const auto& e : dyeIndex_)
        if (e.second >= 0 && size_t(e.second) < names.size())
            names[size_t(e.second)] = e.first;
    return names;
}

int32_t CRun::process(bool force)
{
    int32_t result = 0;
    try {
        const PlateSet& plate = config_.plate();
        // The plate counts as changed when its well count differs or when any well's dye list
        // differs, in content or in order.
        bool changed = plate.getWellCount() != processedPlate_.getWellCount();
        for (int32_t w = 0; w < plate.getWellCount() && !changed; ++w)
            changed = plate.getUsedDyeNames(w) != processedPlate_.getUsedDyeNames(w);
        if (changed || force) {
            rebuildDyeMap();
            result = colourSeparate();
            resetFitData();
            // A plate change forces the fits to be redone, even without force.
            sigmoidSmooth(changed);
        }
    } catch (int code) {
        LogDiagF("CRun::process:  data error %d.", code);
        result = kFailed;
    }
    // Runs after a data error as well, so the sets always follow the plate's list of set names.
    syncAnalSets();
    return result;
}

int32_t CRun::reanalyze()
{
    int32_t result = 0;
    try {
        // The stages are not cleared: buildRawData and colourSeparate extend only the entries that
        // gained reads, and sigmoidSmooth copies every separated entry afresh.
        buildRawData();
        result = colourSeparate();
        sigmoidSmooth(false);
    } catch (int code) {
        LogDiagF("CRun::reanalyze:  data error %d.", code);
        // On a data error the analysis sets are not analysed again.
        return kFailed;
    }
    for (AnalSet* set : analysisSets_)
        set->analyzeAll();
    return result;
}

void CRun::rebuild()
{
    clearRaw();
    try {
        // rebuildDyeMap also empties the separated stage. A data error is only logged, and the fit
        // store and the sets are rebuilt even then.
        rebuildDyeMap();
    } catch (int code) {
        LogDiagF("CRun::rebuild:  data error %d.", code);
    }
    resetFitData();
    rebuildAnalSets();
}

// ----------------------------------------------------------- analysis sets

AnalSet* CRun::findAnalSet(const std::string& name) const
{
    // A linear search that returns the first set with this name.
    for (AnalSet* set : analysisSets_)
        if (set->getName() == name)
            return set;
    return nullptr;
}

AnalSet* CRun::getAnalSet(const std::string& name)
{
    if (AnalSet* set = findAnalSet(name))
        return set;
    // A refused checkpoint returns null, so every caller has to test the result.
    if (allocCheckpoint(".\\Run.cpp:AnalSet") != 0)
        return nullptr;
    // The set is named, attached and given its analyses while the unique_ptr still owns it, so a
    // throw during that setup frees it.
    auto set = std::make_unique<AnalSet>();
    set->setName(name);
    set->attach(this);
    set->buildAnalyses();
    analysisSets_.push_back(set.release());
    return analysisSets_.back();
}

void CRun::deleteAnalSet(const std::string& name)
{
    // Only the first set with this name is deleted; the return right after erase means the
    // invalidated iterator is never used again.
    for (auto it = analysisSets_.begin(); it != analysisSets_.end(); ++it)
        if ((*it)->getName() == name) {
            delete *it;
            analysisSets_.erase(it);
            return;
        }
}

void CRun::deleteAnalSets()
{
    for (AnalSet* set : analysisSets_)
        delete set;
    analysisSets_.clear();
}

std::vector<std::string> CRun::getAnalSetNames() const
{
    std::vector<std::string> names;
    for (const AnalSet* set : analysisSets_)
        names.push_back(set->getName());
    return names;
}

void CRun::rebuildAnalSets()
{
    deleteAnalSets();
    for (const std::string& name : config_.plate().getAnalysisSetNames())
        getAnalSet(name);
}

void CRun::syncAnalSets()
{
    // set_difference needs sorted input. With plate sets {A, C} and run sets {A, B}, gone becomes
    // {B} and added becomes {C}.
    std::vector<std::string> plateNames = config_.plate().getAnalysisSetNames();
    std::vector<std::string> runNames = getAnalSetNames();
    std::sort(plateNames.begin(), plateNames.end());
    std::sort(runNames.begin(), runNames.end());
    std::vector<std::string> gone, added;
    std::set_difference(runNames.begin(), runNames.end(), plateNames.begin(), plateNames.end(),
                        std::back_inserter(gone));
    std::set_difference(plateNames.begin(), plateNames.end(), runNames.begin(), runNames.end(),
                        std::back_inserter(added));
    for (const std::string& name : gone)
        deleteAnalSet(name);
    // Sets that were already there are refreshed, and only the sets that are new get a full
    // analysis.
    for (AnalSet* set : analysisSets_)
        set->refresh();
    for (const std::string& name : added)
        if (AnalSet* set = getAnalSet(name))
            set->analyzeAll();
}

void CRun::serializeAnalSets(std::vector<uint8_t>& out) const
{
    const size_t start = out.size();
    // The layout is the id with its terminating zero (15 bytes), then 13 bytes: the version at +0,
    // the total length at +4, a byte of 1 at +8 and the set count at +9, followed by each set's
    // stream. With no sets the total length is 15 + 13 = 28.
    out.insert(out.end(), kWellSetsId, kWellSetsId + sizeof(kWellSetsId));
    out.resize(out.size() + 13);
    const size_t at = start + sizeof(kWellSetsId);
    putWord(out, at, kWellSetsVersion);
    out[at + 8] = 1;
    // A set that cannot write its stream (its analyses no longer match the
    // protocol) is left out, so that the count matches the streams.
    uint32_t written = 0;
    for (const AnalSet* set : analysisSets_)
        if (set->write(out))
            ++written;
    putWord(out, at + 9, written);
    putWord(out, at + 4, uint32_t(out.size() - start));
}

int32_t CRun::deserializeAnalSets(const uint8_t* bytes, size_t length)
{
    size_t pos = 0;
    // The id and version are optional. When the id matches, pos moves to 19, just past the version
    // word; without it, the stream starts at the length word. In both cases the count sits 5 bytes
    // past pos, which matches the writer's +9 from the end of the id.
    if (bytes && length >= sizeof(kWellSetsId) - 1 &&
        std::memcmp(bytes, kWellSetsId, std::min(length, sizeof(kWellSetsId))) == 0) {
        if (length < sizeof(kWellSetsId) + 4)
            throw CurveFitStore::kStreamError;
        if (leWord(bytes + sizeof(kWellSetsId)) != kWellSetsVersion) {
            kvplat::debugOutput("Unknown WellSets serialization version.\n");
            return 1;
        }
        pos = sizeof(kWellSetsId) + 4;
    }
    // The length word and the one-byte field, then the set count.
    if (!bytes || length < pos + 9)
        throw CurveFitStore::kStreamError;
    const uint32_t count = leWord(bytes + pos + 5);
    pos += 9;
    // The run's existing sets go before any is read, even when the count is 0.
    deleteAnalSets();
    int32_t result = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        // Each set is created under the placeholder name while it reads. The placeholder is
        // deleted afterwards, so a set still bearing that name does not stay.
        AnalSet* set = getAnalSet(kPlaceholderSetName);
        if (!set)
            return 1;
        size_t consumed = 0;
        bool failed = true;
        try {
            failed = set->read(bytes + pos, length - pos, consumed);
        } catch (int) {
            // A set stream cut short: the set goes, the sets before it stay.
            consumed = length - pos;
        }
        // A set stream that claims no bytes would read the same bytes again
        // for every set the count names: damage, not a set.
        if (consumed == 0)
            failed = true;
        if (failed) {
            deleteAnalSet(set->getName());
            result = 1;
        }
        deleteAnalSet(kPlaceholderSetName);
        // pos moves by at most the bytes that remain, so it never passes length.
        pos += std::min(consumed, length - pos);
    }
    return result;
}

int32_t CRun::readAnalSets(CzvkFile& container)
{
    std::vector<uint8_t> bytes;
    // There are three sources: a WellSets entry, else an old-format file marked by a "Filetype"
    // entry, else a "Default" set built from the legacy options.
    if (container.entrySize("WellSets") > 0) {
        if (!readWhole(container, "WellSets", bytes))
            return 1;
        return deserializeAnalSets(bytes.data(), bytes.size());
    }
    if (container.entryIndex("Filetype") >= 0) {
        importOldSettings(container);
        return 0;
    }
    config_.plate().getAnalysisSet("Default");
    if (AnalSet* set = getAnalSet("Default"))
        set->loadLegacyOptions(container);
    return 0;
}

namespace {

// The first 32-bit word of an entry as stored (no byte swapping), as a real.
bool firstWord(CzvkFile& container, const std::string& name, float& out)
{
    std::vector<uint8_t> bytes;
    if (!readWhole(container, name.c_str(), bytes) || bytes.size() < 4)
        return false;
    // The four bytes are copied as they are, so the file's byte order must match the host's.
    std::memcpy(&out, bytes.data(), 4);
    return true;
}

// Baseline flags of the oldest option maps: average, else minimum over the
// range, else the global minimum; subtraction with either of the first two.
void oldBaseline(const OptionMap& map, bool& subtract, int32_t& method)
{
    bool average = false, low = false;
    map.getBool("SubAvg", average);
    map.getBool("SubLowSig", low);
    subtract = average || low;
    // For example, SubAvg alone gives subtract true with method 2, SubLowSig alone gives true with
    // method 1, and neither gives false with method 0.
    method = average ? 2 : (low ? 1 : 0);
}


// The blank and baseline subtraction of an old options map, onto the
// preferences of either analysis kind.
template <class Prefs>
void oldBlanksAndBaseline(const OptionMap& map, Prefs& prefs)
{
    bool blanks = false, subtract = false;
    int32_t method = 0;
    map.getBool("SubBlanks", blanks);
    prefs.setSubtractBlanks(blanks);
    oldBaseline(map, subtract, method);
    prefs.setSubtractBaseline(subtract);
    prefs.setBaselineMethod(method);
}

}  // namespace

void CRun::importOldSettings(CzvkFile& container)
{
    deleteAnalSets();
    WellSet* set = config_.plate().getAnalysisSet("Default");
    // Every well of the "Default" set, up to the first 96, is selected.
    for (int32_t w = 0; set && w < 96 && w < set->getWellCount(); ++w)
        set->setMask(w, 1);
    AnalSet* analysis = getAnalSet("Default");
    if (!analysis)
        return;
    uint8_t init = 0;
    container.readBytes("Options.Init", &init, 1);

    const CProtocol& protocol = config_.protocol();
    for (int i = 0; i < protocol.getStepCount(); ++i) {
        const LumMonConfig::CStep* step = protocol.stepAt(i);
        if (!step)
            continue;
        OptionMap map;
        bool haveOptions = false;
        std::vector<uint8_t> text;
        // A terminating zero is appended so the text can be parsed as a C string.
        if (readWhole(container, FormatString("Options.%i", i).c_str(), text)) {
            text.push_back(0);
            map.parseText(reinterpret_cast<const char*>(text.data()), true);
            haveOptions = true;
        }
        float word = 0.0f;
        if (step->type == LumMonConfig::CStep::kPlateRead) {
            Quantitation* q = analysis->getQuantitation(i);
            if (!q)
                continue;
            QuantPrefs& prefs = q->getPrefs();
            if (haveOptions) {
                int32_t first = 0, last = 0;
                map.getInt("QSubAvgCycle0", first);
                map.getInt("QSubAvgCycle1", last);
                prefs.setAvgCycleFirst(minusOne(first));
                prefs.setAvgCycleLast(minusOne(last));
                oldBlanksAndBaseline(map, prefs);
            }
            if (firstWord(container, "Q.0.Smooth", word))
                prefs.setSmoothing(word);
            const std::vector<std::string> dyes = q->getDyeNames();
            for (size_t j = 0; j < dyes.size(); ++j) {
                QuantDye* dye = q->getDye(dyes[j]);
                uint8_t manual = 0;
                const std::string manualName = FormatString("Q.%i.manualSet", int(j));
                // The threshold mode changes only when the entry holds at least one readable byte;
                // any non-zero byte means manual.
                if (container.entrySize(manualName.c_str()) >= 1 && container.readBytes(manualName.c_str(), &manual, 1))
                    dye->setThresholdMode(manual ? QuantDye::kThresholdManual : QuantDye::kThresholdSignalToNoise);
                if (firstWord(container, FormatString("Q.%i.thresholds", int(j)), word))
                    dye->setThreshold(word);
                if (firstWord(container, FormatString("Q.%i.SNSigma", int(j)), word))
                    dye->setSNSigma(word);
            }
        } else if (step->type == LumMonConfig::CStep::kMeltCurve) {
            MeltingCurve* mc = analysis->getMeltingCurve(i);
            if (!mc)
                continue;
            MCPRefs& prefs = mc->getPrefs();
            if (haveOptions) {
                int32_t first = 0, last = 0;
                map.getInt("MCSubAvgTemp0", first);
                map.getInt("MCSubAvgTemp1", last);
                prefs.setAvgTempFirst(first);
                prefs.setAvgTempLast(last);
                oldBlanksAndBaseline(map, prefs);
            }
            if (firstWord(container, "MC.0.Smooth", word))
                prefs.setSmoothing(word);
            const std::vector<std::string> dyes = mc->getDyeNames();
            for (size_t j = 0; j < dyes.size(); ++j) {
                MCDye* dye = mc->getDye(dyes[j]);
                if (firstWord(container, FormatString("MC.%i.LPeakThresh", int(j)), word))
                    dye->setLeftPeakThreshold(word);
                if (firstWord(container, FormatString("MC.%i.RPeakThresh", int(j)), word))
                    dye->setRightPeakThreshold(word);
            }
        }
    }

    uint8_t groupsInit = 0;
    std::vector<uint8_t> groups;
    // The grouping data is read only when "A.0.Init" holds a non-zero byte. The result of
    // prefs->read is not checked.
    if (container.entrySize("A.0.Init") >= 1 && container.readBytes("A.0.Init", &groupsInit, 1) && groupsInit != 0 &&
        readWhole(container, "A.0.Data", groups)) {
        size_t consumed = 0;
        if (AnalysisPrefs* prefs = analysis->getAnalysisPrefs())
            prefs->read(groups.data(), groups.size(), consumed);
    }
    // One analysis pass runs after all the imported settings are in place.
    analysis->analyzeAll();
}
