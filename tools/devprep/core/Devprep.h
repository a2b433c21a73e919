// devprep's core, free of Qt: the install-folder probe, the marker files the
// main program's installation leaves in its Utils folder, the choice of the
// next page wherever "Continue" branches, the texts of the exit
// confirmations, and the start of the cycler firmware updater.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kvdp {

// The application title; message boxes without a title of their own show it.
constexpr const char* kAppTitle = "Real-Time USB Device Installation";
constexpr int kVersionMajor = 1, kVersionMinor = 0, kVersionRevision = 0;
// "Version 1.0.0".
std::string versionText();

// The main program's folder on drive C; the probe tries B to Z in its place.
constexpr const char* kInstallFolderC = "C:\\Program Files\\Lumetra Monitor 3";
constexpr const char* kMainProgram = "\\LM.exe";
constexpr const char* kFlashProgram = "\\utils\\cyclerflash.exe";

constexpr const char* kNotInstalledText =
    "Lumetra Monitor has yet to be installed.\r\n\r\n Reinstall Lumetra Monitor.";

// True when the Windows path names a normal file (found as written or with
// its components matched without regard to case). A folder that is missing
// or cannot be read holds nothing.
bool normalFileThere(const std::string& windowsPath);

// The main program's folder as found on the first of the drives B to Z that
// holds the main program ("D:\Program Files\Lumetra Monitor 3"); "" when no
// drive holds it. The main program counts as there when "LM.exe" is a normal
// file of that folder, or when the folder holds it as a program of ours
// (without the extension).
std::string findInstallFolder();

// ------------------------------------------------------------ marker files

enum Marker {
    NEW,
    KVTHERMAL,
    HARWICK,
    NOUPDATENEEDED,
    TESS_NOUPDATENEEDED,
    KVTHERMAL_NOUPDATENEEDED,
    HARWICK_NOUPDATENEEDED,
    HARWICK_NEW,
    KVTHERMAL_NEW,
    TESS_NEW,
    kMarkerCount
};

// "\Utils\NEW.txt" ... (appended to the install folder).
const char* markerFile(Marker marker);

struct Markers {
    bool present[kMarkerCount] = {};
    bool has(Marker m) const { return present[m]; }
    // Looks again for the given marker files of `installFolder`; the others
    // keep what they were.
    void refresh(const std::string& installFolder, std::initializer_list<Marker> which);
    void refreshAll(const std::string& installFolder);
};

// -------------------------------------------------------------------- pages

enum class Page {
    None,
    Splash,
    MainMenu,
    CycerDetIntro,
    New2,
    New3,
    New4,
    New5,
    New6,
    Update,
    Update2,
    Update3,
    Update4,
    Update5,
    TessScan,
    RealTimeDet,
    RealTimeNew,
    RealTimeNew1,
    RealTimeNew2,
    RealtimeUpdateIntro,
    RealTimeUpdate,
    RealTimeUpdate2,
    RealTimeUpdate3,
    RealTimeUpdate4,
    Exit,
};
constexpr int kPageCount = static_cast<int>(Page::Exit) + 1;

// The page's window name ("frmNew2"); "" for Page::None.
const char* pageName(Page page);

// "Continue" on the system choice for the dual-block cycler: the page of
// the first marker rule that holds (one page at a time); Page::None when
// none holds and the choice stays open.
Page dualBlockChoice(const Markers& m);
// "Petilux" on the system choice: the first rule that holds; Page::None
// when NOUPDATENEEDED decides that no page follows.
Page petiluxChoice(const Markers& m);
// "Continue" at the end of a cycler driver chain (frmNew6, frmUpdate5).
Page afterCyclerDriver(bool smallDetector);
// "Continue" on frmRealTimeDet.
Page afterRealTimeDet(const Markers& m);

// The exit confirmation: title, type word and the text of each page; the
// text is "" where "Exit" asks nothing (frmNew6, frmExit, pages without it).
constexpr const char* kExitTitle = "Wait ..";
std::string exitConfirmation(Page page);

// ------------------------------------------------------------- cyclerflash

// Whether `path` may be started: a regular file owned by this user or by
// root, not writable by group or others. `why` receives the reason when not.
bool startableProgram(const std::string& path, std::string* why = nullptr);

// Starts the install folder's cyclerflash, with no arguments, through the
// program-start seam: the Windows path `installFolder` + kFlashProgram
// mapped and its name resolved in that folder only. Returns the handle, or
// -1 when it was not found, was not safe to start or could not be started
// (`error` says why).
int64_t startCyclerflash(const std::string& installFolder, std::string* error = nullptr);

}  // namespace kvdp
