/*
 * Carries the status monitor's requests to the GUI, forwarding each query to an optional callback
 * in the links and falling back to a default when that callback is empty. Message posts go to
 * whatever object the master-view or main-frame link returns at the time of the call. The
 * notification box calls and the settings import go through whileTheApplicationRuns, which queues
 * the work on the application object and blocks the caller until it has run or the application has
 * ended. The constructor must run on the GUI thread: it records that thread and hooks aboutToQuit
 * to set the shared end flag.
 */
#include "gui/run/GuiStatusHost.h"

#include "core/OptionMap.h"
#include "gui/kit/NotifyBox.h"
#include "platform/ProcessNames.h"
#include "ui/qt/Window.h"

#include <QCoreApplication>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Calls f when it holds a target and returns its result; an empty function yields fallback, a
// value-initialised T by default (false for bool).
template <class T>
T ask(const std::function<T()>& f, T fallback = T()) {
    return f ? f() : fallback;
}

// The application's end (its aboutToQuit). The status thread may still be
// in the instrument's exchange then, and outlive main: it must not touch a
// window any more. Made once and never destroyed for that reason.
struct ApplicationEnd {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    // Recorded by the constructor; work asked for from this thread runs at once, because queuing
    // it and then waiting on the same thread would never return.
    std::thread::id guiThread;
};

ApplicationEnd& applicationEnd() {
    // The function-local static pointer is initialised once, thread-safely, on the first call from
    // any thread.
    static ApplicationEnd* end = new ApplicationEnd;
    return *end;
}

// Runs `work` on the GUI thread while the calling thread waits, as
// RunOnGuiThread does, as long as the application runs. Once it has ended,
// nothing runs and a calling thread other than the GUI thread stays here
// until the process is gone.
void whileTheApplicationRuns(std::function<void()> work) {
    ApplicationEnd& end = applicationEnd();
    std::unique_lock<std::mutex> lock(end.mutex);
    // After the end app stays null, so the queued path is skipped and a non-GUI caller falls
    // through to the endless wait.
    QCoreApplication* app = end.ended ? nullptr : QCoreApplication::instance();
    // Runs inline on the GUI thread, or when no application object exists and none has ended, so
    // there is no event loop to queue to.
    if (std::this_thread::get_id() == end.guiThread || (!end.ended && !app)) {
        lock.unlock();
        work();
        return;
    }
    if (app) {
        // The lambda holds the flag too, so writing it stays valid whichever side finishes first.
        auto done = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            app,
            [work = std::move(work), done] {
                work();
                // The flag is set under the mutex the caller waits on, so the wake-up cannot slip
                // in between the caller's check and its wait.
                ApplicationEnd& e = applicationEnd();
                std::lock_guard<std::mutex> l(e.mutex);
                *done = true;
                e.changed.notify_all();
            },
            Qt::QueuedConnection);
        // Wakes when the work has run or aboutToQuit has fired; the wait releases the lock so the
        // GUI thread can take it.
        end.changed.wait(lock, [&] { return *done || end.ended; });
        if (*done) return;
    }
    // Never returns: a non-GUI caller arriving after the end, or whose queued work had not run by
    // then, stays blocked here with the mutex released.
    end.changed.wait(lock, [] { return false; });
}

}  // namespace

GuiStatusHost::GuiStatusHost(CDlgSwitch* panel, StatusHostLinks links)
    : panel_(panel), link_(panel), links_(std::move(links)), box_(std::make_unique<NotifyBox>()) {
    // Made on the GUI thread while the application runs.
    ApplicationEnd& end = applicationEnd();
    {
        std::lock_guard<std::mutex> lock(end.mutex);
        // Reset so a host made after an earlier end starts out in the running state.
        end.ended = false;
        end.guiThread = std::this_thread::get_id();
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, box_.get(), [] {
            ApplicationEnd& e = applicationEnd();
            std::lock_guard<std::mutex> lock(e.mutex);
            e.ended = true;
            e.changed.notify_all();
        });
}

GuiStatusHost::~GuiStatusHost() {
    // Hides a box that is still shown directly, without the hand-off to the GUI thread.
    if (box_ && box_->IsShown()) box_->Hide();
}

// False without a panel even when the link reports ready; the QPointer panel_ turns null once the
// panel widget is destroyed.
bool GuiStatusHost::windowsReady() { return panel_ && ask(links_.windowsReady); }
// Callers get null instead of a link to a destroyed panel.
StatusPanel* GuiStatusHost::panel() { return panel_ ? &link_ : nullptr; }
std::string GuiStatusHost::ripPath() { return ask(links_.ripPath); }
// A constant, not taken from the links.
std::string GuiStatusHost::serverName() { return kvproc::kBenchrun; }
std::string GuiStatusHost::unitOptionFile() { return ask(links_.unitOptionFile); }
std::string GuiStatusHost::unitName() { return ask(links_.unitName); }
std::string GuiStatusHost::appFolder() { return ask(links_.appFolder); }
std::string GuiStatusHost::unitFolder() { return ask(links_.unitFolder); }

bool GuiStatusHost::loadUnitOptions(OptionMap& options) {
    return links_.loadUnitOptions && links_.loadUnitOptions(options);
}

bool GuiStatusHost::postToMasterView(int message, uintptr_t wParam, intptr_t lParam) {
    // An empty link or a null target makes the post return false without posting anything.
    QObject* target = links_.masterView ? links_.masterView() : nullptr;
    return target && kvui::postMessage(target, message, wParam, lParam);
}

bool GuiStatusHost::postToMainFrame(int message, uintptr_t wParam, intptr_t lParam) {
    QObject* target = links_.mainFrame ? links_.mainFrame() : nullptr;
    return target && kvui::postMessage(target, message, wParam, lParam);
}

void GuiStatusHost::showNotifyBox(const std::string& caption, const std::string& text) {
    whileTheApplicationRuns([this, caption, text] {
        box_->SetTitle(caption);
        box_->SetMessage(text);
        // The owner is looked up on the GUI thread at show time and is null when no main-frame
        // link is set.
        box_->SetOwner(links_.mainFrame ? links_.mainFrame() : nullptr);
        box_->Show();
    });
}

void GuiStatusHost::setNotifyText(const std::string& text) {
    whileTheApplicationRuns([this, text] {
        box_->SetMessage(text);
        box_->Refresh();
    });
}

void GuiStatusHost::closeNotifyBox() {
    whileTheApplicationRuns([this] {
        if (box_->IsShown()) box_->Hide();
    });
}

void GuiStatusHost::importInstrumentSettings(const std::string& unitFolder) {
    // An empty link returns at once, with no round trip to the GUI thread.
    if (!links_.importSettings) return;
    // The caller stays blocked until the modal import dialog has been closed, because the work
    // runs that dialog on the GUI thread.
    whileTheApplicationRuns([this, unitFolder] { links_.importSettings(unitFolder); });
}

void GuiStatusHost::clearFirstStart() {
    // Called on the caller's own thread, not handed over to the GUI thread.
    if (links_.clearFirstStart) links_.clearFirstStart();
}
