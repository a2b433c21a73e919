// Shared pieces of the gradient window's tests: the plate control
// registered in the test's registry, a window made and started, and a
// record of the calls the window makes on the plate.
#pragma once

#include "controls/framework/Module.h"
#include "tools/slopewise/NumberEdit.h"
#include "tools/slopewise/SlopewiseDlg.h"
#include "ui/testing/Offscreen.h"

#include <QComboBox>
#include <QSlider>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace kvsw::test {

// Registers the plate control's library (in the test's own registry store).
inline bool registerWellmap() {
    static void* lib = dlopen(KV_WELLMAP_PATH, RTLD_NOW);
    if (!lib) return false;
    auto reg = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    return reg && reg() == kvctl::S_OK;
}

// Every call the window makes on the plate.
struct PlateCalls {
    struct Call {
        int id;
        kvctl::Args args;
    };
    std::vector<Call> calls;

    void attach(CWellmapctrl1& plate) {
        plate.observer = [this](int id, kvctl::InvokeKind, const kvctl::Args& a) { calls.push_back({id, a}); };
    }
    void clear() { calls.clear(); }
    int count(int id) const {
        int n = 0;
        for (const auto& c : calls) n += c.id == id;
        return n;
    }
    // The last colour handed to SetWellColor for each well.
    std::map<int, uint32_t> wellColours() const {
        std::map<int, uint32_t> m;
        for (const auto& c : calls)
            if (c.id == CWellmapctrl1::DISPID_SetWellColor) m[c.args[0].i] = uint32_t(c.args[1].i);
        return m;
    }
};

// A colour value from its parts: red + 256 x green + 65536 x blue.
constexpr uint32_t rgb(int r, int g, int b) { return uint32_t(r + 256 * g + 65536 * b); }

class SlopewiseTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        ASSERT_TRUE(registerWellmap());
    }
    void TearDown() override {
        dlg.reset();
        OffscreenTest::TearDown();
    }
    CSlopewiseDlg& make(bool start48) {
        dlg = std::make_unique<CSlopewiseDlg>(start48);
        EXPECT_TRUE(dlg->Create());
        return *dlg;
    }
    // A plate property read by dispatch id.
    kvctl::Variant get(int id, kvctl::Args args = {}) {
        kvctl::Variant r;
        EXPECT_EQ(dlg->plate().control()->invoke(id, kvctl::InvokeKind::PropGet, args, &r), kvctl::S_OK) << id;
        return r;
    }
    std::string text(CNumberEdit* e) { return e->text().toStdString(); }
    void expectRange(int minTemp, int maxTemp) {
        EXPECT_EQ(dlg->minTemp(), minTemp);
        EXPECT_EQ(dlg->maxTemp(), maxTemp);
        EXPECT_EQ(text(dlg->minEdit()), std::to_string(minTemp));
        EXPECT_EQ(text(dlg->maxEdit()), std::to_string(maxTemp));
        EXPECT_EQ(dlg->minSlider()->value(), minTemp - 30);
        EXPECT_EQ(dlg->maxSlider()->value(), maxTemp - 30);
    }

    std::unique_ptr<CSlopewiseDlg> dlg;
    PlateCalls calls;
};

}  // namespace kvsw::test
