// The analog input host window: every voltage fieldcheck measures on the
// controller board, one channel at a time, configured, acquired and scaled
// here. Failures are shown where they happen and answered with the
// procedure's failure value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fieldcheck {

class FieldCheck;

// The analog input channels of the controller board.
namespace ai {
constexpr int kExt5V = 0;
constexpr int kPmt1Signal = 1;
constexpr int kDoor = 2;
constexpr int kComparatorOld = 3;  // also the second PMT's signal on a two-channel new board
constexpr int kPmt2Signal = 3;
constexpr int kPmt1Reference = 4;
constexpr int kPlus15V = 5;
constexpr int kMinus15V = 6;
constexpr int kPhotodiode = 7;
constexpr int kInt5V = 8;
constexpr int kTemperature = 10;
constexpr int kCurrentSense = 12;
constexpr int kPmt2Reference = 14;
constexpr int kComparatorNew = 15;
}  // namespace ai

class AnalogInput {
public:
    explicit AnalogInput(FieldCheck& fc);

    int32_t AIConfigure(int32_t points, int32_t channel, int32_t upper, int32_t lower, int32_t code);
    int32_t SyncAcquisition(float& mean, std::vector<double>& data, double& sigma);
    float DelayedSyncAcquisition(float& mean, std::vector<double>& data, int32_t discard);
    float GetExt5Vdiag();
    // Fills elements 8, 5, 6, 7, 10 and 2 (the vector grows to 11 if shorter).
    int32_t GetControllerDiagnostic(std::vector<float>& diag);
    float Read_Vdrop_on_Current_resistor();
    float CheckCurrent();
    int16_t GetPMTGain(int32_t index, float& value);
    float GetPMT_2gain();
    int16_t GetDoorStatus(bool& doorOpen);
    int16_t GetLEDStatus(bool& ledOn);
    int32_t resetDAQ(int16_t device);
    std::string GetDAQinfo();

    // Window state.
    int32_t PointsPerSample = 0;
    std::vector<double> ScaledData;

private:
    // Configure, acquire and give the mean; the messages name the reading.
    bool reading(int channel, int lower, const std::string& initText, const std::string& readText, float& mean);
    FieldCheck& fc_;
};

}  // namespace fieldcheck
