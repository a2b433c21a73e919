// Small builders for the analysis tests: plates, protocols and analysis
// sets attached to a run, without recorded data.
#pragma once

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/MeltReads.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "testkit/HexFixture.h"

#include <cstdint>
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

}  // namespace kvtest
