// UISerializable from Lua on arbitrary input: the first byte picks the form. Text goes to
// loadDesignString; bytes, with an offset and a count taken from the input (any 32-bit values, or
// none), go to loadBinary. Each call gives a tree or a Lua error; a tree's design string loads
// back to the same text, and its bytes to the same tree.
//
// Input: a form byte; for the binary form, a flag byte (bit 0: give an offset and a count), the
// offset and the count as four bytes each; then the text or the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "../tests/support/kvtestfont.h"
#include "graphics/fontmanager.h"
#include "kvfuzzreader.h"
#include "platform/kvmessagebox.h"
#include "script/bindings/luauivalues.h"
#include "script/luavirtualmachine.h"
#include "utils/kvassetbundle.h"

using namespace Kelvane;

namespace {

LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        AssetBundle bundle;
        bundle.AddFileData("squares.ttf", IString(KvTest::TestFont().Bytes()));
        g_fontManager.LoadFontFromAssetBundle(bundle, "squares.ttf", "squares");
        for (int i = 0; i < 4; ++i)
            g_uiTexturePool.Register(("t" + std::to_string(i)).c_str(), TextureLocation(static_cast<unsigned>(i + 1), i == 3, 1));
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        // check(root): the tree's text loads back to itself, and its bytes to the same text.
        machine->RunCode(
            "function check(root) "
            "  if tolua.type(root) ~= 'UINode' or not root:valid() then error('no tree', 0) end "
            "  local text = UISerializable.toDesignString(root) "
            "  if UISerializable.toDesignString((UISerializable.loadDesignString(text))) ~= text then return false end "
            "  local bytes = UISerializable.toBinary(root) "
            "  return UISerializable.toDesignString(UISerializable.loadBinary(bytes)) == text "
            "end "
            "function fromText(text) return check((UISerializable.loadDesignString(text))) end "
            "function fromBytes(bytes, offset, count) "
            "  if offset then return check(UISerializable.loadBinary(bytes, offset, count)) end "
            "  return check(UISerializable.loadBinary(bytes)) "
            "end");
        lua_settop(machine->GetState(), machine->GetCurrentBaseStackCount());
        return machine;
    }();
    return *vm;
}

uint32_t Word(KvFuzz::Reader& in)
{
    uint32_t w = 0;
    in.Bytes(&w, sizeof w);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 15)) return 0;
    LuaVirtualMachine& vm = VM();
    lua_State* L = vm.GetState();
    const int base = vm.GetCurrentBaseStackCount();
    KvFuzz::Reader in(data, size);
    const bool binary = in.Byte() & 1;
    int args = 1;
    if (binary) {
        const bool ranged = in.Byte() & 1;
        const uint32_t offset = Word(in);
        const uint32_t count = Word(in);
        lua_getglobal(L, "fromBytes");
        Bytes bytes;
        while (!in.Empty()) bytes.Add(static_cast<char>(in.Byte()));
        LuaBind::PushValue(L, std::move(bytes));
        if (ranged) {
            // Any 32-bit values, as a script may give them (negative ones included).
            lua_pushnumber(L, static_cast<double>(static_cast<int32_t>(offset)));
            lua_pushnumber(L, static_cast<double>(count));
            args = 3;
        }
    } else {
        lua_getglobal(L, "fromText");
        std::string text;
        while (!in.Empty()) text.push_back(static_cast<char>(in.Byte()));
        lua_pushlstring(L, text.data(), text.size());
    }
    if (lua_pcall(L, args, 1, 0) == 0) {
        // A tree must round-trip.
        if (!lua_toboolean(L, -1)) __builtin_trap();
    } else if (lua_type(L, -1) != LUA_TSTRING) {
        __builtin_trap(); // an error is a Lua error with a text
    }
    lua_settop(L, base);
    // What the run made is collected in the run: objects left for a later collection look to
    // libFuzzer like a leak, which it looks for by running the input again and scanning the heap.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
