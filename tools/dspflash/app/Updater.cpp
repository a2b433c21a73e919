/*
 * Updates a detector's firmware in two procedures, the automatic run and the manual update. Both
 * save the detector's identity files through the session, close it, and flash the image through
 * the flasher. After a good flash they send "ru", wait, and reconnect until the version read from
 * the detector matches the one the image's file name gives; then they restore the identity. The
 * flasher is always called with the session closed, and the session is reopened afterwards.
 * Progress goes to the view, and log lines go under logFolder, or under the program folder when
 * logFolder is empty.
 */
#include "tools/dspflash/app/Updater.h"

#include "platform/Path.h"
#include "ui/Seams.h"

#include <cctype>

namespace dspflash {

namespace {

// Strips every byte at or below a space, control characters included, from both ends; an all-blank
// string gives "". The unsigned cast keeps bytes above 127 from comparing as negative and being
// stripped.
std::string updaterTrim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Upper-cases a copy byte by byte, so the reply and version comparisons below ignore case; the
// unsigned cast keeps std::toupper defined for bytes above 127.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Keeps the text after the last slash or backslash; a path with neither comes back whole, and one
// ending in a separator gives "".
std::string fileNameOf(const std::string& path) {
    std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Builds the failure box's text: error "No reply" gives "Update failed with the following error
// --> No reply", then a blank line and the power-cycle advice.
std::string failureText(const std::string& error) {
    return "Update failed with the following error --> " + error +
           "\n\n Please cycle power to the Instrument and shut down the Real-Time System Update program before "
           "retrying.";
}

}  // namespace

// Appends to the log named by kind ("Error", "Message"), with the application title and " --> "
// before the text.
void Updater::log(const std::string& kind, const std::string& text) {
    WriteLogFile(logFolder.empty() ? programFolder() : logFolder, kind, std::string(kAppTitle) + " --> " + text);
}

// Each update-log row pairs the message with the identity labels the view holds at the moment of
// the call.
void Updater::updateLog(const std::string& message) {
    WriteUpdateLog(logFolder.empty() ? programFolder() : logFolder, view_.identity(), message);
}

// The condition never becomes true, so only the ms limit ends the wait; the view is pumped
// meanwhile.
void Updater::wait(int ms) {
    kvui::seams().clock->waitUntil([] { return false; }, ms, [this] { view_.pump(); }, 50);
}

// An open session is asked "ec" with error checking, so an error reply or a timeout leaves as an
// exception. A trimmed reply of "***:4400", in any case, means Vireo4 (true); any other reply
// means Petilux2. Without an open session the answer is Vireo4, and nothing is sent.
bool Updater::DetectInstrumentType() {
    if (!session_.isOpen()) {
        log("Error", "Unknown Instrument type defaulting to Vireo4");
        return true;
    }
    std::string reply = updaterTrim(session_.query("ec", 2, true, "Error Sending ec"));
    if (upper(reply) == "***:4400") {
        log("Message", "Vireo4 Detected");
        view_.showDetectionModule(true);
        return true;
    }
    log("Message", "Petilux2 Detected");
    view_.showDetectionModule(false);
    return false;
}

// Decides by the image's file name alone: a name starting with C or c is a Vireo4 image, any other
// a Petilux image, and it must agree with options.updateVireo4. E.g. "/x/C_13_00A.A00" passes only
// with updateVireo4 set. On a mismatch, asking=false returns false silently; asking=true lets the
// user override, and the answer is logged to both the Error and the Message logs.
bool Updater::CheckImageMatchesInstrument(bool asking) {
    if (imageFile.empty()) {
        log("Error", "Update file not selected.");
        return false;
    }
    const std::string name = fileNameOf(imageFile);
    const bool isC = !name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == 'C';
    if (isC && options.updateVireo4) {
        log("Message", "Match found with vireo4 proceeding with update");
        return true;
    }
    if (!isC && !options.updateVireo4) {
        log("Message", "Match found with Petilux proceeding with update");
        return true;
    }
    if (!asking) return false;
    const std::string head = "Update file --> " + name + " doesn't match Instrument type --> " +
                             options.selectedInstrumentType;
    int answer = kvui::messageBox(head + " Use anyway?", "Warning", kvui::MB_YESNO | kvui::MB_ICONWARNING);
    const std::string tail = answer == kvui::IDYES ? " user proceeding with the update." : " user canceled the update.";
    log("Error", head + tail);
    log("Message", head + tail);
    return answer == kvui::IDYES;
}

// Reads the running version between "dn" and "df" (diagnostic mode on and off), then compares it
// case-insensitively. One leading zero is dropped from each side, and the first dot of the reply
// becomes an underscore: reply "013.00a" becomes "13_00a", which matches expected "13_00A".
bool Updater::QueryFirmwareVersion(const std::string& expectedIn) {
    session_.query("dn", 2, false, "Error Setting diagnostic mode(dn)");
    std::string current = session_.query("ve?", 2, false, "Error Querying firmware version - current");
    session_.query("df", 2, false, "Error Setting normal mode(df)");
    std::string expected = expectedIn;
    if (!current.empty() && current[0] == '0') current.erase(0, 1);
    if (!expected.empty() && expected[0] == '0') expected.erase(0, 1);
    std::size_t dot = current.find('.');
    if (dot != std::string::npos) current[dot] = '_';
    return upper(current) == upper(expected);
}

// The && stops at the first failed save. Module info is saved only when both the DM option and
// Vireo4 are set, and the session is closed whatever the result.
bool Updater::SaveAll() {
    bool ok = session_.saveSerialNumbers() && session_.saveSystemInfo();
    if (ok && options.saveAndRestoreDM && options.updateVireo4) ok = session_.saveModuleInfo();
    session_.close();
    return ok;
}

// Returns "" after a full update, the flash's error after a failed flash (once the restore has
// run), or a text when opening, reopening or the version check fails. It opens the given
// connection string directly and asks no image-match question.
std::string Updater::RunAutomaticUpdate(const std::string& cs) {
    busy = true;
    log("Message", "Starting Update.");
    view_.status("");
    view_.progress(0, 100);
    if (!session_.isOpen()) session_.open(cs);
    if (!session_.isOpen()) {
        busy = false;
        return "Unable to Open comm port with CS " + cs;
    }
    view_.status("Saving SN Info.");
    // Each save runs only while the earlier ones succeeded; the step after each one advances the
    // bar either way.
    bool saved = session_.saveSerialNumbers();
    view_.step();
    view_.status("Saving System Info.");
    saved = saved && session_.saveSystemInfo();
    view_.step();
    // Here module records are saved whenever the DM option is set, without the Vireo4 condition
    // that SaveAll adds.
    if (saved && options.saveAndRestoreDM) {
        view_.status("Saving DM Info.");
        saved = session_.saveModuleInfo();
        view_.step();
    }
    if (!saved) {
        // Nothing has been changed on the detector: stop before the flash so
        // that no earlier detector's files are restored into this one.
        session_.close();
        busy = false;
        kvui::messageBox(failureText(kSaveFailedText), "Error", kvui::MB_OK | kvui::MB_ICONERROR);
        updateLog(std::string("Update Attempted -- ") + kSaveFailedText);
        log("Message", "End Update.");
        view_.enableControls(true);
        return kSaveFailedText;
    }
    session_.close();
    view_.progress(0, 100);
    // The session was closed just above; flashError is empty on success and decides every branch
    // that follows.
    const std::string flashError = flasher_.programFlash(imageFile);
    view_.status("");
    // The bar is re-ranged to eleven for the steps after the flash.
    view_.progress(0, 11);
    if (flashError.empty()) {
        if (!session_.isOpen()) session_.open(cs);
        if (!session_.isOpen()) {
            busy = false;
            return "Unable to Open comm port with CS(after update " + cs;
        }
        log("Message", "Sending Reboot");
        // A first reply line to "ru" that starts with "***:" after trimming lets the run wait on
        // its own; any other reply, or none, makes the user power-cycle by hand before the same
        // wait.
        std::vector<std::string> lines = session_.queryList("ru", 2);
        session_.close();
        busy = false;
        view_.memo("Sent ru Reply --> ");
        for (const auto& l : lines) {
            view_.memo(l);
            view_.pump();
        }
        view_.step();
        if (!lines.empty() && upper(updaterTrim(lines[0])).rfind("***:", 0) == 0) {
            view_.status("Waiting for reboot");
        } else {
            session_.close();
            kvui::messageBox(kPowerCycleQuestion, "Confirm", kvui::MB_OK | kvui::MB_ICONQUESTION);
        }
        view_.status("Waiting for reboot");
        view_.pump();
        view_.step();
        // Five seconds for the detector to restart before the connection is reopened.
        wait(5000);
        log("Message", "End Reboot, restoring comm");
        view_.status("End Reboot, restoring Comm");
    }
    view_.step();
    // An exception from open is only logged; the version check below then fails and leads into the
    // power-cycle retries.
    if (!session_.isOpen()) {
        try {
            log("Message", "Opening Comm at start of Reboot");
            log("Message", "Opening Comm at start of Reboot with CS --> " + cs);
            session_.open(cs);
            log("Message", "Comm Opened.");
        } catch (const std::exception&) {
            log("Error", "Unable to open port using cs --> " + cs);
        }
    }
    const std::string name = fileNameOf(imageFile);
    log("Message", "FileName --> " + name);
    // The expected version is taken from the image's file name, e.g. "C_13_00A.A00" gives
    // "13_00A".
    const std::string expected = session_.versionFromFileName(name);
    log("Message", "Firmware Version --> " + expected);
    // After a failed flash the detector cannot run the image's version:
    // asking for it (and for power cycles) would only hide the flash's error
    // behind "Unable to reboot"; the restore and the failure report follow.
    const bool flashed = flashError.empty();
    bool confirmed = !flashed || (session_.isOpen() && QueryFirmwareVersion(expected));
    // At most two more tries, each after a user power cycle and a five-second wait; an exception
    // counts as a mismatch for that try.
    for (int retry = 0; retry < 2 && !confirmed; ++retry) {
        try {
            const std::string n = std::to_string(retry);
            log("Message", "Closing Comm Port Try --> " + n);
            session_.close();
            log("Message", "Showing message Try --> " + n);
            kvui::messageBox(kPowerCycleQuestion, "Confirm", kvui::MB_OK | kvui::MB_ICONQUESTION);
            view_.status("Waiting for machine to reboot.");
            log("Message", "Retrying reboot");
            view_.step();
            view_.pump();
            wait(5000);
            if (!session_.isOpen()) {
                log("Message", "Opening Comm Port Try --> " + n);
                session_.open(cs);
            }
            if (session_.isOpen()) {
                log("Message", "Opening Comm Port Try --> " + n);
                confirmed = QueryFirmwareVersion(expected);
            }
        } catch (const std::exception&) {
            confirmed = false;
        }
    }
    // Returns before any restore command is sent.
    if (!confirmed) {
        const std::string text = "Unable to reboot the real-time system -- Please contact customer service";
        kvui::messageBox(text, "Error", kvui::MB_OK | kvui::MB_ICONERROR);
        log("Error", text);
        return text;
    }
    if (!session_.isOpen()) session_.open(cs);
    if (!session_.isOpen()) {
        busy = false;
        return "Unable to Open comm port with CS(after reboot " + cs;
    }
    // The restore after the reboot: "gd", the serial numbers, re-homing for Vireo4 only, then
    // "sc", "mc", "ec" and "in". No system-information or module records are restored on this
    // path.
    session_.query("gd", 2, false, "Error saving constants(gd command)");
    wait(500);
    view_.step();
    view_.step();
    view_.status("Restoring SN Info.");
    view_.step();
    // saveConstants is false here and for rehome; the "sc" and "mc" below do the storing once at
    // the end.
    session_.restoreSerialNumbers(false);
    view_.step();
    view_.step();
    if (options.updateVireo4) {
        view_.status("Rehoming the machine.");
        session_.rehome(false);
    }
    view_.step();
    view_.step();
    view_.status("Sending final restore commands");
    view_.step();
    session_.query("sc", 2, false, "Error saving constants");
    wait(500);
    session_.query("mc", 2, false, "Error saving module constants");
    wait(500);
    session_.query("ec", 2, false, "Error clearing errors");
    // Only "in" is sent with error checking, so an error reply to it leaves the run as an
    // exception.
    session_.query("in", 2, true, "Error clearing errors");
    view_.status("Update Complete.");
    view_.step();
    session_.close();
    // For a failed flash, the error box and the update-log row come only now, after the restore.
    if (flashError.empty()) {
        updateLog("Update Complete.");
        kvui::messageBox("Update Completed.", "Information", kvui::MB_OK | kvui::MB_ICONINFORMATION);
    } else {
        kvui::messageBox(failureText(flashError), "Error", kvui::MB_OK | kvui::MB_ICONERROR);
        updateLog("Update Attempted -- " + flashError);
    }
    log("Message", "End Update.");
    busy = false;
    view_.enableControls(true);
    return flashError;
}

// Returns false only when a run is already in progress. Every other path, failures and exceptions
// included, calls finish() and returns true.
bool Updater::StartUpdate() {
    if (updateInProgress_) return false;
    updateInProgress_ = true;
    view_.enableControls(false);
    log("Message", "Starting Update.");
    // Clears busy and the reentry flag and re-enables the controls; each exit below calls it once.
    auto finish = [this] {
        busy = false;
        view_.progress(0, 100);
        view_.enableControls(true);
        updateInProgress_ = false;
    };
    try {
        // ensureConnection(true) may let the user choose the instrument, and it asks its type too.
        if (!session_.isOpen()) session_.ensureConnection(true);
        if (!session_.isOpen()) {
            kvui::messageBox("Unable to open Communications  to the requested device", "Error",
                             kvui::MB_OK | kvui::MB_ICONERROR);
            finish();
            return true;
        }
        if (!CheckImageMatchesInstrument(true)) {
            finish();
            return true;
        }
        busy = true;
        // SaveAll closes the session on success and on failure alike.
        if (!SaveAll()) {
            kvui::messageBox(failureText(kSaveFailedText), "Error", kvui::MB_OK | kvui::MB_ICONERROR);
            updateLog(std::string("Update Attempted -- ") + kSaveFailedText);
            log("Message", "End Update.");
            finish();
            return true;
        }
        view_.progress(0, 100);
        // flashRecentlyDone is set after every flash attempt, failed or not, and cleared only when
        // the user agrees to flash again; declining leaves it set, so the question comes back next
        // time.
        if (flashRecentlyDone) {
            int a = kvui::messageBox("A program flash has recently been completed. \nContinue anyway?", "Warning",
                                     kvui::MB_YESNO | kvui::MB_ICONWARNING);
            if (a != kvui::IDYES) {
                finish();
                return true;
            }
            flashRecentlyDone = false;
        }
        session_.close();
        const std::string error = flasher_.programFlash(imageFile);
        flashRecentlyDone = true;
        view_.progress(0, 100);
        view_.status("");
        if (error.empty()) {
            if (!session_.isOpen()) session_.ensureConnection(false);
            log("Message", "Sending Reboot");
            std::vector<std::string> lines = session_.queryList("ru", 2);
            session_.close();
            busy = false;
            view_.memo("Sent ru Reply --> ");
            for (const auto& l : lines) {
                view_.memo(l);
                view_.pump();
            }
            // The same "***:" test of the first trimmed reply line as in the automatic run decides
            // between waiting and asking for a power cycle.
            if (!lines.empty() && updaterTrim(lines[0]).rfind("***:", 0) == 0)
                view_.status("Waiting for reboot");
            else
                kvui::messageBox(kPowerCycleQuestion, "Confirm", kvui::MB_OK | kvui::MB_ICONQUESTION);
            view_.status("Waiting for machine to reboot.");
            wait(5000);
            log("Message", "End Reboot, restoring comm");
            view_.status("End Reboot, restoring Comm");
            if (!session_.isOpen()) session_.ensureConnection(true);
            const std::string expected = session_.versionFromFileName(fileNameOf(imageFile));
            bool match = QueryFirmwareVersion(expected);
            // At most five power-cycle retries. A version that still does not match is only
            // logged, and the restore runs anyway.
            for (int retry = 0; retry < 5 && !match; ++retry) {
                session_.close();
                kvui::messageBox(kPowerCycleQuestion, "Confirm", kvui::MB_OK | kvui::MB_ICONQUESTION);
                view_.status("Waiting for machine to reboot.");
                log("Message", "Retrying reboot");
                wait(5000);
                if (!session_.isOpen()) session_.ensureConnection(true);
                match = QueryFirmwareVersion(expected);
            }
            if (!match) log("Error", "Unable to reboot real time system -- SN will be wrong.");
            // restoreAll closes the connection itself; module records are included only when both
            // options are set.
            session_.restoreAll(options.saveAndRestoreDM && options.updateVireo4);
            busy = false;
            updateLog("Update Complete.");
            kvui::messageBox("Update Completed.", "Information", kvui::MB_OK | kvui::MB_ICONINFORMATION);
        } else {
            busy = false;
            kvui::messageBox(failureText(error), "Error", kvui::MB_OK | kvui::MB_ICONERROR);
            updateLog("Update Attempted -- " + error);
        }
        log("Message", "End Update.");
    } catch (const std::exception& e) {
        // A hardware error of the detector ends the run here, not half-way.
        session_.close();
        // Clears busy, shows the exception text, and records it in the update log; finish() below
        // still runs.
        busy = false;
        kvui::messageBox(e.what(), "Error", kvui::MB_OK | kvui::MB_ICONERROR);
        updateLog(std::string("Update Attempted -- ") + e.what());
    }
    finish();
    return true;
}

}  // namespace dspflash
