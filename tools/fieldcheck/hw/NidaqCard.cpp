// The card over the NI-DAQ function library: the controls' operations as the
// library's calls.
//   analog input   AI_Configure (mode = the channel configuration code, range
//                  = upper - lower, unipolar when lower >= 0), DAQ_Op at the
//                  set rate, DAQ_VScale to volts;
//   analog output  AO_Configure of both outputs (the reset), AO_VWrite;
//   digital port   DIG_Prt_Config of port 0 (output: the port exists),
//                  DIG_Out_Prt;
//   counters       reset, pulse-train application, time base, the two counts
//                  of the period at the duty cycle, the output pin of the
//                  counter that drives a line; start = program, stop = reset;
//   card tools     Init_DA_Brds, Get_DAQ_Device_Info.
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/NiDaqLibrary.h"
#include "tools/fieldcheck/hw/Card.h"

namespace fieldcheck {

namespace {

template <typename F>
F bindCall(const nidaq::Library& lib, const char* name) {
    return lib.entry<F>(name);
}

class NidaqCard : public DaqCard {
public:
    explicit NidaqCard(std::unique_ptr<nidaq::Library> lib) : lib_(std::move(lib)) {
        initBoards_ = bindCall<nidaq::Init_DA_Brds_t>(*lib_, "Init_DA_Brds");
        deviceInfo_ = bindCall<nidaq::Get_DAQ_Device_Info_t>(*lib_, "Get_DAQ_Device_Info");
        aiConfigure_ = bindCall<nidaq::AI_Configure_t>(*lib_, "AI_Configure");
        daqOp_ = bindCall<nidaq::DAQ_Op_t>(*lib_, "DAQ_Op");
        daqVScale_ = bindCall<nidaq::DAQ_VScale_t>(*lib_, "DAQ_VScale");
        aoConfigure_ = bindCall<nidaq::AO_Configure_t>(*lib_, "AO_Configure");
        aoVWrite_ = bindCall<nidaq::AO_VWrite_t>(*lib_, "AO_VWrite");
        prtConfig_ = bindCall<nidaq::DIG_Prt_Config_t>(*lib_, "DIG_Prt_Config");
        outPrt_ = bindCall<nidaq::DIG_Out_Prt_t>(*lib_, "DIG_Out_Prt");
        gpctrControl_ = bindCall<nidaq::GPCTR_Control_t>(*lib_, "GPCTR_Control");
        gpctrApplication_ = bindCall<nidaq::GPCTR_Set_Application_t>(*lib_, "GPCTR_Set_Application");
        gpctrParameter_ = bindCall<nidaq::GPCTR_Change_Parameter_t>(*lib_, "GPCTR_Change_Parameter");
        selectSignal_ = bindCall<nidaq::Select_Signal_t>(*lib_, "Select_Signal");
    }

    int32_t resetDevice(int device) override {
        if (!initBoards_) return kNoCardStatus;
        int16_t code = 0;
        return initBoards_(static_cast<int16_t>(device), &code);
    }
    int32_t deviceInfo(int device, int selector, std::string& answer) override {
        if (!deviceInfo_ || selector != 1) return kNoCardStatus;
        uint32_t type = 0;
        const int16_t s = deviceInfo_(static_cast<int16_t>(device), nidaq::kInfoDeviceType, &type);
        if (s == 0) answer = "NI-DAQ device type " + std::to_string(type);
        return s;
    }
    int32_t aiConfigure(int device, int channel, double upper, double lower, int code, int32_t points,
                        double rate) override {
        device_ = static_cast<int16_t>(device);
        channel_ = static_cast<int16_t>(channel);
        points_ = points;
        rate_ = rate;
        if (!aiConfigure_) return kNoCardStatus;
        const int16_t range = static_cast<int16_t>(std::lround(upper - lower));
        const int16_t polarity = lower >= 0 ? 1 : 0;
        return aiConfigure_(device_, channel_, static_cast<int16_t>(code), range, polarity, 0);
    }
    int32_t aiSetPoints(int32_t points) override {
        points_ = points;
        return 0;
    }
    int32_t aiPoints() override { return points_; }
    int32_t aiAcquire(std::vector<double>& data) override {
        if (!daqOp_ || !daqVScale_) return kNoCardStatus;
        // A point count beyond what an acquisition can hold is refused.
        if (points_ <= 0 || points_ > 1000000) return nidaq::kBadParameter;
        std::vector<int16_t> counts(static_cast<size_t>(points_));
        int16_t s = daqOp_(device_, channel_, 1, counts.data(), static_cast<uint32_t>(points_), rate_);
        if (s != 0) return s;
        data.assign(counts.size(), 0.0);
        return daqVScale_(device_, channel_, 1, 1.0, 0.0, static_cast<uint32_t>(points_), counts.data(), data.data());
    }
    int32_t aoReset() override {
        if (!aoConfigure_) return kNoCardStatus;
        for (int16_t chan : {int16_t(0), int16_t(1)}) {
            const int16_t s = aoConfigure_(1, chan, 0, 0, 10.0, 0);
            if (s != 0) return s;
        }
        return 0;
    }
    int32_t aoWrite(int channel, double value) override {
        if (!aoVWrite_) return kNoCardStatus;
        return aoVWrite_(1, static_cast<int16_t>(channel), value);
    }
    int32_t dioReset() override { return 0; }
    int32_t dioPortCount(int device) override {
        if (!prtConfig_) return 0;
        return prtConfig_(static_cast<int16_t>(device), 0, 0, nidaq::kDirOutput) == 0 ? 1 : 0;
    }
    int32_t dioConfigure(int device, int port, int) override {
        if (!prtConfig_) return kNoCardStatus;
        return prtConfig_(static_cast<int16_t>(device), static_cast<int16_t>(port), 0, nidaq::kDirOutput);
    }
    // The output control keeps its port's direction: a write the card
    // refuses because a reset has returned the port to its power-on state
    // configures the port for output again and is tried once more, so the
    // lines carry every value written after the start-up's card reset.
    int32_t dioWrite(int device, int port, int32_t value) override {
        if (!outPrt_) return kNoCardStatus;
        const int16_t d = static_cast<int16_t>(device), p = static_cast<int16_t>(port);
        int32_t status = outPrt_(d, p, value);
        if (status == nidaq::kNotConfigured && prtConfig_ && prtConfig_(d, p, 0, nidaq::kDirOutput) == 0)
            status = outPrt_(d, p, value);
        return status;
    }
    // Settings: counter number, drives its output line (1) or not (0), duty
    // cycle, delay, frequency in Hz.
    int32_t counterSetup(int counter, const std::vector<CounterSetting>& settings) override {
        if (!gpctrControl_ || !gpctrApplication_ || !gpctrParameter_ || !selectSignal_) return kNoCardStatus;
        if (settings.size() < 5) return nidaq::kBadParameter;
        // The control's counter (its first setting names it too).
        const uint32_t ctr = nidaq::kCounter0 + static_cast<uint32_t>(counter);
        const bool drivesLine = settings[1].value != 0;
        const double duty = std::clamp(settings[2].value, 0.0, 1.0);
        const double frequency = settings[4].value;
        // Counts of the 100 kHz time base: at least 2 each.
        const double period = frequency > 0 ? 100000.0 / frequency : 2.0;
        const uint32_t low = static_cast<uint32_t>(std::max(2.0, std::round(period * (1.0 - duty))));
        const uint32_t high = static_cast<uint32_t>(std::max(2.0, std::round(period * duty)));
        int16_t s = gpctrControl_(1, ctr, nidaq::kActionReset);
        if (!s) s = gpctrApplication_(1, ctr, nidaq::kAppPulseTrain);
        if (!s) s = gpctrParameter_(1, ctr, nidaq::kParamSource, nidaq::kTimebase100Khz);
        if (!s) s = gpctrParameter_(1, ctr, nidaq::kParamCount1, low);
        if (!s) s = gpctrParameter_(1, ctr, nidaq::kParamCount2, high);
        if (!s && drivesLine)
            s = selectSignal_(1, nidaq::kSignalCounter0Out, nidaq::kSignalCounter0Out, nidaq::kSpecLowToHigh);
        return s;
    }
    int32_t counterStart(int counter) override {
        if (!gpctrControl_) return kNoCardStatus;
        return gpctrControl_(1, nidaq::kCounter0 + static_cast<uint32_t>(counter), nidaq::kActionProgram);
    }
    int32_t counterStop(int counter) override {
        if (!gpctrControl_) return kNoCardStatus;
        return gpctrControl_(1, nidaq::kCounter0 + static_cast<uint32_t>(counter), nidaq::kActionReset);
    }

private:
    std::unique_ptr<nidaq::Library> lib_;
    nidaq::Init_DA_Brds_t initBoards_ = nullptr;
    nidaq::Get_DAQ_Device_Info_t deviceInfo_ = nullptr;
    nidaq::AI_Configure_t aiConfigure_ = nullptr;
    nidaq::DAQ_Op_t daqOp_ = nullptr;
    nidaq::DAQ_VScale_t daqVScale_ = nullptr;
    nidaq::AO_Configure_t aoConfigure_ = nullptr;
    nidaq::AO_VWrite_t aoVWrite_ = nullptr;
    nidaq::DIG_Prt_Config_t prtConfig_ = nullptr;
    nidaq::DIG_Out_Prt_t outPrt_ = nullptr;
    nidaq::GPCTR_Control_t gpctrControl_ = nullptr;
    nidaq::GPCTR_Set_Application_t gpctrApplication_ = nullptr;
    nidaq::GPCTR_Change_Parameter_t gpctrParameter_ = nullptr;
    nidaq::Select_Signal_t selectSignal_ = nullptr;
    int16_t device_ = 1;
    int16_t channel_ = 0;
    int32_t points_ = 0;
    double rate_ = 100000;
};

}  // namespace

std::unique_ptr<DaqCard> openCard() {
    auto lib = std::make_unique<nidaq::Library>();
    if (!lib->open()) return missingCard();
    return std::make_unique<NidaqCard>(std::move(lib));
}

}  // namespace fieldcheck
