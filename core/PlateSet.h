// The plate of a run: grid geometry, the dyes with one record per well and
// dye, name and standard units, and two named lists of well sets (the well
// sets proper and the analysis sets). Stored as "KVX Plate File v2d" text;
// older plate texts and the plate entries of old data files are read.
#pragma once

#include "core/DyeSet.h"
#include "core/Savable.h"
#include "core/WellSet.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CzvkFile;

class PlateSet : public DyeSet, public Savable {
public:
    static constexpr const char* kMagic = "KVX Plate File v2d";

    // Empty: no dyes, 0 x 0, empty texts, no volume, no sets.
    PlateSet();
    PlateSet(const PlateSet& other);
    PlateSet& operator=(const PlateSet& other);
    ~PlateSet() override;

    // The base's rule, then the table is named and sized to the plate.
    using DyeSet::addDye;
    DyeWellTable* addDye(const char* name) override;

    int32_t getWellCount() const { return wellCount_; }
    // Whether the plate has rows and columns (a plate without them can be
    // neither written nor read).
    bool hasSize() const { return rows_ >= 1 && columns_ >= 1; }
    int32_t getRows() const { return rows_; }
    int32_t getColumns() const { return columns_; }
    std::string getStandardUnits() const { return standardUnits_; }
    void setStandardUnits(const std::string& units) { standardUnits_ = units; }
    std::string getPlateName() const { return plateName_; }
    void setPlateName(const std::string& name) { plateName_ = name; }
    bool hasVolume() const { return volumeRead_; }
    float getVolume() const { return volume_; }

    int getDyeCount() const { return tableCount(); }
    // The index must be valid.
    std::string getDyeName(int index) const { return names_[static_cast<size_t>(index)]; }
    int findDye(const std::string& name) const;
    std::vector<std::string> getDyeWellNames() const;
    // Names of the tables used in the well (-1: in any well), table order.
    std::vector<std::string> getUsedDyeNames(int32_t well) const;
    std::vector<std::string> getDyesInWell(int32_t well) const { return getUsedDyeNames(well); }
    int countDyesInWell(int32_t well) const;
    int maxDyesPerWell() const;

    // Sizes the plate: every dye table reset to default records, every set
    // selecting every well again.
    void setSize(int32_t rows, int32_t columns);
    // Removes dyes, texts, volume and sets; the size stays.
    void clear();

    WellSet* findWellSet(const std::string& name);
    WellSet* findAnalysisSet(const std::string& name);
    // The set of that name, or a new one appended (all wells selected).
    WellSet* getWellSet(const std::string& name, int32_t type);
    WellSet* getAnalysisSet(const std::string& name);
    // The existing set of that name unchanged, else a stored copy.
    WellSet* addWellSet(const WellSet& set);
    WellSet* addAnalysisSet(const WellSet& set);
    void removeWellSet(const std::string& name);
    void removeAnalysisSet(const std::string& name);
    std::vector<std::string> getWellSetNames() const;
    std::vector<std::string> getAnalysisSetNames() const;
    // The set's selected wells in which the dye is used.
    std::vector<int32_t> getWellSetDyeWells(const std::string& dye, const std::string& set);
    // Consistency report for the plate editor: wells in two or more well
    // sets, and sets whose wells disagree in contents or lack their
    // internal control.
    void checkWellSets(std::map<int32_t, std::vector<std::string>>& sharedWells,
                       std::vector<std::string>& inconsistentSets) const;

    bool operator==(const PlateSet& other) const;
    bool operator!=(const PlateSet& other) const { return !(*this == other); }

    // Text form (current format) and the readers of every plate text.
    std::string toText() const override;
    int32_t fromText(const char* text) override;
    // Plate files are text files: lines end in CR LF on disk.
    int32_t loadFile(const char* path) override;
    int32_t saveFile(const char* path) override;
    int loadFromContainer(CzvkFile& container);
    int writeToContainer(CzvkFile& container, const char* name) const;

    // Readers of the older formats: 0 or the format's error number.
    int readV01a(const char* text);
    int readV2b(const char* text);
    int readV2c(const char* text);
    // The plate of an old data file; raises int 1 on any failure.
    void readOldDataFile(CzvkFile& container);

    // "Run 3:FAM" and "File x:FAM" lose everything up to the first ':'.
    static std::string stripSourcePrefix(const std::string& name);

private:
    int readV2d(const char* text);
    // Empties the plate before any read (dyes, texts, volume, sets).
    void emptyForRead() { clear(); }

    int32_t wellCount_ = 0;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    std::string standardUnits_;
    std::string plateName_;
    float volume_ = 0.0f;
    bool volumeRead_ = false;
    std::list<WellSet> wellSets_;
    std::list<WellSet> analysisSets_;
};
