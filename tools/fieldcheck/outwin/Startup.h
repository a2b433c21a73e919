// fieldcheck's start-up, in its fixed order:
//   1. load the digital output window (hidden; its load prepares the port and
//      the counters);
//   2. the analog input, analog output and serial host windows (no loads);
//   3. reset the card (device 1); a failure shows "unable to RESET DAQ card"
//      after the reset's own message, and start-up goes on;
//   4. BoardType = 1;
//   5. load the diagnostics window (frmMain; not shown);
//   6. load the automated test window (frmTest; its load shows it and runs
//      the basic test);
//   7. show the test window.
// The diagnostics and test windows are made by their own libraries through
// the functions below, each defined by the library that owns the window
// (diag/ and testwin/); the program names them when it is built with them.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/outwin/DigitalOutputWindow.h"

namespace fieldcheck {

// Defined by diag/: the diagnostics window, made and loaded, not shown.
std::unique_ptr<QWidget> makeDiagnosticsWindow(FieldCheck& fc);
// Defined by testwin/: the automated test window, made and loaded (its load
// shows it and runs the basic test).
std::unique_ptr<QWidget> makeTestWindow(FieldCheck& fc);

struct WindowMakers {
    std::function<std::unique_ptr<QWidget>(FieldCheck&)> diagnostics;
    std::function<std::unique_ptr<QWidget>(FieldCheck&)> test;
};

class Program {
public:
    // The context on the given card (none: the NI-DAQ library's).
    explicit Program(std::unique_ptr<DaqCard> card = nullptr);
    ~Program();

    // Runs the start-up; the test window (or, without one, a plain window
    // with the program's title) is shown at the end.
    void start(const WindowMakers& makers);

    FieldCheck& fc() { return *fc_; }
    DigitalOutputWindow& digitalOutput() { return *dig_; }
    QWidget* diagnosticsWindow() { return diag_.get(); }
    QWidget* testWindow() { return test_.get(); }

private:
    std::unique_ptr<FieldCheck> fc_;
    std::unique_ptr<DigitalOutputWindow> dig_;
    std::unique_ptr<QWidget> diag_;
    std::unique_ptr<QWidget> test_;
};

}  // namespace fieldcheck
