// Helpers for the lists of lists that group sets keep (one list per section,
// each holding items with their own modified flag).
#pragma once

namespace nestedlists {

// Clears the modified flag of every item.
template <typename Lists>
void clearModified(Lists& lists)
{
    for (auto& list : lists)
        for (auto& item : list) item.setModified(false);
}

// Whether any item is modified.
template <typename Lists>
bool anyModified(const Lists& lists)
{
    for (const auto& list : lists)
        for (const auto& item : list)
            if (item.isModified()) return true;
    return false;
}

}  // namespace nestedlists
