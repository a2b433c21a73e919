// The exchange of a control's persisted properties: one routine of the
// control serves saving, loading and resetting. The stream form is the
// values one after another, little-endian (32-bit numbers, BOOLs as one
// byte); the bag form keys each value by its name, and a missing key takes
// the default.
#pragma once

#include "controls/framework/Variant.h"

#include <cstdint>
#include <map>
#include <string>

namespace kvctl {

using PropertyBag = std::map<std::string, Variant>;

class PropExchange {
public:
    enum Mode { LoadStream, SaveStream, LoadBag, SaveBag, Reset };
    explicit PropExchange(Mode mode) : mode_(mode) {}

    Mode mode() const { return mode_; }
    bool loading() const { return mode_ == LoadStream || mode_ == LoadBag || mode_ == Reset; }

    void exVersion(uint32_t version);
    void exU32(const std::string& name, uint32_t& v, uint32_t def);
    void exLong(const std::string& name, int32_t& v, int32_t def);
    void exBool(const std::string& name, bool& v, bool def);
    void exColor(const std::string& name, uint32_t& v, uint32_t def) { exU32(name, v, def); }

    std::string stream;  // the data read or written
    std::size_t pos = 0;
    PropertyBag bag;
    uint32_t version = 0;  // the version found by a load

private:
    bool take(void* out, std::size_t n);
    Mode mode_;
};

}  // namespace kvctl
