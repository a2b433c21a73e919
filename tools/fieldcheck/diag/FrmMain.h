// frmMain: fieldcheck's advanced diagnostics window ("KVX Lumetra Advanced
// Utility"). It shows the controller's supplies, chooses the system kind,
// board and channel, sets the photomultiplier references (sliders, old-board
// index, "index.txt", the gain file "gain.idx"), runs single and continuous
// LED scans with per-well statistics, shows them in eleven plot views and
// reads and sets the LED currents.
//
// Everything runs on the window's thread. Long procedures let the window
// handle its events while they wait, so a second scan is refused while one
// runs. Closing the window hides it; its controls are made anew (and the
// creation steps run again) the next time it is opened, once no procedure
// of it is running any more.
//
// The window's objectName is "frmMain" (the test window finds it by it);
// controls carry their names as objectName ("cwGraph", "optPlotNumber_8").
#pragma once

#include "tools/fieldcheck/diag/core/ScanStats.h"
#include "ui/qt/Window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTimer;
class QWidget;

namespace fieldcheck {

class FieldCheck;
class FrmMain;
class NumDisplayControl;
class NumEditControl;
class PlotWidget;
class SliderControl;
class SwitchControl;

// Procedures of the other fieldcheck windows and modules this window calls:
// the board checks and the current calibration by default; tests and the
// program may put others in.
struct DiagServices {
    // Hardware set-up; the failure flag in/out; the status text.
    std::function<std::string(int16_t& failures)> InitSystemHardware;
    // The board type found: 1 new, 0 old, -1 not determined.
    std::function<int16_t()> CheckDoorAndBoard;
    // Loads the progress window, which finds the system kind (0, 1, -1)
    // through the context's hook.
    std::function<int16_t()> FindKindOfSystem;
    // "ONE CHANNEL system", "TWO CHANNELS system" or "was not found".
    std::function<std::string()> KindOfSystemText;
    // True when the straight current line is used (software current
    // control does not answer).
    std::function<bool()> CheckCurrentScaling;
    // Measures the current table and writes "curr_tbl.txt"; false (with
    // the reason) when the file was not saved.
    std::function<bool(std::string& error)> SaveCurrentTable;
    // How many windows of the program are loaded (6 normally).
    std::function<int()> LoadedWindowCount;
    // Ends the program (closing this window with fewer than 6 loaded).
    std::function<void()> EndProgram;
    // After each load, once the controls are made: other modules put their
    // controls and handlers in (none: nothing).
    std::function<void(FrmMain&)> ControlsMade;
};

class FrmMain : public kvui::MainWindow {
public:
    static constexpr const char* kTitle = "KVX Lumetra Advanced Utility, Ver. 5.4 @ 10/01/02";

    explicit FrmMain(FieldCheck& fc, QWidget* parent = nullptr);
    ~FrmMain() override;

    DiagServices services;

    // Makes the controls and runs the creation steps (the window's load).
    void Form_Load();
    // Shows the window (and raises it). Showing a closed window makes its
    // controls anew first (see setVisible).
    void open();
    void setVisible(bool visible) override;
    // Each time the window becomes the active one.
    void Form_Activate();

    // --- frame (system kind, board, channel, supplies, door) ---
    void change_system_type();
    void set_channel_number(int16_t channel);
    void check_door_OK(const std::string& title, bool& ok);
    void FrontLEDon(bool on);
    void ShowControllerDiagnostic();
    void cmdInitialize_Click();
    void cmdShutDown_Click();
    void cmdGetStatus_Click();
    void cmdFindSysType_Click();
    void comboKindofSystem_LostFocus();

    // --- photomultiplier references, index file, gain file ---
    void setPMT_Vref();
    void cmdSaveIndexFile_Click();
    void save_lumetra_gain_file();

    // --- LED scan ---
    void ScanLED();
    float ReadOneLED();
    void Config_DAQ_for_LED_scan();
    void clear_arrays() { scan.clear_arrays(); }
    void ScanTimer_Timer();
    void cwScanInterval_ValueChanged(double value);

    // --- display ---
    void RefreshGraph();
    void RefreshSystem();
    struct NumInputs {
        int32_t minIndex = 0;
        float minimum = 0;
        int32_t maxIndex = 0;
        float maximum = 0;
        float average = 0;
        double stdev = 0;
        float snr = 0;
        float maxToMin = 0;
    };
    // data holds `size` values (the statistics array, 97 in the window);
    // count of them are used, as the shared extremes routine counts.
    std::string RefreshNumDisplay(const float* data, int32_t size, int32_t count, NumInputs& in);
    void cwGraph_Cursor(double x, double y);
    void selectPlot(int view);  // checks the option and runs its click
    int selectedPlot() const;   // the lowest checked option, -1 none

    // --- LED currents ---
    void IlluminateLED(int32_t& n);
    void UpdateLEDdisplays();
    void Read_current_from_eprom();
    void cmdLedderLEDcurr_Click();
    void cmdTest_Click();
    void cmdShowLED_DAC_profile_Click();
    void cmdSaveCurrFile_Click();

    // --- window data ---
    ScanStats scan;
    int16_t FullWindowHeight = 0;  // twips
    int32_t scan_points_sample = 100;
    int32_t scan_points_well = 2000;
    int32_t ScanInterval = 5;
    int32_t AvgDepth = 25;
    bool ScanOn = false;
    int32_t CurrentLED = 0;
    std::vector<double> AcquiredData;
    float OneWellMin = 0, OneWellMax = 0;
    int32_t OneWellMinIndex = 0, OneWellMaxIndex = 0;
    std::string MaxMinText;
    std::array<int32_t, 2> ContinuousScanCount{};
    int32_t status = 0;
    std::array<float, 2> PlateMin{}, PlateMax{};
    std::array<int32_t, 2> PlateMinWell{}, PlateMaxWell{};
    std::array<std::string, 2> PlateMaxMinText;
    bool CursorInPoints = false;
    int32_t SelectedLedIndex = 0;
    bool AutoIlluminate = false;
    std::string SavedYAxisFormat;
    // Timed saves (their panel's procedures belong to the timed runs).
    bool Save_inProgress = false;
    int32_t LineNumber = 0;
    double TotalTestTime = 0, RemainingTime = 0;
    int32_t PlateCount = 1;

    // --- controls (made anew by each load) ---
    QLabel* lblDisplayInfo = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblSystemTime = nullptr;
    NumDisplayControl* cwIndicator_5V = nullptr;
    NumDisplayControl* cwIndicator_15V = nullptr;
    NumDisplayControl* cwIndicator_minus15V = nullptr;
    NumDisplayControl* cwIndicator_PhotoDiode = nullptr;
    NumDisplayControl* cwIndicator_Temperature = nullptr;
    NumDisplayControl* cwIndicator_DoorTrig = nullptr;
    QWidget* cmdInitialize = nullptr;
    QWidget* cmdShutDown = nullptr;
    SwitchControl* cwHardwareDiagView = nullptr;
    SwitchControl* cwNEWboard = nullptr;
    SwitchControl* cwSwitch_Channel = nullptr;
    QComboBox* comboKindofSystem = nullptr;
    SwitchControl* cwButtonSystem = nullptr;
    SwitchControl* cwSoftwareControl = nullptr;
    QWidget* pic_NEW_board = nullptr;
    QWidget* pic_OLD_board = nullptr;
    SliderControl* cwSlide1 = nullptr;
    SliderControl* cwSlide2 = nullptr;
    NumEditControl* cwPMTindex = nullptr;
    QLabel* lblGain = nullptr;
    QLabel* lblGain2 = nullptr;
    SwitchControl* cwPMT_off = nullptr;
    SwitchControl* cwOffsetCorrected = nullptr;
    SwitchControl* cwAdjustVref = nullptr;
    PlotWidget* cwGraph = nullptr;
    std::array<QRadioButton*, 11> optPlotNumber{};
    SwitchControl* cwAutoscale = nullptr;
    QWidget* picWell_data = nullptr;
    std::array<QLabel*, 4> Label5{};
    QLabel* lblMinIndex = nullptr;
    QLabel* lblMaxIndex = nullptr;
    QLineEdit* txtMinSignal = nullptr;
    QLineEdit* txtMaxSignal = nullptr;
    QLineEdit* txtWellMinSignal = nullptr;
    QLineEdit* txtWellMaxSignal = nullptr;
    QLineEdit* measAvg = nullptr;
    QLineEdit* measError = nullptr;
    QLineEdit* measSNR = nullptr;
    QLineEdit* txtMax_Min = nullptr;
    QListWidget* List2 = nullptr;
    SwitchControl* cwContinuousScan = nullptr;
    NumEditControl* cwScanInterval = nullptr;
    NumEditControl* cwPointsPerSample = nullptr;
    NumEditControl* cwAvgDepth = nullptr;
    QWidget* lblAvgDepth = nullptr;
    QLabel* lblCurrentScan = nullptr;
    NumEditControl* cwSelectLED = nullptr;
    SwitchControl* cwLightLED = nullptr;
    SwitchControl* cwMaxCurrent51 = nullptr;
    NumEditControl* cwTestCurrent = nullptr;
    QLineEdit* txtMeasuredCurrent = nullptr;
    QLineEdit* txtMatrixLEDcurrent = nullptr;
    QLineEdit* txtLEDnum = nullptr;
    QLineEdit* txtCurDiff = nullptr;
    QWidget* picSAVE_DATA = nullptr;
    NumEditControl* cwTestInterval = nullptr;
    NumEditControl* cwSaveNumber = nullptr;
    QTimer* timeTimer = nullptr;
    QTimer* ScanTimer = nullptr;
    QTimer* SaveTimer = nullptr;

    // True while one of the window's procedures runs (a scan, a current
    // read-back, a door question ...).
    bool busy() const { return depth_ > 0; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Busy;
    void buildControls();
    void connectControls();
    void setStatus(const std::string& text);
    int message(const std::string& text, unsigned type = 0, const std::string& caption = std::string());
    void clockTick();
    void cwSelectLED_Changed(bool valueChange);
    void cwLightLED_Click();
    void cwMaxCurrent51_Click();
    void cwContinuousScan_Click();
    void cwPointsPerSample_ValueChanged(double value);
    void cwHardwareDiagView_ValueChanged(bool on);
    void cwAutoscale_ValueChanged(bool on);
    void optPlotNumber_Click();
    void applyViewLook(int view);

    FieldCheck& fc_;
    QWidget* body_ = nullptr;
    int depth_ = 0;
    bool scanning_ = false;
    bool stale_ = false;  // closed: make the controls anew at the next open
};

}  // namespace fieldcheck
