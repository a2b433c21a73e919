// Shorthands of the controls' dispatch tables (and of their tests): a Variant
// from a long, a bool, a float or a text, and a float from a Variant.
#pragma once

#include "controls/framework/Variant.h"

#include <cstdint>
#include <string>

namespace curvex::tables {

inline kvctl::Variant L(int32_t v) { return kvctl::Variant::fromLong(v); }
inline kvctl::Variant B(bool v) { return kvctl::Variant::fromBool(v); }
inline kvctl::Variant F(float v) { return kvctl::Variant::fromFloat(v); }
inline kvctl::Variant S(const std::string& v) { return kvctl::Variant::fromString(v); }
inline float R(const kvctl::Variant& v) { return float(v.d); }

}  // namespace curvex::tables
