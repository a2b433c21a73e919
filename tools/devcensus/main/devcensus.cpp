// devcensus: the device enumerator. Scans USB, serial, IPC-queue and
// data-acquisition media for cyclers, controller boards, detectors and
// applications. With -s it writes the device list (what LM reads) and ends;
// with -t the serialised device tree; -? shows the help. The main window is
// a bare frame here: it carries the scan end and the DEBUG command.
#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "communication/IPC/IPCInterface.h"
#include "communication/ScanMedia/ScanSubject.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "tools/devcensus/core/Enumerator.h"
#include "ui/Seams.h"
#include "ui/qt/QtSeams.h"

namespace {

// The main window until the enumerator's own window comes: it observes the
// subject and runs the scan end on the main thread.
class MainFrame : public QMainWindow, public ScanObserver {
public:
    explicit MainFrame(devcensus::Enumerator& enumerator) : enumerator_(enumerator) {
        setWindowTitle(devcensus::kWindowTitle);
        setObjectName(devcensus::kWindowClass);
    }

    // Runs on the scan-watch thread (or the main thread at start): the work
    // is handed to the main thread, one pass at a time.
    void Update(ScanSubject*, int event, void*) override {
        if (event == scanevent::kStartScan || pending_.exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] { ScanEndPass(); }, Qt::QueuedConnection);
    }

    void Command(int id) {
        if (id == devcensus::kDebugCommand) {
            debugMode_ = true;
            LogDiag("devcensus: DEBUG mode on");
        }
    }

    bool DebugMode() const { return debugMode_; }

private:
    void ScanEndPass() {
        pending_ = false;
        const devcensus::ScanEndResult r = enumerator_.ScanEnd();
        if (r.endProgram) QCoreApplication::quit();
    }

    devcensus::Enumerator& enumerator_;
    std::atomic<bool> pending_{false};
    bool debugMode_ = false;
};

}  // namespace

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
    auto frame = std::make_unique<MainFrame>(enumerator);
    subject->Attach(controller.get());
    subject->Attach(frame.get());
    subject->Notify(scanevent::kChanged);

    IPCInterface* logger = LogStart(1, nullptr);
    if (line.hasOwner)
        LogDiagF("devcensus: owner window %ld given; no owner window exists in this process", line.owner);

    if (!line.passive) frame->show();
    if (line.outputMode) enumerator.SetOutputRequest(line.outputPath, line.outputMode);
    if (OSUTFileExists("DEBUG") == 0) frame->Command(devcensus::kDebugCommand);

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
