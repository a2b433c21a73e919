// The regions of one dye pair of an analysis set: several region lists (the
// engine makes two), each with its colour palette. The pair is stored as
// positions in the analysis preferences' dye list; while the set was last
// found for the reversed pair it is swapped, and its getters and regions
// report the pair and the axes the other way round.
#pragma once

#include "analysis/AnalysisGroup.h"
#include "analysis/GroupPalette.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AnalysisGroupSet {
public:
    static constexpr const char* kStreamId = "AnalysisGroupSet_SerID";
    static constexpr uint32_t kStreamVersion = 1;

    AnalysisGroupSet() = default;
    // The pair (dye1, dye2) with lists empty region lists and as many palettes.
    AnalysisGroupSet(int32_t dye1, int32_t dye2, int32_t lists);
    AnalysisGroupSet(const AnalysisGroupSet& other) = default;
    // Copies swapped, palettes, lists, both dye indexes and modified.
    AnalysisGroupSet& operator=(const AnalysisGroupSet& other) = default;

    // The region lists (region by region) and the stored dye indexes.
    bool operator==(const AnalysisGroupSet& other) const;
    bool operator!=(const AnalysisGroupSet& other) const { return !(*this == other); }

    int32_t getDye1Index() const { return swapped_ ? dye2_ : dye1_; }
    int32_t getDye2Index() const { return swapped_ ? dye1_ : dye2_; }
    // The value truncated toward zero, stored where the getter reads.
    void setDye1Index(float index);
    void setDye2Index(float index);
    int32_t storedDye1() const { return dye1_; }
    int32_t storedDye2() const { return dye2_; }

    int32_t getListCount() const { return int32_t(lists_.size()); }
    int32_t getGroupCount(int32_t list) const { return int32_t(lists_[size_t(list)].size()); }
    AnalysisGroup& getGroup(int32_t list, int32_t j) { return lists_[size_t(list)][size_t(j)]; }
    const AnalysisGroup& getGroup(int32_t list, int32_t j) const { return lists_[size_t(list)][size_t(j)]; }
    GroupPalette& getPalette(int32_t list) { return palettes_[size_t(list)]; }
    const GroupPalette& getPalette(int32_t list) const { return palettes_[size_t(list)]; }
    // A copy of the region, taking this set's swapped flag, at the end of list i.
    void addGroup(int32_t list, const AnalysisGroup& group);
    void removeGroup(int32_t list, int32_t j);

    // The set's flag and that of every region.
    void setSwapped(bool on);
    bool isSwapped() const { return swapped_; }
    // Exchanges X and Y of every region's stored foci.
    void swapAxes();

    // False also clears every region's flag.
    void setModified(bool on);
    // The set's own flag or any region's.
    bool isModified() const;

    std::vector<uint8_t> write() const;
    bool read(const uint8_t* bytes, size_t length, size_t& consumed);
    std::string dump(int32_t level, int32_t width) const;
    bool selfTest() const;

private:
    std::vector<GroupPalette> palettes_;
    std::vector<std::vector<AnalysisGroup>> lists_;
    int32_t dye1_ = -1;
    int32_t dye2_ = -1;
    bool swapped_ = false;
    bool modified_ = false;
};
