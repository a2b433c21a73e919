// The scan detectors' command language ("INIT;", "SCAN;", "DATA?:WELLS;",
// "PARAMETERS:VERSION?;" ...) translated into the terse command protocol of
// their controller board ("ec", "in", "ds", "ls", "mg0001" ...).
//
// KV_Scan_Command_Proc runs one command synchronously and answers a 32-bit
// value whose low 16 bits are the result code (PING puts the board's OK code
// in the upper 16 bits); a code whose low four bits are zero is a success.
// The command's data (integers or text) goes to the result buffer, which
// also carries the value of a setting in.
//
// The run state is process-wide (one scan detector per server process); each
// processor has its own board link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ExternalDevice;

namespace scanproc {

constexpr size_t kResultBufferSize = 65536;
constexpr size_t kReplyBufferSize = 16380;
constexpr int kRingSize = 256;
constexpr int kGridRows = 10;     // s, a-h, i
constexpr int kGridColumns = 14;  // 0-13
constexpr int kDyeRecords = 505;
constexpr int kDyeWords = 19;
constexpr int kTempCalValues = 20;
constexpr int kReferenceValues = 24;

// Result codes used by the processor itself.
enum : uint32_t {
    kNoError = 0x4000,
    kUnknownCommand = 0x4001,
    kSyntaxError = 0x4002,
    kNotInitialized = 0x4003,
    kOpenScanPortFailed = 0x4006,
    kInvalidPort = 0x4007,
    kAccepted = 0x4010,
    kInitInProgress = 0x4011,
    kInitComplete = 0x4012,
    kScanInProgress = 0x4014,
    kScanNotInProgress = 0x4015,
    kDataNotAvailable = 0x4016,
    kTimeout = 0x401D,
    kDeviceError = 0x401E,
    kUnknownError = 0x401F,
    kScanComplete = 0x4020,
    kPortOk = 0x4030,
    kPortOpenSucceeded = 0x4031,
    kPortNotOpen = 0x4041,
    kFprintFailed = 0x4042,
    kResponseError = 0x4048,
    kRcvMsgError = 0x4049,
    kGotoHome1 = 0x4051,
    kInitError = 0x4063,
    kScanError = 0x4065,
    kLedOffError = 0x4069,
    kXStepsError = 0x406B,
    kYStepsError = 0x406C,
    kLidClosed = 0x40F0,
    kLidOpen = 0x40F1,
    kLidQueryError = 0x40F2,
    kBoardOk42 = 0x4200,
    kBoardOk44 = 0x4400,
    kOldErrors = 0x4422,
    kNewShuttle = 0x4453,
    kUserAborted = 0x4454,
    kShuttleEepromEmpty = 0x445F,
};

inline bool isSuccess(uint32_t code) { return (code & 0xF) == 0; }
inline bool isBoardOk(uint32_t code) { return code == kBoardOk42 || code == kBoardOk44; }

// One well of the scan grid.
struct ScanWell {
    bool measured = false;
    int32_t reading[4] = {};
    int32_t second[4] = {};
};

// The run state shared by every processor of the process.
struct ScanRunState {
    bool portOpen = false;
    bool initInProgress = false;
    bool initialised = false;
    bool lidOpenStart = false;
    uint32_t boardOkCode = 0;
    uint32_t lastInitResult = 0;
    bool scanInProgress = false;
    bool stoppable = false;
    bool scanComplete = false;
    bool dataAvailable = false;
    uint32_t ring[kRingSize] = {};
    int head = 0;
    ScanWell grid[kGridRows][kGridColumns];
    int32_t dark[4] = {};
    int32_t reference[kReferenceValues] = {};
    int32_t temperatures[4] = {};  // mt, te, st, ct
    int32_t stepsTaken[2] = {};    // x, y
    int32_t detModTemp = 0;
    int32_t refReadings[10] = {};
    int32_t dyeCal[kDyeRecords][kDyeWords] = {};
    int32_t tempCal[kTempCalValues] = {};
};
ScanRunState& runState();
// Back to the state of a process that never opened a board.
void resetRunState();

// The result-code text table (241 entries); "UNKNOWN ERROR" for a code without one.
const std::map<uint32_t, std::string>& resultCodeTable();
std::string resultCodeText(uint32_t code);

// Conversions of board reply texts (the text before the end line).
namespace reply {
// The end of a gathered reply: 1 = complete, with the code and the text
// before the '*' (the '*' becoming CR LF); 0 = no '*' yet; -1 = the code
// position is malformed (0x4048).
int parseEnd(const std::string& gathered, uint32_t& code, std::string& text);
// "KV Research, QPX-7340, <orbel from 4th char>, <version>\r\n".
std::string identification(uint32_t orbelCode, const std::string& orbelText, const std::string& version);
// "1.10 : 2.05" from the "ve" reply text.
std::string version(const std::string& veText);
// The eight characters after the first three ("a#?", "m#?", "s#?").
std::string serialValue(const std::string& text);
// ESTIMATED_SCAN_TIME: characters 3 and 4 as a two-digit number.
int32_t estimatedScanTime(const std::string& text);
// The reply with its decimal point removed and two decimals kept.
int32_t hundredths(const std::string& text);
// TEST:LID_TEMP: the reply with its fourth character removed, cut to five.
int32_t lidTemp(const std::string& text);
// "me04": up to five characters after ':' x 50000 / 65535, truncated.
int32_t detModTemp(const std::string& text);
// The number after ':'; false (value 0) without one.
bool valueAfterColon(const std::string& text, int32_t& value);
// "cg0n?": decimal point removed, cut to six characters.
int32_t gainValue(const std::string& text);
// A "mr" record into the 19 words; false when the pattern does not read.
bool dyeRecord(const std::string& text, int32_t* record);
// "el": four-digit codes five characters apart, up to the first ';'.
std::vector<uint32_t> errorList(const std::string& text);
// The "ls" reply into the grid (cleared first by the caller); the wells parsed.
int parseScanList(std::string text, ScanWell (&grid)[kGridRows][kGridColumns]);
}  // namespace reply

}  // namespace scanproc

class ScanCommandProcessor {
public:
    using LogCallback = std::function<int(const char* device, const char* command, const char* response)>;

    ScanCommandProcessor();
    ~ScanCommandProcessor();
    ScanCommandProcessor(const ScanCommandProcessor&) = delete;
    ScanCommandProcessor& operator=(const ScanCommandProcessor&) = delete;

    // Opens the board link: kind 4 (USB controller board n) or 1 (serial
    // port COMn); index below 64. 0x4000, 0x4006 or 0x4007.
    uint32_t openLink(int kind, int index);
    bool linkOpen() const { return link_ != nullptr; }

    uint32_t KV_Scan_Command_Proc(const char* command, void* result, size_t resultSize = scanproc::kResultBufferSize);

    void setLogCallback(LogCallback callback) { log_ = std::move(callback); }

    // One board exchange: the command sent, the reply gathered within the
    // time-out (seconds); the code, with the reply text before the end line
    // in `text`. Every answer other than the board's OK codes is recorded
    // (reportBoardError kind 1). Also the page link of the block store.
    uint32_t boardTransact(const std::string& command, double timeout, std::string* text = nullptr);
    uint32_t boardSend(const std::string& command);
    uint32_t boardReceive(double timeout, std::string* text = nullptr);
    uint32_t reportBoardError(int kind, uint32_t code);
    void recordError(uint32_t code);

    const std::map<uint32_t, std::string>& codeTable() const { return scanproc::resultCodeTable(); }

private:
    uint32_t cmdInit(const std::string& cmd);
    uint32_t cmdIdn(char* out, size_t size);
    uint32_t cmdPing(char* out, size_t size);
    uint32_t cmdScan();
    uint32_t cmdData(const std::string& cmd, char* out, size_t size);
    uint32_t cmdStop();
    uint32_t cmdGoto(const std::string& cmd);
    uint32_t cmdParameters(const std::string& cmd, char* buf, size_t size);
    uint32_t cmdSystem(const std::string& cmd);
    uint32_t cmdCheckErrors(char* out, size_t size);
    uint32_t cmdTest(const std::string& cmd, char* out, size_t size);
    uint32_t cmdClose();
    uint32_t cmdAlign();

    uint32_t runInit();
    uint32_t runScan();
    uint32_t listStep();
    uint32_t buildReferenceBlock();
    uint32_t detModTempStep();
    uint32_t versionStep(std::string& text);
    uint32_t saveStep();
    uint32_t serialQuery(const char* query, std::string& value);
    uint32_t serialSetting(const char* prefix, const char* value);
    uint32_t dyeCalQuery();
    uint32_t dyeCalSetting();
    uint32_t tempCalQuery();
    uint32_t tempCalSetting();
    // The clearing "ec" of a board error: its failure is recorded, never
    // reported again (which would send "ec" once more).
    uint32_t clearBoardError();

    ExternalDevice* link_ = nullptr;
    LogCallback log_;
    std::string lastSent_;
};
