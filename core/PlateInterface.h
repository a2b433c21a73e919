// A handle on a plate for the plate views and editors. It does not own the
// plate; copies share it. Indexes are 0-based; a table index outside the
// plate's tables, or a dye name the plate does not have, raises int 1.
#pragma once

#include "core/DyeWell.h"

#include <cstdint>
#include <string>

class PlateSet;

class PlateInterface {
public:
    PlateInterface() = default;
    explicit PlateInterface(PlateSet* plate) : plate_(plate) {}
    PlateInterface(const PlateInterface&) = default;
    PlateInterface& operator=(const PlateInterface&) = default;
    virtual ~PlateInterface() = default;

    void setPlate(PlateSet* plate) { plate_ = plate; }
    PlateSet* getPlate() const { return plate_; }
    bool hasPlate() const { return plate_ != nullptr; }

    // The operations below need an attached plate.
    int32_t loadFile(const char* path);
    int32_t getWellCount() const;
    int getDyeCount() const;
    bool isSingleDye() const { return getDyeCount() == 1; }
    void clear();
    int maxDyesPerWell() const;

    std::string getStandardUnits() const;
    void setStandardUnits(const std::string& units);
    std::string getPlateName() const;
    void setPlateName(const std::string& name);

    std::string getDyeName(int i) const;
    std::string getDyeWellName(int i) const;
    int findDye(const std::string& name) const;  // -1 when absent
    bool hasPassiveReference() const;

    void getWellInfo(int32_t well, const std::string& dye, DyeWell::WellContents& kind, std::string& label) const;
    DyeWell::WellContents getWellContents(int32_t well, const std::string& dye) const;
    std::string getWellLabel(int32_t well, const std::string& dye) const;
    void getWellQuantity(int32_t well, const std::string& dye, float& quantity, bool& flag) const;
    void setWellQuantity(int32_t well, const std::string& dye, float quantity);
    // Adds the dye when the plate lacks it, then sets the record.
    void setWellInfo(int32_t well, const std::string& dye, DyeWell::WellContents kind, const std::string& label);

private:
    DyeWell& record(int32_t well, const std::string& dye) const;

    PlateSet* plate_ = nullptr;
};
