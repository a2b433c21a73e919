// The maker the program's start-up calls for the diagnostics window.
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/outwin/Startup.h"

namespace fieldcheck {

std::unique_ptr<QWidget> makeDiagnosticsWindow(FieldCheck& fc) {
    auto w = std::make_unique<FrmMain>(fc);
    w->Form_Load();
    return w;
}

}  // namespace fieldcheck
