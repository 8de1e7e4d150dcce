// Property reads and writes from Lua on a bound class with a base class, against bare
// lua_CFunction accessors of the same object called through a plain table of closures, in one
// binary and one run. The bound pair mirrors the game's entities: a base class whose members every
// entity shares (position, speed) and a derived class with its own (health). Each loop runs inside
// Lua; the per-access figures include the loop itself.
//   own     obj.health          a variable of the object's own class
//   base    obj.x               a variable inherited from the base class
//   write   obj.health = i      assigning a variable of the own class
//   bwrite  obj.x = i           assigning an inherited variable
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <lua.hpp>

#include "script/bindings/luabind.h"
#include "script/bindings/luacompiledpaths.h"
#include "script/kvbindings.h"

namespace {

struct PropBenchBase {
    double x = 1, y = 2, speedX = 3, speedY = 4;
};
struct PropBenchDerived : PropBenchBase {
    int health = 10, maxHealth = 20;
    int state = 0;
};

} // namespace

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(PropBenchBase, "PropBenchNS::Base");
KV_LUA_REFERENCE_CLASS(PropBenchDerived, "PropBenchNS::Derived");
} // namespace LuaBind
} // namespace Kelvane

namespace {

using namespace Kelvane::LuaBind;

const MemberList& PropBenchBaseMembers()
{
    static const MemberList rows{
        Pure(Var<&PropBenchBase::x>("x")),
        Pure(Var<&PropBenchBase::y>("y")),
        Pure(Var<&PropBenchBase::speedX>("speedX")),
        Pure(Var<&PropBenchBase::speedY>("speedY")),
    };
    return rows;
}

const MemberList& PropBenchDerivedMembers()
{
    static const MemberList rows{
        Pure(Var<&PropBenchDerived::health>("health")),
        Pure(Var<&PropBenchDerived::maxHealth>("maxHealth")),
        Pure(Var<&PropBenchDerived::state>("state")),
    };
    return rows;
}

// The peers: bare getters and setters that read the object's address from its userdata.
PropBenchDerived* PeerSelf(lua_State* L) { return *static_cast<PropBenchDerived**>(lua_touserdata(L, 1)); }
int PeerGetHealth(lua_State* L)
{
    lua_pushnumber(L, PeerSelf(L)->health);
    return 1;
}
int PeerGetX(lua_State* L)
{
    lua_pushnumber(L, PeerSelf(L)->x);
    return 1;
}
int PeerSetHealth(lua_State* L)
{
    PeerSelf(L)->health = static_cast<int>(lua_tonumber(L, 2));
    return 0;
}
int PeerSetX(lua_State* L)
{
    PeerSelf(L)->x = lua_tonumber(L, 2);
    return 0;
}

class PropBenchState {
public:
    PropBenchState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Kelvane_open(L);
        tolua_usertype(L, "PropBenchNS::Base");
        tolua_usertype(L, "PropBenchNS::Derived");
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "PropBenchNS", 0);
        tolua_beginmodule(L, "PropBenchNS");
        RegisterClass(L, "Base", "PropBenchNS::Base", "", nullptr, &PropBenchBaseMembers());
        RegisterClass(L, "Derived", "PropBenchNS::Derived", "PropBenchNS::Base", nullptr, &PropBenchDerivedMembers());
        tolua_endmodule(L);
        tolua_endmodule(L);
        // As the game does for the classes of its entities, whose variables scripts read all the time.
        InstallVariablePaths(L, "PropBenchNS::Derived");
        PushReference(L, &object, "PropBenchNS::Derived");
        lua_setglobal(L, "obj");
        lua_newtable(L);
        const struct {
            const char* name;
            lua_CFunction fn;
        } peers[] = {{"getHealth", &PeerGetHealth}, {"getX", &PeerGetX}, {"setHealth", &PeerSetHealth}, {"setX", &PeerSetX}};
        for (const auto& p : peers) {
            lua_pushcfunction(L, p.fn);
            lua_setfield(L, -2, p.name);
        }
        lua_setglobal(L, "peer");
        Run("function loopPeerOwn(n) local o, g, s = obj, peer.getHealth, 0 for i = 1, n do s = g(o) end return s end "
            "function loopPeerBase(n) local o, g, s = obj, peer.getX, 0 for i = 1, n do s = g(o) end return s end "
            "function loopPeerWrite(n) local o, f = obj, peer.setHealth for i = 1, n do f(o, i) end end "
            "function loopPeerBaseWrite(n) local o, f = obj, peer.setX for i = 1, n do f(o, i) end end "
            "function loopOwn(n) local o, s = obj, 0 for i = 1, n do s = o.health end return s end "
            "function loopBase(n) local o, s = obj, 0 for i = 1, n do s = o.x end return s end "
            "function loopWrite(n) local o = obj for i = 1, n do o.health = i end end "
            "function loopBaseWrite(n) local o = obj for i = 1, n do o.x = i end end");
    }
    ~PropBenchState() { lua_close(L); }
    PropBenchState(const PropBenchState&) = delete;
    PropBenchState& operator=(const PropBenchState&) = delete;

    void Run(const char* code)
    {
        if (luaL_dostring(L, code) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        lua_settop(L, 0);
    }
    // Processor seconds of loop(n): time the process waits does not count against a loop.
    double Time(const char* loop, long n)
    {
        lua_getglobal(L, loop);
        lua_pushnumber(L, static_cast<double>(n));
        const std::clock_t start = std::clock();
        if (lua_pcall(L, 1, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }

    lua_State* L;
    PropBenchDerived object;
};

// Bound loop, then its peer.
const char* const kPropLoops[][2] = {{"loopOwn", "loopPeerOwn"},
                                     {"loopBase", "loopPeerBase"},
                                     {"loopWrite", "loopPeerWrite"},
                                     {"loopBaseWrite", "loopPeerBaseWrite"}};
const char* const kPropNames[] = {"own", "base", "write", "bwrite"};
constexpr int kPropLoopCount = sizeof(kPropLoops) / sizeof(kPropLoops[0]);

void BM_PropertyAccess(benchmark::State& state)
{
    PropBenchState s;
    const int k = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    const long n = 10000;
    s.Time(kPropLoops[k][side], n); // warm up
    for (auto _ : state) s.Time(kPropLoops[k][side], n);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(kPropLoops[k][side]);
}
BENCHMARK(BM_PropertyAccess)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Nanoseconds per access and the ratio to the peer, best of several rounds each.
void BM_PropertyRatios(benchmark::State& state)
{
    PropBenchState s;
    const long n = 2000000;
    double best[kPropLoopCount][2];
    for (auto& b : best) b[0] = b[1] = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (int k = 0; k < kPropLoopCount; ++k) {
                for (int side = 0; side < 2; ++side) {
                    const double t = s.Time(kPropLoops[k][side], n);
                    if (t < best[k][side]) best[k][side] = t;
                }
            }
        }
    }
    for (int k = 0; k < kPropLoopCount; ++k) {
        const std::string name = kPropNames[k];
        state.counters[name + "_ns"] = best[k][0] / n * 1e9;
        state.counters[name + "_peer_ns"] = best[k][1] / n * 1e9;
        state.counters[name + "_ratio"] = best[k][0] / best[k][1];
    }
}
BENCHMARK(BM_PropertyRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
