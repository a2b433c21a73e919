// A small installation for the status monitor's process tests: one family
// folder with its "opts", the scripted server stand-in installed as
// "benchrun" and its script, one unit with a dye folder; and a host that
// records what the monitor asks of the windows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/run/StatusMonitor.h"
#include "gui/run/runtests/RecordingStarter.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

namespace kvruntest {

// One message posted to a window; the defaulted == lets a test compare a recorded list with an
// expected list.
struct Posted {
    int message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// A panel that records each call it gets, with every method taking m so that a test can read the
// vectors while another thread adds to them.
class RecordingPanel : public StatusPanel {
public:
    void UpdateStatus(const HXCStat& record) override {
        std::lock_guard<std::mutex> l(m);
        records.push_back(record);
    }
    void SetInstrumentAvailable(bool available) override {
        std::lock_guard<std::mutex> l(m);
        availability.push_back(available);
    }
    void QueueMessage(const std::string& text, bool append) override {
        std::lock_guard<std::mutex> l(m);
        // With append the text is added to what is queued, otherwise it replaces it: queuing "a"
        // then appending "b" gives "ab".
        queued = append ? queued + text : text;
    }
    void ShowQueuedMessage() override {
        std::lock_guard<std::mutex> l(m);
        // An empty queue shows nothing; the queue is cleared either way, so a second call shows
        // nothing.
        if (!queued.empty()) shown.push_back(queued);
        queued.clear();
    }
    std::mutex m;
    std::vector<HXCStat> records;
    std::vector<bool> availability;
    std::string queued;
    std::vector<std::string> shown;
};

// A host whose paths come from the rip, family, unit and app fields that SetUp fills, and which
// records, under m, each post and each notify-box call it gets.
class RecordingHost : public StatusHost {
public:
    bool windowsReady() override { return ready; }
    StatusPanel* panel() override { return &thePanel; }
    std::string ripPath() override { return rip; }
    std::string serverName() override { return "benchrun"; }
    std::string unitOptionFile() override { return family + "/opts"; }
    std::string unitName() override { return unit; }
    std::string appFolder() override { return app; }
    bool loadUnitOptions(OptionMap& options) override {
        // True only when loadFile returns 0; it reads the same "opts" file that unitOptionFile
        // names.
        return options.loadFile((family + "/opts").c_str(), true) == 0;
    }
    std::string unitFolder() override { return family + "/" + unit; }
    bool postToMasterView(int message, uintptr_t w, intptr_t l) override {
        std::lock_guard<std::mutex> g(m);
        // Every post is recorded and reported as delivered.
        master.push_back({message, w, l});
        return true;
    }
    bool postToMainFrame(int message, uintptr_t w, intptr_t l) override {
        std::lock_guard<std::mutex> g(m);
        mainFrame.push_back({message, w, l});
        return true;
    }
    void showNotifyBox(const std::string& caption, const std::string& text) override {
        std::lock_guard<std::mutex> g(m);
        notifyCaption = caption;
        // The box's first text goes into notifyTexts too, so that list holds it followed by each
        // later setNotifyText.
        notifyTexts.push_back(text);
        notifyShown = true;
    }
    void setNotifyText(const std::string& text) override {
        std::lock_guard<std::mutex> g(m);
        notifyTexts.push_back(text);
    }
    void closeNotifyBox() override {
        std::lock_guard<std::mutex> g(m);
        notifyShown = false;
        ++notifyCloses;
    }
    void importInstrumentSettings(const std::string& unitFolder) override {
        std::lock_guard<std::mutex> g(m);
        imports.push_back(unitFolder);
    }
    void clearFirstStart() override {
        std::lock_guard<std::mutex> g(m);
        ++firstStartCleared;
    }

    // Atomic because windowsReady reads it without taking m; it is true unless a test clears it.
    std::atomic<bool> ready{true};
    RecordingPanel thePanel;
    // Empty until SetUp sets them, except unit, which defaults to "K0001".
    std::string rip, family, unit = "K0001", app;
    std::mutex m;
    std::vector<Posted> master, mainFrame;
    std::string notifyCaption;
    std::vector<std::string> notifyTexts;
    bool notifyShown = false;
    int notifyCloses = 0;
    std::vector<std::string> imports;
    int firstStartCleared = 0;
};

// The installation, the seams (fake boxes, the system's clock and real
// program starts) and the host.
class MonitorTest : public kvtest::TempDirTest {
protected:
    // Makes the folders parent first, since mkdir does not create parents; their results go
    // unchecked. The seams then keep the fake boxes but use the system clock and starter_, so real
    // starts are counted and their pids are kept.
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        host_.app = dir();
        host_.family = file("instrument/vireo4");
        host_.rip = file("RIP");
        ::mkdir(file("instrument").c_str(), 0700);
        ::mkdir(host_.family.c_str(), 0700);
        ::mkdir((host_.family + "/" + host_.unit).c_str(), 0700);
        ::mkdir((host_.family + "/" + host_.unit + "/dyes").c_str(), 0700);
        std::string error;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, host_.family, &error)) << error;
        kvui::SeamSet set = fake_.set();
        set.clock = kvui::systemClock();
        set.programs = starter_;
        use_ = std::make_unique<kvui::ScopedSeams>(set);
    }
    void TearDown() override {
        // No stand-in outlives its test.
        RIP rip(host_.rip);
        // Ends the server whose pid the RIP records, if it is alive, and then every program
        // starter_ started, including one that never wrote a pid.
        const int32_t pid = rip.getServerPid();
        if (pid > 0 && rip.isServerAlive()) kvplat::killProcess(pid, SIGKILL);
        starter_->endAll();
        // The seams are restored before the base class tears down its folder.
        use_.reset();
        kvtest::TempDirTest::TearDown();
    }
    void options(const std::string& lines) { kvtest::writeFile(host_.family + "/opts", lines); }
    void script(const std::string& lines) { ASSERT_TRUE(kvsim::writeBenchFakeScript(host_.family, lines)); }
    // The end of a case: every stand-in started gone, then its directory.
    void endCase() {
        // Fails the case when some started program has not ended within endAll's wait.
        EXPECT_TRUE(starter_->endAll()) << "a stand-in did not end";
        RIP rip(host_.rip);
        if (rip.exists()) {
            // The RIP is destroyed only when it exists, and the call must return 0.
            EXPECT_EQ(rip.destroy(), 0);
        }
    }
    // The message texts shown so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // Only questions of the Message kind are kept, in the order they were asked.
        for (const auto& q : fake_.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    template <class F>
    static bool eventually(F done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    kvui::FakeSeams fake_;
    // Shared, so that the seam set and the fixture hold the same starter and endAll can reach
    // every pid it recorded.
    std::shared_ptr<RecordingStarter> starter_ = std::make_shared<RecordingStarter>();
    std::unique_ptr<kvui::ScopedSeams> use_;
    RecordingHost host_;
};

}  // namespace kvruntest
