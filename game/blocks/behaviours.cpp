/*
 * Keeps one name table per hook kind and turns a behaviour name from block data into the Hook
 * holding its id.
 */
#include "blocks/behaviours.h"

#include <array>
#include <stdexcept>

#include "utils/kvjson.h"

namespace BlockNS {

namespace {

std::array<EnumNameTable, static_cast<size_t>(HookKind::COUNT)>& Tables()
{
    // Built on the first call, so code running during static initialisation can already enter
    // names.
    static std::array<EnumNameTable, static_cast<size_t>(HookKind::COUNT)> tables;
    return tables;
}

} // namespace

EnumNameTable& BehaviourNames(HookKind kind)
{
    const int index = static_cast<int>(kind);
    if (index < 0 || index >= static_cast<int>(HookKind::COUNT)) throw std::out_of_range("invalid array<T, N> subscript");
    return Tables()[static_cast<size_t>(index)];
}

Hook ReadBehaviour(HookKind kind, const Kelvane::Json& value)
{
    return Hook{BehaviourNames(kind).Get(value.ToString())};
}

} // namespace BlockNS
