// frmTest: the automated test window, fieldcheck's start window. A board of
// 16 rows (lblAction, lblResult, lblOK; objectName "lblResult_3" and so on),
// the status and information lines, the clock, the progress display and the
// two buttons. The window shows its TestBoard; the checks work on the board.
#pragma once

#include "tools/fieldcheck/basic/ResultBoard.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace fieldcheck {

class FieldCheck;

class FrmTest : public QWidget, public BoardView {
public:
    explicit FrmTest(FieldCheck& fc, QWidget* parent = nullptr);
    ~FrmTest() override;

    TestBoard& board() { return board_; }

    // The load: shows the window, sets the shared state of a standard
    // detector, keeps the design texts, runs the basic test and shows the
    // summary.
    void Load();

    // The window's procedures.
    void Basic_Test();
    void Field_diag();
    void check_comm();
    void updateProgress() { board_.updateProgress(); }
    void show_test_results() { board_.showTestResults(); }

    // The full test sequence, run by "Start Full Test" between the basic test
    // and the summary (none: the basic test and the summary alone).
    std::function<void(FieldCheck&, TestBoard&)> PerformTest;
    // "Advanced Test" (none: the window named "frmMain" is shown).
    std::function<void()> onAdvanced;
    // Closing the window ends the program (none: the event loop is left
    // with 0, and the program unloads its windows last loaded first).
    std::function<void()> onClosed;

    // The information line text for the tip over lblResult(i) (also fills
    // RowCriteria 3 and 7 as the board type is now).
    std::string tipFor(int row);
    // The tip for the background and the row names.
    static const char* backgroundTip() { return "put mouse pointer over the last column to see test criteria"; }

    // Clock tick: date and time in the short formats.
    void tick();
    QTimer* timeTimer() const { return timer_; }

    // The full test button while a run is under way.
    void runFullTest();

    // BoardView
    void rowChanged(int row) override;
    void doingChanged() override;
    void infoChanged() override;
    void progressChanged() override;
    void buttonsChanged() override;
    void processEvents() override;
    void startClock() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void advanced();

    FieldCheck& fc_;
    TestBoard board_;
    QPushButton* cmdFullTest_;
    QPushButton* cmdGoAdvanced_;
    QLabel* lblDoing_;
    QLabel* lblDisplayInfo_;
    QLabel* lblDate_;
    QLabel* lblSystemTime_;
    QSlider* cwSldProgress_;
    QTimer* timer_;
    std::array<QLabel*, kRowCount> lblAction_{};
    std::array<QLabel*, kRowCount> lblResult_{};
    std::array<QLabel*, kRowCount> lblOK_{};
};

// The window's title.
inline constexpr const char* kTestWindowTitle = "Automated Lumetra Field Test, Ver. 5.4 @ 10/01/02";

// Label text of a system text: CR, CR LF and LF become line breaks.
QString labelText(const std::string& s);

}  // namespace fieldcheck
