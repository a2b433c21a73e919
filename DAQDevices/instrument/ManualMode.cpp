/*
 * Runs the instrument server between runs. manualmode idles on the run directory's "ready" mark,
 * refreshing the status and the door mark. It then serves every command mark it finds, in a fixed
 * order, answers each with "+" or "-", and marks "ready" again. Incubation goes through
 * doincubate, which drives the cycler and polls refreshStatus until the hold or the time-out ends.
 * Plate reads go through doplatereads, which averages repeated detector reads and files them
 * through writeReads. The count in gStatusFailures is shared by refreshStatus, doincubate and the
 * idle loop, and each run-directory access goes through rip(), which drops lock holds first.
 */
#include "DAQDevices/instrument/ManualMode.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/ServerModes.h"
#include "communication/utilities/Logger.h"
#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"

namespace {

// A function-local static, so the name exists before any caller sets it, and
// setManualModeProgramName changes the same string that manualmode reads.
std::string& programName() {
    static std::string name = "benchrun";
    return name;
}

// Counts consecutive failed cycler status queries: refreshStatus raises it on each failure and
// sets it back to 0 on the next success, and its callers treat more than 4 as a lost cycler.
int gStatusFailures = 0;

void sleepMs(long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The run directory, with every hold of its lock released first.
RIP* rip() {
    RIP* r = serverRip();
    if (r) r->unlockAll();
    return r;
}

// Time is formatted as HH:MM:SS and the date as MM/DD/YY, 8 characters each, so the 16-byte
// buffers hold them with the terminator.
void stamp(std::string& time, std::string& date) {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    char t[16], d[16];
    std::strftime(t, sizeof t, "%H:%M:%S", &tm);
    std::strftime(d, sizeof d, "%m/%d/%y", &tm);
    time = t;
    date = d;
}

// "+" (or "-" when "+" cannot be marked), or "-".
void answer(RIP& r, bool ok) {
    if (ok && r.mark("+") == 0) return;
    r.mark("-");
}

// A parameter file of the run directory as an option map; false when it
// does not load.
bool loadParameters(RIP& r, const char* name, OptionMap& map) {
    // Releases lock holds first, as rip() does; success means loadFile returned 0.
    r.unlockAll();
    return map.loadFile(r.keyPath(name).c_str(), true) == 0;
}

// The door-open wait of a read, as the run loop's plate read does it but
// without its log lines.
void waitForDoor(RIP& r, Instrument* detector, CCycler* cycler) {
    // Each mark is set only when absent and cleared only when present, so the GUI sees the open
    // door and the pause for the length of the wait.
    if (!r.isSet("dooropen")) r.mark("dooropen");
    if (!r.isSet("pause")) r.mark("pause");
    cycler->send("PAUSE", false, 0.5);
    // DoorOpen reports success with a nonzero return, so the wait polls every 250 ms while the
    // query succeeds and reads open; a failed query also ends it.
    bool open = true;
    while (detector->DoorOpen(open) != 0 && open) sleepMs(250);
    if (r.isSet("dooropen")) r.clear("dooropen");
    cycler->pause(5.0);
    if (r.isSet("pause")) r.clear("pause");
    cycler->send("RESUME", false, 0.5);
}

// Writes the mean read and the geometry into the container at `path`. Other
// entries of an existing container stay; the container is changed in a copy
// that replaces it only when every write succeeded.
int writeReads(const std::string& path, const std::string& prefix, const LumMonConfig::CPR& sum, int wells,
               int colours) {
    // The existing bytes are copied into the temporary file so the container opens on them
    // read-write; only a missing file gets kNew, which starts an empty container.
    std::string previous;
    const bool existed = kvplat::readFileBounded(path, previous);
    kvplat::AtomicSave save(path);
    if (!save.ok()) return -40;
    // A failed copy or flush returns -40 before the container is touched, and the file at `path`
    // stays as it was because commit is never reached.
    if (existed && (!save.write(previous) || std::fflush(save.file()) != 0)) return -40;
    CzvkFile container;
    const uint8_t mode = existed ? DaziFile::kReadWrite : static_cast<uint8_t>(DaziFile::kReadWrite | DaziFile::kNew);
    if (!container.open(save.tempPath().c_str(), mode)) return -40;
    const int32_t wellCount = wells, colourCount = colours;
    // Each write comes before `&& ok`, so it still runs after an earlier one failed; any single
    // failure gives -41 without committing.
    bool ok = sum.writeData(container, (prefix + "PR").c_str()) == 0;
    ok = container.WriteInts((prefix + "Wells").c_str(), &wellCount, 1, true) && ok;
    ok = container.WriteInts((prefix + "Colors").c_str(), &colourCount, 1, true) && ok;
    ok = container.close() && ok;
    if (!ok) return -41;
    return save.commit() ? 0 : -41;
}

}  // namespace

void setManualModeProgramName(const std::string& name) { programName() = name; }

void resetStatusFailures() { gStatusFailures = 0; }

// With no run directory or no "status" mark, the current count comes back at once and neither the
// cycler nor the door is queried.
int refreshStatus(CCycler* cycler, HXCStat* record, Instrument* detector) {
    RIP* r = rip();
    if (!r || !r->isSet("status")) return gStatusFailures;
    const std::string stats = r->keyPath("stats");
    // With a record but no cycler, the caller's record is written as given. With a cycler, a fresh
    // query decides, and the caller's record is overwritten only when that query succeeds.
    if (record && !cycler) {
        kvplat::saveFile(stats, statusStreamBytes({*record}));
    } else if (cycler) {
        HXCStat stat;
        if (cycler->getStatus(stat) != 0) {
            ++gStatusFailures;
        } else {
            if (record) *record = stat;
            kvplat::saveFile(stats, statusStreamBytes({stat}));
            gStatusFailures = 0;
        }
    }
    if (detector) {
        bool open = false;
        // -1 means the door query failed and takes precedence over the failure count; doincubate
        // treats it as neither lost status nor progress.
        if (detector->DoorOpen(open) == 0) return -1;
        r->unlockAll();
        if (open) {
            if (!r->isSet("dooropen")) r->mark("dooropen");
        } else if (r->isSet("dooropen")) {
            r->clear("dooropen");
        }
    }
    return gStatusFailures;
}

int doincubate(CCycler* cycler, Instrument* detector, int lidTemp, int blockTemp, float holdSeconds,
               float timeoutSeconds) {
    int result = 1;
    LogDiagF("Entering doincubate():  LidTemp: %d, BlockTemp: %d, duration: %.2fs, timeout: %.2fs", lidTemp,
             blockTemp, static_cast<double>(holdSeconds), static_cast<double>(timeoutSeconds));
    char line[128];
    // Older cyclers take the "CONSTANT" mode argument: lid 40 gives HOTLID "CONSTANT",40,1 there
    // and HOTLID 40,1 on a new cycler.
    std::snprintf(line, sizeof line, "HOTLID %s%i,%i", cycler->isnewhxcqen() ? "" : "\"CONSTANT\",", lidTemp, 1);
    LogDiag(line);
    if (cycler->send(line, false, 0.5) != 0) {
        result = -1;
    } else {
        cycler->send(nullptr, true, 2.0);  // the lid's answer, whatever it says
        // A positive lid temperature picks the heated-lid form: lid 40 and block 60 give
        // INCUBATEHOT 60, and lid 0 gives INCUBATE 60.
        std::snprintf(line, sizeof line, "INCUBATE%s %i", lidTemp > 0 ? "HOT" : "", blockTemp);
        LogDiag(line);
        if (cycler->send(line, false, 0.5) != 0) result = -6;
        sleepMs(1000);
    }
    if (result == 1) {
        LogDiag("Entering status loop until duration at temp. or timeout exhausted");
        HXCStat stat;
        // Polls every 100 ms. stat is refreshed only when refreshStatus actually queries the
        // cycler, so the step and program times move only while "status" is marked.
        for (;;) {
            const int failures = refreshStatus(cycler, &stat, detector);
            // More than 4 consecutive failed queries, that is the fifth, gives -11.
            if (failures > 4) {
                result = -11;
                break;
            }
            // Only a count of 0 reads stat; -1 from the door query and counts of 1 to 4 just wait
            // for the next poll. With a 30 s hold, the loop ends once stepTime exceeds 30, while
            // programTime past the time-out gives -12. "cancel" ends with 1, the same as done.
            if (failures == 0) {
                if (stat.stepTime > holdSeconds) break;
                if (stat.programTime > timeoutSeconds) {
                    result = -12;
                    break;
                }
                RIP* r = rip();
                if (r && r->isSet("cancel")) break;
            }
            sleepMs(100);
        }
    }
    if (result != 1) LogDiagF("doincubate():  Error number %d being returned.", result);
    LogDiagF("Leaving doincubate(), ret==%d", result);
    return result;
}

int doplatereads(Instrument* detector, CCycler* cycler, const std::string& path, const std::string& prefix,
                 int repetitions) {
    LogDiagF("Entering doplatereads():  outfile: %s    idxpre==%s    niters==%d", path.c_str(), prefix.c_str(),
             repetitions);
    // The geometry is taken from the detector once, and both buffers are sized to it before the
    // first read.
    const int wells = detector->wellCount();
    const int colours = detector->channelCount();
    LumMonConfig::CPR sum, read;
    sum.resize(wells, colours);
    read.resize(wells, colours);
    for (int i = 0; i < repetitions; ++i) {
        sleepMs(100);
        RIP* r = rip();
        // A cancel ends the repetitions early; the sum is resized and is still divided by the
        // requested repetitions and written below.
        if (r && r->isSet("cancel")) {
            sum.resize(wells, colours);
            break;
        }
        read.resize(wells, colours);
        int rc = detector->PlateRead(cycler, read);
        // A -2 from the detector is retried after each door wait, as long as there is a run
        // directory. Any other nonzero result gives -30 with nothing written.
        while (rc == -2 && r) {
            waitForDoor(*r, detector, cycler);
            rc = detector->PlateRead(cycler, read);
        }
        if (rc != 0) return -30;
        for (int c = 0; c < colours; ++c)
            for (int w = 0; w < wells; ++w) sum.setValue(c, w, sum.value(c, w) + read.value(c, w));
    }
    // The sum becomes the mean: 10 reads of 2.0 in one well sum to 20.0 and are written as 2.0.
    // With 1 repetition, or 0 or fewer, no division is done.
    if (repetitions > 1) {
        for (int c = 0; c < colours; ++c)
            for (int w = 0; w < wells; ++w) sum.setValue(c, w, sum.value(c, w) / static_cast<float>(repetitions));
    }
    const int written = writeReads(path, prefix, sum, wells, colours);
    if (written != 0) return written;
    LogDiagF("Leaving doplatereads():  ret==%d", 0);
    return 0;
}

void syncCalProgress(int increment) {
    // Handed to syncCalibrations as its progress callback; with no run directory the increment is
    // dropped.
    if (RIP* r = rip()) r->addProgress("sync_cal_progress", increment);
}

int manualmode(CCycler* cycler, Instrument* detector, RIP* runDir) {
    // A given run directory replaces the server's, and without one the server's current one is
    // used. With none at all, or with no cycler or detector, the mode returns -1 without logging.
    if (runDir) setServerRip(runDir);
    RIP* rp = rip();
    if (!rp || !cycler || !detector) return -1;
    RIP& r = *rp;
    const char* name = programName().c_str();
    std::string time, date;
    stamp(time, date);
    LogDiagF("%s:manualmode() entry at %s on %s", name, time.c_str(), date.c_str());

    bool led = false;
    int blink = 0;
    // led changes only when DoorLED returns 0, so it follows the last state the detector accepted.
    auto setLed = [&](bool on) {
        const int rc = detector->DoorLED(on);
        if (rc == 0) led = on;
        return rc == 0;
    };

    // A "ready" left from an earlier session is removed before the stop check and the first mark.
    r.clear("ready");
    if (r.isSet("stop")) {
        // Observation ended while the server was starting (the GUI closing
        // right after it started the server): the stop came before the
        // first "ready", which would otherwise be marked over it and left
        // there, with the GUI waiting for "done" and the server for the GUI.
        LogDiagF("%s:manualmode():  stopped before the first ready.", name);
        answer(r, true);
    } else if (r.mark("ready") != 0) {
        LogDiagF("%s:manualmode():  cannot mark(\"ready\"), exiting.", name);
    } else {
        for (;;) {
            // Idle until the GUI takes "ready" away, or asks for the end: a
            // "stop" marked while this server answered a batch lies under the
            // "ready" marked after the answer, and is served all the same.
            while (r.isSet("ready") && !r.isSet("stop")) {
                // A failed door query (-1) or more than 4 failed status queries marks the cause
                // and "fail" and leaves the idle wait; the "fail" check below then ends the
                // session.
                const int failures = refreshStatus(cycler, nullptr, detector);
                if (failures == -1) {
                    r.mark("dspfail");
                    r.mark("fail");
                    break;
                }
                if (failures > 4) {
                    r.mark("cyclerfail");
                    r.mark("fail");
                    break;
                }
                sleepMs(250);
                r.unlockAll();
                if (r.isSet("wink")) {
                    r.clear("wink");
                    // A wink gives 10 passes of about 250 ms each. led is on at 10 and off at 9,
                    // alternating down to off at 1, about 2.5 s in all.
                    blink = 10;
                }
                if (blink > 0) {
                    // The blink leaves the LED as its last call set it.
                    led = blink % 2 == 0;
                    detector->DoorLED(led);
                    --blink;
                }
            }
            if (r.isSet("fail")) break;
            // Old answers are removed so the GUI reads only the answers of this batch.
            r.clear("+");
            r.clear("-");

            // A stop is answered "+" and ends the loop before any other command of the batch runs.
            if (r.isSet("stop")) {
                answer(r, true);
                break;
            }
            // When both LED marks are present, LEDOn wins. An LED already in the ordered state is
            // only logged and gets no answer.
            const bool ledOn = r.isSet("LEDOn");
            if (ledOn || r.isSet("LEDOff")) {
                if (led == ledOn) {
                    LogDiagF("%s:manualmode(): LED is already %s and ordered to turn it %s", name,
                             led ? "on" : "off", ledOn ? "on" : "off");
                } else if (!setLed(ledOn)) {
                    LogDiagF("%s:manualmode LEDOn:  Warning:  instr.DoorLED(%s) failed.", name,
                             ledOn ? "true" : "false");
                    answer(r, false);
                } else {
                    answer(r, true);
                }
            }
            if (r.isSet("incubate")) {
                OptionMap map;
                int32_t lid = 40, block = 40;
                float hold = 0.0f, timeout = 300.0f;
                // Each value missing from "incubate", or the whole file failing to load, falls
                // back to lid and block 40, hold 0 s and time-out 300 s. Only a result of 1
                // answers "+", and that includes an incubation ended by "cancel".
                if (loadParameters(r, "incubate", map)) {
                    if (!map.getInt("lidtemp", lid)) lid = 40;
                    if (!map.getInt("blocktemp", block)) block = 40;
                    if (!map.getFloat("holdtime", hold)) hold = 0.0f;
                    if (!map.getFloat("timeout", timeout)) timeout = 300.0f;
                }
                answer(r, doincubate(cycler, detector, lid, block, hold, timeout) == 1);
            }
            if (r.isSet("plateread")) {
                // The LED is lit for the read and put out afterwards only when this command lit
                // it.
                const bool wasOff = !led;
                if (!led && !setLed(true))
                    LogDiagF("%s:manualmode plateread:  Warning:  instr.DoorLED(true) failed.", name);
                OptionMap map;
                std::string out = "pr_data", prefix;
                int32_t iterations = 10;
                if (loadParameters(r, "plateread", map)) {
                    if (!map.getString("outfile", out)) out = "pr_data";
                    if (!map.getString("icfnameprefix", prefix)) prefix.clear();
                    if (!map.getInt("niters", iterations)) iterations = 10;
                }
                // The output stays inside the run directory.
                if (!RIP::isPlainKey(out)) {
                    LogDiagF("%s:manualmode plateread:  output name \"%s\" refused.", name, out.c_str());
                    answer(r, false);
                } else {
                    answer(r, doplatereads(detector, cycler, r.keyPath(out), prefix, iterations) == 0);
                }
                if (wasOff && led && !setLed(false))
                    LogDiagF("%s:manualmode plateread:  Warning:  instr.DoorLED(false) failed.", name);
            }
            // Each of these marks sends its cycler command once per batch, and the answer is "+"
            // when send returns 0.
            const char* const cyclerCommands[][2] = {{"pause", "PAUSE"}, {"resume", "RESUME"}, {"cancel", "CANCEL"}};
            for (const auto& command : cyclerCommands)
                if (r.isSet(command[0])) answer(r, cycler->send(command[1], false, 0.5) == 0);
            if (r.isSet("serviceprep")) answer(r, detector->servicePrep());
            if (r.isSet("servicereq")) answer(r, detector->serviceRequest());
            // put and get load their parameter file, let the detector work on the map and save it
            // as "put_out" or "get_out". A file that does not load answers "-" and the detector is
            // not called.
            for (const char* request : {"put", "get"}) {
                if (!r.isSet(request)) continue;
                OptionMap map;
                if (!loadParameters(r, request, map)) {
                    answer(r, false);
                    continue;
                }
                if (request[0] == 'p') detector->put(map);
                else detector->get(map);
                r.unlockAll();
                answer(r, map.saveFile(r.keyPath(std::string(request) + "_out").c_str()) == 0);
            }
            if (r.isSet("sync_cal")) {
                // The progress key is removed before and after, so the GUI sees only this sync's
                // count.
                r.removeKey("sync_cal_progress");
                const int rc = detector->syncCalibrations(&syncCalProgress);
                answer(r, rc == 0);
                r.removeKey("sync_cal_progress");
            }
            if (r.isSet("doorcheck")) {
                bool open = false;
                // A nonzero return is a successful door query. The answer is "+" only when the
                // query and any needed mark or clear of "dooropen" both succeeded.
                bool ok = detector->DoorOpen(open) != 0;
                r.unlockAll();
                if (ok && open && !r.isSet("dooropen")) ok = r.mark("dooropen") == 0;
                if (ok && !open && r.isSet("dooropen")) ok = r.clear("dooropen") == 0;
                answer(r, ok);
            }
            if (r.isSet("hxc")) {
                OptionMap map;
                if (!loadParameters(r, "hxc", map)) {
                    answer(r, false);
                } else {
                    const OptionMap::Entries lines = map.entries();
                    // Each entry either takes the cycler's next reply ("<EXPECT>") or sends its
                    // value as a command. On failure the value gets ";<error>" appended, and the
                    // edited map is saved as "hxc_out".
                    for (const auto& [key, value] : lines) {
                        if (value == "<EXPECT>") {
                            if (cycler->send(nullptr, true, 0.5) == 0) map.setValue(key, cycler->reply());
                            else map.setValue(key, value + ";<error>");
                        } else if (cycler->send(value.c_str(), false, 0.5) != 0) {
                            map.setValue(key, value + ";<error>");
                        }
                    }
                    r.unlockAll();
                    answer(r, map.saveFile(r.keyPath("hxc_out").c_str()) == 0);
                }
            }
            // Marking "ready" again hands the directory back to the GUI, and failing to do so ends
            // the session.
            if (r.mark("ready") != 0) {
                LogDiagF("%s:manualmode():  cannot mark(\"ready\"), exiting.", name);
                break;
            }
        }
    }

    // Runs on every exit from the loop. The LED is put out if on, the cycler gets CANCEL, and the
    // LED is switched off once more regardless of led; the mode always returns 0.
    if (led && !setLed(false)) LogDiagF("%s:manualmode loop over:  Warning:  instr.DoorLED(false) failed.", name);
    if (cycler->send("CANCEL", false, 0.5) != 0) LogDiagF("%s:  cycler.send(\"CANCEL\",false,NULL) failed", name);
    if (!setLed(false)) LogDiagF("%s:manualmode:  Warning:  instr.DoorLED(false) failed.", name);
    stamp(time, date);
    LogDiagF("%s:manualmode() exit at %s on %s", name, time.c_str(), date.c_str());
    return 0;
}
