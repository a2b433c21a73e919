// benchfake: the scripted stand-in for benchrun in manual mode and in run
// mode (see sim/benchfake/BenchFake.h for what it does and its script).
//
//   benchfake "<manual>" <RIP dir> <base data folder> <unit> <GUI pid>
//   benchfake <master file> <RIP dir> <base data folder> <unit> <GUI pid>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The commands of a manual-mode pass, as the server looks for them ("stop"
// is served apart).
constexpr const char* kCommands[] = {"LEDOn", "LEDOff", "incubate", "plateread", "pause", "resume", "cancel",
                                     "serviceprep", "servicereq", "put", "get", "sync_cal", "doorcheck", "hxc"};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool writeValue(RIP& rip, const char* key, long value) {
    return kvplat::saveFile(rip.keyPath(key), std::to_string(value));
}

struct Script {
    OptionMap map;
    std::string text(const char* key, const char* fallback = "") const {
        std::string v;
        return map.getString(key, v) ? v : std::string(fallback);
    }
    int number(const char* key, int fallback) const {
        int32_t v = 0;
        return map.getInt(key, v) ? v : fallback;
    }
    float real(const char* key, float fallback) const {
        float v = 0;
        return map.getFloat(key, v) ? v : fallback;
    }
    bool flag(const char* key) const { return text(key) == "TRUE"; }
};

bool loadScript(Script& script) {
    const char* named = std::getenv("KV_BENCHFAKE_SCRIPT");
    const std::string path = named && *named ? std::string(named)
                                             : kvplat::joinPath(kvplat::appDir(), "benchfake.script");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return true;  // no script: the defaults
    return script.map.loadFile(path.c_str(), true) == 0;
}

void writeStats(RIP& rip, const Script& script) {
    HXCStat record;
    record.blockTemp = script.real("block", 25.0f);
    record.sampleTemp = script.real("sample", 25.0f);
    record.lidTemp = script.real("lid", 25.0f);
    kvplat::saveFile(rip.keyPath("stats"), statusStreamBytes({record}));
}

// The plate model of the reads: colour c of well w at block temperature T
// reads 1000 (c + 1) + 10 w + T.
float plateValue(int colour, int well, int blockTemp) {
    return static_cast<float>(1000 * (colour + 1) + 10 * well + blockTemp);
}

// Writes the mean of `repetitions` reads as prefix + "PR", "Wells" and
// "Colors" into the container at `path` (other entries stay).
bool writePlateRead(const std::string& path, const std::string& prefix, int repetitions, int wells, int colours,
                    int blockTemp) {
    LumMonConfig::CPR sum;
    sum.resize(wells, colours);
    for (int i = 0; i < repetitions; ++i)
        for (int c = 0; c < colours; ++c)
            for (int w = 0; w < wells; ++w) sum.setValue(c, w, sum.value(c, w) + plateValue(c, w, blockTemp));
    for (int c = 0; c < colours; ++c)
        for (int w = 0; w < wells; ++w) sum.setValue(c, w, sum.value(c, w) / float(repetitions));
    std::string previous;
    const bool existed = kvplat::readFileBounded(path, previous);
    kvplat::AtomicSave save(path);
    if (!save.ok()) return false;
    if (existed && (!save.write(previous) || std::fflush(save.file()) != 0)) return false;
    CzvkFile container;
    const uint8_t mode = existed ? DaziFile::kReadWrite : static_cast<uint8_t>(DaziFile::kReadWrite | DaziFile::kNew);
    if (!container.open(save.tempPath().c_str(), mode)) return false;
    const int32_t wellCount = wells, colourCount = colours;
    bool ok = sum.writeData(container, (prefix + "PR").c_str()) == 0;
    ok = container.WriteInts((prefix + "Wells").c_str(), &wellCount, 1, true) && ok;
    ok = container.WriteInts((prefix + "Colors").c_str(), &colourCount, 1, true) && ok;
    ok = container.close() && ok;
    return ok && save.commit();
}


void writeInstrParams(RIP& rip, const Script& script) {
    if (script.text("instrparams") == "none") return;
    OptionMap params;
    for (const char* key : {"platereadtime", "qpxswver", "hxcswver"}) {
        std::string v;
        if (script.map.getString(key, v)) params.setString(key, v.c_str());
    }
    params.saveFile(rip.keyPath("instrparams").c_str());
}

// The end of a session: "ended" and "done" (benchrun's exit handler), then
// "PID" removed.
int finish(RIP& rip, bool done, int code) {
    rip.unlockAll();
    rip.mark("ended");
    if (done) rip.mark("done");
    rip.clear("INF");
    ::unlink(rip.keyPath("PID").c_str());
    return code;
}

// A run to play, as a server would have written it: "stats" (a status
// stream, one record per cycle) and the reads "read0", "read1", ... (as
// kvrunkit::writeServerRun leaves a synthetic run).
struct RunSource {
    std::string folder;
    std::vector<HXCStat> records;
    int reads = 0;
    bool loaded() const { return !records.empty() && reads > 0; }
    bool load(const std::string& from) {
        folder = from;
        std::string bytes;
        if (!kvplat::readFileBounded(kvplat::joinPath(from, "stats"), bytes) ||
            !parseStatusStream(bytes.data(), bytes.size(), records) || records.empty())
            return false;
        struct stat st;
        while (::stat(kvplat::joinPath(from, "read" + std::to_string(reads)).c_str(), &st) == 0) ++reads;
        return reads > 0;
    }
};

// The error files of the end of a run: "qpxerrors" (its words, one a line)
// with "stop"; "cyclererrors" (its codes, one a line) with "critical_stop"
// or "timeout_stop" and "stop" when the script says which.
void writeRunErrors(RIP& rip, const Script& script) {
    std::vector<std::string> words;
    if (script.map.getList("qpxerrors", words)) {
        std::string text;
        for (const std::string& w : words) text += w + "\n";
        kvplat::saveFile(rip.keyPath("qpxerrors"), text);
        rip.mark("stop");
    }
    std::vector<std::string> codes;
    if (script.map.getList("cyclererrors", codes)) {
        std::string text;
        for (const std::string& c : codes) text += c + "\n";
        kvplat::saveFile(rip.keyPath("cyclererrors"), text);
        const std::string kind = script.text("cyclerstop");
        if (kind == "critical" || kind == "timeout") {
            rip.mark(kind + "_stop");
            rip.mark("stop");
        }
    }
}

// Run mode: benchrun's marks and files in its order, with the status
// records and plate reads of a run folder (or the plate model's) at the
// script's pace.
int runSession(const Script& script, RIP& rip, const std::string& master, long guiPid) {
    if (!writeValue(rip, "PPID", guiPid) || !writeValue(rip, "PID", static_cast<long>(::getpid()))) {
        rip.mark("fail");
        return 1;
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(script.number("lifetime", 120));
    const bool neverDone = script.text("done") == "never";
    auto failExit = [&] {
        rip.mark("fail");
        return finish(rip, true, 1);
    };
    if (script.flag("fail")) {
        rip.mark("fail");
        ::unlink(rip.keyPath("PID").c_str());
        return 1;
    }
    // The run's copy of the master, never over an existing one.
    std::string masterBytes;
    if (rip.isSet("rip.mast") || !kvplat::readFileBounded(master, masterBytes) ||
        !kvplat::saveFile(rip.keyPath("rip.mast"), masterBytes))
        return failExit();
    const std::string begun = script.text("run.begun");
    if (begun == "none") {
        // Never begins: quiet until "stop" or its lifetime's end.
        while (Clock::now() < end && !(rip.isSet("stop") && !neverDone)) sleepMs(20);
        return finish(rip, !neverDone, 0);
    }
    rip.mark("begun");
    writeInstrParams(rip, script);
    std::vector<std::string> marks;
    if (script.map.getList("marks", marks))
        for (const std::string& m : marks)
            if (!m.empty()) rip.mark(m);
    if (begun == "ended") return finish(rip, true, 0);

    // The waits: a stop ends the run (unless it never ends); false when the
    // run is to end.
    auto stopped = [&] { return rip.isSet("stop") && !neverDone; };
    auto nap = [&](int ms) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (stopped() || Clock::now() >= end) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            sleepMs(static_cast<int>(std::clamp<long long>(left, 1, 20)));
        }
        return !stopped() && Clock::now() < end;
    };

    // What is played: the run folder's records and reads, else the model's.
    RunSource source;
    const std::string sourceFolder = script.text("run.source");
    if (!sourceFolder.empty() && !source.load(sourceFolder)) return failExit();
    const int cycles = std::max(1, source.loaded() ? std::min(script.number("run.cycles", source.reads), source.reads)
                                                   : script.number("run.cycles", 40));
    // The model's geometry within what a stored read may hold.
    const int plateWells = std::clamp(script.number("plate.wells", 96), 1, int(LumMonConfig::CPR::kMaxWells));
    const int plateColours = std::clamp(script.number("plate.colours", 2), 1, int(LumMonConfig::CPR::kMaxColours));
    const int readStep = script.number("run.readstep", 3);
    const int blockTemp = static_cast<int>(script.real("block", 25.0f));

    const std::string statsPath = rip.keyPath("stats");
    kvplat::saveFile(statsPath, std::string(kStatusMagicV2, kStatusMagicSize));
    const bool noStatus = script.text("run.status") == "none";
    const int statusMs = script.number("run.statusms", 490);
    const int perCycle = std::max(1, script.number("run.statuspercycle", 1));
    const int errorsAfter = script.number("run.errorsafter", cycles);
    const int doorCycle = script.number("run.doorcycle", 0);
    const int doorMs = script.number("door.openms", 500);
    bool running = nap(script.number("run.startms", 0));
    if (noStatus)
        while (running) running = nap(statusMs);
    // The program time of the records: statusms apart from 0; a read
    // carries that of the record before it.
    int records = 0;
    float programTime = 0.0f;
    auto statusRecord = [&](int cycle) {
        HXCStat record;
        if (source.loaded()) {
            record = source.records[size_t(std::min<int>(cycle, int(source.records.size()) - 1))];
        } else {
            record.blockTemp = script.real("block", 25.0f);
            record.sampleTemp = script.real("sample", 25.0f);
            record.lidTemp = script.real("lid", 25.0f);
            record.cycleNumber = cycle + 1;
            record.protocolStep = readStep;
        }
        programTime = float(records++) * float(statusMs) / 1000.0f;
        record.programTime = programTime;
        appendStatusRecord(statsPath.c_str(), record);
    };
    for (int cycle = 0; running && cycle < cycles; ++cycle) {
        for (int k = 0; running && k < perCycle; ++k) {
            running = nap(statusMs);
            if (!running) break;
            statusRecord(cycle);
            // Held while "pause" exists: the records go on.
            while (running && rip.isSet("pause")) {
                running = nap(statusMs);
                if (running) statusRecord(cycle);
            }
        }
        if (!running) break;
        if (cycle + 1 == doorCycle) {
            // The door opened before the read: "dooropen" and "pause" until
            // it closes by itself, marked and cleared in the server's order
            // (the door first each time), so that a watcher meets what an
            // instrument gives it: the door open, the pause not yet marked.
            rip.mark("dooropen");
            rip.mark("pause");
            running = nap(doorMs);
            rip.clear("dooropen");
            rip.clear("pause");
            if (!running) break;
        }
        // The read through "newread", renamed to "read<n>".
        const std::string entry = "read" + std::to_string(cycle);
        LumMonConfig::CPR read;
        if (source.loaded()) {
            if (read.readFile(kvplat::joinPath(source.folder, entry).c_str(), entry.c_str()) != 0) return failExit();
        } else {
            read.resize(plateWells, plateColours);
            for (int c = 0; c < plateColours; ++c)
                for (int w = 0; w < plateWells; ++w) read.setValue(c, w, plateValue(c, w, blockTemp));
            read.setStep(readStep);
            read.setCycle(cycle + 1);
        }
        read.setTime(programTime);
        const std::string fresh = rip.keyPath("newread");
        if (read.writeFile(fresh.c_str(), entry.c_str()) != 0 ||
            std::rename(fresh.c_str(), rip.keyPath(entry).c_str()) != 0)
            return failExit();
        if (cycle + 1 == errorsAfter) {
            writeRunErrors(rip, script);
            running = !stopped();
        }
    }
    if (script.text("fail") == "end") rip.mark("fail");
    if (neverDone) {
        // Never exits: stays, silent, until its lifetime ends.
        while (Clock::now() < end) sleepMs(20);
        rip.unlockAll();
        rip.mark("ended");
        ::unlink(rip.keyPath("PID").c_str());
        return 0;
    }
    return finish(rip, true, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "benchfake: five arguments expected, %d given\n", argc - 1);
        return 2;
    }
    Script script;
    if (!loadScript(script)) {
        std::fprintf(stderr, "benchfake: the script cannot be read\n");
        return 2;
    }
    const bool manual = std::strcmp(argv[1], "<manual>") == 0;
    // A server slow to start: nothing of it in the run directory (not even
    // the directory) until its delay has passed.
    if (!manual) sleepMs(std::max(0, script.number("run.delayms", 0)));
    RIP rip(argv[2]);
    ::mkdir(argv[2], 0700);
    const long guiPid = std::atol(argv[5]);
    if (!manual) return runSession(script, rip, argv[1], guiPid);
    if (!writeValue(rip, "PPID", guiPid) || !writeValue(rip, "PID", static_cast<long>(::getpid()))) {
        rip.mark("fail");
        return 1;
    }
    if (script.flag("fail")) {
        rip.mark("fail");
        ::unlink(rip.keyPath("PID").c_str());
        return 1;
    }
    rip.mark("manualmode");
    rip.mark("begun");
    writeInstrParams(rip, script);
    std::vector<std::string> marks;
    if (script.map.getList("marks", marks))
        for (const std::string& m : marks)
            if (!m.empty()) rip.mark(m);

    const Clock::time_point end = Clock::now() + std::chrono::seconds(script.number("lifetime", 120));
    const bool neverReady = script.text("ready") == "never";
    const bool neverDone = script.text("done") == "never";
    const bool answerPlus = script.text("answer", "+") != "-";
    const int statsPeriod = script.number("statsperiod", 250);
    const int poll = 20;

    if (!neverReady) {
        sleepMs(script.number("ready", 0));
        rip.clear("ready");
        rip.mark("ready");
    }
    bool silent = false;  // "ready" is never given again
    // The calibration commands' switches and record.
    const std::string doorCommand = script.text("door.command");
    const int doorNth = script.number("door.nth", 1);
    const std::string doorOpenMs = script.text("door.openms", "never");
    const std::string hang = script.text("hang");
    const std::string failOn = script.text("failon");
    const std::string logPath = script.text("log");
    const int plateWells = script.number("plate.wells", 96);
    const int plateColours = script.number("plate.colours", 2);
    std::map<std::string, int> seen;
    std::string log;
    if (!logPath.empty()) kvplat::readFileBounded(logPath, log);
    int blockTemp = 25;
    bool leave = false;
    bool stopped = false;
    Clock::time_point nextStats = Clock::now();
    while (Clock::now() < end) {
        // A "stop" is served even under "ready" (marked after an answer while
        // the GUI asked for the end), as the server does.
        if ((rip.isSet("ready") && !rip.isSet("stop")) || neverReady || silent) {
            // Status only from a server that got ready (a never-ready one
            // keeps still, so a GUI may delete its directory meanwhile).
            if (rip.isSet("status") && !neverReady && Clock::now() >= nextStats) {
                writeStats(rip, script);
                nextStats = Clock::now() + std::chrono::milliseconds(statsPeriod);
            }
            // Without "ready" ever given, "stop" is still obeyed.
            if ((neverReady || silent) && rip.isSet("stop") && !neverDone) {
                stopped = true;
                break;
            }
            sleepMs(poll);
            continue;
        }
        // "ready" was taken away: the commands present are submitted.
        rip.clear("+");
        rip.clear("-");
        // A pass with no command in it gets no answer, only "ready", as the
        // server gives: an answer read then belongs to no request.
        bool commanded = false;
        for (const char* command : kCommands)
            if (rip.isSet(command)) {
                commanded = true;
                break;
            }
        if (rip.isSet("stop")) {
            if (neverDone) {
                // Stays alive and silent until its lifetime ends.
                while (Clock::now() < end) sleepMs(poll);
                break;
            }
            rip.mark(answerPlus ? "+" : "-");
            stopped = true;
            break;
        }
        if (rip.isSet("sync_cal")) {
            rip.removeKey("sync_cal_progress");
            const int steps = std::max(1, script.number("synccal.steps", 10));
            const int stepMs = script.number("synccal.stepms", 50);
            for (int i = 1; i <= steps; ++i) {
                sleepMs(stepMs);
                const int total = RIP::kProgressMax * i / steps;
                rip.addProgress("sync_cal_progress", total - rip.getProgress("sync_cal_progress"));
            }
            if (script.flag("synccal.silent")) {
                silent = true;
                continue;
            }
            rip.removeKey("sync_cal_progress");
        }
        // The calibration commands: the light, the door check (a state
        // that stays), "incubate" and "plateread" files.
        bool answered = true;
        // The service requests of the photonics shuttle change: answered
        // as the script says ("+", "-", or "never": held while the request
        // stands, until "cancel" or "stop", then answered "-").
        for (const char* command : {"serviceprep", "servicereq"}) {
            if (!rip.isSet(command)) continue;
            if (!logPath.empty()) {
                log += std::string(command) + "\n";
                kvplat::saveFile(logPath, log);
            }
            const std::string how = script.text(command, "+");
            if (how == "never") {
                while (rip.isSet(command) && !rip.isSet("cancel") && !rip.isSet("stop") && Clock::now() < end)
                    sleepMs(poll);
                answered = false;
            } else if (how == "-") {
                answered = false;
            }
        }
        for (const char* command : {"LEDOn", "incubate", "plateread"}) {
            if (!rip.isSet(command)) continue;
            const int nth = ++seen[command];
            OptionMap file;
            if (std::strcmp(command, "LEDOn") != 0) file.loadFile(rip.keyPath(command).c_str(), true);
            if (!logPath.empty()) {
                std::string text;
                file.toText(text);
                log += std::string(command) + "\n" + text;
                kvplat::saveFile(logPath, log);
            }
            if (failOn == command) {
                rip.mark("fail");
                leave = true;
                break;
            }
            const bool door = doorCommand == command && nth == doorNth;
            if (door || hang == command) {
                // Held: the door open (closing after door.openms) or a
                // command that never ends, until "cancel" or "stop".
                if (door) rip.mark("dooropen");
                const Clock::time_point opened = Clock::now();
                for (;;) {
                    if (rip.isSet("stop")) {
                        leave = true;
                        break;
                    }
                    if (rip.isSet("cancel")) {
                        answered = false;
                        break;
                    }
                    if (door && doorOpenMs != "never" &&
                        Clock::now() - opened >= std::chrono::milliseconds(std::atoi(doorOpenMs.c_str())))
                        rip.clear("dooropen");
                    if (door && !rip.isSet("dooropen") && hang != command) break;
                    if (Clock::now() >= end) {
                        leave = true;
                        break;
                    }
                    sleepMs(poll);
                }
                if (leave || !answered) break;
            }
            if (std::strcmp(command, "incubate") == 0) {
                int32_t t = 0;
                if (file.getInt("blocktemp", t)) blockTemp = t;
            } else if (std::strcmp(command, "plateread") == 0) {
                std::string out, prefix;
                int32_t niters = 10;
                if (!file.getString("outfile", out)) out = "pr_data";
                file.getString("icfnameprefix", prefix);
                if (!file.getInt("niters", niters) || niters < 1) niters = 10;
                answered = RIP::isPlainKey(out) &&
                           writePlateRead(rip.keyPath(out), prefix, niters, plateWells, plateColours, blockTemp);
            }
        }
        if (leave) break;
        if (commanded) rip.mark(answerPlus && answered ? "+" : "-");
        rip.mark("ready");
    }
    (void)stopped;
    rip.unlockAll();
    rip.mark("ended");
    if (!neverDone) rip.mark("done");
    ::unlink(rip.keyPath("PID").c_str());
    return 0;
}
