/*
 * Loads a unit's options as a family file overlaid by the unit's own "opts", finds and replaces
 * dye calibrations that a run lacks, and saves the run set-up to the shared "mostrecent.mast". The
 * calibration routines only read the run's plate and run data until a dye turns out to be missing.
 * Then placeholders are added to the run data and one message lists the dyes. The master save is
 * serialised across processes by a named mutex, which is held only around the save itself.
 */
#include "gui/documents/DocumentFiles.h"

#include "analysis/CRun.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CPR.h"
#include "core/CRunConfig.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RunData.h"
#include "gui/documents/DocumentPaths.h"
#include "gui/kit/GuiUtilities.h"

#include <sys/stat.h>

namespace {

constexpr const char* kMostRecentMutex = "MOST_RECENT_MASTER";
constexpr int kMostRecentWaitMs = 1000;
// A path longer than this is refused before the mutex is created, and the save returns 1.
constexpr std::size_t kMaxMostRecentPath = 259;

// Only regular files count. A missing path or a directory makes an option load fail before
// loadFile is tried.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void readLumetra2(OptionMap& options) {
    std::string type;
    if (options.getString("MachType", type) && type == "Lumetra2.0") options.setString("MachType", "Lumetra2");
}

}  // namespace

bool FTloadUnitOptions(const std::string& optionFile, const std::string& unitName, OptionMap& options) {
    // Cleared first, so after any failure the map holds only what this call loaded, never options
    // left from an earlier call.
    options.clear();
    if (!isFile(optionFile) || options.loadFile(optionFile.c_str(), true) != 0) return false;
    const char* const defaults[][2] = {
        {"MachType", "Lumetra2"}, {"inst.ncolors", "2"}, {"inst.ncolumns", "12"}, {"inst.nrows", "8"}};
    // A default is set only when the key is absent, so a value from the family file always wins
    // over it.
    for (const auto& d : defaults) {
        std::string value;
        if (!options.getString(d[0], value)) options.setString(d[0], d[1]);
    }
    readLumetra2(options);
    // The overlay sits in a subfolder named after the unit, in the option file's folder. When it
    // is missing, the function returns false but keeps the family values and defaults already in
    // the map.
    const std::string overlay = FTgetDir(optionFile) + unitName + "/opts";
    // The unit's values take the place of the family's (a plain load over
    // the map would join a repeated key's values with ';').
    OptionMap unit;
    if (!isFile(overlay) || unit.loadFile(overlay.c_str(), true) != 0) return false;
    // The family's "Lumetra2.0" was read as "Lumetra2" above; the unit's
    // own values are taken as they are.
    for (const auto& [key, value] : unit.entries()) options.setValue(key, value);
    return true;
}

std::vector<std::string> MissingDyeCalibrations(const CRun& run) {
    const PlateSet& plate = run.getConfig().plate();
    const std::string plateName = plate.getPlateName();
    std::vector<std::string> missing;
    // getDyeCalibration reports a missing calibration by throwing an int. Exceptions of any other
    // type pass on to the caller.
    for (const std::string& dye : plate.getUsedDyeNames(-1)) {
        try {
            run.getRunData().getDyeCalibration(plateName, dye);
        } catch (int) {
            missing.push_back(dye);
        }
    }
    return missing;
}

void FTcheckDyeCalibrations(CRun& run) {
    const std::vector<std::string> missing = MissingDyeCalibrations(run);
    if (missing.empty()) return;
    std::string message = "Calibrations for the following dyes could not be loaded.\n";
    for (const std::string& dye : missing) message += dye + "\n";
    message += "\n***Invalid calibrations will be inserted in their place.***\n\n"
               "To correct this, please load different dyes using the Plate Setup form.";

    RunData& data = run.getRunData();
    const PlateSet& plate = run.getConfig().plate();
    // A damaged file may give no colours: one colour then, never a
    // remainder by 0.
    const int32_t colours = std::max<int32_t>(data.getColorCount(), 1);
    // Run data with no wells falls back to the plate's well count.
    const int32_t wells = data.getWellCount() > 0 ? data.getWellCount() : plate.getWellCount();
    for (size_t i = 0; i < missing.size(); ++i) {
        // Example with 2 colours and three missing dyes: the dyes read channels (1,0), (0,1) and
        // (1,0) again.
        std::vector<float> channels(size_t(colours), 0.0f);
        channels[i % size_t(colours)] = 1.0f;
        const LumMonConfig::CPR dyeRead(wells, channels);
        const LumMonConfig::CPR emptyRead(wells, std::vector<float>(size_t(colours), 0.0f));
        DyeCalibration placeholder;
        placeholder.setPlate(plate.getPlateName());
        placeholder.setDye(missing[i]);
        placeholder.setUseName(missing[i]);
        placeholder.setNotes(kPlaceholderCalibrationNote);
        // Each dye gets four readings: a dye read and an empty read for each of the two turned
        // states.
        for (bool turned : {false, true}) {
            placeholder.addReading(true, 60, turned, dyeRead);
            placeholder.addReading(false, 60, turned, emptyRead);
        }
        placeholder.importReadings();
        data.addDyeCalibration(placeholder);
    }
    // The message is shown only after every placeholder is in the run data.
    MessageBoxf("%s", message.c_str());
}

std::string MostRecentMasterPath(const std::string& appFolder) { return appFolder + "/mostrecent.mast"; }

int SaveMostRecentMaster(const CRunConfig& config, const std::string& appFolder) {
    const std::string path = MostRecentMasterPath(appFolder);
    if (path.size() > kMaxMostRecentPath) return 1;
    NamedMutex mutex(kMostRecentMutex);
    const int locked = mutex.Lock(kMostRecentWaitMs);
    // An abandoned mutex is logged and the save goes ahead. A timeout, or any other result,
    // returns 1 without saving.
    if (locked == NamedMutex::kAbandoned)
        LogDiagF("SaveMostRecentMaster: the holder of %s ended without releasing it.", kMostRecentMutex);
    else if (locked != NamedMutex::kAcquired)
        return 1;
    const int result = config.saveFile(path.c_str());
    // The mutex is released before the save's code is returned, whatever that code is.
    mutex.Unlock();
    return result;
}
