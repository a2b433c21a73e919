// The Curvex library as a module: its type library (both controls), the
// registration of both controls and both property pages, and the exports.
#include "controls/Curvex/CurvexAlgsCtrl.h"
#include "controls/Curvex/CurvexGraphCtrl.h"

#include "controls/framework/Module.h"

#include <string>

namespace curvex {

namespace {

// Counts live controls: both kinds created in KvCreateControl are counted here, and the exports
// receive the same counter.
kvctl::ObjectCount g_objects;

// Built once, on the first call, through a function-local static. Besides the library's identity,
// it holds six types, three per control: a dispatch interface with the control's method table, an
// event interface with its events, and a coclass joining the two.
const kvctl::TypeLibrary& typeLibrary() {
    static const kvctl::TypeLibrary lib = [] {
        kvctl::TypeLibrary l;
        l.libId = "{94DE6663-E5ED-4ED8-A5A4-8D11E49D9F05}";
        l.name = "CURVEXLib";
        l.major = 1;
        l.minor = 0;
        l.lcid = 0x0409;
        l.helpString = "Curvex3 ActiveX Control module";
        l.helpFile = "Curvex3.hlp";
        using kvctl::TypeInfo;
        l.types.push_back({TypeInfo::DispInterface, "_DCurvexGraph", "{94DE6666-E5ED-4ED8-A5A4-8D11E49D9F05}",
                           "Dispatch interface for CurvexGraph3 Control", true, &CCurvexGraphCtrl::table(), nullptr, "", ""});
        l.types.push_back({TypeInfo::DispInterface, "_DCurvexGraphEvents", "{94DE6667-E5ED-4ED8-A5A4-8D11E49D9F05}",
                           "Event interface for CurvexGraph3 Control", false, nullptr, &CCurvexGraphCtrl::events(), "", ""});
        // The coclass names its interfaces by name, so these strings must match the interface
        // entries above.
        l.types.push_back({TypeInfo::CoClass, "CurvexGraph", kGraphClassId, "CurvexGraph3 Control", false, nullptr,
                           nullptr, "_DCurvexGraph", "_DCurvexGraphEvents"});
        l.types.push_back({TypeInfo::DispInterface, "_DCurvexAlgs", "{94DE666A-E5ED-4ED8-A5A4-8D11E49D9F05}",
                           "Dispatch interface for CurvexAlgs3 Control", true, &CCurvexAlgsCtrl::table(), nullptr, "", ""});
        l.types.push_back({TypeInfo::DispInterface, "_DCurvexAlgsEvents", "{94DE666B-E5ED-4ED8-A5A4-8D11E49D9F05}",
                           "Event interface for CurvexAlgs3 Control", false, nullptr, &CCurvexAlgsCtrl::events(), "", ""});
        l.types.push_back({TypeInfo::CoClass, "CurvexAlgs", kAlgsClassId, "CurvexAlgs3 Control", false, nullptr, nullptr,
                           "_DCurvexAlgs", "_DCurvexAlgsEvents"});
        return l;
    }();
    return lib;
}

// Four records: each control followed by its property page. Only the graph control is marked
// insertable.
std::vector<kvctl::ClassRecord> classes() {
    kvctl::ClassRecord graph;
    graph.clsid = kGraphClassId;
    graph.progId = kGraphProgId;
    graph.typeName = "CurvexGraph3 Control";
    graph.miscStatus = CCurvexGraphCtrl::miscStatus();
    graph.insertable = true;
    kvctl::ClassRecord algs;
    algs.clsid = kAlgsClassId;
    algs.progId = kAlgsProgId;
    algs.typeName = "CurvexAlgs3 Control";
    algs.miscStatus = CCurvexAlgsCtrl::miscStatus();
    algs.insertable = false;
    return {graph, kvctl::propertyPageRecord(kGraphPropPageId, "CURVEX.CurvexGraphPropPage.1", "CurvexGraph3 Property Page"),
            algs, kvctl::propertyPageRecord(kAlgsPropPageId, "CURVEX.CurvexAlgsPropPage.1", "CurvexAlgs3 Property Page")};
}

}  // namespace

}  // namespace curvex

// The module's exports are built from the two functions above and the object counter.
KV_CONTROL_LIBRARY_EXPORTS(curvex::typeLibrary, curvex::classes, curvex::g_objects)

extern "C" {
// A null class id is treated as an empty string. Only an exact match of a known class id creates a
// control; anything else returns nullptr.
__attribute__((visibility("default"))) kvctl::Control* KvCreateControl(const char* clsid) {
    const std::string id(clsid ? clsid : "");
    if (id == curvex::kGraphClassId) return new kvctl::Counted<curvex::CCurvexGraphCtrl, curvex::g_objects>;
    if (id == curvex::kAlgsClassId) return new kvctl::Counted<curvex::CCurvexAlgsCtrl, curvex::g_objects>;
    return nullptr;
}
}
