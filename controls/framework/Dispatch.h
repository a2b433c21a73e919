// Dispatch and event tables of a control class. Members and events are
// numbered by their position in the table (1, 2, 3 ...), without gaps, so
// a host calls by id exactly as it would through the control's type library.
#pragma once

#include "controls/framework/Variant.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvctl {

class Control;
using Args = std::vector<Variant>;

enum class MemberKind { Method, Property };
// What a caller asks of a member (the DISPATCH_ flags).
enum class InvokeKind { Method = 1, PropGet = 2, PropPut = 4 };

struct Member {
    int id = 0;
    std::string name;
    MemberKind kind = MemberKind::Method;
    // Method: its arguments. Property: its index arguments (none for a plain
    // property); a put takes them and then the value.
    std::vector<uint16_t> params;
    uint16_t type = VT_EMPTY;  // property value type; VT_EMPTY for a method
    // Method body, or property get (null: get not supported).
    std::function<Variant(Control&, const Args&)> get;
    // Property put (null: set not supported); the value is the last argument.
    std::function<void(Control&, const Args&)> put;
};

class DispatchTable {
public:
    using Getter = std::function<Variant(Control&, const Args&)>;
    using Putter = std::function<void(Control&, const Args&)>;
    int addMethod(const std::string& name, std::vector<uint16_t> params, Getter body);
    int addProperty(const std::string& name, uint16_t type, Getter get, Putter put);
    int addIndexed(const std::string& name, std::vector<uint16_t> index, uint16_t type, Getter get, Putter put);

    // A second name for member `id`, where a type library names it
    // otherwise than the table; name lookup answers it with the same id.
    void addAlias(const std::string& name, int id);

    const Member* find(int id) const;
    // The id of a member by name or alias, without regard to case; 0 when none.
    int idOf(const std::string& name) const;
    const std::vector<Member>& members() const { return members_; }

private:
    std::vector<Member> members_;
    std::vector<std::pair<std::string, int>> aliases_;
};

struct EventDef {
    int id = 0;
    std::string name;
    std::vector<uint16_t> params;
};

class EventTable {
public:
    int add(const std::string& name, std::vector<uint16_t> params = {});
    const EventDef* find(int id) const;
    int idOf(const std::string& name) const;
    const std::vector<EventDef>& events() const { return events_; }

private:
    std::vector<EventDef> events_;
};

// Checks the arguments of a call against a member's declared types and
// converts them ("arguments" in, converted out). DISP_E_BADPARAMCOUNT or
// DISP_E_TYPEMISMATCH, else S_OK.
HRESULT coerceArguments(const std::vector<uint16_t>& types, const Args& in, Args& out);

}  // namespace kvctl
