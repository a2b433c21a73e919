/*
 * Stands in for an absent card: every status call fails with kNoCardStatus, so the hardware layer
 * takes its failure paths without needing a device.
 */
#include "tools/fieldcheck/hw/Card.h"

namespace fieldcheck {

namespace {

class MissingCard : public DaqCard {
public:
    int32_t resetDevice(int) override { return kNoCardStatus; }
    int32_t deviceInfo(int, int, std::string&) override { return kNoCardStatus; }
    int32_t aiConfigure(int, int, double, double, int, int32_t, double) override { return kNoCardStatus; }
    int32_t aiSetPoints(int32_t) override { return kNoCardStatus; }
    // The count queries answer 0 rather than a status, meaning no points and no digital ports, so
    // InitDigOut reports the port as missing.
    int32_t aiPoints() override { return 0; }
    int32_t aiAcquire(std::vector<double>&) override { return kNoCardStatus; }
    int32_t aoReset() override { return kNoCardStatus; }
    int32_t aoWrite(int, double) override { return kNoCardStatus; }
    int32_t dioReset() override { return kNoCardStatus; }
    int32_t dioPortCount(int) override { return 0; }
    int32_t dioConfigure(int, int, int) override { return kNoCardStatus; }
    int32_t dioWrite(int, int, int32_t) override { return kNoCardStatus; }
    int32_t counterSetup(int, const std::vector<CounterSetting>&) override { return kNoCardStatus; }
    int32_t counterStart(int) override { return kNoCardStatus; }
    int32_t counterStop(int) override { return kNoCardStatus; }
};

}  // namespace

std::unique_ptr<DaqCard> missingCard() { return std::make_unique<MissingCard>(); }

}  // namespace fieldcheck
