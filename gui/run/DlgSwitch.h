// CDlgSwitch (dialog 130): the run-control panel at the left edge of the
// main frame. Its upper half is a column of nine picture buttons that switch
// views and control a run; its lower half shows what the current instrument
// is doing. It talks to the server only through mark files in the run
// directory; everything it shows comes from marks, from the status records
// the status thread hands it and from the slot's run data.
//
// Every member runs on the GUI thread; the status thread reaches the panel
// through PanelStatusLink, which queues each call over.
#pragma once

#include <QPointer>
#include <QRect>
#include <QColor>

#include <cstdint>
#include <memory>
#include <string>

#include "core/HXCStat.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/run/RunPanelLogic.h"
#include "gui/run/StatusMonitor.h"

class NotifyBox;
class QLabel;
class QGroupBox;
class PanelPictureButton;

// Control ids of the panel.
constexpr int kIdPanelDialog = 130;
constexpr int kIdToolbar = 21024;
constexpr int kIdStatusGroup = 1616;
constexpr int kIdStatusValue = 1617;
constexpr int kIdTimersGroup = 1622;
constexpr int kIdTemperaturesGroup = 1623;
constexpr int kIdStepLabel = 1618, kIdStepValue = 1619;
constexpr int kIdCycleLabel = 1620, kIdCycleValue = 1621;
constexpr int kIdElapsedLabel = 1624, kIdElapsedValue = 1625;
constexpr int kIdStepTimeLabel = 1626, kIdStepTimeValue = 1627;
constexpr int kIdRemainLabel = 1628, kIdRemainValue = 1629;
constexpr int kIdSampleLabel = 1630, kIdSampleValue = 1631;
constexpr int kIdBlockLabel = 1632, kIdBlockValue = 1633;
constexpr int kIdLidLabel = 1634, kIdLidValue = 1635;

// What the panel reads of the slot and asks of the other windows.
class PanelContext {
public:
    virtual ~PanelContext() = default;
    virtual std::string ripPath() = 0;
    virtual int runState() = 0;
    virtual void setRunState(int state) = 0;
    virtual bool hasQuantData() = 0;
    virtual bool hasMeltData() = 0;
    // The status view's server process id (positive while it watches one).
    virtual int statusViewServerPid() = 0;
    // The run's status history and its last record.
    virtual bool runHasStatusHistory() = 0;
    virtual HXCStat lastRunStatus() = 0;
    virtual bool runHasProtocol() = 0;
    virtual int protocolStepCount() = 0;
    // The protocol reads the plate at the cycler's step number.
    virtual bool protocolReadsAt(int machineStep) = 0;
    // Stored plate reads and the step and cycle of the last one.
    virtual int plateReadCount() = 0;
    virtual bool lastPlateRead(int& step, int& cycle) = 0;
    virtual int masterPlateReadTimeMs() = 0;
    virtual int estimateRemainingTime(int step, int cycle, int plateReadTimeMs) = 0;
    virtual void notifyRunEvent(int code) = 0;
    virtual void switchView(int commandId) = 0;
    virtual void startRun() = 0;
    virtual void refreshMasterRunControls() = 0;
    // The end of a run no status view watches: the run directory into the
    // data file; the most recent master file; new documents; monitoring.
    virtual bool globRunDirectory() = 0;
    virtual bool loadMasterFile(const std::string& path) = 0;
    virtual void newDocuments() = 0;
    virtual void initStatus(bool checkOnAttach) = 0;
    virtual std::string appFolder() = 0;
    virtual QWidget* mainFrame() = 0;
};

// The reading-plate and door-open banners drawn over the status value.
struct ProgressBanner {
    bool visible = false;
    bool erasePending = false;
    float progress = 0;  // percent, 0..100
    std::string text;
    QColor background, firstText, bar, secondText;
    QRect rect;
    void setProgress(float percent) { progress = percent < 0 ? 0 : percent > 100 ? 100 : percent; }
};

class CDlgSwitch : public ThemedDialog {
public:
    CDlgSwitch(PanelContext& context, QWidget* parent = nullptr);
    ~CDlgSwitch() override;

    void SetRunEvent(int code);
    bool IsButtonEnabled(int commandId) const;
    // The record's hand-over: false when the run directory holds "fail".
    bool UpdateStatus(const HXCStat& record);
    void SetInstrumentAvailable(bool available);
    void QueueMessage(const std::string& text, bool append);
    void ShowQueuedMessage();
    void RefreshRunDisplay();
    // The nine buttons by the slot's run state and the permissions, as
    // every flag change recomputes them: for a run state set elsewhere.
    void RefreshButtons() { Recompute(); }

    void OnBtnPause();
    void OnBtnSkip();
    void OnBtnstop();
    void StartRun() { context_.startRun(); }
    // The run start: the countdown from the run-time estimate, and the Pause
    // picture back in place of Resume.
    void SetCountdown(int seconds) {
        lastTick_ = 0;
        remaining_ = seconds;
    }
    void ShowPauseButton() {
        if (resumeShown_) SwapResumePicture(false);
    }

    bool resumeShown() const { return resumeShown_; }
    const PanelPermissions& permissions() const { return flags_; }
    const ProgressBanner& readingBanner() const { return reading_; }
    const ProgressBanner& doorBanner() const { return door_; }
    int remainingSeconds() const { return remaining_; }
    NotifyBox* proceedNotice() const { return notice_.get(); }

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Recompute();
    void SwapResumePicture(bool resume);
    bool Marked(const char* key) const;
    void SetText(int id, const std::string& text);
    void DrawBanner(QPainter& p, ProgressBanner& b);
    double SecondsSince(int64_t startMs) const;

    PanelContext& context_;
    PanelPictureButton* buttons_[9] = {};
    bool resumeShown_ = false;
    PanelPermissions flags_;
    std::string queued_;
    // Plate-read statistics.
    bool restart_ = true;
    int64_t readStartMs_ = 0;
    float totalReadSeconds_ = 0;
    int readsSeen_ = 0;
    // The remaining-time countdown.
    int64_t lastTick_ = 0;
    int remaining_ = 0;
    int pendingEstimate_ = 0;
    int estimateStep_ = 1, estimateCycle_ = 1;
    std::string remainText_ = "00:00:00";
    bool noticeShown_ = false;
    std::unique_ptr<NotifyBox> notice_;
    ProgressBanner reading_, door_;
    bool available_ = false;
    std::string sampleText_, blockText_, lidText_;
};

// The panel's side of the status thread: each call is queued to the GUI
// thread and never waited for.
class PanelStatusLink : public StatusPanel {
public:
    explicit PanelStatusLink(CDlgSwitch* panel) : panel_(panel) {}
    void UpdateStatus(const HXCStat& record) override;
    void SetInstrumentAvailable(bool available) override;
    void QueueMessage(const std::string& text, bool append) override;
    void ShowQueuedMessage() override;

private:
    QPointer<CDlgSwitch> panel_;
};
