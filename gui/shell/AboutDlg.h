// The About box (dialog 100): the program's icon and name, the notice
// lines, the version with the build's date and time (control 1281) and OK.
#pragma once

#include "gui/kit/ThemedDialog.h"

class CAboutDlg : public ThemedPopupDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
};
