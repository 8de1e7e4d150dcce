// The skin records as scripts see them: SkinUtils.maxID is the highest skin id, GetSkin gives the
// registry's own record (changes stay) for ids 0 to maxID and nil for any other, and a Skin's
// members read and write its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/scripting/scriptfixture.h"
#include "players/skinregistry.h"

using KvTest::ScriptFixture;

namespace {

// Checks that scripts and C++ work on the same skin records. Two mods supply the skins, and the
// client and server VMs in turn look them up by id and read them. The server VM then writes
// through the objects it was handed, and the results are looked for in g_skinRegistry and in the
// client VM.
class SkinBindings : public ScriptFixture {};

TEST_F(SkinBindings, SkinUtilsHandsOutTheRegistrysRecords)
{
    WriteBaseMod({{"data/skins.json", R"([{"ann": {"name": "Ann", "isFemale": true, "authors": ["me"]}, "skin_22": {}}])"}});
    WriteMod("m1", Package("m1"), {{"data/skins.json", R"([{"bo": {"name": "Bo"}}])"}});
    LoadMods();
    ASSERT_NE(g_skinRegistry, nullptr);
    // Ids 1 and 2 come from the base mod and 3 from m1. Id 0 also has a record, with an empty
    // name, so there is one more valid id than the count.
    ASSERT_EQ(g_skinRegistry->Count(), 3);
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        EXPECT_EQ(Eval(index, "SkinUtils.maxID"), "3");
        EXPECT_EQ(Eval(index, "SkinUtils.GetSkin(1).name .. tostring(SkinUtils.GetSkin(1).isFemale)"), "Anntrue");
        EXPECT_EQ(Eval(index, "SkinUtils.GetSkin(3).mod.modId"), "m1");
        EXPECT_EQ(Eval(index, "SkinUtils.GetSkin(2).name"), "Unknown");
        // A fractional id is cut to a whole one, so 3.5 finds record 3, Bo. NaN and 2^40 give nil,
        // not an error.
        struct Case {
            const char* id;
            const char* result;
        } const ids[] = {{"-1", "nil"}, {"4", "nil"}, {"2^40", "nil"}, {"0/0", "nil"}, {"3.5", "Bo"}, {"0", ""}};
        for (const Case& c : ids) {
            const std::string got = Eval(index, std::string("(function() local s = SkinUtils.GetSkin(") + c.id +
                                                    ") if s == nil then return 'nil' end return s.name end)()");
            EXPECT_EQ(got, c.result) << c.id;
        }
        EXPECT_NE(Eval(index, "SkinUtils.GetSkin('x')").find("error in function 'GetSkin'"), std::string::npos);
    }
    // Writes reach the record itself.
    Run(GameVM::SERVER, "local s = SkinUtils.GetSkin(2) s.name = 'Renamed' s.isFemale = true s.mod = Mod.GetByID('m1')");
    EXPECT_EQ(g_skinRegistry->At(2).name, "Renamed");
    EXPECT_TRUE(g_skinRegistry->At(2).isFemale);
    EXPECT_EQ(g_skinRegistry->At(2).mod, ModOf("m1"));
    // The server VM made this change; the client VM sees it because both reach the one registry.
    EXPECT_EQ(Eval(GameVM::CLIENT, "SkinUtils.GetSkin(2).name"), "Renamed");
    Run(GameVM::SERVER, "SkinUtils.GetSkin(1).headTexture = SkinUtils.GetSkin(2).headTexture");
    EXPECT_NE(Eval(GameVM::SERVER, "(function() SkinUtils.GetSkin(1).name = {} end)()").find("invalid type"), std::string::npos);
    // The authors: the record's own list; assigning one copies its names.
    EXPECT_EQ(Eval(GameVM::SERVER, "SkinUtils.GetSkin(1).authors.count .. SkinUtils.GetSkin(1).authors[1]"), "1me");
    // The copy is taken before skin 1's list changes, so skin 3 must still hold "me" afterwards.
    Run(GameVM::SERVER, "SkinUtils.GetSkin(3).authors = SkinUtils.GetSkin(1).authors");
    Run(GameVM::SERVER, "SkinUtils.GetSkin(1).authors[1] = 'changed'");
    EXPECT_EQ(g_skinRegistry->At(3).authors, std::vector<std::string>{"me"});
    EXPECT_EQ(g_skinRegistry->At(1).authors, std::vector<std::string>{"changed"});
    EXPECT_NE(Eval(GameVM::SERVER, "(function() SkinUtils.GetSkin(1).authors = nil end)()").find("invalid type"), std::string::npos);
}

} // namespace
