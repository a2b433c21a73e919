#pragma once
// What the dspflash core needs from its window: message boxes, the output
// memo, status panels and a chance to let the window's messages run. The
// program implements it; tests record what arrives.
#include <string>

namespace dspflash {

class CoreUi {
public:
    virtual ~CoreUi() = default;
    // A message box with one OK button.
    virtual void messageBox(const std::string& caption, const std::string& text) = 0;
    // A question box with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) {
        (void)caption;
        (void)text;
        return false;
    }
    // One line added to the output memo.
    virtual void memo(const std::string& line) { (void)line; }
    virtual void clearMemo() {}
    // The first status panel of the windows.
    virtual void status(const std::string& text) { (void)text; }
    // The progress bars, in percent.
    virtual void progress(int percent) { (void)percent; }
    // A line for the logger ("Message", "Error").
    virtual void log(const std::string& kind, const std::string& text) { (void)kind; (void)text; }
    // Lets the window's pending messages run.
    virtual void pump() {}
    // The clock: a sleep, and the time of day in milliseconds since midnight.
    virtual void sleepMs(int ms);
    virtual long long timeOfDayMs();
};

// A window that shows nothing.
class NullUi : public CoreUi {
public:
    void messageBox(const std::string&, const std::string&) override {}
};

}  // namespace dspflash
