/*
 * Guides the user through a photonics shuttle change with message boxes and drives the server
 * through marks in the current slot's run directory. request() carries out one service request,
 * clearing "ready" and waiting for the server to set it again with "+" or "-". The shared
 * ShuttleHooks stop and restart status monitoring around the power-down and the re-initialisation.
 * In ChangePhotonicsShuttle a single cont flag runs through the numbered steps: each step runs
 * only while it is still true, and each waypoint logs its value. OnShuttleNotice enters the same
 * procedure for the alignment alone.
 */
#include "gui/run/ShuttleChange.h"

#include "communication/utilities/Logger.h"
#include "core/HXCStat.h"
#include "core/RIP.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "ui/Seams.h"

#include <string>

namespace {

// "true " carries a trailing blank so that it is as long as "false", which keeps the step name at
// the same column in every log line.
void waypoint(bool cont, const char* name) {
    LogDiagF("Vireo4 photonics shuttle change; cont==%s; %s", cont ? "true " : "false", name);
}

// Only the Retry button answers true; Cancel, or closing the box any other way, counts as giving
// up.
bool retry(const char* text) { return MessageBoxType(kvui::MB_RETRYCANCEL, "%s", text) == kvui::IDRETRY; }

// Without an installed hook, ending the status monitoring counts as done.
bool endStatus() { return !shuttleHooks().endStatus || shuttleHooks().endStatus(); }
// Without an installed hook, starting the status monitoring counts as failed, so step 7 keeps
// asking for Retry.
bool shuttleInitStatus(bool check) { return shuttleHooks().initStatus && shuttleHooks().initStatus(check); }

// Sends a request mark and waits for the server's answer: true when it
// answered "+"; false when the user cancelled.
bool request(RIP& rip, const char* mark, int waitSeconds, const char* notSent, const char* noAnswer,
             const char* failed) {
    // The whole send is repeated when the server answered with neither "+" nor "-", and when it
    // answered "-" and the user chose Retry.
    while (true) {
        // The answer of an earlier request must not pass for this one's.
        rip.clear("+");
        rip.clear("-");
        // The request is there before "ready" goes: the server takes the
        // removal of "ready" as the order to serve what is marked.
        const bool made = rip.mark(mark) == 0;
        // A "ready" that is already absent counts as cleared.
        const bool cleared = !rip.isSet(RIP::kReadyKey) || rip.clear(RIP::kReadyKey) == 0;
        // On Cancel the mark is removed, so the server does not serve a request that was given up.
        if (!made || !cleared) {
            if (!retry(notSent)) {
                rip.clear(mark);
                return false;
            }
            continue;
        }
        // The server sets "ready" again once it has served the request; each Retry waits the same
        // number of seconds again.
        bool answered = rip.waitForMark(RIP::kReadyKey, waitSeconds, 100, true);
        while (!answered) {
            if (!retry(noAnswer)) {
                rip.clear(mark);
                return false;
            }
            answered = rip.waitForMark(RIP::kReadyKey, waitSeconds, 100, true);
        }
        // The mark goes once answered, so it is not served again with the next request.
        rip.clear(mark);
        // After "-" with Retry, "+" is not set either, so the loop sends the request again.
        if (rip.isSet("-") && !retry(failed)) return false;
        if (rip.isSet("+")) return true;
    }
}

}  // namespace

// One instance for the whole program, made on the first call; InstallRunControl and tests assign
// its members.
ShuttleHooks& shuttleHooks() {
    static ShuttleHooks hooks;
    return hooks;
}

// All four must hold: "vireo4" anywhere in the run directory's path (case-sensitive), a live
// server, the "manualmode" mark and "ready".
bool CanChangePhotonicsShuttle() {
    RIP& rip = curSlot().rip;
    rip.unlockAll();
    return rip.keyPath("").find("vireo4") != std::string::npos && rip.isServerAlive() && rip.isSet("manualmode") &&
           rip.isSet(RIP::kReadyKey);
}

// With fullProcedure false, steps 2 to 5 (the cooling, the lid, the service position and the
// exchange) are skipped and the procedure starts at the alignment plate.
void ChangePhotonicsShuttle(bool fullProcedure) {
    RIP& rip = curSlot().rip;
    bool cont = true;
    waypoint(cont, "begin");
    // Declining here returns before any waypoint after "begin" is logged.
    if (MessageBoxType(kvui::MB_YESNO, "%s",
                       "This feature will walk you through\na photonics shuttle change on your\nVireo4.  This will "
                       "require opening\nthe instrument, which will cause it\nto power down automatically.  You\nshould "
                       "have the new photonics shuttle\navailable when you start this procedure.\n\nDo you wish to "
                       "proceed and change\nthe Vireo4's photonics shuttle?") != kvui::IDYES)
        return;
    waypoint(cont, "waypoint 1");
    rip.unlockAll();
    if (fullProcedure) {
        // 2. The lid heater must have cooled.
        const std::string stats = rip.keyPath("stats");
        // Cancel clears cont, and the continue then ends the loop through its own condition.
        while (cont) {
            HXCStat last;
            if (!readNewestStatus(stats.c_str(), last)) {
                if (!retry("Lumetra Monitor cannot query the instrument for the\nlid heater temperature.  Please "
                           "check that the instrument\nis properly initialized and click Retry or Cancel."))
                    cont = false;
                continue;
            }
            // A reading below kWarmLid passes without a question: 49.9 passes, while 50.0 asks.
            if (last.lidTemp < kWarmLid) break;
            const int answer = MessageBoxType(
                kvui::MB_YESNOCANCEL | kvui::MB_DEFBUTTON2,
                "Warning:  The lid heater temperature is reported as %.1fC.\n          Anything at or above %.1fC is "
                "possibly too warm.\n\nWould you like to continue anyway?  Clicking No will check\nthe temperature "
                "again, clicking Cancel will abort module change.",
                static_cast<double>(last.lidTemp), static_cast<double>(kWarmLid));
            // Yes goes on despite the heat, No reads the temperature again, and Cancel or any
            // other answer aborts.
            if (answer == kvui::IDYES) break;
            if (answer != kvui::IDNO) cont = false;
        }
        waypoint(cont, "waypoint 2");
        // 3. The lid closed.
        while (cont && rip.isSet("dooropen"))
            if (MessageBoxType(kvui::MB_OKCANCEL, "%s",
                               "Please close the lid and click \"Ok\" to continue.\nClick cancel to abort the "
                               "photonics shuttle change.") != kvui::IDOK)
                cont = false;
        waypoint(cont, "waypoint 3");
        // 4. The stage to its service position.
        if (cont)
            cont = request(rip, "serviceprep", kServicePrepWaitSeconds,
                           "Lumetra Monitor could not tell the Vireo4\nto prepare for service.",
                           "Lumetra Monitor has not received a response\nto the service position command from the "
                           "Vireo4.\nClick Retry to continue waiting.",
                           "The Vireo4 has failed to move the stage\nto the service position.");
        waypoint(cont, "waypoint 4");
        // 5. The exchange.
        if (cont) {
            // Status monitoring stops before the user opens the lid heater, which powers the
            // instrument down.
            endStatus();
            if (MessageBoxType(
                    kvui::MB_OKCANCEL, "%s",
                    "You may now change the photonics shuttle.\n\nTo do this, please perform the following actions:\n"
                    "   1.  Open the lid\n\nRemember:  the lid may be quite warm to the touch.  Please be careful.\n\n"
                    "   2.  Turn the screws at the top of the lid heater\n       and open the lid heater.  This will "
                    "remove power\n       from the instrument; you may receive a USB detach\n       warning from "
                    "Windows.\n\n   3.  Remove the current photonics shuttle.  Pull gently\n       on the module from "
                    "the top.  It is hinged at the bottom.\n\n   4.  Insert the new module by seating it at the "
                    "bottom\n       and then rotating it up into position and pushing it\n       firmly into place."
                    "\n\n   5.  Close the lid heater, and turn the screws to hold it shut.\n\nWhen you have completed "
                    "the above steps.  Please click Ok.\nTo cancel the module change at this time, click Cancel.\n\n"
                    "Warning:  if you remove the module at this time, you will need\nto realign, even if you "
                    "reinsert the same photonics shuttle.") != kvui::IDOK) {
                // On Cancel the monitoring is started again with the attach check, since the
                // instrument stayed powered.
                shuttleInitStatus(true);
                cont = false;
            }
        }
        waypoint(cont, "waypoint 5");
    }
    // 6. The alignment plate.
    if (cont &&
        MessageBoxType(kvui::MB_OKCANCEL, "%s",
                       "Please insert an alignment plate and close the lid.\nBe sure that the handle is in the "
                       "\"down\" position.\n\nAfter you click OK, the Vireo4 will perform module alignment.\nDuring "
                       "alignment, the shuttle moves in rapid small steps.\n\nClick Cancel to abort module change.  "
                       "Note that even if you\nswitch back to your previous photonics shuttle before aborting,\nyou "
                       "will be left with an unaligned system if you cancel at this time.") != kvui::IDOK)
        cont = false;
    waypoint(cont, "waypoint 6");
    // 7. The instrument initialised again.
    while (cont) {
        // Restarting the status monitoring is what initialises the instrument again; a failure
        // offers Retry or Cancel.
        if (!shuttleInitStatus(false)) {
            if (!retry("Lumetra Monitor encountered an error while\npreparing to initialize the Vireo4.")) cont = false;
            continue;
        }
        // The server sets "ready" when the initialisation has finished; after each Retry the
        // monitoring is stopped again before the next wait.
        bool ready = rip.waitForMark(RIP::kReadyKey, kInitialiseWaitSeconds, 100, true);
        while (cont && !ready) {
            if (!retry("Lumetra Monitor encountered an error while\ninitializing the Vireo4.")) {
                cont = false;
                break;
            }
            endStatus();
            ready = rip.waitForMark(RIP::kReadyKey, kInitialiseWaitSeconds, 100, true);
        }
        // A Cancel in the inner loop leaves ready false and cont false, so the outer loop ends as
        // well.
        if (ready) break;
    }
    waypoint(cont, "waypoint 7");
    // 8. The alignment.
    if (cont)
        cont = request(rip, "servicereq", kAlignWaitSeconds,
                       "Lumetra Monitor could not tell the Vireo4\nto perform module alignment.",
                       "Lumetra Monitor has not received a response\nto the module alignment command from the "
                       "Vireo4.\nClick Retry to continue waiting.",
                       "The Vireo4 has failed to align the module.\nWas the alignment plate inserted?");
    waypoint(cont, "waypoint 8");
    // 9.
    if (cont) {
        // Monitoring is restarted with the check only if the server is still alive, in manual mode
        // and ready.
        MessageBoxf("%s", "Congratulations.  You have successfully\nchanged and aligned the Vireo4 detection\nmodule.  "
                          "The Vireo4 is now ready for regular use.");
        endStatus();
        if (rip.isServerAlive() && rip.isSet("manualmode") && rip.isSet(RIP::kReadyKey)) shuttleInitStatus(true);
    }
    waypoint(cont, "end");
}

// Any value other than 1 is taken as a new shuttle; the answer is 1 in both cases.
int OnShuttleNotice(int parameter) {
    if (parameter == 1) {
        MessageBoxf("%s", "There is no photonics shuttle present inside the Vireo4.\nPlease open the Vireo4, insert "
                          "the Vireo4 photonics shuttle, re-initialize\nthe instrument, and align the photonics "
                          "shuttle using the tools menu and the \nalignment plate provided with the Vireo4 "
                          "detector.\n");
        LogError("No photonics shuttle present.");
        return 1;
    }
    const int answer = MessageBoxType(kvui::MB_YESNO, "%s",
                                      "Lumetra Monitor has detected a new photonics shuttle\nin the currently selected "
                                      "Vireo4.  Would you like\nto align the shuttle now?\n");
    LogEvent("New photonics shuttle detected.");
    // A Yes starts the alignment-only path, without the cooling, lid and exchange steps.
    if (answer == kvui::IDYES) ChangePhotonicsShuttle(false);
    return 1;
}
