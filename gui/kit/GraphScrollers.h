// The scroll bars and zoom sliders beside a Curvex graph in the graph panes:
// one set-up and one scroll rule (gui/kit/Scroll.h) for every pane, and the
// graph's own zoom and scroll events fed back into them.
#pragma once

#include <functional>

class CCurvexgraphctrl1;
class QScrollBar;
class QSlider;

// The scroll bars and zoom sliders of a graph, as one rule.
struct GraphScrollers {
    QScrollBar* scrollX = nullptr;
    QScrollBar* scrollY = nullptr;
    QSlider* zoomX = nullptr;
    QSlider* zoomY = nullptr;
};

// Event ids of the graph control's event interface that the panes use.
constexpr int kGraphEvGraphSelected = 1;
constexpr int kGraphEvCycleChanged = 2;
constexpr int kGraphEvThresholdChanged = 3;
constexpr int kGraphEvPlotPointSelected = 5;
constexpr int kGraphEvPlotPointLClicked = 6;
constexpr int kGraphEvAmpXChanged = 7;
constexpr int kGraphEvAmpYChanged = 8;
constexpr int kGraphEvScrollXChanged = 9;
constexpr int kGraphEvScrollYChanged = 10;
constexpr int kGraphEvThresholdMoveDone = 24;

// Sets up a pane's scroll bars (0 to 9999, page 1000, the Y bar at its
// limit) and zoom sliders (0 to 9999, page 1000, ticks every 1000, at 9999,
// the maximum drawn at the bottom)
// and ties them and the graph's scroll and zoom events together. The Y bar
// and the sliders act only while `verticalAllowed` answers true (always
// without one).
void wireGraphScrollers(GraphScrollers& scrollers, CCurvexgraphctrl1& graph, std::function<bool()> verticalAllowed);
