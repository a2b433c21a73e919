/*
 * Drives the four-channel scan detector through the ScanDetector command layer and keeps its dye
 * calibrations in the detector's DYE_CALIBRATION table. get and put turn option keys into
 * commands, and dye records travel as "dyecalNNNN" text keys that recordText writes and
 * parseRecord reads back. File sync runs in order: getFileHashes fills calMap_ from the detector
 * and hashes each record name, putFile turns a local calibration into pending records, and
 * putFileHashes merges them with the detector's records and writes the whole table back.
 * reportErrors turns two error codes into marks and sets the flag that openAnyway returns.
 */
#include "DAQDevices/instrument/qpx/Vireo4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <ctime>
#include <set>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/DyeFiles.h"
#include "communication/utilities/Logger.h"
#include "core/CPR.h"

using namespace scanproc;

namespace {

// The registry maps "Vireo4" to create; the constructor refers to the flag so that it counts as
// used.
const bool registered = registerInstrumentType("Vireo4", &Vireo4::create);

// One flag shared by every Vireo4: firstRunTrace hands out a reference to it, and restartCsvFiles
// sets it back to true.
bool& runTraceFlag() {
    static bool first = true;
    return first;
}

// The index is zero-padded to four digits, e.g. 7 gives "dyecal0007".
std::string keyOf(int index) {
    char key[16];
    std::snprintf(key, sizeof key, "dyecal%04d", index);
    return key;
}

// Removes trailing blanks only, such as the padding from setRecordName: "FAM     " becomes "FAM".
std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The name bytes of a record (words 14 to 18), up to the terminating zero.
std::string rawName(const Vireo4::Record& record) {
    // strnlen stops at the first zero byte, so a name that fills all 20 bytes is taken whole.
    char bytes[20];
    std::memcpy(bytes, &record[14], sizeof bytes);
    return std::string(bytes, strnlen(bytes, sizeof bytes));
}

// reportErrors turns this code into the "nomodule" mark.
constexpr uint32_t kNoShuttle = 0x445E;

}  // namespace

// The table starts as kRecords all-zero records, so put can copy and index it before any query has
// filled it.
Vireo4::Vireo4()
    : ScanDetector(12, 0x4400,
                   Texts{"Vireo4::open():  checkerrors() failed.", "Vireo4::open()==%d",
                         "SCAN failure: Failed to receive command correctly at step %d, cycle %d",
                         "SCAN failure: Failed at step %d, cycle %d", "SCAN Data Error: Failed at step %d, cycle %d",
                         "SCAN Reference Data Error: Failed at step %d, cycle %d"}),
      detectorTable_(kRecords, Record{}) {
    (void)registered;
}

// Closes a link that is still open before the calibration map is emptied.
Vireo4::~Vireo4() {
    if (open_) close();
    calMap_.clear();
}

Instrument* Vireo4::create() { return new Vireo4; }

bool& Vireo4::firstRunTrace() { return runTraceFlag(); }
void Vireo4::restartCsvFiles() { runTraceFlag() = true; }

// Runs on open: clears the new-shuttle flag and takes the service position (default "d07"), cut to
// its first seven characters.
void Vireo4::readOpenOptions(OptionMap& options) {
    newShuttle_ = false;
    std::string position;
    if (!options.getString("serviceposition", position)) position = "d07";
    servicePosition_ = position.substr(0, 7);
    LogDiagF("Service position is %s", servicePosition_.c_str());
}

// ---- errors ----

int Vireo4::checkErrors(std::vector<uint32_t>& codes) {
    // After a successful CHECK_ERRORS? the ring is read in order until the first success code or
    // kRingSize entries, and then the detector's list is cleared. A failed query gives -1 and no
    // detector codes. A non-zero forcedCode_ is appended in both cases.
    codes.clear();
    const bool ok = isSuccess(sendCommand("CHECK_ERRORS?;"));
    if (ok) {
        for (size_t i = 0; i < static_cast<size_t>(kRingSize); ++i) {
            const uint32_t code = static_cast<uint32_t>(intAt(i));
            if (isSuccess(code)) break;
            codes.push_back(code);
        }
        sendCommand("CLEAR_ERRORS;");
    }
    if (forcedCode_) codes.push_back(static_cast<uint32_t>(forcedCode_));
    return ok ? 0 : -1;
}

// newShuttle_ is reset first so that it reflects only this batch of codes. Each mark is raised at
// most once per call, however often its code repeats.
void Vireo4::reportErrors(const std::vector<uint32_t>& codes, const char* context) {
    newShuttle_ = false;
    ScanDetector::reportErrors(codes, context);
    bool noModule = false, newModule = false;
    for (uint32_t code : codes) {
        if (code == kNoShuttle && !noModule) {
            noModule = true;
            OptionMap mark;
            mark.setString("mark", "nomodule");
            raiseMark(mark);
        } else if (code == kNewShuttle && !newModule) {
            newModule = true;
            newShuttle_ = true;
            OptionMap mark;
            mark.setString("mark", "newmodule");
            raiseMark(mark);
        }
    }
}

// ---- service ----

bool Vireo4::servicePrep() {
    // The stored service position goes with the command, and the result is reported under
    // "serviceprep".
    const uint32_t code = sendCommand("GOTO:SERVICE", servicePosition_.c_str());
    checkAndReport(code, "serviceprep");
    return isSuccess(code);
}

bool Vireo4::serviceRequest() {
    const uint32_t code = sendCommand("ALIGN");
    checkAndReport(code, "servicereq");
    return isSuccess(code);
}

// ---- key-value operations ----

bool Vireo4::writeTable(const std::vector<Record>& table) {
    // The table is copied as packed words into the command buffer before the write. detectorTable_
    // is replaced only when the detector accepts, so after a failed write the last known table
    // stays the base for the next put.
    static_assert(sizeof(Record) == kDyeWords * sizeof(int32_t), "records are packed words");
    std::memcpy(result_.data(), table.data(), table.size() * sizeof(Record));
    const bool ok = isSuccess(sendCommand("PARAMETERS:DYE_CALIBRATION;"));
    if (ok) detectorTable_ = table;
    return ok;
}

// Keys are copied first because setValue writes into the same map. Each key gets the query's text,
// "!" for a failed command or "?" for an unknown key. The dyecal keys are added only after the
// loop, so they are never treated as requested keys.
void Vireo4::get(OptionMap& values) {
    std::vector<std::string> keys;
    for (const auto& entry : values.entries()) keys.push_back(entry.first);
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& key : keys) {
        std::string value = "?";
        if (key == "*idn" || key == "version") {
            value = isSuccess(sendCommand("PARAMETERS:VERSION?;")) ? version_ : "!";
            if (key == "*idn") LogEventF("Vireo4 FW version: %s", value.c_str());
        } else if (key == "orbel") {
            value = queryText("PARAMETERS:ORBEL?;");
        } else if (key == "module") {
            value = queryText("PARAMETERS:MODULE?;");
        } else if (key == "lid_open") {
            value = queryText("PARAMETERS:LID_OPEN?;");
        } else if (key == "lid_s/n") {
            value = queryText("PARAMETERS:LID_S/N?;");
        } else if (key == "dye_calibration") {
            if (isSuccess(sendCommand("PARAMETERS:DYE_CALIBRATION?;"))) {
                value = ".";
                for (int i = 0; i < kRecords; ++i) {
                    Record r;
                    // Record i starts at byte offset i * sizeof(Record) in the reply buffer.
                    std::memcpy(r.data(), result_.data() + size_t(i) * sizeof(Record), sizeof(Record));
                    detectorTable_[size_t(i)] = r;
                    records.emplace_back(keyOf(i), recordText(r));
                }
            } else {
                value = "!";
            }
        } else if (key == "estimated_scan_time") {
            value = queryInt("PARAMETERS:ESTIMATED_SCAN_TIME?;");
        } else if (key == "errors") {
            value = queryErrors();
        }
        values.setValue(key, value);
    }
    for (const auto& [key, text] : records) values.setValue(key, text);
}

// Keys are copied first. dye_calibration erases each dyecal key it consumes, so those keys get no
// "?" answer later in the loop.
void Vireo4::put(OptionMap& values) {
    std::vector<std::string> keys;
    for (const auto& entry : values.entries()) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        if (values.entries().find(key) == values.entries().end()) continue;  // taken by dye_calibration
        std::string value = "?";
        if (key == "dye_calibration") {
            // Starts from the last queried table, so a record whose key is absent keeps its
            // detector value. A key present with bad text becomes an all-zero record.
            std::vector<Record> table = detectorTable_;
            for (int i = 0; i < kRecords; ++i) {
                const std::string k = keyOf(i);
                std::string text;
                if (values.entries().find(k) == values.entries().end()) continue;
                values.getString(k.c_str(), text);
                table[size_t(i)] = parseRecord(text);
                values.eraseKey(k.c_str());
            }
            value = writeTable(table) ? "." : "!";
        } else if (key == "dye_wipe") {
            // A wipe writes kRecords all-zero records.
            value = writeTable(std::vector<Record>(kRecords, Record{})) ? "." : "!";
        }
        values.setValue(key, value);
    }
}

void Vireo4::query(OptionMap& values) { answerUnknown(values); }

// ---- records ----

std::string Vireo4::recordText(const Record& r) {
    char text[256];
    std::snprintf(text, sizeof text, "%c;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;", r[0] == 1 ? 'A' : 'a', r[1], r[2],
                  r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13]);
    std::string out = text;
    if (r[0] == 1) out += recordName(r);
    return out;
}

// %n records how many characters the flag and 13 numbers took, and it is not counted in the
// return, so 14 means everything matched. What follows is the name: up to 8 characters before '_'
// become the dye and up to 8 after it the plate. For example "FAM_P1" gives dye "FAM" and plate
// "P1". Without '_' the first 8 characters are the dye and the plate is empty.
Vireo4::Record Vireo4::parseRecord(const std::string& text) {
    Record r{};
    char valid = 0;
    int32_t w[13] = {};
    int consumed = 0;
    const int fields = std::sscanf(text.c_str(), "%c;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%n", &valid, &w[0], &w[1],
                                   &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8], &w[9], &w[10], &w[11], &w[12],
                                   &consumed);
    if (fields != 14 || valid != 'A' || consumed <= 0) return Record{};
    r[0] = 1;
    for (int i = 0; i < 13; ++i) r[size_t(i) + 1] = w[i];
    const std::string rest = text.substr(size_t(consumed));
    const size_t underscore = rest.find('_');
    const std::string dye = rest.substr(0, std::min<size_t>(8, underscore));
    const std::string plate = underscore == std::string::npos ? std::string() : rest.substr(underscore + 1, 8);
    setRecordName(r, dye, plate);
    return r;
}

// Bytes 0 to 7 are the blank-padded dye and the rest up to the zero is the plate. "FAM     P1"
// gives "FAM_P1", and an empty plate gives "FAM_".
std::string Vireo4::recordName(const Record& record) {
    const std::string raw = rawName(record);
    return trimRight(raw.substr(0, 8)) + "_" + trimRight(raw.size() > 8 ? raw.substr(8) : std::string());
}

// The dye is cut or blank-padded to exactly 8 bytes, and the plate is cut to 8. The zeroed buffer
// leaves bytes 16 to 19 zero, which always ends the name.
void Vireo4::setRecordName(Record& record, const std::string& dye, const std::string& plate) {
    char bytes[20] = {};
    std::string d = dye.substr(0, 8);
    d.resize(8, ' ');
    std::memcpy(bytes, d.data(), 8);
    const std::string p = plate.substr(0, 8);
    std::memcpy(bytes + 8, p.data(), p.size());
    std::memcpy(&record[14], bytes, sizeof bytes);
}

// A name without '_', or with nothing after it, gives an empty calibration. Each valid record of
// that name adds two readings at its temperature: one of zeros and one of its four counts turned
// back into volts. For example 32768 counts times 10 / 65535 gives about 5.0.
DyeCalibration Vireo4::buildCalibration(const std::string& name, const std::vector<Record>& records) {
    DyeCalibration cal;
    const size_t underscore = name.find('_');
    if (underscore == std::string::npos || underscore + 1 >= name.size()) return cal;
    cal.setDye(name.substr(0, std::min<size_t>(8, underscore)));
    cal.setPlate(name.substr(underscore + 1, 16));
    cal.setSize(96, 4);
    for (const Record& r : records) {
        // Matching is on the trimmed name, the same form getFileHashes and putFile use.
        if (r[0] != 1 || recordName(r) != name) continue;
        // Integer division by 100 after an unsigned cast: 3712 gives 37.
        const int32_t temperature = static_cast<int32_t>(static_cast<uint32_t>(r[11]) / 100u);
        std::vector<float> values(4);
        for (size_t c = 0; c < 4; ++c) values[c] = static_cast<float>(r[6 + c] * 10.0 / 65535.0);
        cal.addReading(false, temperature, false, LumMonConfig::CPR(96, std::vector<float>(4, 0.0f)));
        cal.addReading(true, temperature, false, LumMonConfig::CPR(96, values));
    }
    cal.importReadings();
    return cal;
}

// Rebuilt from calMap_'s text keys, not from detectorTable_. A missing key or unparsable text
// gives an all-zero record.
std::vector<Vireo4::Record> Vireo4::mapRecords() const {
    std::vector<Record> records(kRecords, Record{});
    for (int i = 0; i < kRecords; ++i) {
        std::string text;
        if (calMap_.getString(keyOf(i).c_str(), text)) records[size_t(i)] = parseRecord(text);
    }
    return records;
}

// ---- calibration files ----

int Vireo4::getFileHashes(OptionMap& hashes) {
    // Clears pending_ so that each sync starts fresh, then queries the table through get. Returns
    // 1 unless the answer is ".". Each distinct name is hashed once, over all of its records.
    pending_.clear();
    hashes.clear();
    calMap_.clear();
    calMap_.setValue("dye_calibration", "");
    get(calMap_);
    std::string answer;
    calMap_.getString("dye_calibration", answer);
    if (answer != ".") return 1;
    const std::vector<Record> records = mapRecords();
    std::set<std::string> seen;
    for (const Record& r : records) {
        if (r[0] != 1) continue;
        const std::string name = recordName(r);
        if (!seen.insert(name).second) continue;
        hashes.setValue(name, buildCalibration(name, records).digest());
    }
    return 0;
}

// Makes one record per temperature, last temperature first, all stamped with the current local
// time, until pending_ holds kRecords across calls. The local file is then rewritten in the form
// buildCalibration gives, and its digest is returned.
int Vireo4::putFile(const char* localPath, const char* name, std::string& digest) {
    (void)name;
    if (!localPath) return 1;
    DyeCalibration cal;
    if (cal.loadFile(localPath, nullptr, true) != 0) return 1;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::vector<Record> added;
    const std::vector<float>& temperatures = cal.temperatures();
    for (auto t = temperatures.rbegin(); t != temperatures.rend() && pending_.size() < size_t(kRecords); ++t) {
        Record r{};
        r[0] = 1;
        r[1] = local.tm_year + 1900;
        r[2] = local.tm_mon + 1;
        r[3] = local.tm_mday;
        r[4] = local.tm_hour;
        r[5] = local.tm_min;
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            const int wells = cal.getWells();
            if (c < cal.getColours() && wells > 0) {
                for (int w = 0; w < wells; ++w) sum += cal.value(w, c, *t);
                sum /= wells;
            }
            // 0 to 10 V as 0 to 65535 counts.
            const double counts = sum * 6553.5;
            r[size_t(6 + c)] = counts <= 0 ? 0 : counts >= 65535 ? 65535 : static_cast<int32_t>(counts);
        }
        r[10] = 0;
        // 60.0 degrees is stored as 6000.
        r[11] = static_cast<int32_t>(std::lround(*t * 100.0));
        r[12] = 1;
        r[13] = 0;
        setRecordName(r, cal.getDye(), cal.getPlate());
        pending_.push_back(r);
        added.push_back(r);
    }
    // No temperatures, or pending_ already full, gives 1.
    if (added.empty()) return 1;
    const DyeCalibration rebuilt = buildCalibration(recordName(added.front()), added);
    if (!dyefiles::saveCalibration(rebuilt, localPath)) return 1;
    digest = rebuilt.digest();
    return 0;
}

void Vireo4::mergePending() {
    // Pending records come first. Detector records whose raw name matches one of them are left
    // out, so an upload replaces every record of that name.
    std::vector<Record> out = pending_;
    std::set<std::string> names;
    for (const Record& r : pending_) names.insert(rawName(r));
    const std::vector<Record> detector = mapRecords();
    for (const Record& r : detector)
        if (r[0] == 1 && !names.count(rawName(r)) && out.size() < size_t(kRecords)) out.push_back(r);
    // Every place that held a record gets one, so nothing of the old list
    // shows after the new one: end markers (year 2127) where needed.
    const size_t listed = out.size();
    for (size_t i = listed; i < size_t(kRecords); ++i) {
        if (detector[i][0] != 1) continue;
        // A marker keeps the old record's words except the flag, year and name.
        Record marker = detector[i];
        marker[0] = 1;
        marker[1] = 2127;
        setRecordName(marker, "--------", "--------");
        out.push_back(marker);
    }
    calMap_.clear();
    calMap_.setValue("dye_calibration", "");
    // At most kRecords keys, numbered in list order, plus the dye_calibration key that put acts
    // on.
    for (size_t i = 0; i < out.size() && i < size_t(kRecords); ++i) calMap_.setValue(keyOf(int(i)), recordText(out[i]));
    std::string text;
    calMap_.toText(text);
    LogDiag(text.c_str());
}

// Nothing pending means nothing to write, so it returns 0. Otherwise the answer that put stores
// under dye_calibration decides between 0 and 1.
int Vireo4::putFileHashes(OptionMap&) {
    if (pending_.empty()) return 0;
    mergePending();
    put(calMap_);
    std::string answer;
    calMap_.getString("dye_calibration", answer);
    return answer == "." ? 0 : 1;
}

// Builds the document from calMap_'s current dyecal keys and saves it in the unit's dyes folder. A
// name that plainName rejects gives 1.
int Vireo4::getFile(const char* name) {
    if (!name || !dyefiles::plainName(name)) return 1;
    const std::string folder = dyefiles::dyesFolder(unitDir_);
    if (folder.empty()) return 1;
    const DyeCalibration cal = buildCalibration(name, mapRecords());
    return dyefiles::saveCalibration(cal, folder + "/" + name) ? 0 : 1;
}
