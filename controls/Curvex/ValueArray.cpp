/*
 * Bounds-checked element access and bulk assignment for the float array. An index below zero or at
 * or past the length raises the framework's invalid-argument error, whose message names the index
 * and the array size.
 */
#include "controls/Curvex/ValueArray.h"

#include "controls/framework/Variant.h"

#include <string>

namespace curvex {

namespace {
[[noreturn]] void outside(std::ptrdiff_t i, std::size_t n) {
    kvctl::throwError(kvctl::E_INVALIDARG,
                      "index " + std::to_string(i) + " outside an array of " + std::to_string(n) + " values");
}
}  // namespace

void ValueArray::assign(const float* values, std::size_t count) {
    // An empty input only clears the array, so the source pointer is never read.
    if (count == 0) {
        v_.clear();
        return;
    }
    v_.assign(values, values + count);
}

float& ValueArray::at(std::ptrdiff_t i) {
    if (i < 0 || std::size_t(i) >= v_.size()) outside(i, v_.size());
    return v_[std::size_t(i)];
}

float ValueArray::at(std::ptrdiff_t i) const {
    if (i < 0 || std::size_t(i) >= v_.size()) outside(i, v_.size());
    return v_[std::size_t(i)];
}

}  // namespace curvex
