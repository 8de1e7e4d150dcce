// The UI's Lua API against its bare peers, in one binary and one run:
// - a read of a node property a control inherits (panel.positionX) and a call of
//   node:setPosition(x, y), each against a bare lua_CFunction making the same C++ call on a light
//   userdata (1,000,000 per iteration, looped inside Lua);
// - a touch down on a node with one Lua listener (node, touch and position pushed) against
//   lua_pcall of the same function with three numbers from C, and the engine's callback dispatch
//   alone (a LuaCallback with three numbers) that every listener list goes through; the first two
//   also in turn, in alternating blocks, for a ratio that a shared machine's load does not skew;
// - a tree of 1,000 nodes built from Lua against loadDesignString of the same tree.
#include <benchmark/benchmark.h>

#include <string>

#include <lua.hpp>

#include "kvinturn.h"

#include "platform/kvmessagebox.h"
#include "script/bindings/luauivalues.h"
#include "script/kvbindings.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"

using namespace Kelvane;

namespace {

constexpr int kCalls = 1000000;

int BarePositionX(lua_State* L)
{
    const auto* node = static_cast<const UI::NodeWrapper*>(lua_touserdata(L, 1));
    lua_pushnumber(L, node->GetPositionX());
    return 1;
}

int BareSetPosition(lua_State* L)
{
    const auto* node = static_cast<const UI::NodeWrapper*>(lua_touserdata(L, 1));
    node->SetPosition(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

// A started machine whose script holds a panel, with the bare peers bound to the same panel.
class Bench {
public:
    Bench()
    {
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        vm.Start();
        L = vm.GetState();
        vm.RunCode("panel = UIPanel.new('p', 1, 2, 30, 40) "
                   "function readProperty(n) local p, s = panel, 0 for i = 1, n do s = p.positionX end return s end "
                   "function readBare(n) local f, p, s = bareX, node, 0 for i = 1, n do s = f(p) end return s end "
                   "function callMethod(n) local p = panel for i = 1, n do p:setPosition(i, 2) end end "
                   "function callBare(n) local f, p = bareSet, node for i = 1, n do f(p, i, 2) end end "
                   "heard = 0 function listener(a, b, c) heard = heard + 1 end "
                   "function buildTree() local root = UIPanel.new('root', 0, 0, 800, 600) "
                   "  for i = 1, 999 do root:addChild(UIPanel.new('n' .. i, i % 40 * 20, math.floor(i / 40) * 20, 16, 16), i) end "
                   "  return root end "
                   "designText = UISerializable.toDesignString(buildTree())");
        lua_settop(L, vm.GetCurrentBaseStackCount());
        lua_getglobal(L, "panel");
        held = *static_cast<UI::PanelWrapper*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        lua_pushlightuserdata(L, &held);
        lua_setglobal(L, "node");
        lua_pushcfunction(L, &BarePositionX);
        lua_setglobal(L, "bareX");
        lua_pushcfunction(L, &BareSetPosition);
        lua_setglobal(L, "bareSet");
    }

    // Calls the global function with one number.
    void Loop(const char* function, int n)
    {
        lua_getglobal(L, function);
        lua_pushnumber(L, n);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }

    LuaVirtualMachine vm;
    lua_State* L = nullptr;
    UI::PanelWrapper held{UI::NodeWrapper()};
};

Bench& TheBench()
{
    static Bench* bench = new Bench();
    return *bench;
}

void BM_PropertyRead(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) b.Loop("readProperty", kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PropertyRead)->Unit(benchmark::kMillisecond);

void BM_PropertyReadBare(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) b.Loop("readBare", kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PropertyReadBare)->Unit(benchmark::kMillisecond);

void BM_SetPosition(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) b.Loop("callMethod", kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SetPosition)->Unit(benchmark::kMillisecond);

void BM_SetPositionBare(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) b.Loop("callBare", kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SetPositionBare)->Unit(benchmark::kMillisecond);

// A touch down on the panel, heard by one Lua listener; the touch is given back after each, which
// runs no listener.
void BM_TouchDownLuaListener(benchmark::State& state)
{
    Bench& b = TheBench();
    lua_getglobal(b.L, "listener");
    auto callback = std::make_shared<LuaCallback>(&b.vm);
    b.held.AddTouchDownScriptListener(callback);
    UI::Node* node = b.held.Get();
    const TouchLocation touch(1, TouchState::Down, Vector2T<float>(0.1f, 0.2f));
    const Vector2T<float> point(3, 4);
    for (auto _ : state) {
        node->TouchDown(touch, point);
        node->CancelTouch();
    }
    state.SetItemsProcessed(state.iterations());
    b.held.Get()->GetTouchDownScriptListeners().Clear();
}
BENCHMARK(BM_TouchDownLuaListener);

// The peer: the same function called from C with three numbers.
void BM_TouchDownPcallPeer(benchmark::State& state)
{
    Bench& b = TheBench();
    lua_State* L = b.L;
    for (auto _ : state) {
        lua_getglobal(L, "listener");
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 3);
        lua_pushnumber(L, 4);
        if (lua_pcall(L, 3, 0, 0) != 0) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TouchDownPcallPeer);

// What the engine's callback dispatch itself costs: the same function through a LuaCallback with
// three numbers, as every listener list calls it.
void BM_TouchDownCallbackFloor(benchmark::State& state)
{
    Bench& b = TheBench();
    lua_getglobal(b.L, "listener");
    LuaCallback callback(&b.vm);
    for (auto _ : state) {
        callback.CallbackBegin();
        callback.Push(1.0);
        callback.Push(3.0);
        callback.Push(4.0);
        callback.CallbackEnd(3, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TouchDownCallbackFloor);

// The touch down and its peer in turn: blocks of 2000 calls of each, their order alternating, so
// that both meet the same state of a shared machine. The counters give each side's median per
// call in nanoseconds and their ratio (median and total).
void BM_TouchDownInTurn(benchmark::State& state)
{
    constexpr int kBlock = 2000;
    Bench& b = TheBench();
    lua_State* L = b.L;
    lua_getglobal(L, "listener");
    auto callback = std::make_shared<LuaCallback>(&b.vm);
    b.held.AddTouchDownScriptListener(callback);
    UI::Node* node = b.held.Get();
    const TouchLocation touch(1, TouchState::Down, Vector2T<float>(0.1f, 0.2f));
    const Vector2T<float> point(3, 4);
    const auto Listener = [&] {
        for (int i = 0; i < kBlock; ++i) {
            node->TouchDown(touch, point);
            node->CancelTouch();
        }
    };
    const auto Peer = [&] {
        for (int i = 0; i < kBlock; ++i) {
            lua_getglobal(L, "listener");
            lua_pushnumber(L, 1);
            lua_pushnumber(L, 3);
            lua_pushnumber(L, 4);
            if (lua_pcall(L, 3, 0, 0) != 0) std::abort();
        }
    };
    KvBench::InTurn<std::nano>(state, {"listener_med_ns", "pcall_med_ns"}, Listener, Peer, [] {}, kBlock);
    b.held.Get()->GetTouchDownScriptListeners().Clear();
    state.SetItemsProcessed(state.iterations() * 2 * kBlock);
}
BENCHMARK(BM_TouchDownInTurn)->MinTime(2.0);

void BM_TreeFromLua(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) {
        lua_getglobal(b.L, "buildTree");
        if (lua_pcall(b.L, 0, 0, 0) != 0) std::abort();
        lua_gc(b.L, LUA_GCCOLLECT, 0);
    }
}
BENCHMARK(BM_TreeFromLua)->Unit(benchmark::kMillisecond);

void BM_TreeFromDesignString(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) {
        luaL_loadstring(b.L, "UISerializable.loadDesignString(designText)");
        if (lua_pcall(b.L, 0, 0, 0) != 0) std::abort();
        lua_gc(b.L, LUA_GCCOLLECT, 0);
    }
}
BENCHMARK(BM_TreeFromDesignString)->Unit(benchmark::kMillisecond);

} // namespace
