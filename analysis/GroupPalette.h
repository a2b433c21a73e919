// The colours of one region list of a group set, and per colour the keys of
// the regions drawn in it. Colours are 0x00BBGGRR words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GroupPalette {
public:
    static constexpr int32_t kDefaultColourCount = 12;

    // The twelve default colours, each with an empty key list.
    GroupPalette();

    // Colour i, or 0 outside the palette.
    uint32_t getEntry(int32_t i) const;
    int32_t getEntryCount() const { return int32_t(colours_.size()); }
    // Appends the key to colour i's list and answers i; -1 (nothing stored)
    // outside the palette.
    int32_t addKey(const std::string& key, int32_t i);
    // The first colour whose list holds the key, or -1.
    int32_t findKey(const std::string& key) const;
    const std::vector<std::string>& getKeys(int32_t i) const { return keys_[size_t(i)]; }
    // Empties every key list; answers the number of lists.
    int32_t clearKeys();

    bool operator==(const GroupPalette& other) const = default;

    // A colour word from red, green and blue.
    static constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

private:
    std::vector<uint32_t> colours_;
    std::vector<std::vector<std::string>> keys_;
};
