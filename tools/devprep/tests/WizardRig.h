// The rig of devprep's window tests: drives made in the test's folder, the
// install folder on C:, fake seams, and a wizard whose timers run by the
// fake clock.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/devprep/qt/Wizard.h"
#include "ui/testing/Offscreen.h"

namespace kvdp::test {

class WizardRig : public kvui::testing::OffscreenTest {
protected:
    void TearDown() override {
        wizard.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OffscreenTest::TearDown();
    }

    std::string drive(char letter) { return file(std::string(".drives/") + char(letter - 'A' + 'a')); }
    std::string folder(char letter = 'C') { return drive(letter) + "/Program Files/Lumetra Monitor 3"; }
    void put(const std::string& path, const std::string& bytes = "") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        kvtest::writeFile(path, bytes);
    }
    void install(char letter = 'C') { put(folder(letter) + "/LM.exe"); }
    void marker(const std::string& name) { put(folder() + "/Utils/" + name + ".txt"); }

    // A wizard started as the program starts it.
    void startWizard() {
        newWizard();
        wizard->start();
    }
    // A wizard without the start, its install folder on C:.
    void newWizard() {
        wizard = std::make_unique<Wizard>([this](int code) { ended = code; });
        wizard->setInstallFolder("C:\\Program Files\\Lumetra Monitor 3");
    }
    std::string current() const { return pageName(wizard->current()); }
    QPushButton* button(const char* name) const {
        return wizard->page() ? wizard->page()->button(name) : nullptr;
    }
    QString text(const char* name) const {
        QLabel* l = wizard->page() ? wizard->page()->label(name) : nullptr;
        return l ? l->text() : QString("<none>");
    }
    // Runs the clock forward and serves events until `done`.
    bool advance(int ms, const std::function<bool()>& done) {
        fake.clock->advance(ms);
        return kvui::testing::waitFor(done, 30000);
    }
    // Serves events for a while (for what must not happen).
    void serve(int ms = 100) {
        kvui::testing::waitFor([] { return false; }, ms);
    }
    // The pages on screen.
    static int visiblePages() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<WizardPage*>(w) && w->isVisible()) ++n;
        return n;
    }

    std::unique_ptr<Wizard> wizard;
    int ended = -1;
};

}  // namespace kvdp::test
