// One dye calibration: how strongly a dye shows in each colour channel of
// the detector, per well and as a function of the block temperature. Holds
// the raw plate reads it was made from ("dye"/"empty" reads with the plate
// in its normal and turned orientation), the tables built from them and
// describing texts; stored as the "KVX Dye File v2" entries of a container.
#pragma once

#include "numerics/LinearTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CzvkFile;

namespace LumMonConfig {
class CPR;
}

class DyeCalibration {
public:
    static constexpr const char* kVersion = "KVX Dye File v2";
    static constexpr int32_t kFiletype = 4;
    static constexpr int32_t kMaxColours = 256;
    static constexpr int32_t kMaxWells = 1000;

    DyeCalibration();
    DyeCalibration(const DyeCalibration&) = default;
    DyeCalibration& operator=(const DyeCalibration&) = default;
    ~DyeCalibration() = default;

    void clear();
    // Sets both sizes and makes colours x wells empty tables.
    void setSize(int32_t wells, int32_t colours);
    // The calibrated signal of (well, channel) at a temperature; without
    // tables 1.0 in the own channel and 0.0 in the others.
    float value(int32_t well, int32_t channel, float temperature) const;

    // Stores the read's bytes under "dye0:60:PR" and its kin, replacing an
    // earlier read of the same key.
    void addReading(bool dye, int32_t temperature, bool turned, const LumMonConfig::CPR& read);
    // Builds the tables from the readings: 0, or -1 when the tables cannot
    // take the reads.
    int importReadings();

    // The calibration's entries, names preceded by the prefix (may be null).
    int write(CzvkFile& container, const char* prefix) const;
    int saveFile(const char* fileName, const char* prefix) const;
    int readEntries(CzvkFile& container, const char* prefix, bool readHeader);
    int loadFile(const char* fileName, const char* prefix, bool readHeader);
    // Builds a one-colour, 96-well calibration from an older norms file.
    int importNorms(const char* fileName);
    // MD5 of the content, 32 upper-case hexadecimal digits.
    std::string digest() const;
    // Loads the file and sets bit c when channel c's mean over the wells at
    // 40 degrees reaches fraction times the largest mean; empty when the
    // file cannot be loaded.
    void channelsAbove(const char* fileName, std::vector<bool>& bits, float fraction);

    // The key of a reading: "%s%d:%d:PR".
    static std::string readingKey(bool dye, int32_t temperature, bool turned);

    int32_t getColours() const { return colours_; }
    int32_t getWells() const { return wells_; }
    int32_t getOwnChannel() const { return ownChannel_; }
    void setOwnChannel(int32_t channel) { ownChannel_ = channel; }
    const std::string& getPlate() const { return plate_; }
    void setPlate(const std::string& plate) { plate_ = plate; }
    const std::string& getDye() const { return dye_; }
    void setDye(const std::string& dye) { dye_ = dye; }
    const std::string& getNotes() const { return notes_; }
    void setNotes(const std::string& notes) { notes_ = notes; }
    const std::string& getUseName() const { return useName_; }
    void setUseName(const std::string& name) { useName_ = name; }
    const std::vector<LinearTable>& tables() const { return tables_; }
    const std::vector<float>& temperatures() const { return temperatures_; }
    const std::map<std::string, std::vector<uint8_t>>& readings() const { return readings_; }

private:
    int32_t colours_ = 0;
    int32_t wells_ = 0;
    int32_t ownChannel_ = 0;
    std::string plate_;
    std::string dye_;
    std::string notes_;
    std::string useName_;
    std::vector<LinearTable> tables_;
    std::vector<float> temperatures_;
    std::map<std::string, std::vector<uint8_t>> readings_;
};

// Whether two dyes can be told apart in a well: their channel vectors at
// 50 degrees are less alike than a cosine of 0.8.
bool dyesDistinct(int32_t well, const DyeCalibration& a, const DyeCalibration& b);
