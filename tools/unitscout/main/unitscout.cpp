// unitscout: the instrument enumerator. Without arguments the main window
// "KV Device Enumerator"; with an argument holding "SCAN" (any case) one
// unattended scan that writes "Findings.xls" and ends the program.
#include <QApplication>
#include <QTimer>

#include "platform/Path.h"
#include "tools/unitscout/qt/ScannerWindows.h"
#include "ui/qt/QtSeams.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("KV Enumerator");
    kvui::installStartupSeams();
    // The raw command line as the program's start gives it: the program path
    // in quotes, then the arguments.
    const std::string self = argc > 0 ? argv[0] : "unitscout";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string raw(1, '"');
    raw += self;
    raw += '"';
    if (!args.empty()) {
        raw += ' ';
        raw += kvplat::joinArguments(args);
    }
    unitscout::MainScannerWindow window;
    QTimer::singleShot(500, &window, [&] { window.autoStart(raw, kvplat::lastComponent(self)); });
    return app.exec();
}
