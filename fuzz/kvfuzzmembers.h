#pragma once
// Bound members as fuzz targets: every overload group, getter and setter of a member list, and one
// call of one of them, picked and given its arguments by the input. Shared by the targets that
// call the binding tables.
#include <cstring>
#include <initializer_list>
#include <vector>

#include <lua.hpp>

#include "kvfuzzreader.h"
#include "script/bindings/luabind.h"

namespace KvFuzz {

struct MemberTarget {
    enum Kind { Group, Getter, Setter } kind;
    const Kelvane::LuaBind::OverloadGroup* group;
    const Kelvane::LuaBind::Member* row;
};

// Every group of the list, and the getter (and, when writable, the setter) of each variable.
inline void AddMemberTargets(std::vector<MemberTarget>& out, const Kelvane::LuaBind::MemberList& list)
{
    using Kelvane::LuaBind::Member;
    for (const auto& g : list.Groups()) out.push_back({MemberTarget::Group, &g, nullptr});
    for (const Member& row : list.Rows()) {
        if (row.kind != Member::Kind::Variable) continue;
        out.push_back({MemberTarget::Getter, nullptr, &row});
        if (row.write) out.push_back({MemberTarget::Setter, nullptr, &row});
    }
}

// The targets of the named members of a list only: a variable's getter (and setter, when
// writable), a function's group.
inline void AddNamedMemberTargets(std::vector<MemberTarget>& out, const Kelvane::LuaBind::MemberList& list,
                                  std::initializer_list<const char*> names)
{
    using Kelvane::LuaBind::Member;
    for (const char* name : names) {
        if (const Kelvane::LuaBind::OverloadGroup* g = list.FindGroup(name)) out.push_back({MemberTarget::Group, g, nullptr});
        for (const Member& row : list.Rows()) {
            if (row.kind != Member::Kind::Variable || std::strcmp(row.name, name) != 0) continue;
            out.push_back({MemberTarget::Getter, nullptr, &row});
            if (row.write) out.push_back({MemberTarget::Setter, nullptr, &row});
        }
    }
}

// Two bytes pick the target, one more the number of arguments (0-5), each pushed by
// pushArgument(L, in); the call is protected and leaves the stack empty.
template <class PushArgument>
void CallMemberTarget(lua_State* L, const std::vector<MemberTarget>& targets, Reader& in, PushArgument&& pushArgument)
{
    const unsigned low = in.Byte();
    const unsigned high = in.Byte();
    const MemberTarget& t = targets[(low | high << 8) % targets.size()];
    switch (t.kind) {
    case MemberTarget::Group: Kelvane::LuaBind::PushGroupFunction(L, *t.group); break;
    case MemberTarget::Getter: Kelvane::LuaBind::PushVariableGetter(L, *t.row); break;
    case MemberTarget::Setter: Kelvane::LuaBind::PushVariableSetter(L, *t.row); break;
    }
    const int count = in.Byte() % 6;
    for (int i = 0; i < count; ++i) pushArgument(L, in);
    lua_pcall(L, count, 0, 0);
    lua_settop(L, 0);
}

} // namespace KvFuzz
