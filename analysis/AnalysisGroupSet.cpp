/*
 * Implements the region lists of one dye pair: dye-index setters that follow the swapped flag and
 * truncate a float toward zero, adding and removing regions with change tracking, and the set's
 * stream. write emits the identifier, the version and both stored dye indexes, followed by the
 * nested region lists. read commits the dye indexes and sizes the palettes in the callback that
 * gets the list count. It then refills each palette with the key and colour of every region it
 * reads. The constructor gives the palettes and the lists the same count.
 */
#include "analysis/AnalysisGroupSet.h"

#include "analysis/NestedLists.h"
#include "analysis/SerStream.h"
#include "communication/utilities/ErrorInfo.h"

#include <cmath>
#include <cstring>
#include <new>

AnalysisGroupSet::AnalysisGroupSet(int32_t dye1, int32_t dye2, int32_t lists)
    : palettes_(size_t(lists > 0 ? lists : 0)), lists_(size_t(lists > 0 ? lists : 0)), dye1_(dye1), dye2_(dye2)
{
}

bool AnalysisGroupSet::operator==(const AnalysisGroupSet& other) const
{
    // Palettes and both flags are left out; regions compare with AnalysisGroup's operator==, which
    // also ignores their swapped flags.
    return dye1_ == other.dye1_ && dye2_ == other.dye2_ && lists_ == other.lists_;
}

namespace {

// A real truncated toward zero; values no index can hold saturate.
int32_t truncIndex(float v)
{
    // NaN becomes 0, and values outside the int32 range saturate: -2.7 gives -2, 3e9 gives
    // INT32_MAX.
    const double t = std::trunc(double(v));
    if (std::isnan(t)) return 0;
    if (t <= -2147483648.0) return INT32_MIN;
    if (t >= 2147483647.0) return INT32_MAX;
    return int32_t(t);
}

}  // namespace

void AnalysisGroupSet::setDye1Index(float index)
{
    // With swapped on, dye1_ 0 and dye2_ 3, setDye1Index(5.9) stores 5 in dye2_, and getDye1Index
    // then returns 5.
    int32_t& field = swapped_ ? dye2_ : dye1_;
    const int32_t v = truncIndex(index);
    if (field != v) {
        field = v;
        modified_ = true;
    }
}

void AnalysisGroupSet::setDye2Index(float index)
{
    int32_t& field = swapped_ ? dye1_ : dye2_;
    const int32_t v = truncIndex(index);
    if (field != v) {
        field = v;
        modified_ = true;
    }
}

void AnalysisGroupSet::addGroup(int32_t list, const AnalysisGroup& group)
{
    // The copy takes this set's swapped flag so its focus accessors use the set's axis order; list
    // is not range-checked.
    AnalysisGroup copy(group);
    copy.setSwapped(swapped_);
    lists_[size_t(list)].push_back(copy);
    modified_ = true;
}

void AnalysisGroupSet::removeGroup(int32_t list, int32_t j)
{
    auto& l = lists_[size_t(list)];
    // Neither list nor j is range-checked; j must be below the list's region count.
    l.erase(l.begin() + j);
    modified_ = true;
}

void AnalysisGroupSet::setSwapped(bool on)
{
    swapped_ = on;
    // Keeps each region's swapped flag equal to the set's, as addGroup does for new regions.
    for (auto& list : lists_)
        for (AnalysisGroup& g : list) g.setSwapped(on);
}

void AnalysisGroupSet::swapAxes()
{
    // The dye indexes and all flags are left untouched; only the stored foci change.
    for (auto& list : lists_)
        for (AnalysisGroup& g : list) g.swapAxes();
}

void AnalysisGroupSet::setModified(bool on)
{
    modified_ = on;
    // Only clearing cascades to the regions; setting the flag marks the set alone.
    if (!on) nestedlists::clearModified(lists_);
}

bool AnalysisGroupSet::isModified() const
{
    return modified_ || nestedlists::anyModified(lists_);
}

std::vector<uint8_t> AnalysisGroupSet::write() const
{
    std::vector<uint8_t> out;
    try {
        serstream::Writer w(out);
        w.text(kStreamId);
        w.u32(kStreamVersion);
        w.i32(dye1_);
        w.i32(dye2_);
        // A failed nested write gives an empty stream, the same result as running out of memory.
        if (!serstream::writeNested(w, lists_)) return {};
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

bool AnalysisGroupSet::read(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    // A null buffer gets length 0, so position() in the failure path is 0.
    serstream::Reader r(bytes, bytes ? length : 0);
    try {
        // Only the identifier prefix is compared; the skip then passes the identifier and its NUL.
        if (!bytes || length == 0 || !serstream::Reader::startsWith(bytes, length, kStreamId))
            throw serstream::kStreamFailure;
        r.skip(std::strlen(kStreamId) + 1);
        if (r.u32() != kStreamVersion) throw serstream::kStreamFailure;
        const int32_t dye1 = r.i32();
        const int32_t dye2 = r.i32();
        serstream::readNested(
            r, lists_,
            [&](uint32_t count) {
                dye1_ = dye1;
                dye2_ = dye2;
                palettes_.resize(count);
            },
            [&](uint32_t i, const AnalysisGroup& g) { palettes_[i].addKey(g.getKey(), g.getColorIndex()); });
        consumed = r.position();
        modified_ = true;
        return true;
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    *this = AnalysisGroupSet();
    consumed = r.position();
    modified_ = true;
    return false;
}

std::string AnalysisGroupSet::dump(int32_t level, int32_t width) const
{
    const std::string in(size_t(level > 0 && width > 0 ? level * width : 0), ' ');
    const std::string st(size_t(width > 0 ? width : 0), ' ');
    std::string out = FormatString("%sdye1Index: %d\n%sdye2Index: %d\n%sgroups.size(): %d\n", in.c_str(), dye1_,
                                   in.c_str(), dye2_, in.c_str(), int(lists_.size()));
    for (size_t i = 0; i < lists_.size(); ++i) {
        out += FormatString("%s%sgroups[ %d ].size(): %d\n", in.c_str(), st.c_str(), int(i), int(lists_[i].size()));
        for (size_t j = 0; j < lists_[i].size(); ++j)
            out += FormatString("%s%s%sgroups[ %d ][ %d ]:\n%s", in.c_str(), st.c_str(), st.c_str(), int(i), int(j),
                                lists_[i][j].dump(level + 3, width).c_str());
    }
    return out;
}

bool AnalysisGroupSet::selfTest() const
{
    const std::vector<uint8_t> bytes = write();
    AnalysisGroupSet back;
    size_t consumed = 0;
    return !bytes.empty() && back.read(bytes.data(), bytes.size(), consumed) && back == *this;
}
