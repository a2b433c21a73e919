/*
 * Answers the program's questions from a script instead of from a user. loadText turns each script
 * line into a queued Entry, and every seam method (message, input, file, print, modal dialog,
 * clipboard, program start) calls take for the first unused entry of its kind, falling back to a
 * default answer. Every question is then passed to record, which keeps it in memory and writes one
 * tab-separated log line. One mutex guards the entries, questions, starts, clipboard and counted
 * programs, and logging happens outside it. scriptedSeams and headlessSeams wrap a single
 * ScriptedUi into a SeamSet with the system clock.
 */
#include "ui/ScriptedSeams.h"

#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvui {

namespace {

// Upper bound in bytes handed to readFileBounded for an answer file.
constexpr std::size_t kAnswerFileCap = 1024 * 1024;

// ------------------------------------------------------------- the words of a line

// Splits a line into words; quoted words keep their blanks and take the
// escapes \" \\ \n \r \t. `quoted` tells which words were quoted.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted,
                std::string& error) {
    // Blanks are space, tab and CR, so CRLF files split like LF files; for example ok "a b\n"
    // gives the words ok and a b plus a newline, with quoted false and true.
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        std::string w;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    switch (e) {
                    case 'n': w += '\n'; break;
                    case 'r': w += '\r'; break;
                    case 't': w += '\t'; break;
                    // An unknown escape keeps its character, so \x gives x.
                    default: w += e; break;
                    }
                } else {
                    w += d;
                }
            }
            // The line is refused; words already pushed are left behind, and loadText skips the
            // line.
            if (!closed) {
                error = "unterminated quoted text";
                return false;
            }
            words.push_back(w);
            quoted.push_back(true);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
            words.push_back(w);
            quoted.push_back(false);
        }
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A text in the answer file's quoted form.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    return out + "\"";
}

// A log field: backslash, tab, CR and LF escaped.
std::string field(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

bool parseInt(const std::string& s, int& out) {
    // At most 10 characters including the sign; an empty string, a lone "-", a plus sign or any
    // non-digit fails, while "-12" gives -12.
    if (s.empty() || s.size() > 10) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = static_cast<int>(s[0] == '-' ? -v : v);
    return true;
}

std::string joinArgs(const ProgramStart& r) {
    std::string s;
    // With no argv the program name alone stands for the command; arguments are joined with single
    // spaces and no quoting.
    const std::vector<std::string>& args = r.argv.empty() ? std::vector<std::string>{r.program} : r.argv;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ' ';
        s += args[i];
    }
    return s;
}

// ------------------------------------------------------------------ system seams

class SystemClock : public Clock {
public:
    int64_t monotonicMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t wallMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Zero or negative waits return at once.
    void sleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

class FixedScreen : public Screen {
public:
    // The whole 768-pixel height is the work area here, and no dpi is set.
    ScreenInfo primary() override {
        ScreenInfo s;
        s.geometry = {0, 0, 1024, 768};
        s.workArea = {0, 0, 1024, 768};
        return s;
    }
};

}  // namespace

// Names used in the log's kind column; the empty string is only reached for a value outside the
// listed kinds.
const char* questionKindName(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Message: return "message";
    case QuestionKind::Input: return "input";
    case QuestionKind::Open: return "open";
    case QuestionKind::Save: return "save";
    case QuestionKind::Start: return "start";
    case QuestionKind::Clipboard: return "clipboard";
    case QuestionKind::Dialog: return "dialog";
    case QuestionKind::Print: return "print";
    }
    return "";
}

// '*' matches any run including none and '?' one character, with no escapes. For "*.txt" against
// "a.txt": the star is noted, '.' fails on 'a', the star takes 'a', and ".txt" then matches.
bool globMatch(const std::string& pattern, const std::string& text) {
    // Iterative match with one back-tracking point for the last '*'.
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Try the star as empty first, remembering where in the text it began.
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            // Backtrack: let the last star take one more character of the text.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::shared_ptr<Clock> systemClock() {
    // A function-local static, so every caller shares one instance, created once on first use.
    static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
    return c;
}

std::shared_ptr<ProgramStarter> systemPrograms() { return kvplat::systemProgramStarter(); }

// ------------------------------------------------------------------- ScriptedUi

ScriptedUi::ScriptedUi() : ScriptedUi(Options()) {}

ScriptedUi::ScriptedUi(Options options) : options_(std::move(options)) {
    // Without realStarts real_ stays empty, and start, wait and kill work only on counted handles.
    if (options_.realStarts) real_ = systemPrograms();
}

ScriptedUi::~ScriptedUi() = default;

bool ScriptedUi::loadFile(const std::string& path, std::string* error) {
    std::string bytes, why;
    if (!kvplat::readFileBounded(path, bytes, kAnswerFileCap, &why)) {
        std::string msg = "answer file " + path + ": " + why;
        logError(0, msg);
        if (error) *error = msg;
        return false;
    }
    // Drops a UTF-8 byte order mark so the first word reads as a kind.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);  // a UTF-8 mark from an editor
    return loadText(bytes, error);
}

// The first error message is kept in error while parsing goes on, so every good line is still
// queued and every bad one logged; firstLine sets the number given to the text's first line.
bool ScriptedUi::loadText(const std::string& text, std::string* error, int firstLine) {
    bool good = true;
    size_t pos = 0;
    int lineNo = firstLine - 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // A last line without a newline is still read, and a trailing newline adds no empty line.
        pos = end + 1;
        ++lineNo;
        std::vector<std::string> w;
        std::vector<bool> q;
        std::string why;
        auto bad = [&](const std::string& what) {
            std::string msg = "line " + std::to_string(lineNo) + ": " + what;
            logError(lineNo, msg);
            if (error && good) *error = msg;
            good = false;
        };
        if (!splitWords(line, w, q, why)) {
            bad(why);
            continue;
        }
        // Blank lines and lines whose first word is unquoted and begins with '#' are skipped; a
        // quoted first word gives an empty kind and is refused as unknown.
        if (w.empty() || (!q[0] && w[0][0] == '#')) continue;
        Entry e;
        e.line = lineNo;
        std::string kind = q[0] ? std::string() : lower(w[0]);
        size_t i = 1;
        // clipboard sets the clipboard text at once instead of queuing an answer, so a later
        // clipboard line wins.
        if (kind == "clipboard") {
            if (w.size() != 2) {
                bad("clipboard takes one text");
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            clipboard_ = w[1];
            continue;
        }
        if (kind == "message") e.kind = QuestionKind::Message;
        else if (kind == "input") e.kind = QuestionKind::Input;
        else if (kind == "open") e.kind = QuestionKind::Open;
        else if (kind == "save") e.kind = QuestionKind::Save;
        else if (kind == "file") {
            // "file" answers open and save questions alike, through anyFile.
            e.kind = QuestionKind::Open;
            e.anyFile = true;
        } else if (kind == "start") e.kind = QuestionKind::Start;
        else if (kind == "dialog") e.kind = QuestionKind::Dialog;
        else if (kind == "print") e.kind = QuestionKind::Print;
        else {
            bad("unknown kind \"" + w[0] + "\"");
            continue;
        }
        // An optional unquoted "match <glob>" follows the kind and needs a word after it.
        if (i + 1 < w.size() && !q[i] && lower(w[i]) == "match") {
            e.hasPattern = true;
            e.pattern = w[i + 1];
            i += 2;
        }
        if (i >= w.size()) {
            bad("no answer");
            continue;
        }
        std::string a = lower(w[i]);
        bool okLine = true;
        // "default" must end the line; the entry is still used up, but the question gets its
        // default answer.
        if (!q[i] && a == "default") {
            e.isDefault = true;
            okLine = i + 1 == w.size();
        } else if (e.kind == QuestionKind::Message) {
            // A quoted message answer becomes 0 and is refused, as is any name for which
            // answerFromName gives 0.
            e.message = q[i] ? 0 : answerFromName(w[i]);
            okLine = e.message != 0 && i + 1 == w.size();
        } else if (e.kind == QuestionKind::Input) {
            // Input takes "cancel", "ok" alone (keep the shown text) or "ok <text>".
            if (a == "cancel" && !q[i]) {
                okLine = i + 1 == w.size();
            } else if (a == "ok" && !q[i]) {
                e.ok = true;
                if (i + 1 < w.size()) {
                    e.text = w[i + 1];
                    e.hasText = true;
                    okLine = i + 2 == w.size();
                }
            } else {
                okLine = false;
            }
        } else if (e.kind == QuestionKind::Open || e.kind == QuestionKind::Save) {
            if (a == "cancel" && !q[i]) {
                okLine = i + 1 == w.size();
            } else if (a == "ok" && !q[i] && i + 1 < w.size()) {
                e.ok = true;
                e.text = w[i + 1];
                size_t j = i + 2;
                if (j < w.size()) {
                    okLine = j + 2 == w.size() && lower(w[j]) == "filter" &&
                             parseInt(w[j + 1], e.filterIndex) && e.filterIndex >= 1;
                }
            } else {
                okLine = false;
            }
        } else if (e.kind == QuestionKind::Print) {
            if (a == "cancel" && !q[i]) {
                okLine = i + 1 == w.size();
            } else if (a == "ok" && !q[i] && i + 2 == w.size()) {
                e.ok = true;
                e.text = w[i + 1];
            } else {
                okLine = false;
            }
        } else if (e.kind == QuestionKind::Dialog) {
            // A dialog answer is accept, reject or an unquoted number given as the exec result.
            okLine = !q[i] && i + 1 == w.size();
            if (a == "accept") e.dialogResult = DialogAccepted;
            else if (a == "reject") e.dialogResult = DialogRejected;
            else okLine = okLine && parseInt(w[i], e.dialogResult);
        } else {  // start
            // A start answer is run, fail or exit <code>.
            if (a == "run" && !q[i]) {
                e.start = Entry::Run;
                okLine = i + 1 == w.size();
            } else if (a == "fail" && !q[i]) {
                e.start = Entry::Fail;
                okLine = i + 1 == w.size();
            } else if (a == "exit" && !q[i]) {
                e.start = Entry::Exit;
                okLine = i + 2 == w.size() && parseInt(w[i + 1], e.exitCode);
            } else {
                okLine = false;
            }
        }
        // A line whose answer cannot be read is logged and queues nothing.
        if (!okLine) {
            bad("cannot read the answer of \"" + w[0] + "\"");
            continue;
        }
        addEntry(e);
    }
    return good;
}

void ScriptedUi::addEntry(const Entry& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(e);
    // Answers given in code are numbered in their order.
    if (entries_.back().line == 0) entries_.back().line = static_cast<int>(entries_.size());
}

std::vector<Question> ScriptedUi::questions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
}

// Taken entries stay in the list with used set, so this counts entries that no question has taken
// yet.
int ScriptedUi::unusedAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.used; }));
}

std::vector<ProgramStart> ScriptedUi::starts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
}

// Scans in queue order for the first unused entry whose kind fits, where anyFile covers both Open
// and Save, and whose pattern matches the title or the text. It is marked used under the lock, so
// each entry answers at most once, and copied out for the caller.
const ScriptedUi::Entry* ScriptedUi::take(QuestionKind kind, const std::string& title,
                                          const std::string& text, Entry* copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_) {
        if (e.used) continue;
        bool kindMatches = e.kind == kind ||
                           (e.anyFile && (kind == QuestionKind::Open || kind == QuestionKind::Save));
        if (!kindMatches) continue;
        if (e.hasPattern && !globMatch(e.pattern, title) && !globMatch(e.pattern, text)) continue;
        e.used = true;
        *copy = e;
        return copy;
    }
    return nullptr;
}

// Serial numbers are given under the lock in the order questions are recorded; the log line is
// written after the lock is released.
void ScriptedUi::record(Question q) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++serial_;
        line = std::to_string(serial_);
        questions_.push_back(q);
    }
    // A positive scriptLine names the answering line, zero means the default answer, and a
    // negative one means a taken entry that did not fit the question.
    std::string source = q.scriptLine > 0 ? "script:" + std::to_string(q.scriptLine) : "default";
    if (q.scriptLine < 0) source = "default:answer at line " + std::to_string(-q.scriptLine) + " not usable";
    line += "\t" + std::string(questionKindName(q.kind)) + "\t" + field(q.title) + "\t" + field(q.text) + "\t" +
            field(q.details) + "\t" + field(q.answer) + "\t" + source + "\n";
    logLine(line);
}

void ScriptedUi::logLine(const std::string& line) {
    if (options_.logPath.empty()) return;
    // "-" sends the log to standard error.
    if (options_.logPath == "-") {
        ssize_t n = ::write(2, line.data(), line.size());
        (void)n;
        return;
    }
    // The file is opened for each line in append mode, created with mode 0600, and a failure to
    // open or write loses the line silently.
    int fd = ::open(options_.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

void ScriptedUi::logError(int line, const std::string& what) {
    (void)line;
    // Error lines carry serial 0 and kind "error", with the message in the text column.
    logLine("0\terror\t\t" + field(what) + "\t\t\t\n");
}

// --------------------------------------------------------------------- the seams

int ScriptedUi::show(const MessageBoxRequest& r) {
    Question q;
    q.kind = QuestionKind::Message;
    q.title = r.caption;
    q.text = r.text;
    q.details = messageBoxTypeText(r.type);
    // The type's default answer holds unless the taken entry names an answer this box type offers;
    // an entry naming another answer is used up but marked with a negative line.
    int answer = defaultMessageBoxAnswer(r.type);
    Entry e;
    if (take(QuestionKind::Message, r.caption, r.text, &e)) {
        std::vector<int> offered = messageBoxAnswers(r.type);
        if (e.isDefault) {
            q.scriptLine = e.line;
        } else if (std::find(offered.begin(), offered.end(), e.message) != offered.end()) {
            answer = e.message;
            q.scriptLine = e.line;
        } else {
            q.scriptLine = -e.line;
        }
    }
    q.messageAnswer = answer;
    q.ok = true;
    q.answer = answerName(answer);
    record(q);
    return answer;
}

InputAnswer ScriptedUi::ask(const InputRequest& r) {
    Question q;
    q.kind = QuestionKind::Input;
    q.title = r.caption;
    q.text = r.prompt;
    q.details = r.text;
    InputAnswer a;
    // With no entry, or a default one, the dialog is taken as OK with the request's own text.
    a.ok = true;
    a.text = r.text;
    Entry e;
    if (take(QuestionKind::Input, r.caption, r.prompt, &e)) {
        q.scriptLine = e.line;
        if (!e.isDefault) {
            a.ok = e.ok;
            if (e.ok && e.hasText) a.text = e.text;
        }
    }
    // With maxLength 3 and "ab" followed by a two-byte character, the cut at 3 falls on a
    // continuation byte and backs off to 2, giving "ab".
    if (a.ok && r.maxLength > 0 && static_cast<int>(a.text.size()) > r.maxLength) {
        // The edit line takes no more; keep whole UTF-8 characters.
        size_t cut = static_cast<size_t>(r.maxLength);
        while (cut > 0 && (static_cast<unsigned char>(a.text[cut]) & 0xC0) == 0x80) --cut;
        a.text.resize(cut);
    }
    q.ok = a.ok;
    q.answerText = a.text;
    q.answer = a.ok ? "ok " + quote(a.text) : "cancel";
    record(q);
    return a;
}

FileDialogAnswer ScriptedUi::ask(const FileDialogRequest& r) {
    Question q;
    q.kind = r.kind == FileDialogRequest::Save ? QuestionKind::Save : QuestionKind::Open;
    q.title = r.title;
    q.details = "filter=" + r.filter + ";index=" + std::to_string(r.filterIndex) + ";folder=" + r.initialFolder +
                ";name=" + r.fileName + ";ext=" + r.defaultExtension;
    FileDialogAnswer a;
    a.filterIndex = r.filterIndex;
    Entry e;
    // The suggested file name stands in as the text that a pattern may match.
    if (take(q.kind, r.title, r.fileName, &e)) {
        q.scriptLine = e.line;
        if (!e.isDefault && e.ok) {
            a.ok = true;
            if (e.filterIndex > 0) a.filterIndex = e.filterIndex;
            a.path = withDefaultExtension(e.text, r.defaultExtension);
            struct stat st {};
            // For an Open dialog with fileMustExist, a path that stat cannot find turns the answer
            // back into a cancel and marks the entry's line negative.
            if (r.kind == FileDialogRequest::Open && r.fileMustExist && ::stat(a.path.c_str(), &st) != 0) {
                // The dialog would not take a file that is not there.
                a = FileDialogAnswer();
                a.filterIndex = r.filterIndex;
                q.scriptLine = -e.line;
            }
        }
    }
    q.ok = a.ok;
    q.answerText = a.path;
    q.filterIndex = a.filterIndex;
    q.answer = a.ok ? "ok " + quote(a.path) + " filter " + std::to_string(a.filterIndex) : "cancel";
    record(q);
    return a;
}

std::string ScriptedUi::text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clipboard_;
}

// The text is stored under the lock, then recorded as a clipboard question.
void ScriptedUi::setText(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clipboard_ = text;
    }
    Question q;
    q.kind = QuestionKind::Clipboard;
    q.text = text;
    q.ok = true;
    record(q);
}

// The given function names each image file from the picture count, starting at 1.
void ScriptedUi::setImageFiles(std::function<std::string(int)> name) {
    std::lock_guard<std::mutex> lock(mutex_);
    imageFile_ = std::move(name);
}

void ScriptedUi::setImage(const ClipboardImage& image) {
    int n = 0, picture = 0;
    std::function<std::string(int)> named;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        image_ = image;
        // n is one past the current serial and goes into the default file name, next to the log
        // path.
        n = serial_ + 1;
        picture = ++images_;
        named = imageFile_;
    }
    Question q;
    q.kind = QuestionKind::Clipboard;
    q.text = "image " + std::to_string(image.width) + "x" + std::to_string(image.height);
    // The picture is kept as a file, so a test run can be looked at.
    std::string path;
    if (named) path = named(picture);
    else if (!options_.logPath.empty() && options_.logPath != "-")
        path = options_.logPath + ".clipboard-" + std::to_string(n) + ".png";
    // details holds the path only when the picture was saved.
    if (!path.empty() && kvplat::saveFile(path, image.png)) q.details = path;
    q.ok = true;
    record(q);
}

ClipboardImage ScriptedUi::image() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

PrintAnswer ScriptedUi::ask(const PrintRequest& r) {
    Question q;
    q.kind = QuestionKind::Print;
    q.title = r.title;
    q.text = r.document;
    q.details = r.document;
    // Without a usable ok entry the print dialog counts as cancelled.
    PrintAnswer a;
    Entry e;
    if (take(QuestionKind::Print, r.title, r.document, &e)) {
        q.scriptLine = e.line;
        if (!e.isDefault && e.ok) {
            a.ok = true;
            a.pdfPath = e.text;
        }
    }
    q.ok = a.ok;
    q.answerText = a.pdfPath;
    q.answer = a.ok ? "ok " + quote(a.pdfPath) : "cancel";
    record(q);
    return a;
}

int64_t ScriptedUi::start(const ProgramStart& r, std::string* error) {
    Question q;
    q.kind = QuestionKind::Start;
    q.title = r.program;
    q.text = joinArgs(r);
    q.details = r.workingFolder;
    // The environment the program gets over ours, logged after the folder.
    for (const std::string& e : r.environment) q.details += (q.details.empty() ? "" : " ") + e;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every request is kept in starts_, including ones that fail.
        starts_.push_back(r);
    }
    Entry e;
    // Without an entry the program runs when a real starter exists, otherwise it counts as exited
    // with code 0.
    Entry::Start action = real_ ? Entry::Run : Entry::Exit;
    int exitCode = 0;
    if (take(QuestionKind::Start, r.program, q.text, &e)) {
        q.scriptLine = e.line;
        if (!e.isDefault) {
            action = e.start;
            exitCode = e.exitCode;
        }
    }
    int64_t handle = -1;
    if (action == Entry::Run && real_) {
        std::string why;
        handle = real_->start(r, &why);
        q.answer = handle > 0 ? "run " + std::to_string(handle) : "fail";
        // A non-positive handle from the real starter is a failure, and its reason is passed back
        // through error.
        if (handle <= 0 && error) *error = why;
    } else if (action == Entry::Fail) {
        q.answer = "fail";
        if (error) *error = r.program + ": refused by the answer script";
    } else {
        // A "run" answer with no real starter becomes a counted exit with code 0.
        if (action == Entry::Run) exitCode = 0;  // fakes without real starts
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted handles come from nextCounted_ and are stored as already ended, so wait and kill
        // never reach the real starter for them.
        handle = nextCounted_++;
        ProgramResult res;
        res.ended = true;
        res.exitCode = exitCode;
        counted_[handle] = res;
        q.answer = "exit " + std::to_string(exitCode);
    }
    q.ok = handle > 0;
    record(q);
    return handle;
}

ProgramResult ScriptedUi::wait(int64_t handle, int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = counted_.find(handle);
        // A counted handle returns its stored result at once, whatever the timeout.
        if (it != counted_.end()) return it->second;
    }
    // An unknown handle with no real starter gives a default-constructed result.
    if (!real_) return ProgramResult();
    return real_->wait(handle, timeoutMs);
}

bool ScriptedUi::kill(int64_t handle, bool hard) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Killing a counted program only reports success; its stored result is left as it was.
        if (counted_.count(handle)) return true;
    }
    return real_ ? real_->kill(handle, hard) : false;
}

int ScriptedUi::run(const ModalRequest& r) {
    Question q;
    q.kind = QuestionKind::Dialog;
    q.title = r.title;
    // No entry, or a default one, gives DialogRejected, and work is not called.
    int result = DialogRejected;
    Entry e;
    if (take(QuestionKind::Dialog, r.title, std::string(), &e)) {
        q.scriptLine = e.line;
        if (!e.isDefault) {
            if (e.work) e.work(r.dialog);
            result = e.dialogResult;
        }
    }
    q.messageAnswer = result;
    q.ok = result != DialogRejected;
    q.answer = result == DialogAccepted ? "accept" : result == DialogRejected ? "reject" : std::to_string(result);
    record(q);
    return result;
}

// ------------------------------------------------------------------------ the sets

SeamSet scriptedSeams(const std::string& answerFile, const std::string& logPath,
                      std::shared_ptr<Screen> screen) {
    ScriptedUi::Options o;
    o.realStarts = true;
    o.logPath = logPath;
    // With no log path given, the log goes to KV_UI_LOG; a setting equal to the script setting
    // plus ".log" is taken as not explicit, so the log goes beside answerFile instead.
    if (o.logPath.empty()) {
        // KV_UI_LOG when it is set, else beside the answer file.
        std::string setting = kvplat::uiLog();
        bool explicitLog = !setting.empty() && setting != kvplat::uiScript() + ".log";
        o.logPath = explicitLog ? setting : answerFile + ".log";
    }
    auto ui = std::make_shared<ScriptedUi>(o);
    // The loadFile result is not checked; bad lines show up as error lines in the log, and the
    // good ones are still queued.
    ui->loadFile(answerFile);
    SeamSet s;
    s.messageBoxes = ui;
    s.inputBoxes = ui;
    s.fileDialogs = ui;
    s.clipboard = ui;
    s.programs = ui;
    s.modalDialogs = ui;
    s.printDialogs = ui;
    s.clock = systemClock();
    s.screen = screen ? std::move(screen) : std::make_shared<FixedScreen>();
    return s;
}

// No answers are loaded, so every question gets its default and real programs start, with the log
// written to standard error.
SeamSet headlessSeams() {
    ScriptedUi::Options o;
    o.realStarts = true;
    o.logPath = "-";
    auto ui = std::make_shared<ScriptedUi>(o);
    SeamSet s;
    s.messageBoxes = ui;
    s.inputBoxes = ui;
    s.fileDialogs = ui;
    s.clipboard = ui;
    s.programs = ui;
    s.modalDialogs = ui;
    s.printDialogs = ui;
    s.clock = systemClock();
    s.screen = std::make_shared<FixedScreen>();
    return s;
}

}  // namespace kvui
