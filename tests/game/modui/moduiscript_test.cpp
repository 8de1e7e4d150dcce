// A mod window's scripts: the chain of defaults (the farthest ancestor handed the window first,
// each hook taken from the first script along the chain that has it), the cells a script adds,
// hooks whose errors refuse or close the window without leaving it, and the references a script
// kept emptied once the window is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <lua.hpp>

#include "game/scripting/scriptfixture.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"

using KvTest::ScriptFixture;

namespace {

int WindowTypeId(const std::string& name) { return RootRegistry(ModKind::MOD_UI).FindID(name); }

class ModUIScripts : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod({{"data/mod_uis.json", R"([{"base": {"script": {"path": "base.lua"}},
                                                  "kid": {"default": "base", "script": {"path": "kid.lua"}},
                                                  "grandkid": {"default": "kid"},
                                                  "picky": {"script": {"path": "picky.lua"}},
                                                  "broken": {"script": {"path": "broken.lua"}},
                                                  "plain": {}}])"},
                      {"scripts/base.lua", "handed = 0\n"
                                           "function __INIT_SELF__(w) self = w handed = handed + 1 order = (order or '') .. 'base ' end\n"
                                           "function OnLoad() self:AddCell(7, 10, 20, 40, 40) self:AddCell(3, 0, 0, 32, 32)\n"
                                           "  self:AddCell(9, 0, 0, 32, 32) end\n"
                                           "function Update() ticks = (ticks or 0) + 1 end\n"},
                      {"scripts/kid.lua", "function __INIT_SELF__(w) self = w order = (order or '') .. 'kid ' end\n"
                                          "function Resize() resized = (resized or 0) + 1 end\n"},
                      {"scripts/picky.lua", "allow = false\nfunction CheckOnLoad() return allow end\n"
                                            "function OnLoad() self:AddCell(1, 0, 0, 32, 32) end\n"},
                      {"scripts/broken.lua", "function OnLoad() error('the window broke') end\n"
                                             "function Update() error('no update') end\n"}});
        LoadMods();
        ASSERT_NE(g_modUIRegistry, nullptr);
    }
    static std::string Eval(ModUIVM* vm, const std::string& expression)
    {
        lua_State* L = vm->GetState();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    std::shared_ptr<ModUI> Window(const std::string& name, bool server = true)
    {
        return std::make_shared<ModUI>(nullptr, WindowTypeId(name), GuiHookData(), server);
    }
    ModUIVM* ServerVM(const std::string& name) { return g_modUIRegistry->Find(WindowTypeId(name))->serverVM.get(); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

} // namespace

TEST_F(ModUIScripts, TheChainHandsTheWindowFromTheFarthestAncestorAndTakesEachHookFromTheFirstThatHasIt)
{
    const ModUIType* grandkid = g_modUIRegistry->Find(WindowTypeId("grandkid"));
    ASSERT_NE(grandkid, nullptr);
    EXPECT_EQ(grandkid->serverVM, nullptr) << "no script of its own: no machine";
    EXPECT_EQ(grandkid->defaultId, WindowTypeId("kid"));

    std::shared_ptr<ModUI> w = Window("kid");
    ASSERT_TRUE(w->OnOpen());
    EXPECT_EQ(Eval(ServerVM("kid"), "order"), "kid ") << "the kid's own machine";
    EXPECT_EQ(Eval(ServerVM("base"), "order"), "base ");
    EXPECT_EQ(Eval(ServerVM("base"), "handed"), "1") << "handed once before OnLoad, which comes from the default";
    // OnLoad from the base: cells 7, 3, 9 at positions 0, 1, 2, a slot each.
    ASSERT_EQ(w->Cells().size(), 3u);
    EXPECT_EQ(w->GetCell(7)->index, 0);
    EXPECT_EQ(w->GetCell(3)->index, 1);
    EXPECT_EQ(w->GetCell(9)->index, 2);
    EXPECT_EQ(w->SlotCount(), 3);
    EXPECT_EQ(w->GetCell(7)->x, 10);
    EXPECT_EQ(w->GetCell(7)->width, 40);
    EXPECT_EQ(w->GetCell(7)->HookedSlot(), w->GetTempSlot(0)) << "an own cell shows its own slot";
    EXPECT_EQ(w->GetCell(5), nullptr);
    EXPECT_EQ(w->GetTempSlot(3), nullptr);
    EXPECT_EQ(w->GetTempSlot(-1), nullptr);

    // Update from the base, Resize from the kid; each hands the window over first.
    w->open = true;
    w->RunUpdate();
    w->RunResize();
    EXPECT_EQ(Eval(ServerVM("base"), "ticks"), "1");
    EXPECT_EQ(Eval(ServerVM("kid"), "resized"), "1");
    EXPECT_EQ(Eval(ServerVM("base"), "order"), "base base base ");
    EXPECT_FALSE(w->failed);
}

TEST_F(ModUIScripts, ScriptsSeeTheWindowCellsAndSlotsAndADuplicateCellIsALuaError)
{
    std::shared_ptr<ModUI> w = Window("base");
    ASSERT_TRUE(w->OnOpen());
    ModUIVM* vm = ServerVM("base");
    EXPECT_EQ(Eval(vm, "self:GetCell(7).x"), "10");
    EXPECT_EQ(Eval(vm, "self:GetCell(7).id"), "7");
    EXPECT_EQ(Eval(vm, "self:GetCell(42)"), "nil") << "an id the window does not have is nil";
    EXPECT_EQ(Eval(vm, "self:GetTempSlot(3)"), "nil");
    EXPECT_EQ(Eval(vm, "self:GetCell(3).allowPick and self:GetCell(3).allowPush"), "true");
    EXPECT_EQ(Eval(vm, "self:GetCell(3).enabled"), "false");
    EXPECT_TRUE(Has(Eval(vm, "pcall(self.AddCell, self, 7, 0, 0, 1, 1) and 'added' or select(2, pcall(self.AddCell, self, 7, 0, 0, 1, 1))"),
                    "Control cannot be added. duplicated ID: 7"));
    EXPECT_EQ(w->Cells().size(), 3u) << "the duplicate left the window as it was";
    // Writes store the value (no form on the server).
    EXPECT_EQ(Eval(vm, "(function() local c = self:GetCell(9) c.x = 77 c.visible = true self.width = 300 return c.x end)()"), "77");
    EXPECT_EQ(w->GetCell(9)->x, 77);
    EXPECT_TRUE(w->GetCell(9)->visible);
    EXPECT_EQ(w->width, 300);
    EXPECT_TRUE(Has(Eval(vm, "pcall(function() self.x = 'left' end) and 'set' or 'refused'"), "refused"));
    // The global Container is this window's class in a window's machine.
    EXPECT_EQ(Eval(vm, "Container == getmetatable(self) or rawequal(Container, getmetatable(self))"), "true");
}

TEST_F(ModUIScripts, ReferencesAScriptKeptAreEmptiedWhenTheWindowClosesOrItsSlotsMove)
{
    std::shared_ptr<ModUI> w = Window("base");
    ASSERT_TRUE(w->OnOpen());
    ModUIVM* vm = ServerVM("base");
    EXPECT_EQ(Eval(vm, "(function() keptWindow = self keptCell = self:GetCell(7) keptSlot = self:GetTempSlot(0) "
                       "keptHook = self.hookData return 'kept' end)()"),
              "kept");
    // A cell added moves the slots: the slot kept before is emptied, the window and cell stay.
    w->AddCell(11, 0, 0, 32, 32);
    EXPECT_TRUE(Has(Eval(vm, "keptSlot.count"), "invalid 'self'")) << Eval(vm, "keptSlot.count");
    EXPECT_EQ(Eval(vm, "keptCell.x"), "10");
    w->OnClose();
    for (const char* use : {"keptWindow.x", "keptWindow:GetCell(7)", "keptCell.x", "keptHook.playerRef"})
        EXPECT_TRUE(Has(Eval(vm, use), "invalid 'self'")) << use << ": " << Eval(vm, use);
    w.reset();
    EXPECT_TRUE(Has(Eval(vm, "keptCell.x"), "invalid 'self'"));
}

TEST_F(ModUIScripts, AFailingOrRefusingHookRefusesTheWindowAndNothingIsThrown)
{
    std::shared_ptr<ModUI> picky = Window("picky");
    std::string log = KvTest::Logged([&] { EXPECT_FALSE(picky->OnOpen()); });
    EXPECT_TRUE(picky->Cells().empty()) << "OnLoad never ran";
    lua_State* L = ServerVM("picky")->GetState();
    luaL_dostring(L, "allow = true");
    std::shared_ptr<ModUI> allowed = Window("picky");
    EXPECT_TRUE(allowed->OnOpen());
    EXPECT_EQ(allowed->Cells().size(), 1u);

    std::shared_ptr<ModUI> broken = Window("broken");
    log = KvTest::Logged([&] { EXPECT_FALSE(broken->OnOpen()); });
    EXPECT_TRUE(Has(log, "the window broke")) << log;
    EXPECT_TRUE(Has(log, "Grovanthel")) << "the mod is named";

    // An Update that fails marks the window; the server closes it at its next tick.
    std::shared_ptr<ModUI> failing = Window("broken");
    failing->open = true;
    log = KvTest::Logged([&] { failing->UpdateValues(); });
    EXPECT_TRUE(failing->failed);
    EXPECT_FALSE(failing->IsStillValid());
    EXPECT_TRUE(Has(log, "no update"));

    // A type without a script opens as it is; an unknown type never does.
    EXPECT_TRUE(Window("plain")->OnOpen());
    EXPECT_FALSE(std::make_shared<ModUI>(nullptr, 999, GuiHookData(), true)->OnOpen());
}

TEST_F(ModUIScripts, TheGameMachinesKeepTheirOwnContainerClass)
{
    ASSERT_EQ(StartVM(GameVM::SERVER), "");
    // The scripted containers' helper class, made after the units, is a table of its own.
    EXPECT_EQ(ScriptFixture::Eval(GameVM::SERVER, "Container.__cname"), "Container");
    EXPECT_EQ(Eval(ServerVM("base"), "Container.__cname"), "nil");
}
