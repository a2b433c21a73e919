/*
 * Converts BenchState to and from "key=value" text and stores it in the bench's file under the sim
 * root. formatBenchState writes all eight keys in a fixed order. parseBenchState accepts any order
 * and skips lines without '='. Saving creates the bench folder and then writes through the
 * platform's saveFile; loading reads at most 64 KiB before parsing.
 */
#include "sim/bench/BenchState.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Settings.h"

namespace kvsim {

namespace {

// Gives three decimals, e.g. 94.5 becomes "94.500"; any comma is turned into a point, so
// parseNumber can read the text back.
std::string number(double v) {
    char buf[64];
    // "%.3f" uses the C locale's point: the programs never change LC_NUMERIC
    // for these files, but be explicit about it.
    std::snprintf(buf, sizeof buf, "%.3f", v);
    for (char* p = buf; *p; ++p)
        if (*p == ',') *p = '.';
    return buf;
}

// The classic locale makes "94.500" read as 94.5 whatever the global locale is; text that does not
// parse leaves 0.0.
double parseNumber(const std::string& s) {
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    return v;
}

}  // namespace

std::string benchStatePath(const std::string& bench) {
    return kvplat::joinPath(kvplat::joinPath(kvplat::simRoot(), "bench"), bench + ".state");
}

std::string formatBenchState(const BenchState& s) {
    std::string t;
    t += "block=" + number(s.block) + "\n";
    t += "sample=" + number(s.sample) + "\n";
    t += "lid=" + number(s.lid) + "\n";
    t += "line=" + std::to_string(s.line) + "\n";
    t += "pass=" + std::to_string(s.pass) + "\n";
    t += "cycles=" + std::to_string(s.cycles) + "\n";
    t += "lidtype=" + std::to_string(s.lidType) + "\n";
    t += std::string("running=") + (s.running ? "1" : "0") + "\n";
    return t;
}

// A trailing '\r' is dropped, so CRLF files parse. If a key appears twice, its later line wins.
// atoi gives 0 for a bad integer, and running is true only for exactly "1".
BenchState parseBenchState(const std::string& text) {
    BenchState s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "block") s.block = parseNumber(value);
        else if (key == "sample") s.sample = parseNumber(value);
        else if (key == "lid") s.lid = parseNumber(value);
        else if (key == "line") s.line = std::atoi(value.c_str());
        else if (key == "pass") s.pass = std::atoi(value.c_str());
        else if (key == "cycles") s.cycles = std::atoi(value.c_str());
        else if (key == "lidtype") s.lidType = std::atoi(value.c_str());
        else if (key == "running") s.running = value == "1";
    }
    return s;
}

bool saveBenchState(const std::string& bench, const BenchState& state) {
    std::string folder = kvplat::joinPath(kvplat::simRoot(), "bench");
    // Its result is not checked; only saveFile's result is returned.
    kvplat::makeFolderPath(folder);
    return kvplat::saveFile(benchStatePath(bench), formatBenchState(state));
}

bool loadBenchState(const std::string& bench, BenchState& state) {
    std::string text;
    // Over 64 KiB or unreadable returns false, and state keeps whatever it held before.
    if (!kvplat::readFileBounded(benchStatePath(bench), text, 64 * 1024)) return false;
    state = parseBenchState(text);
    return true;
}

}  // namespace kvsim
