// Scripted answers for the question seams (message boxes, input boxes, file
// dialogs), the clipboard and program starts, for programs run as processes
// in tests and, through FakeSeams.h, for unit tests.
//
// The answer file (named by KV_UI_SCRIPT; read whole, at most 1 MB, when the
// set is installed) holds one answer a line; blank lines and lines that begin
// with '#' are skipped. Words are separated by blanks; a text with blanks is
// written in double quotes, where \" \\ \n \r \t stand for themselves.
//
//   <kind> [match "<glob>"] <answer>
//
//   kind       answers
//   message    IDOK IDCANCEL IDABORT IDRETRY IDIGNORE IDYES IDNO (also OK,
//              Cancel, Yes ... in any case, or the number 1-7)
//   input      ok | ok "<text>" | cancel
//   open       ok "<path>" [filter <n>] | cancel
//   save       ok "<path>" [filter <n>] | cancel
//   file       as open/save; answers either kind
//   start      run | exit <code> | fail
//   dialog     accept | reject | <result>   (the program's own modal dialogs)
//   print      ok "<pdf path>" | cancel   (a print dialog: print into that PDF)
//   clipboard  "<text>"   (not an answer: the clipboard's first content)
//   any kind   default    (takes the place of one answer and gives the default)
//
// A question takes the first unused answer of its kind whose glob (when
// given; '*' and '?', case-sensitive) matches the box's title or its text (a
// program start: the program path or the command line, its arguments joined
// by blanks). Each answer is used once. A question without an answer gets
// the default answer:
//   message box  the default button's answer (MB_DEFBUTTONn): what Enter gives;
//   input box    OK with the text it was shown with: what Enter gives;
//   file dialog  Cancel (no file is chosen, nothing is overwritten);
//   start        the program is really started (scripted set) or counted as
//                started and ended with exit code 0 at once (fakes);
//   dialog       rejected (what Esc gives); the dialog is never shown;
//   print        Cancel (nothing is printed).
// An answer a box does not offer (IDYES for an MB_OK box), and a file that
// does not exist for an open dialog that wants an existing one, is used up
// and the default given instead; the log says so. "path" of a file answer is taken
// as written (a relative one against the program's current folder); the
// default extension of the dialog is added to a name without one.
//
// The log (KV_UI_LOG, else "<answer file>.log"; appended, one line a
// question, written with one write so several processes may share it; '\n'
// line ends) holds tab-separated fields, where a backslash, tab, CR and LF
// in a field are written as \\ \t \r \n:
//
//   <n> TAB <kind> TAB <title> TAB <text> TAB <details> TAB <answer> TAB <source>
//
//   n        the question's number in this process, from 1
//   kind     message, input, open, save, start, dialog, print, clipboard (a
//            text or a picture put on the clipboard: a picture's text is
//            "image <width>x<height>", its details the PNG file written
//            beside the log as "<log>.clipboard-<n>.png"), or error (an
//            answer-file problem, n 0)
//   details  message: the type word ("MB_YESNO|MB_ICONQUESTION");
//            input: the text shown; print: the document; open/save: "filter=<filter>;index=<n>;
//            folder=<folder>;name=<name>;ext=<ext>"; start: the working folder,
//            then the environment entries set over ours, each after a blank
//   answer   in the answer file's own syntax ("IDYES", "ok \"a b\"",
//            "ok \"/x/a.txt\" filter 2", "cancel", "run 1234", "exit 3", "fail",
//            "accept", "reject", "3", "print \"/x/r.pdf\"")
//   source   "script:<line>" (the answer file's line), "default", or
//            "default:answer at line <n> not usable" (see above)
//
// A missing or unreadable answer file, and every line that cannot be read,
// gives an "error" line in the log; the questions then get default answers.
#pragma once

#include "ui/Seams.h"

#include <map>
#include <mutex>

namespace kvui {

enum class QuestionKind { Message, Input, Open, Save, Start, Clipboard, Dialog, Print };
const char* questionKindName(QuestionKind kind);

// A question as asked and answered (kept in memory and logged).
struct Question {
    QuestionKind kind = QuestionKind::Message;
    std::string title;    // caption, title, or the program path
    std::string text;     // text, prompt, or the command line
    std::string details;  // as in the log
    std::string answer;   // as in the log
    int scriptLine = 0;   // the answer's line, 0 for a default answer
    // The answer in its typed form.
    int messageAnswer = 0;
    bool ok = false;
    std::string answerText;  // input text, chosen path
    int filterIndex = 0;
};

class ScriptedUi : public MessageBoxes,
                   public InputBoxes,
                   public FileDialogs,
                   public Clipboard,
                   public ProgramStarter,
                   public ModalDialogs,
                   public PrintDialogs {
public:
    struct Options {
        bool realStarts = true;  // unanswered program starts really start
        std::string logPath;     // "" no log file; "-" standard error
    };
    ScriptedUi();
    explicit ScriptedUi(Options options);
    ~ScriptedUi() override;

    // Adds the answers of an answer file (read with a 1 MB cap) or of a
    // text in its syntax. Lines that cannot be read are logged as errors and
    // skipped; false when the file could not be read or any line was bad.
    bool loadFile(const std::string& path, std::string* error = nullptr);
    bool loadText(const std::string& text, std::string* error = nullptr, int firstLine = 1);

    // Questions asked so far, in order.
    std::vector<Question> questions() const;
    // Answers not used yet.
    int unusedAnswers() const;

    // The seams.
    int show(const MessageBoxRequest& request) override;
    InputAnswer ask(const InputRequest& request) override;
    FileDialogAnswer ask(const FileDialogRequest& request) override;
    std::string text() override;
    void setText(const std::string& text) override;
    void setImage(const ClipboardImage& image) override;
    // The last picture put on the clipboard (width 0 when none).
    ClipboardImage image() const;
    // Where picture n (counted from 1) put on the clipboard is written as a
    // PNG file; without it, beside a log file (see above), else nowhere.
    void setImageFiles(std::function<std::string(int n)> name);
    PrintAnswer ask(const PrintRequest& request) override;
    int64_t start(const ProgramStart& request, std::string* error = nullptr) override;
    ProgramResult wait(int64_t handle, int timeoutMs) override;
    bool kill(int64_t handle, bool hard = false) override;
    int run(const ModalRequest& request) override;

    // Programs started through this object (real and counted ones).
    std::vector<ProgramStart> starts() const;

    // One answer of the script.
    struct Entry {
        QuestionKind kind = QuestionKind::Message;
        bool anyFile = false;   // "file": answers Open and Save
        bool hasPattern = false;
        std::string pattern;
        bool isDefault = false; // "default"
        int message = 0;        // message: IDOK ... IDNO
        bool ok = false;        // input, file: OK
        std::string text;       // input text, file path
        bool hasText = false;   // input: a text was given
        int filterIndex = 0;    // file: 0 keeps the dialog's
        enum Start { Run, Exit, Fail } start = Run;
        int exitCode = 0;
        int dialogResult = 0;                 // dialog
        std::function<void(void*)> work;      // dialog (fakes): acts on the dialog first
        int line = 0;
        bool used = false;
    };

protected:
    // Adds one answer (for the fakes' typed helpers).
    void addEntry(const Entry& e);

private:
    const Entry* take(QuestionKind kind, const std::string& title, const std::string& text,
                      Entry* copy);
    void record(Question q);
    void logLine(const std::string& line);
    void logError(int line, const std::string& what);

    Options options_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<Question> questions_;
    std::vector<ProgramStart> starts_;
    std::map<int64_t, ProgramResult> counted_;  // programs not really started
    int64_t nextCounted_ = int64_t(1) << 40;
    std::string clipboard_;
    ClipboardImage image_;
    int images_ = 0;
    std::function<std::string(int)> imageFile_;
    int serial_ = 0;
    std::shared_ptr<ProgramStarter> real_;
};

// The scripted set: answers from `answerFile`, the log at `logPath` (empty:
// KV_UI_LOG, else "<answer file>.log"), the system's clock, a fixed screen
// (1024 x 768 at 96 dpi) unless `screen` is given.
SeamSet scriptedSeams(const std::string& answerFile, const std::string& logPath = std::string(),
                      std::shared_ptr<Screen> screen = nullptr);
// The headless set: no answers, questions logged to standard error.
SeamSet headlessSeams();

// The system's own clock and program starts (the platform layer's starter,
// kvplat::systemProgramStarter in platform/ProgramStart.h).
std::shared_ptr<Clock> systemClock();
std::shared_ptr<ProgramStarter> systemPrograms();

// '*' and '?' glob over the whole text, case-sensitive.
bool globMatch(const std::string& pattern, const std::string& text);

}  // namespace kvui
