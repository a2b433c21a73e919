// benchfake: the scripted stand-in for benchrun in manual mode (see
// sim/benchfake/BenchFake.h for what it does and its script).
//
//   benchfake "<manual>" <RIP dir> <base data folder> <unit> <GUI pid>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    RIP rip(argv[2]);
    ::mkdir(argv[2], 0700);
    const long guiPid = std::atol(argv[5]);
    if (!writeValue(rip, "PPID", guiPid) || !writeValue(rip, "PID", static_cast<long>(::getpid()))) {
        rip.mark("fail");
        return 1;
    }
    if (script.flag("fail")) {
        rip.mark("fail");
        ::unlink(rip.keyPath("PID").c_str());
        return 1;
    }
    const bool manual = std::strcmp(argv[1], "<manual>") == 0;
    if (manual) rip.mark("manualmode");
    rip.mark("begun");

    if (script.text("instrparams") != "none") {
        OptionMap params;
        for (const char* key : {"platereadtime", "qpxswver", "hxcswver"}) {
            std::string v;
            if (script.map.getString(key, v)) params.setString(key, v.c_str());
        }
        params.saveFile(rip.keyPath("instrparams").c_str());
    }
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
    bool stopped = false;
    Clock::time_point nextStats = Clock::now();
    while (Clock::now() < end) {
        if (rip.isSet("ready") || neverReady || silent) {
            if (rip.isSet("status") && Clock::now() >= nextStats) {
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
        rip.mark(answerPlus ? "+" : "-");
        rip.mark("ready");
    }
    (void)stopped;
    rip.unlockAll();
    rip.mark("ended");
    if (!neverDone) rip.mark("done");
    ::unlink(rip.keyPath("PID").c_str());
    return 0;
}
