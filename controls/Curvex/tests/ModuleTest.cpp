// The Curvex library as a module: self-registration of both controls and
// both property pages, creation by ProgID, unregistration, and the
// algorithms control's framework parts (persistence, drawing, page).
#include "controls/Curvex/CurvexAlgsCtrl.h"
#include "controls/Curvex/CurvexGraphCtrl.h"
#include "controls/framework/Module.h"
#include "platform/Registry.h"
#include "ui/testing/Offscreen.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace {

using kvctl::InvokeKind;
using kvctl::Variant;

// Returns the default (unnamed) value of a registry key, or the marker "<missing>" when the key
// cannot be opened or has no readable default value. A missing key then fails the comparison with
// a readable message instead of matching an empty expected string.
std::string readDefault(const std::string& key) {
    kvplat::RegKey k;
    std::string v;
    if (!k.open(key) || !k.readString("", v)) return "<missing>";
    return v;
}

// Builds on the offscreen UI fixture, so the graph control can create its widget and the
// algorithms control can paint without a display.
class CurvexModuleTest : public kvui::testing::OffscreenTest {};

TEST_F(CurvexModuleTest, RegistersBothControlsAndPagesAndCreatesThemByProgId) {
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here with
    // dlerror's message rather than at the first call through a pointer.
    void* lib = dlopen(KV_CURVEX_PATH, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    auto unreg = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(lib, "DllUnregisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(unreg, nullptr);
    // Registration must succeed before anything below. Every later lookup, creation and
    // type-library query reads the entries this call writes.
    ASSERT_EQ(reg(), kvctl::S_OK);

    const std::string lid = "{94DE6663-E5ED-4ED8-A5A4-8D11E49D9F05}";
    struct Row {
        const char* progId;
        const char* clsid;
        const char* typeName;
        bool control, insertable;
        const char* misc;  // decimal
    };
    // Each row pairs a ProgID with its class ID and the expected registry shape: whether the
    // Control and Insertable subkeys exist and, for controls, the MiscStatus value as decimal
    // text.
    const Row rows[] = {
        {"CURVEX.CurvexGraphCtrl.1", "{94DE6668-E5ED-4ED8-A5A4-8D11E49D9F05}", "CurvexGraph3 Control", true, true, "655761"},
        {"CURVEX.CurvexGraphPropPage.1", "{94DE6669-E5ED-4ED8-A5A4-8D11E49D9F05}", "CurvexGraph3 Property Page", false, false, ""},
        {"CURVEX.CurvexAlgsCtrl.1", "{94DE666C-E5ED-4ED8-A5A4-8D11E49D9F05}", "CurvexAlgs3 Control", true, false, "132241"},
        {"CURVEX.CurvexAlgsPropPage.1", "{94DE666D-E5ED-4ED8-A5A4-8D11E49D9F05}", "CurvexAlgs3 Property Page", false, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.progId);
        EXPECT_EQ(kvctl::classIdOfProgId(r.progId), r.clsid);
        const std::string ck = std::string("HKCR\\CLSID\\") + r.clsid;
        EXPECT_EQ(readDefault(ck), r.typeName);
        EXPECT_EQ(kvplat::regKeyExists(ck + "\\Control"), r.control);
        EXPECT_EQ(kvplat::regKeyExists(ck + "\\Insertable"), r.insertable);
        // Only the two controls get MiscStatus, TypeLib and Version checks. The property pages are
        // checked just for their class key, type name and the absence of both subkeys.
        if (r.control) {
            EXPECT_EQ(readDefault(ck + "\\MiscStatus\\1"), r.misc);
            EXPECT_EQ(readDefault(ck + "\\TypeLib"), lid);
            EXPECT_EQ(readDefault(ck + "\\Version"), "1.0");
        }
    }
    // 0x000A0191 and 0x00020491 in decimal, worked by hand above.
    EXPECT_EQ(655761u, 0x000A0191u);
    EXPECT_EQ(132241u, 0x00020491u);
    EXPECT_TRUE(kvplat::regKeyExists("HKCR\\TypeLib\\" + lid + "\\1.0"));

    // Creation is tried once by ProgID and once, for the algorithms control, by class ID string.
    // Both resolve through the registration made above.
    auto graph = kvctl::createControl("CURVEX.CurvexGraphCtrl.1");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->classId(), "{94DE6668-E5ED-4ED8-A5A4-8D11E49D9F05}");
    ASSERT_NE(graph->widget(), nullptr);
    Variant v;
    ASSERT_EQ(graph->invoke(13, InvokeKind::PropGet, {}, &v), kvctl::S_OK);  // showXAxis: on after reset
    EXPECT_TRUE(v.i != 0);
    auto algs = kvctl::createControl("{94DE666C-E5ED-4ED8-A5A4-8D11E49D9F05}");
    ASSERT_NE(algs, nullptr);
    // The algorithms control has no widget, yet its methods still dispatch by name through invoke.
    // The result of AddWellSet is only checked to be nonzero.
    EXPECT_EQ(algs->widget(), nullptr);
    ASSERT_EQ(algs->invoke("AddWellSet", InvokeKind::Method, {Variant::fromString("A"), Variant::fromLong(2), Variant::fromLong(3)}, &v),
              kvctl::S_OK);
    EXPECT_TRUE(v.i != 0);

    const kvctl::TypeLibrary* tl = kvctl::typeLibraryOfClass("CURVEX.CurvexAlgsCtrl.1");
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->libId, lid);
    EXPECT_EQ(tl->name, "CURVEXLib");
    EXPECT_EQ(tl->helpFile, "Curvex3.hlp");
    for (const char* n : {"_DCurvexGraph", "_DCurvexGraphEvents", "CurvexGraph", "_DCurvexAlgs", "_DCurvexAlgsEvents", "CurvexAlgs"})
        EXPECT_NE(tl->find(n), nullptr) << n;
    EXPECT_EQ(tl->find("_DCurvexGraph")->guid, "{94DE6666-E5ED-4ED8-A5A4-8D11E49D9F05}");
    EXPECT_EQ(tl->find("_DCurvexAlgsEvents")->guid, "{94DE666B-E5ED-4ED8-A5A4-8D11E49D9F05}");

    // DllCanUnloadNow must report S_FALSE while either created control is alive and S_OK once both
    // are released, so the library has to count its live objects.
    auto dll = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(lib, "DllCanUnloadNow"));
    EXPECT_EQ(dll(), kvctl::S_FALSE);
    graph.reset();
    algs.reset();
    EXPECT_EQ(dll(), kvctl::S_OK);

    // Unregistration must remove every class key, ProgID mapping and the type library key, after
    // which creating by ProgID returns null.
    EXPECT_EQ(unreg(), kvctl::S_OK);
    for (const Row& r : rows) {
        EXPECT_FALSE(kvplat::regKeyExists(std::string("HKCR\\CLSID\\") + r.clsid)) << r.clsid;
        EXPECT_EQ(kvctl::classIdOfProgId(r.progId), "") << r.progId;
    }
    EXPECT_FALSE(kvplat::regKeyExists("HKCR\\TypeLib\\" + lid));
    EXPECT_EQ(kvctl::createControl("CURVEX.CurvexGraphCtrl.1"), nullptr);
}

TEST_F(CurvexModuleTest, AlgorithmsControlPersistsOnlyTheVersion) {
    curvex::CCurvexAlgsCtrl a;
    a.AddWellSet("A", 2, 3);
    std::string saved;
    // The well set added before saving leaves no trace in the 16 bytes. Loading them into a fresh
    // control therefore gives an engine with no sets.
    ASSERT_TRUE(a.saveStream(saved));
    // Version 0x00010000, extent 2540 x 2540, stock mask 0: little-endian.
    const std::string expected("\x00\x00\x01\x00"
                               "\xEC\x09\x00\x00"
                               "\xEC\x09\x00\x00"
                               "\x00\x00\x00\x00",
                               16);
    EXPECT_EQ(saved, expected);
    curvex::CCurvexAlgsCtrl b;
    ASSERT_TRUE(b.loadStream(saved));
    EXPECT_TRUE(b.engine().sets().empty());
    // Each control lists exactly one property page, and it is the class ID registered for the
    // matching page row above.
    EXPECT_EQ(curvex::CCurvexAlgsCtrl::propertyPages(), std::vector<std::string>{"{94DE666D-E5ED-4ED8-A5A4-8D11E49D9F05}"});
    EXPECT_EQ(curvex::CCurvexGraphCtrl::propertyPages(), std::vector<std::string>{"{94DE6669-E5ED-4ED8-A5A4-8D11E49D9F05}"});
}

TEST_F(CurvexModuleTest, AlgorithmsControlDrawsAnEllipseOnWhiteAndHasItsPage) {
    curvex::CCurvexAlgsCtrl a;
    QImage img(40, 20, QImage::Format_RGB32);
    // Red first, so any pixel the control leaves unpainted stays red and fails the white checks.
    img.fill(Qt::red);
    {
        QPainter p(&img);
        // A black pen of width 1 makes the outline at the top edge read as gray level 0.
        p.setPen(QPen(Qt::black, 1));
        a.printTo(&p, QRect(0, 0, 40, 20));
    }
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 255, 255));    // a corner outside the ellipse: white
    EXPECT_EQ(img.pixel(20, 10), qRgb(255, 255, 255));  // the centre: white
    EXPECT_EQ(qGray(img.pixel(20, 0)), 0);               // the top of the ellipse: the pen
    // The page is built on its own, with no control attached, and the unique_ptr owns it.
    std::unique_ptr<QWidget> page(curvex::createAlgsPropertyPage());
    EXPECT_EQ(page->windowTitle(), "General");
}

}  // namespace
