// Every bound function and variable of the engine's Lua API, called with arguments made from the
// input: numbers of any bit pattern, texts, nil, booleans, tables, threads, objects of the bound
// classes and callbacks (one that recurses deeply through bound calls, one that overflows the Lua
// stack). The graphics members run without a device and off the client's thread, so they are
// refused once their arguments pass; the main client is absent. After the calls the engine fires
// what scripts listen to (a key, a scroll, an update of the environment with its schedules), so
// the callbacks the input added run. Whatever is given, a call returns or raises a Lua error;
// nothing crashes and the stack stays balanced.
//
// Input: a sequence of calls, each two bytes choosing the member, one byte the argument count and,
// per argument, a kind byte followed by the bytes of its value; then the key that is pressed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "audio/kvaudio.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "platform/kvmessagebox.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "script/kvbindings.h"
#include "script/luavirtualmachine.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

// Left out: members whose cost grows with their arguments (a capacity, count or image size taken
// as asked), that write outside the state (the log, files and folders on disk, a folder window),
// or that make schedules (their list lives as long as the environment).
bool Excluded(const std::string& table, const std::string& name)
{
    if (table == "Log") return true;
    if (table == "Bytes" && (name == "new" || name == "new_local" || name == "setCount" || name == "setCapacity" ||
                             name == "insert" || name == "addBytes"))
        return true;
    if (table == "ImageInfo" && (name == "new" || name == "new_local")) return true;
    if (table == "File" && name != "isPathExist" && name != "readAsString" && name != "readAsBytes") return true;
    if (table == "AssetBundle" && name == "saveToFileSystem") return true;
    if (table == "AssetManager" && name == "genPackFromSource") return true;
    if (table == "Image" && name == "saveAsPngToFileSystem") return true;
    if (table == "IntegratedEnv" && name == "createSchedule") return true;
    return false;
}

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()}) {
            for (const CatalogueEntry& e : *catalogue) {
                if (!e.members) continue;
                const MemberList& list = *e.members();
                for (const OverloadGroup& g : list.Groups()) {
                    if (!Excluded(e.name, g.name)) out.push_back({Target::Group, &g, nullptr});
                }
                for (const Member& row : list.Rows()) {
                    if (row.kind != Member::Kind::Variable) continue;
                    if (std::string(e.name) == "ImageInfo" && row.write) continue; // sizes the pixels' reads
                    out.push_back({Target::Getter, nullptr, &row});
                    if (row.write) out.push_back({Target::Setter, nullptr, &row});
                }
            }
        }
        return out;
    }();
    return targets;
}

constexpr int kSamples = 34; // the entries of makeSamples

// The environment whose schedules and listeners the input reaches, with one schedule.
IntegratedEnv& Env()
{
    static IntegratedEnv* env = new IntegratedEnv(false);
    return *env;
}

// A started VM with the samples the arguments draw from. Its built-in scripts are not needed here:
// without an asset store they read as empty.
LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        lua_State* L = machine->GetState();
        tolua_pushusertype(L, &Env(), "IntegratedEnv");
        lua_setglobal(L, "env");
        static TouchLocation touch;
        tolua_pushusertype(L, &touch, "Touch");
        lua_setglobal(L, "touch");
        machine->RunCode(
            "count = 0 "
            "function counter(...) count = count + select('#', ...) end "
            "function deep(n) n = (n or 0) + 1 if n < 150 then local v = Vector3.new(n, n, n) * 2 "
            "  local r = deep(n) return r + v.x end return 0 end "
            "function overflow() return 1 + overflow() end "
            "function makeSamples() samples = {Color(1, 2, 3, 4), Size(3, 4), Vector2(1, 2), Bytes(), ByteStream(), ListenerID(), "
            "Input.mouse, Input.keyboard, coroutine.create(print), {}, print, Rect(1, 2, 3, 4), RectFloat(), "
            "RectFloatEx(0.5, 1, 2, 3), ObbDouble(0, 0, 4, 4, 0.5), Vector3(1, 2, 3), Vector4(1, 2, 3, 4), "
            "Quaternion.euler(0.1, 0.2, 0.3), Matrix.identity, AssetBundle(), ImageInfo(2, 2, 4), TimeDiff(), "
            "DateTime(), FileTimeType(), Input.joystick, Input.joystick[1], env, 0, touch, counter, deep, "
            "{overflow, 1, 'extra'}, TextureLocation(1, 3), SpriteExData()} end");
        lua_settop(L, 0);
        return machine;
    }();
    return *vm;
}

// Fresh samples for each input (the calls change and grow them), entry 28 a new schedule's handle.
void MakeSamples(lua_State* L)
{
    lua_getglobal(L, "makeSamples");
    lua_call(L, 0, 0);
    const EntityID id = Env().CreateSchedule(1);
    lua_getglobal(L, "samples");
    PushValue(L, ScheduleHandle{&Env(), id});
    lua_rawseti(L, -2, 28);
    lua_pop(L, 1);
}

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kSamples);
    lua_remove(L, -2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    LuaVirtualMachine& vm = VM();
    lua_State* L = vm.GetState();
    const std::vector<Target>& targets = Targets();
    MakeSamples(L);
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        KvFuzz::CallMemberTarget(L, targets, in, PushArgument);
    }
    // What scripts listen to, fired as the engine fires it; then every listener goes.
    const Keys key = static_cast<Keys>(size ? data[size - 1] : 0);
    g_input.GetKeyboard().KeyDown(key);
    g_input.GetKeyboard().KeyUp(key);
    g_input.GetMouse().SetScroll(1, -1);
    Env().Update();
    lua_settop(L, 0);
    g_input.ClearAllListeners();
    g_audio.ClearAllListeners();
    Env().ClearAllSchedules();
    Env().OnExit();
    // What the run made is collected in the run: objects left for a later collection look to
    // libFuzzer like a leak, which it looks for by running the input again and scanning the heap.
    lua_pushnil(L);
    lua_setglobal(L, "samples");
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
