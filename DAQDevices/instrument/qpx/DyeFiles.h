// Helpers of the scan detectors' calibration file operations: names that may
// become files in the unit folder, the unit's "dyes" folder and whole-file
// saves of dye calibrations.
#pragma once

#include <string>

class DyeCalibration;

namespace dyefiles {

// A name taken from the detector may become a file name only as a plain
// name: not empty, no '/' or '\\', not "." or "..".
bool plainName(const std::string& name);
// "<unit folder>/dyes", made when missing; empty when it cannot be made.
std::string dyesFolder(const std::string& unitDir);
// Saves the calibration over `path` in one atomic replace (the container is
// built in "<path>_TEMP_" first, which is removed afterwards).
bool saveCalibration(const DyeCalibration& calibration, const std::string& path);

}  // namespace dyefiles
