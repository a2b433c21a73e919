// The graph control: construction, properties, dispatch and event tables,
// persistence, printing and the property page. The paint is in
// CurvexGraphDraw.cpp.
#include "controls/Curvex/CurvexGraphCtrl.h"
#include "controls/Curvex/TableShorthands.h"

#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"
#include "ui/Seams.h"

#include <QDialog>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include <array>
#include <cmath>
#include <functional>

namespace curvex {

const char* const kGraphClassId = "{94DE6668-E5ED-4ED8-A5A4-8D11E49D9F05}";
const char* const kGraphPropPageId = "{94DE6669-E5ED-4ED8-A5A4-8D11E49D9F05}";
const char* const kGraphProgId = "CURVEX.CurvexGraphCtrl.1";

using kvctl::Args;
using kvctl::Control;
using kvctl::Variant;
namespace g = kvctl::gdi;

// Mouse tracking lets moves with no button pressed reach the widget, and the opaque-paint
// attribute tells Qt the paint covers every pixel, so Qt does not erase the background first. The
// pens are made once here and reused by every paint.
CCurvexGraphCtrl::CCurvexGraphCtrl(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    markerPen_ = g::pen(g::PS_DASH, 1, 0);
    activeMarkerPen_ = g::pen(g::PS_SOLID, 3, 0);
    xThresholdPen_ = g::pen(g::PS_DOT, 1, 0);
    axisDotPen_ = g::pen(g::PS_DOT, 1, 0);
    fatPen_ = g::pen(g::PS_SOLID, 5, 0);
    greyDotPen_ = g::pen(g::PS_DOT, 0, g::rgb(200, 200, 200));
    thinPen_ = g::pen(g::PS_SOLID, 0, 0);
    pictures = markerPictures();
    // The pointer starts on the control's own creationEllipse member, so it is never null before
    // an ellipse is begun.
    ellipseUnderCreation = &creationEllipse;
}

// The control owns editLine as a raw pointer and deletes it here; dropMouseState then clears any
// mouse state still held.
CCurvexGraphCtrl::~CCurvexGraphCtrl() {
    delete editLine;
    dropMouseState();
}

void CCurvexGraphCtrl::doPropExchange(kvctl::PropExchange& px) {
    // Only the version and the framework's own state: a host sets every
    // property again after creating the control.
    px.exVersion(0x00010000);
    exchangeBase(px);
}

// ------------------------------------------------------------ properties

void CCurvexGraphCtrl::invalidatePlot() {
    // With no scales there is no plot rectangle yet, so nothing is repainted; after the first
    // layout only the primary scale's plot area is invalidated, not the axes around it.
    if (scaleArray.count() == 0) return;
    const PlotRect& r = scaleArray.at(scaleArray.primaryIndex).plotRect;
    update(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));  // one pixel wider right and below
}

// Stores the cycle, repaints only the plot rectangle and marks the control modified.
void CCurvexGraphCtrl::setCurrentCycle(float v) {
    currentCycle_ = v;
    invalidatePlot();
    setModifiedFlag();
}

// Stores the threshold and repaints the plot rectangle; no modified flag is set here.
void CCurvexGraphCtrl::setCurrentThreshold(float v) {
    currentThreshold_ = v;
    invalidatePlot();
}

// The left threshold is held at least minDistBetweenXThresholds below the right one. With right 30
// and distance 2 the limit is 28, so a request of 29 stores 28 and a request of 20 stores 20.
// Nothing is repainted here.
void CCurvexGraphCtrl::setLeftThreshold(float v) {
    leftThreshold_ = v;
    const float limit = rightThreshold_ - minDistBetweenXThresholds;
    if (v > limit) leftThreshold_ = limit;
    setModifiedFlag();
}

// The mirror of setLeftThreshold: with left 10 and distance 2 the limit is 12, so a request of 11
// stores 12. Calling the two setters in the other order can therefore give a different pair.
void CCurvexGraphCtrl::setRightThreshold(float v) {
    rightThreshold_ = v;
    const float limit = leftThreshold_ + minDistBetweenXThresholds;
    if (v < limit) rightThreshold_ = limit;
    setModifiedFlag();
}

// Turning multi-axis off sends every graph to primaryScaleKey. Turning it on hands each graph back
// to the key graphList.restoreScaleKeys gives it.
void CCurvexGraphCtrl::setMultiAxis(bool on) {
    multiAxis_ = on;
    if (on)
        graphList.restoreScaleKeys();
    else
        graphList.setAllScaleKeys(primaryScaleKey);
    setModifiedFlag();
}

// The control-wide thickness is pushed to every graph in the list, overwriting any per-graph
// thickness set earlier.
void CCurvexGraphCtrl::setLineThickness(int16_t t) {
    lineThickness_ = t;
    graphList.setAllThickness(t);
    setModifiedFlag();
}

// These four getters read the primary scale and answer 0.0 while no scale exists.
float CCurvexGraphCtrl::maxDisplayedX() const {
    return scaleArray.count() ? scaleArray.at(scaleArray.primaryIndex).maxDisplayedX : 0.0f;
}
float CCurvexGraphCtrl::minDisplayedX() const {
    return scaleArray.count() ? scaleArray.at(scaleArray.primaryIndex).minDisplayedX : 0.0f;
}
float CCurvexGraphCtrl::maxDisplayedY() const {
    return scaleArray.count() ? scaleArray.at(scaleArray.primaryIndex).maxDisplayedY : 0.0f;
}
float CCurvexGraphCtrl::minDisplayedY() const {
    return scaleArray.count() ? scaleArray.at(scaleArray.primaryIndex).minDisplayedY : 0.0f;
}

// Unlike the getters above, the primary index is range-checked here. The view counts as scrollable
// when the hidden part of the X range exceeds 0.1% of it. With rangeX 40 and 10 to 45 shown, 5 is
// hidden and 5 > 0.04, so the answer is true; with the full 40 shown, 0 < 0.04 fails.
bool CCurvexGraphCtrl::isXScrollable() const {
    const int i = scaleArray.primaryIndex;
    if (i < 0 || i >= scaleArray.count()) return false;
    const Scale& s = scaleArray.at(i);
    return 0.001f * s.rangeX < s.rangeX - (s.maxDisplayedX - s.minDisplayedX);
}

// An unknown key gives handle 0.
uint32_t CCurvexGraphCtrl::graphDataPtr(const std::string& key) {
    Graph* gr = graphList.findGraph(key);
    return gr ? gr->valuesHandle() : 0;
}

// The pointer goes into the graph's own read array, so it stays valid only while that graph is in
// graphList. An unknown key gives nullptr.
ValueArray* CCurvexGraphCtrl::graphData(const std::string& key) {
    Graph* gr = graphList.findGraph(key);
    return gr ? &gr->well.reads : nullptr;
}

namespace {
// Linear search by key; the first match wins.
DataScaleInfo* findInfo(std::vector<DataScaleInfo>& v, const std::string& key) {
    for (auto& i : v)
        if (i.key == key) return &i;
    return nullptr;
}
}  // namespace

// which selects the limit: 0 X max, 1 X min, 2 Y max, and any other value Y min. An unknown key
// answers 0.0, and the Set flags are not consulted, so an unset limit reads as its stored value.
float CCurvexGraphCtrl::scaleDrawLimit(const std::string& key, int which) const {
    for (const auto& i : dataScaleInfo) {
        if (i.key != key) continue;
        switch (which) {
            case 0: return i.xDrawMax;
            case 1: return i.xDrawMin;
            case 2: return i.yDrawMax;
            default: return i.yDrawMin;
        }
    }
    return 0.0f;
}

// The first write for a key appends a new entry. The pointer is taken from back() after push_back,
// so a reallocation cannot leave it dangling. Each write also raises the matching Set flag, which
// lets the limit be told apart from one never given.
void CCurvexGraphCtrl::setScaleDrawLimit(const std::string& key, int which, float v) {
    DataScaleInfo* i = findInfo(dataScaleInfo, key);
    if (!i) {
        dataScaleInfo.push_back(DataScaleInfo{});
        i = &dataScaleInfo.back();
        i->key = key;
    }
    switch (which) {
        case 0: i->xDrawMax = v; i->xDrawMaxSet = true; break;
        case 1: i->xDrawMin = v; i->xDrawMinSet = true; break;
        case 2: i->yDrawMax = v; i->yDrawMaxSet = true; break;
        default: i->yDrawMin = v; i->yDrawMinSet = true; break;
    }
}

void CCurvexGraphCtrl::setBarGraphWidthUnits(const std::string& key, int32_t v) {
    // Only 0 and 1 are stored; any other value, or an unknown key, changes nothing but still marks
    // the control modified.
    if (BarGraph* b = barGraphs.findBar(key); b && (v == 0 || v == 1)) b->widthUnits = v;
    setModifiedFlag();
}

// An unknown key answers colour 0.
uint32_t CCurvexGraphCtrl::graphColor(const std::string& key) {
    Graph* gr = graphList.findGraph(key);
    return gr ? gr->getColor() : 0;
}

// An unknown key is ignored silently.
void CCurvexGraphCtrl::setGraphColor(const std::string& key, uint32_t c) {
    if (Graph* gr = graphList.findGraph(key)) gr->setColor(c);
}

// The error is held as a double and narrowed to float for the host; an unknown key answers 0.0.
float CCurvexGraphCtrl::barGraphError(const std::string& key) {
    BarGraph* b = barGraphs.findBar(key);
    return b ? float(b->error) : 0.0f;
}

void CCurvexGraphCtrl::setBarGraphError(const std::string& key, float e) {
    // The magnitude is kept, so -0.5 and 0.5 both store 0.5.
    if (BarGraph* b = barGraphs.findBar(key)) b->error = std::fabs(double(e));
}

// The plot point getters answer 0.0 for an unknown key, and the setters ignore one.
float CCurvexGraphCtrl::plotPointXError(const std::string& key) {
    PlotPoint* p = plotPoints.findPlotPoint(key);
    return p ? p->xError : 0.0f;
}

void CCurvexGraphCtrl::setPlotPointXError(const std::string& key, float e) {
    if (PlotPoint* p = plotPoints.findPlotPoint(key)) p->setXError(e);
}

float CCurvexGraphCtrl::plotPointYError(const std::string& key) {
    PlotPoint* p = plotPoints.findPlotPoint(key);
    return p ? p->yError : 0.0f;
}

void CCurvexGraphCtrl::setPlotPointYError(const std::string& key, float e) {
    if (PlotPoint* p = plotPoints.findPlotPoint(key)) p->setYError(e);
}

// ------------------------------------------------------------ printing

void CCurvexGraphCtrl::paintEvent(QPaintEvent* e) {
    // The widget's own paint covers its whole rectangle and passes the dirty region so the draw
    // can limit its work.
    QPainter p(this);
    draw(p, rect(), e->region());
}

// The hdc argument is a handle number registered for a QPainter, not a native device context. An
// unknown handle or a painter not active on a device ends here with a message box and draws
// nothing.
void CCurvexGraphCtrl::PrintTo(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    QPainter* p = kvctl::findHandleAs<QPainter>(hdc, kvctl::kPainterHandle);
    if (!p || !p->isActive()) {
        kvui::messageBox("Error in DrawTo: invalid device context", "CurvexGraph", kvui::MB_OK, this);
        return;
    }
    // With drawOffscreen off, the draw goes straight onto the host's painter instead of an
    // off-screen buffer.
    drawOffscreen = false;
    // The host passes right and bottom edges, so the width is right minus left: 10 to 110 gives
    // 100.
    const QRect b(left, top, right - left, bottom - top);
    // save and restore keep the host painter's pen, brush and transform as they were. The catches
    // below make sure restore and the reset of drawOffscreen happen even when the draw throws.
    p->save();
    bool failed = false;
    std::string failure;
    try {
        // The same rectangle serves as the bounds and as the region to paint, so the whole area is
        // drawn.
        drawOrThrow(*p, b, b);
    } catch (const kvctl::ControlError& e) {
        failed = true;
        failure = e.text;
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    } catch (...) {
        // A throw of an unknown type leaves failure empty, which the message below shows as "0".
        failed = true;
    }
    p->restore();
    // The window paints off screen again before anything else can paint it.
    drawOffscreen = true;
    if (failed)
        kvui::messageBox("Error in DrawTo: " + (failure.empty() ? std::string("0") : failure), "CurvexGraph",
                         kvui::MB_OK, this);
    // The paint laid the scales out for the host's rectangle: the window's
    // own paint lays them out again, after a failure too.
    update();
}

// Registers the painter under a handle for this call only, then converts the Qt rectangle to the
// edge form PrintTo takes: left plus width, so a 100-wide rectangle at 10 passes right 110.
void CCurvexGraphCtrl::printTo(QPainter* painter, const QRect& bounds) {
    kvctl::ScopedHandle h(painter, kvctl::kPainterHandle);
    PrintTo(h.get(), bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height());
}

// ------------------------------------------------------------ property page

void CCurvexGraphCtrl::propertyPageButton(QWidget* parent) {
    // Called by the page's single button; it only informs the user.
    kvui::messageBox("This page has nothing to set.", "CurvexGraph", kvui::MB_OK, parent);
}

namespace {
class CCurvexGraphPropPage : public QDialog {
public:
    // The page is a fixed-size dialog with one button. Its object name "201" is the only
    // identifier the button is given.
    CCurvexGraphPropPage(CCurvexGraphCtrl* control, QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("General"));
        resize(375, 101);
        auto* button = new QPushButton(QStringLiteral("Save your work before pressing me!"), this);
        button->setObjectName(QStringLiteral("201"));
        button->setGeometry(10, 36, 343, 30);
        // The control pointer is captured raw; a page made with a null control has a button that
        // does nothing.
        QObject::connect(button, &QPushButton::clicked, this, [this, control] {
            if (control) control->propertyPageButton(this);
        });
    }
};
}  // namespace

// The caller owns the returned dialog, or its parent does through Qt's object tree.
QWidget* createGraphPropertyPage(CCurvexGraphCtrl* control, QWidget* parent) {
    return new CCurvexGraphPropPage(control, parent);
}

// ------------------------------------------------------------ tables

namespace {
// Every table entry casts the framework Control to this class unchecked, so the tables may only be
// used with a CCurvexGraphCtrl.
CCurvexGraphCtrl& G(Control& c) { return static_cast<CCurvexGraphCtrl&>(c); }
using curvex::tables::B;
using curvex::tables::F;
using curvex::tables::L;
Variant S(const std::string& v) { return Variant::fromString(v); }
// Any nonzero integer counts as true, so -1 and 1 both set a flag.
bool T(const Variant& v) { return v.i != 0; }
using curvex::tables::R;
std::string str(const Variant& v) { return v.s; }
int32_t lng(const Variant& v) { return v.i; }
// The colour's bits pass through the signed field unchanged in both directions.
uint32_t col(const Variant& v) { return uint32_t(v.i); }
Variant lcol(uint32_t v) { return L(int32_t(v)); }
}  // namespace

namespace {

using MethodSlot = std::function<void(kvctl::DispatchTable&)>;

// Methods are first collected by id into slots and only then registered, so the order of the def
// calls below does not matter. The final loop adds them in id order, which the alias for id 119 in
// table() relies on.
void addMethods(kvctl::DispatchTable& d) {
    using namespace kvctl;
    const uint16_t I4 = VT_I4, BO = VT_BOOL, CO = VT_COLOR, R4 = VT_R4, BS = VT_BSTR;
    // 122 slots cover the ids 50 to 171 inclusive. def indexes by id minus 50, so an id outside
    // that range must not be passed, and a second def for the same id replaces the first.
    std::array<MethodSlot, 122> methodSlots;
    auto def = [&methodSlots](int id, const char* name, std::vector<uint16_t> params, DispatchTable::Getter body) {
        // The registration is deferred: name, parameter types and body are copied into the slot
        // and handed to addMethod only when the loop runs.
        methodSlots[std::size_t(id - 50)] = [name, params, body](DispatchTable& t) { t.addMethod(name, params, body); };
    };
    const Variant none;
// Wraps a statement into a method body that answers an empty Variant, for the methods that return
// nothing to the host.
#define KV_VOID(stmt) [none](Control& c, const Args& a) { (void)a; stmt; return none; }
    // Graphs and their data.
    def(65, "AddGraph", {BS, CO, I4, R4, R4, I4}, [](Control& c, const Args& a) {
        // The last argument comes in as a signed 32-bit value and is reinterpreted as unsigned.
        return B(G(c).AddGraph(str(a[0]), col(a[1]), lng(a[2]), R(a[3]), R(a[4]), uint32_t(lng(a[5]))));
    });
    def(93, "ReloadGraph", {BS, I4}, [](Control& c, const Args& a) { return B(G(c).ReloadGraph(str(a[0]), uint32_t(lng(a[1])))); });
    def(59, "AppendDataPoint", {BS, R4}, [](Control& c, const Args& a) { return B(G(c).AppendDataPoint(str(a[0]), R(a[1]))); });
    def(50, "AddDataPoint", {BS, I4, R4}, [](Control& c, const Args& a) { return B(G(c).AddDataPoint(str(a[0]), lng(a[1]), R(a[2]))); });
    def(101, "AddInterpolatedPoints", {BS, I4, R4, I4, I4}, [](Control& c, const Args& a) {
        return B(G(c).AddInterpolatedPoints(str(a[0]), lng(a[1]), R(a[2]), lng(a[3]), lng(a[4])));
    });
    def(100, "GetGraphSize", {BS}, [](Control& c, const Args& a) { return L(G(c).GetGraphSize(str(a[0]))); });
    // An integer flag argument turns into a bool by comparing with zero, as in every "!= 0" below.
    def(99, "SetGraphPointSaturated", {BS, I4, I4}, KV_VOID(G(c).SetGraphPointSaturated(str(a[0]), lng(a[1]), lng(a[2]) != 0)));
    def(54, "RemoveGraph", {BS}, [](Control& c, const Args& a) { return B(G(c).RemoveGraph(str(a[0]))); });
    def(64, "RemoveAllGraphs", {}, KV_VOID(G(c).RemoveAllGraphs()));
    def(96, "SetGraphScaleKey", {BS, BS}, KV_VOID(G(c).SetGraphScaleKey(str(a[0]), str(a[1]))));
    def(83, "SetGraphVisible", {BS, I4}, [](Control& c, const Args& a) { return B(G(c).SetGraphVisible(str(a[0]), lng(a[1]) != 0)); });
    def(103, "SetGraphHighlighted", {BS, I4}, KV_VOID(G(c).SetGraphHighlighted(str(a[0]), lng(a[1]) != 0)));
    def(163, "RemoveAllGraphHighlights", {}, KV_VOID(G(c).RemoveAllGraphHighlights()));
    def(84, "SetHighlightedGraph", {BS}, [](Control& c, const Args& a) { return B(G(c).SetHighlightedGraph(str(a[0]))); });
    // These setters go straight to graphList, bypassing any control-level method.
    def(120, "SetGraphBase", {BS, R4}, KV_VOID(G(c).graphList.setGraphBase(str(a[0]), R(a[1]))));
    def(121, "SetGraphScaleX", {BS, R4}, KV_VOID(G(c).graphList.setGraphScaleX(str(a[0]), R(a[1]))));
    def(122, "SetGraphStyle", {BS, I4}, KV_VOID(G(c).graphList.setGraphStyle(str(a[0]), lng(a[1]))));
    def(148, "SetGraphThickness", {BS, I4}, KV_VOID(G(c).graphList.setGraphThickness(str(a[0]), lng(a[1]))));
    def(154, "SetGraphToolTip", {BS, BS}, KV_VOID(G(c).graphList.setGraphToolTip(str(a[0]), str(a[1]))));
    def(97, "SetGraphDataThreshold", {BS, R4}, [](Control& c, const Args& a) { return B(G(c).SetGraphDataThreshold(str(a[0]), R(a[1]))); });
    def(98, "ShowGraphDataThreshold", {BS, I4}, [](Control& c, const Args& a) {
        return B(G(c).ShowGraphDataThreshold(str(a[0]), lng(a[1]) != 0));
    });
    // Axis limits and scales.
    using Lim = CCurvexGraphCtrl::Limit;
    // Each row pairs a Force id with its Free id for one limit. The loop captures the limit by
    // value, so every lambda keeps its own.
    static const struct {
        int force, free;
        const char *forceName, *freeName;
        Lim which;
    } axes[] = {{69, 70, "ForceXAxisMin", "FreeXAxisMin", Lim::XMin}, {71, 72, "ForceXAxisMax", "FreeXAxisMax", Lim::XMax},
                {73, 74, "ForceYAxisMin", "FreeYAxisMin", Lim::YMin}, {75, 76, "ForceYAxisMax", "FreeYAxisMax", Lim::YMax}};
    for (const auto& x : axes) {
        const Lim w = x.which;
        // Force takes the limit value, Free takes no argument and lets the limit follow the data
        // again.
        def(x.force, x.forceName, {R4}, [none, w](Control& c, const Args& a) { G(c).ForceAxis(w, R(a[0])); return none; });
        def(x.free, x.freeName, {}, [none, w](Control& c, const Args&) { G(c).FreeAxis(w); return none; });
    }
    // The same pattern per scale key. The ids do not follow the XMax, XMin, YMax, YMin order
    // evenly: the Y pair is 109 and 110 for Force, 111 and 112 for Free.
    static const struct {
        int force, free;
        const char *forceName, *freeName;
        Lim which;
    } scaleAxes[] = {{104, 105, "ForceScaleXAxisMax", "FreeScaleXAxisMax", Lim::XMax},
                     {106, 107, "ForceScaleXAxisMin", "FreeScaleXAxisMin", Lim::XMin},
                     {109, 111, "ForceScaleYAxisMax", "FreeScaleYAxisMax", Lim::YMax},
                     {110, 112, "ForceScaleYAxisMin", "FreeScaleYAxisMin", Lim::YMin}};
    for (const auto& x : scaleAxes) {
        const Lim w = x.which;
        def(x.force, x.forceName, {BS, R4}, [none, w](Control& c, const Args& a) { G(c).ForceScaleAxis(str(a[0]), w, R(a[1])); return none; });
        def(x.free, x.freeName, {BS}, [none, w](Control& c, const Args& a) { G(c).FreeScaleAxis(str(a[0]), w); return none; });
    }
    static const char* const clearNames[] = {"ClearScaleXAxisDrawMax", "ClearScaleXAxisDrawMin", "ClearScaleYAxisDrawMax",
                                             "ClearScaleYAxisDrawMin"};
    // The four Clear methods take ids 155 to 158, and w follows the same 0 to 3 order as
    // scaleDrawLimit: X max, X min, Y max, Y min.
    for (int w = 0; w < 4; ++w)
        def(155 + w, clearNames[w], {BS}, [none, w](Control& c, const Args& a) { G(c).ClearScaleAxisDraw(str(a[0]), w); return none; });
    def(108, "ClearDataScaleInfo", {BS}, KV_VOID(G(c).ClearDataScaleInfo(str(a[0]))));
    def(152, "SetScaleThreshold", {BS, R4}, KV_VOID(G(c).SetScaleThreshold(str(a[0]), R(a[1]))));
    def(153, "GetScaleThreshold", {BS}, [](Control& c, const Args& a) { return F(G(c).GetScaleThreshold(str(a[0]))); });
    static const struct {
        int id;
        const char* name;
        // A pointer to a Scale member lets one lambda body serve all eight range getters.
        float Scale::*field;
    } ranges[] = {{113, "GetScaleMinDisplayedY", &Scale::minDisplayedY}, {114, "GetScaleMaxDisplayedY", &Scale::maxDisplayedY},
                  {116, "GetScaleMinDisplayedX", &Scale::minDisplayedX}, {115, "GetScaleMaxDisplayedX", &Scale::maxDisplayedX},
                  {135, "GetScaleMinDisplayableY", &Scale::minY},        {136, "GetScaleMaxDisplayableY", &Scale::maxY},
                  {137, "GetScaleMinDisplayableX", &Scale::minX},        {138, "GetScaleMaxDisplayableX", &Scale::maxX}};
    // An unknown scale key answers 0.0 for every one of these getters.
    for (const auto& r : ranges) {
        float Scale::*f = r.field;
        def(r.id, r.name, {BS}, [f](Control& c, const Args& a) {
            const Scale* s = G(c).scaleOf(str(a[0]));
            return F(s ? s->*f : 0.0f);
        });
    }
    def(118, "TransformDataY", {BS, BS, R4}, [](Control& c, const Args& a) { return F(G(c).TransformDataY(str(a[0]), str(a[1]), R(a[2]))); });
    def(119, "TransformDataX", {BS, BS, R4}, [](Control& c, const Args& a) { return F(G(c).TransformDataX(str(a[0]), str(a[1]), R(a[2]))); });
    def(170, "GetVirtualWidth", {}, [](Control& c, const Args&) { return L(G(c).GetVirtualWidth()); });
    def(171, "GetVirtualHeight", {}, [](Control& c, const Args&) { return L(G(c).GetVirtualHeight()); });
    // View, redraw and printing.
    def(55, "SetAmpX", {I4}, [](Control& c, const Args& a) { return B(G(c).SetAmpX(lng(a[0]))); });
    def(57, "SetAmpY", {I4}, [](Control& c, const Args& a) { return B(G(c).SetAmpY(lng(a[0]))); });
    def(56, "SetScrollX", {I4}, [](Control& c, const Args& a) { return B(G(c).SetScrollX(lng(a[0]))); });
    def(58, "SetScrollY", {I4}, [](Control& c, const Args& a) { return B(G(c).SetScrollY(lng(a[0]))); });
    def(102, "ZoomTo", {R4, R4, R4, R4}, KV_VOID(G(c).ZoomTo(R(a[0]), R(a[1]), R(a[2]), R(a[3]))));
    // Force sets the flag and the range together; Free only clears the flag and leaves the last
    // range stored.
    def(81, "ForceMaxZoomXRange", {R4}, KV_VOID((G(c).forcedMaxZoomXRange = {true, R(a[0])})));
    def(82, "FreeMaxZoomXRange", {}, KV_VOID(G(c).forcedMaxZoomXRange.on = false));
    // These one-line setters write public members directly and do not mark the control modified.
    def(60, "ShowHTicks", {I4}, KV_VOID(G(c).ShowHTicks = lng(a[0]) != 0));
    def(61, "ShowVTicks", {I4}, KV_VOID(G(c).ShowVTicks = lng(a[0]) != 0));
    def(63, "ShowHLabels", {I4}, KV_VOID(G(c).ShowHLabels = lng(a[0]) != 0));
    def(62, "AddHLabel", {BS, I4}, KV_VOID(G(c).hLabels.append(str(a[0]), lng(a[1]))));
    def(95, "RemoveAllHLabels", {}, KV_VOID(G(c).hLabels.removeAll()));
    def(149, "SetMinThreshold", {R4}, KV_VOID(G(c).minThreshold = R(a[0])));
    def(150, "SetMaxThreshold", {R4}, KV_VOID(G(c).maxThreshold = R(a[0])));
    def(52, "SetBackColor", {CO}, KV_VOID(G(c).backColor = col(a[0])));
    def(53, "SetForeColor", {CO}, KV_VOID(G(c).foreColor = col(a[0])));
    // RedrawAll and ForceRedraw are separate methods with their own ids.
    def(51, "RedrawAll", {}, KV_VOID(G(c).RedrawAll()));
    def(117, "ForceRedraw", {}, KV_VOID(G(c).ForceRedraw()));
    // The first argument is the painter handle number PrintTo expects, carried as a 32-bit
    // integer.
    def(87, "PrintTo", {I4, I4, I4, I4, I4}, KV_VOID(G(c).PrintTo(uint32_t(lng(a[0])), lng(a[1]), lng(a[2]), lng(a[3]), lng(a[4]))));
    // Plot points and edges.
    def(66, "AddPlotPoint", {BS, R4, R4, CO}, KV_VOID(G(c).AddPlotPoint(str(a[0]), R(a[1]), R(a[2]), col(a[3]))));
    def(67, "RemovePlotPoint", {BS}, [](Control& c, const Args& a) { return B(G(c).plotPoints.removePlotPoint(str(a[0]))); });
    def(68, "RemoveAllPlotPoints", {}, KV_VOID(G(c).plotPoints.removeAll()));
    def(77, "ActivatePlotPoint", {BS, I4}, [](Control&, const Args&) { return B(true); });
    def(78, "SetPlotPointColor", {BS, CO}, [](Control& c, const Args& a) { return B(G(c).plotPoints.setColor(str(a[0]), col(a[1]))); });
    def(123, "SetPlotPointShape", {BS, I4}, [](Control& c, const Args& a) { return B(G(c).SetPlotPointShape(str(a[0]), lng(a[1]))); });
    // An unknown plot point key is ignored.
    def(162, "SetPlotPointVisible", {BS, I4}, KV_VOID(if (curvex::PlotPoint* p = G(c).plotPoints.findPlotPoint(str(a[0]))) p->visible = lng(a[1]) != 0));
    def(165, "SetPlotPointHighlighted", {BS, I4}, [](Control& c, const Args& a) {
        return B(G(c).plotPoints.setHighlighted(str(a[0]), lng(a[1]) != 0));
    });
    def(164, "RemoveAllPlotPointHighlights", {}, KV_VOID(G(c).plotPoints.clearHighlights()));
    def(88, "SetHighlightedPlotPoint", {BS}, [](Control& c, const Args& a) { return B(G(c).SetHighlightedPlotPoint(str(a[0]))); });
    def(146, "ForceEnclosedPlotPointColor", {BS, CO}, KV_VOID(G(c).ForceEnclosedPlotPointColor(str(a[0]), col(a[1]))));
    def(147, "FreeEnclosedPlotPointColor", {BS}, KV_VOID(G(c).FreeEnclosedPlotPointColor(str(a[0]))));
    def(129, "GetPlotPointNumEnclosures", {BS}, [](Control& c, const Args& a) { return L(G(c).GetPlotPointNumEnclosures(str(a[0]))); });
    // The enclosure at the given index is returned as a string key.
    def(130, "GetPlotPointEnclosure", {BS, I4}, [](Control& c, const Args& a) { return S(G(c).GetPlotPointEnclosure(str(a[0]), lng(a[1]))); });
    def(91, "AddPlotPointEdge", {BS, BS, BS, CO}, [](Control& c, const Args& a) {
        return B(G(c).plotPointEdges.add(str(a[0]), str(a[1]), str(a[2]), col(a[3])));
    });
    def(92, "RemovePlotPointEdge", {BS}, [](Control& c, const Args& a) { return B(G(c).plotPointEdges.remove(str(a[0]))); });
    def(94, "RemoveAllPlotPointEdges", {}, KV_VOID(G(c).plotPointEdges.removeAll()));
    // Ellipses.
    def(141, "AddEllipse", {R4, R4, R4, R4, R4, CO, CO}, [](Control& c, const Args& a) {
        // The new ellipse's key is returned as a string.
        return S(G(c).AddEllipse(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), col(a[5]), col(a[6])));
    });
    def(143, "BeginEllipse", {BS, CO, CO}, KV_VOID(G(c).BeginEllipse(str(a[0]), col(a[1]), col(a[2]))));
    def(151, "CancelEllipseCreation", {}, KV_VOID(G(c).CancelEllipseCreation()));
    def(139, "RemoveEllipse", {BS}, KV_VOID(G(c).RemoveEllipse(str(a[0]))));
    def(142, "RemoveAllGraphEllipses", {}, KV_VOID(G(c).RemoveAllGraphEllipses()));
    def(132, "SetEllipseVisible", {BS, I4}, KV_VOID(G(c).ellipseList.setVisible(str(a[0]), lng(a[1]) != 0)));
    def(133, "SetEllipseActive", {BS, I4}, KV_VOID(G(c).ellipseList.setActive(str(a[0]), lng(a[1]) != 0)));
    def(145, "SetEllipseColor", {BS, CO}, KV_VOID(G(c).ellipseList.setColor(str(a[0]), col(a[1]))));
    def(144, "SetEllipseEnclosedColor", {BS, CO}, KV_VOID(G(c).SetEllipseEnclosedColor(str(a[0]), col(a[1]))));
    def(134, "GetEllipseNumContained", {BS}, [](Control& c, const Args& a) { return L(G(c).GetEllipseNumContained(str(a[0]))); });
    def(169, "SetEllipseHighlighted", {BS, I4}, [](Control& c, const Args& a) {
        return B(G(c).ellipseList.setHighlighted(str(a[0]), lng(a[1]) != 0));
    });
    def(168, "RemoveAllEllipseHighlights", {}, KV_VOID(G(c).ellipseList.clearHighlights()));
    // FindEnclosures is the method that computes the enclosures read by GetPlotPointNumEnclosures
    // and GetPlotPointEnclosure.
    def(131, "FindEnclosures", {}, KV_VOID(G(c).FindEnclosures()));
    def(140, "SendEllipseInfo", {BS}, KV_VOID(G(c).SendEllipseInfo(str(a[0]))));
    // Graph lines.
    def(124, "AddGraphLine", {BS, R4, R4, R4, R4, CO, I4},
        KV_VOID(G(c).AddGraphLine(str(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), col(a[5]), lng(a[6]))));
    def(126, "RemoveGraphLine", {BS}, KV_VOID(G(c).graphLines.removeLine(str(a[0]))));
    def(125, "RemoveAllGraphLines", {}, KV_VOID(G(c).graphLines.removeAllLines()));
    def(79, "SetGraphLineCoordinates", {BS, R4, R4, R4, R4},
        KV_VOID(G(c).SetGraphLineCoordinates(str(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]))));
    def(80, "SetGraphLineColor", {BS, CO}, KV_VOID(G(c).SetGraphLineColor(str(a[0]), col(a[1]))));
    def(127, "SetGraphLineThickness", {BS, I4}, [](Control& c, const Args& a) {
        return B(G(c).graphLines.setLineThickness(str(a[0]), lng(a[1])));
    });
    def(128, "SetGraphLineModifiable", {BS, I4}, [](Control& c, const Args& a) {
        return B(G(c).graphLines.setLineModifiable(str(a[0]), lng(a[1]) != 0));
    });
    // Bar graphs.
    def(159, "AddBarGraph", {BS, BS, R4, R4, R4, CO}, [](Control& c, const Args& a) {
        return B(G(c).AddBarGraph(str(a[0]), str(a[1]), R(a[2]), R(a[3]), R(a[4]), col(a[5])));
    });
    def(160, "RemoveBarGraph", {BS}, [](Control& c, const Args& a) { return B(G(c).barGraphs.removeBar(str(a[0]))); });
    def(161, "RemoveAllBarGraphs", {}, KV_VOID(G(c).barGraphs.removeAllBars()));
    def(167, "SetBarGraphHighlighted", {BS, I4}, [](Control& c, const Args& a) {
        return B(G(c).SetBarGraphHighlighted(str(a[0]), lng(a[1]) != 0));
    });
    def(166, "RemoveAllBarGraphHighlights", {}, KV_VOID(G(c).RemoveAllBarGraphHighlights()));
    // Picture markers.
    def(85, "AddBitmap", {BS, I4, R4, R4}, [](Control& c, const Args& a) { return B(G(c).AddBitmap(str(a[0]), lng(a[1]), R(a[2]), R(a[3]))); });
    def(86, "RemoveBitmap", {BS}, [](Control& c, const Args& a) { return B(G(c).bitmaps.remove(str(a[0]))); });
    def(89, "SetBitmapVisible", {BS, I4}, KV_VOID(G(c).bitmaps.setVisible(str(a[0]), lng(a[1]) != 0)));
    def(90, "RemoveAllBitmaps", {}, KV_VOID(G(c).bitmaps.removeAll()));
#undef KV_VOID
    (void)BO;
    // Every id from 50 to 171 gets an entry, so the ids stay contiguous. A gap is filled with a
    // "MethodNN" placeholder that throws DISP_E_MEMBERNOTFOUND when called.
    for (int id = 50; id <= 171; ++id) {
        const MethodSlot& m = methodSlots[std::size_t(id - 50)];
        if (m)
            m(d);
        else
            d.addMethod("Method" + std::to_string(id), {}, [](Control&, const Args&) -> Variant {
                throwError(DISP_E_MEMBERNOTFOUND, "not available");
            });
    }
}

}  // namespace

// The table is built once, on first use, by the lambda; later calls return the same static object.
const kvctl::DispatchTable& CCurvexGraphCtrl::table() {
    using namespace kvctl;
    static const DispatchTable t = [] {
        DispatchTable d;
        const uint16_t I4 = VT_I4, BO = VT_BOOL, CO = VT_COLOR, R4 = VT_R4, BS = VT_BSTR;
        // 1-8: notify properties; a write marks the control modified.
#define KV_NOTIFY(name, type, get, conv)                                                         \
    d.addProperty(#name, type, [](Control& c, const Args&) { return get(G(c).name); },            \
                  [](Control& c, const Args& a) { G(c).name = conv(a[0]); c.setModifiedFlag(); })
        // Properties added through KV_NOTIFY mark the control modified on every write; those added
        // through KV_PLAIN below do not.
        KV_NOTIFY(axisLabelSize, R4, F, R);
        KV_NOTIFY(fontSize, R4, F, R);
        KV_NOTIFY(showXThresholds, BO, B, T);
        KV_NOTIFY(ShowHighlights, BO, B, T);
        KV_NOTIFY(KLUDGEshowXAsTime, BO, B, T);
        KV_NOTIFY(KLUDGEshowYAsTime, BO, B, T);
        KV_NOTIFY(supressOutput, BO, B, T);
        KV_NOTIFY(ellipses, BO, B, T);
        // 9-49: get and put functions.
        d.addProperty("currentCycle", R4, [](Control& c, const Args&) { return F(G(c).currentCycle()); },
                      [](Control& c, const Args& a) { G(c).setCurrentCycle(R(a[0])); });
        d.addProperty("currentThreshold", R4, [](Control& c, const Args&) { return F(G(c).currentThreshold()); },
                      [](Control& c, const Args& a) { G(c).setCurrentThreshold(R(a[0])); });
// KV_PLAIN assigns the member and does nothing else: no repaint, no modified flag.
#define KV_PLAIN(name, type, get, conv)                                                          \
    d.addProperty(#name, type, [](Control& c, const Args&) { return get(G(c).name); },            \
                  [](Control& c, const Args& a) { G(c).name = conv(a[0]); })
        KV_PLAIN(PlotPointPad, R4, F, R);
        KV_PLAIN(showGraphLine, BO, B, T);
        KV_PLAIN(showXAxis, BO, B, T);
        KV_PLAIN(showYAxis, BO, B, T);
        KV_PLAIN(showThreshold, BO, B, T);
        KV_PLAIN(showCycle, BO, B, T);
        KV_PLAIN(showMeltingCurveIntensity, BO, B, T);
        KV_PLAIN(showMeltingCurveDerivative, BO, B, T);
        KV_PLAIN(dragRectZoomable, BO, B, T);
        // A nullptr setter makes the property read-only; its value comes from the primary scale
        // and is 0.0 before the first layout.
        d.addProperty("maxDisplayedX", R4, [](Control& c, const Args&) { return F(G(c).maxDisplayedX()); }, nullptr);
        d.addProperty("minDisplayedX", R4, [](Control& c, const Args&) { return F(G(c).minDisplayedX()); }, nullptr);
        d.addProperty("maxDisplayedY", R4, [](Control& c, const Args&) { return F(G(c).maxDisplayedY()); }, nullptr);
        d.addProperty("minDisplayedY", R4, [](Control& c, const Args&) { return F(G(c).minDisplayedY()); }, nullptr);
        KV_NOTIFY(yAxisLabel, BS, S, str);
        KV_NOTIFY(xAxisLabel, BS, S, str);
        // Both threshold properties write through the clamping setters, so a read after a write
        // can differ from the value written.
        d.addProperty("leftThreshold", R4, [](Control& c, const Args&) { return F(G(c).leftThreshold()); },
                      [](Control& c, const Args& a) { G(c).setLeftThreshold(R(a[0])); });
        d.addProperty("rightThreshold", R4, [](Control& c, const Args&) { return F(G(c).rightThreshold()); },
                      [](Control& c, const Args& a) { G(c).setRightThreshold(R(a[0])); });
        // The write goes through setMultiAxis, which moves the graphs' scale keys as well as
        // storing the flag.
        d.addProperty("multiAxis", BO, [](Control& c, const Args&) { return B(G(c).multiAxis()); },
                      [](Control& c, const Args& a) { G(c).setMultiAxis(T(a[0])); });
        KV_NOTIFY(primaryScaleKey, BS, S, str);
        KV_NOTIFY(secondaryScaleKey, BS, S, str);
        KV_NOTIFY(xAxis2Label, BS, S, str);
        KV_NOTIFY(yAxis2Label, BS, S, str);
        KV_NOTIFY(precisionDigitsY, I4, L, lng);
        KV_NOTIFY(precisionDigitsX, I4, L, lng);
        KV_NOTIFY(xAxisLabelColor, CO, lcol, col);
        KV_NOTIFY(xAxis2LabelColor, CO, lcol, col);
        KV_NOTIFY(yAxisLabelColor, CO, lcol, col);
        KV_NOTIFY(yAxis2LabelColor, CO, lcol, col);
        KV_PLAIN(showXAxis2, BO, B, T);
        KV_PLAIN(showYAxis2, BO, B, T);
        KV_PLAIN(ShowSaturationMarkers, BO, B, T);
        KV_NOTIFY(minDistBetweenXThresholds, R4, F, R);
        // The value is narrowed to int16_t before the setter sees it, so values beyond the int16_t
        // range do not arrive unchanged.
        d.addProperty("lineThickness", I4, [](Control& c, const Args&) { return L(G(c).lineThickness()); },
                      [](Control& c, const Args& a) { G(c).setLineThickness(int16_t(a[0].i)); });
        KV_NOTIFY(clipCycles, R4, F, R);
        KV_NOTIFY(doCycleClipping, BO, B, T);
        KV_PLAIN(barGraphLabelAngle, R4, F, R);
        KV_PLAIN(minBarGraphPixelDist, I4, L, lng);
        KV_PLAIN(YDataIsLog, BO, B, T);
        KV_PLAIN(YDataLogBase, R4, F, R);
#undef KV_NOTIFY
#undef KV_PLAIN
        // 50-171: the methods, added in id order; an id without a body
        // answers "member not found".
        addMethods(d);
        // 172-181: keyed properties; 182 a read-only flag.
        d.addIndexed("GraphDataPtr", {BS}, I4, [](Control& c, const Args& a) { return L(int32_t(G(c).graphDataPtr(a[0].s))); },
                     [](Control&, const Args&) {});
        // For a write, a[0] is the scale key and a[1] the value. A first write for a key creates
        // its entry, as setScaleDrawLimit does.
        static const char* const drawNames[] = {"scaleXAxisDrawMax", "scaleXAxisDrawMin", "scaleYAxisDrawMax", "scaleYAxisDrawMin"};
        for (int w = 0; w < 4; ++w)
            d.addIndexed(drawNames[w], {BS}, R4, [w](Control& c, const Args& a) { return F(G(c).scaleDrawLimit(a[0].s, w)); },
                         [w](Control& c, const Args& a) { G(c).setScaleDrawLimit(a[0].s, w, R(a[1])); });
        d.addIndexed("BarGraphWidthUnits", {BS}, I4, [](Control&, const Args&) { return L(0); },
                     [](Control& c, const Args& a) { G(c).setBarGraphWidthUnits(a[0].s, a[1].i); });
        // The colour goes out and in through the signed integer field, with its bits unchanged.
        d.addIndexed("GraphColor", {BS}, CO, [](Control& c, const Args& a) { return L(int32_t(G(c).graphColor(a[0].s))); },
                     [](Control& c, const Args& a) { G(c).setGraphColor(a[0].s, uint32_t(a[1].i)); });
        d.addIndexed("BarGraphError", {BS}, R4, [](Control& c, const Args& a) { return F(G(c).barGraphError(a[0].s)); },
                     [](Control& c, const Args& a) { G(c).setBarGraphError(a[0].s, R(a[1])); });
        d.addIndexed("PlotPointXError", {BS}, R4, [](Control& c, const Args& a) { return F(G(c).plotPointXError(a[0].s)); },
                     [](Control& c, const Args& a) { G(c).setPlotPointXError(a[0].s, R(a[1])); });
        d.addIndexed("PlotPointYError", {BS}, R4, [](Control& c, const Args& a) { return F(G(c).plotPointYError(a[0].s)); },
                     [](Control& c, const Args& a) { G(c).setPlotPointYError(a[0].s, R(a[1])); });
        // addProperty returns the new member's id, which the alias below reuses.
        const int scrollable =
            d.addProperty("IsXScrollable", BO, [](Control& c, const Args&) { return B(G(c).isXScrollable()); }, nullptr);
        // The type library's names of 182 and 119.
        d.addAlias("GetIsXScrollable", scrollable);
        d.addAlias("TransFormDataX", 119);
        return d;
    }();
    return t;
}

const kvctl::EventTable& CCurvexGraphCtrl::events() {
    // Built once on first use. An event added with only a name carries no parameters; the others
    // list the types they pass.
    static const kvctl::EventTable t = [] {
        kvctl::EventTable e;
        const uint16_t I4 = kvctl::VT_I4, R4 = kvctl::VT_R4, BS = kvctl::VT_BSTR;
        e.add("GraphSelected", {BS});
        e.add("CycleChanged");
        e.add("ThresholdChanged");
        e.add("LButtonUp");
        e.add("PlotPointSelected", {BS});
        e.add("PlotPointLClicked", {BS});
        e.add("AmpXChanged", {I4});
        e.add("AmpYChanged", {I4});
        e.add("ScrollXChanged", {I4});
        e.add("ScrollYChanged", {I4});
        e.add("LeftThresholdChanged");
        e.add("RightThresholdChanged");
        e.add("MouseOverData", {R4, R4});
        // The Test event carries a float, an integer and a string.
        e.add("Test", {R4, I4, BS});
        e.add("GraphLineSelected", {BS});
        e.add("GraphLineChanged", {BS, R4, R4, R4, R4});
        e.add("EllipseCreated", {BS});
        e.add("EllipseDeleted", {BS});
        e.add("MouseOverEllipse", {BS});
        // EllipseInfo carries a key and five floats.
        e.add("EllipseInfo", {BS, R4, R4, R4, R4, R4});
        e.add("EllipseModified", {BS});
        e.add("PlotPointEnclosuresChanged", {BS});
        e.add("EllipseCreationCancelled", {BS});
        e.add("ThresholdMoveDone");
        e.add("BarGraphSelected", {BS});
        e.add("EllipseSelected", {BS});
        return e;
    }();
    return t;
}

}  // namespace curvex
