/*
 * Wraps one kvctl::Control that is made by class id and owned through a unique pointer. Create
 * builds the control, loads its dialog record, then gives its widget a parent and a geometry and
 * shows it. Destroy resets the pointer, and the destructor calls Destroy. Each setter becomes a
 * call() with a dispatch id: properties go as PropPut, and SetWellColor goes as Method. call()
 * passes every call to the observer first and only then to the control, so tests can record calls.
 */
#include "tools/slopewise/Wellmapctrl1.h"

#include "controls/framework/Module.h"

#include <QWidget>

namespace kvsw {

using kvctl::InvokeKind;
using kvctl::Variant;

CWellmapctrl1::CWellmapctrl1() = default;

CWellmapctrl1::~CWellmapctrl1() { Destroy(); }

bool CWellmapctrl1::Create(QWidget* parent, const QRect& rect, const std::string& record) {
    // Destroy runs first, so a repeated Create replaces the old control instead of keeping both;
    // on failure the wrapper is then left empty.
    Destroy();
    std::unique_ptr<kvctl::Control> c = kvctl::createControl(kClassId);
    // On any failed check `c` is dropped here and control_ stays empty, so widget() returns
    // nullptr.
    if (!c || !c->widget() || !c->loadDialogRecord(record)) return false;
    control_ = std::move(c);
    QWidget* w = control_->widget();
    w->setParent(parent);
    w->setGeometry(rect);
    w->show();
    return true;
}

void CWellmapctrl1::Destroy() { control_.reset(); }

QWidget* CWellmapctrl1::widget() const { return control_ ? control_->widget() : nullptr; }

void CWellmapctrl1::call(int id, InvokeKind kind, const kvctl::Args& args) {
    // The observer runs before the control_ check, so it still sees calls when no control exists.
    if (observer) observer(id, kind, args);
    // The results are not looked at, as the generated wrapper did not.
    if (control_) control_->invoke(id, kind, args);
}

void CWellmapctrl1::Setrows(int32_t v) { put(DISPID_rows, {Variant::fromLong(v)}); }
void CWellmapctrl1::Setcolumns(int32_t v) { put(DISPID_columns, {Variant::fromLong(v)}); }
void CWellmapctrl1::SethighlightMouseOverWell(bool v) { put(DISPID_highlightMouseOverWell, {Variant::fromBool(v)}); }
void CWellmapctrl1::SethandleSelections(bool v) { put(DISPID_handleSelections, {Variant::fromBool(v)}); }
void CWellmapctrl1::SetShowRowTemperatures(bool v) { put(DISPID_ShowRowTemperatures, {Variant::fromBool(v)}); }
void CWellmapctrl1::SetShowColumnTemperatures(bool v) { put(DISPID_ShowColumnTemperatures, {Variant::fromBool(v)}); }

void CWellmapctrl1::SetWellColor(int32_t well, uint32_t colour) {
    // The colour's bits go unchanged into the signed long; for example 0x00FFAAAA keeps the same
    // value.
    call(DISPID_SetWellColor, InvokeKind::Method, {Variant::fromLong(well), Variant::fromLong(int32_t(colour))});
}

void CWellmapctrl1::SetrowTemperature(int32_t row, double t) {
    put(DISPID_rowTemperature, {Variant::fromLong(row), Variant::fromDouble(t)});
}

void CWellmapctrl1::SetcolumnTemperature(int32_t column, double t) {
    put(DISPID_columnTemperature, {Variant::fromLong(column), Variant::fromDouble(t)});
}

}  // namespace kvsw
