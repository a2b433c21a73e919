/*
 * Drives a running protocol. work polls the cycler about every 490 ms, appends each status to the
 * run directory's "stats" stream and mirrors the cycler's error codes into "cyclererrors". It acts
 * on the run directory's marks for stop, pause, door and step skipping. When the cycler sits on a
 * plate-read line, plateRead takes a detector read and files it as "read<n>", and work sends
 * PROCEED to move the cycler on. Failures anywhere in the loop are thrown as integer codes and
 * handled in work's catch, which stores the code in the context and cancels the protocol.
 */
#include "DAQDevices/instrument/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/Instrument.h"
#include "communication/utilities/Logger.h"
#include "core/CPR.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"

namespace {

// The error code forced into the cycler when its status is lost; it is also looked for among the
// current errors when they change.
constexpr int kCommLoss = 28;
// Failed status queries in a row after which the wait for the cycler to
// leave a plate-read line, or to reach the end of a skip, gives up.
constexpr int kUnansweredPolls = 5;
// The last simulated cycler and detector codes, kept across passes so their ERR_ and DSP_ marks
// can be cleared when the code changes or is removed.
int gSimCyclerError = 0;
int gSimDetectorError = 0;

// When the context's sleep and tickCount hooks are set, they replace the real sleep and steady
// clock.
void runLoopSleepMs(const RunLoopContext& context, long ms) {
    if (ms <= 0) return;
    if (context.sleep) context.sleep(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t tickMs(const RunLoopContext& context) {
    if (context.tickCount) return context.tickCount();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string localTime() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// For example, ("ERR_%d", 12) gives "ERR_12".
std::string codeKey(const char* format, int code) {
    char key[32];
    std::snprintf(key, sizeof key, format, code);
    return key;
}

// Writes "endproceed" through "_endproceed"; error 61 on failure.
void writeEndProceed(RIP& rip, int step, int cycle) {
    // Saving under a temporary name and renaming it means "endproceed" appears only with its
    // content complete. Either failure throws 61 to work's catch.
    rip.unlockAll();
    OptionMap map;
    map.setInt("step", step);
    map.setInt("cycle", cycle);
    const std::string temp = rip.keyPath("_endproceed");
    if (map.saveFile(temp.c_str()) != 0) throw 61;
    if (std::rename(temp.c_str(), rip.keyPath("endproceed").c_str()) != 0) throw 61;
}

void clearProceed(RIP& rip) {
    if (rip.clear("proceed") != 0) throw 60;
}

// Write failures are ignored, and a path that cannot be opened gets nothing.
void writeText(const std::string& path, const char* text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

void simulatedErrors(RIP& rip, Instrument* detector) {
    auto removeCycler = [&] {
        if (!CCycler::forceError(0)) LogDiag("Error clearing cycler error");
        rip.clear(codeKey("ERR_%d", gSimCyclerError));
    };
    auto removeDetector = [&] {
        if (detector && detector->forceDSPError(-1, 0)) rip.clear(codeKey("DSP_%d", gSimDetectorError));
    };
    // With no "error" mark, both simulations are removed; an "error" file that does not load
    // leaves everything as it is.
    if (!rip.isSet("error")) {
        removeCycler();
        removeDetector();
        return;
    }
    OptionMap map;
    if (map.loadFile(rip.keyPath("error").c_str(), true) != 0) return;
    int32_t code = 0;
    // A new cycler code replaces the previous mark only when forceError accepts it: Cycler=12
    // after 7 clears ERR_7 and marks ERR_12.
    if (map.getInt("Cycler", code)) {
        if (CCycler::forceError(code)) {
            rip.clear(codeKey("ERR_%d", gSimCyclerError));
            rip.mark(codeKey("ERR_%d", code));
            gSimCyclerError = code;
        }
    } else {
        removeCycler();
    }
    const std::string type = detector ? detector->typeName() : std::string();
    // Detector errors are simulated only for these two types; for other types any DSP mark stays
    // as it is.
    if (type == "Vireo4" || type == "Petilux") {
        if (map.getInt("DSP", code)) {
            int32_t kind = 0;
            if (!map.getInt("Type", kind)) kind = 0;
            if (detector->forceDSPError(code, kind)) {
                rip.clear(codeKey("DSP_%d", gSimDetectorError));
                rip.mark(codeKey("DSP_%d", code));
                gSimDetectorError = code;
            }
        } else {
            removeDetector();
        }
    }
}

// The set is ordered, so the file lists codes ascending, one per line.
void writeErrors(const std::string& path, const std::set<int>& errors) {
    std::string text;
    for (int e : errors) text += std::to_string(e) + "\n";
    writeText(path, text.c_str());
}

}  // namespace

int plateRead(Instrument* detector, CCycler* cycler, int number, RunLoopContext& context) {
    RIP& rip = *context.rip;
    LumMonConfig::CPR read;
    read.resize(detector->wellCount(), detector->channelCount());
    // The read is filed under the step and cycle of this status: asked
    // again once when the query fails, else the loop's own of this pass
    // (never the empty record, which would move the read to step 0).
    HXCStat stat;
    // The second query runs only when the first failed.
    if (cycler->getStatus(stat) != 0 && cycler->getStatus(stat) != 0) {
        LogDiag("plateRead():  failed to get cycler status");
        stat = context.lastStatus;
    }

    int rc = detector->PlateRead(cycler, read);
    // A -2 from the detector means the door opened during the read. The cycler is paused, the loop
    // waits every 250 ms while the door query succeeds and reads open, then resumes the cycler and
    // reads again.
    while (rc == -2) {
        if (!rip.isSet("dooropen")) {
            rip.mark("dooropen");
            LogEventF("Door opened during plate read. Step: %d, cycle %d.", stat.protocolStep, stat.cycleNumber);
        }
        if (!rip.isSet("pause")) rip.mark("pause");
        cycler->send("PAUSE", false, 0.5);
        bool open = true;
        while (detector->DoorOpen(open) != 0 && open) runLoopSleepMs(context, 250);
        if (rip.isSet("dooropen")) rip.clear("dooropen");
        cycler->pause(5.0);
        if (rip.isSet("pause")) rip.clear("pause");
        cycler->send("RESUME", false, 0.5);
        LogEvent("User resuming protocol.");
        rc = detector->PlateRead(cycler, read);
    }
    // Only the detector's -3 passes through as -3. Success and every other code give -1, which
    // work counts as a completed read.
    int answer = -1;
    if (rc == -3) answer = -3;
    else if (rc != 0) LogDiagF("Instrument returning %d from plate read.", rc);

    read.setStep(stat.protocolStep);
    read.setCycle(stat.cycleNumber);
    read.setReserved(0);
    read.setTime(stat.programTime);

    rip.unlockAll();
    const std::string entry = codeKey("read%d", number);
    // The read is written to "newread" and renamed over "read<number>" (number 3 becomes "read3"),
    // so the entry appears whole. An entry that already exists is only logged.
    const std::string fresh = rip.keyPath("newread");
    read.writeFile(fresh.c_str(), entry.c_str());
    if (rip.isSet(entry)) LogDiagF("plateReadStats:  %s already exists!", rip.keyPath(entry).c_str());
    if (std::rename(fresh.c_str(), rip.keyPath(entry).c_str()) != 0)
        LogDiag("Failed to rename new plateread to target name.");
    return answer;
}

int work(CCycler* cycler, Instrument* detector, RunLoopContext& context) {
    RIP& rip = *context.rip;
    const int64_t clockPeriod = context.clockPeriod;
    // A non-positive period aborts before any file is touched.
    if (clockPeriod <= 0) std::abort();
    bool running = true;
    try {
        rip.unlockAll();
        FILE* stats = std::fopen(rip.keyPath("stats").c_str(), "wb");
        if (!stats) throw 100;
        // The 19-byte header starts the stream, and each pass appends one status record to it.
        std::fwrite("LM2_STATUS_FILE_002", 1, 19, stats);
        std::fflush(stats);
        // Closes the stream on every way out of the try, thrown codes included.
        struct Closer {
            FILE* f;
            ~Closer() { std::fclose(f); }
        } closer{stats};
        const std::string cyclerErrors = rip.keyPath("cyclererrors");
        const std::string qpxErrors = rip.keyPath("qpxerrors");

        long nextWait = 0;
        int readCounter = 0;
        std::set<int> previousErrors, currentErrors;
        int lastReadLine = -1, lastReadCycle = -1;
        const std::vector<int> critical = cycler->criticalCodes();
        bool skipLogged = false, pauseLogged = false, doorLogged = false;

        while (running) {
            // A stop sends CANCEL twice, each failure throwing its own code. running goes false so
            // the catch would not cancel again, and the loop ends through the normal return.
            if (rip.isSet("stop")) {
                if (cycler->send("CANCEL", false, 0.5) != 0) throw 1001;
                if (cycler->send("CANCEL", false, 0.5) != 0) throw 1002;
                running = false;
                break;
            }
            // Waits outside 1 to 14999 ms are skipped. After a read the computed wait may be 0, so
            // the next pass starts at once.
            if (nextWait >= 1 && nextWait <= 14999) runLoopSleepMs(context, nextWait);
            nextWait = 490;

            simulatedErrors(rip, detector);

            HXCStat stat;
            std::string stepText;
            int failures = 0;
            currentErrors.clear();
            // Up to six queries are made. Five or more failures count as a lost link: the status
            // is emptied, the comm-loss code is forced, and the error set comes from CheckErrors
            // instead.
            while (failures < 6) {
                stat = HXCStat();
                if (cycler->getStatus(stat, &stepText, &currentErrors) == 0) break;
                ++failures;
            }
            if (failures >= 5) {
                stat = HXCStat();
                CCycler::forceError(kCommLoss);
                currentErrors.clear();
                cycler->CheckErrors(&currentErrors);
            }
            stat.write(stats, true);
            std::fflush(stats);

            // The error file is rewritten only when the set changes and removed when the set
            // becomes empty. A critical code in the set marks "critical_stop" and "stop", which
            // the next pass acts on.
            if (currentErrors != previousErrors) {
                if (currentErrors.empty()) {
                    previousErrors = currentErrors;
                    std::remove(cyclerErrors.c_str());
                } else {
                    writeErrors(cyclerErrors, currentErrors);
                    previousErrors = currentErrors;
                    for (int code : critical) {
                        if (currentErrors.count(code)) {
                            rip.mark("critical_stop");
                            rip.mark("stop");
                        }
                    }
                    for (size_t i = 0; i < critical.size(); ++i) {
                        if (currentErrors.count(kCommLoss)) {
                            rip.mark("timeout_stop");
                            rip.mark("stop");
                        }
                    }
                }
            }
            // INF follows the step text on each pass, including a pass with a lost link, which
            // then skips the rest of its work.
            if (CCycler::isInfiniteHold(stepText.c_str())) rip.mark("INF");
            else rip.clear("INF");
            if (failures >= 5) continue;

            bool doorOpen = false;
            // A failed door query throws 664, which the catch turns into a lid time-out error and
            // a stop rather than a failure return.
            if (detector->DoorOpen(doorOpen) == 0) throw 664;
            const bool skip = rip.isSet("proceed");
            if (skip && !skipLogged) {
                LogEventF("User skipping protocol step at step: %d, cycle %d.", stat.protocolStep, stat.cycleNumber);
                skipLogged = true;
            }
            const bool pauseRequested = rip.isSet("pause");
            if (pauseRequested && !pauseLogged) {
                LogEventF("User forced a pause at step: %d, cycle %d.", stat.protocolStep, stat.cycleNumber);
                pauseLogged = true;
            }
            // Up to six PAUSE? queries are made, and five or more failures throw 50. A reply
            // starting with '1' means paused.
            int pauseFailures = 0;
            while (pauseFailures < 6 && cycler->send("PAUSE?", true, 0.5) != 0) ++pauseFailures;
            if (pauseFailures >= 5) throw 50;
            const bool paused = cycler->reply()[0] == '1';

            bool pauseNeeded = false;
            if (doorOpen) {
                pauseNeeded = !paused;
                if (!rip.isSet("dooropen")) rip.mark("dooropen");
                if (!doorLogged) {
                    LogEventF("Door opened at step: %d, cycle %d.", stat.protocolStep, stat.cycleNumber);
                    doorLogged = true;
                }
            } else {
                if (rip.isSet("dooropen")) rip.clear("dooropen");
                doorLogged = false;
            }

            // Paused with an open door or a pause request is the held state, left alone unless a
            // skip is pending. Otherwise an open door on a running cycler, or a pause request with
            // the door closed, sends PAUSE, checks it, and sends PAUSE once more if the reply is
            // not '1'. A paused cycler with the door closed and no pause request is resumed. Each
            // of these ends the pass.
            if (paused && !skip && (doorOpen || pauseRequested)) continue;
            if (pauseNeeded || (pauseRequested && !paused && !doorOpen)) {
                if (cycler->send("PAUSE", false, 0.5) != 0) throw 52;
                if (cycler->send("PAUSE?", true, 0.5) != 0) throw 53;
                if (cycler->reply()[0] != '1' && cycler->send("PAUSE", false, 0.5) != 0) throw 54;
                continue;
            }
            if (paused && !doorOpen && !pauseRequested) {
                if (cycler->send("RESUME", false, 0.5) != 0) throw 62;
                pauseLogged = false;
                LogEvent("User resuming protocol.");
                continue;
            }

            if (skip) {
                // getSkipMap gives the target line for the current line. A positive target keeps
                // sending PROCEED, -1 ends the run, and 0 only clears the request. Each case
                // clears "proceed" and writes "endproceed" with the step and cycle it ended on.
                const int target = cycler->getSkipMap(stat.stepnummach);
                if (target > 0) {
                    // PROCEED goes out again only on a status the cycler has
                    // just given that shows it short of the target: a PROCEED
                    // sent on the strength of an unanswered poll skips a line
                    // the cycler may long have left, and with it steps the
                    // user did not ask to skip. Five unanswered polls in a
                    // row end the skip with what was seen last; "proceed" is
                    // cleared all the same, so the next pass does not skip
                    // once more from wherever the cycler is by then.
                    HXCStat fresh = stat;
                    int line = stat.stepnummach;
                    bool answered = true;
                    int unanswered = 0;
                    do {
                        if (answered && cycler->send("PROCEED", false, 0.5) != 0) throw 59;
                        runLoopSleepMs(context, 50);
                        HXCStat now;
                        answered = cycler->getStatus(now) == 0;
                        if (answered) {
                            fresh = now;
                            line = now.stepnummach;
                            unanswered = 0;
                        } else {
                            LogDiag("work():  couldn't get cycler status while skipping a step.");
                            if (++unanswered >= kUnansweredPolls) break;
                        }
                    } while (!(line >= target - 1 || line == 0));
                    clearProceed(rip);
                    skipLogged = false;
                    writeEndProceed(rip, fresh.protocolStep, fresh.cycleNumber);
                    continue;
                }
                if (target == -1) {
                    running = false;
                    clearProceed(rip);
                    writeEndProceed(rip, stat.protocolStep, stat.cycleNumber);
                    break;
                }
                LogDiagF("instrument. lumetra2.cpp. proceed: getSkipMap got 0.  dunno... doing nothing.  "
                         "stat.stepnummach =%i",
                         stat.stepnummach);
                clearProceed(rip);
                skipLogged = false;
                writeEndProceed(rip, stat.protocolStep, stat.cycleNumber);
            }

            if (lastReadLine != -1) {
                if (stat.stepnummach == 0) break;
                // Only a status the cycler has just given counts as a poll
                // that finds it held on the read line, and only such a poll
                // may PROCEED. A failed query keeps the status last seen
                // (its empty record would read as the program's end), but
                // that status is old: a cycler slow to answer has usually
                // taken the PROCEED sent after the read long ago, and a
                // PROCEED sent on its strength skips whatever line the
                // cycler is on, the next plate read among them.
                int polls = 0;
                int unanswered = 0;
                bool fresh = true;
                while (stat.stepnummach == lastReadLine && stat.cycleNumber == lastReadCycle) {
                    // PROCEED goes out on each answered poll from the 12th on, that is after 11
                    // answered polls still on the read line, each at least 10 ms apart.
                    if (fresh && ++polls >= 12) {
                        LogDiagF("PR Proceed loop... stat.stepnummach == %i and stat.cyclenum == %i\n",
                                 stat.stepnummach, stat.cycleNumber);
                        if (cycler->send("PROCEED", false, 0.5) != 0) throw 1000;
                    }
                    runLoopSleepMs(context, 10);
                    HXCStat now;
                    fresh = cycler->getStatus(now) == 0;
                    if (fresh) {
                        stat = now;
                        unanswered = 0;
                    } else {
                        LogDiag("work():  couldn't get cycler status while waiting for a plate read.");
                        if (++unanswered >= kUnansweredPolls) break;
                    }
                }
                // A cycler that stopped answering ends the pass: the next
                // pass's status query tells what it does (and notes a lost
                // link), and the read line it was last seen on is not read
                // again.
                if (!fresh) continue;
            }
            if (stat.stepnummach == 0) break;

            if (cycler->isPR(stat.stepnummach)) {
                // The line and cycle are remembered so that later passes wait on this read line
                // rather than reading it again. A pending skip is dropped here.
                lastReadLine = stat.stepnummach;
                lastReadCycle = stat.cycleNumber;
                if (rip.isSet("proceed")) {
                    rip.clear("proceed");
                    skipLogged = false;
                }
                const int64_t start = tickMs(context);
                context.lastStatus = stat;
                const int rc = plateRead(detector, cycler, readCounter, context);
                // -3 records a plate-read error and marks "stop" for the next pass. -1 counts the
                // read and sends PROCEED unless "pause" is marked.
                if (rc == -3) {
                    writeText(qpxErrors, "Plateread_Error.\n");
                    rip.mark("stop");
                } else if (rc == -1) {
                    ++readCounter;
                    if (!rip.isSet("pause") && cycler->send("PROCEED", false, 0.5) != 0) throw 1000;
                    const int64_t elapsed = tickMs(context) - start;
                    // The read's elapsed ticks × clockPeriod / 1,000,000 are taken off 490. With a
                    // period of 1,000,000 and 300 ticks, the next wait is 190; anything past 490
                    // gives 0.
                    const int64_t wait = 490 - (elapsed * clockPeriod) / 1000000;
                    nextWait = wait < 0 ? 0 : static_cast<long>(wait);
                } else {
                    LogDiagF("plateRead returned %i; Adios", rc);
                    rip.mark("fail");
                    std::exit(1);
                }
            }
        }
        LogEventF("Run has ended at %s.", localTime().c_str());
        LogEvent("=================================");
        return 0;
    } catch (int code) {
        context.errorCode = code;
        LogDiagF("%s:  work(...) threw %d.\n", context.programName.c_str(), code);
        if (code == 664) {
            LogErrorF("%s Error: LOSS OF COMMUNICATION TO TOWER.", detector->typeName().c_str());
            writeText(rip.keyPath("qpxerrors"), "Lid_Query_Timeout.\n");
            rip.mark("stop");
            return 0;
        }
        LogErrorF("Application Error: %d", code);
        if (running) {
            cycler->send("CANCEL", false, 0.5);
            cycler->send("CANCEL", false, 0.5);
        }
        return -1;
    } catch (...) {
        LogDiagF("%s:  work(...) threw an unknown error.\n", context.programName.c_str());
        LogError("Application Error");
        if (running) {
            cycler->send("CANCEL", false, 0.5);
            cycler->send("CANCEL", false, 0.5);
        }
        std::abort();
    }
}
