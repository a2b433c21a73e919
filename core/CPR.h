// One plate read: a colours x wells matrix of fluorescence values with the
// protocol step, cycle, a further tag word and the program time at which it
// was taken, stored as an entry of a container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CzvkFile;

namespace LumMonConfig {

class CPR {
public:
    // fromBuffer's answer for an entry that is too short or malformed.
    static constexpr int kBadEntry = -3;
    // fromBuffer's answer for an old-format entry with an unknown version byte.
    static constexpr int kBadVersion = -4;
    static constexpr int32_t kHeaderSize = 25;    // version 2
    static constexpr int32_t kOldHeaderSize = 17; // version 1
    static constexpr int32_t kOldRecordSize = 32;
    // The largest geometry a stored read may announce (a 1536-well plate,
    // 256 colour channels): no header sizes anything beyond it.
    static constexpr int32_t kMaxColours = 256;
    static constexpr int32_t kMaxWells = 1536;

    CPR();  // 2 colours x 96 wells of 0.0, tags 0, time -1.0
    // colours = perColour.size(); every well of colour c holds perColour[c].
    CPR(int32_t wells, const std::vector<float>& perColour);
    virtual ~CPR();

    void resize(int32_t wells, int32_t colours);  // all values 0.0
    void clear();                                 // values 0.0, tags 0, time 0.0
    int clearTags();                              // tags 0, time -1.0; answers 0
    void setValues(const std::vector<float>& perColour);
    void setMatrix(const std::vector<float>& values);

    int toBuffer(std::vector<uint8_t>& out) const;
    int fromBuffer(const uint8_t* bytes, int32_t length);
    int writeData(CzvkFile& file, const char* name) const;
    int writeFile(const char* fileName, const char* name) const;
    int readData(CzvkFile& file, const char* name);
    int readFile(const char* fileName, const char* name);

    int32_t colours() const { return colours_; }
    int32_t wells() const { return wells_; }
    float value(int32_t colour, int32_t well) const { return values_[size_t(colour) * size_t(wells_) + size_t(well)]; }
    void setValue(int32_t colour, int32_t well, float v) { values_[size_t(colour) * size_t(wells_) + size_t(well)] = v; }
    const std::vector<float>& values() const { return values_; }
    int32_t step() const { return step_; }
    int32_t cycle() const { return cycle_; }
    int32_t reserved() const { return reserved_; }
    float time() const { return time_; }
    void setStep(int32_t v) { step_ = v; }
    void setCycle(int32_t v) { cycle_ = v; }
    void setReserved(int32_t v) { reserved_ = v; }
    void setTime(float v) { time_ = v; }

private:
    int fromOldBuffer(const uint8_t* bytes, int32_t length);

    std::vector<float> values_;  // row c holds the wells of colour c
    int32_t step_ = 0;
    int32_t cycle_ = 0;
    int32_t reserved_ = 0;
    float time_ = -1.0f;
    int32_t colours_ = 0;
    int32_t wells_ = 0;
};

}  // namespace LumMonConfig
