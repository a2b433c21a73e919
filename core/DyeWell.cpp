/*
 * Compares dye records, and converts a well's kind to and from the numeric codes of old files and
 * the words of plate files.
 */
#include "core/DyeWell.h"

bool DyeWell::operator==(const DyeWell& other) const
{
    if (contents != other.contents || label != other.label)
        return false;
    // A quantity counts only in a Standard well, so two Blank records with different quantities
    // are equal.
    return contents != Standard || quantity == other.quantity;
}

DyeWell::WellContents DyeWell::fromWellCode(int32_t code)
{
    // The old codes are not the enum values: code 2 is Blank (1) and code 4 is Standard (3), so
    // the switch cannot be replaced by a cast.
    switch (code) {
    case 2: return Blank;
    case 4: return Standard;
    case 5: return Sample;
    case 6: return PassiveRef;
    default: return Empty;
    }
}

int32_t DyeWell::toWellCode(WellContents kind)
{
    switch (kind) {
    case Blank: return 2;
    case Sample: return 5;
    case Standard: return 4;
    case PassiveRef: return 6;
    default: return 1;
    }
}

const char* DyeWell::kindWord(WellContents kind)
{
    switch (kind) {
    case Blank: return "Blank";
    case Sample: return "Sample";
    case Standard: return "Standard";
    case PassiveRef: return "PassiveRef";
    default: return "Empty";
    }
}

DyeWell::WellContents DyeWell::kindOfWord(const std::string& word)
{
    if (word == "Blank")
        return Blank;
    if (word == "Sample")
        return Sample;
    if (word == "Standard")
        return Standard;
    if (word == "PassiveRef")
        return PassiveRef;
    return Empty;
}
