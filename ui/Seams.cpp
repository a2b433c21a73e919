/*
 * Holds the message-box word tables, file-filter parsing, time and screen helpers, and the
 * process-wide seam set that every convenience call at the end goes through. Each such call uses
 * seams(), which locks, fills the set with the headless seams on first use, copies it, and adds
 * the program starter read back from the platform layer. installSeams overlays only the members it
 * is given, so the setters can replace one seam at a time. ScopedSeams copies the set before
 * installing and reinstalls that copy when it is destroyed.
 */
#include "ui/Seams.h"

#include "platform/Settings.h"
#include "ui/ScriptedSeams.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>

namespace kvui {

// ---------------------------------------------------------------- message boxes

std::vector<int> messageBoxAnswers(unsigned type) {
    // Any set not listed (MB_OK or an unknown value) offers only IDOK. Each list is in button
    // order, which defaultMessageBoxAnswer indexes.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int defaultMessageBoxAnswer(unsigned type) {
    std::vector<int> answers = messageBoxAnswers(type);
    // With the Windows values (MB_DEFBUTTON2 is 0x100), MB_YESNO|MB_DEFBUTTON2 gives index 1 and
    // so IDNO.
    size_t index = (type & MB_DEFMASK) >> 8;
    // A default button past the set, such as MB_DEFBUTTON3 on MB_OKCANCEL, falls back to the first
    // button.
    if (index >= answers.size()) index = 0;
    return answers[index];
}

int escapeMessageBoxAnswer(unsigned type) {
    std::vector<int> answers = messageBoxAnswers(type);
    // Esc gives Cancel when the box has that button, and OK on a one-button box; it gives 0 for
    // MB_YESNO and MB_ABORTRETRYIGNORE, where Esc answers nothing.
    if (std::find(answers.begin(), answers.end(), IDCANCEL) != answers.end()) return IDCANCEL;
    if (answers.size() == 1) return IDOK;
    return 0;
}

namespace {

// Indexed by the answer value, so slot 0 is empty and IDOK to IDNO map to 1 to 7.
const char* const kAnswerNames[] = {nullptr, "IDOK", "IDCANCEL", "IDABORT", "IDRETRY",
                                    "IDIGNORE", "IDYES", "IDNO"};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

const char* answerName(int answer) {
    // Out-of-range values give an empty string, never a null pointer.
    if (answer < IDOK || answer > IDNO) return "";
    return kAnswerNames[answer];
}

int answerFromName(const std::string& name) {
    // A single digit 1-7 is taken as the answer number itself.
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '7') return name[0] - '0';
    std::string u = upper(name);
    for (int a = IDOK; a <= IDNO; ++a) {
        std::string full = kAnswerNames[a];
        // substr(2) drops "ID", so after upper-casing "yes", "Yes" and "IDYES" all give IDYES; an
        // unknown name gives 0.
        if (u == full || u == full.substr(2)) return a;
    }
    return 0;
}

std::string messageBoxTypeText(unsigned type) {
    static const char* const sets[] = {"MB_OK", "MB_OKCANCEL", "MB_ABORTRETRYIGNORE",
                                       "MB_YESNOCANCEL", "MB_YESNO", "MB_RETRYCANCEL"};
    unsigned set = type & MB_TYPEMASK;
    // Set values 6 and up are written as MB_OK, which matches messageBoxAnswers giving them IDOK
    // only.
    std::string s = set < 6 ? sets[set] : "MB_OK";
    switch (type & MB_ICONMASK) {
    // The log uses the ERROR, WARNING and INFORMATION names for the HAND, EXCLAMATION and ASTERISK
    // icon bits.
    case MB_ICONHAND: s += "|MB_ICONERROR"; break;
    case MB_ICONQUESTION: s += "|MB_ICONQUESTION"; break;
    case MB_ICONEXCLAMATION: s += "|MB_ICONWARNING"; break;
    case MB_ICONASTERISK: s += "|MB_ICONINFORMATION"; break;
    default: break;
    }
    // MB_DEFBUTTON1 adds no word, so the log names a default button only when it is not the first.
    switch (type & MB_DEFMASK) {
    case MB_DEFBUTTON2: s += "|MB_DEFBUTTON2"; break;
    case MB_DEFBUTTON3: s += "|MB_DEFBUTTON3"; break;
    default: break;
    }
    return s;
}

// ----------------------------------------------------------------- file dialogs

std::vector<FileFilter> parseFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= makes a trailing bar yield an empty last part; "Text|*.txt||" splits into "Text",
    // "*.txt", "" and "", and the empty tail is then dropped.
    while (start <= filter.size()) {
        size_t bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    // The MFC form ends in "||": drop the empty tail.
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
    std::vector<FileFilter> out;
    for (size_t i = 0; i < parts.size(); i += 2) {
        FileFilter f;
        f.description = parts[i];
        // A description with no patterns, or empty ones, gets "*.*". For example, "Text|*.txt|All"
        // gives two filters, the second being All with *.*.
        f.patterns = i + 1 < parts.size() && !parts[i + 1].empty() ? parts[i + 1] : "*.*";
        if (f.description.empty() && i + 1 >= parts.size()) break;
        out.push_back(f);
    }
    return out;
}

std::string withDefaultExtension(const std::string& path, const std::string& extension) {
    std::string ext = extension;
    // A leading dot is dropped, so ".txt" and "txt" both add ".txt".
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty() || path.empty()) return path;
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last path component is checked. A dot in a folder name ("/a.b/c") still gets the
    // extension, while a name containing any dot, or a path ending in a slash, is kept as is;
    // "/x/report" with "pdf" becomes "/x/report.pdf".
    if (name.empty() || name.find('.') != std::string::npos) return path;
    return path + "." + ext;
}

// ------------------------------------------------------------------------ clock

LocalTime toLocalTime(int64_t ms, bool utc) {
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm {};
    // The reentrant POSIX forms fill the local tm, so concurrent calls share no static buffer.
    if (utc)
        gmtime_r(&secs, &tm);
    else
        localtime_r(&secs, &tm);
    LocalTime t;
    // struct tm counts years from 1900 and months from 0; dayOfWeek keeps its 0 for Sunday.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ms % 1000);
    t.dayOfWeek = tm.tm_wday;
    return t;
}

LocalTime Clock::localTime() { return toLocalTime(wallMs(), false); }

bool Clock::waitUntil(const std::function<bool()>& done, int64_t timeoutMs,
                      const std::function<void()>& pump, int64_t stepMs) {
    // A step below 1 ms is raised to 1, so the loop sleeps instead of spinning.
    if (stepMs < 1) stepMs = 1;
    const int64_t start = monotonicMs();
    for (;;) {
        // The pump runs before each check so queued work can make done() true. A negative timeout
        // waits without limit, and a zero timeout still checks once.
        if (pump) pump();
        if (done()) return true;
        if (timeoutMs >= 0 && monotonicMs() - start >= timeoutMs) return false;
        sleepMs(stepMs);
    }
}

// ----------------------------------------------------------------------- screen

ScreenRect centredInside(int width, int height, const ScreenRect& owner, const ScreenRect& workArea) {
    // An owner with no size (no owner window) makes the box centre on the work area instead.
    const ScreenRect& over = owner.width > 0 && owner.height > 0 ? owner : workArea;
    ScreenRect r{over.x + (over.width - width) / 2, over.y + (over.height - height) / 2, width, height};
    // Right and bottom clamps come before left and top ones, so a box larger than the work area
    // ends pinned to its top-left corner.
    if (r.x + r.width > workArea.x + workArea.width) r.x = workArea.x + workArea.width - r.width;
    if (r.y + r.height > workArea.y + workArea.height) r.y = workArea.y + workArea.height - r.height;
    if (r.x < workArea.x) r.x = workArea.x;
    if (r.y < workArea.y) r.y = workArea.y;
    return r;
}

// --------------------------------------------------------- the current seam set

namespace {

struct Current {
    std::mutex mutex;
    SeamSet set;
    bool ready = false;
};

Current& current() {
    static Current* c = new Current;  // used until the very end of the process
    return *c;
}

void fill(SeamSet& into, const SeamSet& from) {
    // Only non-null members replace, so a partial set overlays the current one; programs are left
    // to the platform layer.
    if (from.messageBoxes) into.messageBoxes = from.messageBoxes;
    if (from.inputBoxes) into.inputBoxes = from.inputBoxes;
    if (from.fileDialogs) into.fileDialogs = from.fileDialogs;
    if (from.clipboard) into.clipboard = from.clipboard;
    if (from.clock) into.clock = from.clock;
    if (from.screen) into.screen = from.screen;
    if (from.modalDialogs) into.modalDialogs = from.modalDialogs;
    if (from.printDialogs) into.printDialogs = from.printDialogs;
}

// With the lock held: the headless set until something else is installed.
// Program starts are the platform layer's: its starter is replaced by the
// headless one only when nothing was installed there yet.
void ensureReady(Current& c) {
    // The headless set is built lazily, on the first seams() or installSeams call.
    if (c.ready) return;
    c.set = headlessSeams();
    if (!kvplat::programStarterInstalled()) kvplat::setProgramStarter(c.set.programs);
    // The set never keeps a starter of its own; seams() always reads the platform layer's current
    // one.
    c.set.programs.reset();
    c.ready = true;
}

}  // namespace

SeamSet seams() {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.mutex);
    ensureReady(c);
    SeamSet set = c.set;
    set.programs = kvplat::programStarter();
    return set;
}

void installSeams(const SeamSet& set) {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.mutex);
    ensureReady(c);
    fill(c.set, set);
    if (set.programs) kvplat::setProgramStarter(set.programs);
}

// The braces follow SeamSet's member order, in which the seventh slot is programs.
void setMessageBoxes(std::shared_ptr<MessageBoxes> s) { installSeams(SeamSet{std::move(s), {}, {}, {}, {}, {}, {}, {}, {}}); }
void setInputBoxes(std::shared_ptr<InputBoxes> s) { installSeams(SeamSet{{}, std::move(s), {}, {}, {}, {}, {}, {}, {}}); }
void setFileDialogs(std::shared_ptr<FileDialogs> s) { installSeams(SeamSet{{}, {}, std::move(s), {}, {}, {}, {}, {}, {}}); }
void setClipboard(std::shared_ptr<Clipboard> s) { installSeams(SeamSet{{}, {}, {}, std::move(s), {}, {}, {}, {}, {}}); }
void setClock(std::shared_ptr<Clock> s) { installSeams(SeamSet{{}, {}, {}, {}, std::move(s), {}, {}, {}, {}}); }
void setScreen(std::shared_ptr<Screen> s) { installSeams(SeamSet{{}, {}, {}, {}, {}, std::move(s), {}, {}, {}}); }
void setPrograms(std::shared_ptr<ProgramStarter> s) { installSeams(SeamSet{{}, {}, {}, {}, {}, {}, std::move(s), {}, {}}); }
void setModalDialogs(std::shared_ptr<ModalDialogs> s) {
    SeamSet set;
    set.modalDialogs = std::move(s);
    installSeams(set);
}

void setPrintDialogs(std::shared_ptr<PrintDialogs> s) {
    SeamSet set;
    set.printDialogs = std::move(s);
    installSeams(set);
}

const char* installHeadlessSeams() {
    // A non-empty answer-file setting chooses the scripted set; the returned word names the set
    // installed.
    std::string script = kvplat::uiScript();
    if (!script.empty()) {
        installSeams(scriptedSeams(script));
        return "scripted";
    }
    installSeams(headlessSeams());
    return "headless";
}

// previous_ is taken before the install, so the destructor restores the set, and the platform
// starter it held, as they were.
ScopedSeams::ScopedSeams(const SeamSet& set) : previous_(seams()) { installSeams(set); }

ScopedSeams::~ScopedSeams() { installSeams(previous_); }

// ------------------------------------------------------------ convenient calls

int messageBox(const std::string& text, const std::string& caption, unsigned type, void* owner) {
    MessageBoxRequest r;
    r.text = text;
    r.caption = caption;
    r.type = type;
    r.owner = owner;
    // The set is fetched on every call, so a seam installed between calls takes effect at once,
    // and the copied pointer keeps this seam alive during the call even if it is replaced
    // meanwhile.
    return seams().messageBoxes->show(r);
}

InputAnswer inputBox(const std::string& caption, const std::string& prompt, const std::string& text,
                     int maxLength) {
    InputRequest r;
    r.caption = caption;
    r.prompt = prompt;
    r.text = text;
    r.maxLength = maxLength;
    return seams().inputBoxes->ask(r);
}

FileDialogAnswer fileDialog(const FileDialogRequest& request) { return seams().fileDialogs->ask(request); }
std::string clipboardText() { return seams().clipboard->text(); }
void setClipboardText(const std::string& text) { seams().clipboard->setText(text); }
void setClipboardImage(const ClipboardImage& image) { seams().clipboard->setImage(image); }
PrintAnswer printDialog(const PrintRequest& request) { return seams().printDialogs->ask(request); }
int64_t monotonicMs() { return seams().clock->monotonicMs(); }
int64_t wallMs() { return seams().clock->wallMs(); }
LocalTime localTime() { return seams().clock->localTime(); }
void sleepMs(int64_t ms) { seams().clock->sleepMs(ms); }
ScreenInfo primaryScreen() { return seams().screen->primary(); }


}  // namespace kvui
