/*
 * Grows or shrinks one dye's result lists in step with its well and well-set counts.
 */
#include "analysis/QuantDye.h"

void QuantDye::resize()
{
    // A negative count counts as zero entries.
    const size_t all = size_t(wellCount_ > 0 ? wellCount_ : 0) + size_t(wellSetCount_ > 0 ? wellSetCount_ : 0);
    const size_t sets = size_t(wellSetCount_ > 0 ? wellSetCount_ : 0);
    included_.resize(all, true);
    for (auto* list : {&ct_, &quantity_, &efficiency_, &deltaDeltaCt_, &deltaCt_}) list->resize(all);
    for (auto* list : {&ctStats_, &quantityStats_, &deltaCtStats_, &deltaDeltaCtStats_}) list->resize(sets);
}
