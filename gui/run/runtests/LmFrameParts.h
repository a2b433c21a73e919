// What an in-process test on the simulated bench sets up before it makes
// LM's main frame (CMainFrame) and takes down after: the seams (fake
// questions, the system's clock and real program starts), an empty slot
// table, and the views, document layer and run control the frame uses.
#pragma once

#include "gui/app/FrameHooks.h"
#include "gui/app/HandOvers.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/results/QuantView.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/RunWiring.h"
#include "gui/setup/CFrmProtWindow.h"
#include "gui/shell/EmptyViewPage.h"
#include "ui/FakeSeams.h"
#include "ui/testing/Offscreen.h"

#include <memory>

namespace kvruntest {

struct LmFrameParts {
    LmFrameParts() {
        kvui::testing::offscreenApp();
        kvui::SeamSet set = fake.set();
        set.clock = kvui::systemClock();
        set.programs = kvui::systemPrograms();
        use = std::make_unique<kvui::ScopedSeams>(set);
        theSlotTable().reset();
        appPaths() = AppPaths{};
        shellHandOvers() = ShellHandOvers{};
        registerEmptyViewPages();
        registerQuantView();
        registerProtocolView();
        registerStatusView();
        registerMasterView();
        InstallDocumentLayer();
        InstallRunControl();
    }
    ~LmFrameParts() {
        setPanelFactory({});
        for (int32_t kind : {ViewQuant, ViewProtocol, ViewStatus, ViewMaster}) setViewFactory(kind, {});
        setEmptyViewFactory({});
        masterViewHooks() = MasterViewHooks{};
        runWatch() = nullptr;
        shellHandOvers() = ShellHandOvers{};
        theSlotTable().reset();
        appPaths() = AppPaths{};
    }
    LmFrameParts(const LmFrameParts&) = delete;
    LmFrameParts& operator=(const LmFrameParts&) = delete;

    kvui::FakeSeams fake;
    std::unique_ptr<kvui::ScopedSeams> use;
};

}  // namespace kvruntest
