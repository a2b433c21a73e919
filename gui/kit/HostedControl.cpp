/*
 * Wraps a control that is made by name through the kvctl framework. Create makes the control,
 * parents its widget and shows it. call passes every dispatch call to the observer and then
 * through checkMember before invoking it, and the as* helpers turn results into plain values,
 * falling back to 0, false or an empty string. checkMember keeps each answer twice: in a map keyed
 * by id and name, and in a small array by id compared by pointer. Destroy clears both caches
 * together with the control, so no answer outlives the control it was checked against.
 */
#include "gui/kit/HostedControl.h"

#include "controls/framework/Module.h"
#include "communication/utilities/Logger.h"

#include <QWidget>

#include <strings.h>

using kvctl::Variant;

// Only the ProgID is stored; nothing is made until Create.
HostedControl::HostedControl(std::string progId) : progId_(std::move(progId)) {}

HostedControl::~HostedControl() { Destroy(); }

bool HostedControl::Create(QWidget* parent, const QRect& rect) {
    // A second Create replaces the control and starts again with empty member caches.
    Destroy();
    kvctl::HRESULT hr = kvctl::S_OK;
    std::string why;
    // Only the null result decides failure; `hr` is not looked at here.
    std::unique_ptr<kvctl::Control> c = kvctl::createControl(progId_, &hr, &why);
    if (!c) {
        LogDiagF("CreateControl: %s could not be created: %s", progId_.c_str(), why.c_str());
        return false;
    }
    // The control is kept even when it has no widget; widget() then returns null.
    control_ = std::move(c);
    if (QWidget* w = control_->widget()) {
        if (parent) w->setParent(parent);
        if (!rect.isEmpty()) w->setGeometry(rect);
        // Without a parent the widget is left unshown.
        if (parent) w->show();
    }
    return true;
}

void HostedControl::Destroy() {
    control_.reset();
    checked_.clear();
    fast_.fill(FastCheck{});
}

QWidget* HostedControl::widget() const { return control_ ? control_->widget() : nullptr; }

int HostedControl::connect(int eventId, kvctl::Control::Sink sink) {
    return control_ ? control_->connect(eventId, std::move(sink)) : 0;
}

void HostedControl::disconnect(int cookie) {
    if (control_) control_->disconnect(cookie);
}

void HostedControl::PrintTo(QPainter* painter, const QRect& bounds) {
    if (control_ && painter) control_->printTo(painter, bounds);
}

bool HostedControl::checkMember(int id, const char* name) {
    // With no control every check fails, so call never reaches invoke.
    if (!control_) return false;
    // The wrappers name each member by one literal: a call with the name
    // last checked for its id needs no look-up.
    if (id >= 0 && size_t(id) < kFastIds) {
        const FastCheck& fast = fast_[size_t(id)];
        // Names are compared by pointer: the same literal takes this path, while an equal text at
        // another address falls through to the map.
        if (fast.name == name) return fast.good;
    }
    const auto key = std::make_pair(id, std::string(name));
    auto it = checked_.find(key);
    if (it != checked_.end()) return it->second;
    const kvctl::Member* m = control_->dispatchTable().find(id);
    // The comparison ignores case, so a table entry "Refresh" matches "REFRESH".
    const bool good = m && strcasecmp(m->name.c_str(), name) == 0;
    if (!good)
        LogDiagF("%s: dispatch id %d is not %s", progId_.c_str(), id, name);
    // Failures are cached too, so the log line appears once per id and name.
    checked_[key] = good;
    if (id >= 0 && size_t(id) < kFastIds) fast_[size_t(id)] = {name, good};
    return good;
}

bool HostedControl::checkMembers(std::initializer_list<MemberName> members) {
    bool all = true;
    // checkMember comes before && so every member is checked and logged even after one fails.
    for (const MemberName& m : members) all = checkMember(m.id, m.name) && all;
    return all;
}

Variant HostedControl::call(int id, const char* name, kvctl::InvokeKind kind, const kvctl::Args& args) {
    Variant out;
    // The observer also sees calls that the member check then skips.
    if (observer) observer(id, kind, args);
    if (!checkMember(id, name)) return out;
    // The results are the caller's to look at, as the generated wrappers
    // left them; a failure gives an empty value.
    control_->invoke(id, kind, args, &out);
    return out;
}

int32_t HostedControl::asLong(const Variant& v) {
    int32_t out = 0;
    return v.toLong(out) ? out : 0;
}

float HostedControl::asFloat(const Variant& v) {
    double out = 0;
    return v.toDouble(out) ? float(out) : 0.0f;
}

bool HostedControl::asBool(const Variant& v) {
    bool out = false;
    // True only when the conversion succeeds and the value is true.
    return v.toBool(out) && out;
}

std::string HostedControl::asString(const Variant& v) {
    std::string out;
    return v.toString(out) ? out : std::string();
}

