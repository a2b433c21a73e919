// benchfake: a scripted stand-in for benchrun's side of a run directory in
// manual mode and in run mode, for LM's tests and benchmarks. It is installed in a test tree under the
// server's own name ("benchrun"), so the liveness checks that compare a
// process's name take it for the server. It speaks only through the run
// directory, as the server does:
//   at start   "PPID" (the GUI's pid from the command line), "PID",
//              "manualmode", "begun", "instrparams", the marks the script
//              names (module reports, "dooropen");
//   idle       "ready" after the script's delay; while "ready" exists and
//              "status" is marked, "stats" rewritten (the magic and one
//              record with the script's temperatures) every period;
//   commands   when the GUI removes "ready": "stop" ends the session,
//              "sync_cal" counts "sync_cal_progress" up to 1000 in the
//              script's steps; the calibration commands "LEDOn", and the
//              files "incubate" (its blocktemp remembered) and "plateread"
//              (the mean of niters reads of the plate model written as
//              prefix + "PR", "Wells" and "Colors" into the container
//              outfile), are served in that order ("doorcheck" is a state
//              and answered like any other command); any other command is
//              answered at once; each answer is "+" (or "-" when the script
//              says so or a command was abandoned) and "ready"; "+" and "-"
//              are cleared as a pass begins, and a pass with no command
//              gets "ready" alone;
//   at the end "ended" and "done", "PID" removed.
// Run mode (a master file in place of "<manual>") writes what benchrun
// writes during a run, in its order (the run directory is not emptied
// first):
//   "PPID", "PID", "rip.mast" (the master's copy; "fail" when the master
//   cannot be read or a copy is there already), "begun", "instrparams", the
//   script's marks, "stats" (the magic); then per cycle the status records
//   (one every run.statusms) and the cycle's plate read, written as
//   "newread" and renamed to "read<n>" (n from 0); a "stop" ends the run,
//   a "pause" holds it (records go on); at the end "ended", "done", "PID"
//   removed. It plays the records and reads of a run folder (run.source:
//   "stats" with one record per cycle and "read0", "read1", ..., as
//   kvrunkit::writeServerRun leaves a synthetic run), else the plate model's.
// The script is an option file ("key:value" lines) named by
// KV_BENCHFAKE_SCRIPT, else "benchfake.script" in the application folder
// (KV_APP_DIR, which LM sets to the family folder). Keys (all optional):
//   ready          delay in ms before the first "ready", or "never"
//   answer         "+" or "-" (the answer to every command)
//   done           "never": ignores "stop" and stays until its lifetime ends
//   fail           "TRUE": marks "fail" at start and exits
//   marks          marks made at start, ';'-separated ("newmodule;dooropen")
//   platereadtime, qpxswver, hxcswver   "instrparams" entries (missing keys
//                  are left out); instrparams "none" writes no file at all
//   block, sample, lid   temperatures of the status record (degrees C)
//   statsperiod    ms between status refreshes (250)
//   synccal.steps  progress steps of "sync_cal" (10, each 100 units)
//   synccal.stepms ms between steps (50)
//   synccal.silent "TRUE": after "sync_cal" no answer and no "ready"
//   plate.wells, plate.colours   the plate model's size (96, 2); colour c of
//                  well w at block temperature T reads 1000 (c + 1) + 10 w + T
//   door.command   "incubate", "plateread" or "LEDOn": the door opens
//                  ("dooropen") when the door.nth (1) such command arrives;
//                  the command waits until the door closes again, which it
//                  does by itself after door.openms ms ("never": it stays
//                  open), or until "cancel" (answered "-") or "stop"
//   hang           a command that never ends (until "cancel" or "stop")
//   failon         a command on which it marks "fail" and ends
//   log            a file to which every calibration command is appended:
//                  its name, a newline and its file's option text
//   serviceprep, servicereq   the answer to the shuttle change's requests:
//                  "+" (default), "-", or "never" (held while the request
//                  stands, until "cancel" or "stop"; then "-")
//   lifetime       seconds after which it ends in any case (120), so no
//                  stand-in outlives its test
// Run mode's keys (with "fail", "done", "marks", "lifetime" and the
// "instrparams" entries above; "fail" "end" marks "fail" at the run's end,
// "done" "never": stays, without "ended", ignoring "stop"):
//   run.source     the run folder to play (its cycles: its reads; a folder
//                  without records or reads gives "fail")
//   run.cycles     the reads played (40; at most the run folder's)
//   run.readstep   the model's: the protocol line of its reads and records
//                  (3); its reads are those of "plateread" at the block
//                  temperature "block", its records carry "block", "sample",
//                  "lid" and the cycle
//   run.statusms   ms between status records (490)
//   run.statuspercycle   status records before each read (1)
//   run.delayms    ms before it makes its run directory or writes anything
//                  there (0): a server slow to start
//   run.startms    ms before the first record (0)
//   run.begun      "none": no "begun" (nothing written until "stop");
//                  "ended": "begun" with "ended" and "done" at once
//   run.status     "none": no status record and no read until "stop"
//   run.doorcycle  the read (from 1) before which the door opens:
//                  "dooropen" and "pause" for door.openms (500) ms
//   run.errorsafter  the read (from 1; default the last) after which the
//                  error files are written:
//   qpxerrors      words, ';'-separated: "qpxerrors" (one a line), "stop"
//   cyclererrors   codes, ';'-separated: "cyclererrors" (one a line)
//   cyclerstop     "critical" or "timeout": "critical_stop" or
//                  "timeout_stop" with "stop" beside "cyclererrors"
#pragma once

#include <string>

namespace kvsim {

// The program's file name in the build folder.
constexpr const char* kBenchFakeProgram = "benchfake";

// Copies the stand-in from `binDir` into `folder` under the server's name
// ("benchrun"), replacing a file or link there. False with the reason.
bool installBenchFake(const std::string& binDir, const std::string& folder, std::string* error = nullptr);

// Writes the script file `folder`/benchfake.script from "key:value" lines.
bool writeBenchFakeScript(const std::string& folder, const std::string& lines);

}  // namespace kvsim
