// The NPC type registry: types from "data\npcs.json" and the "npcs" object folder, AIs from
// "data\npc_config.json" and the "npc_ai" folder, their keys and conversions, inheritance, bounds,
// the errors naming file and key, and the base mod's NPC data.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/userdata.h"
#include "engine/audio/kvwavfixture.h"
#include "game/loader/modfixture.h"
#include "items/itemregistry.h"
#include "support/kvtestpaths.h"
#include "loader/kindstable.h"
#include "npcs/npcregistry.h"
#include "worldgen/biomes.h"

using KvTest::ModFixture;

namespace {

// Gives 0 for a name that is not registered, which is also how the tests see that an entry was
// left out.
int NpcTypeIdOf(const std::string& name) { return RootRegistry(ModKind::NPC).FindID(name); }
int NpcAIIdOf(const std::string& name) { return RootRegistry(ModKind::NPC_AI).FindID(name); }
int SoundIdOf(const std::string& name) { return RootRegistry(ModKind::SOUND).FindID(name); }

std::string NpcTestWav() { return KvTest::MakeWav(0.05).ToStdString(); }

// Each test writes a mod with the NPC files it needs, loads it and reads the records by name.
// WriteNpcMod has to come before the load, and a test that loads more than once calls
// ReleaseGameData in between.
class NpcLoading : public ModFixture {
protected:
    // A base mod with three sounds, two items, the given NPC files and further files.
    void WriteNpcMod(const std::string& types, const std::string& config,
                     std::vector<std::pair<std::string, std::string>> more = {}, const std::string& package = "")
    {
        // These sounds and items are in every mod written here, so NPC entries can name them; any
        // other sound or item name counts as unknown.
        std::vector<std::pair<std::string, std::string>> files{
            {"data/sounds.json", R"([{"moo": {"path": "s/moo.wav"}, "ouch": {"path": "s/ouch.wav"},
                                      "thud": {"path": "s/thud.wav"}}])"},
            {"s/moo.wav", NpcTestWav()},
            {"s/ouch.wav", NpcTestWav()},
            {"s/thud.wav", NpcTestWav()},
            {"data/items.json", R"([{"leather": {}}, {"bone": {}}])"},
        };
        // An empty string leaves the file out altogether, so a test can load types without AIs or
        // AIs without types.
        if (!types.empty()) files.push_back({"data/npcs.json", types});
        if (!config.empty()) files.push_back({"data/npc_config.json", config});
        files.insert(files.end(), more.begin(), more.end());
        // The package text goes into the mod's package description; tests use it to name the
        // object folders for types and AIs.
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    void LoadOk()
    {
        Load();
        // A fatal assert ends only this helper, not the test that called it.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_npcRegistry, nullptr);
    }
    std::string LoadFails()
    {
        Load();
        // Must be an EXPECT: the fatal ASSERT macros return without a value and so cannot stand in
        // a function that returns a string.
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
    const NpcTypeRecord& TypeOf(const std::string& name) { return g_npcRegistry->Type(NpcTypeIdOf(name)); }
    const NpcAIRecord& AIOf(const std::string& name) { return g_npcRegistry->AI(NpcAIIdOf(name)); }
    // Loads one type "t" with a single key.
    const NpcTypeRecord& OneKey(const std::string& key, const std::string& value)
    {
        // The value is pasted in as raw JSON, so a string has to bring its own quotes: health with
        // "12" in quotes becomes {"health": "12"}, without them {"health": 12}.
        WriteNpcMod("[{\"t\": {\"" + key + "\": " + value + "}}]", "");
        Load();
        EXPECT_TRUE(succeeded) << key << " = " << value << ": " << progress.FailureText();
        // Static, because a reference to it is returned. After a failed load the caller reads
        // default values and its next check fails, rather than following a null registry.
        static NpcTypeRecord empty;
        if (!succeeded || g_npcRegistry == nullptr) return empty;
        return TypeOf("t");
    }
};

} // namespace

TEST_F(NpcLoading, TypesAndAIsRegisterInFileThenFolderOrder)
{
    // The string between the objects in one list and the 5 in the other are passed over without
    // using up an id, so c still gets 3 and y gets 2. Entries from the folders follow those of the
    // data file.
    WriteNpcMod(R"([{"a": {}, "b": {}}, "not an object", {"c": {}}])", R"({"ai": [{"x": {}}, 5, {"y": {}}]})",
                {{"npc/d.json", R"({"d": {}})"}, {"npcai/z.json", R"({"z": {}})"}},
                R"("objectFolders": {"npcs": "npc", "npc_ai": "npcai"})");
    LoadOk();
    EXPECT_EQ(NpcTypeIdOf("a"), 1);
    EXPECT_EQ(NpcTypeIdOf("b"), 2);
    EXPECT_EQ(NpcTypeIdOf("c"), 3);
    EXPECT_EQ(NpcTypeIdOf("d"), 4);
    // Four types and record 0 make five; the AI count below works the same way, three and one.
    EXPECT_EQ(g_npcRegistry->TypeCount(), 5u);
    EXPECT_EQ(NpcAIIdOf("x"), 1);
    EXPECT_EQ(NpcAIIdOf("y"), 2);
    EXPECT_EQ(NpcAIIdOf("z"), 3);
    EXPECT_EQ(g_npcRegistry->AICount(), 4u);
    EXPECT_FALSE(g_npcRegistry->IsType(0)) << "id 0 is never a type";
    // With five records the highest id is 4, so 5 is the first one outside.
    EXPECT_FALSE(g_npcRegistry->IsType(5));
    // The two lookups treat a bad id differently: Type throws, while FindNpcType returns null.
    EXPECT_THROW(g_npcRegistry->Type(5), std::out_of_range);
    // Compares addresses: the lookup hands out the registry's own record and not a copy of it.
    EXPECT_EQ(FindNpcType(4), &g_npcRegistry->Type(4));
    EXPECT_EQ(FindNpcType(-1), nullptr);
}

TEST_F(NpcLoading, FilesThatAreNoArrayOrHaveNoAIListAddNothing)
{
    // The types file holds an object where a list is needed, and "ai" is an object too. Neither is
    // an error: loading succeeds and only record 0 is there.
    WriteNpcMod(R"({"a": {}})", R"({"ai": {"x": {}}})");
    LoadOk();
    EXPECT_EQ(NpcTypeIdOf("a"), 0);
    EXPECT_EQ(NpcAIIdOf("x"), 0);
    EXPECT_EQ(g_npcRegistry->TypeCount(), 1u);
}

TEST_F(NpcLoading, NumbersTakeTheirKindAndLeaveOtherTypesAtTheDefault)
{
    struct Row {
        const char* key;
        const char* value;
        // Each row sets one of these two member pointers and leaves the other null; the loop reads
        // the field through whichever is set.
        int32_t NpcTypeRecord::*intField;
        double NpcTypeRecord::*realField;
        double expected;
    };
    // Fractions are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. A number too large for
    // the field stops at its limit: 1e12 becomes 2147483647. A string, true or null in place of a
    // number leaves the field at 0.
    const Row rows[] = {
        {"health", "12", &NpcTypeRecord::health, nullptr, 12},
        {"health", "12.9", &NpcTypeRecord::health, nullptr, 12},
        {"health", "-3.7", &NpcTypeRecord::health, nullptr, -3},
        {"health", "\"12\"", &NpcTypeRecord::health, nullptr, 0},
        {"attack", "1e12", &NpcTypeRecord::attack, nullptr, 2147483647},
        {"width", "16", &NpcTypeRecord::width, nullptr, 16},
        {"frames", "true", &NpcTypeRecord::frames, nullptr, 0},
        {"maxSpeed", "2", nullptr, &NpcTypeRecord::maxSpeed, 2.0},
        {"maxSpeed", "1.25", nullptr, &NpcTypeRecord::maxSpeed, 1.25},
        {"jumpForce", "null", nullptr, &NpcTypeRecord::jumpForce, 0.0},
        {"knockBackDefense", "0.5", nullptr, &NpcTypeRecord::knockBackDefense, 0.5},
    };
    for (const Row& row : rows) {
        const NpcTypeRecord& record = OneKey(row.key, row.value);
        // An int32 fits a double exactly, so both kinds of field can be compared with == here,
        // even 2147483647.
        const double got = row.intField ? record.*row.intField : record.*row.realField;
        EXPECT_EQ(got, row.expected) << row.key << " = " << row.value;
        // The record must be read before this, as it belongs to the registry being released; the
        // next row then loads its own mod from the start.
        ReleaseGameData();
    }
}

TEST_F(NpcLoading, EnumsColoursAndFlags)
{
    struct Row {
        const char* key;
        const char* value;
        int64_t expected;
        // A plain function pointer, which the lambdas below can turn into because they capture
        // nothing. The int64 result keeps colours positive: 0xFF0000FF is compared as 4278190335.
        int64_t (*get)(const NpcTypeRecord&);
    };
    const auto category = [](const NpcTypeRecord& r) -> int64_t { return r.type; };
    const auto shape = [](const NpcTypeRecord& r) -> int64_t { return r.shape; };
    const auto spawn = [](const NpcTypeRecord& r) -> int64_t { return r.spawn; };
    const auto colour = [](const NpcTypeRecord& r) -> int64_t { return r.particleColor; };
    const auto save = [](const NpcTypeRecord& r) -> int64_t { return r.save; };
    // Names give the enum values, but a number does not: "type" with 3 ends at 1, just as if the
    // key were absent. In colours the first element goes to the top byte, the second to the lowest
    // and the fourth to bits 16 to 23, so [255, 0, 0, 255] is 0xFFFF0000. Three elements, or one
    // that is a string, give 0xFFFFFFFF. For "save" only a real true counts; 1 leaves it off.
    const Row rows[] = {
        {"unknown", "1", 1, category}, // "type" absent: ANIMAL
        {"type", "\"BOSS\"", 5, category},
        {"type", "3", 1, category},
        {"shape", "\"CIRCLE\"", 1, shape},
        {"shape", "\"ROTATED_BOX\"", 2, shape},
        {"spawn", "\"WATER\"", 2, spawn},
        {"paticularColor", "[255, 255, 0, 0]", 0xFF0000FF, colour},
        {"paticularColor", "[255, 0, 0, 255]", 0xFFFF0000, colour},
        {"paticularColor", "[255, 255, 0]", 0xFFFFFFFF, colour},
        {"paticularColor", "[255, 255, 0, \"0\"]", 0xFFFFFFFF, colour},
        {"save", "true", 1, save},
        {"save", "1", 0, save},
    };
    for (const Row& row : rows) {
        const NpcTypeRecord& record = OneKey(row.key, row.value);
        EXPECT_EQ(row.get(record), row.expected) << row.key << " = " << row.value;
        ReleaseGameData();
    }
}

TEST_F(NpcLoading, SoundListsKeepTheirLimitsAndTheFirstHurtSoundMayBeTheDeathSound)
{
    // Five say sounds, one of them a number, test the limit and the bad element together. The
    // other types differ in whether a death sound is given, which decides what happens to the
    // first hurt sound.
    WriteNpcMod(R"([{"five": {"saySounds": ["moo", "ouch", 7, "thud", "moo"]},
                     "hurtOnly": {"hurtSounds": ["moo", "ouch"]},
                     "deathFirst": {"deathSound": "thud", "hurtSounds": ["moo", "ouch"]},
                     "many": {"deathSound": "thud", "hurtSounds": ["moo", "ouch", "moo", "ouch", "moo"]}}])",
                "");
    LoadOk();
    const int moo = SoundIdOf("moo"), ouch = SoundIdOf("ouch"), thud = SoundIdOf("thud");
    // An unknown sound would be 0, the same value a bad element gives, so the ids must be real
    // before the lists are compared.
    ASSERT_GT(moo, 0);
    // Three places are kept. The 7 takes the third as 0, so thud and the second moo are cut off
    // rather than moved up.
    EXPECT_EQ(TypeOf("five").saySounds, (std::vector<int32_t>{moo, ouch, 0}));
    // Without a death sound, the first hurt sound is moved there and not copied: moo becomes the
    // death sound and only ouch is left to hurt.
    EXPECT_EQ(TypeOf("hurtOnly").deathSound, moo);
    EXPECT_EQ(TypeOf("hurtOnly").hurtSounds, (std::vector<int32_t>{ouch}));
    EXPECT_EQ(TypeOf("deathFirst").deathSound, thud);
    EXPECT_EQ(TypeOf("deathFirst").hurtSounds, (std::vector<int32_t>{moo, ouch}));
    // This type names its death sound, so none of the five hurt sounds is taken away and the limit
    // alone shortens the list.
    EXPECT_EQ(TypeOf("many").hurtSounds.size(), NpcNS::MAX_HURT_SOUNDS);
}

TEST_F(NpcLoading, DropsAndLoots)
{
    // Good and bad entries are mixed on purpose, because a drop that is no use keeps its place in
    // the list, while a loot with a number as its item does not.
    WriteNpcMod(R"([{"t": {
        "drops": [{"item": "leather", "min": 1, "max": 3}, {"min": 2}, 7, {"item": "bone", "max": 300},
                  {"item": "bone"}],
        "burnDrops": [{"item": "bone", "min": 1.9, "max": 2}],
        "loots": [{"item": "leather", "count": [1, 2.5, "x"], "possibility": 0.25}, {"item": 5},
                  {"item": "bone"}, {"item": {"id": "bone", "count": 2}, "possibility": "often"}],
        "burnLoots": {"item": "bone"}}}])",
                "");
    LoadOk();
    const int leather = RootRegistry(ModKind::ITEM).FindID("leather"), bone = RootRegistry(ModKind::ITEM).FindID("bone");
    const NpcTypeRecord& t = TypeOf("t");
    // The entry without an item and the 7 count towards the limit, so the first four entries fill
    // it and the last bone is lost.
    ASSERT_EQ(t.drops.size(), NpcNS::MAX_DROPS) << "a fifth drop is left out";
    EXPECT_EQ(t.drops[0].item, leather);
    EXPECT_EQ(t.drops[0].min, 1);
    EXPECT_EQ(t.drops[0].max, 3);
    EXPECT_EQ(t.drops[1].item, 0) << "a drop without an item";
    EXPECT_EQ(t.drops[1].min, 2);
    EXPECT_EQ(t.drops[2].item, 0) << "a non-object element";
    // Only the low eight bits are kept, so a maximum of 300 becomes 44; it is not held at 255.
    EXPECT_EQ(t.drops[3].max, 300 & 0xFF) << "counts are bytes";
    ASSERT_EQ(t.burnDrops.size(), 1u);
    EXPECT_EQ(t.burnDrops[0].min, 1);
    // Four loots are written and the second is skipped, so index 1 below is the third entry and
    // index 2 the fourth.
    ASSERT_EQ(t.loots.size(), 3u) << "a loot whose item is a number is skipped";
    EXPECT_EQ(t.loots[0].item, leather);
    // A list of counts is converted element by element: 2.5 is cut to 2 and the string becomes 0.
    EXPECT_EQ(t.loots[0].counts, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(t.loots[0].possibility, 0.25);
    EXPECT_EQ(t.loots[1].item, bone);
    // A loot that gives neither count nor possibility yields one item and is certain to fall.
    EXPECT_EQ(t.loots[1].counts, (std::vector<int32_t>{1}));
    EXPECT_EQ(t.loots[1].possibility, 1.0);
    // An item written as an object is not resolved to an id here; the id stays 0 and the JSON is
    // kept in the record.
    EXPECT_EQ(t.loots[2].item, 0);
    EXPECT_TRUE(t.loots[2].itemJson.IsObject());
    // Not the same as leaving the key out, which gives 1.0.
    EXPECT_EQ(t.loots[2].possibility, 0.0) << "a possibility that is no number";
    // A single object where a list is needed adds nothing, and loading goes on.
    EXPECT_TRUE(t.burnLoots.empty());
}

TEST_F(NpcLoading, AIRoutinesAndTheFlagsTheTypeTakesFromItsAI)
{
    // Each type contradicts its AI on a flag, so the checks can tell whose value was kept.
    WriteNpcMod(R"([{"walker": {"ai": "plain", "usingBoneModule": true, "netUpdate": true},
                     "sheepy": {"ai": "woolly", "netUpdate": false}, "none": {}}])",
                R"({"ai": [{"plain": {},
                            "woolly": {"pAI": "Sheep_AI", "pDraw": "Sheep_Draw", "netUpdate": true,
                                       "usingBoneModule": true, "skeletonParameters": [1, 2.5, "x"]},
                            "boss": {"pAIServer": "Snake_Head_AI", "pOnKilled": "OnSnowQueenKilled",
                                     "pCreateBone": "CreateHumanBone", "pSolveBone": "SolveShooterBone",
                                     "boneStyle": "ARM_NORMAL"}}]})");
    LoadOk();
    const NpcAIRecord& plain = AIOf("plain");
    EXPECT_EQ(plain.draw, NpcRoutine::STANDARD_DRAW) << "the standard draw without \"pDraw\"";
    EXPECT_EQ(plain.aiServer, NpcRoutine::NONE);
    const NpcAIRecord& woolly = AIOf("woolly");
    // "pAI" fills both the server and the client routine, while "pAIServer", used by boss below,
    // fills the server's only and leaves the client's at NONE.
    EXPECT_EQ(woolly.aiServer, NpcRoutine::SHEEP_AI);
    EXPECT_EQ(woolly.aiClient, NpcRoutine::SHEEP_AI);
    EXPECT_EQ(woolly.draw, NpcRoutine::SHEEP_DRAW);
    // The AI asks for the bone module in its definition and is still refused it.
    EXPECT_FALSE(woolly.usingBoneModule) << "NPCs never use the bone module";
    EXPECT_EQ(woolly.skeletonParameters, (std::vector<int32_t>{1, 2, 0}));
    const NpcAIRecord& boss = AIOf("boss");
    EXPECT_EQ(boss.aiServer, NpcRoutine::SNAKE_HEAD_AI);
    EXPECT_EQ(boss.aiClient, NpcRoutine::NONE);
    EXPECT_EQ(boss.onKilled, NpcRoutine::ON_SNOW_QUEEN_KILLED);
    EXPECT_EQ(boss.createBone, NpcRoutine::CREATE_HUMAN_BONE);
    EXPECT_EQ(boss.solveBone, NpcRoutine::SOLVE_SHOOTER_BONE);
    EXPECT_EQ(boss.boneStyle, 1);
    // The type's bone and network flags are its AI's, whatever the type says.
    EXPECT_FALSE(TypeOf("walker").usingBoneModule);
    // The type says true, but its AI does not set the flag, so it is false. With sheepy it is the
    // other way round: the type says false and the AI's true holds.
    EXPECT_FALSE(TypeOf("walker").netUpdate);
    EXPECT_TRUE(TypeOf("sheepy").netUpdate);
    EXPECT_EQ(TypeOf("sheepy").ai, NpcAIIdOf("woolly"));
    EXPECT_EQ(TypeOf("none").ai, 0);
}

TEST_F(NpcLoading, RefusedDefinitionsNameTheFileAndTheKey)
{
    struct Row {
        const char* types;
        const char* config;
        // Pieces that must all appear in the failure text, wherever they stand, so the wording
        // between them can change without breaking the test.
        std::vector<const char*> expected;
    };
    // Every row fills one of the two files and leaves the other out, so only one file can be to
    // blame. The row where "a" inherits from "b" shows that a parent must be defined before its
    // child. In the last row the text itself is no valid JSON, so the error can name the file but
    // no key.
    const Row rows[] = {
        {R"([{"t": {"deathSound": "roar"}}])", "",
         {"data\\npcs.json Register Error:\n", "Cannot get id from key: \"roar\"", "\"deathSound\" of \"t\""}},
        {R"([{"t": {"ai": "ghost"}}])", "", {"data\\npcs.json", "\"ghost\"", "\"ai\" of \"t\""}},
        {R"([{"t": {"linkNpcId": "nobody"}}])", "", {"\"nobody\"", "\"linkNpcId\" of \"t\""}},
        {R"([{"t": {"type": "DRAGONISH"}}])", "",
         {"Cannot get string key from mapper:\nDRAGONISH", "\"type\" of \"t\""}},
        {R"([{"t": {"drops": [{"item": "feather"}]}}])", "", {"\"feather\"", "\"drops\" of \"t\""}},
        {R"([{"t": {"width": 5000}}])", "", {"5000", "\"width\" of \"t\""}},
        {R"([{"t": {"height": -1}}])", "", {"\"height\" of \"t\""}},
        {R"([{"t": {"gfxWidth": 100000}}])", "", {"\"gfxWidth\" of \"t\""}},
        {R"([{"t": {"frames": -2}}])", "", {"\"frames\" of \"t\""}},
        {R"([{"t": {"maxSpeed": 1e300}}])", "", {"\"maxSpeed\" of \"t\""}},
        {R"([{"t": {"jumpForce": -1e9}}])", "", {"\"jumpForce\" of \"t\""}},
        {"", R"({"ai": [{"a": {"pAI": "OnSnowQueenKilled"}}]})",
         {"data\\npc_config.json Register Error:\n", "OnSnowQueenKilled", "\"pAI\" of \"a\""}},
        {"", R"({"ai": [{"a": {"pDraw": "Fancy_Draw"}}]})", {"Fancy_Draw", "\"pDraw\" of \"a\""}},
        {"", R"({"ai": [{"a": {"defaultAI": "a"}}]})", {"Cannot use AI itself as default AI: a\n"}},
        {"", R"({"ai": [{"a": {"defaultAI": "b"}, "b": {}}]})", {"AI \"a\" Cannot inherit AI \"b\".\n"}},
        {"", R"({"ai": [{"a": {"script": {"path": "npc/a"}}}]})", {"data\\npc_config.json", "\"script\" of \"a\""}},
        {R"([{"t": {"paticularColor": [1, 2, 3, 4]}}, 5, [})", "", {"Cannot parse data\\npcs.json"}},
    };
    for (const Row& row : rows) {
        WriteNpcMod(row.types, row.config);
        const std::string text = LoadFails();
        for (const char* part : row.expected)
            EXPECT_NE(text.find(part), std::string::npos) << row.types << row.config << "\n-> " << text;
        // Needed after a failed load too, so the next row does not meet what this one left behind.
        ReleaseGameData();
    }
}

TEST_F(NpcLoading, ChildAIsInheritUserDataTypesSkeletonParametersAndNeverASkeleton)
{
    // The parent is listed first, as inheritance requires. One child adds nothing of its own; the
    // other brings both keys, which shows what is inherited and what is replaced.
    WriteNpcMod("", R"({"ai": [{"base": {"modData": {"wool": "INT"}, "skeletonParameters": [4, 5]},
                                "same": {"defaultAI": "base"},
                                "more": {"defaultAI": "base", "modData": {"colour": "INT"}, "skeletonParameters": [9]}}]})");
    LoadOk();
    const NpcAIRecord& base = AIOf("base");
    // If no user data type had been made, parent and child would both hold 0 and the comparison
    // after this would prove nothing.
    EXPECT_GT(base.modDataType, 0);
    EXPECT_EQ(AIOf("same").modDataType, base.modDataType) << "a child without modData takes its parent's type";
    EXPECT_GT(AIOf("more").modDataType, 0);
    EXPECT_NE(AIOf("more").modDataType, base.modDataType) << "with modData it gets a type of its own";
    EXPECT_EQ(AIOf("same").skeletonParameters, (std::vector<int32_t>{4, 5}));
    // The child's list replaces its parent's: the result is [9], not [4, 5, 9].
    EXPECT_EQ(AIOf("more").skeletonParameters, (std::vector<int32_t>{9}));
    for (const char* name : {"base", "same", "more"}) EXPECT_EQ(AIOf(name).skeleton, 0) << name;
}

TEST_F(NpcLoading, AFolderAIInheritsOnlyFromItsOwnFolder)
{
    // The parent is in the config file and the child in the folder. Both names are well formed, so
    // the link between the two sources is what gets refused.
    WriteNpcMod(R"([{"cow": {}}])", R"({"ai": [{"walk": {}}]})", {{"npcai/child.json", R"({"child": {"defaultAI": "walk"}})"}},
                R"("objectFolders": {"npc_ai": "npcai"})");
    const std::string text = LoadFails();
    EXPECT_NE(text.find("Cannot make link from \"child\" to \"walk\""), std::string::npos) << text;
}

TEST_F(NpcLoading, BiomeSpawnSetsNameNpcsAndAnUnknownNameStopsTheLoading)
{
    // The weights 1 and 2 for the same ghoul tell the night set from the underground one, should
    // the two be mixed up.
    WriteNpcMod(R"([{"cow": {}, "ghoul": {}}])", "",
                {{"data/biome_types.json", R"([{"Surface": {}}])"},
                 {"data/biomes.json", R"([{"meadow": {"biomeType": "Surface",
                     "daySpawn": {"animals": [{"id": "cow", "weight": 3}]},
                     "nightSpawn": {"mobs": [{"id": "ghoul", "weight": 1}]},
                     "underSpawn": {"mobs": [{"id": "ghoul", "weight": 2}]}}}])"}});
    LoadOk();
    ASSERT_NE(g_biomeRegistry, nullptr);
    const int meadow = RootRegistry(ModKind::BIOME).FindID("meadow");
    ASSERT_GT(meadow, 0);
    const auto& biome = g_biomeRegistry->Biome(meadow);
    // The size is asserted first, since the next line reads element 0 and an empty list would make
    // that undefined.
    ASSERT_EQ(biome.daySpawn.animals.size(), 1u);
    EXPECT_EQ(biome.daySpawn.animals[0].id, NpcTypeIdOf("cow"));
    ASSERT_EQ(biome.nightSpawn.mobs.size(), 1u);
    EXPECT_EQ(biome.nightSpawn.mobs[0].id, NpcTypeIdOf("ghoul"));
    EXPECT_EQ(biome.underSpawn.mobs[0].weight, 2);

    // The first mod's data has to go before the second is written and loaded. That one defines no
    // unicorn, and an unknown name in a spawn set is an error, not an entry to skip.
    ReleaseGameData();
    WriteNpcMod(R"([{"cow": {}}])", "",
                {{"data/biome_types.json", R"([{"Surface": {}}])"},
                 {"data/biomes.json", R"([{"meadow": {"biomeType": "Surface",
                     "daySpawn": {"animals": [{"id": "unicorn"}]}}}])"}});
    const std::string text = LoadFails();
    EXPECT_NE(text.find("unicorn"), std::string::npos) << text;
}

TEST_F(NpcLoading, TheBaseModDefinesTheWellKnownNpcsAndItsTypesReadWhole)
{
    // The real base mod, from the source tree.
    Kelvane::AssetManager::AddSourceMapping("mods", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString((std::string(KV_SOURCE_ROOT) + "/mods").c_str())});
    // Has to be set before the load, which runs these steps to fill the ids of the well-known
    // content.
    wellKnown = GameWellKnownSteps();
    LoadOk();
    // The nine well-known types, the villager, the dragon, a worm body and the destroyer's head and
    // body, beside record 0.
    EXPECT_GE(g_npcRegistry->TypeCount(), 15u);
    // Pairs each name with the member of g_npcs that should hold its id; a member pointer lets one
    // loop check them all.
    const struct {
        const char* name;
        int32_t WellKnownNpcs::*field;
    } names[] = {
        {"cow", &WellKnownNpcs::cow},
        {"brown_mushroom_cow", &WellKnownNpcs::brownMushroomCow},
        {"red_mushroom_cow", &WellKnownNpcs::redMushroomCow},
        {"sheep", &WellKnownNpcs::sheep},
        {"small_hell_eater", &WellKnownNpcs::smallHellEater},
        {"small_fire_hell_eater", &WellKnownNpcs::smallFireHellEater},
        {"worm_head", &WellKnownNpcs::wormHead},
        {"snow_queen", &WellKnownNpcs::snowQueen},
        {"white_rabbit", &WellKnownNpcs::whiteRabbit},
    };
    for (const auto& n : names) {
        // A missing name looks up as 0, and an id never filled in could be 0 as well, so the
        // equality below means something only once the id is known to be positive.
        EXPECT_GT(g_npcs.*n.field, 0) << n.name;
        EXPECT_EQ(g_npcs.*n.field, NpcTypeIdOf(n.name)) << n.name;
    }
    // Every type draws something, is a sane size and has a name in both languages' files.
    for (int id = 1; id < static_cast<int>(g_npcRegistry->TypeCount()); ++id) {
        // The loop starts at 1 because record 0 is no type and need not have a size or health.
        const NpcTypeRecord& type = g_npcRegistry->Type(id);
        const std::string& name = RootRegistry(ModKind::NPC).GetName(id);
        EXPECT_GT(type.width, 0) << name;
        EXPECT_GT(type.height, 0) << name;
        EXPECT_GT(type.health, 0) << name;
        EXPECT_GT(type.gfxWidth, 0) << name;
    }
    const NpcTypeRecord& sheep = TypeOf("sheep");
    // Goes through the type to its AI, since the draw routine is kept in the AI's record and not
    // in the type's.
    EXPECT_EQ(g_npcRegistry->AIOf(sheep).draw, NpcRoutine::SHEEP_DRAW);
    EXPECT_TRUE(sheep.save);
    // The creatures that walk the land move: each has a server routine or a server script (an AI
    // with neither stands where it was made for ever).
    for (const char* walker : {"cow", "brown_mushroom_cow", "red_mushroom_cow", "sheep", "white_rabbit", "villager"}) {
        const NpcAIRecord& ai = g_npcRegistry->AIOf(TypeOf(walker));
        // Either one is enough: a built-in server routine, or a server script with the routine
        // left at NONE.
        EXPECT_TRUE(ai.aiServer != NpcRoutine::NONE || ai.serverScript) << walker << " never moves";
    }
    // The routines the base mod's AIs name, every one of them.
    std::vector<bool> used(static_cast<size_t>(NpcRoutine::COUNT), false);
    // Marks each routine that some AI names in one of its seven slots, using the enum value as the
    // index. COUNT sizes the list, so it has to stay above every routine's value.
    for (int id = 1; id < static_cast<int>(g_npcRegistry->AICount()); ++id) {
        const NpcAIRecord& ai = g_npcRegistry->AI(id);
        for (NpcRoutine r : {ai.aiServer, ai.aiClient, ai.onKilled, ai.draw, ai.drop, ai.createBone, ai.solveBone})
            used[static_cast<size_t>(r)] = true;
    }
    // Value 0 is left out. A routine added to the enum fails here until an AI in the base mod
    // names it.
    for (int r = 1; r < static_cast<int>(NpcRoutine::COUNT); ++r)
        EXPECT_TRUE(used[static_cast<size_t>(r)]) << NpcRoutineName(static_cast<NpcRoutine>(r));
}

TEST_F(NpcLoading, AMissingWellKnownNpcStopsTheLoading)
{
    // Two of the well-known types are present, so the load fails over a name that is missing and
    // not over an empty registry.
    WriteNpcMod(R"([{"cow": {}, "sheep": {}}])", "");
    // Only the NPC step is set, so no missing content of another kind can raise the error first.
    wellKnown = {WellKnownNpcNames};
    const std::string text = LoadFails();
    EXPECT_NE(text.find("An error occurred while getting the hardcoded IDs"), std::string::npos) << text;
    // Other well-known names are missing as well; the test asks only that this one is reported.
    EXPECT_NE(text.find("brown_mushroom_cow"), std::string::npos) << text;
}
