// The About box (dialog 100): the program's icon and name, the notice
// lines, the version with the build's date and time (control 1281) and OK.
#pragma once

#include "ui/qt/Window.h"

class CAboutDlg : public kvui::Dialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
