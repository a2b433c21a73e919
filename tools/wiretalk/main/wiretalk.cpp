// wiretalk: the instrument terminal. Without arguments the window opens at
// once; with a command line (for example "Auto", "AUTO S.TXT" or "S.TXT") it
// stays hidden until start-up has connected, then runs the named script.
#include <QApplication>
#include <QMessageBox>
#include <cctype>
#include <exception>
#include <string>

#include "tools/wiretalk/qt/TerminalWindow.h"
#include "ui/Seams.h"
#include "ui/qt/QtSeams.h"

namespace {

// Exceptions that escape an event handler are shown in a box and go no
// further than the event loop.
class TerminalApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("");
            kvui::messageBox(
                "This application needs its controls and their run-time support files installed on this PC. "
                "Please reinstall the application.",
                "KV Terminal", kvui::MB_ICONERROR);
        }
        return false;
    }

private:
    static void report(const std::string& what) { kvui::messageBox(what, "KV Terminal", kvui::MB_ICONERROR); }
};

}  // namespace

int main(int argc, char** argv) {
    TerminalApplication app(argc, argv);
    QApplication::setApplicationName("KV Terminal");
    QApplication::setQuitOnLastWindowClosed(false);
    kvui::installStartupSeams();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    for (char& c : commandLine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    try {
        wiretalk::qt::TerminalWindow window(commandLine);
        if (commandLine.empty()) window.show();
        window.start();
        return app.exec();
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), "KV Terminal", kvui::MB_ICONERROR);
    }
    return 0;
}
