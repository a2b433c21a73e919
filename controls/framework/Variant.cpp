#include "controls/framework/Variant.h"

#include <cmath>

namespace kvctl {

Variant Variant::fromLong(int32_t v) { Variant x; x.vt = VT_I4; x.i = v; return x; }
Variant Variant::fromBool(bool v) { Variant x; x.vt = VT_BOOL; x.i = v ? -1 : 0; return x; }
Variant Variant::fromFloat(float v) { Variant x; x.vt = VT_R4; x.d = v; return x; }
Variant Variant::fromDouble(double v) { Variant x; x.vt = VT_R8; x.d = v; return x; }
Variant Variant::fromString(std::string v) { Variant x; x.vt = VT_BSTR; x.s = std::move(v); return x; }
Variant Variant::byRef(Variant v) {
    Variant x;
    x.vt = uint16_t(v.vt | VT_BYREF);
    // Wrapping a VT_VARIANT or a reference tags the result VT_BYREF | VT_VARIANT rather than
    // doubling the reference flag.
    if (v.vt == VT_VARIANT || (v.vt & VT_BYREF)) x.vt = VT_BYREF | VT_VARIANT;
    x.ref = std::make_shared<Variant>(std::move(v));
    return x;
}

bool Variant::toLong(int32_t& out) const {
    const Variant& v = value();
    if (&v != this && (v.vt & VT_BYREF)) return v.toLong(out);
    switch (v.vt) {
    case VT_I4:
    case VT_BOOL: out = v.i; return true;
    case VT_R4:
    case VT_R8: {
        if (!std::isfinite(v.d) || v.d >= 2147483648.0 || v.d < -2147483648.0) return false;
        // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
        out = int32_t(std::nearbyint(v.d));  // rounding as the conversion of a dispatch does
        return true;
    }
    default: return false;
    }
}

bool Variant::toDouble(double& out) const {
    const Variant& v = value();
    if (&v != this && (v.vt & VT_BYREF)) return v.toDouble(out);
    switch (v.vt) {
    case VT_I4:
    case VT_BOOL: out = v.i; return true;
    case VT_R4:
    case VT_R8: out = v.d; return true;
    default: return false;
    }
}

bool Variant::toBool(bool& out) const {
    double d = 0;
    if (!toDouble(d)) return false;
    // A VT_BOOL true is stored as -1, which still gives true here.
    out = d != 0.0;
    return true;
}

bool Variant::toString(std::string& out) const {
    const Variant& v = value();
    if (&v != this && (v.vt & VT_BYREF)) return v.toString(out);
    if (v.vt != VT_BSTR) return false;
    out = v.s;
    return true;
}

void throwError(HRESULT code, const std::string& text) { throw ControlError{code, text}; }

}  // namespace kvctl
