// cyclerflash's global module: the cycler link state and its sends, the page
// table and the record transfer, board discovery with the firmware version
// test, the update procedure with its stage machine, and the engineering
// panel's handlers. Free of Qt: the windows mirror the display model below
// and let their events run through FlashHost.
//
// Timers are those of the main window (Timer2 stages, Timer3 FLASH? poll,
// Timer4 blinker, tmrNoUpdateNeeded closing); they keep their enabled state
// and interval here and fire from serviceTimers() when the clock seam says
// their interval has passed, so every wait and every tick follows the clock
// seam (a fake clock runs them without real waits).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/cyclerflash/core/LinkApi.h"

namespace kvcf {

constexpr const char* kProgramTitle = "Bivane Acolyt Firmware Updater";
constexpr const char* kTargetVersion = "3.3G";
constexpr const char* kThresholdVersion = "3.3F";
constexpr const char* kModelWord = "BVN";
constexpr const char* kFirmwareFolder = "C:\\Program Files\\Lumetra Monitor 3\\Utils\\Tess";
constexpr const char* kSupportLine = "KV Research Technical Support: +1 800 555 0142";

// Limits of one page: records per page and characters per command or record.
constexpr int kMaxRecords = 2000;
constexpr int kMaxCommand = 2048;

struct PageEntry {
    const char* name;     // sent inside the FLASH command as written
    const char* caption;  // Label8 while the page is programmed
    const char* suffix;   // nullptr: no records (INIT)
    int offset;
    int barMaximum;
};
// The eleven pages in programming order.
extern const std::array<PageEntry, 11> kPageTable;

// The FLASH command of a page: FLASH "<name>",<g1>,<g2>,<offset>.
std::string flashCommand(const PageEntry& page);
// "FLASHMASK <g>", "NUKE <g1>,<g2>" and the "Initialize Flash" form with a
// blank after the comma.
std::string flashMaskCommand();
std::string nukeCommand(bool blankAfterComma);
// The platform's number-to-text form: a blank before a number that is not negative.
std::string numberText(long value);

// Reads one page file: every non-empty line (ended by CR, LF or CR LF) is a
// record, kept as the file holds it. The file is refused (false, with the
// reason) when it cannot be read, holds more than kMaxRecords records or a
// record over kMaxCommand characters. `missing` tells a file that is not there.
bool loadPageFile(const std::string& nativePath, std::vector<std::string>& records, std::string* error = nullptr,
                  bool* missing = nullptr);

struct Board {
    int32_t handle = 0;
    std::string idn;
    std::string serialLetter;
    std::string serialDigits;
    std::string status;
};

struct Bar {
    bool visible = false;
    long maximum = 100;
    long value = 0;
};

// What the main window shows; the window copies it to its controls.
struct Display {
    std::vector<std::string> lstrcv;
    std::string lblIDN, lblFlash, lblPath, lblPage, lblretry, Label1, Label4, Label7, Label8, Label9, Label10;
    unsigned Label7Colour = 0;  // 0x00BBGGRR; 49152 green
    bool Label7Visible = true, lblFlashDsplyVisible = true, Label11Visible = false, lblretryVisible = false,
         Label10Visible = false, lblBootVersionVisible = false;
    std::string txtRcv;
    bool cmdFilePathVisible = true;
    std::string cmdFilePathCaption = "Update";
    bool Command5Enabled = false;
    std::array<Bar, 2> bars;
};

class FlashHost {
public:
    virtual ~FlashHost() = default;
    // Lets pending window events run (clicks, key presses, repaints).
    virtual void processEvents() {}
    // The display model changed.
    virtual void refresh() {}
    // Redraw of the main window.
    virtual void repaint() {}
    // Unloads the main window: the program ends with `code`.
    virtual void endProgram(int code) = 0;
};

enum TimerId { Timer2 = 0, Timer3 = 1, Timer4 = 2, tmrNoUpdateNeeded = 3, kTimerCount = 4 };

class CyclerFlash {
public:
    explicit CyclerFlash(FlashHost& host);
    ~CyclerFlash();

    // ----- link state
    LinkApi link;
    LinkcoreConfig LinkConfig{};
    int32_t hPrimaryLink = 0;
    std::array<Board, 4> BoardTable;
    std::array<std::string, 4> IdnFields;
    int32_t lLastLinkResult = 0;
    std::string sReplyText;
    std::string CommandBuffer;  // the characters of the last command (from index 1 in the old buffer)
    int32_t lCommandLength = 0;

    // ----- update state
    int iUpdateStage = 1;
    bool bCaptureReply = false, bGotReply = false, bRecordCheck = false, bContinue = true;
    bool bUpdateNeeded = false;
    bool bUpdating = false;  // the update procedure is running
    std::string sFlashCommand, sPageFile, sFirmwareFolder, sModelWord;
    long lTotalRecords = 0;
    std::vector<std::string> RecordStore;

    Display display;
    // Sees every command or record written to a board, in the order written
    // (board index, bytes); for traces and tests.
    std::function<void(int board, const std::string& bytes)> traceSend;

    // ----- timers
    void setTimer(TimerId id, bool enabled);
    bool timerEnabled(TimerId id) const { return timers_[id].enabled; }
    int timerInterval(TimerId id) const { return timers_[id].interval; }
    // Fires every enabled timer whose interval has passed on the clock.
    void serviceTimers();
    // Lets events run: the host's events, then the due timers.
    void doEvents();
    // Waits `ms` on the clock seam (events do not run).
    void sleep(int64_t ms);

    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }

    // ----- sends and displays
    void setLinkConfig(int index);
    // Plain exchange on a link: false when no byte came (or refused).
    bool plainExchange(int32_t handle, const std::string& command, float timeout);
    void ConvertString(const std::string& text);
    void ConvertString1(const std::string& text);
    void SendCommandLogged();
    void ShowBytesWrapped(const std::string& bytes);
    void display_ByteStream(const std::string& bytes);
    void send_rcv(const std::string& bytes);

    // ----- start-up
    void formLoad();
    void CheckFirmwareVersion(int board);
    void cmdFilePathClick();
    void timer3Tick();
    void timer4Tick();
    void closingTick();
    // Unloading the main window (however caused): every open link is closed.
    void unload(int code = 0);

    // ----- pages
    void GetTotalRECs(const std::string& modelWord);
    void CheckPageFile(const std::string& command);
    void SendPageRecords();
    std::string pagePath(int pageIndex) const;  // Windows path of page (0-based) in the chosen set
    // Checks pages 1-9 and 11 before anything is sent; false after the message.
    bool checkPageFiles();

    // ----- update
    void Command5Click();
    void Timer2_Timer();

    // ----- engineering panel
    void text1Enter(const std::string& text);
    void openPage();
    void sendPage();
    void stop() { bContinue = false; }
    void initializeFlash();
    void flashQuery();
    void command6(int index);
    void crlf();

private:
    struct Timer {
        bool enabled = false;
        bool running = false;
        int interval = 1000;
        int64_t due = 0;
    };
    void fire(TimerId id);
    void end(int code);
    bool linkReady();
    std::string timeOfDay();
    int32_t receive(int32_t handle, std::string& out, int32_t size, float timeout);
    void refresh() { host_.refresh(); }

    FlashHost& host_;
    std::array<Timer, kTimerCount> timers_;
    std::array<bool, 4> boardClosed_{};
    bool ended_ = false;
    int exitCode_ = 0;
};

}  // namespace kvcf
