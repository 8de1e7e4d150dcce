// The scripted block-entity types: AIs from the "ai" array of "data\block_entities.json" and the
// "block_entity_ai" object folder, their ids, flags, data and mod-data inheritance, the names the
// block-entity kinds keep for themselves, and the entities the types make.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "blockentities/definitions.h"
#include "blockentities/modentity.h"
#include "content/userdata.h"
#include "scripting/blockentityscripts.h"
#include "scripting/gamevm.h"
#include "game/loader/modfixture.h"

using KvTest::ModFixture;

namespace {

// Looks the id up in the registry that loading fills, so it is called after a load. The tests
// below expect ids to run from 1 in registration order.
int BlockAIId(const std::string& name) { return RootRegistry(ModKind::BLOCK_ENTITY).FindID(name); }

// Each test writes its mod first, then loads it through LoadDefinitions when it must be accepted
// or LoadRefused when it must fail. Def reads the loaded definitions, so it comes last.
class BlockEntityDefsLoading : public ModFixture {
protected:
    void WriteDefinitions(const std::string& ai, const std::vector<std::pair<std::string, std::string>>& more = {},
                          const std::string& package = "")
    {
        // The ai argument is pasted in as raw JSON, so it must be a complete value: [{"a": {}}]
        // becomes {"ai": [{"a": {}}]}.
        std::vector<std::pair<std::string, std::string>> files{{"data/block_entities.json", "{\"ai\": " + ai + "}"}};
        files.insert(files.end(), more.begin(), more.end());
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    // Returns void because the ASSERT macros leave the function they stand in with a bare return;
    // LoadRefused returns a string and so uses EXPECT.
    void LoadDefinitions()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_blockEntityDefinitions, nullptr);
    }
    std::string LoadRefused()
    {
        Load();
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    // Throws on an unknown name because a function returning a reference has no null to hand back
    // and cannot use ASSERT; GoogleTest by default reports the exception as a failure of the
    // running test.
    const BlockEntityAIData& Def(const std::string& name)
    {
        const BlockEntityAIData* d = g_blockEntityDefinitions->Find(BlockAIId(name));
        if (!d) throw std::runtime_error("no AI " + name);
        return *d;
    }
};

} // namespace

TEST_F(BlockEntityDefsLoading, AIsRegisterInOrderWithTheirFlagsDataAndDefaults)
{
    // One object may hold one AI or several, and the two entries that are not objects neither fail
    // the load nor use up an id: board, sign and pot take 1 to 3, and lamp follows with 4.
    WriteDefinitions(R"([{"board": {"updating": true, "data": {"lines": 4}, "script": {"path": "board.lua"}}},
                         {"sign": {"updating": 1, "default": "board"}, "pot": {}}, "not an object", 7])",
                     {{"ais/lamp.json", R"({"lamp": {"updating": true}})"}, {"scripts/board.lua", "return class('Board')\n"}},
                     R"("objectFolders": {"block_entity_ai": "ais"})");
    LoadDefinitions();
    EXPECT_EQ(BlockAIId("board"), 1);
    EXPECT_EQ(BlockAIId("sign"), 2);
    EXPECT_EQ(BlockAIId("pot"), 3);
    EXPECT_EQ(BlockAIId("lamp"), 4) << "the folder's after the file's";
    EXPECT_TRUE(Def("board").updating);
    EXPECT_FALSE(Def("sign").updating) << "only a bool is taken";
    EXPECT_EQ(Def("sign").defaultId, 1);
    EXPECT_EQ(Def("board").scriptPath, "board.lua");
    EXPECT_TRUE(Def("lamp").updating);
    ASSERT_TRUE(Def("board").hasData);
    EXPECT_EQ(Def("board").data["lines"].ToInt(), 4);

    std::shared_ptr<BlockNS::Entity> e = g_blockEntityDefinitions->Create(BlockAIId("board"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, BlockNS::KIND_MOD);
    EXPECT_EQ(e->id, 1);
    EXPECT_TRUE(e->updating);
    EXPECT_EQ(e->RecordData()["lines"].ToInt(), 4) << "starts with its type's data";
    // Ids 1 to 4 are registered here, so 0 and 99 lie on either side of the range and must both
    // give a null entity.
    EXPECT_FALSE(g_blockEntityDefinitions->Create(0));
    EXPECT_FALSE(g_blockEntityDefinitions->Create(99));
}

// A script that is its own default holds a reference to itself, so its count cannot fall to zero
// by dropping outside owners alone; the release has to break that loop.
TEST_F(BlockEntityDefsLoading, ScriptsNamingThemselvesAsDefaultLeaveWithTheGameData)
{
    WriteDefinitions(R"([{"board": {"script": {"path": "board.lua"}, "default": "board"},
                          "sign": {"script": {"path": "board.lua"}, "default": "board"}}])",
                     {{"scripts/board.lua", "return class('Board')\n"}});
    LoadDefinitions();
    // Raw pointers are taken so that the test itself does not become an owner and keep the scripts
    // alive past the release. Board is checked on the server side and sign on the client side.
    const auto* board = dynamic_cast<const BlockNS::EntityLuaVM*>(Def("board").serverScript.get());
    const auto* sign = dynamic_cast<const BlockNS::EntityLuaVM*>(Def("sign").clientScript.get());
    ASSERT_TRUE(board && sign);
    EXPECT_EQ(board->GetDefault().get(), board);
    EXPECT_EQ(sign->GetDefault(), Def("board").clientScript);
    // Without listeners before the release, the zero counts after it would prove nothing.
    ASSERT_GT(GameVM::GetInstance().GetListeners(GameVM::SERVER).Count(), 0);
    KvTest::Logged([] { ReleaseGameData(); });
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER})
        EXPECT_EQ(GameVM::GetInstance().GetListeners(index).Count(), 0) << "a script held by its own default stayed";
}

TEST_F(BlockEntityDefsLoading, ModDataIsInheritedFromEarlierAIsOnly)
{
    WriteDefinitions(R"([{"base": {"modData": [["int", "power"]]}, "child": {"defaultAI": "base"},
                          "own": {"defaultAI": "base", "modData": [["ItemSlot[3]", "slots"]]}}])");
    LoadDefinitions();
    const int base = Def("base").modDataType;
    // A positive type id shows that base really has a data type, so the match with child below is
    // not two AIs that both lack one.
    ASSERT_GT(base, 0);
    EXPECT_EQ(Def("child").modDataType, base);
    EXPECT_NE(Def("own").modDataType, base);
    EXPECT_EQ(g_userDataTypes->Get(Def("own").modDataType).fieldNames.count("power"), 1u);

    // Each new entity's record takes its type's data type, with its own storage.
    for (const char* name : {"base", "child", "own"}) {
        // The static cast checks nothing at run time, so the assertion below catches only a null
        // entity, not one of another class.
        auto e = std::static_pointer_cast<BlockNS::ModEntity>(g_blockEntityDefinitions->Create(BlockAIId(name)));
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(e->modData.TypeIndex(), Def(name).modDataType) << name;
        // Writes 12 into one entity, then makes a second of the same type, which must still read
        // 0; shared storage would give 12.
        e->modData.SetInt(0, 12);
        EXPECT_EQ(std::static_pointer_cast<BlockNS::ModEntity>(g_blockEntityDefinitions->Create(BlockAIId(name)))->modData.GetInt(0), 0)
            << name;
    }
}

TEST_F(BlockEntityDefsLoading, BadDefinitionsAreRefusedNamingTheirFile)
{
    struct Row {
        const char* ai;
        const char* message;
    };
    // Every row holds one bad definition. In the fourth, "b" does exist but comes after "a", so
    // the refusal is about order and not about a missing name.
    const Row rows[] = {
        {R"([{"Storage": {}}])", "cannot take the name of a block entity kind: Storage"},
        {R"([{"Smelt": {"updating": true}}])", "cannot take the name of a block entity kind: Smelt"},
        {R"([{"a": {"defaultAI": "a"}}])", "Cannot use AI itself as default AI: a"},
        {R"([{"a": {"defaultAI": "b"}, "b": {}}])", "AI \"a\" Cannot inherit AI \"b\"."},
        {R"([{"a": {"default": "nowhere"}}])", "nowhere"},
        {R"([{"a": {"script": {"path": "missing.lua"}}}])", "Cannot find lua script: Grovanthel/scripts/missing.lua"},
        {R"([{"a": {"script": {"path": "../outside.lua"}}}])", "Cannot find lua script"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ai);
        WriteDefinitions(row.ai);
        const std::string failure = LoadRefused();
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        EXPECT_NE(failure.find("block_entities.json"), std::string::npos) << failure;
        // Clears what the refused load left behind, so the next row's failure comes from its own
        // definition.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}
