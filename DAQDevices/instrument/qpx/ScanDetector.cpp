/*
 * Every exchange with the detector board goes through sendCommand, which runs one command on
 * proc_, leaves the answer in the shared buffer result_ and returns a 16-bit result code. Callers
 * then read that answer right away, either as text (answerText) or as native 32-bit integers
 * (intAt), because the next command overwrites it. open links to the board, sends INIT and polls
 * PING until the board reports that initialisation is complete, then drains the board's error
 * list. PlateRead checks the lid, runs up to four SCAN attempts, converts the DATA?:WELLS counts
 * into volts in the CPR, and optionally appends rundata.csv. It then fetches DATA?:REFERENCE and
 * appends one runtrace.csv row per channel. forcedStage_ makes one chosen stage of this sequence
 * fail on purpose.
 */
#include "DAQDevices/instrument/qpx/ScanDetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "communication/utilities/Logger.h"
#include "core/CLocale.h"
#include "core/CPR.h"
#include "core/HXCStat.h"
#include "core/RIP.h"
#include "core/StringUtils.h"

using namespace scanproc;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot shorten or stretch the INIT and SCAN
// poll timeouts.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The poll step of the INIT and SCAN waits. Each pass sleeps first, so the first PING goes out
// about 100 ms after the command.
void sleep100() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Maps a 16-bit count (0..65535) onto 0..10 V; for example, 32768 counts give about 5.0001 V.
constexpr double kVoltsPerCount = 10.0 / 65535.0;

// The column order must match the fprintf calls in writeTrace: eleven statistics columns, two spot
// triples, three temperatures, the program time, the X and Y steps, and the tries.
const char* const kTraceHeader =
    "\"Step\",\"Cycle\",\"Channel\",\"Avg\",\"Dark Value\",\"Det. Mod. Temp.\",\"Max/Min\",\"Max\",\"Min\",\"N\","
    "\"StdDev\",\"Spot1row\",\"Spot1column\",\"Spot1value\",\"Spot2row\",\"Spot2column\",\"Spot2value\","
    "\"Sample Temp.\",\"Block Temp.\",\"Lid Temp.\",\"ptime\",\"XStepsTaken\",\"YStepsTaken\",\"tries\"\n";

// The two reference spots of each channel: grid row, column and the entry
// of the reference block that holds their reading.
struct Spot {
    int row, column, entry;
};
// Indexed by channel 0..3. The entries 0..7 are positions in the reference block that writeTrace
// copies into ref[].
const Spot kSpots[4][2] = {{{0, 12, 0}, {8, 13, 7}}, {{0, 12, 1}, {1, 0, 2}}, {{1, 0, 3}, {9, 1, 4}},
                           {{8, 13, 6}, {9, 1, 5}}};

// Gives an empty path when there is no server RIP, and openCsv then writes no file.
std::string ripFile(const char* name) {
    RIP* rip = serverRip();
    if (!rip) return std::string();
    return rip->path() + "/" + name;
}

// The first write of the process starts the file with its header; later
// writes append.
FILE* openCsv(const char* name, bool& first, const char* header) {
    const std::string path = ripFile(name);
    if (path.empty()) return nullptr;
    // "w" truncates whatever an earlier process left in the file. The flag is cleared only after a
    // successful open, so a failed open retries the header on the next write.
    FILE* f = std::fopen(path.c_str(), first ? "w" : "a+");
    if (!f) return nullptr;
    if (first) std::fputs(header, f);
    first = false;
    return f;
}

}  // namespace

// result_ starts zero-filled at kResultBufferSize bytes. Texts holds only pointers, so the texts
// it points to must outlive the detector.
ScanDetector::ScanDetector(int columns, uint32_t forcedBase, const Texts& texts)
    : result_(kResultBufferSize, 0), columns_(columns), forcedBase_(forcedBase), texts_(texts) {}

ScanDetector::~ScanDetector() = default;

// A function-local static, so there is one flag per process, shared by every detector that does
// not override this method.
bool& ScanDetector::firstRunData() {
    static bool first = true;
    return first;
}

// Reads the index-th 32-bit integer of the answer in native byte order; for example, index 2 reads
// bytes 8..11. An index past the buffer gives 0 instead of reading beyond it. memcpy avoids
// unaligned access.
int32_t ScanDetector::intAt(size_t index) const {
    int32_t v = 0;
    if ((index + 1) * sizeof v <= result_.size()) std::memcpy(&v, result_.data() + index * sizeof v, sizeof v);
    return v;
}

// A write past the end of the buffer is dropped without any sign of failure.
void ScanDetector::setIntAt(size_t index, int32_t value) {
    if ((index + 1) * sizeof value <= result_.size()) std::memcpy(result_.data() + index * sizeof value, &value, sizeof value);
}

std::string ScanDetector::answerText() const {
    // Stops at the first NUL, or takes the whole buffer when there is none, then strips trailing
    // CR, LF and blanks.
    std::string text(result_.data(), strnlen(result_.data(), result_.size()));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string ScanDetector::versionFromAnswer(const std::string& answer) {
    // Matches either a ':' or a blank. A text without either is returned whole, and a match within
    // the last three characters gives an empty version.
    const size_t at = answer.find_first_of(": ");
    if (at == std::string::npos) return answer;
    return at + 3 < answer.size() ? answer.substr(at + 3) : std::string();
}

// Each line goes to both the diagnostic and the error log. Dropping the oldest line keeps the
// history at 64 lines.
void ScanDetector::log(const std::string& line) {
    LogDiag(line.c_str());
    LogError(line.c_str());
    reports_.push_back(line);
    if (reports_.size() > 64) reports_.erase(reports_.begin());
}

uint32_t ScanDetector::sendCommand(const char* command, const char* argument) {
    const std::string type = typeName();
    // The "<issuing>" row is written for every command; the row with the result code is written
    // only when a log callback is set.
    logRow(type.c_str(), command, "<issuing>");
    if (argument) {
        // The argument is truncated to one byte less than the buffer so that the terminating NUL
        // always fits.
        const size_t n = std::min(std::strlen(argument), result_.size() - 1);
        std::memcpy(result_.data(), argument, n);
        result_[n] = '\0';
    }
    // Only the low 16 bits of the processor's return value are kept as the result code.
    const uint32_t code = proc_.KV_Scan_Command_Proc(command, result_.data(), result_.size()) & 0xFFFF;
    // DoorOpen clears trace_ so that its repeated lid queries do not flood the diagnostic log.
    if (trace_) LogDiagF("KV_Scan_Command_Proc(\"%s\") == %04X", command, code);
    // The version is captured only for this exact command text, from the answer that is still in
    // the buffer.
    if (std::strcmp(command, "PARAMETERS:VERSION?;") == 0) {
        version_ = versionFromAnswer(answerText());
        LogEventF("--> %s Firmware Version# %s", type.c_str(), version_.c_str());
    }
    if (logCallback_) {
        char response[32];
        std::snprintf(response, sizeof response, "<resultcode:%04X>", code);
        logRow(type.c_str(), command, response);
    }
    return code;
}

// CHECK_ERRORS? leaves up to kRingSize codes in the buffer, ended by the first success code. They
// must be copied out before CLEAR_ERRORS overwrites the buffer. Returns -1 when either command
// fails; codes may already be filled when only the clear fails.
int ScanDetector::checkErrors(std::vector<uint32_t>& codes) {
    codes.clear();
    if (!isSuccess(sendCommand("CHECK_ERRORS?;"))) return -1;
    for (size_t i = 0; i < static_cast<size_t>(kRingSize); ++i) {
        const uint32_t code = static_cast<uint32_t>(intAt(i));
        if (isSuccess(code)) break;
        codes.push_back(code);
    }
    return isSuccess(sendCommand("CLEAR_ERRORS;")) ? 0 : -1;
}

// A repeated code is reported once, in the order of its first appearance. A null context is
// written as an empty field.
void ScanDetector::reportErrors(const std::vector<uint32_t>& codes, const char* context) {
    const std::string type = typeName();
    std::vector<uint32_t> seen;
    for (uint32_t code : codes) {
        if (std::find(seen.begin(), seen.end(), code) != seen.end()) continue;
        seen.push_back(code);
        log(stringPrintf("%s Error : %s : %04X : %s", type.c_str(), context ? context : "", code,
                         resultCodeText(code).c_str()));
    }
}

// The error list is queried only for a failing code, and reported only when that query itself
// succeeded.
void ScanDetector::checkAndReport(uint32_t code, const char* context) {
    if (isSuccess(code)) return;
    std::vector<uint32_t> codes;
    if (checkErrors(codes) == 0) reportErrors(codes, context);
}

int ScanDetector::scanTimeMs(uint32_t code, int32_t seconds) {
    if (!isSuccess(code)) return 17000;
    // long long keeps seconds x 1000 from overflowing. For example, 30 s gives 34000 and 200 s
    // gives 204000, which the cap cuts to 120000.
    const long long ms = static_cast<long long>(seconds) * 1000 + 4000;
    return static_cast<int>(std::min<long long>(ms, 120000));
}

int ScanDetector::plateReadTime() {
    const uint32_t code = sendCommand("PARAMETERS:ESTIMATED_SCAN_TIME?;");
    // The seconds come from the first integer of the answer, read right after the query.
    return scanTimeMs(code, intAt(0));
}

void ScanDetector::readOpenOptions(OptionMap&) {}

// Returns -1 when the instrument is open and 0 when it is not. A second call on an open detector
// returns 0 without doing anything.
int ScanDetector::open(OptionMap& options) {
    if (open_) return 0;
    const std::string type = typeName();
    logRow(type.c_str(), "<open>", "");
    readOpenOptions(options);
    std::string conn;
    if (!options.getString("instr.conn", conn)) conn = "usb0";
    int index = 0;
    int kind = 4;
    // The patterns skip letters and blanks before the number: "usb0" gives kind 4, index 0, and
    // "COM3" gives kind 1, index 3. Any other text, including "usb" without a number, falls back
    // to kind 4, index 0.
    if (std::sscanf(conn.c_str(), "%*[ \tuU]%*[sS]%*[bB]%d", &index) == 1) {
        kind = 4;
    } else if (std::sscanf(conn.c_str(), "%*[ \tcC]%*[oO]%*[mM]%d", &index) == 1) {
        kind = 1;
    } else {
        kind = 4;
        index = 0;
    }
    int result = 0;
    // When the link fails, INIT is skipped, but the error list is still drained below.
    if (proc_.openLink(kind, index) != kNoError) {
        LogErrorF("%s Error:  There was a problem initializing the instrument.", type.c_str());
    } else {
        uint32_t code = sendCommand("INIT;");
        // Polling happens only after an accepted INIT. A PING goes out on the first pass and then
        // every 2000 ms. The wait ends at the first answer other than "in progress", or after 19.9
        // s.
        if (code == kAccepted) {
            const auto start = Clock::now();
            long long lastPing = 0;
            bool pinged = false;
            long long elapsed = 0;
            do {
                sleep100();
                elapsed = msSince(start);
                if (!pinged || elapsed - lastPing >= 2000) {
                    code = sendCommand("PING;");
                    lastPing = elapsed;
                    pinged = true;
                }
            } while (code == kInitInProgress && elapsed < 19900);
        }
        // Only "initialisation complete" counts as success. A timeout leaves the last PING answer,
        // which is "in progress", so that case logs an error.
        if (code == kInitComplete) {
            LogEventF("--> Initialization of instrument: %s succeeded", type.c_str());
            sendCommand("PARAMETERS:VERSION?;");
            open_ = true;
            result = -1;
        } else {
            LogErrorF("%s Error:  There was a problem initializing the instrument.", type.c_str());
        }
    }
    // The error list is drained and reported after every open attempt, whether it succeeded or
    // not.
    std::vector<uint32_t> codes;
    if (checkErrors(codes) != 0)
        LogDiagF("%s", texts_.checkErrorsFailed);
    else
        reportErrors(codes, nullptr);
    // A detector that overrides openAnyway is marked open even when initialisation failed.
    if (openAnyway()) {
        open_ = true;
        result = -1;
    }
    LogDiagF(texts_.openResult, result);
    return result;
}

// Returns -1 only when the detector was open and CLOSE answered kPortOk. In every other case it
// logs the error and returns 0, and open_ stays set if CLOSE failed.
int ScanDetector::close() {
    const std::string type = typeName();
    if (open_) {
        logRow(type.c_str(), "<close>", "");
        if (sendCommand("CLOSE;") == kPortOk) {
            open_ = false;
            return -1;
        }
    }
    LogErrorF("%s Error:  There was an error closing the interface to the instrument.", type.c_str());
    return 0;
}

int ScanDetector::DoorLED(bool on) {
    const uint32_t code = sendCommand(on ? "SYSTEM:LED_ON;" : "SYSTEM:LED_OFF;");
    checkAndReport(code, "Front LED Error");
    // Returns the low hexadecimal digit of the result code.
    return static_cast<int>(code & 0xF);
}

int ScanDetector::DoorOpen(bool& open) {
    trace_ = false;
    uint32_t code = 0;
    // Queries up to five times until a lid-closed or lid-open answer arrives. Any other answer has
    // its error list reported before the next try.
    for (int i = 0; i < 5; ++i) {
        code = sendCommand("PARAMETERS:LID_OPEN?;");
        checkAndReport(code, "Lid Query Error");
        if (code == kLidClosed || code == kLidOpen) break;
    }
    trace_ = true;
    open = code == kLidOpen;
    // Returns 1 when a lid state was read. Otherwise it returns 0 and leaves open false.
    return code == kLidClosed || code == kLidOpen ? 1 : 0;
}

// -1 clears the forced error, and 0..255 is added to forcedBase_; for example, base 0x4400 with
// 0x26 gives 0x4426. Any other code is rejected with the state unchanged. The stages acted on are
// 1 (scan completion), 2 (SCAN accepted), 3 (wells) and 4 (reference).
bool ScanDetector::forceDSPError(int code, int stage) {
    if (code == -1) {
        forcedCode_ = 0;
        forcedStage_ = 0;
        return true;
    }
    if (code < 0 || code > 255) return false;
    forcedCode_ = static_cast<int>(forcedBase_) + code;
    forcedStage_ = stage;
    return true;
}

std::string ScanDetector::queryText(const char* command) {
    const uint32_t code = sendCommand(command);
    return isSuccess(code) ? answerText() : std::string("!");
}

std::string ScanDetector::queryInt(const char* command) {
    const uint32_t code = sendCommand(command);
    // Answers with the first integer of the answer as decimal text.
    return isSuccess(code) ? std::to_string(intAt(0)) : std::string("!");
}

// Unlike checkErrors, this leaves the board's error list uncleared. It gives the codes joined with
// ';' in decimal (0x4426 gives "17446"), and an empty text when the list is empty.
std::string ScanDetector::queryErrors() {
    if (!isSuccess(sendCommand("CHECK_ERRORS?;"))) return "!";
    std::string joined;
    for (size_t i = 0; i < static_cast<size_t>(kRingSize); ++i) {
        const int32_t code = intAt(i);
        if (isSuccess(static_cast<uint32_t>(code))) break;
        if (!joined.empty()) joined += ';';
        joined += std::to_string(code);
    }
    return joined;
}

// Makes up to four SCAN attempts, and tries tells the caller how many were made. After each failed
// attempt the lid is checked: a failed lid query returns -3 and an open lid returns -2. Four
// failures return 0 with completed still false.
int ScanDetector::scanTries(int step, int cycle, int& tries, bool& completed) {
    auto report = [&](const char* format) {
        std::vector<uint32_t> codes;
        if (checkErrors(codes) != 0)
            LogDiagF("%s", texts_.checkErrorsFailed);
        else
            reportErrors(codes, stringPrintf(format, step, cycle).c_str());
    };
    completed = false;
    for (tries = 0; tries < 4;) {
        ++tries;
        uint32_t code = sendCommand("SCAN;");
        // Forced stage 2 treats an accepted SCAN as not accepted.
        if (code != kAccepted || forcedStage_ == 2) {
            report(texts_.scanNotAccepted);
        } else {
            const auto start = Clock::now();
            long long lastPing = 0;
            bool pinged = false;
            long long elapsed = 0;
            do {
                sleep100();
                elapsed = msSince(start);
                // A PING goes out on the first pass and then every 4000 ms, until the answer is no
                // longer "scan in progress" or 24.9 s have passed.
                if (!pinged || elapsed - lastPing >= 4000) {
                    code = sendCommand("PING;");
                    lastPing = elapsed;
                    pinged = true;
                }
            } while (code == kScanInProgress && elapsed < 24900);
            // Forced stage 1 turns a completed scan into a failed attempt.
            if (code == kScanComplete && forcedStage_ != 1) {
                completed = true;
                return 0;
            }
            report(texts_.scanFailed);
        }
        bool open = false;
        if (!DoorOpen(open)) return -3;
        if (open) return -2;
    }
    return 0;
}

// Returns 0 on success, -1 for a storage mismatch or a failed data query, -2 for an open lid, and
// -3 when the lid query failed or no scan completed.
int ScanDetector::PlateRead(CCycler* cycler, LumMonConfig::CPR& read) {
    const std::string type = typeName();
    const int wells = wellCount();
    const int channels = channelCount();
    HXCStat status;
    // Without a cycler, or when its status query fails, step, cycle and time come from a default
    // HXCStat.
    if (!cycler || cyclerStatus(cycler, status) != 0) status = HXCStat();
    const int step = status.protocolStep;
    const int cycle = status.cycleNumber;
    read.resize(wells, channels);
    read.clear();
    read.setStep(step);
    read.setCycle(cycle);
    // The program time is truncated to whole units before it is stored as a float.
    read.setTime(static_cast<float>(static_cast<int>(status.programTime)));
    read.setReserved(0);
    if (read.colours() != channels || read.wells() != wells) {
        LogDiagF("%s:  Mismatch between plateread storage and instrument!", type.c_str());
        return -1;
    }
    bool lidOpen = false;
    // The lid is checked once before the first SCAN; scanTries checks it again after each failed
    // attempt.
    if (!DoorOpen(lidOpen)) return -3;
    if (lidOpen) return -2;

    int tries = 0;
    bool completed = false;
    const int result = scanTries(step, cycle, tries, completed);
    if (result != 0) return result;
    if (!completed) return -3;

    auto fail = [&](const char* format) {
        std::vector<uint32_t> codes;
        if (checkErrors(codes) != 0)
            LogDiagF("%s", texts_.checkErrorsFailed);
        else
            reportErrors(codes, stringPrintf(format, step, cycle).c_str());
        return -1;
    };
    uint32_t code = sendCommand("DATA?:WELLS;");
    // Forced stage 3 fails the well data query.
    if (code != kNoError || forcedStage_ == 3) return fail(texts_.wellsFailed);
    // The answer: channel c's 8 x 12 grid from entry c x 96 on.
    std::vector<int32_t> raw(size_t(channels) * size_t(wells));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < wells; ++i) {
            // The well index is split by columns_ into a row and a column, while the row stride
            // stays 12 and the channel stride stays 96. For example, with columns_ 12, well 13 of
            // channel 1 reads entry 96 + 12 + 1 = 109.
            const size_t entry = size_t(c) * 96 + size_t(i / columns_) * 12 + size_t(i % columns_);
            // The raw counts are kept for rundata.csv, because read holds volts.
            raw[size_t(c) * size_t(wells) + size_t(i)] = intAt(entry);
            read.setValue(c, i, static_cast<float>(intAt(entry) * kVoltsPerCount));
        }
    if (writesRunData()) {
        static const char* const kHeader = "\"Step\",\"Cycle\",\"Well\",\"Row\",\"Column\",\"Ch1\",\"Ch2\"\n";
        if (FILE* f = openCsv("rundata.csv", firstRunData(), kHeader)) {
            kvcore::CLocaleScope c;
            for (int i = 0; i < wells; ++i) {
                // The row is written as a letter and the column from 1; for example, well index 13
                // with 12 columns gives "14,B,2".
                std::fprintf(f, "%d,%d,%d,%c,%d", step, cycle, i + 1, 'A' + i / columns_, i % columns_ + 1);
                // At most two channels are written, matching the Ch1 and Ch2 header.
                for (int ch = 0; ch < std::min(channels, 2); ++ch) std::fprintf(f, ",%d", raw[size_t(ch) * size_t(wells) + size_t(i)]);
                std::fputc('\n', f);
            }
            std::fclose(f);
        }
    }
    // Zeroing the reference block first makes any entry that the answer does not fill read as 0,
    // rather than as well data left from DATA?:WELLS.
    std::memset(result_.data(), 0, kReferenceValues * sizeof(int32_t));
    code = sendCommand("DATA?:REFERENCE;");
    // Forced stage 4 fails the reference query.
    if (!isSuccess(code) || forcedStage_ == 4) return fail(texts_.referenceFailed);
    // Must follow the reference query directly, because writeTrace reads the reference block from
    // the buffer.
    writeTrace(read, status, tries);
    return 0;
}

void ScanDetector::writeTrace(const LumMonConfig::CPR& read, const HXCStat& status, int tries) {
    int32_t ref[kReferenceValues];
    // The reference block is copied out first: entries 0..7 are spot readings, 8..11 the dark
    // counts of channels 1 to 4, 12 the shuttle temperature in hundredths of a degree, and 13 and
    // 14 the X and Y steps.
    for (size_t i = 0; i < size_t(kReferenceValues); ++i) ref[i] = intAt(i);
    // When the file cannot be opened, f is null and only the log lines are written.
    FILE* f = openCsv("runtrace.csv", firstRunTrace(), kTraceHeader);
    kvcore::CLocaleScope c;
    LogDiagF("Plate read info step %d, cycle %d, photonics shuttle at %.2lfC; XSteps %d, YSteps %d; %d tries:",
             read.step(), read.cycle(), ref[12] / 100.0, ref[13], ref[14], tries);
    const int channels = read.colours();
    // At most four channels, since kSpots and the dark entries cover four.
    for (int ch = 0; ch < channels && ch < 4; ++ch) {
        // Volts never exceed 10, so the starting minimum of 10000 is replaced by the first
        // reading.
        double n = 0, minimum = 10000, maximum = 0, sum = 0, squares = 0;
        for (int w = 0; w < read.wells(); ++w) {
            const double v = read.value(ch, w);
            n += 1;
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
            sum += v;
            squares += v * v;
        }
        const double average = n > 0 ? sum / n : -1;
        double sd = -1;
        if (n > 0) {
            // Computes the population variance as the mean of the squares minus the squared mean.
            // Rounding can make it slightly negative, and sd then reports -1.
            const double variance = squares / n - average * average;
            sd = variance < 0 ? -1 : std::sqrt(variance);
        }
        // The ratio is -1 when the minimum is zero or negative, which avoids a division by zero.
        const double ratio = minimum > 0 ? maximum / minimum : -1;
        const double dark = ref[8 + ch] * kVoltsPerCount;
        LogDiagF("Ch=%1d   N=%3lf   min=%8.6lf   max=%8.6lf   avg=%8.6lf   sd=%8.6lf   max/min=%8.6lf  dark==%8.6lf",
                 ch + 1, n, minimum, maximum, average, sd, ratio, dark);
        if (!f) continue;
        std::fprintf(f, "%d,%d,%d,%8.6lf,%8.6lf,%8.6lf,%8.6lf,%8.6lf,%8.6lf,%8.6lf,%8.6lf", read.step(), read.cycle(),
                     ch + 1, average, dark, ref[12] / 100.0, ratio, maximum, minimum, n, sd);
        for (const Spot& s : kSpots[ch])
            std::fprintf(f, ",%d,%d,%8.3lf", s.row, s.column, ref[s.entry] * kVoltsPerCount);
        // Temperatures, program time and steps come after the spots, matching the header, with
        // tries as the last column.
        std::fprintf(f, ",%.2f,%.2f,%.2f,%d,%d,%d", static_cast<double>(status.sampleTemp),
                     static_cast<double>(status.blockTemp), static_cast<double>(status.lidTemp),
                     static_cast<int>(status.programTime), ref[13], ref[14]);
        std::fprintf(f, ",%d\n", tries);
    }
    if (f) std::fclose(f);
}
