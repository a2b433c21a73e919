// An owning, growable array of 32-bit floats, and the x interval in which a
// curve lies above a threshold.
#pragma once

#include <cstddef>
#include <vector>

namespace curvex {

class ValueArray {
public:
    ValueArray() = default;
    ValueArray(const ValueArray&) = default;
    ValueArray& operator=(const ValueArray&) = default;
    virtual ~ValueArray() = default;

    // Takes the length and every element of a plain array.
    void assign(const float* values, std::size_t count);
    void assign(const std::vector<float>& values) { assign(values.data(), values.size()); }
    // New elements are 0.0; existing ones are kept.
    void resize(std::size_t count) { v_.resize(count, 0.0f); }
    void clear() { v_.clear(); }

    std::size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    // Element access; an index outside 0 .. size-1 fails with the
    // invalid-argument error.
    float& at(std::ptrdiff_t i);
    float at(std::ptrdiff_t i) const;
    float& operator[](std::size_t i) { return v_[i]; }
    float operator[](std::size_t i) const { return v_[i]; }
    const float* data() const { return v_.data(); }
    const std::vector<float>& values() const { return v_; }

private:
    std::vector<float> v_;
};

struct XInterval {
    float startX = 0.0f;
    float endX = 0.0f;
};

}  // namespace curvex
