#include "gui/results/QuantViewCache.h"

#include <cstdio>

std::string QuantSetKey(int dye, int step) {
    char key[32];
    std::snprintf(key, sizeof key, "%d-%d", dye, step);
    return key;
}

const uint32_t kQuantColours[12] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00AAFF, 0xFF00FF, 0xC8C800,
                                    0x00D2D2, 0x004080, 0xF0F064, 0x00C878, 0xFF0096, 0xFF9600};

void QuantViewCache::SetOwner(QuantViewSink* owner) {
    if (owner != owner_) initialised_ = false;
    owner_ = owner;
}

bool QuantViewCache::pushed(const char* element, int well, bool ok) {
    if (onPush) onPush(element, well);
    return ok;
}

bool QuantViewCache::SetWellList(const std::vector<QuantWellListEntry>& rows) {
    if (!owner_) return false;
    if (rows == wellList_) return true;
    if (!pushed("wellList", -1, owner_->PushWellList(rows))) return false;
    wellList_ = rows;
    return true;
}

bool QuantViewCache::SetSetList(const std::vector<QuantSetListEntry>& rows) {
    if (!owner_) return false;
    if (rows == setList_) return true;
    if (!pushed("setList", -1, owner_->PushSetList(rows))) return false;
    setList_ = rows;
    return true;
}

bool QuantViewCache::SetListMode(int mode) {
    if (!owner_) return false;
    if (mode == listMode_) return true;
    if (!pushed("listMode", -1, owner_->PushListMode(mode))) return false;
    listMode_ = mode;
    return true;
}

bool QuantViewCache::SetAnalysisSets(const std::vector<std::string>& names, const std::string& current) {
    if (!owner_) return false;
    if (names == analysisSets_ && current == currentAnalysisSet_) return true;
    if (!pushed("analysisSets", -1, owner_->PushAnalysisSets(names, current))) return false;
    analysisSets_ = names;
    currentAnalysisSet_ = current;
    return true;
}

bool QuantViewCache::SetSelectable(int well, bool on) {
    if (!owner_ || well < 0 || well >= int(selectable_.size())) return false;
    if (selectable_[size_t(well)] == on) return true;
    if (!pushed("selectable", well, owner_->PushSelectable(well, on))) return false;
    selectable_[size_t(well)] = on;
    return true;
}

bool QuantViewCache::SetPlateColour(int well, uint32_t colour) {
    if (!owner_ || well < 0 || well >= int(plateColours_.size())) return false;
    if (plateColours_[size_t(well)] == colour) return true;
    if (!pushed("plateColour", well, owner_->PushPlateColour(well, colour))) return false;
    plateColours_[size_t(well)] = colour;
    return true;
}

bool QuantViewCache::SetPlateSelection(int well, const QuantPlateSelection& s) {
    if (!owner_ || well < 0 || well >= int(plateSelection_.size())) return false;
    if (plateSelection_[size_t(well)] == s) return true;
    if (!pushed("plateSelection", well, owner_->PushPlateSelection(well, s))) return false;
    plateSelection_[size_t(well)] = s;
    return true;
}

bool QuantViewCache::SetSetOverlay(int well, const QuantSetOverlay& s) {
    if (!owner_ || well < 0 || well >= int(setOverlay_.size())) return false;
    if (setOverlay_[size_t(well)] == s) return true;
    if (!pushed("setOverlay", well, owner_->PushSetOverlay(well, s))) return false;
    setOverlay_[size_t(well)] = s;
    return true;
}

bool QuantViewCache::SetSmooth(bool on) {
    if (!owner_) return false;
    if (on == smooth_) return true;
    if (!pushed("smooth", -1, owner_->PushSmooth(on))) return false;
    smooth_ = on;
    return true;
}

bool QuantViewCache::SetAutoMode(int mode) {
    if (!owner_) return false;
    if (mode == autoMode_) return true;
    if (!pushed("autoMode", -1, owner_->PushAutoMode(mode))) return false;
    autoMode_ = mode;
    return true;
}

bool QuantViewCache::SetSmoothWidth(double width) {
    if (!owner_) return false;
    if (width == smoothWidth_) return true;
    if (!pushed("smoothWidth", -1, owner_->PushSmoothWidth(width))) return false;
    smoothWidth_ = width;
    return true;
}

bool QuantViewCache::SetUseReplicates(bool on) {
    if (!owner_) return false;
    if (on == useReplicates_) return true;
    if (!pushed("useReplicates", -1, owner_->PushUseReplicates(on))) return false;
    useReplicates_ = on;
    return true;
}

bool QuantViewCache::Reset(int wells) {
    if (!owner_) return false;
    owner_->LayoutLists();
    const size_t n = size_t(wells > 0 ? wells : 0);
    selectable_.assign(n, false);
    plateColours_.assign(n, 0);
    plateSelection_.assign(n, QuantPlateSelection{});
    setOverlay_.assign(n, QuantSetOverlay{});
    pushed("wellList", -1, owner_->PushWellList(wellList_));
    pushed("setList", -1, owner_->PushSetList(setList_));
    pushed("listMode", -1, owner_->PushListMode(listMode_));
    pushed("analysisSets", -1, owner_->PushAnalysisSets(analysisSets_, currentAnalysisSet_));
    for (size_t w = 0; w < n; ++w) {
        pushed("selectable", int(w), owner_->PushSelectable(int(w), false));
        pushed("plateColour", int(w), owner_->PushPlateColour(int(w), 0));
        pushed("plateSelection", int(w), owner_->PushPlateSelection(int(w), plateSelection_[w]));
        pushed("setOverlay", int(w), owner_->PushSetOverlay(int(w), setOverlay_[w]));
    }
    pushed("smooth", -1, owner_->PushSmooth(smooth_));
    pushed("autoMode", -1, owner_->PushAutoMode(autoMode_));
    pushed("smoothWidth", -1, owner_->PushSmoothWidth(smoothWidth_));
    pushed("useReplicates", -1, owner_->PushUseReplicates(useReplicates_));
    initialised_ = true;
    return true;
}

bool QuantViewCache::Enable(bool on) {
    if (!owner_) return false;
    owner_->EnablePanes(on);
    return true;
}

bool QuantViewCache::RepaintPlate() {
    if (!owner_) return false;
    owner_->RepaintPlate();
    return true;
}

bool QuantViewCache::RedrawList(int mode) {
    if (!owner_) return false;
    owner_->RedrawList(mode);
    return true;
}

bool QuantViewCache::selectable(int well) const {
    return well >= 0 && well < int(selectable_.size()) && selectable_[size_t(well)];
}

uint32_t QuantViewCache::plateColour(int well) const {
    return well >= 0 && well < int(plateColours_.size()) ? plateColours_[size_t(well)] : 0;
}
