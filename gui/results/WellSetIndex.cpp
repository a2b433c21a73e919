#include "gui/results/WellSetIndex.h"

#include <map>

WellSetIndex::WellSetIndex(const std::vector<std::string>& shown, const std::vector<std::string>& analysed) {
    // The first of equal names wins, as a search by name finds it.
    std::map<std::string, int> byName;
    for (size_t k = 0; k < analysed.size(); ++k) byName.emplace(analysed[k], int(k));
    m_index.reserve(shown.size());
    for (const std::string& name : shown) {
        const auto it = byName.find(name);
        m_index.push_back(it == byName.end() ? -1 : it->second);
    }
}

int WellSetIndex::operator[](int s) const {
    return s >= 0 && size_t(s) < m_index.size() ? m_index[size_t(s)] : -1;
}
