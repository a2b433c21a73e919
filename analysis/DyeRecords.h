// Helpers over an analysis's list of per-dye records (owned pointers to
// records with a name, a well count and a well-set count), shared by the
// quantitation and the melting-curve analyses.
#pragma once

#include "core/PlateSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace dyerecords {

// A fresh record named name, sized for the plate's wells and well sets
// (left at its defaults without a plate).
template <class Dye>
std::unique_ptr<Dye> make(const std::string& name, const PlateSet* plate)
{
    auto dye = std::make_unique<Dye>();
    dye->setName(name);
    if (plate) {
        dye->setWellCount(plate->getWellCount());
        dye->setWellSetCount(int32_t(plate->getWellSetNames().size()));
    }
    return dye;
}

// Position of the first record named name, -1 when none.
template <class Dye>
int32_t find(const std::vector<std::unique_ptr<Dye>>& dyes, const std::string& name)
{
    for (size_t i = 0; i < dyes.size(); ++i)
        if (dyes[i]->getName() == name) return int32_t(i);
    return -1;
}

// Removes the first record named name, if any.
template <class Dye>
void remove(std::vector<std::unique_ptr<Dye>>& dyes, const std::string& name)
{
    const int32_t i = find(dyes, name);
    if (i >= 0) dyes.erase(dyes.begin() + i);
}

// Drops every record whose dye is not among names, keeping the order.
template <class Dye>
void keepOnly(std::vector<std::unique_ptr<Dye>>& dyes, const std::vector<std::string>& names)
{
    for (size_t i = 0; i < dyes.size();) {
        if (std::find(names.begin(), names.end(), dyes[i]->getName()) == names.end())
            dyes.erase(dyes.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

template <class Dye>
std::vector<std::string> names(const std::vector<std::unique_ptr<Dye>>& dyes)
{
    std::vector<std::string> out;
    for (const auto& d : dyes) out.push_back(d->getName());
    return out;
}

}  // namespace dyerecords
