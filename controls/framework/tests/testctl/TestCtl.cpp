// A small control without a window, for the framework's tests: a property,
// a read-only and a write-only property, an indexed property, methods that
// succeed, refuse and fail, and two events.
#include "controls/framework/Control.h"
#include "controls/framework/Module.h"

#include <stdexcept>

namespace {

const char* const kClsid = "{7E57C001-0000-4000-8000-00000000C0DE}";
const char* const kPageClsid = "{7E57C002-0000-4000-8000-00000000C0DE}";
// Counts live TestCtl objects: the constructor raises it and the destructor lowers it. The tests
// see the count through DllCanUnloadNow.
kvctl::ObjectCount g_objects;

class TestCtl : public kvctl::Control {
public:
    TestCtl() { g_objects.add(); }
    ~TestCtl() override { g_objects.remove(); }
    static const kvctl::DispatchTable& table();
    static const kvctl::EventTable& events();
    const kvctl::DispatchTable& dispatchTable() const override { return table(); }
    const kvctl::EventTable& eventTable() const override { return events(); }
    std::string classId() const override { return kClsid; }

    int32_t value = 0;
    int32_t items[4] = {};
    std::string secret;

    // Fires Changed, event 1, with the new value before returning, so connected sinks run inside
    // the put.
    void setValue(int32_t v) {
        value = v;
        fire(1, {kvctl::Variant::fromLong(v)});
    }
    void fireNow() { fire(2); }
};

using kvctl::Args;
using kvctl::Variant;
// The callbacks below assume the control passed in is a TestCtl.
TestCtl& self(kvctl::Control& c) { return static_cast<TestCtl&>(c); }

const kvctl::DispatchTable& TestCtl::table() {
    // Built once on first use. Members are added in the order the tests rely on for ids 1 to 7:
    // value, count, secret, item, Add, Boom, Ping.
    static const kvctl::DispatchTable t = [] {
        kvctl::DispatchTable d;
        // The setter reads a[0].i, relying on the argument arriving as VT_I4.
        d.addProperty("value", kvctl::VT_I4, [](kvctl::Control& c, const Args&) { return Variant::fromLong(self(c).value); },
                      [](kvctl::Control& c, const Args& a) { self(c).setValue(a[0].i); });
        // A null setter makes count read-only and a null getter makes secret write-only; the tests
        // expect CTL_E_SETNOTSUPPORTED and CTL_E_GETNOTSUPPORTED for them.
        d.addProperty("count", kvctl::VT_I4, [](kvctl::Control&, const Args&) { return Variant::fromLong(4); }, nullptr);
        d.addProperty("secret", kvctl::VT_BSTR, nullptr, [](kvctl::Control& c, const Args& a) { self(c).secret = a[0].s; });
        d.addIndexed(
            "item", {kvctl::VT_I4}, kvctl::VT_R8,
            [](kvctl::Control& c, const Args& a) {
                // Indexes 0 to 3 match items; any other index raises E_INVALIDARG, which invoke
                // answers.
                if (a[0].i < 0 || a[0].i >= 4) kvctl::throwError(kvctl::E_INVALIDARG, "index");
                return Variant::fromDouble(self(c).items[a[0].i]);
            },
            [](kvctl::Control& c, const Args& a) {
                if (a[0].i < 0 || a[0].i >= 4) kvctl::throwError(kvctl::E_INVALIDARG, "index");
                // The double is truncated toward zero: 2.9 stores 2.
                self(c).items[a[0].i] = int32_t(a[1].d);
            });
        d.addMethod("Add", {kvctl::VT_I4, kvctl::VT_I4},
                    [](kvctl::Control&, const Args& a) { return Variant::fromLong(a[0].i + a[1].i); });
        // This throws a std::runtime_error rather than a ControlError, and the tests expect
        // DISP_E_EXCEPTION.
        d.addMethod("Boom", {}, [](kvctl::Control&, const Args&) -> Variant { throw std::runtime_error("boom"); });
        d.addMethod("Ping", {}, [](kvctl::Control& c, const Args&) {
            self(c).fireNow();
            return Variant();
        });
        return d;
    }();
    return t;
}

const kvctl::EventTable& TestCtl::events() {
    static const kvctl::EventTable t = [] {
        kvctl::EventTable e;
        // Changed takes event id 1 and Pinged id 2, in the order they are added.
        e.add("Changed", {kvctl::VT_I4});
        e.add("Pinged");
        return e;
    }();
    return t;
}

const kvctl::TypeLibrary& typeLibrary() {
    static const kvctl::TypeLibrary lib = [] {
        kvctl::TypeLibrary l;
        l.libId = "{7E57C000-0000-4000-8000-00000000C0DE}";
        l.name = "TESTCTLLib";
        l.helpString = "Test control module";
        // The dispatch interface carries the method table and the event interface carries the
        // event table; the coclass ties both to kClsid by their type names.
        l.types.push_back({kvctl::TypeInfo::DispInterface, "_DTestCtl", "{7E57C003-0000-4000-8000-00000000C0DE}",
                           "Dispatch interface", true, &TestCtl::table(), nullptr, "", ""});
        l.types.push_back({kvctl::TypeInfo::DispInterface, "_DTestCtlEvents", "{7E57C004-0000-4000-8000-00000000C0DE}",
                           "Event interface", false, nullptr, &TestCtl::events(), "", ""});
        l.types.push_back({kvctl::TypeInfo::CoClass, "TestCtl", kClsid, "Test control", false, nullptr, nullptr,
                           "_DTestCtl", "_DTestCtlEvents"});
        return l;
    }();
    return lib;
}

std::vector<kvctl::ClassRecord> classes() {
    kvctl::ClassRecord c;
    c.clsid = kClsid;
    c.progId = "KVTEST.TestCtl.1";
    c.typeName = "Test Control";
    c.miscStatus = 0x00020191;
    // The property page record registers a server but no Control key, and the factory below makes
    // nothing for it.
    return {c, kvctl::propertyPageRecord(kPageClsid, "KVTEST.TestPage.1", "Test Property Page")};
}

}  // namespace

KV_CONTROL_LIBRARY_EXPORTS(typeLibrary, classes, g_objects)

extern "C" {
__attribute__((visibility("default"))) kvctl::Control* KvCreateControl(const char* clsid) {
    // Only the control's class id makes a TestCtl; any other id, the page's included, gives null.
    return std::string(clsid) == kClsid ? new TestCtl : nullptr;
}
}
