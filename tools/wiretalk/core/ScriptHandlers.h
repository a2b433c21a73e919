// The handlers of the command table's rows, by group (used by the table in
// ScriptCommands.cpp only).
#pragma once

#include "tools/wiretalk/core/ScriptCommands.h"

namespace wiretalk::handlers {

// Substitution switch and conversions.
ScriptFlow parseVarQuery(TTerminalForm&, ScriptRun&);
ScriptFlow parseVarOn(TTerminalForm&, ScriptRun&);
ScriptFlow parseVarOff(TTerminalForm&, ScriptRun&);
ScriptFlow toNumber(TTerminalForm&, ScriptRun&);
ScriptFlow toText(TTerminalForm&, ScriptRun&);
// Strings.
ScriptFlow fileExists(TTerminalForm&, ScriptRun&);
ScriptFlow strLen(TTerminalForm&, ScriptRun&);
ScriptFlow strPos(TTerminalForm&, ScriptRun&);
ScriptFlow subString(TTerminalForm&, ScriptRun&);
// Messages, labels, modes and the window.
ScriptFlow print(TTerminalForm&, ScriptRun&);
ScriptFlow setAppTitle(TTerminalForm&, ScriptRun&);
ScriptFlow label(TTerminalForm&, ScriptRun&);
ScriptFlow showMessage(TTerminalForm&, ScriptRun&);
ScriptFlow cTime(TTerminalForm&, ScriptRun&);
ScriptFlow setLabelDelimiter(TTerminalForm&, ScriptRun&);
ScriptFlow clearLabel(TTerminalForm&, ScriptRun&);
ScriptFlow cancelButtonShow(TTerminalForm&, ScriptRun&);
ScriptFlow cancelButtonHide(TTerminalForm&, ScriptRun&);
ScriptFlow appMinimize(TTerminalForm&, ScriptRun&);
ScriptFlow appRestore(TTerminalForm&, ScriptRun&);
ScriptFlow clearLogs(TTerminalForm&, ScriptRun&);
ScriptFlow loggerEnabled(TTerminalForm&, ScriptRun&);
ScriptFlow loggerDisabled(TTerminalForm&, ScriptRun&);
ScriptFlow clearTerminal(TTerminalForm&, ScriptRun&);
ScriptFlow echoScriptErrorsOn(TTerminalForm&, ScriptRun&);
ScriptFlow echoScriptErrorsOff(TTerminalForm&, ScriptRun&);
ScriptFlow cancelOnErrorOn(TTerminalForm&, ScriptRun&);
ScriptFlow cancelOnErrorOff(TTerminalForm&, ScriptRun&);
ScriptFlow replyEchoOn(TTerminalForm&, ScriptRun&);
ScriptFlow replyEchoOff(TTerminalForm&, ScriptRun&);
ScriptFlow home(TTerminalForm&, ScriptRun&);
ScriptFlow setTerminalLine(TTerminalForm&, ScriptRun&);
ScriptFlow saveScreen(TTerminalForm&, ScriptRun&);
ScriptFlow inputQuery(TTerminalForm&, ScriptRun&);
// Variables.
ScriptFlow set(TTerminalForm&, ScriptRun&);
ScriptFlow add(TTerminalForm&, ScriptRun&);
ScriptFlow subtract(TTerminalForm&, ScriptRun&);
ScriptFlow multiply(TTerminalForm&, ScriptRun&);
ScriptFlow divide(TTerminalForm&, ScriptRun&);
ScriptFlow bitOr(TTerminalForm&, ScriptRun&);
ScriptFlow bitAnd(TTerminalForm&, ScriptRun&);
ScriptFlow parseOutParameter(TTerminalForm&, ScriptRun&);
ScriptFlow dim(TTerminalForm&, ScriptRun&);
ScriptFlow get(TTerminalForm&, ScriptRun&);
// Buttons and plot.
ScriptFlow button(TTerminalForm&, ScriptRun&);
// Handles //PLOT ON, OFF, AUTOSCALE, MAX and MIN itself. Any other //PLOT line goes to
// TTerminalForm::PlotSeriesCommand, less its first 7 characters.
ScriptFlow plot(TTerminalForm&, ScriptRun&);
// Files, programs and the screen store.
ScriptFlow loadFile(TTerminalForm&, ScriptRun&);
// Starts the named program detached, with the session's folder as its working folder. It returns
// Next even when the start fails.
ScriptFlow run(TTerminalForm&, ScriptRun&);
ScriptFlow runScript(TTerminalForm&, ScriptRun&);
// Overwrites the named file with the terminal's text. A refused name or a failed save goes through
// ScriptError.
ScriptFlow saveFile(TTerminalForm&, ScriptRun&);
// Adds the terminal's text to the end of the named file and creates the file when it is absent.
// Only a refused name or a failed open is reported.
ScriptFlow appendFile(TTerminalForm&, ScriptRun&);
// Copies the terminal's lines into FileIO. //RESTORESCREEN and //APPENDSCREEN read this store
// back, and //LOADFILE clears and refills it.
ScriptFlow storeScreen(TTerminalForm&, ScriptRun&);
ScriptFlow restoreScreen(TTerminalForm&, ScriptRun&);
ScriptFlow appendScreen(TTerminalForm&, ScriptRun&);

}  // namespace wiretalk::handlers
