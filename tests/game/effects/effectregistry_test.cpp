// The effect registry: reading a type's keys, types and AIs from the data files and the object
// folders with their ids, prefixes and inheritance, the built-in behaviours, the failures, and the
// well-known effects of the base mod.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/mod.h"
#include "content/userdata.h"
#include "effects/effectregistry.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"

using KvTest::ModFixture;

namespace {

// Exercises effect types and effect AIs from single JSON keys up to a complete load of mods. The
// small tests feed one value to a blank type; the loading tests write mod files to disk, run the
// load, and look at the global registry through ids found by name. Types and AIs have separate
// name registries, each numbering from 1, so the same number can mean one of each. AIs may inherit
// from other AIs and types refer to AIs by name, which is why many cases set up both files
// together. The last test runs on the real base mod.
int TypeId(const std::string& name) { return RootRegistry(ModKind::EFFECT).FindID(name); }
int AIId(const std::string& name) { return RootRegistry(ModKind::EFFECT_AI).FindID(name); }

EffectType Read(const char* key, const char* value)
{
    Mod mod;
    EffectType type;
    // The value is parsed as the only element of an array, so numbers, strings, flags and lists
    // all reach ReadKey as a Json node. Mod and type are fresh for every call, so a refused value
    // shows up as the field's default.
    const Kelvane::Json holder = Kelvane::Json::Parse(std::string("[") + value + "]");
    type.ReadKey(mod, key, holder[0]);
    return type;
}

} // namespace

TEST(EffectTypeTest, KeysTakeOnlyValuesOfTheirType)
{
    // Fractions are cut towards zero, not rounded: 15.9 becomes 15 and -2.7 becomes -2.
    EXPECT_EQ(Read("width", "15.9").width, 15);
    EXPECT_EQ(Read("width", "-2.7").width, -2);
    EXPECT_EQ(Read("height", "12").height, 12);
    // A number in quotes is not converted; the field stays at 0.
    EXPECT_EQ(Read("height", "\"12\"").height, 0);
    EXPECT_EQ(Read("frames", "1e300").frames, INT32_MAX) << "a number beyond int32 is held at its edge";
    EXPECT_EQ(Read("disappearTime", "-1e300").disappearTime, INT32_MIN);
    EXPECT_EQ(Read("frameSpeed", "3").frameSpeed, 3);
    EXPECT_EQ(Read("drawPrio", "true").drawPrio, 0);
    EXPECT_TRUE(Read("gravity", "true").gravity);
    EXPECT_FALSE(Read("gravity", "1").gravity) << "a number is no flag";
    EXPECT_TRUE(Read("fixByBlocks", "true").fixByBlocks);
    EXPECT_TRUE(Read("slowRotateSpeed", "true").slowRotateSpeed);

    // Each component is first cut to an integer and then reduced to a byte: 257 is 256 + 1 and
    // leaves 1, 3.9 leaves 3.
    const EffectType light = Read("lightColor", "[257, 3.9, 0, 255]");
    EXPECT_EQ(light.lightColor[0], 1) << "the low 8 bits";
    EXPECT_EQ(light.lightColor[1], 3);
    EXPECT_EQ(light.lightColor[2], 0);
    EXPECT_EQ(light.lightColor[3], 255);
    // The colour is taken whole or not at all. Three or five members, one string among numbers, or
    // no list at all leave the four bytes at zero, even where the first members were usable.
    for (const char* value : {"[1, 2, 3]", "[1, 2, \"3\", 4]", "[1, 2, 3, 4, 5]", "7"}) {
        const EffectType t = Read("lightColor", value);
        EXPECT_EQ(t.lightColor[0] | t.lightColor[1] | t.lightColor[2] | t.lightColor[3], 0) << value;
    }
    // An unknown key is passed over without an exception.
    const EffectType unknown = Read("sparkle", "5");
    EXPECT_EQ(unknown.width, 0);
    EXPECT_EQ(Read("ai", "7").ai, 0) << "an AI is named, not numbered";
}

TEST(EffectTypeTest, TheBuiltInBehavioursAreFoundByName)
{
    EXPECT_NE(FindNativeEffectAI("Gore_AI"), nullptr);
    EXPECT_NE(FindNativeEffectAI("Explosion_AI"), nullptr);
    EXPECT_NE(FindNativeEffectAI("Flow_AI"), nullptr);
    // The lookup is case-sensitive, and an unknown or empty name gives a null pointer instead of
    // an error.
    EXPECT_EQ(FindNativeEffectAI("gore_ai"), nullptr);
    EXPECT_EQ(FindNativeEffectAI(""), nullptr);
}

// Writes a small base mod for each case and loads it. WriteBase always supplies the two data files
// and one texture, and takes further files and package keys for the cases that use object folders.
// Tests first write their mods, then call LoadOk or LoadFails, and only after LoadOk use Type and
// AI, which read the global registry.
class EffectLoading : public ModFixture {
protected:
    void WriteBase(const std::string& types, const std::string& config,
                   std::vector<std::pair<std::string, std::string>> more = {}, const std::string& package = "")
    {
        std::vector<std::pair<std::string, std::string>> files{{"data/effects.json", types},
                                                               {"data/effect_config.json", config},
                                                               {"textures/fx/spark.png", "png"}};
        files.insert(files.end(), more.begin(), more.end());
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    void LoadOk()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_effectRegistry, nullptr);
    }
    std::string LoadFails()
    {
        Load();
        // EXPECT and not ASSERT, since the fatal form needs a function returning void and this one
        // returns the failure text.
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    const EffectType& Type(const std::string& name) { return g_effectRegistry->Type(TypeId(name)); }
    const EffectAI& AI(const std::string& name) { return g_effectRegistry->AI(AIId(name)); }
};

TEST_F(EffectLoading, TypesAndAIsComeFromTheFilesThenTheFolders)
{
    // The type list mixes two types in one object, a string to be skipped and a further object.
    // The type spark names the AI burst, which in turn names roll as its parent, so mod data has
    // to pass through two steps. The package text points both object folders at directories
    // holding one definition each.
    WriteBase(R"([{"spark": {"ai": "burst", "textureData": "fx/spark.png", "width": 8, "gravity": true},
                   "puff": {"fadeAlpha": true}}, "not an object", {"drop": {}}])",
              R"({"ai": [{"roll": {"pAI": "Gore_AI", "modData": [["int", "bounces"]]}},
                         {"burst": {"pAI": "Explosion_AI", "defaultAI": "roll"}},
                         {"plain": {"defaultAI": "roll", "modData": [["double", "heat"]]}}],
                  "other": 5})",
              {{"fx_types/ember.json", R"({"ember": {"ai": "glow", "height": 3}})"},
               {"fx_ais/glow.json", R"({"glow": {"pAI": "Flow_AI"}})"}},
              R"("objectFolders": {"effects": "fx_types", "effect_ai": "fx_ais"})");
    LoadOk();
    // Ids follow the reading order: members of an object in turn, then the next object, then the
    // folder entries. The skipped string uses up no id, so drop is 3 and ember 4.
    EXPECT_EQ(TypeId("spark"), 1);
    EXPECT_EQ(TypeId("puff"), 2);
    EXPECT_EQ(TypeId("drop"), 3);
    EXPECT_EQ(TypeId("ember"), 4);
    EXPECT_EQ(g_effectRegistry->TypeCount(), 4);
    // AIs count from 1 on their own, with the folder entry last again. The unrelated key "other"
    // in the configuration adds nothing.
    EXPECT_EQ(AIId("roll"), 1);
    EXPECT_EQ(AIId("burst"), 2);
    EXPECT_EQ(AIId("plain"), 3);
    EXPECT_EQ(AIId("glow"), 4);
    EXPECT_EQ(g_effectRegistry->AICount(), 4);

    EXPECT_EQ(Type("spark").ai, AIId("burst"));
    EXPECT_EQ(Type("spark").width, 8);
    EXPECT_TRUE(Type("spark").gravity);
    EXPECT_TRUE(Type("puff").fadeAlpha);
    EXPECT_EQ(Type("ember").ai, AIId("glow"));
    EXPECT_EQ(Type("ember").height, 3);

    EXPECT_EQ(AI("roll").native, FindNativeEffectAI("Gore_AI"));
    EXPECT_EQ(AI("burst").native, FindNativeEffectAI("Explosion_AI")) << "a child keeps its own behaviour";
    EXPECT_EQ(AI("plain").native, nullptr) << "a child does not take its parent's behaviour";
    EXPECT_EQ(AI("glow").native, FindNativeEffectAI("Flow_AI"));
    // Only roll and plain declare mod data. The id must be above 0, because 0 stands for no mod
    // data, as puff shows below.
    const int rollData = AI("roll").userDataType;
    ASSERT_GT(rollData, 0);
    EXPECT_EQ(AI("burst").userDataType, rollData) << "without its own mod data a child takes its parent's";
    EXPECT_NE(AI("plain").userDataType, rollData);
    // A child with its own mod data gets a new type that also holds its parent's fields: plain
    // declares only heat, yet bounces is there too.
    EXPECT_EQ(g_userDataTypes->Get(AI("plain").userDataType).fieldNames.count("bounces"), 1u);
    EXPECT_EQ(Type("spark").userDataType, rollData) << "a type takes its AI's mod-data type";
    EXPECT_EQ(Type("puff").userDataType, 0);
    // Valid ids run from 1 to the count, here 4. Outside that range the Find functions return
    // null, whereas Type throws, so an id that may be unknown belongs with the Find functions or
    // IsType.
    EXPECT_FALSE(g_effectRegistry->IsType(0));
    EXPECT_EQ(g_effectRegistry->FindType(5), nullptr);
    EXPECT_EQ(g_effectRegistry->FindAI(0), nullptr);
    EXPECT_THROW(g_effectRegistry->Type(5), std::out_of_range);
}

TEST_F(EffectLoading, AnotherModsNamesCarryItsPrefix)
{
    WriteBase(R"([{"spark": {}}])", R"({"ai": []})");
    WriteMod("Other", Package("Other"),
             {{"data/effects.json", R"([{"spark": {"ai": "roll", "width": 2}}])"},
              {"data/effect_config.json", R"({"ai": [{"roll": {"pAI": "Gore_AI"}}]})"}});
    LoadOk();
    // Base mod names stay bare and the other mod's get "Other:" in front, so both can define spark
    // without a clash. The numbering runs on across mods.
    EXPECT_EQ(TypeId("spark"), 1);
    EXPECT_EQ(TypeId("Other:spark"), 2);
    EXPECT_EQ(AIId("Other:roll"), 1);
    // The file says just "roll", and that finds Other:roll: a name inside a mod's own file needs
    // no prefix.
    EXPECT_EQ(Type("Other:spark").ai, 1);
    EXPECT_EQ(Type("Other:spark").width, 2);
    EXPECT_EQ(Type("spark").width, 0);
}

TEST_F(EffectLoading, FilesOfTheWrongShapeContributeNothing)
{
    // Both files are valid JSON, but the type list is an object where an array is expected, and so
    // is "ai". The load still succeeds with empty registries; only broken definitions inside a
    // well-shaped file stop it.
    WriteBase(R"({"spark": {}})", R"({"ai": {"roll": {}}})");
    LoadOk();
    EXPECT_EQ(g_effectRegistry->TypeCount(), 0);
    EXPECT_EQ(g_effectRegistry->AICount(), 0);
}

TEST_F(EffectLoading, BrokenDefinitionsFailTheLoadingNamingTheirFile)
{
    struct Row {
        const char* types;
        const char* config;
        // The expected heading uses a backslash in the path, although the file was written with a
        // forward slash.
        const char* file;
        const char* message;
    };
    // In order: an AI that is its own parent; a parent defined after its child, which fails
    // because a parent must already be registered; an unknown built-in behaviour; a type with an
    // unknown AI; a texture path that climbs out of its folder; a texture that does not exist; and
    // JSON that breaks off. The heading names the file whose definition is at fault, so AI errors
    // point to the configuration and type errors to the type list.
    const Row rows[] = {
        {"[]", R"({"ai": [{"roll": {"defaultAI": "roll"}}]})", "data\\effect_config.json Register Error:\n",
         "Cannot use AI itself as default AI: roll\n"},
        {"[]", R"({"ai": [{"roll": {"defaultAI": "burst"}}, {"burst": {}}]})", "data\\effect_config.json Register Error:\n",
         "AI \"roll\" Cannot inherit AI \"burst\".\n"},
        {"[]", R"({"ai": [{"roll": {"pAI": "Spin_AI"}}]})", "data\\effect_config.json Register Error:\n",
         "Cannot get string key from mapper:\nSpin_AI\n"},
        {R"([{"spark": {"ai": "nowhere"}}])", R"({"ai": []})", "data\\effects.json Register Error:\n", "nowhere"},
        {R"([{"spark": {"textureData": "../../escape.png"}}])", R"({"ai": []})", "data\\effects.json Register Error:\n",
         "escape.png"},
        {R"([{"spark": {"textureData": "fx/missing.png"}}])", R"({"ai": []})", "data\\effects.json Register Error:\n",
         "missing.png"},
        {R"([{"spark": )", R"({"ai": []})", "data\\effects.json Register Error:\n", "Cannot parse"},
    };
    for (const Row& row : rows) {
        // Each row writes the same two file names again, replacing the row before.
        WriteBase(row.types, row.config);
        const std::string failure = LoadFails();
        EXPECT_NE(failure.find(row.file), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        // A failed load is released before the next row, so that row does not start from what this
        // one left behind.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

TEST_F(EffectLoading, ABrokenFolderEntryFailsNamingItsFile)
{
    WriteBase("[]", R"({"ai": []})", {{"fx_types/ember.json", R"({"ember": {"ai": "nowhere"}})"}},
              R"("objectFolders": {"effects": "fx_types"})");
    const std::string failure = LoadFails();
    // Errors in a folder entry carry a different heading from those in the data files, "Initialize
    // Error" in place of "Register Error", and name the entry's own file.
    EXPECT_NE(failure.find("ember.json Initialize Error:\n"), std::string::npos) << failure;
}

TEST_F(EffectLoading, AMissingWellKnownEffectStopsTheLoading)
{
    WriteBase(R"([{"chip": {}}])", R"({"ai": []})");
    // The required names are switched on for this test only. Without this line the nearly empty
    // mod would load, as the other small mods here do.
    wellKnown = {WellKnownEffectNames};
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("fallen_flame_star"), std::string::npos) << failure;
}

// LoadOk comes from BaseModFixture here, not from EffectLoading above.
class BaseModEffects : public KvTest::BaseModFixture {};

TEST_F(BaseModEffects, TheBaseModHasEveryWellKnownEffectWithItsTexture)
{
    LoadOk();
    ASSERT_NE(g_effectRegistry, nullptr);
    const int32_t ids[] = {g_effects.fallenFlameStar, g_effects.fire,       g_effects.fireSmoke,
                           g_effects.chastingWord,    g_effects.chip,       g_effects.liquidParticular,
                           g_effects.redstoneSmoke,   g_effects.heal,       g_effects.flameStar,
                           g_effects.smoke,           g_effects.whiteSmoke, g_effects.fireFlame,
                           g_effects.explosion,       g_effects.star,       g_effects.arrowParticular,
                           g_effects.laserFlash,      g_effects.flowParticular, g_effects.flash2,
                           g_effects.enderFlash,      g_effects.potBreak,   g_effects.expParticular,
                           g_effects.poison};
    for (const int32_t id : ids) {
        // ASSERT ends the test at the first unregistered id, because Type on the next line would
        // throw for it.
        ASSERT_TRUE(g_effectRegistry->IsType(id)) << id;
        const EffectType& type = g_effectRegistry->Type(id);
        // Every divisor of the effects' frame and life rules is at least 1.
        EXPECT_GE(type.gfxWidth, 1) << id;
        EXPECT_GE(type.gfxHeight, 1) << id;
        EXPECT_GE(type.frameStyles, 1) << id;
        EXPECT_GE(type.disappearTime, 1) << id;
    }
    EXPECT_TRUE(g_effectRegistry->Type(g_effects.chip).gravity);
    const EffectType& explosion = g_effectRegistry->Type(g_effects.explosion);
    // Checked first, since the AI is then fetched by the same id without a further test.
    ASSERT_NE(g_effectRegistry->FindAI(explosion.ai), nullptr);
    EXPECT_EQ(g_effectRegistry->AI(explosion.ai).native, FindNativeEffectAI("Explosion_AI"));
    EXPECT_GE(explosion.frameSpeed, 1);
    // This effect is looked up by name and not through a bound id, so it is checked apart from the
    // list above.
    EXPECT_GT(RootRegistry(ModKind::EFFECT).FindID("circle"), 0);
    KvTest::Logged([] { ReleaseGameData(); });
    // The bound ids are globals that outlive the registry. Back at 0 they match no type, so an id
    // from an earlier load cannot pass for a valid one.
    EXPECT_EQ(g_effects.chip, 0) << "the release forgets the bound ids";
}
