/*
 * Builds a control class's member and event tables and converts call arguments to a member's
 * declared types. Each add call appends an entry whose id is its new position counting from 1, so
 * find maps an id straight to a vector index, and idOf finds a name with a linear case-insensitive
 * scan. Aliases point extra names at existing ids. coerceArguments sits between a by-id lookup and
 * a call to a member's get or put.
 */
#include "controls/framework/Dispatch.h"

#include <strings.h>

namespace kvctl {

int DispatchTable::addMethod(const std::string& name, std::vector<uint16_t> params, Getter body) {
    Member m;
    // The id is one more than the current count, and entries are never removed, so methods and
    // properties share one gapless 1, 2, 3 ... sequence in the order they were added.
    m.id = int(members_.size()) + 1;
    m.name = name;
    m.kind = MemberKind::Method;
    m.params = std::move(params);
    m.get = std::move(body);
    members_.push_back(std::move(m));
    return members_.back().id;
}

int DispatchTable::addProperty(const std::string& name, uint16_t type, Getter get, Putter put) {
    return addIndexed(name, {}, type, std::move(get), std::move(put));
}

int DispatchTable::addIndexed(const std::string& name, std::vector<uint16_t> index, uint16_t type, Getter get,
                              Putter put) {
    Member m;
    m.id = int(members_.size()) + 1;
    m.name = name;
    m.kind = MemberKind::Property;
    m.params = std::move(index);
    m.type = type;
    m.get = std::move(get);
    m.put = std::move(put);
    members_.push_back(std::move(m));
    return members_.back().id;
}

const Member* DispatchTable::find(int id) const {
    // Ids outside 1..size give null, including the 0 that idOf returns for an unknown name; id 3
    // reads members_[2].
    if (id < 1 || id > int(members_.size())) return nullptr;
    return &members_[std::size_t(id - 1)];
}

void DispatchTable::addAlias(const std::string& name, int id) { aliases_.emplace_back(name, id); }

// Members are searched before aliases, so a member name shadows an alias spelled the same way;
// among duplicate names the first one added wins.
int DispatchTable::idOf(const std::string& name) const {
    for (const Member& m : members_)
        if (strcasecmp(m.name.c_str(), name.c_str()) == 0) return m.id;
    for (const auto& [alias, id] : aliases_)
        if (strcasecmp(alias.c_str(), name.c_str()) == 0) return id;
    return 0;
}

int EventTable::add(const std::string& name, std::vector<uint16_t> params) {
    EventDef e;
    e.id = int(events_.size()) + 1;
    e.name = name;
    e.params = std::move(params);
    events_.push_back(std::move(e));
    return events_.back().id;
}

const EventDef* EventTable::find(int id) const {
    if (id < 1 || id > int(events_.size())) return nullptr;
    return &events_[std::size_t(id - 1)];
}

int EventTable::idOf(const std::string& name) const {
    for (const EventDef& e : events_)
        if (strcasecmp(e.name.c_str(), name.c_str()) == 0) return e.id;
    return 0;
}

HRESULT coerceArguments(const std::vector<uint16_t>& types, const Args& in, Args& out) {
    // The count must match exactly, so there are no optional arguments. On a count mismatch out is
    // left untouched; on a type mismatch it holds only the arguments converted before the failing
    // one.
    if (in.size() != types.size()) return DISP_E_BADPARAMCOUNT;
    out.clear();
    out.reserve(in.size());
    for (std::size_t k = 0; k < in.size(); ++k) {
        const Variant& a = in[k];
        switch (types[k]) {
        case VT_I4:
        case VT_COLOR: {
            int32_t v = 0;
            if (!a.toLong(v)) return DISP_E_TYPEMISMATCH;
            out.push_back(Variant::fromLong(v));
            break;
        }
        case VT_BOOL: {
            bool v = false;
            if (!a.toBool(v)) return DISP_E_TYPEMISMATCH;
            out.push_back(Variant::fromBool(v));
            break;
        }
        case VT_R4: {
            double v = 0;
            if (!a.toDouble(v)) return DISP_E_TYPEMISMATCH;
            // VT_R4 is read as a double and narrowed to float.
            out.push_back(Variant::fromFloat(float(v)));
            break;
        }
        case VT_R8: {
            double v = 0;
            if (!a.toDouble(v)) return DISP_E_TYPEMISMATCH;
            out.push_back(Variant::fromDouble(v));
            break;
        }
        case VT_BSTR: {
            std::string v;
            if (!a.toString(v)) return DISP_E_TYPEMISMATCH;
            out.push_back(Variant::fromString(v));
            break;
        }
        default: out.push_back(a); break;  // VT_VARIANT: as given
        }
    }
    return S_OK;
}

}  // namespace kvctl
