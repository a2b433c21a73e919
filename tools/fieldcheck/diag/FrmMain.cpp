/*
 * Implements the diagnostics window of the field-check tool as a Qt main window over one
 * FieldCheck object, fc_, whose fields (channel, system kind, board type, LED current table, scan
 * signals) every handler reads and writes, and whose digital, analog and serial parts do the
 * hardware work. The constructor only fills the services hooks. Form_Load builds the controls,
 * wires their callbacks and runs the numbered start steps, and it runs again when the window is
 * shown after a close. ScanLED lights each LED in turn, acquires the PMT signal into
 * fc_.ScanSignal and the scan statistics, and RefreshGraph and RefreshNumDisplay show the view
 * chosen by the radio buttons. Busy counts running procedures so that a rebuild never deletes
 * controls still in use.
 */
#include "tools/fieldcheck/diag/FrmMain.h"

#include "tools/fieldcheck/diag/core/GainFile.h"
#include "tools/fieldcheck/diag/core/LedPatterns.h"
#include "tools/fieldcheck/diag/core/NumText.h"
#include "tools/fieldcheck/diag/core/PlotViews.h"
#include "tools/fieldcheck/diag/core/PmtIndex.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "tools/fieldcheck/outwin/SystemCheckWindow.h"
#include "tools/fieldcheck/basic/BoardChecks.h"
#include "tools/fieldcheck/basic/CurrentCalibration.h"
#include "tools/fieldcheck/basic/Supply.h"

#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fieldcheck {

// Counts the window's running procedures (see busy()).
class FrmMain::Busy {
public:
    // Each guard adds one to depth_ and takes it off again when it goes out of scope, so nested
    // procedures keep the count above zero until the outermost one ends. Copying is deleted so
    // each increment has exactly one matching decrement.
    explicit Busy(FrmMain& w) : w_(w) { ++w_.depth_; }
    ~Busy() { --w_.depth_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    FrmMain& w_;
};

namespace {

// Sets the Qt object name and returns the same pointer with its own type, so a widget can be
// created, named and stored in one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A read-only output box at least 70 px wide. A null tip leaves it without a tool tip.
QLineEdit* textBox(QWidget* parent, const char* name, const char* tip = nullptr) {
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(true);
    e->setMinimumWidth(70);
    if (tip)
        e->setToolTip(QString::fromLatin1(tip));
    return e;
}

// A named push button; as with textBox, a null tip sets no tool tip.
QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* tip = nullptr) {
    auto* b = named(new QPushButton(QString::fromLatin1(caption), parent), name);
    if (tip)
        b->setToolTip(QString::fromLatin1(tip));
    return b;
}

}  // namespace

// No control exists yet at this point: buildControls runs only from Form_Load. Each hook captures
// this and reaches the hardware through fc_.
FrmMain::FrmMain(FieldCheck& fc, QWidget* parent) : kvui::MainWindow(parent), fc_(fc) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setObjectName(QStringLiteral("frmMain"));
    // The failure count goes back through the reference, and only the text of the result is
    // returned.
    services.InitSystemHardware = [this](int16_t& failures) { return InitSystemHardware(fc_, failures).text; };
    services.CheckDoorAndBoard = [this] { return fieldcheck::CheckDoorAndBoard(fc_); };
    services.KindOfSystemText = [this] { return fieldcheck::KindOfSystemText(fc_.SystemKind); };
    services.CheckCurrentScaling = [this] { return fieldcheck::CheckCurrentScaling(fc_); };
    // Returns whether the table was saved and hands the error text back through the reference.
    services.SaveCurrentTable = [this](std::string& error) {
        CurrentTableSave outcome;
        fieldcheck::SaveCurrentTable(fc_, &outcome);
        error = outcome.error;
        return outcome.saved;
    };
    // The window lives only inside this call: Load runs the search, ret_val holds the kind found,
    // and the window is hidden and then destroyed when the lambda returns.
    services.FindKindOfSystem = [this] {
        // The progress window runs the determination while it loads.
        SystemCheckWindow progress(fc_);
        progress.Load();
        int16_t kind = progress.ret_val;
        progress.hide();
        return kind;
    };
    // With the count fixed at 6, closeEvent always takes the hide path, and EndProgram does
    // nothing.
    services.LoadedWindowCount = [] { return 6; };
    services.EndProgram = [] {};
}

FrmMain::~FrmMain() = default;

// An empty caption falls back to the program title. The answer is stored in fc_.LastStatus as well
// as returned.
int FrmMain::message(const std::string& text, unsigned type, const std::string& caption) {
    kvui::MessageBoxRequest r;
    r.text = text;
    r.caption = caption.empty() ? kProgramTitle : caption;
    r.type = type;
    r.owner = this;
    int answer = kvui::seams().messageBoxes->show(r);
    fc_.LastStatus = answer;
    return answer;
}

// Does nothing before buildControls has made the label. repaint paints at once instead of waiting
// for the event loop, so the text shows even while a long blocking procedure runs.
void FrmMain::setStatus(const std::string& text) {
    if (lblDisplayInfo) {
        lblDisplayInfo->setText(QString::fromStdString(text));
        lblDisplayInfo->repaint();
    }
}

// ------------------------------------------------------------- the controls

void FrmMain::buildControls() {
    // Controls of an earlier load go with their body (none runs now).
    if (body_)
        body_->deleteLater();
    // The timers of an earlier build are stopped and deleted later, and new ones are made at the
    // end of this function, so no tick reaches a handler of the old controls.
    for (QTimer* t : {timeTimer, ScanTimer, SaveTimer})
        if (t) {
            t->stop();
            t->deleteLater();
        }
    body_ = new QWidget(this);
    setCentralWidget(body_);
    auto* top = new QVBoxLayout(body_);
    top->setContentsMargins(6, 4, 6, 4);
    top->setSpacing(4);

    // Status line and clock.
    auto* statusRow = new QHBoxLayout;
    lblDisplayInfo = named(new QLabel(body_), "lblDisplayInfo");
    lblDisplayInfo->setFrameShape(QFrame::Panel);
    lblDisplayInfo->setFrameShadow(QFrame::Sunken);
    lblDate = named(new QLabel(body_), "lblDate");
    lblSystemTime = named(new QLabel(body_), "lblSystemTime");
    statusRow->addWidget(lblDisplayInfo, 1);
    statusRow->addWidget(lblDate);
    statusRow->addWidget(lblSystemTime);
    top->addLayout(statusRow);

    auto* middle = new QHBoxLayout;
    top->addLayout(middle, 1);

    // Left: system kind, board, current control and the PMT panels.
    auto* left = new QVBoxLayout;
    middle->addLayout(left);
    auto* sys = new QGroupBox(QStringLiteral("System"), body_);
    auto* sysL = new QVBoxLayout(sys);
    auto* find = button(sys, "cmdFindSysType", "Auto Find System Type",
                        "Calls automatic procedure to find system type");
    QObject::connect(find, &QPushButton::clicked, this, [this] { cmdFindSysType_Click(); });
    comboKindofSystem = named(new QComboBox(sys), "comboKindofSystem");
    comboKindofSystem->addItem(QStringLiteral("One Channel"));
    comboKindofSystem->addItem(QStringLiteral("Two Channels!"));
    // No kind is shown at first; comboKindofSystem_LostFocus keeps SystemKind as it is while the
    // index stays at -1.
    comboKindofSystem->setCurrentIndex(-1);
    comboKindofSystem->setToolTip(QStringLiteral(
        "CAREFUL! Change, if you are sure, and then click outside on any text control to set"));
    // The event filter turns focus-out into comboKindofSystem_LostFocus, which commits the chosen
    // kind.
    comboKindofSystem->installEventFilter(this);
    cwButtonSystem = named(new SwitchControl("SYSTEM", "96 wells", "48 wells", sys), "cwButtonSystem");
    cwButtonSystem->setToolTip(QStringLiteral("Manually chooses system"));
    cwSoftwareControl = named(new SwitchControl("Current control", "Software", "EPROM", sys), "cwSoftwareControl");
    sysL->addWidget(find);
    sysL->addWidget(new QLabel(QStringLiteral("Type of System"), sys));
    sysL->addWidget(comboKindofSystem);
    sysL->addWidget(cwButtonSystem);
    sysL->addWidget(cwSoftwareControl);
    left->addWidget(sys);

    pic_NEW_board = named(new QGroupBox(QStringLiteral("PMT Control"), body_), "pic_NEW_board");
    auto* newL = new QGridLayout(pic_NEW_board);
    cwSlide1 = named(new SliderControl("PMT 1 Vref", pic_NEW_board), "cwSlide1");
    cwSlide2 = named(new SliderControl("PMT 2 Vref", pic_NEW_board), "cwSlide2");
    cwSlide1->setValue(0.6);
    cwSlide2->setValue(0.6);
    lblGain = named(new QLabel(QStringLiteral("Vref 1"), pic_NEW_board), "lblGain");
    lblGain2 = named(new QLabel(QStringLiteral("Vref 2"), pic_NEW_board), "lblGain2");
    cwPMT_off = named(new SwitchControl("PMT Voltage", "ON", "OFF", pic_NEW_board), "cwPMT_off");
    // The switch reads ON when PMTOff is false.
    cwPMT_off->setValue(!fc_.PMTOff);
    cwAdjustVref = named(new SwitchControl("GAIN AutoSet", "ON", "OFF", pic_NEW_board), "cwAdjustVref");
    auto* gainFile = button(pic_NEW_board, "cmdSaveGainInFile", "Save PMT Gain into 'gain.inx'");
    QObject::connect(gainFile, &QPushButton::clicked, this, [this] { save_lumetra_gain_file(); });
    newL->addWidget(cwSlide1, 0, 0);
    newL->addWidget(cwSlide2, 0, 1);
    newL->addWidget(lblGain, 1, 0);
    newL->addWidget(lblGain2, 1, 1);
    newL->addWidget(cwPMT_off, 2, 0);
    newL->addWidget(cwAdjustVref, 2, 1);
    newL->addWidget(gainFile, 3, 0, 1, 2);
    left->addWidget(pic_NEW_board);

    pic_OLD_board = named(new QGroupBox(QStringLiteral("PMT Control"), body_), "pic_OLD_board");
    auto* oldL = new QVBoxLayout(pic_OLD_board);
    oldL->addWidget(named(new QLabel(QStringLiteral("PMT Index"), pic_OLD_board), "lblPMT_Index"));
    // The range 0..127 matches the check in setPMT_Vref, which resets any index above 127 to this
    // default of 44.
    cwPMTindex = named(new NumEditControl("", 0, 127, 1, 0, pic_OLD_board), "cwPMTindex");
    cwPMTindex->setToolTip(QStringLiteral("it is slave to slider"));
    cwPMTindex->setValue(44);
    auto* setIdx = button(pic_OLD_board, "cmdSetPMTIndex", "Set PMT Index");
    QObject::connect(setIdx, &QPushButton::clicked, this, [this] { setPMT_Vref(); });
    auto* saveIdx = button(pic_OLD_board, "cmdSaveIndexFile", "Save Index File");
    QObject::connect(saveIdx, &QPushButton::clicked, this, [this] { cmdSaveIndexFile_Click(); });
    oldL->addWidget(cwPMTindex);
    oldL->addWidget(setIdx);
    oldL->addWidget(saveIdx);
    left->addWidget(pic_OLD_board);
    cwOffsetCorrected =
        named(new SwitchControl("LED OFF OFFSET", "Subtracted", "Not Corrected", body_), "cwOffsetCorrected");
    left->addWidget(cwOffsetCorrected);
    left->addStretch(1);

    // Centre: graph, plot views, statistics and readings.
    auto* centre = new QVBoxLayout;
    middle->addLayout(centre, 1);
    cwGraph = named(new PlotWidget(body_), "cwGraph");
    cwGraph->setToolTip(QStringLiteral(
        "Click and drag cursor to desired X-location (well #) to display Y-value on the upper bar   "));
    cwGraph->setCaption("X=1, Y=1.00");
    cwGraph->setMinimumSize(520, 300);
    cwGraph->yAxis().format = "0.000";
    centre->addWidget(cwGraph, 1);
    auto* views = new QGridLayout;
    // Eleven views in a grid four columns wide: view i sits at row i/4 and column i%4, so view 10
    // takes row 2, column 2 and leaves column 3 of that row for the scale switch.
    for (int i = 0; i < 11; ++i) {
        auto* o = new QRadioButton(QString::fromLatin1(kPlotViewCaptions[i]), body_);
        o->setObjectName(QStringLiteral("optPlotNumber_%1").arg(i));
        o->setToolTip(QString::fromLatin1(kPlotViewTooltips[i]));
        optPlotNumber[static_cast<std::size_t>(i)] = o;
        views->addWidget(o, i / 4, i % 4);
        QObject::connect(o, &QRadioButton::clicked, this, [this] { optPlotNumber_Click(); });
    }
    // View 1 is checked at start. selectedPlot returns -1 while none is checked.
    optPlotNumber[1]->setChecked(true);
    cwAutoscale = named(new SwitchControl("Scale", "Auto Scale", "Full Scale", body_), "cwAutoscale");
    cwAutoscale->setToolTip(QStringLiteral("Scale toggle"));
    cwAutoscale->setValue(true);
    views->addWidget(cwAutoscale, 2, 3);
    centre->addLayout(views);

    picWell_data = named(new QWidget(body_), "picWell_data");
    auto* stats = new QGridLayout(picWell_data);
    stats->setContentsMargins(0, 0, 0, 0);
    lblMinIndex = named(new QLabel(QStringLiteral("WellMin"), picWell_data), "lblMinIndex");
    lblMaxIndex = named(new QLabel(QStringLiteral("WellMax"), picWell_data), "lblMaxIndex");
    txtWellMinSignal = textBox(picWell_data, "txtWellMinSignal");
    txtMinSignal = textBox(picWell_data, "txtMinSignal");
    txtWellMaxSignal = textBox(picWell_data, "txtWellMaxSignal");
    txtMaxSignal = textBox(picWell_data, "txtMaxSignal");
    stats->addWidget(lblMinIndex, 0, 0);
    stats->addWidget(txtWellMinSignal, 0, 1);
    stats->addWidget(new QLabel(QStringLiteral("Min"), picWell_data), 0, 2);
    stats->addWidget(txtMinSignal, 0, 3);
    stats->addWidget(lblMaxIndex, 1, 0);
    stats->addWidget(txtWellMaxSignal, 1, 1);
    stats->addWidget(new QLabel(QStringLiteral("Max"), picWell_data), 1, 2);
    stats->addWidget(txtMaxSignal, 1, 3);
    txtMax_Min = textBox(picWell_data, "txtMax_Min");
    measAvg = textBox(picWell_data, "measAvg");
    measError = textBox(picWell_data, "measError");
    measSNR = textBox(picWell_data, "measSNR");
    QLineEdit* boxes[4] = {txtMax_Min, measAvg, measError, measSNR};
    for (int i = 0; i < 4; ++i) {
        Label5[static_cast<std::size_t>(i)] = new QLabel(picWell_data);
        Label5[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("Label5_%1").arg(i));
        stats->addWidget(Label5[static_cast<std::size_t>(i)], 2 + i / 2, 2 * (i % 2));
        stats->addWidget(boxes[i], 2 + i / 2, 2 * (i % 2) + 1);
    }
    centre->addWidget(picWell_data);
    List2 = named(new QListWidget(body_), "List2");
    List2->setToolTip(QStringLiteral("Read measurement results here"));
    List2->setMaximumHeight(90);
    centre->addWidget(List2);

    // Right: scanning and LEDs.
    auto* right = new QVBoxLayout;
    middle->addLayout(right);
    auto* scanBox = new QGroupBox(QStringLiteral("Scan"), body_);
    auto* scanL = new QVBoxLayout(scanBox);
    cwContinuousScan = named(new SwitchControl("Continuous Scan", "STOP", "START", scanBox), "cwContinuousScan");
    cwContinuousScan->setToolTip(QStringLiteral("Initiates / stops repeated scans"));
    cwScanInterval = named(new NumEditControl("Scan Interval, sec", 0, 60, 1, 0, scanBox), "cwScanInterval");
    cwScanInterval->setToolTip(QStringLiteral("Interval between scans, sec, 0-60"));
    cwPointsPerSample =
        named(new NumEditControl("Samples in measurement", 1, 100000, 10, 0, scanBox), "cwPointsPerSample");
    cwPointsPerSample->setValue(100);
    cwAvgDepth = named(new NumEditControl("Averaging Depth, scans", 2, 50, 1, 0, scanBox), "cwAvgDepth");
    cwAvgDepth->setValue(25);
    // The label name refers to the same control, so the hardware view shows and hides the depth
    // entry through it.
    lblAvgDepth = cwAvgDepth;
    lblCurrentScan = named(new QLabel(QStringLiteral("0"), scanBox), "lblCurrentScan");
    lblCurrentScan->setToolTip(QStringLiteral("Scan # for the active channel since Continuous Scan was started "));
    scanL->addWidget(cwContinuousScan);
    scanL->addWidget(cwScanInterval);
    scanL->addWidget(cwPointsPerSample);
    scanL->addWidget(cwAvgDepth);
    scanL->addWidget(lblCurrentScan);
    right->addWidget(scanBox);

    auto* ledBox = new QGroupBox(QStringLiteral("LEDs"), body_);
    auto* ledL = new QGridLayout(ledBox);
    // The range 0..96 is temporary: Form_Load sets the maximum to NumWells, and the hardware view
    // raises it to 128.
    cwSelectLED = named(new NumEditControl("Well /  LED # to illuminate ", 0, 96, 1, 0, ledBox), "cwSelectLED");
    cwSelectLED->setValue(1);
    cwLightLED = named(new SwitchControl("", "Enabled", "Disabled", ledBox), "cwLightLED");
    cwLightLED->setToolTip(QStringLiteral("When enabled and NOT SCANNING, changing LED # will light this LED"));
    cwMaxCurrent51 = named(new SwitchControl("Max LED curr", "51 mA", "40 mA", ledBox), "cwMaxCurrent51");
    cwMaxCurrent51->setToolTip(
        QStringLiteral("Allows to manually override the maximum LED current, USE WITH CAUTION !"));
    // Set current: 0 to 51 mA in 0.2 mA steps with three decimals. cwMaxCurrent51_Click and
    // Form_Activate change the maximum and step.
    cwTestCurrent = named(new NumEditControl("Set current, mA", 0, 51, 0.2, 3, ledBox), "cwTestCurrent");
    txtMeasuredCurrent = textBox(ledBox, "txtMeasuredCurrent", "Measured LED current of active LED");
    txtMatrixLEDcurrent =
        textBox(ledBox, "txtMatrixLEDcurrent", "Software array value of LED current for active LED");
    txtLEDnum = textBox(ledBox, "txtLEDnum", "Active LED #");
    txtCurDiff = textBox(ledBox, "txtCurDiff", "Difference between software and measured currents in %");
    ledL->addWidget(cwSelectLED, 0, 0);
    ledL->addWidget(cwLightLED, 0, 1);
    ledL->addWidget(cwMaxCurrent51, 1, 0);
    ledL->addWidget(cwTestCurrent, 1, 1);
    ledL->addWidget(txtLEDnum, 2, 0);
    ledL->addWidget(txtMeasuredCurrent, 2, 1);
    ledL->addWidget(txtMatrixLEDcurrent, 3, 0);
    ledL->addWidget(txtCurDiff, 3, 1);
    auto* readM = button(ledBox, "cmdReadMatrix", "Read LED Matrix from EPROM");
    QObject::connect(readM, &QPushButton::clicked, this, [this] {
        Read_current_from_eprom();
        RefreshGraph();
    });
    auto* ladder = button(ledBox, "cmdLedderLEDcurr", "Set LED matrix to Ladder case");
    QObject::connect(ladder, &QPushButton::clicked, this, [this] { cmdLedderLEDcurr_Click(); });
    auto* inter = button(ledBox, "cmdTest", "Interlaced LED matrix ");
    QObject::connect(inter, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    auto* dac = button(ledBox, "cmdShowLED_DAC_profile", "LED curr DAC profile");
    QObject::connect(dac, &QPushButton::clicked, this, [this] { cmdShowLED_DAC_profile_Click(); });
    auto* saveTbl = button(ledBox, "cmdSaveCurrFile", "Save current table");
    QObject::connect(saveTbl, &QPushButton::clicked, this, [this] { cmdSaveCurrFile_Click(); });
    ledL->addWidget(readM, 4, 0, 1, 2);
    ledL->addWidget(ladder, 5, 0, 1, 2);
    ledL->addWidget(inter, 6, 0);
    ledL->addWidget(dac, 6, 1);
    ledL->addWidget(saveTbl, 7, 0, 1, 2);
    right->addWidget(ledBox);
    auto* cross = button(body_, "cmdCrossTalk", "Measure Crosstalk");
    right->addWidget(cross);
    right->addStretch(1);

    // Hardware testing.
    auto* hw = new QGroupBox(QStringLiteral("Hardware testing"), body_);
    auto* hwL = new QHBoxLayout(hw);
    auto* diag = button(hw, "cmdDiagnostic", "Collect Diagnostic", "Checks Controller Voltages");
    QObject::connect(diag, &QPushButton::clicked, this, [this] { ShowControllerDiagnostic(); });
    hwL->addWidget(diag);
    // Captures hw and hwL by reference and is used only inside this function, while both still
    // exist.
    auto indicator = [&](NumDisplayControl*& d, const char* name, const char* caption, const char* tip) {
        d = named(new NumDisplayControl(caption, hw), name);
        d->setToolTip(QString::fromLatin1(tip));
        hwL->addWidget(d);
    };
    indicator(cwIndicator_5V, "cwIndicator_5V", "+5 V check", "Should be +4.75...+5.25 V");
    indicator(cwIndicator_15V, "cwIndicator_15V", "+15 V check", "Should be +14.5...+15.5 V");
    indicator(cwIndicator_minus15V, "cwIndicator_minus15V", "-15 V check", "Should be -14.5...-15.5 V");
    indicator(cwIndicator_PhotoDiode, "cwIndicator_PhotoDiode", "Photo Diode", "If LED is ON - Should be >1.5V");
    indicator(cwIndicator_Temperature, "cwIndicator_Temperature", "Temp, deg.C", "Valid for the NEW board only");
    indicator(cwIndicator_DoorTrig, "cwIndicator_DoorTrig", "Door Trigger", "When door is closed should be >2.0 V");
    auto* getStatus = button(hw, "cmdGetStatus", "Get Status", "Checks HXC-510 status");
    QObject::connect(getStatus, &QPushButton::clicked, this, [this] { cmdGetStatus_Click(); });
    auto* init = button(hw, "cmdInitialize", "Initialize");
    QObject::connect(init, &QPushButton::clicked, this, [this] { cmdInitialize_Click(); });
    auto* shut = button(hw, "cmdShutDown", "Shut Down");
    QObject::connect(shut, &QPushButton::clicked, this, [this] { cmdShutDown_Click(); });
    // Kept so the hardware view can show and hide these two buttons.
    cmdInitialize = init;
    cmdShutDown = shut;
    cwHardwareDiagView = named(new SwitchControl("Hardware Access", "ON", "OFF", hw), "cwHardwareDiagView");
    cwHardwareDiagView->setToolTip(QStringLiteral("Shows Controlls for Hardware Testing on the bottom of this form"));
    cwNEWboard = named(new SwitchControl("Board type", "NEW", "OLD", hw), "cwNEWboard");
    cwNEWboard->setToolTip(QStringLiteral("When Hardware Access is enabled, manually toggles Board Type"));
    cwNEWboard->setValue(fc_.NewBoard);
    cwSwitch_Channel = named(new SwitchControl("Active Channel", "Ch 2", "Ch 1", hw), "cwSwitch_Channel");
    cwSwitch_Channel->setToolTip(QStringLiteral("Toggles active channel"));
    for (QWidget* w : {static_cast<QWidget*>(getStatus), static_cast<QWidget*>(init), static_cast<QWidget*>(shut),
                       static_cast<QWidget*>(cwHardwareDiagView), static_cast<QWidget*>(cwNEWboard),
                       static_cast<QWidget*>(cwSwitch_Channel)})
        hwL->addWidget(w);
    top->addWidget(hw);

    // The bottom strip: timed saves.
    picSAVE_DATA = named(new QGroupBox(QStringLiteral("Save scan files"), body_), "picSAVE_DATA");
    // The strip is a fixed 50 px, the amount Form_Load and the hardware view take off the window
    // height while it is hidden.
    picSAVE_DATA->setFixedHeight(50);
    auto* saveL = new QHBoxLayout(picSAVE_DATA);
    saveL->setContentsMargins(6, 0, 6, 0);
    cwTestInterval = named(new NumEditControl("", 0, 60, 5, 0, picSAVE_DATA), "cwTestInterval");
    cwTestInterval->setValue(50);
    cwSaveNumber = named(new NumEditControl("", 1, 1000, 1, 0, picSAVE_DATA), "cwSaveNumber");
    cwSaveNumber->setValue(1);
    saveL->addWidget(new QLabel(QStringLiteral("Interval, sec"), picSAVE_DATA));
    saveL->addWidget(cwTestInterval);
    saveL->addWidget(new QLabel(QStringLiteral("Number of scans"), picSAVE_DATA));
    saveL->addWidget(cwSaveNumber);
    saveL->addStretch(1);
    top->addWidget(picSAVE_DATA);

    // All three timers are children of the window. Only the clock and the scan timer get a timeout
    // handler here.
    timeTimer = new QTimer(this);
    ScanTimer = new QTimer(this);
    SaveTimer = new QTimer(this);
    QObject::connect(timeTimer, &QTimer::timeout, this, [this] { clockTick(); });
    QObject::connect(ScanTimer, &QTimer::timeout, this, [this] { ScanTimer_Timer(); });

    resize(1120, 820);
}

// Form_Load calls this only after its first settings, so those settings run with none of this
// window's handlers attached.
void FrmMain::connectControls() {
    // Choosing 96 or 48 wells changes how many rows Read_current_from_eprom measures, so the table
    // is read again at once.
    cwButtonSystem->onValueChanged = [this](bool on) {
        fc_.Is96WellSystem = on;
        fc_.NumWells = on ? 96 : 48;
        Read_current_from_eprom();
    };
    cwSoftwareControl->onValueChanged = [this](bool on) { fc_.frmDigitalOutput().software_curr_control(on); };
    // The click sets BoardType and reruns the system-type logic. The value change updates NewBoard
    // and the panels, and shows the new-board panel only for a two-channel kind.
    cwNEWboard->onClick = [this] {
        fc_.BoardType = cwNEWboard->value() ? 1 : 0;
        change_system_type();
        setPMT_Vref();
    };
    cwNEWboard->onValueChanged = [this](bool on) {
        fc_.NewBoard = on;
        if (!on) {
            pic_OLD_board->show();
            pic_NEW_board->hide();
        } else {
            if (fc_.SystemKind > 0)
                pic_NEW_board->show();
            pic_OLD_board->hide();
        }
        setPMT_Vref();
    };
    // While an LED operation runs, which is a scan or a table read, the click is undone by
    // flipping the switch back, so the channel never changes under it.
    cwSwitch_Channel->onClick = [this] {
        if (fc_.LedOperationActive) {
            cwSwitch_Channel->setValue(!cwSwitch_Channel->value());
            return;
        }
        fc_.ChannelNumber = cwSwitch_Channel->value() ? 1 : 0;
        fc_.frmDigitalOutput().change_Lumetra_2_channel();
        RefreshGraph();
    };
    cwHardwareDiagView->onValueChanged = [this](bool on) { cwHardwareDiagView_ValueChanged(on); };
    // PMT 1 applies its reference both while the pointer moves and on commit; PMT 2 applies only
    // on commit.
    cwSlide1->onPointerValueChanged = [this](double v) {
        fc_.PMTVref[0] = static_cast<float>(v);
        setPMT_Vref();
    };
    cwSlide1->onCommitted = cwSlide1->onPointerValueChanged;
    // A click also derives the PMT index from the slider value before the reference is applied.
    cwSlide1->onClick = [this] {
        cwPMTindex->setValue(SetIndexFromSlider(static_cast<float>(cwSlide1->value())));
        fc_.PMTVref[0] = static_cast<float>(cwSlide1->value());
        setPMT_Vref();
    };
    cwSlide2->onCommitted = [this](double v) {
        fc_.PMTVref[1] = static_cast<float>(v);
        setPMT_Vref();
    };
    // PMTOff is the inverse of the switch value; setPMT_Vref then applies zero or the slider
    // references.
    cwPMT_off->onClick = [this] {
        fc_.PMTOff = !cwPMT_off->value();
        setPMT_Vref();
    };
    cwOffsetCorrected->onValueChanged = [this](bool on) { fc_.OffsetCorrected = on; };
    cwAutoscale->onValueChanged = [this](bool on) { cwAutoscale_ValueChanged(on); };
    // A click on the scale switch also takes the combo index as SystemKind when a kind is chosen.
    cwAutoscale->onClick = [this] {
        if (comboKindofSystem->currentIndex() >= 0)
            fc_.SystemKind = static_cast<int16_t>(comboKindofSystem->currentIndex());
    };
    cwGraph->onCursor = [this](double x, double y) { cwGraph_Cursor(x, y); };
    cwContinuousScan->onClick = [this] { cwContinuousScan_Click(); };
    cwScanInterval->onValueChanged = [this](double v) { cwScanInterval_ValueChanged(v); };
    cwAvgDepth->onValueChanged = [this](double v) { AvgDepth = static_cast<int32_t>(std::nearbyint(v)); };
    cwPointsPerSample->onValueChanged = [this](double v) { cwPointsPerSample_ValueChanged(v); };
    // Two calls per change: with valueChange false, the second call updates the LED displays even
    // outside the hardware view, so when no scan runs the LED is lit and read twice.
    cwSelectLED->onValueChanged = [this](double) {
        cwSelectLED_Changed(true);
        cwSelectLED_Changed(false);
    };
    cwLightLED->onClick = [this] { cwLightLED_Click(); };
    cwMaxCurrent51->onClick = [this] { cwMaxCurrent51_Click(); };
}

// ------------------------------------------------- creation, activation, close

void FrmMain::Form_Load() {
    // The guard keeps setVisible from starting Form_Load again while this load runs. stale_ is
    // cleared first so a show during the load does not rebuild.
    Busy busy(*this);
    stale_ = false;
    buildControls();
    // 1. Maximum current.
    fc_.MaxLedCurrent = 51;
    cwMaxCurrent51->setValue(true);
    cwTestCurrent->setMaximum(51);
    cwTestCurrent->setIncrement(0.2);
    // SystemInitialized stays false during the start steps, so no scan starts before step 6 sets
    // it.
    fc_.SystemInitialized = false;
    cwButtonSystem->setValue(fc_.NumWells != 48);
    cwSelectLED->setMaximum(fc_.NumWells);
    connectControls();
    // 2. - 3. Status line; the bottom strip hidden (750 twips).
    setStatus(kTitle);
    // The full height is kept in twips at 15 per pixel: 820 px gives 12300, and the window is
    // resized to 12300 / 15 − 50 = 770 px. int16_t holds this only for heights up to 2184 px.
    FullWindowHeight = static_cast<int16_t>(height() * 15);
    resize(width(), FullWindowHeight / 15 - 50);
    picSAVE_DATA->hide();
    // Called directly, because setting the switch would not run this handler, which hides the
    // hardware-only controls and sets the LED maximum.
    cwHardwareDiagView_ValueChanged(false);
    // 4. - 6.
    change_system_type();
    // The index is taken from slider 1 before setPMT_Vref reads it.
    cwPMTindex->setValue(SetIndexFromSlider(static_cast<float>(cwSlide1->value())));
    fc_.PMTVref[0] = static_cast<float>(cwSlide1->value());
    fc_.PMTVref[1] = static_cast<float>(cwSlide2->value());
    setPMT_Vref();
    fc_.SystemInitialized = true;
    // 7. Automatic scaling of the value axis.
    cwGraph->yAxis().autoScale = true;
    // 8. Timers.
    SaveTimer->setInterval(static_cast<int>(cwTestInterval->value() * 1000));
    timeTimer->setInterval(1000);
    ScanTimer->setInterval(100);
    SaveTimer->stop();
    ScanTimer->stop();
    timeTimer->start();
    clockTick();
    ScanInterval = 5;
    // Remaining and total time are interval × number of scans: 50 × 1 = 50 s at start.
    TotalTestTime = RemainingTime = cwTestInterval->value() * cwSaveNumber->value();
    Save_inProgress = false;
    // 9. - 10.
    SavedYAxisFormat = cwGraph->yAxis().format;
    AvgDepth = static_cast<int32_t>(std::nearbyint(cwAvgDepth->value()));
    clear_arrays();
    // 11. - 12. Current calibration, then what the controller holds.
    fc_.CurrentSlope = 220;
    fc_.CurrentOffset = 0;
    fc_.LinearCurrentOnly = services.CheckCurrentScaling();
    Read_current_from_eprom();
    if (fc_.CurrentSlope < 200 || fc_.CurrentSlope > 250)
        fc_.CurrentSlope = 220;
    if (fc_.CurrentOffset < -1 || fc_.CurrentOffset > 1)
        fc_.CurrentOffset = 0;
    // 13. - 17.
    scan_points_sample = static_cast<int32_t>(std::nearbyint(cwPointsPerSample->value()));
    scan_points_well = 2000;
    RefreshSystem();
    RefreshGraph();
    PlateCount = 1;
    fc_.OffsetCorrected = cwOffsetCorrected->value();
    fc_.frmDigitalOutput().software_curr_control(false);
    // The ControlsMade hook is optional and runs only when set, after every control exists and is
    // wired.
    if (services.ControlsMade) services.ControlsMade(*this);
}

// A rebuild waits while a procedure runs, because buildControls deletes the body those controls
// live in.
void FrmMain::setVisible(bool visible) {
    // Shown again after a close: new controls and the creation steps.
    if (visible && stale_ && !busy())
        Form_Load();
    // closeEvent stopped the clock. It restarts on any show, even when the old controls are kept
    // because a procedure was busy.
    if (visible && timeTimer && !timeTimer->isActive())
        timeTimer->start(1000);  // the clock of controls kept over a close
    kvui::MainWindow::setVisible(visible);
}

void FrmMain::open() {
    show();
    raise();
    activateWindow();
}

// Every activation returns to the first channel, both in fc_ and on the controller, and sets the
// current controls to match MaxLedCurrent: 51 mA with 0.2 mA steps, or else 40 mA with 40/256 =
// 0.15625 mA steps.
void FrmMain::Form_Activate() {
    fc_.ChannelNumber = 0;
    cwSwitch_Channel->setValue(false);
    fc_.frmDigitalOutput().change_Lumetra_2_channel();
    RefreshSystem();
    if (fc_.MaxLedCurrent == 51.0f) {
        cwMaxCurrent51->setValue(true);
        cwTestCurrent->setMaximum(51);
        cwTestCurrent->setIncrement(0.2);
    } else {
        cwMaxCurrent51->setValue(false);
        cwTestCurrent->setMaximum(40);
        cwTestCurrent->setIncrement(40.0 / 256.0);
    }
}

// Runs Form_Activate only when the window becomes active and its controls exist, which is never
// before the first Form_Load.
void FrmMain::changeEvent(QEvent* event) {
    kvui::MainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && body_)
        Form_Activate();
}

// With fewer than six windows loaded, the close goes ahead and ends the program. Otherwise the
// event is ignored so the window stays alive, hidden, with scanning and clock timers stopped.
// ScanOn is left as it is.
void FrmMain::closeEvent(QCloseEvent* event) {
    if (services.LoadedWindowCount() < 6) {
        event->accept();
        services.EndProgram();
        return;
    }
    // Hidden; the controls are made anew at the next open (not while one
    // of the window's procedures still runs on them).
    ScanTimer->stop();
    timeTimer->stop();
    stale_ = true;
    event->ignore();
    hide();
}

// Only focus-out of the kind combo is handled here; every event still goes on to the base filter.
bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == comboKindofSystem && event->type() == QEvent::FocusOut)
        comboKindofSystem_LostFocus();
    return kvui::MainWindow::eventFilter(watched, event);
}

// Date and time in the short format of the current locale.
void FrmMain::clockTick() {
    kvui::LocalTime t = kvui::localTime();
    QLocale loc;
    lblSystemTime->setText(loc.toString(QTime(t.hour, t.minute, t.second), QLocale::ShortFormat));
    lblDate->setText(loc.toString(QDate(t.year, t.month, t.day), QLocale::ShortFormat));
}

// ------------------------------------------------------------------ the frame

void FrmMain::cmdInitialize_Click() {
    // The text and failure count from the initialization are not used here.
    int16_t failures = 0;
    services.InitSystemHardware(failures);
}

// On a failed shutdown, the state is kept and only a message shows. After success,
// SystemInitialized is false, so ScanLED and continuous scanning refuse to run until the next
// initialization.
void FrmMain::cmdShutDown_Click() {
    int32_t err = fc_.frmSerialComm().ShutDownComm();
    if (err != 0) {
        message("unable to Shut Down HXC");
        return;
    }
    fc_.SystemInitialized = false;
    ScanOn = false;
    cwContinuousScan->setValue(false);
    message("HXC-510 Shut Down");
}

void FrmMain::cmdGetStatus_Click() {
    Busy busy(*this);
    // The reply of the controller to "STATUS?" goes to the status line.
    setStatus(fc_.frmSerialComm().GetSend("STATUS?", true));
}

// Reads sixteen diagnostic values. Index 8 is +5 V, 5 is +15 V, 6 is −15 V, 7 is the photodiode,
// 10 is the temperature and 2 is the door trigger; the supplies and temperature are also kept in
// fc_.
void FrmMain::ShowControllerDiagnostic() {
    std::vector<float> d(16, 0.0f);
    int32_t err = fc_.frmAnalogInput().GetControllerDiagnostic(d);
    if (err != 0) {
        message("error diagnostic: " + std::to_string(err));
        return;
    }
    fc_.Supply5V = d[8];
    fc_.Supply15V = d[5];
    fc_.SupplyMinus15V = d[6];
    fc_.BoardTemperature = d[10];
    cwIndicator_5V->setValue(d[8]);
    cwIndicator_15V->setValue(d[5]);
    cwIndicator_minus15V->setValue(d[6]);
    cwIndicator_PhotoDiode->setValue(d[7]);
    cwIndicator_Temperature->setValue(d[10]);
    cwIndicator_DoorTrig->setValue(d[2]);
    const QColor green(192, 255, 192), yellow(255, 255, 128), red(255, 0, 0);
    // Green when the deviation is at most g, yellow below r, red from r up. For example, 4.7 V on
    // +5 V is 0.3 off and shows yellow, and 4.5 V shows red.
    auto judge = [&](NumDisplayControl* c, double dev, double g, double r) {
        c->setColour(dev <= g ? green : dev < r ? yellow : red);
    };
    judge(cwIndicator_5V, std::fabs(5.0 - cwIndicator_5V->value()), 0.25, 0.5);
    judge(cwIndicator_15V, std::fabs(15.0 - cwIndicator_15V->value()), 0.5, 1.0);
    // The −15 V deviation is |15 + v|: −14.4 V gives 0.6 and shows yellow, and a reading of +15 V
    // gives 30 and shows red.
    judge(cwIndicator_minus15V, std::fabs(15.0 + cwIndicator_minus15V->value()), 0.5, 1.0);
    // Door bands: above 2.25 V green, strictly between 1.75 and 2.25 V yellow, below 1.75 V red.
    const double door = cwIndicator_DoorTrig->value();
    if (door > 2.25)
        cwIndicator_DoorTrig->setColour(green);
    else if (std::fabs(2.0 - door) < 0.25)
        cwIndicator_DoorTrig->setColour(yellow);
    else if (door < 1.75)
        cwIndicator_DoorTrig->setColour(red);
    // Exactly 2.25 or 1.75: the colour stays as it was.
}

// Whatever button answers the prompt, OK or Cancel, the search goes on and its kind is applied
// through change_system_type.
void FrmMain::cmdFindSysType_Click() {
    Busy busy(*this);
    fc_.BoardType = services.CheckDoorAndBoard();
    message("Please, REMOVE any plate, and CLOSE door", kvui::MB_OKCANCEL | kvui::MB_ICONEXCLAMATION,
            "Preparing for test");
    fc_.SystemKind = services.FindKindOfSystem();
    change_system_type();
}

// Commits the combo choice once focus leaves it, then reapplies the system type.
void FrmMain::comboKindofSystem_LostFocus() {
    if (comboKindofSystem->currentIndex() >= 0)
        fc_.SystemKind = static_cast<int16_t>(comboKindofSystem->currentIndex());
    change_system_type();
}

// BoardType −1 means not determined: NewBoard then follows the switch and the status line is left
// alone. Any two-channel kind forces BoardType 1. A new board with kind 0 ends with both PMT
// panels hidden, because the second block hides the new panel after the first hid the old one.
void FrmMain::change_system_type() {
    if (fc_.BoardType == -1) {
        fc_.NewBoard = cwNEWboard->value();
    } else {
        setStatus(services.KindOfSystemText());
    }
    if (fc_.SystemKind > 0)
        fc_.BoardType = 1;
    // An old board shows the old panel and the jumper warning on every call.
    if (fc_.BoardType == 0) {
        cwNEWboard->setEnabled(true);
        pic_NEW_board->hide();
        pic_OLD_board->show();
        message("If this is NOT old board, check jumper positions (should be 1-2)", kvui::MB_ICONEXCLAMATION,
                "Utility found out the controller BOARD TYPE as OLD");
    } else {
        cwNEWboard->setEnabled(true);
        // The table is read again only for a two-channel kind, whose second column needs the
        // second channel.
        if (fc_.SystemKind > 0)
            Read_current_from_eprom();
        pic_NEW_board->show();
        pic_OLD_board->hide();
    }
    if (fc_.SystemKind <= 0) {
        fc_.ChannelNumber = 0;
        cwNEWboard->setCaption("Lumetra 1");
        RefreshGraph();
        pic_NEW_board->hide();
        cwSwitch_Channel->hide();
    } else {
        // A two-channel system is always a new board, so the switch is forced on and locked.
        cwNEWboard->setValue(true);
        cwNEWboard->setEnabled(false);
        pic_OLD_board->hide();
        pic_NEW_board->show();
        cwSwitch_Channel->show();
        cwNEWboard->setCaption("Lumetra 2");
    }
    // The board switch can be toggled only in the hardware view; otherwise it only shows the board
    // type.
    cwNEWboard->setMode(cwHardwareDiagView->value() ? SwitchControl::Toggle : SwitchControl::Indicator);
}

// The channel is set first, because software_curr_control applies ChannelNumber to the controller.
void FrmMain::set_channel_number(int16_t channel) {
    fc_.ChannelNumber = channel;
    fc_.frmDigitalOutput().software_curr_control(cwSoftwareControl->value());
}

// The hardware view restores the full height stored in twips and allows LED numbers up to 128;
// leaving it takes 50 px off and limits the LED to NumWells.
void FrmMain::cwHardwareDiagView_ValueChanged(bool on) {
    if (on) {
        resize(width(), FullWindowHeight / 15);
        cwNEWboard->setMode(SwitchControl::Toggle);
        cwSelectLED->setMaximum(128);
    } else {
        resize(width(), FullWindowHeight / 15 - 50);
        cwNEWboard->setMode(SwitchControl::Indicator);
        cwSelectLED->setMaximum(fc_.NumWells);
    }
    // Views 2 to 7 and these five controls are shown only in the hardware view.
    std::vector<QWidget*> shown = {picSAVE_DATA, lblAvgDepth, cwOffsetCorrected, cmdInitialize, cmdShutDown};
    for (int i = 2; i <= 7; ++i)
        shown.push_back(optPlotNumber[static_cast<std::size_t>(i)]);
    for (QWidget* w : shown)
        w->setVisible(on);
}

// Loops until the door reads closed. Retry checks again, Ignore sets ok even though the door is
// open, and Abort or any other answer clears it. A status error also clears ok, after a message.
void FrmMain::check_door_OK(const std::string& title, bool& ok) {
    Busy busy(*this);
    for (;;) {
        bool open = false;
        int16_t err = fc_.frmAnalogInput().GetDoorStatus(open);
        if (err != 0) {
            message("Error checking door" + std::to_string(err));
            ok = false;
            return;
        }
        if (!open) {
            ok = true;
            return;
        }
        int answer = message("The door is open...please close it.",
                             kvui::MB_ABORTRETRYIGNORE | kvui::MB_ICONEXCLAMATION, title);
        if (answer == kvui::IDRETRY)
            continue;
        ok = answer == kvui::IDIGNORE;
        return;
    }
}

// The new board drives the front light through a counter output, and switching off turns it on
// first and then off; only the error of the last call is reported. The old board uses the analog
// output.
void FrmMain::FrontLEDon(bool on) {
    if (fc_.NewBoard) {
        DigitalOutput& dig = fc_.frmDigitalOutput();
        int32_t err = 0;
        if (on) {
            err = dig.IndicatorLight(true);
        } else {
            dig.IndicatorLight(true);
            err = dig.IndicatorLight(false);
        }
        if (err != 0)
            message("Indcator Light (Counter Output) Error" + std::to_string(err));
    } else {
        int32_t err = fc_.frmAnalogOutput().IndicatorLight(on);
        if (err != 0)
            message("Indcator Light (Analog Output) Error" + std::to_string(err));
    }
}

// ------------------------------------------------ PMT references and files

void FrmMain::setPMT_Vref() {
    // PMT off applies zero references and shifts the index by 127, so 44 becomes 171. The check
    // above 127 runs before that shift.
    std::string suffix;
    if (fc_.PMTOff) {
        fc_.Vref1Applied = 0;
        fc_.Vref2Applied = 0;
        suffix = " OFF";
    } else {
        fc_.Vref1Applied = fc_.PMTVref[0];
        fc_.Vref2Applied = fc_.PMTVref[1];
        suffix = " ON ";
    }
    if (cwPMTindex->value() > 127) {
        message("Invalid Gain INDEX, assuming 44");
        cwPMTindex->setValue(44);
    }
    int32_t index = static_cast<int32_t>(std::nearbyint(cwPMTindex->value()));
    if (fc_.PMTOff)
        index += 127;
    // GetPMTGain gets a copy, so a value it writes back leaves Vref1Applied unchanged.
    float copy = fc_.Vref1Applied;
    int16_t r = fc_.frmAnalogInput().GetPMTGain(index, copy);
    if (r != 0) {
        message("Error gettng PMT gain value: " + std::to_string(r));
        return;
    }
    // Labels show millivolts with no decimals plus the ON/OFF suffix: 0.6 V shows "600 ON ".
    // One-channel systems update label 1 only; a two-channel new board also applies the second
    // reference and shows the value UpdatePMT_2gain returns. Other kinds update no label.
    auto mv = [&](float v) { return FormatNumber(static_cast<double>(v) * 1000.0, "0") + suffix; };
    if (fc_.SystemKind == 0) {
        lblGain->setText(QString::fromStdString(mv(fc_.Vref1Applied)));
    } else if (fc_.NewBoard && fc_.SystemKind == 1) {
        float v2 = fc_.Vref2Applied;
        float back = fc_.frmAnalogOutput().UpdatePMT_2gain(v2);
        lblGain2->setText(QString::fromStdString(mv(back)));
        lblGain->setText(QString::fromStdString(mv(fc_.Vref1Applied)));
    }
}

// The door must be closed first. The text is built by asking the gain for each index, with six
// decimals; the status of each GetPMTGain is not checked. A failed save only shows on the status
// line.
void FrmMain::cmdSaveIndexFile_Click() {
    Busy busy(*this);
    bool ok = false;
    check_door_OK("Saving Index file", ok);
    if (!ok)
        return;
    AnalogInput& ai = fc_.frmAnalogInput();
    std::string text = indexFileText([&](int index, float& v) { ai.GetPMTGain(index, v); },
                                     [](double v) { return FormatNumber(v, "0.000000"); });
    std::string error;
    if (!kvplat::saveFile(kIndexFileName, text, &error)) {
        setStatus("'index.txt' NOT SAVED: " + error);
        return;
    }
    message("Index File SAVED as 'index.txt' in the default directory");
}

// The gain file holds the PMT 1 reference with three decimals and CRLF. A cancelled save leaves
// the status line as it was.
void FrmMain::save_lumetra_gain_file() {
    Busy busy(*this);
    GainSaveResult r = saveGainFile(FormatNumber(fc_.PMTVref[0], "0.000") + "\r\n", this);
    if (!r.cancelled)
        setStatus(r.status);
}

// ------------------------------------------------------------------ LED scan

float FrmMain::ReadOneLED() {
    // The second channel of a two-channel system reads analog input 3, and everything else reads
    // input 1. Each failure returns −10, which callers can tell apart from a reading. status is
    // set to −1 before each call, so a call that does not return leaves −1.
    Busy busy(*this);
    const int32_t channel = fc_.SystemKind == 1 && fc_.ChannelNumber != 0 ? 3 : 1;
    const int32_t points = static_cast<int32_t>(std::nearbyint(cwPointsPerSample->value()));
    AnalogInput& ai = fc_.frmAnalogInput();
    status = -1;
    status = ai.AIConfigure(points, channel, 10, 0, 1);
    if (status != 0) {
        message("AI Config error: " + std::to_string(status));
        return -10.0f;
    }
    status = -1;
    float mean = 0;
    double stdev = 0;
    status = ai.SyncAcquisition(mean, AcquiredData, stdev);
    if (status != 0) {
        message("AI Acquisition error: " + std::to_string(status));
        return -10.0f;
    }
    List2->clear();
    List2->addItem(QString::fromStdString(FormatNumber(mean, "0.00000") + " V"));
    return mean;
}

// Same channel choice as ReadOneLED, but input 3 also needs BoardType 1. A configuration error
// shows only a message; the caller acquires anyway.
void FrmMain::Config_DAQ_for_LED_scan() {
    const int32_t channel = fc_.BoardType == 1 && fc_.SystemKind == 1 && fc_.ChannelNumber != 0 ? 3 : 1;
    const int32_t points = static_cast<int32_t>(std::nearbyint(cwPointsPerSample->value()));
    status = fc_.frmAnalogInput().AIConfigure(points, channel, 10, 0, 1);
    if (status != 0)
        message("AI Config error: " + std::to_string(status));
}

// The End guard clears LedOperationActive and scanning_ on every return below, early ones
// included.
void FrmMain::ScanLED() {
    // One scan at a time: a timer tick or a click while a scan waits on a
    // message box starts none.
    if (scanning_)
        return;
    Busy busy(*this);
    scanning_ = true;
    struct End {
        FrmMain& w;
        ~End() {
            w.fc_.LedOperationActive = false;
            w.scanning_ = false;
        }
    } end{*this};
    // Without an initialized system, the scan returns with nothing lit or read.
    if (!fc_.SystemInitialized)
        return;
    fc_.LedOperationActive = true;
    bool ok = false;
    check_door_OK("Scanning...", ok);
    // A door left open stops continuous scanning and the gain autoset as well as this scan.
    if (!ok) {
        ScanOn = false;
        cwContinuousScan->setValue(false);
        if (cwAdjustVref->value())
            cwAdjustVref->setValue(false);
        return;
    }
    setPMT_Vref();
    const int ch = fc_.ChannelNumber != 0 ? 1 : 0;
    scan.resetExtremes(ch);
    // A single scan starts a fresh list of well readings; continuous scans keep the list as it is.
    if (!ScanOn)
        List2->clear();
    FrontLEDon(true);
    ShowControllerDiagnostic();

    const bool oneWell = optPlotNumber[kOneWell]->isChecked();
    const int32_t selected = static_cast<int32_t>(std::nearbyint(cwSelectLED->value()));
    // Wells 0 to NumWells inclusive, so 96 wells take 97 passes. Pass 0 reads with no LED lit and
    // gives the offset for the wells after it. The one-well view reads only the selected LED.
    int32_t first = 0, last = fc_.NumWells;
    if (oneWell)
        first = last = selected;
    // During a timed save, the scan is numbered by LineNumber; otherwise it takes the
    // continuous-scan count of its channel.
    const int32_t c = Save_inProgress ? LineNumber : ContinuousScanCount[static_cast<std::size_t>(ch)];
    scan.startScan(ch, c, static_cast<double>(kvui::monotonicMs()) / 1000.0);

    DigitalOutput& dig = fc_.frmDigitalOutput();
    AnalogInput& ai = fc_.frmAnalogInput();
    const int32_t points = static_cast<int32_t>(std::nearbyint(cwPointsPerSample->value()));
    const bool photodiode = optPlotNumber[kPhotoDiode]->isChecked();
    for (CurrentLED = first; CurrentLED <= last; ++CurrentLED) {
        const int32_t i = CurrentLED;
        // The row index stays within 0..97, so any LED number above 97 shares row 97 of the
        // tables.
        const std::size_t w = static_cast<std::size_t>(std::clamp(i, 0, 97));
        float zero = 0;
        // The current goes to zero before the table current is set and the LED is lit.
        dig.Set_up_Current(zero);
        float current = fc_.LedCurrent[w][static_cast<std::size_t>(ch)];
        dig.Set_up_Current(current);
        dig.LightLED(i);
        if (cwHardwareDiagView->value() && !photodiode && selected == i)
            UpdateLEDdisplays();
        float s = 0;
        double e = 0;
        // The photodiode view adds an acquisition on input 7 per LED, and its mean goes to
        // PhotodiodeSignal.
        if (photodiode) {
            status = ai.AIConfigure(points, 7, 10, 0, 2);
            if (status != 0) {
                message("AI Config error: " + std::to_string(status));
                return;
            }
            status = ai.SyncAcquisition(s, AcquiredData, e);
            if (status != 0) {
                message("AI Sync Acquisition error: " + std::to_string(status));
                return;
            }
            fc_.PhotodiodeSignal[w] = s;
        }
        // The PMT input is configured on every pass, because the photodiode read above changed the
        // configuration.
        Config_DAQ_for_LED_scan();
        status = ai.SyncAcquisition(s, AcquiredData, e);
        if (status != 0) {
            message("AI Sync Acquisition error: " + std::to_string(status));
            return;
        }
        // The one-well read fills the statistics boxes from the raw samples and returns here. The
        // end steps below (endScan, front light off, LEDs off and clearing of row 0) do not run
        // for it.
        if (oneWell && (selected == i || selected == 0)) {
            measAvg->setText(QString::fromStdString(FormatNumber(s, "0.0000")));
            measError->setText(QString::fromStdString(scientificText(e)));
            measSNR->setText(e == 0 ? QStringLiteral("undefined")
                                    : QString::fromStdString(FormatNumber(s / e, "#####.#")));
            int32_t n = points;
            double mx = OneWellMax, mn = OneWellMin;
            FindMinMax(AcquiredData, n, mx, mn, OneWellMaxIndex, OneWellMinIndex);
            OneWellMax = static_cast<float>(mx);
            OneWellMin = static_cast<float>(mn);
            txtWellMinSignal->setText(QString::number(OneWellMinIndex));
            txtWellMaxSignal->setText(QString::number(OneWellMaxIndex));
            txtMinSignal->setText(QString::fromStdString(singleText(OneWellMin)));
            txtMaxSignal->setText(QString::fromStdString(singleText(OneWellMax)));
            // A zero minimum gives "undefined" instead of a division: 0.8 over 0.4 gives "2.00".
            MaxMinText = OneWellMin == 0 ? "undefined" : FormatNumber(OneWellMax / OneWellMin, "0.00");
            txtMax_Min->setText(QString::fromStdString(MaxMinText));
            dig.LightLED(0);
            RefreshGraph();
            return;
        }
        // Row 0 is zeroed after each full scan, so pass 0 stores its raw dark reading and each
        // later well subtracts it: 0.52 V lit over 0.02 V dark stores 0.50 V.
        fc_.ScanSignal[w][static_cast<std::size_t>(ch)] =
            fc_.OffsetCorrected ? s - fc_.ScanSignal[0][static_cast<std::size_t>(ch)] : s;
        if (i <= 97)
            scan.recordWell(i, ch, c, AvgDepth, ScanOn, s, e);
        if (!ScanOn)
            List2->addItem(QString::fromStdString("Well " + std::to_string(i) + "  " + FormatNumber(s, "0.0000") +
                                                  " V"));
    }
    scan.endScan(ch);
    FrontLEDon(false);
    dig.TurnLEDOff();
    // Clearing row 0 lets the next scan's pass 0 store its raw value before any well is corrected.
    fc_.ScanSignal[0][static_cast<std::size_t>(ch)] = 0;
    RefreshGraph();
}

// Starting needs an initialized system, then clears the arrays and both counts; the first scan
// runs at the first timer tick. Stopping runs one last scan with ScanOn false, which lists every
// well, and switches the front light off.
void FrmMain::cwContinuousScan_Click() {
    if (cwContinuousScan->value()) {
        if (!fc_.SystemInitialized) {
            message("Initialize First");
            cwContinuousScan->setValue(false);
            return;
        }
        clear_arrays();
        ContinuousScanCount = {0, 0};
        setPMT_Vref();
        ScanOn = true;
        ScanTimer->start();
        lblCurrentScan->setText(QStringLiteral("1"));
    } else {
        ScanOn = false;
        ScanTimer->stop();
        ScanLED();
        FrontLEDon(false);
    }
}

// A timed save stops the timer. A tick that comes while a scan still runs is skipped without
// counting.
void FrmMain::ScanTimer_Timer() {
    if (!ScanOn || !fc_.SystemInitialized)
        return;
    if (Save_inProgress) {
        ScanTimer->stop();
        return;
    }
    if (scanning_)
        return;  // the last tick's scan still runs
    const std::size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    // The count goes up before the scan, so the first tick runs scan 1, matching the "1" set at
    // start.
    ContinuousScanCount[ch] += 1;
    lblCurrentScan->setText(QString::number(ContinuousScanCount[ch]));
    ScanLED();
}

// Values outside 0..60 only raise a message. Zero ticks every 100 ms and leaves ScanInterval as it
// is; 5 gives 5000 ms.
void FrmMain::cwScanInterval_ValueChanged(double value) {
    if (value > 60 || value < 0) {
        message("Valid values are between 0 and 60 sec");
        return;
    }
    if (value == 0) {
        ScanTimer->setInterval(100);
        return;
    }
    ScanInterval = static_cast<int32_t>(std::nearbyint(value));
    ScanTimer->setInterval(ScanInterval * 1000);
}

// The entry feeds two stores: the one-well view's point count or the plate views' samples per LED.
// Nothing changes during a timed save.
void FrmMain::cwPointsPerSample_ValueChanged(double value) {
    if (Save_inProgress)
        return;
    if (optPlotNumber[kOneWell]->isChecked())
        scan_points_well = static_cast<int32_t>(std::nearbyint(value));
    else
        scan_points_sample = static_cast<int32_t>(std::nearbyint(value));
}

// ------------------------------------------------------------------ display

int FrmMain::selectedPlot() const {
    for (int i = 0; i <= 10; ++i)
        if (optPlotNumber[static_cast<std::size_t>(i)]->isChecked())
            return i;
    return -1;
}

// Runs the view change only when the view was not already checked.
void FrmMain::selectPlot(int view) {
    QRadioButton* o = optPlotNumber[static_cast<std::size_t>(view)];
    if (o->isChecked())
        return;
    o->setChecked(true);
    optPlotNumber_Click();
}

void FrmMain::optPlotNumber_Click() {
    RefreshSystem();
    RefreshGraph();
}

// Returns until the controls exist. The graph colour marks the channel, and the cursor starts at
// SelectedLedIndex + 1.
void FrmMain::RefreshGraph() {
    if (!cwGraph)
        return;
    const std::size_t ch = fc_.ChannelNumber == 1 ? 1 : 0;
    cwGraph->setGraphColour(ch == 1 ? QColor(247, 247, 224) : QColor(192, 223, 192));
    float x = static_cast<float>(SelectedLedIndex + 1);
    float y = 0;
    const int view = selectedPlot();
    const int32_t N = fc_.NumWells;
    const int32_t selected = static_cast<int32_t>(std::nearbyint(cwSelectLED->value()));
    if (view == kOneWell) {
        cwGraph->setXRange(0, scan_points_well);
        // Raw samples are plotted only when they belong to the selected LED, or to LED 0 selected.
        // The read-out index is clamped into them: with 100 samples, x = 150 reads sample 99.
        if (selected == CurrentLED || selected == 0) {
            cwGraph->plot(AcquiredData);
            cwGraph->rescaleX();
            // The read-out within the samples present.
            if (!AcquiredData.empty()) {
                std::size_t k = static_cast<std::size_t>(std::clamp<double>(x, 0, AcquiredData.size() - 1.0));
                x = static_cast<float>(k);
                y = static_cast<float>(AcquiredData[k]);
            }
        }
    } else {
        // Plate views span 0.6 to N + 0.5, and the cursor index is limited to 0..95, that is wells
        // 1 to 96.
        cwGraph->setXRange(0.6, N + 0.5);
        cwGraph->xAxis().majorDivisions = 12;
        SelectedLedIndex = std::clamp(SelectedLedIndex, 0, 95);
        x = static_cast<float>(SelectedLedIndex + 1);
    }
    // Views 1 to 9 take their values from one lookup. P holds rows 0 to N, at most 97, for the
    // plot, and S holds wells 1 upward from its start for the statistics. From kLedCurrent on, S
    // always takes 96 wells, but only N of them are counted.
    if (view >= 1 && view <= 9) {
        std::array<float, 98> P{};
        const int32_t statsCount = N;
        std::array<float, 97> S{};
        auto value = [&](int j) -> float {
            const std::size_t w = static_cast<std::size_t>(j);
            switch (view) {
            case kPlateSignals: return fc_.ScanSignal[w][ch];
            case kPlateSigErrors: return scan.SignalError[w][ch];
            case kWellsAvgNoise: return scan.SeriesNoise[w][ch];
            case kSigAvgNoise: return scan.SignalToNoise[w][ch];
            case kDriftPerSec: return scan.DriftRate[w][ch];
            case kAvgDrift: return scan.AvgDrift[w][ch];
            case kSigAvgDrift: return scan.SignalToDrift[w][ch];
            case kLedCurrent: return fc_.LedCurrent[w][ch];
            default: return fc_.PhotodiodeSignal[w];
            }
        };
        if (view == kLedCurrent || view == kPhotoDiode)
            cwGraph->setXRange(0, N + 0.5);
        for (int j = 0; j <= std::min(N, 97); ++j)
            P[static_cast<std::size_t>(j)] = value(j);
        const int lastS = view >= kLedCurrent ? 95 : std::min(N, 96);
        for (int j = 0; j <= lastS; ++j)
            S[static_cast<std::size_t>(j)] = value(j + 1);
        cwGraph->plot(P.data(), static_cast<int>(P.size()));
        int xi = static_cast<int>(x);
        // The read-out is the plotted row under the cursor, and zero outside rows 0..97.
        y = xi >= 0 && xi <= 97 ? P[static_cast<std::size_t>(xi)] : 0.0f;
        NumInputs in;
        // A field of −1 means not wanted. Drift views get no max/min ratio, and only plate signals
        // and signal-to-drift get a standard deviation and SNR.
        const bool mm2 = view == kDriftPerSec || view == kAvgDrift;
        const bool sdOn = view == kPlateSignals || view == kSigAvgDrift;
        in.stdev = sdOn ? 0 : -1;
        in.snr = sdOn ? 0 : -1;
        in.maxToMin = mm2 ? -1 : 0;
        // Plate signals keep the extremes, their well numbers and the ratio text of each channel.
        if (view == kPlateSignals) {
            std::string t = RefreshNumDisplay(S.data(), static_cast<int32_t>(S.size()), statsCount, in);
            PlateMin[ch] = in.minimum;
            PlateMax[ch] = in.maximum;
            PlateMinWell[ch] = in.minIndex;
            PlateMaxWell[ch] = in.maxIndex;
            PlateMaxMinText[ch] = t;
        } else {
            RefreshNumDisplay(S.data(), static_cast<int32_t>(S.size()), statsCount, in);
        }
    } else if (view == kDacProfile) {
        // The DAC profile plots the 256-entry current table, and the read-out covers entries 0 to
        // 255. scan_points_well is then taken from the points entry.
        cwGraph->setXRange(0, scan_points_well);
        cwGraph->plot(fc_.CurrTblCurrent.data(), static_cast<int>(fc_.CurrTblCurrent.size()));
        int xi = static_cast<int>(x);
        y = xi >= 0 && xi <= 255 ? fc_.CurrTblCurrent[static_cast<std::size_t>(xi)] : 0.0f;
        scan_points_well = static_cast<int32_t>(std::nearbyint(cwPointsPerSample->value()));
        cwGraph->xAxis().majorDivisions = 16;
    }
    cwGraph->moveCursor(x, y);
    cwGraph->setCaption("X = " + singleText(x) + ";  Y = " + scientificText(y, 4));
    cwGraph->redraw();
    picWell_data->repaint();
}

// Fills the statistics boxes from the first count values. A field of in that is −1 switches its
// statistic off and shows " N/A ". Numbers at most 0.01 or at least 100 show in scientific form,
// others with four decimals: 0.005 goes scientific and 1.23456 shows "1.2346".
std::string FrmMain::RefreshNumDisplay(const float* data, int32_t size, int32_t count, NumInputs& in) {
    auto F = [](double v) { return v <= 0.01 || v >= 100 ? scientificText(v) : FormatNumber(v, "0.0000"); };
    auto set = [](QLineEdit* e, const std::string& t) { e->setText(QString::fromStdString(t)); };
    std::vector<double> values(data, data + std::max(size, 0));
    // Extremes need all four fields set. The indices FindMinMax gives are from zero, so adding one
    // gives well numbers.
    if (in.minIndex != -1 && in.minimum != -1 && in.maxIndex != -1 && in.maximum != -1) {
        int32_t n = count;
        double mx = in.maximum, mn = in.minimum;
        status = FindMinMax(values, n, mx, mn, in.maxIndex, in.minIndex);
        in.maximum = static_cast<float>(mx);
        in.minimum = static_cast<float>(mn);
        in.minIndex += 1;
        set(txtWellMinSignal, std::to_string(in.minIndex));
        set(txtMinSignal, F(in.minimum));
        in.maxIndex += 1;
        set(txtWellMaxSignal, std::to_string(in.maxIndex));
        set(txtMaxSignal, F(in.maximum));
    }
    if (in.average == -1) {
        set(measAvg, " N/A ");
    } else {
        int32_t n = count;
        in.average = static_cast<float>(ArrayMean(values, n));
        set(measAvg, F(in.average));
    }
    if (in.stdev == -1) {
        set(measError, " N/A ");
    } else {
        in.stdev = StdDeviation(values, count);
        set(measError, F(in.stdev));
    }
    // SNR needs both the average and the deviation. A zero deviation shows "undefined", and values
    // at most 1 or at least 10000 show in scientific form.
    if (in.stdev == -1 || in.average == -1) {
        set(measSNR, " N/A ");
    } else if (in.stdev == 0) {
        set(measSNR, "undefined");
    } else {
        in.snr = static_cast<float>(in.average / in.stdev);
        set(measSNR, in.snr <= 1 || in.snr >= 10000 ? scientificText(in.snr) : FormatNumber(in.snr, "0.0"));
    }
    // With the ratio switched off, MaxMinText keeps its earlier text, and that text is what this
    // call returns.
    if (in.maxToMin == -1) {
        set(txtMax_Min, "N/A");
    } else {
        if (in.minimum == 0) {
            MaxMinText = "undefined";
        } else {
            in.maxToMin = in.maximum / in.minimum;
            MaxMinText = in.maxToMin <= 0.01 || in.maxToMin >= 100 ? scientificText(in.maxToMin)
                                                                   : FormatNumber(in.maxToMin, "0.00");
        }
        set(txtMax_Min, MaxMinText);
    }
    return MaxMinText;
}

// The cursor index is truncated and shown plus one: x = 4.7 gives index 4, captioned X = 5.
void FrmMain::cwGraph_Cursor(double x, double y) {
    SelectedLedIndex = static_cast<int32_t>(std::trunc(x));
    cwGraph->setCaption("X = " + std::to_string(SelectedLedIndex + 1) + ";  Y = " + scientificText(y, 4));
}

// Off fixes the value axis at 0..10; on rescales it to the data.
void FrmMain::cwAutoscale_ValueChanged(bool on) {
    cwGraph->yAxis().autoScale = true;
    if (on) {
        cwGraph->rescaleY();
    } else {
        cwGraph->yAxis().autoScale = false;
        cwGraph->setYRange(0, 10);
    }
    cwGraph->redraw();
}

// Only the settings that a view's look defines are changed; all others keep the common look that
// RefreshSystem has just set.
void FrmMain::applyViewLook(int view) {
    auto rgb = [](const PlotRgb& c) { return QColor(c.r, c.g, c.b); };
    ViewLook l = viewLook(view);
    if (l.points)
        cwGraph->setPointsVisible(*l.points);
    if (l.fill)
        cwGraph->setFillVisible(*l.fill);
    if (l.pointColour)
        cwGraph->setPointColour(rgb(*l.pointColour));
    if (l.lineColour)
        cwGraph->setLineColour(rgb(*l.lineColour));
    if (l.fillColour)
        cwGraph->setFillColour(rgb(*l.fillColour));
    if (l.yFormat)
        cwGraph->yAxis().format = l.yFormat;
}

// Resets the common look and labels, then sets up the view's units. CursorInPoints records whether
// SelectedLedIndex counts samples or wells, so the cursor is converted once on each switch between
// the one-well view and the plate views.
void FrmMain::RefreshSystem() {
    if (!cwGraph)
        return;
    // Common look.
    cwGraph->yAxis().format = SavedYAxisFormat;
    cwGraph->setPointsVisible(true);
    cwGraph->setFillVisible(true);
    cwGraph->setLineColour(QColor(128, 255, 255));
    cwGraph->setFillColour(QColor(128, 255, 255));
    Label5[0]->setText(QStringLiteral("Max / Min"));
    txtMax_Min->setToolTip(QStringLiteral("= Max Value / Min Value"));
    Label5[1]->setText(QStringLiteral("Average"));
    measAvg->setToolTip(QStringLiteral("The Average of the active measurement"));
    Label5[2]->setText(QStringLiteral("St.Dev."));
    measError->setToolTip(QStringLiteral("The Error of the active measurement"));
    Label5[3]->setText(QStringLiteral("SNR"));
    measSNR->setToolTip(QStringLiteral("= Average / St.Dev."));

    const int view = selectedPlot();
    const int32_t N = fc_.NumWells;
    if (view == kOneWell) {
        lblMinIndex->setText(QStringLiteral("Min pt#"));
        lblMaxIndex->setText(QStringLiteral("Max pt#"));
        // The one-well view scans every 100 ms, and the plate views use the interval entry, with 0
        // also meaning 100 ms.
        ScanTimer->setInterval(100);
        cwPointsPerSample->setValue(scan_points_well);
        cwGraph->xAxis().minorDivisions = 10;
        if (!CursorInPoints) {
            SelectedLedIndex = cursorToPoints(SelectedLedIndex, scan_points_sample, scan_points_well, N);
            CursorInPoints = true;
        }
    } else {
        lblMinIndex->setText(QStringLiteral("WellMin"));
        lblMaxIndex->setText(QStringLiteral("WellMax"));
        const double interval = cwScanInterval->value();
        ScanTimer->setInterval(interval == 0 ? 100 : static_cast<int>(interval * 1000));
        cwPointsPerSample->setValue(scan_points_sample);
        if (CursorInPoints) {
            SelectedLedIndex = cursorToWells(SelectedLedIndex, scan_points_sample, scan_points_well, N);
            CursorInPoints = false;
        }
    }
    applyViewLook(view);
    // The DAC profile always works in points over 255 entries.
    if (view == kDacProfile) {
        scan_points_well = 255;
        cwGraph->xAxis().minorDivisions = 10;
        if (!CursorInPoints) {
            SelectedLedIndex = cursorToPoints(SelectedLedIndex, scan_points_sample, scan_points_well, N);
            CursorInPoints = true;
        }
    }
}

// --------------------------------------------------------------- LED currents

void FrmMain::IlluminateLED(int32_t& n) {
    // The current is zero while the LED is switched, and it is raised to the table value only for
    // an LED in 0..NumWells and at most 97. If lighting fails, a message shows and the current
    // stays at zero.
    DigitalOutput& dig = fc_.frmDigitalOutput();
    float zero = 0;
    dig.Set_up_Current(zero);
    int32_t st = dig.LightLED(n);
    if (st != 0) {
        message("Unable to light the requested LED: " + std::to_string(st));
        return;
    }
    if (n >= 0 && n <= fc_.NumWells && n <= 97) {
        float current = fc_.LedCurrent[static_cast<std::size_t>(n)][fc_.ChannelNumber != 0 ? 1 : 0];
        dig.Set_up_Current(current);
    }
}

void FrmMain::UpdateLEDdisplays() {
    const float m = fc_.frmAnalogInput().CheckCurrent();
    txtMeasuredCurrent->setText(QString::fromStdString(FormatNumber(m, "0.000")));
    const int32_t v = static_cast<int32_t>(std::nearbyint(cwSelectLED->value()));
    const std::size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    const bool inTable = v >= 0 && v <= fc_.NumWells && v <= 97;
    if (inTable)
        txtMatrixLEDcurrent->setText(
            QString::fromStdString(FormatNumber(fc_.LedCurrent[static_cast<std::size_t>(v)][ch], "0.000")));
    txtLEDnum->setText(QString::fromStdString("# " + std::to_string(v)));
    // The difference is (table − measured) × 100 / measured: 20 mA in the table and 19.5 mA
    // measured gives 2.564. It is skipped when the measurement is zero or the LED is outside the
    // table, and the box keeps its last text.
    if (m != 0 && inTable) {
        const double diff = (fc_.LedCurrent[static_cast<std::size_t>(v)][ch] - m) * 100.0 / m;
        txtCurDiff->setText(QString::fromStdString(FormatNumber(diff, "0.000")));
    }
}

// Refused during continuous scanning by flipping the switch back. Disabled lights LED 0, which
// means none, and the reading is taken either way.
void FrmMain::cwLightLED_Click() {
    if (cwContinuousScan->value()) {
        cwLightLED->setValue(!cwLightLED->value());
        return;
    }
    Busy busy(*this);
    AutoIlluminate = cwLightLED->value();
    int32_t n = AutoIlluminate ? static_cast<int32_t>(std::nearbyint(cwSelectLED->value())) : 0;
    IlluminateLED(n);
    ReadOneLED();
    if (cwHardwareDiagView->value())
        UpdateLEDdisplays();
}

void FrmMain::cwSelectLED_Changed(bool valueChange) {
    Busy busy(*this);
    const double value = cwSelectLED->value();
    // LED numbers start at 1 and the cursor index at 0, so LED 1 is index 0.
    SelectedLedIndex = static_cast<int32_t>(std::nearbyint(value)) - 1;
    cwGraph->moveCursor(value, cwGraph->cursorY());
    RefreshGraph();
    if (!cwContinuousScan->value()) {
        int32_t n = AutoIlluminate ? static_cast<int32_t>(std::nearbyint(value)) : 0;
        IlluminateLED(n);
        ReadOneLED();
        if (!valueChange || cwHardwareDiagView->value())
            UpdateLEDdisplays();
    }
}

// Fills the current table by lighting each LED on EPROM current control and measuring its current,
// then reads the slope, offset and PMT gains from the controller's EPROM. The user's channel and
// software-control setting are saved first and restored at the end.
void FrmMain::Read_current_from_eprom() {
    Busy busy(*this);
    DigitalOutput& dig = fc_.frmDigitalOutput();
    AnalogInput& ai = fc_.frmAnalogInput();
    fc_.LedOperationActive = true;
    const bool software = cwSoftwareControl->value();
    cwSoftwareControl->setValue(false);
    const int16_t channel = fc_.ChannelNumber;
    fc_.ChannelNumber = 0;
    // Each pass selects its own channel: software_curr_control applies
    // ChannelNumber to the controller first.
    dig.software_curr_control(false);
    auto readColumn = [&](std::size_t col) {
        for (int32_t n = 0; n <= fc_.NumWells && n <= 97; ++n) {
            status = dig.LightLED(n);
            fc_.LedCurrent[static_cast<std::size_t>(n)][col] = ai.CheckCurrent();
        }
    };
    readColumn(0);
    int16_t adr = 112;
    // An unwritten byte reads 255 and falls back to the default. The offset is (b − 127) / 100, so
    // 137 gives 0.10.
    uint8_t b = dig.EPROMserial_read(adr);
    if (b == 255) {
        message("Current sense equation SLOPE has not been saved, using default value of 220");
        fc_.CurrentSlope = 220;
    } else {
        fc_.CurrentSlope = b;
    }
    adr = 120;
    b = dig.EPROMserial_read(adr);
    if (b == 255) {
        message("Current sense equation OFFSET has not been saved, using default value of 0");
        fc_.CurrentOffset = 0;
    } else {
        fc_.CurrentOffset = static_cast<float>((b - 127) / 100.0);
    }
    // Both PMTs read address 97; PMT 2 reads it after the second channel is selected. The gain is
    // g / 250 V, so 150 gives 0.6 V.
    auto readGain = [&](std::size_t pmt) {
        int16_t a = 97;
        uint8_t g = dig.EPROMserial_read(a);
        if (g == 255) {
            message(std::string(pmt == 0 ? "PMT 1" : "PMT 2") +
                    " Gain has not been saved, using default value of 600 mV");
            fc_.PMTVref[pmt] = 0.6f;
        } else {
            fc_.PMTVref[pmt] = static_cast<float>(g / 250.0);
        }
        (pmt == 0 ? cwSlide1 : cwSlide2)->setValue(fc_.PMTVref[pmt]);
    };
    readGain(0);
    // Only two-channel systems read the second PMT gain and the second current column.
    if (fc_.SystemKind > 0) {
        fc_.ChannelNumber = 1;
        dig.software_curr_control(false);
        readGain(1);
        readColumn(1);
    }
    fc_.ChannelNumber = channel;
    status = dig.LightLED(0);
    cwSoftwareControl->setValue(software);
    setPMT_Vref();
    fc_.LedOperationActive = false;
}

// Copies the active channel's column, lets the pattern rewrite it for NumWells and the maximum
// current, copies it back, and switches to the LED-current view.
void FrmMain::cmdLedderLEDcurr_Click() {
    const std::size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    LedColumn col;
    for (std::size_t n = 0; n < col.size(); ++n)
        col[n] = fc_.LedCurrent[n][ch];
    ladderPattern(col, fc_.NumWells, fc_.MaxLedCurrent);
    for (std::size_t n = 0; n < col.size(); ++n)
        fc_.LedCurrent[n][ch] = col[n];
    selectPlot(kLedCurrent);
    RefreshGraph();
}

void FrmMain::cmdTest_Click() {
    const std::size_t ch = fc_.ChannelNumber != 0 ? 1 : 0;
    LedColumn col;
    for (std::size_t n = 0; n < col.size(); ++n)
        col[n] = fc_.LedCurrent[n][ch];
    interlacedPattern(col, fc_.NumWells, fc_.MaxLedCurrent);
    for (std::size_t n = 0; n < col.size(); ++n)
        fc_.LedCurrent[n][ch] = col[n];
    selectPlot(kLedCurrent);
    RefreshGraph();
}

// The view checked before is remembered, with 10 when none is, and restored on cancel.
// CheckCurrentScaling returning true means the profile cannot be shown. Software control stays
// switched on after either outcome.
void FrmMain::cmdShowLED_DAC_profile_Click() {
    Busy busy(*this);
    int remembered = 10;
    for (int i = 0; i <= 10; ++i)
        if (optPlotNumber[static_cast<std::size_t>(i)]->isChecked()) {
            remembered = i;
            break;
        }
    selectPlot(kDacProfile);
    for (;;) {
        fc_.frmDigitalOutput().software_curr_control(true);
        const bool failed = services.CheckCurrentScaling();
        if (!failed) {
            RefreshSystem();
            RefreshGraph();
            return;
        }
        int answer = message("Cannot show DAC profile,\nput 'ProgEPROM' jumper in 'Enable' position",
                             kvui::MB_RETRYCANCEL | kvui::MB_ICONEXCLAMATION, "Software current control is disabled");
        if (answer != kvui::IDRETRY) {
            selectPlot(remembered);
            return;
        }
    }
}

void FrmMain::cmdSaveCurrFile_Click() {
    Busy busy(*this);
    std::string error;
    // A failed save shows on the status line instead of in the notice box.
    if (!services.SaveCurrentTable(error)) {
        // Not saved: said so instead of the notice.
        setStatus("'curr_tbl.txt' NOT SAVED: " + error);
        return;
    }
    message("Current table SAVED as 'curr_tbl.txt' in the default directory");
}

// 51 mA allows 0.2 mA steps, and 40 mA allows steps of 40/256 mA, the same pairs Form_Activate
// sets.
void FrmMain::cwMaxCurrent51_Click() {
    if (cwMaxCurrent51->value()) {
        fc_.MaxLedCurrent = 51;
        cwTestCurrent->setMaximum(51);
        cwTestCurrent->setIncrement(0.2);
    } else {
        fc_.MaxLedCurrent = 40;
        cwTestCurrent->setMaximum(40);
        cwTestCurrent->setIncrement(40.0 / 256.0);
    }
}

}  // namespace fieldcheck
