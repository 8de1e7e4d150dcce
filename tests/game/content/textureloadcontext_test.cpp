#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/mapposlist.h"
#include "content/textureloadcontext.h"
#include "support/kvtestutil.h"

using Kelvane::IString;

TEST(TextureLoadContext, NamesJoinTheFolderAndThePrefixAndNeverLeaveTheFolder)
{
    TextureLoadContext context;
    context.Set("mods/Extra", "textures/");
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"items\\sword.png", "mods/Extra/textures/items/sword.png"},
        {"items\\\\bow.png", "mods/Extra/textures/items/bow.png"},
        {std::string("a.png\0..\\..\\x.png", 16), "mods/Extra/textures/a.png"}, // a zero byte ends the name
        {"..\\..\\..\\secret.png", ""},
        {"../../Grovanthel/textures/x.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(context.AssetPath(IString(c.name)).Str(), c.path);
    }
    // Without a prefix: a leading separator is dropped, so the name stays below the folder.
    context.Set("assets", "");
    EXPECT_EQ(context.AssetPath("textures/logo\\loading.png").Str(), "assets/textures/logo/loading.png");
    EXPECT_EQ(context.AssetPath("/etc/passwd").Str(), "assets/etc/passwd");
    EXPECT_TRUE(context.AssetPath("//etc/passwd").Empty());

    // A refused name is an error naming it; the location stays as it was.
    Kelvane::TextureLocation location(7, false, 1);
    const std::string text = KvTest::ThrownText<std::runtime_error>([&] { context.Load(location, "../x.png", 1); });
    EXPECT_NE(text.find("../x.png"), std::string::npos) << text;
    EXPECT_EQ(location, Kelvane::TextureLocation(7, false, 1));
    // While skip is set nothing is loaded (no device is needed) and the location is untouched.
    context.skip = true;
    context.Load(location, "textures/a.png", 2);
    EXPECT_EQ(location, Kelvane::TextureLocation(7, false, 1));
    // Set clears it again.
    context.Set("", "");
    EXPECT_FALSE(context.skip);
    EXPECT_EQ(context.AssetPath("textures/a.png").Str(), "textures/a.png");
}

TEST(MapPosList, PairsRoundTripAndOddElementsReadAsZero)
{
    const std::vector<WorldNS::MapPos> list = {{1, 2}, {-3, 40000}};
    const Kelvane::Json json = MapPosList::ToJson(list);
    EXPECT_TRUE(json == Kelvane::Json::Load("[[1, 2], [-3, 40000]]")) << json.Dump();
    EXPECT_TRUE(json[1][1].IsIntegral());
    std::vector<WorldNS::MapPos> back;
    MapPosList::FromJson(json, back);
    EXPECT_EQ(back, list);

    // [1, 2], [3.9] and a string; reading appends and leaves the value as it was.
    const Kelvane::Json odd = Kelvane::Json::Load(R"([[1, 2], [3.9], "x"])");
    std::vector<WorldNS::MapPos> read = {{9, 9}};
    MapPosList::FromJson(odd, read);
    EXPECT_EQ(read, (std::vector<WorldNS::MapPos>{{9, 9}, {1, 2}, {3, 0}, {0, 0}}));
    EXPECT_TRUE(odd == Kelvane::Json::Load(R"([[1, 2], [3.9], "x"])")) << odd.Dump();
    MapPosList::FromJson(Kelvane::Json::Load("{}"), read);
    EXPECT_EQ(read.size(), 4u);
}
