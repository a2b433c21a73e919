// The digital output test window and the system-check window, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "tools/fieldcheck/hw/tests/RecordingCard.h"
#include "tools/fieldcheck/outwin/DigitalOutputWindow.h"
#include "tools/fieldcheck/outwin/SystemCheckWindow.h"
#include "ui/testing/Offscreen.h"

using namespace fieldcheck;
using fieldcheck::testing::CardLog;
using fieldcheck::testing::RecordingCard;

namespace {

// A FieldCheck on a RecordingCard that logs port writes, counter setups and events. The window is
// loaded, then the port and event logs are cleared, so each test sees only its own writes while
// counters keeps those from the load.
class OutWindow : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        kvui::testing::OffscreenTest::SetUp();
        kvui::testing::offscreenApp();
        // The 96-well settings are set after the context exists but before the window is made and
        // loaded.
        fc = std::make_unique<FieldCheck>(std::make_unique<RecordingCard>(log));
        fc->Is96WellSystem = true;
        fc->NumWells = 96;
        fc->MaxLedCurrent = 51;
        fc->LinearCurrentOnly = true;
        fc->CurrentSlope = 220;
        window = std::make_unique<DigitalOutputWindow>(*fc);
        window->Load();
        log.port.clear();
        log.events.clear();
    }
    void TearDown() override {
        // The window goes first, since it refers to the context and its destructor touches the
        // context's echo hook.
        window.reset();
        fc.reset();
        kvui::testing::OffscreenTest::TearDown();
    }
    // Gives an empty string for an empty list instead of reading a null item.
    std::string lastListLine() const {
        return window->lstDO->count() ? window->lstDO->item(window->lstDO->count() - 1)->text().toStdString() : "";
    }

    CardLog log;
    std::unique_ptr<FieldCheck> fc;
    std::unique_ptr<DigitalOutputWindow> window;
};

// Delivers the key synchronously to the window's keyPressEvent; text supplies the character that
// LastKeyAscii stores.
void pressKey(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

}  // namespace

TEST_F(OutWindow, LoadIsHiddenAndPreparesPortAndCounters) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Digital Output");
    // The load itself makes two counter setups, which is why the fixture keeps log.counters.
    EXPECT_EQ(log.counters.size(), 2u);
    EXPECT_EQ(fc->LastStatus, 0);
}

TEST_F(OutWindow, TryItListsColumnAndRow) {
    window->cwLED->setValue(14);
    window->cmdTryIt->click();
    EXPECT_EQ(lastListLine(), "LED 14; Column: 2, Row: 2");
    // The lit LED echoes its last write in the label: idle, column 2 lines (13).
    EXPECT_EQ(window->lblDigByte->text().toStdString(), "125 7D " + ByteToBits(0x7D));

    // Clears the port log so the tail below holds only this click's writes.
    log.port.clear();
    window->cwLED->setValue(100);
    window->cmdTryIt->click();
    // One line, because each Try It empties the list first.
    EXPECT_EQ(window->lstDO->count(), 1);
    EXPECT_EQ(lastListLine(), "LED 100; Column: 13, Row: 4");
    // Cell 100: row 4 (register 3, line 3), column 13 (pattern 6).
    const std::vector<int> tail(log.port.end() - 9, log.port.end());
    EXPECT_EQ(tail, (std::vector<int>{0x38, 0xB8, 0x38, 0x26, 0xA6, 0x26, 0x76, 0xF6, 0x76}));

    log.port.clear();
    window->cwLED->setValue(0);
    window->cmdTryIt->click();
    EXPECT_EQ(lastListLine(), "LED 0; Column: 0, Row: 0");
    EXPECT_EQ(log.port.size(), 16u);  // all off only
}

TEST_F(OutWindow, FlashLedRunsUntilEsc) {
    window->cwLED->setValue(5);
    // The timers fire inside the flash loop's processEvents, so both keys arrive while the click
    // is still running: "a" at 50 ms, Esc at 100 ms.
    QTimer::singleShot(50, window.get(), [this] { pressKey(window.get(), Qt::Key_A, "a"); });
    QTimer::singleShot(100, window.get(), [this] { pressKey(window.get(), Qt::Key_Escape, QString(QChar(27))); });
    window->cmdDebugLoop->click();
    EXPECT_GT(log.port.size(), 2 * 25u);  // flashed more than once; "a" did not stop it
    EXPECT_EQ(window->LastKeyAscii, 0);
    EXPECT_TRUE(window->FlashLoopOn);  // Esc does not clear it
}

TEST_F(OutWindow, FlashLedRunsUntilCancel) {
    window->cwLED->setValue(5);
    // The cancel click arrives from inside the running loop.
    QTimer::singleShot(50, window.get(), [this] { window->cmdCancelLoop->click(); });
    window->cmdDebugLoop->click();
    EXPECT_GT(log.port.size(), 25u);
    EXPECT_FALSE(window->FlashLoopOn);
}

TEST_F(OutWindow, EscBeforeFlashMakesNoPassAndOnlyResetsTheKey) {
    // With Esc stored before the click, the loop condition fails at once and no port writes
    // happen.
    pressKey(window.get(), Qt::Key_Escape, QString(QChar(27)));
    EXPECT_EQ(window->LastKeyAscii, 27);
    window->cmdDebugLoop->click();
    EXPECT_EQ(window->LastKeyAscii, 0);
    EXPECT_TRUE(log.port.empty());
}

TEST_F(OutWindow, CounterSwitchStrobesWhenTurnedOn) {
    // On then off: only the on toggle strobes.
    window->cwTestCTRL->setChecked(true);
    window->cwTestCTRL->setChecked(false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"start 1"}));
}

TEST_F(OutWindow, ByteButtonsShowDecimalHexAndBits) {
    // 97 selects a memory cell that accepts the write of 176.
    window->cwLED->setValue(97);
    window->cwBYTE->setValue(176);
    window->cmdEPROMserial_write->click();
    EXPECT_EQ(window->lblDigByte->text().toStdString(), "176 HEX:B0  1 0 1 1 0 0 0 0");
    EXPECT_EQ(fc->LastStatus, 0);

    // Reading a byte whose cells sense nothing: 0.
    window->cmdEPROMserial_read->click();
    EXPECT_EQ(window->lblDigByte->text().toStdString(), " HEX:0  0 0 0 0 0 0 0 0");

    // Cell 96 is refused: status -1 and a message box recorded by the fake UI.
    window->cwLED->setValue(96);
    window->cmdEPROMserial_write->click();
    EXPECT_EQ(fc->LastStatus, -1);
    ASSERT_FALSE(fake.ui->questions().empty());
    EXPECT_EQ(fake.ui->questions().back().text, "Wrong EPROM address, <= 96");
}

TEST_F(OutWindow, SystemCheckClosedWithYesStillTakesTheFinalResult) {
    SystemCheckWindow check(*fc);
    // The fake answers Yes to the "Cancel anyway?" box that the click inside the hook raises.
    fake.ui->answerMessage(kvui::IDYES);
    int16_t seenDuring = 99;
    fc->hooks.FindKindOfSystem = [&]() -> int16_t {
        EXPECT_TRUE(check.isVisible());
        // The click runs closeEvent while running_ is true, so the question is asked and ret_val
        // becomes -1 at once.
        check.cmdCANCEL->click();
        seenDuring = check.ret_val;
        return 1;
    };
    check.Load();
    EXPECT_EQ(seenDuring, -1);
    // The hook's return of 1 then overwrites the -1.
    EXPECT_EQ(check.ret_val, 1);
    EXPECT_FALSE(check.isVisible());
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Cancel anyway?");
    EXPECT_EQ(fake.ui->questions()[0].title, "System type might not be found correctly");
    // LastStatus holds the message box answer itself.
    EXPECT_EQ(fc->LastStatus, kvui::IDYES);
}

TEST_F(OutWindow, SystemCheckClosedWithNoClosesAllTheSame) {
    fake.ui->answerMessage(kvui::IDNO);
    SystemCheckWindow check(*fc);
    fc->hooks.FindKindOfSystem = [&]() -> int16_t {
        // Answering No closes the window but leaves ret_val at its starting 0.
        check.close();
        EXPECT_EQ(check.ret_val, 0);
        return 0;
    };
    check.Load();
    EXPECT_FALSE(check.isVisible());
    EXPECT_EQ(check.ret_val, 0);
    // Run from the callers: the result, no question when nobody closes it.
    fc->hooks.FindKindOfSystem = [] { return int16_t(1); };
    // runSystemCheck closes the window only after the run, so no second question is asked and the
    // count stays 1.
    EXPECT_EQ(runSystemCheck(*fc), 1);
    EXPECT_EQ(fake.ui->questions().size(), 1u);
}
