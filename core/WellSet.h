// A named subset of a plate's wells: a mask over the plate grid with a
// description, a type code and, for type 2, an internal-control dye. Stored
// as a small "WELLSET1.0" key/value document.
#pragma once

#include "core/Plate.h"

#include <cstdint>
#include <string>
#include <vector>

class WellSet {
public:
    static constexpr const char* kMagic = "WELLSET1.0";

    // Every mask entry 1.
    WellSet(int32_t rows = 0, int32_t columns = 0);

    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    std::string getDescription() const { return description_; }
    void setDescription(const std::string& description) { description_ = description; }
    std::string getInternalControl() const { return internalControl_; }
    void setInternalControl(const std::string& dye) { internalControl_ = dye; }
    int32_t getType() const { return type_; }
    void setType(int32_t type) { type_ = type; }

    int32_t getRows() const { return mask_.getRows(); }
    int32_t getColumns() const { return mask_.getColumns(); }
    int32_t getWellCount() const { return mask_.getRows() * mask_.getColumns(); }

    // Indexes are not checked.
    void setMask(int32_t index, int value) { mask_.at(index) = value; }
    int getMask(int32_t index) const { return mask_.at(index); }
    int* maskAt(int32_t index) { return &mask_.at(index); }
    int32_t setMaskAt(int32_t row, int32_t column, int value);
    int getMaskAt(int32_t row, int32_t column) const { return mask_.at(row, column); }
    const Plate<int>& mask() const { return mask_; }

    // A new mask of rows x columns, every entry 1.
    void resize(int32_t rows, int32_t columns);
    // Ascending indexes of the wells whose entry is not 0.
    std::vector<int32_t> getSelectedWells() const;

    bool operator==(const WellSet& other) const;
    bool operator!=(const WellSet& other) const { return !(*this == other); }

    // A copy of a whose mask is 1 where a's or (both) b's entry is not 0.
    // Sets of different sizes raise int 5.
    static WellSet unionOf(const WellSet& a, const WellSet& b);
    static WellSet intersectionOf(const WellSet& a, const WellSet& b);

    // The "WELLSET1.0" document.
    std::string toText() const;
    // Reads a "WELLSET1.0" document from the first length characters; any
    // other text leaves the set unchanged. Always 0.
    int readText(const char* text, size_t length);

private:
    std::string name_;
    std::string description_;
    int32_t type_ = 0;
    Plate<int> mask_;
    std::string internalControl_;
};
