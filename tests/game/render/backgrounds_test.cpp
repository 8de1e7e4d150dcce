// The base mod's backgrounds and sky data as the loader reads them: every picture of
// "data\backgrounds.json" registered and loaded, every biome with sky colours, day light and its
// layers and bands; light colours in brightness, red, green, blue units; and the refusals of a
// flashing block without a flash time, a parallax layer with "parallel" 0 and a background file
// that names a picture by something other than a string or outside its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blocks/blockdatatable.h"
#include "content/nameidmapper.h"
#include "game/blocks/basemodfixture.h"
#include "render/backgrounds.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"

namespace {

// Edits go to the data files under Abs, the folder that the refusal test below fills from the
// source tree, so a test can spoil a file there without touching the mod's own sources.
class BaseModBackgrounds : public KvTest::BaseModFixture {
protected:
    std::string DataFile(const std::string& name) { return Abs("mods/Grovanthel/data/" + name); }
    // Replaces the first occurrence of `from` in a data file of the base mod.
    void Edit(const std::string& name, const std::string& from, const std::string& to)
    {
        std::string text = KvTest::ReadAll(DataFile(name));
        const size_t at = text.find(from);
        // A text that isn't found fails here, before replace gets npos as a position and throws.
        // ASSERT_NE returns from Edit alone, so the calling test goes on with the file unchanged.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        KvTest::WriteAll(DataFile(name), text);
    }
};

TEST_F(BaseModBackgrounds, EveryBiomeCarriesItsSkyLayersAndBands)
{
    LoadOk();
    ASSERT_NE(g_backgroundRegistry, nullptr);
    const BgpNS::BackgroundRegistry& bg = *g_backgroundRegistry;
    // Ids start at 1 and index the list directly, so it holds one entry more than there are names:
    // 41 names would give 42 entries.
    EXPECT_EQ(static_cast<int>(bg.backgrounds.size()), RootRegistry(ModKind::BACKGROUND).Count() + 1);
    EXPECT_GT(RootRegistry(ModKind::BACKGROUND).Count(), 40);
    EXPECT_EQ(bg.smallClouds.size(), 3u);
    EXPECT_EQ(bg.largeClouds.size(), 2u);
    EXPECT_EQ(bg.stars.size(), 3u);

    const BiomeNS::Registry& biomes = *g_biomeRegistry;
    const int count = RootRegistry(ModKind::BACKGROUND).Count();
    // Tells whether an id points at a registered background; 0 and anything above the count do
    // not.
    const auto named = [count](int32_t id) { return id > 0 && id <= count; };
    for (int id = 1; id <= biomes.MaxBiomeID(); ++id) {
        const BiomeData& b = biomes.Biome(id);
        SCOPED_TRACE(RootRegistry(ModKind::BIOME).GetName(id));
        EXPECT_GT(b.dayLight, 0.0f);
        int sky = 0;
        // Adds up the channels of all the sky colours through the table of member pointers. One
        // channel above 0 in any of them is enough, so this catches a biome left wholly black.
        for (const BiomeNS::SkyColor::Field& field : BiomeNS::SkyColor::FIELDS)
            for (uint8_t channel : b.skyColor.*(field.color)) sky += channel;
        EXPECT_GT(sky, 0) << "sky colours";
        // The underground biome is checked for a wall picture instead of layers and bands, so the
        // checks below are skipped for it.
        if (b.biomeType == g_wellKnownBiomes.underground) {
            EXPECT_TRUE(named(b.wallParallaxe));
            continue;
        }
        ASSERT_GE(b.parallaxes.base.size(), 2u);
        for (const BiomeNS::Parallax& layer : b.parallaxes.base) {
            EXPECT_TRUE(named(layer.id));
            // Stricter than the loader, whose message only rules out 0: the base mod's own layers
            // must also not be negative.
            EXPECT_GT(layer.parallel, 0.0f);
        }
        EXPECT_TRUE(named(b.parallaxes.underground));
        EXPECT_TRUE(named(b.parallaxes.linked));
    }
    // Every picture the file names exists in the mod, painted by the texture generator.
    const std::filesystem::path textures = std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures";
    const Kelvane::Json file = Kelvane::Json::Load(KvTest::ReadAll(DataFile("backgrounds.json")));
    int pictures = 0;
    // Each object in either list may hold several members, and each member's value is a picture
    // path relative to the textures folder. An object with two members therefore counts as two
    // pictures.
    for (const char* list : {"walls", "backgrounds"})
        for (const Kelvane::Json& object : file.Get(list).Elements())
            for (const Kelvane::Json::Member& m : object.Members()) {
                EXPECT_TRUE(std::filesystem::exists(textures / m.second.ToString())) << m.second.ToString();
                ++pictures;
            }
    EXPECT_EQ(pictures, count);
}

TEST_F(BaseModBackgrounds, LightColoursAreBrightnessRedGreenBlueUnits)
{
    LoadOk();
    // The torch: full brightness, a warm tint.
    const BlockData& torch = Block("torch");
    // These four values are also spelled out in the first refusal case below, which searches
    // blocks.json for them; a new torch colour has to be changed in both places.
    EXPECT_EQ(torch.lightColor[0], 32);
    EXPECT_EQ(torch.lightColor[1], 32);
    EXPECT_EQ(torch.lightColor[2], 25);
    EXPECT_EQ(torch.lightColor[3], 15);
    int lit = 0;
    for (int id = 1; id <= g_blockDataTable->BlockCount(); ++id) {
        const BlockData& b = g_blockDataTable->Get(id);
        if (!b.isLighting) continue;
        ++lit;
        EXPECT_GT(b.lightColor[0], 0) << id;
        // The upper limit of 32 holds for the brightness and the three colours alike.
        for (uint8_t c : b.lightColor) EXPECT_LE(c, 32) << id;
    }
    // Keeps the loop from passing merely because it met no lit block.
    EXPECT_GE(lit, 4);
    const LiquidData& lava = g_liquidRegistry->Get(g_wellKnownLiquids.lava);
    EXPECT_EQ(lava.lightColor[0], 32);
    for (uint8_t c : lava.lightColor) EXPECT_LE(c, 32);
}

TEST_F(BaseModBackgrounds, ContentThatWouldDivideByZeroOrEscapeIsRefusedNamingFileAndKey)
{
    // Both expected parts must occur in the one error message: the first names the file, mostly
    // with the loading step, the second the key or the reason.
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* expected[2];
    };
    // Each "from" must match the data file character by character, spaces included. A "parallel"
    // of 0 and a missing one are separate cases. In backgrounds.json, broken syntax is reported as
    // a Register Error, while wrong contents are reported as an Initialize Error.
    const Case cases[] = {
        {"blocks.json", "\"isLighting\": true, \"lightColor\": [32, 32, 25, 15]",
         "\"isLighting\": true, \"isFlash\": true, \"lightColor\": [32, 32, 25, 15]",
         {"data\\blocks.json Register Error:", "\"torch\" flashes (\"isFlash\") with \"flashTime\" 0"}},
        {"biomes.json", "\"parallel\": 4.0", "\"parallel\": 0",
         {"data\\biomes.json", "\"parallel\" must be a number other than 0"}},
        {"biomes.json", "{\"id\": \"mountains_far\", \"parallel\": 4.0, \"level\": 387}",
         "{\"id\": \"mountains_far\", \"level\": 387}", {"data\\biomes.json", "\"parallel\""}},
        {"backgrounds.json", "\"sun\": \"backgrounds/sun.png\"", "\"sun\": 5",
         {"data\\backgrounds.json Initialize Error:", "\"sun\" names a picture by a string"}},
        {"backgrounds.json", "\"backgrounds/cave_dirt.png\"", "\"../../../escape.png\"",
         {"data\\backgrounds.json Initialize Error:", "outside its folder"}},
        {"backgrounds.json", "\"walls\": [", "\"walls\": [{\"x\": 1}, ", {"data\\backgrounds.json Initialize Error:", "\"x\""}},
        {"backgrounds.json", "{\n", "{,\n", {"data\\backgrounds.json Register Error:", "Cannot parse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Every case starts from a fresh copy, or the edits of earlier cases would still be there
        // and could cause the error instead. The old folder goes first because a copy without an
        // overwrite option fails on files that exist.
        std::filesystem::remove_all(Abs("mods/Grovanthel"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        Edit(c.file, c.from, c.to);
        const std::string error = LoadFails();
        for (const char* part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << error;
        // The registries are globals, so they are released before the next case loads the mod
        // again.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

} // namespace
