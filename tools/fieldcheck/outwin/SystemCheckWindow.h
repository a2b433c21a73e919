// The small progress window shown while the kind of system is determined
// ("KV Research LUMETRA system type check"). Loading it shows it, runs the
// determination (FieldCheck::hooks.FindKindOfSystem, which lets the windows
// handle their events while it waits) and leaves its result in ret_val.
// Closing it while the determination runs asks "Cancel anyway?"; Yes makes
// the result -1 for now; either way the window closes and the determination
// runs on, its result becoming ret_val when it ends.
#pragma once

#include <QWidget>

#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;

namespace fieldcheck {

class FieldCheck;

class SystemCheckWindow : public QWidget {
public:
    explicit SystemCheckWindow(FieldCheck& fc, QWidget* parent = nullptr);

    // The load: shows the window and runs the determination.
    void Load();

    int16_t ret_val = 0;
    bool running() const { return running_; }

    QLabel* label = nullptr;
    QFrame* fr1 = nullptr;
    QPushButton* cmdCANCEL = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FieldCheck& fc_;
    bool running_ = false;
};

// Loads the window, reads its result and unloads it: what the callers of the
// determination do.
int16_t runSystemCheck(FieldCheck& fc);

}  // namespace fieldcheck
