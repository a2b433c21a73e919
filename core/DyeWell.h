// One dye's record for one well: what the well holds for that dye, the
// known quantity of a standard, and a label.
#pragma once

#include <cstdint>
#include <string>

class DyeWell {
public:
    // Any value other than 1 to 4 counts as Empty where a kind is named, but
    // a dye is used in a well whenever its kind is not 0.
    enum WellContents : int32_t {
        Empty = 0,
        Blank = 1,
        Sample = 2,
        Standard = 3,
        PassiveRef = 4,
    };

    DyeWell() = default;
    DyeWell(const DyeWell&) = default;
    DyeWell& operator=(const DyeWell&) = default;
    virtual ~DyeWell() = default;

    // Kinds and labels equal and, for Standard only, quantities too.
    bool operator==(const DyeWell& other) const;
    bool operator!=(const DyeWell& other) const { return !(*this == other); }

    std::string getLabel() const { return label; }
    bool isUsed() const { return contents != Empty; }

    // Numeric well codes of old files: 2 Blank, 4 Standard, 5 Sample,
    // 6 PassiveRef, anything else Empty; and back (anything else 1).
    static WellContents fromWellCode(int32_t code);
    static int32_t toWellCode(WellContents kind);
    // The word of plate files; kinds outside 1 to 4 are "Empty".
    static const char* kindWord(WellContents kind);
    // The kind of a plate-file word; any other text is Empty.
    static WellContents kindOfWord(const std::string& word);

    WellContents contents = Empty;
    float quantity = 0.0f;
    std::string label;
};
