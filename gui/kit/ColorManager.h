// Colours of the views: CColorManager gives every drawn item (a well, a
// well set) a colour of a small palette, spreading the palette evenly;
// GetContentCOlor1 is the fixed colour of a well's contents kind.
// Colours are 0x00BBGGRR values (kvctl::gdi::rgb, controls/framework/Gdi.h).
#pragma once

#include <cstdint>
#include <vector>

class CColorManager {
public:
    CColorManager() = default;
    virtual ~CColorManager() = default;

    // n colours, none in use; the entries kept keep their values, new ones are 0.
    void SetColorCount(int n);
    // n items, none holding a colour.
    void SetItemCount(int n);
    int GetColorCount() const { return colorCount_; }
    int GetItemCount() const { return itemCount_; }
    // The twelve colours every view loads (colour count 12).
    void SetStandardPalette();

    void SetColor(int c, uint32_t rgb);
    uint32_t GetColor(int c) const;
    // The number of items holding colour c.
    int GetUseCount(int c) const;

    bool HasColor(int i) const { return GetItemColor(i) != -1; }
    // Item i's colour index; -1 for none.
    int GetItemColor(int i) const;
    // The palette entry of item i's colour (0 for an item without one).
    uint32_t GetItemRGB(int i) const;

    // Gives item i the least-used colour (the lowest index among equals;
    // colour 0 with fewer than two colours). A colour the item held is not
    // released: callers assign only to items without one.
    void AssignColor(int i);
    void AllocateItemColor(int i) { AssignColor(i); }
    // Item i takes colour c, releasing the one it held.
    void SetItemColor(int i, int c);
    // Item i gives its colour back.
    void ReleaseItemColor(int i);
    // Every item gives its colour back.
    void ReleaseAll();

private:
    bool validItem(int i) const { return i >= 0 && i < itemCount_; }
    bool validColor(int c) const { return c >= 0 && c < colorCount_; }

    int colorCount_ = 0;
    int itemCount_ = 0;
    std::vector<uint32_t> palette_;
    std::vector<int> uses_;
    std::vector<int> itemColors_;
};

// The display colour of a well contents kind: 0 empty white, 1 blank blue,
// 2 sample red, 3 standard green, 4 passive reference orange. Any other kind
// is logged as a diagnostic and shows white.
uint32_t GetContentCOlor1(int kind);
