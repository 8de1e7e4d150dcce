// Every member of the UI's Lua API, called with arguments made from the input: numbers of any bit
// pattern (NaN, huge sizes and indexes), texts, nil, booleans, tables, nodes of every kind in a
// tree under a canvas, empty handles and casts of the wrong kind, sprites and references into
// them, layers, and callbacks (one that records and keeps its arguments, one that takes its node
// out of the tree, one that empties the canvas and drops the script's hold on it, one that fails).
// Between calls the input may ask for a full collection, use arguments a callback kept, or fire
// touches, mouse moves and keys through the engine's touch panel and update the canvas; drawing
// and reading PNG files are refused, as no device runs. Whatever is given, a call returns or
// raises a Lua error; nothing crashes and the stack stays balanced.
//
// Input: a sequence of steps, each a byte choosing a call or an event; a call is two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte followed by the bytes of
// its value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "../tests/support/kvtestfont.h"
#include "graphics/fontmanager.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "kvfuzzlua.h"
#include "kvfuzzreader.h"
#include "platform/kvmessagebox.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luauicatalogue.h"
#include "script/kvbindings.h"
#include "script/luavirtualmachine.h"
#include "ui/ui.h"
#include "utils/kvassetbundle.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

struct Target {
    enum Kind { Group, Getter, Setter } kind;
    const OverloadGroup* group;
    const Member* row;
};

bool IsUITable(const std::string& name) { return name.compare(0, 2, "UI") == 0 || name == "ListenerID"; }

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()}) {
            for (const CatalogueEntry& e : *catalogue) {
                if (!e.members || !IsUITable(e.name)) continue;
                const MemberList& list = *e.members();
                for (const OverloadGroup& g : list.Groups()) out.push_back({Target::Group, &g, nullptr});
                for (const Member& row : list.Rows()) {
                    if (row.kind == Member::Kind::Raw) {
                        // The adders: pushed as their global table's field at call time.
                        out.push_back({Target::Group, nullptr, &row});
                        continue;
                    }
                    if (row.kind != Member::Kind::Variable) continue;
                    out.push_back({Target::Getter, nullptr, &row});
                    if (row.write) out.push_back({Target::Setter, nullptr, &row});
                }
            }
        }
        return out;
    }();
    return targets;
}

// The table each raw row lives in, found once.
const char* TableOf(const Member* row)
{
    for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()}) {
        for (const CatalogueEntry& e : *catalogue) {
            if (!e.members) continue;
            for (const Member& r : e.members()->Rows()) {
                if (&r == row) return e.name;
            }
        }
    }
    return "_G";
}

constexpr int kSamples = 40; // the entries of makeSamples

LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        IntegratedEnv::SetCurrentClientThread();
        AssetBundle bundle;
        bundle.AddFileData("squares.ttf", IString(KvTest::TestFont().Bytes()));
        g_fontManager.LoadFontFromAssetBundle(bundle, "squares.ttf", "squares");
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        machine->RunCode(
            "kept = {} "
            "function record(...) if #kept < 32 then kept[#kept + 1] = {...} end end "
            "function takeOut(node) if node and node.valid and node:valid() then local p = node:getParent() "
            "  if p:valid() then p:removeChild(node) end end end "
            "function dropAll() if samples and samples[1] then samples[1]:removeAllChildren() end samples = {} end "
            "function fail() error('listener fails') end "
            "function updateCanvas() local c = samples[1] if c then c:update() end end "
            "function endRun() samples = nil kept = {} end "
            "function makeSamples() "
            "  local canvas = UICanvas.new('c', 0, 0, 256, 256) "
            "  local panel = UIPanel.new('p', 10, 10, 120, 120) canvas:addChild(panel, 1) "
            "  local text = UIText.new('t', 0, 0, 60, 20) text.fontName = 'squares' text.fontSize = 10 "
            "  text.text = 'hi there' panel:addChild(text, 2) "
            "  local button = UIButton.new('b', 20, 20, 40, 20) panel:addChild(button) "
            "  local switch = UISwitch.new('s', 60, 20, 40, 20) canvas:addChild(switch) "
            "  local slider = UISlider.new('l', 0, 140, 200, 16) canvas:addChild(slider) "
            "  local scroll = UIScrollView.new('v', 140, 10, 100, 100) scroll.viewSize = Size(100, 300) "
            "  scroll:addChild(UIImage.new('i', 0, 0, 80, 80)) canvas:addChild(scroll) "
            "  local field = UIInputField.new('f', 0, 170, 200, 24) field.fontName = 'squares' field.fontSize = 10 "
            "  canvas:addChild(field) "
            "  local stick = UIJoystick.new('j', 0, 200, 56, 56) canvas:addChild(stick) "
            "  local image = UIImage.new('m', 200, 200, 30, 30) "
            "  local sprite = UISprite('t0') "
            "  samples = {canvas, panel, text, button, switch, slider, scroll, field, stick, image, "
            "    UINode.new(), UIPanel.cast(UINode.new()), UIButton.cast(panel), UICanvas.new(UINode()), sprite, "
            "    UISprite(), UISlices9(1, 2, 3, 4), panel.sprite, sprite.color, sprite.slices9, ListenerID(), "
            "    Vector2(1, 2), Size(3, 4), Color(1, 2, 3, 4), TextureLocation(0, 1), "
            "    false, panel:getPreDrawLayer(1), canvas:getPostDrawLayer(3), "
            "    record, takeOut, dropAll, fail, {record, 'obj'}, 0, -1, 4294967295, 1e300, 0/0, 'p.t', "
            "    designText} "
            "  if not designBytes then designText = UISerializable.toDesignString(panel) "
            "    designBytes = UISerializable.toBinary(panel) samples[26] = designBytes samples[40] = designText end "
            "  samples[26] = designBytes "
            "end");
        lua_settop(machine->GetState(), machine->GetCurrentBaseStackCount());
        return machine;
    }();
    return *vm;
}

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 9u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    switch (kind) {
    case 5: {
        // An argument a callback kept.
        lua_getglobal(L, "kept");
        const int count = static_cast<int>(lua_objlen(L, -1));
        const uint8_t pick = in.Byte();
        if (count == 0) {
            lua_pop(L, 1);
            lua_pushnil(L);
            break;
        }
        lua_rawgeti(L, -1, 1 + pick % count);
        lua_rawgeti(L, -1, 1 + (pick >> 5) % 3);
        lua_remove(L, -2);
        lua_remove(L, -2);
        break;
    }
    default: {
        lua_getglobal(L, "samples");
        lua_rawgeti(L, -1, 1 + in.Byte() % kSamples);
        lua_remove(L, -2);
        break;
    }
    }
}

void Call(lua_State* L, KvFuzz::Reader& in)
{
    const std::vector<Target>& targets = Targets();
    const unsigned low = in.Byte();
    const unsigned high = in.Byte();
    const Target& t = targets[(low | high << 8) % targets.size()];
    switch (t.kind) {
    case Target::Group:
        if (t.group) {
            PushGroupFunction(L, *t.group);
        } else {
            lua_getglobal(L, TableOf(t.row));
            lua_getfield(L, -1, t.row->name);
            lua_remove(L, -2);
        }
        break;
    case Target::Getter: PushVariableGetter(L, *t.row); break;
    case Target::Setter: PushVariableSetter(L, *t.row); break;
    }
    const int count = in.Byte() % 6;
    for (int i = 0; i < count; ++i) PushArgument(L, in);
    lua_pcall(L, count, 0, 0);
}

void Event(lua_State* L, KvFuzz::Reader& in, uint8_t step)
{
    const Vector2T<float> at(static_cast<float>(in.Byte()) / 255.0f, static_cast<float>(in.Byte()) / 255.0f);
    const unsigned index = step >> 4 & 3;
    switch (step % 8) {
    case 0: g_input.AddEvent(index, TouchState::Down, at, index < 2, index == 0); break;
    case 1: g_input.AddEvent(index, TouchState::Pressing, at, index < 2, index == 0); break;
    case 2: g_input.AddEvent(index, TouchState::Up, at, index < 2, index == 0); break;
    case 3: g_input.GetKeyboard().TextInput(in.Byte()); break;
    case 4: g_input.GetMouse().SetNormalizedPosition(at); break;
    case 5: g_input.Update(); break;
    case 6: lua_gc(L, LUA_GCCOLLECT, 0); break;
    default:
        lua_getglobal(L, "updateCanvas");
        lua_pcall(L, 0, 0, 0);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    LuaVirtualMachine& vm = VM();
    lua_State* L = vm.GetState();
    const int base = vm.GetCurrentBaseStackCount();
    for (int i = 0; i < 4; ++i)
        g_uiTexturePool.Register(("t" + std::to_string(i)).c_str(), TextureLocation(static_cast<unsigned>(i + 1), i == 3, 1));
    lua_getglobal(L, "makeSamples");
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, base);
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        if (step & 0x80) Event(L, in, step);
        else Call(L, in);
        lua_settop(L, base);
    }
    // Every touch ends; the script's hold on the tree goes, and with it the canvas's listeners.
    for (unsigned index = 0; index < 4; ++index)
        g_input.AddEvent(index, TouchState::Up, Vector2T<float>(0, 0), index < 2, index == 0);
    g_input.Update();
    lua_getglobal(L, "endRun");
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, base);
    UI::Node::ClearPendingEvents();
    g_uiTexturePool.Clear();
    if (!vm.IsStackBalance()) __builtin_trap();
    // What the run made is collected in the run: no collector of its objects runs inside the next
    // one, and a run that frees what it took is no leak to the fuzzer, which would run the input
    // again and scan the whole heap to find out.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
