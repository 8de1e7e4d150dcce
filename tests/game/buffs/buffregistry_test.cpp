// The buff registry: names from the data file and the object folder with their ids, prefixes and
// icons, the failures, the well-known buffs of the base mod, and the JSON form of an id.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "buffs/buffregistry.h"
#include "content/builtinnames.h"
#include "content/mod.h"
#include "game/blocks/basemodfixture.h"
#include "game/loader/modfixture.h"
#include "items/item.h"
#include "world/liquidregistry.h"

namespace {

int BuffIdOf(const std::string& name) { return RootRegistry(ModKind::BUFF).FindID(name); }

// Writes small mods to disk, loads them and looks at the registry that results.
class BuffLoading : public KvTest::ModFixture {
protected:
    // Writes the mod with its buff file and one texture that definitions can name as fx/burn.png.
    // Further files go in through more, and package is extra text for the package description,
    // such as the object folders.
    void WriteBuffMod(const std::string& buffs, std::vector<std::pair<std::string, std::string>> more = {},
                      const std::string& package = "")
    {
        std::vector<std::pair<std::string, std::string>> files{{"data/buffs.json", buffs},
                                                               {"textures/fx/burn.png", "png"}};
        files.insert(files.end(), more.begin(), more.end());
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    void LoadOk()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_buffRegistry, nullptr);
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions return without a value,
    // which does not compile in a function that returns a string.
    std::string LoadFails()
    {
        Load();
        EXPECT_FALSE(succeeded);
        return progress.FailureText();
    }
};

} // namespace

TEST_F(BuffLoading, NamesComeFromTheFileThenTheFolderInOrder)
{
    // Ids follow the reading order: burn and chill share the first object, the bare 7 is skipped,
    // calm comes next, and the folder's glow gets id 4 after the whole file. The icon path of burn
    // is relative to the textures folder, that of glow to its own JSON file.
    WriteBuffMod(R"([{"burn": {"textureData": "fx/burn.png"}, "chill": {}}, 7, {"calm": {"other": 1}}])",
                 {{"buff_folder/glow.json", R"({"glow": {"textureData": "glow.png"}})"},
                  {"buff_folder/glow.png", "png"}},
                 R"("objectFolders": {"buffs": "buff_folder"})");
    LoadOk();
    EXPECT_EQ(BuffIdOf("burn"), 1);
    EXPECT_EQ(BuffIdOf("chill"), 2);
    EXPECT_EQ(BuffIdOf("calm"), 3);
    EXPECT_EQ(BuffIdOf("glow"), 4);
    EXPECT_EQ(g_buffRegistry->Count(), 4);
    EXPECT_EQ(RegisteredBuffCount(), 4);
    EXPECT_TRUE(g_buffRegistry->Find(1)->hasIcon);
    EXPECT_FALSE(g_buffRegistry->Find(2)->hasIcon) << "an empty definition has no icon";
    EXPECT_FALSE(g_buffRegistry->Find(3)->hasIcon);
    EXPECT_TRUE(g_buffRegistry->Find(4)->hasIcon) << "a folder entry's icon lies beside it";
    // Ids run from 1 to 4, so 0, 5 and -1 lie just outside or below the range and give null.
    EXPECT_EQ(g_buffRegistry->Find(0), nullptr);
    EXPECT_EQ(g_buffRegistry->Find(5), nullptr);
    EXPECT_EQ(g_buffRegistry->Find(-1), nullptr);
    // The trie answers in alphabetical order, not by id: calm has id 3 and chill has id 2.
    EXPECT_EQ(CompletionTrie(TrieKind::BUFFS).NamesStartingWith("c"), (std::vector<std::string>{"calm", "chill"}));
}

TEST_F(BuffLoading, AnotherModsBuffCarriesItsPrefixAndItsOwnId)
{
    // Both mods define burn. The first keeps the plain name and the second is registered as
    // Other:burn, so the two do not collide and get ids 1 and 2.
    WriteBuffMod(R"([{"burn": {}}])");
    WriteMod("Other", Package("Other"), {{"data/buffs.json", R"([{"burn": {}}])"}});
    LoadOk();
    EXPECT_EQ(BuffIdOf("burn"), 1);
    EXPECT_EQ(BuffIdOf("Other:burn"), 2);
    EXPECT_EQ(BuffIdToJson(2).ToString(), "Other:burn");
    EXPECT_EQ(BuffIdToJson(1).ToString(), "burn");
    EXPECT_TRUE(BuffIdToJson(0).IsNull());
    EXPECT_TRUE(BuffIdToJson(3).IsNull()) << "an id past the names has no JSON name";
    EXPECT_TRUE(IsRegisteredBuff(2));
    EXPECT_FALSE(IsRegisteredBuff(3));
}

TEST_F(BuffLoading, ATopLevelObjectRegistersNothing)
{
    // The file must hold an array at its top. An object there is not an error: the load succeeds
    // and the count stays 0.
    WriteBuffMod(R"({"burn": {}})");
    LoadOk();
    EXPECT_EQ(g_buffRegistry->Count(), 0);
}

TEST_F(BuffLoading, BrokenFilesFailTheLoadingNamingTheirFile)
{
    struct Row {
        const char* buffs;
        const char* message;
    };
    // In order: JSON that breaks off, an icon path that climbs out of the mod, an icon that does
    // not exist, and a name defined twice in one mod. Each message must contain the given text.
    const Row rows[] = {
        {R"([{"burn": )", "Cannot parse"},
        {R"([{"burn": {"textureData": "../../escape.png"}}])", "escape.png"},
        {R"([{"burn": {"textureData": "fx/missing.png"}}])", "missing.png"},
        {R"([{"burn": {}}, {"burn": {}}])", "burn"},
    };
    for (const Row& row : rows) {
        WriteBuffMod(row.buffs);
        const std::string failure = LoadFails();
        // Whatever the cause, the failure text also has this heading, with a backslash in the
        // path.
        EXPECT_NE(failure.find("data\\buffs.json Register Error:\n"), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
        // The rows load one after another in the same test, so the data of one load is released
        // before the next begins.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

TEST_F(BuffLoading, AMissingWellKnownBuffStopsTheLoadingEvenOneNoCodeUses)
{
    // Builds one array with one object that holds every well-known name except vision. The text
    // starts at two characters, so the size check leaves out the comma before the first name only.
    std::string all = "[{";
    for (const char* name : WellKnownBuffNameList())
        if (std::string(name) != "vision") all += std::string(all.size() > 2 ? "," : "") + "\"" + name + "\": {}";
    all += "}]";
    WriteBuffMod(all);
    // Makes this load bind the well-known names. The tests above leave it out, which is why they
    // can succeed with only a few buffs.
    wellKnown = {WellKnownBuffNames};
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("vision"), std::string::npos) << failure;
}

class BaseModBuffs : public KvTest::BaseModFixture {};

TEST_F(BaseModBuffs, TheBaseModHasTheWellKnownBuffsWithIconsAndTheirUsers)
{
    LoadOk();
    ASSERT_NE(g_buffRegistry, nullptr);
    // Adding or removing a well-known buff means changing this number too.
    EXPECT_EQ(WellKnownBuffNameList().size(), 29u);
    for (const char* name : WellKnownBuffNameList()) {
        const int id = BuffIdOf(name);
        ASSERT_GT(id, 0) << name;
        EXPECT_TRUE(g_buffRegistry->Find(id)->hasIcon) << name;
    }
    EXPECT_EQ(g_buffs.fire, BuffIdOf("fire"));
    EXPECT_EQ(g_buffs.healthCold, BuffIdOf("health_cold"));
    EXPECT_EQ(g_buffs.waterBreathing, BuffIdOf("water_breathing"));

    // Lava sets its bather on fire; food and potions give buffs.
    ASSERT_NE(g_liquidRegistry, nullptr);
    const LiquidData& lava = g_liquidRegistry->Get(RootRegistry(ModKind::LIQUID).FindID("lava"));
    ASSERT_EQ(lava.buffs.size(), 1u);
    EXPECT_EQ(lava.buffs[0].id, g_buffs.fire);
    EXPECT_GT(lava.buffs[0].time, 0);
    struct Giver {
        const char* item;
        const char* buff;
    };
    // An item may give several buffs, so its whole list is searched; the id and a positive time
    // must be found in the same entry.
    for (const Giver& g : {Giver{"golden_apple", "regeneration"}, Giver{"potion_regeneration", "regeneration"},
                           Giver{"potion_speed", "speed"}, Giver{"potion_fire_defense", "fire_defense"}}) {
        const Item* item = g_itemRegistry->GetItemByID(ItemId(g.item));
        ASSERT_NE(item, nullptr) << g.item;
        bool gives = false;
        for (const BuffNS::Entity& b : item->buffs) gives |= b.id == BuffIdOf(g.buff) && b.time > 0;
        EXPECT_TRUE(gives) << g.item << " gives " << g.buff;
    }
    // Releasing must reset the bound ids to 0 as well as drop the registry, since the ids mean
    // nothing once the names are gone.
    KvTest::Logged([] { ReleaseGameData(); });
    EXPECT_EQ(g_buffs.fire, 0) << "the release forgets the bound ids";
    EXPECT_EQ(g_buffRegistry, nullptr);
}
