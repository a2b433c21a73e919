// CFrmMast: the master view of the instrument slot (dialog 131, view
// 0x1006), LM's home page. It shows which master file, plate and protocol
// make up the next run, lets the user pick each of them from any user's
// files or from data files, summarises the plate (picture, dye counts with a
// hover highlight) and the protocol (profile graph and values), and holds
// the instrument list: its dialog initialisation scans for instruments
// (InstrumentDiscovery.h), offers the import of earlier settings on a first
// start and initialises the chosen instrument, which starts status
// monitoring. After a run, or with a data file shown, it tells the data's
// instrument and run time and offers "Prepare New Run" and "Repeat This Run".
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/run/InstrumentDiscovery.h"
#include "gui/app/Views.h"
#include "ui/qt/ControlId.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class GridCtrl;
class QComboBox;
class QLabel;
class QRadioButton;
class QWidget;
class ThemedDialog;
class CoreInterface;

// Control ids of dialog 131.
namespace mastid {
constexpr int kNewMaster = 1060, kOpenMaster = 1029, kSaveMaster = 1066;
constexpr int kMasterList = 1259, kMastersRadio = 1314, kMasterDataRadio = 1315;
constexpr int kPrepareNewRun = 1272, kRepeatRun = 1274;
constexpr int kUserList = 1144, kManageUsers = 1072;
constexpr int kInstrumentGroup = 1421, kInstrumentLabel = 1469, kInstrumentList = 1423, kDetails = 1590;
constexpr int kReinitialize = 1010, kSetDefault = 1008, kScan = 1508;
constexpr int kNewPlate = 1193, kEditPlate = 1204, kOpenPlate = 1178, kSavePlate = 1196;
constexpr int kPlateList = 1188, kPlatesRadio = 1316, kPlateDataRadio = 1317;
constexpr int kPlateName = 1235, kDyeGrid = 1548, kPlatePlaceholder = 1582, kPlatePicture = 1054;
constexpr int kNewProtocol = 1199, kEditProtocol = 1201, kOpenProtocol = 1181, kSaveProtocol = 1206;
constexpr int kProtocolList = 1186, kProtocolsRadio = 1312, kProtocolDataRadio = 1313;
constexpr int kProfileGraph = 1191;
constexpr int kPlateReads = 1163, kMeltCurves = 1166, kDuration = 1168, kVolume = 1148, kControlMode = 1171,
              kLid = 1175;
}  // namespace mastid

// What a run-recovery check of the unit found (filled by the run watch).
struct RunRecovery {
    bool reattached = false;  // a run of this unit is going on and is watched again
    bool saved = false;       // the data of an interrupted run was saved
    std::string path;         // the data file it was saved to
};

// What the master view asks of the parts around it. InstallRunControl
// (RunWiring.h) sets the real ones; tests replace them.
struct MasterViewHooks {
    std::function<bool(bool checkOnAttach)> initStatus;
    std::function<bool(bool quit)> endStatus;
    // The run-recovery check of the main frame; empty: nothing to recover.
    std::function<RunRecovery()> recoverRun;
    // The instrument-settings import dialog (mask 3) for the unit folder.
    std::function<void(QWidget* parent, const std::string& unitFolder)> importSettings;
};
MasterViewHooks& masterViewHooks();

class CFrmMast : public MasterView {
public:
    static constexpr int kDialogId = 131;
    CFrmMast();
    ~CFrmMast() override;

    // ShellView: Create builds the window and runs its initialisation.
    bool Create(void* parent, int dialogId) override;
    bool SetWindowPos(const kvui::ScreenRect& rect) override;
    void ShowView(bool show) override;
    void RedrawNow() override;
    void DestroyWindow() override;

    // MasterView.
    void UpdateMasterSummary() override;
    int readDurationMs() override { return plateReadMs_; }
    int runTimeEstimate() override { return estimatedSeconds_; }

    // Summaries.
    void UpdatePlateSummary();
    void UpdateProtocolSummary();
    void SetDropDown(int which, const std::string& name, const std::string& path);
    void ApplyEnableRule();

    // The file drop-downs (0 master, 1 plate, 2 protocol) and the user's.
    void OnListOpened(int listId);
    void OnListClosed(int listId);
    void OnFileChosen(int listId, int index);

    // Buttons.
    void OnNewMaster();
    void OnOpenMaster();
    void OnSaveMaster();
    void OnNewPlate();
    void OnEditPlate();
    void OnOpenPlate();
    void OnSavePlate();
    void OnNewProtocol();
    void OnEditProtocol();
    void OnOpenProtocol();
    void OnSaveProtocol();
    // 1272 (repeat false) and 1274 (repeat true).
    void PrepareRunFromData(bool repeat);

    // The dye grid's hover notification, and its end.
    void OnGridHover(int row, int column);
    void EndHover() { OnGridHover(-1, -1); }
    // The plate-read time reported by the instrument start (WM_APP + 1).
    void OnPlateReadTime(int ms);

    // Instruments.
    void OnInstrumentChosen();
    int doInitInstr();
    void ReinitializeInstrument();
    void ScanForInstruments();
    void SetDefaultInstrument();
    void SelectStartupInstrument();

    // Read access for the shell and tests.
    QWidget* window() const;
    template <class T>
    T* control(int id) const {
        return window() ? kvui::findControl<T>(window(), id) : nullptr;
    }
    InstrumentDiscovery& discovery() { return discovery_; }
    const std::string& currentLabel() const { return currentLabel_; }
    const InstrumentEntry& currentEntry() const { return currentEntry_; }
    const std::string& previousLabel() const { return previousLabel_; }
    bool initialised() const { return initialised_; }
    CWellmap& plate() { return plate_; }
    CCurvexgraphctrl1& graph() { return graph_; }
    GridCtrl* grid() const { return grid_; }
    int hoverRow() const { return hoverRow_; }
    int hoverColumn() const { return hoverColumn_; }

private:
    bool OnInitDialog();
    void BuildControls();
    QComboBox* fileList(int which) const;
    QRadioButton* dataRadio(int which) const;
    void OpenWithDialog(int32_t kind);
    void SaveDocument(int32_t kind);
    void SetInstrumentButtons(bool enabled);
    bool SelectInstrumentLabel(const std::string& label);
    void PointRipAtUnit();

    struct WellDye {
        std::string dye;
        int kind = 0;
        int section = 0;
    };

    QPointer<ThemedDialog> dialog_;
    GridCtrl* grid_ = nullptr;
    CWellmap plate_;
    CCurvexgraphctrl1 graph_;
    InstrumentDiscovery discovery_;
    std::string currentLabel_ = "None";
    InstrumentEntry currentEntry_;
    std::string previousLabel_ = "None";
    InstrumentEntry previousEntry_;
    // The text selected when each list was last opened: 0 master, 1 plate,
    // 2 protocol, 3 user.
    std::string remembered_[4];
    int hoverRow_ = -1, hoverColumn_ = -1;
    std::vector<std::vector<WellDye>> wellDyes_;
    int sections_ = 1;
    int plateReadMs_ = 0;
    int estimatedSeconds_ = 0;
    bool initialised_ = false;
};

// Registers CFrmMast as the maker of the master view (0x1006).
void registerMasterView();
// The first-start marker's path: "<application folder>/data/firststart.done".
std::string FirstStartMarkerPath(const std::string& appFolder);
