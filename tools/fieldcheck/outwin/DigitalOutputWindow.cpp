/*
 * Builds the Digital Output bench window on top of the hardware layer's DigitalOutput procedures,
 * which FieldCheck holds. Each button handler calls into fc_.frmDigitalOutput(), which collects a
 * label text and list lines. showEcho copies those into the widgets, and the hardware layer can
 * also trigger it through the onEcho hook, which the constructor registers and the destructor
 * clears. The flash loop polls LastKeyAscii and FlashLoopOn while it pumps events, so
 * keyPressEvent and the cancel button are the only ways to end it.
 */
#include "tools/fieldcheck/outwin/DigitalOutputWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"

namespace fieldcheck {

// For 176 the text is "176 HEX:" followed by HexText(176), a space and ByteToBits(176). For 0 the
// decimal part is empty, so the text starts with " HEX:".
std::string byteDisplay(int value) {
    return (value == 0 ? std::string() : std::to_string(value)) + " HEX:" + HexText(value) + " " + ByteToBits(value);
}

DigitalOutputWindow::DigitalOutputWindow(FieldCheck& fc, QWidget* parent) : QWidget(parent), fc_(fc) {
    setWindowTitle("Digital Output");
    auto* grid = new QGridLayout(this);
    cwLED = new QSpinBox(this);
    cwLED->setObjectName("cwLED");
    // The upper bound fits int16_t, so the int16_t casts in the byte handlers never wrap.
    cwLED->setRange(0, 32767);
    cwLED->setToolTip("Well /  LED # to illuminate ");
    cwBYTE = new QSpinBox(this);
    cwBYTE->setObjectName("cwBYTE");
    // The range 0..255 fits the uint8_t cast in the write handler.
    cwBYTE->setRange(0, 255);
    cwBYTE->setToolTip("Well /  LED # to illuminate ");
    lblDigByte = new QLabel(this);
    lblDigByte->setObjectName("lblDigByte");
    lstDO = new QListWidget(this);
    lstDO->setObjectName("lstDO");
    cmdTryIt = new QPushButton("Try It", this);
    cmdDebugLoop = new QPushButton("Flash LED", this);
    cmdDebugLoop->setToolTip("ESC - end test");
    cmdCancelLoop = new QPushButton("CANCEL  Flash LED", this);
    cmdCancelLoop->setToolTip("ESC - end test");
    cwTestCTRL = new QCheckBox("Test CNTR 1", this);
    cwTestCTRL->setToolTip("TEST BUTTON, Initiates / stops counter 1 pulse train ");
    cmdEPROMserial_write = new QPushButton("Write serial data", this);
    cmdEPROMserial_read = new QPushButton("Read serial data", this);

    grid->addWidget(new QLabel("LED address", this), 0, 0);
    grid->addWidget(cwLED, 0, 1);
    grid->addWidget(new QLabel("Byte to save", this), 1, 0);
    grid->addWidget(cwBYTE, 1, 1);
    grid->addWidget(lblDigByte, 2, 0, 1, 2);
    grid->addWidget(cmdTryIt, 3, 0);
    grid->addWidget(cmdDebugLoop, 3, 1);
    grid->addWidget(cmdCancelLoop, 4, 1);
    grid->addWidget(cwTestCTRL, 4, 0);
    grid->addWidget(cmdEPROMserial_write, 5, 0);
    grid->addWidget(cmdEPROMserial_read, 5, 1);
    grid->addWidget(lstDO, 6, 0, 1, 2);

    connect(cmdTryIt, &QPushButton::clicked, this, [this] { cmdTryIt_Click(); });
    connect(cmdDebugLoop, &QPushButton::clicked, this, [this] { cmdDebugLoop_Click(); });
    connect(cmdCancelLoop, &QPushButton::clicked, this, [this] { cmdCancelLoop_Click(); });
    connect(cwTestCTRL, &QCheckBox::toggled, this, [this](bool on) { cwTestCTRL_ValueChanged(on); });
    connect(cmdEPROMserial_write, &QPushButton::clicked, this, [this] { cmdEPROMserial_write_Click(); });
    connect(cmdEPROMserial_read, &QPushButton::clicked, this, [this] { cmdEPROMserial_read_Click(); });

    // Lets the hardware layer refresh the label and list itself. The destructor resets the hook so
    // no call reaches a destroyed window.
    fc_.frmDigitalOutput().onEcho = [this] { showEcho(); };
}

DigitalOutputWindow::~DigitalOutputWindow() { fc_.frmDigitalOutput().onEcho = nullptr; }

void DigitalOutputWindow::Load() {
    // Starts with no key pending; the flash loop stops as soon as it finds 27 here.
    LastKeyAscii = 0;
    fc_.frmDigitalOutput().Load();
}

// Copies the hardware layer's label and all its list lines. The list widget is rebuilt on each
// call, so it always matches d.lstDO in order.
void DigitalOutputWindow::showEcho() {
    DigitalOutput& d = fc_.frmDigitalOutput();
    lblDigByte->setText(QString::fromStdString(d.lblDigByte));
    lstDO->clear();
    for (const std::string& line : d.lstDO) lstDO->addItem(QString::fromStdString(line));
}

void DigitalOutputWindow::cmdTryIt_Click() {
    DigitalOutput& d = fc_.frmDigitalOutput();
    // Empties the list and shows the empty list before the hardware calls, so afterwards the list
    // holds only this run's lines.
    d.lstDO.clear();
    showEcho();
    d.DEBUG_ON = true;
    d.InitDigOut();
    const int32_t n = cwLED->value();
    d.LightLED(n);
    int32_t c = 0, r = 0;
    // Values below 97 go to WellPos and values from 97 up go to EpromAdr. Either one fills c and r
    // by reference. The tests give 14 as Column 2, Row 2; 100 as Column 13, Row 4; 0 as both 0.
    if (n < 97)
        d.WellPos(n, c, r);
    else
        d.EpromAdr(n, c, r);
    d.lstDO.push_back("LED " + cwLED->text().toStdString() + "; Column: " + std::to_string(c) +
                      ", Row: " + std::to_string(r));
    showEcho();
}

void DigitalOutputWindow::cmdDebugLoop_Click() {
    DigitalOutput& d = fc_.frmDigitalOutput();
    // Set before the loop and cleared only by the cancel button; Esc ends the loop but leaves this
    // true.
    FlashLoopOn = true;
    d.lstDO.clear();
    showEcho();
    d.InitDigOut();
    d.DEBUG_ON = true;
    // Checked before every pass, so an Esc pressed before the click means no LED is lit at all.
    // processEvents lets key presses and the cancel click arrive inside the loop. The spin box is
    // read again on each pass.
    while (LastKeyAscii != 27 && FlashLoopOn) {
        QApplication::processEvents();
        d.LightLED(cwLED->value());
    }
    // Clears the key so the next flash can run; FlashLoopOn is left as it is.
    LastKeyAscii = 0;
}

// Only sets the flag; a running loop sees it on its next check.
void DigitalOutputWindow::cmdCancelLoop_Click() { FlashLoopOn = false; }

void DigitalOutputWindow::cwTestCTRL_ValueChanged(bool value) {
    // Only turning the box on fires the strobe; turning it off does nothing.
    if (value) fc_.frmDigitalOutput().control_strobe();
}

void DigitalOutputWindow::cmdEPROMserial_write_Click() {
    const int value = cwBYTE->value();
    lblDigByte->setText(QString::fromStdString(byteDisplay(value)));
    // The LED spin box doubles as the memory cell address. The tests show 97 accepted and 96
    // rejected with LastStatus -1.
    int16_t cell = static_cast<int16_t>(cwLED->value());
    uint8_t byte = static_cast<uint8_t>(value);
    // The label was set before the write, so it shows the requested byte even when the write
    // fails; the status is kept in LastStatus.
    fc_.LastStatus = fc_.frmDigitalOutput().EPROMserial_write(cell, byte);
}

void DigitalOutputWindow::cmdEPROMserial_read_Click() {
    int16_t cell = static_cast<int16_t>(cwLED->value());
    const uint8_t byte = fc_.frmDigitalOutput().EPROMserial_read(cell);
    // The read gives no status; the label shows the returned byte, for example " HEX:0 ..." for 0.
    lblDigByte->setText(QString::fromStdString(byteDisplay(byte)));
}

void DigitalOutputWindow::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Esc is stored as 27 even without text. Other keys store the code of their first character,
    // and keys with no text leave the earlier value.
    if (event->key() == Qt::Key_Escape)
        LastKeyAscii = 27;
    else if (!text.isEmpty())
        LastKeyAscii = static_cast<int16_t>(text.at(0).unicode());
    // Passes the event on so the default key handling still runs.
    QWidget::keyPressEvent(event);
}

}  // namespace fieldcheck
