// Item scripts: an item AI's script and the global item scripts of a test mod, one instance per
// stack and side, the data hook before each batch, the runners' answers, "tagData" through the
// stack's JSON form, hooks that raise or answer junk, the stack's random seed, and stacks that
// outlive their machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "loader/kindstable.h"
#include "players/playerentity.h"
#include "script/bindings/luavalues.h"
#include "npcs/npcentity.h"
#include "blockactions/npcweaponcheck.h"
#include "entities/locatormanager.h"
#include "npcs/npcmanager.h"
#include "world/chunkmanager.h"
#include "scripting/itemscripts.h"
#include "scripting/luajsontable.h"
#include "scripting/scriptrandom.h"
#include "support/kvtestpaths.h"
#include "utils/kvflatjson.h"

namespace Kelvane {
namespace LuaBind {
// Ties the C++ pointer type to its Lua type name. StartBoth declares the type and installs its
// collector under the same name, so the spellings must agree.
KV_LUA_VALUE_CLASS(::ItemStackPtr, "ItemStackPtr");
} // namespace LuaBind
} // namespace Kelvane

using Kelvane::Json;
using KvTest::ScriptFixture;

namespace {

// Logs what it hears in the global `events` as "<what>:<instance tag>"; the globals canUse,
// hitOk and durableOk choose its answers.
const char* const kItemRecorder = R"(
local Recorder = class("Recorder", ModItem)
events = events or {}
nextTag = nextTag or 1
instances = instances or {}
local function log(self, what) events[#events + 1] = what .. ":" .. tostring(self.tag) end
function Recorder:ctor() self.tag = nextTag nextTag = nextTag + 1 self.uses = 0 instances[self.tag] = self end
function Recorder:Init() log(self, "Init") self.sawStack = type(self.itemStack) end
function Recorder:OnUsed(player) self.uses = self.uses + 1 log(self, "OnUsed" .. type(player)) end
function Recorder:OnHeldRender(player) error("broken hook") end
function Recorder:CanUse(player)
    log(self, "CanUse")
    if canUse == "raise" then error("no answer") end
    return canUse
end
function Recorder:ModifyHitPlayer(player, attack) attack.attack = attack.attack * 2 return hitOk end
function Recorder:OnDurableEmpty(player) return durableOk end
function Recorder:OnHeldByNpc(npc) log(self, "OnHeldByNpc" .. tostring(npc.health)) end
function Recorder:OnUsedByNpc(npc) log(self, "OnUsedByNpc" .. tostring(npc.health)) end
function Recorder:ModifyHitNpc(npc, attack) attack.attack = attack.attack * 3 + npc.health return hitOk end
function Recorder:Save() return {uses = self.uses} end
function Recorder:Load(v) self.uses = v.uses lastLoad = v log(self, "Load") end
return Recorder
)";

// An AI script without Save or Load that inherits the recorder's AI.
const char* const kQuiet = R"(
local Quiet = class("Quiet", ModItem)
function Quiet:ctor() end
function Quiet:OnUsed(player) quietUsed = (quietUsed or 0) + 1 draw = Utils.RandInt(1000) end
return Quiet
)";

// CheckCreateInstance is called with a dot and gets the stack, since no instance exists yet; with
// `declineAll` unset it accepts. OnHeld appends to the `events` table that the recorder's module
// creates, and adds no tag.
const char* const kWatcher = R"(
local Watcher = class("Watcher", GlobalItem)
function Watcher.CheckCreateInstance(stack) return not declineAll end
function Watcher:ctor() self.seen = 0 end
function Watcher:OnHeld(player) self.seen = self.seen + 1 events[#events + 1] = "WatcherOnHeld" end
function Watcher:CanUse(player) return watcherAnswer end
function Watcher:ModifyHitPlayer(player, attack) attack.attack = attack.attack + 1 return true end
function Watcher:Save() return {seen = self.seen} end
function Watcher:Load(v) self.seen = v.seen end
return Watcher
)";

// The mod's name, the folder and the file joined by dots. The same text is the key of this
// script's part under "__global" in a stack's tagData.
const char* const kWatcherModule = "Grovanthel.globals.Watcher";

} // namespace

// Writes a small mod, starts both machines and drives the item script runners directly. Unless a
// test switches the thread's side, its stacks belong to the client, which is why most checks read
// the client's machine.
class ItemScriptsTest : public ScriptFixture {
protected:
    // A test may have switched this thread to the server's side. It is put back before the base
    // teardown, so that neither the teardown nor the next test runs on the wrong side.
    void TearDown() override
    {
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }

    // Makes three items: a blade with the recorder AI, a wand whose quiet AI names the recorder as
    // its default, and a rock with no AI. `extraConfig` lands inside the "ai" array right after
    // the last entry, so text passed there has to begin with a comma.
    void WriteItemMod(bool withGlobals = true, const std::string& extraConfig = "")
    {
        std::vector<std::pair<std::string, std::string>> files{
            {"data/items.json", R"([{"blade": {"type": "TOOLS", "ai": "recorder"}},
                                   {"wand": {"type": "TOOLS", "ai": "quiet"}},
                                   {"rock": {"type": "MATERIALS"}}])"},
            {"data/item_config.json",
             R"({"ai": [{"recorder": {"script": {"path": "items/Recorder.lua"}, "data": {"power": 3}, "crossTiles": true}},
                        {"quiet": {"script": {"path": "items/Quiet"}, "defaultAI": "recorder"}})" +
                 extraConfig + "]}"},
            {"scripts/items/Recorder.lua", kItemRecorder},
            {"scripts/items/Quiet.lua", kQuiet},
        };
        std::string package;
        // A global script takes a folder entry in the package as well as the JSON list that names
        // its class; without globals the package text stays empty.
        if (withGlobals) {
            files.push_back({"globals/GlobalItem.json", R"({"GlobalClass": ["Watcher"]})"});
            files.push_back({"globals/Watcher.lua", kWatcher});
            package = R"("objectFolders": {"item_ai_global": "globals"})";
        }
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    // Loading comes first because a starting machine loads the scripts that the mods registered.
    // Call it after the mod's files are written, and before making stacks that should have
    // instances.
    void StartBoth()
    {
        LoadMods();
        StartVM(GameVM::CLIENT);
        StartVM(GameVM::SERVER);
        // Until the game's bindings declare them, the types are declared here, so that the hooks
        // get objects.
        for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
            lua_State* L = VM(index).GetState();
            for (const char* type : {"PlayerNS::Entity", "ItemStackPtr"}) {
                // This pushes nil when the type is not declared yet. The answer is taken before
                // the pop, and a type already known is left alone.
                luaL_getmetatable(L, type);
                const bool known = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (!known) tolua_usertype(L, type);
            }
            // Lua holds the stack pointer as a value of its own, so collecting that value has to
            // run the pointer's destructor. The type must be declared before the collector is
            // installed on it.
            Kelvane::LuaBind::InstallCollector(L, "ItemStackPtr", Kelvane::LuaBind::ValueCollector<ItemStackPtr>());
            // Starts with hooks that agree, so a test has to change only the one answer it is
            // about. The globals are set in each machine separately.
            Run(index, "canUse = true hitOk = true durableOk = true watcherAnswer = true");
        }
    }
    static const Item* ItemNamed(const char* name)
    {
        return g_itemRegistry->GetItemByID(RootRegistry(ModKind::ITEM).FindID(name));
    }
    // The new stack takes its side from the current thread, and with it the machine in which its
    // instances are made.
    std::shared_ptr<ItemStack> Make(const char* name, int count = 1) { return ItemStack::Create(ItemNamed(name), count); }
    // Returns the events since the last call and empties the list, so calling it without using the
    // result discards what came before. The `or {}` covers a machine in which no script has made
    // the table.
    std::string Events(GameVM::VMIndex index = GameVM::CLIENT)
    {
        const std::string text = Eval(index, "table.concat(events or {}, ' ')");
        Run(index, "events = {}");
        return text;
    }

    // Reads the saved stack from a flat document, between other values, and then from its tree
    // (the first and second stacks made): both hand the scripts the same value, log the same
    // events and make the same stack, and the flat reader goes on past the stack. Returns what
    // the own script's Load was given.
    std::string LoadedFromFlatAndTree(const Json& saved)
    {
        // The document is the array [saved, 7]. The 7 after the stack shows whether the reader
        // stopped at the stack's end: reading too little or too much would not give 7 next.
        Kelvane::FlatJson doc;
        doc.EncodeArrayHead(2);
        doc.Encode(saved);
        doc.EncodeInt(7);
        doc.BeginReading();
        EXPECT_EQ(doc.ReadArrayHead(0), 2u);
        // A Lua expression that joins fields from all levels of the loaded value. For kSavedBlade
        // it gives "4,two,3,nil,v,6": uses, the second list element, the nested array's 3, the
        // null as nil, the text and the global part's count.
        const char* const view = "lastLoad.uses .. ',' .. lastLoad.list[2] .. ',' .. lastLoad.list[3][1] .. ',' .. "
                                 "tostring(lastLoad.deep.k) .. ',' .. lastLoad.deep.s .. ',' .. "
                                 "lastLoad.__global['Grovanthel.globals.Watcher'].seen";
        // Clears what came before. The tags 1 and 2 expected below also need a machine in which no
        // recorder instance has been made yet.
        Events();
        Run(GameVM::CLIENT, "lastLoad = nil");
        // The head of the array was read with 0 and what lies inside it is read with 1, the stack
        // as well as the 7 after it.
        const std::shared_ptr<ItemStack> fromFlat = ItemStack::CreateFromSavedFlat(doc, 1);
        // `lastLoad` is a single global that the next Load overwrites, so it is read before the
        // second stack is made.
        const std::string flatLoad = Eval(GameVM::CLIENT, view);
        const std::string flatEvents = Events();
        EXPECT_EQ(doc.ReadValue(1), Json(7)) << "the reader goes on past the stack";
        Run(GameVM::CLIENT, "lastLoad = nil");
        const std::shared_ptr<ItemStack> fromTree = ItemStack::CreateFromSavedJson(saved);
        EXPECT_EQ(Eval(GameVM::CLIENT, view), flatLoad);
        EXPECT_EQ(flatEvents, "Init:1 Load:1");
        EXPECT_EQ(Events(), "Init:2 Load:2") << "the same events, of the second stack's instance";
        // Checked without a fatal assertion, since gtest allows those only in functions that
        // return void and this one returns the text.
        if (fromFlat && fromTree) {
            EXPECT_EQ(fromFlat->ToJson(), fromTree->ToJson());
        } else {
            ADD_FAILURE() << "a stack was not read";
        }
        return flatLoad;
    }

    // A used blade written flat holds the very records of its JSON form, script data included.
    void ExpectFlatSaveIsTheTreesRecords()
    {
        // One use and one hold give the recorder, and the watcher if it is there, something other
        // than their starting values to save.
        auto blade = Make("blade");
        ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
        script.RunOnUsedEvent(*blade, player);
        script.RunOnHeldEvent(*blade, player);
        // `flat` is written by the stack itself and `tree` from its JSON form. Comparing the raw
        // bytes of both streams is stricter than comparing parsed values: it also catches a
        // different order or encoding.
        Kelvane::FlatJson flat, tree;
        blade->EncodeFlat(flat);
        const Json json = blade->ToJson();
        ASSERT_TRUE(json.HasKey("tagData")) << json.Dump();
        tree.Encode(json);
        // The length is passed along because the bytes may contain zeros, at which a plain C
        // string would end.
        const auto text = [](const Kelvane::ByteStream& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Count()); };
        EXPECT_EQ(text(flat.Structure()), text(tree.Structure())) << json.Dump();
        EXPECT_EQ(text(flat.Data()), text(tree.Data())) << json.Dump();
    }

    // Handed to the hooks as it is constructed; the scripts written above look at no more than its
    // type.
    PlayerNS::Entity player;
};

// Mixes what a reader could trip over: an array of different kinds with another array in it, a
// null, a nested object and a global script's part.
const char* const kSavedBlade = R"({"id": "blade", "tagData": {"uses": 4, "list": [1, "two", [3]],
    "deep": {"k": null, "s": "v"}, "__global": {"Grovanthel.globals.Watcher": {"seen": 6}}}})";

// Only the own script saves and loads: its value goes between Lua and the flat form without a
// tree between.
TEST_F(ItemScriptsTest, AFlatSavedStackHandsItsOwnScriptTheWholeValue)
{
    // No global script is there to claim the "__global" part. The recorder's Load still sees it as
    // ordinary data, hence the closing 6 in the expected text.
    WriteItemMod(false);
    StartBoth();
    EXPECT_EQ(LoadedFromFlatAndTree(Json::Parse(kSavedBlade)), "4,two,3,nil,v,6");
    ExpectFlatSaveIsTheTreesRecords();
}

// A global script saves and loads its part as well: the value goes through the tree, which names
// the parts.
TEST_F(ItemScriptsTest, AFlatSavedStackHandsTheGlobalScriptsTheirParts)
{
    WriteItemMod(true);
    StartBoth();
    EXPECT_EQ(LoadedFromFlatAndTree(Json::Parse(kSavedBlade)), "4,two,3,nil,v,6");
    // Here the stack is the whole document, so it is read with 0.
    Kelvane::FlatJson doc = Kelvane::FlatJson::Of(Json::Parse(kSavedBlade));
    doc.BeginReading();
    const std::shared_ptr<ItemStack> blade = ItemStack::CreateFromSavedFlat(doc, 0);
    ASSERT_NE(blade, nullptr);
    // The recorder's Save returns nothing but `uses`, so a 6 here can only have gone through the
    // watcher's Load and back out of its Save.
    EXPECT_EQ(blade->ToJson().Get("tagData").Get("__global").Get(kWatcherModule).Get("seen").ToInt(), 6);
    ExpectFlatSaveIsTheTreesRecords();
}

TEST_F(ItemScriptsTest, AnAIsScriptLoadsWithItsAIAndBindsItsHooksWhenTheMachineStarts)
{
    WriteItemMod();
    StartBoth();
    const ItemAIData& recorder = g_itemAIRegistry->table.At(RootRegistry(ModKind::ITEM_AI).FindID("recorder"));
    const ItemAIData& quiet = g_itemAIRegistry->table.At(RootRegistry(ModKind::ITEM_AI).FindID("quiet"));
    ASSERT_TRUE(recorder.hasScript);
    ASSERT_TRUE(recorder.serverScript && recorder.clientScript);
    EXPECT_TRUE(recorder.crossTiles);
    // A script object exists once per side, numbered 1 for the server and 0 for the client.
    EXPECT_EQ(ToolNS::ScriptOf(recorder, true)->GetSide(), 1);
    EXPECT_EQ(ToolNS::ScriptOf(recorder, false)->GetSide(), 0);
    // The module name is the path from the mod's folder, with dots for slashes and no extension;
    // "scripts" is part of it although the configured path leaves it out.
    EXPECT_EQ(ToolNS::ScriptOf(recorder, false)->GetModule(), "Grovanthel.scripts.items.Recorder");
    EXPECT_EQ(ToolNS::ScriptOf(quiet, false)->GetModule(), "Grovanthel.scripts.items.Quiet") << "\".lua\" is added";
    // The parent comes from "defaultAI" and is taken per side, so a client script is never chained
    // to a server one.
    EXPECT_EQ(ToolNS::ScriptOf(quiet, false)->GetParent(), ToolNS::ScriptOf(recorder, false));
    EXPECT_EQ(ToolNS::ScriptOf(quiet, true)->GetParent(), ToolNS::ScriptOf(recorder, true));
    EXPECT_EQ(ToolNS::ScriptOf(recorder, false)->GetParent(), nullptr);
    ASSERT_TRUE(recorder.data);
    // The AI's "data" object has been turned into a Lua table in the client's machine; 0 would
    // mean there is none.
    EXPECT_NE(ToolNS::DataTableOf(recorder)->clientRef.ref, 0);

    const ToolNS::LuaVM& client = *ToolNS::ScriptOf(recorder, false);
    EXPECT_NE(client.HookOf(ToolNS::Hook::Init), nullptr);
    EXPECT_NE(client.HookOf(ToolNS::Hook::Save), nullptr);
    EXPECT_EQ(client.HookOf(ToolNS::Hook::OnHeld), nullptr) << "the module does not define it";
    EXPECT_NE(client.DataHook(), nullptr);
    // One global script makes a size of 2 because its entry sits at index 1. The per-stack
    // elements refer to it by that same index.
    ASSERT_EQ(ToolNS::GetGlobalScripts().Size(), 2u);
    EXPECT_EQ(ToolNS::GetGlobalScripts().Entries()[1].client->GetModule(), kWatcherModule);
    // The table of names has to stay as long as the hook enum, or the scripts' functions would be
    // looked up under shifted names.
    EXPECT_EQ(ToolNS::ItemHookNames().size(), static_cast<size_t>(ToolNS::HOOK_COUNT));

    // `client` refers to the script object owned on the C++ side. It outlives the machine, and
    // only its bindings go.
    GameVM::GetInstance().Stop(GameVM::CLIENT);
    EXPECT_EQ(client.HookOf(ToolNS::Hook::Init), nullptr) << "stopping empties the hooks";
    EXPECT_EQ(client.DataHook(), nullptr);
}

TEST_F(ItemScriptsTest, EveryStackGetsItsOwnInstancesDataCopyAndInitOnItsSide)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    ToolNS::StackScripts* state = ToolNS::ScriptsOf(*blade);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->isServer) << "a thread without a side counts as the client";
    ASSERT_TRUE(state->own);
    // A reference of 0 stands for no Lua object, here and in the checks of the tests below.
    EXPECT_NE(state->own->ref, 0);
    ASSERT_TRUE(state->data);
    EXPECT_NE(state->data->ref, 0);
    ASSERT_EQ(state->globals.size(), 1u);
    EXPECT_EQ(state->globals[0].index, 1);
    EXPECT_NE(state->globals[0].instance->ref, 0);
    // The watcher is instantiated too but has no Init, so a single event is heard.
    EXPECT_EQ(Events(), "Init:1");
    EXPECT_EQ(Eval(GameVM::CLIENT, "instances[1].sawStack"), "userdata") << "the data hook ran before Init";

    // The data copy is the stack's own.
    const ItemAIData* ai = ItemAIOf(blade->ItemId());
    ASSERT_NE(ai, nullptr);
    lua_State* L = VM(GameVM::CLIENT).GetState();
    // Writes 99 into the stack's copy, then reads `power` from the AI's shared table, which must
    // still hold the 3 from the config. lua_setfield takes the value off the stack, so one pop is
    // enough here, while the read below leaves a value and a table.
    VM(GameVM::CLIENT).PushRef(state->data->ref);
    lua_pushinteger(L, 99);
    lua_setfield(L, -2, "power");
    lua_pop(L, 1);
    ASSERT_NE(ToolNS::DataTableOf(*ai), nullptr);
    VM(GameVM::CLIENT).PushRef(ToolNS::DataTableOf(*ai)->clientRef.ref);
    lua_getfield(L, -1, "power");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_pop(L, 2);

    // A clone gets instances of its own; an item without an AI gets none.
    auto clone = blade->Clone();
    EXPECT_NE(ToolNS::ScriptsOf(*clone)->own->ref, state->own->ref);
    // The clone is the second instance in this machine. No Load is logged for it.
    EXPECT_EQ(Events(), "Init:2");
    auto rock = Make("rock");
    EXPECT_EQ(rock->GetScriptState(), nullptr);
    EXPECT_FALSE(ToolNS::GetScriptHost().HasScript(rock->GetItem()));
    EXPECT_EQ(rock->ToJson().HasKey("tagData"), false);

    // On the server side the server's machine makes them.
    Kelvane::IntegratedEnv::SetCurrentServerThread();
    // Made while the thread is on the server's side and examined after switching back: the stack
    // keeps the side it was made on. The tag is 1 again because each machine counts its own
    // instances.
    auto serverBlade = Make("blade");
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    ASSERT_NE(ToolNS::ScriptsOf(*serverBlade), nullptr);
    EXPECT_TRUE(ToolNS::ScriptsOf(*serverBlade)->isServer);
    EXPECT_EQ(Events(GameVM::SERVER), "Init:1");
    EXPECT_EQ(Events(GameVM::CLIENT), "");
}

TEST_F(ItemScriptsTest, ARunnerWithNoHookToCallCallsNothingNotEvenTheDataHooks)
{
    // Left without the global script on purpose, since the watcher does define OnHeld and would
    // give the runner something to call.
    WriteItemMod(false);
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    Events();
    // Used as a probe: the data hook would set this field again, so a nil after OnHeld proves that
    // it was not run, and the userdata after OnUsed proves that it was.
    Run(GameVM::CLIENT, "instances[1].itemStack = nil");
    script.RunOnHeldEvent(*blade, player); // neither the AI nor a global script defines OnHeld
    EXPECT_EQ(Eval(GameVM::CLIENT, "instances[1].itemStack"), "nil");
    script.RunOnUsedEvent(*blade, player);
    EXPECT_EQ(Eval(GameVM::CLIENT, "type(instances[1].itemStack)"), "userdata");
    // The event is the hook's name, the Lua type of the player argument and the tag, so this also
    // checks that the player arrived as an object.
    EXPECT_EQ(Events(), "OnUseduserdata:1");
    EXPECT_EQ(Eval(GameVM::CLIENT, "instances[1].uses"), "1");
}

TEST_F(ItemScriptsTest, AnswersCombineOverTheOwnAndTheGlobalScripts)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    struct Row {
        const char* setup;
        bool canUse;
    };
    // CanUse starts from true and needs every valid answer to agree. A nil and a value that is not
    // a boolean count as no answer, so they cannot turn the result either way.
    const Row rows[] = {
        {"canUse = true watcherAnswer = true", true},
        {"canUse = true watcherAnswer = false", false},
        {"canUse = false watcherAnswer = true", false},
        {"canUse = true watcherAnswer = 'yes'", true}, // junk is reported and left out
        {"canUse = nil watcherAnswer = nil", true},
    };
    for (const Row& row : rows) {
        Run(GameVM::CLIENT, row.setup);
        EXPECT_EQ(script.CanUse(*blade, player), row.canUse) << row.setup;
    }

    // The hit hooks change the caller's attack one after the other.
    BaseAttack attack{10, 2, 0};
    EXPECT_TRUE(script.CheckModifyHitPlayer(*blade, player, attack));
    // The order matters: (10 * 2) + 1 = 21, while the global script going first would give (10 +
    // 1) * 2 = 22.
    EXPECT_EQ(attack.attack, 21) << "doubled by the AI's script, then one added by the global one";
    Run(GameVM::CLIENT, "hitOk = false");
    // The same attack is passed in again, so from here on only the answers are checked and not its
    // value.
    EXPECT_FALSE(script.CheckModifyHitPlayer(*blade, player, attack));
    Run(GameVM::CLIENT, "hitOk = nil");
    // This differs from CanUse above: a hit hook that returns nothing refuses the hit, where a
    // CanUse that returns nothing is left out.
    EXPECT_FALSE(script.CheckModifyHitPlayer(*blade, player, attack)) << "Lua truth: nil is false";

    // The global script has no OnDurableEmpty: the answer is false whatever the AI says.
    EXPECT_FALSE(script.RunOnDurableEmptyEvent(*blade, player));
}

// An NPC holding, using and hitting with the stack runs the NPC twins of the hooks with the NPC.
TEST_F(ItemScriptsTest, TheNpcHooksGetTheNpc)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    // The health of 7 shows up in the event texts and in the changed attack, which proves that the
    // hooks got this very NPC.
    NpcNS::Entity npc;
    npc.health = 7;
    Run(GameVM::CLIENT, "events = {}");
    script.RunOnHeldByNpcEvent(*blade, npc);
    script.RunOnUsedByNpcEvent(*blade, npc);
    EXPECT_EQ(Eval(GameVM::CLIENT, "table.concat(events, ' ')"), "OnHeldByNpc7:1 OnUsedByNpc7:1");
    Run(GameVM::CLIENT, "hitOk = true");
    BaseAttack attack{10, 2, 0};
    EXPECT_TRUE(script.CheckModifyHitNpc(*blade, npc, attack));
    // 10 * 3 + 7 = 37.
    EXPECT_EQ(attack.attack, 37) << "tripled and the NPC's health added; the global script has no NPC hook";
    Run(GameVM::CLIENT, "hitOk = nil");
    EXPECT_FALSE(script.CheckModifyHitNpc(*blade, npc, attack));
    // The NPC is a local of this test, and the machine may still know its address. It is forgotten
    // before the object goes, so that Lua cannot hand out a dead NPC for whatever lies there next.
    Kelvane::LuaBind::ForgetReference(VM(GameVM::CLIENT).GetState(), &npc, "NpcNS::Entity");
}

namespace {

// NPCs placed straight into the manager (no type registry), for the weapon's swing.
class SwingTargets : public NpcNS::Npc {
public:
    SwingTargets() : NpcNS::Npc(true, nullptr) {}
    // Create gives the entity its ids and Init is run after that, so the ids are kept aside and
    // put back. The test's handle is built from them and has to match the one a swing reports.
    // Health is set after Setup, so the caller's value is the one that stays.
    NpcNS::Entity& Place(double x, double y, int32_t health)
    {
        NpcNS::Entity* npc = EntityNS::Manager<NpcNS::Entity>::Create(EntityNS::ENTRY_LIVE);
        const int32_t entityID = npc->entityID;
        const uint32_t uniqueID = npc->uniqueID;
        npc->Init();
        npc->entityID = entityID;
        npc->uniqueID = uniqueID;
        npc->Setup(true, 20, 20, 0, 20, 20, 20, 20, 1.0f, 1.0f, x, y, 0.0, 0.0);
        npc->health = health;
        return *npc;
    }
};

} // namespace

// A weapon's swing over NPCs asks the stack's scripts: ModifyHitNpc changes the attack and may
// refuse the hit; a stack without a script counts every hit as it is.
TEST_F(ItemScriptsTest, AWeaponsSwingOverAnNpcAsksTheItemsModifyHitNpc)
{
    WriteItemMod();
    StartBoth();
    WorldNS::ChunkManager chunks;
    chunks.AddChunk(0, 0);
    SwingTargets npcs;
    NpcNS::Entity& npc = npcs.Place(200, 200, 7);
    // The swing looks the NPCs up through the chunks, so the locator is rebuilt after the NPC is
    // placed. A test that moves or adds one has to rebuild it again.
    EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, npcs);
    const UNIQUE_ENTITY handle{npc.entityID, npc.uniqueID};
    // `counted` is the function's return value and `hit` says whether it reported the NPC's
    // handle. They are separate because a refused hit still reports the NPC.
    struct Row {
        const char* what;
        const char* item; // null: no stack
        const char* answer;
        double boxX;
        bool counted;
        int32_t attack;
        bool hit;
    };
    // A scripted hit gives 10 * 3 + 7 = 37 even when it is refused, since the hook changes the
    // attack before its answer is looked at. The rock and the missing stack leave the 10 alone,
    // and the box at x 600 is far from the NPC at 200.
    const Row rows[] = {
        {"the blade's scripts agree", "blade", "true", 210, true, 10 * 3 + 7, true},
        {"the blade's script refuses", "blade", "false", 210, false, 10 * 3 + 7, true},
        {"the blade's script answers nothing", "blade", "nil", 210, false, 10 * 3 + 7, true},
        {"a rock has no script", "rock", "false", 210, true, 10, true},
        {"no stack", nullptr, "false", 210, true, 10, true},
        {"a swing beside the NPC", "blade", "true", 600, false, 10, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Set in both machines, so the row's answer holds whichever side the stack's scripts
        // belong to.
        for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) Run(index, std::string("hitOk = ") + r.answer);
        std::shared_ptr<ItemStack> stack = r.item ? Make(r.item) : nullptr;
        ToolNS::ObbDouble box{r.boxX, 210, 24, 24, 0.0f};
        BaseAttack out;
        // Starts with a handle that belongs to nothing here, so the row without a hit can show
        // that the function resets it.
        UNIQUE_ENTITY hit{5, 5};
        std::vector<WorldNS::LocatorHandle> scratch;
        EXPECT_EQ(ToolNS::WeaponCollideNpcs(chunks, npcs, stack, box, BaseAttack{10, 2, 0}, UNIQUE_ENTITY{}, out, hit, scratch),
                  r.counted);
        EXPECT_EQ(out.attack, r.attack);
        EXPECT_EQ(out.knockBack, 2);
        EXPECT_EQ(hit == handle, r.hit);
        if (!r.hit) {
            EXPECT_EQ(hit, UNIQUE_ENTITY{});
        }
    }
    // The NPC skipped (the swinging one) or one weapons pass through is no hit.
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) Run(index, "hitOk = true");
    BaseAttack out;
    UNIQUE_ENTITY hit;
    std::vector<WorldNS::LocatorHandle> scratch;
    const ToolNS::ObbDouble box{210, 210, 24, 24, 0.0f};
    // The handle passed after the attack is the entity to leave out. Passing the NPC's own makes
    // an otherwise certain hit miss.
    EXPECT_FALSE(ToolNS::WeaponCollideNpcs(chunks, npcs, Make("blade"), box, BaseAttack{10, 2, 0}, handle, out, hit, scratch));
    npc.noCollisionByWeapon = 1;
    EXPECT_FALSE(ToolNS::WeaponCollideNpcs(chunks, npcs, Make("blade"), box, BaseAttack{10, 2, 0}, UNIQUE_ENTITY{}, out, hit,
                                           scratch));
    // The scripts would agree now, so 37 would show here if they had been asked. The 10 proves
    // that the NPC was passed over before that.
    EXPECT_EQ(out.attack, 10) << "no script ran";
    // Both machines may know the NPC's address, so both have to forget it.
    Kelvane::LuaBind::ForgetReference(VM(GameVM::CLIENT).GetState(), &npc, "NpcNS::Entity");
    Kelvane::LuaBind::ForgetReference(VM(GameVM::SERVER).GetState(), &npc, "NpcNS::Entity");
}

TEST_F(ItemScriptsTest, OnDurableEmptyNeedsEveryScriptToAgree)
{
    // The watcher defines no OnDurableEmpty, and with it loaded the answer would be false from the
    // start.
    WriteItemMod(false);
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    EXPECT_TRUE(script.RunOnDurableEmptyEvent(*blade, player));
    Run(GameVM::CLIENT, "durableOk = false");
    EXPECT_FALSE(script.RunOnDurableEmptyEvent(*blade, player));
    Run(GameVM::CLIENT, "durableOk = 1");
    // Lua would take 1 as true, but this hook accepts real booleans only, unlike the hit hooks,
    // which go by Lua truth.
    EXPECT_FALSE(script.RunOnDurableEmptyEvent(*blade, player)) << "junk is no answer";
    auto wand = Make("wand");
    // At least one script has to agree: with no answer at all this hook gives false, where CanUse
    // gives true.
    EXPECT_FALSE(ToolNS::GetItemLuaVM(wand->GetItem())->RunOnDurableEmptyEvent(*wand, player)) << "no hook at all";
}

TEST_F(ItemScriptsTest, ARaisingHookIsReportedAndTheOthersGoOn)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    Events();
    // The error must end in the log and not reach the caller.
    const std::string log = KvTest::Logged([&] { script.RunOnHeldRenderEvent(*blade, player); });
    EXPECT_NE(log.find("broken hook"), std::string::npos) << log;
    // The next batch runs as ever.
    script.RunOnHeldEvent(*blade, player);
    // The recorder has no OnHeld, so the watcher's event alone shows that the runner still works
    // after the error.
    EXPECT_EQ(Events(), "WatcherOnHeld");
    // The watcher answers false because true is also what CanUse gives with no answers. Only a
    // false proves that the second script was still asked.
    Run(GameVM::CLIENT, "canUse = 'raise' watcherAnswer = false");
    // Starts empty, so that a call that never gave an answer would show up as neither word.
    std::string answer;
    KvTest::Logged([&] { answer = script.CanUse(*blade, player) ? "true" : "false"; });
    EXPECT_EQ(answer, "false") << "the raising hook is left out, the global one still answers";
}

TEST_F(ItemScriptsTest, TagDataCarriesTheOwnAndTheGlobalScriptsSavesThroughTheStacksJson)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    // Two uses and one hold give the two scripts different counts, 2 and 1, so swapped parts would
    // be noticed.
    script.RunOnUsedEvent(*blade, player);
    script.RunOnUsedEvent(*blade, player);
    script.RunOnHeldEvent(*blade, player);
    const Json json = blade->ToJson();
    ASSERT_TRUE(json.HasKey("tagData")) << json.Dump();
    EXPECT_EQ(json.Get("tagData").Get("uses").ToInt(), 2);
    EXPECT_EQ(json.Get("tagData").Get("__global").Get(kWatcherModule).Get("seen").ToInt(), 1);

    // Drops the events of the first blade, so that the next check hears the copy alone.
    Events();
    auto copy = ItemStack::CreateFromJson(json);
    EXPECT_EQ(Events(), "Init:2 Load:2") << "Init with the defaults, then Load";
    const Json again = copy->ToJson();
    // Saving the copy again must give the same text, so Load has to restore everything that Save
    // wrote, for both scripts.
    EXPECT_EQ(again.Get("tagData").Dump(), json.Get("tagData").Dump());

    // A global script gets only the part saved under its name; the own script the whole value.
    auto other = ItemStack::CreateFromJson(Json::Parse(R"({"id": "blade", "tagData": {"uses": 5}})"));
    const Json read = other->ToJson().Get("tagData");
    EXPECT_EQ(read.Get("uses").ToInt(), 5);
    // The saved value has no "__global" part, so the watcher keeps the 0 from its constructor
    // although the own script got its 5.
    EXPECT_EQ(read.Get("__global").Get(kWatcherModule).Get("seen").ToInt(), 0);
}

TEST_F(ItemScriptsTest, AStackWhoseOnlySaveIsAGlobalScriptsSavesOnlyThatPart)
{
    WriteItemMod();
    StartBoth();
    auto wand = Make("wand");
    // The quiet script has no Save, so the one key in tagData is "__global".
    const Json tag = wand->ToJson().Get("tagData");
    ASSERT_TRUE(tag.IsObject()) << wand->ToJson().Dump();
    EXPECT_EQ(tag.Size(), 1);
    EXPECT_EQ(tag.Get("__global").Get(kWatcherModule).Get("seen").ToInt(), 0);
    // Declined by every global script and without a Save of its own: no tagData at all.
    Run(GameVM::CLIENT, "declineAll = true");
    // CheckCreateInstance is asked while a stack is being made, so the stack has to come after the
    // switch; the earlier wand keeps its instance.
    auto declined = Make("wand");
    ASSERT_EQ(ToolNS::ScriptsOf(*declined)->globals.size(), 1u) << "a declining script still has its element";
    EXPECT_EQ(ToolNS::ScriptsOf(*declined)->globals[0].instance->ref, 0);
    EXPECT_FALSE(declined->ToJson().HasKey("tagData"));
}

TEST_F(ItemScriptsTest, HooksDrawFromTheStacksSeedAndTheSideKeepsItsOwn)
{
    WriteItemMod(false);
    StartBoth();
    auto wand = Make("wand");
    wand->RandomSeed() = 4321;
    // Follows the stack's seed by hand. Next advances the state it is given, so `expected` ends as
    // the seed that one draw leaves behind, and the script's RandInt(1000) has to equal that draw
    // modulo 1000.
    uint32_t expected = 4321;
    const int draw = ScriptRandom::Next(expected) % 1000;
    const uint32_t sideBefore = ScriptRandom::SideState(ScriptSide::CLIENT);
    ToolNS::GetItemLuaVM(wand->GetItem())->RunOnUsedEvent(*wand, player);
    EXPECT_EQ(Eval(GameVM::CLIENT, "draw"), std::to_string(draw));
    EXPECT_EQ(wand->RandomSeed(), expected);
    // The side's own generator must not move, or using an item would change the numbers that other
    // scripts of this side draw.
    EXPECT_EQ(ScriptRandom::SideState(ScriptSide::CLIENT), sideBefore);
    // The hook's switch to the stack's seed has to be undone when it returns, or later draws would
    // go on using the seed of a stack that may be gone.
    EXPECT_EQ(ScriptRandom::Current(ScriptSide::CLIENT), &ScriptRandom::SideState(ScriptSide::CLIENT));
}

TEST_F(ItemScriptsTest, StacksOutliveTheirMachineAndCallNothingInALaterStart)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(blade->GetItem());
    GameVM::GetInstance().Stop(GameVM::CLIENT);
    // With its hooks emptied the script has no answer to give, and CanUse falls back to true. Save
    // gives null for the same reason.
    EXPECT_FALSE(script.CanUse(*blade, player) == false);
    EXPECT_TRUE(script.RunSaveEvent(*blade).IsNull());
    auto made = Make("blade"); // made while the machine is stopped: no instances
    // A stack made without a machine still gets its state object, but with empty references, so
    // the runners need no special case for it.
    ASSERT_NE(ToolNS::ScriptsOf(*made), nullptr);
    EXPECT_EQ(ToolNS::ScriptsOf(*made)->own->ref, 0);
    StartVM(GameVM::CLIENT);
    Run(GameVM::CLIENT, "events = {}");
    script.RunOnUsedEvent(*blade, player);
    script.RunOnUsedEvent(*made, player);
    // The reference numbers of the old start may name quite different objects in the new one, so a
    // stack must never use them across starts.
    EXPECT_EQ(Events(), "") << "the stacks' instances belong to the earlier start";
    blade.reset(); // frees nothing in the new start
    made.reset();
    auto fresh = Make("blade");
    script.RunOnUsedEvent(*fresh, player);
    // Only a stack made after the restart is heard. Its tag is 1 because the new machine started
    // counting again.
    EXPECT_EQ(Events(), "Init:1 OnUseduserdata:1");
}

TEST_F(ItemScriptsTest, StacksOutliveTheGameDataWhoseScriptsLeaveTheHostWithIt)
{
    WriteItemMod();
    StartBoth();
    auto blade = Make("blade");
    // Holds the script object itself, so that it can be questioned after the game data that
    // registered it has been released.
    std::shared_ptr<ToolNS::BaseLuaVM> script = ToolNS::ScriptsOf(*blade)->own->script;
    // Makes sure that there were listeners to begin with; otherwise the zero expected after the
    // release would prove nothing.
    ASSERT_GT(GameVM::GetInstance().GetListeners(GameVM::CLIENT).Count(), 0);
    KvTest::Logged([] { ReleaseGameData(); });
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER})
        EXPECT_EQ(GameVM::GetInstance().GetListeners(index).Count(), 0) << "no machine may load a script of a gone mod";
    // Releasing the data empties the hooks and the constructor, though the client's machine was
    // not stopped. The runners called next therefore find nothing to call.
    EXPECT_EQ(script->HookOf(ToolNS::Hook::OnUsed), nullptr);
    EXPECT_EQ(script->GetConstructorHook(), nullptr);
    script->RunOnUsedEvent(*blade, player);
    EXPECT_TRUE(script->RunSaveEvent(*blade).IsNull());
    // A machine started afresh knows nothing of it.
    StartVM(GameVM::CLIENT);
    script->RunOnUsedEvent(*blade, player);
    // The stack and then the last holder of the script go while a newer machine is running, which
    // must not disturb it.
    blade.reset();
    script.reset();
}

TEST_F(ItemScriptsTest, AFolderAIsScriptLiesBesideItsDefinition)
{
    // The path in a folder definition counts from the folder of the JSON file itself,
    // "ais/weapons", whereas the paths in data/item_config.json count from the mod's "scripts"
    // folder.
    WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"item_ai": "ais"})"),
             {{"ais/weapons/spear.json", R"({"spear": {"script": {"path": "Spear.lua"}}})"},
              {"ais/weapons/Spear.lua", "local Spear = class('Spear', ModItem) function Spear:Init() end return Spear"},
              {"data/items.json", R"([{"spear": {"type": "TOOLS", "ai": "spear"}}])"}});
    StartBoth();
    const ItemAIData* ai = ItemAIOf(RootRegistry(ModKind::ITEM).FindID("spear"));
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->clientScript);
    EXPECT_EQ(ToolNS::ScriptOf(*ai, false)->GetModule(), "Grovanthel.ais.weapons.Spear");
    EXPECT_NE(ToolNS::ScriptOf(*ai, false)->HookOf(ToolNS::Hook::Init), nullptr);
}

TEST_F(ItemScriptsTest, ScriptsThatCannotBeFoundOrRegisteredFailTheLoad)
{
    struct Row {
        const char* config;
        const char* message;
    };
    // Four ways to fail: a file that does not exist, a path that is not text, a path that climbs
    // out of the mod, and a file that exists but has a hyphen in its name.
    const Row rows[] = {
        {R"({"ai": [{"gone": {"script": {"path": "items/Missing.lua"}}}]})",
         "Cannot find lua script: Grovanthel/scripts/items/Missing.lua"},
        {R"({"ai": [{"gone": {"script": {"path": 5}}}]})", "Cannot find lua script"},
        {R"({"ai": [{"gone": {"script": {"path": "../../x"}}}]})", "Cannot find lua script"},
        {R"({"ai": [{"gone": {"script": {"path": "bad-name.lua"}}}]})", "cannot be a module"},
    };
    for (const Row& row : rows) {
        // bad-name.lua is written for every row, so the last row fails for its name and not for a
        // missing file.
        WriteMod("Grovanthel", Package("Grovanthel"),
                 {{"data/item_config.json", row.config}, {"scripts/bad-name.lua", "return {}"}});
        // Load is used instead of LoadMods because the failure is what the test wants to see.
        Load();
        EXPECT_FALSE(succeeded) << row.config;
        const std::string failure = progress.FailureText();
        EXPECT_NE(failure.find("data\\item_config.json Register Error:\n"), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        // The failed load is cleared away before the next row loads its own version of the mod.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

// The base mod: every tool, weapon and block item names a scripted AI, and its scripts keep what
// they count in the stack's tagData.
class BaseModItemScriptsTest : public ItemScriptsTest {
protected:
    // Copies the real base mod into the test's own folder. It has the same name as the mod that
    // WriteItemMod writes, so the tests of this class go without that call.
    void SetUp() override
    {
        ItemScriptsTest::SetUp();
        // The copy makes the mod's own folder but not a missing parent, so "mods" has to exist
        // first.
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
    }
    // The stack's own instance's field, as text.
    std::string Field(ItemStack& stack, const char* field)
    {
        // Reads the client's machine, so the stack has to be one made on the client's side. A
        // stack without an instance gives a text that no expected value equals.
        ToolNS::StackScripts* state = ToolNS::ScriptsOf(stack);
        if (state == nullptr || !state->own || state->own->ref == 0) return "<no instance>";
        lua_State* L = VM(GameVM::CLIENT).GetState();
        // `tostring` goes first because a call wants the function below its argument. Taking out
        // the instance afterwards leaves just the function and the field's value.
        lua_getglobal(L, "tostring");
        VM(GameVM::CLIENT).PushRef(state->own->ref);
        lua_getfield(L, -1, field);
        lua_remove(L, -2);
        lua_call(L, 1, 1);
        // Copied before the pop, since Lua may free its string once nothing on the stack refers to
        // it.
        const std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
};

TEST_F(BaseModItemScriptsTest, EveryToolWeaponAndBlockItemNamesAScriptedAI)
{
    StartBoth();
    int named = 0;
    // Item ids run from 1 up to and including ItemCount.
    for (int id = 1; id <= g_itemRegistry->ItemCount(); ++id) {
        const ItemTypeData& row = g_itemRegistry->Row(id);
        const bool needs = row.type == TOOLS || row.type == BLOCKS || row.type == CHESTS || row.type == WIRES;
        const ItemAIData* ai = ItemAIOf(id);
        if (!needs) continue;
        ++named;
        ASSERT_NE(ai, nullptr) << g_itemRegistry->GetItemByID(id)->idName;
        EXPECT_TRUE(ai->hasScript) << g_itemRegistry->GetItemByID(id)->idName;
        // Init is looked for on the client and Save on the server, so both sides' copies of the
        // script are shown to be bound.
        EXPECT_TRUE(ai->clientScript && ToolNS::ScriptOf(*ai, false)->HookOf(ToolNS::Hook::Init))
            << g_itemRegistry->GetItemByID(id)->idName;
        EXPECT_TRUE(ai->serverScript && ToolNS::ScriptOf(*ai, true)->HookOf(ToolNS::Hook::Save))
            << g_itemRegistry->GetItemByID(id)->idName;
        EXPECT_NE(ToolNS::ScriptOf(*ai, false)->HookOf(ToolNS::Hook::Load), nullptr);
    }
    // Guards the loop itself: if the types stopped matching, it would pass without having checked
    // anything.
    EXPECT_GT(named, 100);
    const ItemAIData* sword = ItemAIOf(RootRegistry(ModKind::ITEM).FindID("grass_sword"));
    ASSERT_NE(sword, nullptr);
    EXPECT_TRUE(sword->directHitPlayer && sword->directHitNpc && sword->destroyFragileBlocks);
    EXPECT_EQ(sword->hitDecreaseDurable, 1.0);
    // The grass pickaxe stands for the tools' AI here: its script must be the very object that is
    // the sword's parent.
    EXPECT_EQ(ToolNS::ScriptOf(*sword, false)->GetParent(),
              ToolNS::ScriptOf(*ItemAIOf(RootRegistry(ModKind::ITEM).FindID("grass_pickaxe")), false))
        << "the sword's AI inherits the tools'";
}

TEST_F(BaseModItemScriptsTest, TheBaseScriptsKeepTheirCountsAndLabelsInTagData)
{
    StartBoth();
    auto sword = Make("grass_sword");
    EXPECT_FALSE(sword->ToJson().HasKey("tagData")) << "a fresh sword has nothing to keep";
    ToolNS::LuaVM& script = *ToolNS::GetItemLuaVM(sword->GetItem());
    script.RunOnUsedEvent(*sword, player);
    script.RunOnUsedEvent(*sword, player);
    BaseAttack attack{5, 0, 0};
    EXPECT_TRUE(script.CheckModifyHitPlayer(*sword, player, attack));
    // The sword's hit hook agrees and counts the hit but leaves the attack at 5.
    EXPECT_EQ(attack.attack, 5);
    const Json json = sword->ToJson();
    ASSERT_TRUE(json.HasKey("tagData")) << json.Dump();
    // Exactly the two counters, `uses` and `hits`, with nothing else slipped in.
    EXPECT_EQ(json.Get("tagData").Size(), 2);
    EXPECT_EQ(json.Get("tagData").Get("uses").ToInt(), 2);
    EXPECT_EQ(json.Get("tagData").Get("hits").ToInt(), 1);
    auto copy = ItemStack::CreateFromJson(json);
    EXPECT_EQ(Field(*copy, "uses"), "2");
    EXPECT_EQ(Field(*copy, "hits"), "1");

    // Saved data of the wrong kinds reads as nothing.
    for (const char* tag : {R"({"uses": -5, "hits": "x"})", R"("text")", R"({"uses": 1e400})", R"([1, 2])"}) {
        auto odd = ItemStack::CreateFromJson(Json::Parse(std::string(R"({"id": "grass_sword", "tagData": )") + tag + "}"));
        EXPECT_EQ(Field(*odd, "uses"), "0") << tag;
        EXPECT_FALSE(odd->ToJson().HasKey("tagData")) << tag;
    }

    auto dirt = Make("dirt", 64);
    EXPECT_FALSE(dirt->ToJson().HasKey("tagData"));
    ToolNS::StackScripts* state = ToolNS::ScriptsOf(*dirt);
    ASSERT_NE(state, nullptr);
    lua_State* L = VM(GameVM::CLIENT).GetState();
    // Sets the label straight on the instance, as no runner called here does it. The save has to
    // pick it up, and a stack made from that JSON has to have it again.
    VM(GameVM::CLIENT).PushRef(state->own->ref);
    lua_pushstring(L, "for the bridge");
    lua_setfield(L, -2, "label");
    lua_pop(L, 1);
    const Json labelled = dirt->ToJson();
    EXPECT_EQ(labelled.Get("tagData").Get("label").ToString(), "for the bridge");
    EXPECT_EQ(Field(*ItemStack::CreateFromJson(labelled), "label"), "for the bridge");
}
