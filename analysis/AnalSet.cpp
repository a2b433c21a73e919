#include "analysis/AnalSet.h"

#include "analysis/CRun.h"
#include "core/PlateSet.h"

#include <cstring>

namespace {

uint32_t leWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putWord(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

void AnalSet::clear()
{
    name_.clear();
    stream_.clear();
}

void AnalSet::write(std::vector<uint8_t>& out) const
{
    if (!stream_.empty()) {
        out.insert(out.end(), stream_.begin(), stream_.end());
        return;
    }
    const int32_t wells = run_ ? run_->getConfig().plate().getWellCount() : 0;
    const size_t start = out.size();
    out.insert(out.end(), kStreamId, kStreamId + sizeof(kStreamId));
    out.resize(out.size() + 8);
    putWord(out, start + sizeof(kStreamId), kStreamVersion);
    out.insert(out.end(), name_.begin(), name_.end());
    out.push_back(0);
    out.insert(out.end(), size_t(wells > 0 ? wells : 0), uint8_t(1));
    putWord(out, start + sizeof(kStreamId) + 4, uint32_t(out.size() - start));
}

bool AnalSet::read(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    if (!bytes)
        return true;
    size_t pos = 0;
    if (length >= sizeof(kStreamId) && std::memcmp(bytes, kStreamId, sizeof(kStreamId)) == 0) {
        pos = sizeof(kStreamId);
        if (length < pos + 4 || leWord(bytes + pos) > kStreamVersion)
            return true;
        pos += 4;
    }
    if (length < pos + 4)
        return true;
    const uint32_t total = leWord(bytes + pos);
    pos += 4;
    const void* nul = std::memchr(bytes + pos, 0, length - pos);
    if (!nul)
        return true;
    const size_t nameEnd = size_t(static_cast<const uint8_t*>(nul) - bytes);
    const std::string name(reinterpret_cast<const char*>(bytes + pos), nameEnd - pos);
    pos = nameEnd + 1;
    PlateSet* plate = run_ ? &run_->getConfig().plate() : nullptr;
    const size_t wells = plate && plate->getWellCount() > 0 ? size_t(plate->getWellCount()) : 0;
    if (length - pos < wells || total < pos + wells || total > length)
        return true;
    name_ = name;
    if (plate && !plate->findAnalysisSet(name)) {
        WellSet* set = plate->getAnalysisSet(name);
        for (size_t w = 0; set && w < wells && w < size_t(set->getWellCount()); ++w)
            set->setMask(int32_t(w), bytes[pos + w]);
    }
    stream_.assign(bytes, bytes + total);
    consumed = total;
    return false;
}
