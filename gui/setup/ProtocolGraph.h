// The protocol graph: a protocol's time and temperature profile drawn into
// the protocol window's graph control, graph "1" (blue) the upper and graph
// "2" (red) the lower temperature of each second, with the plate reads and
// endless holds marked by the control's pictures 0 and 1.
#pragma once

class CCurvexgraphctrl1;
class CProtocol;

// The longest profile drawn: 3 days.
constexpr int kMaxGraphSeconds = 259200;

// Draws the protocol with each plate read taking plateReadMs, for the
// instrument `model` (null: the current slot's; its temperature range is the
// drawable range: holds outside it are marked saturated). A profile of 3
// days or more is not drawn; the user is told.
void DrawProtocolGraph(CCurvexgraphctrl1& graph, const CProtocol& protocol, int plateReadMs,
                       const char* model = nullptr);
