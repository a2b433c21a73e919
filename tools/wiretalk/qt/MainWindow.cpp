// The terminal's main window: widgets over the core, menus, timers, start-up.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/AtomicSave.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "tools/wiretalk/qt/TerminalWindow.h"
#include "ui/Seams.h"
#include "ui/TerminalSeams.h"
#include "ui/qt/QtSeams.h"

namespace wiretalk::qt {

using kvui::fromQt;
using kvui::toQt;

namespace {

// Message pump that the core calls during long work. It is installed in the constructor, and each
// call runs one pumpOnce pass of this window.
class WindowPump : public kvui::MessagePump {
public:
    explicit WindowPump(TerminalWindow& w) : w_(w) {}
    void processMessages() override { w_.pumpOnce(); }

private:
    TerminalWindow& w_;
};

// Log viewer seam: the caption and text go into the window's log dialog, which is then shown
// modally through kvui::execDialog.
class WindowLogViewer : public kvui::LogViewer {
public:
    explicit WindowLogViewer(TerminalWindow& w) : w_(w) {}
    void show(const std::string& caption, const std::string& text) override {
        w_.logDialog().load(caption, text);
        kvui::execDialog(&w_.logDialog());
    }

private:
    TerminalWindow& w_;
};

// Drops each CR that comes just before an LF, so CR LF pairs reach the text widget as single line
// breaks. For example, "a\r\nb\r" becomes "a\nb\r", because a lone CR is kept.
QString qtText(const std::string& bytes) {
    std::string t;
    t.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) t += bytes[i];
    return toQt(t);
}

// For example, {255,0,0} gives "color: rgb(255,0,0)".
QString styleOf(const Colour& c) { return QString("color: rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b); }

// A read-only page of a control's settings.
void showProperties(QWidget* parent, const QString& title, const QString& text) {
    QDialog d(parent);
    d.setWindowTitle(title);
    d.setObjectName("PropertyPage");
    auto* l = new QLabel(text, &d);
    l->setObjectName("Properties");
    l->setMargin(12);
    // The dialog takes the size of the label after layout, margin included.
    l->adjustSize();
    d.resize(l->size());
    kvui::execDialog(&d);
}

}  // namespace

// Every widget callback forwards to the core form, and most then refresh and reschedule the serve
// timer. commandMode_ is true when the command line is non-empty, and StartUp reads it to handle
// failures without the window open.
TerminalWindow::TerminalWindow(std::string commandLine, QWidget* parent)
    : kvui::MainWindow(parent), commandLine_(std::move(commandLine)) {
    commandMode_ = !commandLine_.empty();
    form_ = std::make_unique<TTerminalForm>();
    TTerminalForm& f = *form_;
    setObjectName("TerminalForm");
    setWindowTitle(toQt(f.Caption));
    resize(734, 519);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    // A key may start or change a core timer, so the serve timer is rescheduled after each press.
    terminal_ = new TerminalEdit(
        [this](char key) {
            form_->PressKey(key);
            refresh();
            scheduleServe();
        },
        central);
    terminal_->setContextMenuPolicy(Qt::CustomContextMenu);
    message_ = new QLabel(central);
    message_->setObjectName("MessageCaption");
    builder_ = new QLabel(central);
    builder_->setObjectName("StringBuilderCaption");
    builder_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cancel_ = new PressButton("Cancel Script", [this] { form_->CancelButtonMouseDown(); }, central);
    cancel_->setObjectName("CancelButton");
    pause_ = new PressButton("Pause Script", [this] {
        form_->PauseButtonMouseDown();
        refresh();
    }, central);
    pause_->setObjectName("PauseButton");
    // Buttons 1 to 8 call ButtonClick with their 1-based number, and i is captured by value.
    for (int i = 0; i < 8; ++i) {
        buttons_[i] = new PressButton(QString("Button%1").arg(i + 1), [this, i] { form_->ButtonClick(i + 1); }, central);
        buttons_[i]->setObjectName(QString("Button%1").arg(i + 1));
    }
    plot_ = new PlotWidget(f.Plot, [this](int s, int i) {
        form_->PlotClickSeries(s, i);
        refresh();
        scheduleServe();
    }, central);
    detail_ = new QLabel(plot_);
    detail_->setObjectName("SeriesDetail");
    detail_->setStyleSheet("background: rgb(255,255,225)");

    status_ = new QStatusBar(this);
    status_->setObjectName("StatusBar");
    status_->setSizeGripEnabled(false);
    // Panel 3 shows the date and time that TimerTimer writes every 500 ms.
    const int widths[5] = {170, 170, 170, 170, 50};
    for (int i = 0; i < 5; ++i) {
        panels_[i] = new QLabel(status_);
        panels_[i]->setObjectName(QString("Panel%1").arg(i));
        panels_[i]->setFixedWidth(widths[i]);
        status_->addWidget(panels_[i]);
    }
    setStatusBar(status_);

    // ---- menus
    QMenuBar* bar = menuBar();
    // Both the menu and its bar action take the object name, so either can be found by name.
    auto menu = [bar](const char* name, const char* title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        return m;
    };
    // Wraps a handler so the widgets are refreshed and the serve timer rescheduled after it runs.
    auto act = [this](std::function<void()> h) {
        return [this, h] {
            h();
            refresh();
            scheduleServe();
        };
    };
    QMenu* app = menu("Application1", "&Application");
    item(app, "Close1", "&Close", [this] { Close1Click(); });
    editMenu_ = menu("Edit1", "&Edit");
    item(editMenu_, "Copy2", "&Copy", act([this] { form_->Copy2Click(); }));
    item(editMenu_, "Paste2", "&Paste", act([this] { form_->Paste2Click(); }));
    item(editMenu_, "SelectAll2", "&Select All", act([this] { form_->SelectAll2Click(); }));
    // The Edit menu starts hidden, and refresh later shows or hides it from f.Edit1.Visible.
    editMenu_->menuAction()->setVisible(false);
    QMenu* settings = menu("Settings1", "&Settings");
    item(settings, "ChangeCommunicationsSetup1", "Change Communications &Setup",
         act([this] { ChangeCommunicationsSetup1Click(); }));
    settings->addSeparator()->setObjectName("N1");
    // autoCheck items have their model flipped by item before the handler runs. Both logger items
    // call EnableLoggerClick.
    item(settings, "EnableLogger", "&Enable Logger", act([this] { form_->EnableLoggerClick(); }), &f.EnableLogger, true);
    item(settings, "SaveLogsinDumpFileFormat", "   &Save Logs in Dump File Format",
         act([this] { form_->EnableLoggerClick(); }), &f.SaveLogsinDumpFileFormat, true);
    item(settings, "LogAllErrorResponses", "Log All Error Responses", act([this] { form_->LogAllErrorResponsesClick(); }),
         &f.LogAllErrorResponses, true);
    // Connected and EchoLocal are made checkable by name in item, but without autoCheck their
    // handlers set the model's state.
    item(settings, "Connected", "&Connected when checked", act([this] { form_->ConnectedClick(); }), &f.Connected);
    settings->addSeparator()->setObjectName("N2");
    item(settings, "ShowRS232", "Show NI RS232 Properties", act([this] { ShowRS232Click(); }), &f.ShowRS232);
    item(settings, "ShowGPIB", "Show NI GPIB Properties", act([this] { ShowGPIBClick(); }), &f.ShowGPIB);
    settings->addSeparator()->setObjectName("N6");
    item(settings, "EchoLocal", "&Echo Locally Typed Characters", act([this] { form_->EchoLocalClick(); }), &f.EchoLocal);
    item(settings, "WordWrap", "Wrap Text", act([this] { form_->WordWrapClick(); }), &f.WordWrap, true);
    QMenu* tools = menu("Tools1", "&Tools");
    item(tools, "RunScript1", "&Run Script", act([this] { form_->RunScript1Click(); }), &f.RunScript1);
    tools->addSeparator()->setObjectName("N8");
    item(tools, "ClearTerminal1", "&Clear Terminal", act([this] { form_->ClearTerminal1Click(); }));
    QMenu* logs = menu("Logs1", "&Logs");
    item(logs, "ViewErrorLog1", "View &Error Log", act([this] { form_->ViewErrorLog1Click(); }));
    item(logs, "ViewMessageLog1", "View &Message Log", act([this] { form_->ViewMessageLog1Click(); }));
    item(logs, "ViewActivityLog1", "View &Activity Log", act([this] { form_->ViewActivityLog1Click(); }));
    logs->addSeparator()->setObjectName("N3");
    item(logs, "ClearLogFiles1", "&Clear Log Files", act([this] { form_->ClearLogFiles1Click(); }));
    logs->addSeparator()->setObjectName("N7");
    item(logs, "SaveCapturedData1", "&Save Captured Data", act([this] { form_->SaveCapturedData1Click(); }),
         &f.SaveCapturedData1);
    QMenu* help = menu("Help1", "&Help");
    item(help, "ScriptingInformation1", "&Scripting Information", act([this] { ScriptingInformation1Click(); }));
    item(help, "About1", "&About", act([this] { form_->About1Click(); }));
    debugMenu_ = menu("Debug1", "&Debug");
    item(debugMenu_, "ParseVariableForm1", "&Parse Variable Form", act([this] { ParseVariableForm1Click(); }));

    popup_ = new QMenu(this);
    popup_->setObjectName("TerminalPopup");
    // Static, so its address stays valid in items_ after the constructor returns. Undo, Cut and
    // Delete share it, and with every flag false, refresh keeps them hidden and disabled.
    static MenuItem hiddenDisabled{false, false, false};
    item(popup_, "Undo1", "&Undo", {}, &hiddenDisabled);
    popup_->addSeparator()->setObjectName("N4");
    // Hides the separator that was just added.
    popup_->actions().back()->setVisible(false);
    item(popup_, "Cut1", "&Cut", act([this] { form_->Cut1Click(); }), &hiddenDisabled);
    item(popup_, "Copy1", "&Copy", act([this] { form_->Copy1Click(); }));
    item(popup_, "Paste1", "&Paste", act([this] { form_->Paste1Click(); }), &f.Paste1);
    item(popup_, "Delete1", "&Delete", {}, &hiddenDisabled);
    popup_->addSeparator()->setObjectName("N5");
    item(popup_, "SelectAll1", "&Select All", act([this] { form_->SelectAll1Click(); }));
    // TerminalPopupPopup lets the core update the popup's item models, and refresh applies them
    // before the menu opens at the click point.
    QObject::connect(terminal_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        form_->TerminalPopupPopup();
        refresh();
        popup_->popup(terminal_->mapToGlobal(at));
    });
    auto* plotPopup = new QMenu(plot_);
    plotPopup->setObjectName("PopupMenu1");
    plotPopup->addAction("Hi")->setObjectName("Hi1");
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(plot_, &QWidget::customContextMenuRequested, this,
                     [this, plotPopup](const QPoint& at) { plotPopup->popup(plot_->mapToGlobal(at)); });

    // ---- timers
    timer_ = new QTimer(this);
    timer_->setObjectName("Timer");
    timer_->setInterval(1);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
    // Single-shot precise timer that fires when the core's next timer is due. Its handler serves
    // the core timers and schedules itself again.
    serve_ = new QTimer(this);
    serve_->setObjectName("ReadTimer");
    serve_->setSingleShot(true);
    serve_->setTimerType(Qt::PreciseTimer);
    QObject::connect(serve_, &QTimer::timeout, this, [this] {
        form_->ServeTimers();
        refresh();
        scheduleServe();
    });

    // ---- the other forms
    settings_ = std::make_unique<TSettingsForm>(f.HomeFolder, this);
    log_ = std::make_unique<TLogDialog>(this);
    html_ = std::make_unique<THTMLView>(this);
    // The debug form is given the core form itself.
    debug_ = std::make_unique<TDebugVariableForm>(f, this);

    // Both seams hold references to this window, so the destructor clears them.
    kvui::setMessagePump(std::make_shared<WindowPump>(*this));
    kvui::setLogViewer(std::make_shared<WindowLogViewer>(*this));
    layoutBottom();
    refresh();
}

TerminalWindow::~TerminalWindow() {
    kvui::setMessagePump(nullptr);
    kvui::setLogViewer(nullptr);
}

// An action with a model is kept in items_, so refresh can copy the model's checked, enabled and
// visible flags onto it. Whether it is checkable is fixed here: when the model is checked at build
// time, when autoCheck is set, or when the name is Connected or EchoLocal.
QAction* TerminalWindow::item(QMenu* menu, const char* name, const char* caption, std::function<void()> handler,
                              MenuItem* model, bool autoCheck) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (model) {
        items_.emplace_back(a, model);
        a->setCheckable(model->Checked || autoCheck || std::string(name) == "Connected" ||
                        std::string(name) == "EchoLocal");
    }
    // With autoCheck, the model flips. Without it, setChecked undoes the toggle Qt made, so the
    // model alone decides. The handler runs afterwards, followed by a refresh.
    QObject::connect(a, &QAction::triggered, this, [this, a, model, autoCheck, handler] {
        // Qt toggles a checkable item by itself; the model decides.
        if (model) {
            if (autoCheck) model->Checked = !model->Checked;
            a->setChecked(model->Checked);
        }
        if (handler) handler();
        refresh();
    });
    return a;
}

QAction* TerminalWindow::action(const char* name) const { return findChild<QAction*>(name); }

// A 30-pixel strip at the bottom holds the captions and buttons. The plot always gets half the
// height above the strip, but the terminal starts below it only while the plot is visible. For a
// 734x480 area, the plot is (480-30)/2 = 225 high and the terminal 225 high from y 225; with the
// plot hidden, the terminal is 450 high from y 0.
void TerminalWindow::layoutBottom() {
    QWidget* c = centralWidget();
    const int w = c->width(), h = c->height();
    const int strip = 30;
    plot_->setGeometry(0, 0, w, std::max(0, (h - strip) / 2));
    const int top = form_->Plot.Visible ? plot_->height() : 0;
    terminal_->setGeometry(0, top, w, std::max(0, h - strip - top));
    message_->setGeometry(4, h - strip + 6, std::max(0, w / 2 - 8), 18);
    builder_->setGeometry(w / 2, h - strip + 6, std::max(0, w / 2 - 4), 18);
    int x = 4;
    // The buttons are 75 wide and start 79 apart: x is 4, 83, 162 and so on.
    for (PressButton* b : buttons_) {
        b->setGeometry(x, h - strip + 2, 75, 25);
        x += 79;
    }
    // Pause and Cancel are placed from the right edge, at w-200 and w-100.
    pause_->setGeometry(w - 200, h - strip + 2, 95, 25);
    cancel_->setGeometry(w - 100, h - strip + 2, 95, 25);
    detail_->move(60, 14);
}

void TerminalWindow::resizeEvent(QResizeEvent* event) {
    kvui::MainWindow::resizeEvent(event);
    // The layout depends on the central widget's size, so it is redone on every resize.
    layoutBottom();
}

void TerminalWindow::refresh() {
    TTerminalForm& f = *form_;
    const std::string text = f.Terminal.Text();
    // The text is replaced only when it changed, and the cursor then moves to the end, so the
    // newest output is in view.
    if (text != shownText_) {
        shownText_ = text;
        terminal_->setPlainText(qtText(text));
        terminal_->moveCursor(QTextCursor::End);
    }
    const auto wrap = f.Terminal.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
    if (terminal_->lineWrapMode() != wrap) terminal_->setLineWrapMode(wrap);
    if (windowTitle() != toQt(f.Caption)) setWindowTitle(toQt(f.Caption));
    if (QApplication::applicationName() != toQt(f.ApplicationTitle))
        QApplication::setApplicationName(toQt(f.ApplicationTitle));
    // Only what changed is handed to the widgets, so a pass of the pump
    // that changes nothing posts no events and the next pass can sleep.
    auto setText = [](auto* w, const QString& t) {
        if (w->text() != t) w->setText(t);
    };
    auto visible = [](QWidget* w, bool v) {
        // isHidden() equal to v means the widget's state differs from the wanted one.
        if (w->isHidden() == v) w->setVisible(v);
    };
    auto label = [&](QLabel* w, const Label& l) {
        setText(w, toQt(l.Caption));
        const QString style = styleOf(l.FontColour);
        if (w->styleSheet() != style) w->setStyleSheet(style);
        visible(w, l.Visible);
    };
    label(message_, f.MessageCaption);
    label(builder_, f.StringBuilderCaption);
    for (int i = 0; i < 5; ++i) setText(panels_[i], toQt(f.StatusPanels[static_cast<size_t>(i)]));
    setText(cancel_, toQt(f.CancelButton.Caption));
    visible(cancel_, f.CancelButton.Visible);
    setText(pause_, toQt(f.PauseButton.Caption));
    visible(pause_, f.PauseButton.Visible);
    for (int i = 0; i < 8; ++i) {
        setText(buttons_[i], toQt(f.Button[static_cast<size_t>(i)].Caption));
        visible(buttons_[i], f.Button[static_cast<size_t>(i)].Visible);
    }
    if (detail_->text() != toQt(f.SeriesDetail.Caption)) {
        detail_->setText(toQt(f.SeriesDetail.Caption));
        detail_->adjustSize();
    }
    visible(detail_, f.SeriesDetail.Visible);
    // The terminal's top depends on the plot's visibility, so a change in visibility also redoes
    // the layout.
    if (plot_->isHidden() == f.Plot.Visible) {
        plot_->setVisible(f.Plot.Visible);
        layoutBottom();
    }
    // The plot is drawn again when its data or limits changed.
    std::string signature = std::to_string(f.Plot.AxisMinimum);
    signature += '/';
    signature += std::to_string(f.Plot.AxisMaximum);
    signature += f.Plot.AxisAutomatic ? 'A' : 'a';
    signature += f.Plot.AxisAutomaticMinimum ? 'N' : 'n';
    signature += f.Plot.AxisAutomaticMaximum ? 'X' : 'x';
    for (const PlotSeries& series : f.Plot.Series) {
        signature += series.Active ? '+' : '-';
        signature += std::to_string(series.Count());
        signature += series.Title;
        signature += '#';
        signature += std::to_string(series.Colour);
        if (series.Count()) {
            signature += std::to_string(series.X.back());
            signature += ',';
            signature += std::to_string(series.Y.back());
        }
    }
    if (signature != plotSignature_) {
        plotSignature_ = signature;
        plot_->update();
    }
    for (auto& [a, m] : items_) {
        // The checked state is copied only to checkable actions.
        if (a->isCheckable() && a->isChecked() != m->Checked) a->setChecked(m->Checked);
        if (a->isEnabled() != m->Enabled) a->setEnabled(m->Enabled);
        if (a->isVisible() != m->Visible) a->setVisible(m->Visible);
    }
    if (debugMenu_->menuAction()->isVisible() != f.Debug1.Visible) debugMenu_->menuAction()->setVisible(f.Debug1.Visible);
    if (editMenu_->menuAction()->isVisible() != f.Edit1.Visible) editMenu_->menuAction()->setVisible(f.Edit1.Visible);
    // The minimized state is applied only once the window is shown; in command mode it stays
    // hidden until start-up succeeds.
    if (isVisible()) {
        if (f.Minimized && !isMinimized()) showMinimized();
        else if (!f.Minimized && isMinimized()) showNormal();
    }
}

void TerminalWindow::scheduleServe() {
    // The largest int64 means the core has no timer due, so serving stops. Otherwise the wait is
    // clamped to between 0 and 1000 ms. A timer overdue by 50 ms fires at once, and one due in 5 s
    // gets a 1000 ms wait, then is rescheduled.
    const int64_t due = form_->NextTimerDue();
    if (due == std::numeric_limits<int64_t>::max()) {
        serve_->stop();
        return;
    }
    const int64_t wait = std::clamp<int64_t>(due - kvui::monotonicMs(), 0, 1000);
    serve_->start(static_cast<int>(wait));
}

void TerminalWindow::pumpOnce() {
    // Block until an event comes or the core's next timer is due; the
    // single-shot serve timer wakes the wait.
    scheduleServe();
    // Blocks until an event arrives; the serve timer scheduled just above bounds the wait by the
    // core's next due timer.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    // Core timers are served directly after the wait, whatever event ended it.
    form_->ServeTimers();
    refresh();
    scheduleServe();
}

void TerminalWindow::start() {
    // Starts the 1 ms first tick and the serve timer. main calls this after showing the window, or
    // without showing it in command mode.
    timer_->start();
    scheduleServe();
}

void TerminalWindow::TimerTimer() {
    TTerminalForm& f = *form_;
    // The timer is stopped while the tick runs and restarted at 500 ms afterwards.
    timer_->stop();
    // First tick: after the date panel is set, start-up is queued with a zero delay. On success,
    // the window is shown, which matters for a window kept hidden in command mode, unless ending_
    // was set by endProgram or a close.
    if (tickCount_ == 0) {
        tickCount_ = 1;
        timer_->setInterval(500);
        f.StatusPanels[3] = DateTimeText();
        timer_->start();
        refresh();
        // Start-up runs outside this tick, so the clock keeps ticking while
        // a start-up script runs.
        QTimer::singleShot(0, this, [this] {
            if (!StartUp() || ending_) return;
            show();
            refresh();
        });
        return;
    }
    timer_->setInterval(500);
    f.StatusPanels[3] = DateTimeText();
    // Later ticks write panel 3 directly, because refresh may not run between ticks.
    panels_[3]->setText(toQt(f.StatusPanels[3]));
    timer_->start();
}

bool TerminalWindow::StartUp() {
    TTerminalForm& f = *form_;
    // The command line is used once. Clearing it means a StartUp run again from the settings
    // dialog does not start the script again.
    const std::string text = commandLine_;
    commandLine_.clear();
    // main upper-cases the command line, so "AUTO " is found in any case; it turns on auto close.
    // A bare "AUTO" has no trailing blank, so it does not.
    const bool autoClose = text.find("AUTO ") != std::string::npos;
    const bool interactive = !commandMode_;
    f.CloseConnection();
    f.ShowStatusMessage("", kBlack, false);
    f.StringBuilderCaption.Visible = false;
    f.Terminal.Clear();
    f.Terminal.ReadOnly = true;
    const std::string path = f.HomeFolder + "KV Terminal Settings.ini";
    auto load = [&] {
        std::string bytes;
        // The settings file is read up to 1 MiB (1u << 20).
        if (!kvplat::readFileBounded(path, bytes, 1u << 20)) return false;
        f.CommSettingsMemo.SetText(bytes);
        return true;
    };
    bool loaded = load();
    if (!loaded) {
        // An interactive start writes a default settings file and tries once more. A command-line
        // start logs the failure, shows a message and ends the program.
        if (interactive) {
            f.CreateSettingsFile();
            loaded = load();
            if (!loaded) {
                WriteLogFile("Error", "wiretalk:  Could Not Load Settings on Bootup");
                f.ShowStatusMessage("Error Opening Settings File", kRed, true);
                refresh();
                return false;
            }
        } else {
            WriteLogFile("Error", "wiretalk:  Opened in 'Auto' mode but no 'KV Terminal Settings.ini' file was present.");
            kvui::messageBox(
                "Error Opening Settings for KV Terminal\n\r\n\rPort may be in use or settings may be invalid.\n\rTerminal "
                "Closing",
                f.ApplicationTitle);
            endProgram();
            return false;
        }
    }
    settings_->setLines(f.CommSettingsMemo.Lines);
    // The terminal was cleared above, so after the Add, Lines[0] is the "Settings Loaded" line
    // that is logged.
    const std::string line0 = f.CommSettingsMemo.Lines.empty() ? std::string() : f.CommSettingsMemo.Lines[0];
    f.Terminal.Add("Settings Loaded: " + line0);
    WriteLogFile("Message", "wiretalk: " + f.Terminal.Lines[0]);
    refresh();
    if (f.OpenConnection()) {
        f.SaveCapturedData1.Enabled = true;
        f.RunScript1.Enabled = true;
        f.Connected.Checked = true;
        f.SendHandshake();
        refresh();
        if (!text.empty()) {
            // The first "AUTO " is removed, and a name that is just "AUTO" is dropped. "AUTO
            // S.TXT" runs S.TXT and then closes; "S.TXT" runs it and stays open; "AUTO" only
            // connects.
            std::string name = text;
            const size_t at = text.find("AUTO ");
            if (at != std::string::npos) name = text.substr(0, at) + text.substr(at + 5);
            if (name == "AUTO") name.clear();
            if (!name.empty()) {
                show();
                std::string bytes;
                // The script is read up to 16 MiB, and the path comes from SessionPath.
                if (!kvplat::readFileBounded(f.SessionPath(name), bytes, 16u << 20)) {
                    WriteLogFile("Error", "wiretalk:  Invalid Script File Specified.");
                    kvui::messageBox("Invalid Script File Specified.", f.ApplicationTitle);
                    if (autoClose) endProgram();
                    return false;
                }
                f.ClipboardMemo.SetText(bytes);
                // Pending events are handled before and after a 100 ms pause, so the window shown
                // just above is processed before the script starts.
                QCoreApplication::processEvents();
                kvui::sleepMs(100);
                QCoreApplication::processEvents();
                f.RunScriptGuarded();
                refresh();
                if (autoClose) endProgram();
            }
        }
        return true;
    }
    // An interactive start stays open but disconnected, with Run Script disabled. A command-line
    // start shows a message and ends the program.
    if (interactive) {
        WriteLogFile("Error", "wiretalk:  Port specified in 'KV Terminal Settings.ini' could not be opened.");
        f.ShowStatusMessage("Port Could Not Be Opened", kRed, true);
        f.Terminal.Add("Disconnected.");
        f.Connected.Checked = false;
        f.RunScript1.Enabled = false;
        refresh();
        return false;
    }
    WriteLogFile("Error", "wiretalk:  Opened in 'Auto' but port specified in 'KV Terminal Settings.ini' could not be opened.");
    kvui::messageBox("Error Opening Communications Port for KV Terminal.  Terminal closing", f.ApplicationTitle);
    endProgram();
    return false;
}

void TerminalWindow::ChangeCommunicationsSetup1Click() {
    settings_->setLines(form_->CommSettingsMemo.Lines);
    const int result = kvui::execDialog(settings_.get());
    // The memo keeps what was chosen or typed, whatever the result.
    form_->CommSettingsMemo.Lines = settings_->lines();
    if (result != 2 && result != kvui::DialogRejected) StartUp();
}

void TerminalWindow::ScriptingInformation1Click() {
    // The help page is opened without a modal wait and brought to the front.
    html_->Navigate(form_->HomeFolder + "IT - Scripting Information.htm");
    html_->show();
    html_->raise();
}

void TerminalWindow::ParseVariableForm1Click() { kvui::execDialog(debug_.get()); }

void TerminalWindow::ShowRS232Click() {
    const kvnictl::NiSerial& s = form_->NI_RS232;
    static const char* parity[] = {"None", "Even", "Mark", "Odd", "Space"};
    static const char* stop[] = {"1", "1.5", "2"};
    // The parity and stop-bit indexes are clamped to the tables: a parity of 7 shows "Space" and
    // -1 shows "None".
    showProperties(this, "NI RS232 Properties",
                   QString("Port: COM%1\nBaud rate: %2\nData bits: %3\nParity: %4\nStop bits: %5\nTimeout: %6 ms")
                       .arg(s.ComPort)
                       .arg(s.BaudRate)
                       .arg(s.DataBits)
                       .arg(parity[std::clamp(s.Parity, 0, 4)])
                       .arg(stop[std::clamp(s.StopBits, 0, 2)])
                       .arg(s.TimeoutValue));
}

void TerminalWindow::ShowGPIBClick() {
    const kvnictl::NiGpib& g = form_->NI_GPIB;
    showProperties(this, "NI GPIB Properties",
                   QString("Board: %1\nPrimary address: %2\nSecondary address: %3\nTimeout: %4")
                       .arg(g.BoardNumber)
                       .arg(g.PrimaryAddress)
                       .arg(g.SecondaryAddress)
                       .arg(g.TimeoutValue));
}

void TerminalWindow::Close1Click() {
    form_->CloseConnection();
    // close() goes through closeEvent, where FormCloseQuery may still keep the window open.
    close();
}

void TerminalWindow::endProgram() {
    // ending_ is set before close(), so a start-up still queued does not show the window again.
    ending_ = true;
    close();
}

void TerminalWindow::closeEvent(QCloseEvent* event) {
    // When the core refuses the close, the window stays open. Otherwise the connection is closed,
    // both timers are stopped and onEnd is called.
    if (!form_->FormCloseQuery()) {
        event->ignore();
        refresh();
        return;
    }
    form_->CloseConnection();  // failures ignored
    event->accept();
    ending_ = true;
    timer_->stop();
    serve_->stop();
    if (onEnd) onEnd();
}

void TerminalWindow::changeEvent(QEvent* event) {
    kvui::MainWindow::changeEvent(event);
    // f.Minimized is cleared when the window leaves the minimized state, so the next refresh does
    // not minimize it again.
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) form_->Minimized = false;
}

void TerminalWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted; the drop keeps the local files among them.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TerminalWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) paths.push_back(fromQt(u.toLocalFile()));
    event->acceptProposedAction();
    DropFiles(paths);
}

void TerminalWindow::DropFiles(const std::vector<std::string>& paths) {
    TTerminalForm& f = *form_;
    // A drop while a script runs would replace its lines and nest a run.
    if (f.ScriptRunning || paths.empty()) return;
    // One file's contents become the script, while several dropped files become the script's lines
    // as paths. When the file cannot be read, the memo has already been cleared and no script
    // runs.
    f.ClipboardMemo.Clear();
    if (paths.size() == 1) {
        std::string bytes;
        if (!kvplat::readFileBounded(paths[0], bytes, 16u << 20)) {
            kvui::messageBox("Cannot open file \"" + paths[0] + "\".", f.ApplicationTitle, kvui::MB_ICONERROR);
            return;
        }
        f.ClipboardMemo.SetText(bytes);
    } else {
        for (const std::string& p : paths) f.ClipboardMemo.Lines.push_back(p);
    }
    f.RunScriptGuarded();
    refresh();
    scheduleServe();
}

}  // namespace wiretalk::qt
