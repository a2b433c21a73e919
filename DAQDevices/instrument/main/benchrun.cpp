// benchrun: the instrument server. One process drives one instrument (a
// thermal cycler with a fluorescence detector) and meets the GUI only through
// the instrument's run-in-progress directory.
//
//   benchrun <master file> <RIP dir> <base data folder> <unit> <GUI pid>
//   benchrun "<manual>" <RIP dir> <base data folder> <unit> <GUI pid>
//   benchrun "<update>" <firmware folder> <base data folder> <unit> <GUI pid>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/CCyclerEDI.h"
#include "DAQDevices/instrument/CyclerConnection.h"
#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/LidSetup.h"
#include "DAQDevices/instrument/ManualMode.h"
#include "DAQDevices/instrument/RunLoop.h"
#include "DAQDevices/instrument/ServerModes.h"
#include "DAQDevices/instrument/main/ServerStartup.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CRunConfig.h"
#include "core/OptionMap.h"
#include "core/RIP.h"

namespace {

const char* const kVersion = "1.01.403";

// Process-wide state that main fills from the command line and the option files. The exit
// handlers, ripPath and logCommand read it after main's locals are gone.
struct ServerState {
    std::string programName;
    std::string masterFile;
    RIP rip;
    std::string baseFolder;
    std::string unitName;
    int guiPid = 0;
    // Set once at start-up, only when the base folder holds "laxative_mode"; later creation or
    // removal of that file has no effect.
    bool commandLog = false;
    // Advances on every logCommand call, whether or not a row is written.
    int commandCounter = 0;
    std::string tempFolder;
    std::string programFolder;
    std::string unitFolder;
    OptionMap options;
};

ServerState& server() {
    static ServerState* state = new ServerState();  // lives to the very end (exit handlers)
    return *state;
}

// Releases every RIP lock so the mark can be written, marks "fail" and exits with status 1.
// std::exit runs whatever startup has registered by then, so a failure after startup also leaves
// "ended" and "done" and removes "PID".
[[noreturn]] void failExit() {
    server().rip.unlockAll();
    server().rip.mark("fail");
    std::exit(1);
}

// Opens, appends and closes on each call; when the file cannot be opened the text is dropped
// without notice.
void appendRaw(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::string commandLogPath() { return server().baseFolder + "/lmturdfile.csv"; }

// Registered after cleanupHandler, so atexit runs it first: the marks "ended" and "done" are set
// and "INF" removed while the locks are released.
void completionHandler() {
    RIP& rip = server().rip;
    rip.unlockAll();
    rip.mark("ended");
    rip.mark("done");
    rip.clear("INF");
}

void cleanupHandler() {
    ServerState& s = server();
    // The closing row pairs with the header main appended, so every start leaves a header/closing
    // pair in the command log.
    if (s.commandLog) appendRaw(commandLogPath(), "---,---,---,---\r\n");
    s.rip.unlockAll();
    // OSUTFileExists answers 0 when the file exists, the same test main uses for "laxative_mode".
    if (OSUTFileExists(s.rip.keyPath("PID").c_str()) == 0) ::unlink(s.rip.keyPath("PID").c_str());
    // tempFolder stays empty in update mode, so no folder is removed there.
    if (!s.tempFolder.empty()) OSUTKillTree(s.tempFolder.c_str());
}

// Truncates the file and writes the decimal value with no newline, so "PPID" holds exactly the GUI
// pid text. False when the open, the write or the close fails.
bool writeValue(const std::string& path, int value) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fprintf(f, "%i", value) > 0;
    return std::fclose(f) == 0 && ok;
}

// Copies without replacing an existing target.
bool copyNew(const std::string& source, const std::string& target) {
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    // The "x" flag makes fopen fail when the target already exists; that is what keeps an existing
    // target untouched.
    FILE* out = std::fopen(target.c_str(), "wbx");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    size_t n;
    // A short write marks failure but the loop goes on draining the source; a read error is caught
    // afterwards by ferror.
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, n, out) != n) ok = false;
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    return std::fclose(out) == 0 && ok;
}

// Lumetra2-style instrument: its own thread priority and its lid type.
int startup(bool runMode) {
    // The order of steps matters. Before the first atexit registration a failure marks only
    // "fail". Between the two registrations, PID is removed but there is no "ended" or "done".
    // After both, every exit leaves the full set of end marks.
    ServerState& s = server();
    RIP& rip = s.rip;
    // In run mode an existing run directory is removed as a whole, stale files included; a failed
    // removal is only logged.
    if (runMode && rip.exists() && !rip.path().empty()) {
        if (OSUTKillTree(rip.path().c_str()) != 0) {
            LogDiag("Instrument executable startup fail to kill RIP.");
            LogError("LumMon Error: There was a problem cleaning up the RIP directory on instrument startup.");
        }
    }
    if (!rip.exists()) {
        // A failed mkdir is only logged; the PPID write that follows then fails and ends start-up
        // through failExit.
        if (::mkdir(rip.path().c_str(), 0700) != 0) {
            LogDiag("Instrument startup():  failed to create a RIP dir. when needed.");
            LogError("LumMon Error: There was a problem creating an instrument directory on instrument startup.");
        }
    }
    if (!writeValue(ripPath("PPID"), s.guiPid)) {
        LogDiag("Warning: Instrument code failed to write the PID file");
        failExit();
    }
    if (!writeValue(ripPath("PID"), static_cast<int>(getpid()))) {
        LogDiag("Warning: Instrument code failed to write the PID file#2");
        failExit();
    }
    if (std::atexit(&cleanupHandler) != 0) LogDiag("WARNING: instrument code failed to register atexit for PID cleaner");
    if (runMode) {
        // The run later loads this copy, not the original master file.
        const std::string target = ripPath("rip.mast");
        if (!copyNew(s.masterFile, target)) {
            LogDiagF("%s:  startup(...) failed to copy \"%s\" to \"%s\".  Bye.", s.programName.c_str(),
                     s.masterFile.c_str(), target.c_str());
            failExit();
        }
    }
    if (std::atexit(&completionHandler) != 0)
        LogDiag("WARNING:  Instrument code could not register atexit function for done indicator");
    // Manual mode is told apart from a run by "manualmode", set before "begun".
    if (!runMode) rip.mark("manualmode");
    rip.mark("begun");
    return 0;
}

// With all set, every trailing slash or backslash goes, so "/" becomes "" and main refuses it.
// Otherwise at most one backslash and then at most one slash go: "base\\/" becomes "base", while
// "base//" becomes "base/".
std::string cutTrailing(std::string text, bool all) {
    if (all) {
        while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    } else {
        if (!text.empty() && text.back() == '\\') text.pop_back();
        if (!text.empty() && text.back() == '/') text.pop_back();
    }
    return text;
}

std::string executableFolder() {
    char path[PATH_MAX + 1];
    // readlink does not terminate the buffer, so the string is built from the returned length; "."
    // when the link cannot be read or holds no slash.
    const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return ".";
    std::string p(path, size_t(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

const char* compileStamp() {
    // One static buffer, rewritten on each call with the compiler's build date and time.
    static char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Built on %s at %s", __DATE__, __TIME__);
    return stamp;
}

}  // namespace

std::string ripPath(const char* name) {
    RIP& rip = server().rip;
    // Every path built here first releases all RIP locks, so callers such as startup never hold
    // one while writing a file.
    rip.unlockAll();
    return rip.path() + "/" + (name ? name : "");
}

int logCommand(const char* device, const char* command, const char* response) {
    ServerState& s = server();
    if (s.commandLog) {
        // The first snprintf only measures the row. The second formats into a buffer one byte
        // longer for the terminator, which resize then cuts off. Counter 3 with "cyc","RUN","OK"
        // gives 3,"cyc","RUN","OK" and CRLF.
        const int size = std::snprintf(nullptr, 0, "%d,\"%s\",\"%s\",\"%s\"\r\n", s.commandCounter, device ? device : "",
                                       command ? command : "", response ? response : "");
        if (size > 0) {
            std::string row(size_t(size) + 1, '\0');
            std::snprintf(row.data(), row.size(), "%d,\"%s\",\"%s\",\"%s\"\r\n", s.commandCounter, device ? device : "",
                          command ? command : "", response ? response : "");
            row.resize(size_t(size));
            appendRaw(commandLogPath(), row);
        }
    }
    // The row carries the counter's old value, but the new one is answered: the first call writes
    // row 0 and answers 1.
    return ++s.commandCounter;
}

int main(int argc, char** argv) {
    // Any other count aborts before the run directory or a log exists.
    if (argc != 6) std::abort();
    ServerState& s = server();
    s.programName = argv[0];
    s.masterFile = argv[1];
    // Only these two literals select a mode; any other first argument is taken as a master file
    // path.
    const bool manual = std::strcmp(argv[1], "<manual>") == 0;
    const bool update = std::strcmp(argv[1], "<update>") == 0;
    const bool runMode = !manual && !update;
    s.rip.path() = cutTrailing(argv[2], true);
    s.baseFolder = cutTrailing(argv[3], false);
    s.unitName = argv[4];
    // atoi gives 0 for text that is not a number, and 0 is then written to "PPID".
    s.guiPid = std::atoi(argv[5]);

    // Paths the platform cannot take end start-up with "fail" (RIP names
    // are checked against the longest one the server forms).
    const bool tooLong = std::strlen(argv[1]) >= PATH_MAX || s.rip.path().size() + 64 >= PATH_MAX ||
                         s.baseFolder.size() + 64 >= PATH_MAX || s.unitName.size() >= NAME_MAX ||
                         std::strchr(argv[4], '/') != nullptr;

    // Each start appends its own header, so the runs of one base folder share a single log file.
    s.commandLog = OSUTFileExists((s.baseFolder + "/laxative_mode").c_str()) == 0;
    if (s.commandLog) appendRaw(commandLogPath(), "Serial#,Device,Command,Response\r\n");

    OSUTSetThreadPriority(4);
    const std::string exeFolder = executableFolder() + "/";
    IPCInterface* logger = LogStart(1, exeFolder.c_str());
    // Without the logger nothing else can report, so the process aborts.
    if (!logger) std::abort();

    if (tooLong) {
        LogDiagF("%s:  an argument is longer than this platform's paths allow.", s.programName.c_str());
        // The directory is made only so "fail" has somewhere to go. startup has not run, so there
        // are no handlers and no "begun"; in update mode, or with an unusable RIP path, the exit
        // leaves no mark.
        if (!update && s.rip.path().size() + 64 < PATH_MAX) {
            ::mkdir(s.rip.path().c_str(), 0700);
            failExit();
        }
        std::exit(1);
    }

    // Without a run directory every mark and value file would be a file of
    // the filesystem's root ("/PID", "/begun"): nothing is started.
    if (s.rip.path().empty()) {
        LogDiagF("%s:  no run directory was given; nothing is started.", s.programName.c_str());
        delete logger;
        return 1;
    }

    // Update mode writes no PID files and no marks and registers no exit handlers.
    if (!update) startup(runMode);

    LogDiag("================================");
    LogDiagF(">>>>Starting %s v%s; %s.", s.programName.c_str(), kVersion, compileStamp());

    char temp[PATH_MAX + 32];
    // The folder name carries the pid zero-padded to six digits: pid 4321 gives KV_LM_TMP_004321.
    // A folder left by an earlier process with the same pid is removed first.
    std::snprintf(temp, sizeof temp, "%s/data/KV_LM_TMP_%06d", s.baseFolder.c_str(), static_cast<int>(getpid()));
    if (!update) s.tempFolder = temp;
    if (OSUTDirExists(temp) == 1 && OSUTKillTree(temp) != 0)
        LogDiagF("benchrun:  OSUTKillTree(\"%s\") failed in main().", temp);
    ::mkdir((s.baseFolder + "/data").c_str(), 0700);
    if (::mkdir(temp, 0700) != 0) LogDiagF("benchrun:  mkdir(\"%s\") failed in ::init().", temp);
    // TMP and TEMP are set only when the folder really exists, so the process never points them at
    // a missing path.
    if (OSUTDirExists(temp) == 1) {
        if (::setenv("TMP", temp, 1) != 0) LogDiag("putenv failed for TMP");
        if (::setenv("TEMP", temp, 1) != 0) LogDiag("putenv failed for TEMP");
    }

    char folder[PATH_MAX + 1] = {};
    s.programFolder = OSUTModulePath(folder, sizeof folder, 1) > 0 ? cutTrailing(folder, false) : ".";
    if (s.programFolder.empty()) s.programFolder = ".";
    s.unitFolder = s.programFolder + "/" + s.unitName;
    LogDiagF("Full path to instrument executable:  %s", s.programFolder.c_str());
    LogDiag("This executable knows about the following instruments:");
    for (const auto& name : instrumentTypeNames()) LogDiagF("   %s", name.c_str());
    LogDiag("This executable knows about the following cycler communications classes:");
    for (const auto& name : cyclerTypeNames()) LogDiagF("   %s", name.c_str());

    const std::string typeOpts = s.programFolder + "/opts";
    LogDiagF("Attempting to load instrument type opts from \"%s\".", typeOpts.c_str());
    if (s.options.loadFile(typeOpts.c_str(), true) != 0)
        LogDiagF("%s:  \"%s\" not found, using default values.", s.programName.c_str(), typeOpts.c_str());
    const std::string unitOpts = s.unitFolder + "/opts";
    LogDiagF("Attempting to overlay individual unit opts from \"%s\".", unitOpts.c_str());
    // Loading into the same map would join a repeated key's values into a
    // list; the unit's value replaces the type's instead.
    OptionMap unit;
    if (unit.loadFile(unitOpts.c_str(), true) != 0)
        LogDiagF("%s:  \"%s\" not found, using default values.", s.programName.c_str(), unitOpts.c_str());
    else
        for (const auto& [key, value] : unit.entries()) s.options.setValue(key, value);

    std::string machType = "UNKNOWN", conn = "com2";
    // The start values stand for the keys the option files did not give.
    s.options.getString("MachType", machType);
    s.options.getString("cycler.conn", conn);
    // The alias is folded so the lid-type branch below treats both names alike.
    if (machType == "Lumetra2.0") machType = "Lumetra2";
    LogDiagF("%s:  cycler.conn==%s", s.programName.c_str(), conn.c_str());
    CyclerConnection connection;
    // On a misunderstood specifier the connection is left as the parser sets it, a serial port
    // numbered 2 by the specifier table test.
    if (!parseCyclerConnection(conn, connection))
        LogDiag("Cycler connection specifier misunderstood -- reverting to com2");

    setServerRip(&s.rip);
    Instrument* detector = nullptr;
    if (!update) {
        Instrument* made = nullptr;
        if (!createInstrument(machType.c_str(), made)) {
            LogDiagF("%s:failed to manufacture an object for instrument type \"%s\".", s.programName.c_str(),
                     machType.c_str());
            failExit();
        }
        detector = made;
        detector->setUnitDir(s.unitFolder);
        detector->setMarkCallback(&markFromOpts);
        detector->setLogCallback(&logCommand);
        // Instrument::open answers 0 on failure, the opposite of CCycler::open below.
        if (detector->open(s.options) == 0) {
            LogDiagF("%s:There was an error while initializing the QPX.", s.programName.c_str());
            failExit();
        }
    }

    const bool passThrough = connection.kind == CyclerConnection::kPassThrough;
    const char* cyclerClass = passThrough ? "CCyclerPT" : "CCyclerEDI";
    CCycler* cycler = nullptr;
    if (!createCycler(cyclerClass, cycler)) {
        LogDiagF("%s:failed to manufacture an object for the cycler \"%s\".", s.programName.c_str(), cyclerClass);
        if (update) {
            // A separate RIP object on the firmware folder marks "fail"; no exit handlers exist in
            // update mode, so that mark is all that is left.
            RIP firmware(s.rip.path());
            firmware.mark("fail");
            std::exit(1);
        }
        failExit();
    }
    cycler->setLogCallback(&logCommand);
    const EDIConfig config = CCyclerEDI::makeConfig(connection.kind == CyclerConnection::kUsb, connection.number);
    // A pass-through cycler is opened through the detector itself; every other kind gets the EDI
    // configuration.
    const void* linkObject = passThrough ? static_cast<const void*>(detector) : static_cast<const void*>(&config);

    if (update) {
        // The result of open is not checked here; the update itself decides the outcome.
        cycler->open(linkObject, true);
        const int updated = updateCyclerFirmware(cycler, s.rip.path().c_str());
        cycler->close();
        delete cycler;
        // A failed update is a failure to whoever started it: the firmware
        // folder gets the "fail" mark and the exit status is 1.
        if (updated != 0) {
            RIP firmware(s.rip.path());
            firmware.mark("fail");
            delete logger;
            return 1;
        }
        delete logger;
        return 0;
    }

    if (cycler->open(linkObject, false) != 0) {
        LogDiagF(passThrough ? "%s:  Could not initialize cyclerpt.  Bye." : "%s:  Could not initialize cycler.  Bye.",
                 s.programName.c_str());
        failExit();
    }
    if (machType == "Lumetra2" || machType == "Lumetra2e") {
        // Only these machine types touch the lid at start-up; a refusal fails start-up with
        // "fail".
        if (setLidType(cycler) != 0) failExit();
    } else if (machType == "Vireo4") {
        if (updateHeatedLid(cycler, &s.rip) != 0) failExit();
    }
    s.rip.unlockAll();
    // A failure here is only logged and the session goes on.
    if (dropinstrparams(cycler, detector) != 0)
        LogDiagF("WARNING:  %s:  dropinstrparams() failed when entering manualmode.", s.programName.c_str());
    LogDiagF("machine type: \"%s\"", machType.c_str());
    LogEventF("---------> Connected to Instrument: \"%s\"", machType.c_str());
    LogDiagF("master file: \"%s\"", s.masterFile.c_str());
    LogDiagF("rip dir: \"%s\"", s.rip.path().c_str());

    if (manual) {
        setManualModeProgramName(s.programName);
        // The result of manual mode does not reach the exit status, which stays 0.
        manualmode(cycler, detector, &s.rip);
    } else {
        LogEvent("=================================");
        std::time_t now = std::time(nullptr);
        std::tm tm {};
        localtime_r(&now, &tm);
        LogEventF("User starting a run at %02d:%02d:%02d.", tm.tm_hour, tm.tm_min, tm.tm_sec);
        LogEventF("Using Master File: %s", s.masterFile.c_str());
        try {
            auto config = std::make_unique<CRunConfig>();
            if (config->loadPath(ripPath("rip.mast").c_str()) != 0) {
                LogDiag("main() failed trying to load temp. copy of master file");
                // Each failure throws an int code (110, 120, 150) that the first handler logs.
                // Every failure inside the run is caught, so main still closes the devices and
                // exits with status 0.
                throw 110;
            }
            if (!cycler->uploadProtocl(config->protocol())) throw 120;
            if (detector->DoorLED(true) != 0) throw 150;
            RunLoopContext context;
            context.rip = &s.rip;
            context.programName = s.programName;
            context.clockPeriod = 156250;
            // The answer of work and context.errorCode are not checked. The door LED is switched
            // off only when work returns normally.
            work(cycler, detector, context);
            if (detector->DoorLED(false) != 0) throw 150;
        } catch (int code) {
            LogDiagF("Error Thrown in Instrument on running protocol, %i", code);
            LogErrorF("Application Error: %d", code);
        } catch (...) {
            LogDiag("caught an unspecified exception!");
            LogError("Application Error");
        }
    }

    cycler->close();
    delete cycler;
    // detector is non-null here, because update mode returned earlier.
    detector->close();
    delete detector;
    LogDiagF("%s... exiting", s.programName.c_str());
    delete logger;
    // After this return the exit handlers set "ended" and "done" and remove "PID", "INF" and the
    // temporary folder.
    return 0;
}
