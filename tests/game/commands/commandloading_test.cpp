// The commands row of the loader: names registered ("help" first) and definitions read for each
// mod in order, scripts loaded for both sides, and the failures wrapped with the file they came
// from; a second mod's command of a name already taken is a conflict that names the first mod.
#include <gtest/gtest.h>

#include <string>

#include "commands/commandluavm.h"
#include "commands/commandregistry.h"
#include "content/builtinnames.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/scripting/scriptfixture.h"

namespace {

// Writes mod packages, runs the loader over them and inspects the resulting g_commandRegistry,
// name table and completion trie, or the failure text. The successful load shows how ids follow
// reading order; the failing ones check the wording and which mod keeps a disputed name.
class CommandLoading : public KvTest::ScriptFixture {};

} // namespace

TEST_F(CommandLoading, FileThenFolderWithHelpFirstAndScriptsOnBothSides)
{
    // The folder's definitions come in through the package's object folders.
    WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"commands": "cmds"})"),
             {{"data/commands.json", R"([{"b": {"script": {"path": "b.lua"}}}, 5, {"a": {}}])"},
              {"scripts/b.lua", "function RunCommandFromPlayer(p) end"},
              {"cmds/c.json", R"({"c": {"op": "master"}})"}});
    LoadMods();
    ASSERT_NE(g_commandRegistry, nullptr);
    const NameIdMapper& root = RootRegistry(ModKind::COMMAND);
    EXPECT_EQ(root.FindID("help"), 1);
    // Ids follow the order of reading, not the alphabet: b precedes a in the file, the bare 5
    // between them is passed over without using up an id, and the folder's c comes last. The trie
    // returns the same names sorted.
    EXPECT_EQ(root.FindID("b"), 2);
    EXPECT_EQ(root.FindID("a"), 3);
    EXPECT_EQ(root.FindID("c"), 4);
    EXPECT_EQ(g_commandRegistry->Count(), 3u);
    EXPECT_EQ(g_commandRegistry->Find("help"), nullptr) << "help has a name but no definition";
    const CommandDefinition* b = g_commandRegistry->Find("b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->serverVM, nullptr);
    ASSERT_NE(b->clientVM, nullptr);
    EXPECT_TRUE(b->serverVM->HasRunCommandFromPlayer());
    // The script defines just the player entry point, and the two entry points are detected
    // separately.
    EXPECT_FALSE(b->serverVM->HasRunCommand());
    EXPECT_EQ(g_commandRegistry->Find("c")->opLevel, 2);
    EXPECT_EQ(CompletionTrie(TrieKind::COMMANDS).NamesStartingWith(""), (std::vector<std::string>{"a", "b", "c", "help"}));
}

TEST_F(CommandLoading, FailuresNameTheirFile)
{
    const struct {
        const char* file;
        const char* text;
        const char* wanted; // a part of the failure's text
    } cases[] = {
        {"data/commands.json", R"([{"x": {"parameters": [{"type": "CP_INTEGER", "min": 2, "max": 1}]}}])",
         "data\\commands.json Initialize Error:\ndata\\commands.json Register Error:\nCommand Error: x\nValue Range Error.\n"},
        {"data/commands.json", R"([{"x": {"script": {"path": "missing.lua"}}}])", "Cannot find lua script: scripts\\missing.lua"},
        {"data/commands.json", R"([{"x": {"script": {"path": "bad.lua"}}}])", "Lua Parsing Error."},
        {"data/commands.json", R"([{"x y": {}}])", "data\\commands.json Register Error:\n"},
        {"data/commands.json", R"([{"x": {"gameMode": "hard"}}])", "Cannot get value from key: \"hard\""},
        {"data/commands.json", R"([{"x": {}}, {"x": {}}])", "Command conflict: x (Mod \"Grovanthel\" already has this command)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The framework has already run SetUp once and will run TearDown at the end, so this pair
        // in reverse order keeps the calls balanced and gives the row a fresh start. Without it,
        // files and names from earlier rows could carry over.
        TearDown();
        SetUp();
        // bad.lua is written for every row, but it matters just where a definition names it.
        WriteBaseMod({{c.file, c.text}, {"scripts/bad.lua", "function ("}});
        Load();
        EXPECT_FALSE(succeeded);
        EXPECT_NE(progress.FailureText().find(c.wanted), std::string::npos) << progress.FailureText();
    }
}

TEST_F(CommandLoading, AnotherModsCommandOfATakenNameIsAConflict)
{
    WriteBaseMod({{"data/commands.json", R"([{"give": {}}])"}});
    WriteMod("m1", Package("m1"), {{"data/commands.json", R"([{"give": {}, "m1only": {}}])"}});
    Load();
    EXPECT_NE(RefusalText().find("Command conflict: give (Mod \"Grovanthel\" already has this command)"), std::string::npos)
        << RefusalText();
    // The refused load leaves the registry in place, with the first definition of give not
    // overwritten.
    ASSERT_NE(g_commandRegistry, nullptr);
    ASSERT_NE(g_commandRegistry->Find("give"), nullptr);
    EXPECT_EQ(g_commandRegistry->Find("give")->modId, "Grovanthel");
}
