// The full test's rig: the program's context on the simulated card and
// controller board (libnidaqsim, configured through "<sim root>/nidaq/
// board.txt"), the diagnostics window loaded on it and a scripted operator
// at the message boxes who opens and closes the simulated door when asked
// and answers the front-LED questions from the board's indicator.
#pragma once

#include "tools/fieldcheck/basic/BoardChecks.h"
#include "tools/fieldcheck/basic/ResultBoard.h"
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/hw/FieldCheck.h"

#include "platform/Settings.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fieldcheck::test {

// The card of the library, watched: whether the front indicator is driven
// (counter 0 running on a new board, output 0 high on an old one).
class WatchedCard : public DaqCard {
public:
    explicit WatchedCard(std::unique_ptr<DaqCard> c) : c_(std::move(c)) {}
    bool counterRunning = false;
    double output0 = 0;
    int32_t resetDevice(int d) override { return c_->resetDevice(d); }
    int32_t deviceInfo(int d, int s, std::string& a) override { return c_->deviceInfo(d, s, a); }
    int32_t aiConfigure(int d, int ch, double u, double l, int code, int32_t p, double r) override {
        return c_->aiConfigure(d, ch, u, l, code, p, r);
    }
    int32_t aiSetPoints(int32_t p) override { return c_->aiSetPoints(p); }
    int32_t aiPoints() override { return c_->aiPoints(); }
    // A status every acquisition fails with from now on (0: none).
    int32_t failAcquisitions = 0;
    int32_t aiAcquire(std::vector<double>& data) override {
        if (failAcquisitions != 0) return failAcquisitions;
        return c_->aiAcquire(data);
    }
    int32_t aoReset() override { return c_->aoReset(); }
    int32_t aoWrite(int ch, double v) override {
        if (ch == 0) output0 = v;
        return c_->aoWrite(ch, v);
    }
    int32_t dioReset() override { return c_->dioReset(); }
    int32_t dioPortCount(int d) override { return c_->dioPortCount(d); }
    int32_t dioConfigure(int d, int p, int s) override { return c_->dioConfigure(d, p, s); }
    int32_t dioWrite(int d, int p, int32_t v) override { return c_->dioWrite(d, p, v); }
    int32_t counterSetup(int c, const std::vector<CounterSetting>& s) override { return c_->counterSetup(c, s); }
    int32_t counterStart(int c) override {
        const int32_t s = c_->counterStart(c);
        if (c == 0 && s == 0) counterRunning = true;
        return s;
    }
    int32_t counterStop(int c) override {
        const int32_t s = c_->counterStop(c);
        if (c == 0 && s == 0) counterRunning = false;
        return s;
    }

private:
    std::unique_ptr<DaqCard> c_;
};

// The technician at the message boxes. Door instructions move the door;
// the front-LED questions are answered from what the indicator shows.
// Other boxes take the answers queued on it (always with a pattern); a
// box asked again and again is cancelled in the end.
class Operator : public kvui::FakeUi {
public:
    std::function<void(bool open)> moveDoor;
    std::function<bool()> indicatorLit;
    // Anything else the technician does on seeing a box.
    std::function<void(const kvui::MessageBoxRequest&)> onShow;
    int show(const kvui::MessageBoxRequest& r) override {
        const std::string& t = r.text;
        if (onShow) onShow(r);
        if (r.caption == "Preparing for test" && moveDoor) {
            if (t.rfind("Please, OPEN", 0) == 0) moveDoor(true);
            if (t == "Please, CLOSE the door now" || t.find("CLOSE door") != std::string::npos) moveDoor(false);
        }
        if (indicatorLit && r.caption == "Front panel LED test") {
            if (t == "Is front LED on?") answerMessage(indicatorLit() ? kvui::IDYES : kvui::IDNO, t);
            if (t == "Is front LED OFF now?") answerMessage(indicatorLit() ? kvui::IDNO : kvui::IDYES, t);
        }
        if (++asked_[t] > 6) answerMessage(kvui::IDCANCEL, t);
        return FakeUi::show(r);
    }

private:
    std::map<std::string, int> asked_;
};

class SimRig : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        s.fileDialogs = op;
        kvui::installSeams(s);
        setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
        setenv("KV_TEST_OUTPUT_DIR", dir().c_str(), 1);
    }
    void TearDown() override {
        win.reset();
        fc.reset();
        unsetenv("KV_NIDAQ_LIBRARY");
        OffscreenTest::TearDown();
    }

    // Powers a board of the given configuration (a folder of its own) and
    // loads the diagnostics window on it; false without the simulated card.
    bool start(const std::string& config, int wells = 96, bool newBoard = true, double limit = 51) {
        win.reset();
        fc.reset();
        base = config;
        door = "closed";
        const std::string root = file("sim" + std::to_string(++boards));
        setenv("KV_SIM_ROOT", root.c_str(), 1);
        std::filesystem::create_directories(root + "/nidaq");
        writeConfig();
        auto watched = std::make_unique<WatchedCard>(openCard());
        card = watched.get();
        fc = std::make_unique<FieldCheck>(std::move(watched));
        std::string name;
        if (fc->card().deviceInfo(1, 1, name) == kNoCardStatus) return false;
        fc->NumWells = wells;
        fc->Is96WellSystem = wells == 96;
        fc->BoardType = newBoard ? 1 : 0;
        fc->NewBoard = newBoard;
        fc->SystemKind = 0;
        fc->MaxLedCurrent = float(limit);
        fc->SettlingDelay = 0;
        fc->PMTVref = {0.9f, 0.9f};
        for (auto& led : fc->LedCurrent) led = {25.0f, 25.0f};
        // A calibrated board: the code in proportion to the current.
        fc->hooks.CurrentToDacCode = [limit](float& c) {
            return static_cast<uint8_t>(std::clamp(std::lround(c / limit * 255.0), 0L, 255L));
        };
        fc->hooks.FindKindOfSystem = [this] { return FindKindOfSystem(*fc); };
        fc->frmDigitalOutput().Load();
        win = std::make_unique<FrmMain>(*fc);
        win->Form_Load();
        // The window's load assumes 51 mA: the board's limit and the
        // window's switch as the basic test finds them.
        fc->MaxLedCurrent = float(limit);
        win->cwMaxCurrent51->setValue(limit >= 51);
        fc->SystemInitialized = true;
        op->moveDoor = [this](bool open) {
            door = open ? "open" : "closed";
            writeConfig();
        };
        op->indicatorLit = [this] {
            const bool dead = base.find("fault dead-indicator") != std::string::npos;
            return !dead && (fc->NewBoard ? card->counterRunning : card->output0 > 1.0);
        };
        return true;
    }
    void writeConfig() {
        kvtest::writeFile(kvplat::simRoot() + "/nidaq/board.txt", base + "\ndoor " + door + "\nlog off\n");
    }
    std::string texts() const {
        std::string s;
        for (const auto& q : op->questions()) s += q.title + " | " + q.text + " -> " + q.answer + "\n";
        return s;
    }
    bool asked(const std::string& part) const {
        for (const auto& q : op->questions())
            if (q.title.find(part) != std::string::npos || q.text.find(part) != std::string::npos) return true;
        return false;
    }

    std::shared_ptr<Operator> op;
    std::unique_ptr<FieldCheck> fc;
    std::unique_ptr<FrmMain> win;
    WatchedCard* card = nullptr;
    TestBoard board;
    std::string base, door = "closed";
    int boards = 0;
};

// The simulated card is built with the tree: a test that cannot reach it
// fails.
#define START_SIM(...) ASSERT_TRUE(start(__VA_ARGS__)) << "the card does not reach the simulated card"

}  // namespace fieldcheck::test
