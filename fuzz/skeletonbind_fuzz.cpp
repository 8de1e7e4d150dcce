// Every member of the scene and skeleton classes of the engine's Lua API, called with arguments
// made from the input: numbers of any bit pattern, texts, nil, booleans, tables, callbacks that
// reach back into a body (updating it, replacing its animator, cloning it, adding and removing
// its events), empty handles and live ones, joints of one tree (so that addChild meets cycles).
// Between calls the input may drop samples and run the collector, so owners go while handles on
// what they held remain. After the calls the bodies are updated, so the listeners the input added
// run. Whatever is given, a call returns or raises a Lua error; nothing crashes and the stack
// stays balanced.
//
// Input: a sequence of steps, each a byte choosing a step kind, then for a call two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte and its value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "ecs/kvecsentitymanager.h"
#include "kvfuzzjitarea.h"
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

const std::set<std::string>& Tables()
{
    static const std::set<std::string> tables{
        "ComponentID", "Transform", "Transform2D", "TransformComponentWrapper", "CameraComponentWrapper",
        "MeshFilterComponentWrapper", "MeshRendererComponentWrapper", "CanvasComponentWrapper", "GameObject",
        "Joint2D", "JointCollection2D", "ClipCollection2D", "AnimatorData2D", "AnimationEvent", "Animator2D",
        "JointBody2D",
    };
    return tables;
}

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()}) {
            for (const CatalogueEntry& e : *catalogue) {
                if (!e.members || Tables().count(e.name) == 0) continue;
                // Drawing needs a device and the client thread: refused here once the arguments
                // pass, which the other calls already show.
                KvFuzz::AddMemberTargets(out, *e.members());
            }
        }
        return out;
    }();
    return targets;
}

constexpr int kSamples = 36; // the entries of makeSamples

const char* kPrelude = R"(
clipTable = {name = 'swing', loop = true, time = 1, jointClips = {{jointName = 'r.a', data = {{samples = {
  {time = 0, value = 0, interpolation = 'Linear'}, {time = 1, value = 1}}}}}}}
dataTable = {parameters = {'Float speed 1', 'Trigger go'}, layers = {{states = {
  {name = 'a', blendTree = {parameter = 'speed', motions = {{clipName = 'swing'}, {clipName = 'swing', threshold = 1}}},
   transitions = {{nextState = 'b', duration = 0.1, conditions = {'go == true'}}}},
  {name = 'b', clipName = 'swing'}}}, {blending = 'Additive', mask = {disabledJoints = {'r.a'}},
  states = {{name = 's', clipName = 'swing'}}}}}
function makeSamples()
  local c = JointCollection2D()
  local r = Joint2D('r', Vector2(), Size(4, 4))
  c.root = r
  local a = Joint2D('a', Vector2(1, 1), Size(2, 2))
  r:addChild(Vector2(4, 0), a)
  local x = Joint2D('x', Vector2(), Size(2, 2))
  a:addChild(Vector2(0, 4), x)
  local clips = ClipCollection2D(c)
  clips:addClip(clipTable)
  local data = AnimatorData2D.new(dataTable)
  local body = JointBody2D(c)
  body:setAnimator(clips, data)
  local event = body.animator:createEventAtTimePoint('swing', 0.5)
  local function reenter()
    pcall(function() body:update() end)
    pcall(function() body:setAnimator(clips, data) end)
    pcall(function() local k = body:clone() k:update() end)
    pcall(function() body.animator:createEventAtTimePoint('swing', 0.25) end)
    pcall(function() body.animator:removeEventAtTimePoint('swing', 0.5) end)
  end
  event:addListener(reenter)
  local g = GameObject.instantiate()
  g:addComponent(3)
  samples = {Joint2D(), r, a, x, c, JointCollection2D(), clips, data, AnimatorData2D(), body, JointBody2D(),
    body.animator, Animator2D:new(), event, Vector2(1, 2), Size(2, 2), TextureLocation(0, 1), Rect(0, 0, 2, 2),
    'r.a', 'swing', clipTable, dataTable, reenter, function() count = (count or 0) + 1 end, g, g.transform,
    g.camera, Transform(), Transform2D(), CameraComponentWrapper(), {}, {1, 2}, Vector3(1, 2, 3), Quaternion(),
    ListenerID(), {reenter, 1}}
  bodies = {body}
end
)";

LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        machine->RunCode(kPrelude);
        lua_settop(machine->GetState(), 0);
        return machine;
    }();
    return *vm;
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
    lua_getglobal(L, "makeSamples");
    lua_call(L, 0, 0);
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        if (step % 8 == 0) {
            // An owner goes: a sample is dropped and the collector runs.
            lua_getglobal(L, "samples");
            lua_pushnil(L);
            lua_rawseti(L, -2, 1 + in.Byte() % kSamples);
            lua_pop(L, 1);
            lua_gc(L, (step & 8) ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
            continue;
        }
        KvFuzz::CallMemberTarget(L, targets, in, PushArgument);
    }
    // The bodies play, so the listeners the input added run (and reach back in).
    vm.RunCode("for _, b in ipairs(bodies) do for i = 1, 40 do pcall(function() b:update() end) end end "
               "samples, bodies = nil, nil");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ECS::EntityManager::GetInstance().RemoveAll();
    return 0;
}
