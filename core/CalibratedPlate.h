// A copy of a plate with the calibrations of its dyes, used before a run to
// find dyes too alike to be told apart in the same well.
#pragma once

#include "core/DyeCalibration.h"
#include "core/PlateSet.h"

#include <string>
#include <utility>
#include <vector>

class CalibratedPlate : public PlateSet {
public:
    explicit CalibratedPlate(const PlateSet& plate) : PlateSet(plate) {}

    void addCalibration(const DyeCalibration& calibration) { calibrations_.push_back(calibration); }
    // Loads a calibration file (no prefix, with its header) and appends
    // it: the loader's result (0 or -1); nothing is appended on failure.
    int loadCalibration(const char* fileName);
    // The first calibration of that dye name, or null.
    const DyeCalibration* calibrationFor(const std::string& dye) const;
    const std::vector<DyeCalibration>& calibrations() const { return calibrations_; }

    // Pairs of dyes used together in some well that cannot be told apart:
    // 0 none, 1 the list is not empty, 2 when the test cannot be made (a
    // calibration of a dye not on the plate, or a used dye without one).
    int findSimilarDyes(std::vector<std::pair<std::string, std::string>>& pairs) const;

private:
    std::vector<DyeCalibration> calibrations_;
};
