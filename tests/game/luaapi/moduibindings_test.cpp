// GuiHookData, Container, Control and Cell as scripts see them, and GuiUtils.OpenGui: every
// constructor form returns a record Lua owns, references read out of the record change it,
// assignments copy and refuse nil, a window's members check their self and their values, and
// OpenGui checks its arguments on both sides while only the server's asks for a window.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "game/luaapi/membertables.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/bindingunits.h"
#include "luaapi/moduibindings.h"
#include "script/luavirtualmachine.h"

using namespace Kelvane::LuaBind;

namespace {

// Runs each test against a fresh Lua machine, opened with the client's service bindings unless the
// test calls Start(true). Script results come back as text: Eval gives an expression's value,
// Failure gives a statement's error message.
class ModUIBindings : public testing::Test {
protected:
    void SetUp() override { Start(false); }
    // Replaces the whole machine, so globals set before the call are gone and L has to be read
    // again from the new one. Just one side's service bindings are opened on top of the shared
    // data and runtime bindings.
    void Start(bool server)
    {
        vm = std::make_unique<Kelvane::LuaVirtualMachine>();
        vm->Start();
        L = vm->GetState();
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        if (server) OpenServerServiceBindings(L);
        else OpenClientServiceBindings(L);
    }
    // The expression is wrapped in tostring, so nil and booleans arrive as "nil", "true" or
    // "false". A compile or run error leaves its message on top of the stack, where the result
    // would be, and it is returned behind "error: ".
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = "error: ";
        // lua_tostring gives null for an error value that is neither string nor number, and
        // appending null to a std::string is undefined.
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    // Runs statements for their effect; an empty string means they compiled and ran without an
    // error.
    std::string Failure(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::unique_ptr<Kelvane::LuaVirtualMachine> vm;
    // Borrowed from vm, valid until the next Start or the end of the test.
    lua_State* L = nullptr;
};

} // namespace

TEST_F(ModUIBindings, EveryClassIsDocumentedInRegistrationOrder)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("moduimembers.txt");
    const std::vector<RuntimeTable>& tables = ModUITables();
    // Has to stop the test on a mismatch, since the loop indexes documented by the size of tables.
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        // Rows are compared as ordered text, so a moved member, a changed constant or a variable
        // turned from ro to rw fails as surely as a missing one.
        for (const Member& row : tables[i].members().Rows()) bound.push_back(MemberTables::RowText(row));
        EXPECT_EQ(documented[i].header, std::string("class ") + tables[i].path);
        EXPECT_EQ(bound, documented[i].rows) << documented[i].header;
        EXPECT_EQ(Eval("type(" + std::string(tables[i].path) + ")"), "table") << tables[i].path;
    }
}

TEST_F(ModUIBindings, EveryConstructorReturnsARecordWhoseReferencesChangeIt)
{
    for (const char* make : {"GuiHookData.new()", "GuiHookData.new_local()", "GuiHookData()"}) {
        EXPECT_EQ(Eval("tolua.type(" + std::string(make) + ")"), "GuiHookData") << make;
        EXPECT_EQ(Eval(std::string(make) + ".playerRef.ref"), "nil") << "all references empty: " << make;
    }
    // A reference read out of the record is the record's own: SetRef(nil) on it clears the record.
    EXPECT_EQ(Failure("h = GuiHookData() other = GuiHookData()"), "");
    lua_getglobal(L, "h");
    // Points at the object inside the userdata. It outlives the pop because the global h keeps the
    // record from being collected.
    auto* h = static_cast<GuiHookData*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    ASSERT_NE(h, nullptr);
    h->npcRef.valid = true;
    h->npcRef.handle.entityID = 4;
    EXPECT_EQ(Failure("h.npcRef:SetRef(nil)"), "");
    EXPECT_FALSE(h->npcRef.valid) << "npcRef is a reference into the record";
    // Assigning copies; nil is refused.
    h->playerRef.valid = true;
    h->playerRef.handle.entityID = 9;
    EXPECT_EQ(Failure("other.playerRef = h.playerRef"), "");
    EXPECT_EQ(Eval("other.playerRef == h.playerRef"), "false") << "a copy, not the same reference";
    // Nil, a plain number and a reference of another class are each refused.
    for (const char* assign : {"h.playerRef = nil", "h.npcRef = 5", "h.blockEntityRef = h.npcRef"})
        EXPECT_TRUE(Has(Failure(assign), "invalid type in variable assignment")) << assign << ": " << Failure(assign);
    EXPECT_TRUE(h->playerRef.valid) << "a refused assignment changes nothing";
    // The 60 bytes the record travels as give the same record back.
    std::array<uint8_t, GuiHookData::BYTES> bytes{};
    // The values would expose a lossy layout: a negative x, a y of 1048576 that needs more than 16
    // bits, and a handle part with its top bit set. The projectile handle is filled while valid
    // stays false, so both must travel independently.
    h->blockEntityRef.x = -7;
    h->blockEntityRef.y = 1 << 20;
    h->blockEntityRef.key.kind = 7;
    h->blockEntityRef.key.id = 12;
    h->blockEntityRef.valid = true;
    h->projectileRef.handle = {33, 0xFFFFFFF0u};
    h->ToBytes(bytes);
    const GuiHookData back = GuiHookData::FromBytes(bytes);
    EXPECT_EQ(back.blockEntityRef.x, -7);
    EXPECT_EQ(back.blockEntityRef.y, 1 << 20);
    EXPECT_EQ(back.blockEntityRef.key.kind, 7);
    EXPECT_EQ(back.blockEntityRef.key.id, 12);
    EXPECT_TRUE(back.blockEntityRef.valid);
    EXPECT_FALSE(back.npcRef.valid);
    EXPECT_EQ(back.projectileRef.handle, (UNIQUE_ENTITY{33, 0xFFFFFFF0u}));
    EXPECT_FALSE(back.projectileRef.valid);
    EXPECT_EQ(back.playerRef.handle.entityID, 9);
    EXPECT_TRUE(back.playerRef.valid);
}

TEST_F(ModUIBindings, AWindowsMembersCheckTheirSelfAndValues)
{
    ModUI window(nullptr, 1, GuiHookData(), false);
    window.AddCell(4, 1, 2, 3, 5);
    // Lua receives a pointer it does not own, so the window stays a C++ local and the checks below
    // can read its cells directly.
    tolua_pushusertype(L, &window, "ModUI");
    lua_setglobal(L, "w");
    EXPECT_EQ(Eval("w.width"), "32") << "a new window is 32 x 32";
    EXPECT_EQ(Eval("w:GetCell(4).height"), "5");
    EXPECT_EQ(Eval("w:GetCell(4).hookSlot == w:GetTempSlot(0)"), "true");
    // Truncation goes toward zero: 2.9 becomes 2 and -2.9 becomes -2, where rounding down would
    // give -3. A width of 1e12 stops at 2147483647.
    EXPECT_EQ(Failure("w:AddCell(8, 2.9, -2.9, 1e12, -1e12)"), "") << "numbers are truncated and saturated";
    EXPECT_EQ(window.GetCell(8)->x, 2);
    EXPECT_EQ(window.GetCell(8)->y, -2);
    EXPECT_EQ(window.GetCell(8)->width, 2147483647);
    for (const char* bad : {"w:AddCell('a', 1, 1, 1, 1)", "w.AddCell(nil, 1, 1, 1, 1, 1)", "w:GetCell()", "w.visible = 3",
                            "w:GetCell(4).allowPick = 'yes'", "w:GetCell(4):HookBlockEntitySlot(nil)"})
        EXPECT_NE(Failure(bad), "") << bad;
    // Cells 4 and 8 remain; the failed AddCell calls added none.
    EXPECT_EQ(window.Cells().size(), 2u);
    // The client's window: HookBlockEntitySlot changes nothing.
    EXPECT_EQ(Failure("w:GetCell(4):HookBlockEntitySlot(w:GetTempSlot(1))"), "");
    // Unlike the nil slot above, a real slot raises no error here, yet the cell keeps its own
    // slot.
    EXPECT_EQ(window.GetCell(4)->hookKind, ModCell::OWN_SLOT);
}

TEST_F(ModUIBindings, OpenGuiChecksItsArgumentsOnBothSidesAndTheClientsDoesNothing)
{
    for (bool server : {false, true}) {
        // A new machine for each side, so the server pass cannot find anything the client bindings
        // left behind.
        Start(server);
        EXPECT_EQ(Eval("type(GuiUtils.OpenGui)"), "function");
        EXPECT_EQ(Eval("GuiUtils.CELL_SIZE"), "46") << "the constants stay beside it";
        for (const char* bad : {"GuiUtils.OpenGui(nil, 'menu', 0, 0, GuiHookData())", "GuiUtils.OpenGui()",
                                "GuiUtils.OpenGui(GuiHookData(), 'menu', 0, 0, GuiHookData())"})
            EXPECT_NE(Failure(bad), "") << bad;
    }
}
