// Small helpers for the analysis tests: byte fixtures and protocols (the
// plate builders and melt reads are kvrunkit's, shared with the views'
// tests).
#pragma once

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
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

}  // namespace kvtest
