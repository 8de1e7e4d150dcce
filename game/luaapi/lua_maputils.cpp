// MapUtils: the tile world as the service units' scripts read and change it. Both units register
// the same names with the same arguments; each works on its own side's world (ScriptWorld). What
// changes the world by the game's rules acts on the server only, the client's twin checks its
// arguments and answers false or nothing; the direct cell edits act on both sides.
//
// The set-up machine opens the server unit before any world exists: there, and wherever a side
// has no world, every function raises a Lua error. A block id beyond the block table, or a
// liquid id beyond the liquid table, is a Lua error too: such an id would be written into cells
// that neither the chunk files nor the clients can name.
//
// The server's changes go through its block actions (BlockNS::ActionServer), so hooks, drops,
// particles, sounds, liquid wake-ups and cascades happen as for any other change.
//
// GetBlockEntity answers on either side from that side's chunks (the client's mirror holds none).
//
// The signal functions (TriggerSignal, DelayTriggerSignal, SetWireActivate, RemoveWireAndDrop) act
// on the server's wires; on the client they answer false or nothing. A script's TriggerSignal sets
// the tag of trigger blocks only (a switch's on or off), like every other signal.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <lua.hpp>

#include "blockactions/actionserver.h"
#include "blockactions/liquidsimulator.h"
#include "blockactions/toolcheck.h"
#include "blockactions/wiresystem.h"
#include "blocks/blockdatatable.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/maputils.h"
#include "script/bindings/luavalues.h"
#include "net/scriptworld.h"
#include "client/actionclient.h"
#include "client/clientcamera.h"
#include "render/blockrenderer.h"
#include "scripting/operatedmod.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

using namespace Kelvane::LuaBind;
using WorldNS::Unit;

namespace {

constexpr bool IsClient(int side) { return side == ScriptSide::CLIENT; }

// The side's world; a Lua error naming the function where there is none.
template <int Side>
ScriptWorld& WorldOf(const char* function)
{
    ScriptWorld* world = nullptr;
    if (IsClient(Side)) world = ScriptWorlds::Client().map ? &ScriptWorlds::Client() : nullptr;
    else world = ScriptWorlds::ServerForThisThread();
    // The server's world always comes with its block actions.
    if (world && !IsClient(Side) && !world->actions) world = nullptr;
    if (world == nullptr)
        throw std::runtime_error(Kelvane::IString("MapUtils.%s: there is no world here (the set-up machine runs before any world exists).",
                                                  function)
                                     .Str());
    return *world;
}

// An id of 1 or more must name a block of the table.
void RequireBlock(const ScriptWorld& world, int id, const char* function)
{
    if (id > world.map->Blocks().BlockCount())
        throw std::runtime_error(Kelvane::IString("MapUtils.%s: the block id %d names no block.", function, id).Str());
}

const Unit* FindUnit(ScriptWorld& world, int x, int y) { return world.chunks->FindUnit(x, y); }
Unit* FindMutableUnit(ScriptWorld& world, int x, int y) { return world.chunks->FindUnit(x, y); }

// ---- reads ----------------------------------------------------------------------------------------

template <int Side>
bool IsValid(int x, int y)
{
    return WorldOf<Side>("IsValid").chunks->IsUnitLoaded(x, y);
}

template <int Side>
bool IsAreaValid(int x, int y, int w, int h)
{
    ScriptWorld& world = WorldOf<Side>("IsAreaValid");
    if (w < 1 || h < 1) return false;
    // A far end beyond 32 bits lies in no chunk.
    if (int64_t(x) + w > INT32_MAX || int64_t(y) + h > INT32_MAX) return false;
    return world.chunks->IsAreaLoaded(x, y, w, h);
}

template <int Side>
bool IsSolid(int x, int y)
{
    return WorldOf<Side>("IsSolid").map->IsSolid(x, y);
}

template <int Side>
bool HasFront(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("HasFront"), x, y);
    return u && u->HasFront();
}

template <int Side>
bool HasWall(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("HasWall"), x, y);
    return u && u->HasWall();
}

template <int Side>
bool HasLiquid(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("HasLiquid"), x, y);
    return u && u->LiquidID() > 0;
}

template <int Side>
int32_t GetFrontID(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("GetFrontID"), x, y);
    return u ? static_cast<int32_t>(u->FrontID()) : 0;
}

// The in-out arguments are read and overwritten: they never change the results.
template <int Side>
std::tuple<int32_t, uint32_t> GetFrontIDTag(int x, int y, Opt<int32_t, 0>, Opt<uint32_t, 0>)
{
    ScriptWorld& world = WorldOf<Side>("GetFrontIDTag");
    int id = 0;
    uint32_t tag = 0;
    if (world.map->GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id == 0) return std::make_tuple(0, 0u);
    return std::make_tuple(static_cast<int32_t>(id), tag);
}

template <int Side>
int32_t GetWallID(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("GetWallID"), x, y);
    return u ? static_cast<int32_t>(u->WallID()) : 0;
}

template <int Side>
int32_t GetLiquidID(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("GetLiquidID"), x, y);
    return u ? static_cast<int32_t>(u->LiquidID()) : 0;
}

template <int Side>
std::tuple<int32_t, int32_t> GetLiquidIDAmount(int x, int y, Opt<int32_t, 0>, Opt<int32_t, 0>)
{
    const Unit* u = FindUnit(WorldOf<Side>("GetLiquidIDAmount"), x, y);
    if (!u || !u->HasLiquid()) return std::make_tuple(0, 0);
    return std::make_tuple(static_cast<int32_t>(u->LiquidID()), static_cast<int32_t>(u->LiquidAmount()));
}

template <int Side>
bool CanSetFrontTag(int x, int y)
{
    return WorldOf<Side>("CanSetFrontTag").map->CanSetFrontTag(x, y);
}

template <int Side>
std::tuple<double, double> GetFrontCenterXY(int x, int y, Opt<double, 0>, Opt<double, 0>)
{
    double cx = 0, cy = 0;
    WorldOf<Side>("GetFrontCenterXY").map->GetFrontCenterXY(x, y, cx, cy);
    return std::make_tuple(cx, cy);
}

// One step towards a furniture's origin.
template <int Side>
std::tuple<int32_t, int32_t> GetBodyPos(int x, int y, Opt<int32_t, 0>, Opt<int32_t, 0>)
{
    const Unit* u = FindUnit(WorldOf<Side>("GetBodyPos"), x, y);
    if (!u) {
        Kelvane::Log::Error("Unit(%d,%d) is not exist because chunk(%d,%d) is unloaded.", x, y, WorldNS::ChunkOf(x),
                            WorldNS::ChunkOf(y));
        return std::make_tuple(x, y);
    }
    if (!u->IsSubUnit()) return std::make_tuple(x, y);
    // Sums in 64 bits: a link read from a cell never overflows the coordinates it is added to.
    const int64_t ox = int64_t(x) + WorldNS::LinkDx(u->frontTag), oy = int64_t(y) + WorldNS::LinkDy(u->frontTag);
    if (ox < INT32_MIN || ox > INT32_MAX || oy < INT32_MIN || oy > INT32_MAX) return std::make_tuple(x, y);
    return std::make_tuple(static_cast<int32_t>(ox), static_cast<int32_t>(oy));
}

template <int Side>
bool HasWire(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("HasWire"), x, y);
    return u && u->Wires() != 0;
}

template <int Side>
int32_t GetWireID(int x, int y)
{
    const Unit* u = FindUnit(WorldOf<Side>("GetWireID"), x, y);
    return u ? static_cast<int32_t>(u->Wires()) : 0;
}

// ---- placement checks ---------------------------------------------------------------------------

template <int Side, bool NeedNeighbour>
bool CanSetWallRule(int x, int y, int id)
{
    const char* name = NeedNeighbour ? "CanPlaceWall" : "CanSetWall";
    ScriptWorld& world = WorldOf<Side>(name);
    if (id < 1) return false;
    RequireBlock(world, id, name);
    return world.map->CanSetWall(x, y, id, NeedNeighbour);
}

// The front rule of a side, support skipped or not, with the body test on request: on the server
// the block actions' (players' boxes on the unit), on the client the client's block actions'.
bool FrontRule(ScriptWorld& world, bool client, int x, int y, int id, bool replace, bool checkEntities,
               bool ignoreSupport)
{
    if (!client) return world.actions->CanSetFront(x, y, id, !replace, !checkEntities, ignoreSupport);
    if (world.clientActions) return world.clientActions->CanPlaceFront(x, y, id, !replace, !checkEntities, ignoreSupport);
    return world.map->CanPlaceFront(x, y, id, !replace, ignoreSupport);
}

template <int Side, bool IgnoreSupport>
bool CanFrontRule(int x, int y, int id, Opt<bool, 1> replace, Opt<bool, 0> checkEntities)
{
    const char* name = IgnoreSupport ? "CanSetFront" : "CanPlaceFront";
    ScriptWorld& world = WorldOf<Side>(name);
    if (id < 1) return false;
    RequireBlock(world, id, name);
    return FrontRule(world, IsClient(Side), x, y, id, replace, checkEntities, IgnoreSupport);
}

// ---- world changes by the game's rules -----------------------------------------------------------

template <int Side, bool NeedNeighbour>
bool WallPlacement(int x, int y, int id, bool particles, bool sound)
{
    const char* name = NeedNeighbour ? "PlaceWall" : "SetWall";
    ScriptWorld& world = WorldOf<Side>(name);
    if (IsClient(Side) || id < 1) return false;
    RequireBlock(world, id, name);
    return world.actions->PlaceWall(x, y, id, particles, sound, NeedNeighbour);
}
template <int Side>
bool SetWall(int x, int y, int id, Opt<bool, 0> particles, Opt<bool, 0> sound)
{
    return WallPlacement<Side, false>(x, y, id, particles, sound);
}
template <int Side>
bool PlaceWall(int x, int y, int id, Opt<bool, 1> particles, Opt<bool, 1> sound)
{
    return WallPlacement<Side, true>(x, y, id, particles, sound);
}

// The server places through its block actions: the front rule with the body test, the fronts in
// the way destroyed with drops, the block written, its hooks, particles and sound as asked. The
// argument called spare is read and has no effect.
template <int Side>
bool SetFront(int x, int y, int id, Opt<bool, 1> /*spare*/, Opt<bool, 0> particles, Opt<bool, 0> sound)
{
    ScriptWorld& world = WorldOf<Side>("SetFront");
    if (IsClient(Side) || id < 1) return false;
    RequireBlock(world, id, "SetFront");
    return world.actions->PlaceFront(x, y, id, 0, true, particles, sound);
}

// On the client: the world map's plain placement into the client's world (no checks, hooks, drops
// or sounds), true whatever it did.
template <int Side>
bool PlaceFront(int x, int y, int id, Opt<bool, 1> /*spare*/, Opt<bool, 1> particles, Opt<bool, 1> sound)
{
    ScriptWorld& world = WorldOf<Side>("PlaceFront");
    if (id < 1) return false;
    RequireBlock(world, id, "PlaceFront");
    if (IsClient(Side)) {
        world.map->PlaceFront(x, y, id);
        return true;
    }
    return world.actions->PlaceFront(x, y, id, 0, false, particles, sound);
}

// A front is destroyed at its furniture's origin, the whole furniture intact; false when no front
// resolves there.
template <int Side>
bool DestroyFront(const char* name, int x, int y, const BlockNS::DestroyParameter& p)
{
    ScriptWorld& world = WorldOf<Side>(name);
    if (IsClient(Side)) return false;
    int ox = x, oy = y;
    if (!world.map->ResolveFrontOrigin(ox, oy)) return false;
    world.actions->DestroyFront(ox, oy, p);
    return true;
}

BlockNS::DestroyParameter Destroying(bool silkTouch, int32_t fortune, bool dropItem, bool showEffect, bool playSound)
{
    BlockNS::DestroyParameter p;
    p.boom = false;
    p.silkTouch = silkTouch ? 1 : 0;
    p.fortune = fortune;
    p.dropItem = dropItem;
    p.showEffect = showEffect;
    p.playSound = playSound;
    return p;
}

template <int Side>
bool RemoveFront(int x, int y, Opt<bool, 0> showEffect, Opt<bool, 0> playSound)
{
    return DestroyFront<Side>("RemoveFront", x, y, Destroying(false, 0, false, showEffect, playSound));
}

template <int Side>
bool RemoveFrontAndDrop(int x, int y, Opt<bool, 0> silkTouch, Opt<int32_t, 0> fortune, Opt<bool, 1> showEffect,
                        Opt<bool, 1> playSound)
{
    return DestroyFront<Side>("RemoveFrontAndDrop", x, y, Destroying(silkTouch, fortune, true, showEffect, playSound));
}

template <int Side>
bool DestroyWall(const char* name, int x, int y, const BlockNS::DestroyParameter& p)
{
    ScriptWorld& world = WorldOf<Side>(name);
    if (IsClient(Side)) return false;
    return world.actions->RemoveWall(x, y, p);
}

template <int Side>
bool RemoveWall(int x, int y, Opt<bool, 0> showEffect, Opt<bool, 0> playSound)
{
    return DestroyWall<Side>("RemoveWall", x, y, Destroying(false, 0, false, showEffect, playSound));
}

template <int Side>
bool RemoveWallAndDrop(int x, int y, Opt<bool, 0> silkTouch, Opt<int32_t, 0> fortune, Opt<bool, 1> showEffect,
                       Opt<bool, 1> playSound)
{
    return DestroyWall<Side>("RemoveWallAndDrop", x, y, Destroying(silkTouch, fortune, true, showEffect, playSound));
}

// A block animation for the clients that see the unit; records the list cannot play are dropped.
template <int Side>
void PlayAnimation(int x, int y, int firstFrame, int frameCount, int ticksPerFrame, bool forward)
{
    ScriptWorld& world = WorldOf<Side>("PlayAnimation");
    if (!IsClient(Side)) world.actions->PlayAnimation(x, y, firstFrame, frameCount, ticksPerFrame, forward);
}

template <int Side>
void TriggerLiquid(int x, int y)
{
    ScriptWorld& world = WorldOf<Side>("TriggerLiquid");
    if (IsClient(Side)) return;
    if (LiquidSimulator* liquids = world.actions->GetServices().liquids) liquids->TriggerLiquid(x, y);
}

template <int Side>
void DoRandomTick(int x, int y)
{
    ScriptWorld& world = WorldOf<Side>("DoRandomTick");
    if (!IsClient(Side) && world.loader && world.chunks->IsUnitLoaded(x, y)) world.loader->DoRandomTick(x, y);
}

template <int Side>
bool SetFrontTag(int x, int y, uint32_t tag)
{
    ScriptWorld& world = WorldOf<Side>("SetFrontTag");
    if (IsClient(Side) || !world.map->CanSetFrontTag(x, y)) return false;
    world.chunks->SetFrontTag(x, y, tag);
    return true;
}

template <int Side>
void SetAnimationIndex(int x, int y, int index)
{
    ScriptWorld& world = WorldOf<Side>("SetAnimationIndex");
    if (IsClient(Side) || index < 0 || index > 15) return;
    Unit* u = FindMutableUnit(world, x, y);
    if (!u || u->AnimationIndex() == static_cast<uint32_t>(index)) return;
    u->SetAnimationIndex(static_cast<uint32_t>(index));
    world.chunks->MarkUnitChanged(x, y);
}

template <int Side>
bool RemoveLiquid(int x, int y)
{
    ScriptWorld& world = WorldOf<Side>("RemoveLiquid");
    if (IsClient(Side)) return false;
    Unit* u = FindMutableUnit(world, x, y);
    if (!u) return false;
    if (u->HasLiquid()) u->ClearLiquidBits();
    world.chunks->MarkLiquidChanged(x, y);
    world.chunks->MarkUnitChanged(x, y);
    return true;
}

// ---- direct cell edits (both sides, each on its own world) --------------------------------------

template <int Side>
void SyncUnit(int x, int y)
{
    ScriptWorld& world = WorldOf<Side>("SyncUnit");
    if (world.chunks->IsUnitLoaded(x, y)) world.chunks->MarkUnitChanged(x, y);
}

// No liquid rule, hook or wake-up runs: the cell takes the id and the amount as they are.
template <int Side>
bool SetLiquid(int x, int y, int id, Opt<int32_t, 63> amount)
{
    ScriptWorld& world = WorldOf<Side>("SetLiquid");
    const int count = g_liquidRegistry ? g_liquidRegistry->Count() : 0;
    if (id < 0 || id > count || id > WorldNS::MAX_LIQUID_ID)
        throw std::runtime_error(Kelvane::IString("MapUtils.SetLiquid: the liquid id %d names no liquid.", id).Str());
    Unit* u = FindMutableUnit(world, x, y);
    if (!u) return false;
    u->SetLiquidBits(static_cast<uint32_t>(id), static_cast<uint32_t>(static_cast<int32_t>(amount)) & 63u);
    world.chunks->MarkLiquidChanged(x, y);
    world.chunks->MarkUnitChanged(x, y);
    return true;
}

// Colours 1-4 add that wire, inactive; any other colour changes no bit, but the unit is marked all
// the same.
template <int Side>
bool SetWire(int x, int y, int colour)
{
    ScriptWorld& world = WorldOf<Side>("SetWire");
    Unit* u = FindMutableUnit(world, x, y);
    if (!u) return false;
    if (colour >= 1 && colour <= 4) u->SetWire(colour);
    world.chunks->MarkUnitChanged(x, y);
    return true;
}

template <int Side>
bool RemoveWire(int x, int y)
{
    ScriptWorld& world = WorldOf<Side>("RemoveWire");
    Unit* u = FindMutableUnit(world, x, y);
    if (!u) return false;
    u->ClearWires();
    world.chunks->MarkUnitChanged(x, y);
    return true;
}

// ---- signals (the server's wires) -----------------------------------------------------------------

template <int Side>
bool TriggerSignal(int x, int y, bool state)
{
    ScriptWorld& world = WorldOf<Side>("TriggerSignal");
    BlockNS::WireSystem* wires = IsClient(Side) ? nullptr : world.actions->Wires();
    if (!wires) return false;
    wires->TriggerSignal(x, y, state, true);
    return true;
}

// False when the unit is in no loaded chunk, the delay lies outside 0..MAX_DELAY ticks or too many
// signals are pending.
template <int Side>
bool DelayTriggerSignal(int x, int y, bool state, double delay)
{
    ScriptWorld& world = WorldOf<Side>("DelayTriggerSignal");
    BlockNS::WireSystem* wires = IsClient(Side) ? nullptr : world.actions->Wires();
    if (!wires || !std::isfinite(delay) || delay < 0 || delay > BlockNS::WireSystem::MAX_DELAY) return false;
    return wires->DelayTriggerSignal(x, y, static_cast<int32_t>(delay), state, true);
}

template <int Side>
void SetWireActivate(int x, int y, bool active)
{
    ScriptWorld& world = WorldOf<Side>("SetWireActivate");
    BlockNS::WireSystem* wires = IsClient(Side) ? nullptr : world.actions->Wires();
    if (wires) wires->SetWireActivate(x, y, active);
}

template <int Side>
bool RemoveWireAndDrop(int x, int y, Opt<bool, 1> playSound)
{
    ScriptWorld& world = WorldOf<Side>("RemoveWireAndDrop");
    BlockNS::WireSystem* wires = IsClient(Side) ? nullptr : world.actions->Wires();
    return wires && wires->RemoveWireAndDrop(x, y, static_cast<bool>(playSound));
}

// The side's checker tests the box against the map: a solid block under it, and whether a block
// that weapons break was cut (only the server's checker cuts, and only when asked). The third and
// fourth arguments are read and overwritten.
template <int Side>
std::tuple<bool, bool> WeaponCollideWithMap(const OrientedBox& box, bool breakBlocks, Opt<bool, 0>, Opt<bool, 0>)
{
    ScriptWorld& world = WorldOf<Side>("WeaponCollideWithMap");
    bool hitSolid = false, broke = false;
    if (world.tools) {
        const ToolNS::ObbDouble obb{box.centerX, box.centerY, box.width, box.height, box.angle};
        world.tools->WeaponCollideWithMap(obb, breakBlocks && !IsClient(Side), hitSolid, broke);
    }
    return std::make_tuple(hitSolid, broke);
}

// The client's placement preview: the block drawn at the world pixel (px, py), placed on the screen
// by the camera's view, facing away from (fromX, fromY); more opaque with highlight.
template <int Side>
void SetBlockRenderPreview(int id, double px, double py, bool highlight, double fromX, double fromY)
{
    ScriptWorld& world = WorldOf<Side>("SetBlockRenderPreview");
    if (id >= 1) RequireBlock(world, id, "SetBlockRenderPreview");
    if (!IsClient(Side) || !world.blockRenderer || !world.camera) return;
    int32_t direction = (fromX > px ? 4 : 0) + (fromY > py ? 8 : 0);
    const double a = std::atan2(py - fromY, px - fromX);
    if (std::fabs(a) < 0.78539816339745) direction += 1;
    else if (!(std::fabs(a) > 2.35619449019235)) direction += a < 0 ? 2 : 3;
    const double x = std::floor(px - world.camera->viewLeft), y = std::floor(py - world.camera->viewTop);
    if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("MapUtils.SetBlockRenderPreview: the position must be finite");
    world.blockRenderer->SetPlacementPreview(id, static_cast<float>(x), static_cast<float>(y), highlight, direction);
}

template <int Side>
void ClearBlockRenderPreview()
{
    ScriptWorld& world = WorldOf<Side>("ClearBlockRenderPreview");
    if (IsClient(Side) && world.blockRenderer) world.blockRenderer->ClearPlacementPreview();
}

// ---- block entities -------------------------------------------------------------------------------

// A unit coordinate from a script: a whole, finite number that a 32-bit unit can hold.
int32_t UnitCoordinate(double v, const char* function)
{
    if (!std::isfinite(v) || v != std::floor(v) || v < double(INT32_MIN) || v > double(INT32_MAX))
        throw std::out_of_range(
            Kelvane::IString("MapUtils.%s: a unit coordinate must be a finite whole number within the world.", function).Str());
    return static_cast<int32_t>(v);
}

// The live entity of the block covering the unit, or null (after logging) when its chunk is not loaded.
BlockNS::Entity* LiveEntityAt(ScriptWorld& world, int32_t x, int32_t y)
{
    if (!world.chunks->IsUnitLoaded(x, y)) {
        Kelvane::Log::Error("Chunk (%d,%d) is not exist.", WorldNS::ChunkOf(x), WorldNS::ChunkOf(y));
        return nullptr;
    }
    // A furniture's sub-unit finds its origin's entity.
    return world.map->GetBlockEntity(x, y);
}

// Any kind's entity at the unit, under its kind's class; nil where there is none.
template <int Side>
Pushed GetBlockEntityAt(lua_State* L, double x, double y)
{
    ScriptWorld& world = WorldOf<Side>("GetBlockEntity");
    PushBlockEntity(L, LiveEntityAt(world, UnitCoordinate(x, "GetBlockEntity"), UnitCoordinate(y, "GetBlockEntity")));
    return Pushed{1};
}

// The scripted entity of that type at the unit; nil for any other entity or none.
template <int Side>
BlockNS::ModEntity* GetScriptedBlockEntity(double typeId, double x, double y)
{
    ScriptWorld& world = WorldOf<Side>("GetBlockEntity");
    if (!std::isfinite(typeId) || typeId != std::floor(typeId))
        throw std::invalid_argument("MapUtils.GetBlockEntity: the block-entity type id must be a finite whole number.");
    BlockNS::Entity* e = LiveEntityAt(world, UnitCoordinate(x, "GetBlockEntity"), UnitCoordinate(y, "GetBlockEntity"));
    if (e == nullptr || e->kind != BlockNS::KIND_MOD || double(e->id) != typeId) return nullptr;
    return static_cast<BlockNS::ModEntity*>(e);
}

template <int Side>
std::vector<Member> MapRows()
{
    std::vector<Member> rows{
        Static<&IsValid<Side>>("IsValid"),
        Static<&IsAreaValid<Side>>("IsAreaValid"),
        Static<&IsSolid<Side>>("IsSolid"),
        Static<&HasFront<Side>>("HasFront"),
        Static<&HasWall<Side>>("HasWall"),
        Static<&HasLiquid<Side>>("HasLiquid"),
        Static<&GetFrontID<Side>>("GetFrontID"),
        Static<&GetFrontIDTag<Side>>("GetFrontIDTag"),
        Static<&GetWallID<Side>>("GetWallID"),
        Static<&GetLiquidID<Side>>("GetLiquidID"),
        Static<&GetLiquidIDAmount<Side>>("GetLiquidIDAmount"),
        Static<&CanSetFrontTag<Side>>("CanSetFrontTag"),
        Static<&GetFrontCenterXY<Side>>("GetFrontCenterXY"),
        Static<&GetBodyPos<Side>>("GetBodyPos"),
        Static<&HasWire<Side>>("HasWire"),
        Static<&GetWireID<Side>>("GetWireID"),
        Static<&CanSetWallRule<Side, false>>("CanSetWall"),
        Static<&CanSetWallRule<Side, true>>("CanPlaceWall"),
        Static<&CanFrontRule<Side, true>>("CanSetFront"),
        Static<&CanFrontRule<Side, false>>("CanPlaceFront"),
        Static<&SetWall<Side>>("SetWall"),
        Static<&PlaceWall<Side>>("PlaceWall"),
        Static<&SetFront<Side>>("SetFront"),
        Static<&PlaceFront<Side>>("PlaceFront"),
        Static<&RemoveFront<Side>>("RemoveFront"),
        Static<&RemoveFrontAndDrop<Side>>("RemoveFrontAndDrop"),
        Static<&RemoveWall<Side>>("RemoveWall"),
        Static<&RemoveWallAndDrop<Side>>("RemoveWallAndDrop"),
        Static<&SetFrontTag<Side>>("SetFrontTag"),
        Static<&PlayAnimation<Side>>("PlayAnimation"),
        Static<&SetAnimationIndex<Side>>("SetAnimationIndex"),
        Static<&RemoveLiquid<Side>>("RemoveLiquid"),
        Static<&TriggerLiquid<Side>>("TriggerLiquid"),
        Static<&DoRandomTick<Side>>("DoRandomTick"),
        Static<&SyncUnit<Side>>("SyncUnit"),
        Static<&SetLiquid<Side>>("SetLiquid"),
        Static<&SetWire<Side>>("SetWire"),
        Static<&RemoveWire<Side>>("RemoveWire"),
        Static<&TriggerSignal<Side>>("TriggerSignal"),
        Static<&DelayTriggerSignal<Side>>("DelayTriggerSignal"),
        Static<&SetWireActivate<Side>>("SetWireActivate"),
        Static<&RemoveWireAndDrop<Side>>("RemoveWireAndDrop"),
        Static<&SetBlockRenderPreview<Side>>("SetBlockRenderPreview"),
        Static<&ClearBlockRenderPreview<Side>>("ClearBlockRenderPreview"),
        Static<&WeaponCollideWithMap<Side>>("WeaponCollideWithMap"),
        Static<&GetBlockEntityAt<Side>>("GetBlockEntity"),
        Static<&GetScriptedBlockEntity<Side>>("GetBlockEntity"),
    };
    return rows;
}

} // namespace

const MemberList& ClientMapUtilsMembers()
{
    static const MemberList rows(MapRows<ScriptSide::CLIENT>());
    return rows;
}

const MemberList& ServerMapUtilsMembers()
{
    static const MemberList rows(MapRows<ScriptSide::SERVER>());
    return rows;
}
