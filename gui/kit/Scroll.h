// The one scroll rule of the panes' scroll bars and sliders: the position
// after a scroll code, kept inside the range, and the set-up every graph
// pane gives its bars (0 to 9999, page 1000).
#pragma once

// The scroll codes of a scroll notification.
enum ScrollCode {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

struct ScrollRange {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    // A scroll bar stops a page short of its maximum; a slider does not.
    bool scrollBar = true;

    // The largest position: maximum - page + 1 for a scroll bar with a
    // page, else the maximum (never below the minimum).
    int limit() const;
    int clamp(int position) const;
};

// The position after `code` from `current`: a line is 1, a page the range's
// page, the thumb codes go to `thumb`, top and bottom to the ends, the end of
// a scroll keeps the position; always inside minimum .. limit.
int scrollPosition(const ScrollRange& range, int code, int current, int thumb = 0);

// The scroll code of a Qt scroll bar's or slider's action (the values of
// QAbstractSlider::SliderAction: 1 single step add ... 7 move): a step
// towards the minimum is a line or page up, the thumb's move a thumb track,
// no action the end of a scroll.
int scrollCodeOfAction(int sliderAction);

// The graph panes' scroll bar: 0 to 9999, page 1000, with the maximum
// raised one step at a time until the limit is 9999.
ScrollRange standardScrollBar();
// The graph panes' zoom slider: 0 to 9999, page 1000.
ScrollRange standardSlider();

