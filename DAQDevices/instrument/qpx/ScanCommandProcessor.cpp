/*
 * Carries out text commands for the scan detector ("INIT", "SCAN", "DATA", "PARAMETERS" ...) by
 * translating them into short commands for the controller board over an external device link.
 * boardSend, boardReceive and boardTransact make each exchange, and failing answers pass through
 * reportBoardError into a ring of error codes. Every processor shares one process-wide
 * ScanRunState that holds the port and init flags, the scan grid, calibration tables and the ring.
 * The flags impose an order: the port is opened with openLink, INIT succeeds, SCAN completes, and
 * only then does DATA answer. Results are copied into the caller's buffer as raw 32-bit integers
 * or as NUL-terminated text.
 */
#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "communication/ExternalInterface/ExternalDeviceInterface.h"

using namespace scanproc;

namespace scanproc {
// A function-local static, so every processor in the process reads and changes the same state;
// resetRunState replaces it with a default one.
ScanRunState& runState() {
    static ScanRunState state;
    return state;
}
void resetRunState() { runState() = ScanRunState(); }
}  // namespace scanproc

namespace {

constexpr const char* kScanCommandProcessorDevice = "KVI";

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Fills the whole ring with kNoError and restarts writing at slot 0.
void clearRing(ScanRunState& st) {
    for (auto& slot : st.ring) slot = kNoError;
    st.head = 0;
}

void clearGrid(ScanRunState& st) {
    for (auto& row : st.grid)
        for (auto& well : row) well = ScanWell();
}

// Copies the integers in host byte order but never more than size bytes, so a short buffer
// receives a truncated prefix; a null buffer is ignored.
void putInts(char* out, size_t size, const int32_t* values, size_t count) {
    if (!out) return;
    const size_t bytes = std::min(size, count * sizeof(int32_t));
    std::memcpy(out, values, bytes);
}

void putInt(char* out, size_t size, int32_t value) { putInts(out, size, &value, 1); }

// Always leaves a terminator inside the buffer: size 4 and text "ABCDEF" give "ABC" and '\0'.
void putText(char* out, size_t size, const std::string& text) {
    if (!out || size == 0) return;
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string takeText(const char* in, size_t size) { return in ? std::string(in, strnlen(in, size)) : std::string(); }

// Takes the integers only when the buffer holds all count of them; otherwise it answers false and
// leaves values unchanged.
bool getInts(const char* in, size_t size, int32_t* values, size_t count) {
    if (!in || size < count * sizeof(int32_t)) return false;
    std::memcpy(values, in, count * sizeof(int32_t));
    return true;
}

// Reads the signed decimal after the first occurrence of letter: "x-12" with 'x' gives -12; a
// missing letter or no digits give 0.
int32_t integerAfter(const std::string& text, char letter) {
    const size_t at = text.find(letter);
    return at == std::string::npos ? 0 : static_cast<int32_t>(std::strtol(text.c_str() + at + 1, nullptr, 10));
}

// The decimal text of a magnitude, right-aligned and padded with '0'.
std::string padded(int64_t magnitude, int width) {
    // padded(42, 4) gives "0042"; a number wider than width keeps all its digits.
    std::string digits = std::to_string(magnitude);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

}  // namespace

ScanCommandProcessor::ScanCommandProcessor() { (void)resultCodeTable(); }

ScanCommandProcessor::~ScanCommandProcessor() {
    if (link_) {
        closeEDI(link_);
        link_ = nullptr;
    }
}

uint32_t ScanCommandProcessor::openLink(int kind, int index) {
    ScanRunState& st = runState();
    // Only link kinds 4 and 1 and ports 0 to 63 are accepted; any earlier link is closed before
    // the new one opens.
    if (index < 0 || index >= 64 || (kind != 4 && kind != 1)) return kInvalidPort;
    if (link_) {
        closeEDI(link_);
        link_ = nullptr;
    }
    EDIConfig config{};
    config.kind = kind;
    config.port = index;
    link_ = openEDI(&config);
    if (!link_) {
        st.portOpen = false;
        return kOpenScanPortFailed;
    }
    // A new link starts with an empty ring and every progress flag false, so INIT has to run again
    // before a scan.
    st.portOpen = true;
    clearRing(st);
    st.initialised = st.initInProgress = st.scanInProgress = st.stoppable = false;
    st.scanComplete = st.dataAvailable = st.lidOpenStart = false;
    return kNoError;
}

// ---- board protocol ----

uint32_t ScanCommandProcessor::boardSend(const std::string& command) {
    if (!link_) return kPortNotOpen;
    std::string text = command;
    // One trailing CR is dropped, so "ec\r" and "ec" go out the same way.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (log_) log_(kScanCommandProcessorDevice, text.c_str(), "<nextrecv>");
    clearRcvEDIbuff(link_);  // a late reply of an earlier command is stale now
    clearError(link_);
    if (!sendEDI(link_, text.data(), static_cast<int>(text.size()), 1)) return kFprintFailed;
    // lastSent_ is set only once the send has succeeded.
    lastSent_ = text;
    return kPortOk;
}

uint32_t ScanCommandProcessor::boardReceive(double timeout, std::string* text) {
    if (!link_) return kPortNotOpen;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::string gathered;
    double waited = 0;
    char chunk[4200];
    clearError(link_);
    for (;;) {
        // Each poll waits up to 0.25 s; waited adds 0.25 for every reported time-out, so timeout
        // 1.0 gives up after the fifth.
        const int n = rcvEDI(link_, chunk, sizeof chunk, 1, 0.25f);
        if (n > 0) {
            if (log_) log_(kScanCommandProcessorDevice, "<prevsend>", chunk);
            // The link hands over one line at a time without its CR LF; the
            // line is kept as the board sent it, within the reply buffer.
            std::string piece(chunk, static_cast<size_t>(n));
            piece += "\r\n";
            // The buffer never grows past kReplyBufferSize; once it is full without an ending the
            // loop stops with the overflow code.
            const size_t room = kReplyBufferSize - gathered.size();
            gathered.append(piece, 0, std::min(room, piece.size()));
            uint32_t code = 0;
            std::string before;
            // parseEnd answers a positive value when the gathered lines end in a result code,
            // which is returned with the text before it, a negative value for a malformed ending,
            // and 0 to keep reading.
            const int end = reply::parseEnd(gathered, code, before);
            if (end > 0) {
                if (text) *text = before;
                return code;
            }
            if (end < 0) return kResponseError;
            if (gathered.size() >= kReplyBufferSize) return 0x4047;  // Input Overflow
            continue;
        }
        if (getTimeoutFlag(link_)) {
            clearError(link_);
            waited += 0.25;
            if (waited > timeout) return kTimeout;
        } else if (getErrorCode(link_) != 0) {
            return kDeviceError;
        }
        // Also bound a link that answers neither data nor time-outs.
        if (std::chrono::duration<double>(Clock::now() - start).count() > timeout + 1.0) return kTimeout;
    }
}

uint32_t ScanCommandProcessor::boardTransact(const std::string& command, double timeout, std::string* text) {
    std::string local;
    uint32_t code = boardSend(command);
    // When the caller wants no text, the reply still goes into local so that boardReceive can
    // parse its result code.
    if (code == kPortOk) code = boardReceive(timeout, text ? text : &local);
    // Any answer isBoardOk rejects is recorded in the ring and may clear the board's errors.
    if (!isBoardOk(code)) reportBoardError(1, code);
    return code;
}

void ScanCommandProcessor::recordError(uint32_t code) {
    ScanRunState& st = runState();
    // Writes at head, advances with wrap-around and zeroes the following slot, so the slot at head
    // marks the oldest end of the ring.
    st.ring[st.head] = code;
    st.head = (st.head + 1) % kRingSize;
    st.ring[st.head] = 0;
}

uint32_t ScanCommandProcessor::clearBoardError() {
    // Sends "ec" with a 1 s wait; a failure is only recorded, not passed through reportBoardError
    // again.
    uint32_t code = boardSend("ec");
    if (code == kPortOk) code = boardReceive(1.0, nullptr);
    if (!isBoardOk(code)) recordError(code);
    return code;
}

uint32_t ScanCommandProcessor::reportBoardError(int kind, uint32_t code) {
    // kind 1 records a code and clears the board too when it exceeds 0x40FF; kind 2 only clears
    // the board; kind 3 empties the ring; kind 4 fetches the board's list of earlier errors with
    // "el", records each, then clears the board.
    switch (kind) {
    case 1:
        recordError(code);
        if (code > 0x40FF) clearBoardError();
        return code;
    case 2: return clearBoardError();
    case 3: clearRing(runState()); return kNoError;
    case 4: {
        std::string text;
        uint32_t el = boardSend("el");
        if (el == kPortOk) el = boardReceive(1.0, &text);
        if (el == kOldErrors) {
            for (uint32_t old : reply::errorList(text)) recordError(old);
        } else if (!isBoardOk(el)) {
            recordError(el);
        }
        return clearBoardError();
    }
    default: return code;
    }
}

// ---- dispatch ----

uint32_t ScanCommandProcessor::KV_Scan_Command_Proc(const char* command, void* result, size_t resultSize) {
    if (!command) return kSyntaxError;
    const std::string cmd = command;
    char* out = static_cast<char*>(result);
    // With a null result the size becomes 0, so putText and putInts write nothing.
    const size_t size = out ? resultSize : 0;
    ScanRunState& st = runState();
    // Commands are matched by prefix in the order below; anything after the keyword is read by the
    // handler.
    auto starts = [&](const char* keyword) { return cmd.compare(0, std::strlen(keyword), keyword) == 0; };

    if (starts("INIT")) return cmdInit(cmd);
    if (starts("*IDN")) return cmdIdn(out, size);
    if (starts("PING")) return cmdPing(out, size);
    if (starts("SCAN")) return cmdScan();
    if (starts("DATA")) return cmdData(cmd, out, size);
    if (starts("STOP")) return cmdStop();
    if (starts("GOTO")) return cmdGoto(cmd);
    if (starts("PARAMETERS")) {
        // PARAMETERS needs a finished INIT and no scan under way; the other handlers check their
        // own preconditions.
        if (!st.initialised) return kNotInitialized;
        if (st.scanInProgress) return kScanInProgress;
        return cmdParameters(cmd, out, size);
    }
    if (starts("SYSTEM")) return cmdSystem(cmd);
    if (starts("CHECK_ERRORS")) return cmdCheckErrors(out, size);
    if (starts("CLEAR_ERRORS")) {
        if (st.scanInProgress) return kScanInProgress;
        clearRing(st);
        return kPortOk;
    }
    if (starts("TEST")) return cmdTest(cmd, out, size);
    if (starts("MOTION")) return kUnknownCommand;
    if (starts("CLOSE")) return cmdClose();
    if (starts("ALIGN")) return cmdAlign();
    // RESET runs the init sequence directly, without cmdInit's checks, and answers kNoError
    // whatever the result.
    if (starts("RESET")) {
        runInit();
        return kNoError;
    }
    return kSyntaxError;
}

uint32_t ScanCommandProcessor::cmdInit(const std::string& cmd) {
    ScanRunState& st = runState();
    if (!st.portOpen) return kOpenScanPortFailed;
    // A repeated INIT is refused while one runs or after one has succeeded; CLOSE and openLink are
    // what reset that.
    if (st.initialised) return kInitComplete;
    if (st.initInProgress) return kInitInProgress;
    clearGrid(st);
    st.lidOpenStart = has(cmd, "LID_OPEN");
    st.boardOkCode = 0;
    st.lastInitResult = 0;
    st.initialised = false;
    st.initInProgress = true;
    // runInit finishes before kAccepted is returned; its outcome is read later through PING and
    // CHECK_ERRORS.
    runInit();
    return kAccepted;
}

uint32_t ScanCommandProcessor::runInit() {
    ScanRunState& st = runState();
    st.initialised = false;
    st.initInProgress = true;
    st.stoppable = true;
    // Up to three tries, each sending "ec", then "in" with a 10 s wait, then "ff", plus "ln" and
    // "is" (15 s) when INIT asked for LID_OPEN; the first fully successful try ends the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint32_t failure = 0;
        uint32_t code = boardTransact("ec", 1.0);
        if (!isBoardOk(code)) {
            failure = kInitError;
        } else {
            code = boardSend("in");
            if (code != kPortOk) {
                // The next try starts again with "ec".
                reportBoardError(1, code);
                failure = kInitError;
            } else {
                code = boardReceive(10.0, nullptr);
                if (isBoardOk(code)) {
                    // The board's answer to "in" is kept; PING returns it in its upper 16 bits and
                    // runScan and saveStep pick their steps by it.
                    st.boardOkCode = code;
                } else {
                    reportBoardError(1, code);
                    failure = kInitError;
                }
            }
        }
        if (!failure && !isSuccess(boardTransact("ff", 1.0))) failure = kLedOffError;
        if (!failure && st.lidOpenStart) {
            if (!isSuccess(boardTransact("ln", 1.0)) || !isSuccess(boardTransact("is", 15.0))) failure = kInitError;
        }
        if (!failure) {
            st.lastInitResult = kInitComplete;
            st.initialised = true;
            break;
        }
        st.lastInitResult = failure;
        // Each failed try leaves its code in the ring and in lastInitResult.
        reportBoardError(1, failure);
    }
    st.initInProgress = false;
    st.stoppable = false;
    return st.lastInitResult;
}

uint32_t ScanCommandProcessor::versionStep(std::string& text) {
    std::string raw;
    const uint32_t code = boardTransact("ve", 1.0, &raw);
    text = reply::version(raw);
    return code;
}

uint32_t ScanCommandProcessor::cmdIdn(char* out, size_t size) {
    if (!runState().portOpen) return kOpenScanPortFailed;
    std::string orbel, version;
    const uint32_t orbelCode = boardTransact("a#?", 1.0, &orbel);
    const uint32_t code = versionStep(version);
    // The identification is built from both replies even when the orbel query failed; the version
    // query's code is answered.
    putText(out, size, reply::identification(orbelCode, orbel, version));
    return code;
}

uint32_t ScanCommandProcessor::cmdPing(char* out, size_t size) {
    ScanRunState& st = runState();
    // Every answer carries boardOkCode in its upper 16 bits, the status in the lower ones.
    const uint32_t upper = st.boardOkCode << 16;
    // The output is -1 unless the lid state is learnt: 1 open, 0 closed.
    putInt(out, size, -1);
    if (!st.initialised) {
        if (!st.initInProgress) return upper | kNotInitialized;
        const uint32_t last = st.lastInitResult;
        // During init, a last result that is set and neither kPortOpenSucceeded nor the board's
        // own success code is shown as kInitError.
        return upper | ((last != 0 && last != kPortOpenSucceeded && last != st.boardOkCode) ? kInitError : kInitInProgress);
    }
    if (st.scanInProgress) return upper | kScanInProgress;
    std::string text;
    boardTransact("li", 1.0, &text);
    if (has(text, "Open"))
        putInt(out, size, 1);
    else if (has(text, "Closed"))
        putInt(out, size, 0);
    else
        return upper | kLidQueryError;
    return upper | (st.scanComplete ? kScanComplete : kInitComplete);
}

uint32_t ScanCommandProcessor::cmdScan() {
    ScanRunState& st = runState();
    if (!st.initialised) return kNotInitialized;
    if (st.scanInProgress) return kScanInProgress;
    st.scanComplete = false;
    st.scanInProgress = true;
    // runScan finishes before kAccepted is returned; PING then shows the scan as complete.
    runScan();
    return kAccepted;
}

uint32_t ScanCommandProcessor::detModTempStep() {
    std::string text;
    const uint32_t code = boardTransact("me04", 1.0, &text);
    if (isSuccess(code)) runState().detModTemp = reply::detModTemp(text);
    return code;
}

uint32_t ScanCommandProcessor::runScan() {
    ScanRunState& st = runState();
    st.scanComplete = false;
    st.scanInProgress = true;
    st.stoppable = true;
    st.dataAvailable = false;
    // "ds" runs the scan with up to 20 s for the board to answer.
    uint32_t code = boardTransact("ds", 20.0);
    bool ok = isSuccess(code);
    // Only boards whose "in" answered kBoardOk44 report steps: the first "x-?" reply gives the x
    // steps, a second one the y steps, and a magnitude above 16 in either fails the scan.
    if (ok && st.boardOkCode == kBoardOk44) {
        std::string text;
        code = boardTransact("x-?", 10.0, &text);
        ok = isSuccess(code);
        if (ok) {
            st.stepsTaken[0] = integerAfter(text, 'x');
            code = boardTransact("x-?", 10.0, &text);
            ok = isSuccess(code);
            if (ok) st.stepsTaken[1] = integerAfter(text, 'y');
        }
        if (ok && std::abs(st.stepsTaken[0]) > 16) {
            code = kXStepsError;
            ok = false;
            recordError(code);
        } else if (ok && std::abs(st.stepsTaken[1]) > 16) {
            code = kYStepsError;
            ok = false;
            recordError(code);
        }
        st.stoppable = false;
    }
    if (ok) {
        code = detModTempStep();
        ok = isSuccess(code);
    }
    if (ok) {
        // Data becomes available only after the scan and the temperature read both succeed; board
        // errors are then cleared.
        st.dataAvailable = true;
        st.scanComplete = true;
        reportBoardError(2, code);
    } else {
        // The failing board answer went into the ring with its exchange.
        recordError(kScanError);
    }
    st.scanInProgress = false;
    st.stoppable = false;
    return ok ? kNoError : code;
}

uint32_t ScanCommandProcessor::buildReferenceBlock() {
    // Builds the 24 reference values: 0 to 7 are readings of four edge wells, 8 to 11 and 12 to 15
    // all four channels of the two corner cells, 16 to 19 the four temperatures, and 20 to 23 zero
    // and the x steps, zero and the y steps.
    ScanRunState& st = runState();
    auto& g = st.grid;
    int32_t* r = st.reference;
    // Rows: s 0, a-h 1-8, i 9.
    r[0] = g[0][12].reading[0];
    r[1] = g[0][12].reading[1];
    r[2] = g[1][0].reading[1];
    r[3] = g[1][0].reading[2];
    r[4] = g[9][1].reading[2];
    r[5] = g[9][1].reading[3];
    r[6] = g[8][13].reading[3];
    r[7] = g[8][13].reading[0];
    for (int c = 0; c < 4; ++c) {
        r[8 + c] = g[0][0].reading[c];
        r[12 + c] = g[9][13].reading[c];
        r[16 + c] = st.temperatures[c];
    }
    r[20] = 0;
    r[21] = st.stepsTaken[0];
    r[22] = 0;
    r[23] = st.stepsTaken[1];
    if (std::abs(r[13]) > 16) return kXStepsError;
    if (std::abs(r[14]) > 16) return kYStepsError;
    // Otherwise the board's init success code is answered.
    return st.boardOkCode;
}

uint32_t ScanCommandProcessor::listStep() {
    ScanRunState& st = runState();
    // The grid is cleared first, so any well the list reply leaves out stays unmeasured; a failed
    // "ls" leaves the grid cleared.
    clearGrid(st);
    std::string text;
    if (isSuccess(boardTransact("ls", 5.0, &text))) reply::parseScanList(text, st.grid);
    const char* queries[] = {"mt", "te", "st", "ct"};
    for (int i = 0; i < 4; ++i) {
        std::string t;
        // Kept in hundredths of a degree, as the reference block holds them
        // (beside the shuttle temperature of the scan list).
        st.temperatures[i] = isSuccess(boardTransact(queries[i], 1.0, &t)) ? reply::hundredths(t) : 0;
    }
    return buildReferenceBlock();
}

uint32_t ScanCommandProcessor::cmdData(const std::string& cmd, char* out, size_t size) {
    ScanRunState& st = runState();
    if (!st.initialised) return kNotInitialized;
    if (st.scanInProgress) return kScanInProgress;
    if (!st.dataAvailable) return kDataNotAvailable;
    // Each DATA call fetches the list and temperatures again and rebuilds the reference block.
    listStep();
    for (auto& d : st.dark) d = 0;
    if (has(cmd, "REFERENCE")) {
        putInts(out, size, st.reference, kReferenceValues);
        return kNoError;
    }
    // Values go channel-major, then rows a to h, then columns 1 to 12: channel 1, row b, column 3
    // lands at 96 + 12 + 2 = 110; a well not measured gives -1, and the whole answer is 4 × 96 × 4
    // = 1536 bytes.
    int32_t values[4 * 96];
    int k = 0;
    for (int c = 0; c < 4; ++c)
        for (int row = 1; row <= 8; ++row)
            for (int col = 1; col <= 12; ++col) {
                const ScanWell& w = st.grid[row][col];
                values[k++] = w.measured ? w.reading[c] - st.dark[c] : -1;
            }
    putInts(out, size, values, 4 * 96);
    return kNoError;
}

uint32_t ScanCommandProcessor::cmdStop() {
    // Only while init or a scan can be stopped; kUserAborted is the expected answer to "S" and is
    // not recorded.
    if (!runState().stoppable) return kScanNotInProgress;
    uint32_t code = boardSend("S");
    if (code == kPortOk) code = boardReceive(1.0, nullptr);
    if (code != kUserAborted) reportBoardError(1, code);
    return code;
}

uint32_t ScanCommandProcessor::cmdGoto(const std::string& cmd) {
    if (runState().scanInProgress) return kScanInProgress;
    if (has(cmd, "SERVICE")) {
        const uint32_t code = boardTransact("wpc03", 10.0);
        if (!isSuccess(code)) recordError(kGotoHome1);
        return code;
    }
    if (has(cmd, "HOME")) {
        // HOME moves x then y; only the y answer is returned.
        boardTransact("xm", 10.0);
        return boardTransact("ym", 10.0);
    }
    const size_t at = cmd.find("GOTO:WELL:");
    if (at != std::string::npos) {
        // The three characters after "GOTO:WELL:" are lowercased, so "GOTO:WELL:A01" sends
        // "wpa01".
        std::string well = cmd.substr(at + 10, 3);
        for (char& c : well) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return boardTransact("wp" + well, 10.0);
    }
    return kUnknownError;
}

uint32_t ScanCommandProcessor::saveStep() {
    // "sc" saves the settings; boards that answered kBoardOk44 to "in" also get "mc".
    uint32_t code = boardTransact("sc", 1.0);
    if (isSuccess(code) && runState().boardOkCode == kBoardOk44) code = boardTransact("mc", 1.0);
    return code;
}

uint32_t ScanCommandProcessor::serialQuery(const char* query, std::string& value) {
    std::string text;
    const uint32_t code = boardTransact(query, 1.0, &text);
    value = reply::serialValue(text);
    return code;
}

uint32_t ScanCommandProcessor::serialSetting(const char* prefix, const char* value) {
    // The value is cut to 8 characters: prefix "a#:" and value "ABCDEFGHIJ" send "a#:ABCDEFGH",
    // then the settings are saved.
    const uint32_t code = boardTransact(std::string(prefix) + std::string(value).substr(0, 8), 1.0);
    return isSuccess(code) ? saveStep() : code;
}

uint32_t ScanCommandProcessor::cmdParameters(const std::string& cmd, char* buf, size_t size) {
    ScanRunState& st = runState();
    // A '?' anywhere makes a query; otherwise the buffer holds the new value, so one buffer serves
    // as input and output.
    const bool query = has(cmd, "?");
    static const char* const kSubs[] = {"ORBEL",
                                        "MODULE",
                                        "LID",
                                        "DYE_CALIBRATION",
                                        "TEMPERATURE_CALIBRATION",
                                        "CAL_TEMP",
                                        "DETECTION_MOD_TEMP",
                                        "CALIBRATION_SPOT_TEMP",
                                        "CALIBRATION_SPOT_CORRECTION_TEMP",
                                        "ESTIMATED_SCAN_TIME",
                                        "VERSION",
                                        "WELL_CONFIG"};
    int sub = -1;
    // The first name in list order that occurs anywhere in the command wins:
    // "PARAMETERS:LID_OPEN?" and "PARAMETERS:LID_S/N?" both select LID, told apart below by
    // "OPEN".
    for (int i = 0; i < static_cast<int>(std::size(kSubs)); ++i)
        if (has(cmd, kSubs[i])) {
            sub = i;
            break;
        }
    const std::string value = query ? std::string() : takeText(buf, size);
    switch (sub) {
    case 0:
    case 1: {
        const char* q = sub == 0 ? "a#?" : "m#?";
        const char* s = sub == 0 ? "a#:" : "m#:";
        if (!query) return serialSetting(s, value.c_str());
        std::string v;
        const uint32_t code = serialQuery(q, v);
        putText(buf, size, v);
        return code;
    }
    case 2: {
        if (has(cmd, "OPEN")) {
            std::string text;
            const uint32_t code = boardTransact("li", 1.0, &text);
            putText(buf, size, text);
            if (!isSuccess(code)) return code;
            if (has(text, "Open")) return kLidOpen;
            if (has(text, "Closed")) return kLidClosed;
            return kUnknownError;
        }
        if (!query) return serialSetting("s#:", value.c_str());
        std::string v;
        const uint32_t code = serialQuery("s#?", v);
        putText(buf, size, v);
        return code;
    }
    case 3:
        if (query) {
            const uint32_t code = dyeCalQuery();
            putInts(buf, size, &st.dyeCal[0][0], kDyeRecords * kDyeWords);
            return code;
        }
        // A setting needs a buffer large enough for the whole dye table; a short one answers
        // kSyntaxError and writes nothing.
        if (!getInts(buf, size, &st.dyeCal[0][0], kDyeRecords * kDyeWords)) return kSyntaxError;
        return dyeCalSetting();
    case 4:
        if (query) {
            const uint32_t code = tempCalQuery();
            putInts(buf, size, st.tempCal, kTempCalValues);
            return code;
        }
        if (!getInts(buf, size, st.tempCal, kTempCalValues)) return kSyntaxError;
        return tempCalSetting();
    case 5: {
        // "cn" or "cf" switches the calibration temperature on or off, and "sc" then saves it.
        const char* first = has(cmd, "ON") ? "cn" : has(cmd, "OFF") ? "cf" : nullptr;
        if (!first) return kSyntaxError;
        const uint32_t code = boardTransact(first, 1.0);
        return isSuccess(code) ? boardTransact("sc", 1.0) : code;
    }
    case 6: {
        const uint32_t code = detModTempStep();
        putInt(buf, size, st.detModTemp);
        return code;
    }
    case 7: {
        std::string text;
        const uint32_t code = boardTransact("st", 1.0, &text);
        putInt(buf, size, reply::hundredths(text));
        return code;
    }
    case 8: return kUnknownError;
    case 9: {
        std::string text;
        const uint32_t code = boardTransact("et?", 1.0, &text);
        putInt(buf, size, reply::estimatedScanTime(text));
        return code;
    }
    case 10: {
        std::string version;
        const uint32_t code = versionStep(version);
        putText(buf, size, version);
        // Any board success code becomes kNoError here.
        return isBoardOk(code) ? kNoError : code;
    }
    case 11: return kPortOk;
    default: return kUnknownError;
    }
}

uint32_t ScanCommandProcessor::dyeCalQuery() {
    ScanRunState& st = runState();
    int end = kDyeRecords;
    uint32_t result = kNoError;
    // Records are read as "mg0000", "mg0001" ...; the read stops at kShuttleEepromEmpty or at a
    // record whose field 1 holds the value dyeCalSetting writes into its end record, and every
    // slot from there on is zeroed.
    for (int i = 0; i < kDyeRecords; ++i) {
        char command[16];
        std::snprintf(command, sizeof command, "mg%04d", i);
        std::string text;
        const uint32_t code = boardTransact(command, 10.0, &text);
        if (code == kShuttleEepromEmpty) {
            end = i;
            break;
        }
        if (!isSuccess(code)) {
            result = code;
            // A failed read is remembered but the next record is still tried; a record that does
            // not parse leaves its slot unchanged.
            continue;
        }
        int32_t record[kDyeWords];
        if (!reply::dyeRecord(text, record)) continue;
        std::memcpy(st.dyeCal[i], record, sizeof record);
        if (record[1] == 2127) {
            end = i;
            break;
        }
    }
    for (int i = end; i < kDyeRecords; ++i) std::memset(st.dyeCal[i], 0, sizeof st.dyeCal[i]);
    return result;
}

uint32_t ScanCommandProcessor::dyeCalSetting() {
    ScanRunState& st = runState();
    int written = 0;
    uint32_t code = kNoError;
    char command[160];
    for (int i = 0; i < kDyeRecords; ++i) {
        const int32_t* r = st.dyeCal[i];
        // Only records whose first word is 1 are written, renumbered without gaps from 0.
        if (r[0] != 1) continue;
        char name[20];
        std::memcpy(name, &r[14], sizeof name);
        // The name comes from 20 bytes at word 14 and is cut to 17 characters; word 11 is printed
        // as unsigned hundredths, so 2500 becomes "25.00".
        name[17] = '\0';
        std::snprintf(command, sizeof command, "mr%04d:%05d %05d %05d %05d %6.2f %01don %02d:%02d %04d-%02d-%02d %dE%d %s.",
                      written, r[6], r[7], r[8], r[9], static_cast<double>(static_cast<uint32_t>(r[11])) / 100.0,
                      r[10], r[4], r[5], r[1], r[2], r[3], r[12], r[13], name);
        code = boardTransact(command, 10.0);
        if (!isSuccess(code)) return code;
        ++written;
    }
    // Unless 504 records went out, the end record that dyeCalQuery stops at follows the last one.
    if (written < 504) {
        std::snprintf(command, sizeof command, "mr%04d:00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _.",
                      written);
        code = boardTransact(command, 10.0);
    }
    return code;
}

uint32_t ScanCommandProcessor::tempCalQuery() {
    ScanRunState& st = runState();
    int32_t* v = st.tempCal;
    std::string text;
    uint32_t code = boardTransact("cn?", 1.0, &text);
    // v[0] is 1 when the "cn?" reply contains "ON"; v[1] to v[12] hold a0..a3, b0..b3 and j0..j3
    // (e.g. l = 1, i = 2 asks "b2?"), v[13] to v[16] the gains "cg00?" to "cg03?", v[17] and v[18]
    // the "ct" and "mt" temperatures in hundredths.
    v[0] = has(text, "ON") ? 1 : 0;
    const char letters[] = {'a', 'b', 'j'};
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < 4; ++i) {
            char q[24];
            std::snprintf(q, sizeof q, "%c%1i?", letters[l], i);
            text.clear();
            code = boardTransact(q, 1.0, &text);
            if (!reply::valueAfterColon(text, v[1 + l * 4 + i])) recordError(kRcvMsgError);
        }
    for (int i = 0; i < 4; ++i) {
        char q[24];
        std::snprintf(q, sizeof q, "cg0%1i?", i);
        text.clear();
        code = boardTransact(q, 1.0, &text);
        v[13 + i] = reply::gainValue(text);
    }
    text.clear();
    code = boardTransact("ct", 1.0, &text);
    v[17] = reply::hundredths(text);
    text.clear();
    code = boardTransact("mt", 1.0, &text);
    v[18] = reply::hundredths(text);
    // Only the code of the last exchange is answered.
    return code;
}

uint32_t ScanCommandProcessor::tempCalSetting() {
    const int32_t* v = runState().tempCal;
    uint32_t code = boardTransact(v[0] == 1 ? "cn" : "cf", 1.0);
    if (!isSuccess(code)) return code;
    struct Field {
        char letter;
        const char* colon;
        int width, negativeWidth;
    } fields[] = {{'a', ":", 4, 4}, {'b', ":", 8, 7}, {'j', "", 4, 4}};
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 4; ++i) {
            const int64_t value = v[1 + f * 4 + i];
            std::string command = std::string(1, fields[f].letter) + std::to_string(i) + fields[f].colon;
            if (value < 0) {
                command += '-';
                command += padded(-value, fields[f].negativeWidth);
            } else
                command += padded(value, fields[f].width);
            code = boardTransact(command, 1.0);
            if (!isSuccess(code)) return code;
        }
    // After all twelve values are accepted they are saved; the first refusal stops the writes.
    return saveStep();
}

uint32_t ScanCommandProcessor::cmdSystem(const std::string& cmd) {
    if (has(cmd, "LED_ON")) return boardTransact("fn", 1.0);
    if (has(cmd, "LED_OFF")) return boardTransact("ff", 1.0);
    return kUnknownCommand;
}

uint32_t ScanCommandProcessor::cmdCheckErrors(char* out, size_t size) {
    ScanRunState& st = runState();
    if (st.scanInProgress) return kScanInProgress;
    // Kind 4 first moves the board's earlier errors into the ring and clears them on the board.
    reportBoardError(4, 0);
    int32_t codes[kRingSize];
    for (int k = 0; k < kRingSize; ++k)
        codes[k] = static_cast<int32_t>(st.ring[((st.head - 1 - k) % kRingSize + kRingSize) % kRingSize]);
    putInts(out, size, codes, kRingSize);
    return kPortOk;
}

uint32_t ScanCommandProcessor::cmdTest(const std::string& cmd, char* out, size_t size) {
    ScanRunState& st = runState();
    if (!st.initialised) return kNotInitialized;
    if (st.scanInProgress) return kScanInProgress;
    if (has(cmd, "LID_TEMP")) {
        std::string text;
        const uint32_t code = boardTransact("st", 1.0, &text);
        putInt(out, size, reply::lidTemp(text));
        return code;
    }
    if (has(cmd, "DET_MOD_TEMP")) {
        const uint32_t code = detModTempStep();
        putInt(out, size, st.detModTemp);
        return code;
    }
    if (has(cmd, "DET_MOD_REF")) {
        uint32_t code = kNoError;
        // Reads "me00" to "me09"; a reply without a value after its colon leaves that slot as it
        // was, and the code of the last read is answered.
        for (int i = 0; i < 10; ++i) {
            char q[24];
            std::snprintf(q, sizeof q, "me0%1i", i);
            std::string text;
            code = boardTransact(q, 1.0, &text);
            reply::valueAfterColon(text, st.refReadings[i]);
        }
        putInts(out, size, st.refReadings, 10);
        return code;
    }
    return kUnknownCommand;
}

uint32_t ScanCommandProcessor::cmdClose() {
    ScanRunState& st = runState();
    if (!st.initialised) return kNotInitialized;
    if (st.scanInProgress) return kScanInProgress;
    if (link_) {
        closeEDI(link_);
        link_ = nullptr;
    }
    // Only portOpen changes here; openLink resets the other flags when the next link opens.
    st.portOpen = false;
    return kPortOk;
}

uint32_t ScanCommandProcessor::cmdAlign() {
    uint32_t code = boardTransact("ec", 3.0);
    if (!isSuccess(code)) return code;
    code = boardTransact("is", 20.0);
    // The "is" step may also answer kNewShuttle and the alignment still goes on, through "fw0d07"
    // and a final "sc".
    if (!isSuccess(code) && code != kNewShuttle) return code;
    code = boardTransact("fw0d07", 20.0);
    if (!isSuccess(code)) return code;
    return boardTransact("sc", 3.0);
}
