/*
 * Drives the controller board through digital port 0 of device 1 and through the card's two
 * counters. Most operations send fixed value sequences through write(), which shows a message when
 * a write fails. Load must run first, because it fills the line tables that LightLED, ChooseSENSOR
 * and the off loops index, prepares the port and sets up both counters. The LED current writes and
 * the current-cell memory reuse LightLED to address cells 97 to 128 and strobe counter 1 after
 * each write. The memory is read back through the analog input's CheckCurrent.
 */
#include "tools/fieldcheck/hw/DigitalOutput.h"

#include <cstdio>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"

namespace fieldcheck {

namespace {

constexpr int kDevice = 1;
constexpr int kPort = 0;

// The value in decimal without leading zeros, empty for 0.
std::string decimalOrEmpty(int32_t v) { return v == 0 ? std::string() : std::to_string(v); }

// Pads to at least three digits, so 7 gives "007"; the sensor and current echoes use this, while
// the LED echo uses decimalOrEmpty.
std::string threeDigits(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(v));
    return buf;
}

}  // namespace

DigitalOutput::DigitalOutput(FieldCheck& fc) : fc_(fc) {}

void DigitalOutput::Load() {
    DEBUG_ON = false;
    // The tables are indexed directly by the 1-based column or row that WellPos or EpromAdr gives;
    // only ChooseSENSOR can reach index 0, for sensor numbers of 0 or below.
    LedColumnLines = {15, 14, 13, 11, 7, 14, 13, 11, 7, 14, 13, 11, 7, 6, 5, 3, 8};
    LedRowLines = {0, 1, 2, 4, 8, 1, 2, 4, 8, 0, 0, 0, 0};
    SensorColumnLines = {15, 13, 14, 7, 11, 13, 14, 7, 11, 13, 14, 7, 11};
    SensorRowLines = {0, 4, 8, 1, 2, 4, 8, 1, 2};
    AllOffSequence = {0x30, 0xB0, 0x30, 0x40, 0xC0, 0x40, 0x2F, 0xAF, 0x2F, 0x1F, 0x9F, 0x1F, 0x0F, 0x8F, 0x0F, 0x7F};
    // AllOffLast bounds both off loops, so entries 0 to 15 are sent and the unset tail of the
    // 23-entry array never is.
    AllOffLast = 15;
    fc_.LastStatus = -1;
    fc_.LastStatus = InitDigOut();
    if (fc_.LastStatus != 0) fc_.message("Error initiating digital output: " + std::to_string(fc_.LastStatus));
    using S = CounterSetting;
    // Both setup statuses are dropped; a failed setup shows only later, in the status
    // IndicatorLight reports or control_strobe stores.
    fc_.card().counterSetup(0, {{S::Int16, 0}, {S::Int32, 1}, {S::Double, 0.5}, {S::Int32, 0}, {S::Int16, 1000}});
    fc_.card().counterSetup(1, {{S::Int16, 1}, {S::Int32, 0}, {S::Double, 0.5}, {S::Int32, 0}, {S::Int32, 200000}});
}

int32_t DigitalOutput::write(int32_t value) {
    const int32_t status = fc_.card().dioWrite(kDevice, kPort, value);
    if (status != 0) fc_.message("Write error: " + std::to_string(status));
    return status;
}

void DigitalOutput::echo() {
    if (onEcho) onEcho();
}

void DigitalOutput::echoLight(int32_t value) {
    if (!DEBUG_ON) return;
    lblDigByte = decimalOrEmpty(value) + " " + HexText(value) + " " + ByteToBits(value);
    echo();
}

void DigitalOutput::echoSensor(int32_t value) {
    if (!DEBUG_ON) return;
    lblDigByte = threeDigits(value) + " " + HexText(value) + " " + ByteToBits(value);
    echo();
}

// The reset and configure statuses are ignored; a port count of 0, which a missing card gives, is
// the only failure reported.
int32_t DigitalOutput::InitDigOut() {
    fc_.card().dioReset();
    if (fc_.card().dioPortCount(kDevice) == 0) {
        fc_.message("Error initialization of digital port");
        return -1;
    }
    fc_.card().dioConfigure(kDevice, kPort, 2);
    return 0;
}

// Numbers wells row by row, with 12 columns on a 96-well system and 6 otherwise: well 14 of 96
// gives row 2, column 2. Rows are not capped, so callers check the range; numbers of 0 or below
// give 0, 0.
int32_t DigitalOutput::WellPos(int32_t WellNo, int32_t& ColNo, int32_t& RowNo) {
    const int32_t columns = fc_.Is96WellSystem ? 12 : 6;
    if (WellNo <= 0) {
        ColNo = 0;
        RowNo = 0;
    } else {
        RowNo = (WellNo - 1) / columns + 1;
        ColNo = (WellNo - 1) % columns + 1;
    }
    return 1;
}

// Numbers cells column by column in groups of eight: 100 gives column 13, row 4, and 128 gives
// column 16, row 8, the largest LightLED accepts.
int32_t DigitalOutput::EpromAdr(int32_t WellNo, int32_t& ColNo, int32_t& RowNo) {
    if (WellNo <= 0) {
        ColNo = 0;
        RowNo = 0;
    } else {
        ColNo = (WellNo - 1) / 8 + 1;
        RowNo = (WellNo - 1) % 8 + 1;
    }
    return 1;
}

// Each failed write shows its own message, so with no card one call can open sixteen boxes.
int32_t DigitalOutput::TurnLEDOff() {
    for (int32_t i = 0; i <= AllOffLast && i < static_cast<int32_t>(AllOffSequence.size()); ++i)
        write(AllOffSequence[i]);
    return 0;
}

int32_t DigitalOutput::TurnSENSORSOff() {
    for (int32_t i = 0; i <= AllOffLast && i < static_cast<int32_t>(AllOffSequence.size()); ++i)
        write(AllOffSequence[i] - 128);
    return 0;
}

int32_t DigitalOutput::LightLED(int32_t WellNo) {
    // Every LED goes off first, so a refused number, and LightLED(0) in particular, leaves all
    // LEDs dark.
    TurnLEDOff();
    // Numbers outside the LEDs of this system and the cells light nothing.
    if (WellNo <= 0 || (WellNo > fc_.NumWells && WellNo < 97) || WellNo > 128) return 0;
    int32_t c = 0, r = 0;
    // Numbers up to 96 are wells laid out by WellPos; 97 to 128 are memory cells laid out by
    // EpromAdr.
    if (WellNo < 97)
        WellPos(WellNo, c, r);
    else
        EpromAdr(WellNo, c, r);
    if (c < 1 || c > 16 || r < 1 || r > 8) return 0;
    const int32_t rowRegister = r <= 4 ? 0x30 : 0x40;
    const int32_t columnRegister = c <= 4 ? 0x00 : (c <= 8 ? 0x10 : 0x20);
    const int32_t R = rowRegister + LedRowLines[r];
    const int32_t K = columnRegister + LedColumnLines[c];
    const int32_t I = 0x70 + LedColumnLines[c];
    for (int32_t v : {R, R + 0x80, R, K, K + 0x80, K, I, I + 0x80, I}) {
        write(v);
        echoLight(v);
    }
    return 0;
}

int32_t DigitalOutput::ChooseSENSOR(int32_t SensorNo) {
    int32_t c = 0, r = 0;
    WellPos(SensorNo, c, r);
    const int32_t rowRegister = r <= 4 ? 0x40 : 0x30;
    const int32_t columnRegister = c <= 4 ? 0x00 : (c <= 8 ? 0x10 : 0x20);
    // Keeps the indexes inside SensorColumnLines (13 entries) and SensorRowLines (9); the sensors
    // are switched off whether or not the number passes.
    const bool known = c >= 0 && c <= 12 && r >= 0 && r <= 8;
    TurnSENSORSOff();
    if (!known) return 0;
    const int32_t SC = SensorColumnLines[c];
    const int32_t SR = SensorRowLines[r];
    for (int32_t v : {0x70 + SC, columnRegister + SC, 0x70 + SC, 0x70 + SR, rowRegister + SR, 0x70 + SR}) {
        write(v);
        echoSensor(v);
    }
    return 0;
}

int32_t DigitalOutput::setPMTIndex(int32_t Index) {
    // Index 37 splits into hi 2 and lo 5; bit 0 of lo is then replaced by the channel, which gives
    // 4 on channel 0. A negative remainder is moved into 0-15.
    const int32_t hi = (Index / 16) & 0x0F;
    int32_t lo = Index % 16;
    if (lo < 0) lo += 16;
    if (fc_.ChannelNumber != 0)
        lo |= 1;
    else
        lo &= ~1;
    // The bits are stored before any write, so they hold the new value even if the first failing
    // write stops the sequence with -1.
    fc_.ChannelSelectBits = lo;
    for (int32_t v : {0x70 + lo, 0x50 + lo, 0xD0 + lo, 0x50 + lo, 0x70 + lo, 0x70 + hi, 0x60 + hi, 0xE0 + hi,
                      0x60 + hi, 0x70 + hi}) {
        if (write(v) != 0) return -1;
    }
    return 0;
}

void DigitalOutput::change_Lumetra_2_channel() {
    const int32_t c = fc_.ChannelNumber != 0 ? 1 : 0;
    fc_.ChannelSelectBits = c;
    // Writes go straight to the card, so failures give no message and no status; ShuntON and
    // ShuntOFF do the same.
    for (int32_t v : {0x70 + c, 0x50 + c, 0xD0 + c, 0x70 + c}) fc_.card().dioWrite(kDevice, kPort, v);
}

void DigitalOutput::ShuntON() {
    for (int32_t v : {0x78, 0x68, 0x78}) fc_.card().dioWrite(kDevice, kPort, v);
}

void DigitalOutput::ShuntOFF() {
    for (int32_t v : {0x70, 0x60, 0x70}) fc_.card().dioWrite(kDevice, kPort, v);
}

int32_t DigitalOutput::IndicatorLight(bool OnState) {
    if (OnState) {
        fc_.LastStatus = fc_.card().counterStart(0);
        if (fc_.LastStatus == 0) return 0;
        fc_.message("error starting counter: " + std::to_string(fc_.LastStatus));
        return -1;
    }
    fc_.LastStatus = fc_.card().counterStop(0);
    if (fc_.LastStatus == 0) return 0;
    fc_.message("error stopping counter: " + std::to_string(fc_.LastStatus));
    return -1;
}

// Every strobe overwrites LastStatus with counter 1's status and shows no message.
void DigitalOutput::control_strobe() { fc_.LastStatus = fc_.card().counterStart(1); }

std::string DigitalOutput::GetNIDAQ_name(int32_t DeviceNum) {
    std::string name;
    // The status is dropped; the name starts empty and stays empty unless the card fills it.
    fc_.card().deviceInfo(DeviceNum, 1, name);
    return name;
}

bool DigitalOutput::TryIt() {
    InitDigOut();
    for (int32_t i = 1; i <= fc_.NumWells; ++i) LightLED(i);
    TurnLEDOff();
    return false;
}

// ------------------------------------------------------------ LED current

void DigitalOutput::writeCurrentCode(int code) {
    // A code of 200 splits into lo 8 and hi 12. When DEBUG_ON is set, lstDO is rebuilt with one
    // line per value and the label shows the last value.
    const int32_t lo = code % 16;
    const int32_t hi = code / 16;
    if (DEBUG_ON) lstDO.clear();
    for (int32_t v : {0x70 + lo, 0x00 + lo, 0x70 + lo, 0x70 + hi, 0x10 + hi, 0x70 + hi}) {
        write(v);
        control_strobe();
        if (DEBUG_ON) {
            lstDO.push_back(std::to_string(v) + "\t" + HexText(v) + "\t" + ByteToBits(v));
            lblDigByte = threeDigits(v) + " " + HexText(v) + " " + ByteToBits(v);
            echo();
        }
    }
}

void DigitalOutput::Set_up_Current(float& current) { writeCurrentCode(fc_.hooks.CurrentToDacCode(current)); }

void DigitalOutput::Set_up_Current_INDEX(uint8_t& curr_index) { writeCurrentCode(curr_index); }

void DigitalOutput::Set_default_current() {
    float current = 25.0f;
    Set_up_Current(current);
    const int ch = fc_.ChannelNumber != 0 ? 1 : 0;
    // The cap at 97 keeps the loop inside the 98-row table; row 0 is set to 0.
    for (int32_t i = 1; i <= fc_.NumWells && i < 98; ++i) fc_.LedCurrent[i][ch] = 25.0f;
    fc_.LedCurrent[0][ch] = 0.0f;
}

void DigitalOutput::software_curr_control(bool software) {
    // The channel bits go out first; bit 0 of the next writes then carries the software-control
    // choice, and each write is strobed.
    change_Lumetra_2_channel();
    const int32_t b = software ? 1 : 0;
    for (int32_t v : {0x70 + b, 0x20 + b, 0x70 + b}) {
        fc_.card().dioWrite(kDevice, kPort, v);
        control_strobe();
    }
}

// ------------------------------------------------------ current-cell memory

void DigitalOutput::write_eprom() {
    for (int32_t v : {0x71, 0x21, 0x71, 0x73, 0x23, 0x73, 0x71, 0x21, 0x71}) {
        fc_.card().dioWrite(kDevice, kPort, v);
        control_strobe();
    }
}

int16_t DigitalOutput::EPROMserial_write(int16_t& st_adr, uint8_t& wr_byte) {
    if (st_adr < 97) {
        fc_.message("Wrong EPROM address, <= 96");
        return -1;
    }
    // A byte takes eight cells; the last cell is 128.
    if (st_adr > 121) {
        fc_.message("Wrong EPROM address, > 121");
        return -1;
    }
    // Character 2*i+1 of ByteToBits's text is taken as the bit for cell st_adr+i. A '1' sets
    // MaxLedCurrent/2 - 1 (24 mA when the maximum is 50) and a '0' sets 0; the cell is then lit
    // and write_eprom stores it.
    const std::string bits = ByteToBits(wr_byte);
    software_curr_control(true);
    for (int i = 0; i < 8; ++i) {
        float current = bits[2 * i + 1] == '1' ? fc_.MaxLedCurrent / 2 - 1 : 0.0f;
        Set_up_Current(current);
        fc_.LastStatus = LightLED(st_adr + i);
        write_eprom();
    }
    fc_.LastStatus = LightLED(0);
    return 0;
}

uint8_t DigitalOutput::EPROMserial_read(int16_t& st_adr) {
    // Cell st_adr is the most significant bit, and a measured current above 10 sets a bit, so only
    // the first and last cells above 10 give 129.
    software_curr_control(false);
    int v = 0;
    for (int i = 0; i < 8; ++i) {
        fc_.LastStatus = LightLED(st_adr + i);
        const float current = fc_.frmAnalogInput().CheckCurrent();
        if (current > 10.0f) v += 1 << (7 - i);
    }
    fc_.LastStatus = LightLED(0);
    return static_cast<uint8_t>(v);
}

}  // namespace fieldcheck
