/*
 * Drives a firmware update of up to four cycler boards over linkcore and also offers an
 * engineering panel for single commands and pages. formLoad opens one link per board, reads each
 * *IDN? reply and keeps only the boards that need the update; cmdFilePathClick checks and counts
 * every page file, then Command5Click runs the update. A timer table, serviced from doEvents,
 * carries the start-up stage machine (Timer2_Timer with timer3Tick), the status blink and the
 * closing delay. Page records go through ConvertString and send_rcv to every open board, and
 * unload or end stop all loops through ended_ and bContinue.
 */
#include "tools/cyclerflash/core/CyclerFlash.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "DAQDevices/instrument/DeviceConstants.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "ui/Seams.h"

namespace kvcf {

// Pages in the order they are flashed, each with its name, caption, file suffix, FLASH offset and
// progress bar maximum; INIT has no file and is sent as a FLASH command alone.
const std::array<PageEntry, 11> kPageTable = {{
    {"JUMP", "Current Page: JUMP", "jump.0", 0, 6},
    {"CTRL", "Current Page: CTRL", "ctrl.0", 16, 1000},
    {"EXEC", "Current Page: EXEC", "exec.0", 24, 1500},
    {"EDIT ", "Current Page: EDIT", "edit.0", 32, 1000},
    {"COMM", "Current Page: COMM", "comm.0", 40, 1000},
    {"FILE ", "Current Page: FILE", "file.0", 48, 1000},
    {"ERRS", "Current Page: ERRS", "errs.0", 56, 1000},
    {"PORT", "Current Page: PORT", "port.0", 64, 1000},
    {"PRPH", "Current Page: PRPH", "prph.0", 72, 1000},
    {"INIT", "Current Page: INIT", nullptr, 112, 0},
    {"MAIN", "Current page: MAIN", "main.0", 120, 1000},
}};

namespace {

// A page file is read whole, but never more than this: the largest page
// the limits allow, with room for empty lines.
constexpr size_t kPageFileCap = 16u * 1024u * 1024u;
// Positions of MAIN and INIT in kPageTable; they must match the table's order.
constexpr int kIndexMain = 10;
constexpr int kIndexInit = 9;

const char* kRecordFailure = "Record failed to load!!  Please try again or contact KV Research.";
const char* kPortNotOpen = "The port did not open.  Please check the open call parameters.  Bye.";
const char* kPortBusy = "Port is already Open or work is in progress!!.";

// Formats the erase and mask constants as plain decimal text for the command strings.
std::string guard(int value) { return std::to_string(value); }

}  // namespace

// Builds FLASH "<name>",<first>,<second>,<offset>; the name is sent exactly as in the table,
// trailing blank included (for example "EDIT ").
std::string flashCommand(const PageEntry& page) {
    return std::string("FLASH \"") + page.name + "\"," + guard(kvdev::kFlashEraseFirst) + "," +
           guard(kvdev::kFlashEraseSecond) + "," + std::to_string(page.offset);
}

std::string flashMaskCommand() { return "FLASHMASK " + guard(kvdev::kFlashMaskGuard); }

// Two forms exist: initializeFlash sends ", " between the values and the start-up stages send ",".
std::string nukeCommand(bool blankAfterComma) {
    return "NUKE " + guard(kvdev::kFlashEraseFirst) + (blankAfterComma ? ", " : ",") + guard(kvdev::kFlashEraseSecond);
}

// Nonnegative numbers get a leading blank: 3 gives " 3" and -2 gives "-2".
std::string numberText(long value) { return (value >= 0 ? " " : "") + std::to_string(value); }

// Splits a page file into records on CR, LF or CRLF, skipping empty lines. For example
// "A\r\n\r\nB" yields {"A","B"}. A record longer than kMaxCommand or more than kMaxRecords records
// fails the whole file with records left empty; a file that is absent or cannot be read sets
// *missing. error and missing may be null.
bool loadPageFile(const std::string& nativePath, std::vector<std::string>& records, std::string* error, bool* missing) {
    records.clear();
    if (missing) *missing = false;
    if (::access(nativePath.c_str(), F_OK) != 0) {
        if (missing) *missing = true;
        if (error) *error = "not found";
        return false;
    }
    std::string data;
    std::string why;
    if (!kvplat::readFileBounded(nativePath, data, kPageFileCap, &why)) {
        if (missing) *missing = true;  // not readable as a page: treated as not found
        if (error) *error = why;
        return false;
    }
    size_t start = 0;
    // The <= lets a final line with no line end still be taken; a trailing line end leaves start
    // at size, where nothing is found and the loop breaks.
    while (start <= data.size()) {
        size_t end = data.find_first_of("\r\n", start);
        size_t stop = end == std::string::npos ? data.size() : end;
        if (stop > start) {
            if (stop - start > static_cast<size_t>(kMaxCommand)) {
                if (error) *error = "a record is longer than " + std::to_string(kMaxCommand) + " characters";
                records.clear();
                return false;
            }
            if (records.size() >= static_cast<size_t>(kMaxRecords)) {
                if (error) *error = "more than " + std::to_string(kMaxRecords) + " records";
                records.clear();
                return false;
            }
            records.push_back(data.substr(start, stop - start));
        }
        if (end == std::string::npos) break;
        start = end + 1;
        // A CR followed by LF is one line end, so CRLF files do not produce an empty line between
        // records.
        if (data[end] == '\r' && start < data.size() && data[start] == '\n') ++start;
    }
    return true;
}

CyclerFlash::CyclerFlash(FlashHost& host) : host_(host) {
    // Intervals in milliseconds: Timer2 steps the start-up stages, Timer3 polls FLASH?, Timer4
    // blinks the status label, and tmrNoUpdateNeeded closes the program.
    timers_[Timer2].interval = 5000;
    timers_[Timer3].interval = 1000;
    timers_[Timer4].interval = 1000;
    timers_[tmrNoUpdateNeeded].interval = 3000;
}

CyclerFlash::~CyclerFlash() {
    // Links still open when the module goes away are closed with it.
    if (!link.bound()) return;
    // Handles equal to the primary link or already marked closed by unload or the update's finish
    // are skipped, so no handle is closed twice.
    if (hPrimaryLink != 0) link.closeEDI(hPrimaryLink);
    for (int i = 0; i < 4; ++i)
        if (BoardTable[i].handle != 0 && BoardTable[i].handle != hPrimaryLink && !boardClosed_[i])
            link.closeEDI(BoardTable[i].handle);
}

// ------------------------------------------------------------------ timers

void CyclerFlash::setTimer(TimerId id, bool enabled) {
    Timer& t = timers_[id];
    // The deadline is set only when a stopped timer starts; enabling a running timer keeps its
    // current deadline.
    if (enabled && !t.enabled) t.due = kvui::monotonicMs() + t.interval;
    t.enabled = enabled;
}

void CyclerFlash::serviceTimers() {
    // Stops servicing as soon as the program has ended, even partway through the table.
    for (int i = 0; i < kTimerCount && !ended_; ++i) {
        Timer& t = timers_[i];
        // The running flag stops re-entry: handlers call doEvents, which comes back here while the
        // same timer is still firing.
        if (!t.enabled || t.running) continue;
        int64_t now = kvui::monotonicMs();
        if (now < t.due) continue;
        // The next deadline is set before the handler runs, so time spent in the handler counts
        // toward the next interval.
        t.due = now + t.interval;
        t.running = true;
        fire(static_cast<TimerId>(i));
        timers_[i].running = false;
    }
}

void CyclerFlash::fire(TimerId id) {
    switch (id) {
        case Timer2: Timer2_Timer(); break;
        case Timer3: timer3Tick(); break;
        case Timer4: timer4Tick(); break;
        case tmrNoUpdateNeeded: closingTick(); break;
        default: break;
    }
}

void CyclerFlash::doEvents() {
    host_.refresh();
    host_.processEvents();
    serviceTimers();
}

void CyclerFlash::sleep(int64_t ms) {
    host_.refresh();
    kvui::sleepMs(ms);
}

// Runs once; clearing bContinue and every timer makes the update and record loops stop at their
// next check.
void CyclerFlash::end(int code) {
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    bContinue = false;
    for (Timer& t : timers_) t.enabled = false;
    host_.refresh();
    host_.endProgram(code);
}

bool CyclerFlash::linkReady() {
    if (link.bound()) return true;
    // After the program has ended, binding is not tried again and no second message appears.
    if (ended_) return false;
    if (link.bind()) return true;
    kvui::messageBox("The communication library linkcore could not be loaded (" + link.error() +
                         ").  The program will now end.",
                     kProgramTitle, kvui::MB_OK | kvui::MB_ICONSTOP);
    end(1);
    return false;
}

std::string CyclerFlash::timeOfDay() {
    kvui::LocalTime t = kvui::localTime();
    char buf[16];
    // Each field is reduced below 100 so the text always fits "HH:MM:SS" and the 16-byte buffer.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

// ------------------------------------------------------------- link sends

void CyclerFlash::setLinkConfig(int index) {
    // Starts from a default config so nothing from an earlier port remains; index is the board's
    // port number 0 to 3.
    LinkConfig = LinkcoreConfig{};
    LinkConfig.kind = 3;
    LinkConfig.port = index;
    LinkConfig.useDelimiter = 0;
    LinkConfig.settings = 1;
    LinkConfig.useRaw = 0;
}

int32_t CyclerFlash::receive(int32_t handle, std::string& out, int32_t size, float timeout) {
    out.clear();
    if (!linkReady()) return 0;
    char buf[kMaxCommand];
    // The requested size is held to 0..kMaxCommand, the size of the stack buffer.
    size = std::clamp<int32_t>(size, 0, kMaxCommand);
    int32_t n = link.rcvEDI(handle, buf, size, 1, timeout);
    // Only what the call says it copied, and never past the buffer.
    if (n > 0) out.assign(buf, static_cast<size_t>(std::min(n, size)));
    return n;
}

// Sends one command on one link and keeps the reply in sReplyText only when some bytes came back;
// commands over kMaxCommand are not sent.
bool CyclerFlash::plainExchange(int32_t handle, const std::string& command, float timeout) {
    if (command.size() > static_cast<size_t>(kMaxCommand) || !linkReady()) return false;
    lLastLinkResult = link.clearRcvEDIbuff(handle);
    lLastLinkResult = link.sendEDI(handle, command.data(), static_cast<int32_t>(command.size()), 1);
    std::string reply;
    int32_t n = receive(handle, reply, kMaxCommand, timeout);
    if (n <= 0) return false;
    sReplyText = reply;
    return true;
}

void CyclerFlash::ConvertString(const std::string& text) {
    lCommandLength = 0;
    // lCommandLength stays 0 for a dropped command.
    if (text.size() > static_cast<size_t>(kMaxCommand)) return;  // never sent in part
    CommandBuffer = text;
    lCommandLength = static_cast<int32_t>(text.size());
    send_rcv(CommandBuffer);
}

// Sends on the primary link with logging, and only while bContinue is set.
void CyclerFlash::ConvertString1(const std::string& text) {
    lCommandLength = 0;
    if (text.size() > static_cast<size_t>(kMaxCommand)) return;
    CommandBuffer = text;
    lCommandLength = static_cast<int32_t>(text.size());
    if (bContinue) SendCommandLogged();
}

// Shows the command and the reply in the list; the reply result goes to lLastLinkResult.
void CyclerFlash::SendCommandLogged() {
    doEvents();
    display.lstrcv.clear();
    display.lstrcv.push_back("Sent: ");
    ShowBytesWrapped(CommandBuffer);
    if (!linkReady()) return;
    link.clearRcvEDIbuff(hPrimaryLink);
    link.sendEDI(hPrimaryLink, CommandBuffer.data(), lCommandLength, 1);
    doEvents();
    std::string reply;
    lLastLinkResult = receive(hPrimaryLink, reply, kMaxCommand, 1.01f);
    display.lstrcv.push_back("Recvd: ");
    ShowBytesWrapped(reply);
}

// Breaks the bytes into list lines of 26 characters each, pushing when a line passes 25. For
// example 30 bytes give a 26-character line and a 4-character line, and lblFlash shows the last,
// possibly empty, piece.
void CyclerFlash::ShowBytesWrapped(const std::string& bytes) {
    doEvents();
    std::string line;
    for (char c : bytes) {
        line += c;
        if (line.size() > 25) {
            display.lstrcv.push_back(line);
            line.clear();
        }
    }
    display.lstrcv.push_back(line);
    display.lblFlash = line;
    refresh();
}

void CyclerFlash::display_ByteStream(const std::string& bytes) {
    doEvents();
    display.lstrcv.push_back(bytes);
    refresh();
}

void CyclerFlash::send_rcv(const std::string& bytes) {
    doEvents();
    if (ended_ || !linkReady()) return;
    // While Timer4 is on (the update proper) replies get 0.2 s, otherwise 1 s.
    const float timeout = timerEnabled(Timer4) ? 0.2f : 1.0f;
    // Every board gets the command as given; replies go to a buffer of their own.
    for (int i = 0; i < 4 && !ended_; ++i) {
        const int32_t h = BoardTable[i].handle;
        if (h == 0) continue;
        link.clearRcvEDIbuff(h);
        if (traceSend) traceSend(i, bytes);
        lLastLinkResult = link.sendEDI(h, bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        // bGotReply is overwritten for each board, so after the loop it reflects only the last
        // open board.
        if (bCaptureReply) {
            std::string reply;
            bGotReply = receive(h, reply, 512, timeout) > 0;
        }
    }
    // Only during FLASH? polling (Timer3 on, Timer2 off) is the primary link read too.
    if (timerEnabled(Timer3) && !timerEnabled(Timer2) && !ended_) {
        std::string reply;
        int32_t n = receive(hPrimaryLink, reply, 512, timeout);
        display.lblretry = numberText(0);
        display.Label4 = numberText(n);
        // A 5-byte reply while records are being checked counts as a failed record, and the
        // program ends with code 1.
        if (bRecordCheck && n == 5) {
            kvui::messageBox(std::string(kRecordFailure) + "\r\n\r\n" + kSupportLine, "Record Receive Error",
                             kvui::MB_OK);
            unload(1);
            return;
        }
        display.lstrcv.push_back("RCVD: ");
        display_ByteStream(reply);
    }
}

// --------------------------------------------------------------- start-up

void CyclerFlash::formLoad() {
    bCaptureReply = bGotReply = bRecordCheck = false;
    iUpdateStage = 1;
    lTotalRecords = 0;
    bUpdateNeeded = false;
    bContinue = true;
    display.bars[0].visible = false;
    display.Label7Visible = true;
    display.lblFlashDsplyVisible = true;
    display.Label11Visible = display.lblretryVisible = display.Label10Visible = display.lblBootVersionVisible = false;
    display.Command5Enabled = false;
    display.lblPath = "Please Select Upgrade File Path...";
    // Each board gets its own link on port i; hPrimaryLink follows the latest handle so
    // CheckFirmwareVersion and the close below work on it.
    for (int i = 0; i < 4; ++i) {
        setLinkConfig(i);
        if (!linkReady()) return;
        Board& b = BoardTable[i];
        b.handle = link.openEDI(LinkConfig);
        hPrimaryLink = b.handle;
        if (b.handle == 0) continue;
        b.idn = plainExchange(b.handle, "*IDN?", 1.0f) ? sReplyText : std::string();
        // No *IDN? reply means the board is taken as in boot mode, with placeholder serial A0000,
        // and it stays in the update.
        if (b.idn.empty()) {
            b.status = "BOOT Mode";
            b.serialLetter = "A";
            b.serialDigits = "0000";
        } else {
            CheckFirmwareVersion(i);
        }
        display.lblIDN += "Device " + numberText(i) + " : " + b.serialLetter + b.serialDigits + " " + b.status + "\r\n";
        // Boards whose version is above the threshold are closed and left out of the update.
        if (b.status == "N/A") {
            lLastLinkResult = link.closeEDI(b.handle);
            b.handle = 0;
            hPrimaryLink = 0;
        }
        if (b.handle != 0) bUpdateNeeded = true;
        sReplyText.clear();
        refresh();
    }
    // With no board left to update, the path button is hidden and the closing timer ends the
    // program after its interval.
    if (!bUpdateNeeded) {
        display.cmdFilePathVisible = false;
        setTimer(tmrNoUpdateNeeded, true);
    }
    refresh();
}

// Splits the board's *IDN? reply on commas into IdnFields and sets its serial and status. For
// example "KV Research,HXC-BVN-510,K1003,3.3F" gives field 1 "510" (text after the last dash),
// serial letter "K" with digits "1003", and version "3.3F" from the last field. The version is
// compared as text with the threshold: "N/A" if greater, else "<version> --> <target>".
void CyclerFlash::CheckFirmwareVersion(int board) {
    Board& b = BoardTable[board];
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = b.idn.find(',', start);
        pieces.push_back(b.idn.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // An empty reply still gives one piece, so u is never negative.
    const size_t u = pieces.size() - 1;
    for (size_t k = 0; k <= u; ++k) {
        // A reply with more fields than IdnFields holds stops the parse with a message, leaving
        // the board's status as it was.
        if (k >= IdnFields.size()) {
            kvui::messageBox("Did not receive *IDN? response from cycler!", "Parsing Error ..",
                             kvui::MB_OK | kvui::MB_ICONSTOP);
            hPrimaryLink = 0;
            return;
        }
        if (k == 1) {
            size_t dash = pieces[1].rfind('-');
            IdnFields[1] = dash == std::string::npos ? pieces[1] : pieces[1].substr(dash + 1);
        } else {
            IdnFields[k] = pieces[k];
        }
        if (k == 2) {
            b.serialLetter = pieces[2].substr(0, 1);
            b.serialDigits = pieces[2].size() > 1 ? pieces[2].substr(1) : std::string();
        }
        if (k == u) {
            const std::string& version = pieces[u];
            // This is a character-by-character comparison, so "10.0" orders before "9.0".
            b.status = version > std::string(kThresholdVersion) ? std::string("N/A")
                                                                : version + " --> " + kTargetVersion;
        }
    }
    hPrimaryLink = 0;
}

// Every page with a file must load before anything is sent; the first failure reports whether it
// is missing or not valid, and stops the check.
bool CyclerFlash::checkPageFiles() {
    for (int p = 0; p < static_cast<int>(kPageTable.size()); ++p) {
        if (!kPageTable[p].suffix) continue;
        const std::string path = pagePath(p);
        std::vector<std::string> records;
        std::string why;
        bool missing = false;
        if (!loadPageFile(kvplat::resolvePath(path), records, &why, &missing)) {
            if (missing)
                kvui::messageBox("Upgrade File not found : " + path, "File Not Found ..", kvui::MB_OK | kvui::MB_ICONSTOP);
            else
                kvui::messageBox("Upgrade File cannot be sent : " + path + " (" + why + ")", "File Not Valid ..",
                                 kvui::MB_OK | kvui::MB_ICONSTOP);
            return false;
        }
    }
    return true;
}

void CyclerFlash::cmdFilePathClick() {
    display.cmdFilePathVisible = false;
    lTotalRecords = 0;
    sModelWord = kModelWord;
    sFirmwareFolder = kFirmwareFolder;
    refresh();
    if (!checkPageFiles()) {
        display.cmdFilePathVisible = true;  // nothing was sent: the update may be tried again
        refresh();
        return;
    }
    // Counts the records of every page so the total progress bar has its maximum before the update
    // starts.
    GetTotalRECs(sModelWord);
    display.bars[1].maximum = lTotalRecords;
    Command5Click();
}

void CyclerFlash::timer3Tick() {
    flashQuery();
    if (ended_) return;
    setTimer(Timer3, true);
    // Once a board answers, polling stops and Timer2_Timer runs stage 5, which ends
    // initialisation; otherwise Timer3 keeps its current deadline and polls again.
    if (bGotReply) {
        setTimer(Timer3, false);
        Timer2_Timer();
        bCaptureReply = false;
        bGotReply = false;
    }
}

void CyclerFlash::timer4Tick() {
    display.Label7Colour = 49152;
    // Blinks the status label between "Updating ..." and empty on each tick.
    display.Label7 = display.Label7 != "Updating ..." ? "Updating ..." : "";
    refresh();
}

void CyclerFlash::closingTick() {
    setTimer(tmrNoUpdateNeeded, false);
    unload(0);
}

// Runs once: closes the primary link and every other open board link, and marks all boards closed
// so the destructor does not close them again.
void CyclerFlash::unload(int code) {
    if (ended_) return;
    int32_t primary = hPrimaryLink;
    if (link.bound()) {
        if (primary != 0) lLastLinkResult = link.closeEDI(primary);
        // Every board link still open ends with the program.
        for (int i = 0; i < 4; ++i) {
            Board& b = BoardTable[i];
            if (b.handle != 0 && b.handle != primary && !boardClosed_[i]) link.closeEDI(b.handle);
            boardClosed_[i] = true;
        }
    }
    hPrimaryLink = 0;
    end(code);
}

// ------------------------------------------------------------------ pages

std::string CyclerFlash::pagePath(int pageIndex) const {
    const PageEntry& p = kPageTable[pageIndex];
    // Folder, a backslash, the model word and the page suffix; a model word of BVN with page JUMP
    // gives <folder>\BVNjump.0.
    return sFirmwareFolder + "\\" + sModelWord + (p.suffix ? p.suffix : "");
}

void CyclerFlash::GetTotalRECs(const std::string& modelWord) {
    // Covers table indices 0 to 9; index 8 (PRPH) always uses the file name bvnprph.0, whatever
    // the model word.
    for (int p = 0; p < 10; ++p) {
        if (!kPageTable[p].suffix) continue;  // INIT holds no records and has no file
        const std::string path =
            p == 8 ? sFirmwareFolder + "\\bvnprph.0" : sFirmwareFolder + "\\" + modelWord + kPageTable[p].suffix;
        std::vector<std::string> records;
        // Any page that fails to load stops the count with a message, leaving the records counted
        // so far in lTotalRecords.
        if (!loadPageFile(kvplat::resolvePath(path), records)) {
            kvui::messageBox("Error counting SREC's at : " + numberText(p + 1), kProgramTitle,
                             kvui::MB_OK | kvui::MB_ICONSTOP);
            return;
        }
        lTotalRecords += static_cast<long>(records.size());
    }
}

void CyclerFlash::CheckPageFile(const std::string& command) {
    display.txtRcv.clear();
    display.lstrcv.clear();
    // The page is read and judged before its FLASH command: a page that
    // cannot be sent whole is not announced.
    std::vector<std::string> records;
    std::string why;
    bool missing = false;
    if (!loadPageFile(kvplat::resolvePath(sPageFile), records, &why, &missing)) {
        if (missing)
            kvui::messageBox("Upgrade File not found : " + sPageFile, "File Not Found ..", kvui::MB_OK | kvui::MB_ICONSTOP);
        else
            kvui::messageBox("Upgrade File cannot be sent : " + sPageFile + " (" + why + ")", "File Not Valid ..",
                             kvui::MB_OK | kvui::MB_ICONSTOP);
        return;
    }
    ConvertString(command);
    // The boards get 4 seconds after the FLASH command before the first record.
    sleep(4000);
    RecordStore = std::move(records);
    SendPageRecords();
}

void CyclerFlash::SendPageRecords() {
    doEvents();
    // Stops between records once bContinue clears or the program ends; each record advances both
    // progress bars, each held at its maximum.
    for (size_t n = 1; n <= RecordStore.size(); ++n) {
        if (!bContinue || ended_) return;
        for (Bar& bar : display.bars) bar.value = std::min(bar.maximum, bar.value + 1);
        display.Label1 = "SREC being sent: " + std::to_string(n);
        ConvertString(RecordStore[n - 1]);
        doEvents();
    }
}

// ----------------------------------------------------------------- update

void CyclerFlash::Command5Click() {
    // Start-up runs as stages: stage 1 is sent here, Timer2 ticks run stages 2 to 4 in one go,
    // then Timer3 polls FLASH? until a reply brings stage 5, which turns Timer2 off.
    bUpdating = true;
    bContinue = true;
    setLinkConfig(0);
    display.Label10 = " ST = " + timeOfDay();
    display.Label7 = "Initializing System...";
    setTimer(Timer2, true);
    Timer2_Timer();
    doEvents();
    doEvents();
    // Waits, running doEvents between checks so the timers fire, until start-up has finished or
    // the program has ended.
    kvui::seams().clock->waitUntil(
        [this] { return ended_ || (!timerEnabled(Timer2) && !timerEnabled(Timer3)); }, -1, [this] { doEvents(); }, 10);
    if (ended_) return;
    doEvents();
    sleep(1000);
    setTimer(Timer4, true);
    display.bars[0].visible = false;
    display.bars[1].visible = true;
    display.Command5Enabled = false;
    refresh();

    for (int p = 0; p < static_cast<int>(kPageTable.size()); ++p) {
        if (!bContinue || ended_) {
            bUpdating = false;
            return;
        }
        const PageEntry& page = kPageTable[p];
        // INIT has no records: its FLASH command goes straight to each board, followed by two
        // FLASH? queries with 0.1 s and then 0.5 s timeouts.
        if (p == kIndexInit) {
            setTimer(Timer4, true);
            doEvents();
            display.Label8 = "Current Page: INIT";
            display.Label9 = "Total Progress:";
            sFlashCommand = flashCommand(page);
            for (int i = 0; i < 4 && !ended_; ++i) {
                const int32_t h = BoardTable[i].handle;
                if (h == 0) continue;
                std::string reply;
                // Reads anything already waiting so it is not taken as the FLASH reply.
                receive(h, reply, kMaxCommand, 0.5f);
                link.clearRcvEDIbuff(h);
                if (traceSend) traceSend(i, sFlashCommand);
                link.sendEDI(h, sFlashCommand.data(), static_cast<int32_t>(sFlashCommand.size()), 1);
                doEvents();
                receive(h, sReplyText, kMaxCommand, 0.5f);
                doEvents();
                for (float timeout : {0.1f, 0.5f}) {
                    if (timeout > 0.2f) doEvents();
                    link.clearRcvEDIbuff(h);
                    if (traceSend) traceSend(i, "FLASH?");
                    link.sendEDI(h, "FLASH?", 6, 1);
                    doEvents();
                    receive(h, reply, kMaxCommand, timeout);
                    sReplyText.clear();
                    for (char c : reply) {
                        sReplyText += c;
                        doEvents();
                    }
                }
            }
            sleep(2000);
            if (!bContinue || ended_) {
                bUpdating = false;
                return;
            }
            setTimer(Timer4, true);
            continue;
        }
        if (p == 0) {
            setTimer(Timer4, true);
            doEvents();
            display.Label9 = "Total Progress:";
        }
        display.Label8 = page.caption;
        sFlashCommand = flashCommand(page);
        sPageFile = pagePath(p);
        display.bars[0].maximum = page.barMaximum;
        // Turns on the 5-byte failure check in send_rcv for this page's records.
        bRecordCheck = true;
        CheckPageFile(sFlashCommand);
        display.bars[0].value = 0;
        // Every page but MAIN is followed by 4 seconds of buffering; MAIN gets 3 seconds.
        if (p != kIndexMain) {
            display.Label7 = "Buffering ...";
            host_.repaint();
            sleep(4000);
            display.Label7 = "Updating ...";
            doEvents();
        } else {
            doEvents();
            host_.repaint();
            sleep(3000);
            host_.repaint();
        }
    }
    if (ended_) return;

    // Finish.
    setTimer(Timer4, false);
    display.Label7Colour = 0;
    for (Bar& bar : display.bars) {
        bar.visible = false;
        // Each bar ends at 1, or at its maximum when that is lower.
        bar.value = std::min<long>(1, bar.maximum);
    }
    bContinue = false;
    display.Command5Enabled = false;
    display.cmdFilePathCaption = "Set File Path";
    sleep(2000);
    doEvents();
    display.Label10 += " FT = " + timeOfDay();
    host_.repaint();
    sleep(5000);
    display.Label7 = "Resetting Cycler..";
    refresh();
    for (int i = 0; i < 4 && !ended_; ++i) {
        const Board& b = BoardTable[i];
        if (b.handle == 0) continue;
        std::string reply;
        receive(b.handle, reply, kMaxCommand, 0.5f);
        // The reset names the board by its serial, as split from *IDN? (letter, comma, digits).
        const std::string reset = "RESET " + b.serialLetter + "," + b.serialDigits;
        link.clearRcvEDIbuff(b.handle);
        if (traceSend) traceSend(i, reset);
        link.sendEDI(b.handle, reset.data(), static_cast<int32_t>(reset.size()), 1);
        doEvents();
        receive(b.handle, reply, kMaxCommand, 1.0f);
    }
    for (int i = 0; i < 4 && !ended_; ++i) {
        // Each open board is closed once and marked, so unload and the destructor skip it later.
        if (BoardTable[i].handle == 0 || boardClosed_[i]) continue;
        lLastLinkResult = link.closeEDI(BoardTable[i].handle);
        boardClosed_[i] = true;
        if (hPrimaryLink == BoardTable[i].handle) hPrimaryLink = 0;
    }
    display.cmdFilePathVisible = false;
    display.Label7 = "Update has completed!";
    display.Label8.clear();
    display.Label9.clear();
    display.Command5Enabled = false;
    bUpdating = false;
    // The closing timer ends the program with code 0 after its interval.
    setTimer(tmrNoUpdateNeeded, true);
    refresh();
}

// One stage of the start-up sequence per call, chosen by iUpdateStage. Stages 2 and 3 call the
// next stage straight away, stage 4 sends NUKE with replies captured and starts FLASH? polling,
// and stage 5 resets the stage to 1 for a later run.
void CyclerFlash::Timer2_Timer() {
    switch (iUpdateStage) {
        case 1:
            ConvertString("TESTMODE " + std::to_string(kvdev::kServiceModeOn));
            sleep(1000);
            iUpdateStage = 2;
            break;
        case 2:
            ConvertString(flashMaskCommand());
            iUpdateStage = 3;
            sleep(1000);
            Timer2_Timer();
            break;
        case 3:
            doEvents();
            ConvertString("FLASH 0");
            iUpdateStage = 4;
            sleep(1000);
            Timer2_Timer();
            break;
        case 4:
            doEvents();
            // Replies to NUKE are read so that bGotReply shows whether any board answered.
            bCaptureReply = true;
            ConvertString(nukeCommand(false));
            iUpdateStage = 5;
            sleep(500);
            setTimer(Timer2, false);
            timer3Tick();
            break;
        case 5:
            setTimer(Timer2, false);
            display.Label7 = "Initialized for upgrade...";
            iUpdateStage = 1;
            refresh();
            break;
        default: break;
    }
}

// ------------------------------------------------------ engineering panel

void CyclerFlash::text1Enter(const std::string& text) {
    if (bUpdating) {
        kvui::messageBox(kPortBusy, kProgramTitle);
        return;
    }
    hPrimaryLink = 0;
    setLinkConfig(0);
    if (!linkReady()) return;
    hPrimaryLink = link.openEDI(LinkConfig);
    if (hPrimaryLink == 0) {
        kvui::messageBox(kPortNotOpen, kProgramTitle);
        // A port that does not open ends the program with code 1.
        unload(1);
        return;
    }
    lLastLinkResult = link.clearRcvEDIbuff(hPrimaryLink);
    ConvertString1(text);
    lLastLinkResult = link.closeEDI(hPrimaryLink);
    hPrimaryLink = 0;
    refresh();
}

void CyclerFlash::openPage() {
    kvui::InputAnswer a = kvui::inputBox("Define Page", "Enter full path to page file, ex C:\\qenjump.0 ");
    // Asks again until a non-empty path is given or the program has ended.
    while (!ended_ && (!a.ok || a.text.empty())) {
        kvui::messageBox("Please enter a page!!", "Define Page");
        a = kvui::inputBox("Define Page", "Enter full path to page file, ex C:\\qenjump.0 ");
    }
    sPageFile = a.text;
    display.lblPage = a.text;
    refresh();
}

void CyclerFlash::sendPage() {
    display.txtRcv.clear();
    display.lstrcv.clear();
    refresh();
    if (sPageFile.empty()) {
        kvui::messageBox("No file path available!!  Change Page", kProgramTitle);
        return;
    }
    if (bUpdating) {
        kvui::messageBox(kPortBusy, kProgramTitle);
        return;
    }
    std::vector<std::string> records;
    std::string why;
    bool missing = false;
    // The page is loaded and checked before a link is opened, so a bad file leaves the port
    // untouched.
    if (!loadPageFile(kvplat::resolvePath(sPageFile), records, &why, &missing)) {
        if (missing)
            kvui::messageBox("Upgrade File not found : " + sPageFile, "File Not Found ..", kvui::MB_OK | kvui::MB_ICONSTOP);
        else
            kvui::messageBox("Upgrade File cannot be sent : " + sPageFile + " (" + why + ")", "File Not Valid ..",
                             kvui::MB_OK | kvui::MB_ICONSTOP);
        return;
    }
    setLinkConfig(0);
    if (hPrimaryLink != 0) {
        kvui::messageBox(kPortBusy, kProgramTitle);
        return;
    }
    if (!linkReady()) return;
    hPrimaryLink = link.openEDI(LinkConfig);
    if (hPrimaryLink == 0) {
        kvui::messageBox(kPortNotOpen, kProgramTitle);
        return;
    }
    RecordStore = std::move(records);
    // Sends the JUMP page's FLASH command and then the page's records through send_rcv.
    send_rcv(flashCommand(kPageTable[0]));
    SendPageRecords();
}

// The same mask, FLASH 0 and NUKE steps as start-up stages 2 to 4, with 5 seconds between steps
// and the NUKE form with a blank after the comma.
void CyclerFlash::initializeFlash() {
    ConvertString(flashMaskCommand());
    sleep(5000);
    ConvertString("FLASH 0");
    sleep(5000);
    ConvertString(nukeCommand(true));
}

void CyclerFlash::flashQuery() {
    display.lstrcv.clear();
    send_rcv("FLASH?");
}

void CyclerFlash::command6(int index) {
    // Only indices 0 to 2 send a command; any other index just pumps events.
    if (index == 0) ConvertString(flashMaskCommand());
    if (index == 1) ConvertString("FLASH 0");
    if (index == 2) ConvertString(nukeCommand(false));
    doEvents();
}

void CyclerFlash::crlf() {
    const std::string crlf = "\r\n";
    doEvents();
    display.lstrcv.push_back("Sent: ");
    display_ByteStream(crlf);
    if (!linkReady()) return;
    lLastLinkResult = link.clearRcvEDIbuff(hPrimaryLink);
    lLastLinkResult = link.sendEDI(hPrimaryLink, crlf.data(), 2, 1);
    doEvents();
    std::string reply;
    // At most two reply bytes are read, and the buffer is cleared afterwards.
    lLastLinkResult = receive(hPrimaryLink, reply, 2, 0.5f);
    lLastLinkResult = link.clearRcvEDIbuff(hPrimaryLink);
    display.lstrcv.push_back("RCVD: ");
    display_ByteStream(reply);
}

}  // namespace kvcf
