// NpcUtils: NPCs by key, by area, by distance and under a weapon box on the side whose script
// asks, the server's creation of NPCs (a scratch NPC on the client), and the two NPC list
// classes the searches answer with. Each list is a copy the script owns that keeps keys, not
// pointers: an element whose NPC has gone reads nil.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "blockactions/npcweaponcheck.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/npcbindings.h"
#include "net/scriptworld.h"
#include "npcs/npclocator.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "script/bindings/luavalues.h"
#include "scripting/operatedmod.h"
#include "world/chunkmanager.h"

using namespace Kelvane::LuaBind;
using NpcNS::Entity;

namespace {

NpcNS::Npc* NpcManagerOf(bool server)
{
    if (server) {
        ScriptWorld* world = ScriptWorlds::ServerForThisThread();
        return world ? world->serverNpcs : nullptr;
    }
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    return world ? world->clientNpcs : nullptr;
}

size_t NpcListIndex(const NpcHandleList& list, int32_t i)
{
    if (i < 1 || i > list.Count()) throw std::out_of_range("invalid vector<T> subscript");
    return static_cast<size_t>(i - 1);
}

} // namespace

NpcNS::Entity* NpcHandleList::At(int32_t i) const
{
    const UNIQUE_ENTITY& handle = handles[NpcListIndex(*this, i)];
    NpcNS::Npc* npcs = NpcManagerOf(server);
    return npcs && handle.entityID > 0 ? npcs->Resolve(handle) : nullptr;
}

void NpcHandleList::Set(int32_t i, const NpcNS::Entity* npc)
{
    UNIQUE_ENTITY& handle = handles[NpcListIndex(*this, i)];
    handle = npc && npc->IsServerSide() == server ? UNIQUE_ENTITY{npc->entityID, npc->uniqueID} : UNIQUE_ENTITY();
}

namespace {

template <class L>
Entity* NpcListGet(const L& list, int32_t i)
{
    return list.At(i);
}
template <class L>
void NpcListSet(L& list, int32_t i, const Entity* npc)
{
    list.Set(i, npc);
}
template <class L>
int32_t NpcListCount(const L& list)
{
    return list.Count();
}
NpcSearchList NewNpcSearchList() { return NpcSearchList(); }

} // namespace

const MemberList& NpcSearchListMembers()
{
    static const MemberList rows{
        Pure(Property<&NpcListCount<NpcSearchList>>("length", "__GetLength")),
        Pure(Property<&NpcListCount<NpcSearchList>>("count", "__GetLength")),
        Pure(Method<&NpcListCount<NpcSearchList>>("GetLength", "Length")),
        Pure(Method<&NpcListCount<NpcSearchList>>("Length", "Length")),
        Pure(Ctor<&NewNpcSearchList>()),
        Delete<NpcSearchList>(),
        Pure(Method<&NpcListGet<NpcSearchList>>(".geti", "operator[]")),
        Pure(Method<&NpcListSet<NpcSearchList>>(".seti", "operator&[]")),
    };
    return rows;
}

const MemberList& NpcTableListMembers()
{
    static const MemberList rows{
        Pure(Property<&NpcListCount<NpcTableList>>("count", "__Count")),
        Pure(Method<&NpcListGet<NpcTableList>>(".geti", "operator[]")),
        Pure(Method<&NpcListSet<NpcTableList>>(".seti", "operator&[]")),
    };
    return rows;
}

void RegisterNpcListClasses(lua_State* L)
{
    RegisterClass(L, "MyArrayList_NpcNS__Entity__", "MyArrayList<NpcNS::Entity*>", "", ValueCollector<NpcSearchList>(),
                  &NpcSearchListMembers());
    RegisterClass(L, "TArrayList_NpcNS__Entity__", "TArrayList<NpcNS::Entity*>", "", ValueCollector<NpcTableList>(),
                  &NpcTableListMembers());
}

namespace {

constexpr bool IsClientSide(int side) { return side == ScriptSide::CLIENT; }

// The side's world with its NPCs; a Lua error where the side has none (the set-up machine).
template <int Side>
ScriptWorld& NpcWorldOf(const char* function)
{
    ScriptWorld* world = IsClientSide(Side) ? ScriptWorlds::ClientWorld() : ScriptWorlds::ServerForThisThread();
    NpcNS::Npc* npcs = nullptr;
    if (world) npcs = IsClientSide(Side) ? world->clientNpcs : world->serverNpcs;
    if (npcs == nullptr || world->chunks == nullptr)
        throw std::runtime_error(std::string("NpcUtils.") + function + ": there are no NPCs here (no world runs on this side).");
    return *world;
}

template <int Side>
NpcNS::Npc& NpcsOf(ScriptWorld& world)
{
    return IsClientSide(Side) ? *world.clientNpcs : *world.serverNpcs;
}

template <int Side>
Entity* NpcGet(const UNIQUE_ENTITY& handle)
{
    NpcWorldOf<Side>("Get");
    return IsClientSide(Side) ? ScriptWorlds::ClientNpc(handle) : ScriptWorlds::ServerNpc(handle);
}

template <int Side>
bool NpcIsAlive(const UNIQUE_ENTITY& handle)
{
    NpcWorldOf<Side>("IsAlive");
    return IsClientSide(Side) ? ScriptWorlds::IsRemoteNpcHandleValid(handle) : ScriptWorlds::ServerNpc(handle) != nullptr;
}

double FiniteArgument(double value, const char* what)
{
    if (!std::isfinite(value)) throw std::invalid_argument(std::string("NpcUtils.Create: ") + what + " must be a finite number.");
    return value;
}

// Positions scripts may make NPCs at (pixels either way): far beyond any world, and exact.
constexpr double MAX_SCRIPT_POSITION = 1.0e9;

// Server: a new NPC of the type. Client: the scratch NPC, reset to defaults, which no manager
// holds. A type id no type has is a Lua error on both sides; so are non-finite numbers.
template <int Side>
Entity* NpcCreate(int32_t typeId, double x, double y, Opt<double, 0> speedX, Opt<double, 0> speedY)
{
    const double px = FiniteArgument(x, "x"), py = FiniteArgument(y, "y");
    const double sx = FiniteArgument(speedX, "speedX"), sy = FiniteArgument(speedY, "speedY");
    if (std::fabs(px) > MAX_SCRIPT_POSITION || std::fabs(py) > MAX_SCRIPT_POSITION)
        throw std::invalid_argument("NpcUtils.Create: the position lies outside every world.");
    if (IsClientSide(Side)) {
        if (g_npcRegistry && !g_npcRegistry->IsType(typeId)) throw NpcNS::UnknownNpcType(typeId);
        static thread_local Entity scratch;
        scratch.Init();
        return &scratch;
    }
    ScriptWorld& world = NpcWorldOf<Side>("Create");
    const double limit = MAX_SCRIPT_SPEED;
    return &NpcsOf<Side>(world).Create(typeId, px, py, std::fmax(-limit, std::fmin(limit, sx)),
                                       std::fmax(-limit, std::fmin(limit, sy)));
}

// The live NPCs of the side whose boxes overlap the rectangle, in the locator's order; with a
// radius, only those whose centre (integer halves) lies within it of (cx, cy).
template <int Side>
NpcSearchList NpcSearch(ScriptWorld& world, double x, double y, int32_t w, int32_t h, bool circle, double cx, double cy,
                        double r)
{
    NpcSearchList list;
    list.server = !IsClientSide(Side);
    if (w < 0 || h < 0 || !std::isfinite(x) || !std::isfinite(y)) return list;
    static thread_local std::vector<WorldNS::LocatorHandle> found;
    found.clear();
    world.chunks->SearchByRect(WorldNS::LOCATOR_NPC, found, std::min(w, MAX_SCRIPT_EXTENT), std::min(h, MAX_SCRIPT_EXTENT),
                               x, y);
    NpcNS::Npc& npcs = NpcsOf<Side>(world);
    for (WorldNS::LocatorHandle key : found) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        Entity* npc = npcs.Resolve(handle);
        if (!npc) continue;
        if (circle && std::hypot(npc->x + npc->width / 2 - cx, npc->y + npc->height / 2 - cy) > r) continue;
        list.handles.push_back(handle);
    }
    return list;
}

template <int Side>
NpcSearchList NpcSearchByRect(double x, double y, int32_t w, int32_t h)
{
    return NpcSearch<Side>(NpcWorldOf<Side>("SearchByRect"), x, y, w, h, false, 0, 0, 0);
}

template <int Side>
NpcSearchList NpcSearchByCircle(double x, double y, int32_t r)
{
    ScriptWorld& world = NpcWorldOf<Side>("SearchByCircle");
    if (r < 0) r = -1; // nothing is within a negative radius
    // Half the extent: the square's side, twice the reach, is held to the extent too.
    const int32_t reach = std::min(std::max(r, 0), MAX_SCRIPT_EXTENT / 2);
    return NpcSearch<Side>(world, x - reach, y - reach, 2 * reach, 2 * reach, true, x, y, r);
}

// Rays longer than this never count as seeing.
constexpr double MAX_NPC_SIGHT = 2000.0;

template <int Side, bool Enemies>
Entity* NpcSearchNearest(double x, double y, int32_t radius, Opt<bool, 0> needSight)
{
    ScriptWorld& world = NpcWorldOf<Side>(Enemies ? "SearchNearestEnemy" : "SearchNearestNpc");
    if (radius < 0 || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    NpcNS::Npc& npcs = NpcsOf<Side>(world);
    NpcNS::Locator locator(npcs, *world.chunks, world.map);
    const UNIQUE_ENTITY handle =
        locator.FindNearestInRange(std::min(radius, MAX_SCRIPT_EXTENT / 2), !needSight, Enemies, x, y);
    Entity* npc = handle.entityID > 0 ? npcs.Resolve(handle) : nullptr;
    // The nearest is out of sight's reach: every other one is farther.
    if (npc && needSight && std::hypot(npc->x + npc->width / 2 - x, npc->y + npc->height / 2 - y) > MAX_NPC_SIGHT)
        return nullptr;
    return npc;
}

// The weapon query; the attack is both input and output, the hit handle output (keys: a client
// copy's is its server's).
template <int Side>
bool NpcWeaponCollideSkipping(const ItemStackPtr& weapon, const OrientedBox& box, BaseAttack& attack,
                              const UNIQUE_ENTITY& skip, UNIQUE_ENTITY& hit)
{
    ScriptWorld& world = NpcWorldOf<Side>("WeaponCollide");
    NpcNS::Npc& npcs = NpcsOf<Side>(world);
    UNIQUE_ENTITY skipOwn = skip;
    if (IsClientSide(Side))
        if (Entity* skipped = ScriptWorlds::ClientNpc(skip)) skipOwn = UNIQUE_ENTITY{skipped->entityID, skipped->uniqueID};
    const ToolNS::ObbDouble obb{box.centerX, box.centerY, box.width, box.height, box.angle};
    BaseAttack working = attack;
    static thread_local std::vector<WorldNS::LocatorHandle> scratch;
    const bool counted = ToolNS::WeaponCollideNpcs(*world.chunks, npcs, weapon.stack, obb, attack, skipOwn, working, hit, scratch);
    if (Entity* target = hit.entityID > 0 ? npcs.Resolve(hit) : nullptr) hit = target->GetKeyValue();
    attack = working;
    return counted;
}

template <int Side>
bool NpcWeaponCollide(const ItemStackPtr& weapon, double /*unused*/, const OrientedBox& box, BaseAttack& attack,
                      UNIQUE_ENTITY& hit)
{
    return NpcWeaponCollideSkipping<Side>(weapon, box, attack, UNIQUE_ENTITY(), hit);
}

template <int Side>
bool NpcWeaponCollideExcept(const ItemStackPtr& weapon, double /*unused*/, const OrientedBox& box, BaseAttack& attack,
                            const UNIQUE_ENTITY& skip, UNIQUE_ENTITY& hit)
{
    return NpcWeaponCollideSkipping<Side>(weapon, box, attack, skip, hit);
}

template <int Side>
NpcTableList NpcGetAllEntities()
{
    ScriptWorld& world = NpcWorldOf<Side>("GetAllEntities");
    NpcTableList list;
    list.server = !IsClientSide(Side);
    NpcsOf<Side>(world).ForEachLive([&](Entity& n) { list.handles.push_back(UNIQUE_ENTITY{n.entityID, n.uniqueID}); });
    return list;
}

template <int Side>
std::vector<Member> NpcUtilsRows()
{
    return {
        Static<&NpcGet<Side>>("Get"),
        Static<&NpcIsAlive<Side>>("IsAlive"),
        Static<&NpcCreate<Side>>("Create"),
        Static<&NpcSearchByRect<Side>>("SearchByRect"),
        Static<&NpcSearchByCircle<Side>>("SearchByCircle"),
        Static<&NpcSearchNearest<Side, false>>("SearchNearestNpc"),
        Static<&NpcSearchNearest<Side, true>>("SearchNearestEnemy"),
        Static<&NpcWeaponCollide<Side>>("WeaponCollide"),
        Static<&NpcWeaponCollideExcept<Side>>("WeaponCollide"),
        Static<&NpcGetAllEntities<Side>>("GetAllEntities"),
    };
}

} // namespace

const MemberList& ClientNpcUtilsMembers()
{
    static const MemberList rows(NpcUtilsRows<ScriptSide::CLIENT>());
    return rows;
}

const MemberList& ServerNpcUtilsMembers()
{
    static const MemberList rows(NpcUtilsRows<ScriptSide::SERVER>());
    return rows;
}
