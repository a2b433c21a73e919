// A small Qt program for the seam tests: it asks two message boxes and a
// save dialog through the seams chosen at start-up, saves a results file
// when a name was chosen, writes what it got to the file named by its first
// argument and ends with the first box's answer as its exit code.
#include "platform/AtomicSave.h"
#include "ui/qt/QtSeams.h"

#include <QApplication>

#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* mode = kvui::installStartupSeams();

    int first = kvui::messageBox("Overwrite the results of plate 1?", "uiprobe",
                                 kvui::MB_YESNOCANCEL | kvui::MB_ICONQUESTION);
    std::string branch;
    if (first == kvui::IDYES) branch = "overwrite";
    else if (first == kvui::IDNO) branch = "keep";
    else branch = "stop";
    int second = kvui::messageBox("Go on with the next plate?", "uiprobe",
                                  kvui::MB_OKCANCEL | kvui::MB_ICONWARNING | kvui::MB_DEFBUTTON2);
    kvui::FileDialogRequest req;
    req.kind = kvui::FileDialogRequest::Save;
    req.title = "Save Results";
    req.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
    req.defaultExtension = ".txt";
    kvui::FileDialogAnswer f = kvui::fileDialog(req);
    if (f.ok) kvplat::saveFile(f.path, "results of plate 1\n");

    if (argc > 1) {
        std::string out = std::string("mode=") + mode + "\nbranch=" + branch + "\nsecond=" +
                          kvui::answerName(second) + "\nfile=" + (f.ok ? f.path : "none") + "\n";
        kvplat::saveFile(argv[1], out);
    }
    return first;
}
