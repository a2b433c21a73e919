// The main window offscreen over the fake detector and flasher: the
// application folder in the test's folder, windows made on demand and their
// controls found by name.
#pragma once

#include "tools/dspflash/qt/MainForm.h"

#include "tools/dspflash/app/tests/FakeDetector.h"

#include "ui/testing/Offscreen.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace dspflash_test {

class MainFormRig : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }
    std::unique_ptr<dspflash::TMainForm> make() { return std::make_unique<dspflash::TMainForm>(det, flasher); }
    // The named child (a test failure when there is none).
    template <class T>
    static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    FakeDetector det;
    FakeFlasher flasher;
};

}  // namespace dspflash_test
