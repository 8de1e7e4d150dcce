// SoundUtils, LightingUtils and EffectUtils through the real client and server service units: the
// client's sounds, lights and effects, the server's queues, the inert twins, and the numbers that
// must not reach an integer cast. An EffectNS.Entity a script keeps after its effect has gone, or
// after a later SendFromServer, raises a Lua error or stays its own copy: never freed memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <lua.hpp>

#include "effects/effect.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectregistry.h"
#include "effects/soundsender.h"
#include "game/world/fakeloaderhost.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/bindingunits.h"
#include "net/scriptworld.h"
#include "render/dynamiclights.h"
#include "script/luavirtualmachine.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"
#include "blocks/blockdatatable.h"

namespace {

class EffectUtilsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Type 1: a 16 x 16 puff living 100 ticks; type 2 fades over its life.
        EffectType puff;
        puff.width = puff.height = 16;
        puff.gfxWidth = puff.gfxHeight = 16;
        puff.frameStyles = 1;
        puff.disappearTime = 100;
        puffId = registry.AddType(puff);
        EffectType fading = puff;
        fading.fadeAlpha = true;
        fadingId = registry.AddType(fading);
        effects.SetView(EffectNS::View{0, 0, 640, 480});
        // The lighting window: cells -32 .. 72 by -32 .. 62.
        lights.SetView(0, 0, 40, 30);
        lights.Reset(false);
        sounds = std::make_unique<SoundSender>(host);
        queue = std::make_unique<EffectBroadcaster>(host);
        g_soundSender = sounds.get();
        serverChunks.AddChunk(0, 0);
        clientChunks.AddChunk(0, 0);
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Server().map = &serverMap;
        ScriptWorlds::Server().effectQueue = queue.get();
        ScriptWorlds::Client() = ScriptWorld();
        ScriptWorlds::Client().map = &clientMap;
        ScriptWorlds::Client().clientEffects = &effects;
        ScriptWorlds::Client().lightMap = &lights;
        for (auto* vm : {&clientVM, &serverVM}) vm->Start();
        for (bool server : {false, true}) {
            lua_State* L = (server ? serverVM : clientVM).GetState();
            OpenDataBindings(L);
            OpenRuntimeBindings(L);
            if (server) OpenServerServiceBindings(L);
            else OpenClientServiceBindings(L);
        }
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    void TearDown() override
    {
        g_soundSender = nullptr;
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    // Runs code on a side: a chunk with "return" as it is, else the expression's value as text.
    std::string Eval(bool onServer, const std::string& code)
    {
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        else Kelvane::IntegratedEnv::SetCurrentClientThread();
        lua_State* L = (onServer ? serverVM : clientVM).GetState();
        const int top = lua_gettop(L);
        std::string out;
        const std::string chunk = code.find("return ") == std::string::npos ? "return tostring((" + code + "))" : code;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    static bool IsError(const std::string& text) { return text.rfind("error: ", 0) == 0; }
    const LightSource* SourceAt(int32_t x, int32_t y) const
    {
        for (const LightSource& s : lights.Sources())
            if (s.x == x && s.y == y) return &s;
        return nullptr;
    }

    EffectRegistry registry;
    int32_t puffId = 0, fadingId = 0;
    EffectNS::Effect effects{nullptr, &registry};
    DynamicLightMap lights;
    WorldTest::FakeLoaderHost host;
    std::unique_ptr<SoundSender> sounds;
    std::unique_ptr<EffectBroadcaster> queue;
    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    WorldNS::WorldMap serverMap{serverChunks, blocks}, clientMap{clientChunks, blocks};
    Kelvane::LuaVirtualMachine clientVM, serverVM;
};

// Positioned sounds are queued on the server only, at truncated tiles; ids below 1, group ids
// past the table and positions that are not 32-bit tiles queue nothing and raise nothing.
TEST_F(EffectUtilsTest, ServerSoundsQueueValidIdsOnly)
{
    struct Case {
        const char* call;
        size_t queued;
    };
    const Case cases[] = {
        {"SoundUtils.PlaySound(3, 10.9, -2.5)", 1},
        {"SoundUtils.PlaySound(0, 1, 1)", 0},
        {"SoundUtils.PlaySound(-4, 1, 1)", 0},
        {"SoundUtils.PlaySound(0/0, 1, 1)", 0},
        {"SoundUtils.PlaySound(3, 0/0, 1)", 0},
        {"SoundUtils.PlaySound(3, 1, 1/0)", 0},
        {"SoundUtils.PlaySound(3, 2^40, 1)", 0},
        {"SoundUtils.PlaySoundGroup(99999, 1, 1)", 0},
        {"SoundUtils.PlaySoundGroup(2^40, 1, 1)", 0},
        {"SoundUtils.PlaySoundGroup(-1, 1, 1)", 0},
        {"SoundUtils.PlaySoundGroup(0/0, 1, 1)", 0},
        // The one-argument forms are the client's; on the server they do nothing.
        {"SoundUtils.PlaySound(3)", 0},
        {"SoundUtils.PlaySoundGroup(1)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const size_t before = sounds->Queued().size();
        EXPECT_EQ(Eval(true, c.call), "nil");
        EXPECT_EQ(sounds->Queued().size() - before, c.queued);
    }
    ASSERT_EQ(sounds->Queued().size(), 1u);
    EXPECT_EQ(sounds->Queued()[0].soundId, 3);
    EXPECT_EQ(sounds->Queued()[0].xTile, 10);
    EXPECT_EQ(sounds->Queued()[0].yTile, -2);
    EXPECT_EQ(sounds->Queued()[0].onScreenOnly, 0);
    // The client's three-argument forms are inert; wrong types are the function's error.
    EXPECT_EQ(Eval(false, "SoundUtils.PlaySound(3, 1, 1)"), "nil");
    EXPECT_EQ(sounds->Queued().size(), 1u);
    for (bool server : {false, true}) {
        EXPECT_TRUE(IsError(Eval(server, "SoundUtils.PlaySound('x')")));
        EXPECT_TRUE(IsError(Eval(server, "SoundUtils.PlaySoundGroup({}, 1, 1)")));
    }
}

// With no sound loaded, the client's PlaySound and PlaySoundGroup of any id, in or out of range,
// do nothing and raise nothing.
TEST_F(EffectUtilsTest, ClientSoundsIgnoreIdsOutsideTheRegistry)
{
    for (const char* call : {"SoundUtils.PlaySound(0)", "SoundUtils.PlaySound(1)", "SoundUtils.PlaySound(2^31)",
                             "SoundUtils.PlaySound(0/0)", "SoundUtils.PlaySoundGroup(99999)",
                             "SoundUtils.PlaySoundGroup(-1/0)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval(false, call), "nil");
    }
}

// Add: channels truncated and held to 0..32, the larger value kept per channel at one cell;
// positions that are not finite 32-bit cells add nothing; the server's twin is inert.
TEST_F(EffectUtilsTest, LightsAddClampedChannelsAndSkipBadCells)
{
    EXPECT_EQ(Eval(false, "LightingUtils.Add(3, 4, 10)"), "nil");
    EXPECT_EQ(Eval(false, "LightingUtils.Add(3.9, 4.2, 20, 40, -5, 7.8)"), "nil");
    const LightSource* s = SourceAt(3, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channel[0], 20);
    EXPECT_EQ(s->channel[1], 32);
    EXPECT_EQ(s->channel[2], 0);
    EXPECT_EQ(s->channel[3], 7);
    const size_t count = lights.Sources().size();
    for (const char* call : {"LightingUtils.Add(0/0, 1, 10)", "LightingUtils.Add(1, 1/0, 10)",
                             "LightingUtils.Add(-2^40, 1, 10)", "LightingUtils.Add(2^31, 1, 10)",
                             "LightingUtils.Add(5000, 1, 10)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval(false, call), "nil");
    }
    EXPECT_EQ(lights.Sources().size(), count);
    // A NaN or infinite channel is a number like any other: NaN counts as 0, infinity as 32.
    EXPECT_EQ(Eval(false, "LightingUtils.Add(6, 6, 1/0, 0/0)"), "nil");
    ASSERT_NE(SourceAt(6, 6), nullptr);
    EXPECT_EQ(SourceAt(6, 6)->channel[0], 32);
    EXPECT_EQ(SourceAt(6, 6)->channel[1], 0);
    EXPECT_EQ(Eval(true, "LightingUtils.Add(8, 8, 30)"), "nil");
    EXPECT_EQ(SourceAt(8, 8), nullptr);
    EXPECT_TRUE(IsError(Eval(false, "LightingUtils.Add(1, 1)")));
}

// AddDelay: nothing below 4 passes or for a NaN duration or position; a duration of 8 at level 32
// gives 28 at the first pass and is gone by the eighth; a huge duration is held, not cast.
TEST_F(EffectUtilsTest, DelayedLightsFadeOverTheirPasses)
{
    for (const char* call : {"LightingUtils.AddDelay(1, 1, 3, 32)", "LightingUtils.AddDelay(1, 1, 0/0, 32)",
                             "LightingUtils.AddDelay(0/0, 1, 8, 32)", "LightingUtils.AddDelay(1, 1, -1/0, 32)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval(false, call), "nil");
    }
    EXPECT_EQ(lights.DelayCount(), 0u);
    EXPECT_EQ(Eval(false, "LightingUtils.AddDelay(2, 3, 8, 32)"), "nil");
    ASSERT_EQ(lights.DelayCount(), 1u);
    const int expected[] = {28, 24, 20, 16, 12, 8, 4};
    for (int level : expected) {
        lights.MarkTaken();
        lights.MarkConsumed();
        lights.Update();
        ASSERT_NE(SourceAt(2, 3), nullptr) << level;
        EXPECT_EQ(SourceAt(2, 3)->channel[0], level);
    }
    lights.MarkTaken();
    lights.MarkConsumed();
    lights.Update();
    EXPECT_EQ(SourceAt(2, 3), nullptr);
    EXPECT_EQ(Eval(false, "LightingUtils.AddDelay(2, 3, 1/0, 32)"), "nil");
    EXPECT_EQ(Eval(false, "LightingUtils.AddDelay(2, 3, 2^60, 32)"), "nil");
    EXPECT_EQ(Eval(true, "LightingUtils.AddDelay(2, 3, 8, 32)"), "nil");
    EXPECT_EQ(lights.DelayCount(), 3u);
}

// SetState: the three states by their constants, truncated; anything else leaves the state; a
// state not set again lasts one lighting pass.
TEST_F(EffectUtilsTest, LightingStateTakesOnlyKnownStates)
{
    struct Case {
        const char* call;
        int32_t state;
    };
    const Case cases[] = {
        {"LightingUtils.SetState(LightingUtils.LIGHTING_STATE_BLINDNESS)", LIGHTING_STATE_BLINDNESS},
        {"LightingUtils.SetState(3)", LIGHTING_STATE_BLINDNESS},
        {"LightingUtils.SetState(-1)", LIGHTING_STATE_BLINDNESS},
        {"LightingUtils.SetState(0/0)", LIGHTING_STATE_BLINDNESS},
        {"LightingUtils.SetState(2^40)", LIGHTING_STATE_BLINDNESS},
        {"LightingUtils.SetState(1.7)", LIGHTING_STATE_NIGHT_VISION},
        {"LightingUtils.SetState(LightingUtils.LIGHTING_STATE_NORMAL)", LIGHTING_STATE_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(false, c.call), "nil");
        EXPECT_EQ(lights.state, c.state);
    }
    Eval(false, "LightingUtils.SetState(2)");
    lights.MarkTaken();
    lights.MarkConsumed();
    lights.Update();
    EXPECT_EQ(lights.state, LIGHTING_STATE_NORMAL);
    Eval(true, "LightingUtils.SetState(2)");
    EXPECT_EQ(lights.state, LIGHTING_STATE_NORMAL);
}

// Create on the client: a live effect in view (alpha defaults to opaque, so it shows and lives on);
// a scratch outside; a kept effect that has gone raises a Lua error on every member.
TEST_F(EffectUtilsTest, ClientEffectsLiveInViewAndErrOnceGone)
{
    const std::string id = std::to_string(fadingId);
    Eval(false, "return (function() e = EffectUtils.Create(" + id + ", 100, 120, 1, 0) end)()");
    EXPECT_EQ(Eval(false, "e.isScratch"), "false");
    EXPECT_EQ(Eval(false, "e.alpha"), "1");
    EXPECT_EQ(Eval(false, "e.scale"), "1");
    EXPECT_EQ(Eval(false, "e.id"), id);
    ASSERT_EQ(effects.Count(), 1u);
    effects.Tick();
    effects.Tick();
    // Still there after its first updates, fading by 1/100 a tick.
    EXPECT_EQ(Eval(false, "e:IsValid()"), "true");
    EXPECT_EQ(Eval(false, "e.alpha > 0.97 and e.alpha < 0.995"), "true");
    // Writes reach the effect itself.
    EXPECT_EQ(Eval(false, "return (function() e.alpha = 0.5 e.speedX = 5000 e:SetDisappearTime(50) return e.speedX end)()"),
              "1024");
    effects.ForEachLive([](EffectNS::Entity& x) {
        EXPECT_DOUBLE_EQ(x.alpha, 0.5);
        EXPECT_EQ(x.disappearTime, 50);
        EXPECT_NEAR(x.decAlpha, 0.01, 1e-12);
    });
    // Non-finite numbers are refused before they reach the effect.
    EXPECT_TRUE(IsError(Eval(false, "return (function() e.x = 0/0 end)()")));
    EXPECT_TRUE(IsError(Eval(false, "return (function() e.speedY = 1/0 end)()")));
    // Out of the view it goes; the script's object then errs rather than reading freed memory.
    Eval(false, "return (function() e.x = 100000 end)()");
    effects.Tick();
    effects.Tick();
    EXPECT_EQ(effects.Count(), 0u);
    EXPECT_EQ(Eval(false, "e:IsValid()"), "false");
    for (const char* use : {"e.alpha", "return (function() e.scale = 2 end)()", "return (function() e:Kill() end)()",
                            "return (function() e:SetDisappearTime(3) end)()"}) {
        SCOPED_TRACE(use);
        const std::string result = Eval(false, use);
        EXPECT_TRUE(IsError(result)) << result;
        EXPECT_NE(result.find("the effect is gone"), std::string::npos) << result;
    }
    // A new effect in the freed slot is not the old one.
    Eval(false, "return (function() f = EffectUtils.Create(" + id + ", 100, 120) end)()");
    EXPECT_EQ(Eval(false, "f:IsValid()"), "true");
    EXPECT_EQ(Eval(false, "e:IsValid()"), "false");

    // Outside the view widened by 64 px: a scratch object, never in the manager.
    const unsigned before = effects.Count();
    Eval(false, "return (function() g = EffectUtils.Create(" + id + ", 704, 100, 0, 0, 0, 2, 0.25, Color(1, 2, 3, 4)) end)()");
    EXPECT_EQ(effects.Count(), before);
    EXPECT_EQ(Eval(false, "g.isScratch"), "true");
    EXPECT_EQ(Eval(false, "g.scale"), "2");
    EXPECT_EQ(Eval(false, "g.alpha"), "0.25");
    EXPECT_EQ(Eval(false, "g.color"), std::to_string(0x04030201u));
    EXPECT_EQ(Eval(false, "return (function() g.alpha = 0.75 g:Kill() return g.alpha end)()"), "0.75");
    EXPECT_EQ(Eval(false, "g.isKilled"), "true");
    // Bad arguments are the function's errors; non-finite ones are errors too.
    for (const char* call : {"EffectUtils.Create('x', 1, 1)", "EffectUtils.Create(1, 0/0, 1)",
                             "EffectUtils.Create(1, 1, 1, 1/0)", "EffectUtils.SendFromServer(1, 1, -1/0)"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(IsError(Eval(false, call)));
        EXPECT_TRUE(IsError(Eval(true, call)));
    }
    // An unknown type id in view gives the scratch too.
    EXPECT_EQ(Eval(false, "EffectUtils.Create(9999, 100, 100).isScratch"), "true");
    EXPECT_EQ(Eval(false, "EffectUtils.Create(-1, 100, 100).isScratch"), "true");
}

// The server: Create builds scratch effects only; SendFromServer queues one record a call and
// hands back a copy of its own, so an object kept across later calls and the tick's flush stays
// usable and touches no queue; CreateExplosion queues finite points. The client's twins queue
// nothing.
TEST_F(EffectUtilsTest, ServerEffectsQueueRecordsAndHandBackCopies)
{
    const std::string id = std::to_string(puffId);
    EXPECT_EQ(Eval(true, "EffectUtils.Create(" + id + ", 10, 10).isScratch"), "true");
    EXPECT_TRUE(queue->Records().empty());
    Eval(true, "return (function() a = EffectUtils.SendFromServer(" + id + ", 40, 50, 1, 2) end)()");
    // Enough further calls to move the queue's storage.
    Eval(true, "return (function() for i = 1, 200 do EffectUtils.SendFromServer(" + id + ", i, 0) end end)()");
    ASSERT_EQ(queue->Records().size(), 201u);
    const EffectRecord& first = queue->Records()[0];
    EXPECT_EQ(first.type, puffId);
    EXPECT_DOUBLE_EQ(first.x, 32);
    EXPECT_DOUBLE_EQ(first.y, 42);
    EXPECT_DOUBLE_EQ(first.alpha, 1);
    EXPECT_EQ(Eval(true, "a.isScratch"), "true");
    EXPECT_EQ(Eval(true, "return (function() a.scale = 3 return a.scale end)()"), "3");
    queue->Flush();
    EXPECT_TRUE(queue->Records().empty());
    EXPECT_EQ(Eval(true, "return (function() a.alpha = 0.5 return a.alpha + a.speedY end)()"), "2.5");
    // Unknown types queue nothing.
    Eval(true, "EffectUtils.SendFromServer(9999, 1, 1)");
    EXPECT_TRUE(queue->Records().empty());
    // The client's SendFromServer and the client's CreateExplosion queue nothing and make no effect.
    EXPECT_EQ(Eval(false, "EffectUtils.SendFromServer(" + id + ", 40, 50).isScratch"), "true");
    EXPECT_EQ(Eval(false, "EffectUtils.CreateExplosion(40, 50)"), "nil");
    EXPECT_TRUE(queue->Records().empty());
    EXPECT_EQ(effects.Count(), 0u);

    struct Case {
        const char* call;
        size_t queued;
    };
    const Case cases[] = {
        {"EffectUtils.CreateExplosion(40, 50)", 1},
        {"EffectUtils.CreateExplosion(0/0, 50)", 0},
        {"EffectUtils.CreateExplosion(40, 1/0)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const size_t before = queue->Explosions().size();
        EXPECT_EQ(Eval(true, c.call), "nil");
        EXPECT_EQ(queue->Explosions().size() - before, c.queued);
    }
    EXPECT_TRUE(IsError(Eval(true, "EffectUtils.CreateExplosion('a', 1)")));
}

} // namespace
