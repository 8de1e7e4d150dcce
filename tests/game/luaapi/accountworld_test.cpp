// The runtime unit's account, world data and join bindings as scripts see them: in every machine,
// their members with defaults and errors, the files they read, write and remove, names that must
// stay inside their folders, the world being played, and the values going back to their pools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/scripting/scriptfixture.h"
#include "luaapi/gameluaclasses.h"
#include "scripting/modscriptvm.h"
#include "utils/kvfile.h"
#include "world/encodedfile.h"
#include "world/hostedworld.h"
#include "world/worlddata.h"

using Kelvane::IString;
using KvTest::Logged;
using KvTest::ScriptFixture;
using namespace Kelvane::LuaBind;

namespace fs = std::filesystem;

// Base of the tests below. Before each one it lays out a base mod, empties the account and world
// folders, registers two skins and starts the server machine; a test then runs Lua through E or
// Run and checks the returned text, the files under data, or both.
class AccountWorldBindings : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The path "private.lua" that EveryMachineHasTheBindings hands to ModScriptVM refers to
        // this script, so it has to be written before the mods are loaded.
        WriteBaseMod({{"scripts/private.lua", "x = 1"}});
        LoadMods();
        data = fs::path(Kelvane::File::GetPersistentDataPath().Str());
        // Saved files stay on disk between tests. Without a clean start, a leftover account or
        // world would upset checks such as the one that finds nothing but keep.dat in the accounts
        // folder.
        fs::remove_all(data / "accounts");
        fs::remove_all(data / "worlds");
        // The loaded base content has no skins yet: the default skin and one other, by name.
        NameIdMapper& skins = RootRegistry(ModKind::SKIN);
        // skin_22 is the one Load falls back to when an account file names an unknown skin;
        // skin_red is there so that the registry holds more than the default.
        skins.Register("skin_red");
        skins.Register("skin_22");
        StartVM(GameVM::SERVER);
    }
    void TearDown() override
    {
        // The hosted name is not part of the fixture, so a test that ended with it set would make
        // Save and Remove refuse that world in later tests. The empty name means that no world is
        // hosted.
        WorldNS::SetHostedWorldName("");
        ScriptFixture::TearDown();
    }
    // Takes a single Lua expression, which is why statements are wrapped in a function that is
    // called at once. The value comes back as text, and so does the message when the script raises
    // an error, which lets tests search it.
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    // The result comes first, then a newline, then what was logged meanwhile. A caller can
    // therefore check the start of the text for the value, as in "false\n", and search the rest
    // for a log message.
    std::string Logs(const std::string& expression)
    {
        std::string result;
        const std::string log = Logged([&] { result = E(expression); });
        return result + "\n" + log;
    }
    // Lua calls the finalizer of a userdata in one cycle and frees its memory in a later one, so
    // two full cycles are run to finish with everything unreachable.
    void Collect() { Run(GameVM::SERVER, "collectgarbage() collectgarbage()"); }
    // Creates the parent folders first because an ofstream does not. The stream is a temporary, so
    // the file is flushed and closed by the end of the statement and can be read straight away.
    static void WriteFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path data;
};

TEST_F(AccountWorldBindings, EveryMachineHasTheBindings)
{
    // Kept as one parenthesised expression so that the same text serves both Eval and the plain
    // Lua API call below, where "return " is put in front of it.
    const std::string check = "(type(AccountUtils.Load) == 'function' and type(WorldDataUtils.Save) == 'function' "
                              "and WorldData().daySpeed == 1 and JoinData().port == 0 and Account().skinID == 1 "
                              "and MiscUtils.isSinglePlayerMode == true)";
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        EXPECT_EQ(Eval(index, check), "true");
    }
    // The private machines of commands and mod windows too.
    std::unique_ptr<ModScriptVM> vm;
    // Built inside Logged to capture what loading logs, while the pointer is declared outside so
    // that the machine outlives the lambda.
    Logged([&] { vm = std::make_unique<ModScriptVM>(true, ModOf("Grovanthel"), Kelvane::Json::Load(R"({"path": "private.lua"})")); });
    ASSERT_NE(vm, nullptr);
    lua_State* L = vm->GetState();
    ASSERT_EQ(luaL_loadstring(L, ("return " + check).c_str()), 0);
    // On success the loaded chunk on the stack is replaced by its one result, on failure by an
    // error message, which the assertion prints. The pop at the end removes that single value
    // again.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST_F(AccountWorldBindings, MembersDefaultsAndErrors)
{
    // Both sides are text: a number is expected as "1" and a boolean as "false".
    struct Case {
        const char* expression;
        const char* result;
    };
    // Values can be made by calling the class, with .new or with :new_local, and the cases mix all
    // three. Fractions written to integer members are cut toward zero: worldSeed = -7.9 reads back
    // as -7, so 'Home', -7, 1.25 and true join to "Home-71.25true".
    const Case cases[] = {
        // A new WorldData has the defaults of a new world record.
        {"WorldData().worldName", ""},
        {"WorldData.new().worldSeed", "0"},
        {"WorldData:new_local().gameTime", "0"},
        {"WorldData().dayTime", "0"},
        {"WorldData().realDayTime", "0"},
        {"WorldData().daySpeed", "1"},
        {"WorldData().spawnXi", "510"},
        {"WorldData().spawnYi", "20"},
        {"WorldData().weatherTime", "0"},
        {"WorldData().gameMode", "0"},
        {"WorldData().windSpeed", "0"},
        {"WorldData().windAcc", "0"},
        {"WorldData().weatherRate", "0"},
        {"WorldData().isOnWeather", "false"},
        {"WorldData().noPvp", "false"},
        {"WorldData().noBlowTiles", "false"},
        {"WorldData().useLoginSystem", "false"},
        {"WorldData().noAllowWrongFormatPlayerName", "true"},
        {"WorldData().clientSideCharacters", "false"},
        // Written and read back.
        {"(function() local w = WorldData() w.worldName = 'Home' w.worldSeed = -7.9 w.realDayTime = 1.25 "
         "w.noPvp = true return w.worldName .. w.worldSeed .. w.realDayTime .. tostring(w.noPvp) end)()",
         "Home-71.25true"},
        // gameTime is written from a 32-bit integer, sign-extended into the 64-bit counter.
        {"(function() local w = WorldData() w.gameTime = 2147483647 return w.gameTime end)()", "2147483647"},
        {"(function() local w = WorldData() w.gameTime = -5 return w.gameTime end)()", "-5"},
        {"(function() local w = WorldData() w.gameTime = 12.7 return w.gameTime end)()", "12"},
        // JoinData.
        {"JoinData().playerName .. JoinData().worldName .. JoinData().address", ""},
        {"tostring(JoinData:new_local().multiplayer) .. JoinData.new().port", "false0"},
        {"(function() local j = JoinData() j.playerName = 'Ann' j.worldName = 'Home' j.address = '10.0.0.1' "
         "j.port = 7777 j.multiplayer = true return j.playerName .. j.worldName .. j.address .. j.port .. "
         "tostring(j.multiplayer) end)()",
         "AnnHome10.0.0.17777true"},
        // Account.
        {"Account().name .. Account.new().skinID", "default1"},
        {"(function() local a = Account:new_local() a.name = 'Bob' a.skinID = 3 return a.name .. a.skinID end)()",
         "Bob3"},
        // isSinglePlayerMode reads true and is not a function.
        {"type(MiscUtils.isSinglePlayerMode)", "boolean"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;

    struct Bad {
        const char* expression;
        const char* error;
    };
    // Some messages carry another name than scripts use: worldName is reported as 'mapName' and
    // skinID as 'skinId'. Reading JoinData.worldName on the class itself reaches the getter
    // without an instance, hence the same error as passing nil. Calls with missing, surplus or
    // wrongly typed arguments must raise an error, not return false.
    const Bad bad[] = {
        {"(function() local w = WorldData() w.daySpeed = 'fast' end)()", "invalid type in variable assignment."},
        {"(function() local w = WorldData() w.noPvp = 1 end)()", "invalid type in variable assignment."},
        {"(function() local j = JoinData() j.port = {} end)()", "invalid type in variable assignment."},
        {"(function() local a = Account() a.skinID = 'red' end)()", "invalid type in variable assignment."},
        {"JoinData['.get'].worldName(nil)",
         "invalid 'self' in accessing variable 'mapName'"},
        {"Account['.get'].skinID(nil)",
         "invalid 'self' in accessing variable 'skinId'"},
        {"JoinData.worldName", "invalid 'self' in accessing variable 'mapName'"},
        {"WorldData(1)", "error in function 'new'."},
        {"AccountUtils.Load('a')", "error in function 'Load'."},
        {"AccountUtils.Load('a', nil)", "error in function 'Load'."},
        {"AccountUtils.Load('a', WorldData())", "error in function 'Load'."},
        {"AccountUtils.Save(nil)", "error in function 'Save'."},
        {"AccountUtils.Remove({})", "error in function 'Remove'."},
        {"WorldDataUtils.Load('w', Account())", "error in function 'Load'."},
        {"WorldDataUtils.Save(JoinData())", "error in function 'Save'."},
        {"WorldDataUtils.Remove()", "error in function 'Remove'."},
        {"WorldDataUtils.GenerateSeed({})", "error in function 'GenerateSeed'."},
        {"WorldDataUtils.GenerateSeed('a', 'b')", "error in function 'GenerateSeed'."},
    };
    for (const Bad& b : bad) {
        const std::string result = E(b.expression);
        // The expected text only has to occur somewhere in the result, since a Lua message may
        // carry more around it, such as the script position.
        EXPECT_NE(result.find(b.error), std::string::npos) << b.expression << " gave " << result;
    }
}

TEST_F(AccountWorldBindings, SeedsFromTexts)
{
    // Letter case does not change the seed. Comparing two results avoids fixing a seed value here,
    // and the next check, with one letter changed, rules out a constant result.
    EXPECT_EQ(E("WorldDataUtils.GenerateSeed('abc')"), E("WorldDataUtils.GenerateSeed('ABC')"));
    EXPECT_NE(E("WorldDataUtils.GenerateSeed('abc')"), E("WorldDataUtils.GenerateSeed('abd')"));
    // A string of digits is a text like any other; the empty text draws a seed below 2^31.
    EXPECT_EQ(E("WorldDataUtils.GenerateSeed(12) == WorldDataUtils.GenerateSeed('12')"), "true");
    // Returns the first seed that is negative, too large or not whole, so a failure shows the
    // offending number instead of a plain false.
    EXPECT_EQ(E("(function() for i = 1, 50 do local s = WorldDataUtils.GenerateSeed('') "
                "if s < 0 or s >= 2^31 or s ~= math.floor(s) then return s end end return 'ok' end)()"),
              "ok");
    // Two random draws may be equal by chance, so one difference among twenty further draws is
    // enough.
    EXPECT_EQ(E("(function() local s = WorldDataUtils.GenerateSeed('') for i = 1, 20 do "
                "if WorldDataUtils.GenerateSeed('') ~= s then return 'differs' end end return 'same' end)()"),
              "differs");
}

TEST_F(AccountWorldBindings, AccountsSaveLoadAndRemove)
{
    Run(GameVM::SERVER, "local a = Account() a.name = 'Ann' AccountUtils.Save(a)");
    EXPECT_TRUE(fs::exists(data / "accounts" / "Ann.dat"));
    // A missing account gives false and leaves the account as it was.
    EXPECT_EQ(E("(function() local a = Account() a.name = 'kept' local ok = AccountUtils.Load('Nobody', a) "
                "return tostring(ok) .. a.name end)()"),
              "falsekept");
    // The account was saved as 'Ann' and is asked for as 'ann': it must be found, and its name
    // comes back as stored. World names, in contrast, are told apart by case.
    EXPECT_EQ(E("(function() local a = Account() local ok = AccountUtils.Load('ann', a) return tostring(ok) .. a.name "
                ".. a.skinID end)()"),
              "trueAnn1");

    // A skin name no skin has: the default skin, never an error.
    fs::create_directories(data / "accounts");
    // Written through the encoder because Load rejects plain text, as the Broken file below shows.
    // The file stores the skin by name, not by number, so the name can be one that the registry
    // lacks.
    ASSERT_TRUE(WorldNS::SaveEncodedText(IString((data / "accounts" / "Odd.dat").string()),
                                         R"({"name": "Odd", "skinId": "skin_that_went_away", "csc": {}})"));
    const std::string defaultSkin = std::to_string(RootRegistry(ModKind::SKIN).FindID("skin_22"));
    EXPECT_EQ(E("(function() local a = Account() local ok = AccountUtils.Load('Odd', a) return tostring(ok) .. ',' .. "
                "a.skinID end)()"),
              "true," + defaultSkin);
    // A file that is no account (and has no readable backup) gives false.
    WriteFile(data / "accounts" / "Broken.dat", "not an encoded file");
    EXPECT_EQ(Logs("AccountUtils.Load('Broken', Account())").substr(0, 5), "false");

    Run(GameVM::SERVER, "AccountUtils.Remove('Ann')");
    EXPECT_FALSE(fs::exists(data / "accounts" / "Ann.dat"));
    // Removing nothing must leave the other accounts alone, which Odd.dat then shows.
    Run(GameVM::SERVER, "AccountUtils.Remove('') AccountUtils.Remove('Nobody')");
    EXPECT_TRUE(fs::exists(data / "accounts" / "Odd.dat"));
}

TEST_F(AccountWorldBindings, WorldsSaveLoadAndRemove)
{
    // The values differ from the defaults, such as spawnXi 7 against 510 and daySpeed 2.5 against
    // 1, so a Load that reported success without filling the record would be noticed.
    Run(GameVM::SERVER, "local w = WorldData() w.worldName = 'Home' w.worldSeed = 12345 w.gameTime = -5 "
                        "w.daySpeed = 2.5 w.spawnXi = 7 w.noBlowTiles = true WorldDataUtils.Save(w)");
    // Saving a new world creates its whole folder, with the lists and subfolders as well as the
    // base record.
    for (const char* file : {"base.dat", "version.dat", "blacklist.json", "logins.json", "chunks", "players", "advancements"})
        EXPECT_TRUE(fs::exists(data / "worlds" / "Home" / file)) << file;
    EXPECT_EQ(E("(function() local w = WorldData() local ok = WorldDataUtils.Load('Home', w) return tostring(ok) .. ',' "
                ".. w.worldName .. ',' .. w.worldSeed .. ',' .. w.gameTime .. ',' .. w.daySpeed .. ',' .. w.spawnXi .. "
                "',' .. tostring(w.noBlowTiles) end)()"),
              "true,Home,12345,-5,2.5,7,true");
    // Missing and unreadable worlds give false; an unreadable one is logged.
    EXPECT_EQ(E("WorldDataUtils.Load('Elsewhere', WorldData())"), "false");
    WriteFile(data / "worlds" / "Broken" / "base.dat", "garbage");
    // The backup is spoiled too, so that it cannot stand in for the unreadable main file.
    WriteFile(data / "worlds" / "Broken" / "base.dat.bak", "more garbage");
    const std::string broken = Logs("WorldDataUtils.Load('Broken', WorldData())");
    EXPECT_EQ(broken.substr(0, 6), "false\n") << broken;
    EXPECT_NE(broken.find("Failed to read world:Broken"), std::string::npos) << broken;

    Run(GameVM::SERVER, "WorldDataUtils.Remove('Home')");
    EXPECT_FALSE(fs::exists(data / "worlds" / "Home"));
    // An empty name joined to the worlds path would mean the worlds folder itself; Broken still
    // being there shows that it was not deleted.
    Run(GameVM::SERVER, "WorldDataUtils.Remove('') WorldDataUtils.Remove('Elsewhere')");
    EXPECT_TRUE(fs::exists(data / "worlds" / "Broken"));
}

TEST_F(AccountWorldBindings, TheWorldBeingPlayedIsNeitherRemovedNorRewritten)
{
    Run(GameVM::SERVER, "local w = WorldData() w.worldName = 'Played' w.worldSeed = 1 WorldDataUtils.Save(w)");
    const fs::path base = data / "worlds" / "Played" / "base.dat";
    // Taken before the refused Save, so that an unchanged time afterwards shows the file was not
    // rewritten, even with equal content.
    const auto written = fs::last_write_time(base);
    // Setting the name is enough for the bindings to treat the world as played; the test starts no
    // hosting server.
    WorldNS::SetHostedWorldName("Played");
    EXPECT_NE(E("WorldDataUtils.Remove('Played')").find("Cannot remove the world \"Played\": it is being played."),
              std::string::npos);
    EXPECT_NE(E("(function() local w = WorldData() w.worldName = 'Played' w.worldSeed = 2 WorldDataUtils.Save(w) end)()")
                  .find("Cannot save the world \"Played\": it is being played."),
              std::string::npos);
    EXPECT_TRUE(fs::exists(base));
    EXPECT_EQ(fs::last_write_time(base), written);
    // Reading it is harmless, and other worlds are not held back.
    EXPECT_EQ(E("(function() local w = WorldData() WorldDataUtils.Load('Played', w) return w.worldSeed end)()"), "1");
    Run(GameVM::SERVER, "local w = WorldData() w.worldName = 'Other' WorldDataUtils.Save(w) WorldDataUtils.Remove('Other')");
    EXPECT_FALSE(fs::exists(data / "worlds" / "Other"));
    // Names are folder names: another letter case is another folder.
    EXPECT_EQ(E("(WorldDataUtils.Remove('played'))"), "nil");
    EXPECT_TRUE(fs::exists(base));
    // Once the server has stopped hosting it, the world is the scripts' again.
    WorldNS::SetHostedWorldName("");
    Run(GameVM::SERVER, "WorldDataUtils.Remove('Played')");
    EXPECT_FALSE(fs::exists(data / "worlds" / "Played"));
    {
        // The inner block ends the life of the scope object, which must clear the name again, as
        // the check after the block confirms.
        WorldNS::HostedWorldScope hosted("Scoped");
        EXPECT_TRUE(WorldNS::IsWorldHosted("Scoped"));
        EXPECT_FALSE(WorldNS::IsWorldHosted(""));
    }
    EXPECT_EQ(WorldNS::HostedWorldName(), "");
}

TEST_F(AccountWorldBindings, NamesStayInsideTheirFolders)
{
    // Files beside and above the folders that a name could reach by leaving its own.
    WriteFile(data / "victim.dat", "keep");
    // From accounts, "../victim" with .dat added leads to victim.dat; from worlds it leads to this
    // folder and its base.dat.
    WriteFile(data / "victim" / "base.dat", "keep");
    // The name "../accounts/keep" leaves the folder and comes back to this file, so looking only
    // at where a path ends up would let it through.
    WriteFile(data / "accounts" / "keep.dat", "keep");
    // An absolute name matters because joining one with the / of std::filesystem drops the folder
    // in front of it. Backslashes separate folders on Windows and are ordinary characters on
    // Linux.
    const char* names[] = {"../victim", "..", ".", "/tmp/kv-outside", "a/b", "a\\b", "../accounts/keep", "..\\victim"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A long bracket string holds the name as it is, backslashes included.
        const std::string escaped = std::string("[[") + name + "]]";
        // Load must answer false, but for Remove and Save the result is ignored: what counts is
        // the state of the disk, checked after all names have been tried.
        Logged([&] {
            EXPECT_EQ(E("AccountUtils.Load(" + escaped + ", Account())"), "false");
            EXPECT_EQ(E("WorldDataUtils.Load(" + escaped + ", WorldData())"), "false");
            E("AccountUtils.Remove(" + escaped + ")");
            E("WorldDataUtils.Remove(" + escaped + ")");
            E("(function() local a = Account() a.name = " + escaped + " AccountUtils.Save(a) end)()");
            E("(function() local w = WorldData() w.worldName = " + escaped + " WorldDataUtils.Save(w) end)()");
        });
    }
    EXPECT_TRUE(fs::exists(data / "victim.dat"));
    EXPECT_TRUE(fs::exists(data / "victim" / "base.dat"));
    EXPECT_TRUE(fs::exists(data / "accounts" / "keep.dat"));
    EXPECT_FALSE(fs::exists("/tmp/kv-outside.dat"));
    EXPECT_FALSE(fs::exists("/tmp/kv-outside"));
    // Nothing was written into the folders under a bad name either.
    for (const auto& entry : fs::directory_iterator(data / "accounts"))
        EXPECT_EQ(entry.path().filename(), "keep.dat");
    // The worlds folder may be absent or empty. The existence test comes first because is_empty
    // throws on a missing path.
    EXPECT_FALSE(fs::exists(data / "worlds") && !fs::is_empty(data / "worlds"));
}

TEST_F(AccountWorldBindings, ValuesGoBackToTheirPools)
{
    // Clears garbage left from earlier scripts, so that the counts below are a steady baseline to
    // return to.
    Collect();
    const int worlds = LuaValuePool<WorldNS::Data>::ThreadInstance().Pool().Count();
    const int joins = LuaValuePool<JoinNS::Data>::ThreadInstance().Pool().Count();
    const int accounts = LuaValuePool<Account>::ThreadInstance().Pool().Count();
    Run(GameVM::SERVER, "for i = 1, 300 do local w = WorldData() w.worldName = 'w' .. i local v = WorldData:new_local() "
                        "local j = JoinData.new() j.address = 'a' .. i local a = Account() a.name = 'n' .. i end");
    // Shows that the script really took values from the pool; otherwise the equalities below would
    // prove nothing. The loop makes 600 WorldData values, but the collector may run meanwhile, so
    // no exact number is expected.
    EXPECT_GT(LuaValuePool<WorldNS::Data>::ThreadInstance().Pool().Count(), worlds);
    Collect();
    EXPECT_EQ(LuaValuePool<WorldNS::Data>::ThreadInstance().Pool().Count(), worlds);
    EXPECT_EQ(LuaValuePool<JoinNS::Data>::ThreadInstance().Pool().Count(), joins);
    EXPECT_EQ(LuaValuePool<Account>::ThreadInstance().Pool().Count(), accounts);
    // A value taken again from the pool starts from the defaults, not from what the last one held.
    EXPECT_EQ(E("(function() local w = WorldData() w.spawnXi = 1 w = nil collectgarbage() collectgarbage() "
                "return WorldData().spawnXi end)()"),
              "510");
}
