/*
 * Keeps, for each plate-read step of a run, a list of analysis group sets keyed by a pair of dye
 * indices. rebuild fills in every dye pair for every read step, and lookups find a pair in either
 * order. The add, clear and resize calls keep a modified flag that isModified combines with the
 * nested sets' own flags. write and read carry the whole structure through a stream that starts
 * with an id and a version.
 */
#include "analysis/AGSSet.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/NestedLists.h"
#include "analysis/SerStream.h"
#include "communication/utilities/ErrorInfo.h"
#include "core/CProtocol.h"
#include "core/PlateSet.h"

#include <cstring>
#include <new>

// Looks the pair up with the lower index first and records on the found set whether the caller's
// order was reversed. For example, (3, 1) finds the set stored as (1, 3) and marks it swapped,
// which changes that set for every later user.
AnalysisGroupSet* AGSSet::findGroupSet(int32_t list, int32_t a, int32_t b)
{
    if (list < 0 || size_t(list) >= lists_.size()) return nullptr;
    const bool swapped = a > b;
    const int32_t lo = swapped ? b : a, hi = swapped ? a : b;
    for (AnalysisGroupSet& s : lists_[size_t(list)])
        if (s.storedDye1() == lo && s.storedDye2() == hi) {
            s.setSwapped(swapped);
            return &s;
        }
    return nullptr;
}

// Duplicates are judged on the exact order (a, b), so (1, 3) and (3, 1) can both be stored.
bool AGSSet::addGroupSet(int32_t list, int32_t a, int32_t b, int32_t lists)
{
    if (list < 0 || size_t(list) >= lists_.size()) return false;
    auto& l = lists_[size_t(list)];
    for (const AnalysisGroupSet& s : l)
        if (s.storedDye1() == a && s.storedDye2() == b) return false;
    l.emplace_back(a, b, lists);
    modified_ = true;
    return true;
}

bool AGSSet::addGroupSetCopy(int32_t list, const AnalysisGroupSet& set)
{
    if (list < 0 || size_t(list) >= lists_.size()) return false;
    // Unlike addGroupSet, this duplicate test ignores order, and the lookup also sets the swapped
    // flag of any set it finds.
    if (findGroupSet(list, set.getDye1Index(), set.getDye2Index())) return false;
    lists_[size_t(list)].push_back(set);
    return true;
}

int32_t AGSSet::plateReadStepCount(const AnalSet& set)
{
    const CRun* run = set.getRun();
    if (!run) return 0;
    return int32_t(run->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead).size());
}

void AGSSet::rebuild(const AnalSet& set, int32_t lists)
{
    const int32_t dyes = int32_t(set.getPlateSet().getUsedDyeNames(-1).size());
    const int32_t steps = plateReadStepCount(set);
    // resize keeps the sets already in the first lists, and addGroupSet skips pairs already there.
    // With 2 dyes and 3 read steps, each list ends up holding (0,0), (0,1), (1,0) and (1,1).
    lists_.resize(size_t(steps));
    for (int32_t p = 0; p < steps; ++p)
        for (int32_t a = 0; a < dyes; ++a)
            for (int32_t b = 0; b < dyes; ++b) addGroupSet(p, a, b, lists);
    modified_ = true;
}

void AGSSet::clear()
{
    if (!lists_.empty()) modified_ = true;
    lists_.clear();
}

void AGSSet::setListCount(int32_t n)
{
    const size_t count = size_t(n > 0 ? n : 0);
    if (count != lists_.size()) modified_ = true;
    lists_.resize(count);
}

void AGSSet::appendLists(const AGSSet& other)
{
    // Only lists past this set's own count are taken: with 2 here and 5 in other, lists 2 to 4 are
    // copied.
    for (size_t i = lists_.size(); i < other.lists_.size(); ++i) lists_.push_back(other.lists_[i]);
    modified_ = true;
}

void AGSSet::setModified(bool on)
{
    modified_ = on;
    // Clearing also resets the nested sets' flags, since isModified would otherwise still report
    // them.
    if (!on) nestedlists::clearModified(lists_);
}

bool AGSSet::isModified() const
{
    return modified_ || nestedlists::anyModified(lists_);
}

std::vector<uint8_t> AGSSet::write() const
{
    std::vector<uint8_t> out;
    try {
        serstream::Writer w(out);
        w.text(kStreamId);
        w.u32(kStreamVersion);
        if (!serstream::writeNested(w, lists_)) return {};
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

bool AGSSet::read(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    if (!bytes || length == 0 || !serstream::Reader::startsWith(bytes, length, kStreamId)) return false;
    serstream::Reader r(bytes, length);
    try {
        // Skips the id and the byte after it, so the reader stands at the version.
        r.skip(std::strlen(kStreamId) + 1);
        if (r.u32() != kStreamVersion) throw serstream::kStreamFailure;
        serstream::readNested(r, lists_, [](uint32_t) {}, [](uint32_t, const AnalysisGroupSet&) {});
        consumed = r.position();
        modified_ = true;
        return true;
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    *this = AGSSet();
    // Any failure, a wrong version thrown as an int included, leaves a default set, still reports
    // how far the reader got and marks the set modified.
    consumed = r.position();
    modified_ = true;
    return false;
}

std::string AGSSet::dump(int32_t level, int32_t width) const
{
    // The indent is level times width spaces, and each nested set dumps three levels deeper.
    const std::string in(size_t(level > 0 && width > 0 ? level * width : 0), ' ');
    const std::string st(size_t(width > 0 ? width : 0), ' ');
    std::string out = FormatString("%ssets.size(): %d\n", in.c_str(), int(lists_.size()));
    for (size_t i = 0; i < lists_.size(); ++i) {
        out += FormatString("%s%ssets[ %d ].size(): %d\n", in.c_str(), st.c_str(), int(i), int(lists_[i].size()));
        for (size_t j = 0; j < lists_[i].size(); ++j)
            out += FormatString("%s%s%ssets[ %d ][ %d ]:\n", in.c_str(), st.c_str(), st.c_str(), int(i), int(j)) +
                   lists_[i][j].dump(level + 3, width);
    }
    return out;
}

bool AGSSet::selfTest() const
{
    const std::vector<uint8_t> bytes = write();
    AGSSet back;
    size_t consumed = 0;
    // A round trip: the bytes written must read back into an empty set that equals this one.
    return !bytes.empty() && back.read(bytes.data(), bytes.size(), consumed) && back.sameLists(*this);
}
