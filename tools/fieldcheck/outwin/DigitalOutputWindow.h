// The digital output window ("Digital Output"): loaded hidden at start-up,
// where its load prepares the port and the counters; its controls make a
// small bench for the controller board (light one LED or cell and list its
// row and column, flash an LED until Esc, fire the counter-1 strobe, write or
// read one byte of the current-cell memory). The procedures are the hardware
// layer's (FieldCheck::frmDigitalOutput); this window shows their label and
// list.
#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace fieldcheck {

class FieldCheck;

class DigitalOutputWindow : public QWidget {
public:
    explicit DigitalOutputWindow(FieldCheck& fc, QWidget* parent = nullptr);
    ~DigitalOutputWindow() override;

    // The window's load (the window stays hidden).
    void Load();

    // The controls, by their names.
    QSpinBox* cwLED = nullptr;
    QSpinBox* cwBYTE = nullptr;
    QLabel* lblDigByte = nullptr;
    QListWidget* lstDO = nullptr;
    QPushButton* cmdTryIt = nullptr;
    QPushButton* cmdDebugLoop = nullptr;
    QPushButton* cmdCancelLoop = nullptr;
    QCheckBox* cwTestCTRL = nullptr;
    QPushButton* cmdEPROMserial_write = nullptr;
    QPushButton* cmdEPROMserial_read = nullptr;

    int16_t LastKeyAscii = 0;
    bool FlashLoopOn = false;

    void cmdTryIt_Click();
    void cmdDebugLoop_Click();
    void cmdCancelLoop_Click();
    void cwTestCTRL_ValueChanged(bool value);
    void cmdEPROMserial_write_Click();
    void cmdEPROMserial_read_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showEcho();
    FieldCheck& fc_;
};

// "<decimal> HEX:<hex> <bits>": a byte as the byte buttons show it (the
// decimal part empty for 0).
std::string byteDisplay(int value);

}  // namespace fieldcheck
