// LM's driver: a file of steps played on the main frame as a user would
// play them, for demonstrations and the end-to-end test of a whole run. It
// is off unless the environment variable KV_LM_DRIVE names the file (read
// once, at most 64 KB; the size is checked before anything is read).
//
// One step a line; blank lines and lines that begin with '#' are skipped.
// Words are separated by blanks; a path with blanks is written in double
// quotes.
//
//   command <id>                 the command of the main frame's command
//                                table (a menu click: a disabled command fails
//                                the step); an id the table lacks is a button
//                                the user sees, of the run-control panel (Run
//                                1035) or of the view shown (the protocol
//                                view's Cancel 1229),
//                                clicked as the user clicks it
//   type <id> <text>             types the text into the edit box of that
//                                control id on the view shown, over what it
//                                holds (a threshold, say)
//   open <path>                  a data file, master, plate or protocol, as
//                                named on the command line
//   wait <condition> <seconds>   until the condition holds, on the clock seam;
//                                fails when the time passes first, and is
//                                interrupted as soon as the frame has closed
//                                (see below):
//                                  slot=idle|watching|showing   the slot's state
//                                  ended                        a run ended and
//                                                               its data file is shown
//                                  view=<view>                  the view shown
//                                  file=<path>                  the file exists
//                                  enabled=<id>                 the command (or
//                                                               panel button) is enabled
//                                  panel=<text>                 the run-control
//                                                               panel's status reads
//                                                               the text (a text with
//                                                               blanks: the whole
//                                                               word in double quotes)
//                                  text=<id>:<text>             the control <id> of
//                                                               the view shown (a
//                                                               label, an edit box, a
//                                                               button; the panel's
//                                                               among them) holds the
//                                                               text (blanks: as for
//                                                               panel=)
//                                  reads=<n>                    the slot's run has
//                                                               taken in at least n
//                                                               plate reads (n from 1)
//   tab <title>                  the tab of that title on the view shown,
//                                clicked as the user clicks it (a title with
//                                blanks in double quotes)
//   select <id>                  every well of the plate control <id> on the
//                                view shown selected, as the user selects
//                                them: a click on the plate's corner cell
//   encircle <id>                a group's ellipse drawn around every point
//                                of the scatter graph <id> on the view shown
//                                (after Add Group), as the user draws it:
//                                three clicks, the first focus on the lowest
//                                point, the second on the highest, the width
//                                beside them
//   grab <view> <png>            a picture of the frame showing the view
//   report <view> <pdf> [<html>] the view's Print HTML Report, printed into
//                                the PDF file (quant, melt, analysis); with
//                                <html>, the page as it went to the printer
//                                is kept in that file too
//   text <id>                    one line: "text", the id and the text that
//                                the control <id> of the view shown holds
//                                (a label, an edit box), separated by tabs
//   panel                        one line of the run-control panel as the user
//                                sees it: "panel", its status text, and Run,
//                                Stop, Pause and Skip each "<name> enabled" or
//                                "<name> disabled", separated by tabs
//   results                      one line per dye and well set, C(t) from the
//                                quantitation view and Tm from the melting-
//                                curve view with the threshold in force; then
//                                the standard line
//   close                        closes the frame as File Exit does
//
// Views: master, status, protocol, plate, quant, melt, analysis.
//
// Questions the steps raise are answered as any question is (KV_UI_SCRIPT).
// A step that fails logs its line; the driver stops, closes the frame and
// LM ends with a non-zero code.
//
// The frame may close while the steps play (a close, or SIGTERM, SIGINT or
// SIGHUP, which run the frame's close sequence while a step serves events):
// a wait under way then ends at once, and a step not yet begun is not
// played. The step is logged as interrupted ("LM driver: line N: <step>:
// interrupted: the frame has closed"; on LM's error output, as the close
// sequence has ended LM's log by then), no later step is played and LM
// ends with code 1.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The most a driver file may hold.
constexpr std::size_t kLmDriveMaxBytes = 64 * 1024;

enum class DriveCommandResult { Ran, Disabled, Unknown };

enum class DriveConditionKind { Slot, Ended, View, File, Enabled, Panel, Text, Reads };
struct DriveCondition {
    DriveConditionKind kind = DriveConditionKind::Ended;
    // Slot state word, view name, path, command id, panel status or the
    // control's text.
    std::string value;
    int number = 0;  // the control id (text=) or the count of plate reads (reads=)
};

// What the driver asks of the main frame: only what a user's clicks reach.
class DrivenFrame {
public:
    virtual ~DrivenFrame() = default;
    virtual DriveCommandResult runCommand(int id) = 0;
    virtual bool type(int id, const std::string& text, std::string& why) = 0;
    virtual bool openDocument(const std::string& path, std::string& why) = 0;
    virtual bool holds(const DriveCondition& condition) = 0;
    // Whether command `id` (or the panel button) is enabled, without running it.
    virtual bool enabled(int id) = 0;
    // Serves the window's events while a step waits.
    virtual void pump() = 0;
    virtual bool showTab(const std::string& title, std::string& why) = 0;
    virtual bool selectAllWells(int id, std::string& why) = 0;
    virtual bool encircle(int id, std::string& why) = 0;
    virtual bool grab(const std::string& view, const std::string& png, std::string& why) = 0;
    // `page`: where the page printed is kept too ("": nowhere).
    virtual bool report(const std::string& view, const std::string& pdf, const std::string& page,
                        std::string& why) = 0;
    // The text the control `id` of the view shown holds; false when no such
    // control is shown.
    virtual bool controlText(int id, std::string& text, std::string& why) = 0;
    virtual bool results(std::vector<std::string>& lines, std::string& why) = 0;
    // The run-control panel's status text ("" while a banner covers it).
    virtual std::string panelStatus() = 0;
    virtual void closeFrame() = 0;
    // The frame has closed (by the driver, the user or a termination
    // signal's close): LM is ending.
    virtual bool closed() = 0;
};

struct DriveStep {
    enum Kind { Command, Type, Open, Wait, Tab, Select, Encircle, Grab, Report, Text, Panel, Results, Close } kind =
        Command;
    int line = 0;      // in the file, from 1
    std::string text;  // the line as written
    int id = 0;
    DriveCondition condition;
    double seconds = 0;
    std::string view, path;  // path: also the text typed and the tab's title
    std::string page;        // a report's page kept ("" none)
};

class LmDriver {
public:
    // `log` gets the lines of failures, `progress` those of the steps begun
    // (none: `log` gets them too), `out` the result lines.
    LmDriver(std::function<void(const std::string&)> log, std::function<void(const std::string&)> out,
             std::function<void(const std::string&)> progress = {});

    // Reads and checks the driver file: false (logged) when it is too large,
    // unreadable or holds a line that is no step.
    bool load(const std::string& path);
    bool parse(const std::string& text);
    const std::vector<DriveStep>& steps() const { return steps_; }

    // Plays the steps in order on `frame`: 0 when every step passed, else 1
    // (the failed step logged, the frame closed; or the step the frame's
    // close interrupted logged).
    int play(DrivenFrame& frame);

    static bool isViewName(const std::string& name);

private:
    bool fail(const DriveStep& step, const std::string& why);
    // Logs the step as interrupted by the frame's close.
    void interrupted(const DriveStep& step);
    bool step(DrivenFrame& frame, const DriveStep& step);

    std::function<void(const std::string&)> log_, out_, progress_;
    std::vector<DriveStep> steps_;
    bool interrupted_ = false;  // the step played last was interrupted
};

// The driver file named by KV_LM_DRIVE ("" when unset).
std::string lmDriveFile();
