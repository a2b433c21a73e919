/*
 * Drives the card's two analog outputs. Output 0 carries the front indicator (5 V on, 0 V off) or
 * the second PMT's gain, and output 1 carries the first PMT's gain. Gain writes clamp the caller's
 * value to 1 V, write 0 while PMTOff is set and keep the status in LastStatus.
 */
#include "tools/fieldcheck/hw/AnalogOutput.h"

#include <string>

#include "tools/fieldcheck/hw/FieldCheck.h"

namespace fieldcheck {

AnalogOutput::AnalogOutput(FieldCheck& fc) : fc_(fc) {}

int32_t AnalogOutput::IndicatorLight(bool on) {
    const int32_t reset = fc_.card().aoReset();
    if (reset != 0) {
        fc_.message("error reset of analog output: " + std::to_string(reset));
        return -1;
    }
    // The analog outputs are reset first, so a failed reset leaves the light as it was and returns
    // −1.
    const int32_t status = fc_.card().aoWrite(0, on ? 5 : 0);
    if (status == 0) return 0;
    fc_.message("error writing to analog output: " + std::to_string(status));
    return -1;
}

void AnalogOutput::UpdatePMTgain(float& V) {
    if (V > 1.0f) V = 1.0f;
    fc_.LastStatus = fc_.card().aoWrite(1, fc_.PMTOff ? 0.0 : static_cast<double>(V));
    if (fc_.LastStatus != 0) fc_.message("error writing to analog output 1: " + std::to_string(fc_.LastStatus));
}

float AnalogOutput::UpdatePMT_2gain(float& V) {
    if (V > 1.0f) V = 1.0f;
    if (fc_.PMTOff) V = 0.0f;
    fc_.LastStatus = fc_.card().aoWrite(0, static_cast<double>(V));
    if (fc_.LastStatus != 0) {
        fc_.message("error writing to analog output 0: " + std::to_string(fc_.LastStatus));
        return 0.0f;
    }
    // After a good write, the second PMT's reference is read back as the result. A failed write
    // returns 0.
    return fc_.frmAnalogInput().GetPMT_2gain();
}

void AnalogOutput::cmdOnButton_Click() {
    const int32_t r = IndicatorLight(true);
    if (r != 0) fc_.message("error turning on indicator light: " + std::to_string(r));
}

void AnalogOutput::cmdOffButton_Click() {
    const int32_t r = IndicatorLight(false);
    if (r != 0) fc_.message("error turning off indicator light: " + std::to_string(r));
}

}  // namespace fieldcheck
