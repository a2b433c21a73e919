/*
 * Exercises the control framework against a test control loaded from a shared library, and
 * exercises painting on offscreen images. The registration tests call the library's exported entry
 * points through dlopen and inspect the registry store, comparing whole snapshots of its files.
 * Later tests create controls from that registration and drive them through invoke, event sinks,
 * handles and the property exchange. The painting tests draw through the gdi helpers onto QImages
 * and check which pixels took each colour.
 */
#include "controls/framework/Control.h"
#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"
#include "controls/framework/Module.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

#include <QImage>
#include <QPainter>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

using namespace kvctl;
namespace fs = std::filesystem;

namespace {

// The same ids the test control's module uses for its class, its property page and its type
// library.
const char* const kClsid = "{7E57C001-0000-4000-8000-00000000C0DE}";
const char* const kPageClsid = "{7E57C002-0000-4000-8000-00000000C0DE}";
const char* const kLibId = "{7E57C000-0000-4000-8000-00000000C0DE}";

using Entry = HRESULT (*)();

// dlopen of a library that is already loaded hands back the same handle with its count raised, so
// repeated calls share one copy, and nothing is closed. A failed load is recorded as a test
// failure and gives null.
Entry entry(const char* name) {
    void* h = dlopen(KV_TESTCTL_PATH, RTLD_NOW);
    EXPECT_NE(h, nullptr) << dlerror();
    return h ? reinterpret_cast<Entry>(dlsym(h, name)) : nullptr;
}

// Every file of the store with its content, for comparing two states.
std::map<std::string, std::string> storeSnapshot() {
    std::map<std::string, std::string> out;
    std::string root = kvplat::registryDir();
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        // Keys are paths relative to the store root, so snapshots compare by layout within the
        // store.
        std::string rel = e.path().string().substr(root.size());
        if (rel.find("/.lock") != std::string::npos) continue;
        // Directories count only by their presence; files compare by their whole content.
        out[rel] = e.is_regular_file() ? kvtest::readFile(e.path().string()) : std::string("<dir>");
    }
    return out;
}

bool keyThere(const std::string& sub) { return kvplat::regKeyExists("HKEY_CLASSES_ROOT\\" + sub); }

class ControlFramework : public kvtest::TempDirTest {};

}  // namespace

TEST_F(ControlFramework, RegisterTwiceGivesTheSameStoreAndUnregisterRemovesEverything) {
    // A second registration must leave every file of the store as the first one left it.
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    auto first = storeSnapshot();
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    EXPECT_EQ(storeSnapshot(), first);

    kvplat::RegKey k;
    std::string v;
    ASSERT_TRUE(k.open(std::string("HKCR\\CLSID\\") + kClsid + "\\InprocServer32"));
    ASSERT_TRUE(k.readString("", v));
    // The server value is the canonical absolute path of the library, so the expected path goes
    // through fs::canonical too.
    EXPECT_EQ(v, fs::canonical(KV_TESTCTL_PATH).string());
    ASSERT_TRUE(k.readString("ThreadingModel", v));
    EXPECT_EQ(v, "Apartment");
    ASSERT_TRUE(k.open(std::string("HKCR\\CLSID\\") + kClsid + "\\MiscStatus\\1"));
    ASSERT_TRUE(k.readString("", v));
    // This is the miscStatus of the test control's class record, stored as decimal text.
    EXPECT_EQ(v, "131473");  // 0x00020191
    ASSERT_TRUE(k.open(std::string("HKCR\\CLSID\\") + kClsid + "\\TypeLib"));
    ASSERT_TRUE(k.readString("", v));
    EXPECT_EQ(v, kLibId);
    ASSERT_TRUE(k.open(std::string("HKCR\\CLSID\\") + kClsid + "\\Version"));
    ASSERT_TRUE(k.readString("", v));
    EXPECT_EQ(v, "1.0");
    EXPECT_TRUE(keyThere(std::string("CLSID\\") + kClsid + "\\Control"));
    ASSERT_TRUE(k.open("HKCR\\KVTEST.TestCtl.1\\CLSID"));
    ASSERT_TRUE(k.readString("", v));
    EXPECT_EQ(v, kClsid);
    EXPECT_TRUE(keyThere(std::string("CLSID\\") + kPageClsid + "\\InprocServer32"));
    // The property page gets a server entry but no Control key, unlike the control class.
    EXPECT_FALSE(keyThere(std::string("CLSID\\") + kPageClsid + "\\Control"));
    EXPECT_TRUE(keyThere(std::string("TypeLib\\") + kLibId + "\\1.0\\0\\win32"));

    // Unregistering must remove the class, ProgID, type-library and dispatch-interface keys; the
    // interface id is that of _DTestCtl in the test control's type library.
    ASSERT_EQ(entry("DllUnregisterServer")(), S_OK);
    EXPECT_FALSE(keyThere(std::string("CLSID\\") + kClsid));
    EXPECT_FALSE(keyThere(std::string("CLSID\\") + kPageClsid));
    EXPECT_FALSE(keyThere("KVTEST.TestCtl.1"));
    EXPECT_FALSE(keyThere("KVTEST.TestPage.1"));
    EXPECT_FALSE(keyThere(std::string("TypeLib\\") + kLibId));
    EXPECT_FALSE(keyThere("Interface\\{7E57C003-0000-4000-8000-00000000C0DE}"));
}

TEST_F(ControlFramework, TypeLibraryFailureRegistersNoClass) {
    // A file where the store keeps the type-library key: that key cannot be made.
    kvplat::RegKey k;
    // HKCR\CLSID is made only to learn the folder of the classes root, which is its parent.
    ASSERT_TRUE(k.create("HKCR\\CLSID"));
    std::string classes = fs::path(k.folder()).parent_path().string();
    // A plain file named TypeLib keeps the store from making a directory there.
    kvtest::writeFile(classes + "/TypeLib", "in the way");
    // The expected code is SELFREG_E_TYPELIB; since no class or ProgID keys exist afterwards, a
    // type-library failure stops registration before any class is written.
    EXPECT_EQ(entry("DllRegisterServer")(), hresult(0x80040200u));
    EXPECT_FALSE(keyThere(std::string("CLSID\\") + kClsid));
    EXPECT_FALSE(keyThere("KVTEST.TestCtl.1"));
}

TEST_F(ControlFramework, ClassFailureGivesTheClassCode) {
    kvplat::RegKey k;
    // Interface, not CLSID, is created here, because creating CLSID would put a directory where
    // the blocking file must go.
    ASSERT_TRUE(k.create("HKCR\\Interface"));
    std::string classes = fs::path(k.folder()).parent_path().string();
    kvtest::writeFile(classes + "/CLSID", "in the way");
    EXPECT_EQ(entry("DllRegisterServer")(), hresult(0x80040201u));
}

TEST_F(ControlFramework, CreatesByProgIdAndClassIdFromTheRegistration) {
    HRESULT hr = S_OK;
    std::string why;
    EXPECT_EQ(createControl("KVTEST.TestCtl.1", &hr, &why), nullptr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);

    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    auto c = createControl("KVTEST.TestCtl.1", &hr, &why);
    ASSERT_NE(c, nullptr) << why;
    EXPECT_EQ(c->classId(), kClsid);
    EXPECT_EQ(c->widget(), nullptr);
    // While a control lives, the library reports that it cannot unload; after both controls are
    // released it can, because the test control counts its instances.
    EXPECT_EQ(entry("DllCanUnloadNow")(), S_FALSE);
    auto d = createControl(kClsid, &hr);
    ASSERT_NE(d, nullptr);
    Variant r;
    // Add sums its two integer arguments: 2 + 40.
    ASSERT_EQ(c->invoke("Add", InvokeKind::Method, {Variant::fromLong(2), Variant::fromLong(40)}, &r), S_OK);
    EXPECT_EQ(r.i, 42);
    c.reset();
    d.reset();
    EXPECT_EQ(entry("DllCanUnloadNow")(), S_OK);

    // The property page's class makes no control; the type library answers.
    EXPECT_EQ(createControl(kPageClsid, &hr), nullptr);
    // The page's class is registered, but the test control's factory makes nothing for it.
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
    const TypeLibrary* lib = typeLibraryOfClass("KVTEST.TestCtl.1");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->libId, kLibId);
    ASSERT_NE(lib->find("_DTestCtl"), nullptr);
    // Add is the fifth member the test control adds, after value, count, secret and item.
    EXPECT_EQ(lib->find("_DTestCtl")->dispatch->idOf("Add"), 5);

    // A relative library path in the record is refused.
    kvplat::RegKey k;
    ASSERT_TRUE(k.open(std::string("HKCR\\CLSID\\") + kClsid + "\\InprocServer32"));
    // Overwriting the recorded server path with a bare file name makes creation fail.
    ASSERT_TRUE(k.writeString("", "libkvtestctl.so"));
    EXPECT_EQ(createControl(kClsid, &hr), nullptr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(ControlFramework, RegistersALibraryByItsPathAsARegistrationToolDoes) {
    std::string why;
    // A relative path is refused before any load, and the reason given names it.
    EXPECT_EQ(registerLibrary("libkvtestctl.so", &why), E_FAIL);  // relative: refused, nothing loaded
    EXPECT_NE(why.find("absolute"), std::string::npos) << why;
    EXPECT_EQ(registerLibrary(file("none.so"), &why), E_FAIL);
    EXPECT_NE(why.find("cannot load"), std::string::npos) << why;
    EXPECT_FALSE(keyThere("KVTEST.TestCtl.1"));

    ASSERT_EQ(registerLibrary(KV_TESTCTL_PATH, &why), S_OK) << why;
    // After registration the ProgID resolves to the class id, and after unregistration to an empty
    // string.
    EXPECT_EQ(classIdOfProgId("KVTEST.TestCtl.1"), kClsid);
    EXPECT_NE(createControl("KVTEST.TestCtl.1"), nullptr);
    ASSERT_EQ(unregisterLibrary(KV_TESTCTL_PATH, &why), S_OK) << why;
    EXPECT_FALSE(keyThere(std::string("CLSID\\") + kClsid));
    EXPECT_EQ(classIdOfProgId("KVTEST.TestCtl.1"), "");
}

TEST_F(ControlFramework, InvokeAnswersDispatchErrorsPerKind) {
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    auto c = createControl("KVTEST.TestCtl.1");
    ASSERT_NE(c, nullptr);
    const auto L = [](int v) { return Variant::fromLong(v); };
    struct Case {
        const char* what;
        int id;
        InvokeKind kind;
        Args args;
        HRESULT expected;
    } cases[] = {
        {"put value", 1, InvokeKind::PropPut, {L(7)}, S_OK},
        {"get value", 1, InvokeKind::PropGet, {}, S_OK},
        {"get value with an argument", 1, InvokeKind::PropGet, {L(1)}, DISP_E_BADPARAMCOUNT},
        {"put value without one", 1, InvokeKind::PropPut, {}, DISP_E_BADPARAMCOUNT},
        {"put value as text", 1, InvokeKind::PropPut, {Variant::fromString("7")}, DISP_E_TYPEMISMATCH},
        {"put read-only", 2, InvokeKind::PropPut, {L(1)}, CTL_E_SETNOTSUPPORTED},
        {"get write-only", 3, InvokeKind::PropGet, {}, CTL_E_GETNOTSUPPORTED},
        {"put write-only", 3, InvokeKind::PropPut, {Variant::fromString("x")}, S_OK},
        {"indexed get in range", 4, InvokeKind::PropGet, {L(3)}, S_OK},
        {"indexed get out of range", 4, InvokeKind::PropGet, {L(4)}, E_INVALIDARG},
        {"indexed put out of range", 4, InvokeKind::PropPut, {L(-1), Variant::fromDouble(1)}, E_INVALIDARG},
        {"method", 5, InvokeKind::Method, {L(1), L(2)}, S_OK},
        {"method with a double", 5, InvokeKind::Method, {L(1), Variant::fromDouble(2.0)}, S_OK},
        {"method one argument short", 5, InvokeKind::Method, {L(1)}, DISP_E_BADPARAMCOUNT},
        {"method read as a property", 5, InvokeKind::PropGet, {L(1), L(2)}, DISP_E_MEMBERNOTFOUND},
        {"exception inside", 6, InvokeKind::Method, {}, DISP_E_EXCEPTION},
        {"id 0", 0, InvokeKind::Method, {}, DISP_E_MEMBERNOTFOUND},
        {"id past the end", 8, InvokeKind::Method, {}, DISP_E_MEMBERNOTFOUND},
    };
    // Ids follow the order of the test control's members: 1 value, 2 count (read-only), 3 secret
    // (write-only), 4 item (indexed 0 to 3), 5 Add, 6 Boom, 7 Ping; 0 and 8 name none. A text does
    // not convert to VT_I4, while the double 2.0 converts for Add. Boom's std::runtime_error, not
    // being a ControlError, comes back as DISP_E_EXCEPTION.
    for (const Case& k : cases) {
        Variant r;
        EXPECT_EQ(c->invoke(k.id, k.kind, k.args, &r), k.expected) << k.what;
    }
    Variant r;
    // The failing puts, the text one and the empty one, left in place the 7 from the first case.
    ASSERT_EQ(c->invoke(1, InvokeKind::PropGet, {}, &r), S_OK);
    EXPECT_EQ(r.i, 7);

    // From another thread than the control's.
    HRESULT other = S_OK;
    // The control answers only on the thread that created it; any other thread gets
    // RPC_E_WRONG_THREAD.
    std::thread t([&] { other = c->invoke(1, InvokeKind::PropGet, {}, &r); });
    t.join();
    EXPECT_EQ(other, RPC_E_WRONG_THREAD);
}

TEST_F(ControlFramework, EventsReachTheSinksConnectedByIdSynchronously) {
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    auto c = createControl("KVTEST.TestCtl.1");
    ASSERT_NE(c, nullptr);
    std::vector<std::string> got;
    // Event ids follow the test control's event table: 1 is Changed with one VT_I4 argument, 2 is
    // Pinged with none. The nonzero result is the cookie later given to disconnect.
    int changed = c->connect(1, [&](const Args& a) { got.push_back("Changed " + std::to_string(a.at(0).i)); });
    c->connect(2, [&](const Args& a) { got.push_back("Pinged " + std::to_string(a.size())); });
    // There is no event 3, so connecting to it gives 0.
    EXPECT_EQ(c->connect(3, [](const Args&) {}), 0);
    EXPECT_GT(changed, 0);

    // The setter fires Changed before returning, so the sink runs inside this put.
    c->invoke("value", InvokeKind::PropPut, {Variant::fromLong(5)});
    got.push_back("after put");  // the event came inside the put
    c->invoke("Ping", InvokeKind::Method, {});
    // After disconnecting, the put of 6 reaches no sink, so the list ends with Pinged 0.
    c->disconnect(changed);
    c->invoke("value", InvokeKind::PropPut, {Variant::fromLong(6)});
    EXPECT_EQ(got, (std::vector<std::string>{"Changed 5", "after put", "Pinged 0"}));
}

TEST_F(ControlFramework, HandlesAreRevokedWhenTheirObjectGoes) {
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
    auto c = createControl("KVTEST.TestCtl.1");
    ASSERT_NE(c, nullptr);
    // A live control has a nonzero handle, found only under the kind Control.
    uint32_t h = c->handle();
    EXPECT_NE(h, 0u);
    EXPECT_EQ(findHandle(h, "Control"), c.get());
    EXPECT_EQ(findHandle(h, kPainterHandle), nullptr);  // another kind
    c.reset();
    EXPECT_EQ(findHandle(h, "Control"), nullptr);
    // Handle 0 and a handle never issued both give null.
    EXPECT_EQ(findHandle(0, nullptr), nullptr);
    EXPECT_EQ(findHandle(0x7FFFFFF0u, nullptr), nullptr);
    int x = 0;
    uint32_t a, b;
    {
        ScopedHandle s(&x, "int");
        a = s.get();
        EXPECT_EQ(findHandleAs<int>(a, "int"), &x);
        // A second handle for the same object is a distinct number; both are revoked when their
        // ScopedHandle leaves scope.
        ScopedHandle t(&x, "int");
        b = t.get();
        EXPECT_NE(a, b);
    }
    EXPECT_EQ(findHandle(a, "int"), nullptr);
    EXPECT_EQ(findHandle(b, "int"), nullptr);
}

namespace {
// A control defined here, for the exchange.
class Saved : public Control {
public:
    const DispatchTable& dispatchTable() const override {
        // Empty tables are used, because the exchange needs no dispatch members or events.
        static DispatchTable t;
        return t;
    }
    const EventTable& eventTable() const override {
        static EventTable t;
        return t;
    }
    std::string classId() const override { return "{0}"; }
    int32_t n = 0;
    bool flag = false;
    uint32_t colour = 0;

protected:
    // The base class's properties go first, so they lead the stream; n, flag and colour follow in
    // this order, which fixes the stream layout.
    void doPropExchange(PropExchange& px) override {
        Control::doPropExchange(px);
        px.exLong("n", n, -2);
        px.exBool("flag", flag, true);
        px.exColor("colour", colour, 0x00FFAAAA);
    }
};
}  // namespace

TEST_F(ControlFramework, PropertyStreamIsLittleEndianAndBagTakesDefaults) {
    Saved s;
    s.resetState();
    EXPECT_EQ(s.n, -2);
    EXPECT_TRUE(s.flag);
    s.setExtent(14288, 10954);
    s.n = 0x01020304;
    s.flag = false;
    std::string out;
    s.saveStream(out);
    // In the saved bytes, the extent 14288 by 10954 appears as d0 37 00 00 and ca 2a 00 00. n
    // 0x01020304 appears as 04 03 02 01, flag false as the single byte 00, and colour, still
    // 0x00FFAAAA from resetState, as aa aa ff 00.
    EXPECT_EQ(kvtest::hexDump(out), kvtest::hexDump(kvtest::hexBytes(
                                        "00 00 01 00  d0 37 00 00  ca 2a 00 00  00 00 00 00"
                                        "04 03 02 01  00  aa aa ff 00")));
    // A stream that ends early: the rest takes the defaults.
    Saved t;
    // This stream ends after n's four bytes, 05 00 00 00, so the reads of flag and colour come up
    // short and keep their defaults, true and 0x00FFAAAA.
    t.loadStream(kvtest::hexBytes("00 00 01 00  10 00 00 00  20 00 00 00  00 00 00 00  05 00 00 00"));
    // Width 16 is the 10 00 00 00 in the second word, where the saved stream held 14288.
    EXPECT_EQ(t.extentWidth(), 16);
    EXPECT_EQ(t.n, 5);
    EXPECT_TRUE(t.flag);
    EXPECT_EQ(t.colour, 0x00FFAAAAu);

    PropertyBag bag;
    bag["n"] = Variant::fromLong(9);
    Saved u;
    // The bag has only n, so flag takes its default.
    u.loadBag(bag);
    EXPECT_EQ(u.n, 9);
    EXPECT_TRUE(u.flag);
    u.saveBag(bag);
    // Saving puts the colour in as VT_I4 and the flag as VT_BOOL, whose true is -1.
    EXPECT_EQ(bag.at("colour").i, 0x00FFAAAA);
    EXPECT_EQ(bag.at("flag").i, -1);
}

class GdiPainting : public kvui::testing::OffscreenTest {};

TEST_F(GdiPainting, ShapesKeepTheirRightAndBottomEdgesOut) {
    // Rectangles are given with exclusive right and bottom edges: 2,2 to 12,12 draws pixels 2 to
    // 11, ten wide.
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        gdi::begin(p);
        p.setPen(gdi::pen(gdi::PS_SOLID, 0, gdi::rgb(0, 0, 0)));
        p.setBrush(gdi::brush(gdi::rgb(255, 0, 0)));
        gdi::rectangle(p, 2, 2, 12, 12);  // outline 2..11
        p.setPen(Qt::NoPen);
        gdi::rectangle(p, 20, 2, 30, 12);  // fill 20..28 without a pen
        p.setPen(gdi::pen(gdi::PS_SOLID, 0, gdi::rgb(0, 0, 255)));
        gdi::line(p, 2, 20, 12, 20);  // 2..11
        p.setBrush(gdi::brush(gdi::rgb(0, 255, 0)));
        // The quarter from 3 o'clock anticlockwise to 12 o'clock (top right).
        gdi::pie(p, 20, 20, 40, 40, 40, 30, 30, 20);
    }
    kvui::testing::savePng(img);
    EXPECT_EQ(kvui::testing::findColour(img, Qt::black, 0, QRect(0, 0, 18, 18)), QRect(2, 2, 10, 10));
    // findColour answers the bounding rectangle of the colour within the search area: 10 by 10 for
    // the outline, 9 by 9 for the bare fill, and 10 by 1 for the line.
    EXPECT_EQ(kvui::testing::findColour(img, Qt::red, 0, QRect(18, 0, 22, 18)), QRect(20, 2, 9, 9));
    EXPECT_EQ(kvui::testing::findColour(img, Qt::blue, 0, QRect(0, 18, 18, 4)), QRect(2, 20, 10, 1));
    // The pie's box is 20,20 to 40,40 with centre 30,30, and the radials end at 40,30 and 30,20,
    // so the green lies right of x 30 and above y 30.
    QRect green = kvui::testing::findColour(img, Qt::green);
    EXPECT_GE(green.left(), 30);
    EXPECT_LE(green.bottom(), 30);
    EXPECT_GT(green.width(), 4);
}

// A line leaves out its end point whichever way it is drawn, with the flat
// cosmetic pen of the graphs and with a wide or a square-capped one alike.
TEST_F(GdiPainting, LinesLeaveOutTheirEndPointInEveryDirection) {
    // Each direction runs four pixels from its start with the end point left out, and each is
    // drawn with a flat cap and with a square cap.
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        std::vector<QPoint> pixels;  // every pixel drawn, worked out by hand
    } cases[] = {
        {"right", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"left", 6, 3, 2, 3, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {"down", 3, 2, 3, 6, {{3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"up", 3, 6, 3, 2, {{3, 6}, {3, 5}, {3, 4}, {3, 3}}},
        {"down right", 2, 2, 6, 6, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"up left", 6, 6, 2, 2, {{6, 6}, {5, 5}, {4, 4}, {3, 3}}},
        {"up right", 2, 6, 6, 2, {{2, 6}, {3, 5}, {4, 4}, {5, 3}}},
        {"down left", 6, 2, 2, 6, {{6, 2}, {5, 3}, {4, 4}, {3, 5}}},
    };
    for (const Case& c : cases) {
        for (Qt::PenCapStyle cap : {Qt::FlatCap, Qt::SquareCap}) {
            SCOPED_TRACE(std::string(c.name) + (cap == Qt::FlatCap ? " flat" : " square"));
            QImage img(10, 10, QImage::Format_RGB32);
            img.fill(Qt::white);
            {
                QPainter p(&img);
                gdi::begin(p);
                QPen pen = gdi::pen(gdi::PS_SOLID, 0, gdi::rgb(0, 0, 0));
                pen.setCapStyle(cap);
                p.setPen(pen);
                gdi::line(p, c.x1, c.y1, c.x2, c.y2);
            }
            // (y, x) pairs, row by row.
            std::vector<std::pair<int, int>> drawn, want;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (kvui::testing::colourMatches(img.pixel(x, y), Qt::black)) drawn.push_back({y, x});
            // drawn is collected row by row, so the expected pixels are sorted into the same
            // order.
            for (const QPoint& q : c.pixels) want.push_back({q.y(), q.x()});
            std::sort(want.begin(), want.end());
            EXPECT_EQ(drawn, want);
        }
    }
}

// A dotted line drawn left starts its pattern at its start point, as one
// drawn right does: one pixel on, two off.
TEST_F(GdiPainting, ADottedLineStartsItsPatternAtItsStartPoint) {
    QImage img(40, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        gdi::begin(p);
        p.setPen(gdi::pen(gdi::PS_DOT, 0, gdi::rgb(0, 0, 0)));
        gdi::line(p, 2, 2, 30, 2);  // on at 2, 5, ..., 29
        gdi::line(p, 30, 6, 2, 6);  // on at 30, 27, ..., 3
    }
    // Row strings show # for black: the right-drawn line is on at 2 and every third pixel to 29,
    // and the left-drawn one at 30 back to 3, because its end point 2 is left out.
    auto row = [&](int y) {
        std::string out;
        for (int x = 0; x < 34; ++x) out += kvui::testing::colourMatches(img.pixel(x, y), Qt::black) ? '#' : '.';
        return out;
    };
    EXPECT_EQ(row(2), "..#..#..#..#..#..#..#..#..#..#....");
    EXPECT_EQ(row(6), "...#..#..#..#..#..#..#..#..#..#...");
}

TEST_F(GdiPainting, FacesMapToFixedPitchAndSans) {
    // LinePrinter must come back fixed pitch and Arial proportional, and weight 900 maps to
    // QFont::Black.
    QFont lp = gdi::font("LinePrinter", 14, 400);
    EXPECT_TRUE(QFontInfo(lp).fixedPitch());
    QFont arial = gdi::font("Arial", 14, 900);
    EXPECT_FALSE(QFontInfo(arial).fixedPitch());
    EXPECT_EQ(arial.weight(), QFont::Black);
}

TEST_F(GdiPainting, DashStylesBreakTheLineAndTheNullPenDrawsNothing) {
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        gdi::begin(p);
        // Each style draws from x 0 to 100 on its own row, eight pixels below the last.
        int y = 5;
        for (int style : {gdi::PS_SOLID, gdi::PS_DASH, gdi::PS_DOT, gdi::PS_DASHDOT, gdi::PS_DASHDOTDOT, gdi::PS_NULL}) {
            p.setPen(gdi::pen(style, 0, 0));
            gdi::line(p, 0, y, 100, y);
            y += 8;
        }
    }
    kvui::testing::savePng(img);
    auto count = [&](int row) { return kvui::testing::countColour(img, Qt::black, 0, QRect(0, 5 + 8 * row, 120, 1)); };
    EXPECT_EQ(count(0), 100);  // solid, end point left out
    for (int row = 1; row <= 4; ++row) {
        // Each broken style covers between 20 and 90 of the row's pixels.
        EXPECT_GT(count(row), 20) << row;
        EXPECT_LT(count(row), 90) << row;
    }
    EXPECT_LT(count(2), count(1));  // dots cover less than dashes
    EXPECT_EQ(count(5), 0);
}
