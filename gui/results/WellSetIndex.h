// How a result window's well sets reach the analyses' per-set records.
//
// A window lists the plate's well sets in its own order (the quantitation
// and analysis windows in the plate's order, which puts a new set last; the
// melting-curve window by name), and its algorithms-control entries past the
// wells follow that list. The analyses (Quantitation, MeltingCurve) keep
// their per-set results, set curves and statistics in the order of their own
// list of set names. A set shown at some position therefore reaches its
// records through its name only, never through its position: a
// WellSetIndex, built from both name lists once per computation, answers
// the analysis's index of each shown set.
#pragma once

#include <string>
#include <vector>

class WellSetIndex {
public:
    WellSetIndex() = default;
    // `shown`: the window's set names in its order; `analysed`: the
    // analysis's set names (getWellSetNames) in its order.
    WellSetIndex(const std::vector<std::string>& shown, const std::vector<std::string>& analysed);

    // The analysis's index of shown set s; -1 when s is outside the shown
    // list or the analysis has no set of that name.
    int operator[](int s) const;
    int size() const { return int(m_index.size()); }

private:
    std::vector<int> m_index;
};

// The names of a list of records that carry a `name`, in list order.
template <class Sets>
std::vector<std::string> WellSetNames(const Sets& sets) {
    std::vector<std::string> names;
    names.reserve(sets.size());
    for (const auto& s : sets) names.push_back(s.name);
    return names;
}
