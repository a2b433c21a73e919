// The dye calibration wizard's computation: composing plate reads of the
// selected wells out of the container "caldata" that the acquisitions
// filled, and turning them into one DyeCalibration per calibrated dye,
// saved in the unit's dye folder.
#include "gui/run/DyeCalWizard.h"

#include "communication/utilities/Logger.h"
#include "core/CLocale.h"
#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "core/RIP.h"
#include "gui/kit/GuiUtilities.h"
#include "ui/Seams.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/stat.h>

using LumMonConfig::CPR;

namespace {

// The temperature texts of the entries "<scan>:<T>:PR" of the scans named.
std::set<std::string> temperatureTexts(CzvkFile& container, const std::vector<std::string>& scans) {
    // The set keeps each temperature text once, in string order, gathered across every scan named.
    // A temperature read only in "dye0" still appears; the composition for the other scan then
    // fails at that temperature.
    std::set<std::string> out;
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        char name[300];
        int32_t length = static_cast<int32_t>(sizeof name);
        // An entry whose name cannot be fetched into the buffer is skipped. The length goes in as
        // the buffer's size.
        if (!container.entryNameAt(i, name, length)) continue;
        // Terminated by hand so that a name filling the whole buffer still ends inside it.
        name[sizeof name - 1] = '\0';
        for (const std::string& scan : scans) {
            const std::string lead = scan + ":";
            // A prefix test that includes the colon: "dye0:" matches "dye0:60:PR" but not
            // "dye180:60:PR".
            if (std::string(name).compare(0, lead.size(), lead) != 0) continue;
            char middle[300] = {0};
            char last = 0;
            // The middle takes everything up to the next colon, then must come ":P" and one
            // character that must be 'R'. So "dye0:60:PR" yields "60", while "dye0:60:P" (one
            // conversion) and "dye0:60:PX" are rejected.
            if (std::sscanf(name + lead.size(), "%299[^:]:P%c", middle, &last) == 2 && last == 'R')
                out.insert(middle);
        }
    }
    return out;
}

// The whole degrees of a temperature text, read as a decimal number.
int32_t wholeDegrees(const std::string& text) {
    // The decimal value is cut toward zero by the cast: "59.7" gives 59 and "-0.5" gives 0.
    return static_cast<int32_t>(kvcore::parseDouble(text.c_str(), nullptr));
}

bool openCalData(CzvkFile& container, const std::string& path) {
    // Opens the container read-only and only if it already exists.
    return container.open(path.c_str(), DaziFile::kReadOnly | DaziFile::kMustExist, DaziFile::kRecordSize);
}

bool isFile(const std::string& path) {
    struct stat st;
    // True only for an existing regular file; a directory of that name counts as no file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void releaseLocks(const std::string& ripPath) {
    // Lets go of the run directory's locks before the container is opened.
    RIP rip(ripPath);
    rip.unlockAll();
}

}  // namespace

std::string CDyeCalWizard::MachType() const {
    std::string type;
    options.getString("MachType", type);
    return type;
}

std::vector<int> CDyeCalWizard::WellsWithDye(const std::string& selection) const {
    // "*" picks every well naming any dye, "" picks the wells naming none, and any other text
    // picks the wells naming exactly it. With layout {"FAM","","VIC"}, "*" gives {0,2}, "" gives
    // {1} and "FAM" gives {0}.
    std::vector<int> out;
    for (size_t i = 0; i < wellDyes.size(); ++i) {
        const std::string& d = wellDyes[i];
        const bool in = selection == "*" ? !d.empty() : d == selection;
        if (in) out.push_back(static_cast<int>(i));
    }
    return out;
}

bool CDyeCalWizard::ComposeScan(CzvkFile& container, const std::string& selection, const std::string& temperature,
                                CPR& out, bool rotated) {
    // Builds one read of the selected wells, either straight from a stored scan or from both plate
    // orientations. Unselected positions are left at -1.
    const int n = static_cast<int>(wellDyes.size());
    const std::vector<int> chosen = WellsWithDye(selection);
    auto entry = [&temperature](const char* scan) { return std::string(scan) + ":" + temperature + ":PR"; };

    // Without a layout, with nothing chosen, or with every well chosen, a stored scan is used
    // whole. An empty selection reads the empty scans and any other selection reads the dye scans.
    // A zero from readData counts as success.
    if (n == 0 || chosen.empty() || static_cast<int>(chosen.size()) >= n) {
        const char* scan = selection.empty() ? (rotated ? "empty180" : "empty0") : (rotated ? "dye180" : "dye0");
        return out.readData(container, entry(scan).c_str()) == 0;
    }

    // A mask by layout well index, so the copy loops can test a mirrored index directly.
    std::vector<bool> inSelection(static_cast<size_t>(n), false);
    for (int w : chosen) inSelection[static_cast<size_t>(w)] = true;
    auto empty = [this](int w) { return wellDyes[static_cast<size_t>(w)].empty(); };

    // Mirrored means that no well and its mirror n-1-i both hold a dye. For n=4 with dyes in wells
    // 0 and 1, the pairs (0,3) and (1,2) each hold one empty well, so the plate is mirrored. With
    // an odd n, a dyed middle well clears it.
    bool mirrored = true;
    for (int i = 0; i < (n + 1) / 2; ++i)
        if (!empty(i) && !empty(n - 1 - i)) mirrored = false;

    CPR read;
    // The output takes the dye read's size even when that read failed; ok0 still reports the
    // failure.
    const bool ok0 = read.readData(container, entry("dye0").c_str()) == 0;
    out.resize(read.wells(), read.colours());
    // Every value starts at -1 per colour. The levelling and the calibration count only values of
    // zero or more, so -1 marks "not selected".
    out.setValues(std::vector<float>(static_cast<size_t>(read.colours()), -1.0f));
    // Only positions present in both the read and the layout are compared or copied.
    const int positions = std::min(read.wells(), n);

    // Not mirrored: the chosen wells are copied from the unturned dye scan alone, and only its
    // success is reported.
    if (!mirrored) {
        for (int w : chosen)
            if (w < read.wells())
                for (int c = 0; c < read.colours(); ++c) out.setValue(c, w, read.value(c, w));
        return ok0;
    }

    // One plate whose dye wells and empty wells swap places when it is
    // turned: the plate went in turned when its dye wells read darker than
    // its empty wells.
    double sumEmpty = 0, sumFilled = 0;
    // Each position's colour values are summed, then averaged separately over the layout's empty
    // and dyed positions.
    int countEmpty = 0, countFilled = 0;
    for (int k = 0; k < positions; ++k) {
        double s = 0;
        for (int c = 0; c < read.colours(); ++c) s += read.value(c, k);
        if (empty(k)) {
            sumEmpty += s;
            ++countEmpty;
        } else {
            sumFilled += s;
            ++countFilled;
        }
    }
    // Both groups must be non-empty. For example, a dyed mean of 200 against an empty mean of 900
    // marks the plate as flipped.
    const bool flipped =
        countEmpty > 0 && countFilled > 0 && sumFilled / countFilled < sumEmpty / countEmpty;

    for (int k = 0; k < positions; ++k) {
        // Position k holds layout well k, or well n-1-k when flipped. Only the selected wells are
        // copied.
        const int well = flipped ? n - 1 - k : k;
        if (inSelection[static_cast<size_t>(well)])
            for (int c = 0; c < read.colours(); ++c) out.setValue(c, k, read.value(c, k));
    }
    CPR turned;
    // In the turned scan, position k holds well n-1-k, or well k when flipped. For n=4 with dyes
    // in wells 0 and 1 and no flip, the unturned scan fills positions 0 and 1 and the turned scan
    // fills 3 and 2.
    const bool ok180 = turned.readData(container, entry("dye180").c_str()) == 0;
    // Bounded by the turned read, the layout and the output so that no index runs past any of
    // them.
    const int turnedPositions = std::min({turned.wells(), n, out.wells()});
    for (int k = 0; k < turnedPositions; ++k) {
        const int well = flipped ? k : n - 1 - k;
        if (inSelection[static_cast<size_t>(well)])
            for (int c = 0; c < std::min(turned.colours(), out.colours()); ++c)
                out.setValue(c, k, turned.value(c, k));
    }
    // The composition succeeds only when both orientations were read.
    return ok0 && ok180;
}

namespace {

// A sparse read becomes its per-colour mean (count over all colours).
void level(CPR& read) {
    // The count covers every non-negative value over all colours, not one count per colour.
    int count = 0;
    std::vector<double> sums(static_cast<size_t>(read.colours()), 0.0);
    for (int w = 0; w < read.wells(); ++w)
        for (int c = 0; c < read.colours(); ++c)
            if (read.value(c, w) >= 0) {
                sums[static_cast<size_t>(c)] += read.value(c, w);
                ++count;
            }
    // A read with at least as many non-negative values as wells is left untouched.
    if (count >= read.wells()) return;
    std::vector<float> means(static_cast<size_t>(read.colours()), 0.0f);
    // When no value counts, every well becomes zero in every colour.
    if (count > 0)
        for (int c = 0; c < read.colours(); ++c) means[static_cast<size_t>(c)] = float(sums[size_t(c)] / count);
    // Every well receives the same per-colour values.
    read.setValues(means);
}

}  // namespace

bool CDyeCalWizard::ComposeScanLevelled(CzvkFile& container, const std::string& selection,
                                        const std::string& temperature, CPR& out, bool rotated) {
    // The composition is levelled whether or not it succeeded, and its own result is returned.
    const bool ok = ComposeScan(container, selection, temperature, out, rotated);
    level(out);
    return ok;
}

bool CDyeCalWizard::Calibrate() {
    // A "Lumetra" machine type is handled entirely by the norm calibration.
    if (MachType() == "Lumetra") return CalibrateNorms();

    // Locks are released before the container is opened. A failed open does not return here: the
    // layout checks and the question still run, and the failure is reported at the end.
    releaseLocks(context_.ripPath);
    CzvkFile container;
    const bool opened = openCalData(container, calFilePath());

    // Keyed by the calibrated dye, so a dye named in many wells is calibrated once. A layout that
    // sets dyes calibrates each of its dyes under its own name. Otherwise the first dyed well's
    // dye is calibrated under dyeName. Without a layout, dyeName stands for itself.
    std::map<std::string, std::string> dyes;  // calibrated dye -> layout dye
    if (layoutSetsDyes) {
        for (const std::string& d : wellDyes)
            if (!d.empty()) dyes[d] = d;
    } else if (!wellDyes.empty()) {
        for (const std::string& d : wellDyes)
            if (!d.empty()) {
                dyes[dyeName] = d;
                break;
            }
    } else {
        dyes[dyeName] = dyeName;
    }

    // A layout that could not be read (or names no dye) calibrates nothing:
    // that is no success.
    if (dyes.empty()) {
        // The container is closed before every early return.
        if (opened) container.close();
        // wellDyes is empty here only when the layout sets the dyes, because without a layout
        // dyeName is always entered.
        if (wellDyes.empty())
            MessageBoxf("The plate layout %s could not be read.  No calibration was saved.", dyeName.c_str());
        else
            MessageBoxf("No well of the plate layout holds a dye.  No calibration was saved.");
        LogDiagF("DyeCalWizard: the layout of %s in %s names no dye; nothing is saved.", dyeName.c_str(),
                 plateType.c_str());
        return false;
    }
    // The intro page asked about the file of the chosen name only: the dyes
    // of a layout are asked about together, before anything is written.
    if (layoutSetsDyes) {
        // Existing files are gathered into one list such as "FAM, VIC" so that a single question
        // covers them all.
        std::string existing;
        int count = 0;
        for (const auto& entry : dyes)
            if (isFile(calibrationPath(entry.first, plateType))) {
                existing += (existing.empty() ? "" : ", ") + entry.first;
                ++count;
            }
        // Any answer but Yes keeps every file, and nothing at all is written.
        if (count > 0 &&
            MessageBoxType(kvui::MB_YESNO,
                           count == 1 ? "A calibration file exists for %s in plate type %s.  Proceed?"
                                      : "Calibration files exist for %s in plate type %s.  Proceed?",
                           existing.c_str(), plateType.c_str()) != kvui::IDYES) {
            if (opened) container.close();
            LogDiagF("DyeCalWizard: the calibrations of %s in %s are kept; nothing is saved.", existing.c_str(),
                     plateType.c_str());
            return false;
        }
    }

    bool whole = true;
    if (opened) {
        // The temperatures come from both dye scans. A temperature missing from either scan makes
        // its composition fail and is logged below.
        const std::set<std::string> temps = temperatureTexts(container, {"dye0", "dye180"});
        for (const auto& [name, layoutDye] : dyes) {
            DyeCalibration cal;
            cal.setDye(name);
            cal.setPlate(plateType);
            // The size is taken from the wizard's wells and colours when both are positive, and
            // otherwise from the first composed read.
            bool sized = wells > 0 && colours > 0;
            if (sized) cal.setSize(wells, colours);
            int stored = 0;
            for (const std::string& t : temps) {
                const int32_t degrees = wholeDegrees(t);
                CPR d, e;
                const bool dyeOk = ComposeScan(container, layoutDye, t, d, false);
                // The empty read comes from the layout's empty wells and is levelled, so a sparse
                // one becomes a uniform background.
                const bool emptyOk = ComposeScanLevelled(container, "", t, e, false);
                // Missing reads and reads of different sizes both skip this temperature only.
                if (!dyeOk || !emptyOk || d.wells() != e.wells() || d.colours() != e.colours()) {
                    // A read that is missing is no calibration data.
                    LogDiagF("DyeCalWizard: no %s read of %s at %s; that temperature is not stored.",
                             !dyeOk ? "dye" : "empty", name.c_str(), t.c_str());
                    continue;
                }
                if (!sized) {
                    cal.setSize(d.wells(), d.colours());
                    sized = true;
                }
                // The same sparseness test as in the levelling, applied to dye minus empty at each
                // counted well.
                std::vector<double> sums(static_cast<size_t>(d.colours()), 0.0);
                int count = 0;
                for (int w = 0; w < d.wells(); ++w)
                    for (int c = 0; c < d.colours(); ++c)
                        if (d.value(c, w) >= 0) {
                            sums[static_cast<size_t>(c)] += d.value(c, w) - e.value(c, w);
                            ++count;
                        }
                // For a sparse dye read, the stored dye reading is the mean difference in every
                // well, and the stored empty reading is all zeros. A full read is stored as the
                // two reads themselves.
                if (count < d.wells()) {
                    std::vector<float> means(static_cast<size_t>(d.colours()), 0.0f);
                    if (count > 0)
                        for (int c = 0; c < d.colours(); ++c) means[size_t(c)] = float(sums[size_t(c)] / count);
                    CPR dyeRead(d.wells(), means);
                    CPR emptyRead(d.wells(), std::vector<float>(static_cast<size_t>(d.colours()), 0.0f));
                    cal.addReading(true, degrees, false, dyeRead);
                    cal.addReading(false, degrees, false, emptyRead);
                } else {
                    cal.addReading(true, degrees, false, d);
                    cal.addReading(false, degrees, false, e);
                }
                ++stored;
            }
            // A dye with no stored temperature is not saved and marks the run as incomplete, but
            // the other dyes still go on.
            if (stored == 0) {
                LogDiagF("DyeCalWizard: no temperature of %s could be composed; it is not saved.", name.c_str());
                whole = false;
                continue;
            }
            cal.importReadings();
            cal.setNotes(notes);
            // A non-zero result from saveFile counts as failure. Files already written for other
            // dyes remain.
            if (cal.saveFile(calibrationPath(name, plateType).c_str(), nullptr) != 0) whole = false;
        }
    }
    // closed is false when the container was never opened, so a failed open also ends in the
    // failure message.
    const bool closed = opened && container.close();
    if (!opened || !closed || !whole) {
        MessageBoxf("There was a problem saving the calibration data.");
        LogErrorF("LumMon Error: There was a problem calibrating DYE \"%s\" in PLATE \"%s\".", dyeName.c_str(),
                  plateType.c_str());
        return false;
    }
    // With several dyes the success message still names dyeName.
    if (dyes.size() > 1)
        MessageBoxf("The calibration for %s in plate type %s was successful.", dyeName.c_str(), plateType.c_str());
    else
        MessageBoxf("Dye %s has been calibrated in plate type %s.", dyeName.c_str(), plateType.c_str());
    return true;
}

bool CDyeCalWizard::CalibrateNorms() {
    releaseLocks(context_.ripPath);
    CzvkFile container;
    const bool opened = openCalData(container, calFilePath());

    // The pair ("Lumetra","Lumetra") is always calibrated, ahead of any listed pairs.
    std::vector<std::pair<std::string, std::string>> dyes{{"Lumetra", "Lumetra"}};
    std::string list;
    // The option is a comma list of "<dye>_<plate>" items. The dye is cut to 8 characters and the
    // plate to 16. "ROX_Fast96,SYBR_Std" adds ("ROX","Fast96") and ("SYBR","Std").
    if (options.getString("normfiles", list)) {
        size_t start = 0;
        // The condition allows one last empty item after a trailing comma; start then passes the
        // length and the loop ends.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            const std::string item = list.substr(start, comma - start);
            const size_t cut = item.find('_');
            // Items with no underscore, or with nothing after it, are skipped.
            if (cut != std::string::npos && cut + 1 < item.size())
                dyes.emplace_back(item.substr(0, std::min<size_t>(cut, 8)), item.substr(cut + 1, 16));
            start = comma + 1;
        }
    }

    bool whole = true;
    if (opened) {
        const std::set<std::string> temps = temperatureTexts(container, {"dye0", "dye180"});
        for (const auto& [dye, plate] : dyes) {
            DyeCalibration cal;
            cal.setDye(dye);
            cal.setPlate(plate);
            bool sized = wells > 0 && colours > 0;
            if (sized) cal.setSize(wells, colours);
            int stored = 0;
            for (const std::string& t : temps) {
                const int32_t degrees = wholeDegrees(t);
                CPR d0, d180, e;
                // Every dyed well is read in both orientations, and the empty wells are read
                // unturned. The first failure skips the remaining reads.
                const bool ok = ComposeScan(container, "*", t, d0, false) &&
                                ComposeScan(container, "*", t, d180, true) &&
                                ComposeScan(container, "", t, e, false);
                if (!ok) {
                    LogDiagF("DyeCalWizard: a read of %s at %s is missing; that temperature is not stored.",
                             dye.c_str(), t.c_str());
                    continue;
                }
                if (!sized) {
                    cal.setSize(d0.wells(), d0.colours());
                    sized = true;
                }
                cal.addReading(true, degrees, false, d0);
                cal.addReading(true, degrees, true, d180);
                // The one unturned empty read is stored for both orientations.
                cal.addReading(false, degrees, false, e);
                cal.addReading(false, degrees, true, e);
                ++stored;
            }
            if (stored == 0) {
                LogDiagF("DyeCalWizard: no temperature of %s could be composed; it is not saved.", dye.c_str());
                whole = false;
                continue;
            }
            cal.importReadings();
            cal.setNotes(notes);
            // Each file is named by its own dye and plate pair, not by the wizard's plate type.
            if (cal.saveFile(calibrationPath(dye, plate).c_str(), nullptr) != 0) whole = false;
        }
    }
    const bool closed = opened && container.close();
    if (!opened || !closed || !whole) {
        MessageBoxf("There was a problem saving the Lumetra calibration data.");
        LogError("LumMon Error: There was a problem saving the Lumetra calibration data.");
        return false;
    }
    MessageBoxf("The Lumetra calibration was successful.");
    return true;
}
