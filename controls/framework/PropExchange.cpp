/*
 * Moves a control's persisted properties with one call per property, the mode choosing the action:
 * Reset stores the default, the save modes append to stream or set a bag entry, and the load modes
 * read back. A load falls to the default on short data or on a key that is missing or does not
 * convert. exLong and exColor pass through exU32 and share its four-byte layout. The stream holds
 * no names, so saving and loading must make their calls in the same order.
 */
#include "controls/framework/PropExchange.h"

#include <cstring>

namespace kvctl {

namespace {
void putLe(std::string& s, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) s.push_back(char((v >> (8 * k)) & 0xFF));
}
}  // namespace

bool PropExchange::take(void* out, std::size_t n) {
    // A short read also moves pos to the end, so every later read fails too and takes its default.
    if (pos + n > stream.size()) {
        pos = stream.size();
        return false;
    }
    std::memcpy(out, stream.data() + pos, n);
    pos += n;
    return true;
}

void PropExchange::exU32(const std::string& name, uint32_t& v, uint32_t def) {
    switch (mode_) {
    case Reset: v = def; break;
    case SaveStream: putLe(stream, v, 4); break;
    case SaveBag: bag[name] = Variant::fromLong(int32_t(v)); break;
    case LoadStream: {
        unsigned char b[4];
        v = take(b, 4) ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24 : def;
        break;
    }
    case LoadBag: {
        auto it = bag.find(name);
        int32_t x = 0;
        v = it != bag.end() && it->second.toLong(x) ? uint32_t(x) : def;
        break;
    }
    }
}

void PropExchange::exLong(const std::string& name, int32_t& v, int32_t def) {
    uint32_t u = uint32_t(v);
    exU32(name, u, uint32_t(def));
    v = int32_t(u);
}

void PropExchange::exBool(const std::string& name, bool& v, bool def) {
    switch (mode_) {
    case Reset: v = def; break;
    case SaveStream: stream.push_back(v ? 1 : 0); break;
    case SaveBag: bag[name] = Variant::fromBool(v); break;
    case LoadStream: {
        unsigned char b = 0;
        v = take(&b, 1) ? b != 0 : def;
        break;
    }
    case LoadBag: {
        auto it = bag.find(name);
        bool x = false;
        v = it != bag.end() && it->second.toBool(x) ? x : def;
        break;
    }
    }
}

void PropExchange::exVersion(uint32_t v) {
    uint32_t found = v;
    exU32("_Version", found, v);
    version = loading() ? found : v;
}

}  // namespace kvctl
