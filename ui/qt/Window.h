// The window kit: the bases of the system's main windows and dialogs.
//
// Each window owns a WindowKit with
//   - its command table (ui/qt/CommandTable.h); the update rules run before
//     each watched menu shows and on the window's update timer (every 250 ms
//     by default, while the window is visible);
//   - numbered messages between windows, in place of WM_USER/WM_APP messages:
//     postMessage() queues one (any thread; delivered on the window's thread
//     in order), sendMessage() calls the handler at once; a window answers
//     the numbers it registered with onMessage().
// Dialog control ids are each widget's objectName ("1000"), see
// ui/qt/ControlId.h.
//
// No class here declares signals or slots, so none needs the meta-object
// compiler.
#pragma once

#include "ui/qt/CommandTable.h"

#include <QDialog>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace kvui {

constexpr int WM_USER = 0x0400;
constexpr int WM_APP = 0x8000;

using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

class WindowKit {
public:
    explicit WindowKit(QWidget* window);
    ~WindowKit();
    WindowKit(const WindowKit&) = delete;
    WindowKit& operator=(const WindowKit&) = delete;

    CommandTable& commands() { return commands_; }
    QTimer* updateTimer() { return timer_; }
    // The update timer's period; 0 stops it.
    void setUpdateInterval(int ms);

    void onMessage(int message, MessageHandler handler);
    // Runs the handler of `message` now: its result, or 0 when there is none.
    intptr_t dispatch(int message, uintptr_t wParam, intptr_t lParam);
    // For the windows' event(): true when the event was a posted message.
    bool handleEvent(QEvent* event);
    // For the windows' showEvent()/hideEvent(): the timer runs while shown.
    void shown(bool visible);

private:
    QWidget* window_;
    CommandTable commands_;
    QTimer* timer_;
    int interval_ = 250;
    std::map<int, MessageHandler> handlers_;
};

// The windows that take numbered messages.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual WindowKit& kit() = 0;
};

// Shows `dialog` modally through the modal-dialog seam (ui/Seams.h) and
// gives its result (QDialog::Accepted, Rejected or its done() code). Every
// modal dialog of a program is shown this way, never by calling exec()
// directly, so a test or an answer script answers it without a wait.
int execDialog(QDialog* dialog);

// Queues `message` for `target` (a MainWindow or Dialog): true when queued.
// Safe from any thread.
bool postMessage(QObject* target, int message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Runs the target's handler now (on the caller's thread, which must be the
// window's); 0 when the target takes no messages or has no handler.
intptr_t sendMessage(QObject* target, int message, uintptr_t wParam = 0, intptr_t lParam = 0);

class MainWindow : public QMainWindow, public MessageTarget {
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    WindowKit& kit() override { return kit_; }
    CommandTable& commands() { return kit_.commands(); }
    // A menu of the menu bar holding these commands (0 is a separator).
    QMenu* addCommandMenu(const QString& title, std::initializer_list<int> ids);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    WindowKit kit_;
};

class Dialog : public QDialog, public MessageTarget {
public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    WindowKit& kit() override { return kit_; }
    CommandTable& commands() { return kit_.commands(); }
    // execDialog(this).
    int execModal();
    // The control of dialog id `id` below this dialog (nullptr when none).
    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const {
        return dynamic_cast<T*>(control(id));
    }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    WindowKit kit_;
};

}  // namespace kvui
