#include "tools/fieldcheck/full/Install.h"

#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/full/FullTest.h"
#include "tools/fieldcheck/full/GainAutoSet.h"
#include "tools/fieldcheck/testwin/FrmTest.h"

#include <QPointer>

namespace fieldcheck {

bool installFullTest(FieldCheck& fc, QWidget* testWindow, QWidget* diagnostics) {
    auto* test = dynamic_cast<FrmTest*>(testWindow);
    auto* diag = dynamic_cast<FrmMain*>(diagnostics);
    if (!test || !diag) return false;
    installGainAutoSet(fc, *diag);
    QPointer<FrmMain> window(diag);
    test->PerformTest = [window](FieldCheck& fc, TestBoard& board) {
        if (window) PerformTest(fc, board, *window);
    };
    return true;
}

}  // namespace fieldcheck
