/*
 * StartRun takes the current slot through a fixed chain of checks. Each check can end the start by
 * returning its own RunStartStep, usually after a message box or a log line. When every check
 * passes, it writes a temporary master file, starts the server on that file and hands the run
 * directory to the watch hook. The RunStartHooks stand in for the panel and for status monitoring,
 * and each one is tested for emptiness before it is called. MakeTemporaryMaster supplies the
 * unique master file that the server is started on.
 */
#include "gui/run/RunStart.h"

#include "analysis/CRun.h"
#include "communication/utilities/Logger.h"
#include "core/CProtocol.h"
#include "core/CalibratedPlate.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/app/FrameHooks.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "platform/Files.h"
#include "ui/Seams.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// The event code passed to NotifyRunEvent for the current slot once the server has started and the
// status view is shown.
constexpr int kRunStartRunEventRunStarted = 12288;

// Strips everything up to the last '/' or '\', then the last extension. A leading dot is kept, so
// "C:\runs\a.v2.tad" gives "a.v2" and ".tad" stays ".tad". The result names the run's own document
// in the run directory.
std::string runStartBaseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Trailing slashes are trimmed but a lone "/" is kept: "/u/rip//" gives "/u/rip". The trimmed path
// is both shown to the user and given to the run watch.
std::string ripPathOf(RIP& rip) {
    // The accessor releases every lock level first.
    std::string path = rip.path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The name is the prefix, the process id and the counter modulo 1000 in three digits. For example,
// pid 4321 with counter 7 gives "kv_lm_tmp4321007". When createLockFile fails, the next counter
// value is tried, so 1000 attempts cover every suffix once.
std::string MakeTemporaryMaster(const std::string& folder) {
    // The counter is shared by all calls and is atomic, so two calls never draw the same value.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%u%03u", kTempMasterPrefix, static_cast<unsigned>(getpid()),
                      counter.fetch_add(1) % 1000u);
        const std::string path = folder + "/" + name;
        // Every candidate in one call has the same length (fixed pid, three-digit suffix), so a
        // path that is too long ends the search at once.
        if (path.size() >= 260) return "";
        if (kvplat::createLockFile(path)) return path;
    }
    return "";
}

// The checks only stop the start; none of them undoes earlier steps. Only a failed server start
// restarts the monitoring that step 13 ended.
RunStartStep StartRun(const RunStartHooks& hooks) {
    InstrumentSlot& slot = curSlot();
    CoreInterface& run = slot.run;

    // The run directory of a run whose data file could not be made: a
    // run-mode server would empty it.
    if (HoldsKeptRun(slot.rip)) {
        // This check comes before the connection check, so a kept run refuses the start even when
        // the instrument is offline.
        const std::string kept = ripPathOf(slot.rip);
        MessageBoxf("%s", KeptRunMessage(kept).c_str());
        LogErrorF("LumMon Error: No run was started: %s holds the last run, which has no data file yet.",
                  kept.c_str());
        return RunStartStep::KeptRun;
    }

    // 1. The connection.
    if (!hooks.connected || !hooks.connected()) {
        MessageBoxf("%s", "You cannot start a run right now because Lumetra Monitor is \nnot communicating with the "
                          "instrument.");
        LogEvent("Lumetra Monitor was unable to start a run because it was not communicating with the instrument.");
        LogError("LumMon Error: Lumetra Monitor attempted to start a run without an established instrument "
                 "connection.");
        return RunStartStep::NotConnected;
    }
    // Without a run or a protocol the start ends as EmptyProtocol with no message.
    if (!run.hasRun() || !run.getProtocol()) return RunStartStep::EmptyProtocol;
    CRun& data = *run.getRun();
    const CProtocol& protocol = *run.getProtocol();

    // 2. The protocol.
    if (MasterView* master = slot.masterView) {
        // A protocol that has exactly one step is reported as empty.
        if (protocol.getStepCount() == 1) {
            MessageBoxf("%s", "Your protocol is empty.\nYou must set up a protocol before continuing.");
            return RunStartStep::EmptyProtocol;
        }
        // The question is asked only when the protocol has neither a plate read nor a melt curve.
        // Any answer other than Yes stops the start.
        if (!protocol.hasPlateRead() && !protocol.hasMeltCurve() &&
            MessageBoxType(kvui::MB_YESNO, "%s",
                           "You don't appear to have any plate reads in your protocol.  Do you wish to continue "
                           "anyway?") != kvui::IDYES)
            return RunStartStep::NoReads;
        if (hooks.setCountdown) hooks.setCountdown(master->runTimeEstimate());
    } else {
        // Without a master view, the protocol checks and the countdown are skipped and only a
        // diagnostic is logged.
        LogDiagF("%s:%i: ugh.", "DlgSwitch", __LINE__);
    }

    // 3. The instrument's limits (the check shows its own message).
    if (!CheckProtocolForInstrument()) return RunStartStep::Limits;

    // 4. Channels. Without "inst.ncolors" the plate's dye count stands for
    // the instrument's, as for every caller of the colour count.
    PlateSet& plate = data.getConfig().plate();
    OptionMap info;
    run.getMachInfo(info);
    // The used dye names are read once here and serve both the empty-plate check and the
    // calibration loading.
    const std::vector<std::string> used = plate.getUsedDyeNames(-1);
    int32_t channels = 0;
    // If "inst.ncolors" is missing or 0, the plate's dye count is used instead. For example, a
    // plate needing 4 dyes in one well against 2 channels refuses the start as Channels.
    if (!info.getInt("inst.ncolors", channels) || channels == 0) channels = plate.getDyeCount();
    const int perWell = plate.maxDyesPerWell();
    if (channels < perWell) {
        MessageBoxf("Your plate requires %d channels, while the active instrument can only support %d.\nThis must be "
                    "corrected before a Run can be started.",
                    perWell, static_cast<int>(channels));
        return RunStartStep::Channels;
    }

    // 5. An empty plate.
    if (used.empty() &&
        MessageBoxType(kvui::MB_YESNO, "%s", "Your plate is empty.\nWould you still like to start the Run?\n") !=
            kvui::IDYES)
        return RunStartStep::EmptyPlate;

    // 6. Dye calibrations, one per used dye.
    std::string machType;
    info.getString("MachType", machType);
    const std::string dyeFolder = appPaths().unitDyeFolder;
    const std::string plateName = plate.getPlateName();
    std::vector<DyeCalibration> calibrations;
    // A "Lumetra" instrument uses one shared calibration file, copied once per used dye with the
    // plate and dye name set on each copy. Other types need a file "<dye>_<plate>" for every used
    // dye.
    if (machType == "Lumetra") {
        DyeCalibration single;
        if (single.loadFile((dyeFolder + "/Lumetra_Lumetra").c_str(), nullptr, true) != 0) {
            MessageBoxf("%s", "The necessary dye file \"Lumetra_Lumetra\" is either corrupt or does not exist.");
            LogErrorF("LumMon Error: Missing or corrupt DYES: Lumetra_Lumetra");
            LogEvent("There was an error loading dyes at the start of a run.");
            return RunStartStep::Dyes;
        }
        for (const std::string& dye : used) {
            DyeCalibration c = single;
            c.setPlate(plateName);
            c.setDye(dye);
            calibrations.push_back(c);
        }
    } else {
        std::string missing;
        for (const std::string& dye : used) {
            DyeCalibration c;
            if (c.loadFile((dyeFolder + "/" + dye + "_" + plateName).c_str(), nullptr, true) != 0) {
                // Every missing dye is collected before refusing, so the user sees them all at
                // once, e.g. "FAM, ROX".
                missing += (missing.empty() ? "" : ", ") + dye;
                continue;
            }
            calibrations.push_back(c);
        }
        if (!missing.empty()) {
            MessageBoxf("Dye file(s) on plate %s are either corrupt or do not exist.  Please fix these dyes:\n%s",
                        plateName.c_str(), missing.c_str());
            LogErrorF("LumMon Error: Missing or corrupt DYES: %s on PLATE: %s", missing.c_str(), plateName.c_str());
            LogEvent("There was an error loading dyes at the start of a run.");
            return RunStartStep::Dyes;
        }
    }

    // 7. Compatibility.
    {
        // The similarity test runs on a CalibratedPlate built from the plate with every loaded
        // calibration added. A result of 1 lists the pairs and asks the user, 0 passes, and any
        // other value refuses.
        CalibratedPlate copy(plate);
        for (const DyeCalibration& c : calibrations) copy.addCalibration(c);
        std::vector<std::pair<std::string, std::string>> pairs;
        const int result = copy.findSimilarDyes(pairs);
        if (result == 1) {
            std::string text = "These dyes may not separate well:\n";
            for (const auto& [a, b] : pairs) text += a + " - " + b + "\n";
            text += "Would you still like to start the Run?";
            if (MessageBoxType(kvui::MB_YESNO, "%s", text.c_str()) != kvui::IDYES)
                return RunStartStep::Compatibility;
        } else if (result != 0) {
            MessageBoxf("%s", "Unable to test dyes for compatibility.");
            return RunStartStep::Compatibility;
        }
    }

    // 8. The analysis set "Default" (an existing one is left as it is).
    if (!plate.findAnalysisSet("Default")) plate.getAnalysisSet("Default");

    // 9. The output data file.
    if (!ChooseOutputDataFile(true)) return RunStartStep::NoDataFile;

    // 10. The run data: no time stamp yet, the calibrations of this run.
    RunData& runData = data.getRunData();
    // The time stamp is marked unknown here because the run has not begun yet.
    runData.setTimeStamp(RunData::kUnknownTime);
    for (const DyeCalibration& c : calibrations) runData.addDyeCalibration(c);

    // 11. The temporary master and "mostrecent.mast".
    const std::string tempMaster = MakeTemporaryMaster(appPaths().appFolder + "/data");
    // Without a master file the server has nothing to start on, so the start ends with only a
    // diagnostic.
    if (tempMaster.empty()) {
        LogDiag("CDlgSwitch::StartRun():  no temporary master file could be made.");
        return RunStartStep::TemporaryMaster;
    }
    // "mostrecent.mast" is written before the temporary master, so it is updated even when the
    // temporary save then fails.
    SaveMostRecentMaster(data.getConfig());
    const size_t slash = tempMaster.rfind('/');
    // The path is split at its last '/' into the folder (with its slash) and the file name. If the
    // save fails, the file created by MakeTemporaryMaster is removed.
    if (!FTsaveFile(DocMaster, tempMaster.substr(0, slash + 1), tempMaster.substr(slash + 1), nullptr, false, false)) {
        ::unlink(tempMaster.c_str());
        return RunStartStep::TemporaryMaster;
    }

    // 12. The door or lid.
    RIP& rip = slot.rip;
    // After OK, the door state is read again after a 500 ms pause and the loop asks again while
    // the door is still open. Cancel ends the start.
    while (rip.isSet("dooropen")) {
        std::string text;
        // Only "Vireo4" and "Petilux" get the lid wording; every other type is told about a door
        // or cable.
        if (machType == "Vireo4" || machType == "Petilux")
            text = "The lid is open.  Please close the lid to the " + machType +
                   ".\n Click OK to continue; click Cancel if you do not wish \n to start the protocol now.";
        else
            text = "The door is open, or the cable is unplugged.\nPlease close the door, or reconnect the "
                   "cable.\nClick OK to continue; click Cancel if you\ndo not wish to start the protocol now.";
        if (MessageBoxType(kvui::MB_OKCANCEL, "%s", text.c_str()) != kvui::IDOK) return RunStartStep::DoorOpen;
        kvui::sleepMs(500);
    }

    // 13. Monitoring ends.
    if (hooks.endStatus && !hooks.endStatus()) LogEvent("There was an error stopping the HXC status thread.");

    // 14. The server.
    ServerTarget target;
    target.rip = &rip;
    target.unitOptionFile = appPaths().unitOptionFile;
    target.unitName = appPaths().unitName;
    target.appFolder = appPaths().appFolder;
    // A startServer hook takes the place of StartServer. target.processHandle is read after this
    // call and given to the watch.
    const bool started = hooks.startServer ? hooks.startServer(target, tempMaster) : StartServer(target, tempMaster);
    // The time is taken right after the start call and is passed to the watch in the
    // StartedServer.
    const int64_t startedAtMs = kvui::monotonicMs();
    if (!started) {
        // Monitoring was ended at step 13, so it is restarted on failure. A failed restart is only
        // logged.
        if (!hooks.initStatus || !hooks.initStatus())
            LogDiag("DlgSwitch:initStatus: couldn't restart the status thread after failing to run the instrument.");
        return RunStartStep::ServerStart;
    }

    // 15. The run is on: the dye index of this run's plate and calibrations
    // (without it the reads are never colour-separated while they arrive),
    // a fresh fit store and the analysis sets.
    data.rebuild();
    // The "Default" set is looked up only after rebuild() has run.
    slot.currentAnalysisSet = data.findAnalSet("Default");
    const std::string dataFile = appPaths().dataFilePath;
    // The run's output path and its own document go into the run directory
    // once the server has begun: a run-mode server empties (and makes anew)
    // its run directory at its start, and may take its time to get there.
    StartedServer server;
    server.handle = target.processHandle;
    server.startedAtMs = startedAtMs;
    const std::string watched = ripPathOf(rip);
    // The lambda captures copies of both paths because it runs later, once the watch sees the run
    // begun.
    server.onBegun = [watched, dataFile] {
        WriteFinalPath(watched, dataFile);
        FTsaveFile(DocData, watched + "/", runStartBaseNameOf(dataFile) + ".tad", nullptr, false, false);
    };
    SwitchView(ViewStatus);
    if (hooks.showPauseButton) hooks.showPauseButton();
    NotifyRunEvent(kRunStartRunEventRunStarted, theSlotTable().currentSlot);
    if (slot.statusView) slot.statusView->SetDataFileName(dataFile.c_str());
    if (hooks.watchRun)
        hooks.watchRun(watched, server);
    else
        LogDiagF("CDlgSwitch::StartRun():  the run in %s is not watched by this process.", watched.c_str());
    // A missing "datacount" preference counts as 0, so the first start stores 1.
    int32_t count = 0;
    theSlotTable().preferences.getInt(kPrefDataCount, count);
    theSlotTable().preferences.setInt(kPrefDataCount, count + 1);
    if (FrameHooks* frame = frameHooks()) frame->UpdateTitle();
    return RunStartStep::Started;
}
