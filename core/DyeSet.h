// The dye part of a plate: the dye names and, parallel to them, one table
// of records per dye, which the set owns.
#pragma once

#include "core/DyeWellTable.h"

#include <memory>
#include <string>
#include <vector>

class DyeSet {
public:
    DyeSet() = default;
    DyeSet(const DyeSet& other);
    DyeSet& operator=(const DyeSet& other);
    virtual ~DyeSet();

    // A new 1 x 1 table without name for a new dye; null when the name is
    // already listed.
    virtual DyeWellTable* addDye(const char* name);
    virtual DyeWellTable* addDye(const std::string& name) { return addDye(name.c_str()); }

    // Removes the dye at index; an index outside the tables raises int 1.
    void removeDye(int index);
    // Removes the dye of that name, when listed.
    void removeDye(const char* name);
    void removeDye(const std::string& name) { removeDye(name.c_str()); }
    void removeAllDyes();

    // The table at index (null outside) and the table of a dye name.
    DyeWellTable* getTable(int index);
    const DyeWellTable* getTable(int index) const;
    DyeWellTable* findTable(const std::string& name);
    const DyeWellTable* findTable(const std::string& name) const;
    const std::vector<std::string>& dyeNames() const { return names_; }
    int tableCount() const { return static_cast<int>(tables_.size()); }

protected:
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<DyeWellTable>> tables_;
};
