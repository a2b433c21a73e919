// Fills the unused bytes of old (version 1, 2 x 96) plate-read entries of a
// data file with a fixed text.
#pragma once

#include <cstddef>

// The text written into the unused bytes, and its length (282).
extern const char kUnusedPrSpaceText[];
constexpr size_t kUnusedPrSpaceTextLength = 282;

// Reports through the logger only.
void fixunusedprspace(const char* path);
