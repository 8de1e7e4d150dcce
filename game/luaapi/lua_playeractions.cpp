// The player actions of PlayerNS.Entity: hits, teleports, the backpack, thrown items and the dig
// and place requests of the client's own player. What changes the authoritative world runs only on
// a server entity (through the server's player manager), the requests only on the client, for the
// client's own player whichever player the script passed; everywhere else they do nothing (or
// answer false).
//
// The player's items live in its stack inventories, the one store: the backpack's cells 0-9 are
// the hot bar. GetHeldItemSlot hands the held cell as a legacy slot (SPIE) that reads and writes
// the cell, and ClearBackpack empties the 50 backpack cells and the 24 equipment cells.
//
// OpenGuiRemote asks the server (server-bound 51) to open a scripted container for the client's
// own player.
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

#include <lua.hpp>

#include "luaapi/gameluaclasses.h"
#include "luaapi/npcbindings.h"
#include "luaapi/playeractions.h"
#include "content/mod.h"
#include "net/serverboundwriter.h"
#include "scripting/clientscripts.h"
#include "net/scriptworld.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "world/unit.h"
#include "world/worldmap.h"

using namespace Kelvane::LuaBind;
using PlayerNS::Entity;

namespace {

// The server's player manager when the entity is one of its players and the thread is the server's.
PlayerNS::PlayerServer* ServerOf(const Entity& p)
{
    if (!p.IsServerSide()) return nullptr;
    ScriptWorld* world = ScriptWorlds::ServerForThisThread();
    PlayerNS::PlayerServer* server = world ? world->serverPlayers : nullptr;
    return server && server->GetPlayer(p.entityID) == &p ? server : nullptr;
}

// The client's player manager when the entity is a client player.
PlayerNS::PlayerClient* ClientOf(const Entity& p)
{
    if (p.IsServerSide()) return nullptr;
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    return world ? world->clientPlayers : nullptr;
}

bool IsClientsOwnPlayer(const Entity& p) { return !p.IsServerSide() && p.isLocalPlayer != 0; }

void RequireFinite(double value, const char* name)
{
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(name) + " must be a finite number");
}

void SetSpeedX(Entity& p, double v)
{
    RequireFinite(v, "speedX");
    if (IsClientsOwnPlayer(p)) p.spx = v;
}

void SetSpeedY(Entity& p, double v)
{
    RequireFinite(v, "speedY");
    if (IsClientsOwnPlayer(p)) p.spy = v;
}

void StrikeWith(Entity& p, const PlayerNS::DamageSource& source, const BaseAttack& attack, double angle, bool invulnerable,
                bool playSound)
{
    if (PlayerNS::PlayerServer* server = ServerOf(p))
        PlayerNS::StrikePlayer(*server, source, p, attack, playSound ? PlayerNS::HIT_SOUND_DEFAULT : 0, invulnerable, angle);
}

void Strike(Entity& p, int32_t reason, const BaseAttack& attack, Opt<double, 0> angle, Opt<bool, 0> invulnerable,
            Opt<bool, 1> playSound)
{
    PlayerNS::DamageSource source;
    source.reason = reason;
    StrikeWith(p, source, attack, angle, invulnerable, playSound);
}

// A hit by another player names it as the attacker (reason 17).
void StrikeFromPlayer(Entity& p, const Entity& attacker, const BaseAttack& attack, Opt<double, 0> angle,
                      Opt<bool, 0> invulnerable, Opt<bool, 1> playSound)
{
    PlayerNS::DamageSource source;
    source.reason = 17;
    source.source = UNIQUE_ENTITY{attacker.entityID, attacker.uniqueID};
    StrikeWith(p, source, attack, angle, invulnerable, playSound);
}

// A hit by an NPC names it as the attacker (reason 16) by its key on the NPC's side.
void StrikeFromNpc(Entity& p, const NpcNS::Entity& attacker, const BaseAttack& attack, Opt<double, 0> angle,
                   Opt<bool, 0> invulnerable, Opt<bool, 1> playSound)
{
    PlayerNS::DamageSource source;
    source.reason = PlayerNS::REASON_NPC;
    source.source = UNIQUE_ENTITY{attacker.entityID, attacker.uniqueID};
    StrikeWith(p, source, attack, angle, invulnerable, playSound);
}

// (x, y) becomes the middle of the player's bottom edge.
void Teleport(Entity& p, double x, double y, Opt<bool, 0> playSound)
{
    if (PlayerNS::PlayerServer* server = ServerOf(p)) server->Teleport(p, x - p.width / 2, y - p.height, playSound);
}

void TeleportToSpawn(Entity& p)
{
    if (PlayerNS::PlayerServer* server = ServerOf(p)) server->TeleportToWorldSpawn(p);
}

// checkBed false: a home without a bed (the one SetHome makes) stays after the visit.
bool GoHome(Entity& p, Opt<bool, 1> checkBed)
{
    PlayerNS::PlayerServer* server = ServerOf(p);
    return server && server->GoHome(p, checkBed);
}

// Server: the unit of the player's box's top-left corner becomes its own spawn point, as a bed
// keeps it: GoHome puts the box's corner back on that unit, never lower nor further right than
// where the player stood, so never into the ground or a wall it stood beside. A client-side player
// is left alone.
bool SetHome(Entity& p)
{
    if (!ServerOf(p)) return false;
    p.spawnXi = WorldNS::PixelToUnit(p.x);
    p.spawnYi = WorldNS::PixelToUnit(p.y);
    p.hasSpawn = 1;
    return true;
}

// Every backpack and equipment cell emptied and marked changed, on either side.
void ClearBackpack(Entity& p)
{
    for (Inventory* inventory : {p.backpackInventory.get(), p.equipmentInventory.get()})
        for (int i = 0; i < inventory->GetSlotCount(); ++i) inventory->GetSlotRaw(i)->SetStackDirect(nullptr);
}

void AddBackpack(Entity& p, int32_t itemId, Opt<int32_t, 1> count)
{
    PlayerNS::PlayerServer* server = ServerOf(p);
    if (server && itemId > 0 && count > 0) server->AddBackpack(p, itemId, count);
}

// The held backpack cell as a legacy slot (a reference, never collected): read from the cell
// whenever a script reads it and written back whenever a script changes it. A held index outside
// the backpack is the inventory's error.
Pushed GetHeldItemSlot(lua_State* L, Entity& p)
{
    PushReference(L, &p.heldItemView.Bind(p.backpackInventory->GetSlot(p.heldSlot)), "SPIE");
    return Pushed{1};
}

void DropItem(Entity& p, const ItemStackPtr& stack, Opt<bool, 0> single)
{
    if (PlayerNS::PlayerServer* server = ServerOf(p)) server->DropItem(p, stack.stack, single);
}

bool RequestPlaceBlock(Entity& p, int32_t x, int32_t y, int32_t slot, bool wall)
{
    PlayerNS::PlayerClient* client = ClientOf(p);
    return client && client->RequestPlaceBlock(x, y, slot, wall);
}

// Answers false in every case, also when the wire was laid.
bool RequestPlaceWire(Entity& p, int32_t x, int32_t y, int32_t slot)
{
    if (PlayerNS::PlayerClient* client = ClientOf(p)) client->RequestPlaceWire(x, y, slot);
    return false;
}

bool RequestClickMap(Entity& p, int32_t x, int32_t y)
{
    PlayerNS::PlayerClient* client = ClientOf(p);
    return client && client->RequestClickMap(x, y);
}

bool RequestDigBlock(Entity& p, int32_t x, int32_t y, int32_t slot, bool wall, const std::string& toolType)
{
    PlayerNS::PlayerClient* client = ClientOf(p);
    return client && client->RequestDigBlock(x, y, slot, wall, toolType);
}

// The smart cursor of the client's own player: a digging search toward the unit; any other mode
// (Placing included) leaves it reset.
void SetSmartMode(Entity& p, int32_t mode, int32_t x, int32_t y, bool wall, const ItemStack* stack, const std::string* toolType)
{
    if (!IsClientsOwnPlayer(p)) return;
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    if (!world || !world->clientPlayers) return;
    world->clientPlayers->smartCursor.Set(p, *world->chunks, world->map->Blocks(), mode, x, y, wall, stack, toolType);
}
void SetSmartModeOnly(Entity& p, int32_t mode) { SetSmartMode(p, mode, 0, 0, false, nullptr, nullptr); }
void SetSmartModeWithStack(Entity& p, int32_t mode, int32_t x, int32_t y, bool wall, const ItemStackPtr& stack)
{
    SetSmartMode(p, mode, x, y, wall, stack.stack.get(), nullptr);
}
void SetSmartModeWithTool(Entity& p, int32_t mode, int32_t x, int32_t y, bool wall, const ItemStackPtr& stack,
                          const std::string& toolType)
{
    SetSmartMode(p, mode, x, y, wall, stack.stack.get(), &toolType);
}

const PlayerNS::SmartCursor* OwnSmartCursor(const Entity& p)
{
    if (!IsClientsOwnPlayer(p)) return nullptr;
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    return world && world->clientPlayers ? &world->clientPlayers->smartCursor : nullptr;
}

// The two arguments are read and not used.
std::tuple<int32_t, int32_t> GetSmartPosition(const Entity& p, Opt<int32_t, 0>, Opt<int32_t, 0>)
{
    const PlayerNS::SmartCursor* cursor = OwnSmartCursor(p);
    return cursor ? std::make_tuple(cursor->x, cursor->y) : std::make_tuple(0, 0);
}

bool IsSmartPositionFound(const Entity& p)
{
    const PlayerNS::SmartCursor* cursor = OwnSmartCursor(p);
    return cursor && cursor->found;
}

// The mod is named by its place in the mod list, as the server finds it again.
void OpenGuiRemote(Entity& p, const Mod& mod, int32_t key, int32_t a, int32_t b)
{
    if (!IsClientsOwnPlayer(p) || !g_pScriptClient) return;
    if (ServerBoundPacketWriter* writer = g_pScriptClient->ScriptPacketWriter())
        writer->WriteOpenGuiRemotePacket(mod.index, key, a, b);
}

} // namespace

std::vector<Member> WithPlayerActions(std::vector<Member> rows)
{
    const Member actions[] = {
        Pure(Method<&SetSpeedX>("SetSpeedX", "SetSpeedX")),
        Pure(Method<&SetSpeedY>("SetSpeedY", "SetSpeedY")),
        Method<&Strike>("Strike", "Strike"),
        Method<&StrikeFromPlayer>("StrikeFromPlayer", "StrikeFromPlayer"),
        Method<&StrikeFromNpc>("StrikeFromNpc", "StrikeFromNpc"),
        Method<&Teleport>("Teleport", "Teleport"),
        Method<&TeleportToSpawn>("TeleportToSpawn", "TeleportToSpawn"),
        Method<&GoHome>("GoHome", "GoHome"),
        Method<&SetHome>("SetHome", "SetHome"),
        Method<&ClearBackpack>("ClearBackpack", "ClearBackpack"),
        Method<&AddBackpack>("AddBackpack", "AddBackpack"),
        Method<&GetHeldItemSlot>("GetHeldItemSlot", "GetHeldItemSlot"),
        Method<&DropItem>("DropItem", "DropItem"),
        Method<&RequestPlaceBlock>("RequestPlaceBlock", "RequestPlaceBlock"),
        Method<&RequestPlaceWire>("RequestPlaceWire", "RequestPlaceWire"),
        Method<&RequestDigBlock>("RequestDigBlock", "RequestDigBlock"),
        Method<&RequestClickMap>("RequestClickMap", "RequestClickMap"),
        Method<&OpenGuiRemote>("OpenGuiRemote", "OpenGuiRemote"),
        // Tried from the last row: six arguments, then five, then the mode alone.
        Method<&SetSmartModeOnly>("SetSmartMode", "SetSmartMode"),
        Method<&SetSmartModeWithStack>("SetSmartMode", "SetSmartMode"),
        Method<&SetSmartModeWithTool>("SetSmartMode", "SetSmartMode"),
        Pure(Method<&GetSmartPosition>("GetSmartPosition", "GetSmartPosition")),
        Pure(Property<&IsSmartPositionFound>("isSmartPositionFound", "__IsSmartFoundPosition")),
    };
    for (const Member& m : actions) rows.push_back(m);
    return rows;
}
