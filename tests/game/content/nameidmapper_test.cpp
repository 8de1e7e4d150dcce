#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/jsonids.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"
#include "utils/kvjson.h"

using Kelvane::Json;
using KvTest::ThrownText;

namespace {

class Registries : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        ClearRootRegistries();
        g_oldIdTable.Clear();
        g_loadingMod = nullptr;
    }

    // A mod record whose registries carry the prefix of the id, as the mod loader sets them.
    static std::unique_ptr<Mod> MakeMod(const std::string& id, bool isBase)
    {
        auto mod = std::make_unique<Mod>();
        mod->modId = id;
        mod->isBase = isBase;
        for (NameIdMapper& r : mod->registries) {
            r.SetPrefix(id + ":");
            r.SetBase(isBase);
        }
        return mod;
    }
};

} // namespace

TEST_F(Registries, RootIdsRunFromOneInRegistrationOrder)
{
    NameIdMapper& root = RootRegistry(ModKind::BUFF);
    EXPECT_EQ(root.Register("fire"), 1);
    EXPECT_EQ(root.Register("poison"), 2);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(root.GetName(2), "poison");
    EXPECT_EQ(root.FindID("poison"), 2);
    EXPECT_EQ(root.FindID("ice"), 0);
    EXPECT_EQ(ThrownText<std::out_of_range>([&] { root.GetName(3); }), "No name has the id 3 (ids run from 1 to 2)");
    EXPECT_THROW(root.GetName(0), std::out_of_range);
    EXPECT_THROW(RootRegistry(ModKind::COUNT), std::out_of_range);
}

TEST_F(Registries, ModNamesAreBareInsideTheModAndPrefixedOutside)
{
    auto base = MakeMod("Grovanthel", true);
    auto other = MakeMod("Extra", false);
    NameIdMapper& root = RootRegistry(ModKind::ITEM);

    const int stone = base->registries[ModKind::ITEM].Register("stone");
    EXPECT_EQ(root.FindID("stone"), stone);
    EXPECT_EQ(root.FindID("Grovanthel:stone"), stone);
    EXPECT_EQ(root.GetName(stone), "stone");

    const int gem = other->registries[ModKind::ITEM].Register("gem");
    EXPECT_EQ(gem, stone + 1);
    EXPECT_EQ(root.FindID("gem"), 0);
    EXPECT_EQ(root.FindID("Extra:gem"), gem);
    EXPECT_EQ(root.GetName(gem), "Extra:gem");
    EXPECT_EQ(other->registries[ModKind::ITEM].FindID("gem"), gem);
    EXPECT_EQ(other->registries[ModKind::ITEM].FindID("stone"), stone); // the base mod's names are bare
    EXPECT_EQ(base->registries[ModKind::ITEM].FindID("gem"), 0);
    EXPECT_EQ(base->registries[ModKind::ITEM].FindID("Extra:gem"), gem);

    // The same bare name in two other mods: their root names differ by prefix.
    auto third = MakeMod("Third", false);
    EXPECT_EQ(third->registries[ModKind::ITEM].Register("gem"), gem + 1);
    EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { other->registries[ModKind::ITEM].Register("gem"); }),
              "ID conflict during registration: gem\n");
}

// Room made beforehand in a mod's registry (and so in the root, twice for the base mod's bare
// names and aliases) changes no id and no look-up, however much or little it is.
TEST_F(Registries, RoomMadeBeforehandChangesNoIdOrLookUp)
{
    auto run = [](size_t room) {
        Reset();
        auto base = MakeMod("Grovanthel", true);
        auto other = MakeMod("Extra", false);
        std::vector<int> ids;
        for (Mod* mod : {base.get(), other.get()}) {
            NameIdMapper& items = mod->registries[ModKind::ITEM];
            if (room > 0) items.Reserve(room);
            for (int i = 0; i < 300; ++i) ids.push_back(items.Register("item_" + std::to_string(i)));
        }
        const NameIdMapper& root = RootRegistry(ModKind::ITEM);
        for (int i = 0; i < 300; i += 37) {
            ids.push_back(root.FindID("item_" + std::to_string(i)));
            ids.push_back(root.FindID("Grovanthel:item_" + std::to_string(i)));
            ids.push_back(root.FindID("Extra:item_" + std::to_string(i)));
            ids.push_back(other->registries[ModKind::ITEM].FindID("item_" + std::to_string(i)));
        }
        ids.push_back(root.Count());
        return ids;
    };
    const std::vector<int> plain = run(0);
    EXPECT_EQ(plain.back(), 600);
    for (const size_t room : {size_t{1}, size_t{300}, size_t{5000}}) EXPECT_EQ(run(room), plain) << room;
}

// A mod's name whose root name is taken fails, and leaves no entry in the mod's registry: the same
// name fails again on the root's conflict, and the mod's later names register as usual.
TEST_F(Registries, AFailedRegistrationLeavesNoTraceInTheModRegistry)
{
    NameIdMapper& root = RootRegistry(ModKind::ITEM);
    const int taken = root.Register("Extra:gem");
    auto other = MakeMod("Extra", false);
    NameIdMapper& items = other->registries[ModKind::ITEM];
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { items.Register("gem"); }),
                  "ID conflict during registration: Extra:gem\n");
        EXPECT_FALSE(items.Contains("gem"));
        EXPECT_EQ(items.FindID("gem"), 0);
    }
    const int ore = items.Register("ore");
    EXPECT_EQ(ore, taken + 1);
    EXPECT_EQ(items.FindID("ore"), ore);
    EXPECT_EQ(root.FindID("Extra:gem"), taken);

    // The base mod's bare name registers in the root before its prefixed alias fails; the mod's
    // own entry goes, the root's stays.
    root.Register("Grovanthel:stone");
    auto base = MakeMod("Grovanthel", true);
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { base->registries[ModKind::ITEM].Register("stone"); }),
              "ID conflict during registration: Grovanthel:stone\n");
    EXPECT_FALSE(base->registries[ModKind::ITEM].Contains("stone"));
    EXPECT_EQ(root.FindID("stone"), root.Count());
}

// A mod's name is stored once, in the root as "<mod>:<name>", and viewed by the mod's registry:
// it stays valid as long as the mod's registry lives, also after the roots are emptied (as the
// game data's release does) and filled with other names. A failed registration takes its bytes
// back without touching the names registered before it.
TEST_F(Registries, AModsNamesLiveAsLongAsItsRegistry)
{
    auto other = MakeMod("Extra", false);
    NameIdMapper& items = other->registries[ModKind::ITEM];
    const int first = items.Register("gem");
    RootRegistry(ModKind::ITEM).Register("Extra:ore");
    EXPECT_THROW(items.Register("ore"), Kelvane::Exception);
    EXPECT_THROW(items.Register("gem"), Kelvane::Exception);
    const int rock = items.Register("rock");
    EXPECT_EQ(RootRegistry(ModKind::ITEM).GetNameView(rock), "Extra:rock");
    EXPECT_EQ(RootRegistry(ModKind::ITEM).GetName(first), "Extra:gem");

    ClearRootRegistries();
    auto later = MakeMod("Later", false);
    for (int i = 0; i < 2000; ++i) later->registries[ModKind::ITEM].Register("filler_" + std::to_string(i));
    EXPECT_TRUE(items.Contains("gem"));
    EXPECT_TRUE(items.Contains("rock"));
    EXPECT_FALSE(items.Contains("ore"));
    EXPECT_EQ(items.FindID("gem"), first);
    EXPECT_EQ(items.FindID("rock"), rock);
    EXPECT_EQ(later->registries[ModKind::ITEM].FindID("filler_1999"), 2000);
}

// A root's names as strings are made when first asked for: one asked for early stays the same
// string (same place) while more names register, and threads asking at once all get every name.
TEST_F(Registries, NamesAsStringsStayInPlaceAndServeEveryThread)
{
    auto other = MakeMod("Extra", false);
    NameIdMapper& items = other->registries[ModKind::ITEM];
    const NameIdMapper& root = RootRegistry(ModKind::ITEM);
    items.Register("item_0");
    const std::string& early = root.GetName(1);
    for (int i = 1; i < 5000; ++i) items.Register("item_" + std::to_string(i));
    EXPECT_EQ(&root.GetName(1), &early);
    EXPECT_EQ(early, "Extra:item_0");
    EXPECT_EQ(items.GetName(5000), "Extra:item_4999");

    ClearRootRegistries();
    auto again = MakeMod("Again", false);
    for (int i = 0; i < 5000; ++i) again->registries[ModKind::ITEM].Register("n" + std::to_string(i));
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (size_t t = 0; t < wrong.size(); ++t)
        readers.emplace_back([&root, &wrong, t] {
            for (int id = 5000; id >= 1; --id)
                if (root.GetName(id) != "Again:n" + std::to_string(id - 1)) ++wrong[t];
        });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_THROW(root.GetNameView(5001), std::out_of_range);
}

TEST_F(Registries, NameRule)
{
    NameIdMapper& root = RootRegistry(ModKind::NPC);
    for (const char* ok : {"a_b", "ns:name", "Z9", ""}) EXPECT_NO_THROW(root.Register(ok)) << ok;
    for (const char* bad : {"a-b", "a b", "caf\xC3\xA9", "100%s"})
        EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { root.Register(bad); }),
                  std::string("The name does not match the regular expression \"[a-zA-Z0-9_]+\":\n") + bad)
            << bad;
    EXPECT_NO_THROW(root.Register("a b", true));
    EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { root.GetID("nope"); }), "Cannot get id from key: \"nope\"\n");
}

// A name is at most 256 bytes as the root knows it, the mod's prefix counted; a longer one is
// refused showing its first 64 bytes (never a split character), whatever the name check.
TEST_F(Registries, NameLengthLimit)
{
    NameIdMapper& root = RootRegistry(ModKind::SOUND);
    EXPECT_EQ(root.Register(std::string(256, 'a')), 1);
    const std::string rootTooLong(257, 'b');
    EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { root.Register(rootTooLong); }),
              "The name is too long (257 bytes with its mod's prefix, at most 256):\n" + std::string(64, 'b') + "...");
    EXPECT_THROW(root.Register(std::string(50u << 20, 'c'), true), Kelvane::Exception);
    EXPECT_EQ(root.Count(), 1);

    for (const bool isBase : {true, false}) {
        auto mod = MakeMod(isBase ? "Grovanthel" : "Extra", isBase);
        NameIdMapper& sounds = mod->registries[ModKind::SOUND];
        const std::string fits(256 - sounds.Prefix().size(), 'd');
        EXPECT_GT(sounds.Register(fits), 0);
        EXPECT_EQ(sounds.FindID(fits), root.Count());
        const std::string text =
            ThrownText<Kelvane::Exception>([&] { sounds.Register(std::string(257 - sounds.Prefix().size(), 'e')); });
        EXPECT_EQ(text, "The name is too long (257 bytes with its mod's prefix, at most 256):\n" + sounds.Prefix() +
                            std::string(64 - sounds.Prefix().size(), 'e') + "...");
        ClearRootRegistries();
    }

    // Bytes of a character cut by the 64 shown are left out; a whole one stays.
    std::string accented;
    while (accented.size() < 300) accented += "\xC3\xA9";
    EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { root.Register(accented); }),
              "The name is too long (300 bytes with its mod's prefix, at most 256):\n" + accented.substr(0, 64) + "...");
    EXPECT_EQ(ThrownText<Kelvane::Exception>([&] { root.Register("x" + accented); }),
              "The name is too long (301 bytes with its mod's prefix, at most 256):\nx" + accented.substr(0, 62) + "...");
}

TEST_F(Registries, ReadingIdsFromJson)
{
    NameIdMapper& root = RootRegistry(ModKind::EFFECT);
    const int smoke = root.Register("smoke");
    const struct {
        const char* json;
        IdReadMode mode;
        int expected;      // with the id starting at -7
        const char* error; // or null
    } cases[] = {
        {"\"smoke\"", IdReadMode::KEEP_NON_STRING, smoke, nullptr},
        {"5", IdReadMode::KEEP_NON_STRING, -7, nullptr},
        {"\"fog\"", IdReadMode::KEEP_NON_STRING, -7, "Cannot get id from key: \"fog\"\n"},
        {"\"fog\"", IdReadMode::OPTIONAL, 0, nullptr},
        {"\"smoke\"", IdReadMode::OPTIONAL, smoke, nullptr},
        {"\"fog\"", IdReadMode::REQUIRED, -7, "Cannot get id from key: \"fog\"\n"},
        {"5", IdReadMode::OPTIONAL, -7, "Cannot read json object: 5\n"},
        {"[1]", IdReadMode::REQUIRED, -7, "Cannot read json object: [1]\n"},
    };
    for (const auto& c : cases) {
        int id = -7;
        // Wrapped in an array: the parser reads a document, whose top is an array or object.
        const Json document = Json::Load(std::string("[") + c.json + "]");
        const Json& value = document[0];
        if (c.error) {
            EXPECT_EQ(ThrownText([&] { ReadIdFromJson(id, value, ModKind::EFFECT, root, c.mode); }), c.error) << c.json;
        } else {
            ReadIdFromJson(id, value, ModKind::EFFECT, root, c.mode);
        }
        EXPECT_EQ(id, c.expected) << c.json;
    }

    // While a mod loads, names resolve through its own registry first.
    auto mod = MakeMod("Extra", false);
    const int mist = mod->registries[ModKind::EFFECT].Register("mist");
    g_loadingMod = mod.get();
    int id = 0;
    ReadIdFromJson(id, Json("mist"), ModKind::EFFECT, root, IdReadMode::REQUIRED);
    EXPECT_EQ(id, mist);
    g_loadingMod = nullptr;
    ReadIdFromJson(id, Json("mist"), ModKind::EFFECT, root, IdReadMode::OPTIONAL);
    EXPECT_EQ(id, 0);

    Json name;
    JsonFromId(name, mist, mod->registries[ModKind::EFFECT]);
    EXPECT_EQ(name.ToString(), "Extra:mist");
    std::string text = "keep";
    JsonReadString(text, Json(3), false);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(ThrownText([&] { JsonReadString(text, Json(), true); }), "Cannot read json object: null\n");
}

TEST_F(Registries, OldIdTablesConvertWithinTheirBoundsOnly)
{
    NameIdMapper& items = RootRegistry(ModKind::ITEM);
    const int a = items.Register("a");
    const int b = items.Register("b");
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    const int dirt = blocks.Register("dirt");
    const int grass = blocks.Register("grass");
    const int stone = blocks.Register("stone");
    g_oldIdTable.LoadFromJson(Json::Load(R"({
        "items": [["a", 3], ["b", 1.9], ["a", 4]],
        "blocks": [["dirt", 2], ["grass", 2], ["stone", 5]],
        "other": [["zzz", 1]]
    })"),
                              "oldIDs.json");
    // Old ids must come in increasing order: 1 after 3 is ignored.
    const struct {
        int oldId, expected;
    } itemCases[] = {{3, a}, {4, a}, {1, 0}, {0, 0}, {2, 0}, {5, 0}, {-1, 0}, {1 << 30, 0}};
    for (const auto& c : itemCases) EXPECT_EQ(g_oldIdTable.Convert(OldIdTable::ITEMS, c.oldId), c.expected) << c.oldId;
    EXPECT_EQ(g_oldIdTable.Table(OldIdTable::ITEMS), (std::vector<int32_t>{-1, -1, -1, a, a}));
    (void)b;

    const struct {
        int oldId, variant, expected;
    } blockCases[] = {{2, 0, dirt}, {2, 1, grass}, {5, 0, stone}, {2, 3, 0}, {3, 0, 0}, {6, 0, 0}, {-2, 0, 0}, {2, -1, 0},
                      {5, 0x7FFFFFFF, 0}};
    for (const auto& c : blockCases)
        EXPECT_EQ(g_oldIdTable.ConvertBlock(c.oldId, c.variant), c.expected) << c.oldId << "/" << c.variant;

    // An item given by an old numeric id in data goes through the same table.
    int id = -1;
    ReadItemIdFromJson(id, Json(4), IdReadMode::REQUIRED);
    EXPECT_EQ(id, a);
    ReadItemIdFromJson(id, Json(-3), IdReadMode::REQUIRED);
    EXPECT_EQ(id, 0);
    ReadItemIdFromJson(id, Json(99), IdReadMode::REQUIRED);
    EXPECT_EQ(id, 0);
}

TEST_F(Registries, OldIdFilesWithBadEntriesAreRefusedNamingTheFile)
{
    RootRegistry(ModKind::SKIN).Register("steve");
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"skins": [["steve", -1]]})",
         "oldIDs.json Register Error:\nOld id -1 of \"steve\" in \"skins\" lies outside 0 to 65535.\n"},
        {R"({"skins": [["steve", 1e12]]})",
         "oldIDs.json Register Error:\nOld id 2147483647 of \"steve\" in \"skins\" lies outside 0 to 65535.\n"},
        {R"({"skins": [["alex", 1]]})", "oldIDs.json Register Error:\nCannot get id from key: \"alex\"\n"},
        {R"({"skins": [7]})", "oldIDs.json Register Error:\nCannot get id from key: \"\"\n"},
    };
    for (const auto& c : cases) {
        g_oldIdTable.Clear();
        EXPECT_EQ(ThrownText<std::runtime_error>([&] { g_oldIdTable.LoadFromJson(Json::Load(c.json), "oldIDs.json"); }),
                  c.error)
            << c.json;
    }
}

// The bytes a content name may hold, every byte value checked against the rule: letters, digits,
// "_" and ":"; no other byte, none of the high half either.
TEST(ContentNameBytes, OnlyLettersDigitsUnderscoreAndColon)
{
    for (int c = 0; c < 256; ++c) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
        EXPECT_EQ(IsContentNameByte(static_cast<char>(c)), allowed) << c;
    }
}
