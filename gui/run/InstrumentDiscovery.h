// Instrument discovery and unit folders: the instrument list of the master
// view. Below "<application folder>/instrument" each family (instrument
// type) has a folder with its option file "opts", its dye calibrations and
// its server; below it each physical instrument ever found has a unit folder
// named after its serial number, with its own "opts", "dyes" and run
// directory "RIP".
//
// A scan runs the enumerator (devcensus) once, removes the connection keys
// of idle units, reads the device list it wrote and gives every detector it
// found a unit folder with its connection settings. The list shown to the
// user is then built from the folders: one "Settings for ..." entry per
// family (a virtual instrument) and one entry per unit, in parentheses when
// the unit is not connected.
//
// GUI thread only; the enumerator runs through the program-start seam and
// is waited for on the clock seam, at most kEnumeratorWaitMs.
#pragma once

#include "core/OptionMap.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One entry of the instrument list.
struct InstrumentEntry {
    std::string family;    // the family folder's name
    std::string machType;  // the family's "MachType"
    std::string unit;      // the unit folder's name; empty for a family entry
    int32_t rows = 8;
    int32_t columns = 12;
    int32_t colors = 2;
    // A family entry: the family's options; a unit entry: the unit's
    // effective options with "machunit".
    OptionMap options;

    // A family's entry: it carries the geometry, is never connected.
    bool isVirtual() const { return unit.empty(); }
};

// Display label -> entry, in ascending byte order of the labels.
using InstrumentList = std::map<std::string, InstrumentEntry>;

// The longest wait for one run of the enumerator; past it the program is
// ended and the run counts as failed.
constexpr int64_t kEnumeratorWaitMs = 180000;

// The unit folder name of a serial number: each of \ / : * ? " < > | blank,
// tab, CR and LF replaced by "_".
std::string UnitFolderName(const std::string& serial);

// The index of the first item that begins with `text` without regard to
// case; -1 when none does.
int FindPrefix(const std::vector<std::string>& items, const std::string& text);

// The label without a surrounding pair of parentheses.
std::string StripParentheses(const std::string& label);

class InstrumentDiscovery {
public:
    explicit InstrumentDiscovery(std::string appFolder = std::string());

    void setAppFolder(const std::string& appFolder) { appFolder_ = appFolder; }
    const std::string& appFolder() const { return appFolder_; }
    // "<application folder>/instrument".
    std::string instrumentFolder() const;
    // "<application folder>/data/kvenumdat".
    std::string deviceListPath() const;

    // Runs "utils/devcensus -p -s <name>" once in the output's folder under the lock
    // "<outputPath>_lock" (a lock whose holder is gone is taken over). True
    // when it ran, ended with 0 within kEnumeratorWaitMs and the lock was
    // released.
    static bool runenumerator(const std::string& outputPath);

    // Removes "cycler.conn" and "instr.conn" from the option file of every
    // unit that is neither static nor has a live server. A unit option file
    // that cannot be read is left as it is.
    void cleanunitopts();
    // The enumerator, cleanunitopts, then the device list into unit folders.
    void InstrumentInitMap();
    // The device list (after cleanunitopts): the free cyclers, the NI-DAQ
    // flag and the detectors' unit folders and keys.
    void ScanInstrsAndMatch(const std::string& deviceListPath);

    // The family entries ("Settings for ..."), the list emptied first.
    void LoadInstrumentFamilies();
    // The unit entries, connected or in parentheses; the NI-DAQ detectors'
    // plain labels.
    void LoadInstrumentUnits();

    // The text the start-up selection looks for: the current label unless it
    // is empty or "None"; the user's "startup_instrument"; the first label
    // naming a connected unit; "Lumetra2".
    std::string StartupChoice(const std::string& currentLabel, const std::string& preference) const;

    // The labels in list order.
    std::vector<std::string> labels() const;

    InstrumentList list;
    std::vector<std::string> freeCyclers;  // FreeCyclerList
    bool daqDetectorSeen = false;          // DaqDetectorSeen

private:
    bool serverAlive(const std::string& unitFolder) const;

    std::string appFolder_;
};
