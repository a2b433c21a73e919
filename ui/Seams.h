// The seams between the programs and the user's desktop: message boxes,
// input boxes, file dialogs, the clipboard, the clock, the screen and program
// starts; the program's own modal dialogs go through one more (ModalDialogs;
// see kvui::execDialog in ui/qt/Window.h). Programs ask through these small
// interfaces and never through Qt or the operating system directly, so that
// a test can answer every question without a modal window and can run time
// forward.
//
// Each seam has three implementations:
//   - Qt (ui/qt/QtSeams.h): the real boxes and dialogs;
//   - scripted (ui/ScriptedSeams.h): answers taken from an answer file named
//     by the KV_UI_SCRIPT setting, every question logged; for programs run as
//     processes in tests;
//   - fakes (ui/FakeSeams.h): in-process answer queues and question records
//     for unit tests.
// The process-wide current set is chosen once at start-up
// (kvui::installStartupSeams in ui/qt/QtSeams.h for a Qt program,
// kvui::installHeadlessSeams here for a program without windows) and read
// through kvui::seams(). Until something is installed the headless set is in
// place: questions get their default answer at once and are written to
// standard error, so nothing ever blocks.
//
// Texts are byte strings (UTF-8 where they hold more than ASCII), as the
// system keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProgramStart.h"

namespace kvui {

// ---------------------------------------------------------------- message boxes

// Button sets, icons and default buttons, with the values of the Windows
// message-box type word, so texts and tables that name them carry over.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;

constexpr unsigned MB_ICONHAND = 0x10;  // error, stop
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;  // warning
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x40;  // information
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_ICONMASK = 0xF0;

constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFMASK = 0xF00;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned type = MB_OK;  // buttons | icon | default button
    // The owner window (a QWidget* for the Qt implementation); none: the
    // active window.
    void* owner = nullptr;
};

// The answers of a button set in the order of its buttons (MB_OK: IDOK;
// MB_YESNOCANCEL: IDYES, IDNO, IDCANCEL ...). An unknown set counts as MB_OK.
std::vector<int> messageBoxAnswers(unsigned type);
// The answer of the default button (MB_DEFBUTTONn, the first when the set has
// fewer buttons): what Enter gives, and what an unanswered box gets.
int defaultMessageBoxAnswer(unsigned type);
// The answer that Esc or closing the box gives: IDCANCEL where the set has a
// Cancel button, IDOK for MB_OK; 0 where the box cannot be escaped
// (MB_YESNO, MB_ABORTRETRYIGNORE).
int escapeMessageBoxAnswer(unsigned type);
// "IDOK" ... "IDNO" and back (also "OK", "Yes" ... in any case, and "1".."7");
// 0 when the text names no answer.
const char* answerName(int answer);
int answerFromName(const std::string& name);
// The type word as text for logs: "MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2".
std::string messageBoxTypeText(unsigned type);

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box and returns the answer (IDOK ... IDNO).
    virtual int show(const MessageBoxRequest& request) = 0;
};

// ------------------------------------------------------------------ input boxes

struct InputRequest {
    std::string caption;
    std::string prompt;
    std::string text;     // the edit line's first content
    int maxLength = 255;  // characters the edit line takes; 0: no limit
    void* owner = nullptr;
};

struct InputAnswer {
    bool ok = false;   // OK pressed; false: Cancel, Esc or closed
    std::string text;  // the edited text (with ok), else the request's text
};

class InputBoxes {
public:
    virtual ~InputBoxes() = default;
    virtual InputAnswer ask(const InputRequest& request) = 0;
};

// ----------------------------------------------------------------- file dialogs

// One choice of a filter: "Text Files (*.txt)" with the patterns "*.txt"
// (several patterns are separated by ';').
struct FileFilter {
    std::string description;
    std::string patterns;
};

// Reads a filter of the Windows form "Text (*.txt)|*.txt|All (*.*)|*.*" or
// the MFC form of the same ending in "||". A description without a pattern
// gets "*.*".
std::vector<FileFilter> parseFileFilter(const std::string& filter);

// Folder: a folder chooser (the shell's folder browser); only an existing
// folder is taken, and the filter, name and extension fields are not used.
struct FileDialogRequest {
    enum Kind { Open, Save, Folder };
    Kind kind = Open;
    std::string title;
    std::string filter;             // Windows or MFC form, see parseFileFilter
    int filterIndex = 1;            // the filter chosen at first, counted from 1
    std::string initialFolder;      // empty: the current folder
    std::string fileName;           // the name shown at first
    std::string defaultExtension;   // "txt" or ".txt"; added to a name without one
    bool fileMustExist = false;     // Open: only an existing file is taken
    bool overwritePrompt = false;   // Save: ask before replacing a file
    void* owner = nullptr;
};

struct FileDialogAnswer {
    bool ok = false;       // a file (a folder) was chosen
    std::string path;      // the chosen path (with the default extension added)
    int filterIndex = 1;   // the filter in force at the choice, from 1
};

// The name with the default extension added when its last component has no
// extension (and the extension is not empty). A leading '.' of the
// extension is ignored.
std::string withDefaultExtension(const std::string& path, const std::string& extension);

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual FileDialogAnswer ask(const FileDialogRequest& request) = 0;
};

// -------------------------------------------------------------------- clipboard

// A picture on the clipboard: its size and its pixels as a PNG file's bytes.
struct ClipboardImage {
    int width = 0;
    int height = 0;
    std::string png;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text() = 0;
    virtual void setText(const std::string& text) = 0;
    // Puts a picture on the clipboard in place of what it held.
    virtual void setImage(const ClipboardImage& image) = 0;
};

// ----------------------------------------------------------------- print dialogs

// The print dialog before a document is printed. The Qt implementation shows
// the system's print dialog on the printer the caller prepared; the scripted
// set and the fakes answer with a PDF file to print into, or cancel.
struct PrintRequest {
    std::string title;      // the dialog's title
    std::string document;   // what is printed (a path or a name), for logs and matching
    void* printer = nullptr;  // the QPrinter set up by the caller (Qt implementation)
    void* owner = nullptr;
};

struct PrintAnswer {
    bool ok = false;      // print; false: cancelled
    std::string pdfPath;  // print into this PDF file instead of the chosen printer ("" none)
};

class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    virtual PrintAnswer ask(const PrintRequest& request) = 0;
};

// ------------------------------------------------------------------------ clock

struct LocalTime {
    int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 0;  // 0 Sunday
};

// Milliseconds since 1970-01-01 00:00 UTC as date and time, local or in UTC.
LocalTime toLocalTime(int64_t ms, bool utc);

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds of a monotonic clock (the count since some fixed start).
    virtual int64_t monotonicMs() = 0;
    // Wall time: milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t wallMs() = 0;
    // The wall time as local date and time (the fake clock keeps it in UTC).
    virtual LocalTime localTime();
    // Blocks the caller for `ms` (a fake clock advances instead).
    virtual void sleepMs(int64_t ms) = 0;
    // Calls `pump` (for example to serve the window's events) and tests
    // `done` about every `stepMs` of this clock until `done` answers true
    // (true) or `timeoutMs` has passed on this clock (false); -1: no limit.
    // With a fake clock every step advances the clock, so a time-out comes
    // without waiting.
    bool waitUntil(const std::function<bool()>& done, int64_t timeoutMs,
                   const std::function<void()>& pump = {}, int64_t stepMs = 1);
};

// ----------------------------------------------------------------------- screen

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenInfo {
    ScreenRect geometry;  // the whole primary screen
    ScreenRect workArea;  // without task bars and docks
    int dpiX = 96, dpiY = 96;
};

class Screen {
public:
    virtual ~Screen() = default;
    virtual ScreenInfo primary() = 0;
};

// A window of `width` x `height` centred over `owner` (over the work area
// when the owner is empty) and moved back inside the work area where it
// would reach over an edge (left and top win when it is larger).
ScreenRect centredInside(int width, int height, const ScreenRect& owner, const ScreenRect& workArea);

// --------------------------------------------------------------- program starts

// The seam itself lies in the platform layer (platform/ProgramStart.h), so
// that libraries below the window layer start programs through it too; the
// sets here install their starter there.
using ProgramStart = kvplat::ProgramStart;
using ProgramResult = kvplat::ProgramResult;
using ProgramStarter = kvplat::ProgramStarter;

// --------------------------------------------------------------- modal dialogs

// The program's own modal dialogs (a settings dialog, an About box) go
// through this seam too, so a test never waits on one: the Qt set runs
// `exec`; the scripted set and the fakes answer without showing it.
struct ModalRequest {
    std::string title;            // the dialog's window title
    void* dialog = nullptr;       // the QDialog
    std::function<int()> exec;    // shows it modally and gives its result
};

// Dialog results as QDialog gives them.
constexpr int DialogRejected = 0;
constexpr int DialogAccepted = 1;

class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;
    virtual int run(const ModalRequest& request) = 0;
};

// --------------------------------------------------------- the current seam set

struct SeamSet {
    std::shared_ptr<MessageBoxes> messageBoxes;
    std::shared_ptr<InputBoxes> inputBoxes;
    std::shared_ptr<FileDialogs> fileDialogs;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Screen> screen;
    // Kept in the platform layer's current starter (kvplat::programStarter).
    std::shared_ptr<ProgramStarter> programs;
    std::shared_ptr<ModalDialogs> modalDialogs;
    std::shared_ptr<PrintDialogs> printDialogs;
};

// A copy of the current set (every member set).
SeamSet seams();
// Replaces the current set; members left empty keep the current ones.
void installSeams(const SeamSet& set);
// Single seams.
void setMessageBoxes(std::shared_ptr<MessageBoxes> s);
void setInputBoxes(std::shared_ptr<InputBoxes> s);
void setFileDialogs(std::shared_ptr<FileDialogs> s);
void setClipboard(std::shared_ptr<Clipboard> s);
void setClock(std::shared_ptr<Clock> s);
void setScreen(std::shared_ptr<Screen> s);
void setPrograms(std::shared_ptr<ProgramStarter> s);
void setModalDialogs(std::shared_ptr<ModalDialogs> s);
void setPrintDialogs(std::shared_ptr<PrintDialogs> s);

// The start-up choice of a program without windows: the scripted set when
// KV_UI_SCRIPT names an answer file, else the headless set. Returns "scripted"
// or "headless".
const char* installHeadlessSeams();

// Installs a set for the life of the object and puts the previous one back
// (for tests).
class ScopedSeams {
public:
    explicit ScopedSeams(const SeamSet& set);
    ~ScopedSeams();
    ScopedSeams(const ScopedSeams&) = delete;
    ScopedSeams& operator=(const ScopedSeams&) = delete;

private:
    SeamSet previous_;
};

// ------------------------------------------------------------ convenient calls

// MessageBox(owner, text, caption, type).
int messageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK,
               void* owner = nullptr);
InputAnswer inputBox(const std::string& caption, const std::string& prompt,
                     const std::string& text = std::string(), int maxLength = 255);
FileDialogAnswer fileDialog(const FileDialogRequest& request);
std::string clipboardText();
void setClipboardText(const std::string& text);
void setClipboardImage(const ClipboardImage& image);
PrintAnswer printDialog(const PrintRequest& request);
int64_t monotonicMs();
int64_t wallMs();
LocalTime localTime();
void sleepMs(int64_t ms);
ScreenInfo primaryScreen();
// Program starts: the platform layer's (platform/ProgramStart.h).
using kvplat::startProgram;
using kvplat::waitProgram;
using kvplat::killProgram;

}  // namespace kvui
