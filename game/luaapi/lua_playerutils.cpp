// PlayerUtils: players by handle, by area, by distance and under a weapon box, on the side whose
// script asks (its own players: the server's, or the client's copies), and the two player list
// classes the searches answer with.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>

#include <lua.hpp>

#include "blockactions/toolcheck.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/playerlists.h"
#include "net/scriptworld.h"
#include "players/playerclient.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "script/bindings/luavalues.h"
#include "scripting/operatedmod.h"
#include "world/chunkmanager.h"
#include "world/locator.h"

using namespace Kelvane::LuaBind;
using PlayerNS::Entity;

// ---- the lists ------------------------------------------------------------------------------------

namespace {

// The manager is looked up afresh on each call, so a list kept by a script reads whatever world
// the side has now, not the one it was filled from. Null means the side has no world or no
// players, and At answers null for it.
PlayerNS::Player* ManagerOf(bool server)
{
    if (server) {
        ScriptWorld* world = ScriptWorlds::ServerForThisThread();
        return world ? world->serverPlayers : nullptr;
    }
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    return world ? world->clientPlayers : nullptr;
}

// Script indices start at 1. With three elements, 1 to 3 become 0 to 2, while 0 and 4 throw; an
// empty list throws for every index.
size_t CheckedIndex(const PlayerHandleList& list, int32_t i)
{
    if (i < 1 || i > list.Count()) throw std::out_of_range("invalid vector<T> subscript");
    return static_cast<size_t>(i - 1);
}

} // namespace

// The index is checked before the manager is fetched, so a bad index throws even where no world
// runs. An element holding no entity, or a player the table no longer resolves, gives null
// instead.
PlayerNS::Entity* PlayerHandleList::At(int32_t i) const
{
    const UNIQUE_ENTITY& handle = handles[CheckedIndex(*this, i)];
    PlayerNS::Player* players = ManagerOf(server);
    return players && handle.entityID > 0 ? players->Table().Resolve(handle) : nullptr;
}

// Overwrites an existing element and cannot lengthen the list. A null player, or one of the other
// side, empties the element rather than leaving the old handle, because At would look the ids up
// in the wrong side's table.
void PlayerHandleList::Set(int32_t i, const PlayerNS::Entity* player)
{
    UNIQUE_ENTITY& handle = handles[CheckedIndex(*this, i)];
    handle = player && player->IsServerSide() == server ? UNIQUE_ENTITY{player->entityID, player->uniqueID} : UNIQUE_ENTITY();
}

namespace {

// The list class is a template argument so that one body yields a separate bindable function for
// each of the two registered classes.
template <class L>
PlayerNS::Entity* ListGet(const L& list, int32_t i)
{
    return list.At(i);
}
template <class L>
void ListSet(L& list, int32_t i, const PlayerNS::Entity* player)
{
    list.Set(i, player);
}
template <class L>
int32_t ListCount(const L& list)
{
    return list.Count();
}
PlayerSearchList NewSearchList() { return PlayerSearchList(); }

const MemberList& SearchListMembers()
{
    static const MemberList rows{
        Pure(Property<&ListCount<PlayerSearchList>>("length", "__GetLength")),
        Pure(Property<&ListCount<PlayerSearchList>>("count", "__GetLength")),
        Pure(Method<&ListCount<PlayerSearchList>>("GetLength", "Length")),
        Pure(Method<&ListCount<PlayerSearchList>>("Length", "Length")),
        Pure(Ctor<&NewSearchList>()),
        Delete<PlayerSearchList>(),
        Pure(Method<&ListGet<PlayerSearchList>>(".geti", "operator[]")),
        Pure(Method<&ListSet<PlayerSearchList>>(".seti", "operator&[]")),
    };
    return rows;
}

// Unlike the search list, this class has no constructor row and no length: scripts get count and
// indexing.
const MemberList& TableListMembers()
{
    static const MemberList rows{
        Pure(Property<&ListCount<PlayerTableList>>("count", "__Count")),
        Pure(Method<&ListGet<PlayerTableList>>(".geti", "operator[]")),
        Pure(Method<&ListSet<PlayerTableList>>(".seti", "operator&[]")),
    };
    return rows;
}

// ---- PlayerUtils -----------------------------------------------------------------------------------


// The side's world with its players; a Lua error where the side has none (the set-up machine).
template <int Side>
ScriptWorld& PlayerWorldOf(const char* function)
{
    ScriptWorld* world = (Side == ScriptSide::CLIENT) ? ScriptWorlds::ClientWorld() : ScriptWorlds::ServerForThisThread();
    PlayerNS::Player* players = nullptr;
    // The cast gives both branches the common base type; the client and server managers are
    // different classes, and the conditional needs one type.
    if (world) players = (Side == ScriptSide::CLIENT) ? static_cast<PlayerNS::Player*>(world->clientPlayers) : world->serverPlayers;
    if (players == nullptr)
        throw std::runtime_error(std::string("PlayerUtils.") + function +
                                 ": there is no world here (the set-up machine runs before any world exists).");
    return *world;
}

// Dereferences without a check, so the world must come from PlayerWorldOf of the same side, which
// has already thrown if the manager is null.
template <int Side>
PlayerNS::Player& PlayersOf(ScriptWorld& world)
{
    if ((Side == ScriptSide::CLIENT)) return *world.clientPlayers;
    return *world.serverPlayers;
}

template <int Side>
Entity* Get(const UNIQUE_ENTITY& handle)
{
    // Called for its error alone: a side without a world raises a Lua error, while a handle that
    // finds no player answers nil.
    PlayerWorldOf<Side>("Get");
    return (Side == ScriptSide::CLIENT) ? ScriptWorlds::ClientPlayer(handle) : ScriptWorlds::ServerPlayer(handle);
}

// Alive here means that the handle still finds a player on this side; nothing about the player's
// own state is read.
template <int Side>
bool IsAlive(const UNIQUE_ENTITY& handle)
{
    PlayerWorldOf<Side>("IsAlive");
    return ((Side == ScriptSide::CLIENT) ? ScriptWorlds::ClientPlayer(handle) : ScriptWorlds::ServerPlayer(handle)) != nullptr;
}

// Nil before the client knows its own player.
Entity* GetCurrentClientPlayer() { return PlayerWorldOf<ScriptSide::CLIENT>("GetCurrentClientPlayer").clientPlayers->GetLocalPlayer(); }

// Sizes are held within a range whose doubles and halves stay exact and whose sums cannot wrap.
constexpr int32_t MAX_EXTENT = 1 << 29;

// The live players of the side whose boxes overlap the rectangle, in the locator's order; with a
// radius, only those whose centre (integer halves) lies within it of (cx, cy).
template <int Side>
PlayerSearchList Search(ScriptWorld& world, double x, double y, int32_t w, int32_t h, bool circle, double cx, double cy,
                        double r)
{
    PlayerSearchList list;
    // At and Set later use this flag to pick the manager, so it must match the side whose handles
    // are stored.
    list.server = !(Side == ScriptSide::CLIENT);
    // Unusable input gives an empty list, not an error.
    if (w < 0 || h < 0 || !std::isfinite(x) || !std::isfinite(y)) return list;
    // Kept per thread to reuse its storage between searches; it has to be cleared, or handles from
    // the previous search would remain.
    static thread_local std::vector<WorldNS::LocatorHandle> found;
    found.clear();
    world.chunks->SearchByRect(WorldNS::LOCATOR_PLAYER, found, std::min(w, MAX_EXTENT), std::min(h, MAX_EXTENT), x, y);
    PlayerNS::Player& players = PlayersOf<Side>(world);
    for (WorldNS::LocatorHandle key : found) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        Entity* p = players.Table().Resolve(handle);
        // The locator's answer may name a player the table does not resolve; such entries are left
        // out.
        if (!p) continue;
        // A centre exactly at the radius is kept. For a player at x 100 with width 21 the centre
        // is 110, since the half is cut to 10.
        if (circle && std::hypot(p->x + p->width / 2 - cx, p->y + p->height / 2 - cy) > r) continue;
        list.handles.push_back(handle);
    }
    return list;
}

template <int Side>
PlayerSearchList SearchByRect(double x, double y, int32_t w, int32_t h)
{
    return Search<Side>(PlayerWorldOf<Side>("SearchByRect"), x, y, w, h, false, 0, 0, 0);
}

// The locator searches the square around the circle, and the distance test then trims the corners.
// Radius 100 at (500, 300) searches 200 by 200 from (400, 200); a centre at (590, 390) lies in the
// square but about 127 away, so it is dropped.
template <int Side>
PlayerSearchList SearchByCircle(double x, double y, int32_t r)
{
    ScriptWorld& world = PlayerWorldOf<Side>("SearchByCircle");
    if (r < 0) r = -1; // nothing is within a negative radius
    const int32_t reach = std::min(std::max(r, 0), MAX_EXTENT);
    return Search<Side>(world, x - reach, y - reach, 2 * reach, 2 * reach, true, x, y, r);
}

// Rays longer than this never count as seeing.
constexpr double MAX_SIGHT = 2000.0;

// Answers one player or nil. With radius 5000 and throughBlocks false, a nearest player whose
// centre is 3000 away gives nil; with throughBlocks true the same player is returned.
template <int Side>
Entity* SearchNearestPlayer(double x, double y, int32_t radius, Opt<bool, 0> throughBlocks)
{
    ScriptWorld& world = PlayerWorldOf<Side>("SearchNearestPlayer");
    if (radius < 0 || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    PlayerNS::Locator locator(PlayersOf<Side>(world), *world.chunks, world.map);
    const UNIQUE_ENTITY handle = locator.FindNearestInRange(std::min(radius, MAX_EXTENT), throughBlocks, x, y);
    Entity* p = handle.entityID > 0 ? PlayersOf<Side>(world).Table().Resolve(handle) : nullptr;
    // The nearest is out of sight's reach: every other one is farther.
    if (p && !throughBlocks && std::hypot(p->x + p->width / 2 - x, p->y + p->height / 2 - y) > MAX_SIGHT) return nullptr;
    return p;
}

// The side's checker tests the box; the attack is both input and output, the hit handle output.
template <int Side>
bool WeaponCollideSkipping(const char* name, const ItemStackPtr& weapon, const OrientedBox& box, BaseAttack& attack,
                           const UNIQUE_ENTITY& skip, UNIQUE_ENTITY& hit)
{
    ScriptWorld& world = PlayerWorldOf<Side>(name);
    // Cleared before the first return, so a handle left from an earlier call cannot pass for a hit
    // when there is no checker.
    hit = UNIQUE_ENTITY();
    if (!world.tools) return false;
    const ToolNS::ObbDouble obb{box.centerX, box.centerY, box.width, box.height, box.angle};
    // The checker reads the script's attack and writes to this copy, so its input does not change
    // while it works.
    BaseAttack working = attack;
    // The checker compares and answers the side's own handles; scripts hold keys (a client copy's
    // is its server's).
    UNIQUE_ENTITY skipOwn = skip;
    // If the key finds no client copy, it is passed on unchanged.
    if ((Side == ScriptSide::CLIENT))
        if (Entity* skipped = ScriptWorlds::ClientPlayer(skip)) skipOwn = UNIQUE_ENTITY{skipped->entityID, skipped->uniqueID};
    const bool counted = world.tools->WeaponCollide(weapon.stack, obb, attack, skipOwn, working, hit);
    // Turns the side's own handle back into the key that scripts hold, the reverse of the step for
    // skip.
    if (Entity* target = hit.entityID > 0 ? PlayersOf<Side>(world).Table().Resolve(hit) : nullptr) hit = target->GetKeyValue();
    // Copied back whether or not the hit counted.
    attack = working;
    return counted;
}

template <int Side>
bool WeaponCollide(const ItemStackPtr& weapon, double /*unused*/, const OrientedBox& box, BaseAttack& attack, UNIQUE_ENTITY& hit)
{
    return WeaponCollideSkipping<Side>("WeaponCollide", weapon, box, attack, UNIQUE_ENTITY(), hit);
}

template <int Side>
bool WeaponCollideExcept(const ItemStackPtr& weapon, double /*unused*/, const OrientedBox& box, BaseAttack& attack,
                         const UNIQUE_ENTITY& skip, UNIQUE_ENTITY& hit)
{
    return WeaponCollideSkipping<Side>("WeaponCollide", weapon, box, attack, skip, hit);
}

template <int Side>
PlayerTableList GetAllEntities()
{
    ScriptWorld& world = PlayerWorldOf<Side>("GetAllEntities");
    PlayerTableList list;
    list.server = !(Side == ScriptSide::CLIENT);
    // Stores the side's own ids, not the key from GetKeyValue, because At resolves them in this
    // side's table. The list is a snapshot: players who join later are not in it.
    PlayersOf<Side>(world).ForEachLive([&](Entity& p) { list.handles.push_back(UNIQUE_ENTITY{p.entityID, p.uniqueID}); });
    return list;
}

template <int Side>
std::vector<Member> PlayerUtilsRows()
{
    std::vector<Member> rows{Static<&Get<Side>>("Get")};
    // The function is fixed to the client's world, so the server's table has no such name.
    if ((Side == ScriptSide::CLIENT)) rows.push_back(Static<&GetCurrentClientPlayer>("GetCurrentClientPlayer"));
    // Both WeaponCollide rows share one script name and differ by the skip handle. Rows of one
    // name are tried from the last, so their order matters.
    for (Member m : {Static<&IsAlive<Side>>("IsAlive"), Static<&SearchByRect<Side>>("SearchByRect"),
                     Static<&SearchByCircle<Side>>("SearchByCircle"), Static<&SearchNearestPlayer<Side>>("SearchNearestPlayer"),
                     Static<&WeaponCollide<Side>>("WeaponCollide"), Static<&WeaponCollideExcept<Side>>("WeaponCollide"),
                     Static<&GetAllEntities<Side>>("GetAllEntities")})
        rows.push_back(m);
    return rows;
}

} // namespace

// Holds the member functions themselves, not their results, so the rows are built when first asked
// for. The names are the same as in RegisterPlayerListClasses; change them together.
const std::vector<RuntimeTable>& PlayerListTables()
{
    static const std::vector<RuntimeTable> tables{
        {"MyArrayList_PlayerNS__Entity__", "MyArrayList<PlayerNS::Entity*>", &SearchListMembers},
        {"TArrayList_PlayerNS__Entity__", "TArrayList<PlayerNS::Entity*>", &TableListMembers},
    };
    return tables;
}

void RegisterPlayerListClasses(lua_State* L)
{
    RegisterClass(L, "MyArrayList_PlayerNS__Entity__", "MyArrayList<PlayerNS::Entity*>", "",
                  ValueCollector<PlayerSearchList>(), &SearchListMembers());
    RegisterClass(L, "TArrayList_PlayerNS__Entity__", "TArrayList<PlayerNS::Entity*>", "", ValueCollector<PlayerTableList>(),
                  &TableListMembers());
}

// Built on the first call and then shared, so the returned reference stays valid. The side is
// fixed at compile time, and the functions in these rows do not choose it at run time.
const MemberList& ClientPlayerUtilsMembers()
{
    static const MemberList rows(PlayerUtilsRows<ScriptSide::CLIENT>());
    return rows;
}

const MemberList& ServerPlayerUtilsMembers()
{
    static const MemberList rows(PlayerUtilsRows<ScriptSide::SERVER>());
    return rows;
}
