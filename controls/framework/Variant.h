// Values crossing a control's dispatch boundary: a small VARIANT with the
// type numbers of OLE Automation, and the result codes callers receive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvctl {

using HRESULT = int32_t;
constexpr HRESULT hresult(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = hresult(0x80004005u);
constexpr HRESULT E_INVALIDARG = hresult(0x80070057u);
constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFFu);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = hresult(0x80020005u);
constexpr HRESULT DISP_E_EXCEPTION = hresult(0x80020009u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult(0x8002000Eu);
constexpr HRESULT CTL_E_SETNOTSUPPORTED = hresult(0x800A017Fu);  // 383
constexpr HRESULT CTL_E_GETNOTSUPPORTED = hresult(0x800A018Au);  // 394
constexpr HRESULT RPC_E_WRONG_THREAD = hresult(0x8001010Eu);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154u);
constexpr HRESULT SELFREG_E_TYPELIB = hresult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = hresult(0x80040201u);

// Type numbers as OLE Automation numbers them.
enum : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_COLOR = 0x1003,  // an OLE_COLOR: carried as VT_I4, named apart in tables
    VT_BYREF = 0x4000,
};

struct Variant {
    uint16_t vt = VT_EMPTY;
    int32_t i = 0;   // VT_I4, VT_BOOL (0 or -1)
    double d = 0.0;  // VT_R4, VT_R8
    std::string s;   // VT_BSTR
    std::shared_ptr<Variant> ref;  // with VT_BYREF: the value referred to

    static Variant fromLong(int32_t v);
    static Variant fromBool(bool v);
    static Variant fromFloat(float v);
    static Variant fromDouble(double v);
    static Variant fromString(std::string v);
    // A reference to a value (VT_BYREF | the value's type).
    static Variant byRef(Variant v);

    // The value itself (a reference is followed).
    const Variant& value() const { return (vt & VT_BYREF) && ref ? *ref : *this; }
    // Coercions as a dispatch does them; false for a type that does not
    // convert (a text to a number, a number to a text, empty).
    bool toLong(int32_t& out) const;
    bool toDouble(double& out) const;
    bool toBool(bool& out) const;
    bool toString(std::string& out) const;
};

// Raised by members for a result other than success; the dispatch catches
// it and answers the code.
struct ControlError {
    HRESULT code;
    std::string text;
};
[[noreturn]] void throwError(HRESULT code, const std::string& text = std::string());

}  // namespace kvctl
