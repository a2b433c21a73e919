// dspflash: the DSP firmware updater of the Vireo4 and Petilux detectors.
//   dspflash                                        by hand (or the customer wizard)
//   dspflash <connection string> <image> [true]     unattended; exit code 0
#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/app/CoreDetectorSession.h"
#include "tools/dspflash/app/CoreFlasher.h"
#include "tools/dspflash/qt/MainForm.h"
#include "ui/qt/QtSeams.h"

#include <QApplication>
#include <QTimer>

#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(dspflash::kAppTitle);
    kvui::installStartupSeams();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        dspflash::CoreFlasher flasher;
        dspflash::CoreDetectorSession session(flasher, dspflash::programFolder());
        dspflash::TMainForm form(session, flasher);
        flasher.setView(form);
        session.shownSerial = [&form] { return static_cast<dspflash::UpdateView&>(form).identity().vireo4Sn; };
        session.chooseInstrument = [&form] { form.ShowDetection(); };
        session.updateVireo4 = [&form] { return form.updater().options.updateVireo4; };
        session.imageFile = [&form] { return form.updater().imageFile; };
        QTimer::singleShot(500, &form, [&] {
            form.AutoUpdateTimerTimer(args, [](int code) { QCoreApplication::exit(code); });
        });
        return app.exec();
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), dspflash::kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR);
    } catch (...) {
        kvui::messageBox("", dspflash::kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR);
    }
    return 0;
}
