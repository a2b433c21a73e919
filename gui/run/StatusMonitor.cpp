/*
 * Runs a background status thread that watches the selected instrument's run directory, and holds
 * the firmware check and calibration-exchange helpers that thread uses. initStatus makes a thread
 * or reuses one and sets startRequested_. Each pass of run() then takes that request in servePass,
 * which calls startInstrument to attach (starting a server when none is alive) and afterwards
 * hands the newest "stats" record to the panel. The GUI thread and the status thread share only
 * the atomic flags and connected_, while thread_ itself is guarded by threadMutex_. endStatus
 * stops the manual-mode server when no other process is attached and, with quit, waits briefly for
 * the thread to end.
 */
#include "gui/run/StatusMonitor.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <dirent.h>

#include "communication/utilities/Logger.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/run/ServerLaunch.h"
#include "platform/Path.h"
#include "ui/Seams.h"

namespace {

const char* const kSyncText = "Please wait.  Lumetra Monitor is exchanging information with the instrument.";

// Only these two models get "lid" rather than "door" in messages, and only they get the attempt
// and success events of the exchange logged.
bool isLidModel(const std::string& model) { return model == "Vireo4" || model == "Petilux"; }

// An empty MachType yields the generic word, so the messages still read as a sentence.
std::string modelOrInstrument(const std::string& model) { return model.empty() ? "instrument" : model; }

void logStoppedDuringSync() {
    LogError("LumMon Error: The instrument stopped responding during calibration sync operation");
    LogEvent("------------> The instrument stopped responding during calibration sync operation");
}

// A firmware version "%d.%d%c": the fields that parsed (0 to 3).
struct Version {
    // This is sscanf's count of converted fields: "2.3b" gives 3, "2.3" gives 2, and text with no
    // leading number gives 0.
    int fields = 0;
    int major = 0, minor = 0;
    char letter = 0;
};

// A missing key leaves fields at 0, which the callers treat as no version. sscanf answers EOF,
// which is negative, for empty text, so the count is clamped to 0.
Version parseVersion(const OptionMap& map, const char* key) {
    Version v;
    std::string text;
    if (!map.getString(key, text)) return v;
    const int n = std::sscanf(text.c_str(), "%d.%d%c", &v.major, &v.minor, &v.letter);
    v.fields = n < 0 ? 0 : n;
    return v;
}

// The detector's rule: a version without a letter is older than the same
// major and minor with one.
bool detectorOlder(const Version& installed, const Version& wanted) {
    if (installed.major != wanted.major) return installed.major < wanted.major;
    if (installed.minor != wanted.minor) return installed.minor < wanted.minor;
    // For example, installed "2.3" against wanted "2.3b" has matching majors and minors and 2
    // fields < 3, so it is older. "2.3b" against "2.3" is not older, and two matching two-field
    // versions are equal.
    if (installed.fields != wanted.fields) return installed.fields < wanted.fields;
    // Letters are compared only when both versions carry one, and the comparison is
    // case-sensitive, so 'B' counts as older than 'a'.
    return installed.fields == 3 && installed.letter < wanted.letter;
}

// Unlike detectorOlder, field counts play no part, and callers pass only three-field versions.
// Letters compare case-insensitively, so "1.4B" against "1.4b" is not older, while "1.4a" against
// "1.4B" is.
bool cyclerOlder(const Version& installed, const Version& wanted) {
    if (installed.major != wanted.major) return installed.major < wanted.major;
    if (installed.minor != wanted.minor) return installed.minor < wanted.minor;
    return std::tolower(static_cast<unsigned char>(installed.letter)) <
           std::tolower(static_cast<unsigned char>(wanted.letter));
}

// A required finding is logged as an error and a recommended one as a warning; both also go to the
// event log.
void logFinding(bool required, const std::string& finding) {
    const std::string head = required ? "LumMon Error: " : "LumMon Warning: ";
    LogError((head + finding).c_str());
    LogEvent(("------------> " + finding).c_str());
}

// snprintf cuts a message longer than 255 characters and always terminates the buffer.
std::string format(const char* fmt, int a, int b, int c, int d) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, a, b, c, d);
    return text;
}

std::string formatCycler(const char* fmt, const Version& i, const Version& w) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, i.major, i.minor, i.letter, w.major, w.minor, w.letter);
    return text;
}

// This carries state between polls of syncCalProgress through waitReady's context pointer: the
// highest progress seen, the polls since it last rose, and whether the notify box is up.
struct SyncProgress {
    StatusHost* host = nullptr;
    int last = 0;
    int idlePolls = 0;
    bool shown = false;
};

// The box is shown on the first rise and only has its text updated after that. A rise sets
// *restart and answers false. A poll without a rise clears *restart and answers true once more
// than 600 such polls in a row have passed (601 × 100 > 60000).
bool syncCalProgress(RIP* rip, void* context, bool* restart) {
    SyncProgress& p = *static_cast<SyncProgress*>(context);
    const int value = rip->getProgress("sync_cal_progress");
    if (value > p.last) {
        p.last = value;
        p.idlePolls = 0;
        const std::string text = SyncCalibrationProgressText(value);
        if (!p.shown) {
            p.host->showNotifyBox(kMessageBoxCaption, text);
            p.shown = true;
        } else {
            p.host->setNotifyText(text);
        }
        *restart = true;
        return false;
    }
    *restart = false;
    ++p.idlePolls;
    return static_cast<int64_t>(p.idlePolls) * 100 > 60000;
}

}  // namespace

// progress is in tenths of a percent, so 450 gives 45 dashes and "45%". The integer division drops
// the rest, so 459 shows the same.
std::string SyncCalibrationProgressText(int progress) {
    return std::string(kSyncText) + "\n\n   " + std::string(static_cast<size_t>(progress / 10), '-') + " " +
           std::to_string(progress / 10) + "%";
}

// The detector version needs a major and a minor, and the cycler version needs the letter as well;
// an installed or wanted version with fewer fields is skipped. For each component the required
// version is tested first, and the recommended one only when that test finds nothing, so at most
// one bit per component is set.
int CheckFirmwareVersions(const OptionMap& unitOptions, const OptionMap& params) {
    int bits = 0;
    const Version qpx = parseVersion(params, "qpxswver");
    if (qpx.fields >= 2) {
        const Version required = parseVersion(unitOptions, "reqqpxswver");
        const Version recommended = parseVersion(unitOptions, "warnqpxswver");
        if (required.fields >= 2 && detectorOlder(qpx, required)) {
            logFinding(true, format("The QPX firmware (ver# %d.%d) is older than the required version (ver# %d.%d).",
                                    qpx.major, qpx.minor, required.major, required.minor));
            bits |= kDetectorFirmwareRequired;
        } else if (recommended.fields >= 2 && detectorOlder(qpx, recommended)) {
            logFinding(false,
                       format("The QPX firmware (ver# %d.%d) is older than the recommended version (ver# %d.%d).",
                              qpx.major, qpx.minor, recommended.major, recommended.minor));
            bits |= kDetectorFirmwareRecommended;
        }
    }
    const Version hxc = parseVersion(params, "hxcswver");
    // Exactly three fields are needed, so a cycler version without its letter is not checked.
    if (hxc.fields == 3) {
        const Version required = parseVersion(unitOptions, "reqhxcswver");
        const Version recommended = parseVersion(unitOptions, "warnhxcswver");
        if (required.fields == 3 && cyclerOlder(hxc, required)) {
            logFinding(true, formatCycler("The cycler firmware (ver# %d.%d%c) is older than the required version "
                                          "(ver# %d.%d%c).",
                                          hxc, required));
            bits |= kCyclerFirmwareRequired;
        } else if (recommended.fields == 3 && cyclerOlder(hxc, recommended)) {
            logFinding(false, formatCycler("The cycler firmware (ver# %d.%d%c) is older than the recommended "
                                           "version (ver# %d.%d%c).",
                                           hxc, recommended));
            bits |= kCyclerFirmwareRecommended;
        }
    }
    return bits;
}

StatusMonitor::StatusMonitor(StatusHost& host) : host_(host) {}

// Both flags are set before the join because the main loop of run() ends only when a stop is seen
// together with quit. The join waits for the current pass to finish.
StatusMonitor::~StatusMonitor() {
    quitRequested_ = true;
    stopRequested_ = true;
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_ && thread_->joinable()) thread_->join();
}

// This is true from the thread's creation until run() sets threadEnded_, even before the ended
// thread is reaped.
bool StatusMonitor::threadRunning() const {
    std::lock_guard<std::mutex> lock(threadMutex_);
    return thread_ && !threadEnded_.load();
}

bool StatusMonitor::initStatus(bool checkOnAttach) {
    // No run directory (a data file is shown): there is no instrument to
    // observe, and its marks would land in the filesystem's root.
    if (host_.ripPath().empty()) {
        LogDiag("initStatus():  no run directory; status monitoring is not started.");
        return false;
    }
    // The request is in place before a new thread can make its first pass:
    // a pass without it would report the instrument lost before any attach.
    checkOnAttach_ = checkOnAttach;
    // A stop still pending from endStatus is dropped here, so its serveStop does not undo the new
    // attach.
    stopRequested_ = false;
    startRequested_ = true;
    bool exists = true;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        // A thread that has ended is joined and released here so that a new one can be made. A
        // thread that is still running is reused and just sees startRequested_.
        if (thread_ && threadEnded_.load()) {
            if (thread_->joinable()) thread_->join();
            thread_.reset();
        }
        if (!thread_) {
            // quit is reset before the thread starts, because a quit left by endStatus could make
            // the new thread end at once.
            quitRequested_ = false;
            threadEnded_ = false;
            try {
                thread_ = std::make_unique<std::thread>([this] { run(); });
                if (onThreadMade) onThreadMade();
            } catch (...) {
                // A failed thread construction leaves thread_ empty and threadEnded_ true, so
                // threadRunning answers false. startRequested_ stays set for the next thread.
                threadEnded_ = true;
                LogDiag("initStatus():  AfxBeginThread() failed.  No monitoring.");
                exists = false;
            }
        }
    }
    return exists;
}

// For example, a 125 ms nap is five 25 ms slices, and any flag seen set ends it early.
void StatusMonitor::napMs(int64_t ms) {
    // In short slices, so a request is served at once.
    while (ms > 0 && !quitRequested_.load() && !stopRequested_.load() && !startRequested_.load()) {
        const int64_t slice = ms < 25 ? ms : 25;
        kvui::sleepMs(slice);
        ms -= slice;
    }
}

// lastReported is reset so that the next change of connection is reported afresh. The panel gets a
// default record and the master view a plate read time of 0.
void StatusMonitor::serveStop(bool& lastReported) {
    stopRequested_ = false;
    connected_ = false;
    lastReported = false;
    if (StatusPanel* panel = host_.panel()) {
        panel->UpdateStatus(HXCStat());
        panel->SetInstrumentAvailable(false);
    }
    host_.postToMasterView(kMsgPlateReadTime, 0, 0);
}

void StatusMonitor::run() {
    // This RIP lives for the thread's whole life; each attach request only repoints it in
    // servePass.
    RIP rip;
    bool lastReported = false;
    std::string statsPath;
    for (;;) {
        // Until the windows are there, only a stop is served.
        while (!host_.windowsReady()) {
            if (stopRequested_.load()) {
                serveStop(lastReported);
                if (quitRequested_.load()) {
                    threadEnded_ = true;
                    return;
                }
            }
            // Quit alone ends the thread only in this loop. Once the windows are ready, the loop
            // below ends only when a stop is seen together with quit.
            if (quitRequested_.load()) {
                threadEnded_ = true;
                return;
            }
            kvui::sleepMs(100);
        }
        if (stopRequested_.load()) {
            serveStop(lastReported);
            // A stop without quit ends observation but keeps the thread. The following passes find
            // connected_ false, read no status, and nap a second at a time until a new attach is
            // asked for.
            if (quitRequested_.load()) break;
        }
        servePass(rip, lastReported, statsPath);
        ++passes_;
    }
    // This is reached only through a stop with quit. unlockAll runs before threadEnded_ is set, so
    // a waiting endStatus joins only after it.
    rip.unlockAll();
    threadEnded_ = true;
}

void StatusMonitor::servePass(RIP& rip, bool& lastReported, std::string& statsPath) {
    // exchange takes the request, so a request made during this pass is served on the next one.
    if (startRequested_.exchange(false)) {
        rip.path() = host_.ripPath();
        rip.serverName() = host_.serverName();
        // connected_ holds the attach result, and unlockAll runs whatever that result is.
        connected_ = startInstrument(rip);
        rip.unlockAll();
        // statsPath follows the directory of the last attach and is not rebuilt between requests.
        statsPath = rip.path() + "/stats";
    }
    // A dead server overrides the attach result on every pass.
    if (!rip.isServerAlive()) {
        connected_ = false;
        lastReported = true;  // so the loss is reported below
    }
    StatusPanel* panel = host_.panel();
    // The panel hears only changes, because lastReported holds the availability it was last told.
    if (lastReported != connected_.load()) {
        if (panel) panel->SetInstrumentAvailable(connected_.load());
        lastReported = connected_.load();
    }
    bool good = false;
    if (connected_.load()) {
        // One seek from the end to the last complete record; a file too
        // short for one (the magic alone or less) is a bad read.
        HXCStat record;
        good = readNewestStatus(statsPath.c_str(), record);
        if (good) {
            // The panel takes the record without being waited for; "fail"
            // is tested here.
            if (panel) panel->UpdateStatus(record);
            // lastReported becomes false when the fail key is set and true otherwise; the
            // comparison above acts on it on the next pass.
            lastReported = !rip.isSet(RIP::kFailKey);
        }
    }
    if (panel) panel->ShowQueuedMessage();
    std::this_thread::yield();
    // The nap is 125 ms after a good read and 1000 ms after a bad one or while disconnected, and
    // napMs cuts either one short on a request.
    napMs(good ? 125 : 1000);
}

// The exchange is asked for by marking sync_cal and waiting for ready, polling every 100, while
// syncCalProgress shows progress. The answer is 0 when the wait fails, -1 when the "-" key is set
// afterwards, and 1 otherwise; only the first two queue a message on the panel.
int StatusMonitor::SyncCalibrations(RIP& rip, const OptionMap& unitOptions, int timeoutSeconds) {
    std::string model;
    unitOptions.getString("MachType", model);
    rip.mark("sync_cal");
    if (isLidModel(model))
        LogEventF("------------> Attempting to exchange calibration information with the %s.", model.c_str());
    SyncProgress progress;
    progress.host = &host_;
    const bool ready = rip.waitReady(timeoutSeconds, 100, &syncCalProgress, &progress);
    // The mark is cleared and the box closed whatever the wait answered, so a failed exchange
    // leaves neither behind.
    rip.clear("sync_cal");
    host_.closeNotifyBox();

    std::string text;
    int result = 1;
    const std::string cover = isLidModel(model) ? "lid" : "door";
    if (!ready) {
        text = "The " + modelOrInstrument(model) + " has stopped responding.  \n" +
               " Please check that all communication and power cables are secured, \n" +
               " the instrument is powered, and the " + cover + " is closed.\n";
        logStoppedDuringSync();
        result = 0;
    } else if (rip.isSet("-")) {
        text = "The " + modelOrInstrument(model) + " encountered a problem while exchanging\n" +
               " information with Lumetra Monitor.  It may be necessary\n" + " to reinitialize the instrument.\n";
        LogError("LumMon Error: The instrument encountered a problem while exchanging information with Lumetra "
                 "Monitor");
        LogEvent("------------> The instrument encountered a problem while exchanging information with Lumetra "
                 "Monitor");
        result = -1;
    } else if (isLidModel(model)) {
        LogEvent("------------> The calibration exchange operation completed successfully");
    }
    if (!text.empty())
        if (StatusPanel* panel = host_.panel()) panel->QueueMessage(text, false);
    return result;
}

namespace {

// This answers true at the first entry that loads as a dye calibration (loadFile answering 0). A
// folder that cannot be opened or holds no such entry answers false. Every entry except . and ..
// is tried, whatever its name.
bool anyDyeCalibrationLoads(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool loaded = false;
    while (!loaded) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DyeCalibration calibration;
        loaded = calibration.loadFile(kvplat::joinPath(folder, name).c_str(), nullptr, true) == 0;
    }
    ::closedir(d);
    return loaded;
}

}  // namespace

// Attaches to the run directory in rip.path(), starting a server there when none is alive, then
// reads instrparams for the plate read time and the firmware check. It answers false for no
// directory, a kept run, another watcher, a failed start or attach, a failed first exchange, or a
// required firmware update; recommended updates only warn.
bool StatusMonitor::startInstrument(RIP& rip) {
    if (rip.path().empty()) {
        LogDiag("::startInstrument():  no run directory; no instrument is started.");
        return false;
    }
    // The run directory of a run whose data file could not be made is that
    // run's only copy: no server is started in it, and the user learns that
    // the reads are kept rather than that the instrument is silent.
    if (HoldsKeptRun(rip)) {
        // The key path of the empty key, less its last character, names the directory in the log
        // and in the message.
        std::string folder = rip.keyPath("");
        folder.pop_back();
        LogDiagF("::startInstrument():  %s holds a run with no data file yet; no server is started in it.",
                 folder.c_str());
        if (StatusPanel* panel = host_.panel()) panel->QueueMessage(KeptRunMessage(folder), false);
        return false;
    }
    OptionMap options;
    host_.loadUnitOptions(options);
    int32_t patience = 0;
    // A missing or non-positive patience falls back to kDefaultPatienceSeconds.
    if (!options.getInt("patience", patience) || patience < 1) patience = kDefaultPatienceSeconds;
    std::string model;
    options.getString("MachType", model);

    // A live parent process that is not this one refuses the attach.
    if (rip.isParentAlive() && !rip.isParent()) {
        MessageBoxf("%s", "Unable to connect to the selected instrument.  Another instance of Lumetra Monitor "
                          "appears to be watching it.");
        return false;
    }

    bool ok = true;
    if (!rip.isServerAlive()) {
        ServerTarget target{&rip, host_.unitOptionFile(), host_.unitName(), host_.appFolder()};
        const bool started = StartServer(target, "<manual>");
        // The ready wait runs only when the start succeeded, but "status" is marked either way.
        const bool ready = started && rip.waitForMark(RIP::kReadyKey, patience, 100, true);
        rip.mark("status");
        ok = ready && rip.attach() == 0;
        // exchange clears the request, so the checks below run only on the first attach after
        // initStatus(true), whether or not that attach succeeds.
        if (checkOnAttach_.exchange(false)) {
            if (!ok) {
                // A failed first attach calls destroy and queues the not-responding message
                // instead of the module and calibration steps.
                rip.destroy();
                if (StatusPanel* panel = host_.panel())
                    panel->QueueMessage("The " + modelOrInstrument(model) + " is not responding. \n" +
                                            " Please check that all communication and power cables are secured,\n" +
                                            " the instrument is powered, and the " +
                                            (isLidModel(model) ? "lid" : "door") + " is closed.\n",
                                        false);
                logStoppedDuringSync();
                return false;
            }
            // A module report replaces the calibration exchange on this attach, with wParam 0 for
            // newmodule and 1 for nomodule. The key is cleared so it is reported once.
            if (rip.isSet("newmodule")) {
                rip.clear("newmodule");
                host_.postToMainFrame(kMsgModuleReport, 0, 0);
            } else if (rip.isSet("nomodule")) {
                rip.clear("nomodule");
                host_.postToMainFrame(kMsgModuleReport, 1, 0);
            } else {
                const int synced = SyncCalibrations(rip, options, patience);
                // -1 (a problem reported by the instrument) does not end the attach; only a failed
                // wait does.
                if (synced == 0) return false;
                // The dye and settings steps are taken only for this model after a clean exchange.
                if (synced == 1 && model == "Vireo4") {
                    // loaded is computed before the import offer. After an import the exchange is
                    // run again, and a failed second exchange ends the attach.
                    const bool loaded = anyDyeCalibrationLoads(kvplat::joinPath(host_.unitFolder(), "dyes"));
                    if (rip.isSet("orbelupdated")) {
                        rip.clear("orbelupdated");
                        MessageBoxf("%s",
                                    "Lumetra Monitor has updated settings on the Vireo4.\n\n1) The power to the "
                                    "thermal-cycler needs to be turned off,\nand then on again for the instrument "
                                    "to operate properly.\n\n2) Lumetra Monitor needs to be restarted.\n\nThis "
                                    "Vireo4 will not have to be updated again.");
                    }
                    if (!loaded &&
                        MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s",
                                       "Lumetra Monitor has determined that the attached instrument\nrequires dye "
                                       "calibrations to be loaded onto it.\n\nWould you like Lumetra Monitor to "
                                       "scan for previous settings?\n") == kvui::IDYES) {
                        host_.importInstrumentSettings(host_.unitFolder());
                        if (SyncCalibrations(rip, options, patience) == 0) return false;
                    }
                    // This is reached whether the offer was made, accepted or declined.
                    host_.clearFirstStart();
                }
            }
        }
        // Without the first-attach checks, a failed start or attach simply answers false.
        if (!ok) return false;
    } else if (rip.attach() != 0) {
        return false;
    }

    rip.unlockAll();
    OptionMap params;
    // A missing or unreadable instrparams skips the plate read time and the firmware check, and ok
    // keeps the attach result.
    if (params.loadFile((rip.path() + "/instrparams").c_str(), true) == 0) {
        int32_t plateReadTime = 0;
        // An absent platereadtime sends kDefaultPlateReadTimeMs (7840).
        if (!params.getInt("platereadtime", plateReadTime)) plateReadTime = kDefaultPlateReadTimeMs;
        if (!host_.postToMasterView(kMsgPlateReadTime, 0, plateReadTime))
            LogDiag("::startInstrument():  failed to change estimated plate read time.");
        const int bits = CheckFirmwareVersions(options, params);
        // Required bits make the answer false after their messages, while recommended bits only
        // show a message.
        if (bits & kCyclerFirmwareRequired) {
            MessageBoxf("%s", "The firmware on the thermal cycler must be updated to work\nproperly with Lumetra "
                              "Monitor.");
            ok = false;
        }
        if (bits & kDetectorFirmwareRequired) {
            MessageBoxf("%s", "The firmware on the instrument must be updated to work\nproperly with Lumetra "
                              "Monitor.");
            ok = false;
        }
        if (bits & kCyclerFirmwareRecommended)
            MessageBoxf("%s", "It is recommended that the firmware on the thermal cycler\nbe updated to work "
                              "properly with Lumetra Monitor.");
        if (bits & kDetectorFirmwareRecommended)
            MessageBoxf("%s", "It is recommended that the firmware on the instrument\nbe updated to work properly "
                              "with Lumetra Monitor.");
    }
    return ok;
}

// Stops observation. When no process is attached and the directory is in manual mode, it also asks
// the server there to stop and waits for its done mark. It answers false when the detach, the lock
// or the wait fails.
bool StatusMonitor::endStatus(bool quit) {
    // quit is stored first so that the thread, once it sees the stop set below, ends rather than
    // idles.
    quitRequested_ = quit;
    bool result = true;
    // This is a fresh RIP on the current directory, separate from the thread's own.
    RIP rip(host_.ripPath());
    rip.serverName() = host_.serverName();
    if (!rip.path().empty() && rip.exists() && rip.detach() != 0) {
        LogDiag("endStatus():  ripdetach fails for a manualmode run.");
        result = false;
    }
    if (!rip.hasAttachedPids() && rip.isSet("manualmode")) {
        if (rip.lock(0.5f, false) != 0) {
            LogDiag("rip failed to lock to allow shutdown of manualmode");
            result = false;
        } else {
            // Only the answer of the server stopped here counts: a "done" or
            // "ended" an earlier server left in the directory would end the
            // wait at once and have the directory deleted under a server
            // still running in it.
            rip.clear("done");
            rip.clear("ended");
            // The cancel and stop marks are set, and ready is cleared, so a later attach waits for
            // a fresh ready mark.
            rip.mark(RIP::kCancelKey);
            rip.mark("stop");
            rip.clear(RIP::kReadyKey);
            bool done = false;
            for (;;) {
                // Each round waits with a limit of 10, polling every 100. After a failed round the
                // user is asked only while the server is still alive, and a dead server or a "no"
                // ends the wait with result false.
                done = rip.waitForMark("done", 10, 100, true);
                if (done) break;
                if (rip.isServerAlive() &&
                    MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s",
                                   "The connection to the instrument has not closed yet.\nWould you like to "
                                   "continue waiting for it?") == kvui::IDYES)
                    continue;
                result = false;
                break;
            }
            // When the lock or the wait fails, no stop is asked for here, so unless quit is set
            // the thread keeps observing.
            if (done) {
                stopRequested_ = true;
                // A directory that holds a run's files is that run's only
                // copy (a manual-mode server was started in it): kept.
                if (HoldsRunFiles(rip)) {
                    LogDiagF("endStatus():  %s holds a run's files; it is kept.", rip.keyPath("").c_str());
                } else {
                    rip.destroy();
                }
            }
            // A failed unlock is only logged and does not change the answer.
            if (rip.isLocked() && rip.unlock() != 0) LogDiag("rip failed to unlock after ripkill");
        }
    } else {
        stopRequested_ = true;
    }
    if (quit) {
        // The thread ends after serving the stop; it is waited for at most
        // one pass, so it never keeps a lock the ending program needs.
        stopRequested_ = true;
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (thread_) {
            // The wait lasts up to 1200 ms in 10 ms steps. A thread still running after that stays
            // in thread_ unjoined, and the destructor joins it later.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
            while (!threadEnded_.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (threadEnded_.load()) {
                if (thread_->joinable()) thread_->join();
                thread_.reset();
            }
        }
    }
    return result;
}
