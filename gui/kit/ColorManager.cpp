/*
 * Keeps the palette, each colour's use count and each item's colour index in three vectors, sized
 * by SetColorCount and SetItemCount. AssignColor, SetItemColor and ReleaseItemColor move the use
 * counts up and down as items take and give back colours.
 */
#include "gui/kit/ColorManager.h"

#include "communication/utilities/Logger.h"
#include "controls/framework/Gdi.h"

using kvctl::gdi::rgb;

// Indexes outside the counts are ignored (reads answer "none"), so a view
// that asks for an item it no longer has cannot write past the tables.

void CColorManager::SetColorCount(int n) {
    // Negative counts become 0. resize keeps the palette entries already set, while assign zeroes
    // every use count, even for items that still hold an index.
    colorCount_ = n < 0 ? 0 : n;
    palette_.resize(size_t(colorCount_), 0);
    uses_.assign(size_t(colorCount_), 0);
}

void CColorManager::SetItemCount(int n) {
    itemCount_ = n < 0 ? 0 : n;
    itemColors_.assign(size_t(itemCount_), -1);
}

void CColorManager::SetStandardPalette() {
    static const uint32_t kPalette[12] = {
        rgb(255, 0, 0),   rgb(0, 255, 0),     rgb(0, 0, 255),   rgb(255, 170, 0),
        rgb(255, 0, 255), rgb(0, 200, 200),   rgb(210, 210, 0), rgb(128, 64, 0),
        rgb(100, 240, 240), rgb(120, 200, 0), rgb(150, 0, 255), rgb(0, 150, 255),
    };
    SetColorCount(12);
    // SetColorCount comes first so that SetColor's index check accepts all twelve entries.
    for (int c = 0; c < 12; ++c) SetColor(c, kPalette[c]);
}

void CColorManager::SetColor(int c, uint32_t value) {
    if (validColor(c)) palette_[size_t(c)] = value;
}

uint32_t CColorManager::GetColor(int c) const { return validColor(c) ? palette_[size_t(c)] : 0; }

int CColorManager::GetUseCount(int c) const { return validColor(c) ? uses_[size_t(c)] : 0; }

int CColorManager::GetItemColor(int i) const { return validItem(i) ? itemColors_[size_t(i)] : -1; }

uint32_t CColorManager::GetItemRGB(int i) const { return GetColor(GetItemColor(i)); }

void CColorManager::AssignColor(int i) {
    if (!validItem(i) || colorCount_ < 1) return;
    // The strict < keeps the lowest index among equal counts; for example, uses {2, 1, 1} picks
    // colour 1.
    int best = 0;
    for (int c = 1; c < colorCount_; ++c)
        if (uses_[size_t(c)] < uses_[size_t(best)]) best = c;
    itemColors_[size_t(i)] = best;
    ++uses_[size_t(best)];
}

void CColorManager::SetItemColor(int i, int c) {
    if (!validItem(i) || !validColor(c)) return;
    ReleaseItemColor(i);
    itemColors_[size_t(i)] = c;
    ++uses_[size_t(c)];
}

void CColorManager::ReleaseItemColor(int i) {
    const int c = GetItemColor(i);
    if (c < 0) return;
    // The > 0 guard stops a count from going below zero when SetColorCount reset it while the item
    // still held the colour.
    if (validColor(c) && uses_[size_t(c)] > 0) --uses_[size_t(c)];
    itemColors_[size_t(i)] = -1;
}

void CColorManager::ReleaseAll() {
    for (int i = 0; i < itemCount_; ++i) ReleaseItemColor(i);
}

uint32_t GetContentCOlor1(int kind) {
    switch (kind) {
    case 0: return rgb(255, 255, 255);
    case 1: return rgb(0, 0, 255);
    case 2: return rgb(255, 0, 0);
    case 3: return rgb(0, 255, 0);
    case 4: return rgb(255, 200, 0);
    default:
        // Unknown kinds are logged and fall back to white, the colour of kind 0.
        LogDiagF("globals::GetContentCOlor1 bad cont =%i\n", kind);
        return rgb(255, 255, 255);
    }
}
