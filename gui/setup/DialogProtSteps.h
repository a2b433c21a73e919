// The step-type chooser of the protocol window (dialog 146): a new step of
// each kind, and below a drawn separator, editing and deleting the selected
// step.
#pragma once

#include "gui/setup/ProtocolPaneParts.h"

class CFrmProt;
class QPushButton;

class DialogProtSteps : public ProtocolPane<ThemedChildDialog> {
public:
    static constexpr int IDD = 146;
    enum Id {
        IDC_TEMPERATURE = 1043,
        IDC_PLATE_READ = 1049,
        IDC_GRADIENT = 1055,
        IDC_MELTING_CURVE = 1062,
        IDC_GOTO = 1068,
        IDC_EDIT_STEP = 1074,
        IDC_DELETE_STEP = 1080,
    };

    explicit DialogProtSteps(QWidget* parent = nullptr);

    CFrmProt* frame = nullptr;

protected:
    // The separator: a grey line 15 pixels above "Edit Step", from x = 10 to
    // the width less 10, and a white one below it.
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* editStep_ = nullptr;
};
