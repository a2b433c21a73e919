// In-process fakes of every seam, for unit tests: queues of answers, records
// of the questions, a clock that only moves when told (or when the code under
// test sleeps or waits on it), a screen of a chosen size, and program starts
// that are recorded and not run.
//
//   kvui::FakeSeams fake;
//   kvui::ScopedSeams use(fake.set());
//   fake.ui->answerMessage(kvui::IDNO);
//   ... code under test asks ...
//   EXPECT_EQ(fake.ui->questions()[0].text, "...");
//
// Unanswered questions get the default answers of ScriptedSeams.h; the fakes
// write no log.
#pragma once

#include "ui/ScriptedSeams.h"

#include <atomic>

namespace kvui {

class FakeUi : public ScriptedUi {
public:
    FakeUi();
    // Answers, taken in order by kind; `pattern` (a glob over the title or
    // the text) limits an answer to matching questions.
    void answerMessage(int answer, const std::string& pattern = std::string());
    void answerInput(bool ok, const std::string& text = std::string(), const std::string& pattern = std::string());
    void keepInput(const std::string& pattern = std::string());  // OK with the text shown
    // A file answer answers open, save and folder dialogs alike.
    void answerFile(const std::string& path, int filterIndex = 0, const std::string& pattern = std::string());
    void cancelFile(const std::string& pattern = std::string());
    // The next matching program start ends at once with `exitCode`, or fails.
    void answerStart(int exitCode, const std::string& pattern = std::string());
    void failStart(const std::string& pattern = std::string());
    // The next matching modal dialog of the program (see execDialog) is not
    // shown: `work`, when given, acts on it (the QDialog*, as void*) and
    // `result` is what its exec gives.
    void answerDialog(int result, std::function<void(void*)> work = {}, const std::string& pattern = std::string());
    // The next matching print dialog prints into `pdfPath`, or is cancelled.
    void answerPrint(const std::string& pdfPath, const std::string& pattern = std::string());
    void cancelPrint(const std::string& pattern = std::string());
};

class FakeClock : public Clock {
public:
    explicit FakeClock(int64_t monotonicStart = 1000, int64_t wallStart = 1700000000000LL);
    int64_t monotonicMs() override { return mono_.load(); }
    int64_t wallMs() override { return wall_.load(); }
    // Local time is UTC here, so tests read the same on every machine.
    LocalTime localTime() override;
    // Advances the clock instead of sleeping.
    void sleepMs(int64_t ms) override;
    void advance(int64_t ms);
    void setWallMs(int64_t ms) { wall_ = ms; }
    int64_t sleptMs() const { return slept_.load(); }

private:
    std::atomic<int64_t> mono_;
    std::atomic<int64_t> wall_;
    std::atomic<int64_t> slept_{0};
};

class FakeScreen : public Screen {
public:
    ScreenInfo info;  // 1024 x 768, work area without a 40-pixel bar at the bottom, 96 dpi
    FakeScreen();
    ScreenInfo primary() override { return info; }
};

struct FakeSeams {
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    SeamSet set() const;
};

}  // namespace kvui
