// The result-code texts of the scan command language: its own legacy codes,
// the processor's codes and those of the two controller boards.
#include <cstdio>

#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"

namespace scanproc {

namespace {

// Writes the prefix and then the value in hexadecimal: ("X_", 0xA, false) gives "X_A", and ("X_",
// 0x1B, true) gives "X_1B".
std::string hexSuffix(const char* prefix, uint32_t value, bool twoDigits) {
    char text[80];
    std::snprintf(text, sizeof text, twoDigits ? "%s%02X" : "%s%X", prefix, static_cast<unsigned>(value));
    return text;
}

// The codes are grouped by their high byte, and each group's base code reads "No Error". No code
// is assigned twice, so the order of the assignments does not matter.
std::map<uint32_t, std::string> buildTable() {
    std::map<uint32_t, std::string> t;
    // Legacy codes of the scan language.
    t[0x0000] = "No Error";
    t[0x0001] = "Unknown Command Error";
    t[0x0002] = "Syntax Error";
    t[0x0003] = "Initalization Error";
    t[0x0004] = "System Busy";
    t[0x0010] = "Incorrect Number of Variables";
    // Covers codes 0x0011..0x0015.
    for (uint32_t i = 1; i <= 5; ++i) t[0x0010 + i] = "Variable " + std::to_string(i) + " Syntax Error";
    t[0x0100] = "No Error";
    t[0x01FF] = "General Error";
    t[0x0200] = "No Error";
    t[0x0201] = "No File Found";
    t[0x0202] = "Open Error";
    t[0x0203] = "Format Error";
    t[0x0204] = "Read Error";
    t[0x0205] = "Write Error";
    t[0x0206] = "Close Error";
    t[0x02FF] = "Error";
    // The processor's codes.
    t[0x4000] = "No Error";
    t[0x4001] = "[Unknown] Command Error";
    t[0x4002] = "[Syntax] Command Error";
    t[0x4003] = "Not Initialized";
    t[0x4004] = "Busy";
    t[0x4005] = "Open Base Port Failed";
    t[0x4006] = "Open Scan Port Failed";
    t[0x4007] = "Invalid Port";
    t[0x4010] = "No Error";
    t[0x4011] = "Initialization in Progress";
    t[0x4012] = "Initialization Complete";
    t[0x4013] = "Initialization Error";
    t[0x4014] = "Scan in Progress";
    t[0x4015] = "Scan not in Progress";
    t[0x4016] = "Data not Available";
    t[0x401D] = "Communications Timeout";
    t[0x401E] = "Device Error";
    t[0x401F] = "Unknown Error";
    t[0x4020] = "Scan Complete";
    t[0x4021] = "Scan Complete (Error)";
    t[0x4030] = "No Error";
    t[0x4031] = "Port Open Succeeded";
    t[0x4032] = "[Unknown] Command Error";
    t[0x4033] = "Port Assignment Error";
    t[0x4034] = "File Creation Failure";
    t[0x4035] = "File Creation Failure w/Handle";
    t[0x4036] = "Get Comm State Failed";
    t[0x4037] = "Get Comm Timeouts Failed";
    t[0x4038] = "Set Comm State Failed";
    t[0x4039] = "Communications Timeout";
    t[0x403A] = "Close Handle Failed";
    t[0x403B] = "Failed Open w/Config";
    t[0x403C] = "Open Error";
    t[0x403D] = "Cancel Request Error";
    t[0x4041] = "Port Not Open";
    t[0x4042] = "Fprint Failed";
    t[0x4043] = "FFlush Failed";
    t[0x4044] = "SendMsg Errror Detected";
    t[0x4045] = "RcvMsg Error Detected";
    t[0x4046] = "RcvMsg End Of File Detected";
    t[0x4047] = "Input Overflow";
    t[0x4048] = "Instrument Response Error";
    t[0x4049] = "Rcv Msg Error Detected";
    t[0x4050] = "No Error";
    for (uint32_t i = 1; i <= 9; ++i)
        t[0x4050 + i] = "XRC_CWARE_BLMOOR_GOTO_HOME_PROCESS" + std::to_string(i) + "_ERROR";
    t[0x4060] = "No Error";
    t[0x4061] = "Instrument Response Error";
    t[0x4062] = "EC Response";
    t[0x4063] = "Initialization Error";
    t[0x4064] = "Stage Initialization Error";
    t[0x4065] = "Scan Error";
    t[0x4066] = "Scan Data Error";
    t[0x4067] = "Shuttle Temp Error";
    t[0x4068] = "Front LED-On Error";
    t[0x4069] = "Front LED-Off Error";
    t[0x406A] = "Measure Well Error";
    t[0x406B] = "X-Steps Taken Error";
    t[0x406C] = "Y-Steps Taken Error";
    t[0x40F0] = "Lid Closed";
    t[0x40F1] = "Lid Open";
    t[0x40F2] = "Lid Query Error";
    t[0x40FD] = "Begin Error List";
    t[0x40FE] = "End Error List";
    t[0x40FF] = "Undefined System Error";
    // The 0x4200 board.
    t[0x4200] = "No Error";
    t[0x4201] = "Command Error";
    // The suffix is the low digit without padding, so 0x4202 ends in "2" and 0x420F in "F".
    for (uint32_t c = 0x4202; c <= 0x420F; ++c) t[c] = hexSuffix("XRC_VIREO2_DSP_ERROR_", c & 0xF, false);
    t[0x4221] = "XRC_VIREO2_DSP_CHECK_FOR_ERRORS";
    t[0x4222] = "XRC_VIREO2_DSP_CMD_OK_BUT_OLD_ERRORS";
    t[0x42FF] = "XRC_VIREO2_DSP_ERR_RESERVED";
    // The 0x4400 board.
    t[0x4400] = "No Error";
    t[0x4401] = "Syntax Error";
    t[0x4402] = "Value Error";
    t[0x4403] = "System Not Initialized";
    t[0x4404] = "System Busy";
    for (uint32_t c = 0x4405; c <= 0x440F; ++c) t[c] = hexSuffix("XRC_VIREO4_DSP_ERROR_", c & 0xF, false);
    t[0x4410] = "Invalid Number of Arguments";
    for (uint32_t i = 1; i <= 10; ++i)
        t[0x4410 + i] = "XRC_VIREO4_DSP_VARIABLE_" + std::to_string(i) + "_SYNTAX_ERR";
    // Covers codes 0x441B..0x4420, with two-digit suffixes 1B..20.
    for (uint32_t c = 0x441B; c <= 0x4420; ++c) t[c] = hexSuffix("XRC_VIREO4_DSP_ERROR_", c & 0xFF, true);
    t[0x4421] = "CHECK FOR ERRORS";
    t[0x4422] = "Command OK Old Errors Have not been cleared";
    t[0x4423] = "XRC_VIREO4_DSP_ERROR_23";
    t[0x4424] = "EEPROM Error";
    t[0x4425] = "External ADC Error";
    t[0x4426] = "LID Open Error";
    t[0x4427] = "CPLD Version Warning";
    t[0x4428] = "Data Empty";
    t[0x4429] = "Data Version Warning";
    t[0x442A] = "Program Version Warning";
    t[0x442B] = "Temperature Error";
    t[0x442C] = "Reference Voltage Error";
    t[0x442D] = "Analog Voltage Error";
    t[0x442E] = "GND Voltage Error";
    t[0x442F] = "INP Voltage Error";
    const char* x30[] = {"RTC_FAIL",   "SDRAM_FAIL",     "UART_FAIL",       "USB_FAIL",
                         "DSP_ADC",    "DSP_3_3VOLTAGE", "INPUT_VOLTAGE",   "WATCH_DOG_TIMER",
                         "I2C",        "UPDATE_PROGRAM", "FLASH_BADBLK",    "FLASH_MFGID",
                         "FLASH_ERASE", "FLASH_PROGRAM", "FLASH_READ",      "FLASH_VERIFY"};
    // Indexed by the low digit. The array has exactly 16 names, matching the loop bound.
    for (uint32_t i = 0; i < 16; ++i) t[0x4430 + i] = std::string("XRC_VIREO4_DSP_ERR_") + x30[i];
    const char* x40[] = {"X_HOMING_ERROR",
                         "Y_HOMING_ERROR",
                         "X_POS_LIM_SEEK_ERROR",
                         "Y_POS_LIM_SEEK_ERROR",
                         "Y_POS_LIM_SW_ACTIVE_ERROR",
                         "Y_HOME_LIM_SW_ACTIVE_ERROR",
                         "X_POS_LIM_SW_ACTIVE_ERROR",
                         "X_HOME_LIM_SW_ACTIVE_ERROR",
                         "X_HOMING_WRONG_LIM_HIT_ERROR",
                         "Y_HOMING_WRONG_LIM_HIT_ERROR",
                         "TIMED_OUT_MOTION_ERROR",
                         "NESTED_ACTION_ERROR",
                         "CMD_A1_POS_ERROR",
                         "A1_SCAN_TOO_HIGH_SIGNAL_ERROR",
                         "A1_SCAN_MAX_SIGNAL_ON_X_EDGE_ERROR",
                         "A1_SCAN_MAX_SIGNAL_ON_Y_EDGE_ERROR"};
    // This array also holds exactly 16 names, one each for codes 0x4440..0x444F.
    for (uint32_t i = 0; i < 16; ++i) t[0x4440 + i] = std::string("XRC_VIREO4_DSP_") + x40[i];
    t[0x4450] = "XRC_VIREO4_DSP_X_MOTOR_AMPLIF_OVERHEAT_ERROR";
    t[0x4451] = "XRC_VIREO4_DSP_Y_MOTOR_AMPLIF_OVERHEAT_ERROR";
    t[0x4452] = "Sample Temperature Error";
    t[0x4453] = "New Photonics Shuttle";
    t[0x4454] = "XRC_VIREO4_DSP_USER_ABORTED_MOTION_ERROR";
    // Covers codes 0x4455..0x4458, for channels 0..3.
    for (uint32_t i = 0; i < 4; ++i)
        t[0x4455 + i] = "XRC_VIREO4_DSP_LED_CHANNEL_" + std::to_string(i) + "_BAD_ERROR";
    t[0x4459] = "XRC_VIREO4_DSP_SHUTTLE_WRONG_FOR_MODE_ERROR";
    t[0x445A] = "X Axis ";
    t[0x445B] = "fillme";
    t[0x445C] = "XRC_VIREO4_DSP_ERR_SER_EEPROM_PROGRAM";
    t[0x445D] = "Bad Module Correction Data";
    t[0x445E] = "No Photonics Shuttle";
    t[0x445F] = "Photonics Shuttle EPROM Empty";
    // Three blocks of four codes, one code per channel 0..3 in each block: 0x4460, 0x4464 and
    // 0x4468.
    for (uint32_t i = 0; i < 4; ++i) {
        t[0x4460 + i] = "XRC_VIREO4_ERR_SAMPLE_CORRECTION_CH" + std::to_string(i);
        t[0x4464 + i] = "XRC_VIREO4_ERR_REF_SPOT_CH" + std::to_string(i);
        t[0x4468 + i] = "XRC_VIREO4_ERR_REF_CAL_CH" + std::to_string(i);
    }
    // Covers codes 0x446C..0x447D, with two-digit suffixes.
    for (uint32_t c = 0x446C; c <= 0x447D; ++c) t[c] = hexSuffix("XRC_VIREO4_DSP_ERROR_", c & 0xFF, true);
    t[0x447E] = "XRC_VIREO4_DSP_STR_PTR_ERROR_7E";
    t[0x447F] = "XRC_VIREO4_DSP_LAST_ERROR_7F";
    t[0x44FF] = "XRC_VIREO4_DSP_ERR_RESERVED";
    return t;
}

}  // namespace

const std::map<uint32_t, std::string>& resultCodeTable() {
    // The table is built once, on the first call; a function-local static is initialised only
    // once, even across threads.
    static const std::map<uint32_t, std::string> table = buildTable();
    return table;
}

std::string resultCodeText(uint32_t code) {
    const auto& t = resultCodeTable();
    auto it = t.find(code);
    // Only an exact code match is found; a code missing from the table gives "UNKNOWN ERROR".
    return it == t.end() ? "UNKNOWN ERROR" : it->second;
}

}  // namespace scanproc
