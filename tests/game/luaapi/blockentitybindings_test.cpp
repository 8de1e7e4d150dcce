// Block entities as the server's scripts see them: MapUtils.GetBlockEntity finds the entity of the
// block covering a unit (under its kind's class) or the scripted entity of one type; their
// members read the live entity and its slots; bad arguments are Lua errors, never a crash.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "blockactions/actionserver.h"
#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blockentities/modentity.h"
#include "items/userdata.h"
#include "blocks/blockdatatable.h"
#include "game/items/itemfixture.h"
#include "integrate/kvintegratedenv.h"
#include "items/legacyslot.h"
#include "luaapi/bindingunits.h"
#include "net/scriptworld.h"
#include "players/playerserver.h"
#include "script/luavirtualmachine.h"
#include "world/blockentityref.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

enum : int { BEL_STONE = 1, BEL_CHEST, BEL_FURNACE, BEL_SCRIPTED, BEL_BIG_CHEST, BEL_OTHER_SCRIPTED, BEL_COUNT };
constexpr int BEL_SCRIPTED_TYPE = 5;
constexpr int BEL_OTHER_TYPE = 6;

// The server's world, chunk (0, 0) loaded: a chest at (10, 20), a furnace at (12, 20), a scripted
// block (type 5) at (14, 20), a 2 x 2 chest whose origin is (40, 40), stone at (16, 20).
class BlockEntityBindings : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(BEL_COUNT);
        table.blocks[BEL_STONE].collision = BlockNS::SOLID;
        Machine(BEL_CHEST, BlockNS::KIND_STORAGE);
        Machine(BEL_FURNACE, BlockNS::KIND_SMELT);
        Machine(BEL_SCRIPTED, BlockNS::KIND_MOD).blockEntityId = BEL_SCRIPTED_TYPE;
        Machine(BEL_OTHER_SCRIPTED, BlockNS::KIND_MOD).blockEntityId = BEL_OTHER_TYPE;
        BlockNS::BlockData& big = Machine(BEL_BIG_CHEST, BlockNS::KIND_STORAGE);
        big.type = BlockNS::FURNITURE;
        big.width = big.height = 2;
        for (BlockNS::BlockData& b : table.blocks) b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        chunks.AddChunk(0, 0);
        map.SetBlockEntityFactory(&factory);
        map.SetFront(10, 20, BEL_CHEST, 0, false);
        map.SetFront(12, 20, BEL_FURNACE, 0, false);
        map.SetFront(14, 20, BEL_SCRIPTED, 0, false);
        map.SetFront(16, 20, BEL_STONE, 0, false);
        map.PlaceFront(40, 40, BEL_BIG_CHEST);

        BlockNS::ActionServer::Services services;
        services.map = &map;
        services.players = &players;
        actions = std::make_unique<BlockNS::ActionServer>(services);
        ScriptWorlds::Server() = ScriptWorld{&chunks, &map, &players, actions.get(), nullptr, nullptr, nullptr};
        // One mod-data type: int heat, double[2] levels, bool lit.
        previousTypes = g_userDataTypes;
        g_userDataTypes = &types;
        heatType = types.DefineFromJson(Kelvane::Json::Load(R"([["int", "heat"], ["double[2]", "levels"], ["bool", "lit"]])"), 0,
                                        "Grovanthel", "BlockEntity", "Kiln");
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        vm.Start();
        OpenUserDataBindings(vm.GetState());
        OpenRuntimeBindings(vm.GetState());
        OpenServerServiceBindings(vm.GetState());
    }
    void TearDown() override
    {
        ScriptWorlds::Server() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        g_userDataTypes = previousTypes;
    }
    BlockNS::BlockData& Machine(int id, int32_t kind)
    {
        BlockNS::BlockData& b = table.blocks[static_cast<size_t>(id)];
        b.hasEntity = true;
        b.entityKind = kind;
        return b;
    }

    // Runs a chunk; its results joined by commas, or "error: <text>".
    std::string Run(const std::string& code)
    {
        lua_State* L = vm.GetState();
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i) {
                if (i > top + 1) out += ",";
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                out += lua_tostring(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return out;
    }
    std::string Eval(const std::string& expression) { return Run("return " + expression); }
    void Push(const char* name, void* object, const char* type)
    {
        tolua_pushusertype(vm.GetState(), object, type);
        lua_setglobal(vm.GetState(), name);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    UserDataTypes types;
    UserDataTypes* previousTypes = nullptr;
    int heatType = 0;
    KvTest::TestItems items;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    PlayerNS::PlayerServer players;
    std::unique_ptr<BlockNS::ActionServer> actions;
    Kelvane::LuaVirtualMachine vm;
};

} // namespace

TEST_F(BlockEntityBindings, GetBlockEntityFindsEachKindUnderItsClassAndNilWhereThereIsNone)
{
    struct Case {
        const char* at;
        const char* expected; // kind, id, xi, yi, class, or "nil"
    };
    const Case cases[] = {
        {"10, 20", "1,0,10,20,BlockNS::Entity"},
        {"12, 20", "3,0,12,20,BlockNS::Entity"},
        {"14, 20", "7,5,14,20,BlockNS::ModEntity"},
        {"39, 39", "1,0,40,40,BlockNS::Entity"}, // a sub-unit finds its origin's entity
        {"16, 20", "nil"},                        // a block without an entity
        {"17, 20", "nil"},                        // no block
        {"5000, 20", "nil"},                      // an unloaded chunk
    };
    for (const Case& c : cases) {
        const std::string got = Run(std::string("local e = MapUtils.GetBlockEntity(") + c.at +
                                    ") if e == nil then return 'nil' end "
                                    "return e.kind, e.id, e.xi, e.yi, tolua.type(e)");
        EXPECT_EQ(got, c.expected) << c.at;
    }

    // The typed form answers only a scripted entity of that type.
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(5, 14, 20).id"), "5");
    EXPECT_EQ(Eval("tolua.type(MapUtils.GetBlockEntity(5, 14, 20))"), "BlockNS::ModEntity");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(6, 14, 20)"), "nil");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(5, 10, 20)"), "nil") << "a chest is not a scripted entity";
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(5, 5000, 20)"), "nil");
}

TEST_F(BlockEntityBindings, SlotsAreTheEntitysOwnAndIndexedFromOne)
{
    BlockNS::Entity* chest = map.GetBlockEntity(10, 20);
    ASSERT_NE(chest, nullptr);
    ASSERT_EQ(chest->SlotCount(), 30);
    SPIE::Create(chest->Slots()[0], KvTest::TestItems::DIRT, 7);
    SPIE::Create(chest->Slots()[29], KvTest::TestItems::STONE, 3);

    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(10, 20).slotCount"), "30");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(12, 20).slotCount"), "4");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(14, 20).slotCount"), "nil") << "the scripted class has no slots";
    const std::string read = Run("local e = MapUtils.GetBlockEntity(10, 20) "
                                 "return e:GetSlot(1).id, e:GetSlot(1).count, e:GetSlot(30).id, e:GetSlot(2).hasItem");
    EXPECT_EQ(read, "1,7,2,false");

    // The slot handed out is the entity's own: a change through it is the entity's.
    EXPECT_EQ(Run("MapUtils.GetBlockEntity(10, 20):GetSlot(1):SetCount(5)"), "");
    EXPECT_EQ(SPIE::Count(chest->Slots()[0]), 5);

    for (const char* bad : {"0", "31", "-1", "1.5", "0/0", "1/0", "'x'", "{}", "nil"}) {
        const std::string got = Eval(std::string("MapUtils.GetBlockEntity(10, 20):GetSlot(") + bad + ")");
        EXPECT_TRUE(Has(got, "error")) << bad << ": " << got;
    }
    EXPECT_TRUE(Has(Eval("MapUtils.GetBlockEntity(14, 20):GetSlot(1)"), "error"));
    EXPECT_EQ(SPIE::Count(chest->Slots()[0]), 5);
    EXPECT_EQ(SPIE::Count(chest->Slots()[29]), 3);
}

TEST_F(BlockEntityBindings, MembersAreReadOnlyAndTheAnimationKeepsItsLowByte)
{
    BlockNS::Entity* scripted = map.GetBlockEntity(14, 20);
    ASSERT_NE(scripted, nullptr);
    for (const char* member : {"kind", "id", "xi", "yi"}) {
        for (const char* at : {"10, 20", "14, 20"}) {
            // tolua may keep such an assignment beside the object (its peer), never in the entity.
            Run(std::string("MapUtils.GetBlockEntity(") + at + ")." + member + " = 99");
        }
    }
    EXPECT_EQ(scripted->id, BEL_SCRIPTED_TYPE);
    EXPECT_EQ(scripted->kind, BlockNS::KIND_MOD);
    EXPECT_EQ(scripted->locXi, 14);
    EXPECT_EQ(scripted->locYi, 20);
    EXPECT_EQ(map.GetBlockEntity(10, 20)->kind, BlockNS::KIND_STORAGE);
    EXPECT_EQ(map.GetBlockEntity(10, 20)->locXi, 10);

    scripted->animationChanged = false;
    EXPECT_EQ(Run("local e = MapUtils.GetBlockEntity(14, 20) e:SetAnimation(258) return e:GetAnimation()"), "2");
    EXPECT_TRUE(scripted->animationChanged);
    scripted->animationChanged = false;
    EXPECT_EQ(Run("MapUtils.GetBlockEntity(14, 20):SetAnimation(2)"), "");
    EXPECT_FALSE(scripted->animationChanged) << "the same frame is no change";
    for (const char* bad : {"0/0", "1/0", "'x'", "{}"})
        EXPECT_TRUE(Has(Run(std::string("MapUtils.GetBlockEntity(14, 20):SetAnimation(") + bad + ")"), "error")) << bad;
    EXPECT_EQ(scripted->animation, 2);
    // Members of one class on an object of the other are refused.
    EXPECT_TRUE(Has(Run("BlockNS.ModEntity.SetAnimation(MapUtils.GetBlockEntity(10, 20), 1)"), "error"));
}

TEST_F(BlockEntityBindings, BadCoordinatesAndTypesAreLuaErrors)
{
    const char* const bad[] = {
        "0/0, 20",   "10, 0/0",   "1/0, 20",    "10, -1/0",  "2^31, 20", "10, -2^31 - 1", "10.5, 20", "10, 20.25",
        "'x', 20",   "10, {}",    "nil, 20",    "10",        "",
        "0/0, 14, 20", "5.5, 14, 20", "1/0, 14, 20", "5, 0/0, 20", "5, 14, 2^40", "{}, 14, 20", "5, 14, 'y'",
    };
    for (const char* args : bad) {
        const std::string got = Eval(std::string("MapUtils.GetBlockEntity(") + args + ")");
        EXPECT_TRUE(Has(got, "error")) << "(" << args << "): " << got;
    }
    // The ends of the 32-bit range are units like any other: nothing is loaded there.
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(2^31 - 1, -2^31)"), "nil");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(5, -2^31, 2^31 - 1)"), "nil");
}

TEST_F(BlockEntityBindings, AReferenceResolvesWhileItsEntityLivesAndFindsNothingAfter)
{
    WorldNS::BlockEntityRef ref;
    Push("r", &ref, "ModBlockEntityRef");
    EXPECT_EQ(Eval("r.ref"), "nil") << "an empty reference";

    EXPECT_EQ(Run("r:SetRef(MapUtils.GetBlockEntity(10, 20))"), "");
    EXPECT_TRUE(ref.valid);
    EXPECT_EQ(ref.key.kind, BlockNS::KIND_STORAGE);
    EXPECT_EQ(Eval("r.ref == MapUtils.GetBlockEntity(10, 20)"), "true");
    EXPECT_EQ(Eval("r.ref.xi .. ',' .. r.ref.yi .. ',' .. r.ref.kind"), "10,20,1");

    // Broken: nothing; a new chest there is found again; a furnace there is not.
    map.RemoveFront(10, 20);
    EXPECT_EQ(Eval("r.ref"), "nil");
    map.SetFront(10, 20, BEL_CHEST, 0, false);
    EXPECT_EQ(Eval("r.ref.kind"), "1");
    map.RemoveFront(10, 20);
    map.SetFront(10, 20, BEL_FURNACE, 0, false);
    EXPECT_EQ(Eval("r.ref"), "nil");

    // A scripted entity keeps its type id: another type at the same unit is not it.
    EXPECT_EQ(Run("r:SetRef(MapUtils.GetBlockEntity(14, 20))"), "");
    EXPECT_EQ(ref.key.kind, BlockNS::KIND_MOD);
    EXPECT_EQ(ref.key.id, BEL_SCRIPTED_TYPE);
    EXPECT_EQ(Eval("tolua.type(r.ref) .. ',' .. r.ref.id"), "BlockNS::ModEntity,5");
    map.RemoveFront(14, 20);
    map.SetFront(14, 20, BEL_OTHER_SCRIPTED, 0, false);
    EXPECT_EQ(Eval("r.ref"), "nil");
    map.RemoveFront(14, 20);
    map.SetFront(14, 20, BEL_SCRIPTED, 0, false);
    EXPECT_EQ(Eval("r.ref.id"), "5");

    // Cleared by nil.
    EXPECT_EQ(Run("r:SetRef(nil)"), "");
    EXPECT_FALSE(ref.valid);
    EXPECT_EQ(Eval("r.ref"), "nil");

    // A sub-unit's entity is named by its origin.
    EXPECT_EQ(Run("r:SetRef(MapUtils.GetBlockEntity(39, 39))"), "");
    EXPECT_EQ(ref.x, 40);
    EXPECT_EQ(Eval("r.ref.xi"), "40");

    // Read off either side's thread where that side has no world: nothing.
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    EXPECT_EQ(Eval("r.ref"), "nil");
    Kelvane::IntegratedEnv::SetCurrentServerThread();

    // Its chunk unloaded: nothing, and nothing freed is touched.
    ASSERT_TRUE(chunks.RemoveChunk(0, 0));
    EXPECT_EQ(Eval("r.ref"), "nil");
    EXPECT_TRUE(ref.valid) << "the reference itself stays";
}

TEST_F(BlockEntityBindings, AReferenceRefusesWhatIsNoBlockEntity)
{
    WorldNS::BlockEntityRef ref;
    Push("r", &ref, "ModBlockEntityRef");
    ASSERT_EQ(Run("r:SetRef(MapUtils.GetBlockEntity(12, 20))"), "");
    const WorldNS::BlockEntityRef before = ref;
    for (const char* bad : {"1", "'x'", "{}", "true", "r"}) {
        const std::string got = Run(std::string("r:SetRef(") + bad + ")");
        EXPECT_TRUE(Has(got, "error")) << bad << ": " << got;
    }
    EXPECT_TRUE(Has(Run("BlockEntityRef.SetRef(nil, nil)"), "error"));
    EXPECT_TRUE(Has(Run("return BlockEntityRef.SetRef(MapUtils.GetBlockEntity(12, 20), nil)"), "error"));
    EXPECT_TRUE(ref.valid);
    EXPECT_EQ(ref.x, before.x);
    EXPECT_EQ(ref.key.kind, before.key.kind);
    EXPECT_EQ(Eval("r.ref.kind"), "3");
}

TEST_F(BlockEntityBindings, AScriptedEntitysModDataIsItsOwnTypedRecordUnderBothNames)
{
    auto* scripted = static_cast<BlockNS::ModEntity*>(map.GetBlockEntity(14, 20));
    ASSERT_NE(scripted, nullptr);
    ASSERT_EQ(scripted->kind, BlockNS::KIND_MOD);
    EXPECT_EQ(Eval("tolua.type(MapUtils.GetBlockEntity(14, 20).modData)"), "UserData") << "untyped until its type gives one";
    scripted->modData.SetType(heatType);
    const std::string typeName = types.Get(heatType).fullName;

    EXPECT_EQ(Eval("tolua.type(MapUtils.GetBlockEntity(14, 20).modData)"), typeName);
    EXPECT_EQ(Run("local e = MapUtils.GetBlockEntity(14, 20) e.modData.heat = 451 e.syncData.levels[2] = 0.5 "
                  "e.modData.lit = true return e.syncData.heat, e.modData.levels[2]"),
              "451,0.5");
    EXPECT_EQ(scripted->modData.GetInt(0), 451);
    EXPECT_EQ(scripted->modData.GetDouble(1), 0.5); // levels[2]: the second double slot
    EXPECT_TRUE(scripted->modData.GetBool(0));
    // The same record through the general class, through a reference, and through the typed lookup.
    WorldNS::BlockEntityRef ref;
    ref.Set(*scripted);
    Push("r", &ref, "ModBlockEntityRef");
    EXPECT_EQ(Eval("r.ref.modData.heat"), "451");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(5, 14, 20).syncData.heat"), "451");

    // Other kinds have none; bad writes are Lua errors and change nothing.
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(10, 20).modData"), "nil");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(12, 20).syncData"), "nil");
    for (const char* bad : {"e.modData.heat = 'hot'", "e.modData.lit = 1", "e.modData.levels[3] = 1",
                            "e.modData.levels[0] = 1", "e.modData.levels['x'] = 1"}) {
        const std::string got = Run(std::string("local e = MapUtils.GetBlockEntity(14, 20) ") + bad);
        EXPECT_TRUE(Has(got, "error")) << bad << ": " << got;
    }
    EXPECT_EQ(scripted->modData.GetInt(0), 451);
    EXPECT_EQ(scripted->modData.DoubleCount(), 4);

    // A copy of the entity (the client's mirror, a carried block) keeps the values, not the script object.
    scripted->scriptObjectRef = 7;
    auto copy = std::static_pointer_cast<BlockNS::ModEntity>(scripted->Clone());
    EXPECT_EQ(copy->modData.GetInt(0), 451);
    EXPECT_EQ(copy->scriptObjectRef, -2);
    scripted->scriptObjectRef = -2;
}

TEST_F(BlockEntityBindings, TheScriptObjectIsReadOnlyInTheStateThatMadeIt)
{
    auto* scripted = static_cast<BlockNS::ModEntity*>(map.GetBlockEntity(14, 20));
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity()"), "nil") << "none made";

    lua_State* L = vm.GetState();
    ASSERT_EQ(Run("made = { name = 'kiln' }"), "");
    lua_getglobal(L, "made");
    scripted->scriptObjectRef = luaL_ref(L, LUA_REGISTRYINDEX);
    scripted->scriptObjectState = lua_topointer(L, LUA_REGISTRYINDEX);
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity() == made"), "true");
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity().name"), "kiln");

    // Another state's reference is not this state's registry slot.
    int otherState = 0;
    scripted->scriptObjectState = &otherState;
    EXPECT_EQ(Eval("MapUtils.GetBlockEntity(14, 20):GetModBlockEntity()"), "nil");

    // Called on what is not a scripted entity: a Lua error.
    for (const char* bad : {"BlockNS.ModEntity.GetModBlockEntity(MapUtils.GetBlockEntity(10, 20))",
                            "BlockNS.ModEntity.GetModBlockEntity(nil)", "BlockNS.ModEntity.GetModBlockEntity(1)",
                            "MapUtils.GetBlockEntity(10, 20):GetModBlockEntity()"})
        EXPECT_TRUE(Has(Run(bad), "error")) << bad;
    luaL_unref(L, LUA_REGISTRYINDEX, scripted->scriptObjectRef);
    scripted->scriptObjectRef = -2;
    scripted->scriptObjectState = nullptr;
}
