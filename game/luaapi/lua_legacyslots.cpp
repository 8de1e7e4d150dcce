// The legacy item slot (SPIE) as scripts see it: reads of the held entity and its item row, and
// the slot operations. Create checks its item and count: an id no item has, or a count beyond
// the item's maximum, is a Lua error and the slot is left as it was. A slot that stands for a
// stack cell (a player's held cell) is read from the cell before each use and written back after
// each change.
#include "luaapi/recipebindings.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include <lua.hpp>

#include "items/itemregistry.h"
#include "items/legacyslot.h"
#include "script/bindings/luabind.h"
#include "type/kvstring.h"

namespace Kelvane {
namespace LuaBind {
// Legacy slots belong to their owners (block entities, carried chests, user data): references only.
KV_LUA_REFERENCE_CLASS(::SPIE, "SPIE");
} // namespace LuaBind
} // namespace Kelvane

using namespace Kelvane::LuaBind;

namespace {

// A slot that stands for a stack cell (items/legacycellview.h) is read from its cell before every
// use and written back after every change; the others hold their own items.
const SPIE& Fresh(const SPIE& s)
{
    if (s.link) s.link->Pull(const_cast<SPIE&>(s));
    return s;
}
void Store(SPIE& s)
{
    if (s.link) s.link->Push(s);
}
// An operation on one or two slots, with their cells read first and written after.
template <class F>
auto OnSlot(SPIE& s, F&& f)
{
    Fresh(s);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        Store(s);
    } else {
        auto result = f();
        Store(s);
        return result;
    }
}
template <class F>
auto OnSlots(SPIE& a, SPIE& b, F&& f)
{
    Fresh(a);
    if (&b != &a) Fresh(b);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        Store(a);
        if (&b != &a) Store(b);
    } else {
        auto result = f();
        Store(a);
        if (&b != &a) Store(b);
        return result;
    }
}

// The row of the slot's item, null for an empty slot or an id without a row.
const ItemTypeData* RowOf(const SPIE& s)
{
    const int32_t id = SPIE::ItemId(s);
    if (!g_itemRegistry || id < 1 || id > g_itemRegistry->ItemCount()) return nullptr;
    return &g_itemRegistry->Row(id);
}

bool HasItem(const SPIE& s) { return !Fresh(s).IsEmpty(); }
int32_t Id(const SPIE& s) { return SPIE::ItemId(Fresh(s)); }
int32_t Count(const SPIE& s) { return SPIE::Count(Fresh(s)); }
int32_t MaxCount(const SPIE& s) { return RowOf(Fresh(s)) ? RowOf(s)->max : 0; }
int32_t Type(const SPIE& s) { return RowOf(Fresh(s)) ? RowOf(s)->type : 0; }
int32_t ToolType(const SPIE& s) { return RowOf(Fresh(s)) && RowOf(s)->type == TOOLS ? RowOf(s)->toolType : 0; }
int32_t ColdTime(const SPIE& s) { return RowOf(Fresh(s)) ? RowOf(s)->coldTime : 0; }
int32_t ShootTimes(const SPIE& s) { return RowOf(Fresh(s)) ? RowOf(s)->shootTimes : 0; }
double Deviation(const SPIE& s) { return RowOf(Fresh(s)) ? RowOf(s)->deviation : 0.0; }
int32_t Special(const SPIE& s) { return RowOf(Fresh(s)) ? RowOf(s)->special : 0; }

int32_t SetCount(SPIE& s, int32_t n)
{
    return OnSlot(s, [&]() -> int32_t {
        if (s.IsEmpty()) return 0;
        if (n == SPIE::Count(s)) return n;
        return SPIE::SetCount(s, n);
    });
}

int32_t AddCount(SPIE& s, int32_t n)
{
    // Wide, so that a count near the limit does not wrap.
    return OnSlot(s, [&]() -> int32_t {
        if (s.IsEmpty()) return 0;
        const int64_t sum = static_cast<int64_t>(n) + SPIE::Count(s);
        const int32_t to = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        return to == SPIE::Count(s) ? to : SPIE::SetCount(s, to);
    });
}

bool Create(SPIE& s, int32_t id, Opt<int32_t, 1> countArg)
{
    const int32_t count = countArg;
    if (id >= 1 && count >= 1) {
        if (!g_itemRegistry || id > g_itemRegistry->ItemCount())
            throw std::out_of_range(Kelvane::IString("No item has the id %d.", id).Str());
        const int32_t max = std::max(1, g_itemRegistry->Row(id).max);
        if (count > max)
            throw std::out_of_range(Kelvane::IString("A slot holds at most %d of item %d, not %d.", max, id, count).Str());
    }
    return OnSlot(s, [&] {
        if (id < 1 || count < 1) {
            SPIE::Clear(s);
            return false;
        }
        SPIE::Create(s, id, count);
        return true;
    });
}

void Replace(SPIE& s, const SPIE& other)
{
    Fresh(other);
    OnSlot(s, [&] { SPIE::Replace(s, other); });
}
void Swap(SPIE& s, SPIE& other)
{
    OnSlots(s, other, [&] { SPIE::Swap(s, other); });
}
void Clear(SPIE& s)
{
    OnSlot(s, [&] { SPIE::Clear(s); });
}
bool RemoveOne(SPIE& s)
{
    return OnSlot(s, [&] { return SPIE::RemoveOne(s); });
}
int32_t MoveFrom(SPIE& s, SPIE& other)
{
    return OnSlots(s, other, [&] { return SPIE::MoveTo(other, s); });
}
int32_t MoveTo(SPIE& s, SPIE& other)
{
    return OnSlots(s, other, [&] { return SPIE::MoveTo(s, other); });
}
int32_t LegacyEnchantmentLevel(const SPIE& s, int32_t id) { return Fresh(s).IsEmpty() ? 0 : SPIE::GetEnchantmentLevel(s, id); }
bool LegacyAddEnchantment(SPIE&, int32_t, int32_t) { return false; }

const MemberList& SpieMembers()
{
    static const MemberList rows{
        Pure(Property<&HasItem>("hasItem", "__HasItem")),
        Pure(Property<&Id>("id", "__GetID")),
        Pure(Property<&Count>("count", "__GetCount")),
        Pure(Property<&MaxCount>("maxCount", "__GetMaxCount")),
        Pure(Property<&Type>("type", "__GetType")),
        Pure(Property<&ToolType>("toolType", "__GetToolType")),
        Pure(Property<&ColdTime>("coldTime", "__GetColdTime")),
        Pure(Property<&ShootTimes>("shootTimes", "__GetShootTimes")),
        Pure(Property<&Deviation>("deviation", "__GetDeviation")),
        Pure(Property<&Special>("special", "__GetSpecial")),
        Method<&SetCount>("SetCount", "SetCount"),
        Method<&AddCount>("AddCount", "AddCount"),
        Method<&Create>("Create", "Create"),
        Method<&Replace>("Replace", "Replace"),
        Method<&Swap>("Swap", "Swap"),
        Method<&Clear>("Clear", "Clear"),
        Method<&RemoveOne>("RemoveOne", "RemoveOne"),
        Method<&MoveFrom>("MoveFrom", "MoveFrom"),
        Method<&MoveTo>("MoveTo", "MoveTo"),
        Method<&LegacyEnchantmentLevel>("GetEnchantmentLevel", "GetEnchantmentLevel"),
        Method<&LegacyAddEnchantment>("AddEnchantment", "AddEnchantment"),
    };
    return rows;
}

} // namespace

void RegisterLegacySlotClass(lua_State* L) { RegisterClass(L, "SPIE", "SPIE", "", nullptr, &SpieMembers()); }
