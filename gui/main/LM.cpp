// LM, the main program of the instruments: one instrument slot with its
// documents and views. Start-up, the main frame and its views live in kvgui.
#include "ui/qt/QtSeams.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Numbers in files and texts are read and written with a point.
    std::setlocale(LC_NUMERIC, "C");
    kvui::installStartupSeams();
    return 0;
}
