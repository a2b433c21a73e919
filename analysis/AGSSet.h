// The group sets of an analysis set: one list per plate-read step of the
// protocol (in step order), each holding a group set per dye pair.
#pragma once

#include "analysis/AnalysisGroupSet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AnalSet;

class AGSSet {
public:
    static constexpr const char* kStreamId = "AGSSet_SerID";
    static constexpr uint32_t kStreamVersion = 1;

    AGSSet() = default;
    AGSSet(const AGSSet& other) = default;
    // Copies the lists and the modified flag.
    AGSSet& operator=(const AGSSet& other) = default;

    // List by list, set by set.
    bool sameLists(const AGSSet& other) const { return lists_ == other.lists_; }

    int32_t getListCount() const { return int32_t(lists_.size()); }
    int32_t getSetCount(int32_t list) const { return int32_t(lists_[size_t(list)].size()); }
    AnalysisGroupSet& getSet(int32_t list, int32_t j) { return lists_[size_t(list)][size_t(j)]; }
    const AnalysisGroupSet& getSet(int32_t list, int32_t j) const { return lists_[size_t(list)][size_t(j)]; }

    // The group set of dyes (a, b) in list i: stored as (a, b) for a <= b,
    // as (b, a) (and then marked swapped) for a > b; null when none. List i
    // must exist.
    AnalysisGroupSet* findGroupSet(int32_t list, int32_t a, int32_t b);
    // False when list i holds a set stored exactly as (a, b); otherwise a new
    // set with lists empty region lists is appended.
    bool addGroupSet(int32_t list, int32_t a, int32_t b, int32_t lists);
    // False when the set's pair (in its current axis order) is found in list
    // i; otherwise a copy is appended.
    bool addGroupSetCopy(int32_t list, const AnalysisGroupSet& set);
    // One list per plate-read step of the set's protocol, and in each a set
    // per ordered pair of the set's used dyes; existing sets stay.
    void rebuild(const AnalSet& set, int32_t lists);
    void clear();
    void setListCount(int32_t n);
    // Copies of the other's lists beyond this one's count.
    void appendLists(const AGSSet& other);

    // False also clears every set's and region's flag.
    void setModified(bool on);
    bool isModified() const;

    std::vector<uint8_t> write() const;
    // An empty stream or one without the identifier answers false with the
    // lists unchanged; other failures reset the lists.
    bool read(const uint8_t* bytes, size_t length, size_t& consumed);
    std::string dump(int32_t level, int32_t width) const;
    bool selfTest() const;

    // Number of plate-read steps of the set's protocol (0 without a run).
    static int32_t plateReadStepCount(const AnalSet& set);

private:
    std::vector<std::vector<AnalysisGroupSet>> lists_;
    bool modified_ = true;
};
