/*
 * Renders a run's results through the Curvex and Wellmap controls as three PNG pictures:
 * amplification curves, melting curves and a plate map. showInControls registers both libraries
 * and creates four controls, wrapping each in a Caller. All Callers share one error string.
 * addCurves loads curves into the algorithms control and adds one graph per result well to a graph
 * control. Properties are then set, and each control prints itself into an image. Because the
 * error string is shared, the first failure skips every later call and is reported once at the
 * end.
 */
#include "tools/runrig/RigControls.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <strings.h>
#include <vector>

#include "controls/framework/Control.h"
#include "controls/framework/Handles.h"
#include "controls/framework/Module.h"

namespace kvrunrig {

namespace {

using kvctl::Args;
using kvctl::InvokeKind;
using kvctl::Variant;

constexpr int kRows = 8;
// The plate's columns, from the run's wells (6 on the Petilux's 48-well
// plate, 12 on the network detector's 96).
int columnsOf(const RigResult& result) {
    const int wells = int(result.amplification.size());
    // 96 wells give 12 columns and 48 give 6; fewer than 8 wells also give 6.
    return wells >= kRows ? wells / kRows : 6;
}

// The dispatch ids the main GUI binds, by control.
namespace algs {
// Caller checks each id against the member's name at call time, so a wrong id fails with a message
// instead of calling another member.
constexpr int AddWellSet = 1, SetActiveWellSet = 3, SetActiveSetWellRead = 4, GetActiveSetDataPointer = 7,
              AddMeltingCurveWellSet = 23, CalcMeltingCurveStuff = 26, SetActiveSetWellScaleX = 27,
              SetActiveSetWellBase = 28, SetActiveSetWellPeakBounds = 30;
}
namespace graph {
constexpr int currentThreshold = 10, showThreshold = 15, yAxisLabel = 24, xAxisLabel = 25, AddGraph = 65,
              PrintTo = 87;
}
namespace plate {
constexpr int rows = 1, columns = 2, SetWellColor = 23, SetWellTipText = 28, PrintTo = 30;
}

Variant S(const std::string& s) { return Variant::fromString(s); }
Variant L(int32_t v) { return Variant::fromLong(v); }
Variant F(double v) { return Variant::fromFloat(float(v)); }
Variant B(bool v) { return Variant::fromBool(v); }

// Calls one control by dispatch id, checking first that the id names the
// member the caller means; the first failure is kept and later calls are
// skipped.
class Caller {
public:
    Caller(kvctl::Control& c, std::string& error) : c_(c), error_(error) {}

    Variant call(int id, const char* name, InvokeKind kind, const Args& args) {
        Variant out;
        // After any failure the call is skipped and an empty Variant is returned.
        if (!error_.empty()) return out;
        const kvctl::Member* m = c_.dispatchTable().find(id);
        // The name check ignores case.
        if (!m || strcasecmp(m->name.c_str(), name) != 0) {
            error_ = "dispatch id " + std::to_string(id) + " of " + c_.classId() + " is not " + name;
            return out;
        }
        std::string why;
        const kvctl::HRESULT hr = c_.invoke(id, kind, args, &out, &why);
        if (hr != kvctl::S_OK) {
            char code[16];
            std::snprintf(code, sizeof code, "%08X", unsigned(hr));
            error_ = std::string(name) + " failed (" + code + "): " + why;
        }
        return out;
    }
    Variant method(int id, const char* name, const Args& args = {}) { return call(id, name, InvokeKind::Method, args); }
    void put(int id, const char* name, const Variant& v) { call(id, name, InvokeKind::PropPut, {v}); }

    // PrintTo into a white picture of the given size, saved as PNG.
    bool print(int id, int width, int height, const std::string& path) {
        QImage image(width, height, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);  // 96 dpi
        image.setDotsPerMeterY(3780);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            kvctl::ScopedHandle dc(&painter, kvctl::kPainterHandle);
            // The handle is passed as a 32-bit long, with the target rectangle at 0,0 filling the
            // whole picture.
            method(id, "PrintTo", {L(int32_t(dc.get())), L(0), L(0), L(width), L(height)});
        }
        // Also false when an earlier call on any Caller sharing this error had already failed.
        if (!error_.empty()) return false;
        if (!image.save(QString::fromStdString(path), "PNG")) {
            error_ = "cannot write " + path;
            return false;
        }
        return true;
    }

private:
    kvctl::Control& c_;
    std::string& error_;
};

std::unique_ptr<kvctl::Control> create(const char* progId, std::string& error) {
    kvctl::HRESULT hr = kvctl::S_OK;
    std::string why;
    auto c = kvctl::createControl(progId, &hr, &why);
    // Only the first creation failure is kept; the null control is still returned.
    if (!c && error.empty()) error = std::string("cannot create ") + progId + ": " + why;
    return c;
}

std::string wellName(int w, int columns) {
    char name[16];
    // Rows are lettered and columns counted from 1: well 13 with 12 columns becomes "B2".
    std::snprintf(name, sizeof name, "%c%d", char('A' + w / columns), w % columns + 1);
    return name;
}

// Fills a well set of the algorithms control from one curve per plate well
// and adds a graph per amplified well with the record's handle.
void addCurves(Caller& a, Caller& g, const RigResult& result, const std::vector<std::vector<float>>& curves,
               bool melting, const char* set) {
    // The set is sized for the longest curve; shorter curves leave their later reads unset.
    size_t reads = 0;
    for (const auto& c : curves) reads = std::max(reads, c.size());
    const int wells = int(curves.size());
    a.method(melting ? algs::AddMeltingCurveWellSet : algs::AddWellSet,
             melting ? "AddMeltingCurveWellSet" : "AddWellSet", {S(set), L(wells), L(int32_t(reads))});
    a.method(algs::SetActiveWellSet, "SetActiveWellSet", {S(set)});
    // Amplification x values are cycle numbers from 1 in steps of 1. Melting uses the run's start
    // temperature and step.
    const double base = melting ? result.meltStart : 1.0, step = melting ? result.meltStep : 1.0;
    for (int w = 0; w < wells; ++w) {
        for (size_t i = 0; i < curves[size_t(w)].size(); ++i)
            a.method(algs::SetActiveSetWellRead, "SetActiveSetWellRead", {L(w), L(int32_t(i)), F(curves[size_t(w)][i])});
        if (melting) {
            a.method(algs::SetActiveSetWellBase, "SetActiveSetWellBase", {L(w), F(base)});
            a.method(algs::SetActiveSetWellScaleX, "SetActiveSetWellScaleX", {L(w), F(step)});
            a.method(algs::SetActiveSetWellPeakBounds, "SetActiveSetWellPeakBounds",
                     {L(w), F(base), F(base + step * double(reads ? reads - 1 : 0))});
        }
    }
    // Runs once all wells of the melting set have their reads, base and scale.
    if (melting) a.method(algs::CalcMeltingCurveStuff, "CalcMeltingCurveStuff");
    for (const WellResult& wr : result.wells) {
        // Wells outside this set or without reads in it get no graph.
        if (wr.well < 0 || wr.well >= wells || curves[size_t(wr.well)].empty()) continue;
        // Reads the record from the set just made active, and hands it to the graph as AddGraph's
        // last argument.
        const Variant record = a.method(algs::GetActiveSetDataPointer, "GetActiveSetDataPointer", {L(wr.well)});
        g.method(graph::AddGraph, "AddGraph",
                 {S(wellName(wr.well, columnsOf(result))), L(int32_t(rowColour(wr.well / columnsOf(result)))),
                  L(int32_t(curves[size_t(wr.well)].size())), F(base), F(step), L(record.i)});
    }
}

}  // namespace

uint32_t rowColour(int row) {
    static const uint32_t colours[kRows] = {0x000000C8, 0x0000A000, 0x00C80000, 0x0000A0C8,
                                            0x00A000A0, 0x00A0A000, 0x00005AC8, 0x00606060};
    // The double modulo keeps negative rows in range: row -1 becomes ((-1 % 8) + 8) % 8 = 7.
    return colours[((row % kRows) + kRows) % kRows];
}

uint32_t ctColour(double ct, int cycles) {
    // Also true for NaN, so a well without a C(t) gets the fixed colour.
    if (!(ct >= 0)) return 0x00C0C0C0;
    // t runs from 0 at cycle 1 to 1 at the last cycle. With ct 20.5 and 40 cycles, t = 0.5, so
    // blue is 128 and red 127, giving 0x0080007F.
    const double t = cycles > 1 ? std::clamp((ct - 1.0) / double(cycles - 1), 0.0, 1.0) : 0.0;
    const uint32_t blue = uint32_t(255.0 * t + 0.5), red = 255 - blue;
    return (blue << 16) | red;
}

bool showInControls(const std::string& binDir, const RigResult& result, const std::string& prefix,
                    ControlPictures& pictures, std::string* error) {
    std::string why;
    // A registration failure stops before any control is created.
    for (const char* lib : {"/libcurvex.so", "/libwellmap.so"}) {
        if (kvctl::registerLibrary(binDir + lib, &why) != kvctl::S_OK) {
            if (error) *error = "cannot register " + binDir + lib + ": " + why;
            return false;
        }
    }
    auto algsCtl = create("CURVEX.CurvexAlgsCtrl.1", why);
    auto ampCtl = create("CURVEX.CurvexGraphCtrl.1", why);
    auto meltCtl = create("CURVEX.CurvexGraphCtrl.1", why);
    auto plateCtl = create("WELLMAP.WellmapCtrl.1", why);
    // why holds the first creation failure; later create calls leave it as it is.
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    // All four Callers share why, so a failure in one also stops calls on the others.
    Caller a(*algsCtl, why), amp(*ampCtl, why), melt(*meltCtl, why), map(*plateCtl, why);

    // Amplification: the curves with the run's threshold.
    addCurves(a, amp, result, result.amplification, false, "amplification");
    amp.put(graph::xAxisLabel, "xAxisLabel", S("Cycle"));
    amp.put(graph::yAxisLabel, "yAxisLabel", S("FAM"));
    amp.put(graph::showThreshold, "showThreshold", B(true));
    amp.put(graph::currentThreshold, "currentThreshold", F(result.threshold));
    pictures.amplification = prefix + "demo-amplification.png";
    amp.print(graph::PrintTo, 800, 500, pictures.amplification);

    // Melting: reads and their derivative over the temperature.
    addCurves(a, melt, result, result.melting, true, "melting");
    melt.put(graph::xAxisLabel, "xAxisLabel", S("Temperature (C)"));
    melt.put(graph::yAxisLabel, "yAxisLabel", S("FAM"));
    pictures.melting = prefix + "demo-melting.png";
    melt.print(graph::PrintTo, 800, 500, pictures.melting);

    // The plate, each amplified well coloured by its C(t).
    map.put(plate::rows, "rows", L(kRows));
    map.put(plate::columns, "columns", L(columnsOf(result)));
    int cycles = 0;
    // The plate's colour scale uses the longest amplification curve as the cycle count.
    for (const auto& c : result.amplification) cycles = std::max(cycles, int(c.size()));
    for (const WellResult& wr : result.wells) {
        // Every result well is coloured, whether or not it has a curve.
        map.method(plate::SetWellColor, "SetWellColor", {L(wr.well), L(int32_t(ctColour(wr.ct, cycles)))});
        char tip[48];
        std::snprintf(tip, sizeof tip, "C(t) %.2f", wr.ct);
        map.method(plate::SetWellTipText, "SetWellTipText", {L(wr.well), S(wr.ct >= 0 ? tip : "no C(t)")});
    }
    pictures.plate = prefix + "demo-plate.png";
    map.print(plate::PrintTo, 600, 420, pictures.plate);

    // Catches a failure from any Caller. The picture paths are already filled in even when this
    // returns false.
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace kvrunrig
