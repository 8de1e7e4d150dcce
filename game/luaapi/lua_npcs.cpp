// NpcNS.Entity, NpcNS.BaseHook, NpcNS.SetupData and NpcRef. What changes the shared world (strikes,
// sounds, buffs, the full-sync request) acts only on a server NPC that the server's NPC manager
// holds; the movement routines run through the NPC's own side's manager. A scratch NPC (the
// client's NpcUtils.Create) belongs to no manager, so they do nothing on it.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "content/mod.h"
#include "content/modkind.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/containerbindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/npcbindings.h"
#include "net/scriptworld.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "players/playerentity.h"
#include "scripting/npcscripts.h"
#include "scripting/operatedmod.h"
#include "script/bindings/luacompiledpaths.h"
#include "script/bindings/luagraphicsvalues.h"

using namespace Kelvane::LuaBind;
using NpcNS::Entity;

// These are C++ type names, spelled as PushReference and RegisterClass take them: "NpcNS::Entity"
// with colons, where scripts write NpcNS.Entity. The spelling has to match exactly, including the
// pointer star in the two list types.
const char* const NPC_TYPE_NAMES[] = {"NpcNS::Entity",      "NpcNS::BaseHook",    "NpcNS::SetupData",
                                      "ModNpcEntityRef",    "MyArrayList<NpcNS::Entity*>",
                                      "TArrayList<NpcNS::Entity*>", "TextureLocation"};
// Computed from the array, so a name added above is counted without another edit.
const size_t NPC_TYPE_NAME_COUNT = sizeof(NPC_TYPE_NAMES) / sizeof(NPC_TYPE_NAMES[0]);

// Pushes exactly one value in either case, so a caller can count on one result even for a null
// NPC. What it pushes is a reference; the NPC stays with its C++ owner.
void PushNpc(lua_State* L, NpcNS::Entity* npc)
{
    if (npc) PushReference(L, npc, "NpcNS::Entity");
    else lua_pushnil(L);
}

namespace {

// ---- the NPC's side ---------------------------------------------------------------------------------

// The manager that holds the NPC on its side, or null (a scratch NPC, another side's thread).
NpcNS::Npc* ManagerOf(const Entity& npc)
{
    // Stays null when the NPC is a server one but the calling thread has no server world, which
    // the final test turns into "not held".
    NpcNS::Npc* npcs = nullptr;
    if (npc.IsServerSide()) {
        ScriptWorld* world = ScriptWorlds::ServerForThisThread();
        npcs = world ? world->serverNpcs : nullptr;
    } else {
        npcs = ScriptWorlds::Client().clientNpcs;
    }
    // The id alone is not enough: the manager must hold this very object under it. If a scratch
    // NPC carries id 7 while the manager holds another NPC as 7, the addresses differ and the
    // result is null.
    return npcs && npcs->GetByEntityID(npc.entityID) == &npc ? npcs : nullptr;
}
// The guard for everything that changes the shared world. A client NPC gives null before any
// lookup, so callers need only the one test.
NpcNS::Npc* ServerManagerOf(const Entity& npc) { return npc.IsServerSide() ? ManagerOf(npc) : nullptr; }

// Returns the value unchanged or throws for NaN and the infinities; "what" names the argument in
// the message. Callers run it before they write anything, so a bad number leaves the NPC as it
// was.
double Finite(double value, const char* what)
{
    if (!std::isfinite(value)) throw std::invalid_argument(std::string("NpcNS.Entity: ") + what + " must be a finite number.");
    return value;
}
// The finite test has to come before the limits. fmin and fmax drop a NaN operand and return the
// other one, so without it a NaN would quietly become the top speed. A finite speed that is too
// large is no error; it is cut to the limit of its sign.
double Speed(double value, const char* what)
{
    return std::fmax(-MAX_SCRIPT_SPEED, std::fmin(MAX_SCRIPT_SPEED, Finite(value, what)));
}

// Looting levels past this add nothing a drop could hold; below 0 there is no looting.
constexpr int32_t MAX_SCRIPT_LOOTING = 255;
// For example -3 gives 0, 40 stays 40 and 300 gives 255.
int32_t Looting(int32_t level) { return level < 0 ? 0 : level > MAX_SCRIPT_LOOTING ? MAX_SCRIPT_LOOTING : level; }

// ---- properties ---------------------------------------------------------------------------------------

template <uint8_t Entity::*M>
bool GetFlag(const Entity& e) noexcept
{
    return e.*M != 0;
}
// Flags are bytes in the entity. Writing exactly 1 or 0 keeps one form for "on", whatever the
// getter would accept as non-zero.
template <uint8_t Entity::*M>
void SetFlag(Entity& e, bool on)
{
    e.*M = on ? 1 : 0;
}
template <double Entity::*M>
double GetNumber(const Entity& e) noexcept
{
    return e.*M;
}
// Takes the field as a template argument, so each number gets its own setter without a handwritten
// function. The check runs before the assignment, so a refused value leaves the old one in place.
template <double Entity::*M>
void SetFinite(Entity& e, double v)
{
    e.*M = Finite(v, "the value");
}
// For speeds: NaN and infinity raise an error as in SetFinite, but a value past the limit is
// stored as the limit. A script that reads the speed back may therefore see less than it wrote.
template <double Entity::*M>
void SetSpeed(Entity& e, double v)
{
    e.*M = Speed(v, "a speed");
}
double DefaultGravity(const Entity& e) noexcept { return e.defaultGravity; }

bool IsEnemy(const Entity& e) { return e.IsEnemy(); }
bool InLiquid(const Entity& e) noexcept { return e.InLiquid(); }
bool OldInLiquid(const Entity& e) noexcept { return e.OldInLiquid(); }

// Fills the hook again on each read, so its pointer names this NPC even if the entity was copied
// from another one. Base 1 makes RunHook return at once, so Init and Update called through
// baseCall do nothing. The result points into the NPC and must not outlive it.
NpcNS::BaseHook* BaseCall(const Entity& e)
{
    Entity& npc = const_cast<Entity&>(e);
    npc.baseHook = NpcNS::BaseHook{&npc, 1};
    return &npc.baseHook;
}
// The same with base 0, for which RunHook does run the NPC's scripts. It has a field of its own,
// so reading baseCall does not alter a thisCall the script still holds.
NpcNS::BaseHook* ThisCall(const Entity& e)
{
    Entity& npc = const_cast<Entity&>(e);
    npc.thisHook = NpcNS::BaseHook{&npc, 0};
    return &npc.thisHook;
}

// Serves two rows of the member table, modData and syncData, so both names reach the same field of
// the NPC.
Pushed ModData(lua_State* L, const Entity& e) { return PushModData(L, const_cast<Entity&>(e).modData); }

// Returns a reference into the NPC, so changes made through it land in the entity. The cast is
// needed because property getters take the entity as const.
DataWatcher& GetWatcher(const Entity& e) { return const_cast<Entity&>(e).dataWatcher; }
void SetWatcher(Entity& e, const DataWatcher& w) { e.dataWatcher = w; }

// The type's script data table of the calling machine's side; nil when the type has none.
Pushed Data(lua_State* L, const Entity& e)
{
    int ref = 0;
    // The shared registry is the fallback for an NPC that no manager holds, such as a scratch one.
    // When a manager does hold it, that manager's own registry decides.
    const NpcRegistry* registry = g_npcRegistry;
    if (NpcNS::Npc* npcs = ManagerOf(e)) registry = &npcs->Registry();
    // IsType comes first so that Type is asked only for ids the registry knows. For an unknown id
    // ref stays 0 and the result is nil.
    if (registry && registry->IsType(e.id)) ref = NpcNS::ScriptDataRef(registry->Type(e.id).data.get(), e.IsServerSide());
    const GameVM::VMIndex index = e.IsServerSide() ? GameVM::SERVER : GameVM::CLIENT;
    Kelvane::LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(index);
    // A registry reference is just a number with meaning only in the Lua machine that made it; in
    // another one it could name an unrelated object. Main states are compared and not L itself,
    // because a script may call from a coroutine, whose L differs although the machine is the
    // same.
    if (ref > 0 && vm && vm->GetState() == MainState(L)) lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    else lua_pushnil(L);
    return Pushed{1};
}

// A script instance's object when it lives in the calling machine; nil otherwise.
void PushInstance(lua_State* L, const NpcNS::ScriptRef* instance)
{
    // The order matters: the pointer, then the reference number, then IsLive, and only after that
    // is the machine's state read. As in Data, the main states must match before the number is
    // used.
    if (instance && instance->ref > 0 && instance->IsLive() && instance->machine->GetState() == MainState(L))
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->ref);
    else
        lua_pushnil(L);
}

// The cast gives null when the NPC has no scripts object or one of another kind. That case and a
// missing own instance both come out as nil.
Pushed GetModNpc(lua_State* L, const Entity& e)
{
    const auto* state = dynamic_cast<const NpcNS::NpcScripts*>(e.scripts.get());
    PushInstance(L, state ? state->own.get() : nullptr);
    return Pushed{1};
}

// The NPC's instance of the global script the operated mod names; a name the mod does not hold
// raises "Cannot get id from key".
Pushed GetGlobalNpc(lua_State* L, const Entity& e, const std::string& name)
{
    // The side comes from the NPC and not from the calling thread, and it decides which operated
    // mod's names are searched.
    Mod* mod = OperatedMod(e.IsServerSide() ? ScriptSide::SERVER : ScriptSide::CLIENT);
    if (mod == nullptr) throw std::runtime_error("NpcNS.Entity:GetGlobalNpc: no mod is operated on this side.");
    // Runs before the NPC's scripts are looked at, so a misspelt name raises even on an NPC that
    // has no scripts.
    const int id = mod->registries[ModKind::GLOBAL_NPC_AI].GetID(name);
    const auto* state = dynamic_cast<const NpcNS::NpcScripts*>(e.scripts.get());
    if (state)
        for (const NpcNS::NpcScripts::GlobalElement& element : state->globals)
            if (element.index == id && element.instance) {
                // An element with the right index but no instance was passed over by the test
                // above, and the search went on. The first one that has an instance ends it.
                PushInstance(L, element.instance.get());
                return Pushed{1};
            }
    // Reached when the mod knows the name but this NPC has no instance of that script. Callers can
    // so tell nil from the error for an unknown name.
    lua_pushnil(L);
    return Pushed{1};
}

// ---- functions ---------------------------------------------------------------------------------------

// Changes act on a server NPC its manager holds, recorded for the sync and never accumulating;
// ids that name no buff change nothing.
void AddBuff(Entity& e, int32_t id, int32_t ticks)
{
    if (ServerManagerOf(e)) e.buffs.AddBuff(true, id, ticks, false);
}
void RemoveBuff(Entity& e, int32_t id)
{
    // Only positive ids pass, so a stray 0 or negative number from a script never reaches
    // RemoveBuff. Clearing the whole list goes through the same call with a special id, and
    // RemoveAllBuff is the way to ask for that.
    if (id > 0 && ServerManagerOf(e)) e.buffs.RemoveBuff(true, id);
}
void RemoveAllBuff(Entity& e)
{
    if (ServerManagerOf(e)) e.buffs.RemoveBuff(true, BuffList::REMOVE_ALL);
}
// The two queries need no manager, so they also answer for client and scratch NPCs from the list
// the entity itself carries.
bool HasBuff(const Entity& e, int32_t id) { return e.buffs.HasBuff(id); }
bool HasAnyBuff(const Entity& e) { return e.buffs.HasAnyBuff(); }

// Only records the death in the entity's fields; nothing dies inside this call, so the script goes
// on with a valid NPC. The angle is checked first, so an error leaves no half-written request
// behind.
void KillByStrike(Entity& e, Opt<double, 0> angle, Opt<bool, 1> flag, Opt<int32_t, 0> looting)
{
    e.killAngle = Finite(angle, "the angle");
    e.killRequest = 1;
    e.killedByStrike = 1;
    e.killFlag = flag ? 1 : 0;
    e.killLooting = Looting(looting);
}

// Sets the request alone. The angle, flag and looting fields keep what they held, and
// killedByStrike is not set, which sets this apart from KillByStrike.
void Kill(Entity& e) { e.killRequest = 1; }

void Walk(Entity& e, Opt<bool, 1> faceTarget)
{
    NpcNS::Npc* npcs = ManagerOf(e);
    if (!npcs) return;
    // An entity id of 0 means no target. The NPC then wanders with 128, 64, 96 and 32, the same
    // numbers RandomWalk uses as its defaults, so change them together. faceTarget has no effect
    // in that case.
    if (e.playerTargetIndex.entityID != 0) npcs->ScriptWalk(e, faceTarget);
    else npcs->ScriptRandomWalk(e, 128, 64, 96, 32);
}

// With no arguments this is the same wandering that Walk falls back to, but here it happens even
// when the NPC has a target.
void RandomWalk(Entity& e, Opt<int32_t, 128> idleTime, Opt<int32_t, 64> idleRange, Opt<int32_t, 96> walkTime,
                Opt<int32_t, 32> walkRange)
{
    if (NpcNS::Npc* npcs = ManagerOf(e)) npcs->ScriptRandomWalk(e, idleTime, idleRange, walkTime, walkRange);
}

void Swim(Entity& e, Opt<bool, 1> toTarget)
{
    if (NpcNS::Npc* npcs = ManagerOf(e)) npcs->ScriptSwim(e, toTarget);
}

// The speed's default is 0.2: Opt takes whole defaults, so an absent speed is told apart.
void Fly(lua_State* L, Entity& e, Opt<bool, 1> toTarget, Opt<double, 0> speed, Opt<bool, 0> flag)
{
    // The stack holds the NPC at 1, toTarget at 2 and the speed at 3. npc:Fly(true) leaves 2
    // values and gets 0.2, while npc:Fly(true, 0) leaves 3 and keeps its 0. The speed is checked
    // before the manager is looked up, so a NaN raises on a scratch NPC too.
    const double s = lua_gettop(L) < 3 ? 0.2 : Speed(speed, "the speed");
    // ScriptFly takes the flag before the speed, the reverse of the order scripts use.
    if (NpcNS::Npc* npcs = ManagerOf(e)) npcs->ScriptFly(e, toTarget, flag, s);
}

bool RandomTeleport(Entity& e, int32_t range, Opt<bool, 1> toGround, Opt<bool, 1> wallCheck)
{
    // A range below 1 is answered with false and not with an error. The upper end is held to
    // MAX_SCRIPT_EXTENT below, so a huge range still works, only over a smaller area.
    if (range < 1) return false;
    NpcNS::Npc* npcs = ManagerOf(e);
    // False also covers an NPC without a manager, so the script cannot tell that case from a
    // teleport that found no place.
    return npcs && npcs->ScriptRandomTeleport(e, std::min(range, MAX_SCRIPT_EXTENT), toGround, wallCheck);
}

void MakeSound(Entity& e)
{
    if (NpcNS::Npc* npcs = ServerManagerOf(e)) npcs->SaySound(e);
}

void TryMakeSound(Entity& e, Opt<int32_t, 512> chance)
{
    const int32_t c = chance;
    // The first test also keeps a zero out of the remainder below. An NPC in a hurry stays silent,
    // and in both cases the seed is not advanced.
    if (c < 1 || e.hurry) return;
    // Steps the NPC's own random sequence, even when no sound follows. This happens before
    // MakeSound's server test, so the seed of a client or scratch NPC moves as well.
    e.randSeed = e.randSeed * 1194211693u + 12345u;
    // Uses the upper bits because the low bits of such a generator repeat after short cycles. With
    // the default of 512 a shifted value of 1024 leaves 0 and makes the sound, 1025 leaves 1 and
    // does not: about one call in 512. A chance of 1 passes each time.
    if ((e.randSeed >> 16) % static_cast<uint32_t>(c) == 0) MakeSound(e);
}

void UseTool(Entity& e, int32_t slot, int32_t value)
{
    // Scripts count slots from 1, the entity from 0. The sum is done in 64 bits because
    // subtracting 1 from the lowest 32-bit number would overflow.
    const int64_t i = static_cast<int64_t>(slot) - 1;
    // With 10 slots, script slot 10 becomes 9 and passes, while 11 becomes 10 and is refused. A
    // refused call changes none of the three fields below.
    if (i < 0 || i >= e.toolSlotCount || !e.hasItemSlots) return;
    e.selectedTool = static_cast<int32_t>(i);
    // Leaves a request on the entity together with the slot and the value; the tool is not used
    // inside this call.
    e.toolUseRequest = 1;
    e.toolUseValue = value;
}

// The common end of the three strike functions, which differ only in the source they pass. The
// angle is checked before the manager, so a bad one raises on a client NPC too, where a valid
// strike does nothing.
void StrikeFrom(Entity& e, const NpcNS::Npc::StrikeSource& source, const BaseAttack& attack, double angle,
                bool invulnerable, bool playSound, int32_t looting)
{
    const double a = Finite(angle, "the angle");
    // ScriptStrike takes looting before playSound, the reverse of this function's own order. Both
    // are plain values that convert into each other, so a swap would compile without an error.
    if (NpcNS::Npc* npcs = ServerManagerOf(e)) npcs->ScriptStrike(e, source, attack, a, invulnerable, Looting(looting), playSound);
}

// The default source stands for a strike with no attacker.
void Strike(Entity& e, const BaseAttack& attack, Opt<double, 0> angle, Opt<bool, 1> invulnerable, Opt<bool, 1> playSound,
            Opt<int32_t, 0> looting)
{
    StrikeFrom(e, NpcNS::Npc::StrikeSource{}, attack, angle, invulnerable, playSound, looting);
}

// Kind 1 marks a player as the attacker. The source carries the attacker's key value and not its
// address.
void StrikeFromPlayer(Entity& e, const PlayerNS::Entity& attacker, const BaseAttack& attack, Opt<double, 0> angle,
                      Opt<bool, 1> invulnerable, Opt<bool, 1> playSound, Opt<int32_t, 0> looting)
{
    StrikeFrom(e, NpcNS::Npc::StrikeSource{1, attacker.GetKeyValue()}, attack, angle, invulnerable, playSound, looting);
}

// Kind 2 marks an NPC as the attacker. The kind is needed beside the key, as it tells whether the
// key belongs to a player or an NPC.
void StrikeFromNpc(Entity& e, const Entity& attacker, const BaseAttack& attack, Opt<double, 0> angle,
                   Opt<bool, 1> invulnerable, Opt<bool, 1> playSound, Opt<int32_t, 0> looting)
{
    StrikeFrom(e, NpcNS::Npc::StrikeSource{2, attacker.GetKeyValue()}, attack, angle, invulnerable, playSound, looting);
}

// Only raises a flag on the entity, so several calls before it is handled ask for no more than
// one.
void SyncAll(Entity& e)
{
    if (ServerManagerOf(e)) e.syncAllRequest = 1;
}

// Looks the player up afresh from the stored index on each call, on the NPC's own side, so no
// player pointer is kept in the NPC. An index with entity id 0 gives nil without a lookup.
PlayerNS::Entity* GetPlayerTarget(const Entity& e)
{
    if (e.playerTargetIndex.entityID == 0) return nullptr;
    return e.IsServerSide() ? ScriptWorlds::ServerPlayer(e.playerTargetIndex) : ScriptWorlds::ClientPlayer(e.playerTargetIndex);
}

const MemberList& EntityMembers()
{
    using E = Entity;
    // Var rows expose a field directly; Property rows go through functions. Writable doubles use
    // SetFinite or SetSpeed so that a script cannot store NaN in them, and a new one should do the
    // same. usingBoneModule and the computed rows have a getter only, so scripts can read but not
    // assign them.
    static const MemberList rows{
        // Read-only numbers
        Pure(Var<&E::id>("id", nullptr, true)),
        Pure(Var<&E::type>("type", nullptr, true)),
        Pure(Var<&E::touchLiquidID>("touchLiquidID", nullptr, true)),
        Pure(Var<&E::defaultMaxSpeed>("defaultMaxSpeed", nullptr, true)),
        Pure(Var<&E::defaultMaxFallSpeed>("defaultMaxFallSpeed", nullptr, true)),
        Pure(Var<&E::defaultJumpForce>("defaultJumpForce", nullptr, true)),
        Pure(Property<&DefaultGravity>("defaultGravity")),
        // Read-write whole numbers
        Pure(Var<&E::state>("state")),
        Pure(Var<&E::stateTimer>("stateTimer")),
        Pure(Var<&E::animation>("animation")),
        Pure(Var<&E::animationTickTime>("animationTickTime", "animationTime")),
        Pure(Var<&E::health>("health")),
        Pure(Var<&E::maxHealth>("maxHealth")),
        Pure(Var<&E::movement>("movement")),
        Pure(Var<&E::gfxOffsetX>("gfxOffsetX")),
        Pure(Var<&E::gfxOffsetY>("gfxOffsetY")),
        Pure(Var<&E::gfxWidth>("gfxWidth")),
        Pure(Var<&E::gfxHeight>("gfxHeight")),
        Pure(Var<&E::frameStyle>("frameStyle")),
        Pure(Var<&E::exps>("exps")),
        Pure(Var<&E::checkTargetDistance>("checkTargetDistance")),
        Pure(Var<&E::special>("special")),
        Pure(Var<&E::magicRate>("magicRate")),
        // Read-write numbers: speeds held to the script limit, the rest finite
        Property<&GetNumber<&E::maxSpeed>, &SetSpeed<&E::maxSpeed>>("maxSpeed"),
        Property<&GetNumber<&E::maxFallSpeed>, &SetSpeed<&E::maxFallSpeed>>("maxFallSpeed"),
        Property<&GetNumber<&E::jumpForce>, &SetSpeed<&E::jumpForce>>("jumpForce"),
        Property<&GetNumber<&E::watchAngle>, &SetFinite<&E::watchAngle>>("watchAngle"),
        Property<&GetNumber<&E::spawnCount>, &SetFinite<&E::spawnCount>>("spawnCount"),
        Property<&GetNumber<&E::defaultKnockBackDefenseValue>, &SetFinite<&E::defaultKnockBackDefenseValue>>(
            "defaultKnockBackDefenseValue"),
        Property<&GetNumber<&E::toolUseRate>, &SetFinite<&E::toolUseRate>>("toolUseRate"),
        Property<&GetNumber<&E::maxDisappearTime>, &SetFinite<&E::maxDisappearTime>>("maxDisappearTime"),
        Property<&GetNumber<&E::defaultDefenseValue>, &SetFinite<&E::defaultDefenseValue>>("defaultDefenseValue"),
        Property<&GetNumber<&E::defaultAttackValue>, &SetFinite<&E::defaultAttackValue>>("defaultAttackValue"),
        Property<&GetNumber<&E::defaultCritValue>, &SetFinite<&E::defaultCritValue>>("defaultCritValue"),
        Property<&GetNumber<&E::defaultKnockBackValue>, &SetFinite<&E::defaultKnockBackValue>>("defaultKnockBackValue"),
        // Read-write booleans
        Pure(Property<&GetFlag<&E::hurry>, &SetFlag<&E::hurry>>("hurry")),
        Pure(Property<&GetFlag<&E::angry>, &SetFlag<&E::angry>>("angry")),
        Pure(Property<&GetFlag<&E::noMove>, &SetFlag<&E::noMove>>("noMove")),
        Pure(Property<&GetFlag<&E::noLooting>, &SetFlag<&E::noLooting>>("noLooting")),
        Pure(Property<&GetFlag<&E::isWatchAngleForTarget>, &SetFlag<&E::isWatchAngleForTarget>>("isWatchAngleForTarget")),
        Pure(Property<&GetFlag<&E::friendly>, &SetFlag<&E::friendly>>("friendly")),
        Pure(Property<&GetFlag<&E::hasGravity>, &SetFlag<&E::hasGravity>>("hasGravity")),
        Pure(Property<&GetFlag<&E::canClimbWall>, &SetFlag<&E::canClimbWall>>("canClimbWall")),
        Pure(Property<&GetFlag<&E::isForeground>, &SetFlag<&E::isForeground>>("isForeground")),
        Pure(Property<&GetFlag<&E::isAntiLava>, &SetFlag<&E::isAntiLava>>("isAntiLava")),
        Pure(Property<&GetFlag<&E::noFixByBlock>, &SetFlag<&E::noFixByBlock>>("noFixByBlock")),
        Pure(Property<&GetFlag<&E::willBurnUnderSun>, &SetFlag<&E::willBurnUnderSun>>("willBurnUnderSun")),
        Pure(Property<&GetFlag<&E::defaultAngry>, &SetFlag<&E::defaultAngry>>("defaultAngry")),
        Pure(Property<&GetFlag<&E::isBoss>, &SetFlag<&E::isBoss>>("isBoss")),
        Pure(Property<&GetFlag<&E::noShowHp>, &SetFlag<&E::noShowHp>>("noShowHp")),
        Pure(Property<&GetFlag<&E::noBurnSound>, &SetFlag<&E::noBurnSound>>("noBurnSound")),
        Pure(Property<&GetFlag<&E::isCheckPlayerTarget>, &SetFlag<&E::isCheckPlayerTarget>>("isCheckPlayerTarget")),
        Pure(Property<&GetFlag<&E::isVisionNoCrossTile>, &SetFlag<&E::isVisionNoCrossTile>>("isVisionNoCrossTile")),
        Pure(Property<&GetFlag<&E::isAutoSave>, &SetFlag<&E::isAutoSave>>("isAutoSave")),
        Pure(Property<&GetFlag<&E::netUpdate>, &SetFlag<&E::netUpdate>>("netUpdate")),
        Pure(Property<&GetFlag<&E::noCollisionByWeapon>, &SetFlag<&E::noCollisionByWeapon>>("noCollisionByWeapon")),
        Pure(Property<&GetFlag<&E::noHurt>, &SetFlag<&E::noHurt>>("noHurt")),
        Pure(Property<&GetFlag<&E::usingBoneModule>>("usingBoneModule")),
        // Value members: references into the NPC, assigned by copy
        Pure(Var<&E::baseAttack>("baseAttack")),
        Pure(Var<&E::texture>("texture")),
        Pure(Var<&E::playerTargetIndex>("playerTargetIndex", "uniqueTargetPlayer")),
        Pure(Property<&GetWatcher, &SetWatcher>("dataWatcher")),
        // Computed
        Pure(Property<&IsEnemy>("isEnemy", "__IsEnemy")),
        Pure(Property<&InLiquid>("inLiquid", "__InLiquid")),
        Pure(Property<&OldInLiquid>("oldInLiquid", "__OldInLiquid")),
        Pure(Property<&BaseCall>("baseCall", "__GetBaseCall")),
        Pure(Property<&ThisCall>("thisCall", "__GetThisCall")),
        Pure(Property<&ModData>("modData")),
        Pure(Property<&ModData>("syncData", "modData")),
        Pure(Property<&Data>("data")),
        // Functions
        Pure(Method<&AddBuff>("AddBuff", "AddBuff")),
        Pure(Method<&RemoveBuff>("RemoveBuff", "RemoveBuff")),
        Pure(Method<&RemoveAllBuff>("RemoveAllBuff", "RemoveAllBuff")),
        Pure(Method<&HasBuff>("HasBuff", "HasBuff")),
        Pure(Method<&HasAnyBuff>("HasAnyBuff", "HasAnyBuff")),
        Method<&KillByStrike>("KillByStrike", "KillByStrike"),
        Pure(Method<&Kill>("Kill", "Kill")),
        Method<&Walk>("Walk", "Walk"),
        Method<&RandomWalk>("RandomWalk", "RandomWalk"),
        Method<&Swim>("Swim", "Swim"),
        Method<&Fly>("Fly", "Fly"),
        Method<&RandomTeleport>("RandomTeleport", "RandomTeleport"),
        Method<&TryMakeSound>("TryMakeSound", "TryMakeSound"),
        Method<&MakeSound>("MakeSound", "MakeSound"),
        Pure(Method<&UseTool>("UseTool", "UseTool")),
        Method<&Strike>("Strike", "Strike"),
        Method<&StrikeFromPlayer>("StrikeFromPlayer", "StrikeFromPlayer"),
        Method<&StrikeFromNpc>("StrikeFromNpc", "StrikeFromNpc"),
        Pure(Method<&SyncAll>("SyncAll", "SyncAll")),
        Pure(Method<&GetPlayerTarget>("GetPlayerTarget", "GetPlayerTarget")),
        Pure(Method<&GetModNpc>("GetModNpc", "GetModNpc")),
        WithErrorName(Method<&GetGlobalNpc>("GetGlobalNpc", "GetGlobalNpc"), "GetGlobalXXX"),
    };
    return rows;
}

// ---- BaseHook -------------------------------------------------------------------------------------

// base 0: the NPC's own scripts of its side (the own script, then the global ones); base 1 nothing.
template <bool Update>
void RunHook(NpcNS::BaseHook& hook)
{
    // A hook made by BaseCall stops here. So does one whose NPC was never filled in, before the
    // pointer is used.
    if (hook.base != 0 || hook.npc == nullptr) return;
    Entity& npc = *hook.npc;
    const auto* state = dynamic_cast<const NpcNS::NpcScripts*>(npc.scripts.get());
    // The scripts must belong to the same side as the NPC, so a server script never runs on a
    // client NPC or the reverse. Without an own script nothing runs at all.
    if (!state || !state->own || !state->own->script || state->isServer != npc.IsServerSide()) return;
    if (Update) state->own->script->RunUpdate(npc);
    else state->own->script->RunInit(npc);
}

// The template argument picks the hook: false is Init, true is Update.
const MemberList& BaseHookMembers()
{
    static const MemberList rows{
        Method<&RunHook<false>>("Init", "Init"),
        Method<&RunHook<true>>("Update", "Update"),
    };
    return rows;
}

// ---- SetupData ------------------------------------------------------------------------------------

std::tuple<std::string, std::string> RegisterSync(NpcNS::SetupData& d, const std::string& name, const std::string& type,
                                                 int32_t count)
{
    // Anything that is not an object is replaced, so the key access below has an object to work
    // on. This must come before the reference to modData is taken, as replacing the value
    // afterwards would leave that reference dangling.
    if (!d.value.IsObject()) d.value = Kelvane::Json::MakeObject();
    Kelvane::Json& list = d.value["modData"];
    if (!list.IsArray()) list = Kelvane::Json::MakeArray();
    Kelvane::Json row = Kelvane::Json::MakeArray();
    // The row stores the type first, although scripts pass the name first. RegisterSync("hp",
    // "int", 1) appends ["int", "hp", 1].
    row.Append(Kelvane::Json(type));
    row.Append(Kelvane::Json(name));
    row.Append(Kelvane::Json(count));
    // Rows are added in call order and not compared with earlier ones, so registering a name twice
    // leaves two rows.
    list.Append(std::move(row));
    // Hands back the name and then the type, in the order of the arguments and not of the stored
    // row.
    return {name, type};
}

// A second call overwrites the first, unlike RegisterSync, which adds. Other keys such as modData
// stay as they are.
std::string UseSkeleton(NpcNS::SetupData& d, const std::string& name)
{
    if (!d.value.IsObject()) d.value = Kelvane::Json::MakeObject();
    d.value["skeleton"] = Kelvane::Json(name);
    return name;
}

const MemberList& SetupDataMembers()
{
    static const MemberList rows{
        Method<&RegisterSync>("RegisterSync", "RegisterSync"),
        Method<&UseSkeleton>("UseSkeleton", "UseSkeleton"),
    };
    return rows;
}

// ---- NpcRef -----------------------------------------------------------------------------------------

// The NPC on the reading thread's side; nil when the reference is empty, the NPC has gone, or the
// thread belongs to neither side.
Entity* NpcOfRef(const ModNpcEntityRef& r) { return r.valid ? ScriptWorlds::NpcOfThisThread(r.handle) : nullptr; }
void SetNpcRef(ModNpcEntityRef& r, Entity* npc) { r.SetRef(npc); }

// The ref row has a getter only. To point the reference at another NPC a script calls SetRef.
const MemberList& NpcRefMembers()
{
    static const MemberList rows{
        Pure(Property<&NpcOfRef>("ref", "__GetRef")),
        Pure(Method<&SetNpcRef>("SetRef", "SetRef")),
    };
    return rows;
}

} // namespace

// The list tables live with NpcUtils.
const MemberList& NpcSearchListMembers();
// Declared outside the unnamed namespace on purpose: inside it, the line would declare a separate
// function local to this file and the link would fail.
const MemberList& NpcTableListMembers();

// Pairs each Lua class name with its C++ type name and member function. The full Lua name is
// written here, as in NpcNS.Entity, while RegisterNpcClasses gives only the last part because the
// module supplies the rest. Keep both in step.
const std::vector<RuntimeTable>& NpcTables()
{
    static const std::vector<RuntimeTable> tables{
        {"NpcNS.BaseHook", "NpcNS::BaseHook", &BaseHookMembers},
        {"NpcNS.SetupData", "NpcNS::SetupData", &SetupDataMembers},
        {"NpcNS.Entity", "NpcNS::Entity", &EntityMembers},
        {"NpcRef", "ModNpcEntityRef", &NpcRefMembers},
        {"MyArrayList_NpcNS__Entity__", "MyArrayList<NpcNS::Entity*>", &NpcSearchListMembers},
        {"TArrayList_NpcNS__Entity__", "TArrayList<NpcNS::Entity*>", &NpcTableListMembers},
    };
    return tables;
}

namespace {
// Scripts read an NPC's numbers in every hook of every tick: its index event reads them in Lua.
void InstallEntityVariablePaths(lua_State* L) { InstallVariablePaths(L, "NpcNS::Entity"); }
} // namespace

void RegisterNpcClasses(lua_State* L)
{
    tolua_module(L, "NpcNS", 0);
    // Classes registered from here up to tolua_endmodule land in the NpcNS table. The begin and
    // end calls must stay paired, since begin leaves the module table on the Lua stack.
    tolua_beginmodule(L, "NpcNS");
    RegisterClass(L, "BaseHook", "NpcNS::BaseHook", "", nullptr, &BaseHookMembers());
    RegisterClass(L, "SetupData", "NpcNS::SetupData", "", nullptr, &SetupDataMembers());
    // Names EntityNS::Active as its base, so members found there need no rows in EntityMembers.
    RegisterClass(L, "Entity", "NpcNS::Entity", "EntityNS::Active", nullptr, &EntityMembers());
    tolua_endmodule(L);
    // Has to follow the registration of Entity, because it works on the index event of that class.
    InstallEntityVariablePaths(L);
}

// Separate from RegisterNpcClasses because NpcRef is a global name and not part of the NpcNS
// module. It has no collector, so Lua does not destroy these references; they live inside other
// records, such as the npcRef of GuiHookData.
void RegisterNpcRefClass(lua_State* L) { RegisterClass(L, "NpcRef", "ModNpcEntityRef", "", nullptr, &NpcRefMembers()); }
