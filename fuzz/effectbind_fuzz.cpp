// SoundUtils, LightingUtils, EffectUtils and EffectNS.Entity of the client and server service
// units, called with arguments made from the input: numbers of any bit pattern (infinities, NaNs,
// values beyond 32 bits), texts, nil, booleans, tables, and effect objects the scripts were handed
// earlier, live, scratch or gone. Between calls the input may run client effect ticks (which remove
// effects out of view or faded), a lighting pass, the server's flush, and the collector. Whatever
// is given, a call returns or raises a Lua error; nothing crashes, and no live effect's position
// or speed becomes a value that is not finite.
//
// Input: a sequence of steps, each a byte choosing a step kind (and the side), then for a call two
// bytes choosing the member, one byte the argument count (0-9) and, per argument, a kind byte and
// its value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "effects/effect.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectregistry.h"
#include "effects/soundsender.h"
#include "gamefuzz.h"
#include "integrate/kvintegratedenv.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "luaapi/bindingunits.h"
#include "luaapi/effectutils.h"
#include "net/scriptworld.h"
#include "platform/kvmessagebox.h"
#include "render/dynamiclights.h"
#include "script/luavirtualmachine.h"
#include "utils/kvbytestream.h"
#include "world/chunkloaderhost.h"
#include "world/saveunit.h"
#include "world/worlddata.h"

using namespace Kelvane;

namespace {

using Target = KvFuzz::MemberTarget;

// A server with no sessions: what the queues send reaches nobody.
class NoSessionsHost : public WorldNS::ChunkLoaderHost {
public:
    void CollectSessions(std::vector<WorldNS::ServerSession>& out) override { out.clear(); }
    ByteStream& BeginPacket(const WorldNS::ServerSession&, int32_t) override
    {
        m_packet.Clear();
        return m_packet;
    }
    void EndPacket(const WorldNS::ServerSession&) override {}
    void WriteWeather(const WorldNS::ServerSession&) override {}
    void CapturePlayers(WorldNS::SaveUnit&) override {}
    void UnitWritten(const WorldNS::SaveUnit&, bool) override {}
    bool HasLeftPlayers() override { return false; }
    bool SaveModData(const Mod&, Json&) override { return false; }
    int32_t GetShutdownState() override { return 0; }
    void SetShutdownState(int32_t) override {}
    bool IsChunkLogOn() override { return false; }
    WorldNS::Data& GetWorldData() override { return m_world; }

private:
    ByteStream m_packet;
    WorldNS::Data m_world;
};

struct EffectWorld {
    EffectRegistry registry;
    std::unique_ptr<EffectNS::Effect> effects;
    DynamicLightMap lights;
    NoSessionsHost host;
    std::unique_ptr<SoundSender> sounds;
    std::unique_ptr<EffectBroadcaster> queue;
    LuaVirtualMachine machines[2]; // client, server
    std::vector<Target> targets[2];
};

// Keeps the effect objects calls return, for later calls to be given.
const char* kPrelude = R"(
kept = {}
function keep(e) if e ~= nil then kept[#kept % 8 + 1] = e end end
)";
constexpr int kKept = 8;

EffectWorld& World()
{
    static EffectWorld* world = [] {
        GameFuzz::QuietScratchFolder("effectbind");
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* w = new EffectWorld();
        EffectType puff;
        puff.width = puff.height = 16;
        puff.gfxWidth = puff.gfxHeight = 16;
        puff.frameStyles = 1;
        puff.disappearTime = 40;
        w->registry.AddType(puff);
        puff.fadeAlpha = puff.slowSpeed = puff.gravity = puff.collisionWithBlocks = true;
        puff.isLighting = true;
        puff.lightColor[0] = 200;
        w->registry.AddType(puff);
        w->effects = std::make_unique<EffectNS::Effect>(nullptr, &w->registry);
        w->effects->SetView(EffectNS::View{0, 0, 640, 480});
        w->effects->SetLightSink([w](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
            w->lights.Add(x, y, a, r, g, b);
        });
        w->lights.SetView(0, 0, 40, 30);
        w->lights.Reset(false);
        w->sounds = std::make_unique<SoundSender>(w->host);
        w->queue = std::make_unique<EffectBroadcaster>(w->host);
        g_soundSender = w->sounds.get();
        ScriptWorlds::Server().effectQueue = w->queue.get();
        ScriptWorlds::Client().clientEffects = w->effects.get();
        ScriptWorlds::Client().lightMap = &w->lights;
        for (int side = 0; side < 2; ++side) {
            LuaVirtualMachine& vm = w->machines[side];
            vm.Start();
            lua_State* L = vm.GetState();
            OpenDataBindings(L);
            OpenRuntimeBindings(L);
            if (side == 1) OpenServerServiceBindings(L);
            else OpenClientServiceBindings(L);
            vm.RunCode(kPrelude);
            lua_settop(L, 0);
            std::vector<Target>& out = w->targets[side];
            KvFuzz::AddMemberTargets(out, ScriptEffectMembers());
            KvFuzz::AddMemberTargets(out, side ? ServerSoundUtilsMembers() : ClientSoundUtilsMembers());
            KvFuzz::AddMemberTargets(out, side ? ServerLightingUtilsMembers() : ClientLightingUtilsMembers());
            KvFuzz::AddMemberTargets(out, side ? ServerEffectUtilsMembers() : ClientEffectUtilsMembers());
        }
        return w;
    }();
    return *world;
}

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    if (kind == 5) {
        lua_newtable(L);
        return;
    }
    lua_getglobal(L, "kept");
    lua_rawgeti(L, -1, 1 + in.Byte() % kKept);
    lua_remove(L, -2);
}

// One call of a member picked by the input; its first result is kept when it is an effect.
void Call(lua_State* L, const std::vector<Target>& targets, KvFuzz::Reader& in)
{
    const unsigned low = in.Byte();
    const unsigned high = in.Byte();
    const Target& t = targets[(low | high << 8) % targets.size()];
    lua_getglobal(L, "keep");
    switch (t.kind) {
    case Target::Group: LuaBind::PushGroupFunction(L, *t.group); break;
    case Target::Getter: LuaBind::PushVariableGetter(L, *t.row); break;
    case Target::Setter: LuaBind::PushVariableSetter(L, *t.row); break;
    }
    const int count = in.Byte() % 10;
    for (int i = 0; i < count; ++i) PushArgument(L, in);
    if (lua_pcall(L, count, 1, 0) == 0) {
        // tolua writes why a value is not of the type into the error record: it must be given one.
        tolua_Error err;
        if (tolua_isusertype(L, -1, "EffectNS::Entity", 0, &err)) lua_pcall(L, 1, 0, 0);
    }
    lua_settop(L, 0);
}

bool AllFinite(EffectNS::Effect& effects)
{
    bool ok = true;
    effects.ForEachLive([&](EffectNS::Entity& e) {
        ok = ok && std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.spx) && std::isfinite(e.spy);
    });
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    EffectWorld& w = World();
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        const int side = (step >> 4) & 1;
        switch (step % 8) {
        case 0: w.effects->Tick(); break;
        case 1:
            w.lights.MarkTaken();
            w.lights.MarkConsumed();
            w.lights.Update();
            break;
        case 2:
            w.queue->Flush();
            w.sounds->Broadcast();
            break;
        case 3: lua_gc(w.machines[side].GetState(), (step & 32) ? LUA_GCCOLLECT : LUA_GCSTEP, 0); break;
        default:
            if (side) IntegratedEnv::SetCurrentServerThread();
            else IntegratedEnv::SetCurrentClientThread();
            Call(w.machines[side].GetState(), w.targets[side], in);
            break;
        }
        if (!AllFinite(*w.effects)) __builtin_trap();
    }
    // Each run starts from no effects, no lights and empty queues; kept objects of earlier runs
    // stay in the scripts and must stay harmless.
    w.effects->Clear();
    w.lights.Reset(true);
    w.lights.Reset(false);
    w.queue->Flush();
    w.sounds->Broadcast();
    // What the run's calls made and dropped goes in the run: left for a later run's collector,
    // it made libFuzzer take most runs for leaks and scan the whole heap. Twice, since a cycle only
    // finalises the objects with __gc and frees their blocks in the next.
    for (LuaVirtualMachine& m : w.machines) {
        lua_gc(m.GetState(), LUA_GCCOLLECT, 0);
        lua_gc(m.GetState(), LUA_GCCOLLECT, 0);
    }
    return 0;
}
