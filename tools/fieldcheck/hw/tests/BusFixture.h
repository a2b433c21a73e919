// A FieldCheck on a recording card, its digital output window loaded, the
// working values of a 96-well detector set, fake seams in place.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/tests/RecordingCard.h"
#include "ui/FakeSeams.h"

namespace fieldcheck::testing {

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        use_ = std::make_unique<kvui::ScopedSeams>(fake.set());
        fc = std::make_unique<FieldCheck>(std::make_unique<RecordingCard>(log));
        fc->Is96WellSystem = true;
        fc->NumWells = 96;
        fc->MaxLedCurrent = 51;
        fc->CurrentSlope = 220;
        fc->BoardType = 1;
        fc->frmDigitalOutput().Load();
        log.port.clear();
        log.events.clear();
    }
    DigitalOutput& dig() { return fc->frmDigitalOutput(); }
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& q : fake.ui->questions()) m.push_back(q.text);
        return m;
    }

    kvui::FakeSeams fake;
    CardLog log;
    std::unique_ptr<FieldCheck> fc;

private:
    std::unique_ptr<kvui::ScopedSeams> use_;
};

// The all-off sequence every LED selection begins with.
inline const std::vector<int> kAllOff = {0x30, 0xB0, 0x30, 0x40, 0xC0, 0x40, 0x2F, 0xAF,
                                         0x2F, 0x1F, 0x9F, 0x1F, 0x0F, 0x8F, 0x0F, 0x7F};

inline std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace fieldcheck::testing
