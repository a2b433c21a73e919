// Status monitoring: while no run is watched, a background thread (the
// status thread) keeps the selected instrument under observation. It
// attaches LM to the instrument's run directory, starts the instrument
// server in manual mode when it is not running, checks the firmware and the
// dye calibrations once, and then hands the newest status record of the run
// directory's "stats" file to the run-control panel, every 125 ms after a
// good read and every second otherwise (sleeps on the clock seam).
//
// The thread is driven by flags (atomic bytes) that the GUI thread writes:
// initStatus asks for an attach, endStatus for the end of observation (and,
// with quit, of the thread). What the thread needs of the windows comes
// through a StatusHost; the real host (the main frame's) carries every call
// that touches a widget over to the GUI thread, and the panel's hand-over
// never waits on the GUI: the thread tests "fail" itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/HXCStat.h"

class OptionMap;
class RIP;

// The run-control panel as the status thread sees it.
class StatusPanel {
public:
    virtual ~StatusPanel() = default;
    // The newest record (all zero when the connection was lost). Called
    // without waiting for the panel.
    virtual void UpdateStatus(const HXCStat& record) = 0;
    virtual void SetInstrumentAvailable(bool available) = 0;
    virtual void QueueMessage(const std::string& text, bool append) = 0;
    virtual void ShowQueuedMessage() = 0;
};

// The windows and the current instrument, as the status thread needs them.
class StatusHost {
public:
    virtual ~StatusHost() = default;
    // The panel, the slot's master view and the main frame exist and the
    // main frame has finished its start-up.
    virtual bool windowsReady() = 0;
    virtual StatusPanel* panel() = 0;  // null while there is none
    // The current instrument.
    virtual std::string ripPath() = 0;
    virtual std::string serverName() = 0;
    virtual std::string unitOptionFile() = 0;
    virtual std::string unitName() = 0;
    virtual std::string appFolder() = 0;
    // The unit's options (the family's with the unit's over them).
    virtual bool loadUnitOptions(OptionMap& options) = 0;
    // The unit's own folder (its "opts" and "dyes" below it).
    virtual std::string unitFolder() = 0;
    // Numbered messages, posted without waiting: false when the window is
    // missing or the message could not be queued.
    virtual bool postToMasterView(int message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual bool postToMainFrame(int message, uintptr_t wParam, intptr_t lParam) = 0;
    // The notification box of the calibration exchange.
    virtual void showNotifyBox(const std::string& caption, const std::string& text) = 0;
    virtual void setNotifyText(const std::string& text) = 0;
    virtual void closeNotifyBox() = 0;
    // The instrument-settings import dialog, modal, for the unit folder.
    virtual void importInstrumentSettings(const std::string& unitFolder) = 0;
    // Clears the first-start indicator (the settings-import offer made at
    // start-up is not made again).
    virtual void clearFirstStart() = 0;
};

// The messages the thread sends.
constexpr int kMsgPlateReadTime = 0x8000 + 1;   // to the master view: (0, ms)
constexpr int kMsgModuleReport = 0x8000 + 0x98;  // to the main frame: 0 newmodule, 1 nomodule
constexpr int kDefaultPlateReadTimeMs = 7840;
constexpr int kDefaultPatienceSeconds = 10;

// Firmware check bits.
constexpr int kCyclerFirmwareRequired = 0x1;
constexpr int kDetectorFirmwareRequired = 0x2;
constexpr int kCyclerFirmwareRecommended = 0x4;
constexpr int kDetectorFirmwareRecommended = 0x8;

// Compares the installed firmware ("qpxswver", "hxcswver" of the instrument
// parameters) with the required and recommended versions of the unit
// options; logs each finding and answers its bits.
int CheckFirmwareVersions(const OptionMap& unitOptions, const OptionMap& instrumentParameters);

// The notification box's text while the calibration exchange has reached
// `progress` (0 to 1000).
std::string SyncCalibrationProgressText(int progress);

class StatusMonitor {
public:
    explicit StatusMonitor(StatusHost& host);
    ~StatusMonitor();  // ends the thread as endStatus(true) does
    StatusMonitor(const StatusMonitor&) = delete;
    StatusMonitor& operator=(const StatusMonitor&) = delete;

    // Starts or restarts observation: makes the thread when there is none,
    // then asks for an attach. True when a thread exists.
    bool initStatus(bool checkOnAttach);
    // Ends observation; with quit the thread too (waiting at most one pass).
    bool endStatus(bool quit);

    // The attach step (the status thread's; public for tests).
    bool startInstrument(RIP& rip);
    // -1, 0 or 1: see the calibration exchange in StatusMonitor.cpp.
    int SyncCalibrations(RIP& rip, const OptionMap& unitOptions, int timeoutSeconds);

    bool connected() const { return connected_.load(); }
    // The shared flag that says the instrument server is up, for those that
    // drive the server while observation is stopped (the calibration wizard).
    void setConnected(bool up) { connected_.store(up); }
    bool threadRunning() const;
    // Passes the thread has finished (for tests).
    int64_t passes() const { return passes_.load(); }
    // An attach asked for and not yet served by the thread (for tests).
    bool startPending() const { return startRequested_.load(); }
    // Called by initStatus on its caller's thread as soon as it has made a
    // new status thread (for tests: what that thread's first pass finds).
    std::function<void()> onThreadMade;

private:
    void run();
    void servePass(RIP& rip, bool& lastReported, std::string& statsPath);
    void serveStop(bool& lastReported);
    void napMs(int64_t ms);

    StatusHost& host_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> startRequested_{false};
    std::atomic<bool> checkOnAttach_{false};
    std::atomic<bool> quitRequested_{false};
    std::atomic<bool> threadEnded_{true};
    std::atomic<int64_t> passes_{0};
    mutable std::mutex threadMutex_;
    std::unique_ptr<std::thread> thread_;
};
