/*
 * Builds a palette of twelve fixed colours, each with its own empty key list, and keeps every
 * lookup by index within the lists: getEntry answers 0 and addKey and findKey answer -1 instead of
 * reading or writing outside them.
 */
#include "analysis/GroupPalette.h"

GroupPalette::GroupPalette()
    : colours_{rgb(255, 0, 0),     rgb(0, 255, 0),     rgb(0, 0, 255),     rgb(255, 170, 0),
               rgb(255, 0, 255),   rgb(0, 200, 200),   rgb(210, 210, 0),   rgb(255, 0, 200),
               rgb(100, 240, 240), rgb(120, 200, 0),   rgb(150, 0, 255),   rgb(0, 150, 255)},
      keys_(size_t(kDefaultColourCount))
{
}

uint32_t GroupPalette::getEntry(int32_t i) const
{
    return i >= 0 && size_t(i) < colours_.size() ? colours_[size_t(i)] : 0;
}

int32_t GroupPalette::addKey(const std::string& key, int32_t i)
{
    if (i < 0 || size_t(i) >= keys_.size()) return -1;
    keys_[size_t(i)].push_back(key);
    return i;
}

// Colours are scanned in index order, so a key added to two colours is found at the lower index.
int32_t GroupPalette::findKey(const std::string& key) const
{
    for (size_t i = 0; i < keys_.size(); ++i)
        for (const std::string& k : keys_[i])
            if (k == key) return int32_t(i);
    return -1;
}

// Only the keys are emptied; the colours stay as they are.
int32_t GroupPalette::clearKeys()
{
    for (auto& list : keys_) list.clear();
    return int32_t(keys_.size());
}
