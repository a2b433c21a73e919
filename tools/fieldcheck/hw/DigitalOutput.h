// The digital output host window: the card's digital port 0 carries the
// controller board's register bus (data nibble on lines 0-3, register address
// on lines 4-6, strobe on line 7); the two counters drive the front indicator
// (counter 0) and the control strobe (counter 1). LED and sensor selection,
// the photomultiplier reference index, the channel and shunt bits, the LED
// current and its source, and the board's current-cell memory.
//
// The window's two display controls are kept here as text (lblDigByte and the
// lines of lstDO); a window that shows them listens through onEcho.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fieldcheck {

class FieldCheck;

class DigitalOutput {
public:
    explicit DigitalOutput(FieldCheck& fc);

    // The window's load: line tables, the port and the two counters.
    void Load();

    // The port and LEDs.
    int32_t InitDigOut();
    int32_t LightLED(int32_t WellNo);
    int32_t TurnLEDOff();
    int32_t TurnSENSORSOff();
    int32_t ChooseSENSOR(int32_t SensorNo);
    int32_t WellPos(int32_t WellNo, int32_t& ColNo, int32_t& RowNo);
    int32_t EpromAdr(int32_t WellNo, int32_t& ColNo, int32_t& RowNo);
    int32_t setPMTIndex(int32_t Index);
    void change_Lumetra_2_channel();
    void ShuntON();
    void ShuntOFF();
    int32_t IndicatorLight(bool OnState);
    void control_strobe();
    std::string GetNIDAQ_name(int32_t DeviceNum);
    // Lights every LED in turn; False when done.
    bool TryIt();

    // LED current.
    void Set_up_Current(float& current);
    void Set_up_Current_INDEX(uint8_t& curr_index);
    void Set_default_current();
    void software_curr_control(bool software);

    // The controller's current-cell memory.
    void write_eprom();
    int16_t EPROMserial_write(int16_t& st_adr, uint8_t& wr_byte);
    uint8_t EPROMserial_read(int16_t& st_adr);

    // Window state.
    bool DEBUG_ON = false;
    std::array<int32_t, 17> LedColumnLines{};
    std::array<int32_t, 13> LedRowLines{};
    std::array<int32_t, 13> SensorColumnLines{};
    std::array<int32_t, 9> SensorRowLines{};
    std::array<int32_t, 23> AllOffSequence{};
    int32_t AllOffLast = 0;

    // The display controls: the label's text and the list box's lines.
    std::string lblDigByte;
    std::vector<std::string> lstDO;
    // Called after either changed.
    std::function<void()> onEcho;

private:
    int32_t write(int32_t value);  // one port write, "Write error: " on failure
    void echo();
    void echoLight(int32_t value);
    void echoSensor(int32_t value);
    void writeCurrentCode(int code);

    FieldCheck& fc_;
};

}  // namespace fieldcheck
