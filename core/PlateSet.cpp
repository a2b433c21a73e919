/*
 * Keeps a plate's dye tables, geometry and two lists of named well sets in step. Dye tables come
 * from the DyeSet base, and addDye and setSize give every table and every set the plate's current
 * rows and columns, so well indexes agree across them. Well sets live in std::list, so the
 * pointers returned by the find, get and add calls stay valid while other sets are added, until
 * their set is removed or the list is cleared or assigned. checkWellSets and operator== read
 * across tables and sets together.
 */
#include "core/PlateSet.h"

#include "core/StringUtils.h"

#include <algorithm>

PlateSet::PlateSet() = default;

// Both bases start default-constructed, and all content is then taken over through operator=.
PlateSet::PlateSet(const PlateSet& other)
    : DyeSet(), Savable()
{
    *this = other;
}

PlateSet::~PlateSet() = default;

PlateSet& PlateSet::operator=(const PlateSet& other)
{
    if (this == &other)
        return *this;
    wellCount_ = other.wellCount_;
    rows_ = other.rows_;
    columns_ = other.columns_;
    standardUnits_ = other.standardUnits_;
    plateName_ = other.plateName_;
    volume_ = other.volume_;
    volumeRead_ = other.volumeRead_;
    wellSets_ = other.wellSets_;
    analysisSets_ = other.analysisSets_;
    DyeSet::operator=(other);
    return *this;
}

DyeWellTable* PlateSet::addDye(const char* name)
{
    // A null table from the base is passed back unchanged; otherwise the new table takes the name
    // and the plate's current size, e.g. 8 x 12 gives 96 records.
    DyeWellTable* table = DyeSet::addDye(name);
    if (table) {
        table->setName(name);
        table->resize(rows_, columns_);
    }
    return table;
}

int PlateSet::findDye(const std::string& name) const
{
    return FindStringIndex(names_, name.c_str());
}

std::vector<std::string> PlateSet::getDyeWellNames() const
{
    std::vector<std::string> out;
    for (const auto& t : tables_)
        out.push_back(t->getName());
    return out;
}

std::vector<std::string> PlateSet::getUsedDyeNames(int32_t well) const
{
    std::vector<std::string> out;
    for (const auto& t : tables_) {
        bool used = false;
        // A negative well asks whether the table is used anywhere, and the scan stops at the first
        // used record; a well past the table's cells counts as unused.
        if (well < 0) {
            for (int32_t i = 0; i < t->cellCount() && !used; ++i)
                used = t->at(i).isUsed();
        } else if (well < t->cellCount()) {
            used = t->at(well).isUsed();
        }
        if (used)
            out.push_back(t->getName());
    }
    return out;
}

int PlateSet::countDyesInWell(int32_t well) const
{
    int n = 0;
    // Negative wells and wells past a table's cells add nothing, so they answer 0.
    for (const auto& t : tables_)
        if (well >= 0 && well < t->cellCount() && t->at(well).isUsed())
            ++n;
    return n;
}

int PlateSet::maxDyesPerWell() const
{
    int most = 0;
    // Only wells 0 to wellCount_ - 1 are scanned, so a plate without wells answers 0.
    for (int32_t w = 0; w < wellCount_; ++w)
        most = std::max(most, countDyesInWell(w));
    return most;
}

void PlateSet::setSize(int32_t rows, int32_t columns)
{
    rows_ = rows;
    columns_ = columns;
    // Example: 8 x 12 gives 96 wells, and every table and every set of both lists is resized to
    // the same grid.
    wellCount_ = rows * columns;
    for (auto& t : tables_)
        t->resize(rows, columns);
    for (auto& s : wellSets_)
        s.resize(rows, columns);
    for (auto& s : analysisSets_)
        s.resize(rows, columns);
}

void PlateSet::clear()
{
    // Rows, columns and the well count are kept, so dyes added afterwards get the old size.
    removeAllDyes();
    standardUnits_.clear();
    plateName_.clear();
    volume_ = 0.0f;
    volumeRead_ = false;
    wellSets_.clear();
    analysisSets_.clear();
}

namespace {

WellSet* findIn(std::list<WellSet>& sets, const std::string& name)
{
    for (auto& s : sets)
        if (s.getName() == name)
            return &s;
    return nullptr;
}

// Only the first set with that name is erased.
void removeFrom(std::list<WellSet>& sets, const std::string& name)
{
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        if (it->getName() == name) {
            sets.erase(it);
            return;
        }
    }
}

std::vector<std::string> namesOf(const std::list<WellSet>& sets)
{
    std::vector<std::string> out;
    for (const auto& s : sets)
        out.push_back(s.getName());
    return out;
}

}  // namespace

WellSet* PlateSet::findWellSet(const std::string& name)
{
    return findIn(wellSets_, name);
}

WellSet* PlateSet::findAnalysisSet(const std::string& name)
{
    return findIn(analysisSets_, name);
}

WellSet* PlateSet::getWellSet(const std::string& name, int32_t type)
{
    // An existing set is returned as it is, and the type argument is not applied to it.
    if (WellSet* s = findWellSet(name))
        return s;
    WellSet set(rows_, columns_);
    set.setName(name);
    set.setType(type);
    wellSets_.push_back(set);
    return &wellSets_.back();
}

WellSet* PlateSet::getAnalysisSet(const std::string& name)
{
    if (WellSet* s = findAnalysisSet(name))
        return s;
    WellSet set(rows_, columns_);
    set.setName(name);
    // Every analysis set created here gets type 1.
    set.setType(1);
    analysisSets_.push_back(set);
    return &analysisSets_.back();
}

WellSet* PlateSet::addWellSet(const WellSet& set)
{
    // When a set of that name exists, the argument is dropped rather than merged.
    if (WellSet* s = findWellSet(set.getName()))
        return s;
    wellSets_.push_back(set);
    return &wellSets_.back();
}

WellSet* PlateSet::addAnalysisSet(const WellSet& set)
{
    if (WellSet* s = findAnalysisSet(set.getName()))
        return s;
    analysisSets_.push_back(set);
    return &analysisSets_.back();
}

void PlateSet::removeWellSet(const std::string& name)
{
    removeFrom(wellSets_, name);
}

void PlateSet::removeAnalysisSet(const std::string& name)
{
    removeFrom(analysisSets_, name);
}

std::vector<std::string> PlateSet::getWellSetNames() const
{
    return namesOf(wellSets_);
}

std::vector<std::string> PlateSet::getAnalysisSetNames() const
{
    return namesOf(analysisSets_);
}

std::vector<int32_t> PlateSet::getWellSetDyeWells(const std::string& dye, const std::string& set)
{
    std::vector<int32_t> out;
    const DyeWellTable* table = findTable(dye);
    const WellSet* ws = findWellSet(set);
    if (!table || !ws)
        return out;
    // Wells at or past the dye table's cell count are skipped.
    for (int32_t w : ws->getSelectedWells())
        if (w < table->cellCount() && table->at(w).isUsed())
            out.push_back(w);
    return out;
}

void PlateSet::checkWellSets(std::map<int32_t, std::vector<std::string>>& sharedWells,
                             std::vector<std::string>& inconsistentSets) const
{
    sharedWells.clear();
    inconsistentSets.clear();
    // First pass: for each well, collect the names of the well sets whose mask is non-zero there.
    // Example: well 5 in sets A and B gives sharedWells[5] = {A, B}.
    if (!wellSets_.empty()) {
        for (int32_t w = 0; w < wellCount_; ++w) {
            std::vector<std::string> in;
            for (const auto& s : wellSets_)
                if (w < s.getWellCount() && s.getMask(w) != 0)
                    in.push_back(s.getName());
            if (in.size() >= 2)
                sharedWells[w] = in;
        }
    }
    for (const auto& s : wellSets_) {
        // Second pass: a set's first selected well is its reference, and each later selected well
        // is compared with it in every dye table. Contents must match, and standards must also
        // match in quantity: Standard 10 against Standard 100 reports the set. The name is pushed
        // once per mismatching well and table, so it can repeat.
        int32_t reference = -1;
        bool reported = false;
        for (int32_t w = 0; w < s.getWellCount(); ++w) {
            if (s.getMask(w) == 0)
                continue;
            if (reference < 0) {
                reference = w;
                continue;
            }
            for (const auto& t : tables_) {
                if (w >= t->cellCount())
                    continue;
                const DyeWell& a = t->at(reference);
                const DyeWell& b = t->at(w);
                if (a.contents != b.contents ||
                    (a.contents == DyeWell::Standard && a.quantity != b.quantity)) {
                    inconsistentSets.push_back(s.getName());
                    reported = true;
                }
            }
        }
        // Checked only for type 2 sets with no mismatch: the internal control dye must exist and
        // be non-empty at the reference well.
        if (reference >= 0 && s.getType() == 2 && !reported && !s.getInternalControl().empty()) {
            const DyeWellTable* control = findTable(s.getInternalControl());
            if (!control || reference >= control->cellCount() || control->at(reference).contents == DyeWell::Empty)
                inconsistentSets.push_back(s.getName());
        }
    }
}

bool PlateSet::operator==(const PlateSet& other) const
{
    // Counts are compared first. Tables are then matched by dye name and sets by set name, so the
    // order of the sets does not matter; rows and columns are compared only through the well
    // count.
    if (wellCount_ != other.wellCount_ || tables_.size() != other.tables_.size() ||
        wellSets_.size() != other.wellSets_.size() || analysisSets_.size() != other.analysisSets_.size())
        return false;
    for (size_t i = 0; i < tables_.size(); ++i) {
        const std::string& name = names_[i];
        const DyeWellTable* mine = findTable(name);
        const DyeWellTable* theirs = other.findTable(name);
        if (!mine || !theirs || mine->cellCount() != theirs->cellCount())
            return false;
        for (int32_t c = 0; c < mine->cellCount(); ++c)
            if (mine->at(c) != theirs->at(c))
                return false;
    }
    // The find calls are non-const, so the other plate is searched through a non-const reference;
    // findIn only reads.
    PlateSet& o = const_cast<PlateSet&>(other);
    for (const auto& s : wellSets_) {
        const WellSet* t = o.findWellSet(s.getName());
        if (!t || *t != s)
            return false;
    }
    for (const auto& s : analysisSets_) {
        const WellSet* t = o.findAnalysisSet(s.getName());
        if (!t || *t != s)
            return false;
    }
    return true;
}

std::string PlateSet::stripSourcePrefix(const std::string& name)
{
    // Only names starting "Run " or "File " are cut, and only when they contain ':'. "Run 3" stays
    // whole, and "Sample:X" is left untouched.
    if (name.compare(0, 4, "Run ") == 0 || name.compare(0, 5, "File ") == 0) {
        const size_t colon = name.find(':');
        if (colon != std::string::npos)
            return name.substr(colon + 1);
    }
    return name;
}
