/*
 * Keeps a dye calibration's raw plate reads as bytes keyed by names like "dye180:60:PR", and
 * builds per-well, per-channel temperature tables from them. importReadings adds dye reads and
 * subtracts empty reads. write and saveFile store a header and the raw reads in a CzvkFile
 * container, optionally under a name prefix. readEntries and loadFile read them back, rekey each
 * reading and rebuild the tables through importReadings. readEntries without its header step
 * relies on colours_ and wells_ already being set by an earlier load or setSize.
 */
#include "core/DyeCalibration.h"

#include "core/CLocale.h"
#include "core/CPR.h"
#include "core/ContainerSave.h"
#include "core/CzvkFile.h"
#include "core/MD5.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using LumMonConfig::CPR;

namespace {

// The position of each word is the kind parseReadingName returns: 0 and 1 are dye reads, 2 and 3
// empty reads, and readEntries rebuilds keys from it.
const char* const kWords[] = {"dye0", "dye180", "empty0", "empty180"};

// Splits "dye180:60.5:PR" and its kin: the word's index (0 dye0, 1 dye180,
// 2 empty0, 3 empty180) and the temperature; -1 for any other text.
int parseReadingName(const char* name, float& temperature)
{
    // Held for the whole scan below, whose %f parsing depends on the C library's locale.
    kvcore::CLocaleScope c;
    for (int k = 0; k < 4; ++k) {
        const size_t n = std::strlen(kWords[k]);
        if (std::strncmp(name, kWords[k], n) != 0)
            continue;
        char r = 0;
        float t = 0.0f;
        // Both conversions must succeed and the character after ":P" must be 'R'. For example
        // "dye180:60.5:PR" gives kind 1 and 60.5, while "dye0:60:PX" is rejected; any text after
        // the R is ignored.
        if (std::sscanf(name + n, ":%f:P%c", &t, &r) == 2 && r == 'R') {
            temperature = t;
            return k;
        }
    }
    return -1;
}

// A null prefix counts as empty, so the name stands alone.
std::string withPrefix(const char* prefix, const char* name)
{
    return std::string(prefix ? prefix : "") + name;
}

// A text entry: its bytes up to the first NUL; false when it cannot be read.
bool readText(CzvkFile& container, const std::string& name, std::string& out)
{
    // A negative size is taken to mean the entry is absent.
    const int32_t size = container.entrySize(name.c_str());
    if (size < 0)
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    // A zero-size entry gives empty text without a read.
    if (size > 0 && !container.readEntry(name.c_str(), bytes.data(), size))
        return false;
    // Without a NUL, find gives npos and the whole entry is kept.
    out = bytes.substr(0, bytes.find('\0'));
    return true;
}

bool writeText(CzvkFile& container, const std::string& name, const std::string& text)
{
    // The text and its NUL.
    return container.writeEntry(name.c_str(), text.c_str(), static_cast<int32_t>(text.size() + 1), true);
}

}  // namespace

DyeCalibration::DyeCalibration()
{
    clear();
}

void DyeCalibration::clear()
{
    // ownChannel_ returns to 0, so value() with no tables then answers 1.0 only for channel 0.
    colours_ = wells_ = ownChannel_ = 0;
    plate_.clear();
    dye_.clear();
    notes_.clear();
    useName_.clear();
    tables_.clear();
    temperatures_.clear();
    readings_.clear();
}

void DyeCalibration::setSize(int32_t wells, int32_t colours)
{
    wells_ = wells;
    colours_ = colours;
    tables_.clear();
    // A zero or negative size leaves no tables, so value() falls back on the own-channel rule.
    if (wells > 0 && colours > 0)
        tables_.resize(static_cast<size_t>(wells) * static_cast<size_t>(colours));
}

float DyeCalibration::value(int32_t well, int32_t channel, float temperature) const
{
    if (tables_.empty())
        return channel == ownChannel_ ? 1.0f : 0.0f;
    if (well < 0 || channel < 0 || well >= wells_ || channel >= colours_)
        return 0.0f;
    // Tables are laid out well by well; with 4 colours, well 2 channel 1 is index 9.
    const size_t i = static_cast<size_t>(colours_) * static_cast<size_t>(well) + static_cast<size_t>(channel);
    // Guards against a table vector whose length does not match wells times colours.
    if (i >= tables_.size())
        return 0.0f;
    return static_cast<float>(tables_[i].valueAt(temperature));
}

std::string DyeCalibration::readingKey(bool dye, int32_t temperature, bool turned)
{
    // Orientation comes before temperature. For example, a turned dye read at 60 gives
    // "dye180:60:PR".
    return stringPrintf("%s%d:%d:PR", dye ? "dye" : "empty", turned ? 180 : 0, temperature);
}

void DyeCalibration::addReading(bool dye, int32_t temperature, bool turned, const CPR& read)
{
    std::vector<uint8_t> bytes;
    read.toBuffer(bytes);
    readings_[readingKey(dye, temperature, turned)] = std::move(bytes);
}

int DyeCalibration::importReadings()
{
    // Reads taken in both orientations are averaged.
    float weight = 1.0f;
    // Only a turned dye read (kind 1) halves the weight, so a lone "empty180" read does not. With
    // dye0 and dye180 at 60, each adds half.
    for (const auto& r : readings_) {
        float t = 0.0f;
        if (parseReadingName(r.first.c_str(), t) == 1)
            weight = 0.5f;
    }
    // Dye reads first (they add), then empty reads (they subtract).
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& r : readings_) {
            float t = 0.0f;
            const int kind = parseReadingName(r.first.c_str(), t);
            // Pass 0 takes kinds 0 and 1, pass 1 kinds 2 and 3.
            if (kind < 0 || (pass == 0) != (kind < 2))
                continue;
            CPR read;
            // A bad read fails the whole import and may leave the tables partly summed. The tables
            // are not cleared first, so sums add to whatever they already hold.
            if (read.fromBuffer(r.second.data(), static_cast<int32_t>(r.second.size())) != 0)
                return -1;
            // A reading sizes the tables: only within the geometry a
            // calibration can have (no zero dimension either).
            if (read.colours() < 1 || read.colours() > kMaxColours || read.wells() < 1 || read.wells() > kMaxWells)
                return -1;
            // Every dye read resets the sizes, but the tables are only made when empty. A read of
            // another geometry is caught by the check below. An import with only empty reads keeps
            // the sizes from the header.
            if (pass == 0) {
                colours_ = read.colours();
                wells_ = read.wells();
                if (tables_.empty() && colours_ > 0 && wells_ > 0)
                    tables_.resize(static_cast<size_t>(colours_) * static_cast<size_t>(wells_));
            }
            if (read.colours() != colours_ || read.wells() != wells_ ||
                tables_.size() != static_cast<size_t>(colours_) * static_cast<size_t>(wells_))
                return -1;
            for (int32_t w = 0; w < wells_; ++w) {
                for (int32_t c = 0; c < colours_; ++c) {
                    // The read's value for channel c and well w goes into the table's slot at
                    // temperature t.
                    float& v = tables_[static_cast<size_t>(colours_) * static_cast<size_t>(w) + static_cast<size_t>(c)]
                                   .pointAt(t, false);
                    if (pass == 0) {
                        v += weight * read.value(c, w);
                    } else {
                        v -= weight * read.value(c, w);
                        // The result is clamped at zero after each subtraction.
                        if (v < 0.0f)
                            v = 0.0f;
                    }
                }
            }
        }
    }
    // Temperatures come from the first table alone and are copied before the two pins below, so
    // those knots are not listed.
    temperatures_ = tables_.empty() ? std::vector<float>() : tables_.front().knots;
    for (auto& table : tables_) {
        // A knot at 110 is pinned to 0 only when the table reads zero or less there. A knot at -5
        // is pinned to 10 only when it reads 10 or more. Otherwise neither knot is added.
        if (table.valueAt(110.0f) <= 0.0)
            table.pointAt(110.0f, false) = 0.0f;
        if (table.valueAt(-5.0f) >= 10.0)
            table.pointAt(-5.0f, false) = 10.0f;
    }
    return 0;
}

int DyeCalibration::write(CzvkFile& container, const char* prefix) const
{
    char version[16] = {0};
    // The version text is copied into a zero-padded 16-byte field, and all 16 bytes are written.
    std::memcpy(version, kVersion, std::strlen(kVersion));
    if (!container.writeEntry(withPrefix(prefix, "Version").c_str(), version, 16, true))
        return -1;
    if (!writeText(container, withPrefix(prefix, "Notes"), notes_) ||
        !writeText(container, withPrefix(prefix, "Dye"), dye_) ||
        !writeText(container, withPrefix(prefix, "Plate"), plate_))
        return -1;
    if (!container.WriteInts(withPrefix(prefix, "Colors").c_str(), &colours_, 1, true) ||
        !container.WriteInts(withPrefix(prefix, "Wells").c_str(), &wells_, 1, true))
        return -1;
    // Readings go out under the prefix with their stored keys unchanged.
    for (const auto& r : readings_)
        if (!container.writeEntry(withPrefix(prefix, r.first.c_str()).c_str(), r.second.data(),
                                  static_cast<int32_t>(r.second.size()), true))
            return -1;
    const std::string filetype = withPrefix(prefix, "Filetype");
    // Filetype is erased and written again, so it is written after every other entry. A failed
    // erase fails the write.
    if (!container.eraseEntry(filetype.c_str()))
        return -1;
    const int32_t four = kFiletype;
    return container.WriteInts(filetype.c_str(), &four, 1, true) ? 0 : -1;
}

int DyeCalibration::saveFile(const char* fileName, const char* prefix) const
{
    // A null or empty file name fails before anything is opened.
    if (!fileName || !*fileName)
        return -1;
    CzvkFile container;
    if (!prefix || !*prefix) {
        // A calibration file holds one calibration: it is built anew beside
        // the old file and replaces it only when whole, so no reading of the
        // calibration it replaces survives and a failure keeps the old one.
        ContainerSave save(fileName);
        if (!save.open(container, DaziFile::kReadWrite))
            return -1;
        if (write(container, prefix) != 0) {
            save.abort(container);
            return -1;
        }
        return save.commit(container) ? 0 : -1;
    }
    // One calibration among others of a container: changed in place (the
    // container's journal keeps it whole); the readings it had under this
    // prefix go first, so none of them outlives the save.
    if (!container.open(fileName, DaziFile::kReadWrite, DaziFile::kRecordSize))
        return -1;
    // Only reading entries under the prefix count as stale; header entries are overwritten by
    // write.
    const std::string pre = prefix;
    std::vector<std::string> stale;
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        DaziEntry entry;
        float t = 0.0f;
        if (container.entryAt(i, entry) && entry.key().compare(0, pre.size(), pre) == 0 &&
            parseReadingName(entry.key().c_str() + pre.size(), t) >= 0)
            stale.push_back(entry.key());
    }
    bool erased = true;
    // eraseEntry is the first operand, so every stale name is tried even after one fails.
    for (const std::string& name : stale)
        erased = container.eraseEntry(name.c_str()) && erased;
    const int result = erased ? write(container, prefix) : -1;
    // The container is closed even when writing failed; success needs both steps.
    const bool closed = container.close();
    return result == 0 && closed ? 0 : -1;
}

int DyeCalibration::readEntries(CzvkFile& container, const char* prefix, bool readHeader)
{
    bool ok = true;
    // With readHeader false nothing is cleared, so readings merge into the existing map and
    // tables.
    if (readHeader) {
        clear();
        DaziEntry entry;
        // All five entries must exist; DyeUseName is optional.
        for (const char* name : {"Filetype", "Version", "Notes", "Dye", "Plate"})
            if (!container.findEntry(withPrefix(prefix, name).c_str(), entry))
                return -1;
        const bool hasUseName = container.findEntry(withPrefix(prefix, "DyeUseName").c_str(), entry);
        int32_t filetype = 0;
        if (!container.ReadInts(withPrefix(prefix, "Filetype").c_str(), &filetype, 1) || filetype != kFiletype)
            return -1;
        char version[16] = {0};
        // Only the 12 bytes from offset 3 are compared, so the first three characters may be
        // anything.
        if (!container.readEntry(withPrefix(prefix, "Version").c_str(), version, 16) ||
            std::memcmp(version + 3, " Dye File v2", 12) != 0)
            return -1;
        // A text that cannot be read marks the result as failed but loading goes on, with a
        // placeholder where one is set.
        if (!readText(container, withPrefix(prefix, "Notes"), notes_))
            ok = false;
        if (!readText(container, withPrefix(prefix, "Dye"), dye_)) {
            dye_ = "Dye Read Error";
            ok = false;
        }
        if (hasUseName) {
            if (!readText(container, withPrefix(prefix, "DyeUseName"), useName_)) {
                useName_ = "Unknown";
                ok = false;
            }
        } else {
            useName_ = "Unknown - not present";
        }
        if (!readText(container, withPrefix(prefix, "Plate"), plate_))
            ok = false;
        if (!container.ReadInts(withPrefix(prefix, "Colors").c_str(), &colours_, 1) ||
            !container.ReadInts(withPrefix(prefix, "Wells").c_str(), &wells_, 1))
            ok = false;
    }
    // These limits are checked whether the sizes came from the header or from earlier state.
    if (colours_ < 1 || colours_ > kMaxColours || wells_ < 1 || wells_ > kMaxWells)
        return -1;

    const std::string pre = prefix ? prefix : "";
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        DaziEntry entry;
        if (!container.entryAt(i, entry))
            continue;
        const std::string name = entry.key();
        if (name.compare(0, pre.size(), pre) != 0)
            continue;
        float t = 0.0f;
        const int kind = parseReadingName(name.c_str() + pre.size(), t);
        // Non-finite or huge temperatures are skipped so the int cast in the key below stays
        // defined.
        if (kind < 0 || !std::isfinite(t) || std::fabs(t) > 1.0e6f)
            continue;
        // A negative entry size is read as empty.
        std::vector<uint8_t> bytes(static_cast<size_t>(entry.size < 0 ? 0 : entry.size));
        if (!bytes.empty() && !container.readEntry(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()))) {
            ok = false;
            continue;
        }
        // The key is rebuilt with the temperature cut toward zero: "dye180:60.7:PR" becomes
        // "dye180:60:PR". Of two reads that cut to the same key, the later in directory order
        // wins.
        const std::string key = stringPrintf("%s:%d:PR", kWords[kind], static_cast<int>(t));
        readings_[key] = std::move(bytes);
    }
    // A failed import only makes the result -1; the fields already read are kept.
    if (importReadings() != 0)
        ok = false;
    return ok ? 0 : -1;
}

int DyeCalibration::loadFile(const char* fileName, const char* prefix, bool readHeader)
{
    if (!fileName || !*fileName)
        return -1;
    CzvkFile container;
    // Only read: opened read-only, so a calibration on a read-only mount loads.
    if (!container.open(fileName, DaziFile::kReadOnly | DaziFile::kMustExist, DaziFile::kRecordSize))
        return -1;
    const int result = readEntries(container, prefix, readHeader);
    // The close result is ignored because nothing was written.
    container.close();
    if (result != 0)
        return -1;
    // The dye and plate are taken from the file name only for an unprefixed load with its header.
    if ((prefix && *prefix) || !readHeader)
        return 0;

    // A calibration file is named after its dye and plate type: "FAM_white".
    std::string base = fileName;
    const size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    const size_t underscore = base.find('_');
    // With no underscore, or nothing after it, the values read from the entries stand.
    if (underscore == std::string::npos || underscore + 1 >= base.size())
        return 0;
    const std::string dye = base.substr(0, underscore);
    // At most 16 characters after the underscore, cut at the first dot. For example
    // "FAM_white.ext" gives dye "FAM" and plate "white".
    std::string plate = base.substr(underscore + 1, 16);
    const size_t dot = plate.find('.');
    if (dot != std::string::npos)
        plate = plate.substr(0, dot);
    // A part longer than 8 characters fails the load even though the entries were loaded.
    if (dye.empty() || dye.size() > 8 || plate.empty() || plate.size() > 8)
        return -1;
    dye_ = dye;
    plate_ = plate;
    return 0;
}

int DyeCalibration::importNorms(const char* fileName)
{
    if (!fileName || !*fileName)
        return -1;
    CzvkFile container;
    // Only read: opened read-only, so a calibration on a read-only mount loads.
    if (!container.open(fileName, DaziFile::kReadOnly | DaziFile::kMustExist, DaziFile::kRecordSize))
        return -1;
    clear();
    plate_ = "zeros";
    dye_ = "norms";
    useName_.clear();
    notes_ = "Import of norms";
    colours_ = 1;
    wells_ = 96;

    // The last of "Norms0", "Norms1", ... (and of "Zeroes0", ...).
    auto highest = [&container](const char* stem) {
        // Counts up from 0 and stops at the first missing name, so with Norms0, Norms1 and Norms3
        // the result is Norms1.
        std::string found;
        for (int n = 0;; ++n) {
            const std::string name = stringPrintf("%s%d", stem, n);
            if (container.entrySize(name.c_str()) < 0)
                break;
            found = name;
        }
        return found;
    };
    auto addBoth = [&](const std::string& name, bool dye) {
        // The 96 words are read and their bits are taken as floats.
        uint32_t words[96] = {0};
        if (!container.readWords(name.c_str(), words, 96))
            return false;
        std::vector<float> values(96);
        std::memcpy(values.data(), words, sizeof words);
        CPR read(96, std::vector<float>{0.0f});
        read.setMatrix(values);
        // The same read is stored in both orientations at 25. importReadings then weights each by
        // half, so together they count as one read.
        addReading(dye, 25, false, read);
        addReading(dye, 25, true, read);
        return true;
    };
    const std::string norms = highest("Norms");
    const std::string zeroes = highest("Zeroes");
    // The && short-circuits: Zeroes are read only once Norms were read.
    const bool read = !norms.empty() && !zeroes.empty() && addBoth(norms, true) && addBoth(zeroes, false);
    container.close();
    if (!read)
        return -1;
    return importReadings() == 0 ? 0 : -1;
}

std::string DyeCalibration::digest() const
{
    MD5Context ctx;
    md5Init(&ctx);
    // Bytes are fed least significant first, whatever the host order.
    auto addInt = [&ctx](int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        md5Update(&ctx, b, 4);
    };
    auto addText = [&ctx](const std::string& s) { md5Update(&ctx, s.data(), static_cast<int32_t>(s.size())); };
    addInt(colours_);
    addInt(wells_);
    addText(dye_);
    addText(plate_);
    addText(notes_);
    // The map is ordered by key, so the digest does not depend on insertion order. useName_,
    // ownChannel_ and the tables are not hashed.
    for (const auto& r : readings_) {
        addText(r.first);
        md5Update(&ctx, r.second.data(), static_cast<int32_t>(r.second.size()));
    }
    uint8_t out[16];
    md5Final(&ctx, out);
    return md5Text(out);
}

void DyeCalibration::channelsAbove(const char* fileName, std::vector<bool>& bits, float fraction)
{
    bits.clear();
    // The load replaces this object's own state.
    if (loadFile(fileName, nullptr, true) != 0)
        return;
    std::vector<double> means(static_cast<size_t>(colours_), 0.0);
    double largest = 0.0;
    for (int32_t c = 0; c < colours_; ++c) {
        double sum = 0.0;
        for (int32_t w = 0; w < wells_; ++w)
            sum += value(w, c, 40.0f);
        means[static_cast<size_t>(c)] = wells_ > 0 ? sum / wells_ : 0.0;
        // Channel 0 seeds the largest mean; later channels raise it.
        if (c == 0 || means[static_cast<size_t>(c)] > largest)
            largest = means[static_cast<size_t>(c)];
    }
    bits.assign(static_cast<size_t>(colours_), false);
    // When the largest mean is not positive, every bit stays false.
    if (largest > 0.0)
        for (int32_t c = 0; c < colours_; ++c)
            bits[static_cast<size_t>(c)] = means[static_cast<size_t>(c)] >= fraction * largest;
}

bool dyesDistinct(int32_t well, const DyeCalibration& a, const DyeCalibration& b)
{
    // Dyes with different channel counts count as not distinct.
    if (a.getColours() != b.getColours())
        return false;
    double dot = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (int32_t c = 0; c < a.getColours(); ++c) {
        const double x = a.value(well, c, 50.0f);
        const double y = b.value(well, c, 50.0f);
        dot += x * y;
        xx += x * x;
        yy += y * y;
    }
    // A dye that does not show at all has no direction to compare.
    if (xx <= 0.0 || yy <= 0.0)
        return false;
    // A cosine below 0.8 counts as distinct; for example (1,0) against (1,1) gives about 0.707.
    return dot / (std::sqrt(xx) * std::sqrt(yy)) < 0.8;
}
