// The fixture of the board-check tests: a context on a FakeCard, the fake
// seams (answers queued, questions recorded, a clock that only moves when
// waited on), and board models the tests pick and adjust.
#pragma once

#include "testkit/TempDir.h"
#include "tools/fieldcheck/basic/CurrentCalibration.h"
#include "tools/fieldcheck/basic/Hooks.h"
#include "tools/fieldcheck/basic/tests/FakeCard.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/FakeSeams.h"

#include <memory>

namespace fieldcheck::test {

// The LED current sense of a linear board: the code (or, under stored-value
// control, the full code) as a share of the limit, 1/220 V per mA, with no
// current while nothing is lit.
inline double linearSense(const FakeCard::Bus& bus, double limit) {
    if (bus.led == 0) return 0.0;
    const int code = (bus.control & 1) ? bus.code : 255;
    return code / 255.0 * limit / 220.0;
}

class BoardTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        seams_ = std::make_unique<kvui::ScopedSeams>(fake.set());
        auto c = std::make_unique<FakeCard>();
        card = c.get();
        fc = std::make_unique<FieldCheck>(std::move(c));
        fc->frmDigitalOutput().Load();
        installBasicHooks(*fc);
        fc->MaxLedCurrent = 51;
        fc->LinearCurrentOnly = true;
        fc->BoardType = 1;
        fc->NumWells = 96;
        fc->Is96WellSystem = true;
        newBoard();
    }
    void TearDown() override {
        fc.reset();
        seams_.reset();
        kvtest::TempDirTest::TearDown();
    }

    // A healthy new board: references follow the analog outputs, the door is
    // closed, the supplies are at their nominal values, PMT signals come from
    // `pmt` (LED, channel input).
    void newBoard(double limit = 51.0) {
        card->input = [this, limit](int ch, const FakeCard::Bus& bus) -> double {
            switch (ch) {
            case 0: return ext5V;
            case 2: return 4.5;  // door closed
            case 4: return bus.ao[1] + pmt1Error;
            case 14: return bus.ao[0];
            case 12: return senseAt ? senseAt(bus) : linearSense(bus, limit);
            case 1:
            case 3: return pmt ? pmt(bus, ch) : 0.0;
            default: return 0.0;
            }
        };
    }
    // An old board: the PMT-1 reference follows the index (127 -> 0.31 V,
    // 1 -> 0.95 V; bit 0 carries the channel).
    void oldBoard() {
        card->input = [](int ch, const FakeCard::Bus& bus) -> double {
            if (ch == 2) return 4.5;
            if (ch == 0) return 5.0;
            if (ch == 4) return bus.index / 2 == 63 ? 0.31 : bus.index / 2 == 0 ? 0.95 : 0.6;
            return 0.0;
        };
    }

    std::vector<kvui::Question> questions() const { return fake.ui->questions(); }
    std::string texts() const {
        std::string s;
        for (const auto& q : questions()) s += q.title + " | " + q.text + "\n";
        return s;
    }

    kvui::FakeSeams fake;
    FakeCard* card = nullptr;
    std::unique_ptr<FieldCheck> fc;
    double ext5V = 5.0;
    double pmt1Error = 0.0;
    std::function<double(const FakeCard::Bus&, int channel)> pmt;
    std::function<double(const FakeCard::Bus&)> senseAt;

private:
    std::unique_ptr<kvui::ScopedSeams> seams_;
};

}  // namespace fieldcheck::test
