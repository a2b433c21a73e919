// fieldcheck: the Lumetra detector field test.
#include <QApplication>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/qt/QtSeams.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(fieldcheck::kProgramTitle);
    kvui::installStartupSeams();
    fieldcheck::FieldCheck fc;
    fc.pump = [] { QCoreApplication::processEvents(); };
    fc.frmDigitalOutput().Load();
    fc.LastStatus = fc.frmAnalogInput().resetDAQ(1);
    if (fc.LastStatus != 0) fc.message("unable to RESET DAQ card");
    fc.BoardType = 1;
    return 0;
}
