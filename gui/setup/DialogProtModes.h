// The protocol's control method and heated-lid mode with their values
// (dialog 144, modal). The window copies in the first twelve words of the
// model's limits and a pointer to its protocol before showing it; OK checks
// the lid values against those limits and writes the modes into the
// protocol, Cancel changes nothing.
#pragma once

#include "core/CProtocol.h"
#include "gui/setup/ProtocolPaneParts.h"

#include <string>

class QPushButton;
class QRadioButton;

class DialogProtModes : public ThemedPopupDialog {
public:
    static constexpr int IDD = 144;
    enum Id {
        IDC_CALCULATED = 1106,
        IDC_BLOCK = 1110,
        IDC_CONSTANT = 1190,
        IDC_TRACKING = 1210,
        IDC_OFF = 1147,
        IDC_LID_TEMP = 1215,
        IDC_LID_TEMP_SPIN = 1006,
        IDC_SHUTOFF = 1218,
        IDC_SHUTOFF_SPIN = 1010,
        IDC_OFFSET = 1220,
        IDC_OFFSET_SPIN = 1100,
        IDC_TRACKING_SHUTOFF = 1223,
        IDC_TRACKING_SHUTOFF_SPIN = 1203,
        IDC_OK = 1022,
        IDC_CANCEL = 1013,
    };
    // What OK and Cancel both return.
    static constexpr int kResult = -1;

    explicit DialogProtModes(QWidget* parent = nullptr);

    // Set before the dialog is shown.
    CProtocol* protocol = nullptr;
    ProtocolLidLimits limits;

    // Defaults shown for a lid mode the protocol does not use.
    int defaultLidTemperature = 100;
    int defaultShutoff = 30;
    int defaultOffset = 30;
    int defaultTrackingShutoff = 30;

    void OnVScroll(int code, QScrollBar* bar);
    void OnOK();
    void OnCancel();

    void reject() override { OnCancel(); }

protected:
    bool OnInitDialog() override;

private:
    // The constant pair, the tracking pair, or neither enabled.
    void EnableLidFields(bool constant, bool tracking);
    // The lid values of the checked lid mode against the limits; the first
    // failure is shown and its field focused: false.
    bool CheckLidFields(bool constant, bool tracking);
    // Shows `message` in a box and focuses `field`: false.
    bool Refuse(const std::string& message, const SpinField& field);

    QRadioButton* calculated_ = nullptr;
    QRadioButton* block_ = nullptr;
    QRadioButton* constant_ = nullptr;
    QRadioButton* tracking_ = nullptr;
    QRadioButton* off_ = nullptr;
    SpinField lidTemp_;
    SpinField shutoff_;
    SpinField offset_;
    SpinField trackingShutoff_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
