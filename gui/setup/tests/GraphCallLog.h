// A record of the calls made on a graph wrapper, through its observer: each
// call as its name and arguments ("AddGraph 1 16711680 78 0 1 0"); no
// control is needed.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvguitest {

inline std::string graphCallName(int id)
{
    switch (id) {
    case 51: return "RedrawAll";
    case 64: return "RemoveAllGraphs";
    case 65: return "AddGraph";
    case 85: return "AddBitmap";
    case 90: return "RemoveAllBitmaps";
    case 99: return "SetGraphPointSaturated";
    case 101: return "AddInterpolatedPoints";
    default: return "#" + std::to_string(id);
    }
}

// Records every later call on `graph` into `calls`.
inline void recordGraphCalls(CCurvexgraphctrl1& graph, std::vector<std::string>& calls)
{
    graph.observer = [&calls](int id, kvctl::InvokeKind, const kvctl::Args& args) {
        std::string call = graphCallName(id);
        for (const kvctl::Variant& a : args) {
            const kvctl::Variant& v = a.value();
            char buf[64];
            if (v.vt == kvctl::VT_BSTR)
                call += " " + v.s;
            else if (v.vt == kvctl::VT_R4 || v.vt == kvctl::VT_R8)
                std::snprintf(buf, sizeof buf, " %g", v.d), call += buf;
            else if (v.vt == kvctl::VT_BOOL)
                call += v.i ? " true" : " false";
            else
                std::snprintf(buf, sizeof buf, " %d", v.i), call += buf;
        }
        calls.push_back(call);
    };
}

}  // namespace kvguitest
