// ProjectileNS.Entity, ProjectileUtils and MiscUtils.CreateExplosion. What changes the shared world
// (new projectiles, explosions) happens on the server; the client's creators hand out a scratch
// projectile no manager holds, which each call rebuilds (references to the last one are forgotten
// first, so a script that kept one gets an error, never the new values by surprise).
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "blockactions/explosion.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "entities/locatormanager.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/npcbindings.h"
#include "luaapi/projectilebindings.h"
#include "net/scriptworld.h"
#include "npcs/npcentity.h"
#include "players/playerentity.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "script/bindings/luavalues.h"
#include "world/chunkmanager.h"
#include "world/locator.h"
#include "world/rays.h"
#include "scripting/operatedmod.h"
#include "scripting/projectilescripts.h"
#include "type/kvstring.h"

using namespace Kelvane::LuaBind;
using ProjectileNS::Entity;

// A null projectile becomes nil in Lua, so lookups that find nothing can hand their result
// straight here. What is pushed otherwise is a reference to the entity itself, not a copy.
void PushProjectile(lua_State* L, Entity* projectile)
{
    if (projectile) PushReference(L, projectile, "ProjectileNS::Entity");
    else lua_pushnil(L);
}

namespace {

// Positions scripts may use (pixels either way): far beyond any world, and exact.
constexpr double MAX_PROJECTILE_POSITION = 1.0e9;

// Hands the value back unchanged, so a check can stand inside an argument list. The message joins
// both names: a NaN x given to Create reads "ProjectileUtils.Create: x must be a finite number."
double FiniteNumber(double value, const char* function, const char* what)
{
    // NaN and both infinities are refused here, so later range tests and casts to integers meet
    // only finite numbers.
    if (!std::isfinite(value))
        throw std::invalid_argument(std::string(function) + ": " + what + " must be a finite number.");
    return value;
}

// ---- the entity ---------------------------------------------------------------------------------------

bool GetCheckNpc(const Entity& e) { return e.toNpc; }
void SetCheckNpc(Entity& e, bool on) { e.toNpc = on; }
bool GetCheckPlayer(const Entity& e) { return e.toPlayer; }
void SetCheckPlayer(Entity& e, bool on) { e.toPlayer = on; }

// Owner and target: one entity of either kind; a getter of the other kind answers {0, 0}.
template <ProjectileNS::EntityRef Entity::*M, int32_t Kind>
UNIQUE_ENTITY GetRef(const Entity& e)
{
    // The stored kind decides the answer. With a player as owner, npcOwnerIndex reads {0, 0} while
    // playerOwnerIndex reads the player's two ids.
    const ProjectileNS::EntityRef& r = e.*M;
    return r.kind == Kind ? UNIQUE_ENTITY{r.entityID, r.uniqueID} : UNIQUE_ENTITY{0, 0};
}
// Writes kind and ids together, so setting an NPC owner replaces a player owner; the two are one
// field, not two. The kind is written even when the key is {0, 0}.
template <ProjectileNS::EntityRef Entity::*M, int32_t Kind>
void SetRef(Entity& e, const UNIQUE_ENTITY& key)
{
    e.*M = ProjectileNS::EntityRef{Kind, key.entityID, key.uniqueID};
}

// Short names for the template arguments in the member rows: which field a getter or setter works
// on, and which kind of entity it answers for.
constexpr auto kOwner = &Entity::owner;
constexpr auto kTarget = &Entity::target;
constexpr int32_t kPlayer = ProjectileNS::REF_PLAYER;
constexpr int32_t kNpc = ProjectileNS::REF_NPC;

// The kill request: the manager removes the projectile after its hooks (OnKilled first).
void Kill(Entity& e) { e.SetState(EntityNS::STATE_KILLED, true); }

// All three numbers are checked while the arguments are evaluated, before the shared function is
// entered. A bad one therefore raises an error and leaves the velocity as it was.
void AddVelocityCapped(Entity& e, double speed, double angle, double maxSpeed)
{
    const char* fn = "ProjectileNS.Entity:AddVelocityCapped";
    ProjectileNS::AddVelocityCapped(e.spx, e.spy, FiniteNumber(speed, fn, "the speed"),
                                    FiniteNumber(angle, fn, "the angle"), FiniteNumber(maxSpeed, fn, "the maximum"));
}

// The binder's getters take a const entity while PushModData wants one it may change, hence the
// cast. The modData and syncData rows both use this getter, so they show the same data.
Pushed ModData(lua_State* L, const Entity& e) { return PushModData(L, const_cast<Entity&>(e).modData); }

// The push call leaves its value on the Lua stack, and Pushed tells the binder that one result is
// waiting there.
Pushed Data(lua_State* L, const Entity& e)
{
    ProjectileNS::PushScriptData(L, e);
    return Pushed{1};
}

// Works like Data: the instance is pushed by the script layer and only the number of results is
// returned.
Pushed GetModProjectile(lua_State* L, const Entity& e)
{
    ProjectileNS::PushOwnInstance(L, e);
    return Pushed{1};
}

// The projectile's instance of the global script the operated mod names; a name the mod does
// not hold raises "Cannot get id from key".
Pushed GetGlobalProjectile(lua_State* L, const Entity& e, const std::string& name)
{
    // The side comes from the projectile, not from the calling Lua state, so a server projectile
    // looks in the mod operated on the server. With no such mod there is no registry to look the
    // name up in, which is an error.
    Mod* mod = OperatedMod(e.IsServerSide() ? ScriptSide::SERVER : ScriptSide::CLIENT);
    if (mod == nullptr) throw std::runtime_error("ProjectileNS.Entity:GetGlobalProjectile: no mod is operated on this side.");
    ProjectileNS::PushGlobalInstance(L, e, mod->registries[ModKind::GLOBAL_PROJECTILE_AI].GetID(name));
    return Pushed{1};
}

// hots: an array proxy over the four hot points. Its upvalue is the projectile's own reference,
// so a projectile that went makes every access an error.
Entity* HotsOwner(lua_State* L)
{
    // The closure's upvalue is copied to the top of the stack so that tolua can read it at an
    // ordinary index. The copy is popped at once; the closure still holds the reference, and the
    // stack is level again for the caller.
    lua_pushvalue(L, lua_upvalueindex(1));
    Entity* e = static_cast<Entity*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    if (e == nullptr) luaL_error(L, "invalid 'self' in accessing array 'hots'");
    return e;
}

size_t HotsIndex(lua_State* L)
{
    // Lua also counts a string that reads as a number as one, so "2" passes and is converted
    // below.
    if (!lua_isnumber(L, 2)) luaL_error(L, "#vinvalid type in array indexing.");
    const double i = lua_tonumber(L, 2);
    // Written as a negated range so that NaN, which fails every comparison, lands in the error
    // too. The cast below then sees only values from 1 to 4.
    if (!(i >= 1 && i <= 4)) luaL_error(L, "array indexing out of range.");
    return static_cast<size_t>(i) - 1;
}

int HotsGet(lua_State* L)
{
    // The owner is checked before the index, so a projectile that has gone is reported as such
    // even when the index is wrong as well.
    Entity* e = HotsOwner(L);
    const size_t i = HotsIndex(L);
    // The reference points into the projectile's own array. A script that changes a field of the
    // returned point changes the hot point itself, with no assignment back to hots.
    PushReference(L, &e->hots[i], "Point");
    return 1;
}

int HotsSet(lua_State* L)
{
    Entity* e = HotsOwner(L);
    const size_t i = HotsIndex(L);
    tolua_Error err;
    // Stack slot 3 holds the assigned value of a __newindex call. tolua lets nil pass as a user
    // type, so the null test after the conversion is what turns away "hots[1] = nil".
    if (!tolua_isusertype(L, 3, "Point", 0, &err)) luaL_error(L, "#vinvalid type in variable assignment.");
    const auto* p = static_cast<const EntityNS::Point*>(tolua_tousertype(L, 3, nullptr));
    if (p == nullptr) luaL_error(L, "#vinvalid type in variable assignment.");
    // luaL_error does not return, so a point with a NaN or infinite coordinate never reaches the
    // array, and the old point stays whole.
    if (!std::isfinite(p->x) || !std::isfinite(p->y)) luaL_error(L, "hots: a point must be finite.");
    e->hots[i] = *p;
    return 0;
}

// The first table is the proxy scripts see, the second its metatable. The proxy stays empty
// because HotsSet writes to the projectile instead, and that is what makes Lua call __index on
// each ordinary read. Each read of the property builds a new proxy.
Pushed Hots(lua_State* L, const Entity& e)
{
    lua_newtable(L);
    lua_newtable(L);
    const struct {
        const char* name;
        lua_CFunction fn;
    } rows[] = {{"__index", HotsGet}, {"__newindex", HotsSet}};
    for (const auto& row : rows) {
        // Each closure takes the reference just pushed as its single upvalue, the one HotsOwner
        // reads. setfield then stores the closure in the metatable, which is again on top for the
        // next row.
        PushReference(L, const_cast<Entity*>(&e), "ProjectileNS::Entity");
        lua_pushcclosure(L, row.fn, 1);
        lua_setfield(L, -2, row.name);
    }
    lua_setmetatable(L, -2);
    return Pushed{1};
}

// Built once, on the first call, and shared by the runtime table and the class registration below.
// Owner and target can be reached both as properties and through the underscore methods; both use
// the same GetRef and SetRef, so they cannot disagree.
const MemberList& EntityMembers()
{
    using E = Entity;
    static const MemberList rows{
        Pure(Var<&E::id>("id", nullptr, true)),
        Pure(Var<&E::maxSpeed>("maxSpeed", nullptr, true)),
        Pure(Var<&E::targetTime>("targetTime")),
        Pure(Var<&E::state>("state")),
        Pure(Var<&E::stateTimer>("stateTimer")),
        Pure(Var<&E::special>("special")),
        Pure(Property<&GetCheckNpc, &SetCheckNpc>("isCheckNpc")),
        Pure(Property<&GetCheckPlayer, &SetCheckPlayer>("isCheckPlayer")),
        Pure(Var<&E::baseAttack>("baseAttack")),
        Pure(Property<&Hots>("hots")),
        Pure(Property<&ModData>("modData")),
        Pure(Property<&ModData>("syncData", "modData")),
        Pure(Property<&Data>("data")),
        Pure(Property<&GetRef<kOwner, kNpc>, &SetRef<kOwner, kNpc>>("npcOwnerIndex")),
        Pure(Property<&GetRef<kOwner, kPlayer>, &SetRef<kOwner, kPlayer>>("playerOwnerIndex")),
        Pure(Property<&GetRef<kTarget, kNpc>, &SetRef<kTarget, kNpc>>("npcTargetIndex")),
        Pure(Property<&GetRef<kTarget, kPlayer>, &SetRef<kTarget, kPlayer>>("playerTargetIndex")),
        Pure(Method<&Kill>("Kill", "Kill")),
        Pure(Method<&SetRef<kOwner, kNpc>>("_SetNpcOwner", "_SetNpcOwner")),
        Pure(Method<&SetRef<kOwner, kPlayer>>("_SetPlayerOwner", "_SetPlayerOwner")),
        Pure(Method<&GetRef<kOwner, kNpc>>("_GetNpcOwner", "_GetNpcOwner")),
        Pure(Method<&GetRef<kOwner, kPlayer>>("_GetPlayerOwner", "_GetPlayerOwner")),
        Pure(Method<&SetRef<kTarget, kNpc>>("_SetNpcTarget", "_SetNpcTarget")),
        Pure(Method<&SetRef<kTarget, kPlayer>>("_SetPlayerTarget", "_SetPlayerTarget")),
        Pure(Method<&GetRef<kTarget, kNpc>>("_GetNpcTarget", "_GetNpcTarget")),
        Pure(Method<&GetRef<kTarget, kPlayer>>("_GetPlayerTarget", "_GetPlayerTarget")),
        Method<&AddVelocityCapped>("AddVelocityCapped", "AddVelocityCapped"),
        Pure(WithErrorName(Method<&GetModProjectile>("GetModProjectile", "GetModProjectile"), "GetModXXX")),
        WithErrorName(Method<&GetGlobalProjectile>("GetGlobalProjectile", "GetGlobalProjectile"), "GetGlobalXXX"),
    };
    return rows;
}

// ---- ProjectileUtils ------------------------------------------------------------------------------------

constexpr bool OnClient(int side) { return side == ScriptSide::CLIENT; }

// May return null when the side has no world, so callers test the result before they use it. The
// server's world depends on the calling thread.
template <int Side>
ScriptWorld* ProjectileWorld()
{
    return OnClient(Side) ? ScriptWorlds::ClientWorld() : ScriptWorlds::ServerForThisThread();
}

// A handle names a projectile by its server ids. The server's manager resolves it directly, while
// the client must first map it to its own local number. Null covers a missing world, a missing
// manager and a projectile that cannot be found.
template <int Side>
Entity* ProjectileGet(const UNIQUE_ENTITY& handle)
{
    ScriptWorld* world = ProjectileWorld<Side>();
    if (world == nullptr) return nullptr;
    if (OnClient(Side)) {
        ProjectileNS::ProjectileClient* client = world->clientProjectiles;
        if (client == nullptr) return nullptr;
        // Only a positive local number leads to a projectile; anything else means that the client
        // knows none for this handle.
        const int32_t local = client->ServerIds().Resolve(handle);
        return local > 0 ? client->At(local) : nullptr;
    }
    return world->serverProjectiles ? world->serverProjectiles->ResolveProjectile(handle) : nullptr;
}

// Alive means that the handle still resolves on this side, nothing more: a projectile flagged as
// inactive is not filtered here, unlike in the searches.
template <int Side>
bool ProjectileIsAlive(const UNIQUE_ENTITY& handle)
{
    return ProjectileGet<Side>(handle) != nullptr;
}

// The scratch projectile of the client's creators: rebuilt at every call, the calling machine's
// references to the last one forgotten first.
Entity& ClientScratch(lua_State* L)
{
    // One per thread and always at the same address. That is why old references must be dropped:
    // they would otherwise point at the next projectile without noticing.
    static thread_local Entity scratch;
    // Scripts can also hold references to parts inside the entity, such as a Point taken from
    // hots. The list therefore names the types of such parts besides the entity's own; a new part
    // handed out by reference needs its type here.
    static const char* const kScratchTypes[] = {"ProjectileNS::Entity", "EntityNS::Active", "Point", "BaseAttack",
                                                "Color",                "SpriteEx",         "CutRect", "Hitbox"};
    // Must run before the scratch is overwritten. The main state is passed because the call may
    // come from a coroutine of that machine.
    ForgetReferencesInto(MainState(L), &scratch, sizeof(scratch), kScratchTypes,
                         sizeof(kScratchTypes) / sizeof(kScratchTypes[0]));
    // Starts from a default entity, so nothing a script set on the last scratch projectile shows
    // up in the new one.
    scratch = Entity();
    return scratch;
}

// A new projectile (server) or the scratch one (client). Ids no type has, numbers that are not
// finite and positions beyond every world are Lua errors; the speed is held to the server's cap.
template <int Side>
Entity* CreateProjectile(lua_State* L, int32_t kind, const UNIQUE_ENTITY& ownerKey, double typeId, double x, double y,
                         double speedX, double speedY, const BaseAttack& attack)
{
    const char* fn = "ProjectileUtils.Create";
    // The id arrives as a double so that it can be checked before it is cut to an integer. An id
    // of 3.9 makes type 3; with 10 types, 10.5 is refused.
    const double id = FiniteNumber(typeId, fn, "the projectile id");
    const double px = FiniteNumber(x, fn, "x"), py = FiniteNumber(y, fn, "y");
    double sx = FiniteNumber(speedX, fn, "speedX"), sy = FiniteNumber(speedY, fn, "speedY");
    // Both signs are covered by fabs. The bound itself is allowed: 1.0e9 passes, and anything
    // beyond it raises the error.
    if (std::fabs(px) > MAX_PROJECTILE_POSITION || std::fabs(py) > MAX_PROJECTILE_POSITION)
        throw std::invalid_argument("ProjectileUtils.Create: the position lies outside every world.");
    // Changes sx and sy in place. Both sides use the server's limit, so a client's scratch
    // projectile gets the same speed as the real one would.
    ProjectileNS::CapSpeed(sx, sy, ProjectileNS::ProjectileServer::MAX_SPEED);
    // The global registry is only the starting choice; a running server world answers from its own
    // manager's registry instead. With no server world the id is still checked against the global
    // one, and the missing world is reported further down.
    const ProjectileRegistry* registry = g_projectileRegistry;
    ScriptWorld* world = ProjectileWorld<Side>();
    if (!OnClient(Side) && world && world->serverProjectiles) registry = world->serverProjectiles->FindRegistry();
    // The order matters: the registry must exist before it is asked for its count, and the id must
    // lie in range before it is cast. A type without an AI entry is refused like an unknown id.
    if (registry == nullptr || !(id >= 1 && id <= registry->TypeCount()) || registry->FindAIOfType(static_cast<int>(id)) == nullptr)
        throw std::out_of_range(Kelvane::IString("ProjectileUtils.Create: no projectile has the id %g.", id).Str());
    const int32_t type = static_cast<int32_t>(id);
    Entity* e = nullptr;
    if (OnClient(Side)) {
        // The scratch is taken only after the arguments have passed, so a refused call leaves the
        // last scratch projectile and the references to it intact.
        e = &ClientScratch(L);
        const ProjectileNS::ProjectileTypeData& row = registry->Type(type);
        // A temporary manager lends its InitEntity to fill in the scratch, so the client goes
        // through the managers' own setup code. It lives only for this branch; the scratch
        // outlasts it.
        ProjectileNS::Projectile scratchMaker(false, nullptr, registry);
        scratchMaker.InitEntity(false, *e, row, type, attack, false, false, 0, px, py, sx, sy);
    } else {
        // Only the server branch needs a world. The client's creators work without one as long as
        // the global registry is there.
        if (world == nullptr || world->serverProjectiles == nullptr)
            throw std::runtime_error("ProjectileUtils.Create: there are no projectiles here (no world runs on this side).");
        e = world->serverProjectiles->Create(false, type, attack, false, false, 0, px, py, sx, sy);
        // A failed creation becomes a Lua error, so scripts never get nil from a creator and the
        // owner assignment below always has an entity.
        if (e == nullptr) throw std::runtime_error("ProjectileUtils.Create: the projectile could not be made.");
    }
    // A nil owner arrives as the key {0, 0} and is skipped, so the projectile keeps the owner it
    // was made with. Creators without an owner pass REF_NONE and skip this too.
    if (kind != ProjectileNS::REF_NONE && ownerKey.entityID != 0)
        e->owner = ProjectileNS::EntityRef{kind, ownerKey.entityID, ownerKey.uniqueID};
    return e;
}

// Both speeds may be left out and are then 0, which makes a projectile at rest. The attack is a
// default BaseAttack.
template <int Side>
Entity* Create(lua_State* L, double id, double x, double y, Opt<double, 0> sx, Opt<double, 0> sy)
{
    return CreateProjectile<Side>(L, ProjectileNS::REF_NONE, UNIQUE_ENTITY{0, 0}, id, x, y, sx, sy, BaseAttack{});
}
// Here both speeds are required, because the attack comes after them in the argument list.
template <int Side>
Entity* CreateWithAttack(lua_State* L, double id, double x, double y, double sx, double sy, const BaseAttack& attack)
{
    return CreateProjectile<Side>(L, ProjectileNS::REF_NONE, UNIQUE_ENTITY{0, 0}, id, x, y, sx, sy, attack);
}
// A nil player is accepted: it becomes the key {0, 0}, which CreateProjectile treats as no owner.
template <int Side>
Entity* CreateFromPlayer(lua_State* L, const PlayerNS::Entity* owner, double id, double x, double y, Opt<double, 0> sx,
                         Opt<double, 0> sy)
{
    const UNIQUE_ENTITY key = owner ? owner->GetKeyValue() : UNIQUE_ENTITY{0, 0};
    return CreateProjectile<Side>(L, ProjectileNS::REF_PLAYER, key, id, x, y, sx, sy, BaseAttack{});
}
template <int Side>
Entity* CreateFromPlayerWithAttack(lua_State* L, const PlayerNS::Entity* owner, double id, double x, double y, double sx,
                                   double sy, const BaseAttack& attack)
{
    const UNIQUE_ENTITY key = owner ? owner->GetKeyValue() : UNIQUE_ENTITY{0, 0};
    return CreateProjectile<Side>(L, ProjectileNS::REF_PLAYER, key, id, x, y, sx, sy, attack);
}
// Same path as for players, but the key is tagged REF_NPC, so the owner shows up in npcOwnerIndex
// and not in playerOwnerIndex.
template <int Side>
Entity* CreateFromNpc(lua_State* L, const NpcNS::Entity* owner, double id, double x, double y, Opt<double, 0> sx,
                      Opt<double, 0> sy)
{
    const UNIQUE_ENTITY key = owner ? owner->GetKeyValue() : UNIQUE_ENTITY{0, 0};
    return CreateProjectile<Side>(L, ProjectileNS::REF_NPC, key, id, x, y, sx, sy, BaseAttack{});
}
template <int Side>
Entity* CreateFromNpcWithAttack(lua_State* L, const NpcNS::Entity* owner, double id, double x, double y, double sx,
                                double sy, const BaseAttack& attack)
{
    const UNIQUE_ENTITY key = owner ? owner->GetKeyValue() : UNIQUE_ENTITY{0, 0};
    return CreateProjectile<Side>(L, ProjectileNS::REF_NPC, key, id, x, y, sx, sy, attack);
}


// ---- searches -------------------------------------------------------------------------------------------------

// Sizes and radii scripts may search (pixels); beyond, they are held there.
constexpr int32_t MAX_PROJECTILE_SEARCH = 1 << 22;

// The casts bring both managers to their common base class, so that one search serves both sides.
// Null means that either the world or that side's manager is missing.
ProjectileNS::Projectile* SideManager(ScriptWorld* world, bool server)
{
    if (world == nullptr) return nullptr;
    return server ? static_cast<ProjectileNS::Projectile*>(world->serverProjectiles)
                  : static_cast<ProjectileNS::Projectile*>(world->clientProjectiles);
}

// Raises an error instead of returning null, so the searches can use the world's chunks and
// manager without testing them again. The function name given by the caller goes into the message.
template <int Side>
ScriptWorld& SearchWorld(const char* function)
{
    ScriptWorld* world = ProjectileWorld<Side>();
    if (SideManager(world, !OnClient(Side)) == nullptr || world->chunks == nullptr)
        throw std::runtime_error(std::string("ProjectileUtils.") + function +
                                 ": there are no projectiles here (no world runs on this side).");
    return *world;
}

// The live projectiles of the side whose boxes the locator finds in the rectangle; with circle,
// only those whose centre lies within r of (cx, cy).
template <int Side>
ProjectileSearchList Search(ScriptWorld& world, double x, double y, double w, double h, bool circle, double cx,
                            double cy, double r)
{
    // The list remembers its side, because its handles are resolved again later, in At, and must
    // go to the same side's manager.
    ProjectileSearchList list;
    list.server = !OnClient(Side);
    // Bad input gives an empty list, not an error. The negated tests catch NaN as well as negative
    // sizes; an infinite size passes and is cut down below.
    if (!std::isfinite(x) || !std::isfinite(y) || !(w >= 0) || !(h >= 0) || std::fabs(x) > MAX_PROJECTILE_POSITION ||
        std::fabs(y) > MAX_PROJECTILE_POSITION)
        return list;
    // The limit is applied before the cast, since a double too large for int32_t has no defined
    // conversion. Sizes lose their fraction: 10.9 searches 10 pixels.
    const int32_t iw = static_cast<int32_t>(std::min(w, double(MAX_PROJECTILE_SEARCH)));
    const int32_t ih = static_cast<int32_t>(std::min(h, double(MAX_PROJECTILE_SEARCH)));
    // The buffer is kept per thread to reuse its memory between searches, so it must be cleared
    // first or the last search's hits would be returned again.
    static thread_local std::vector<WorldNS::LocatorHandle> found;
    found.clear();
    // The client's locator is refreshed before the query, so this has to stay ahead of
    // SearchByRect. The server's search does without this step.
    if (!list.server && world.clientProjectiles) world.clientProjectiles->RefreshLocator();
    world.chunks->SearchByRect(WorldNS::LOCATOR_PROJECTILE, found, iw, ih, x, y);
    ProjectileNS::Projectile* manager = SideManager(&world, list.server);
    for (WorldNS::LocatorHandle key : found) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        // A found key is only a candidate: it may no longer resolve, or its projectile may be
        // inactive. Both are skipped, so neither enters the list.
        Entity* p = manager->Resolve(handle);
        if (p == nullptr || p->HasControl(EntityNS::CONTROL_INACTIVE)) continue;
        // The locator matches boxes in a square, so its corners and boxes that merely touch it are
        // sorted out here by centre. A centre exactly r away still counts.
        if (circle && std::hypot(p->CentreX() - cx, p->CentreY() - cy) > r) continue;
        // Handles are stored, not pointers, so a list a script keeps for a while cannot lead to a
        // projectile that has since gone.
        list.handles.push_back(handle);
    }
    return list;
}

// With circle false, the last three numbers are never read.
template <int Side>
ProjectileSearchList SearchByRect(double x, double y, double w, double h)
{
    return Search<Side>(SearchWorld<Side>("SearchByRect"), x, y, w, h, false, 0, 0, 0);
}

template <int Side>
ProjectileSearchList SearchByCircle(double x, double y, double r)
{
    // The world is looked up before the radius is tested, so a side without projectiles raises an
    // error even for a negative radius.
    ScriptWorld& world = SearchWorld<Side>("SearchByCircle");
    if (!(r >= 0)) return ProjectileSearchList{{}, !OnClient(Side)};
    // The circle is searched through the square around it: (100, 50) with radius 30 gives the
    // corner (70, 20) and a side of 60. Half the limit is 2097152, so the doubled side never
    // exceeds the limit Search applies.
    const double reach = std::min(r, double(MAX_PROJECTILE_SEARCH / 2));
    return Search<Side>(world, x - reach, y - reach, 2 * reach, 2 * reach, true, x, y, r);
}

// The live projectile whose centre is nearest (x, y) within the radius; unless throughBlocks,
// only those the point sees past the blocks.
template <int Side>
Entity* SearchNearest(double x, double y, double r, Opt<bool, 0> throughBlocks)
{
    // SearchByCircle would raise its own error for a missing world; asking here first makes the
    // message name SearchNearestProjectile. The world is also needed for its map below.
    ScriptWorld& world = SearchWorld<Side>("SearchNearestProjectile");
    const ProjectileSearchList list = SearchByCircle<Side>(x, y, r);
    Entity* best = nullptr;
    double bestDistance = 0;
    for (int32_t i = 1; i <= list.Count(); ++i) {
        Entity* p = list.At(i);
        if (p == nullptr) continue;
        const double d = std::hypot(p->CentreX() - x, p->CentreY() - y);
        // Only a strictly nearer projectile goes on, so of two at the same distance the one found
        // first wins. Testing the distance first also spares the line of sight check for those
        // that could not win.
        if (best && !(d < bestDistance)) continue;
        // A blocked projectile is passed over without touching best, so a farther one in plain
        // sight can still be chosen. Without a map there is nothing to test against and sight
        // counts as free.
        if (!throughBlocks && world.map && WorldNS::IsLineOfSightBlocked(x, y, p->CentreX(), p->CentreY(), *world.map))
            continue;
        best = p;
        bestDistance = d;
    }
    return best;
}

// Free functions around the list's methods, because the member rows are built from function
// pointers of this shape. Indexes are passed on as Lua gives them, starting at 1.
int32_t ListCount(const ProjectileSearchList& list) { return list.Count(); }
Entity* ListGet(const ProjectileSearchList& list, int32_t i) { return list.At(i); }
ProjectileSearchList NewSearchList() { return ProjectileSearchList(); }
int32_t TableCount(const ProjectileTableList& list) { return list.Count(); }
Entity* TableGet(const ProjectileTableList& list, int32_t i) { return list.At(i); }
void TableSet(ProjectileTableList& list, int32_t i, const Entity* projectile) { list.Set(i, projectile); }

// tolua looks under .geti and .seti when a script indexes an object with a number, so these two
// rows make list[i] readable and assignable.
const MemberList& TableListMembers()
{
    static const MemberList rows{
        Pure(Property<&TableCount>("count", "__Count")),
        Pure(Method<&TableGet>(".geti", "operator[]")),
        Pure(Method<&TableSet>(".seti", "operator&[]")),
    };
    return rows;
}

const MemberList& SearchListMembers()
{
    static const MemberList rows{
        Pure(Property<&ListCount>("length", "__GetLength")),
        Pure(Property<&ListCount>("count", "__GetLength")),
        Pure(Method<&ListCount>("GetLength", "Length")),
        Pure(Method<&ListCount>("Length", "Length")),
        Pure(Ctor<&NewSearchList>()),
        Delete<ProjectileSearchList>(),
        Pure(Method<&ListGet>(".geti", "operator[]")),
    };
    return rows;
}

// Each side has its own instantiation and with it its own static rows, bound to that side's
// functions. The creators appear twice under one name, once with an attack and once without.
template <int Side>
const MemberList& ProjectileUtilsMembers()
{
    static const MemberList rows{
        Pure(Static<&ProjectileGet<Side>>("Get")),
        Pure(Static<&ProjectileIsAlive<Side>>("IsAlive")),
        Static<&CreateWithAttack<Side>>("Create"),
        Static<&Create<Side>>("Create"),
        Static<&CreateFromPlayerWithAttack<Side>>("CreateFromPlayer"),
        Static<&CreateFromPlayer<Side>>("CreateFromPlayer"),
        Static<&CreateFromNpcWithAttack<Side>>("CreateFromNpc"),
        Static<&CreateFromNpc<Side>>("CreateFromNpc"),
        Static<&SearchByRect<Side>>("SearchByRect"),
        Static<&SearchByCircle<Side>>("SearchByCircle"),
        Static<&SearchNearest<Side>>("SearchNearestProjectile"),
    };
    return rows;
}

// ---- ProjectileRef ------------------------------------------------------------------------------------------

// The projectile on the reading thread's side; nil when the reference is empty or the projectile
// has gone.
Entity* ProjectileOfRef(const ModProjectileEntityRef& r)
{
    // An empty reference is answered before any world is looked up. Otherwise a thread with a
    // server world reads the server's projectile, and any other thread the client's, so one
    // reference can give a different entity object on each side.
    if (!r.valid) return nullptr;
    if (ScriptWorlds::ServerForThisThread()) return ProjectileGet<ScriptSide::SERVER>(r.handle);
    return ProjectileGet<ScriptSide::CLIENT>(r.handle);
}
void SetProjectileRef(ModProjectileEntityRef& r, Entity* projectile) { r.SetRef(projectile); }
ModProjectileEntityRef NewProjectileRef() { return ModProjectileEntityRef(); }

const MemberList& ProjectileRefMembers()
{
    static const MemberList rows{
        Pure(Property<&ProjectileOfRef>("ref", "__GetRef")),
        Pure(Method<&SetProjectileRef>("SetRef", "SetRef")),
        Pure(Ctor<&NewProjectileRef>()),
        Delete<ModProjectileEntityRef>(),
    };
    return rows;
}

// ---- MiscUtils.CreateExplosion ------------------------------------------------------------------------------

// Units, as the scripts pass them; refused (nothing happens) when not finite or out of range.
void ServerExplosion(double x, double y, double power, bool hitNpcs, bool hitPlayers, Opt<bool, 1> destroyBlocks,
                     Opt<bool, 0> destroyWalls, Opt<bool, 1> playSound, Opt<double, -1> maxHardness)
{
    // Without a server world or its explosions the call simply ends, whereas the projectile
    // creators raise an error in that case.
    ScriptWorld* world = ScriptWorlds::ServerForThisThread();
    if (world == nullptr || world->explosions == nullptr) return;
    world->explosions->DoExplosionFromScript(x, y, power, hitNpcs, hitPlayers, destroyBlocks, destroyWalls, playSound,
                                             maxHardness);
}

// Takes the same arguments as ServerExplosion and does nothing, so a script shared by both sides
// can call it on the client without causing a second explosion.
void InertExplosion(double, double, double, bool, bool, Opt<bool, 1>, Opt<bool, 0>, Opt<bool, 1>, Opt<double, -1>) {}

} // namespace

// Resolves the handle anew at each call, so the answer can turn from a projectile to null while
// the list stays the same length. Only an index outside 1 to Count() is an error.
ProjectileNS::Entity* ProjectileSearchList::At(int32_t i) const
{
    if (i < 1 || i > Count()) throw std::out_of_range("invalid vector<T> subscript");
    const UNIQUE_ENTITY& handle = handles[static_cast<size_t>(i - 1)];
    ScriptWorld* world = server ? ScriptWorlds::ServerForThisThread() : ScriptWorlds::ClientWorld();
    ProjectileNS::Projectile* manager = SideManager(world, server);
    Entity* p = manager && handle.entityID > 0 ? manager->Resolve(handle) : nullptr;
    // An inactive projectile still resolves but is reported as null, by the same rule Search uses
    // when it fills the list.
    return p && !p->HasControl(EntityNS::CONTROL_INACTIVE) ? p : nullptr;
}

// Replaces an existing entry and never grows the list. A projectile of the other side is stored as
// an empty handle, because At would look its ids up in this list's own manager.
void ProjectileSearchList::Set(int32_t i, const ProjectileNS::Entity* projectile)
{
    if (i < 1 || i > Count()) throw std::out_of_range("invalid vector<T> subscript");
    handles[static_cast<size_t>(i - 1)] = projectile && projectile->IsServerSide() == server
                                              ? UNIQUE_ENTITY{projectile->entityID, projectile->uniqueID}
                                              : UNIQUE_ENTITY();
}

// Pairs the path scripts use with the type name and the function that supplies the members. The
// names must match those in RegisterProjectileClasses, which registers the same four classes.
const std::vector<RuntimeTable>& ProjectileTables()
{
    static const std::vector<RuntimeTable> tables{
        {"ProjectileNS.Entity", "ProjectileNS::Entity", &EntityMembers},
        {"MyArrayList_ProjectileNS__Entity__", "MyArrayList<ProjectileNS::Entity*>", &SearchListMembers},
        {"TArrayList_ProjectileNS__Entity__", "TArrayList<ProjectileNS::Entity*>", &TableListMembers},
        {"ProjectileRef", "ModProjectileEntityRef", &ProjectileRefMembers},
    };
    return tables;
}

void RegisterProjectileClasses(lua_State* L)
{
    // The module must exist before it is opened, and each beginmodule needs its endmodule, since
    // the open module's table stays on the Lua stack in between. The three classes after it are
    // registered outside ProjectileNS.
    tolua_module(L, "ProjectileNS", 0);
    tolua_beginmodule(L, "ProjectileNS");
    // No collector is given, as scripts hold projectiles only by reference and must not free them.
    // The lists and ProjectileRef are values owned by Lua, so they bring one that destroys them.
    RegisterClass(L, "Entity", "ProjectileNS::Entity", "EntityNS::Active", nullptr, &EntityMembers());
    tolua_endmodule(L);
    RegisterClass(L, "MyArrayList_ProjectileNS__Entity__", "MyArrayList<ProjectileNS::Entity*>", "",
                  ValueCollector<ProjectileSearchList>(), &SearchListMembers());
    RegisterClass(L, "TArrayList_ProjectileNS__Entity__", "TArrayList<ProjectileNS::Entity*>", "",
                  ValueCollector<ProjectileTableList>(), &TableListMembers());
    RegisterClass(L, "ProjectileRef", "ModProjectileEntityRef", "", ValueCollector<ModProjectileEntityRef>(),
                  &ProjectileRefMembers());
}

// These two fix the side, so code outside can fetch either member list without seeing the
// templates.
const MemberList& ClientProjectileUtilsMembers() { return ProjectileUtilsMembers<ScriptSide::CLIENT>(); }
const MemberList& ServerProjectileUtilsMembers() { return ProjectileUtilsMembers<ScriptSide::SERVER>(); }

// Server and client bind the same script name, CreateExplosion, to different functions; which list
// a machine receives decides whether blocks can really break.
const MemberList& ServerMiscExplosionMembers()
{
    static const MemberList rows{Static<&ServerExplosion>("CreateExplosion")};
    return rows;
}

const MemberList& ClientMiscExplosionMembers()
{
    static const MemberList rows{Pure(Static<&InertExplosion>("CreateExplosion"))};
    return rows;
}
