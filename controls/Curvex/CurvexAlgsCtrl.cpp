// The algorithms control and its dispatch interface _DCurvexAlgs.
#include "controls/Curvex/CurvexAlgsCtrl.h"
#include "controls/Curvex/TableShorthands.h"

#include "controls/framework/PropExchange.h"
#include "ui/Seams.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>

namespace curvex {

// Class id and programmatic id of the algorithms control.
const char* const kAlgsClassId = "{94DE666C-E5ED-4ED8-A5A4-8D11E49D9F05}";
const char* const kAlgsProgId = "CURVEX.CurvexAlgsCtrl.1";

CCurvexAlgsCtrl::CCurvexAlgsCtrl(QObject* parent) : QObject(parent) {}

CCurvexAlgsCtrl::~CCurvexAlgsCtrl() = default;

// Id of the control's single property page, the one entry propertyPages returns.
const char* const kAlgsPropPageId = "{94DE666D-E5ED-4ED8-A5A4-8D11E49D9F05}";

std::vector<std::string> CCurvexAlgsCtrl::propertyPages() { return {kAlgsPropPageId}; }

void CCurvexAlgsCtrl::doPropExchange(kvctl::PropExchange& px) {
    // The version is exchanged before the base properties, and the control adds no properties of
    // its own.
    px.exVersion(0x00010000);
    exchangeBase(px);
}

void CCurvexAlgsCtrl::printTo(QPainter* painter, const QRect& bounds) {
    if (!painter) return;
    painter->fillRect(bounds, Qt::white);
    painter->save();
    painter->setBrush(Qt::white);
    // The one-pixel inset keeps the ellipse's right and bottom edges inside bounds; save and
    // restore give the caller back its brush.
    painter->drawEllipse(bounds.adjusted(0, 0, -1, -1));
    painter->restore();
}

namespace {
class CCurvexAlgsPropPage : public QDialog {
public:
    // A fixed-size dialog holding a single explanatory label.
    explicit CCurvexAlgsPropPage(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("General"));
        resize(375, 101);
        auto* text = new QLabel(QStringLiteral("The algorithms control has no properties to set on this page."), this);
        text->setGeometry(10, 41, 343, 26);
        text->setObjectName(QStringLiteral("-1"));
    }
};
}  // namespace

// Through Qt parenting the parent widget owns the returned dialog; with a null parent the caller
// owns it.
QWidget* createAlgsPropertyPage(QWidget* parent) { return new CCurvexAlgsPropPage(parent); }

// Shows one message box for each read above 0.0, over every well of every set, so many positive
// reads mean many boxes; nothing is shown when no read is positive.
void CCurvexAlgsCtrl::Test() {
    for (const AlgsWellSet& s : engine_.sets())
        for (const AlgsWell& w : s.wells)
            for (std::size_t i = 0; i < w.reads.size(); ++i)
                if (w.reads[i] > 0.0f) kvui::messageBox("Yes.", "Curvex", kvui::MB_OK, nullptr);
}

namespace {

using kvctl::Args;
using kvctl::Control;
using kvctl::Variant;

// Handlers receive the framework's Control, and this cast holds only when that control is a
// CCurvexAlgsCtrl.
CCurvexAlgsCtrl& A(Control& c) { return static_cast<CCurvexAlgsCtrl&>(c); }
// Gives handlers the control's engine, which receives every call named for the active set.
AlgsEngine& E(Control& c) { return A(c).engine(); }
using curvex::tables::B;
using curvex::tables::F;
using curvex::tables::L;
using curvex::tables::R;

}  // namespace

const kvctl::DispatchTable& CCurvexAlgsCtrl::table() {
    using namespace kvctl;
    // Built once, on the first call, and shared by every control instance; C++ runs a local
    // static's initializer once even when first calls are concurrent.
    static const DispatchTable t = [] {
        DispatchTable d;
        // Short aliases for the variant type codes used in argument lists: 32-bit integer,
        // boolean, 32-bit float and string.
        const uint16_t I4 = VT_I4, BO = VT_BOOL, R4 = VT_R4, BS = VT_BSTR;
        // The empty Variant that handlers of methods without a result return; each such lambda
        // captures it by value.
        const Variant none;
        // Each entry gives the dispatch name, the argument types in order and a handler that reads
        // its arguments by position; strings arrive in .s and integers in .i.
        d.addMethod("AddWellSet", {BS, I4, I4}, [](Control& c, const Args& a) { return B(A(c).AddWellSet(a[0].s, a[1].i, a[2].i)); });
        d.addMethod("RemoveWellSet", {BS}, [](Control& c, const Args& a) { return B(A(c).RemoveWellSet(a[0].s)); });
        d.addMethod("SetActiveWellSet", {BS}, [](Control& c, const Args& a) { return B(A(c).SetActiveWellSet(a[0].s)); });
        d.addMethod("SetActiveSetWellRead", {I4, I4, R4}, [none](Control& c, const Args& a) {
            E(c).SetActiveSetWellRead(a[0].i, a[1].i, R(a[2]));
            return none;
        });
        // SetWellRead names its set by key and is handled by the control, unlike the active-set
        // forms, which go to the engine.
        d.addMethod("SetWellRead", {BS, I4, I4, R4}, [none](Control& c, const Args& a) {
            A(c).SetWellRead(a[0].s, a[1].i, a[2].i, R(a[3]));
            return none;
        });
        d.addMethod("Test", {}, [none](Control& c, const Args&) {
            A(c).Test();
            return none;
        });
        d.addMethod("GetActiveSetDataPointer", {I4}, [](Control& c, const Args& a) { return L(E(c).GetActiveSetDataPointer(a[0].i)); });
        d.addMethod("GetActiveSetWellCsubT", {I4}, [](Control& c, const Args& a) { return F(E(c).GetActiveSetWellCsubT(a[0].i)); });
        d.addMethod("CalculateActiveSetCSubT", {R4}, [none](Control& c, const Args& a) {
            E(c).CalculateActiveSetCSubT(R(a[0]));
            return none;
        });
        d.addMethod("SetActiveSetWellContentType", {I4, I4, R4}, [](Control& c, const Args& a) {
            return B(E(c).SetActiveSetWellContentType(a[0].i, a[1].i, R(a[2])));
        });
        d.addMethod("GetActiveSetWellContentType", {I4}, [](Control& c, const Args& a) { return L(E(c).GetActiveSetWellContentType(a[0].i)); });
        d.addMethod("GetActiveSetWellQuantity", {I4}, [](Control& c, const Args& a) { return F(E(c).GetActiveSetWellQuantity(a[0].i)); });
        d.addMethod("GetActiveSetWellActive", {I4}, [](Control& c, const Args& a) { return B(E(c).GetActiveSetWellActive(a[0].i)); });
        // The boolean argument is read through its integer field, so any nonzero value counts as
        // true.
        d.addMethod("SetActiveSetWellActive", {I4, BO}, [](Control& c, const Args& a) {
            return B(E(c).SetActiveSetWellActive(a[0].i, a[1].i != 0));
        });
        d.addMethod("CalculateActiveSetCvsQLine", {}, [none](Control& c, const Args&) {
            E(c).CalculateActiveSetCvsQLine();
            return none;
        });
        d.addMethod("GetActiveSetCvsQLineX1", {}, [](Control& c, const Args&) { return F(E(c).GetActiveSetCvsQLineX1()); });
        d.addMethod("GetActiveSetCvsQLineY1", {}, [](Control& c, const Args&) { return F(E(c).GetActiveSetCvsQLineY1()); });
        d.addMethod("GetActiveSetCvsQLineX2", {}, [](Control& c, const Args&) { return F(E(c).GetActiveSetCvsQLineX2()); });
        d.addMethod("GetActiveSetCvsQLineY2", {}, [](Control& c, const Args&) { return F(E(c).GetActiveSetCvsQLineY2()); });
        d.addMethod("GetActiveSetThresholdViaSN", {R4, I4, I4}, [](Control& c, const Args& a) {
            return F(E(c).GetActiveSetThresholdViaSN(R(a[0]), a[1].i, a[2].i));
        });
        d.addMethod("CalculateActiveSetQuantities", {}, [](Control& c, const Args&) { return B(E(c).CalculateActiveSetQuantities()); });
        d.addMethod("GetActiveSetWellRead", {I4, R4}, [](Control& c, const Args& a) { return F(E(c).GetActiveSetWellRead(a[0].i, R(a[1]))); });
        d.addMethod("AddMeltingCurveWellSet", {BS, I4, I4}, [](Control& c, const Args& a) {
            return B(A(c).AddMeltingCurveWellSet(a[0].s, a[1].i, a[2].i));
        });
        d.addMethod("GetActiveSetWellDerivativeMax", {I4}, [](Control& c, const Args& a) { return F(E(c).GetActiveSetWellDerivativeMax(a[0].i)); });
        d.addMethod("GetActiveSetWellDerivativeFWHM", {I4}, [](Control& c, const Args& a) { return F(E(c).GetActiveSetWellDerivativeFWHM(a[0].i)); });
        d.addMethod("CalcMeltingCurveStuff", {}, [none](Control& c, const Args&) {
            E(c).CalcMeltingCurveStuff();
            return none;
        });
        d.addMethod("SetActiveSetWellScaleX", {I4, R4}, [none](Control& c, const Args& a) {
            E(c).SetActiveSetWellScaleX(a[0].i, R(a[1]));
            return none;
        });
        d.addMethod("SetActiveSetWellBase", {I4, R4}, [none](Control& c, const Args& a) {
            E(c).SetActiveSetWellBase(a[0].i, R(a[1]));
            return none;
        });
        d.addMethod("GetActiveSetWellDerivative", {I4, I4}, [](Control& c, const Args& a) {
            return F(E(c).GetActiveSetWellDerivative(a[0].i, a[1].i));
        });
        d.addMethod("SetActiveSetWellPeakBounds", {I4, R4, R4}, [](Control& c, const Args& a) {
            return B(E(c).SetActiveSetWellPeakBounds(a[0].i, R(a[1]), R(a[2])));
        });
        // CalculateActiveSetQuantities and FindActiveSetMCPeaks return a boolean result, while the
        // other calculation entries return none.
        d.addMethod("FindActiveSetMCPeaks", {}, [](Control& c, const Args&) { return B(E(c).FindActiveSetMCPeaks()); });
        d.addMethod("GetActiveSetThresholdViaDD", {}, [](Control& c, const Args&) { return F(E(c).GetActiveSetThresholdViaDD()); });
        d.addMethod("SetActiveSetMCSmoothWidth", {R4}, [none](Control& c, const Args& a) {
            E(c).SetActiveSetMCSmoothWidth(R(a[0]));
            return none;
        });
        // Clearing all sets goes through the control, as adding and removing single sets do.
        d.addMethod("RemoveAllWellSets", {}, [none](Control& c, const Args&) {
            A(c).RemoveAllWellSets();
            return none;
        });
        d.addMethod("GetActiveSetCvsQCorCoef", {}, [](Control& c, const Args&) { return F(E(c).GetActiveSetCvsQCorCoef()); });
        d.addMethod("ApplySmooth", {}, [none](Control& c, const Args&) {
            E(c).ApplySmooth();
            return none;
        });
        d.addMethod("StoreActiveSetUnsmoothedData", {}, [none](Control& c, const Args&) {
            E(c).StoreActiveSetUnsmoothedData();
            return none;
        });
        d.addMethod("ApplyDataTrimming", {}, [none](Control& c, const Args&) {
            E(c).ApplyDataTrimming();
            return none;
        });
        // Indexed properties take two integer indices; the getter returns the value, and the
        // setter receives the new value as a third argument after the indices.
        d.addIndexed("ActiveSetPointSaturated", {I4, I4}, BO,
                     [](Control& c, const Args& a) { return B(E(c).GetActiveSetPointSaturated(a[0].i, a[1].i)); },
                     [](Control& c, const Args& a) { E(c).SetActiveSetPointSaturated(a[0].i, a[1].i, a[2].i != 0); });
        // Same layout with a float value; the setter's a[2] goes through R, as the other float
        // arguments do.
        d.addIndexed("ActiveSetWellError", {I4, I4}, R4,
                     [](Control& c, const Args& a) { return F(E(c).GetActiveSetWellError(a[0].i, a[1].i)); },
                     [](Control& c, const Args& a) { E(c).SetActiveSetWellError(a[0].i, a[1].i, R(a[2])); });
        return d;
    }();
    return t;
}

const kvctl::EventTable& CCurvexAlgsCtrl::events() {
    static const kvctl::EventTable t;  // _DCurvexAlgsEvents declares no events
    return t;
}

}  // namespace curvex
