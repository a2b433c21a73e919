// devprep: the USB device installation wizard. Finds the main program's
// installation, reads the marker files its installer left and leads the
// user page by page through the driver installation; starts cyclerflash
// where the cycler's firmware is to be scanned. Takes no arguments.
#include <QApplication>

#include "tools/devprep/qt/Wizard.h"
#include "ui/qt/QtSeams.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kvui::installStartupSeams();
    // The program ends when its last page closes, which the wizard decides
    // (a page closes only after it has opened the next one).
    app.setQuitOnLastWindowClosed(false);
    bool ended = false;
    int code = 0;
    kvdp::Wizard wizard([&](int c) {
        ended = true;
        code = c;
        QCoreApplication::exit(c);
    });
    wizard.start();
    if (ended) return code;
    return app.exec();
}
