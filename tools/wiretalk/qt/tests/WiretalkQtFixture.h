// Window tests of the terminal: the offscreen application, fake question
// seams with the system's clock (scripts wait for real), the program folder
// in the test's folder, and a terminal window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "sim/serialpeer/PtyPeer.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "tools/wiretalk/qt/TerminalWindow.h"
#include "ui/testing/Offscreen.h"

namespace wiretalk_qt_test {

class WindowTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvui::installHeadlessSeams();
        kvui::SeamSet s = fake.set();
        s.clock = kvui::seams().clock;
        kvui::installSeams(s);
    }
    void TearDown() override {
        window.reset();
        unsetenv("KV_APP_DIR");
        wiretalk::LoggingEnabled = false;
        wiretalk::DumpFormat = false;
        OffscreenTest::TearDown();
    }
    std::string app() const { return dir() + "/"; }
    wiretalk::qt::TerminalWindow& make(const std::string& commandLine = std::string()) {
        window = std::make_unique<wiretalk::qt::TerminalWindow>(commandLine);
        window->onEnd = [this] { ended = true; };
        return *window;
    }
    // A peer on COM1 and linkcore in the program folder; the form connected
    // through "KV, SERIALM_9600_8N1, 1".
    void connect(kvsim::PtyPeer& peer) {
        std::filesystem::create_symlink(KV_LINKCORE_PATH, app() + "liblinkcore.so");
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(peer.mapTo(1));
        peer.start();
        window->form().CommSettingsMemo.Lines = {"KV, SERIALM_9600_8N1, 1"};
        window->form().ConnectedClick();
        ASSERT_TRUE(window->form().IsConnected);
        window->refresh();
    }
    static void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QCoreApplication::sendEvent(w, &press);
    }

    std::unique_ptr<wiretalk::qt::TerminalWindow> window;
    bool ended = false;
};

}  // namespace wiretalk_qt_test
