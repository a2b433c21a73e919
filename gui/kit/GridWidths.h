// Column widening of the grids: the widths of the first columns are scaled
// to fill the client width.
#pragma once

#include <vector>

// Every column is multiplied by one factor, the client width divided by the
// sum of the first `firstN` widths (all when firstN < 0 or past the end), and
// rounded to the nearest pixel. When the first N are all columns the
// rounding remainder is spread one pixel at a time over the columns of
// non-zero width, cyclically from the first, until the widths add up to the
// client width exactly. Widths that add up to 0 are given back unchanged.
std::vector<int> widenedWidths(const std::vector<int>& widths, int clientWidth, int firstN = -1);

