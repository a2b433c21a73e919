/*
 * Copies a dye's table together with its name, and lists the wells of the plate whose record
 * holds, or does not hold, a given kind.
 */
#include "core/DyeWellTable.h"

DyeWellTable& DyeWellTable::operator=(const DyeWellTable& other)
{
    if (this != &other) {
        name_ = other.name_;
        Plate<DyeWell>::operator=(other);
    }
    return *this;
}

std::vector<int32_t> DyeWellTable::findWells(DyeWell::WellContents kind) const
{
    std::vector<int32_t> out;
    // Indexes run over every cell of the grid in order, so the result is ascending.
    for (int32_t i = 0; i < cellCount(); ++i)
        if (at(i).contents == kind)
            out.push_back(i);
    return out;
}

std::vector<int32_t> DyeWellTable::findWellsNot(DyeWell::WellContents kind) const
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < cellCount(); ++i)
        if (at(i).contents != kind)
            out.push_back(i);
    return out;
}
