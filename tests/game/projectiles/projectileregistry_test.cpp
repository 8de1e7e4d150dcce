// The projectile registry: reading a type's keys, types and AIs from the data files and the
// object folders with their ids, inheritance and built-in functions, the failures, and the
// well-known projectiles of the base mod.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/mod.h"
#include "content/userdata.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"
#include "projectiles/boomerang.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "projectiles/projectileregistry.h"

namespace {

// Types and AIs are numbered in separate registries, so the same number can stand for one of each:
// in the first loading test "dart" is type 1 and "spin" is AI 1.
int ProjectileTypeId(const std::string& name) { return RootRegistry(ModKind::PROJECTILE).FindID(name); }
int ProjectileAIId(const std::string& name) { return RootRegistry(ModKind::PROJECTILE_AI).FindID(name); }

// Reads one key into a fresh type, so fields the key does not touch show their defaults. The value
// is wrapped in an array to give the parser a whole document even for a bare number: 12.9 is
// parsed as [12.9] and taken out again as element 0.
ProjectileNS::ProjectileTypeData ReadProjectileKey(const char* key, const char* value)
{
    ProjectileNS::ProjectileTypeData type;
    const Kelvane::Json holder = Kelvane::Json::Parse(std::string("[") + value + "]");
    type.ReadKey(key, holder[0]);
    return type;
}

} // namespace

TEST(ProjectileTypeTest, KeysTakeOnlyValuesOfTheirType)
{
    // The pointer to member lets one loop check differently named fields, as long as they are
    // int32_t.
    struct Row {
        const char* key;
        const char* value;
        int32_t ProjectileNS::ProjectileTypeData::*field;
        int32_t expected;
    };
    using T = ProjectileNS::ProjectileTypeData;
    // Fractions are cut towards zero, so -3.7 becomes -3 and not -4. Numbers too large for the
    // field stop at its limits. A value of the wrong kind leaves the field at 0. An unknown key is
    // ignored, which its row checks by way of width.
    const Row rows[] = {
        {"width", "12.9", &T::width, 12},
        {"width", "\"12\"", &T::width, 0},
        {"height", "-3.7", &T::height, -3},
        {"gfxOffsetX", "4", &T::gfxOffsetX, 4},
        {"gfxOffsetY", "true", &T::gfxOffsetY, 0},
        {"gfxWidth", "1e300", &T::gfxWidth, INT32_MAX},
        {"gfxHeight", "-1e300", &T::gfxHeight, INT32_MIN},
        {"special", "1", &T::special, 1},
        {"frames", "3", &T::frames, 3},
        {"frameSpeed", "4.5", &T::frameSpeed, 4},
        {"frameStyle", "null", &T::frameStyle, 0},
        {"shape", "\"CIRCLE\"", &T::shape, ProjectileNS::SHAPE_CIRCLE},
        {"shape", "\"ROTATED_BOX\"", &T::shape, ProjectileNS::SHAPE_ROTATED_BOX},
        {"unknown", "7", &T::width, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(ReadProjectileKey(row.key, row.value).*row.field, row.expected) << row.key << " " << row.value;

    EXPECT_TRUE(ReadProjectileKey("gravity", "true").gravity);
    EXPECT_FALSE(ReadProjectileKey("gravity", "1").gravity) << "a number is no flag";
    EXPECT_TRUE(ReadProjectileKey("keepStrick", "true").keepStrick);
    EXPECT_TRUE(ReadProjectileKey("noRemove", "true").noRemove);
    EXPECT_TRUE(ReadProjectileKey("killWhenHitTile", "true").killWhenHitTile);
    // The speed is a double and keeps its fraction, unlike the whole-number keys above.
    EXPECT_DOUBLE_EQ(ReadProjectileKey("maxSpeed", "7.5").maxSpeed, 7.5);
    EXPECT_DOUBLE_EQ(ReadProjectileKey("maxSpeed", "\"9\"").maxSpeed, 0.0);
    // shape is stricter than the other keys: an unknown word and a value that is no string both
    // throw instead of leaving the default.
    EXPECT_THROW(ReadProjectileKey("shape", "\"TRIANGLE\""), std::runtime_error);
    EXPECT_THROW(ReadProjectileKey("shape", "3"), std::runtime_error);
}

TEST(ProjectileTypeTest, HotPointsKeepTheFirstFourTruncated)
{
    // Of the six points the first four are kept and the last two dropped, so hots[3] is the short
    // [6]. Coordinates are cut towards zero like the whole-number keys: 1.9 gives 1 and -4.5 gives
    // -4.
    const ProjectileNS::ProjectileTypeData type =
        ReadProjectileKey("hots", R"([[1.9, "a"], [2, 3], [-4.5, 5], [6], [7, 8], [9, 10]])");
    EXPECT_DOUBLE_EQ(type.hots[0].x, 1.0);
    EXPECT_DOUBLE_EQ(type.hots[0].y, 0.0) << "a string becomes 0";
    EXPECT_DOUBLE_EQ(type.hots[1].x, 2.0);
    EXPECT_DOUBLE_EQ(type.hots[1].y, 3.0);
    EXPECT_DOUBLE_EQ(type.hots[2].x, -4.0);
    EXPECT_DOUBLE_EQ(type.hots[3].x, 6.0);
    EXPECT_DOUBLE_EQ(type.hots[3].y, 0.0) << "a missing coordinate is 0";
    const ProjectileNS::ProjectileTypeData notArray = ReadProjectileKey("hots", "5");
    EXPECT_DOUBLE_EQ(notArray.hots[0].x, 0.0);
}

TEST(ProjectileTypeTest, TheBuiltInFunctionsAreFoundByName)
{
    // Server, client and touch functions are looked up in separate tables. The same name
    // "Boomerang_AI" gives a different function for each side and nothing at all among the touch
    // functions, and upper and lower case matter.
    EXPECT_EQ(ProjectileNS::FindServerAI("Boomerang_AI"), &ProjectileNS::BoomerangServer);
    EXPECT_EQ(ProjectileNS::FindClientAI("Boomerang_AI"), &ProjectileNS::BoomerangClient);
    EXPECT_EQ(ProjectileNS::FindTouch("Boomerang_Touch_Npc"), &ProjectileNS::BoomerangTouchNpc);
    EXPECT_EQ(ProjectileNS::FindTouch("Boomerang_Touch_Player"), &ProjectileNS::BoomerangTouchPlayer);
    EXPECT_EQ(ProjectileNS::FindServerAI("boomerang_ai"), nullptr);
    EXPECT_EQ(ProjectileNS::FindTouch("Boomerang_AI"), nullptr);
    // A draw kind is an enum and has no null to report a miss, so FindDraw returns whether it
    // found the name and writes the kind to its second argument. Starting from GENERAL makes the
    // change to PET visible.
    ProjectileNS::DrawKind draw = ProjectileNS::DrawKind::GENERAL;
    EXPECT_TRUE(ProjectileNS::FindDraw("Draw_Pet", draw));
    EXPECT_EQ(draw, ProjectileNS::DrawKind::PET);
    EXPECT_FALSE(ProjectileNS::FindDraw("Draw_Nothing", draw));
}

// A test calls WriteBase, then LoadOk or LoadFails, and after a good load reads the records with
// Type and AI.
class ProjectileLoading : public KvTest::ModFixture {
protected:
    void WriteBase(const std::string& types, const std::string& config,
                   std::vector<std::pair<std::string, std::string>> more = {}, const std::string& package = "")
    {
        // The texture holds just the word "png". The load succeeds with it, so at this stage the
        // file has to exist but need not be a real picture.
        std::vector<std::pair<std::string, std::string>> files{{"data/projectiles.json", types},
                                                               {"data/projectile_config.json", config},
                                                               {"textures/p/dart.png", "png"}};
        files.insert(files.end(), more.begin(), more.end());
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    void LoadOk()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_projectileRegistry, nullptr);
    }
    std::string LoadFails()
    {
        Load();
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    const ProjectileNS::ProjectileTypeData& Type(const std::string& name)
    {
        return g_projectileRegistry->Type(ProjectileTypeId(name));
    }
    const ProjectileNS::ProjectileAIData& AI(const std::string& name)
    {
        return g_projectileRegistry->AI(ProjectileAIId(name));
    }
};

TEST_F(ProjectileLoading, TypesAndAIsComeFromTheFilesThenTheFolders)
{
    // The string between the two objects is passed over and uses up no id, so "orb" is 3. The
    // folders come after the data files: "spark" is type 4 and "glide" AI 4. Since "spark" names
    // "glide", the folder's AIs have to be registered before the folder's types are read. The key
    // "other" in the configuration is ignored.
    WriteBase(R"([{"dart": {"ai": "spin", "textureData": "p/dart.png", "width": 8, "gravity": true, "netUpdate": true},
                   "pebble": {"ai": "plain"}}, "not an object", {"orb": {"ai": "scripted"}}])",
              R"({"ai": [{"spin": {"pAI": "Boomerang_AI", "pServerAI": "Boomerang_AI", "pTouchNpc": "Boomerang_Touch_Npc"}},
                         {"plain": {"pDraw": "Draw_Pet", "modData": [["int", "bounces"]]}},
                         {"scripted": {"script": {"path": "orb.lua"}, "defaultAI": "plain"}}],
                  "other": 5})",
              {{"scripts/orb.lua", "return {}"},
               {"p_types/spark.json", R"({"spark": {"ai": "glide", "height": 3}})"},
               {"p_ais/glide.json", R"({"glide": {"netUpdate": true}})"}},
              R"("objectFolders": {"projectiles": "p_types", "projectile_ai": "p_ais"})");
    LoadOk();
    EXPECT_EQ(ProjectileTypeId("dart"), 1);
    EXPECT_EQ(ProjectileTypeId("pebble"), 2);
    EXPECT_EQ(ProjectileTypeId("orb"), 3);
    EXPECT_EQ(ProjectileTypeId("spark"), 4);
    EXPECT_EQ(g_projectileRegistry->TypeCount(), 4);
    EXPECT_EQ(ProjectileAIId("spin"), 1);
    EXPECT_EQ(ProjectileAIId("glide"), 4);
    EXPECT_EQ(g_projectileRegistry->AICount(), 4);

    // A type stores the id of its AI, not the name, so the name must already be registered when
    // the type is read.
    EXPECT_EQ(Type("dart").ai, ProjectileAIId("spin"));
    EXPECT_EQ(Type("dart").width, 8);
    EXPECT_TRUE(Type("dart").gravity);
    EXPECT_FALSE(Type("dart").netUpdate) << "a type's netUpdate is always its AI's";
    EXPECT_TRUE(Type("orb").netUpdate) << "a script makes the client simulate";
    EXPECT_TRUE(Type("spark").netUpdate);
    EXPECT_EQ(Type("spark").height, 3);

    EXPECT_EQ(AI("spin").pServerAI, &ProjectileNS::BoomerangServer);
    EXPECT_EQ(AI("spin").pClientAI, &ProjectileNS::BoomerangClient) << "pAI sets both sides";
    EXPECT_EQ(AI("spin").pTouchNpc, &ProjectileNS::BoomerangTouchNpc);
    EXPECT_EQ(AI("spin").pTouchPlayer, nullptr);
    EXPECT_EQ(AI("spin").pDraw, ProjectileNS::DrawKind::GENERAL) << "without pDraw the general drawing";
    EXPECT_EQ(AI("plain").pDraw, ProjectileNS::DrawKind::PET);
    EXPECT_TRUE(AI("scripted").HasScript());
    EXPECT_EQ(AI("scripted").defaultAI, ProjectileAIId("plain"));
    // The id is above 0 because "plain" lists mod data of its own; 0 stands for none, as with
    // "glide". "scripted" can take over the id because "plain" is declared before it.
    const int plainData = AI("plain").modDataType;
    ASSERT_GT(plainData, 0);
    EXPECT_EQ(AI("scripted").modDataType, plainData) << "without its own mod data an AI takes its default's";
    EXPECT_EQ(AI("glide").modDataType, 0);
    // Valid ids run from 1 to 4. Outside of them the three ways of asking differ: IsType gives
    // false, the Find functions give a null pointer, and Type and AI throw. Unlike the skins, AIs
    // have no record at 0 that can be read.
    EXPECT_FALSE(g_projectileRegistry->IsType(0));
    EXPECT_EQ(g_projectileRegistry->FindType(5), nullptr);
    EXPECT_EQ(g_projectileRegistry->FindAI(-1), nullptr);
    EXPECT_THROW(g_projectileRegistry->Type(5), std::out_of_range);
    EXPECT_THROW(g_projectileRegistry->AI(0), std::out_of_range);
}

TEST_F(ProjectileLoading, ANetUpdateFalseBesideAScriptDoesNotUndoIt)
{
    // The two AIs hold the same keys in opposite order. Both must come out true, so the result may
    // not depend on which key is read last.
    WriteBase(R"([{"a": {"ai": "first"}}, {"b": {"ai": "second"}}])",
              R"({"ai": [{"first": {"netUpdate": false, "script": {"path": "x.lua"}}},
                         {"second": {"script": {"path": "y.lua"}, "netUpdate": false}}]})",
              {{"scripts/x.lua", "return {}"}, {"scripts/y.lua", "return {}"}});
    LoadOk();
    EXPECT_TRUE(Type("a").netUpdate);
    EXPECT_TRUE(Type("b").netUpdate);
}

// The script machines' objects are made while the AI loads: a script the mod lacks ends the load,
// named with the mod.
TEST_F(ProjectileLoading, AnAIsScriptIsMadeForBothSidesAndAMissingOneRefusesTheLoad)
{
    WriteBase(R"([{"a": {"ai": "first"}}])", R"({"ai": [{"first": {"script": {"path": "proj/x.lua"}}}]})",
              {{"scripts/proj/x.lua", "return {}"}});
    LoadOk();
    // One path in the definition gives two script objects, one for the server's side and one for
    // the client's.
    EXPECT_NE(AI("first").serverScript, nullptr);
    EXPECT_NE(AI("first").clientScript, nullptr);
    // The second half registers the same names "a" and "first" again, so the first load has to be
    // released before it.
    KvTest::Logged([] { ReleaseGameData(); });

    // A new script name is needed here because proj/x.lua was already written to this mod in the
    // first half.
    WriteBase(R"([{"a": {"ai": "first"}}])", R"({"ai": [{"first": {"script": {"path": "proj/gone.lua"}}}]})");
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("Cannot find lua script"), std::string::npos) << failure;
    EXPECT_NE(failure.find("gone.lua"), std::string::npos) << failure;
}

TEST_F(ProjectileLoading, AnotherModsNamesCarryItsPrefix)
{
    WriteBase(R"([{"dart": {"ai": "plain"}}])", R"({"ai": [{"plain": {}}]})");
    // Inside its own files the mod writes "spin" without a prefix, and the type finds
    // "Other:spin", AI 2. The widths 2 and 0 show that the two types called "dart" keep separate
    // records.
    WriteMod("Other", Package("Other"),
             {{"data/projectiles.json", R"([{"dart": {"ai": "spin", "width": 2}}])"},
              {"data/projectile_config.json", R"({"ai": [{"spin": {"pAI": "Boomerang_AI"}}]})"}});
    LoadOk();
    EXPECT_EQ(ProjectileTypeId("dart"), 1);
    EXPECT_EQ(ProjectileTypeId("Other:dart"), 2);
    EXPECT_EQ(ProjectileAIId("Other:spin"), 2);
    EXPECT_EQ(Type("Other:dart").ai, 2);
    EXPECT_EQ(Type("Other:dart").width, 2);
    EXPECT_EQ(Type("dart").width, 0);
}

TEST_F(ProjectileLoading, BrokenDefinitionsFailTheLoadingNamingTheirFile)
{
    // Both texts must appear in the failure: the line that names the file and the reason.
    struct Row {
        const char* types;
        const char* config;
        const char* file;
        const char* message;
    };
    // Rows with "[]" as types put the fault in the configuration alone. The "later" row shows that
    // a default AI must be declared before the AI that inherits it. The row with
    // "Boomerang_Touch_Npc" uses a name that exists, but among the touch functions, so for pAI it
    // counts as unknown. An AI given as the number 4 is reported as missing, while an unknown name
    // is quoted in the failure.
    const Row rows[] = {
        {"[]", R"({"ai": [{"roll": {"defaultAI": "roll"}}]})", "data\\projectile_config.json Register Error:\n",
         "Cannot use AI itself as default AI: roll\n"},
        {"[]", R"({"ai": [{"roll": {"defaultAI": "later"}}, {"later": {}}]})",
         "data\\projectile_config.json Register Error:\n", "AI \"roll\" Cannot inherit AI \"later\".\n"},
        {"[]", R"({"ai": [{"roll": {"pServerAI": "Spin_AI"}}]})", "data\\projectile_config.json Register Error:\n",
         "Cannot get string key from mapper:\nSpin_AI\n"},
        {"[]", R"({"ai": [{"roll": {"pAI": "Boomerang_Touch_Npc"}}]})", "data\\projectile_config.json Register Error:\n",
         "Cannot get string key from mapper:\nBoomerang_Touch_Npc\n"},
        {"[]", R"({"ai": [{"roll": {"pDraw": "Draw_Fancy"}}]})", "data\\projectile_config.json Register Error:\n",
         "Cannot get string key from mapper:\nDraw_Fancy\n"},
        {R"([{"dart": {"width": 3}}])", R"({"ai": []})", "data\\projectiles.json Register Error:\n", "\"Missing AI.\"\n"},
        {R"([{"dart": {"ai": 4}}])", R"({"ai": [{"roll": {}}]})", "data\\projectiles.json Register Error:\n",
         "\"Missing AI.\"\n"},
        {R"([{"dart": {"ai": "nowhere"}}])", R"({"ai": []})", "data\\projectiles.json Register Error:\n", "nowhere"},
        {R"([{"dart": {"ai": "roll", "shape": "OVAL"}}])", R"({"ai": [{"roll": {}}]})",
         "data\\projectiles.json Register Error:\n", "Cannot get string key from mapper:\nOVAL\n"},
        {R"([{"dart": {"ai": "roll", "textureData": "../../escape.png"}}])", R"({"ai": [{"roll": {}}]})",
         "data\\projectiles.json Register Error:\n", "escape.png"},
        {R"([{"dart": )", R"({"ai": []})", "data\\projectiles.json Register Error:\n", "Cannot parse"},
        {"[]", R"({"ai": [)", "data\\projectile_config.json Register Error:\n", "Cannot parse"},
    };
    for (const Row& row : rows) {
        WriteBase(row.types, row.config);
        const std::string failure = LoadFails();
        EXPECT_NE(failure.find(row.file), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        // The rows reuse "dart" and "roll", so what a failed load had registered by then is
        // dropped before the next one starts.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

TEST_F(ProjectileLoading, ABrokenFolderEntryFailsNamingItsFile)
{
    // Both data files are valid and empty, so the failure has to come from the folder entry, which
    // is reported with "Initialize Error" instead of "Register Error".
    WriteBase("[]", R"({"ai": []})", {{"p_types/spark.json", R"({"spark": {"ai": "nowhere"}})"}},
              R"("objectFolders": {"projectiles": "p_types"})");
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("spark.json Initialize Error:\n"), std::string::npos) << failure;
}

TEST_F(ProjectileLoading, AMissingWellKnownProjectileStopsTheLoading)
{
    WriteBase(R"([{"tnt": {"ai": "plain"}}])", R"({"ai": [{"plain": {}}]})");
    // Must be set before the load, which then looks for the names of the list. "tnt" is defined
    // and "bullet_super" is not, so the failure has to name the latter.
    wellKnown = {WellKnownProjectileNames};
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("bullet_super"), std::string::npos) << failure;
}

// Adds nothing to BaseModFixture; it gives these tests a suite name of their own.
class BaseModProjectiles : public KvTest::BaseModFixture {};

TEST_F(BaseModProjectiles, TheBaseModHasEveryWellKnownProjectileWithItsPicture)
{
    LoadOk();
    ASSERT_NE(g_projectileRegistry, nullptr);
    for (const char* name : {"tnt", "bullet_super", "blaze_rod", "bullet_laser", "snow_flake", "ice_bullet", "gun_fire",
                             "shulker_bullet", "fire_charge", "glow_bomb", "grenade", "arrow", "bullet", "boomerang"}) {
        const int id = ProjectileTypeId(name);
        // Has to stop the test, because Type throws for an id that is not registered.
        ASSERT_TRUE(g_projectileRegistry->IsType(id)) << name;
        const ProjectileNS::ProjectileTypeData& type = g_projectileRegistry->Type(id);
        // Sizes and speed are 0 when a definition leaves them out, so these lower limits find a
        // projectile with a forgotten key.
        EXPECT_GE(type.width, 1) << name;
        EXPECT_GE(type.height, 1) << name;
        EXPECT_GE(type.gfxWidth, 1) << name;
        EXPECT_GE(type.gfxHeight, 1) << name;
        EXPECT_GT(type.maxSpeed, 0.0) << name;
        EXPECT_NE(g_projectileRegistry->FindAI(type.ai), nullptr) << name;
    }
    // g_projectiles keeps the ids of well-known projectiles under fixed fields. They must agree
    // with a lookup by name, since the numbers depend on the order of the definitions.
    EXPECT_EQ(g_projectiles.tnt, ProjectileTypeId("tnt"));
    EXPECT_EQ(g_projectiles.fireCharge, ProjectileTypeId("fire_charge"));
    // Goes from the name to the type and from the type's ai to the functions. The reference may
    // not be used after the release below.
    const ProjectileNS::ProjectileAIData& boomerang = g_projectileRegistry->AI(g_projectileRegistry->Type(ProjectileTypeId("boomerang")).ai);
    EXPECT_EQ(boomerang.pServerAI, &ProjectileNS::BoomerangServer);
    EXPECT_EQ(boomerang.pTouchNpc, &ProjectileNS::BoomerangTouchNpc);
    KvTest::Logged([] { ReleaseGameData(); });
    EXPECT_EQ(g_projectiles.tnt, 0) << "the release forgets the bound ids";
}

TEST_F(BaseModProjectiles, TheBaseModsGunAndBowShootTheirRounds)
{
    LoadOk();
    struct Row {
        const char* weapon;
        const char* round;
        const char* projectile;
    };
    // The weapon and its round are separate items that meet in two numbers: the same ammoID makes
    // them fit together, and both name the same projectile type.
    const Row rows[] = {{"gun", "bullet", "bullet"}, {"bow", "arrow", "arrow"}};
    for (const Row& r : rows) {
        const Item* weapon = g_itemRegistry->GetItemByID(ItemId(r.weapon));
        const Item* round = g_itemRegistry->GetItemByID(ItemId(r.round));
        ASSERT_NE(weapon, nullptr) << r.weapon;
        ASSERT_NE(round, nullptr) << r.round;
        EXPECT_TRUE(weapon->shootable) << r.weapon;
        EXPECT_GE(weapon->shootTimes, 1) << r.weapon;
        EXPECT_GT(weapon->speed, 0.0) << r.weapon;
        EXPECT_EQ(round->type, PROJECTILES) << r.round;
        EXPECT_EQ(round->ammoID, weapon->ammoID) << "the round is the weapon's kind";
        // Two items without an ammo kind would both hold 0 and pass the comparison above, so the
        // value itself is checked too.
        EXPECT_NE(weapon->ammoID, 0);
        EXPECT_EQ(round->projectileID, ProjectileTypeId(r.projectile));
        EXPECT_EQ(weapon->shootProjectileID, ProjectileTypeId(r.projectile));
        // The AI is looked up by the weapon's item id. The test stops here if there is none,
        // because the next lines read from the pointer.
        const ItemAIData* ai = ItemAIOf(weapon->id);
        ASSERT_NE(ai, nullptr) << r.weapon;
        EXPECT_TRUE(ai->consumeItems) << r.weapon;
        EXPECT_TRUE(ai->hasScript) << "the game shoots for an AI whose script leaves shooting to it";
    }
}
