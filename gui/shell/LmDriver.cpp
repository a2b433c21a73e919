/*
 * Reads a driver file into DriveStep records and plays them on a DrivenFrame. load checks that the
 * path is a regular file no larger than kLmDriveMaxBytes and then reads it bounded. parse splits
 * each line into words, skips blank and '#' lines, and checks each step's word count and
 * arguments; any bad line is logged and leaves the step list empty. play runs the steps in order
 * through step, which maps each kind to DrivenFrame calls and turns a false into a logged failure.
 * A frame that closes between or during steps ends playback with code 1.
 */
#include "gui/shell/LmDriver.h"

#include "gui/run/RunPanelLogic.h"

#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The words of a line: blanks separate, double quotes keep blanks.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    // Fails on an unclosed quote or a closing quote followed straight by a non-blank: `"a b"`
    // gives the word a b, `"a b"x` fails. A quoted `""` yields an empty word, which is why callers
    // check words for emptiness.
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

// At most nine digits, so atoi stays within int (999999999 fits). Signs are not digits and are
// rejected, and a zero id ("0", "000") is refused by the final check.
bool parseId(const std::string& word, int& id) {
    if (word.empty() || word.size() > 9) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    id = std::atoi(word.c_str());
    return id > 0;
}

bool parseCondition(const std::string& word, DriveCondition& c) {
    // compare(0, n, prefix) is non-zero when the word is shorter than the prefix, so short words
    // simply do not match.
    auto after = [&](const char* prefix, std::string& rest) {
        const size_t n = std::strlen(prefix);
        if (word.compare(0, n, prefix) != 0) return false;
        rest = word.substr(n);
        return true;
    };
    std::string rest;
    if (word == "ended") {
        c.kind = DriveConditionKind::Ended;
        return true;
    }
    if (after("slot=", rest)) {
        c.kind = DriveConditionKind::Slot;
        c.value = rest;
        // The kind and value are set before the word is checked; on false the whole line is
        // rejected anyway.
        return rest == "idle" || rest == "watching" || rest == "showing";
    }
    if (after("view=", rest)) {
        c.kind = DriveConditionKind::View;
        c.value = rest;
        return LmDriver::isViewName(rest);
    }
    if (after("enabled=", rest)) {
        int id = 0;
        c.kind = DriveConditionKind::Enabled;
        c.value = rest;
        // The id stays as text in value and is parsed here only to validate it; step converts it
        // again with atoi when it waits.
        return parseId(rest, id);
    }
    if (after("panel=", rest)) {
        c.kind = DriveConditionKind::Panel;
        c.value = rest;
        return !rest.empty();
    }
    if (after("text=", rest)) {
        // "<id>:<text>"; the text may be empty (a label cleared).
        const size_t colon = rest.find(':');
        c.kind = DriveConditionKind::Text;
        if (colon == std::string::npos || !parseId(rest.substr(0, colon), c.number)) return false;
        c.value = rest.substr(colon + 1);
        return true;
    }
    if (after("reads=", rest)) {
        c.kind = DriveConditionKind::Reads;
        c.value = rest;
        return parseId(rest, c.number);
    }
    if (after("file=", rest)) {
        c.kind = DriveConditionKind::File;
        c.value = rest;
        return !rest.empty();
    }
    return false;
}

// Rejects trailing characters ("5s" leaves end on 's'), out-of-range values flagged through errno,
// NaN and infinity, zero or negative times, and anything above 86400 seconds (one day).
bool parseSeconds(const std::string& word, double& seconds) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(word.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 86400;
}

}  // namespace

bool LmDriver::isViewName(const std::string& name) {
    for (const char* v : {"master", "status", "protocol", "plate", "quant", "melt", "analysis"})
        if (name == v) return true;
    return false;
}

// log_ is declared before progress_, so it is already initialised when an empty progress makes
// progress_ a copy of it.
LmDriver::LmDriver(std::function<void(const std::string&)> log, std::function<void(const std::string&)> out,
                   std::function<void(const std::string&)> progress)
    : log_(std::move(log)), out_(std::move(out)), progress_(progress ? std::move(progress) : log_) {}

bool LmDriver::load(const std::string& path) {
    struct stat st {};
    // A missing path and a directory both report "no such file".
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log_("LM driver: " + path + ": no such file");
        return false;
    }
    // The size is checked before any read; readFileBounded still caps what is taken in at the same
    // limit.
    if (static_cast<unsigned long long>(st.st_size) > kLmDriveMaxBytes) {
        log_("LM driver: " + path + ": larger than 64 KB");
        return false;
    }
    std::string text, why;
    if (!kvplat::readFileBounded(path, text, kLmDriveMaxBytes, &why)) {
        log_("LM driver: " + path + ": " + why);
        return false;
    }
    return parse(text);
}

// number counts every line, blank and comment lines included, so a step's line matches the file; a
// final '\n' adds no empty line because the loop stops once start reaches the end. A trailing '\r'
// is dropped so CRLF files parse alike.
bool LmDriver::parse(const std::string& text) {
    steps_.clear();
    size_t start = 0;
    int number = 0;
    bool ok = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w;
        const bool split = splitWords(line, w);
        // A line whose words do not split is not skipped; it falls through to the "not a step"
        // log.
        if (split && (w.empty() || w[0][0] == '#')) continue;
        DriveStep s;
        s.line = number;
        s.text = line;
        bool good = split;
        if (good) {
            const std::string& k = w[0];
            if (k == "command") {
                s.kind = DriveStep::Command;
                good = w.size() == 2 && parseId(w[1], s.id);
            } else if (k == "type") {
                s.kind = DriveStep::Type;
                good = w.size() == 3 && parseId(w[1], s.id);
                if (good) s.path = w[2];
            } else if (k == "open") {
                s.kind = DriveStep::Open;
                good = w.size() == 2 && !w[1].empty();
                if (good) s.path = w[1];
            } else if (k == "wait") {
                s.kind = DriveStep::Wait;
                good = w.size() == 3 && parseCondition(w[1], s.condition) && parseSeconds(w[2], s.seconds);
            } else if (k == "tab") {
                s.kind = DriveStep::Tab;
                good = w.size() == 2 && !w[1].empty();
                if (good) s.path = w[1];
            } else if (k == "select" || k == "encircle") {
                s.kind = k == "select" ? DriveStep::Select : DriveStep::Encircle;
                good = w.size() == 2 && parseId(w[1], s.id);
            } else if (k == "grab" || k == "report") {
                s.kind = k == "grab" ? DriveStep::Grab : DriveStep::Report;
                // Only report may take a fourth word: "report quant a.pdf p.html" has four, while
                // "grab plate x.png y" is held to three and fails.
                const size_t words = s.kind == DriveStep::Report && w.size() == 4 ? 4 : 3;
                good = w.size() == words && isViewName(w[1]) && !w[2].empty() && (words == 3 || !w[3].empty());
                if (good && s.kind == DriveStep::Report)
                    good = w[1] == "quant" || w[1] == "melt" || w[1] == "analysis";
                // The comma operator sets both view and path.
                if (good) s.view = w[1], s.path = w[2];
                if (good && words == 4) s.page = w[3];
            } else if (k == "text") {
                s.kind = DriveStep::Text;
                good = w.size() == 2 && parseId(w[1], s.id);
            } else if (k == "panel") {
                s.kind = DriveStep::Panel;
                good = w.size() == 1;
            } else if (k == "results") {
                s.kind = DriveStep::Results;
                good = w.size() == 1;
            } else if (k == "close") {
                s.kind = DriveStep::Close;
                good = w.size() == 1;
            } else {
                good = false;
            }
        }
        // Parsing goes on past a bad line so every bad line is logged; the steps are cleared
        // afterwards.
        if (!good) {
            log_("LM driver: line " + std::to_string(number) + ": " + line + ": not a step");
            ok = false;
            continue;
        }
        steps_.push_back(s);
    }
    if (!ok) steps_.clear();
    return ok;
}

bool LmDriver::fail(const DriveStep& step, const std::string& why) {
    log_("LM driver: line " + std::to_string(step.line) + ": " + step.text + ": " + why);
    return false;
}

void LmDriver::interrupted(const DriveStep& step) {
    interrupted_ = true;
    log_("LM driver: line " + std::to_string(step.line) + ": " + step.text + ": interrupted: the frame has closed");
}

bool LmDriver::step(DrivenFrame& frame, const DriveStep& s) {
    std::string why;
    switch (s.kind) {
    case DriveStep::Command:
        switch (frame.runCommand(s.id)) {
        case DriveCommandResult::Ran: return true;
        case DriveCommandResult::Disabled: return fail(s, "the command is disabled");
        case DriveCommandResult::Unknown: return fail(s, "unknown command");
        }
        // Reached only for a result outside the three enumerators; nothing is logged then.
        return false;
    case DriveStep::Type:
        return frame.type(s.id, s.path, why) || fail(s, why.empty() ? "not typed" : why);
    case DriveStep::Open:
        return frame.openDocument(s.path, why) || fail(s, why.empty() ? "not opened" : why);
    case DriveStep::Wait: {
        // Seconds become milliseconds for the clock seam: 1.5 gives 1500.
        const int64_t ms = static_cast<int64_t>(std::llround(s.seconds * 1000.0));
        // The events served while it waits may close the frame (a signal's
        // close among them): then nothing the step waits for will come.
        bool closed = false;
        // A closed frame counts as holding so the wait ends at once; the closed flag then tells an
        // interruption from a real hold.
        auto holds = [&] {
            if (frame.closed()) {
                closed = true;
                return true;
            }
            // enabled= goes to frame.enabled with the id parsed again from the text; every other
            // kind goes to frame.holds.
            return s.condition.kind == DriveConditionKind::Enabled ? frame.enabled(std::atoi(s.condition.value.c_str()))
                                                                   : frame.holds(s.condition);
        };
        // The frame's events are pumped between checks, so the condition can change while the step
        // waits.
        const bool held = kvui::seams().clock->waitUntil(holds, ms,
                                                          [&] { frame.pump(); }, 20);
        if (closed) {
            interrupted(s);
            return false;
        }
        return held || fail(s, "timed out");
    }
    case DriveStep::Tab:
        return frame.showTab(s.path, why) || fail(s, why.empty() ? "no such tab shown" : why);
    case DriveStep::Select:
        return frame.selectAllWells(s.id, why) || fail(s, why.empty() ? "not selected" : why);
    case DriveStep::Encircle:
        return frame.encircle(s.id, why) || fail(s, why.empty() ? "not drawn" : why);
    case DriveStep::Grab:
        // grab and report pass the frame's reason on as it is, with no default text.
        return frame.grab(s.view, s.path, why) || fail(s, why);
    case DriveStep::Report:
        return frame.report(s.view, s.path, s.page, why) || fail(s, why);
    case DriveStep::Text: {
        std::string text;
        if (!frame.controlText(s.id, text, why)) return fail(s, why.empty() ? "no such control shown" : why);
        // One line, whatever the control holds.
        for (char& c : text)
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        // Tabs and line breaks become blanks so the output stays one tab-separated line: id 7
        // holding "a\tb" prints "text\t7\ta b".
        out_("text\t" + std::to_string(s.id) + "\t" + text);
        return true;
    }
    case DriveStep::Panel: {
        std::string line = "panel\t" + frame.panelStatus();
        // The buttons are listed in a fixed order, so the line's columns are always status, Run,
        // Stop, Pause, Skip.
        const std::pair<int, const char*> buttons[] = {{kBtnRun, "Run"}, {kBtnStop, "Stop"}, {kBtnPause, "Pause"}, {kBtnSkip, "Skip"}};
        for (const auto& [id, name] : buttons)
            line += std::string("\t") + name + (frame.enabled(id) ? " enabled" : " disabled");
        out_(line);
        return true;
    }
    case DriveStep::Results: {
        std::vector<std::string> lines;
        if (!frame.results(lines, why)) return fail(s, why);
        for (const std::string& l : lines) out_(l);
        return true;
    }
    case DriveStep::Close:
        // The step counts as passed at once; play stops after it.
        frame.closeFrame();
        return true;
    }
    return false;
}

int LmDriver::play(DrivenFrame& frame) {
    // Reset for each play so an earlier interruption does not stop the failure path from closing
    // the frame.
    interrupted_ = false;
    for (const DriveStep& s : steps_) {
        // A step before it served events that closed the frame.
        if (frame.closed()) {
            // The step not yet begun is the one logged as interrupted.
            interrupted(s);
            return 1;
        }
        progress_("LM driver: playing line " + std::to_string(s.line) + ": " + s.text);
        if (!step(frame, s)) {
            // The frame closing ends LM already.
            if (!interrupted_) frame.closeFrame();
            return 1;
        }
        // Steps after a close are never played.
        if (s.kind == DriveStep::Close) return 0;
    }
    return 0;
}

std::string lmDriveFile() {
    // Unset gives an empty string, which the caller treats as no driver.
    const char* v = std::getenv("KV_LM_DRIVE");
    return v ? std::string(v) : std::string();
}
