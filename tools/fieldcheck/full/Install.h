// Puts the full test sequence behind the test window's "Start Full Test"
// and the gain auto-set behind the diagnostics window's "GAIN AutoSet":
// the program does this once its windows are loaded.
#pragma once

class QWidget;

namespace fieldcheck {

class FieldCheck;

// testWindow: the automated test window (frmTest); diagnostics: frmMain.
// Either missing or of another kind: nothing is installed (false).
bool installFullTest(FieldCheck& fc, QWidget* testWindow, QWidget* diagnostics);

}  // namespace fieldcheck
