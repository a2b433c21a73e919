#include "gui/setup/CFrmPlate.h"

CFrmPlate::CFrmPlate() = default;
CFrmPlate::~CFrmPlate() = default;

bool CFrmPlate::AcceptPlate()
{
    return false;
}

void CFrmPlate::CancelPlate() {}
void CFrmPlate::ApplyPlateType(const std::string&) {}
void CFrmPlate::OnNewWellSet() {}
void CFrmPlate::OnDeleteWellSet() {}
void CFrmPlate::OnUpdateWellSet() {}
void CFrmPlate::OnWellSetEdited(int, int) {}
void CFrmPlate::OnWellSetGridClick(int, int) {}
void CFrmPlate::OnShowWells() {}
void CFrmPlate::OnShowSets() {}
void CFrmPlate::OnDyeListClick(int, int) {}
void CFrmPlate::OnDeselectAllDyes() {}
void CFrmPlate::RefreshDyeList() {}
void CFrmPlate::OnWellGroupSelected() {}
void CFrmPlate::OnManageWellGroups() {}
void CFrmPlate::OnContentCellClick(int, int) {}
void CFrmPlate::OnContentDescriptionEdited(int, int) {}
void CFrmPlate::OnContentGridHover(int, int) {}
void CFrmPlate::OnWellGridClick(int, int) {}
void CFrmPlate::OnWellDescriptionEdited(int, int) {}
void CFrmPlate::OnWellGridHover(int, int) {}
void CFrmPlate::OnShowEmpties() {}
void CFrmPlate::OnSpecifyQuantStandards() {}
void CFrmPlate::RefreshFromSelection() {}
void CFrmPlate::SetWellDyeStandardAmount(int32_t, const std::string&, double) {}
