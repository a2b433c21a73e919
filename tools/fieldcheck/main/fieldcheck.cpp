// fieldcheck: the Lumetra detector field test. Starts in the program's fixed
// order (see tools/fieldcheck/outwin/Startup.h) and ends when the test window
// closes.
#include <QApplication>

#include "tools/fieldcheck/outwin/Startup.h"
#include "ui/qt/QtSeams.h"
#ifdef KV_FIELDCHECK_TESTWIN
#include "tools/fieldcheck/basic/Hooks.h"
#endif
#ifdef KV_FIELDCHECK_FULL
#include "tools/fieldcheck/full/Install.h"
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(fieldcheck::kProgramTitle);
    kvui::installStartupSeams();
    fieldcheck::WindowMakers makers;
#ifdef KV_FIELDCHECK_DIAG
    makers.diagnostics = fieldcheck::makeDiagnosticsWindow;
#endif
#ifdef KV_FIELDCHECK_TESTWIN
    makers.test = fieldcheck::makeTestWindow;
#endif
    fieldcheck::Program program;
#ifdef KV_FIELDCHECK_TESTWIN
    fieldcheck::installBasicHooks(program.fc());
#endif
    program.start(makers);
#ifdef KV_FIELDCHECK_FULL
    fieldcheck::installFullTest(program.fc(), program.testWindow(), program.diagnosticsWindow());
#endif
    return app.exec();
}
