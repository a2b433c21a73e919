/*
 * Sets each of the six per-well lists to wells plus well sets and each statistics list to well
 * sets, taking negative counts as 0.
 */
#include "analysis/MCDye.h"

void MCDye::resize()
{
    const size_t sets = size_t(wellSetCount_ > 0 ? wellSetCount_ : 0);
    const size_t all = size_t(wellCount_ > 0 ? wellCount_ : 0) + sets;
    peakValue_.resize(all, 0.0f);
    minValue_.resize(all, 0.0f);
    peakIndex_.resize(all, 0);
    minIndex_.resize(all, 0);
    leftHalfMax_.resize(all, 0.0f);
    rightHalfMax_.resize(all, 0.0f);
    for (auto& s : stats_) s.resize(sets);
}
