/*
 * Runs the system-kind determination behind a progress window whose CANCEL button only closes it.
 * Load sets running_, shows the window and calls the FindKindOfSystem hook synchronously. A
 * closeEvent that arrives during the hook asks the user and may set ret_val to -1, but the hook's
 * return value overwrites ret_val when it finishes. runSystemCheck wraps the whole sequence in one
 * call.
 */
#include "tools/fieldcheck/outwin/SystemCheckWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/Seams.h"

namespace fieldcheck {

namespace {
const char* const kTip =
    "Now performing rather fine measurements, opening the door will reset PMTs gains and measurement will be wrong";
}  // namespace

SystemCheckWindow::SystemCheckWindow(FieldCheck& fc, QWidget* parent) : QWidget(parent), fc_(fc) {
    setWindowTitle("KV Research LUMETRA system type check");
    auto* box = new QVBoxLayout(this);
    fr1 = new QFrame(this);
    fr1->setFrameShape(QFrame::Box);
    fr1->setToolTip(kTip);
    auto* inner = new QVBoxLayout(fr1);
    label = new QLabel("Please, wait, determining System Type... DO NOT OPEN THE DOOR", fr1);
    label->setToolTip(kTip);
    inner->addWidget(label);
    cmdCANCEL = new QPushButton("CANCEL", this);
    cmdCANCEL->setToolTip(kTip);
    box->addWidget(fr1);
    box->addWidget(cmdCANCEL);
    connect(cmdCANCEL, &QPushButton::clicked, this, [this] { close(); });
}

void SystemCheckWindow::Load() {
    running_ = true;
    show();
    // With no hook set, the result is -1, the same value a confirmed cancel gives.
    const int16_t result = fc_.hooks.FindKindOfSystem ? fc_.hooks.FindKindOfSystem() : int16_t(-1);
    // Written after the hook returns, so it replaces a -1 set by a cancel during the run.
    ret_val = result;
    running_ = false;
}

void SystemCheckWindow::closeEvent(QCloseEvent* event) {
    // Outside a run the window closes without a question, which is how runSystemCheck closes it.
    if (running_) {
        fc_.LastStatus = fc_.message("Cancel anyway?", kvui::MB_YESNO | kvui::MB_ICONEXCLAMATION,
                                     "System type might not be found correctly");
        if (fc_.LastStatus == kvui::IDYES) ret_val = -1;
    }
    // Accepted after either answer: No keeps ret_val unchanged but does not keep the window open.
    event->accept();
}

// running_ is already false when close is called here, so no question is asked.
int16_t runSystemCheck(FieldCheck& fc) {
    SystemCheckWindow window(fc);
    window.Load();
    const int16_t result = window.ret_val;
    window.close();
    return result;
}

}  // namespace fieldcheck
