// The liquid registry: every key of a liquid's data with its default, a good value and a value of
// the wrong kind; buffs by name and by old id; names registered in file order across the file,
// the object folder and the mods; the 7-bit id limit; the well-known names; failures worded with
// the file they came from.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "content/jsonids.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "game/loader/modfixture.h"
#include "utils/kvjson.h"
#include "world/liquidregistry.h"

using Kelvane::Json;
using KvTest::ModFixture;

namespace {

// Eight digits with leading zeros, so a colour reads as its four bytes from the highest down.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Takes an array of exactly four bytes by reference. The bytes are promoted to int for to_string
// and so come out as numbers, not as characters.
std::string Bytes(const uint8_t (&b)[4])
{
    return std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," + std::to_string(b[3]);
}

// What a record holds of one key, as text.
std::string Field(const LiquidData& d, const std::string& key)
{
    if (key == "color") return Hex(d.color);
    if (key == "paticularColor") return Hex(d.paticularColor);
    if (key == "offsetSpeedX") return std::to_string(d.offsetSpeedX);
    if (key == "offsetSpeedY") return std::to_string(d.offsetSpeedY);
    if (key == "stickyRate") return std::to_string(d.stickyRate);
    if (key == "texWidth") return std::to_string(d.texWidth);
    if (key == "texHeight") return std::to_string(d.texHeight);
    if (key == "delay") return std::to_string(d.delay);
    if (key == "damage") return std::to_string(d.damage);
    if (key == "lightColor") return Bytes(d.lightColor);
    if (key == "isLighting") return d.isLighting ? "true" : "false";
    // No expected value in the table is a question mark, so a key misspelled there fails instead
    // of passing unseen.
    return "?";
}

// A JSON value of any kind from its text (the parser takes a bare number only inside a document).
Json V(const std::string& text) { return Json::Load("[" + text + "]")[0]; }

} // namespace

TEST(LiquidData, EveryKeyWithItsDefaultAGoodValueAndTheWrongKind)
{
    struct Case {
        const char* key;
        const char* fallback; // the new record's value
        const char* good;
        const char* read;
        const char* wrong;    // leaves the value as it was
    };
    // In a packed colour the first number goes to the top byte, and the second, third and fourth
    // fill the rest from the lowest up, so [255, 10, 20, 30] becomes FF 1E 14 0A. Fractions are
    // cut towards zero (1.9 to 1, -2.7 to -2), and byte values wrap at 256: 260 is stored as 4 and
    // -1 as 255. A light colour with three elements, or with a string as its fourth, is ignored as
    // a whole, with none of its numbers taken.
    const Case cases[] = {
        {"color", "FFFFFFFF", "[255, 10, 20, 30]", "FF1E140A", "[10, 20, 30]"},
        {"color", "FFFFFFFF", "[1.9, 2, 3, 260]", "01040302", "{\"a\": 1, \"r\": 2, \"g\": 3, \"b\": 4}"},
        {"paticularColor", "FFFFFFFF", "[128, 0, 0, 255]", "80FF0000", "\"red\""},
        {"offsetSpeedX", "0.000000", "0.25", "0.250000", "\"fast\""},
        {"offsetSpeedY", "0.000000", "-3", "-3.000000", "true"},
        {"stickyRate", "0.000000", "0.5", "0.500000", "[0.5]"},
        {"texWidth", "0", "64", "64", "\"64\""},
        {"texHeight", "0", "-2.7", "-2", "null"},
        {"delay", "0", "2.9", "2", "{}"},
        {"damage", "0", "40", "40", "false"},
        {"lightColor", "0,0,0,0", "[10, 20, 30, 40]", "10,20,30,40", "[10, 20, 30]"},
        {"lightColor", "0,0,0,0", "[256, -1, 0, 1]", "0,255,0,1", "[1, 2, 3, \"4\"]"},
        {"isLighting", "false", "true", "true", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.good);
        LiquidData d;
        EXPECT_EQ(Field(d, c.key), c.fallback);
        d.ReadKey(c.key, V(c.good));
        EXPECT_EQ(Field(d, c.key), c.read);
        // Reading the wrong value after the good one tells a key left alone from one reset to its
        // default.
        d.ReadKey(c.key, V(c.wrong));
        EXPECT_EQ(Field(d, c.key), c.read) << "after " << c.wrong;
    }
    // Unknown keys and empty texture names change nothing; the defaults are those of a new record.
    LiquidData d;
    d.ReadKey("colour", V("[1, 2, 3, 4]"));
    d.ReadKey("textureData", V("\"\""));
    d.ReadKey("borderTextureData", V("7"));
    EXPECT_EQ(d.color, 0xFFFFFFFFu);
    EXPECT_EQ(d.textureData, Kelvane::TextureLocation());
    EXPECT_EQ(d.borderTextureData, Kelvane::TextureLocation());
    EXPECT_TRUE(d.buffs.empty());
    EXPECT_TRUE(d.noBuffs.empty());
}

// Fixture with one liquid, goo, which gets id 1, and two buffs whose current and old ids differ:
// poison is 1 with old id 5, fire is 2 with old id 0. A mix-up of the two numberings therefore
// shows in the results. The root registries and the old id table are global, so they are cleared
// both before and after each test.
class LiquidBuffs : public testing::Test {
protected:
    void SetUp() override
    {
        ClearRootRegistries();
        mod.modId = "base";
        mod.isBase = true;
        // The loop variable hides the fixture's own registry member: inside the loop the name
        // means one of the mod's mappers, below it the liquid registry again.
        for (NameIdMapper& registry : mod.registries) {
            registry.SetBase(true);
            registry.SetPrefix("base:");
        }
        RootRegistry(ModKind::BUFF).Register("poison"); // 1
        RootRegistry(ModKind::BUFF).Register("fire");   // 2
        g_oldIdTable.Clear();
        g_oldIdTable.LoadFromJson(Json::Load(R"({"buffs": [["fire", 0], ["poison", 5]]})"), "oldIDs.json");
        registry.RegisterName(mod, "goo");
    }
    void TearDown() override
    {
        g_oldIdTable.Clear();
        ClearRootRegistries();
    }
    // Reads into the existing record of goo and does not start a new one, so several calls in one
    // test add to the same lists.
    const LiquidData& Read(const std::string& data)
    {
        registry.InitializeLiquid(mod, "goo", Json::Load(data));
        return registry.Get(1);
    }
    std::string Fails(const std::string& data)
    {
        try {
            registry.InitializeLiquid(mod, "goo", Json::Load(data));
        } catch (const std::exception& e) {
            return e.what();
        }
        // Matches none of the expected errors, so a read that wrongly succeeds fails the search
        // and shows up in its message.
        return "no failure";
    }
    Mod mod;
    LiquidRegistry registry;
};

TEST_F(LiquidBuffs, BuffsByNameAndOldIdKeptOnlyWithAnIdAndATime)
{
    // Three of the six buffs stay: 99 finds no buff, and the times 0 and -4 are not above zero.
    // The time 2.9 is cut to 2. In noBuffs the entries "poison", 0, 99 and 5 turn into the ids 1,
    // 2, 0 and 1.
    const LiquidData& d = Read(R"({"buffs": [{"id": "fire", "time": 60}, {"id": 5, "time": 2.9},
                                          {"id": 0, "time": 10}, {"id": 99, "time": 10}, {"id": "poison", "time": 0},
                                          {"id": "poison", "time": -4}],
                                "noBuffs": ["poison", 0, 99, 5], "delay": 3})");
    // Old id 0 is "fire" and old id 5 "poison"; old id 99 is outside the table and gives no buff.
    ASSERT_EQ(d.buffs.size(), 3u);
    EXPECT_EQ(d.buffs[0].id, 2);
    EXPECT_EQ(d.buffs[0].time, 60);
    EXPECT_EQ(d.buffs[1].id, 1);
    EXPECT_EQ(d.buffs[1].time, 2);
    EXPECT_EQ(d.buffs[2].id, 2);
    EXPECT_EQ(d.buffs[2].time, 10);
    // No-buffs are kept whatever the id.
    EXPECT_EQ(d.noBuffs, (std::vector<int32_t>{1, 2, 0, 1}));
    EXPECT_EQ(d.delay, 3);
    // Lists of the wrong kind are ignored; a member given twice is read twice (the lists grow).
    Read(R"({"buffs": {"id": "fire"}, "noBuffs": "fire"})");
    EXPECT_EQ(registry.Get(1).buffs.size(), 3u);
    Read(R"({"noBuffs": ["fire"]})");
    // The four entries of the first read plus this one.
    EXPECT_EQ(registry.Get(1).noBuffs.size(), 5u);
}

TEST_F(LiquidBuffs, ATimeThatIsNoNumberOrABuffNobodyRegisteredFails)
{
    struct Case {
        const char* data;
        const char* error;
    };
    // Unlike old id 99, which merely gives no buff, these entries stop the read. One without a
    // time and one that is a bare number both fail on the null found in place of a member.
    const Case cases[] = {
        {R"({"buffs": [{"id": "fire", "time": "60"}]})", "Cannot read json object: \"60\""},
        {R"({"buffs": [{"id": "fire"}]})", "Cannot read json object: null"},
        {R"({"buffs": [7]})", "Cannot read json object: null"},
        {R"({"buffs": [{"id": "ice", "time": 5}]})", "Cannot get id from key: \"ice\""},
        {R"({"buffs": [{"id": true, "time": 5}]})", "Cannot read json object: true"},
        {R"({"noBuffs": ["ice"]})", "Cannot get id from key: \"ice\""},
        {R"({"noBuffs": [[1]]})", "Cannot read json object"},
    };
    for (const Case& c : cases) {
        const std::string error = Fails(c.data);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.data << " gave " << error;
    }
}

TEST_F(LiquidBuffs, RecordsOutsideTheRegistry)
{
    EXPECT_EQ(registry.Count(), 1);
    // Cells written by content that is gone read the empty record.
    EXPECT_EQ(&registry.Get(2), &registry.Get(0));
    // Comparing addresses proves that record 0 itself comes back and not an equal copy. At is the
    // strict counterpart and throws for the same ids.
    EXPECT_EQ(&registry.Get(-1), &registry.Get(0));
    EXPECT_THROW(registry.At(2), std::out_of_range);
    EXPECT_THROW(registry.At(-1), std::out_of_range);
    // A name that was never registered has no record to read into.
    EXPECT_THROW(registry.InitializeLiquid(mod, "tar", Json::Load("{}")), std::exception);
}

// ---- loading -------------------------------------------------------------------------------------

class LiquidLoading : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // With these names set, a base mod that is meant to load has to register both water and
        // lava.
        wellKnown = {WellKnownLiquidNames};
    }
    // Gives one array with one object in it, a member with empty data for each name. The names go
    // in as they are, without escaping, and their order becomes the order of the ids.
    static std::string Liquids(const std::vector<std::string>& names)
    {
        std::string out = "[{";
        for (size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\": {}";
        return out + "}]";
    }
    std::vector<std::string> RootNames() const
    {
        std::vector<std::string> names;
        const NameIdMapper& root = RootRegistry(ModKind::LIQUID);
        for (int id = 1; id <= root.Count(); ++id) names.push_back(root.GetName(id));
        return names;
    }
    // The loading's error: the failure's text when the base mod failed; for another mod, the
    // error it was left out with (the others load).
    std::string LoadFails()
    {
        Load();
        if (!succeeded) return progress.FailureText();
        EXPECT_FALSE(g_modList->leftOut.empty()) << "the load neither failed nor left a mod out";
        // When no mod was left out, the check above has already recorded a failure; the empty
        // string avoids calling back() on an empty list.
        return g_modList->leftOut.empty() ? std::string() : g_modList->leftOut.back().message;
    }
};

TEST_F(LiquidLoading, NamesRegisterInFileOrderThenTheFolderThenTheNextMod)
{
    // The bare 4 between the objects is skipped without an error. In the mod, b.json is listed
    // before a.json, yet acid gets its id before slime: the folder's objects register by file
    // name, not in the order they were written.
    WriteBaseMod({{"data/liquids.json", R"([{"water": {"delay": 1}, "lava": {"delay": 5}}, 4, {"honey": {}}])"}});
    WriteMod("later", Package("later", R"("objectFolders": {"liquids": "liquids"})"),
             {{"data/liquids.json", R"([{"water": {"delay": 9}}])"},
              {"liquids/b.json", R"({"slime": {"damage": 3}})"},
              {"liquids/a.json", R"({"acid": {"damage": 7}})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    // The file's elements and members in order, then the folder's objects, then the next mod.
    EXPECT_EQ(RootNames(), (std::vector<std::string>{"water", "lava", "honey",
                                                     "later:water", "later:acid", "later:slime"}));
    ASSERT_NE(g_liquidRegistry, nullptr);
    EXPECT_EQ(g_liquidRegistry->Count(), 6);
    const NameIdMapper& root = RootRegistry(ModKind::LIQUID);
    EXPECT_EQ(root.FindID("water"), 1);
    EXPECT_EQ(root.FindID("lava"), 2);
    EXPECT_EQ(g_wellKnownLiquids.water, 1);
    EXPECT_EQ(g_wellKnownLiquids.lava, 2);
    EXPECT_EQ(g_liquidRegistry->Get(1).delay, 1);
    EXPECT_EQ(g_liquidRegistry->Get(2).delay, 5);
    // Both waters exist side by side: the base mod's with id 1 and delay 1, and the other mod's
    // under its prefix with id 4 and delay 9.
    EXPECT_EQ(g_liquidRegistry->Get(root.FindID("later:water")).delay, 9);
    EXPECT_EQ(g_liquidRegistry->Get(root.FindID("later:acid")).damage, 7);
    EXPECT_EQ(g_liquidRegistry->Get(root.FindID("later:slime")).damage, 3);
}

TEST_F(LiquidLoading, TwoObjectsOrOneGiveTheSameIds)
{
    for (const char* file : {R"([{"water": {}, "lava": {}}])", R"([{"water": {}}, {"lava": {}}])"}) {
        SCOPED_TRACE(file);
        WriteBaseMod({{"data/liquids.json", file}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        EXPECT_EQ(RootRegistry(ModKind::LIQUID).FindID("water"), 1);
        EXPECT_EQ(RootRegistry(ModKind::LIQUID).FindID("lava"), 2);
        // Loaded data is global, so each round releases it before the next load.
        KvTest::Logged([] { ReleaseGameData(); });
    }
}

TEST_F(LiquidLoading, AHundredAndTwentyEighthLiquidIsRefused)
{
    // Water and lava take ids 1 and 2, so l3 to l127 fill the range exactly and the number in each
    // of those names is its id.
    std::vector<std::string> names{"water", "lava"};
    for (int i = 3; i <= LiquidRegistry::MAX_LIQUID_ID; ++i) names.push_back("l" + std::to_string(i));
    WriteBaseMod({{"data/liquids.json", Liquids(names)}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_EQ(g_liquidRegistry->Count(), 127);
    KvTest::Logged([] { ReleaseGameData(); });

    // One more in the same file, or in a later mod's folder.
    names.push_back("l128");
    WriteBaseMod({{"data/liquids.json", Liquids(names)}});
    std::string error = LoadFails();
    EXPECT_NE(error.find("data\\liquids.json Register Error:\n"), std::string::npos) << error;
    EXPECT_NE(error.find("Cannot register the liquid \"l128\""), std::string::npos) << error;
    EXPECT_NE(error.find("127"), std::string::npos) << error;
    // FindID gives 0 for a name that is not registered, so the refused liquid has taken no id.
    EXPECT_EQ(RootRegistry(ModKind::LIQUID).FindID("l128"), 0);
    KvTest::Logged([] { ReleaseGameData(); });

    // Back to 127 names, so that the base mod loads again and the other mod's liquid is the one
    // too many. The error then names the file in the object folder.
    names.pop_back();
    WriteBaseMod({{"data/liquids.json", Liquids(names)}});
    WriteMod("more", Package("more", R"("objectFolders": {"liquids": "liquids"})"), {{"liquids/x.json", R"({"tar": {}})"}});
    error = LoadFails();
    EXPECT_NE(error.find("liquids/x.json Register Error:\n"), std::string::npos) << error;
    EXPECT_NE(error.find("Cannot register the liquid \"tar\""), std::string::npos) << error;
}

TEST_F(LiquidLoading, FailuresNameTheirFile)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<const char*> texts;
    };
    // Faults inside data/liquids.json come under the Register heading, even a bad buff time or
    // texture met while reading a liquid's data. Rows with such a fault in water still list lava,
    // so that the missing well-known name cannot be the error. In the last row the lookup of that
    // name is itself the failure, and no file heading is expected.
    const std::vector<Case> cases = {
        {"a name breaking the rules", {{"data/liquids.json", R"([{"wa ter": {}}])"}},
         {"data\\liquids.json Register Error:\n"}},
        {"a name given twice", {{"data/liquids.json", R"([{"water": {}}, {"water": {}}])"}},
         {"data\\liquids.json Register Error:\n"}},
        {"a file that does not parse", {{"data/liquids.json", R"([{"water": {})"}},
         {"data\\liquids.json Register Error:\n", "Cannot parse"}},
        {"a buff time that is no number", {{"data/liquids.json", R"([{"water": {"buffs": [{"id": 1, "time": "x"}]}, "lava": {}}])"}},
         {"data\\liquids.json Register Error:\n", "Cannot read json object: \"x\""}},
        {"a texture that is missing", {{"data/liquids.json", R"([{"water": {"textureData": "liquids/none.png"}, "lava": {}}])"}},
         {"data\\liquids.json Register Error:\n", "Cannot find the texture"}},
        {"a texture outside the mod", {{"data/liquids.json", R"([{"water": {"textureData": "../../x.png"}, "lava": {}}])"}},
         {"data\\liquids.json Register Error:\n", "outside its folder"}},
        {"lava missing", {{"data/liquids.json", R"([{"water": {}}])"}}, {"Cannot get id from key: \"lava\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBaseMod(c.files);
        const std::string error = LoadFails();
        for (const char* text : c.texts) EXPECT_NE(error.find(text), std::string::npos) << error;
        KvTest::Logged([] { ReleaseGameData(); });
    }
    // An object of the folder fails under its own path.
    WriteBaseMod({{"data/liquids.json", R"([{"water": {}, "lava": {}}])"}});
    // The name tar is valid and registers; its unknown buff is met when the data is read, hence
    // Initialize and not Register. The base mod is sound here, so the error is the one the other
    // mod was left out with.
    WriteMod("m", Package("m", R"("objectFolders": {"liquids": "liquids"})"),
             {{"liquids/bad.json", R"({"tar": {"noBuffs": ["nothing"]}})"}});
    const std::string error = LoadFails();
    EXPECT_NE(error.find("liquids/bad.json Initialize Error:\n"), std::string::npos) << error;
    EXPECT_NE(error.find("Cannot get id from key: \"nothing\""), std::string::npos) << error;
}

TEST_F(LiquidLoading, TexturesLoadFromTheModsFolders)
{
    // The base mod's texture is found under its textures folder, the other mod's edge.png beside
    // the object's own JSON file. Both files hold plain text, so the load has to find them but
    // does not need them to be images.
    WriteBaseMod({{"data/liquids.json", R"([{"water": {"textureData": "liquids/w.png"}, "lava": {}}])"},
                  {"textures/liquids/w.png", "not drawn here"}});
    WriteMod("m", Package("m", R"("objectFolders": {"liquids": "liquids"})"),
             {{"liquids/goo/goo.json", R"({"goo": {"borderTextureData": "edge.png"}})"},
              {"liquids/goo/edge.png", "not drawn here"}});
    Load();
    EXPECT_TRUE(succeeded) << progress.FailureText();
}

TEST_F(LiquidLoading, LiquidNamesInOtherData)
{
    WriteBaseMod({{"data/liquids.json", R"([{"water": {}, "lava": {}}])"}});
    WriteMod("m", Package("m"), {{"data/liquids.json", R"([{"water": {}}])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    Mod* m = g_modList->GetByID("m");
    ASSERT_NE(m, nullptr);
    // Through a mod, its own bare names come first; the base mod's and qualified names also resolve.
    g_loadingMod = m;
    // The global g_loadingMod decides how a bare name resolves: with m set, water is m:water with
    // id 3, while lava, which m does not have, falls through to the base mod's id 2. The starting
    // -1 equals none of the expected ids.
    int32_t id = -1;
    ReadLiquidIdFromJson(id, Json("water"), IdReadMode::REQUIRED);
    EXPECT_EQ(id, RootRegistry(ModKind::LIQUID).FindID("m:water"));
    ReadLiquidIdFromJson(id, Json("lava"), IdReadMode::REQUIRED);
    EXPECT_EQ(id, 2);
    ReadLiquidIdFromJson(id, Json("Grovanthel:water"), IdReadMode::REQUIRED);
    EXPECT_EQ(id, 1);
    // With no mod loading, a bare name is looked up as it stands in the root registry, where water
    // belongs to the base mod.
    g_loadingMod = nullptr;
    ReadLiquidIdFromJson(id, Json("water"), IdReadMode::REQUIRED);
    EXPECT_EQ(id, 1);
    EXPECT_THROW(ReadLiquidIdFromJson(id, Json("tar"), IdReadMode::REQUIRED), std::exception);
    // Optional reading stores 0, the id of the empty record, for an unknown name instead of
    // throwing.
    ReadLiquidIdFromJson(id, Json("tar"), IdReadMode::OPTIONAL);
    EXPECT_EQ(id, 0);
    // A number is refused here, unlike in the buff lists, where it is taken as an old id.
    EXPECT_THROW(ReadLiquidIdFromJson(id, Json(3), IdReadMode::REQUIRED), std::exception);
}
