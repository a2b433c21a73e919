// The plate control's dispatch and event tables, its type library, its
// property page and the library's exports.
#include "controls/Wellmap/WellmapCtrl.h"

#include "controls/framework/Module.h"

#include <QDialog>
#include <QLabel>

namespace wellmap {

using kvctl::Args;
using kvctl::Control;
using kvctl::Variant;

namespace {

// This one count is shared by the export macro and by every control made in KvCreateControl.
kvctl::ObjectCount g_objects;

// The cast is unchecked, so every lambda in the tables relies on being called with a CWellmapCtrl.
CWellmapCtrl& W(Control& c) { return static_cast<CWellmapCtrl&>(c); }
Variant L(int32_t v) { return Variant::fromLong(v); }
Variant B(bool v) { return Variant::fromBool(v); }
// U reinterprets the integer's bits as a COLORREF, so -1 becomes 0xFFFFFFFF. T treats any nonzero
// value as true, so both 1 and -1 count.
uint32_t U(const Variant& v) { return uint32_t(v.i); }
bool T(const Variant& v) { return v.i != 0; }

// Raised when setRows or setColumns returns false. The control keeps its old value, and the host
// receives E_INVALIDARG with this text.
void refuse() { kvctl::throwError(kvctl::E_INVALIDARG, "the plate would be negative or larger than 65,536 wells"); }

}  // namespace

const kvctl::DispatchTable& CWellmapCtrl::table() {
    using namespace kvctl;
    // Built once on first use. The entries come in the same order and group sizes as the header's
    // numbering: 11 properties, 11 get and put properties, 14 methods and 7 indexed properties.
    // Inserting an entry shifts everything after it.
    static const DispatchTable t = [] {
        DispatchTable d;
        const uint16_t I4 = VT_I4, BO = VT_BOOL, CO = VT_COLOR;
        // 1-11: properties held in members.
        d.addProperty("rows", I4, [](Control& c, const Args&) { return L(W(c).rows()); },
                      [](Control& c, const Args& a) { if (!W(c).setRows(a[0].i)) refuse(); });
        d.addProperty("columns", I4, [](Control& c, const Args&) { return L(W(c).columns()); },
                      [](Control& c, const Args& a) { if (!W(c).setColumns(a[0].i)) refuse(); });
        // Plain fields are written directly. These lambdas therefore mark the control modified
        // themselves, and they request no repaint.
        d.addProperty("highlightMouseOverWell", BO, [](Control& c, const Args&) { return B(W(c).highlightMouseOverWell); },
                      [](Control& c, const Args& a) { W(c).highlightMouseOverWell = T(a[0]); c.setModifiedFlag(); });
        d.addProperty("drawBorder", BO, [](Control& c, const Args&) { return B(W(c).drawBorder()); },
                      [](Control& c, const Args& a) { W(c).setDrawBorder(T(a[0])); });
        // Colours come back as a signed long holding the same bits, so any value with its high
        // byte set reads as negative.
        d.addProperty("foreColor", CO, [](Control& c, const Args&) { return L(int32_t(W(c).foreColor())); },
                      [](Control& c, const Args& a) { W(c).setForeColor(U(a[0])); });
        d.addProperty("backColor", CO, [](Control& c, const Args&) { return L(int32_t(W(c).backColor())); },
                      [](Control& c, const Args& a) { W(c).setBackColor(U(a[0])); });
        d.addProperty("drawLabels", BO, [](Control& c, const Args&) { return B(W(c).drawLabels()); },
                      [](Control& c, const Args& a) { W(c).setDrawLabels(T(a[0])); });
        d.addProperty("handleSelections", BO, [](Control& c, const Args&) { return B(W(c).handleSelections); },
                      [](Control& c, const Args& a) { W(c).handleSelections = T(a[0]); c.setModifiedFlag(); });
        d.addProperty("DrawWellTips", BO, [](Control& c, const Args&) { return B(W(c).DrawWellTips); },
                      [](Control& c, const Args& a) { W(c).DrawWellTips = T(a[0]); c.setModifiedFlag(); });
        d.addProperty("drawTipText", BO, [](Control& c, const Args&) { return B(W(c).drawTipText); },
                      [](Control& c, const Args& a) { W(c).drawTipText = T(a[0]); c.setModifiedFlag(); });
        d.addProperty("labelBackColor", CO, [](Control& c, const Args&) { return L(int32_t(W(c).labelBackColor())); },
                      [](Control& c, const Args& a) { W(c).setLabelBackColor(U(a[0])); });
        // 12-22: get and put functions.
        d.addProperty("highlightedWell", I4, [](Control& c, const Args&) { return L(W(c).highlightedWell()); },
                      [](Control& c, const Args& a) { W(c).setHighlightedWell(a[0].i); });
        // A null setter makes each of these four properties read-only.
        d.addProperty("shiftKeyDown", BO, [](Control& c, const Args&) { return B(W(c).shiftKeyDown()); }, nullptr);
        d.addProperty("controlKeyDown", BO, [](Control& c, const Args&) { return B(W(c).controlKeyDown()); }, nullptr);
        d.addProperty("lButtonDown", BO, [](Control& c, const Args&) { return B(W(c).lButtonDown()); }, nullptr);
        d.addProperty("numSelected", I4, [](Control& c, const Args&) { return L(W(c).numSelected()); }, nullptr);
        d.addProperty("CrossOutUnselectables", BO, [](Control& c, const Args&) { return B(W(c).CrossOutUnselectables); },
                      [](Control& c, const Args& a) { W(c).CrossOutUnselectables = T(a[0]); c.setModifiedFlag(); });
        // The value is read from the variant's double and narrowed to float.
        d.addProperty("selectionRingWidthFrac", VT_R4,
                      [](Control& c, const Args&) { return Variant::fromFloat(W(c).selectionRingWidthFrac); },
                      [](Control& c, const Args& a) { W(c).selectionRingWidthFrac = float(a[0].d); c.setModifiedFlag(); });
        d.addProperty("highlightedPieSection", I4, [](Control& c, const Args&) { return L(W(c).highlightedPieSection()); },
                      [](Control& c, const Args& a) { W(c).setHighlightedPieSection(a[0].i); });
        // The host sees the name "EnableUI", while the member is enableUI.
        d.addProperty("EnableUI", BO, [](Control& c, const Args&) { return B(W(c).enableUI()); },
                      [](Control& c, const Args& a) { W(c).setEnableUI(T(a[0])); });
        d.addProperty("ShowRowTemperatures", BO, [](Control& c, const Args&) { return B(W(c).ShowRowTemperatures); },
                      [](Control& c, const Args& a) { W(c).ShowRowTemperatures = T(a[0]); c.setModifiedFlag(); });
        d.addProperty("ShowColumnTemperatures", BO, [](Control& c, const Args&) { return B(W(c).ShowColumnTemperatures); },
                      [](Control& c, const Args& a) { W(c).ShowColumnTemperatures = T(a[0]); c.setModifiedFlag(); });
        // 23-36: methods.
        auto none = Variant();
        d.addMethod("SetWellColor", {I4, CO}, [none](Control& c, const Args& a) { W(c).SetWellColor(a[0].i, U(a[1])); return none; });
        d.addMethod("TriggerPaint", {}, [none](Control& c, const Args&) { W(c).TriggerPaint(); return none; });
        d.addMethod("VariantTest", {VT_VARIANT}, [none](Control& c, const Args& a) { W(c).VariantTest(a[0]); return none; });
        d.addMethod("SetSelectionColor", {I4, CO}, [none](Control& c, const Args& a) { W(c).SetSelectionColor(a[0].i, U(a[1])); return none; });
        d.addMethod("ClearWellSelections", {}, [none](Control& c, const Args&) { W(c).ClearWellSelections(); return none; });
        d.addMethod("SetWellTipText", {I4, VT_BSTR}, [none](Control& c, const Args& a) { W(c).SetWellTipText(a[0].i, a[1].s); return none; });
        d.addMethod("Test", {}, [none](Control& c, const Args&) { W(c).Test(); return none; });
        // The device handle travels as a 32-bit integer and is handed on as unsigned.
        d.addMethod("PrintTo", {I4, I4, I4, I4, I4}, [none](Control& c, const Args& a) {
            W(c).PrintTo(uint32_t(a[0].i), a[1].i, a[2].i, a[3].i, a[4].i);
            return none;
        });
        d.addMethod("SetNumWellSections", {I4}, [none](Control& c, const Args& a) { W(c).SetNumWellSections(a[0].i); return none; });
        d.addMethod("SetWellSectionColor", {I4, I4, CO}, [none](Control& c, const Args& a) {
            W(c).SetWellSectionColor(a[0].i, a[1].i, U(a[2]));
            return none;
        });
        d.addMethod("SetNumSingleWellSections", {I4, I4}, [none](Control& c, const Args& a) {
            W(c).SetNumSingleWellSections(a[0].i, a[1].i);
            return none;
        });
        d.addMethod("SetWellHighlight", {I4, I4, BO}, [none](Control& c, const Args& a) {
            W(c).SetWellHighlight(a[0].i, a[1].i, T(a[2]));
            return none;
        });
        d.addMethod("ResetAllWellHighlights", {}, [none](Control& c, const Args&) { W(c).ResetAllWellHighlights(); return none; });
        d.addMethod("SetWellCornerColor", {I4, CO}, [none](Control& c, const Args& a) { W(c).SetWellCornerColor(a[0].i, U(a[1])); return none; });
        // 37-43: indexed properties.
        d.addIndexed("WellSelected", {I4}, I4, [](Control& c, const Args& a) { return L(W(c).wellSelected(a[0].i)); },
                     [](Control& c, const Args& a) { W(c).setWellSelected(a[0].i, a[1].i); });
        d.addIndexed("selection", {I4}, I4, [](Control& c, const Args& a) { return L(W(c).wellSelected(a[0].i)); },
                     [](Control& c, const Args& a) { W(c).setWellSelected(a[0].i, a[1].i); });
        d.addIndexed("selectable", {I4}, BO, [](Control& c, const Args& a) { return B(W(c).selectable(a[0].i)); },
                     [](Control& c, const Args& a) { W(c).setSelectable(a[0].i, T(a[1])); });
        // Write-only: there is no getter.
        d.addIndexed("highlightedWellPieSection", {I4}, I4, nullptr,
                     [](Control& c, const Args& a) { W(c).setHighlightedWellPieSection(a[0].i, a[1].i); });
        d.addIndexed("paintCorners", {I4}, BO, [](Control& c, const Args& a) { return B(W(c).paintCorners(a[0].i)); },
                     [](Control& c, const Args& a) { W(c).setPaintCorners(a[0].i, T(a[1])); });
        d.addIndexed("rowTemperature", {I4}, VT_R8, [](Control& c, const Args& a) { return Variant::fromDouble(W(c).rowTemperature(a[0].i)); },
                     [](Control& c, const Args& a) { W(c).setRowTemperature(a[0].i, a[1].d); });
        d.addIndexed("columnTemperature", {I4}, VT_R8,
                     [](Control& c, const Args& a) { return Variant::fromDouble(W(c).columnTemperature(a[0].i)); },
                     [](Control& c, const Args& a) { W(c).setColumnTemperature(a[0].i, a[1].d); });
        return d;
    }();
    return t;
}

const kvctl::EventTable& CWellmapCtrl::events() {
    // The entries follow the Event enum one for one from 1. Note that the mouse-over events list
    // Col before Row, while the clicks list Row before Col. The two must be kept in step.
    static const kvctl::EventTable t = [] {
        kvctl::EventTable e;
        const uint16_t I4 = kvctl::VT_I4;
        e.add("AllLClick");
        e.add("NoneLClick");
        e.add("RowLClick", {I4});
        e.add("ColLClick", {I4});
        e.add("WellLClick", {I4});
        e.add("AllMouseOver");
        e.add("NoneMouseOver");
        e.add("ColMouseOver", {I4});
        e.add("RowMouseOver", {I4});
        e.add("WellMouseOver", {I4});
        e.add("WellSelectionSequenceEnded");
        e.add("WellSelectionChanged", {I4});
        return e;
    }();
    return t;
}

namespace {

const kvctl::TypeLibrary& typeLibrary() {
    // The coclass names its interfaces by the strings "_DWellmap" and "_DWellmapEvents", which
    // must match the two entries pushed before it. 0x0409 is the US English locale.
    static const kvctl::TypeLibrary lib = [] {
        kvctl::TypeLibrary l;
        l.libId = "{B313B433-BCFB-47DB-9ACB-0661BBF9DF70}";
        l.name = "WELLMAPLib";
        l.major = 1;
        l.minor = 0;
        l.lcid = 0x0409;
        l.helpString = "Wellmap3 ActiveX Control module";
        l.helpFile = "Wellmap3.hlp";
        l.types.push_back({kvctl::TypeInfo::DispInterface, "_DWellmap", "{B313B434-BCFB-47DB-9ACB-0661BBF9DF70}",
                           "Dispatch interface for Wellmap3 Control", true, &CWellmapCtrl::table(), nullptr, "", ""});
        l.types.push_back({kvctl::TypeInfo::DispInterface, "_DWellmapEvents", "{B313B435-BCFB-47DB-9ACB-0661BBF9DF70}",
                           "Event interface for Wellmap3 Control", false, nullptr, &CWellmapCtrl::events(), "", ""});
        l.types.push_back({kvctl::TypeInfo::CoClass, "Wellmap", kClassId, "Wellmap3 Control", false, nullptr, nullptr,
                           "_DWellmap", "_DWellmapEvents"});
        return l;
    }();
    return lib;
}

// Registers two classes: the control, with its prog id and status bits, and its property page.
std::vector<kvctl::ClassRecord> classes() {
    kvctl::ClassRecord c;
    c.clsid = kClassId;
    c.progId = kProgId;
    c.typeName = "Wellmap3 Control";
    c.miscStatus = CWellmapCtrl::miscStatus();
    return {c, kvctl::propertyPageRecord(kPropPageId, "WELLMAP.WellmapPropPage.1", "Wellmap3 Property Page")};
}

}  // namespace

// The property page: caption "General", a sentence, nothing bound.
class CWellmapPropPage : public QDialog {
public:
    explicit CWellmapPropPage(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("General"));
        // Pixel sizes are 1.5 times the dialog units across and about 1.63 times down.
        resize(375, 101);  // 250 x 62 dialog units of an 8-point font
        auto* text = new QLabel(QStringLiteral("The plate control has no properties to set on this page."), this);
        text->setGeometry(10, 41, 343, 26);  // (7, 25), 229 x 16 units
        text->setObjectName(QStringLiteral("-1"));
    }
};

// The page is parented to `parent`, so Qt deletes it along with the parent. With no parent, the
// caller owns it.
QWidget* createPropertyPage(QWidget* parent) { return new CWellmapPropPage(parent); }

}  // namespace wellmap

KV_CONTROL_LIBRARY_EXPORTS(wellmap::typeLibrary, wellmap::classes, wellmap::g_objects)

extern "C" {
// Returns null for any class id other than kClassId. The control is wrapped in Counted so that it
// is tallied in g_objects.
__attribute__((visibility("default"))) kvctl::Control* KvCreateControl(const char* clsid) {
    return std::string(clsid) == wellmap::kClassId ? new kvctl::Counted<wellmap::CWellmapCtrl, wellmap::g_objects> : nullptr;
}
}
