/*
 * Computes scroll positions for the panes' bars and sliders. scrollCodeOfAction turns a Qt slider
 * action into a scroll code. scrollPosition applies that code to the current position and clamps
 * the result to minimum .. limit. Both standard set-ups rely on the same limit rule.
 */
#include "gui/kit/Scroll.h"

#include <algorithm>

int ScrollRange::limit() const {
    // For 0 .. 9999 with a page of 1000, a scroll bar tops out at 9000 and a slider at 9999.
    // std::max keeps the limit at or above the minimum when the page exceeds the span, so the
    // clamps never get a top below the bottom.
    const int top = scrollBar && page > 0 ? maximum - page + 1 : maximum;
    return std::max(top, minimum);
}

int ScrollRange::clamp(int position) const { return std::clamp(position, minimum, limit()); }

int scrollPosition(const ScrollRange& range, int code, int current, int thumb) {
    // Steps in a wide type, so a step past the ends cannot overflow.
    long long p = current;
    switch (code) {
    case SB_LINEUP: p -= 1; break;
    case SB_LINEDOWN: p += 1; break;
    case SB_PAGEUP: p -= range.page; break;
    case SB_PAGEDOWN: p += range.page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: p = thumb; break;
    case SB_TOP: p = range.minimum; break;
    case SB_BOTTOM: p = range.limit(); break;
    default: break;
    }
    return int(std::clamp<long long>(p, range.minimum, range.limit()));
}

int scrollCodeOfAction(int sliderAction) {
    switch (sliderAction) {
    case 1: return SB_LINEDOWN;    // QAbstractSlider::SliderSingleStepAdd
    case 2: return SB_LINEUP;      // SliderSingleStepSub
    case 3: return SB_PAGEDOWN;    // SliderPageStepAdd
    case 4: return SB_PAGEUP;      // SliderPageStepSub
    case 5: return SB_TOP;         // SliderToMinimum
    case 6: return SB_BOTTOM;      // SliderToMaximum
    case 7: return SB_THUMBTRACK;  // SliderMove
    default: return SB_ENDSCROLL;
    }
}

ScrollRange standardScrollBar() {
    ScrollRange r{0, 9999, 1000, true};
    while (r.limit() < 9999) ++r.maximum;
    return r;
}

ScrollRange standardSlider() { return ScrollRange{0, 9999, 1000, false}; }

