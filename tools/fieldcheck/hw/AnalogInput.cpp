/*
 * Measures controller-board voltages through the card that FieldCheck holds. Each reading
 * configures one channel for 100 points with a 10 V upper limit and a lower limit of −10 V or 0 V,
 * acquires synchronously and reduces the data to a mean. The last point count and data are kept in
 * the public fields. Failures are reported through fc_.message with the card status appended, and
 * the caller gets a sentinel such as 0 or −1. Current is converted by a linear calibration or by
 * the board's current table, chosen through FieldCheck's hooks. GetPMTGain writes the gain output
 * and the PMT index before it reads.
 */
#include "tools/fieldcheck/hw/AnalogInput.h"

#include <string>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"

namespace fieldcheck {

namespace {
// Passed with every configuration, so all channels sample at 100000 per second.
constexpr double kSampleRate = 100000;
std::string num(int32_t v) { return std::to_string(v); }
}  // namespace

AnalogInput::AnalogInput(FieldCheck& fc) : fc_(fc) {}

int32_t AnalogInput::AIConfigure(int32_t points, int32_t channel, int32_t upper, int32_t lower, int32_t code) {
    // Always device 1; the upper and lower limits are in volts.
    return fc_.card().aiConfigure(1, channel, upper, lower, code, points, kSampleRate);
}

int32_t AnalogInput::SyncAcquisition(float& mean, std::vector<double>& data, double& sigma) {
    // The point count comes from the card's current configuration. The loop below also stops at
    // the end of data, so a shorter buffer is never overrun.
    const int32_t n = fc_.card().aiPoints();
    PointsPerSample = n;
    const int32_t status = fc_.card().aiAcquire(data);
    if (status != 0) {
        fc_.message("Error starting synchronous data acquisition");
        return status;
    }
    ScaledData = data;
    sigma = StdDeviation(data, n);
    double sum = 0;
    for (int32_t i = 0; i < n && static_cast<size_t>(i) < data.size(); ++i) sum += data[i];
    // A count of 0 gives a mean of 0 instead of a division by zero.
    mean = n > 0 ? static_cast<float>(sum / n) : 0.0f;
    return 0;
}

float AnalogInput::DelayedSyncAcquisition(float& mean, std::vector<double>& data, int32_t discard) {
    const int32_t n = fc_.card().aiPoints();
    // Acquires `discard` points and throws them away. The configured count is then restored, so
    // the kept acquisition uses it. The result is always 0.
    fc_.card().aiSetPoints(discard);
    std::vector<double> dropped;
    fc_.card().aiAcquire(dropped);
    fc_.card().aiSetPoints(n);
    double sigma = 0;
    SyncAcquisition(mean, data, sigma);
    return 0.0f;
}

bool AnalogInput::reading(int channel, int lower, const std::string& initText, const std::string& readText,
                          float& mean) {
    // Every reading uses 100 points, a 10 V upper limit and code 2. Only the lower limit varies.
    const int32_t config = AIConfigure(100, channel, 10, lower, 2);
    if (config != 0) {
        fc_.message(initText + num(config));
        return false;
    }
    std::vector<double> data;
    double sigma = 0;
    const int32_t status = SyncAcquisition(mean, data, sigma);
    if (status != 0) {
        fc_.message(readText + num(status));
        return false;
    }
    return true;
}

float AnalogInput::GetExt5Vdiag() {
    float mean = 0;
    if (!reading(ai::kExt5V, -10, "error init analog input for diag check: ", "error reading External 5V: ", mean))
        return 0.0f;
    return mean;
}

int32_t AnalogInput::GetControllerDiagnostic(std::vector<float>& diag) {
    struct Step {
        int channel;
        float scale;
        const char* initText;
        const char* readText;
    };
    static const Step steps[] = {
        {ai::kInt5V, 1, "error init analog input for diag check: ", "error reading 5V: "},
        {ai::kPlus15V, 2, "error init analog input for diag check: ", "error reading +15V: "},
        {ai::kMinus15V, 2, "error init analog input for diag check: ", "error reading -15V: "},
        {ai::kPhotodiode, 1, "error init analog input for diag check: ", "error reading Photo Diode: "},
        {ai::kTemperature, 100, "error init analog input for Temperature check: ", "error reading Temperature: "},
        {ai::kDoor, 1, "error init analog input for door check: ", "error reading Door trigger: "},
    };
    // Results are stored by channel number, and channel 10 is the highest written, so the vector
    // needs at least 11 entries.
    if (diag.size() < 11) diag.resize(11, 0.0f);
    for (const Step& s : steps) {
        const int32_t config = AIConfigure(100, s.channel, 10, -10, 2);
        if (config != 0) {
            fc_.message(s.initText + num(config));
            // The first failure ends the loop. Entries filled before it keep their new values, and
            // the rest keep their old ones.
            return config;
        }
        float mean = 0;
        std::vector<double> data;
        double sigma = 0;
        const int32_t status = SyncAcquisition(mean, data, sigma);
        if (status != 0) {
            fc_.message(s.readText + num(status));
            return status;
        }
        // The ±15 V supplies are doubled, and temperature is scaled by 100. For example, a 0.30 V
        // mean becomes 30 degrees.
        diag[s.channel] = s.scale * mean;
    }
    return 0;
}

float AnalogInput::Read_Vdrop_on_Current_resistor() {
    float mean = 0;
    if (!reading(ai::kCurrentSense, -10, "error init analog input for Current check: ",
                 "error reading Current sensor: ", mean))
        return -1.0f;
    return mean;
}

float AnalogInput::CheckCurrent() {
    const float v = Read_Vdrop_on_Current_resistor();
    // For example, v = 0.5 V, zero 0.1 V, slope 100 and offset 0 give (0.5 − 0.1) × 100 = 40.
    auto linear = [&] { return (v - fc_.SenseZeroVoltage) * fc_.CurrentSlope + fc_.CurrentOffset; };
    auto fromTable = [&] {
        // The hook's index steps back by one when it is positive. Any index outside 0 to 255 falls
        // back to entry 0.
        int i = fc_.hooks.FindVoltageIndex(v);
        if (i > 0) i -= 1;
        if (i < 0 || i > 255) i = 0;
        return fc_.CurrTblCurrent[i];
    };
    // The choice is checked in order: the linear flag first, then a filled table (entry 254
    // nonzero), then the board switch check.
    if (fc_.LinearCurrentOnly) return linear();
    if (fc_.CurrTblVoltage[254] != 0) return fromTable();
    if (fc_.hooks.CheckBoardSwitches() == -1.0f) {
        // Once set, the flag makes every later call take the linear path without asking the
        // switches again.
        fc_.LinearCurrentOnly = true;
        return linear();
    }
    return fromTable();
}

int16_t AnalogInput::GetPMTGain(int32_t index, float& value) {
    DigitalOutput& dig = fc_.frmDigitalOutput();
    AnalogOutput& ao = fc_.frmAnalogOutput();
    // A new board writes the requested gain and selects index 127. An old board selects the index
    // and writes a gain of 0 before it checks the index status.
    if (fc_.NewBoard) {
        ao.UpdatePMTgain(value);
        dig.setPMTIndex(127);
    } else {
        const int32_t status = dig.setPMTIndex(index);
        float zero = 0;
        ao.UpdatePMTgain(zero);
        if (status != 0) {
            fc_.message("Error setting PMT index at gain check: " + num(status));
            return -1;
        }
    }
    float mean = 0;
    if (!reading(ai::kPmt1Reference, 0, "error init analog input for PMT_1 gain check: ",
                 "error reading PMT_1 gain: ", mean))
        return -1;
    // The caller's value is overwritten with the measured reference. On a new board the write
    // before it may already have clamped the value to 1 V.
    value = mean;
    return 0;
}

float AnalogInput::GetPMT_2gain() {
    const int32_t config = AIConfigure(100, ai::kPmt2Reference, 10, 0, 2);
    // LastStatus holds the latest configure or acquire status. A failure returns 0, the same as a
    // 0 V reading.
    fc_.LastStatus = config;
    if (config != 0) {
        fc_.message("error init analog input for PMT_2 gain check: " + num(config));
        return 0.0f;
    }
    float mean = 0;
    std::vector<double> data;
    double sigma = 0;
    const int32_t status = SyncAcquisition(mean, data, sigma);
    fc_.LastStatus = status;
    if (status != 0) {
        fc_.message("error reading PMT_2 gain: " + num(status));
        return 0.0f;
    }
    return mean;
}

int16_t AnalogInput::GetDoorStatus(bool& doorOpen) {
    float mean = 0;
    if (!reading(ai::kDoor, 0, "Error initializing AI for door status check: ", "AI Acquisition error: ", mean))
        return -1;
    // A mean of 2.0 V or less counts as open, so 2.0 reads open and 2.1 reads closed.
    doorOpen = mean <= 2.0f;
    return 0;
}

int16_t AnalogInput::GetLEDStatus(bool& ledOn) {
    float mean = 0;
    if (!reading(ai::kComparatorOld, 0, "Error initializing AI for door status check: ",
                 "AI Acquisition error in photodiode check: ", mean))
        return -1;
    // The LED counts as on above 1.0 V on the old comparator channel.
    ledOn = mean > 1.0f;
    return 0;
}

int32_t AnalogInput::resetDAQ(int16_t device) {
    const int32_t status = fc_.card().resetDevice(device);
    if (status != 0) fc_.message("Error RESET DAQ card");
    return status;
}

std::string AnalogInput::GetDAQinfo() {
    std::string name;
    // The status is not checked, so a failure returns whatever name the card left.
    fc_.card().deviceInfo(1, 1, name);
    return name;
}

}  // namespace fieldcheck
