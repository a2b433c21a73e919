// The result board of the automated test: 16 rows, each with a name, a
// value or verdict, its background colour, a one-character mark and an
// explanation (the tooltip of the verdict), plus the run's counters, the
// status and information lines, the progress and the summary.
//
// The board is the test's state; the test window shows it. Checks write rows
// through set() and the counters directly, and call the view's hooks where a
// step must show at once (progress, status line, pending events).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fieldcheck {

struct Rgb {
    int r = 255, g = 255, b = 255;
    bool operator==(const Rgb&) const = default;
};

// Row colours and marks.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGreen{192, 255, 192};
constexpr Rgb kYellow{255, 255, 128};
constexpr Rgb kRed{255, 0, 0};
inline constexpr const char* kMarkPass = "V";
inline constexpr const char* kMarkWarning = "!";
inline constexpr const char* kMarkFailure = "X";
inline constexpr const char* kMarkOpen = "?";
inline constexpr const char* kMarkNotApplicable = " ";

constexpr int kRowCount = 16;

// Rows by item.
enum Row : int {
    RowBoard = 0,
    RowDoor = 1,
    RowExt5V = 2,
    RowInt5V = 3,
    RowPlus15V = 4,
    RowMinus15V = 5,
    RowComm = 6,
    RowPmt1Ref = 7,
    RowPmt2Ref = 8,
    RowFrontLed = 9,
    RowRawPhotodiode = 10,
    RowTtlPhotodiode = 11,
    RowLightTightness = 12,
    RowChannel1 = 13,
    RowChannel2 = 14,
    RowSystemType = 15,
};

struct RowState {
    std::string text;   // lblResult
    std::string tip;    // lblResult's tooltip
    Rgb colour = kWhite;
    std::string mark = kMarkOpen;  // lblOK
};

// The design texts of the board.
const char* RowActionText(int row);         // lblAction(row)
const char* RowDesignResultText(int row);   // lblResult(row) as designed
// The criteria texts for the tips; rows 3 and 7 depend on the board type.
std::string RowCriteriaText(int row, bool newBoard);

// What the window does for the checks; the default does nothing, so the
// checks run without a window too.
class BoardView {
public:
    virtual ~BoardView() = default;
    virtual void rowChanged(int /*row*/) {}
    virtual void doingChanged() {}          // lblDoing: repaint now
    virtual void infoChanged() {}           // lblDisplayInfo
    virtual void progressChanged() {}
    virtual void buttonsChanged() {}
    virtual void processEvents() {}         // let the window serve pending events
    virtual void startClock() {}            // timeTimer: 1000 ms, started
};

class TestBoard {
public:
    TestBoard();

    void setView(BoardView* view) { view_ = view ? view : &none_; }
    BoardView& view() { return *view_; }

    const RowState& row(int i) const { return rows_[size_t(i)]; }
    // Sets what is given; the others stay.
    void setText(int i, const std::string& text);
    void setTip(int i, const std::string& tip);
    void setColour(int i, Rgb colour);
    void setMark(int i, const std::string& mark);
    // All four at once.
    void set(int i, const std::string& text, Rgb colour, const std::string& mark, const std::string& tip);
    // Every row back to its design text, tooltip "Was not tested", white, "?".
    void reset();

    const std::string& doing() const { return doing_; }
    void setDoing(const std::string& s);
    const std::string& info() const { return info_; }
    void setInfo(const std::string& s);

    bool buttonsVisible() const { return buttons_; }
    void showButtons(bool on);

    // updateProgress: events first, then the display at 100/16 per step, then
    // the step count, then the status line repainted.
    void updateProgress();
    double progress() const { return progress_; }

    // The summary (show_test_results) as it goes into lblDoing.
    std::string summaryText() const;
    void showTestResults() { setDoing(summaryText()); }

    int16_t ErrorCount = 0;
    int16_t WarningCount = 0;
    int16_t StepCount = 0;
    std::string last_error;
    std::string TtlNote;
    std::string DaqCardText;
    std::array<std::string, 17> RowCriteria;
    std::array<std::string, 17> RowDesignCaption;

private:
    std::array<RowState, kRowCount> rows_;
    std::string doing_ = "Initializing System";
    std::string info_;
    bool buttons_ = true;
    double progress_ = 0.0;
    BoardView none_;
    BoardView* view_ = &none_;
};

}  // namespace fieldcheck
