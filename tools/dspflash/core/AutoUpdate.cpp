/*
 * Keeps an instrument's identity and settings in text files in one folder across a firmware flash,
 * talking to it through a CommandExchange and reporting through CoreUi boxes and log lines.
 * query() turns a failed exchange into a HardwareFailure, and guarded() catches that or any other
 * exception, shows a box, writes a log line and returns false, so each routine reports success as
 * a bool. The save routines write SN.txt, SystemInfo.txt and ModuleInfo.txt, the system file with
 * start and end marker lines around each group of settings. The restore routines read those files
 * back and send them as commands, the system file one chosen section at a time as set in the
 * RestoreItems check boxes.
 */
#include "tools/dspflash/core/AutoUpdate.h"

#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "tools/dspflash/core/CommandExchange.h"
#include "tools/dspflash/core/CoreUi.h"

#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>

namespace dspflash {

namespace {

// A failed exchange with the detector: a hardware error or a reply that
// did not come. Ends the routine it happens in.
struct HardwareFailure {
    // Not derived from std::exception, so only handlers that name it or catch everything see it.
    std::string message;
};

// A line position that the list does not have.
class ListIndexError : public std::out_of_range {
public:
    // Derived from std::out_of_range, so a plain std::exception handler also catches it;
    // SaveSystemInfo catches it first to treat it apart.
    explicit ListIndexError(long index) : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}
};

// Identity files are small; anything larger is not one of ours.
constexpr std::size_t kFileCap = 1u << 20;
// linkcore takes messages of at most 2000 bytes.
constexpr std::size_t kMaxCommand = 2000;

// A list of lines as the window's string lists keep them.
struct Lines {
    // Bounds are checked like the window's lists: at() and insert() throw ListIndexError, and
    // insert() also accepts the size itself to append.
    std::vector<std::string> v;

    const std::string& at(long i) const {
        if (i < 0 || i >= static_cast<long>(v.size())) throw ListIndexError(i);
        return v[static_cast<std::size_t>(i)];
    }
    void insert(long i, const std::string& line) {
        if (i < 0 || i > static_cast<long>(v.size())) throw ListIndexError(i);
        v.insert(v.begin() + i, line);
    }
    void deleteLast() {
        // On an empty list it throws with index -1.
        if (v.empty()) throw ListIndexError(-1);
        v.pop_back();
    }
    // The first line equal to `line` without regard to case; -1 for none.
    long find(const std::string& line) const {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (strcasecmp(v[i].c_str(), line.c_str()) == 0 && v[i].size() == line.size()) return static_cast<long>(i);
        return -1;
    }
    // A missing marker yields the fixed position; for example findOr("//X axis params", 18)
    // returns 18 when no such line exists.
    long findOr(const std::string& line, long fallBack) const {
        const long i = find(line);
        return i < 0 ? fallBack : i;
    }
    std::string text() const {
        std::string out;
        // Every line, the last included, ends in CR LF, so loadLines reads the same lines back.
        for (const auto& line : v) out += line + "\r\n";
        return out;
    }
};

bool fileExists(const std::string& path) {
    struct stat st {};
    // True only for a regular file; a folder of that name counts as missing.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A text file as lines; CR LF, LF or CR end a line.
Lines loadLines(const std::string& path) {
    std::string text;
    // A file that cannot be read within 1 MiB raises runtime_error, which the callers' guarded
    // handler reports.
    if (!kvplat::readFileBounded(path, text, kFileCap)) throw std::runtime_error("Cannot open file \"" + path + "\"");
    Lines out;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.v.push_back(line);
            line.clear();
            // A CR LF pair is one break, so "a", CR LF, CR LF, "b" gives "a", "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Text after the last break is kept; a final break adds no empty line.
    if (!line.empty()) out.v.push_back(line);
    return out;
}

void saveLines(const std::string& path, const Lines& lines) {
    std::string error;
    // The save error is appended to the exception text.
    if (!kvplat::saveFile(path, lines.text(), &error)) throw std::runtime_error("Cannot create file \"" + path + "\". " + error);
}

// The reply without its first three characters ("a#:"), trimmed.
std::string value(const std::string& reply) { return trimReply(reply.size() > 3 ? reply.substr(3) : std::string()); }

std::string fileNamePart(const std::string& path) {
    // Both separators are accepted, so a Windows-style path also yields its file name.
    const std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// ---- the restore choices ----

void RestoreItems::EnableVireo4Items() {
    // Only enables one group and disables the other; checked states are left alone.
    for (Box* b : {&vireo4Stage, &vireo4Measurement, &vireo4TempCorr, &vireo4Rehome, &vireo4ModuleRecords}) b->enabled = true;
    for (Box* b : {&harwickMeasurment, &harwickTempCorr, &harwickChannel0, &harwickChannel1}) b->enabled = false;
}

void RestoreItems::EnableHarwickItems() {
    for (Box* b : {&vireo4Stage, &vireo4Measurement, &vireo4TempCorr, &vireo4Rehome, &vireo4ModuleRecords}) b->enabled = false;
    for (Box* b : {&harwickMeasurment, &harwickTempCorr, &harwickChannel0, &harwickChannel1}) b->enabled = true;
}

void RestoreItems::btnVireo4SelectAllClick(bool debugSaveandRestoreDM) {
    // Does nothing while the group is disabled, judged by its stage box; the module records box is
    // checked only when the debug flag is passed.
    if (!vireo4Stage.enabled) return;
    for (Box* b : {&vireo4Measurement, &vireo4Rehome, &vireo4Stage, &vireo4TempCorr}) b->checked = true;
    if (debugSaveandRestoreDM) vireo4ModuleRecords.checked = true;
}

void RestoreItems::btnVireo4DeselectAllClick() {
    if (!vireo4Stage.enabled) return;
    for (Box* b : {&vireo4Stage, &vireo4Measurement, &vireo4TempCorr, &vireo4Rehome, &vireo4ModuleRecords}) b->checked = false;
}

void RestoreItems::btnHarwickSelectAllClick() {
    if (!harwickMeasurment.enabled) return;
    for (Box* b : {&harwickChannel0, &harwickChannel1, &harwickMeasurment, &harwickTempCorr}) b->checked = true;
}

void RestoreItems::btnHarwickDeselectAllClick() {
    if (!harwickMeasurment.enabled) return;
    for (Box* b : {&harwickChannel0, &harwickChannel1, &harwickMeasurment, &harwickTempCorr}) b->checked = false;
}

void RestoreItems::FormShow(bool debugSaveandRestoreDM) {
    // The module records box is usable only with the debug flag, and is cleared when the flag is
    // off so it cannot be chosen.
    vireo4ModuleRecords.enabled = debugSaveandRestoreDM;
    if (!debugSaveandRestoreDM) vireo4ModuleRecords.checked = false;
}

const std::vector<RestoreItems::Text>& RestoreItems::texts() {
    static const char* const tempHint =
        "Temperature Correction Parameters(intersect, module slope, ref spot calibration slope, position of refrence "
        "spots)";
    // Built once on first call; each entry pairs a member pointer with its control name, caption
    // and hint.
    static const std::vector<Text> t = {
        {&RestoreItems::vireo4Stage, "cbVireo4StageParameters", "Stage Parameters",
         "Stage Movement parameters(Speeds Accelerations, position of Well A01, ect)"},
        {&RestoreItems::vireo4Measurement, "cbVireo4MeasurementParameters", "Measurement Parameters",
         "Measurement Parameters(Sample Rate, Delay times, ect)"},
        {&RestoreItems::vireo4TempCorr, "cbVireo4TempCorrParameters", "Temperature Correction Parameters", tempHint},
        {&RestoreItems::vireo4Rehome, "cbVireo4Rehome", "Rehome",
         "Check this to rehome the detection module. A cone plate will be needed."},
        {&RestoreItems::vireo4ModuleRecords, "cbVireo4ModuleRecords", "Module Records",
         "Calibration records saved to the detection module"},
        {&RestoreItems::harwickMeasurment, "cbHarwickMeasurmentParameters", "Measurment Parameters",
         "Petilux2 Measurement Parameters(Sample rate, delay times)"},
        {&RestoreItems::harwickTempCorr, "cbHarwickTempCorrParameters", "Temperature Correction Parameters", tempHint},
        {&RestoreItems::harwickChannel0, "cbHarwickChannel0Current", "Channel 0 Current",
         "Currents supplied to the LEDs on Channel 0(the first channel)"},
        {&RestoreItems::harwickChannel1, "cbHarwickChannel1Current", "Channel 1 Current",
         "Currents supplied to the LEDs on Channel 1(the second channel)"},
    };
    return t;
}

const std::vector<std::string>& RestoreItems::infoLines() {
    static const std::vector<std::string> lines = {
        "Please select the items you wish to restore  to the ",
        "vireo4/Petilux from files that where saved before the update ",
        "took place.",
        "",
        "If you are unsure about an item please leave it unchecked. In that ",
        "case the constants will be restored from the DSP flash",
        "",
        "Press the Ok button to continue once you have made your ",
        "selections.",
    };
    return lines;
}

// ---- the routines ----

AutoUpdate::AutoUpdate(CommandExchange& exchange, CoreUi& ui, std::string folder)
    : ex_(exchange), ui_(ui), folder_(std::move(folder)) {}

// All three files live in the folder given to the constructor.
std::string AutoUpdate::serialNumberFile() const { return kvplat::joinPath(folder_, "SN.txt"); }
std::string AutoUpdate::systemInfoFile() const { return kvplat::joinPath(folder_, "SystemInfo.txt"); }
std::string AutoUpdate::moduleInfoFile() const { return kvplat::joinPath(folder_, "ModuleInfo.txt"); }

// Drops the last three characters, then the first two and the new last one: "C_13_00A.A00" (12)
// becomes "C_13_00A." (9), then "13_00A"; names of six characters or fewer give an empty result.
std::string AutoUpdate::VersionFromFileName(const std::string& name) {
    if (name.size() < 3) return std::string();
    const std::string cut = name.substr(0, name.size() - 3);
    if (cut.size() < 3) return std::string();
    return cut.substr(2, cut.size() - 3);
}

std::string AutoUpdate::query(const std::string& command, int idleLimit, bool check, const std::string& context) {
    // Throwing ends the calling routine at once, so no later command in it is sent.
    EdiResult r = ex_.QueryEDI(command, idleLimit, check, context);
    if (r.failed) throw HardwareFailure{r.error};
    return r.reply;
}

bool AutoUpdate::detect() {
    // With handle 0 no "ec" is sent and the answer is true.
    if (ex_.handle() == 0) {
        ui_.log("Error", "Unknown Instrument type defaulting to Vireo4");
        return true;
    }
    const std::string reply = trimReply(query("ec", 2, true, "Error Sending ec"));
    // The comparison ignores case; any other reply, empty included, counts as the other type.
    if (strcasecmp(reply.c_str(), "***:4400") == 0) {
        ui_.log("Message", "Vireo4 Detected");
        return true;
    }
    ui_.log("Message", "Petilux2 Detected");
    return false;
}

// A failed "ec" exchange answers false and hands its message out through failure when one is
// given.
bool AutoUpdate::DetectInstrumentType(std::string* failure) {
    try {
        return detect();
    } catch (const HardwareFailure& e) {
        if (failure) *failure = e.message;
        return false;
    }
}

// HardwareFailure is caught first, since it is not a std::exception and would otherwise reach the
// catch-all with its generic text; every handled case returns false.
template <class Body>
bool AutoUpdate::guarded(const char* unknownBox, const char* unknownLog, Body body) {
    try {
        return body();
    } catch (const HardwareFailure& e) {
        ui_.messageBox("Error", e.message);
        ui_.log("Error", e.message);
    } catch (const std::exception& e) {
        ui_.messageBox("Error", e.what());
        ui_.log("Error", e.what());
    } catch (...) {
        ui_.messageBox("Error", unknownBox);
        ui_.log("Error", unknownLog);
    }
    return false;
}

bool AutoUpdate::SaveSerialNumbers() {
    return guarded("Unknown Exception occured durning SN save.", "Unknown Exception occured durning SN save.", [&] {
        ui_.log("Message", "Starting SN save");
        // Each query carries its own context text, and the first failure throws, so no file is
        // written unless every query succeeded.
        labels.orbelSerialNumber = value(query("a#?", 2, true, "Error Querying orbel SN"));
        labels.systemSN = value(query("s#?", 2, true, "Error Querying system SN"));
        // When the flag is off, the module serial number keeps whatever value the label already
        // held.
        if (settingsUpdateVireo4)
            labels.detectionModuleSN = value(query("m#?", 2, true, "Error Querying Detection Module SN"));
        labels.dspBoardSN = value(query("d#?", 2, true, "Error Querying DSP Board SN"));
        query("dn", 2, true, "Error Setting diagnostic mode(dn)");
        // Kept as the full reply; only the serial-number replies go through value().
        labels.firmwareRevOld = query("ve?", 2, true, "Error Querying firmware version - current");
        query("df", 2, true, "Error Setting normal mode(df)");
        const std::string system = value(query("si?", 2, true, "Error Querying System Info string"));
        // The new file replaces the old one whole, so a failed write keeps it.
        Lines file;
        // Five lines in a fixed order, which RestoreSerialNumbers reads back by position 0 to 4.
        file.v = {trimReply(labels.orbelSerialNumber), trimReply(labels.systemSN), trimReply(labels.detectionModuleSN),
                  trimReply(labels.dspBoardSN), trimReply(system)};
        saveLines(serialNumberFile(), file);
        ui_.log("Message", "Saved SN ok");
        return true;
    });
}

bool AutoUpdate::RestoreSerialNumbers(bool saveConstants) {
    return guarded("Unknown Exception occured durning the restoring SN", "Unknown error durning restoring SN", [&] {
        ui_.log("Message", "Starting SN restore.");
        bool result = true;
        // Without the file nothing is sent and the labels keep their current values, which the sc
        // check below then judges.
        if (fileExists(serialNumberFile())) {
            const Lines file = loadLines(serialNumberFile());
            // A file with fewer than five lines throws ListIndexError, which guarded reports as a
            // std::exception.
            labels.orbelSerialNumber = file.at(0);
            labels.systemSN = file.at(1);
            labels.detectionModuleSN = file.at(2);
            labels.dspBoardSN = file.at(3);
            const std::string system = file.at(4);
            // Each set command is the prefix plus the saved value; a saved "1234" is sent as
            // "a#:1234".
            query(trimReply("a#:" + labels.orbelSerialNumber), 2, true, "Error Sending orbel SN");
            query(trimReply("s#:" + labels.systemSN), 2, true, "Error Sending System SN");
            query(trimReply("m#:" + labels.detectionModuleSN), 2, true, "Error Sending DM SN");
            query(trimReply("d#:" + labels.dspBoardSN), 2, true, "Error Sending DSP SN");
            query(trimReply("si:" + system), 2, true, "Error Sending System Info");
            labels.firmwareRevNew = VersionFromFileName(fileNamePart(imageFileName));
        }
        if (saveConstants) {
            // "sc" is sent only when the orbel, system and DSP serial numbers are all non-empty;
            // the module number is not checked.
            if (labels.orbelSerialNumber.empty() || labels.systemSN.empty() || labels.dspBoardSN.empty()) {
                ui_.messageBox("Error", "Missing Serial Information to save to the Instrument");
                ui_.log("Error", "Missing Serial Number Info to Restore");
                result = false;
            } else {
                query("sc", 2, true, "Error saveing SN(sc command)");
            }
        }
        ui_.log("Message", "Restored SN");
        return result;
    });
}

bool AutoUpdate::Rehome(bool saveConstants) {
    return guarded("Unknown Exception occured durning the rehome command", "Unknown error when finding well d07", [&] {
        ui_.log("Message", "Starting Find Well Command");
        // Uses the checked send, so a failure ends the rehome like a failed query.
        auto checked = [&](const char* command, int idleLimit) {
            EdiResult r = ex_.SendEDICommandChecked(command, idleLimit);
            if (r.failed) throw HardwareFailure{r.error};
        };
        checked("ec", 2);
        checked("xm", 4);
        checked("ym", 4);
        // The box is shown at least once and again each time "li" answers exactly "Open"; that
        // query does not check for errors.
        do {
            ui_.messageBox("Information",
                           "Please insert the Alignment Plate.\n\n Press Ok once you have closed the lid and are ready to "
                           "proceed.");
        } while (query("li", 2, false, "Error Querying lid status") == "Open");
        // Finding the well gets an idle limit of 10 instead of the usual 2.
        query("fw0d07", 10, false, "Error when finding Well D07");
        if (saveConstants) query("sc", 2, false, "Error saving constants");
        checked("ec", 2);
        checked("in", 2);
        ui_.log("Message", "End Home sequence");
        return true;
    });
}

bool AutoUpdate::SaveSystemInfo() {
    try {
        ui_.log("Message", "Starting System Save");
        Lines list;
        EdiResult r = ex_.QueryEDIList("du", list.v, 15);
        if (r.failed) throw HardwareFailure{r.error};
        // The last line of the "du" reply is dropped; an empty reply throws ListIndexError.
        list.deleteLast();
        // Calls detect() directly, so a failed "ec" reaches the HardwareFailure handler below.
        if (detect()) {
            list.insert(0, "//Start Measurement Parameters");
            const long p = list.findOr("//X axis params", 18);
            // Inserting at p pushes the found line down; with "//X axis params" at 20, the end
            // marker takes 20, the stage start 21, and the found line moves to 22.
            list.insert(p, "//End Measurement Parameters");
            list.insert(p + 1, "//Start Stage Parameters");
            // The stage section ends two lines above the temperature header, or at 32 when the
            // header is missing.
            const long q = list.findOr("// Set Temperature Correction Params:", 34) - 2;
            list.insert(q, "//End Stage Parameters");
            list.insert(q + 1, "//Start Temperature Correction Parameters");
            // Matches only a line that is exactly "//End", not the inserted markers, and the
            // temperature end marker goes right after it.
            const long e = list.findOr("//End", 55);
            list.insert(e + 1, "//End Temperature Correction Parameters");
        } else {
            list.insert(0, "//Start Measurement Parameters");
            const long q = list.findOr("// Set Temperature Correction Params:", 31) - 2;
            list.insert(q, "//End Measurement Parameters");
            list.insert(q + 1, "//Start Temperature Correction Parameters");
            // When at lies past the end, for example the fallback 34 in a shorter list, the first
            // insert throws before changing anything and both markers are appended instead.
            auto pair = [&](long at, const char* end, const char* start) {
                try {
                    list.insert(at, end);
                    list.insert(at + 1, start);
                } catch (const ListIndexError&) {
                    list.v.push_back(end);
                    list.v.push_back(start);
                }
            };
            pair(list.findOr("//Currents for Ch.#0", 34), "//End Temperature Correction Parameters",
                 "//Start Channel 0 Currents");
            pair(list.findOr("//Currents for Ch.#1", 5), "//End Channel 0 Currents", "//Start Channel 1 Currents");
            // The final end marker always closes the list.
            list.v.push_back("//End Channel 1 Currents");
        }
        saveLines(systemInfoFile(), list);
        ui_.log("Message", "Ending System Save");
        return true;
    } catch (const ListIndexError& e) {
        ui_.log("Error", std::string("EStringListError -- ") + e.what() + " durning info save ");
    } catch (const HardwareFailure& e) {
        ui_.messageBox("Error", e.message);
        ui_.log("Error", e.message);
    } catch (const std::exception& e) {
        const std::string text = std::string("Exception -- ") + e.what();
        ui_.messageBox("Error", text);
        ui_.log("Error", text);
    } catch (...) {
        ui_.messageBox("Error", "Unknown Exception occured when saving system info.");
        ui_.log("Error", "Unknown error when Saving system info");
    }
    return false;
}

bool AutoUpdate::replay(const std::vector<std::string>& lines, std::size_t from, std::size_t to, const char* where,
                        const char* context) {
    // The range is inclusive and clipped to the list, so the marker lines at both ends are sent
    // too.
    for (std::size_t i = from; i <= to && i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string error;
        // Lines over 2000 characters are not sent; that and every failed exchange is logged with
        // the first 80 characters of the line, and the replay carries on.
        if (line.size() > kMaxCommand) {
            error = "Line longer than " + std::to_string(kMaxCommand) + " characters";
        } else {
            // Error checking is off, and each line gets an idle limit of 5.
            EdiResult r = ex_.QueryEDI(line, 5, false, context);
            if (r.failed) error = r.error;
        }
        if (!error.empty())
            ui_.log("Error", "Command " + line.substr(0, 80) + " generated error " + error + " durning " + where + " restore.");
    }
    // Always true, whatever errors were logged.
    return true;
}

bool AutoUpdate::RestoreSystemInfo(bool saveConstants) {
    return guarded("Unknown Exception occured when restoring system info.", "Unknown error when restoring system info",
                   [&] {
                       ui_.log("Message", "Starting System Info restore.");
                       bool result = true;
                       if (fileExists(systemInfoFile())) {
                           const Lines file = loadLines(systemInfoFile());
                           struct Section {
                               bool chosen;
                               const char* name;
                           };
                           std::vector<Section> sections;
                           // Sections are replayed in this list's order, not the file's, and an
                           // unchecked section is skipped.
                           const RestoreItems& c = restoreItems;
                           if (settingsUpdateVireo4)
                               sections = {{c.vireo4Measurement.checked, "Measurement Parameters"},
                                           {c.vireo4Stage.checked, "Stage Parameters"},
                                           {c.vireo4TempCorr.checked, "Temperature Correction Parameters"}};
                           else
                               sections = {{c.harwickMeasurment.checked, "Measurement Parameters"},
                                           {c.harwickTempCorr.checked, "Temperature Correction Parameters"},
                                           {c.harwickChannel0.checked, "Channel 0 Currents"},
                                           {c.harwickChannel1.checked, "Channel 1 Currents"}};
                           for (const Section& s : sections) {
                               if (!s.chosen) continue;
                               const long start = file.find(std::string("//Start ") + s.name);
                               const long end = file.find(std::string("//End ") + s.name);
                               // find() gives -1 for a missing marker, so only an end marker found
                               // before its start, or no end marker at all, is skipped here.
                               if (end < start) continue;  // no end marker: nothing to send
                               file.at(start);             // no start marker: the list has no such line
                               replay(file.v, static_cast<std::size_t>(start), static_cast<std::size_t>(end), "system",
                                      "Error refreshing constants");
                           }
                       } else {
                           // Without a saved file the user chooses between "gd" and doing nothing;
                           // either way the routine returns false.
                           if (ui_.askYesNo("Error",
                                            "No System Information saved before the update. Restore to factory defaults?")) {
                               ui_.log("Error", "No System Info to Restore, using gd command");
                               query("gd", 5, false, "Error restoring system info");
                           } else {
                               ui_.log("Error",
                                       "No SystemInfo to Restore, factory defaults restore canceled by the user.");
                           }
                           result = false;
                       }
                       // Sent even when nothing was restored, and without error checking.
                       if (saveConstants) query("sc", 2, false, "Error saving constants");
                       ui_.log("Message", "Ending system info restore.");
                       return result;
                   });
}

bool AutoUpdate::SaveModuleInfo() {
    return guarded("Unknown Exception occured when saving module info.", "Unknown error when Saving module info", [&] {
        ui_.log("Message", "Starting Module Save");
        Lines list;
        EdiResult r = ex_.QueryEDIList("mu", list.v, 15);
        if (r.failed) throw HardwareFailure{r.error};
        // As in the system save, the last line of the reply is dropped and an empty reply throws.
        list.deleteLast();
        saveLines(moduleInfoFile(), list);
        ui_.log("Message", "Ending Module Save");
        return true;
    });
}

bool AutoUpdate::RestoreModuleInfo(bool saveConstants) {
    return guarded("Unknown Exception occured when restoring module info.", "Unknown error when restoring module info",
                   [&] {
                       ui_.log("Message", "Starting Module Info restore.");
                       bool result = true;
                       if (fileExists(moduleInfoFile())) {
                           const Lines file = loadLines(moduleInfoFile());
                           // The whole file is replayed; an empty file sends nothing but still
                           // counts as a success.
                           if (!file.v.empty()) replay(file.v, 0, file.v.size() - 1, "module", "Error restoring module info");
                       } else {
                           if (ui_.askYesNo("Error",
                                            "No Module Information saved before the update. Restore to factory defaults?")) {
                               ui_.log("Error", "No Module Number Info to Restore, using gd command");
                               query("gd", 5, false, "Error module infor(gd command)");
                           } else {
                               ui_.log("Error",
                                       "No ModuleInfo to Restore, factory defaults restore canceled by the user.");
                           }
                           result = false;
                       }
                       // "mc" is sent even when no module file was found.
                       if (saveConstants) query("mc", 2, false, "Error saving dm constants");
                       ui_.log("Message", "Ending module info restore.");
                       return result;
                   });
}

}  // namespace dspflash
