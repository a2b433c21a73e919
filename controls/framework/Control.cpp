/*
 * Implements the base control: calls by dispatch id, event sinks, and persistence through one
 * property exchange. invoke() checks the calling thread, finds the member, coerces the arguments
 * to the member's declared types and calls its get or put, turning any exception into a result
 * code. connect() hands out increasing cookies, and fire() walks a copy of the sinks so that
 * handlers may connect or disconnect while it runs. Saving, loading, bag, reset and dialog-record
 * calls each build a PropExchange in one mode and run the virtual doPropExchange through it.
 */
#include "controls/framework/Control.h"

#include "controls/framework/Handles.h"

#include <exception>

namespace kvctl {

// The creating thread is recorded here, so every later invoke() must come from that thread.
Control::Control() : thread_(std::this_thread::get_id()), handle_(addHandle(this, "Control")) {}

Control::~Control() { revokeHandle(handle_); }

// Checks in this order: thread, then member, then kind, then arguments; a result is written only
// on success.
HRESULT Control::invoke(int id, InvokeKind kind, const Args& args, Variant* result, std::string* error) {
    auto fail = [&](HRESULT code, const std::string& text) {
        if (error) *error = text;
        return code;
    };
    if (!onOwnThread()) return fail(RPC_E_WRONG_THREAD, "called from another thread than the control's");
    const Member* m = dispatchTable().find(id);
    if (!m) return fail(DISP_E_MEMBERNOTFOUND, "no member " + std::to_string(id));
    try {
        Args converted;
        Variant out;
        if (m->kind == MemberKind::Method) {
            if (kind != InvokeKind::Method) return fail(DISP_E_MEMBERNOTFOUND, m->name + " is a method");
            HRESULT hr = coerceArguments(m->params, args, converted);
            if (hr != S_OK) return fail(hr, m->name + ": arguments");
            // A method's body is held in the member's get callable.
            out = m->get(*this, converted);
        } else if (kind == InvokeKind::PropPut) {
            if (!m->put) return fail(CTL_E_SETNOTSUPPORTED, m->name + " cannot be set");
            // A put takes the index parameters followed by the value, so selectable(4, false) is
            // coerced as {VT_I4, VT_BOOL}.
            std::vector<uint16_t> types = m->params;
            types.push_back(m->type);
            HRESULT hr = coerceArguments(types, args, converted);
            if (hr != S_OK) return fail(hr, m->name + ": arguments");
            m->put(*this, converted);
        } else {
            // A get, or a method call of a property (the dispatch treats it as a get).
            if (!m->get) return fail(CTL_E_GETNOTSUPPORTED, m->name + " cannot be read");
            HRESULT hr = coerceArguments(m->params, args, converted);
            if (hr != S_OK) return fail(hr, m->name + ": arguments");
            out = m->get(*this, converted);
        }
        if (result) *result = std::move(out);
        return S_OK;
    } catch (const ControlError& e) {
        return fail(e.code, e.text);
    } catch (const std::exception& e) {
        return fail(DISP_E_EXCEPTION, e.what());
    } catch (...) {
        return fail(DISP_E_EXCEPTION, "unknown failure");
    }
}

HRESULT Control::invoke(const std::string& name, InvokeKind kind, const Args& args, Variant* result,
                        std::string* error) {
    // idOf answers 0 for an unknown name, since ids start at 1.
    int id = dispatchTable().idOf(name);
    if (id == 0) {
        if (error) *error = "no member " + name;
        return DISP_E_MEMBERNOTFOUND;
    }
    return invoke(id, kind, args, result, error);
}

int Control::connect(int eventId, Sink sink) {
    // Returns 0 for an unknown event or an empty sink; cookies start at 1 and are never reused.
    if (!eventTable().find(eventId) || !sink) return 0;
    int cookie = nextCookie_++;
    sinks_.push_back(Connection{cookie, eventId, std::move(sink)});
    return cookie;
}

// An unknown cookie is ignored.
void Control::disconnect(int cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
        if (it->cookie == cookie) {
            sinks_.erase(it);
            return;
        }
}

void Control::fire(int eventId, const Args& args) {
    // A sink may connect or disconnect others while it runs: fire to a copy.
    std::vector<Connection> now = sinks_;
    for (const Connection& c : now) {
        if (c.eventId != eventId) continue;
        // A sink disconnected by an earlier sink in this pass is skipped, and one connected during
        // the pass is not called until the next fire.
        bool still = false;
        for (const Connection& x : sinks_) still = still || x.cookie == c.cookie;
        if (still) c.sink(args);
    }
}

void Control::doPropExchange(PropExchange& px) {
    // 0x00010000 is version 1.0, written little-endian as 00 00 01 00.
    px.exVersion(0x00010000);
    exchangeBase(px);
}

void Control::exchangeBase(PropExchange& px) {
    // Copies serve as both the saved values and the targets of a load, with the current extent as
    // the default.
    int32_t w = extentW_, h = extentH_;
    px.exLong("_ExtentX", w, extentW_);
    px.exLong("_ExtentY", h, extentH_);
    uint32_t mask = 0;
    // The mask is always saved as 0, and a loaded value is discarded.
    px.exU32("_StockProps", mask, 0);
    // A reset leaves the extent alone; only a real load applies it, through the virtual setExtent.
    if (px.loading() && px.mode() != PropExchange::Reset) setExtent(w, h);
}

void Control::setExtent(int32_t width, int32_t height) {
    extentW_ = width;
    extentH_ = height;
}

bool Control::saveStream(std::string& out) {
    PropExchange px(PropExchange::SaveStream);
    doPropExchange(px);
    out = px.stream;
    return true;
}

bool Control::loadStream(const std::string& data) {
    PropExchange px(PropExchange::LoadStream);
    px.stream = data;
    doPropExchange(px);
    return true;
}

bool Control::loadDialogRecord(const std::string& record) {
    // A record shorter than four bytes or with any non-zero prefix byte is refused without
    // loading.
    if (record.size() < 4 || record.compare(0, 4, std::string(4, '\0')) != 0) return false;
    return loadStream(record.substr(4));
}

void Control::saveBag(PropertyBag& bag) {
    PropExchange px(PropExchange::SaveBag);
    doPropExchange(px);
    bag = px.bag;
}

void Control::loadBag(const PropertyBag& bag) {
    PropExchange px(PropExchange::LoadBag);
    px.bag = bag;
    doPropExchange(px);
}

// The reset mode gives every exchanged property its default.
void Control::resetState() {
    PropExchange px(PropExchange::Reset);
    doPropExchange(px);
}

// The base control draws nothing.
void Control::printTo(QPainter*, const QRect&) {}

}  // namespace kvctl
