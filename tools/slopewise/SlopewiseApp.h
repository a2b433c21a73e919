// CSlopewiseApp: the application object of slopewise. It reads the command
// line ("use48", bare or after one "/" or "-", starts in the 48-well
// layout), runs the gradient window modally and ends when it closes. When
// the window cannot be made (the plate control is not registered) the
// program simply ends, without a message.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kvsw {

class CSlopewiseDlg;

// The standard command-line information: the first parameter that is not a
// flag is taken as a file name; flags are read and change nothing here.
class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    // One parameter; `flag` when it began with "/" or "-" (which is
    // stripped), `last` for the last one.
    virtual void ParseParam(const std::string& param, bool flag, bool last);

    std::string fileName;
};

class SlopewiseCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(const std::string& param, bool flag, bool last) override;

    bool start48 = false;
};

class CSlopewiseApp {
public:
    // Every parameter after the program name, in order.
    static void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& params);

    // Parses `params` (the arguments after the program name), makes the
    // window and runs it modally; false: no message loop is to run after it.
    bool InitInstance(const std::vector<std::string>& params);

    // The About box (command 32771), modal over `parent`.
    static void OnAppAbout(QWidget* parent);

    // The main window while it runs.
    CSlopewiseDlg* mainWnd() const { return mainWnd_; }

private:
    CSlopewiseDlg* mainWnd_ = nullptr;
};

}  // namespace kvsw
