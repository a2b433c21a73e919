// CFrmStatus: the run status view of the instrument slot (dialog 165, view
// 0x1003). A tab control over two panes (StatusPanes.h): "Thermal Cycler
// Status" with the block, sample and lid temperatures against time, the
// protocol tree and the control text, and "Optical Read Status" with the
// plate, the fluorescence of the selected wells against cycle for one
// plate-read step, the dye list and the sample grid. An invisible
// algorithms control keeps the fluorescence of every well and dye per
// plate-read step; the fluorescence graph draws its curves from it.
//
// The view shows the run being watched and, after a data file has been
// opened, that file's run: PrepareRun builds its tables for a run.
#pragma once

#include "gui/kit/ColorManager.h"
#include "gui/kit/CurvexAlgs.h"
#include "gui/run/ServerLaunch.h"
#include "gui/run/StatusAlgorithms.h"
#include "gui/run/StatusPanes.h"
#include "gui/app/Views.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTimer;
class ThemedTabCtrl;

class CFrmStatus : public StatusView {
public:
    static constexpr int kDialogId = 165;
    CFrmStatus();
    ~CFrmStatus() override;

    // ShellView.
    bool Create(void* parent, int dialogId) override;
    bool SetWindowPos(const kvui::ScreenRect& rect) override;
    void ShowView(bool show) override;
    void RedrawNow() override;
    void DestroyWindow() override;

    // StatusView.
    bool HoldsRunData() override { return HasRunData(); }
    bool IsWatching() override { return watchTimerId_ != 0; }

    // The run watch: WatchRun starts the 250 ms watch timer on the run in
    // ripDirectory. Until the server has begun the run, each tick looks for
    // that, the GUI live meanwhile; a server that has not begun within the
    // start limit (60 s from its start) is ended and the start reported as
    // timed out. Once it has begun, each tick (OnTimer) loads the new status
    // records and plate reads, gives up when no status has come 60 s after
    // the first empty tick, and finishes the run once the server has gone
    // (FinishedRun: its error reports, the data file).
    static constexpr int kWatchTimerId = 186752;
    static constexpr int kWatchPeriodMs = 250;
    static constexpr int kRunStartTimeoutSeconds = 60;
    // How long a started server has to begin its run (ms from its start);
    // tests shorten it.
    static int64_t serverStartLimitMs;
    void WatchRun(const std::string& ripDirectory, const StartedServer& server = StartedServer());
    // The watch waits for the server to begin the run.
    bool IsStarting() const { return startPending_; }
    void OnTimer(int timerId);
    bool FinishedRun(CoreInterface run);
    int watchTimerId() const { return watchTimerId_; }
    // The timer that ticks the watch (null when none runs): a caller that
    // ticks the watch itself stops it and calls OnTimer(kWatchTimerId).
    QTimer* watchTimer() const;
    int serverPid() const { return serverPid_; }
    void PrepareForRun(CoreInterface run) override { PrepareRun(run); }
    void GetSelectedWells(std::vector<bool>& out) override;
    void SetSelectedWells(const std::vector<bool>& wells) override;

    // The run and its tables.
    void PrepareRun(CoreInterface run);
    void RefreshPlateInfo();
    void ResetDataView();
    void SetDataFileName(const char* name) override;
    bool HasRunData();
    // The slot holds a run the fluorescence pane can show.
    bool HasRun() const { return run_.hasRun(); }

    // Tabs: 0 the temperature pane, 1 the fluorescence pane (refused, back
    // to 0, for a run without plate-read steps).
    void OnSelchangeTab();
    void SelectTab(int tab);
    int currentTab() const;

    // The protocol tree and the control text.
    void BuildProtocolTree();
    void SelectStepItem(int step);

    // Plate, selection and highlighting.
    void SetupWellSections();
    void PaintWellSections();
    void UpdateWellColor(int32_t well);
    void FillSampleGrid();
    void HighlightWellDye(int well, int dye);
    void HighlightWell(int32_t well) { HighlightWellDye(well, -1); }
    void OnGraphSelected(const std::string& key);
    void OnSampleGridHover(int row);
    void OnPlateSelectionDone();

    // Plate-read steps.
    void ShowCurrentStep();
    // Makes plate-read step k current and shows it.
    void ShowPlateReadStep(int k);
    void SelectStepFromEdit();
    int CountPlateReadStepReads(CoreInterface& run);
    int CountMeltStepReads(CoreInterface& run);

    // Graphs.
    void UpdateGraphsDuringRun(CoreInterface& run);
    void ResetTemperatureGraph();
    void UpdateTemperatureGraph();
    void BuildReadMarkers();
    void PlaceReadMarkers();
    void LoadReadsIntoAlgorithms();
    void UpdateFluorescenceGraph(bool rebuild);
    void SnapCycle();
    void OnBlockCheck();
    void OnSampleCheck();
    void OnLidCheck();
    // The dye list changed a dye's shown flag.
    void OnDyeShown(int dye, bool shown);

    // Stops the run watch's timer (opening a data file while a run is
    // watched); the run goes on without the view.
    void StopWatchTimer();
    // How the watch (re)starts status monitoring: initStatus of the
    // process's monitor while empty; tests give their own.
    std::function<bool(bool checkOnAttach)> startMonitoring;

    // Read access for the panes and tests.
    QWidget* window() const { return dialog_; }
    DialogStatusDataGraph* dataPane() const { return dataPane_; }
    DialogStatusLidGraph* lidPane() const { return lidPane_; }
    ThemedTabCtrl* tabs() const { return tab_; }
    CCurvexAlgs& algorithms() { return algs_; }
    CColorManager& colours() { return colours_; }
    const std::vector<std::string>& dyeList() const { return dyes_; }
    const std::vector<bool>& dyeShown() const { return shown_; }
    int slotOf(int well, int dye) const;
    int sectionsPerWell() const;
    int colourCount() const { return colourCount_; }
    const std::vector<int>& plateReadSteps() const { return plateReadSteps_; }
    int currentPlateReadStep() const { return currentStep_; }
    double minimumOf(int dye, int k) const;
    double maximumOf(int dye, int k) const;
    const std::vector<double>& readMarkTimes() const { return readMarks_; }
    int plottedStatusSamples() const { return plottedStatus_; }
    int markedPlateReads() const { return markedReads_; }
    int wellCount() const { return wells_; }

private:
    bool restartMonitoring(bool checkOnAttach);
    void OnInitDialog();
    void SetupTabs();
    void ConnectEvents();
    int readsOfStep(int protocolStep);
    bool graphed(int dye, int well) const;
    int contentsOf(int dye, int well) const;
    void FillPlateTables();
    // The watch's share of UpdateGraphsDuringRun: the reads added to the run
    // since the last load go into the per-dye ranges and onto the curves
    // shown; false (nothing done) when a whole load is needed.
    bool AppendNewReads();
    // Loads the algorithms control again when reads were added past it.
    void EnsureAlgorithms();

    CoreInterface run_;
    // The run watch.
    void RefreshResultViews(bool quantChanged, bool meltChanged);
    // The start: a look at the run directory (and the server), and what
    // each outcome does.
    enum class StartSeen { Waiting, Begun, Failed, TimedOut };
    StartSeen LookAtStart();
    // Starts the watch timer unless it runs; true when it runs.
    bool StartWatchTimer();
    bool BeginWatch();
    void StartFailed();
    void StartTimedOut();
    void ShowWaiting(int64_t seconds);
    bool startPending_ = false;
    StartedServer start_;
    int64_t startFromMs_ = 0;  // monotonic ms
    bool inTimer_ = false;
    int64_t runStartTime_ = 0;  // whole seconds of the wall clock
    bool runStartTimeSet_ = false;
    int watchTimerId_ = 0;
    int serverPid_ = 0;
    std::string ripDirectory_;
    QPointer<QTimer> watchTimer_;
    QPointer<ThemedDialog> dialog_;
    ThemedTabCtrl* tab_ = nullptr;
    DialogStatusDataGraph* dataPane_ = nullptr;
    DialogStatusLidGraph* lidPane_ = nullptr;
    CCurvexAlgs algs_;
    CColorManager colours_;

    std::vector<std::string> dyes_;
    int rows_ = 0, columns_ = 0, wells_ = 0, colourCount_ = 0;
    std::vector<std::vector<int>> slots_;  // [well][dye]
    std::vector<int> plateReadSteps_;
    int currentStep_ = 0;
    std::vector<std::vector<std::string>> descriptions_;  // [dye][well]
    std::vector<std::vector<int>> contents_;              // [dye][well]
    std::vector<std::vector<bool>> graphed_;              // [dye][well]
    std::vector<std::vector<double>> minimum_, maximum_;  // [dye][plate-read step]
    std::vector<int> loadedReads_;                        // [plate-read step]: reads taken in
    bool algsStale_ = false;                              // reads taken in past the control's sets
    std::vector<bool> shown_;
    int lastWell_ = -1, lastDye_ = -2;

    // The temperature graph.
    int plottedStatus_ = 0;
    int markedReads_ = 0;
    kvstatus::TemperatureTrack track_;
    std::vector<double> readMarks_;
};

// Registers CFrmStatus as the maker of the status view (0x1003).
void registerStatusView();
