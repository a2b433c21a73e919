// devcensus: the device enumerator. Scans USB, serial, IPC-queue and
// data-acquisition media for cyclers, controller boards, detectors and
// applications. With -s it writes the device list (what LM reads) and ends;
// with -t the serialised device tree; -? shows the help. The window
// (tools/devcensus/qt) carries the scan end and the DEBUG menu.
#include <QApplication>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "communication/IPC/IPCInterface.h"
#include "communication/ScanMedia/ScanSubject.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "tools/devcensus/core/Enumerator.h"
#include "tools/devcensus/qt/EnumeratorWindow.h"
#include "ui/Seams.h"
#include "ui/qt/QtSeams.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kvui::installStartupSeams();

    auto subject = std::make_unique<ScanSubject>();
    auto controller = std::make_unique<ScanController>(subject.get());

    std::map<char, std::string> options;
    OSUTParseCommandLine(devcensus::kOptionString, options);
    const devcensus::CommandLine line = devcensus::ReadCommandLine(options);
    if (line.help) {
        kvui::messageBox(devcensus::HelpText(), devcensus::kHelpCaption, kvui::MB_OK);
        controller.reset();
        subject.reset();
        return 0;
    }

    devcensus::Enumerator enumerator(subject.get());
    auto frame = std::make_unique<devcensus::EnumeratorWindow>(subject.get(), &enumerator);
    subject->Attach(controller.get());
    subject->Attach(frame.get());
    subject->Notify(scanevent::kChanged);

    IPCInterface* logger = LogStart(1, nullptr);
    if (line.hasOwner)
        LogDiagF("devcensus: owner window %ld given; no owner window exists in this process", line.owner);

    frame->StartUp(line);

    const int code = app.exec();

    if (logger) {
        logger->Unload();
        delete logger;
    }
    // The scan-watch thread ends before the window it reports to goes.
    subject->Detach(frame.get());
    subject->Detach(controller.get());
    controller.reset();
    frame.reset();
    subject.reset();
    return code;
}
