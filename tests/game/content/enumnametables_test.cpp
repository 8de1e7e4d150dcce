/*
 * Checks that the names used in data files resolve to fixed numbers in the enum tables, built-in
 * dictionaries and advancement triggers, and that the completion tries hold the right words. A
 * failed look-up must throw a text that holds the missing name. The tables are global, so the
 * fixture empties and refills them around each test, and empties the root registries too. The last
 * test runs a list of binding steps and checks that the first failing one ends the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/builtinnames.h"
#include "content/enumnametables.h"
#include "content/modkind.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"

using KvTest::ThrownText;

namespace {

class NameTables : public testing::Test {
protected:
    void SetUp() override
    {
        // Tests in one process share these tables, so filling starts from empty ones whatever ran
        // earlier.
        Clear();
        FillEnumNameTables();
        FillSearchActionTable();
        FillBuiltInNameTables();
    }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        ClearEnumNameTables();
        ClearBuiltInNameTables();
        ClearRootRegistries();
    }
};

// A step of the well-known names that looks one name up in a root, as a kind's step does.
void BindWhiteRabbit() { RootRegistry(ModKind::NPC).GetID("white_rabbit"); }
// Lives across tests and calls, so a test that counts steps must set it back to 0 first.
int g_stepsRun = 0;
void CountStep() { ++g_stepsRun; }

} // namespace

TEST_F(NameTables, ValuesAsDataFilesName)
{
    const struct {
        const EnumNameTable* table;
        const char* name;
        int value;
    } cases[] = {
        {&EnumNames::CollisionShape, "CIRCLE", 1},      {&EnumNames::CollisionShape, "ROTATED_BOX", 2},
        {&EnumNames::BlockEntityType, "Storage", 1},    {&EnumNames::BlockEntityType, "ElectricStorage", 19},
        {&EnumNames::ElectricType, "Transmitter", 1},   {&EnumNames::WeatherElementKind, "rain", 1},
        {&EnumNames::AttachSide, "TORCH", 30},          {&EnumNames::AttachSide, "ALL", 31},
        {&EnumNames::RenderMode, "RENDER_PLATEFORM", 4}, {&EnumNames::MusicId, "MAX_MUSIC_ID", 23},
        {&EnumNames::ToolType, "MAX_TOOL", 20},         {&EnumNames::ModSide, "SERVER_ONLY", 2},
        {&EnumNames::WallCheck, "NO_GENERABLE", 2},     {&EnumNames::SearchAction, "SA_UNORDER", 2},
        {&EnumNames::SpecialTerrainType, "LavaLake", 6}, {&EnumNames::WeatherType, "volcano_snow", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table->Get(c.name), c.value) << c.name;
    // Find answers a missing name with null, where Get throws.
    EXPECT_EQ(EnumNames::BlockEntityType.Find("None"), nullptr);
    EXPECT_EQ(EnumNames::ElectricType.Find("None"), nullptr);
    // The end marker is itself a name: values 0 to 20, MAX_TOOL included, make 21 entries, just as
    // MAX_MUSIC_ID at 23 goes with 24.
    EXPECT_EQ(EnumNames::ToolType.Size(), 21u);
    EXPECT_EQ(EnumNames::MusicId.Size(), 24u);
}

TEST_F(NameTables, NamesAreCaseSensitiveAndMissingNamesSayWhich)
{
    EXPECT_EQ(ThrownText<std::runtime_error>([] { EnumNames::BlockCollision.Get("solid"); }),
              "Cannot get string key from mapper:\nsolid\n");
    EXPECT_EQ(ThrownText<std::runtime_error>([] { EnumNames::SearchAction.Get("SA_ANY"); }),
              "Cannot get string key from mapper:\nSA_ANY\n");
    // This dictionary words its error differently from the enum tables above: the key stands in
    // quotes on the same line.
    EXPECT_EQ(ThrownText<std::runtime_error>([] { CommandParameterKindNames.Get("CP_FLOAT"); }),
              "Cannot get value from key: \"CP_FLOAT\"\n");
}

TEST_F(NameTables, AdvancementTriggersTakeIdsOneToSixteen)
{
    const NameIdMapper& triggers = AdvancementTriggerRoot();
    // A count of 16 together with ids 1 and 16 at the two ends pins the range, so an added or
    // dropped trigger shows up here.
    EXPECT_EQ(triggers.Count(), 16);
    EXPECT_EQ(triggers.FindID("open_advance_ui"), 1);
    EXPECT_EQ(triggers.FindID("kill_target_npc"), 10);
    EXPECT_EQ(triggers.FindID("full_wear_sub_group"), 16);
}

TEST_F(NameTables, BuiltInDictionariesAndTries)
{
    EXPECT_EQ(CommandParameterKindNames.Get("CP_GAME_MODE"), 16);
    EXPECT_EQ(CommandParameterKindNames.Get("CP_NO_PARAMETER"), 0);
    EXPECT_EQ(GameModeNames.Get("adventure"), 2);
    EXPECT_EQ(PermissionLevelNames.Get("developer"), 3);
    const NameTrie& modes = CompletionTrie(TrieKind::GAME_MODES);
    EXPECT_EQ(modes.Count("survival"), 1);
    EXPECT_EQ(modes.Count("creative"), 1);
    EXPECT_EQ(CompletionTrie(TrieKind::PERMISSION_LEVELS).Count("admin"), 1);
    // A game mode's name must not turn up in the permission trie, which shows that the two kinds
    // are filled separately.
    EXPECT_FALSE(CompletionTrie(TrieKind::PERMISSION_LEVELS).HasPrefix("survival"));
    EXPECT_STREQ(DyeColorNames[3], "light_blue");
    EXPECT_STREQ(DyeColorNames[15], "black");
    EXPECT_EQ(EditionTitle, "Vorrelite Edition");
}

TEST_F(NameTables, AMissingWellKnownNameStopsTheBindingNamingIt)
{
    g_stepsRun = 0;
    // The first CountStep raises the counter to 1, BindWhiteRabbit throws, and the second
    // CountStep is never reached, so the counter stays at 1.
    EXPECT_EQ(ThrownText<std::runtime_error>([] { BindWellKnownNames({CountStep, BindWhiteRabbit, CountStep}); }),
              "An error occurred while getting the hardcoded IDs:\nCannot get id from key: \"white_rabbit\"\n");
    EXPECT_EQ(g_stepsRun, 1);
    RootRegistry(ModKind::NPC).Register("white_rabbit");
    EXPECT_NO_THROW(BindWellKnownNames({CountStep, BindWhiteRabbit, CountStep}));
    // The counter was not reset in between: 1 from the stopped run plus 2 from the complete one.
    EXPECT_EQ(g_stepsRun, 3);
}
