/*
 * Implements the analysis preferences: the dye-name list, the region group sets built from the
 * owning analysis set, and their stream. owner_ links back to that set; without it the groups are
 * never rebuilt or remapped, and the plate's dye names come back empty. refresh remaps the group
 * sets when the plate's used dyes change. write puts the group-lists stream after the names and
 * patches a total length in. read accepts versions 1 and 2 and falls back to rebuilt groups when
 * the stream is damaged.
 */
#include "analysis/AnalysisPrefs.h"

#include "analysis/AnalSet.h"
#include "analysis/SerStream.h"
#include "core/PlateSet.h"

#include <algorithm>
#include <cstring>
#include <new>

AnalysisPrefs& AnalysisPrefs::operator=(const AnalysisPrefs& other)
{
    // owner_ is not copied, so a copy stays attached to its own set; self-assignment does nothing.
    if (this != &other) {
        dyeNames_ = other.dyeNames_;
        groups_ = other.groups_;
        versionRead_ = other.versionRead_;
        modified_ = other.modified_;
    }
    return *this;
}

CRun* AnalysisPrefs::getRun() const { return owner_ ? owner_->getRun() : nullptr; }

std::vector<std::string> AnalysisPrefs::plateDyeNames() const
{
    if (!owner_) return {};
    return owner_->getPlateSet().dyeNames();
}

void AnalysisPrefs::init()
{
    if (owner_) groups_.rebuild(*owner_, kRegionLists);
    rebuildGroups();
}

void AnalysisPrefs::rebuildGroups()
{
    dyeNames_ = plateDyeNames();
    if (owner_) groups_.rebuild(*owner_, kRegionLists);
    modified_ = true;
}

void AnalysisPrefs::refresh()
{
    if (!owner_) return;
    // An unchanged list of used dyes, in the same order, leaves nothing to remap.
    const std::vector<std::string> names = owner_->getPlateSet().getUsedDyeNames(-1);
    if (names == dyeNames_) return;

    // old[i] is the position new dye i had before, or -1 for a new dye: names {A, B} becoming {B,
    // C} give old = {1, -1}.
    std::vector<int32_t> old(names.size(), -1);
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t k = 0; k < dyeNames_.size(); ++k)
            if (dyeNames_[k] == names[i]) old[i] = int32_t(k);

    const int32_t steps = AGSSet::plateReadStepCount(*owner_);
    AGSSet next;
    next.setListCount(steps);
    const int32_t n = int32_t(names.size());
    // Each pair with i <= j, a dye paired with itself included, gets a set on every plate-read
    // step.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j)
            for (int32_t k = 0; k < steps; ++k) {
                const int32_t oi = old[size_t(i)], oj = old[size_t(j)];
                AnalysisGroupSet* g = nullptr;
                // Old sets are looked up with their old positions in ascending order, and only for
                // steps the old lists have.
                if (k < groups_.getListCount()) g = groups_.findGroupSet(k, std::min(oi, oj), std::max(oi, oj));
                if (g) {
                    // When the pair's order turned round, the foci are exchanged so X still
                    // follows new dye i. For example, {A, B} becoming {B, A} looks up old pair (0,
                    // 1) for new pair (0, 1), swaps its axes and then stores indexes 0 and 1. The
                    // swap changes the old set in groups_, which is replaced below.
                    if (oi > oj) g->swapAxes();
                    g->setDye1Index(float(i));
                    g->setDye2Index(float(j));
                    // Only the first set found for a new pair is kept.
                    if (!next.findGroupSet(k, i, j)) next.addGroupSetCopy(k, *g);
                } else {
                    // A pair for which no old set was found gets an empty set with kRegionLists
                    // region lists.
                    next.addGroupSet(k, i, j, kRegionLists);
                }
            }
    // Replaces all old sets, including those whose axes were exchanged above.
    groups_ = next;
    dyeNames_ = names;
}

void AnalysisPrefs::setGroups(const AGSSet& groups)
{
    if (!groups_.sameLists(groups)) groups_ = groups;
    modified_ = true;
}

void AnalysisPrefs::appendGroups(const AnalysisPrefs& other)
{
    groups_.appendLists(other.groups_);
    modified_ = true;
}

void AnalysisPrefs::upgradeDyeNames()
{
    // Only a stream read at version 1 carries no names; marking version 2 makes this run once.
    if (versionRead_ < 2) {
        dyeNames_ = plateDyeNames();
        versionRead_ = 2;
    }
}

void AnalysisPrefs::setModified(bool on)
{
    modified_ = on;
    if (!on) groups_.setModified(false);
}

std::vector<uint8_t> AnalysisPrefs::write() const
{
    std::vector<uint8_t> out;
    try {
        const std::vector<uint8_t> groups = groups_.write();
        // A group-lists write that fails makes the whole stream empty.
        if (groups.empty()) return {};
        serstream::Writer w(out);
        w.text(kStreamId);
        w.u32(kStreamVersion);
        // The total-length word is reserved here and patched at the end with the full stream size,
        // identifier included.
        const size_t totalAt = w.position();
        w.u32(0);
        w.u32(uint32_t(dyeNames_.size()));
        for (const std::string& name : dyeNames_) w.text(name);
        // A constant byte that read skips without checking.
        w.u8(1);
        w.u32(uint32_t(groups.size()));
        w.bytes(groups);
        w.patchU32(totalAt, uint32_t(out.size()));
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

bool AnalysisPrefs::read(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    size_t reached = 0;
    try {
        if (!bytes || length < 1) throw serstream::kStreamFailure;
        std::vector<uint8_t> copy(bytes, bytes + length);
        copy.back() = 0;
        if (std::strcmp(reinterpret_cast<const char*>(copy.data()), kStreamId) != 0) throw serstream::kStreamFailure;
        serstream::Reader r(copy.data(), copy.size(), std::strlen(kStreamId) + 1);
        // step records the position before each field, so a failure reports the start of the field
        // where it happened.
        auto step = [&](auto take) {
            reached = r.position();
            return take();
        };
        versionRead_ = step([&] { return r.u32(); });
        // Version 1 carries no name list, so the dye names keep their previous value.
        if (versionRead_ != 1 && versionRead_ != 2) throw serstream::kStreamFailure;
        step([&] {
            // The total-length word is skipped unchecked.
            r.skip(4);
            return 0;
        });
        if (versionRead_ == 2) {
            const uint32_t n = step([&] { return r.u32(); });
            // Every name takes at least its NUL.
            if (n > r.remaining()) throw serstream::kStreamFailure;
            std::vector<std::string> names(n);
            for (std::string& name : names) name = step([&] { return r.text(); });
            dyeNames_ = names;
        }
        step([&] {
            r.skip(1);
            return 0;
        });
        const uint32_t g = step([&] { return r.u32(); });
        step([&] {
            // The group-lists length is checked against the bytes left before a pointer into the
            // buffer is passed on.
            r.need(g);
            return 0;
        });
        size_t used = 0;
        bool result = true;
        // The group lists get the original bytes: the copy's last byte was
        // cut to end a text.
        if (!groups_.read(bytes + r.position(), g, used)) {
            if (owner_) groups_.rebuild(*owner_, kRegionLists);
            result = false;
        }
        // An empty result after a successful read also triggers a full rebuild, which resets the
        // dye names from the plate.
        if (groups_.getListCount() == 0) rebuildGroups();
        modified_ = true;
        return result;
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    // The owner is saved across the reset because operator= does not copy owner_ and a default
    // object has none; without it, rebuildGroups could not reach the plate.
    AnalSet* owner = owner_;
    *this = AnalysisPrefs();
    owner_ = owner;
    rebuildGroups();
    consumed = reached;
    modified_ = true;
    return false;
}
