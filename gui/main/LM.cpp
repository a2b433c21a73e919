// LM, the main program of the instruments: one instrument slot with its
// documents and views. Start-up, the main frame and its views live in kvgui.
//
//   LM [document]   a data file (".tad", ".tad2"), master file, plate or
//                   protocol to open once the frame is up
//
// With KV_LM_DRIVE naming a driver file, its steps are played on the frame
// once it is up (gui/shell/LmDriver.h); a failed step ends LM with code 1.
#include "gui/kit/DialogInputBox.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/shell/LmDrivenFrame.h"
#include "gui/shell/LmWindows.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/Termination.h"
#include "gui/app/WorkFolders.h"
#include "ui/qt/QtSeams.h"

#include <QApplication>
#include <QThreadPool>

#include <string>

int main(int argc, char** argv) {
    // Before any thread is made: SIGTERM, SIGINT and SIGHUP wait for the
    // frame and close it; none of them kills LM while it starts.
    takeTerminationSignals();
    QApplication app(argc, argv);
    // Qt's pooled threads (the image readers) end before the application
    // object goes.
    struct PoolDrain {
        ~PoolDrain() { QThreadPool::globalInstance()->waitForDone(); }
    } poolDrain;
    InstallInputBoxDialogs(kvui::installStartupSeams());
    InstallLmWindows();
    InstallProtocolCheck();

    // The first argument that is no switch names the document.
    std::string document;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] == '-' || arg[0] == '/') {
            if (arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) != std::string::npos) {
                document = arg;  // an absolute path, not a switch
                break;
            }
            continue;
        }
        document = arg;
        break;
    }

    CMainFrame frame;
    if (frame.OnCreate(document) != 0) {
        // The folders and the logger init made do not outlive the refusal.
        ShutdownGui();
        return 1;
    }
    frame.show();
    frame.UpdateTitle();
    closeOnTerminationSignals(&frame);
    int driven = 0;
    installLmDriver(frame, driven);
    const int code = app.exec();
    return driven != 0 ? driven : code;
}
