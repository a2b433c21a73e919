// The third kind of analysis of an analysis set (key "a"): the set's dye
// names and, per plate-read step and dye pair, the elliptic regions the
// two-dye views draw.
#pragma once

#include "analysis/AGSSet.h"
#include "analysis/AnalysisBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AnalSet;
class CRun;

class AnalysisPrefs : public AnalysisBase {
public:
    static constexpr const char* kStreamId = "AnalysisPrefs_SerID";
    static constexpr uint32_t kStreamVersion = 2;
    // Region lists per group set made by the engine.
    static constexpr int32_t kRegionLists = 2;

    AnalysisPrefs() : AnalysisBase(kAnalysisPrefs) {}
    AnalysisPrefs(const AnalysisPrefs& other) : AnalysisBase(other) { *this = other; }
    // Copies the dye names, the groups, the version read and the modified
    // flag (not the owner).
    AnalysisPrefs& operator=(const AnalysisPrefs& other);
    ~AnalysisPrefs() override = default;

    std::string serialize() const override { return std::string(); }
    int32_t deserialize(const std::string&, int32_t& result) override
    {
        result = 0;
        return 0;
    }

    void setOwner(AnalSet* owner) { owner_ = owner; }
    AnalSet* getOwner() const { return owner_; }
    CRun* getRun() const;

    // First build after creation.
    void init();
    // Dye names from the set's plate, then the group lists rebuilt.
    void rebuildGroups();
    // Follows a change of the set's used dyes: group sets are carried over
    // to the dyes' new positions (axes exchanged where the order of a pair
    // turned round), sets of dyes no longer used are dropped and new dyes
    // get empty sets.
    void refresh();
    // Takes the other's lists (when they differ); always marks modified.
    void setGroups(const AGSSet& groups);
    void appendGroups(const AnalysisPrefs& other);
    // Dye names from the set's plate when the stream read carried none.
    void upgradeDyeNames();

    const std::vector<std::string>& getDyeNames() const { return dyeNames_; }
    AGSSet& getGroups() { return groups_; }
    const AGSSet& getGroups() const { return groups_; }
    uint32_t getVersionRead() const { return versionRead_; }

    void setModified(bool on);
    bool isModified() const { return modified_ || groups_.isModified(); }

    // The analysis-preferences stream; empty when no memory could be had.
    std::vector<uint8_t> write() const;
    // True when read. On a damaged stream the preferences are reset and the
    // groups rebuilt from the set's plate (false); a group-lists stream that
    // cannot be read leaves rebuilt groups (false). consumed stays 0 unless
    // the read failed.
    bool read(const uint8_t* bytes, size_t length, size_t& consumed);

private:
    // Names of the dye tables of the set's plate, in plate order.
    std::vector<std::string> plateDyeNames() const;

    uint32_t versionRead_ = kStreamVersion;
    std::vector<std::string> dyeNames_;
    AGSSet groups_;
    bool modified_ = true;
    AnalSet* owner_ = nullptr;
};
