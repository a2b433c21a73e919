// slopewise: the block gradient tool. Started by the main program, or by
// hand, with "use48" for the 48-well layout.
#include "tools/slopewise/SlopewiseApp.h"
#include "ui/qt/QtSeams.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kvui::installStartupSeams();
    std::vector<std::string> params(argv + 1, argv + argc);
    kvsw::CSlopewiseApp theApp;
    theApp.InitInstance(params);
    return 0;
}
