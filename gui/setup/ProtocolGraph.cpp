/*
 * Draws a protocol's time and temperature profile into the graph control. The points come from
 * CalcProtocolProfile; each point is joined to the one before it by interpolated points in both
 * graphs. Flat stretches outside the model's temperature range are marked saturated, and plate
 * reads and endless holds get pictures. The control's graphs and pictures are cleared before
 * anything is added, and every path that clears them ends with RedrawAll.
 */
#include "gui/setup/ProtocolGraph.h"

#include "communication/utilities/ErrorInfo.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/setup/ProtocolProfile.h"

#include <vector>

namespace {

// Colours as the control takes them, 0x00BBGGRR.
constexpr uint32_t kBlue = 0x00FF0000;
constexpr uint32_t kRed = 0x000000FF;

// A temperature counts as outside only when strictly below low or above high, so the bounds
// themselves are inside.
bool outside(float t, int low, int high) { return t < static_cast<float>(low) || t > static_cast<float>(high); }

}  // namespace

void DrawProtocolGraph(CCurvexgraphctrl1& graph, const CProtocol& protocol, int plateReadMs, const char* model)
{
    const ProtocolLimits limits = GetProtocolLimits(model);
    // The limits are cut to whole degrees: a maximum of 99.9 becomes 99, so a hold at 99.5 is
    // marked saturated.
    const int low = static_cast<int>(limits.temperatureMin);
    const int high = static_cast<int>(limits.temperatureMax);
    const std::vector<ProfilePoint> points = CalcProtocolProfile(protocol, plateReadMs, 1, 1, nullptr);
    if (points.empty())
        return;
    graph.RemoveAllGraphs();
    graph.RemoveAllBitmaps();
    const int last = points.back().time;
    if (last >= kMaxGraphSeconds) {
        graph.RedrawAll();
        MessageBoxf("The graph can only display 3 days worth of data.");
        return;
    }
    // Both graphs are sized last + 1, so the last point's second is still a valid x.
    graph.AddGraph("1", kBlue, last + 1, 0.0f, 1.0f, 0);
    graph.AddGraph("2", kRed, last + 1, 0.0f, 1.0f, 0);
    // The keys carry the count of points not drawn yet, which keeps them unique.
    int left = static_cast<int>(points.size());
    const ProfilePoint* previous = nullptr;
    for (const ProfilePoint& p : points) {
        const int x = p.time;
        // The first point has no predecessor, so its interpolation runs from x to x only.
        const int from = previous ? previous->time : x;
        graph.AddInterpolatedPoints("1", x, p.temperatureA, from, x);
        graph.AddInterpolatedPoints("2", x, p.temperatureB, from, x);
        if (previous) {
            // A stretch is marked only when both its ends have the same temperature, and then
            // every second from `from` to x, both included, is saturated.
            if (p.temperatureA == previous->temperatureA && outside(previous->temperatureA, low, high))
                for (int i = from; i <= x; ++i)
                    graph.SetGraphPointSaturated("1", i, true);
            if (p.temperatureB == previous->temperatureB && outside(previous->temperatureB, low, high))
                for (int i = from; i <= x; ++i)
                    graph.SetGraphPointSaturated("2", i, true);
        }
        if (p.plateRead)
            graph.AddBitmap(FormatString("%d-PR", left), 0, static_cast<float>(x), p.temperatureA);
        if (p.infiniteHold)
            graph.AddBitmap(FormatString("%d-INF", left), 1, static_cast<float>(x), p.temperatureA);
        --left;
        previous = &p;
    }
    graph.RedrawAll();
}
