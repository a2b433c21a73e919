// One elliptic region of a two-dye scatter plot: two foci and the distance
// sum of its boundary, with a key, a name and a colour of its list's
// palette. The foci are stored in the axis order of the group set's dye
// pair; while the set is looked up for the reversed pair (swapped), the
// focus accessors exchange X and Y.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AnalysisGroup {
public:
    static constexpr const char* kStreamId = "AnalysisGroup_SerID";
    static constexpr uint32_t kStreamVersion = 1;

    AnalysisGroup() = default;
    AnalysisGroup(const AnalysisGroup& other) { *this = other; }
    // Copies every field but the identifier and version.
    AnalysisGroup& operator=(const AnalysisGroup& other);

    // Key, name, colour, foci, distance sum (exactly) and the listed flag;
    // swapped and modified do not count.
    bool operator==(const AnalysisGroup& other) const;
    bool operator!=(const AnalysisGroup& other) const { return !(*this == other); }

    std::string getKey() const { return key_; }
    void setKey(const std::string& key);
    std::string getName() const { return name_; }
    void setName(const std::string& name);
    int32_t getColorIndex() const { return colorIndex_; }
    void setColorIndex(int32_t index);

    float getFocus1X() const { return swapped_ ? focus1Y_ : focus1X_; }
    float getFocus1Y() const { return swapped_ ? focus1X_ : focus1Y_; }
    float getFocus2X() const { return swapped_ ? focus2Y_ : focus2X_; }
    float getFocus2Y() const { return swapped_ ? focus2X_ : focus2Y_; }
    void setFocus1X(float v) { store(swapped_ ? focus1Y_ : focus1X_, v); }
    void setFocus1Y(float v) { store(swapped_ ? focus1X_ : focus1Y_, v); }
    void setFocus2X(float v) { store(swapped_ ? focus2Y_ : focus2X_, v); }
    void setFocus2Y(float v) { store(swapped_ ? focus2X_ : focus2Y_, v); }
    float getSumDist() const { return sumDist_; }
    void setSumDist(float v) { store(sumDist_, v); }

    void setSwapped(bool on) { swapped_ = on; }
    bool isSwapped() const { return swapped_; }
    void setListed(bool on) { listed_ = on; }
    bool isListed() const { return listed_; }
    void setModified(bool on) { modified_ = on; }
    bool isModified() const { return modified_; }

    // Exchanges the stored X and Y of both foci.
    void swapAxes();

    // The region stream; empty when no memory could be had.
    std::vector<uint8_t> write() const;
    // Reads one region stream from at most length bytes. On any failure the
    // region is reset to its defaults, consumed is the position reached and
    // the result is false.
    bool read(const uint8_t* bytes, size_t length, size_t& consumed);
    // Diagnostic text, indented by level x width blanks.
    std::string dump(int32_t level, int32_t width) const;
    // Writes, reads back into a default region and compares.
    bool selfTest() const;

private:
    void store(float& field, float v)
    {
        if (field != v) {
            field = v;
            modified_ = true;
        }
    }

    std::string key_;
    std::string name_;
    int32_t colorIndex_ = -1;
    float focus1X_ = 0.0f;
    float focus1Y_ = 0.0f;
    float focus2X_ = 0.0f;
    float focus2Y_ = 0.0f;
    float sumDist_ = 0.0f;
    bool swapped_ = false;
    bool listed_ = false;
    bool modified_ = false;
};
