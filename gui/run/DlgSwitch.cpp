/*
 * A side panel dialog with nine picture buttons and a status area that shows run step, cycle,
 * timers, temperatures and a status text. Status records (HXCStat) arrive through PanelStatusLink,
 * which queues each call onto the panel's thread. UpdateStatus reads marker keys from the run's
 * RIP directory, counts down the remaining time, sets the button permission flags, and then calls
 * RefreshRunDisplay to write the labels and the reading or door banners. The Pause, Skip and Stop
 * buttons work by setting RIP markers. Recompute turns flags_ and the context's run state into the
 * enabled state of each button, and it must run after any flag change.
 */
#include "gui/run/DlgSwitch.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

#include <sys/stat.h>

#include "communication/utilities/Logger.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/StringUtils.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NotifyBox.h"
#include "gui/run/ServerLaunch.h"
#include "platform/DebugOutput.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

namespace {

// Captions in toolbar order; index 2 is Stop, 3 is Pause and 4 is Skip, which is how the button
// handlers below reach those buttons through buttons_.
const char* const kCaptions[9] = {"Master", "Run", "Stop", "Pause", "Skip", "Status", "Quantitation", "Melting Curve",
                                  "Analysis"};
// The panel is 64 dialog units wide (as the frame places it); the toolbar
// takes that width, each of its buttons one 40-pixel row of it.
constexpr int kPanelUnits = 64;
constexpr int kButtonHeight = 40;
constexpr int kPictureWidth = 95, kPictureHeight = 35;
// Title colour of the three status group boxes, applied both when a group is built and again in
// OnInitDialog.
const QColor kTitleColour(0, 0, 192);

}  // namespace

// One of the panel's picture buttons: a 95 x 35 picture centred in a button
// as wide as the toolbar and 40 pixels high; the normal picture is the
// caption in white over coloured curves on dark blue, the disabled one the
// same drawing in grey tones on white.
class PanelPictureButton : public QAbstractButton {
public:
    // The width passed in is the toolbar width, so each button fills one 40-pixel row across the
    // whole panel and never takes keyboard focus.
    PanelPictureButton(const QString& caption, int width, QWidget* parent)
        : QAbstractButton(parent), caption_(caption) {
        setFixedSize(width, kButtonHeight);
        setFocusPolicy(Qt::NoFocus);
    }
    // The tenth picture (Resume) in place of this one's, or back.
    void setPictureCaption(const QString& caption) {
        caption_ = caption;
        update();
    }
    const QString& pictureCaption() const { return caption_; }

protected:
    // Everything is drawn by hand with no base-class painting, so the enabled state alone picks
    // the colour scheme and isDown adds the pressed look.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isEnabled();
        // The picture is centred in the button: for a 100-pixel-wide button, left = (100 - 95) / 2
        // = 2 and top = (40 - 35) / 2 = 2.
        const QRect r((width() - kPictureWidth) / 2, (kButtonHeight - kPictureHeight) / 2, kPictureWidth,
                      kPictureHeight);
        p.fillRect(r, on ? QColor(0, 0, 96) : QColor(255, 255, 255));
        const QColor curves[3] = {on ? QColor(0, 200, 0) : QColor(150, 150, 150),
                                  on ? QColor(230, 60, 60) : QColor(180, 180, 180),
                                  on ? QColor(240, 210, 0) : QColor(205, 205, 205)};
        for (int c = 0; c < 3; ++c) {
            // An amplification curve: flat, rising, flat.
            QPainterPath path;
            // The three curves rise at 35%, 50% and 65% of the picture width, so they sit
            // staggered from left to right.
            const double mid = r.left() + r.width() * (0.35 + 0.15 * c);
            for (int x = 0; x <= r.width(); x += 3) {
                const double X = r.left() + x;
                // Logistic curve with a 6-pixel scale. Far left of mid it stays near r.bottom() -
                // 4; far right it rises by about r.height() - 10, which is 25 pixels for the
                // 35-pixel picture.
                const double y = r.bottom() - 4 - (r.height() - 10) / (1.0 + std::exp(-(X - mid) / 6.0));
                if (x == 0) path.moveTo(X, y);
                else path.lineTo(X, y);
            }
            p.setPen(QPen(curves[c], 1.5));
            p.drawPath(path);
        }
        QFont f = font();
        f.setBold(true);
        f.setPointSize(9);
        p.setFont(f);
        p.setPen(on ? QColor(255, 255, 255) : QColor(128, 128, 128));
        p.drawText(r, Qt::AlignCenter, caption_);
        // A translucent white wash over the picture marks the pressed state; a disabled button
        // never shows it.
        if (on && isDown()) p.fillRect(r, QColor(255, 255, 255, 60));
    }

private:
    QString caption_;
};

// Builds every child widget at fixed pixel positions. The nine button clicks go to StartRun,
// OnBtnstop, OnBtnPause or OnBtnSkip, and any other button id goes to context_.switchView.
CDlgSwitch::CDlgSwitch(PanelContext& context, QWidget* parent)
    : ThemedDialog(kIdPanelDialog, parent, kBackground), context_(context), notice_(std::make_unique<NotifyBox>()) {
    // The toolbar aligns itself to the panel: at its left edge and as wide,
    // 15 pixels down, nine rows of buttons.
    const int width = dlu(0, 0, kPanelUnits, 0).width();
    // 670 pixels high holds the toolbar (15 + 9 × 40 = 375), the etched line at 385 and the three
    // groups ending at 656.
    resize(width, 670);
    QWidget* toolbar = kvui::withControlId(new QWidget(this), kIdToolbar);
    toolbar->setGeometry(0, 15, width, 9 * kButtonHeight);
    for (int i = 0; i < 9; ++i) {
        auto* b = new PanelPictureButton(kCaptions[i], width, toolbar);
        kvui::setControlId(b, kPanelButtons[i]);
        b->move(0, i * kButtonHeight);
        const int id = kPanelButtons[i];
        // The id is captured by value, so each lambda dispatches on its own button's command id
        // rather than on its position in the row.
        QObject::connect(b, &QAbstractButton::clicked, this, [this, id] {
            switch (id) {
            case kBtnRun: StartRun(); break;
            case kBtnStop: OnBtnstop(); break;
            case kBtnPause: OnBtnPause(); break;
            case kBtnSkip: OnBtnSkip(); break;
            default: context_.switchView(id); break;
            }
        });
        buttons_[i] = b;
    }
    // The status area, its group box "Status" at y = 400: three group boxes
    // across the panel, each with a column of names and one of values.
    auto group = [this, width](int id, const char* title, int y, int h) {
        // Each group spans the panel with a 1-pixel margin on both sides; its title takes
        // kTitleColour through the palette's WindowText role.
        auto* g = kvui::withControlId(new QGroupBox(title, this), id);
        g->setGeometry(1, y, width - 2, h);
        QPalette pal = g->palette();
        pal.setColor(QPalette::WindowText, kTitleColour);
        g->setPalette(pal);
        return g;
    };
    auto label = [this](int id, const char* text, int x, int y, int w) {
        auto* l = kvui::withControlId(new QLabel(text, this), id);
        l->setGeometry(x, y, w, 16);
        return l;
    };
    // Names start at x = 4 and are 43 pixels wide; values start at 48 and end 4 pixels short of
    // the right edge (for a 100-pixel panel, valueWidth = 48).
    constexpr int kNameX = 4, kNameWidth = 43, kValueX = 48;
    const int valueWidth = width - 4 - kValueX;
    group(kIdStatusGroup, "Status", 400, 84);
    auto* status = label(kIdStatusValue, "No Instrument", kNameX + 2, 418, width - 2 * (kNameX + 2));
    status->setGeometry(kNameX + 2, 418, width - 2 * (kNameX + 2), 22);
    status->setAlignment(Qt::AlignCenter);
    label(kIdStepLabel, "Step:", kNameX, 444, kNameWidth);
    label(kIdStepValue, "-- of --", kValueX, 444, valueWidth);
    label(kIdCycleLabel, "Cycle:", kNameX, 462, kNameWidth);
    label(kIdCycleValue, "-- of --", kValueX, 462, valueWidth);
    group(kIdTimersGroup, "Timers", 490, 80);
    label(kIdElapsedLabel, "Elapsed:", kNameX, 508, kNameWidth);
    label(kIdElapsedValue, "--:--:--", kValueX, 508, valueWidth);
    label(kIdStepTimeLabel, "Step:", kNameX, 526, kNameWidth);
    label(kIdStepTimeValue, "--:--:--", kValueX, 526, valueWidth);
    label(kIdRemainLabel, "Remain:", kNameX, 544, kNameWidth);
    label(kIdRemainValue, "--:--:--", kValueX, 544, valueWidth);
    group(kIdTemperaturesGroup, "Temperatures", 576, 80);
    label(kIdSampleLabel, "Sample:", kNameX, 594, kNameWidth);
    label(kIdSampleValue, "-- C", kValueX, 594, valueWidth);
    label(kIdBlockLabel, "Block:", kNameX, 612, kNameWidth);
    label(kIdBlockValue, "-- C", kValueX, 612, valueWidth);
    label(kIdLidLabel, "Lid:", kNameX, 630, kNameWidth);
    label(kIdLidValue, "-- C", kValueX, 630, valueWidth);
}

// The notice box is owned through notice_; it is hidden before destruction if still on screen.
CDlgSwitch::~CDlgSwitch() {
    if (notice_ && notice_->IsShown()) notice_->Hide();
}

// Both banners take the status label's rectangle, so while a banner is visible it covers the
// status text, which RefreshRunDisplay leaves blank in those cases. The banners need the dialog's
// controls, so they are set up here rather than in the constructor.
bool CDlgSwitch::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    const QRect r = control(kIdStatusValue)->geometry();
    reading_.text = "Reading Plate";
    reading_.background = QColor(255, 255, 255);
    reading_.firstText = QColor(0, 0, 0);
    reading_.bar = QColor(0, 0, 192);
    reading_.secondText = QColor(255, 255, 255);
    reading_.rect = r;
    door_.text = "Door Open";
    door_.background = QColor(255, 0, 0);
    door_.firstText = QColor(0, 0, 0);
    door_.bar = QColor(0, 0, 0);
    door_.secondText = QColor(255, 255, 255);
    door_.rect = r;
    for (int id : {kIdStatusGroup, kIdTimersGroup, kIdTemperaturesGroup}) {
        QWidget* g = control(id);
        QPalette pal = g->palette();
        pal.setColor(QPalette::WindowText, kTitleColour);
        g->setPalette(pal);
    }
    RefreshRunDisplay();
    update();
    return true;
}

// A new RIP is built from the context's path on every call, so each check reflects the marker as
// it stands at that moment.
bool CDlgSwitch::Marked(const char* key) const {
    RIP rip(context_.ripPath());
    return rip.isSet(key);
}

// Every button's enabled state is recomputed from the whole of flags_ and the context's run state
// and data, so no button keeps a stale state after a flag changes.
void CDlgSwitch::Recompute() {
    const PanelSlotState slot{context_.runState(), context_.hasQuantData(), context_.hasMeltData()};
    for (int i = 0; i < 9; ++i) buttons_[i]->setEnabled(PanelButtonEnabled(kPanelButtons[i], flags_, slot));
}

// Unknown command ids report false.
bool CDlgSwitch::IsButtonEnabled(int commandId) const {
    for (int i = 0; i < 9; ++i)
        if (kPanelButtons[i] == commandId) return buttons_[i]->isEnabled();
    return false;
}

// ApplyRunEvent updates flags_ and reports whether the event started a run. Only then are the
// read-time average and the remaining-time countdown reset for the new run.
void CDlgSwitch::SetRunEvent(int code) {
    const bool started = ApplyRunEvent(flags_, code);
    Recompute();
    if (started) {
        totalReadSeconds_ = 0;
        readsSeen_ = 0;
        pendingEstimate_ = -1;  // the first status record with a step makes the estimate
        lastTick_ = 0;
        remaining_ = 0;
    }
}

// Only the caption changes; the button's command id and its OnBtnPause handler stay the same, and
// resumeShown_ records which caption is up.
void CDlgSwitch::SwapResumePicture(bool resume) {
    resumeShown_ = resume;
    buttons_[3]->setPictureCaption(resume ? "Resume" : kCaptions[3]);
}

// wallMs is in milliseconds, so a start 2500 ms ago gives 2.5.
double CDlgSwitch::SecondsSince(int64_t startMs) const {
    return static_cast<double>(kvui::wallMs() - startMs) / 1000.0;
}

// Handles one status record. The result is false when the "fail" marker is set. Every marker is
// read once at the top, so the steps below all see the same snapshot.
bool CDlgSwitch::UpdateStatus(const HXCStat& r) {
    const bool fail = Marked("fail");
    const bool pause = Marked("pause");
    const bool doorOpen = Marked("dooropen");
    const bool inf = Marked("INF");
    const bool manual = Marked("manualmode");
    const bool ended = Marked("ended");
    const bool proceed = Marked("proceed");
    const bool endProceed = Marked("endproceed");
    const bool attached = Marked("attachedpids");
    const bool watched = context_.statusViewServerPid() > 0;
    const bool hasStep = r.protocolStep != 0;

    // 1. The proceed notice.
    if (noticeShown_) {
        // The notice closes once the proceed marker is gone or the run no longer has a step, has
        // ended or is in manual mode; otherwise it is refreshed while it waits.
        if (!proceed || !hasStep || ended || manual) {
            notice_->Hide();
            noticeShown_ = false;
        } else {
            notice_->Refresh();
        }
    } else if (proceed) {
        noticeShown_ = true;
        notice_->SetOwner(context_.mainFrame());
        notice_->SetMessage("Lumetra Monitor is processing a proceed request.  Please wait.");
        notice_->Show();
    }

    if (!hasStep) {
        // 2. Nothing runs.
        remainText_ = "00:00:00";
        // A step number of 0 means no protocol is running. Run is forbidden when the run already
        // has status history, and allowed in manual mode.
        if (context_.runHasStatusHistory()) context_.notifyRunEvent(kEvRunNotAllowed);
        else if (manual) context_.notifyRunEvent(kEvRunAllowed);
        flags_.stopAllowed = flags_.pauseAllowed = flags_.skipAllowed = false;
        Recompute();
    } else {
        // 3. The remaining time.
        const int64_t now = kvui::wallMs() / 1000;
        // Manual mode keeps no countdown. An "endproceed" marker makes the estimate again from the
        // step and cycle stored in that marker. Otherwise an estimate is made only while
        // pendingEstimate_ is negative, which SetRunEvent arranges at run start.
        if (manual) {
            remaining_ = 0;
        } else if (endProceed) {
            RIP rip(context_.ripPath());
            OptionMap where;
            // A failed load leaves step and cycle at 0, so the estimate is asked for from position
            // -1, -1. A missing key defaults to 1. The marker is removed afterwards, so each skip
            // re-estimates once.
            if (where.loadFile(rip.keyPath("endproceed").c_str(), true) != 0) {
                estimateStep_ = estimateCycle_ = 0;
            } else {
                int32_t v = 0;
                estimateStep_ = where.getInt("step", v) ? v : 1;
                estimateCycle_ = where.getInt("cycle", v) ? v : 1;
            }
            pendingEstimate_ = context_.estimateRemainingTime(estimateStep_ - 1, estimateCycle_ - 1,
                                                              context_.masterPlateReadTimeMs());
            rip.removeKey("endproceed");
        } else if (pendingEstimate_ < 0 && context_.runHasProtocol()) {
            estimateStep_ = estimateCycle_ = 1;
            const int plateReadTime = context_.masterPlateReadTimeMs();
            pendingEstimate_ = context_.estimateRemainingTime(r.protocolStep - 1, r.cycleNumber - 1, plateReadTime);
            LogDiagF("mast->GetPlatReadTime(): %d", plateReadTime);
        }
        // A new estimate replaces the countdown only if it is shorter or no countdown is running
        // yet. For example, with remaining_ = 500, an estimate of 480 is taken and one of 520 is
        // ignored.
        if (pendingEstimate_ > 0 && (pendingEstimate_ < remaining_ || remaining_ <= 0)) {
            remaining_ = pendingEstimate_;
            // Restarting the tick at now keeps the time since the last record from being taken off
            // the fresh estimate.
            if (lastTick_ != 0) lastTick_ = now;
        }
        // Clearing the pending estimate stops later records from estimating again until
        // SetRunEvent or "endproceed" asks for it.
        pendingEstimate_ = 0;
        if (lastTick_ == 0) lastTick_ = now;
        if (!(ended || doorOpen || inf || proceed)) {
            // The countdown holds while the run has not moved past the position the estimate was
            // made for and the step timer is still under a second.
            const bool frozen =
                r.protocolStep <= estimateStep_ && r.cycleNumber <= estimateCycle_ && r.stepTime < 1.0f;
            if (!frozen) {
                remaining_ -= static_cast<int>(now - lastTick_);
                if (remaining_ < 0) remaining_ = 0;
            }
        }
        lastTick_ = now;  // time with the door open, in a hold or in a proceed is not counted
        remainText_ = FormatRunTime(remaining_);

        // 4. The button permissions.
        if (manual || (!watched && attached)) {
            // In manual mode, or when another process is attached and no status view server is
            // watching, the panel may not stop, pause or skip.
            flags_.stopAllowed = flags_.pauseAllowed = flags_.skipAllowed = false;
        } else {
            flags_.stopAllowed = true;
            // Skip is offered only while no proceed request is pending.
            SetRunEvent(proceed ? kEvSkipNotAllowed : kEvSkipAllowed);
            if (doorOpen) {
                flags_.pauseAllowed = false;
            } else {
                flags_.pauseAllowed = true;
                // The Pause button shows Resume exactly when the pause marker is set; swapping
                // only on a mismatch avoids a repaint on every record.
                if (pause != resumeShown_) SwapResumePicture(pause);
            }
        }
        Recompute();
    }

    // 6. The temperatures, then the display.
    sampleText_ = FormatTemperature(r.sampleTemp);
    blockText_ = FormatTemperature(r.blockTemp);
    lidText_ = FormatTemperature(r.lidTemp);
    RefreshRunDisplay();
    return !fail;
}

// Losing the instrument withdraws Run; the other flags stay as they are until the next status
// record.
void CDlgSwitch::SetInstrumentAvailable(bool available) {
    available_ = available;
    if (!available) {
        flags_.runAllowed = false;
        Recompute();
    }
    // Only the sample text is cleared here; the block and lid texts keep their last values.
    sampleText_.clear();
    RefreshRunDisplay();
}

// With append the text is added to any queued text; without it the queue is replaced.
void CDlgSwitch::QueueMessage(const std::string& text, bool append) { queued_ = append ? queued_ + text : text; }

void CDlgSwitch::ShowQueuedMessage() {
    if (queued_.empty()) return;
    // The queue is copied and cleared before the box opens, so text queued while the box is up is
    // kept for the next call.
    const std::string text = queued_;
    queued_.clear();
    MessageBoxf("%s", text.c_str());
}

void CDlgSwitch::SetText(int id, const std::string& text) {
    auto* l = control<QLabel>(id);
    // Writing only changed text avoids needless repaints on each status record. An id without a
    // label is ignored.
    if (l && l->text().toStdString() != text) l->setText(QString::fromStdString(text));
}

void CDlgSwitch::RefreshRunDisplay() {
    // The banners and controls exist only after OnInitDialog, so earlier calls do nothing.
    if (!initialised()) return;
    const bool history = context_.runHasStatusHistory();
    const HXCStat rec = history ? context_.lastRunStatus() : HXCStat();
    bool available = available_;
    bool paused = available && Marked("pause");
    bool running = available && Marked("rip.mast");
    // A run counts as running only while this panel's run state is watching. Otherwise running,
    // paused and available are all cleared, which also blanks the temperatures.
    if (running && context_.runState() != kRunStateWatching) running = paused = available = false;
    const bool doorOpen = Marked("dooropen");
    const bool inf = Marked("INF");

    // 3. Plate-read bookkeeping.
    bool reading = false;
    if (running && history) {
        int step = 0, cycle = 0;
        const int reads = context_.plateReadCount();
        // A read counts as already done when the last recorded plate read is at this record's step
        // and cycle; reading is true only for a step that reads and has not yet been read.
        const bool already = reads > 0 && context_.lastPlateRead(step, cycle) && step == rec.protocolStep &&
                             cycle == rec.cycleNumber;
        reading = context_.protocolReadsAt(rec.stepnummach) && !already;
        // Each change in the read count adds the time since readStartMs_ to the total and counts
        // one more read, which feeds the average below.
        if (reads != readsSeen_) {
            restart_ = true;
            totalReadSeconds_ += static_cast<float>(SecondsSince(readStartMs_));
            ++readsSeen_;
        }
    }

    // 4. Texts.
    const int steps = context_.protocolStepCount();
    if (running) {
        SetText(kIdElapsedValue, FormatRunTime(rec.programTime));
        SetText(kIdStepTimeValue, FormatRunTime(rec.stepTime));
        // Step numbers are shown against steps - 1. On the last step of an infinite hold, the
        // remaining time reads zero instead of the countdown.
        SetText(kIdRemainValue, inf && rec.protocolStep == steps - 1 ? "00:00:00" : remainText_);
        SetText(kIdStepValue, stringPrintf("%d of %d", rec.protocolStep, steps - 1));
        SetText(kIdCycleValue, stringPrintf("%d of %d", rec.cycleNumber, rec.cycles));
    } else {
        for (int id : {kIdElapsedValue, kIdStepTimeValue, kIdRemainValue}) SetText(id, "--:--:--");
        SetText(kIdStepValue, "-- of --");
        SetText(kIdCycleValue, "-- of --");
    }
    SetText(kIdSampleValue, available ? sampleText_ : "-- C");
    SetText(kIdBlockValue, available ? blockText_ : "-- C");
    SetText(kIdLidValue, available ? lidText_ : "-- C");

    // 5. The status text.
    std::string status;
    // An open door and a plate read leave the status text empty because a banner covers it. The
    // door also sets restart_, so the next read times from when it begins.
    if (doorOpen) {
        restart_ = true;
    } else if (reading) {
    } else if (inf) {
        status = "Infinite Step";
    } else if (paused) {
        status = "Paused";
    } else if (running) {
        status = "Running";
    } else if (available) {
        status = "Ready";
    } else {
        status = "No Instrument";
    }
    SetText(kIdStatusValue, status);
    // On losing the instrument, a "cyclerfail" or "dspfail" marker is cleared as its message is
    // shown, so each failure is reported once.
    if (status == "No Instrument") {
        RIP rip(context_.ripPath());
        if (rip.isSet("cyclerfail")) {
            rip.clear("cyclerfail");
            MessageBoxf("%s", "The current instrument has disconnected due to a communications error with the "
                              "thermal cycler.");
        } else if (rip.isSet("dspfail")) {
            rip.clear("dspfail");
            MessageBoxf("%s", "The current instrument has disconnected due to a communications error with the "
                              "real-time detector.");
        }
    }

    // 6. The reading-plate banner.
    if (reading) {
        if (restart_) {
            kvplat::debugOutput("Resetting PRTime\n");
            readStartMs_ = kvui::wallMs();
            restart_ = false;
        }
        // The expected read time is the average of past reads: 3 reads totalling 90 s give 30 s,
        // so 15 s into a read the bar is at 50%. With no past reads it falls back to the master
        // plate read time; a zero result becomes 1 second.
        double expected = readsSeen_ > 0 ? totalReadSeconds_ / readsSeen_ : context_.masterPlateReadTimeMs() / 1000;
        if (expected <= 0) expected = 1.0;
        reading_.setProgress(static_cast<float>(SecondsSince(readStartMs_) / expected * 100.0));
    }

    // 7. Enabled parts.
    for (int id : {kIdStepLabel, kIdStepValue, kIdCycleLabel, kIdCycleValue, kIdTimersGroup, kIdElapsedLabel,
                   kIdElapsedValue, kIdStepTimeLabel, kIdStepTimeValue, kIdRemainLabel, kIdRemainValue})
        control(id)->setEnabled(running);
    for (int id : {kIdTemperaturesGroup, kIdSampleLabel, kIdSampleValue, kIdBlockLabel, kIdBlockValue, kIdLidLabel,
                   kIdLidValue})
        control(id)->setEnabled(available);
    control(kIdStatusGroup)->setEnabled(true);

    // 8. The banners.
    reading_.visible = reading && !doorOpen;
    // The door banner takes the shared rectangle from the reading banner.
    door_.visible = doorOpen;
    // A visible banner arms erasePending, so after it hides, one more repaint of its rectangle
    // clears it.
    for (ProgressBanner* b : {&reading_, &door_}) {
        if (b->visible) {
            b->erasePending = true;
            update(b->rect);
        } else if (b->erasePending) {
            b->erasePending = false;
            update(b->rect);
        }
    }
}

// The frame is drawn in black on the background colour. The bar covers progress percent of the
// inner width, so with an inner width of 100 and progress 40 the bar is 40 pixels wide.
void CDlgSwitch::DrawBanner(QPainter& p, ProgressBanner& b) {
    if (!b.visible) return;
    p.setPen(Qt::black);
    p.setBrush(b.background);
    p.drawRect(b.rect.adjusted(0, 0, -1, -1));
    const QRect inner = b.rect.adjusted(1, 1, -1, -1);
    const QRect bar(inner.left(), inner.top(), static_cast<int>(inner.width() * b.progress / 100.0f), inner.height());
    p.fillRect(bar, b.bar);
    const QString text = QString::fromStdString(b.text);
    p.setPen(b.firstText);
    p.drawText(inner, Qt::AlignCenter, text);
    // The text is drawn a second time in secondText, clipped to the bar, so the part of each
    // letter over the bar changes colour.
    p.save();
    p.setClipRect(bar);
    p.setPen(b.secondText);
    p.drawText(inner, Qt::AlignCenter, text);
    p.restore();
}

void CDlgSwitch::paintEvent(QPaintEvent* event) {
    ThemedDialog::paintEvent(event);
    QPainter p(this);
    // The etched line 15 pixels above the "Status" group box.
    const int y = control(kIdStatusGroup)->y() - 15;
    const QPalette& pal = palette();
    const QColor rows[4] = {pal.color(QPalette::Mid), pal.color(QPalette::Dark), pal.color(QPalette::Midlight),
                            pal.color(QPalette::Light)};
    // Four 1-pixel lines in Mid, Dark, Midlight and Light make the etched separator 15 pixels
    // above the Status group (y 385 to 388 for the group at 400).
    for (int i = 0; i < 4; ++i) {
        p.setPen(rows[i]);
        p.drawLine(0, y + i, width() - 1, y + i);
    }
    DrawBanner(p, reading_);
    DrawBanner(p, door_);
}

// Toggles the "pause" marker. The button caption changes later, when UpdateStatus sees the marker.
void CDlgSwitch::OnBtnPause() {
    RIP rip(context_.ripPath());
    if (rip.isSet("pause")) {
        if (rip.clear("pause") != 0) MessageBoxf("%s", "Error trying to resume.");
    } else if (rip.mark("pause") != 0) {
        MessageBoxf("%s", "Error trying to pause.");
    }
}

void CDlgSwitch::OnBtnSkip() {
    if (MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s",
                       "Would you like to proceed to the next protocol step?\n(Skipping in a loop or during a "
                       "melting curve skips\n the rest of the loop or melting curve)") != kvui::IDYES)
        return;
    RIP rip(context_.ripPath());
    // A proceed request already pending is not made twice.
    if (rip.isSet("proceed")) return;
    if (rip.mark("proceed") != 0) {
        MessageBoxf("%s", "An error occurred while trying to skip the current step.");
        return;
    }
    // Skip is disabled at once; UpdateStatus keeps it off while the proceed marker stays set.
    buttons_[4]->setEnabled(false);
}

// Asks for confirmation and sets the "stop" marker. If no status view server is watching, the
// panel then finishes the run itself before marking the run state ended.
void CDlgSwitch::OnBtnstop() {
    if (MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s",
                       "Are you sure that you want to stop the run in progess?") != kvui::IDYES)
        return;
    const bool watched = context_.statusViewServerPid() > 0;
    RIP rip(context_.ripPath());
    if (rip.mark("stop") != 0) {
        MessageBoxf("%s", "I can't seem to stop right now.");
        LogDiag("CDlgSwitch::OnBtnstop() failed to make a stop file in the RIP directory.");
        return;
    }
    if (!watched) {
        // No status view follows the server: the panel ends the run itself.
        for (int i = 0; i < 6; ++i) {
            // Waits up to six times 500 ms, three seconds in all, for the "ended" marker.
            kvui::sleepMs(500);
            if (rip.isSet("ended")) break;
        }
        // If the run directory cannot be globbed, the panel loads mostrecent.mast from the
        // application folder, and opens new documents if that file is missing or fails to load.
        if (!context_.globRunDirectory()) {
            const std::string recent = context_.appFolder() + "/mostrecent.mast";
            struct stat st;
            if (::stat(recent.c_str(), &st) == 0) {
                if (!context_.loadMasterFile(recent)) {
                    LogDiag("OnTimer():  glob fails, mostrecent.mast exists, but I can't load it.");
                    context_.newDocuments();
                }
            } else {
                context_.newDocuments();
            }
        }
        // Monitoring starts the instrument's server again in its run
        // directory: only once the run's directory is gone. A directory the
        // glob left is the run's only copy (its data file could not be made).
        struct stat st;
        // Status monitoring starts again only when the RIP directory no longer exists; a kept
        // directory is logged and, if it holds a run, reported.
        if (::stat(rip.path().c_str(), &st) != 0) {
            context_.initStatus(false);
        } else {
            LogDiagF("CDlgSwitch::OnBtnstop():  %s is kept; monitoring is not started again.", rip.path().c_str());
            if (HoldsKeptRun(rip)) MessageBoxf("%s", KeptRunMessage(rip.path()).c_str());
        }
    }
    // Resume goes back to Pause and Stop is disabled before the ended state is set, so the
    // following Recompute sees the ended run.
    if (resumeShown_) SwapResumePicture(false);
    buttons_[2]->setEnabled(false);
    context_.setRunState(kRunStateEnded);
    // Pause and Skip go with Stop: an ended run has only the views.
    Recompute();
    context_.refreshMasterRunControls();
}

// Each call is posted to the panel's thread. The QPointer is checked when posting and again when
// the call runs, so a panel destroyed in between is skipped; the record is copied into the lambda.
void PanelStatusLink::UpdateStatus(const HXCStat& record) {
    QPointer<CDlgSwitch> panel = panel_;
    if (panel) QMetaObject::invokeMethod(panel, [panel, record] { if (panel) panel->UpdateStatus(record); }, Qt::QueuedConnection);
}

void PanelStatusLink::SetInstrumentAvailable(bool available) {
    QPointer<CDlgSwitch> panel = panel_;
    if (panel)
        QMetaObject::invokeMethod(panel, [panel, available] { if (panel) panel->SetInstrumentAvailable(available); },
                                  Qt::QueuedConnection);
}

void PanelStatusLink::QueueMessage(const std::string& text, bool append) {
    QPointer<CDlgSwitch> panel = panel_;
    if (panel)
        QMetaObject::invokeMethod(panel, [panel, text, append] { if (panel) panel->QueueMessage(text, append); },
                                  Qt::QueuedConnection);
}

void PanelStatusLink::ShowQueuedMessage() {
    QPointer<CDlgSwitch> panel = panel_;
    if (panel) QMetaObject::invokeMethod(panel, [panel] { if (panel) panel->ShowQueuedMessage(); }, Qt::QueuedConnection);
}
