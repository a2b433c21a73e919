// Manual mode of the instrument server: between runs the GUI keeps the
// instrument open and drops single commands into the run directory. The
// server idles while "ready" exists (refreshing the status when "status" is
// marked and blinking the door LED on "wink"); when the GUI removes "ready"
// it runs every command present, answers "+" or "-" and marks "ready" again.
//
// manualmode itself is declared in ServerModes.h; the helpers below serve it
// and the tests.
#pragma once

#include <string>

class CCycler;
class HXCStat;
class Instrument;

// The program name that prefixes manual mode's log lines ("benchrun" until
// the server sets it).
void setManualModeProgramName(const std::string& name);

// Only while "status" is marked: queries the cycler (a success rewrites
// "stats" with the magic and one record and copies it to `record` when
// given; a failure counts one more consecutive failure), or writes `record`
// when there is no cycler; then follows the door into "dooropen". -1 when
// the door query failed, otherwise the count of consecutive failed status
// queries (also when "status" is not marked).
int refreshStatus(CCycler* cycler, HXCStat* record, Instrument* detector);
// The consecutive failed status queries back to 0 (a new session).
void resetStatusFailures();

// Heats lid and block and holds until the cycler's step time passes the
// hold time, its program time passes the time-out or "cancel" is marked:
// 1 done, -1 the lid command failed, -6 the incubate command failed, -11 the
// status was lost, -12 the time-out ran out.
int doincubate(CCycler* cycler, Instrument* detector, int lidTemp, int blockTemp, float holdSeconds,
               float timeoutSeconds);

// Reads the plate `repetitions` times and writes the mean read as the entry
// prefix + "PR" of the container at `path`, with prefix + "Wells" and
// prefix + "Colors": 0 done, -30 a read failed, -40 the container cannot be
// opened, -41 an entry cannot be written.
int doplatereads(Instrument* detector, CCycler* cycler, const std::string& path, const std::string& prefix,
                 int repetitions);

// Adds the increment to the progress counter "sync_cal_progress".
void syncCalProgress(int increment);
