// Small builders for the analysis tests: plates, protocols and analysis
// sets attached to a run, without recorded data.
#pragma once

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "testkit/HexFixture.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

inline std::vector<uint8_t> fixtureBytes(const std::string& name)
{
    const std::string s = loadHexFixture("analysis/tests/fixtures/" + name);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> bytesOf(const std::string& hex)
{
    const std::string s = hexBytes(hex);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Dyes of the plate with every well set to the kind (Sample by default).
inline void addDyes(PlateSet& plate, std::initializer_list<const char*> names,
                    DyeWell::WellContents kind = DyeWell::Sample)
{
    for (const char* name : names) {
        DyeWellTable* t = plate.addDye(name);
        for (int32_t w = 0; w < plate.getWellCount(); ++w) t->at(w).contents = kind;
    }
}

inline void setKind(PlateSet& plate, const char* dye, int32_t well, DyeWell::WellContents kind, float quantity = 0.0f)
{
    DyeWellTable* t = plate.findTable(dye);
    t->at(well).contents = kind;
    t->at(well).quantity = quantity;
}

// A protocol of the given step types (in order), each appended.
inline void setSteps(CProtocol& protocol, std::initializer_list<int32_t> types)
{
    protocol.clearSteps();
    for (int32_t type : types) protocol.addStep(type, -1);
}

inline LumMonConfig::CStepMC* meltStep(CProtocol& protocol, int index)
{
    return static_cast<LumMonConfig::CStepMC*>(protocol.stepAt(index));
}

// A well set of the plate selecting exactly the given wells.
inline WellSet* addWellSet(PlateSet& plate, const std::string& name, int32_t type, std::initializer_list<int32_t> wells,
                           const std::string& internalControl = "")
{
    WellSet* s = plate.getWellSet(name, type);
    for (int32_t w = 0; w < s->getWellCount(); ++w) s->setMask(w, 0);
    for (int32_t w : wells) s->setMask(w, 1);
    s->setType(type);
    s->setInternalControl(internalControl);
    return s;
}

// Appends the reads of the run's melting-curve step (protocol index
// meltIndex): one per temperature of the step, each dye's amount from
// melt(dye, well, temperature) mixed into the channels as the synthetic run
// mixes its amplification reads, with a status sample at every read that
// carries its temperature. Answers the number of reads.
inline int32_t addMeltReads(CRun& run, const kvrunkit::SyntheticRun& synthetic, int meltIndex,
                            const std::function<double(size_t dye, int32_t well, double temperature)>& melt)
{
    const auto* step = static_cast<const LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(meltIndex));
    const kvrunkit::SyntheticRunSpec& spec = synthetic.spec();
    const int32_t reads = step->cycles() + 1;
    const float start = float(spec.cycles) * spec.secondsPerCycle;
    LumMonConfig::CPR read;
    read.resize(synthetic.wells(), spec.colours);
    for (int32_t k = 0; k < reads; ++k) {
        const double temperature = double(step->start) + double(k) * double(step->increment);
        const float time = start + 10.0f * float(k + 1);
        HXCStat s;
        s.programTime = time;
        s.stepnummach = meltIndex + 1;
        s.cycleNumber = k + 1;
        s.blockTemp = float(temperature);
        s.sampleTemp = float(temperature);
        s.lidTemp = 105.0f;
        s.protocolStep = meltIndex + 1;
        run.getRunData().addStatus(s);
        read.setStep(meltIndex + 1);
        read.setCycle(k + 1);
        read.setTime(time);
        for (int32_t w = 0; w < synthetic.wells(); ++w)
            for (int32_t c = 0; c < spec.colours; ++c) {
                double v = 0.0;
                for (size_t d = 0; d < spec.dyes.size(); ++d)
                    if (synthetic.uses(w, d)) v += synthetic.channelVector(d)[size_t(c)] * melt(d, w, temperature);
                read.setValue(c, w, float(v));
            }
        run.getRunData().addPlateRead(read);
    }
    return reads;
}

}  // namespace kvtest
