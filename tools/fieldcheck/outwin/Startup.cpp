/*
 * Owns the FieldCheck context and the three windows, and runs start-up in order: the digital
 * output window's load, the card reset, BoardType, then the optional diagnostics and test windows
 * made by the given makers.
 */
#include "tools/fieldcheck/outwin/Startup.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace fieldcheck {

Program::Program(std::unique_ptr<DaqCard> card) : fc_(std::make_unique<FieldCheck>(std::move(card))) {
    // Gives the hardware layer a way to run pending Qt events while it works.
    fc_->pump = [] { QApplication::processEvents(); };
}

// The windows hold references to the context, so all of them go here, before fc_ is destroyed
// after this body.
Program::~Program() {
    // Last loaded first.
    test_.reset();
    diag_.reset();
    dig_.reset();
}

void Program::start(const WindowMakers& makers) {
    FieldCheck& fc = *fc_;
    dig_ = std::make_unique<DigitalOutputWindow>(fc);
    // This load prepares the port and counters before the card reset; the process test checks that
    // order.
    dig_->Load();
    fc.LastStatus = fc.frmAnalogInput().resetDAQ(1);
    // A failed reset only adds a message; start-up continues.
    if (fc.LastStatus != 0) fc.message("unable to RESET DAQ card");
    fc.BoardType = 1;
    if (makers.diagnostics) diag_ = makers.diagnostics(fc);
    if (makers.test) {
        test_ = makers.test(fc);
    } else {
        // Built without the test window: a plain window keeps the program up.
        test_ = std::make_unique<QWidget>();
        test_->setWindowTitle(kProgramTitle);
        auto* box = new QVBoxLayout(test_.get());
        box->addWidget(new QLabel(kProgramTitle, test_.get()));
    }
    // Guards against a maker that returns null.
    if (test_) test_->show();
}

}  // namespace fieldcheck
