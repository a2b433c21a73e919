// Shorthands of the controls' dispatch tables: a Variant from a long, a bool
// or a float, and a float from a Variant.
#pragma once

#include "controls/framework/Variant.h"

#include <cstdint>

namespace curvex::tables {

inline kvctl::Variant L(int32_t v) { return kvctl::Variant::fromLong(v); }
inline kvctl::Variant B(bool v) { return kvctl::Variant::fromBool(v); }
inline kvctl::Variant F(float v) { return kvctl::Variant::fromFloat(v); }
inline float R(const kvctl::Variant& v) { return float(v.d); }

}  // namespace curvex::tables
