/*
 * RunData holds one run's results in memory: an instrument description, a time stamp, a status
 * history, plate reads with a table of cycles per step, dye calibrations and extra entries kept as
 * raw bytes. It writes these to a CzvkFile container and reads them back. Reading starts with
 * clear() and then the description, which fixes the colour and well counts that every plate read
 * is checked against. Status history, plate reads, calibrations and extras follow in that order.
 * Lookups and reading report failure by throwing the kErr codes, while writeToContainer answers 0.
 */
#include "core/RunData.h"

#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"
#include "core/PlateSet.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>

using LumMonConfig::CPR;

namespace {

// The plate rows, columns and colour count of one instrument type, used by setMachInfo when the
// description lacks any of the three.
struct Geometry {
    const char* type;
    int32_t rows;
    int32_t columns;
    int32_t colours;
};

// Instrument types whose description may lack the plate geometry.
const Geometry kGeometries[] = {
    {"Lumetra", 8, 12, 1},   {"Lumetra2", 8, 12, 2},   {"Lumetra2e", 8, 12, 2}, {"Vireo4", 8, 12, 4},
    {"Petilux", 8, 6, 2},    {"Nullmetra2", 8, 12, 2}, {"Nullmetra4", 8, 12, 4},
};

// Only the first strlen(prefix) characters are compared, so a text shorter than the prefix
// compares unequal; for example "Lum" does not start with "Lumetra".
bool runDataStartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A key's integer, or `missing` when the key is absent or empty.
int32_t intOr(const OptionMap& map, const char* key, int32_t missing)
{
    int32_t v = 0;
    return map.getInt(key, v) ? v : missing;
}

// Builds a 32-bit value from four bytes, least significant first, so the result is the same on any
// host byte order; the bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t leWord(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A text entry: the bytes up to the first NUL. False when absent or unreadable.
bool readTextEntry(CzvkFile& container, const char* name, std::string& out)
{
    // A negative size means the entry is absent. A zero-size entry gives an empty string and true
    // without any read.
    const int32_t size = container.entrySize(name);
    if (size < 0)
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && !container.readEntry(name, bytes.data(), size))
        return false;
    // When no NUL is present, find gives npos and substr keeps every byte, so an entry without a
    // terminator is taken whole.
    out = bytes.substr(0, bytes.find('\0'));
    return true;
}

}  // namespace

RunData::RunData() = default;

RunData::~RunData() = default;

// Only the run results are reset; machineInfo_, colorCount_, wellCount_ and extras_ keep their
// values. Emptying plateReads_ here is what lets readFromContainer call setColorCount without a
// throw.
void RunData::clear()
{
    calibrations_.clear();
    statusHistory_.clear();
    plateReads_.clear();
    cyclesPerStep_.clear();
    highestReadStep_ = 0;
    timeStamp_ = kUnknownTime;
}

void RunData::stampTime()
{
    char stamp[16] = {0};
    OSUTTimeStamp(stamp);
    timeStamp_ = stamp;
}

void RunData::setMachInfo(const OptionMap& options)
{
    machineInfo_.clear();
    machineInfo_ = options;
    std::string type;
    machineInfo_.getString("MachType", type);
    int32_t rows = intOr(machineInfo_, "inst.nrows", -1);
    int32_t columns = intOr(machineInfo_, "inst.ncolumns", -1);
    int32_t colours = intOr(machineInfo_, "inst.ncolors", -1);
    // An empty type, or "Lumetra2.0" (the name readMachineInfo gives a description without
    // MachType), is stored as "Lumetra2".
    if (type.empty() || type == "Lumetra2.0") {
        type = "Lumetra2";
        machineInfo_.setString("MachType", type.c_str());
    }
    // If any one of the three is missing, all three come from the table row whose type matches
    // exactly; for example "Petilux" gives 8 x 6 with 2 colours.
    if (rows == -1 || columns == -1 || colours == -1) {
        const Geometry* found = nullptr;
        for (const Geometry& g : kGeometries)
            if (type == g.type)
                found = &g;
        if (found) {
            rows = found->rows;
            columns = found->columns;
            colours = found->colours;
        } else {
            LogDiag("RunData::setMachInfo(.):  this should be impossible.  instr. name is unknown!");
        }
    }
    machineInfo_.setInt("inst.nrows", rows);
    machineInfo_.setInt("inst.ncolumns", columns);
    machineInfo_.setInt("inst.ncolors", colours);
    // addPlateRead checks every read against these two counts; 8 rows x 12 columns gives 96 wells.
    colorCount_ = colours;
    wellCount_ = rows * columns;
    // An existing plate is resized only when its rows or columns differ.
    PlateSet* p = plate();
    if (p && (p->getRows() != rows || p->getColumns() != columns))
        p->setSize(rows, columns);
}

void RunData::setColorCount(int32_t n)
{
    // A new colour count would disagree with the reads already held, so it is refused while any
    // read exists.
    if (!plateReads_.empty())
        throw kErrColourCount;
    colorCount_ = n;
}

const CPR& RunData::getPlateRead(int32_t i) const
{
    if (i < 0 || i >= getPlateReadCount())
        throw kErrIndex;
    return plateReads_[static_cast<size_t>(i)];
}

// A linear search on the read's own step (negative steps included) that returns the first match,
// or throws kErrMissing when nothing matches.
const CPR& RunData::findPlateRead(int32_t step, int32_t cycle) const
{
    for (const CPR& r : plateReads_)
        if (r.step() == step && r.cycle() == cycle)
            return r;
    throw kErrMissing;
}

int32_t RunData::getCycleCount(int32_t step) const
{
    // Answers 0 for a negative step, for a step above the highest read and when no reads are held;
    // otherwise it answers the highest cycle number seen for the step.
    if (step < 0 || step > highestReadStep_ || plateReads_.empty() || size_t(step) >= cyclesPerStep_.size())
        return 0;
    return cyclesPerStep_[static_cast<size_t>(step)];
}

void RunData::addPlateRead(const CPR& read)
{
    // A read must match the current colour and well counts, so setMachInfo or setColorCount has to
    // come before any read is added.
    if (read.colours() != colorCount_ || read.wells() != wellCount_)
        throw kErrDimensions;
    // Steps below 0 are not stored in the cycle table.
    const int32_t step = std::max(read.step(), 0);
    if (step > highestReadStep_)
        highestReadStep_ = step;
    // The table grows to highestReadStep_ + 1 entries, filled with zeros. For example, a first
    // read at step 3, cycle 5 leaves {0, 0, 0, 5}.
    if (cyclesPerStep_.size() < size_t(highestReadStep_) + 1)
        cyclesPerStep_.resize(size_t(highestReadStep_) + 1, 0);
    int32_t& cycles = cyclesPerStep_[static_cast<size_t>(step)];
    // Each entry holds the highest cycle number seen for its step, not the number of reads;
    // readPlateReads compares the two.
    if (read.cycle() > cycles)
        cycles = read.cycle();
    plateReads_.push_back(read);
}

void RunData::getStatus(int32_t i, HXCStat& out) const
{
    if (i < 0 || i >= getStatusCount())
        throw kErrIndex;
    out = statusHistory_[static_cast<size_t>(i)];
}

void RunData::statusAt(float time, HXCStat& out) const
{
    statusAt(time, out, getStatusCount());
}

// Only the first count entries are searched, and never more than the history holds. kErrIndex is
// thrown when that range is empty or the time lies outside its first and last programTime.
void RunData::statusAt(float time, HXCStat& out, int32_t count) const
{
    const size_t n = count <= 0 ? 0 : std::min(size_t(count), statusHistory_.size());
    if (n == 0 || time < statusHistory_.front().programTime || time > statusHistory_[n - 1].programTime)
        throw kErrIndex;
    if (n == 1) {
        out = statusHistory_.front();
        return;
    }
    // The bisection keeps entry lo at or before the time and stops with lo and hi adjacent. For
    // the times {0, 10, 20} and time 15 it ends at lo 1 and hi 2 and interpolates between 10 and
    // 20. The search relies on programTime not decreasing within the range.
    size_t lo = 0;
    size_t hi = n - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (statusHistory_[mid].programTime <= time)
            lo = mid;
        else
            hi = mid;
    }
    const HXCStat& a = statusHistory_[lo];
    out = a;
    // An exact hit on entry lo is copied without interpolation.
    if (a.programTime == time)
        return;
    out.interpolate(a, statusHistory_[hi], time);
}

int32_t RunData::getRunStatusCount() const
{
    // Follows a non-decreasing chain of programTime and answers the position of its last member
    // plus one. For the times {0, 5, 3, 8, 2}, last moves to 1 and then to 3, giving 4; the
    // trailing entry at 2 is not counted.
    size_t last = 0;
    for (size_t i = 1; i < statusHistory_.size(); ++i)
        if (statusHistory_[i].programTime >= statusHistory_[last].programTime)
            last = i;
    return statusHistory_.empty() ? 0 : static_cast<int32_t>(last + 1);
}

const DyeCalibration& RunData::getDyeCalibration(const std::string& plate, const std::string& dye) const
{
    for (const DyeCalibration& c : calibrations_)
        if (c.getPlate() == plate && c.getDye() == dye)
            return c;
    throw kErrMissing;
}

int RunData::addDyeCalibration(const DyeCalibration& calibration)
{
    // Each pair of plate and dye appears only once: a second calibration with the same pair gets
    // kDuplicate and the list stays as it was.
    for (const DyeCalibration& c : calibrations_)
        if (c.getPlate() == calibration.getPlate() && c.getDye() == calibration.getDye())
            return kDuplicate;
    calibrations_.push_back(calibration);
    return 0;
}

int RunData::removeDyeCalibration(const std::string& plate, const std::string& dye)
{
    for (auto it = calibrations_.begin(); it != calibrations_.end(); ++it)
        if (it->getPlate() == plate && it->getDye() == dye) {
            // Returning right after erase keeps the loop from advancing the invalidated iterator.
            calibrations_.erase(it);
            return 0;
        }
    throw kErrMissing;
}

std::map<std::string, std::vector<std::string>> RunData::getDyeCalibrationKeys() const
{
    // Dye names are grouped by plate; the map sorts the plates, and each plate's dyes keep the
    // order of calibrations_.
    std::map<std::string, std::vector<std::string>> keys;
    for (const DyeCalibration& c : calibrations_)
        keys[c.getPlate()].push_back(c.getDye());
    return keys;
}

// ------------------------------------------------------------------ writing

int RunData::writeToContainer(CzvkFile& container) const
{
    // describesStoredGeometry later compares these counts with the description written under
    // mach0:source.
    container.WriteInts("ncolors", &colorCount_, 1, true);
    container.WriteInts("nwells", &wellCount_, 1, true);
    container.writeEntry("TimeStamp", timeStamp_.c_str(), static_cast<int32_t>(timeStamp_.size() + 1), true);

    // The status entry is skipped when allocCheckpoint does not answer 0.
    if (allocCheckpoint(".\\RunData.cpp:statraw") == 0) {
        const std::string status = statusStreamBytes(statusHistory_);
        container.writeEntry("statraw", status.data(), static_cast<int32_t>(status.size()), true);
    }

    // Reads of an earlier save that this run no longer has must not survive.
    for (int i = 0;; ++i) {
        // Erases read0, read1 and so on up to the first missing number, then writes the current
        // reads numbered from 0 in list order.
        const std::string name = stringPrintf("read%i", i);
        if (container.entryIndex(name.c_str()) < 0)
            break;
        container.eraseEntries(name.c_str());
    }
    for (size_t i = 0; i < plateReads_.size(); ++i)
        plateReads_[i].writeData(container, stringPrintf("read%i", static_cast<int>(i)).c_str());

    // The origdye entries are erased and not written again, because readCalibrations has already
    // turned them into "Backup:" dyes in calibrations_. The dye entries are erased up to the first
    // index without a Dye entry, and the list is then written as dye0:, dye1: and so on.
    for (int i = 0; i <= 3; ++i)
        container.eraseEntries(stringPrintf("origdye%i:", i).c_str());
    for (int i = 0; i <= 999; ++i) {
        if (container.entryIndex(stringPrintf("dye%i:Dye", i).c_str()) < 0)
            break;
        container.eraseEntries(stringPrintf("dye%i:", i).c_str());
    }
    int index = 0;
    for (const DyeCalibration& c : calibrations_)
        c.write(container, stringPrintf("dye%i:", index++).c_str());

    // The description is replaced by machineInfo_'s text, written with its terminating NUL.
    if (container.entryIndex("mach0:source") >= 0)
        container.eraseEntry("mach0:source");
    std::string text;
    machineInfo_.toText(text);
    container.writeEntry("mach0:source", text.c_str(), static_cast<int32_t>(text.size() + 1), true);

    for (const auto& e : extras_)
        container.writeEntry(e.first.c_str(), e.second.data(), static_cast<int32_t>(e.second.size()), true);
    return 0;
}

// ------------------------------------------------------------------ reading

int RunData::readFromContainer(CzvkFile& container)
{
    // Clearing first empties the plate reads, so setColorCount below cannot throw. A stamp that is
    // present but unreadable becomes kUnknownTime, and an absent one keeps the kUnknownTime set by
    // clear.
    clear();
    // A "zvk Data File" entry marks the oldest layout. Apart from the time stamp, readOldFormat
    // alone reads such a file.
    const bool oldest = container.entryIndex("zvk Data File") >= 0;
    if (container.entryIndex("TimeStamp") >= 0) {
        if (!readTextEntry(container, "TimeStamp", timeStamp_))
            timeStamp_ = kUnknownTime;
    }
    if (oldest)
        return readOldFormat(container);

    machineInfo_.clear();
    // A failed description ends the read with 1 before anything else is read, because its counts
    // size every plate read.
    if (readMachineInfo(container) != 0)
        return 1;
    setColorCount(intOr(machineInfo_, "inst.ncolors", 0));
    wellCount_ = intOr(machineInfo_, "inst.nrows", 0) * intOr(machineInfo_, "inst.ncolumns", 0);

    readStatusEntry(container);
    readPlateReads(container);
    readCalibrations(container);
    readExtras(container);
    return 0;
}

int RunData::readMachineInfo(CzvkFile& container)
{
    // A positive size parses the description, a zero size leaves it empty, and a negative size
    // (absent entry) builds one from the ncolors entry or the plate.
    const int32_t size = container.entrySize("mach0:source");
    if (size > 0) {
        if (allocCheckpoint(".\\RunData.cpp:mach0") != 0)
            return 1;
        // One extra byte holds the NUL that parseText needs after the entry's bytes.
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size) + 1]);
        if (!buffer || !container.readEntry("mach0:source", buffer.get(), size))
            return 1;
        buffer[size_t(size)] = '\0';
        machineInfo_.parseText(buffer.get(), true);
        std::string type;
        machineInfo_.getString("MachType", type);
        // A type whose own geometry agrees with the stored counts is kept as parsed.
        if (!type.empty() && describesStoredGeometry(container))
            return 0;
        // Otherwise the geometry follows the type's first letter. Rows are always 8, columns are
        // 12 except for 'P' (6), and colours follow the letter. For example "Lumetra2e-x" gives 8
        // x 12 with 2 colours, while an unlisted 'L' type leaves ncolors as parsed.
        if (!type.empty()) {
            int32_t colours = colorCount_;
            int32_t columns = 12;
            bool keepColours = false;
            switch (type[0]) {
            case 'V':
                colours = 4;
                break;
            case 'P':
                columns = 6;
                colours = 2;
                break;
            case 'N':
                colours = runDataStartsWith(type, "Nullmetra2") ? 2 : 4;
                break;
            case 'L':
                if (runDataStartsWith(type, "Lumetra2e"))
                    colours = 2;
                else if (type == "Lumetra")
                    colours = 1;
                else if (runDataStartsWith(type, "Lumetra2"))
                    colours = 2;
                else
                    keepColours = true;
                break;
            default:
                break;
            }
            machineInfo_.setInt("inst.nrows", 8);
            machineInfo_.setInt("inst.ncolumns", columns);
            if (!keepColours)
                machineInfo_.setInt("inst.ncolors", colours);
        } else if (machineInfo_.entries().count("MachType") == 0) {
            machineInfo_.setString("MachType", "Lumetra2.0");
            machineInfo_.setInt("inst.nrows", 8);
            machineInfo_.setInt("inst.ncolumns", 12);
            machineInfo_.setInt("inst.ncolors", colorCount_);
        }
        return 0;
    }
    if (size == 0)
        return 0;

    // Files written before the description existed.
    int32_t colours = 0;
    PlateSet* p = plate();
    // The colour count comes from the ncolors entry when it is readable, otherwise from the
    // plate's most dyes per well. Rows and columns come from the plate, or are 0 without one.
    if (!container.ReadInts("ncolors", &colours, 1))
        colours = p ? p->maxDyesPerWell() : 0;
    machineInfo_.setInt("inst.nrows", p ? p->getRows() : 0);
    machineInfo_.setInt("inst.ncolumns", p ? p->getColumns() : 0);
    machineInfo_.setInt("inst.ncolors", colours);
    // The colour count picks the type: 1 gives Lumetra, 2 gives Lumetra2, 4 gives Vireo4, and any
    // other count gives an empty type.
    const char* type = colours == 1 ? "Lumetra" : colours == 2 ? "Lumetra2" : colours == 4 ? "Vireo4" : "";
    machineInfo_.setString("MachType", type);
    return 0;
}

bool RunData::describesStoredGeometry(CzvkFile& container) const
{
    // An instrument of the type may be built with another plate (the
    // simulators take any geometry): its own numbers hold when they agree
    // with the well and colour counts stored beside them.
    const int32_t rows = intOr(machineInfo_, "inst.nrows", -1);
    const int32_t columns = intOr(machineInfo_, "inst.ncolumns", -1);
    const int32_t colours = intOr(machineInfo_, "inst.ncolors", -1);
    // Bad numbers are refused, and so is a product beyond INT32_MAX, so the multiplication on the
    // last line cannot overflow. Both stored counts must also be readable.
    if (rows <= 0 || columns <= 0 || colours < 0 || int64_t(rows) * columns > int64_t(INT32_MAX))
        return false;
    int32_t wells = 0, storedColours = 0;
    if (!container.ReadInts("nwells", &wells, 1) || !container.ReadInts("ncolors", &storedColours, 1))
        return false;
    return rows * columns == wells && colours == storedColours;
}

void RunData::readStatusEntry(CzvkFile& container)
{
    // The layout is four bytes naming the writer, a 15-byte magic that selects the record version,
    // and then fixed-size records of little-endian 32-bit words. An absent entry throws, and an
    // empty one leaves the history empty.
    const int32_t size = container.entrySize("statraw");
    if (size < 0)
        throw kErrStatusMissing;
    if (size == 0)
        return;
    if (allocCheckpoint(".\\RunData.cpp:statraw") != 0)
        throw kErrAlloc;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(size) + 1]);
    if (!buffer)
        throw kErrAlloc;
    if (!container.readEntry("statraw", buffer.get(), size))
        throw kErrStatusRead;
    buffer[size_t(size)] = 0;
    // The first four characters name the program that wrote the file.
    bool version2;
    if (size >= 19 && std::memcmp(buffer.get() + 4, "STATUS_FILE_001", 15) == 0)
        version2 = false;
    else if (size >= 19 && std::memcmp(buffer.get() + 4, "STATUS_FILE_002", 15) == 0)
        version2 = true;
    else
        throw kErrStatusMagic;
    const int32_t recordSize = HXCStat::diskSize(version2);
    // Trailing bytes shorter than a record are ignored; with record size r, a size of 19 + 2r + 3
    // gives 2 records.
    const int32_t count = (size - 19) / recordSize;
    std::vector<HXCStat> history(static_cast<size_t>(count));
    const int words = version2 ? HXCStat::kWordsV2 : HXCStat::kWordsV1;
    for (int32_t i = 0; i < count; ++i) {
        // Zeroed, so any words past the count this version stores reach fromWords as 0.
        uint32_t w[HXCStat::kWordsV2] = {};
        const unsigned char* at = buffer.get() + 19 + size_t(i) * size_t(recordSize);
        for (int k = 0; k < words; ++k)
            w[k] = leWord(at + 4 * k);
        history[size_t(i)].fromWords(w, version2);
    }
    // statusHistory_ changes only once every record has been decoded.
    statusHistory_.swap(history);
}

void RunData::readPlateReads(CzvkFile& container)
{
    // One scratch read, sized to the description's counts, is reused for every entry.
    CPR scratch;
    scratch.resize(wellCount_, colorCount_);
    // The step and cycle numbers of a file's reads size the cycle table and
    // the raw stage: a step beyond the cap, or a cycle number beyond the
    // reads the step really has, is damage and never sizes anything.
    std::map<int32_t, int32_t> readsOfStep;
    for (int i = 0;; ++i) {
        const std::string name = stringPrintf("read%i", i);
        if (container.entryIndex(name.c_str()) < 0)
            break;
        scratch.clear();
        if (scratch.readData(container, name.c_str()) != 0)
            throw kErrPlateRead;
        const int32_t step = std::max(scratch.step(), 0);
        // A step is checked after negative values are raised to 0, while the cycle is checked as
        // stored.
        if (step > kMaxReadStep || scratch.cycle() > kMaxReadCycle) {
            LogDiagF("RunData: %s names step %d, cycle %d: out of range.", name.c_str(), int(scratch.step()),
                     int(scratch.cycle()));
            throw kErrPlateRead;
        }
        ++readsOfStep[step];
        addPlateRead(scratch);
    }
    // A step whose highest cycle number exceeds its number of reads is refused. For example, two
    // reads of step 1 naming cycles 1 and 7 leave 7 in the table against 2 reads.
    for (const auto& [step, reads] : readsOfStep)
        if (getCycleCount(step) > reads) {
            LogDiagF("RunData: step %d names cycle %d but holds %d reads.", int(step), int(getCycleCount(step)),
                     int(reads));
            throw kErrPlateRead;
        }
}

void RunData::readCalibrations(CzvkFile& container)
{
    // The name is the use name unless that is empty or "Unknown" (or, for a current dye, "Unknown
    // - not present"), in which case the dye name is used. A "Run " or "File " prefix loses
    // everything up to its first colon. So "Run 3:FAM" becomes "FAM", or "Backup:FAM" for an
    // origdye entry.
    auto take = [this](DyeCalibration& c, bool backup) {
        std::string name = c.getUseName();
        if (name.empty() || name == "Unknown" || (!backup && name == "Unknown - not present"))
            name = c.getDye();
        if (runDataStartsWith(name, "Run ") || runDataStartsWith(name, "File ")) {
            const size_t colon = name.find(':');
            if (colon != std::string::npos)
                name = name.substr(colon + 1);
        }
        c.setDye(backup ? "Backup:" + name : name);
        // The result is ignored, so a calibration whose plate and dye pair is already held is
        // dropped.
        addDyeCalibration(c);
    };
    // Each of origdye0 to origdye3 is optional, while dye entries are read in order until the
    // first that fails, up to dye999.
    for (int i = 0; i <= 3; ++i) {
        DyeCalibration c;
        if (c.readEntries(container, stringPrintf("origdye%i:", i).c_str(), true) == 0)
            take(c, true);
    }
    for (int i = 0; i <= 999; ++i) {
        DyeCalibration c;
        if (c.readEntries(container, stringPrintf("dye%i:", i).c_str(), true) != 0)
            break;
        take(c, false);
    }
}

void RunData::readExtras(CzvkFile& container)
{
    extras_.clear();
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        DaziEntry entry;
        if (!container.entryAt(i, entry))
            continue;
        const std::string name = entry.key();
        // The run-trace files the GUI keeps here are named without the
        // "ext:" prefix; they are taken back too, so a second save keeps them.
        if (!runDataStartsWith(name, "ext:") && name != "runtrace.csv" && name != "runtrace.data")
            continue;
        // A negative size gives an empty entry stored without any read; an entry that cannot be
        // read is skipped.
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int32_t>(entry.size, 0)));
        if (!bytes.empty() && !container.readEntry(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())))
            continue;
        extras_[name] = std::move(bytes);
    }
}

// --------------------------------------------------------------- comparison

bool RunData::sameContent(const RunData& o) const
{
    // Counts, tables, description and extras must all be equal before the lists are compared item
    // by item in order.
    if (colorCount_ != o.colorCount_ || wellCount_ != o.wellCount_ || highestReadStep_ != o.highestReadStep_ ||
        timeStamp_ != o.timeStamp_ || cyclesPerStep_ != o.cyclesPerStep_ || machineInfo_ != o.machineInfo_ ||
        extras_ != o.extras_ || statusHistory_.size() != o.statusHistory_.size() ||
        plateReads_.size() != o.plateReads_.size() || calibrations_.size() != o.calibrations_.size())
        return false;
    for (size_t i = 0; i < statusHistory_.size(); ++i)
        if (std::memcmp(&statusHistory_[i], &o.statusHistory_[i], sizeof(HXCStat)) != 0)
            return false;
    for (size_t i = 0; i < plateReads_.size(); ++i) {
        const CPR& a = plateReads_[i];
        const CPR& b = o.plateReads_[i];
        if (a.step() != b.step() || a.cycle() != b.cycle() || a.reserved() != b.reserved() || a.time() != b.time() ||
            a.values() != b.values())
            return false;
    }
    // Only the first list's end is tested, which holds because the sizes were found equal above.
    for (auto a = calibrations_.begin(), b = o.calibrations_.begin(); a != calibrations_.end(); ++a, ++b)
        if (a->getPlate() != b->getPlate() || a->getDye() != b->getDye() || a->getColours() != b->getColours() ||
            a->getWells() != b->getWells() || a->getNotes() != b->getNotes() || a->readings() != b->readings())
            return false;
    return true;
}
