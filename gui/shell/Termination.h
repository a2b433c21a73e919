// SIGTERM, SIGINT and SIGHUP end LM as its close command does, whenever
// they come.
//
//   int main(int argc, char** argv) {
//       takeTerminationSignals();          // first line, before QApplication
//       QApplication app(argc, argv);
//       ... frame.OnCreate(document) ...
//       frame.show();
//       closeOnTerminationSignals(&frame); // once the frame is up
//       return app.exec();
//   }
//
// takeTerminationSignals blocks the three signals in the calling thread,
// so every thread made afterwards (Qt's, the logger's, the status thread)
// inherits the block, and starts one thread of its own that takes them with
// sigwait() and writes each one's number as a byte into a pipe. Nothing is
// done in a signal handler and no signal ever kills LM.
//
// closeOnTerminationSignals watches the pipe on the GUI thread (the log
// says "SIGTERM, SIGINT and SIGHUP close the frame"). A signal
// that came before (before the application object, during the splash,
// while the command line's document loaded) waits in the pipe and closes
// the frame as soon as the event loop runs; the log says "signal N came
// during the start-up". A close on a signal is logged ("closing on signal
// N") and runs the frame's close sequence; it waits while a modal window
// (a question) is up, and a signal that comes while that close runs adds
// nothing. A signal that comes once the frame is gone (closed, hidden or
// deleted) while LM is still up ends the event loop, so main's end runs
// ("signal N ends LM: the frame is gone").
//
// Programs LM starts get an empty signal mask (platform/Process).
#pragma once

class QWidget;

// Idempotent; false when the pipe or the thread could not be made (the
// signals then keep their default action).
bool takeTerminationSignals();

// The frame closes (QWidget::close) on the signals taken above. A later
// call watches its frame in place of the earlier one.
void closeOnTerminationSignals(QWidget* frame);
