// The Qt implementation of the seams (ui/Seams.h): QMessageBox, QInputDialog,
// QFileDialog, the application clipboard, QPrintDialog and the primary QScreen. The clock
// and program starts are the system's own (ui/ScriptedSeams.h).
//
// A Qt program chooses its set once, right after it has made its
// QApplication:
//
//   QApplication app(argc, argv);
//   kvui::installStartupSeams();   // scripted when KV_UI_SCRIPT is set, else Qt
//
// Unit tests install fakes instead (ui/FakeSeams.h, or the offscreen fixture
// ui/testing/Offscreen.h, which does it for them).
#pragma once

#include "ui/Seams.h"

#include <QString>

namespace kvui {

// The Qt set (needs a QApplication).
SeamSet qtSeams();

// The start-up choice of a Qt program: the scripted set (answers from
// KV_UI_SCRIPT, the screen from Qt) when KV_UI_SCRIPT is set, else the Qt
// set. Returns "scripted" or "qt".
const char* installStartupSeams();

// Texts between the system's byte strings and Qt: UTF-8 when the bytes are
// valid UTF-8, else Latin-1 (texts of the old code page); back as UTF-8.
QString toQt(const std::string& bytes);
std::string fromQt(const QString& text);

// A filter of the Windows form as Qt name filters ("Text Files (*.txt)");
// the description is kept as it is when it already ends in its patterns.
QStringList qtNameFilters(const std::string& filter);

}  // namespace kvui
