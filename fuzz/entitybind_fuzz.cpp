// Every member of the entity, skeleton and player classes of the runtime unit and of the data
// unit's value classes, called with arguments made from the input: numbers of any bit pattern
// (infinities, NaNs, values beyond 32 bits), texts, nil, booleans, tables, live entities, value
// objects, references into a player (its colour, box, attack, defence), and handles the game has
// emptied because their entity went away. Between calls the input may free the player (its
// references are emptied and a new player takes its place), drop samples and run the collector.
// Whatever is given, a call returns or raises a Lua error; nothing crashes, the stack stays
// balanced, and no position or speed of an entity ever becomes a value that is not finite.
//
// Input: a sequence of steps, each a byte choosing a step kind, then for a call two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte and its value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "entities/scriptrefs.h"
#include "gamefuzz.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "luaapi/runtimeentities.h"
#include "platform/kvmessagebox.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const auto* tables : {&RuntimeEntityTables(), &DataValueTables()}) {
            for (const RuntimeTable& t : *tables) {
                if (!t.typeName) continue;
                KvFuzz::AddMemberTargets(out, t.members());
            }
        }
        return out;
    }();
    return targets;
}

// A root bone (id 0) with a child (id 2); id 1 names no bone. Built once and copied for each
// player: the copy is the same figure, made with one allocation per list instead of the growth of
// each list as the bones are added.
std::shared_ptr<SkeletonNS::Entity> SmallSkeleton()
{
    static const SkeletonNS::Entity prototype = [] {
        SkeletonNS::Entity s;
        s.Init(28, 46, 3, 2);
        s.AddBone(0, TextureLocation(), 12, 16, 0, 0, 12, 16, 0, 1, 0);
        s.AddBone(2, TextureLocation(), 8, 10, 0, 0, 8, 10, 0, 1, 0);
        s.AddBonePoint(0, 6, 16, false);
        s.AddBonePoint(2, 4, 0, false);
        s.AddJoint(0, 0, 0, 2, 0, true, true);
        s.parameters = {5, 6};
        return s;
    }();
    return std::make_shared<SkeletonNS::Entity>(prototype);
}

// The natives behind the samples: two players (one of them a client copy), a plain entity.
struct Natives {
    PlayerNS::Entity players[2];
    EntityNS::Active active;
    int current = 0; // the player whose references are live
};

const char* kPrelude = R"(
function makeSamples(p, c, a, s)
  samples = {p, c, a, s, p, Hitbox(0, 0, 10, 10, 0.5), Attack(1, 2, 3), EntityIndex(1, 2), Buff(1, 2),
    Enchantment(1, 2), p.color, p.spriteEx, p.spriteRect, p.hitbox, p.baseAttack, p.baseDefense, {}, {1, 2},
    function() end, 'x', a.minAABB, Color(1, 2, 3, 4), c:GetSkeleton(), p:GetKeyConst()}
end
)";
constexpr int kSamples = 24;

LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        GameFuzz::QuietScratchFolder("entitybind");
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        lua_State* L = machine->GetState();
        OpenUserDataBindings(L);
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        machine->RunCode(kPrelude);
        lua_settop(L, 0);
        return machine;
    }();
    return *vm;
}

void ResetPlayer(PlayerNS::Entity& p, bool server)
{
    p.Reset();
    p.SetControl(EntityNS::CONTROL_SERVER_SIDE, server);
    p.isLocalPlayer = server ? 0 : 1;
    p.entityID = 1;
    p.uniqueID = 9;
    p.skeleton = SmallSkeleton();
}

void PushSamples(lua_State* L, Natives& n)
{
    lua_getglobal(L, "makeSamples");
    tolua_pushusertype(L, &n.players[n.current], "PlayerNS::Entity");
    tolua_pushusertype(L, &n.players[1 - n.current], "PlayerNS::Entity");
    tolua_pushusertype(L, &n.active, "EntityNS::Active");
    tolua_pushusertype(L, n.players[n.current].skeleton.get(), "SkeletonNS::Entity");
    lua_call(L, 4, 0);
}

// The game frees an entity: every reference to it, its members and its figure is emptied first.
void Forget(lua_State* L, PlayerNS::Entity& p)
{
    if (p.skeleton) ForgetScriptReferences(L, *p.skeleton);
    ForgetEntityScriptReferences(L, p);
}

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kSamples);
    lua_remove(L, -2);
}

bool Finite(const EntityNS::Active& e)
{
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.spx) && std::isfinite(e.spy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    LuaVirtualMachine& vm = VM();
    lua_State* L = vm.GetState();
    const std::vector<Target>& targets = Targets();
    static Natives natives;
    natives.current = 0;
    ResetPlayer(natives.players[0], true);
    ResetPlayer(natives.players[1], false);
    natives.active.Reset();
    PushSamples(L, natives);
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        if (step % 16 == 0) {
            // The current player goes: its references are emptied, and a fresh player in the same
            // slot is handed out anew beside the old references still in the samples.
            PlayerNS::Entity& gone = natives.players[natives.current];
            Forget(L, gone);
            ResetPlayer(gone, (step & 16) != 0);
            lua_getglobal(L, "samples");
            tolua_pushusertype(L, &gone, "PlayerNS::Entity");
            lua_rawseti(L, -2, 5);
            lua_pop(L, 1);
            continue;
        }
        if (step % 16 == 1) {
            lua_getglobal(L, "samples");
            lua_pushnil(L);
            lua_rawseti(L, -2, 1 + in.Byte() % kSamples);
            lua_pop(L, 1);
            lua_gc(L, (step & 16) ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
            continue;
        }
        KvFuzz::CallMemberTarget(L, targets, in, PushArgument);
        if (!Finite(natives.players[0]) || !Finite(natives.players[1]) || !Finite(natives.active)) __builtin_trap();
    }
    for (PlayerNS::Entity& p : natives.players) Forget(L, p);
    ForgetEntityScriptReferences(L, natives.active);
    lua_pushnil(L);
    lua_setglobal(L, "samples");
    lua_settop(L, 0);
    // What the run made is freed in the run: a run ending with more blocks than it began with made
    // libFuzzer run it again and scan the heap for a leak (a tenth of the target's time). Twice,
    // since a cycle only finalises the objects with __gc and frees their blocks in the next.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
