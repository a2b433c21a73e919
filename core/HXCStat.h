// One cycler status sample, and the status stream: a 19-byte magic followed
// by fixed-size little-endian records ("stats" in a run directory, "statraw"
// in a data file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class HXCStat {
public:
    static constexpr int32_t kWordsV2 = 9;
    static constexpr int32_t kWordsV1 = 8;

    HXCStat() = default;  // all zero

    // Zeroes the record, then reads the fields in disk order; false at the
    // first short read, the fields read so far kept.
    bool read(std::FILE* file, bool version2);
    bool write(std::FILE* file, bool version2) const;
    static int32_t diskSize(bool version2) { return version2 ? 36 : 32; }
    // Zeroes the record, then takes the words in disk order (none when null).
    void fromWords(const uint32_t* words, bool version2);
    void toWords(uint32_t* words, bool version2) const;
    // The state at time t between a and b: a's fields with the temperatures
    // on the lines through a and b. Unchanged when t lies outside [a, b].
    void interpolate(const HXCStat& a, const HXCStat& b, float t);

    float programTime = 0.0f;   // seconds since the cycler's program started
    int32_t spare = 0;          // never stored
    float stepTime = 0.0f;      // seconds in the current step
    int32_t stepnummach = 0;    // the cycler's step number in its stored program
    int32_t cycleNumber = 0;
    float blockTemp = 0.0f;     // degrees C
    float sampleTemp = 0.0f;    // calculated sample temperature
    float lidTemp = 0.0f;
    int32_t cycles = 0;         // version 2 only
    int32_t protocolStep = 0;   // protocol line of the cycler step; 0 for none
};
static_assert(sizeof(HXCStat) == 40, "ten 32-bit fields");

// slope = (y1 - y0) / (x1 - x0), intercept = y0 - slope * x0; for x0 == x1
// the slope is the largest float and the intercept x0.
void lineThroughPoints(float x0, float y0, float x1, float y1, float& slope, float& intercept);

constexpr size_t kStatusMagicSize = 19;
extern const char kStatusMagicV2[];  // "LM2_STATUS_FILE_002", 36-byte records
extern const char kStatusMagicV1[];  // "LM2_STATUS_FILE_001", 32-byte records (read only)

// The newest complete record of a growing "stats" file; a record still
// being appended is ignored. False, with the record all zero, when the file
// holds no complete record or cannot be read.
bool readNewestStatus(const char* path, HXCStat& out);
// Appends one version 2 record, starting the file with the magic when it is
// empty or missing.
bool appendStatusRecord(const char* path, const HXCStat& record);
// A whole status stream (magic and records) as bytes, version 2.
std::string statusStreamBytes(const std::vector<HXCStat>& records);
// Parses a status stream of either version; trailing bytes of an incomplete
// record are ignored. False when the magic is not a status magic.
bool parseStatusStream(const void* bytes, size_t length, std::vector<HXCStat>& out);
