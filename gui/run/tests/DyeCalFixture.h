// A small installation for the dye calibration wizard's tests: a family
// folder with its "opts" and plate layouts, a unit with its dye folder, the
// run directory; the wizard's context on it; and hand-made "caldata"
// containers and plate layouts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "gui/run/DyeCalWizard.h"
#include "testkit/TempDir.h"

namespace dyecaltest {

// One read: per colour the values over the wells.
using Read = std::vector<std::vector<float>>;

inline LumMonConfig::CPR toCpr(const Read& r) {
    LumMonConfig::CPR cpr;
    const int colours = static_cast<int>(r.size());
    const int wells = colours ? static_cast<int>(r[0].size()) : 0;
    cpr.resize(wells, colours);
    for (int c = 0; c < colours; ++c)
        for (int w = 0; w < wells; ++w) cpr.setValue(c, w, r[size_t(c)][size_t(w)]);
    return cpr;
}

inline Read fromCpr(const LumMonConfig::CPR& cpr) {
    Read r(size_t(cpr.colours()), std::vector<float>(size_t(cpr.wells())));
    for (int c = 0; c < cpr.colours(); ++c)
        for (int w = 0; w < cpr.wells(); ++w) r[size_t(c)][size_t(w)] = cpr.value(c, w);
    return r;
}

// A container with the reads named (entries in the order given) and, per
// "<scan>:<T>:PR", the acquisition's "<scan>:<T>:Wells" and ":Colors".
inline void writeCalData(const std::string& path, const std::vector<std::pair<std::string, Read>>& reads) {
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    ::unlink(path.c_str());
    CzvkFile c;
    ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew)) << path;
    for (const auto& [name, read] : reads) {
        ASSERT_EQ(toCpr(read).writeData(c, name.c_str()), 0) << name;
        const std::string prefix = name.substr(0, name.size() - 2);
        const int32_t colours = static_cast<int32_t>(read.size());
        const int32_t wells = colours ? static_cast<int32_t>(read[0].size()) : 0;
        ASSERT_TRUE(c.WriteInts((prefix + "Wells").c_str(), &wells, 1, true));
        ASSERT_TRUE(c.WriteInts((prefix + "Colors").c_str(), &colours, 1, true));
    }
    ASSERT_TRUE(c.close());
}

// A plate layout of 8 x 12 wells: per dye the wells that hold it.
inline void writeLayout(const std::string& path, const std::vector<std::pair<std::string, std::vector<int>>>& dyes) {
    PlateSet plate;
    plate.setSize(8, 12);
    for (const auto& [name, wells] : dyes) {
        DyeWellTable* t = plate.addDye(name.c_str());
        ASSERT_NE(t, nullptr);
        for (int w : wells) t->at(w).contents = DyeWell::Sample;
    }
    ASSERT_EQ(plate.saveFile(path.c_str()), 0) << path;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline std::vector<int> range(int from, int to) {  // from..to inclusive
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

// The installation below `root`.
struct Installation {
    explicit Installation(const std::string& root) {
        family = root + "/instrument/vireo";
        unitFolder = family + "/K0001";
        dyes = unitFolder + "/dyes";
        rip = root + "/RIP";
        for (const std::string& d : {root + "/instrument", family, unitFolder, dyes}) ::mkdir(d.c_str(), 0700);
        options.setString("MachType", "Lumetra2");
    }
    DyeCalContext context() {
        DyeCalContext c;
        c.ripPath = rip;
        c.unitOptionFile = family + "/opts";
        c.unitName = "K0001";
        c.appFolder = family;
        c.unitDyeFolder = dyes;
        c.loadUnitOptions = [this](OptionMap& o) {
            o = options;
            return true;
        };
        c.endStatus = [this] {
            ++ends;
            return true;
        };
        c.initStatus = [this] {
            ++inits;
            return initOk;
        };
        c.setServerUp = [this](bool up) { serverUp.push_back(up); };
        return c;
    }
    std::string calData() const { return rip + "/caldata"; }

    std::string family, unitFolder, dyes, rip;
    OptionMap options;
    int ends = 0, inits = 0;
    bool initOk = true;
    std::vector<bool> serverUp;
};

// The readings of a saved calibration by name.
inline std::map<std::string, Read> readingsOf(const std::string& path, DyeCalibration* out = nullptr) {
    DyeCalibration cal;
    std::map<std::string, Read> result;
    if (cal.loadFile(path.c_str(), nullptr, true) != 0) return result;
    for (const auto& [name, bytes] : cal.readings()) {
        LumMonConfig::CPR cpr;
        if (cpr.fromBuffer(bytes.data(), static_cast<int32_t>(bytes.size())) == 0) result[name] = fromCpr(cpr);
    }
    if (out) *out = cal;
    return result;
}

}  // namespace dyecaltest
