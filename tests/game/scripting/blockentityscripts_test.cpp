// Block-entity scripts in the server's machine: the hooks of a scripted entity where its block's
// life runs them, its random seed around each hook, its script and mod data through a chunk file,
// hooks that raise, and scripts that keep entities (or their slots and mod data) past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "game/scripting/scriptfixture.h"
#include "blockactions/actionserver.h"
#include "blockactions/clickparameter.h"
#include "blockactions/mapentityhost.h"
#include "blockentities/definitions.h"
#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blockentities/modentity.h"
#include "blocks/blockdatatable.h"
#include "content/nameidmapper.h"
#include "integrate/kvintegratedenv.h"
#include "net/scriptworld.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "scripting/blockentityscripts.h"
#include "scripting/operatedmod.h"
#include "scripting/scriptrandom.h"
#include "utils/kvbytestream.h"
#include "world/blockentitypass.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using Kelvane::Json;
using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

// Ids index `table.blocks` directly and the names in SetUp are registered in this same order, so a
// new block needs its place in both lists. The list starts at 1, which leaves slot 0 of the table
// without a block of its own; BES_COUNT, 6 here, is the table's size.
enum : int { BES_STONE = 1, BES_CHEST, BES_COUNTER, BES_QUIET, BES_PLAIN, BES_COUNT };

// The scripted type "counter": it counts clicks in its instance and its mod data, saves the count,
// logs its hooks in `log` and draws a random number in each.
const char* const kCounterScript = R"(
local Counter = class("Counter", ModBlockEntity)
log = log or {}
local function note(self, what) log[#log + 1] = what .. ":" .. tostring(self.clicks) end
function Counter:ctor() self.clicks = 0 end
function Counter:Init() note(self, "Init") end
function Counter:OnPlaced() note(self, "OnPlaced") end
function Counter:OnKilled() note(self, "OnKilled") end
function Counter:OnClicked(p)
    self.clicks = self.clicks + 1
    self.blockEntity.modData.clicks = self.clicks
    lastClickType = tolua.type(p)
    keptClick = p
    if breakOnClick then MapUtils.RemoveFrontAndDrop(self.blockEntity.xi, self.blockEntity.yi) end
    if raiseOnClick then error("the click hook raised") end
    note(self, "OnClicked")
end
local function lookUp() if lookUpInHooks then pcall(ItemRegistry.GetItemByIDName, "stone") end end
function Counter:CanUpdate() lookUp() if canUpdateRaises then error("no answer") end return canUpdate end
function Counter:Update()
    lookUp()
    if updateRaises then error("no update") end
    updates = (updates or 0) + 1 drawn = Utils.RandInt(65536)
end
function Counter:OnActivated(on)
    if nestedCall then
        nestedFirst = Utils.RandInt(65536)
        clickB()
        nestedSecond = Utils.RandInt(65536)
    end
    note(self, "OnActivated" .. tostring(on))
end
function Counter:Save()
    if breakOnSave then MapUtils.RemoveFront(self.blockEntity.xi, self.blockEntity.yi) end
    return {clicks = self.clicks}
end
function Counter:Load(v) self.clicks = v.clicks or -1 note(self, "Load") end
return Counter
)";

// "quiet": only Update, and no "updating" in its definition; no Save either.
const char* const kQuietScript = R"(
local Quiet = class("Quiet", ModBlockEntity)
function Quiet:Update() quietUpdates = (quietUpdates or 0) + 1 end
return Quiet
)";

// C++ reads mod data by position among the fields of one value type: `clicks` is GetInt(0), `lit`
// is GetBool(0), and `levels` fills GetDouble(0) and GetDouble(1). Lua counts from 1, so
// `levels[2]` in a script is GetDouble(1) here. Reordering or inserting fields shifts these
// positions.
const char* const kDefinitions = R"({"ai": [{
    "counter": {"script": {"path": "be/counter.lua"}, "modData": [["int", "clicks"], ["double[2]", "levels"], ["bool", "lit"]],
                "data": {"start": 3}},
    "quiet": {"script": {"path": "be/quiet.lua"}},
    "plain": {"updating": true}
}]})";

// A Lua function that runs the click hook of the entity in its upvalue.
int ClickOtherEntity(lua_State* L)
{
    // The upvalue is a bare address pushed as a ModEntity*, so the cast back must name that same
    // type, and the entity must still stand whenever a script calls the function.
    auto* other = static_cast<BlockNS::ModEntity*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Calling the entity's own OnClicked, not the Lua function behind it, takes the same path as a
    // real click, including the switch of the random seed that the nested test measures.
    other->OnClicked(BlockNS::ClickParameter{});
    return 0;
}

// Each test gets a freshly written mod, a running server machine and a map with one empty chunk at
// (0, 0). Blocks set on that map receive entities from the factory, and scripts see the same map
// through MapUtils, so a test can act from either side and check the result from the other.
class BlockEntityScriptsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The definitions and both scripts must be on disk before LoadMods, which turns them into
        // the registry ids and `g_blockEntityDefinitions` read just below.
        WriteMod("Grovanthel", Package("Grovanthel"),
                 {{"data/block_entities.json", kDefinitions}, {"scripts/be/counter.lua", kCounterScript},
                  {"scripts/be/quiet.lua", kQuietScript}});
        LoadMods();
        ASSERT_NE(g_blockEntityDefinitions, nullptr);
        counterType = RootRegistry(ModKind::BLOCK_ENTITY).FindID("counter");
        quietType = RootRegistry(ModKind::BLOCK_ENTITY).FindID("quiet");
        plainType = RootRegistry(ModKind::BLOCK_ENTITY).FindID("plain");
        ASSERT_GT(counterType, 0);
        // The thread is marked as the server's before the server machine starts, and the tests
        // then run on it with that mark. TearDown sets it back to the client.
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        StartVM(GameVM::SERVER);

        table.blocks.resize(BES_COUNT);
        table.blocks[BES_STONE].collision = BlockNS::SOLID;
        Machine(BES_CHEST, BlockNS::KIND_STORAGE, 0);
        Machine(BES_COUNTER, BlockNS::KIND_MOD, counterType);
        Machine(BES_QUIET, BlockNS::KIND_MOD, quietType);
        Machine(BES_PLAIN, BlockNS::KIND_MOD, plainType);
        // This covers the plain blocks as well as the machines, since the tests break, replace and
        // remove several kinds.
        for (BlockNS::BlockData& b : table.blocks) b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        for (const char* name : {"stone", "chest", "counter_block", "quiet_block", "plain_block"}) blockNames.Register(name);
        // The factory must know the scripted types before a test sets a KIND_MOD block, since such
        // a block names its type by `blockEntityId` alone.
        factory.SetScriptedTypes(g_blockEntityDefinitions);
        chunks.AddChunk(0, 0);
        map.SetBlockEntityFactory(&factory);

        BlockNS::ActionServer::Services services;
        services.map = &map;
        services.players = &players;
        services.entities = &host;
        actions = std::make_unique<BlockNS::ActionServer>(services);
        // MapUtils calls made by the scripts land on this test's map through this record. It holds
        // plain pointers to the fixture's members, so it is filled after `actions` exists and
        // emptied in TearDown before the members go.
        ScriptWorlds::Server() = ScriptWorld{&chunks, &map, &players, actions.get(), nullptr, nullptr, nullptr};
    }
    void TearDown() override
    {
        // The world goes while the machine still runs: its entities' references are emptied there.
        while (chunks.FirstChunk()) chunks.RemoveChunk(chunks.FirstChunk()->cx, chunks.FirstChunk()->cy);
        // Emptied after the chunks are gone and before the fixture's members are destroyed, so the
        // global record doesn't keep addresses of a finished test.
        ScriptWorlds::Server() = ScriptWorld();
        // A test may have designated the address of one of its own locals, such as `elsewhere`;
        // replacing it keeps that address from reaching the next test.
        ScriptRandom::Designate(1, nullptr);
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }
    // Turns a table entry into a block with an entity. `type` is a scripted type's registry id for
    // KIND_MOD, and 0 is passed for the chest. The id must be below BES_COUNT, because the
    // vector's index is not checked.
    void Machine(int id, int32_t kind, int32_t type)
    {
        BlockNS::BlockData& b = table.blocks[static_cast<size_t>(id)];
        b.hasEntity = true;
        b.entityKind = kind;
        b.blockEntityId = type;
    }
    // The result comes back as text, so the tests compare with strings such as "14" or "true", and
    // numbers computed in C++ go through std::to_string first.
    std::string Server(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    void Do(const std::string& code) { Run(GameVM::SERVER, code); }
    // Runs code in the server machine; "" or the error it raised.
    std::string Try(const std::string& code)
    {
        // The stack height is noted first and restored at the end, so an error message left by a
        // failed call doesn't pile up in the machine shared by the whole test. A chunk that
        // doesn't compile gets the same "error: " prefix as one that raises, and an error value
        // that is not text is shown as "?".
        lua_State* L = VM(GameVM::SERVER).GetState();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return out;
    }
    // Gives null both for an empty place and for an entity of another kind; the kind check is what
    // makes the static_cast valid. The pointer is borrowed from the map and must be fetched again
    // once the block is replaced or its chunk removed.
    BlockNS::ModEntity* Scripted(int x, int y)
    {
        BlockNS::Entity* e = map.GetBlockEntity(x, y);
        return e && e->kind == BlockNS::KIND_MOD ? static_cast<BlockNS::ModEntity*>(e) : nullptr;
    }
    // Reading also empties the log, so a bare `Log();` serves as a reset before the part under
    // test. Replacing the table works because the script's `note` looks up the global `log` at
    // each call and doesn't hold on to the old table.
    std::string Log()
    {
        const std::string text = Server("table.concat(log or {}, ' ')");
        Do("log = {}");
        return text;
    }
    // The result is null if the stored server script is of another class, which is why callers
    // assert on it before use.
    BlockNS::EntityLuaVM* CounterScript()
    {
        return dynamic_cast<BlockNS::EntityLuaVM*>(g_blockEntityDefinitions->Find(counterType)->serverScript.get());
    }
    // The section of block records a chunk stream holds, as text.
    static std::string BlockTagSection(const Kelvane::ByteStream& s)
    {
        // The first 12 bytes are skipped; after them come sections made of a 4-byte tag, a 4-byte
        // length and that many bytes. A section at 12 with length 20 is followed by one at 12 + 8
        // + 20 = 40. The condition makes sure a whole tag and length can be read, and memcpy is
        // used because a section may start at an unaligned address.
        for (size_t at = 12; at + 8 <= s.Count();) {
            int32_t tag = 0, length = 0;
            std::memcpy(&tag, s.Data() + at, 4);
            std::memcpy(&length, s.Data() + at + 4, 4);
            if (tag == WorldNS::ChunkFiles::BLOCK_TAGS)
                return std::string(reinterpret_cast<const char*>(s.Data() + at + 8), size_t(length));
            at += 8 + size_t(length);
        }
        return "";
    }

    int counterType = 0, quietType = 0, plainType = 0;
    // Members are built in this order and destroyed in reverse, and several hold references or
    // pointers to earlier ones: `factory` to `recipes`, `map` to `chunks` and `table`, `host` to
    // `map`. Moving one above what it refers to would hand out an address before the object
    // exists.
    NameIdMapper blockNames;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    BlockNS::MapEntityHost host{map};
    PlayerNS::PlayerServer players;
    std::unique_ptr<BlockNS::ActionServer> actions;
};

} // namespace

// ---- kept references ----------------------------------------------------------------------------

TEST_F(BlockEntityScriptsTest, KeptEntitiesSlotsAndModDataRaiseLuaErrorsOnceTheirEntityIsGone)
{
    // `end` is the event that finishes the entity at (14, 20). It is a std::function, so the table
    // can mix calls on the action server, the chunk manager, the map and the Lua machine.
    struct Case {
        const char* how;
        int block;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"a chest broken", BES_CHEST, [this] { actions->BreakFrontAt(14, 20, 0, 0); }},
        {"a chest's chunk unloaded", BES_CHEST, [this] { chunks.RemoveChunk(0, 0); }},
        {"a chest replaced by a scripted block", BES_CHEST,
         [this] { map.SetFront(14, 20, BES_COUNTER, 0, true); }},
        {"a scripted block broken", BES_COUNTER, [this] { actions->BreakFrontAt(14, 20, 0, 0); }},
        {"a scripted block's chunk unloaded", BES_COUNTER, [this] { chunks.RemoveChunk(0, 0); }},
        {"a scripted entity replaced", BES_COUNTER, [this] { map.SetFront(14, 20, BES_CHEST, 0, true); }},
        {"a scripted block broken by a script", BES_COUNTER,
         [this] { Do("MapUtils.RemoveFrontAndDrop(14, 20)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The unloading cases leave no chunk behind, so the next case has to add one again before
        // it can set its block.
        if (!chunks.GetChunk(0, 0)) chunks.AddChunk(0, 0);
        map.SetFront(14, 20, c.block, 0, true);
        ASSERT_NE(map.GetBlockEntity(14, 20), nullptr);
        const bool chest = c.block == BES_CHEST;
        // Kept in globals, and in the instance's own table (its blockEntity).
        Do("kept = MapUtils.GetBlockEntity(14, 20)");
        // Besides the entity itself, the parts reached through it are kept: a slot for the chest,
        // and the mod data, instance and watcher for the scripted block. Each is a separate Lua
        // value that outlives the entity in its own way.
        Do(chest ? "part = kept:GetSlot(1)"
                 : "part = kept.modData instance = kept:GetModBlockEntity() watcher = kept.dataWatcher");
        ASSERT_EQ(Server("kept.xi"), "14");
        if (!chest) {
            // This compares identity: the instance's `blockEntity` and the value MapUtils returned
            // are the same Lua object, so both routes must fail together later.
            ASSERT_EQ(Server("instance.blockEntity == kept"), "true");
            ASSERT_EQ(Server("part.clicks"), "0");
        }
        c.end();
        // An empty place and an entity of another kind both count as gone, because some cases
        // remove the block and others replace it. The null test comes first so that `kind` is not
        // read from nothing.
        EXPECT_EQ(map.GetBlockEntity(14, 20) == nullptr || map.GetBlockEntity(14, 20)->kind != (chest ? 1 : 7), true);
        // The uses cover field reads, method calls and a call that would change the entity. The
        // reads carry a `return` because a bare expression is not a Lua statement and would fail
        // to compile, which would not tell anything about the entity.
        for (const char* use : {"return kept.xi", "return kept.kind", "return kept.id", "return kept:GetSlot(1)",
                                "return kept.modData", "return kept:GetAnimation()", "kept:SetAnimation(3)"}) {
            const std::string got = Try(use);
            EXPECT_NE(got.find("error"), std::string::npos) << use << " -> " << got;
        }
        const std::string partUse = chest ? Try("return part.count") : Try("part.clicks = 5");
        EXPECT_NE(partUse.find("error"), std::string::npos) << partUse;
        if (!chest) {
            // The instance is a Lua table that the global keeps alive, so `instance` itself can
            // still be indexed; the error has to come from going on through its `blockEntity`.
            EXPECT_NE(Try("return instance.blockEntity.xi").find("error"), std::string::npos);
            EXPECT_NE(Try("return part.clicks").find("error"), std::string::npos);
            EXPECT_NE(Try("watcher:AddInteger(1)").find("error"), std::string::npos);
        }
        // What stands there now (if anything) is reached afresh.
        if (chunks.GetChunk(0, 0) && map.GetBlockEntity(14, 20)) {
            EXPECT_EQ(Server("MapUtils.GetBlockEntity(14, 20).xi"), "14");
        }
        // Dropping the globals and running a full collection lets Lua finalize the dead references
        // now, so no case starts with leftovers of the one before.
        Do("kept = nil part = nil instance = nil watcher = nil collectgarbage()");
    }
}

TEST_F(BlockEntityScriptsTest, AKeptClickRecordRaisesAfterTheClick)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    // The record is a temporary that ends with this statement, while the script has stored it in
    // the global `keptClick`. The type name was taken during the call, so it can still be checked
    // afterwards.
    Scripted(14, 20)->OnClicked(BlockNS::ClickParameter{});
    EXPECT_EQ(Server("lastClickType"), "BlockNS::ClickParameter");
    EXPECT_NE(Try("return keptClick.playerRef").find("error"), std::string::npos);
}

// ---- the hooks ----------------------------------------------------------------------------------

TEST_F(BlockEntityScriptsTest, PlacingClickingAndBreakingRunTheHooksInOrderWithTheInstance)
{
    Log();
    // Placing goes through the action server here, where most other tests set the block on the map
    // directly, because OnPlaced belongs to the act of placing.
    ASSERT_TRUE(actions->PlaceFront(14, 20, BES_COUNTER, 0, true, false, false));
    BlockNS::ModEntity* e = Scripted(14, 20);
    ASSERT_NE(e, nullptr);
    // The constructor sets `clicks` to 0 before Init runs; otherwise the first entry would read
    // "Init:nil".
    EXPECT_EQ(Log(), "Init:0 OnPlaced:0");
    EXPECT_NE(e->instance, nullptr);
    EXPECT_EQ(Server("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity().clicks"), "0");
    // `syncData` and `modData` must be one object, so a value written through either name is seen
    // through both.
    EXPECT_EQ(Server("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity().syncData == MapUtils.GetBlockEntity(14, 20).modData"),
              "true");
    // Its watcher is its own, and takes another's values when one is assigned to it.
    EXPECT_EQ(Server("tolua.type(MapUtils.GetBlockEntity(14, 20).dataWatcher)"), "DataWatcher");
    // The integer is added from Lua and counted in C++, which shows that the script holds the
    // entity's own watcher and not a copy. The assignment that follows must raise on a number and
    // leave that one value in place.
    Do("MapUtils.GetBlockEntity(14, 20).dataWatcher:AddInteger(5)");
    EXPECT_EQ(e->dataWatcher.Count(), 1);
    EXPECT_NE(Try("MapUtils.GetBlockEntity(14, 20).dataWatcher = 3").find("error"), std::string::npos);
    EXPECT_EQ(e->dataWatcher.Count(), 1);

    // Positions are block coordinates times 16, so the player stands at (224, 320), on block (14,
    // 20).
    const int32_t id = players.CreatePlayer(14 * 16, 20 * 16, Account());
    PlayerNS::Entity* player = players.ResolveLive(id);
    ASSERT_NE(player, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(actions->ClickFront(14, 20, *player), 0) << "no window of its own";
    EXPECT_EQ(Log(), "OnClicked:1 OnClicked:2 OnClicked:3");
    // The script counts in its instance and writes the same number to its mod data; this reads the
    // mod data from the C++ side.
    EXPECT_EQ(e->modData.GetInt(0), 3);
    e->DispatchActivated(true);
    EXPECT_EQ(Log(), "OnActivated" "true:3");

    // OnKilled logs the count of 3, so the hook still runs with the live instance before the
    // entity is taken off the map.
    actions->BreakFrontAt(14, 20, 0, 0);
    EXPECT_EQ(Log(), "OnKilled:3");
    EXPECT_EQ(map.GetBlockEntity(14, 20), nullptr);
}

TEST_F(BlockEntityScriptsTest, UpdateRunsWhenCanUpdateAnswersTrueAndAnUpdateOnlyTypeUpdatesUnasked)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    map.SetFront(16, 20, BES_QUIET, 0, true);
    map.SetFront(18, 20, BES_PLAIN, 0, true);
    EXPECT_TRUE(Scripted(14, 20)->updating) << "its script defines Update";
    EXPECT_TRUE(Scripted(16, 20)->updating) << "no \"updating\" in its definition, but an Update hook";
    EXPECT_TRUE(Scripted(18, 20)->updating);
    EXPECT_EQ(Scripted(18, 20)->instance, nullptr) << "a type without a script has no instance";

    struct Row {
        const char* canUpdate;
        int updates;
    };
    // The rows follow Lua's idea of truth: nil and false refuse the update, while 0 counts as
    // true. In the last row the answer is a string, which is also true, but `canUpdateRaises`
    // makes the hook raise before it can return, and a raise counts as a refusal.
    const Row rows[] = {{"nil", 0}, {"false", 0}, {"0", 1}, {"true", 1}, {"'raise'", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.canUpdate);
        Do(std::string("updates = 0 quietUpdates = 0 canUpdateRaises = false canUpdate = ") + row.canUpdate);
        if (std::string(row.canUpdate) == "'raise'") Do("canUpdateRaises = true");
        Logged([&] {
            Scripted(14, 20)->Update();
            Scripted(16, 20)->Update();
            Scripted(18, 20)->Update();
        });
        EXPECT_EQ(Server("updates"), std::to_string(row.updates));
        // The quiet script has no CanUpdate, so it runs once per row whatever the counter answers,
        // including the row where the counter's hook raises.
        EXPECT_EQ(Server("quietUpdates"), "1");
    }
}

TEST_F(BlockEntityScriptsTest, UpdateHooksRunOnBehalfOfTheirModAndRaisesAreReportedWithTheirModule)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    BlockNS::EntityLuaVM* script = CounterScript();
    ASSERT_NE(script, nullptr);
    struct Row {
        const char* setup;
        const char* reported; // the hook named in the report, or "" for none
        int updates;
    };
    const Row rows[] = {
        {"canUpdateRaises = false updateRaises = false", "", 1},
        {"canUpdateRaises = true updateRaises = false", "The CanUpdate hook of the block entity script", 0},
        {"canUpdateRaises = false updateRaises = true", "The Update hook of the block entity script", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setup);
        // `lookUpInHooks` makes both hooks look up an item name, which depends on the operated
        // mod. The lookup sits inside a pcall, so its failure would not show as a hook error; the
        // log is searched for the complaint instead.
        Do(std::string("updates = 0 canUpdate = true lookUpInHooks = true ") + row.setup);
        // Whatever was operated before, the hooks look names up in their mod's scope, and the
        // operated mod is put back afterwards, raised or not.
        Mod* const before = OperatedMod(ScriptSide::SERVER);
        const uint64_t failures = script->Failures();
        const std::string log = Logged([&] { Scripted(14, 20)->Update(); });
        EXPECT_EQ(log.find("gpOperatedMod_s == nullptr"), std::string::npos) << log;
        EXPECT_EQ(OperatedMod(ScriptSide::SERVER), before);
        EXPECT_EQ(Server("updates"), std::to_string(row.updates));
        if (*row.reported == '\0') {
            EXPECT_EQ(script->Failures(), failures);
            continue;
        }
        // One update adds a single failure in either raising row. If CanUpdate raises, Update is
        // not run at all, and if Update raises, it does so before its counter line, so `updates`
        // stays 0 both times.
        EXPECT_EQ(script->Failures(), failures + 1);
        const size_t at = log.find(row.reported);
        ASSERT_NE(at, std::string::npos) << log;
        // The search starts where the hook's name was found, so the module has to appear in or
        // after that report and not somewhere earlier in the log.
        EXPECT_NE(log.find(script->GetModule(), at), std::string::npos) << log;
    }
    Do("lookUpInHooks = false canUpdateRaises = false updateRaises = false");
}

TEST_F(BlockEntityScriptsTest, ThePassUpdatesScriptedEntitiesEveryFourthTick)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    // The section is given the active ticket by hand, since no player or camera in this test would
    // do it.
    chunks.GetChunk(0, 0)->GetSection(0).ticket = WorldNS::BlockEntityPass::ACTIVE_TICKET;
    Do("updates = 0 canUpdate = true");
    WorldNS::BlockEntityPass pass(chunks);
    // Eight ticks at one update in four give 2. Running two full rounds also shows that the update
    // repeats.
    for (int tick = 0; tick < 8; ++tick) pass.Tick();
    EXPECT_EQ(Server("updates"), "2");
}

TEST_F(BlockEntityScriptsTest, AHookThatRaisesIsReportedAndSkippedAndTheOthersRun)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    BlockNS::EntityLuaVM* script = CounterScript();
    ASSERT_NE(script, nullptr);
    const uint64_t before = script->Failures();
    Log();
    // The script raises after adding to `clicks` but before its log line. The raising click is
    // therefore counted and not logged, which is why the next one is logged as "OnClicked:2".
    Do("raiseOnClick = true");
    const std::string log = Logged([&] { Scripted(14, 20)->OnClicked(BlockNS::ClickParameter{}); });
    EXPECT_NE(log.find("the click hook raised"), std::string::npos) << log;
    EXPECT_NE(log.find("OnClicked hook of the block entity script"), std::string::npos) << log;
    EXPECT_EQ(script->Failures(), before + 1);
    Do("raiseOnClick = false");
    Scripted(14, 20)->OnClicked(BlockNS::ClickParameter{});
    EXPECT_EQ(Log(), "OnClicked:2") << "the instance stays usable";
    EXPECT_EQ(Json::Load(Scripted(14, 20)->SaveScriptData().Dump())["clicks"].ToInt(), 2);
}

// A player's click on a scripted block whose click hook raises: reported and skipped; no block of
// the chunk changes, no window opens, and the next click is heard again.
TEST_F(BlockEntityScriptsTest, AClickWhoseHookRaisesChangesNoBlockAndOpensNothing)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    map.SetFront(15, 21, BES_STONE, 0, true);
    map.SetFront(16, 20, BES_CHEST, 0, true);
    PlayerNS::Entity* player = players.ResolveLive(players.CreatePlayer(14 * 16, 20 * 16, Account()));
    ASSERT_NE(player, nullptr);
    // Packs the unit's index and its front id into one number: index 300 with id 3 becomes 300 *
    // 256 + 3 = 76803. Eight bits are enough for the ids of this table, and comparing the vectors
    // then catches a block that was added, removed or changed.
    const auto fronts = [&] {
        std::vector<uint32_t> out;
        const WorldNS::Unit* u = chunks.GetChunk(0, 0)->Units();
        for (int i = 0; i < WorldNS::CHUNK_UNITS * WorldNS::CHUNK_UNITS; ++i)
            if (u[i].HasFront()) out.push_back(static_cast<uint32_t>(i) << 8 | u[i].FrontID());
        return out;
    };
    const std::vector<uint32_t> before = fronts();
    const uint64_t failures = CounterScript()->Failures();
    Do("raiseOnClick = true");
    for (int i = 0; i < 3; ++i) {
        // Starting from -1 makes sure that the 0 checked below was really returned by ClickFront.
        int32_t window = -1;
        Logged([&] { window = actions->ClickFront(14, 20, *player); });
        EXPECT_EQ(window, 0);
    }
    Do("raiseOnClick = false");
    EXPECT_EQ(CounterScript()->Failures(), failures + 3);
    EXPECT_EQ(fronts(), before);
    // The entity's seed is designated while a hook runs; this checks that the side's own state is
    // back in place even though each of the three hooks ended by raising.
    EXPECT_EQ(ScriptRandom::Current(1), &ScriptRandom::SideState(1));
    Log();
    actions->ClickFront(14, 20, *player);
    EXPECT_EQ(Log(), "OnClicked:4") << "the raising clicks counted before they raised";
}

TEST_F(BlockEntityScriptsTest, AClickHookThatBreaksItsOwnBlockTouchesNothingFreed)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    const int32_t id = players.CreatePlayer(14 * 16, 20 * 16, Account());
    PlayerNS::Entity* player = players.ResolveLive(id);
    ASSERT_NE(player, nullptr);
    Log();
    // The script removes its block in the middle of OnClicked, so OnKilled runs inside the click
    // hook and logs first. The click hook then finishes with `self.clicks`, which lives in the Lua
    // instance and can be read although the entity has left the map.
    Do("breakOnClick = true");
    actions->ClickFront(14, 20, *player);
    Do("breakOnClick = false");
    EXPECT_EQ(map.GetBlockEntity(14, 20), nullptr);
    EXPECT_EQ(Log(), "OnKilled:1 OnClicked:1");
    EXPECT_EQ(ScriptRandom::Current(1), &ScriptRandom::SideState(1));
}

// ---- random numbers -----------------------------------------------------------------------------

TEST_F(BlockEntityScriptsTest, HooksDrawFromTheEntitySeedAndTheSideStateAfterwards)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    map.SetFront(16, 20, BES_COUNTER, 0, true);
    BlockNS::ModEntity* a = Scripted(14, 20);
    BlockNS::ModEntity* b = Scripted(16, 20);
    Do("canUpdate = true");
    // Equal seeds let one computed draw stand for both entities. CanUpdate draws nothing, so the
    // single draw in Update is the first from this seed.
    for (BlockNS::ModEntity* e : {a, b}) e->randSeed = 12345;
    uint32_t expected = 12345;
    // Next advances `expected` in place while giving the draw, so the same variable later serves
    // as the seed the entity should hold. The remainder by 65536 mirrors `Utils.RandInt(65536)` in
    // the script.
    const int firstDraw = ScriptRandom::Next(expected) % 65536;
    a->Update();
    EXPECT_EQ(Server("drawn"), std::to_string(firstDraw));
    EXPECT_EQ(a->randSeed, expected) << "the draw advanced the entity's seed";
    b->Update();
    EXPECT_EQ(Server("drawn"), std::to_string(firstDraw)) << "entities with the same seed draw alike";

    // Whatever drew before, the side's own state draws after a hook.
    uint32_t elsewhere = 99;
    // A foreign seed is designated before the hook to show that the hook doesn't put back what it
    // found: afterwards the side's own state is current, not `elsewhere`.
    ScriptRandom::Designate(1, &elsewhere);
    a->Update();
    EXPECT_EQ(ScriptRandom::Current(1), &ScriptRandom::SideState(1));

    // A hook of A that runs a hook of B: the rest of A's hook draws from the side's state.
    lua_State* L = VM(GameVM::SERVER).GetState();
    lua_pushlightuserdata(L, b);
    lua_pushcclosure(L, &ClickOtherEntity, 1);
    lua_setglobal(L, "clickB");
    // A's seed and the side's state get different starting values, and each expected draw comes
    // from a separate copy. The two draws in OnActivated can then be told apart by their source:
    // A's seed before `clickB()`, the side's state after it.
    a->randSeed = 777;
    uint32_t seedA = 777;
    const int aDraw = ScriptRandom::Next(seedA) % 65536;
    ScriptRandom::SideState(1) = 4242;
    uint32_t side = 4242;
    const int sideDraw = ScriptRandom::Next(side) % 65536;
    Do("nestedCall = true");
    a->DispatchActivated(true);
    Do("nestedCall = false");
    EXPECT_EQ(Server("nestedFirst"), std::to_string(aDraw));
    EXPECT_EQ(Server("nestedSecond"), std::to_string(sideDraw)) << "after B's hook the side's state draws";
    EXPECT_EQ(a->randSeed, seedA) << "A's seed advanced once";
}

// ---- saving -------------------------------------------------------------------------------------

TEST_F(BlockEntityScriptsTest, ScriptAndModDataTravelThroughTheChunkFile)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    map.SetFront(16, 20, BES_QUIET, 0, true);
    // Four clicks leave 4 in the script's own data and in the mod data. The two are saved
    // separately, so both are checked after loading.
    for (int i = 0; i < 4; ++i) Scripted(14, 20)->OnClicked(BlockNS::ClickParameter{});
    Do("local d = MapUtils.GetBlockEntity(14, 20).modData d.levels[2] = 2.5 d.lit = true");
    // Dividing by zero gives infinity in Lua. It goes into the first element while the second
    // holds 2.5, so the check after loading shows that one is dropped to 0 and its neighbour is
    // kept.
    Do("MapUtils.GetBlockEntity(14, 20).modData.levels[1] = 1/0");

    const WorldNS::ChunkFileRegistries registries{&blockNames, &RootRegistry(ModKind::LIQUID),
                                                  &RootRegistry(ModKind::BLOCK_ENTITY), nullptr, nullptr};
    WorldNS::ChunkFiles files = WorldNS::ChunkFiles::InFolder(Abs("chunks"), registries);
    WorldNS::ChunkBuffer save(WorldNS::ChunkBuffer::SAVE, 0, 0);
    save.CaptureForSave(*chunks.GetChunk(0, 0));
    Kelvane::ByteStream stream;
    files.WriteChunkStream(save, stream);
    const std::string records = BlockTagSection(stream);
    EXPECT_NE(records.find("modData"), std::string::npos);

    // The chunk goes, and comes back from the file.
    chunks.RemoveChunk(0, 0);
    // Empties the log of what the clicks and the unloading wrote, so the entries checked below
    // come from the load alone.
    Log();
    WorldNS::ChunkBuffer back(WorldNS::ChunkBuffer::LOAD, 0, 0);
    std::string problem;
    ASSERT_TRUE(files.ReadChunkStream(stream.Data(), stream.Count(), back, problem)) << problem;
    WorldNS::Chunk* loaded = chunks.AddChunk(back.TakeLoaded());
    ASSERT_NE(loaded, nullptr);
    // Adopting must return 0 and log nothing. It is this step that builds the entities from the
    // records, with the block table and the factory the map uses.
    EXPECT_EQ(Logged([&] { EXPECT_EQ(loaded->AdoptSavedEntities(table, factory), 0); }), "");

    BlockNS::ModEntity* e = Scripted(14, 20);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Log(), "Init:0 Load:4") << "a new object: its instance made, then the script data loaded";
    EXPECT_EQ(e->modData.GetInt(0), 4);
    EXPECT_EQ(e->modData.GetDouble(0), 0.0) << "an infinite value is not kept";
    EXPECT_EQ(e->modData.GetDouble(1), 2.5);
    EXPECT_TRUE(e->modData.GetBool(0));
    EXPECT_EQ(Server("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity().clicks"), "4");
    // A type without a Save hook writes null script data.
    ASSERT_NE(Scripted(16, 20), nullptr);
    EXPECT_TRUE(Scripted(16, 20)->SaveScriptData().IsNull());
    EXPECT_TRUE(Scripted(16, 20)->SaveModData().IsNull()) << "no mod-data type";
}

TEST_F(BlockEntityScriptsTest, ASaveHookThatBreaksBlocksWritesWhatStillStandsAndTouchesNothingFreed)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    map.SetFront(16, 20, BES_CHEST, 0, true);
    map.SetFront(18, 20, BES_COUNTER, 0, true);
    // Each counter removes its own block from inside Save, while the chunk is being captured. The
    // chest stands between two of them, so the capture has to go on correctly after entities
    // vanish on either side.
    Do("breakOnSave = true");
    WorldNS::ChunkBuffer save(WorldNS::ChunkBuffer::SAVE, 0, 0);
    Logged([&] { save.CaptureForSave(*chunks.GetChunk(0, 0)); });
    Do("breakOnSave = false");
    const std::vector<WorldNS::BlockSaverEntity>& records = save.GetSection(0).savedEntities;
    ASSERT_EQ(records.size(), 1u) << "only the chest still stood once its neighbours saved";
    EXPECT_EQ(records[0].kind, BlockNS::KIND_STORAGE);
    EXPECT_EQ(records[0].xInChunk, 16);
    // The low ten bits of the chest's tag are 1, matching the single record that was written.
    EXPECT_EQ(save.At(16, 20).frontTag & 1023u, 1u);
    EXPECT_EQ(map.GetBlockEntity(14, 20), nullptr);
    EXPECT_EQ(map.GetBlockEntity(18, 20), nullptr);
    EXPECT_NE(map.GetBlockEntity(16, 20), nullptr);
}

TEST_F(BlockEntityScriptsTest, RecordModDataIsReadOnlyAsAnObjectOfKnownFields)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    struct Row {
        const char* modData;
        int clicks;
        double level2;
    };
    // A field whose value has the wrong type stays at 0, an unknown name is skipped, and a list
    // that is too short leaves the rest at 0: `[1]` sets the first level, so the second one
    // checked here is 0. An array or null in place of the object sets nothing.
    const Row rows[] = {
        {R"({"clicks": 7, "levels": [1, 2]})", 7, 2},
        {R"({"clicks": "seven", "levels": "x"})", 0, 0},
        {R"([7, 8])", 0, 0},
        {R"({"unknown": 1, "levels": [1]})", 0, 0},
        {R"(null)", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.modData);
        // A new entity is made for each row, straight from the definitions and without a map, so
        // no value from an earlier row can make a later one pass.
        auto fresh = std::static_pointer_cast<BlockNS::ModEntity>(g_blockEntityDefinitions->Create(counterType));
        ASSERT_NE(fresh, nullptr);
        fresh->LoadModData(Json::Load(row.modData));
        EXPECT_EQ(fresh->modData.GetInt(0), row.clicks);
        EXPECT_EQ(fresh->modData.GetDouble(1), row.level2);
    }
}

// ---- the machine stopping -----------------------------------------------------------------------

TEST_F(BlockEntityScriptsTest, WhileTheMachineIsStoppedHooksDoNothingAndARestartMakesANewInstance)
{
    map.SetFront(14, 20, BES_COUNTER, 0, true);
    BlockNS::ModEntity* e = Scripted(14, 20);
    e->OnClicked(BlockNS::ClickParameter{});
    const Json saved = e->SaveScriptData();
    EXPECT_EQ(saved["clicks"].ToInt(), 1);
    // Stopping the machine doesn't touch the map, so `e` stays valid; what goes are the hooks and
    // the Lua instance behind it.
    Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    BlockNS::EntityLuaVM* script = CounterScript();
    ASSERT_NE(script, nullptr);
    EXPECT_FALSE(script->Running());
    for (int h = 0; h < BlockNS::ENTITY_HOOK_COUNT; ++h) EXPECT_EQ(script->HookOf(static_cast<BlockNS::EntityHook>(h)), nullptr);
    e->OnClicked(BlockNS::ClickParameter{});
    e->Update();
    e->LoadScriptData(Json::Load(R"({"clicks": 9})"));
    EXPECT_EQ(e->SaveScriptData()["clicks"].ToInt(), 9) << "kept as read while no script runs";

    StartVM(GameVM::SERVER);
    Log();
    // The log was emptied after the restart and still shows Init, so the new instance is made at
    // the first hook and not when the machine starts. It counts from 0, and no Load appears for
    // the data read while the machine was stopped.
    e->OnClicked(BlockNS::ClickParameter{});
    EXPECT_EQ(Log(), "Init:0 OnClicked:1") << "a fresh instance from the new start";
}
