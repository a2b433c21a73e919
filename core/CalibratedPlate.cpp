/*
 * Holds dye calibrations next to a copy of a plate and checks, well by well, which pairs of dyes
 * used together are too alike to separate. findSimilarDyes first checks that the calibrations and
 * the plate's dyes match each other, then tests each pair of dyes used in a well with dyesDistinct
 * and collects each failing pair once.
 */
#include "core/CalibratedPlate.h"

#include <algorithm>

int CalibratedPlate::loadCalibration(const char* fileName)
{
    DyeCalibration calibration;
    const int result = calibration.loadFile(fileName, nullptr, true);
    if (result == 0)
        calibrations_.push_back(calibration);
    return result;
}

const DyeCalibration* CalibratedPlate::calibrationFor(const std::string& dye) const
{
    for (const auto& c : calibrations_)
        if (c.getDye() == dye)
            return &c;
    return nullptr;
}

int CalibratedPlate::findSimilarDyes(std::vector<std::pair<std::string, std::string>>& pairs) const
{
    // Cleared first, so the list is empty whenever 2 is returned.
    pairs.clear();
    for (const auto& c : calibrations_)
        if (findDye(c.getDye()) < 0)
            return 2;
    // Each dye that getUsedDyeNames(-1) lists must have a calibration.
    for (const auto& name : getUsedDyeNames(-1))
        if (!calibrationFor(name))
            return 2;
    for (int32_t w = 0; w < getWellCount(); ++w) {
        const std::vector<std::string> used = getUsedDyeNames(w);
        for (size_t i = 0; i < used.size(); ++i) {
            for (size_t j = i + 1; j < used.size(); ++j) {
                if (dyesDistinct(w, *calibrationFor(used[i]), *calibrationFor(used[j])))
                    continue;
                const std::pair<std::string, std::string> pair(used[i], used[j]);
                // Pairs are kept as (earlier, later) in the well's list, so the same two dyes in
                // reverse order count as a different pair.
                if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
                    pairs.push_back(pair);
            }
        }
    }
    return pairs.empty() ? 0 : 1;
}
