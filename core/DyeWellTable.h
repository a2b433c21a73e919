// One dye's records over the plate, with the dye's name.
#pragma once

#include "core/DyeWell.h"
#include "core/Plate.h"

#include <string>
#include <vector>

class DyeWellTable : public Plate<DyeWell> {
public:
    DyeWellTable() : Plate<DyeWell>(1, 1) {}
    DyeWellTable(const DyeWellTable& other) = default;
    ~DyeWellTable() override = default;
    // Copies the name and the grid.
    virtual DyeWellTable& operator=(const DyeWellTable& other);

    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    // Ascending well indexes whose kind equals / differs from kind.
    std::vector<int32_t> findWells(DyeWell::WellContents kind) const;
    std::vector<int32_t> findWellsNot(DyeWell::WellContents kind) const;

private:
    std::string name_;
};
