/*
 * Implements the Qt-free core declared in the header: it probes drives for the installation,
 * checks marker files under its Utils folder, maps marker states to the next wizard page and
 * starts the flash program. normalFileThere is the one file test beneath both findInstallFolder
 * and the Markers refreshes, so every probed path goes through kvplat::resolvePath before stat.
 * The page-choice functions read only a Markers snapshot, so callers must refresh it before
 * asking. startCyclerflash chains kvplat::findProgram, the ownership and permission check in
 * startableProgram, and the kvui program-start seam.
 */
#include "tools/devprep/core/Devprep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Path.h"
#include "ui/Seams.h"

namespace kvdp {

std::string versionText() {
    return "Version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

bool normalFileThere(const std::string& windowsPath) {
    // resolvePath maps the Windows-style path to a local one, and an empty result means it could
    // not be mapped.
    const std::string path = kvplat::resolvePath(windowsPath);
    struct stat st {};
    // The empty check comes first, so stat never sees "". S_ISREG rejects folders and special
    // files, so a folder named like a marker does not count.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string findInstallFolder() {
    // Drives are tried in order and the first hit wins: with the program on both D and E, the D
    // folder is returned.
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        std::string folder = kInstallFolderC;
        // Only the letter at index 0 is replaced and the rest of the C path stays, so C itself is
        // tried second, after B.
        folder[0] = letter;
        const std::string program = folder + kMainProgram;
        std::string found;
        // When the exact file is not there, findProgram is asked instead; its found output is
        // discarded here.
        if (normalFileThere(program) || kvplat::findProgram(program, found)) return folder;
    }
    // The empty result is what Wizard::start tests to show the not-installed message and end.
    return "";
}

// ------------------------------------------------------------ marker files

const char* markerFile(Marker marker) {
    // Each path starts with a backslash, so plain concatenation onto the install folder forms the
    // full path.
    switch (marker) {
        case NEW: return "\\Utils\\NEW.txt";
        case KVTHERMAL: return "\\Utils\\KVTHERMAL.txt";
        case HARWICK: return "\\Utils\\HARWICK.txt";
        case NOUPDATENEEDED: return "\\Utils\\NOUPDATENEEDED.txt";
        case TESS_NOUPDATENEEDED: return "\\Utils\\TESS_NOUPDATENEEDED.txt";
        case KVTHERMAL_NOUPDATENEEDED: return "\\Utils\\KVTHERMAL_NOUPDATENEEDED.txt";
        case HARWICK_NOUPDATENEEDED: return "\\Utils\\HARWICK_NOUPDATENEEDED.txt";
        case HARWICK_NEW: return "\\Utils\\HARWICK_NEW.txt";
        case KVTHERMAL_NEW: return "\\Utils\\KVTHERMAL_NEW.txt";
        case TESS_NEW: return "\\Utils\\TESS_NEW.txt";
        // A value outside the markers gives "", so the probe tests the install folder itself,
        // which is not a regular file and reads as absent.
        default: return "";
    }
}

void Markers::refresh(const std::string& installFolder, std::initializer_list<Marker> which) {
    // Only the listed markers are probed again. Entries not named keep whatever an earlier refresh
    // left in them.
    for (Marker m : which) present[m] = normalFileThere(installFolder + markerFile(m));
}

void Markers::refreshAll(const std::string& installFolder) {
    // Walks every enumerator before kMarkerCount by index and overwrites each entry.
    for (int i = 0; i < kMarkerCount; ++i) {
        const Marker m = static_cast<Marker>(i);
        present[m] = normalFileThere(installFolder + markerFile(m));
    }
}

// -------------------------------------------------------------------- pages

const char* pageName(Page page) {
    // Every enumerator has a case; the trailing return covers values cast from outside the enum.
    switch (page) {
        case Page::None: return "";
        case Page::Splash: return "frmSplash";
        case Page::MainMenu: return "frmMainMenu";
        case Page::CycerDetIntro: return "frmCycerDetIntro";
        case Page::New2: return "frmNew2";
        case Page::New3: return "frmNew3";
        case Page::New4: return "frmNew4";
        case Page::New5: return "frmNew5";
        case Page::New6: return "frmNew6";
        case Page::Update: return "frmUpdate";
        case Page::Update2: return "frmUpdate2";
        case Page::Update3: return "frmUpdate3";
        case Page::Update4: return "frmUpdate4";
        case Page::Update5: return "frmUpdate5";
        case Page::TessScan: return "frmTessScan";
        case Page::RealTimeDet: return "frmRealTimeDet";
        case Page::RealTimeNew: return "frmRealTimeNew";
        case Page::RealTimeNew1: return "frmRealTimeNew1";
        case Page::RealTimeNew2: return "frmRealTimeNew2";
        case Page::RealtimeUpdateIntro: return "frmRealtimeUpdateIntro";
        case Page::RealTimeUpdate: return "frmRealTimeUpdate";
        case Page::RealTimeUpdate2: return "frmRealTimeUpdate2";
        case Page::RealTimeUpdate3: return "frmRealTimeUpdate3";
        case Page::RealTimeUpdate4: return "frmRealTimeUpdate4";
        case Page::Exit: return "frmExit";
    }
    return "";
}

Page dualBlockChoice(const Markers& m) {
    // The tests run in this order and the first true one wins: with both NEW and KVTHERMAL present
    // the result is New2.
    if (m.has(NEW)) return Page::New2;
    if (m.has(KVTHERMAL)) return Page::Update;
    if (m.has(NOUPDATENEEDED)) return Page::TessScan;
    if (m.has(KVTHERMAL_NEW)) return Page::New2;
    if (m.has(KVTHERMAL_NOUPDATENEEDED)) return Page::TessScan;
    // The caller passes None to open, which ignores it, so the current page stays.
    return Page::None;
}

// The first three tests match dualBlockChoice, but here NOUPDATENEEDED gives None, the wizard then
// closes, and the fallback is RealTimeDet. KVTHERMAL_NOUPDATENEEDED is not read.
Page petiluxChoice(const Markers& m) {
    if (m.has(NEW)) return Page::New2;
    if (m.has(KVTHERMAL)) return Page::Update;
    if (m.has(NOUPDATENEEDED)) return Page::None;
    if (m.has(KVTHERMAL_NEW)) return Page::New2;
    return Page::RealTimeDet;
}

// The flag is the one the cmdPetilux choice sets; with it the firmware scan page is skipped.
Page afterCyclerDriver(bool smallDetector) { return smallDetector ? Page::RealTimeDet : Page::TessScan; }

Page afterRealTimeDet(const Markers& m) {
    // The new-driver test comes before the no-update test, so NEW together with NOUPDATENEEDED
    // still opens RealTimeNew.
    if (m.has(HARWICK_NEW) || m.has(NEW)) return Page::RealTimeNew;
    if (m.has(NOUPDATENEEDED) || m.has(HARWICK_NOUPDATENEEDED)) return Page::Exit;
    if (m.has(HARWICK)) return Page::RealtimeUpdateIntro;
    // With none of these markers present, the wizard goes straight to its final page.
    return Page::Exit;
}

std::string exitConfirmation(Page page) {
    // This shared sentence starts most texts; the cases differ only in spacing and in the closing
    // verb.
    const std::string operating = "Exiting this procedure may prevent your system from operating properly!";
    switch (page) {
        case Page::CycerDetIntro:
            return "Exiting this procedure may prevent your system from communicating properly!\r\n\r\n"
                   " Are you sure you want to Cancel?";
        case Page::MainMenu: return operating + " \r\n\r\nAre you sure you want to Cancel?";
        case Page::Update2:
        case Page::Update3:
        case Page::Update4:
        case Page::Update5: return operating + "\r\n\r\n Are you sure you want to exit?";
        case Page::New2:
        case Page::New3:
        case Page::New4:
        case Page::New5:
        case Page::RealTimeDet:
        case Page::RealTimeNew:
        case Page::RealTimeNew1:
        case Page::RealTimeNew2:
        case Page::RealTimeUpdate:
        case Page::RealTimeUpdate2:
        case Page::RealTimeUpdate3:
        case Page::RealTimeUpdate4: return operating + "\r\n\r\n Are you sure you want to Cancel?";
        // Every other page, including New6, Exit and TessScan, gets "", which confirmExit treats
        // as asking nothing.
        default: return "";
    }
}

// ------------------------------------------------------------- cyclerflash

bool startableProgram(const std::string& path, std::string* why) {
    // Stores the reason only when the caller gave somewhere to put it, then yields false so each
    // check ends in one return.
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("\"" + path + "\" cannot be examined");
    if (!S_ISREG(st.st_mode)) return fail("\"" + path + "\" is not a regular file");
    // Owner uid must be the effective user or 0.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return fail("\"" + path + "\" is owned by another user");
    // Any group or other write bit rejects the file: mode 0755 passes, while 0775 or 0757 fails.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return fail("\"" + path + "\" is writable by group or others");
    return true;
}

int64_t startCyclerflash(const std::string& installFolder, std::string* error) {
    // Each failure is reported through error and also printed on stderr, and becomes -1.
    auto fail = [&](const std::string& reason) -> int64_t {
        if (error) *error = reason;
        std::fprintf(stderr, "devprep: cyclerflash not started: %s\n", reason.c_str());
        return -1;
    };
    // An empty folder is refused before the search path is formed.
    if (installFolder.empty()) return fail("no install folder");
    std::string path, why;
    // findProgram fills path with the located file, or why with its reason.
    if (!kvplat::findProgram(installFolder + kFlashProgram, path, &why)) return fail(why);
    if (!startableProgram(path, &why)) return fail(why);
    kvui::ProgramStart request;
    request.program = path;
    // argv holds only the program itself, so it gets no further arguments.
    request.argv = {path};
    const int64_t handle = kvui::startProgram(request, &why);
    // Zero and negative handles both count as failure. An empty reason from the seam is replaced,
    // so error is never left blank.
    if (handle <= 0) return fail(why.empty() ? "the start failed" : why);
    return handle;
}

}  // namespace kvdp
