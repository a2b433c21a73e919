/*
 * Parses and formats the lines of a cycler program. addLine turns a keyword and its argument text
 * into a TEMP, GRAD, HOLD or GOTO step, or attaches a RATE, INC, EXT or BEEP option to the step
 * before it. listing() renders the method header, the steps and their options as one
 * semicolon-separated string ending in END. Numbers are read with std::from_chars in fixed
 * notation and written with two decimals.
 */
#include "sim/cycler/SimProgram.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kvsim {

namespace {

void skipBlanks(const std::string& t, size_t& pos) {
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
}

// Skips blanks and at most one comma between two arguments.
void skipSeparator(const std::string& t, size_t& pos) {
    // Both "95 30" and "95, 30" separate two arguments; a second comma is left for the next parser
    // to fail on.
    skipBlanks(t, pos);
    if (pos < t.size() && t[pos] == ',') ++pos;
    skipBlanks(t, pos);
}

}  // namespace

bool simParseNumber(const std::string& text, size_t& pos, double& out) {
    skipBlanks(text, pos);
    size_t at = pos;
    // from_chars does not accept a leading '+', so it is skipped here, while '-' is left to
    // from_chars. Fixed format means no exponent is read.
    if (at < text.size() && text[at] == '+') ++at;
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::fixed);
    // On failure out is untouched, but pos has already moved past any leading blanks.
    if (ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    // pos ends just after the number: for " +12.5, 30" it stops at the comma, with out set to
    // 12.5.
    pos = static_cast<size_t>(ptr - text.data());
    return true;
}

bool simParseInt(const std::string& text, size_t& pos, int& out) {
    skipBlanks(text, pos);
    size_t at = pos;
    if (at < text.size() && text[at] == '+') ++at;
    int v = 0;
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
    // Values beyond int range fail here; "12.5" reads 12 and leaves pos at the dot.
    if (ec != std::errc()) return false;
    out = v;
    pos = static_cast<size_t>(ptr - text.data());
    return true;
}

std::string simFixed(double value, int decimals) {
    char buf[64];
    // Example: simFixed(95, 2) gives "95.00"; a value too long for 64 characters falls back to
    // "0".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::string SimProgramLine::text() const {
    switch (kind) {
    // Example: temp 95 and time 30 give "TEMP 95.00, 30".
    case Kind::Temp: return "TEMP " + simFixed(temp, 2) + ", " + std::to_string(time);
    case Kind::Grad: return "GRAD " + simFixed(temp, 2) + ", " + simFixed(high, 2) + ", " + std::to_string(time);
    case Kind::Hold: return "HOLD " + std::to_string(time);
    case Kind::Goto: return "GOTO " + std::to_string(target) + ", " + std::to_string(count);
    }
    return std::string();
}

std::string SimProgramLine::listingItems() const {
    // Options always follow in the order INC, EXT, RATE, BEEP, each ending in ';', whatever order
    // they arrived in.
    std::string s = text() + ";";
    if (hasInc) s += "INC " + simFixed(inc, 2) + ";";
    if (hasExt) s += "EXT " + std::to_string(ext) + ";";
    if (hasRate) s += "RATE " + simFixed(rate, 2) + ";";
    if (beep) s += "BEEP;";
    return s;
}

bool SimProgram::addLine(const std::string& keyword, const std::string& args) {
    size_t pos = 0;
    SimProgramLine line;
    if (keyword == "TEMP") {
        line.kind = SimProgramLine::Kind::Temp;
        if (!simParseNumber(args, pos, line.temp)) return false;
        skipSeparator(args, pos);
        // Text after the last number is not examined; negative times are rejected.
        if (!simParseInt(args, pos, line.time) || line.time < 0) return false;
    } else if (keyword == "GRAD") {
        line.kind = SimProgramLine::Kind::Grad;
        if (!simParseNumber(args, pos, line.temp)) return false;
        skipSeparator(args, pos);
        if (!simParseNumber(args, pos, line.high)) return false;
        skipSeparator(args, pos);
        if (!simParseInt(args, pos, line.time) || line.time < 0) return false;
    } else if (keyword == "HOLD") {
        line.kind = SimProgramLine::Kind::Hold;
        if (!simParseInt(args, pos, line.time) || line.time < 0) return false;
    } else if (keyword == "GOTO") {
        line.kind = SimProgramLine::Kind::Goto;
        // The GOTO target may be any int; only the repeat count must be non-negative.
        if (!simParseInt(args, pos, line.target)) return false;
        skipSeparator(args, pos);
        if (!simParseInt(args, pos, line.count) || line.count < 0) return false;
    } else {
        // Options belong to the line before them.
        if (lines.empty()) return false;
        SimProgramLine& last = lines.back();
        if (keyword == "RATE") {
            double v = 0.0;
            // RATE must be positive; INC and EXT take any value, and BEEP ignores its arguments.
            if (!simParseNumber(args, pos, v) || v <= 0.0) return false;
            last.hasRate = true;
            last.rate = v;
        } else if (keyword == "INC") {
            double v = 0.0;
            if (!simParseNumber(args, pos, v)) return false;
            last.hasInc = true;
            last.inc = v;
        } else if (keyword == "EXT") {
            int v = 0;
            if (!simParseInt(args, pos, v)) return false;
            last.hasExt = true;
            last.ext = v;
        } else if (keyword == "BEEP") {
            last.beep = true;
        } else {
            return false;
        }
        // Options return here without adding a new line.
        return true;
    }
    lines.push_back(line);
    return true;
}

std::string SimProgram::listing() const {
    std::string s = "METHOD " + method + ";";
    if (hasVolume) s += "VOLUME " + std::to_string(volume) + ";";
    if (hasLid)
        s += "HOTLID " + std::to_string(static_cast<int>(std::lround(lidTemp))) + "," +
             std::to_string(static_cast<int>(std::lround(lidOff))) + ";";
    for (const SimProgramLine& l : lines) s += l.listingItems();
    // Example: method PCR with one TEMP step gives "METHOD PCR;TEMP 95.00, 30;END".
    return s + "END";
}

}  // namespace kvsim
