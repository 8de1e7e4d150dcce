// The mod window types: names from "data\mod_uis.json" and the "guis" folder in order, their
// settings and hooks, and what a definition may not do -- each refused at load with the file and
// the key named, the definitions that would loop or overflow among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/scripting/scriptfixture.h"
#include "modui/moduiregistry.h"

using KvTest::ScriptFixture;

namespace {

// Looked up by name at each call, because ids are given out anew by each load.
int UIId(const std::string& name) { return RootRegistry(ModKind::MOD_UI).FindID(name); }

class ModUILoading : public ScriptFixture {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;

protected:
    // Takes more by value, so adding the file leaves the caller's list, such as a case's own,
    // unchanged. The package maps "guis" and "block_entity_ai" to the folders "guis" and "ais",
    // where the tests put their objects.
    void WriteUIs(const std::string& file, Files more = {})
    {
        more.push_back({"data/mod_uis.json", file});
        WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"guis": "guis", "block_entity_ai": "ais"})"),
                 more);
    }
    const ModUIType& Type(const std::string& name)
    {
        const ModUIType* t = g_modUIRegistry ? g_modUIRegistry->Find(UIId(name)) : nullptr;
        // A reference cannot be null, so a missing type throws; GoogleTest reports the exception
        // as a failure of the running test.
        if (!t) throw std::runtime_error("no mod UI " + name);
        return *t;
    }
    // Uses a LoadingProgress of its own to read the failure text after the load. EXPECT is used
    // because ASSERT only works in functions that return void.
    std::string Refusal()
    {
        LoadingProgress record;
        Load(record);
        EXPECT_FALSE(succeeded);
        return record.FailureText();
    }
};

} // namespace

TEST_F(ModUILoading, TypesRegisterInFileOrderThenTheFolderWithTheirSettings)
{
    // Holds two objects and two entries that are not objects. The latter take no id and do not
    // stop the load, nor does the unknown key in bag.
    WriteUIs(R"([{"bag": {"x": 12.9, "y": -3, "width": 200, "height": "tall", "isHookPlayer": 1, "autoResize": true,
                          "removeBorderLeft": true, "loadInventoryGUI": true, "unknownKey": 5},
                  "shelf": {"hookBlockEntityId": "Storage", "canAccessShortcut": true}},
                 {"crate": {"hookBlockEntityId": "board", "resizeWithInventory": true}, "urn": {"isHookPlayer": true}},
                 "not an object", 7])",
             {{"guis/lens/lens.json", R"({"lens": {"width": 64, "defaultAI": "loupe", "removeBorderTop": true}})"},
              {"guis/loupe.json", R"({"loupe": {"modData": [["int", "zoom"]]}})"},
              {"ais/board.json", R"({"board": {}})"}});
    LoadMods();
    ASSERT_NE(g_modUIRegistry, nullptr);
    EXPECT_EQ(UIId("bag"), 1);
    EXPECT_EQ(UIId("shelf"), 2);
    EXPECT_EQ(UIId("crate"), 3);
    EXPECT_EQ(UIId("urn"), 4);
    // The lens file names loupe as its default AI, so loupe is registered before it: loupe gets 5
    // and lens 6.
    EXPECT_EQ(UIId("loupe"), 5) << "the folder's after the file's, a default first";
    EXPECT_EQ(UIId("lens"), 6);
    // Six types and the unnamed record 0 make 7.
    EXPECT_EQ(g_modUIRegistry->Count(), 7) << "record 0 is never named";

    const ModUIType& bag = Type("bag");
    // 12.9 becomes 12, while the string given for height leaves it at 0 and the number 1 does not
    // set isHookPlayer.
    EXPECT_EQ(bag.x, 12) << "a number is truncated";
    EXPECT_EQ(bag.y, -3);
    EXPECT_EQ(bag.width, 200);
    EXPECT_EQ(bag.height, 0) << "a value of another type leaves the field";
    EXPECT_FALSE(bag.isHookPlayer) << "flags take booleans only";
    EXPECT_TRUE(bag.autoResize);
    EXPECT_TRUE(bag.removeBorderLeft);
    EXPECT_TRUE(bag.loadInventoryGUI);
    EXPECT_FALSE(bag.hookBlockEntity.present);
    EXPECT_FALSE(bag.hasScript);

    const ModUIType& shelf = Type("shelf");
    EXPECT_TRUE(shelf.hookBlockEntity.present);
    EXPECT_EQ(shelf.hookBlockEntity.kind, BlockNS::KIND_STORAGE) << "a kind's name is that kind";
    EXPECT_EQ(shelf.hookBlockEntity.id, 0);
    EXPECT_TRUE(shelf.canAccessShortcut);

    const ModUIType& crate = Type("crate");
    EXPECT_EQ(crate.hookBlockEntity.kind, BlockNS::KIND_MOD) << "another name is a scripted block entity";
    // The id is the one the block entity registry gave to "board" from the ais folder, whereas a
    // built-in kind such as Storage leaves the id at 0.
    EXPECT_EQ(crate.hookBlockEntity.id, RootRegistry(ModKind::BLOCK_ENTITY).FindID("board"));
    EXPECT_TRUE(crate.resizeWithInventory);
    EXPECT_TRUE(Type("urn").isHookPlayer);
    EXPECT_EQ(Type("lens").width, 64);
    EXPECT_TRUE(Type("lens").removeBorderTop);
    EXPECT_EQ(g_modUIRegistry->Find(0), nullptr);
    // The ids run from 1 to 6, so 7 is the first one past the end.
    EXPECT_EQ(g_modUIRegistry->Find(7), nullptr);
    EXPECT_GT(Type("loupe").modData, 0);
    // lens declares no mod data and shares the value of loupe, its default AI; bag has neither and
    // stays at 0.
    EXPECT_EQ(Type("lens").modData, Type("loupe").modData) << "a default AI's mod data without its own";
    EXPECT_EQ(Type("bag").modData, 0);
}

TEST_F(ModUILoading, ADefinitionThatLoopsOverflowsOrNamesNothingIsRefusedWithItsFileAndKey)
{
    struct Case {
        const char* what;
        std::string file;
        Files more;
        // Each of these parts must occur somewhere in the failure text, so the wording around them
        // may change.
        std::vector<std::string> expected;
    };
    // The failure text names this file with a backslash, though it was written with a forward
    // slash; files from the guis folder are named with forward slashes.
    const std::string file = "data\\mod_uis.json";
    // In the chain case a takes c and b takes a, which is still allowed; c taking b would close
    // the circle b, a, c, so c is the one named. The number cases lie outside -2147483648 to
    // 2147483647: 3000000000 and 1e10 above it, -1e12 below it.
    const std::vector<Case> cases = {
        {"a default naming itself", R"([{"a": {"default": "a"}}])", {}, {file, "Cannot use mod UI itself as default: a"}},
        {"a chain of defaults back to itself", R"([{"a": {"default": "c"}, "b": {"default": "a"}, "c": {"default": "b"}}])",
         {}, {file, "Mod UI \"c\" cannot take \"b\" as default: its defaults lead back to it."}},
        {"a position past 32 bits", R"([{"a": {"x": 3000000000}}])", {}, {file, "\"x\" of mod UI \"a\" lies outside the 32-bit range"}},
        {"a size below 32 bits", R"([{"a": {"height": -1e12}}])", {}, {file, "\"height\" of mod UI \"a\""}},
        {"a default AI naming itself", "[]", {{"guis/a.json", R"({"a": {"defaultAI": "a"}})"}},
         {"Cannot make link from \"a\" to \"a\"."}},
        {"a block entity that is not a name", R"([{"a": {"hookBlockEntityId": 5}}])", {}, {file, "Cannot read json object: 5"}},
        {"a block entity no mod has", R"([{"a": {"hookBlockEntityId": "nothing"}}])", {}, {file, "nothing"}},
        {"a sound no mod has", R"([{"a": {"loadSound": "no_such_sound"}}])", {}, {file, "no_such_sound"}},
        {"a default no mod has", R"([{"a": {"default": "ghost"}}])", {}, {file, "ghost"}},
        {"a script that is not there", R"([{"a": {"script": {"path": "missing.lua"}}}])", {}, {file, "Cannot find lua script: scripts\\missing.lua"}},
        {"a folder object's own default", "[]", {{"guis/a.json", R"({"a": {"default": "a"}})"}},
         {"guis/a.json Initialize Error", "Cannot use mod UI itself as default: a"}},
        {"a folder object past 32 bits", "[]", {{"guis/b.json", R"({"b": {"width": 1e10}})"}},
         {"guis/b.json Initialize Error", "\"width\" of mod UI \"b\""}},
        {"a file that does not parse", "[{", {}, {file, "Register Error"}},
    };
    for (const Case& c : cases) {
        WriteUIs(c.file, c.more);
        const std::string refusal = Refusal();
        // EXPECT lets the remaining cases run after a mismatch, and the message shows the whole
        // refusal.
        for (const std::string& part : c.expected)
            EXPECT_NE(refusal.find(part), std::string::npos) << c.what << ": " << refusal;
        // Cases reuse names such as "a", so what a failed load left registered is released before
        // the next one.
        KvTest::Logged([] { ReleaseGameData(); });
        // A file like guis/a.json would otherwise stay on disk and be loaded again in later cases
        // that do not write it, giving them the wrong refusal.
        std::filesystem::remove_all(Abs("mods"));
    }
}
