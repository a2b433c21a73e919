// The current slot's run for the recovery tests: an 8 x 12 "white" plate with
// FAM in A1 and its calibration, one 60 C hold of 30 s, the run directory
// `rip` of the server "benchrun"; the slot's documents snapshot it, so none
// reads as changed.
#pragma once

#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/PlateSet.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/WorkFolders.h"

#include <string>

namespace recoverytest {

// LM's folders below `app`, with the shared user's.
inline void useAppFolder(const std::string& app) {
    AppPaths& p = appPaths();
    p = AppPaths{};
    p.appFolder = app;
    p.usersFolder = app + "/Users";
    p.userFolder = p.usersFolder + "/Shared";
    EnsureUsersDir(p.usersFolder);
}

inline void loadSlotRun(const std::string& rip) {
    CoreInterface& run = curSlot().run;
    run.newRun();
    PlateSet& plate = run.getRun()->getConfig().plate();
    plate.setSize(8, 12);
    plate.setPlateName("white");
    plate.addDye("FAM")->at(0).contents = DyeWell::Sample;
    DyeCalibration fam;
    fam.setSize(96, 2);
    fam.setPlate("white");
    fam.setDye("FAM");
    run.getRun()->getRunData().addDyeCalibration(fam);
    auto* hold = static_cast<LumMonConfig::CStepTemp*>(run.getProtocol()->addStep(LumMonConfig::CStep::kTemperature, -1));
    hold->temperature = 60;
    hold->time.set(30);
    curSlot().rip.path() = rip;
    curSlot().rip.serverName() = "benchrun";
    for (int32_t kind = DocPlate; kind <= DocData; ++kind) FTsnapshotDoc(*curSlot().record(kind), curSlot().run);
}

}  // namespace recoverytest
