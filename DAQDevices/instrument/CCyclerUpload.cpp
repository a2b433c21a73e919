// Program upload: the protocol written as the cycler program "LMRUN", the
// maps from program lines to protocol steps, the listing check and the
// questions the run loop asks of the maps.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "core/CProtocol.h"
#include "core/CStep.h"
#include "core/CStepGoto.h"

using LumMonConfig::CStep;

namespace {

// True when text begins with every character of prefix; an empty prefix matches any text.
bool cCyclerUploadStartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The integer reply of a volume query; false when there is none.
bool replyInt(const char* reply, int& out) {
    // strtol skips leading blanks and ignores any text after the digits, so a reply such as "15
    // uL" still yields 15.
    char* end = nullptr;
    long v = std::strtol(reply, &end, 10);
    // No digits were consumed, so there is no number; out keeps its value.
    if (end == reply) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// Any failed send returns false at once. When isOrbelModel() holds, a failed ERASE, HOTLID or BURN
// send is tolerated and its reply text is not checked; other models need the listed reply
// prefixes. The maps are replaced only once BURN has been accepted.
bool CCycler::uploadProtocl(const CProtocol& protocol) {
    const bool orbel = isOrbelModel();
    const bool newer = isnewhxcqen();
    if (send("TESTMODE 4620", false, 0.5) != 0) return false;

    // "PGM NOT FOUND" is accepted as well as "PGM DELETED", so a cycler that holds no LMRUN yet
    // can still be programmed.
    if (send("ERASE \"LMRUN\"", true, 2.0) != 0) {
        if (!orbel) return false;
    } else if (!orbel && !cCyclerUploadStartsWith(reply_, "PGM DELETED") && !cCyclerUploadStartsWith(reply_, "PGM NOT FOUND")) {
        return false;
    }
    if (send("PROGRAM \"LMRUN\"", false, 0.5) != 0) return false;
    // Control mode 1 selects BLOCK; every other mode selects CALC.
    if (send(protocol.getControlMode() == 1 ? "METHOD BLOCK" : "METHOD CALC", false, 0.5) != 0) return false;
    if (send("vessel \"Plate\"", false, 0.5) != 0) return false;

    int volume = 0;
    // With isnewhxcqen() and block mode, VOLUME 0 is sent. Otherwise the protocol volume is
    // clamped to the cycler's limits. For example, volume 10 with MINVOL 15 and MAXVOL 100 becomes
    // 15. A failed query or a reply with no number leaves that bound unapplied.
    if (!(newer && protocol.getControlMode() == 1)) {
        volume = protocol.getVolume();
        int limit = 0;
        if (send("MINVOL?", true, 0.5) == 0 && replyInt(reply_, limit) && limit > volume) volume = limit;
        // The maximum is applied after the minimum, so if the minimum is above the maximum, the
        // maximum wins.
        if (send("MAXVOL?", true, 0.5) == 0 && replyInt(reply_, limit) && limit < volume) volume = limit;
    }
    char line[256];
    std::snprintf(line, sizeof line, "VOLUME %d", volume);
    if (send(line, false, 0.5) != 0) return false;

    const int lidMode = protocol.getLidMode();
    const float lidTemp = protocol.getLidTemperature();
    const float lidOff = protocol.getLidShutoff();
    bool lidLine = true;
    // Mode 1 is constant and mode 2 is tracking. Newer cyclers take no mode word, so tracking is
    // logged and sent as constant. Mode 0 on a newer cycler sends "HOTLID 0,0". Mode 0 on an older
    // cycler, or any other mode, sends no lid line.
    if (lidMode == 1 || lidMode == 2) {
        if (newer) {
            if (lidMode == 2) {
                log(kLogEvent,
                    "An attempt was made to upload a protocol with the lid set to tracking mode.  This cycler only "
                    "supports constant mode and will use it instead.");
                log(kLogDiag, "CCycler::uploadProtocl():  Can't set lid mode to tracking.  Using constant.");
            }
            std::snprintf(line, sizeof line, "HOTLID %.1f,%.1f", lidTemp, lidOff);
        } else {
            std::snprintf(line, sizeof line, "HOTLID \"%s\", %.1f,%.1f", lidMode == 2 ? "TRACKING" : "CONSTANT",
                          lidTemp, lidOff);
        }
    } else if (lidMode == 0 && newer) {
        std::snprintf(line, sizeof line, "HOTLID 0,0");
    } else {
        lidLine = false;
    }
    if (lidLine) {
        if (send(line, true, 2.0) != 0) {
            if (!orbel) return false;
        } else if (!orbel && !cCyclerUploadStartsWith(reply_, "LID PARAMETERS CHANGED")) {
            return false;
        }
    }
    // Only the older RUN form below uses this, as its ON/OFF argument.
    const bool lidOn = lidMode == 1 || lidMode == 2;

    // Program lines and the maps (indexed from 0 here, lines counted from 1 in the entries).
    const int steps = protocol.getStepCount();
    // The work arrays hold three program lines per protocol step, plus one entry. steps_ starts at
    // -1 and skips at 0 for lines never filled.
    const size_t workSize = size_t(3) * size_t(std::max(steps, 0)) + 1;
    std::vector<int> steps_(workSize, -1), skips(workSize, 0);
    std::vector<uint8_t> reads(workSize, 0);
    // L counts program lines written and S counts protocol steps mapped. k counts lines sent over
    // the whole upload, to lengthen the pause after each one.
    int L = 0, S = 0, k = 0;
    std::vector<CStep::CyclerLine> text(CStep::kMaxCyclerLines);
    // The final protocol step is not turned into lines; the "END" sent after the loop closes the
    // program. With zero or one step, no step lines are sent.
    for (int i = 0; i + 1 < steps; ++i) {
        const CStep* step = protocol.stepAt(i);
        if (!step) return false;
        // Clearing every buffer keeps lines from the previous step out of this step's output.
        for (auto& t : text) t[0] = '\0';
        // The step receives the lines written so far (L) and the offset between line and step
        // counts (L - S).
        int n = step->toCyclerLines(text.data(), L, L - S);
        // The clamp keeps a negative or oversized count from indexing past the text buffers.
        n = std::clamp(n, 0, CStep::kMaxCyclerLines);
        if (step->type == CStep::kMeltCurve) {
            reads[size_t(L) + 1] = 1;
            for (int j = 0; j < 3; ++j) {
                skips[size_t(L + j)] = L + 4;
                steps_[size_t(L + j)] = S + 1;
            }
            L += step->programStepCount();
            S += 1;
        } else {
            if (step->type == CStep::kGoto) {
                const auto* g = static_cast<const LumMonConfig::CStepGoto*>(step);
                for (int j = std::max(0, g->target + L - S); j <= L; ++j) skips[size_t(j)] = L + 2;
            } else {
                // A one-line step skips to the line after itself (1-based L + 2).
                skips[size_t(L)] = L + 2;
            }
            L += 1;
            S += 1;
            // S has already been incremented, so the 1-based step number is stored at the
            // zero-based index of the line just counted.
            reads[size_t(L - 1)] = step->isPlateRead() ? 1 : 0;
            steps_[size_t(L - 1)] = S;
        }
        for (int j = 0; j < n; ++j) {
            if (send(text[size_t(j)], false, 0.5) != 0) return false;
            // The pause grows by 1 ms per line sent (10 ms, 11 ms, and so on), counted across all
            // steps.
            pause((10 + k) / 1000.0);
            ++k;
        }
    }
    if (send("END", false, 0.5) != 0) return false;
    if (send("BURN \"LMRUN\",\"MAIN\"", true, 5.0) != 0) {
        if (!orbel) return false;
    } else if (!orbel && !cCyclerUploadStartsWith(reply_, "PGM WRITTEN")) {
        return false;
    }
    // Service mode is left before the maps are stored and the listing is checked.
    if (send("TESTMODE 4619", false, 0.5) != 0) return false;

    // Only the first L entries are kept. The maps are already replaced when the listing check
    // below fails.
    stepMap.assign(steps_.begin(), steps_.begin() + L);
    readMap.assign(reads.begin(), reads.begin() + L);
    skipMap.assign(skips.begin(), skips.begin() + L);
    programLineCount = L;
    protocolStepCount = S;

    if (!compareProtocol(protocol, "LMRUN")) return false;
    // The older form names CALC and the lid state; the newer form names only the program.
    if (newer) std::snprintf(line, sizeof line, "RUN \"LMRUN\"");
    else std::snprintf(line, sizeof line, "RUN \"LMRUN\", CALC, %s", lidOn ? "ON" : "OFF");
    const int rc = send(line, false, 0.5);
    // The one-second pause follows RUN whatever the send returned; the result reflects only the
    // RUN send.
    pause(1.0);
    return rc == 0;
}

namespace {

// Skips one or more of the characters in set; false when there is none.
bool skipSeparators(const char*& p, const char* set) {
    // The *p test is needed because strchr would find the set's own terminator.
    const char* start = p;
    while (*p && std::strchr(set, *p)) ++p;
    return p != start;
}

}  // namespace

// The cycler's listing is walked in order. METHOD, HOTLID and VOLUME lines are checked for form
// only. Every other item must be matched, in turn, by the next protocol step's
// matchesCyclerListing, which advances p and carries extra from step to step. The check passes
// only when the matched item count equals getStepCount().
bool CCycler::compareProtocol(const CProtocol& protocol, const char* name) {
    char query[512];
    std::snprintf(query, sizeof query, "PROGRAM? \"%s\"", name);
    if (send(query, true, 2.0) != 0) return false;
    // At most 4095 characters of the reply are taken.
    std::string listing(reply_, strnlen(reply_, 4095));
    const size_t end = listing.find("END");
    // Anything after the first "END" is cut off, but only when "END" is followed by CR or LF.
    if (end != std::string::npos && end + 3 < listing.size() && (listing[end + 3] == '\r' || listing[end + 3] == '\n'))
        listing.resize(end + 3);

    const char* p = listing.c_str();
    int current = 0;
    int extra = 0;
    while (*p) {
        if (strncasecmp(p, "METHOD ", 7) == 0) {
            p += 7;
            if (strncasecmp(p, "CALC", 4) == 0) p += 4;
            else if (strncasecmp(p, "BLOCK", 5) == 0) p += 5;
            else return false;
            // METHOD needs at least one of ';', ',' or ' ' after its word; HOTLID and VOLUME below
            // accept none.
            if (!skipSeparators(p, ";, ")) return false;
            continue;
        }
        if (strncasecmp(p, "HOTLID ", 7) == 0) {
            p += 7;
            int a = 0, b = 0, used = 0;
            // HOTLID must carry two integers separated by a comma; their values are not compared
            // with the protocol.
            if (std::sscanf(p, "%d,%d%n", &a, &b, &used) < 2) return false;
            p += used;
            skipSeparators(p, ";,");
            continue;
        }
        if (strncasecmp(p, "VOLUME ", 7) == 0) {
            p += 7;
            int v = 0, used = 0;
            if (std::sscanf(p, "%d%n", &v, &used) < 1) return false;
            p += used;
            skipSeparators(p, ";,");
            continue;
        }
        // An item left over after every protocol step is matched means the listing is longer than
        // the protocol.
        if (current >= protocol.getStepCount()) return false;
        const CStep* step = protocol.stepAt(current);
        const char* before = p;
        if (!step || !step->matchesCyclerListing(p, extra)) {
            log(kLogDiag, "CCycler::compareProtocol:: err; step %i prot %s", current, listing.c_str());
            log(kLogDiag, "currStep != prot->getSize()-1");
            return false;
        }
        if (p == before && *p) ++p;  // a match that took nothing must not stall the walk
        ++current;
    }
    if (current == protocol.getStepCount()) return true;
    log(kLogDiag, "CCycler::compareProtocol: step counts don't match.  currStep %i prot %i", current,
        protocol.getStepCount());
    return false;
}

bool CCycler::isPR(int line) {
    if (readMap.empty() && programLineCount == 0) {
        log(kLogDiag, "CCycler::isPR(%d)==false:  readMap==NULL", line);
        return false;
    }
    if (line <= 0) return false;
    if (line > programLineCount) {
        log(kLogDiag, "CCycler::isPR(%d)==false:  cyclerStepNum > stepCount", line);
        return false;
    }
    return readMap[size_t(line - 1)] != 0;
}

int CCycler::getSkipMap(int line) {
    // Before any upload, the line is its own skip target.
    if (skipMap.empty() && programLineCount == 0) return line;
    if (line <= 0 || line > programLineCount) return 0;
    const int target = skipMap[size_t(line - 1)];
    return target > programLineCount ? -1 : target;
}
