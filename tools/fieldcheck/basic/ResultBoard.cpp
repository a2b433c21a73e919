/*
 * Holds the design texts of the 16 result rows and implements the board's setters, reset, progress
 * and summary. Every setter checks the row index, stores the value and then tells the view which
 * row changed, so the window can repaint only that row. The constructor copies each design result
 * into the row and into RowDesignCaption, which reset() later restores. updateProgress and
 * summaryText turn StepCount, ErrorCount and WarningCount into the progress value and the final
 * status text.
 */
#include "tools/fieldcheck/basic/ResultBoard.h"

namespace fieldcheck {

namespace {

// One entry per row in Row enum order; the array index is the row number.
struct RowDesign {
    const char* action;
    const char* result;
    const char* criteria;  // rows 3 and 7: see RowCriteriaText
};

// The limits built into the texts are the single-precision constants
// 1000 x 0.025, 0.05, 0.25 and 0.005 in their shortest decimal form.
const RowDesign kRows[kRowCount] = {
    {"Controller Board ", "??? ",
     "Vref of PMT_1 setting method: Index is working - OLD controller, AnalogOut_1 is working - NEW , "
     "and test the max LED current"},
    {"Door Switch", "closed", "'Door open' voltage must  be < 2V"},
    {"+ 5 Volt External", "? +5.0", "Measured voltage from NI DAQ card"},
    {"+ 5 Volt Internal", "? +5.0", nullptr},
    {"+ 15 Volt Internal", "? +15.0", "Measured board-produced voltage"},
    {"- 15 Volt Internal", "? -15.0", "Measured board-produced voltage"},
    {"Base<-->PC Communication", "???", "Response from Thermal Cycler on 'STATUS?' request"},
    {"PMT 1 Reference Voltage", "???", nullptr},
    {"PMT 2 Reference Voltage", "???", "Difference AnalogOut_0 - Measured Vref_2 must be < 10 mV"},
    {"Front LED", "???", "User sees Front LED light goes ON and OFF"},
    {"Raw Photo Diode Output", "? +2.0",
     "LEDs are off - Photo Diode signal < 0.05 V,\r any LED on - signal > 0.25 V"},
    {"TTL Photo Diode Output", "? +4.0", "Any LED is on - Photo Diode Comparator (TTL) signal > 0.25 V"},
    {"Light Tightness", "???", "PMT dark signal is expected to be <=0.3 V at 900 mV Vref"},
    {"Channel 1 Signal", "???",
     "Set Vref_1=0.9V, measure PMT_1 signal from EMPTY Thermal Cycler, any reading must be > 0.005 V"},
    {"Channel 2 Signal", "???",
     "Set Vref_2=0.9V, measure PMT_2 signal from EMPTY Thermal Cycler, any reading must be > 0.005 V"},
    {"System Type", "Was not tested",
     "Measuring Ch.2, set Vref_1=0.9V, then =1V. If diff. (ch2_1V-ch2_09V) is small - two PMTs, big - "
     "analyze for change PMT signal when changing channel"},
};

// Rows outside 0..15 give an empty text from the getters and are ignored by every setter.
bool validRow(int row) { return row >= 0 && row < kRowCount; }

}  // namespace

const char* RowActionText(int row) { return validRow(row) ? kRows[row].action : ""; }
const char* RowDesignResultText(int row) { return validRow(row) ? kRows[row].result : ""; }

// The two board-dependent rows return before the table lookup, so their null criteria never reach
// the std::string conversion.
std::string RowCriteriaText(int row, bool newBoard) {
    if (row == RowInt5V)
        return newBoard ? "Measured voltage from NI DAQ card" : "Measured board-produced voltage";
    if (row == RowPmt1Ref)
        return newBoard ? "Difference AnalogOut_1 - Measured Vref_1 < 10 mV"
                        : "Vref(0)=0.9 ... 1.1V, Vref(127)=0.2...0.4V, index step < 25 mV";
    return validRow(row) ? kRows[row].criteria : "";
}

TestBoard::TestBoard() {
    for (int i = 0; i < kRowCount; ++i) {
        // The criteria and caption arrays have 17 entries; only indexes 0..15 are filled here, and
        // index 16 stays empty.
        rows_[size_t(i)].text = kRows[i].result;
        RowDesignCaption[size_t(i)] = kRows[i].result;
        if (kRows[i].criteria) RowCriteria[size_t(i)] = kRows[i].criteria;
    }
    // Until a tip is first shown (then both follow the board type).
    RowCriteria[RowInt5V] = "Measured voltage";
    RowCriteria[RowPmt1Ref].clear();
}

// An invalid index skips both the store and the view notification.
void TestBoard::setText(int i, const std::string& text) {
    if (!validRow(i)) return;
    rows_[size_t(i)].text = text;
    view_->rowChanged(i);
}

void TestBoard::setTip(int i, const std::string& tip) {
    if (!validRow(i)) return;
    rows_[size_t(i)].tip = tip;
    view_->rowChanged(i);
}

void TestBoard::setColour(int i, Rgb colour) {
    if (!validRow(i)) return;
    rows_[size_t(i)].colour = colour;
    view_->rowChanged(i);
}

void TestBoard::setMark(int i, const std::string& mark) {
    if (!validRow(i)) return;
    rows_[size_t(i)].mark = mark;
    view_->rowChanged(i);
}

void TestBoard::set(int i, const std::string& text, Rgb colour, const std::string& mark,
                    const std::string& tip) {
    if (!validRow(i)) return;
    // RowState is ordered text, tip, colour, mark, unlike the parameters of set().
    rows_[size_t(i)] = RowState{text, tip, colour, mark};
    view_->rowChanged(i);
}

void TestBoard::reset() {
    for (int i = 0; i < kRowCount; ++i) {
        // Reset restores RowDesignCaption, not kRows, so a caption changed after construction is
        // what comes back.
        rows_[size_t(i)] = RowState{RowDesignCaption[size_t(i)], "Was not tested", kWhite, kMarkOpen};
        view_->rowChanged(i);
    }
}

void TestBoard::setDoing(const std::string& s) {
    doing_ = s;
    view_->doingChanged();
}

void TestBoard::setInfo(const std::string& s) {
    info_ = s;
    view_->infoChanged();
}

void TestBoard::showButtons(bool on) {
    buttons_ = on;
    view_->buttonsChanged();
}

void TestBoard::updateProgress() {
    view_->processEvents();
    // Progress is computed from StepCount before the increment: the third call sees 2 and shows
    // 12.5 %, and StepCount becomes 3.
    progress_ = (100.0 / 16.0) * double(StepCount);
    view_->progressChanged();
    StepCount = int16_t(StepCount + 1);
    view_->doingChanged();
}

std::string TestBoard::summaryText() const {
    // Line breaks in this text are '\r', except the '\n' after "TEST RESULTS:".
    std::string s = DaqCardText + "\rSYSTEM: " + rows_[RowSystemType].text + "\r";
    // Any error or warning takes precedence. Otherwise more than 14 steps counts as the full test
    // and anything less as the basic test.
    if (ErrorCount != 0 || WarningCount != 0)
        s += "TEST RESULTS:\n" + std::to_string(ErrorCount) + " Errors,   " + std::to_string(WarningCount) +
             " Warnings";
    else if (StepCount > 14)
        s += "TEST SUCCESSFUL";
    else
        s += "BASIC TEST SUCCESSFUL\rPress 'Start Full Test' for complete test";
    return s;
}

}  // namespace fieldcheck
