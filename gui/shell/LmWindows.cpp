/*
 * Registers each of LM's views with the shell, then installs the document layer and the run
 * control, in one fixed order that LM and the in-process tests share.
 */
#include "gui/shell/LmWindows.h"

#include "gui/documents/DocumentLayer.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/RunWiring.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/CFrmProtWindow.h"
#include "gui/shell/EmptyViewPage.h"

void InstallLmWindows() {
    registerEmptyViewPages();
    registerQuantView();
    registerMeltView();
    registerAnalysisView();
    registerProtocolView();
    registerPlateView();
    registerStatusView();
    registerMasterView();
    InstallDocumentLayer();
    InstallRunControl();
}
