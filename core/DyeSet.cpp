/*
 * Keeps dye names and their record tables as two parallel vectors, the table at an index belonging
 * to the name at the same index. addDye and the removals change both vectors together, and copying
 * rebuilds the set through addDye so that every table is owned anew.
 */
#include "core/DyeSet.h"

#include "core/StringUtils.h"

DyeSet::DyeSet(const DyeSet& other)
{
    *this = other;
}

DyeSet& DyeSet::operator=(const DyeSet& other)
{
    if (this == &other)
        return *this;
    // Each source name goes through addDye, which refuses a duplicate; a refused name gets no
    // table, and each new table receives a copy of the source table at the same index.
    removeAllDyes();
    for (size_t i = 0; i < other.names_.size(); ++i) {
        DyeWellTable* table = addDye(other.names_[i]);
        if (table && i < other.tables_.size())
            *table = *other.tables_[i];
    }
    return *this;
}

DyeSet::~DyeSet()
{
    removeAllDyes();
}

DyeWellTable* DyeSet::addDye(const char* name)
{
    // A null name or one already listed adds nothing; FindStringIndex answers a negative index
    // when the name is absent.
    if (!name || FindStringIndex(names_, name) >= 0)
        return nullptr;
    tables_.push_back(std::make_unique<DyeWellTable>());
    names_.push_back(name);
    return tables_.back().get();
}

void DyeSet::removeDye(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= tables_.size())
        throw 1;
    tables_.erase(tables_.begin() + index);
    if (static_cast<size_t>(index) < names_.size())
        names_.erase(names_.begin() + index);
}

void DyeSet::removeDye(const char* name)
{
    if (!name)
        return;
    const int i = FindStringIndex(names_, name);
    if (i >= 0)
        removeDye(i);
}

void DyeSet::removeAllDyes()
{
    while (!names_.empty())
        names_.pop_back();
    while (!tables_.empty())
        tables_.pop_back();
}

DyeWellTable* DyeSet::getTable(int index)
{
    // Any negative index, such as the not-found answer of FindStringIndex passed on by findTable,
    // gives null.
    return index >= 0 && static_cast<size_t>(index) < tables_.size() ? tables_[static_cast<size_t>(index)].get()
                                                                      : nullptr;
}

const DyeWellTable* DyeSet::getTable(int index) const
{
    // The const overloads reuse the non-const ones, and neither changes the set.
    return const_cast<DyeSet*>(this)->getTable(index);
}

DyeWellTable* DyeSet::findTable(const std::string& name)
{
    return getTable(FindStringIndex(names_, name.c_str()));
}

const DyeWellTable* DyeSet::findTable(const std::string& name) const
{
    return const_cast<DyeSet*>(this)->findTable(name);
}
