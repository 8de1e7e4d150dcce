// The block registry as scripts read it: BlockUtils and ModTextureUtils hand read-only views of
// the records, answer ids outside their tables with a Lua error, and BlockData's CanSeed and
// HasAnimation read the block configuration.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <lua.hpp>

#include "blocks/blockdatatable.h"
#include "luaapi/bindingunits.h"
#include "script/luavirtualmachine.h"

namespace {

// Checks the block bindings against a small hand-filled table in a bare Lua VM, without mods or a
// world. SetUp fills the records, starts the VM and opens the bindings on its state. Each test
// then sends expressions through Eval, which turns results and failures alike into text, so a
// refusal is recognised by its prefix. Attempted writes are also checked for their error, and one
// of them against the C++ record itself.
class BlockDataBindings : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(4);
        table.blocks[1].group = 5;
        table.blocks[1].subGroup = 9;
        table.blocks[1].functionSoundId3 = 17;
        table.blocks[1].isDoorClosed = true;
        table.blocks[2].farmGroup = 1;
        table.blocks[3].animation = BlockNS::DeepPtr<BlockNS::AnimationData>(std::make_shared<BlockNS::AnimationData>());
        // Block 2 uses list 1 through its farmGroup, so it takes seed 41 but not 42. Block 1 names
        // no farm group and refuses 40.
        table.farmGroups = {{}, {40, 41}};
        table.modTextures.resize(3);
        table.modTextures[2].frameXs = 6;
        table.modTextures[2].loopPlay = true;
        vm = std::make_unique<Kelvane::LuaVirtualMachine>();
        vm->Start();
        L = vm->GetState();
        OpenDataBindings(L);
    }
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L);
        std::string out;
        // A failed load skips the call, and either failure leaves its message on top of the stack,
        // just where a result would be. The next line can therefore read index -1 in both cases.
        if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }

    // Declared before vm so that it is destroyed after it, and the records outlive the scripts
    // that view them.
    BlockDataTable table;
    std::unique_ptr<Kelvane::LuaVirtualMachine> vm;
    lua_State* L = nullptr;
};

TEST_F(BlockDataBindings, RecordsAreReadByIdAndIdsOutsideTheTablesAreErrors)
{
    // Four blocks give a maxID of 3. The group getters answer 0 for the negative id -4, although
    // GetData refuses negative ids. A frameSpeed of 8 is the default of a record SetUp leaves
    // untouched.
    const struct {
        const char* expression;
        const char* result;
    } reads[] = {
        {"BlockUtils.maxID", "3"},
        {"BlockUtils.GetData(1).group", "5"},
        {"BlockUtils.GetData(1).subGroup", "9"},
        {"BlockUtils.GetData(1).functionSoundId3", "17"},
        {"BlockUtils.GetData(1).isDoorClosed", "true"},
        {"BlockUtils.GetData(1).isDoorOpened", "false"},
        {"BlockUtils.GetData(0).group", "0"},
        {"BlockUtils.GetGroupID(1)", "5"},
        {"BlockUtils.GetSubGroupID(1)", "9"},
        {"BlockUtils.GetGroupID(-4)", "0"},
        {"BlockUtils.GetSubGroupID(0)", "0"},
        {"BlockUtils.GetData(2):CanSeed(41)", "true"},
        {"BlockUtils.GetData(2):CanSeed(42)", "false"},
        {"BlockUtils.GetData(1):CanSeed(40)", "false"},
        {"BlockUtils.GetData(3):HasAnimation()", "true"},
        {"BlockUtils.GetData(2):HasAnimation()", "false"},
        {"ModTextureUtils.GetData(2).frameXs", "6"},
        {"ModTextureUtils.GetData(2).loopPlay", "true"},
        {"ModTextureUtils.GetData(1).frameSpeed", "8"},
    };
    for (const auto& r : reads) EXPECT_EQ(Eval(r.expression), r.result) << r.expression;
    // Ids 4 and 3 are the first ones past the four blocks and three textures. Cut down to 32 bits,
    // 2^32 would become 0, a valid id, so it must be refused before narrowing.
    const char* refused[] = {"BlockUtils.GetData(4)",        "BlockUtils.GetData(-1)",      "BlockUtils.GetData(2147483647)",
                             "BlockUtils.GetGroupID(4)",      "BlockUtils.GetSubGroupID(99)", "ModTextureUtils.GetData(3)",
                             "ModTextureUtils.GetData(-1)",  "BlockUtils.GetData()",        "BlockUtils.GetData('x')",
                             // Not a number of 32 bits: an error, never block 0 or a saturated id.
                             "BlockUtils.GetData(0/0)",      "BlockUtils.GetData(-1/0)",    "BlockUtils.GetGroupID(0/0)",
                             "BlockUtils.GetSubGroupID(1/0)", "ModTextureUtils.GetData(0/0)", "BlockUtils.GetData(2^32)"};
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const char* r : refused) EXPECT_EQ(Eval(r).rfind("error: ", 0), 0u) << r;
    // Read-only: a script cannot change the registry's records.
    EXPECT_EQ(Eval("(function() BlockUtils.GetData(1).group = 7 end)()").rfind("error: ", 0), 0u);
    // SetUp stored 5 and the script tried to write 7.
    EXPECT_EQ(table.blocks[1].group, 5);
    EXPECT_EQ(Eval("(function() BlockUtils.maxID = 7 end)()").rfind("error: ", 0), 0u);
}

} // namespace
