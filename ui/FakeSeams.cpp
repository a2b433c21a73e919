/*
 * Builds the in-process fakes for unit tests. Each FakeUi answer method fills one Entry with a
 * kind, an optional glob pattern and answer fields, then queues it with addEntry; ScriptedUi::take
 * later hands the entries out in queue order. FakeClock keeps atomic counters that move only
 * through advance, sleepMs or setWallMs. FakeSeams::set puts one shared FakeUi behind all seven
 * question seams and adds the clock and screen.
 */
#include "ui/FakeSeams.h"

#include <ctime>

namespace kvui {

namespace {

// With realStarts false the ScriptedUi gets no real starter, so an unanswered start, or one
// answered "run", is counted as ended with exit code 0 and no program is launched.
ScriptedUi::Options fakeOptions() {
    ScriptedUi::Options o;
    o.realStarts = false;
    return o;
}

// An empty pattern gives hasPattern false, and take then matches the entry against any question of
// its kind.
ScriptedUi::Entry entry(QuestionKind kind, const std::string& pattern) {
    ScriptedUi::Entry e;
    e.kind = kind;
    e.hasPattern = !pattern.empty();
    e.pattern = pattern;
    return e;
}

}  // namespace

FakeUi::FakeUi() : ScriptedUi(fakeOptions()) {}

void FakeUi::answerMessage(int answer, const std::string& pattern) {
    Entry e = entry(QuestionKind::Message, pattern);
    e.message = answer;
    addEntry(e);
}

void FakeUi::answerInput(bool ok, const std::string& text, const std::string& pattern) {
    Entry e = entry(QuestionKind::Input, pattern);
    e.ok = ok;
    e.text = text;
    // Setting hasText only when ok means a cancel carries no text, and ask replaces the shown text
    // only when both flags are set.
    e.hasText = ok;
    addEntry(e);
}

// ok without hasText: ask returns OK with the request's own text unchanged.
void FakeUi::keepInput(const std::string& pattern) {
    Entry e = entry(QuestionKind::Input, pattern);
    e.ok = true;
    addEntry(e);
}

void FakeUi::answerFile(const std::string& path, int filterIndex, const std::string& pattern) {
    Entry e = entry(QuestionKind::Open, pattern);
    // anyFile lets take hand this Open entry to Save questions as well.
    e.anyFile = true;
    e.ok = true;
    e.text = path;
    // A filterIndex of 0 keeps the dialog's own index, because ask only takes values above zero.
    e.filterIndex = filterIndex;
    addEntry(e);
}

void FakeUi::cancelFile(const std::string& pattern) {
    Entry e = entry(QuestionKind::Open, pattern);
    e.anyFile = true;
    // ok stays false, so the matched file dialog returns a cancelled answer.
    addEntry(e);
}

void FakeUi::answerStart(int exitCode, const std::string& pattern) {
    Entry e = entry(QuestionKind::Start, pattern);
    // Exit makes start record the program as already ended with exitCode, so wait returns it at
    // once.
    e.start = Entry::Exit;
    e.exitCode = exitCode;
    addEntry(e);
}

void FakeUi::failStart(const std::string& pattern) {
    Entry e = entry(QuestionKind::Start, pattern);
    e.start = Entry::Fail;
    addEntry(e);
}

void FakeUi::answerDialog(int result, std::function<void(void*)> work, const std::string& pattern) {
    Entry e = entry(QuestionKind::Dialog, pattern);
    // work is called only for a non-default entry, with the request's dialog pointer, before
    // result is returned.
    e.dialogResult = result;
    e.work = std::move(work);
    addEntry(e);
}

void FakeUi::answerPrint(const std::string& pdfPath, const std::string& pattern) {
    Entry e = entry(QuestionKind::Print, pattern);
    e.ok = true;
    e.text = pdfPath;
    addEntry(e);
}

void FakeUi::cancelPrint(const std::string& pattern) { addEntry(entry(QuestionKind::Print, pattern)); }

FakeClock::FakeClock(int64_t monotonicStart, int64_t wallStart) : mono_(monotonicStart), wall_(wallStart) {}

LocalTime FakeClock::localTime() { return toLocalTime(wallMs(), true); }

// Non-positive sleeps change nothing; otherwise both clocks move, e.g. sleepMs(250) from monotonic
// 1000 gives 1250 and sleptMs 250.
void FakeClock::sleepMs(int64_t ms) {
    if (ms <= 0) return;
    slept_ += ms;
    advance(ms);
}

void FakeClock::advance(int64_t ms) {
    mono_ += ms;
    wall_ += ms;
}

FakeScreen::FakeScreen() {
    info.geometry = {0, 0, 1024, 768};
    // 728 leaves the bottom 40 of the 768 pixels outside the work area.
    info.workArea = {0, 0, 1024, 728};
    info.dpiX = info.dpiY = 96;
}

// All question seams share one FakeUi, so questions() and starts() and the clipboard text cover
// every kind of question.
SeamSet FakeSeams::set() const {
    SeamSet s;
    s.messageBoxes = ui;
    s.inputBoxes = ui;
    s.fileDialogs = ui;
    s.clipboard = ui;
    s.programs = ui;
    s.modalDialogs = ui;
    s.printDialogs = ui;
    s.clock = clock;
    s.screen = screen;
    return s;
}

}  // namespace kvui
