// The parts of the document layer that act on a run or on files alone: a
// unit's option file, placeholder calibrations for dyes a data file brings
// without calibration, and "mostrecent.mast", the set-up of the last started
// run, which every LM process of the installation shares.
#pragma once

#include <string>
#include <vector>

class CRun;
class CRunConfig;
class OptionMap;

// Empties `options`, loads the option file and adds the defaults of a unit
// that are missing ("MachType" "Lumetra2", "inst.ncolors" "2",
// "inst.ncolumns" "12", "inst.nrows" "8"; "Lumetra2.0" is read as
// "Lumetra2"), then loads "<folder of the option file><unit>/opts" over it
// (the unit's values replace the family's).
// True only when both files loaded; the map keeps whatever did.
bool FTloadUnitOptions(const std::string& optionFile, const std::string& unitName, OptionMap& options);

// The dyes used on the run's plate that have no calibration in its run data.
std::vector<std::string> MissingDyeCalibrations(const CRun& run);
// After a data file was opened: lists the dyes without calibration in a
// message and inserts a placeholder for each (the i-th missing dye reads 1.0
// in colour channel i modulo the run's colour count, 0 in the others, with
// empty-plate readings of 0). Nothing happens when none is missing.
void FTcheckDyeCalibrations(CRun& run);
constexpr const char* kPlaceholderCalibrationNote =
    "This dye was added automatically so that the file could be loaded.";

// The path of "mostrecent.mast" in the application folder.
std::string MostRecentMasterPath(const std::string& appFolder);
// Saves the run set-up as "mostrecent.mast" in the application folder under
// the named mutex "MOST_RECENT_MASTER" (1000 ms; a holder that died leaves
// it to the next taker). 0 on success, 1 when the path is too long or the
// mutex is not had, else the save's code.
int SaveMostRecentMaster(const CRunConfig& config, const std::string& appFolder);
