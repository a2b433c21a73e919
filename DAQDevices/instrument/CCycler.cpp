/*
 * Implements the transport-independent half of the cycler link on top of the virtual connect and
 * send, reading each answer from reply_ after the send that produced it. open runs these steps in
 * order: connect, two CANCEL commands, an initial status check, and the *idn? parse into hxcidn_,
 * hxcsernum_ and hxcmodel_. Only after the model is known does it fill the per-model error texts
 * and read the serial number and software version. getStatus sends one combined query, parses its
 * ';'-separated answer into an HXCStat and maps the program line through stepMap, then hands off
 * to CheckErrors. CheckErrors keeps asserted_ across calls, so each code is logged once when it
 * appears and once when it clears.
 */
#include "DAQDevices/instrument/CCycler.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "DAQDevices/instrument/DeviceConstants.h"
#include "communication/utilities/Logger.h"
#include "core/CLocale.h"
#include "core/HXCStat.h"

namespace {

// The forced error code is shared by every CCycler in the process, and 0 means none. CheckErrors
// adds any nonzero value to each reported set, so the code stays asserted until forceError(0)
// resets it.
std::atomic<int> gForcedError{0};

// Nine queries go out in one command line. getStatus expects the answers back in this order,
// separated by ';', with the step text last.
const char* const kStatusQuery = "blocktemp?;calctemp?;lidtemp?;cycles?;cnumber?;snumber?;ptime?;stime?;step?";

// Error texts of the Orbel model and of the other models, by code.
struct ErrorRow {
    int code;
    const char* orbel;
    const char* other;
};

// A null column leaves that code out of errorTexts_ for that model. errorText then returns null,
// and CheckErrors logs "Unknown Error." for it.
const ErrorRow kErrorRows[] = {
    {1, "SELFTEST FAILURE", "BLOCK HAS OVERHEATED: RETURN FOR SERVICE"},
    {2, "ORBEL UNIT HAS OVERHEATED", "HEATSINK HAS OVERHEATED"},
    {3, "HEATSINK HAS OVERHEATED", "POWER SUPPLY HAS OVERHEATED"},
    {4, "SYSTEM HAS OVERHEATED", "BLOCK SENSOR FAULT"},
    {5, "ALL BLOCK SENSORS HAVE FAILED", "FAILURE OF HS/PS SENSOR"},
    {6, "FAILURE OF HS/PS/AMP SENSOR", "HEATED LID FAULT"},
    {7, "FAILURE PREHEATING LID", "FAILURE OF INTERNAL FAN : RETURN FOR SERVICE"},
    {8, "FAILURE OF INTERNAL FAN", "HEATSINK IS OVERHEATING : CHECK AIR FLOW"},
    {9, "HEATSINK IS OVERHEATING CHECK AIR FLOW", "POWER SUPPLY IS OVERHEATING : CHECK AIR FLOW"},
    {10, "SYSTEM IS OVERHEATING CHECK AIR FLOW", "UNIFORMITY FAILURE : SERVICE ORBEL UNIT SOON"},
    {11, "UNIFORMITY FAILURE", nullptr},
    {12, "SLOW BLOCK CYCLING", "SLOW BLOCK CYCLING : SERVICE ORBEL UNIT SOON"},
    {13, "SLOW LID CYCLING PLEASE RETURN ORBEL UNIT SOON", "SLOW LID CYCLING PLEASE : SERVICE ORBEL UNIT SOON"},
    {14, "SLOW GRADIENT PLEASE RETURN ORBEL UNIT SOON", "BLOCK SENSOR FAULT : SERVICE ORBEL UNIT SOON"},
    {15, "FAILURE OF REAR BLK SENSOR", "FAILURE OF PS SENSOR"},
    {16, "FAILURE OF FRONT BLK SENSOR", "FAILURE OF CENTER BLOCK SENSOR"},
    {17, "FAILURE OF HEATSINK SENSOR", "FAILURE OF RIGHT BLOCK SENSOR"},
    {18, "FAILURE OF LID SENSOR", "FAILURE OF PROBE SENSOR"},
    {19, "FAILURE OF AMP SENSOR", "FAILURE OF LEFT BLOCK SENSOR"},
    {20, "FAILURE OF PS SENSOR", "FAILURE OF CENTER HS SENSOR"},
    {21, nullptr, "FAILURE OF RIGHT HS SENSOR"},
    {22, "POWER SUPPLY OVERHEATED", "FAILURE OF LID SENSOR"},
    {23, "POWER SUPPLY OVERHEATING CHECK AIR FLOW", "FAILURE OF LEFT HS SENSOR"},
    {24, nullptr, "PROGRAM TERMINATED"},
    {25, nullptr, "GRADIENT FAULT : SERVICE ORBEL UNIT SOON"},
    {26, nullptr, "GROUND FAULT : SERVICE ORBEL UNIT SOON"},
    {27, nullptr, "AUTOLID ERROR : RESET THE LID"},
    {28, "LOSS OF COMMUNICATION TO CYCLER", "LOSS OF COMMUNICATION TO CYCLER"},
};

// Copies at most `size` characters of the reply and removes trailing bytes
// whose signed value is at most 27 (control characters and bytes of 128 and
// above).
std::string strippedCopy(const char* text, size_t size) {
    // strnlen stops at size even when there is no terminator, so a buffer with no NUL within size
    // characters is cut there.
    std::string s(text, strnlen(text, size));
    while (!s.empty() && static_cast<signed char>(s.back()) <= 27) s.pop_back();
    return s;
}

// Gives the current local time in ctime's layout but without a trailing newline. It is used to
// stamp the open log lines.
std::string localTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
    return buf;
}

// One number of the status answer and the ';' after it. False when the
// field does not read (as a scan would stop).
bool readField(const char*& p, bool integer, double& out, bool needSemicolon) {
    // An integer field such as "3.5" stops at '.', which is not ';', so it fails when a separator
    // is required.
    char* end = nullptr;
    if (integer) {
        long v = kvcore::parseLong(p, &end);
        out = static_cast<double>(v);
    } else {
        out = kvcore::parseDouble(p, &end);
    }
    // end == p means nothing was consumed, as for the empty field in "12.5;;". The caller stops
    // counting fields at that point.
    if (end == p) return false;
    p = end;
    if (needSemicolon) {
        if (*p != ';') return false;
        ++p;
    }
    return true;
}

}  // namespace

CCycler::CCycler() = default;

CCycler::~CCycler() = default;

// Formats into a 2048-byte buffer, so longer messages are truncated. A set sink receives every
// level. Without one, the level selects LogError or LogEvent, and any other level goes to LogDiag.
void CCycler::log(int level, const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (sink_) {
        sink_(level, buf);
        return;
    }
    switch (level) {
    case kLogError: LogError(buf); break;
    case kLogEvent: LogEvent(buf); break;
    default: LogDiag(buf); break;
    }
}

void CCycler::pause(double seconds) {
    // Zero or negative durations return at once and never reach the sleeper.
    if (seconds <= 0) return;
    if (sleeper_) {
        sleeper_(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int CCycler::logCommand(const char* device, const char* command, const char* response) {
    // Returns 0 when no callback is set.
    return logCallback_ ? logCallback_(device, command, response) : 0;
}

bool CCycler::isOrbelModel() const { return hxcmodel_ == kvdev::kOrbelModel; }

// Must run after hxcmodel_ is set, because each row's column is chosen by isOrbelModel(). open
// also calls it after a failed identification, when hxcmodel_ has been reset to 0.
void CCycler::fillErrorTexts() {
    errorTexts_.clear();
    for (const ErrorRow& r : kErrorRows) {
        const char* text = isOrbelModel() ? r.orbel : r.other;
        if (text) errorTexts_[r.code] = text;
    }
}

const char* CCycler::errorText(int code) const {
    auto it = errorTexts_.find(code);
    return it == errorTexts_.end() ? nullptr : it->second.c_str();
}

std::vector<int> CCycler::criticalCodes() const {
    // The critical sets differ by model: 18 is critical only when isOrbelModel() holds, and 1 only
    // when it does not.
    if (isOrbelModel()) return {2, 3, 4, 5, 6, 7, 8, 18, 22};
    return {1, 2, 3, 4, 5, 6, 7, 22};
}

bool CCycler::forceError(int code) {
    // Accepts 0, which clears the forced error, and 1 to 28 except 21.
    if (code < 0 || code == 21 || code > 28) return false;
    gForcedError = code;
    return true;
}

int CCycler::forcedError() { return gForcedError.load(); }

// Once a step has failed, later exchanges are skipped. Even so, the identity fields are still
// reset and fillErrorTexts still runs, so a failed open leaves the identity from no earlier
// session.
int CCycler::open(const void* connection, bool connectOnly) {
    const std::string now = localTime();
    log(kLogEvent, "------> Attempting to open a connection to a thermal cycler at %s ", now.c_str());
    log(kLogDiag, "---CCycler::open(.) at %s", now.c_str());
    logCommand("<HXC>", "<open>", "");

    bool failed = false;
    // A null connection skips connect and reuses the current link; updateFirmware reopens this
    // way.
    if (connection && connect(connection) != 0) {
        failed = true;
        log(kLogDiag, "CCycler::open(.):  connect failed.");
        log(kLogError, "Cycler Error: Lumetra Monitor was unable to open a session with the thermal cycler.");
        log(kLogEvent, "        There was a problem opening a session with the thermal cycler.");
    }
    // With connectOnly the result is -1 after a failed connect and 0 otherwise, including for a
    // null connection.
    if (connectOnly) return failed ? -1 : 0;

    if (!failed) {
        // Short-circuit evaluation sends the second CANCEL only when the first one succeeded.
        failed = send("CANCEL", false, 0.5) != 0 || send("CANCEL", false, 0.5) != 0;
        if (!failed) {
            HXCStat stat;
            if (getStatus(stat) != 0) {
                failed = true;
                log(kLogDiag, "CCycler::open(.):  getStatus(HXCStat&) failed.");
                log(kLogError, "Cycler Error: Failed to receive an initial status report from the thermal cycler");
            } else if (stat.stepnummach >= 1) {
                failed = true;
                log(kLogDiag, "CCycler::open(.):  stat.stepnummach==%d", stat.stepnummach);
                log(kLogError, "Cycler Error: The thermal cycler is reporting a nonzero step number when it shouldn't.");
            }
        }
    }

    hxcidn_.clear();
    orbelsn_.clear();
    hxcmodel_ = 0;
    hxcsernum_ = 0;
    int result = 0;
    if (failed || send("*idn?", true, 0.5) != 0) {
        result = 1;
    } else {
        hxcidn_ = strippedCopy(reply_, kIdnSize);
        // Serial number: the third comma-separated field, digit by digit.
        size_t c1 = hxcidn_.find(',');
        size_t c2 = c1 == std::string::npos ? std::string::npos : hxcidn_.find(',', c1 + 1);
        if (c2 == std::string::npos) {
            hxcsernum_ = -1;
            log(kLogDiag, "CCycler::open(.):  *idn?-->\"%s\" result doesn't contain a serial number.", hxcidn_.c_str());
            log(kLogError, "Cycler Error: The thermal cycler sent a malformed self-description (serial number).");
        } else {
            size_t end = hxcidn_.find(',', c2 + 1);
            std::string field = hxcidn_.substr(c2 + 1, end == std::string::npos ? std::string::npos : end - c2 - 1);
            if (field.size() > 15) field.resize(15);
            int v = 0;
            // Each character adds its code minus '0' to ten times the running value.
            for (char ch : field) v = static_cast<int>(static_cast<unsigned>(v) * 10u + static_cast<unsigned>(ch - '0'));
            hxcsernum_ = v;
        }
        size_t hxc = hxcidn_.find(",HXC-");
        if (hxc == std::string::npos) {
            log(kLogDiag, "CCycler::open(.):  *idn?-->\"%s\" result doesn't contain \",HXC-\".", hxcidn_.c_str());
            log(kLogError, "Cycler Error: The thermal cycler sent a malformed self-description (model number).");
            result = -1;
        } else if (hxcidn_.size() - hxc >= 8) {
            const char* m = hxcidn_.c_str() + hxc + 5;
            hxcmodel_ = (m[0] - '0') * 100 + (m[1] - '0') * 10 + (m[2] - '0');
        }
    }
    fillErrorTexts();

    if (result == 0) {
        // When isOrbelModel() holds, orbelsn? is tried first and asn? is the fallback. Other
        // models use asn? alone.
        bool got = isOrbelModel() && send("orbelsn?", true, 0.5) == 0;
        if (!got) got = send("asn?", true, 0.5) == 0;
        if (got) {
            std::string s(reply_, strnlen(reply_, kShortTextSize));
            for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // The reply is upper-cased before both tests, so the stored serial is upper-case too.
            if (s.find("ERROR") != std::string::npos && s.find("NO EEPROM") != std::string::npos)
                orbelsn_ = "<NO_ORBEL_SER#>";
            else
                orbelsn_ = strippedCopy(s.c_str(), kShortTextSize);
        }
        // This send's result is not checked; hxcswver_ takes whatever reply_ holds, and
        // isnewhxcqen parses it later.
        send("testmode 4620;software?;testmode4619", true, 0.5);
        hxcswver_ = strippedCopy(reply_, kShortTextSize);
        log(kLogDiag, "CCycler::open(.):  *idn?->\"%s\"", hxcidn_.c_str());
        log(kLogDiag, "CCycler::open(.):  asn?->\"%s\"", orbelsn_.c_str());
        log(kLogDiag, "CCycler::open(.):  hxcmodel==%d", hxcmodel_);
        log(kLogDiag, "CCycler::open(.):  hxcsernum==%d", hxcsernum_);
        log(kLogDiag, "CCycler::open(.):  hxcswver==%s", hxcswver_.c_str());
        log(kLogDiag, "CCycler::open(.):  isnewhxcqen()-->%s", isnewhxcqen() ? "true" : "false");
    }

    log(kLogDiag, "CCycler::open(.)-->%d", result);
    if (result != 0) {
        log(kLogEvent, "------> Opening a session with a thermal cycler has failed.");
        return result;
    }
    log(kLogEvent, "------> Successfully opened a session with %s with orbel serial number %s.", hxcidn_.c_str(),
        orbelsn_.c_str());
    // The keypad is switched off only after a successful open. CCyclerEDI::close switches it back
    // on.
    enKeyPad(false);
    return 0;
}

int CCycler::getStatus(HXCStat& stat, std::string* stepText, std::set<int>* errors) {
    // stat is reset first, so every failure path leaves a default HXCStat.
    stat = HXCStat();
    if (send(kStatusQuery, true, 1.5) != 0) {
        log(kLogDiag, "CCycler::getStatus():  send failed!");
        return -1;
    }
    // Three floats, three integers, two floats, then the step text.
    static const bool kInteger[8] = {false, false, false, true, true, true, false, false};
    double v[8] = {};
    const char* p = reply_;
    int fields = 0;
    // Reading stops at the first field that does not parse. The eighth field needs no ';' after
    // it.
    for (int i = 0; i < 8; ++i) {
        if (!readField(p, kInteger[i], v[i], i < 7)) break;
        ++fields;
    }
    std::string step;
    // The step text is everything after the ';' that follows the eighth field, cut to
    // kStepTextSize. An empty rest does not count as a field.
    if (fields == 8 && *p == ';' && p[1] != '\0') {
        step.assign(p + 1, strnlen(p + 1, kStepTextSize));
        ++fields;
    }
    const int line = static_cast<int>(v[5]);
    if (!((fields == 9 && line != 0) || (fields == 8 && line == 0))) return -1;
    stat.blockTemp = static_cast<float>(v[0]);
    stat.sampleTemp = static_cast<float>(v[1]);
    stat.lidTemp = static_cast<float>(v[2]);
    stat.cycles = static_cast<int32_t>(v[3]);
    stat.cycleNumber = static_cast<int32_t>(v[4]);
    stat.stepnummach = line;
    stat.programTime = static_cast<float>(v[6]);
    stat.stepTime = static_cast<float>(v[7]);
    if (stepText) *stepText = step;
    if (stepMap.empty()) stat.protocolStep = line;
    else if (line <= 0 || line > static_cast<int>(stepMap.size())) stat.protocolStep = 0;
    else stat.protocolStep = stepMap[line - 1];
    // CheckErrors runs after every parsed status. A failed error query makes this call return -1
    // even though stat is already filled.
    return CheckErrors(errors) != 0 ? -1 : 0;
}

int CCycler::CheckErrors(std::set<int>* errors) {
    int result = 0;
    std::set<int> reported;
    const bool answered = send("Errors?", true, 0.5) == 0;
    if (!answered) {
        log(kLogDiag, "CCycler::CheckErrors():  send(\"Errors?\") failed!");
        result = -1;
    } else {
        const char* p = reply_;
        // The reply is split at ':' and each piece is read as a number; pieces reading 0 are
        // dropped. For example, "0" reports nothing, while "3:18" reports 3 and 18.
        for (;;) {
            const char* colon = std::strchr(p, ':');
            std::string piece(p, colon ? static_cast<size_t>(colon - p) : std::strlen(p));
            int code = static_cast<int>(kvcore::parseLong(piece.c_str(), nullptr));
            if (code != 0) reported.insert(code);
            if (!colon) break;
            p = colon + 1;
        }
    }
    // The forced code joins the set even when the query failed.
    if (int forced = forcedError()) reported.insert(forced);
    // A failed query tells nothing about what cleared: nothing is cleared
    // then, and the caller gets every code still asserted.
    if (answered) {
        for (auto it = asserted_.begin(); it != asserted_.end();) {
            if (reported.count(*it)) {
                ++it;
                continue;
            }
            log(kLogError, "CYCLER ERROR %d Cleared", *it);
            it = asserted_.erase(it);
        }
    }
    // Only newly reported codes are logged and added. A code already in asserted_ is not logged
    // again.
    for (int code : reported) {
        if (asserted_.count(code)) continue;
        const char* text = errorText(code);
        log(kLogError, "CYCLER ERROR %d Asserted: %s", code, text ? text : "Unknown Error.");
        asserted_.insert(code);
    }
    // After a failed query the caller gets asserted_, which by now also holds any forced code.
    if (errors) *errors = answered ? reported : asserted_;
    return result;
}

// When isOrbelModel() holds, the keypad commands are wrapped between TESTMODE 4620 and TESTMODE
// 4619. The on/off command's result is not checked; only the KEYPAD? answer must contain "ON" or
// "OFF".
void CCycler::enKeyPad(bool on) {
    const bool orbel = isOrbelModel();
    if (orbel) send("TESTMODE 4620", false, 0.5);
    send(on ? "KEYPAD ON" : "KEYPAD OFF", false, 0.5);
    const char* query = "KEYPAD?";
    if (send(query, true, 0.5) != 0) {
        log(kLogDiag, "Failed Send %s in CCycler::enKeyPad", query);
        log(kLogError, "Cycler Error: Failed in sending: %s to cycler", query);
    } else {
        log(kLogEvent, on ? "Front Panel has been activated." : "Front Panel has been deactivated.");
        if (!std::strstr(reply_, on ? "ON" : "OFF")) {
            log(kLogDiag, "Invalid reponse to %s: %s", query, reply_);
            log(kLogError, "Cycler Error: Received invalid reponse to %s: %s", query, reply_);
        }
    }
    if (orbel) send("TESTMODE 4619", false, 0.5);
}

// For isOrbelModel(), versions 2.x and later, 1.2 and later, and 1.1B and later are new. "1.1A"
// counts when nothing, a ',' or a byte in the listed range follows the letter. A version with no
// letter after the minor number, such as "2.0", gives n = 2 and is not new.
bool CCycler::isnewhxcqen() const {
    if (!isOrbelModel() || hxcswver_.empty()) return false;
    int major = 0, minor = 0;
    char c1 = 0, c2 = 0;
    int n = std::sscanf(hxcswver_.c_str(), "%d.%d%c%c", &major, &minor, &c1, &c2);
    if (n < 3) return false;
    if (major >= 2) return true;
    if (major != 1) return false;
    if (minor >= 2) return true;
    if (minor != 1) return false;
    if (c1 >= 'B') return true;
    if (c1 != 'A') return false;
    const unsigned char u2 = static_cast<unsigned char>(c2);
    return n == 3 || c2 == ',' || (u2 >= 0x72 && u2 <= 0x7F);
}

// Only text starting with the exact upper-case words "TEMP " or "GRAD " qualifies. The hold is the
// last comma field, read with %i. So "TEMP 95.0,0" returns true, while "TEMP 95.0,30" or text the
// pattern cannot reach returns false.
bool CCycler::isInfiniteHold(const char* stepText) {
    if (!stepText) return false;
    kvcore::CLocaleScope c;
    int hold = -1;
    if (stepText[0] == 'G') {
        if (std::sscanf(stepText, "GRAD %*f,%*f,%i", &hold) != 1) return false;
    } else if (stepText[0] == 'T') {
        if (std::sscanf(stepText, "TEMP %*f,%i", &hold) != 1) return false;
    } else {
        return false;
    }
    return hold == 0;
}
