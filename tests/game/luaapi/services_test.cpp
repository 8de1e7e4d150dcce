// The service units as scripts see them: registry lookups in the operated mod's scope, the
// script random numbers, the client's screen control, the data unit's constants and Mod.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/clientconfig.h"
#include "gui/clientgui.h"
#include "scripting/clientscripts.h"
#include "game/scripting/scriptfixture.h"
#include "scripting/scriptrandom.h"
#include "startup/intergratedclient.h"
#include "support/kvtestpaths.h"
#include "blocks/blockdatatable.h"
#include "integrate/kvintegratedenv.h"
#include "net/envirmentclient.h"
#include "net/envirmentserver.h"
#include "net/scriptworld.h"
#include "net/sessionserver.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

// Checks the service functions by running Lua in the client, server and, for registry names, world
// generation machines, and comparing the text or the C++ state left behind. A typical test writes
// its mods, loads them, starts the machines it needs and only then evaluates snippets. What a call
// does also hangs on globals outside the machines: the operated mod of a side, the script client,
// the side's world and its random state. Tests that point such a global at a local object reset it
// before that object is gone.
class ServicesTest : public ScriptFixture {
protected:
    // Base mod and m1 have a sword, m2 has none; m1 also has a shield.
    void LoadSwordMods()
    {
        UseItemsRow();
        // Both mods define sword, so the bare name is ambiguous on purpose; shield exists in m1
        // alone and m2 defines no items. Base items are registered under the bare name, those of
        // m1 under the prefix m1:.
        WriteBaseMod({{"data/items.json", R"(["sword", "stone"])"}});
        WriteMod("m1", Package("m1"), {{"data/items.json", R"(["sword", "shield"])"}});
        WriteMod("m2", Package("m2"));
        LoadMods();
    }
};

TEST_F(ServicesTest, NamesResolveInTheOperatedModsScope)
{
    LoadSwordMods();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        // A reference to the side's own slot, so each assignment below changes the mod whose scope
        // the next lookup uses without restarting the machine.
        Mod*& operated = OperatedMod(GameVM::Side(index));
        const std::string baseSword = std::to_string(RootRegistry(ModKind::ITEM).FindID("sword"));
        const std::string m1Sword = std::to_string(RootRegistry(ModKind::ITEM).FindID("m1:sword"));
        // With equal ids the scope checks below would pass whichever sword was found.
        ASSERT_NE(baseSword, m1Sword);

        operated = ModOf("m2");
        EXPECT_EQ(Eval(index, "Reg.ItemID('sword')"), baseSword);
        EXPECT_EQ(Eval(index, "Reg.ItemID('m1:sword')"), m1Sword);
        // A bare name is looked for in the operated mod and the base mod only; items of a third
        // mod need the prefix.
        EXPECT_NE(Eval(index, "Reg.ItemID('shield')").find("Cannot get id from key: \"shield\""), std::string::npos);
        operated = ModOf("m1");
        EXPECT_EQ(Eval(index, "Reg.ItemID('sword')"), m1Sword);
        // The way back from id to name gives the full registered name, prefix included, even while
        // m1 itself is operated.
        EXPECT_EQ(Eval(index, "Reg.ItemIDName(" + m1Sword + ")"), "m1:sword");
        EXPECT_EQ(Eval(index, "Reg.ItemIDName(" + baseSword + ")"), "sword");
        EXPECT_EQ(Eval(index, "Mod.current.modId"), "m1");
        // Outside any mod the base mod's scope serves.
        operated = nullptr;
        EXPECT_EQ(Eval(index, "Reg.ItemID('sword')"), baseSword);
        EXPECT_EQ(Eval(index, "Mod.current"), "nil");

        // Bad arguments and ids that name nothing are Lua errors.
        EXPECT_NE(Eval(index, "Reg.ItemID('sword', 1)").find("error in function 'ItemID'"), std::string::npos);
        EXPECT_NE(Eval(index, "Reg.ItemID({})").find("error in function 'ItemID'"), std::string::npos);
        // Covers ids below the first, far past the last, beyond 32 bits, and not a number.
        for (const char* id : {"0", "-1", "99999", "2^40", "0/0"}) {
            const std::string result = Eval(index, std::string("Reg.ItemIDName(") + id + ")");
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << id << " gave " << result;
        }
        // 21 kinds with both functions and SkeletonJointID, the data unit's seven maxima (items,
        // enchantments, advancements, recipe configs, recipes, biomes, biome types) and GetToolGradePriority; the
        // world generation has no ModTextureIDName.
        const char* count = index == GameVM::WORLDGEN ? "50" : "51";
        // Counting the functions makes an added or dropped binding show up here. The sum is 21 x 2
        // + 1 + 7 + 1 = 51, less one for the world generation. Other values in Reg are skipped by
        // the type test.
        EXPECT_EQ(Eval(index, "(function() local n = 0 for k, v in pairs(Reg) do "
                              "if type(v) == 'function' then n = n + 1 end end return n end)()"),
                  count);
    }
}

// Joint numbers by skeleton and joint name, the skeleton in the operated mod's scope.
TEST_F(ServicesTest, SkeletonJointIdsByName)
{
    // One valid joint as text, reused for each joint below, since only the joint names matter to
    // this test.
    const std::string joint = R"({"width": 1, "height": 1, "textureOffsetX": 0, "textureOffsetY": 0,
                                  "textureWidth": 1, "textureHeight": 1, "textureBeginIndex": 0})";
    // Body comes before head, which gives them the joint numbers 0 and 1.
    WriteBaseMod({{"data/skeletons.json", R"([{"man": {"joints": [{"body": )" + joint + R"(, "head": )" + joint +
                                              "}]}}]"}});
    // The same skeleton name with a different joint: which joints a script can find now tells
    // which skeleton was chosen.
    WriteMod("m1", Package("m1"), {{"data/skeletons.json", R"([{"man": {"joints": [{"tail": )" + joint + "}]}}]"}});
    LoadMods();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        Mod*& operated = OperatedMod(GameVM::Side(index));
        operated = nullptr;
        EXPECT_EQ(Eval(index, "Reg.SkeletonJointID('man', 'body')"), "0");
        EXPECT_EQ(Eval(index, "Reg.SkeletonJointID('man', 'head')"), "1");
        EXPECT_EQ(Eval(index, "Reg.SkeletonJointID('m1:man', 'tail')"), "0");
        operated = ModOf("m1");
        // The bare name now means m1's skeleton, whose first joint is tail.
        EXPECT_EQ(Eval(index, "Reg.SkeletonJointID('man', 'tail')"), "0");
        // The base mod's man has a head, but the scope is settled by the skeleton's name alone:
        // once m1's man is found, its missing joints are not sought in the base mod.
        EXPECT_NE(Eval(index, "Reg.SkeletonJointID('man', 'head')").find("Cannot get value from key: \"head\""),
                  std::string::npos);
        // A missing skeleton fails on an id and a missing joint on a value, so the two messages
        // tell a script which name was wrong.
        EXPECT_NE(Eval(index, "Reg.SkeletonJointID('nobody', 'head')").find("Cannot get id from key: \"nobody\""),
                  std::string::npos);
        EXPECT_NE(Eval(index, "Reg.SkeletonJointID('man')").find("error in function 'SkeletonJointID'"),
                  std::string::npos);
        operated = nullptr;
    }
}

TEST_F(ServicesTest, RandomNumbersFollowTheSidesState)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // A known start makes the first draws exact. Each draw advances the state and uses its upper
    // 16 bits: 12345 / 65536 gives 0, and 2215602558 / 65536 gives 33807. RandDouble(1) is then
    // 33807 / 65536 = 0.5158538818359375.
    ScriptRandom::SideState(ScriptSide::CLIENT) = 0;
    // x = 12345 (r 0), then x = 2215602558 (r 33807).
    EXPECT_EQ(Eval(GameVM::CLIENT, "Utils.RandInt(10)"), "0");
    EXPECT_EQ(ScriptRandom::SideState(ScriptSide::CLIENT), 12345u);
    EXPECT_EQ(Eval(GameVM::CLIENT, "string.format('%.17g', Utils.RandDouble(1))"), "0.5158538818359375");
    EXPECT_EQ(ScriptRandom::SideState(ScriptSide::CLIENT), 2215602558u);

    struct Case {
        const char* call;
        const char* result; // nil: only the range is checked
        bool draws;
    };
    // A call whose range is empty answers at once and leaves the state alone; 0.9 counts as 0
    // because the limit is cut to a whole number. RandInt(1) can only give 0 and still draws. The
    // difference matters because one extra or missing draw shifts all later numbers from that
    // state.
    const Case cases[] = {
        {"Utils.RandInt(1)", "0", true},          {"Utils.RandInt(0)", "0", false},
        {"Utils.RandInt(0.9)", "0", false},       {"Utils.RandTry(1)", "true", true},
        {"Utils.RandTry(0)", "false", false},     {"Utils.RandIntArea(5, 0)", "5", false},
        {"Utils.RandDoubleArea(1.5, -1)", "1.5", false}, {"Utils.RandDouble(0)", "0", false},
        {"Utils.RandSym(0)", "0", false},
    };
    for (const Case& c : cases) {
        // Read before each call, so the comparison covers this call's draw alone.
        const uint32_t before = ScriptRandom::SideState(ScriptSide::CLIENT);
        EXPECT_EQ(Eval(GameVM::CLIENT, c.call), c.result) << c.call;
        EXPECT_EQ(ScriptRandom::SideState(ScriptSide::CLIENT) != before, c.draws) << c.call;
    }
    for (int i = 0; i < 50; ++i) {
        // -3.7 is cut to -3 and the width is 2, so just -3 and -2 can come out; rounding down
        // would bring in -4.
        const int area = std::stoi(Eval(GameVM::CLIENT, "Utils.RandIntArea(-3.7, 2)"));
        EXPECT_TRUE(area == -3 || area == -2) << area;
        // The factor lies from 0 up to but not including 1, so with a negative limit the open end
        // is at -2 and 0 itself can occur.
        const double d = std::stod(Eval(GameVM::CLIENT, "Utils.RandDouble(-2)"));
        EXPECT_TRUE(d > -2 && d <= 0) << d;
        // The lower bound can be reached and the upper one cannot.
        const double s = std::stod(Eval(GameVM::CLIENT, "Utils.RandSym(3)"));
        EXPECT_TRUE(s >= -3 && s < 3) << s;
    }
    // The server draws on its own state; two entities with equal seeds draw the same numbers.
    const uint32_t client = ScriptRandom::SideState(ScriptSide::CLIENT);
    // Two separate seeds with the same value, one for each side, so equal results cannot come from
    // sharing a state.
    uint32_t seedA = 77, seedB = 77;
    std::string a, b;
    {
        // While this object lives, the side's draws use the given seed instead of the side's
        // state. The braces end its life before the next part.
        ScriptRandom::Designation entity(ScriptSide::SERVER, &seedA);
        a = Eval(GameVM::SERVER, "Utils.RandInt(1000) .. ',' .. Utils.RandInt(1000)");
    }
    {
        ScriptRandom::Designation entity(ScriptSide::CLIENT, &seedB);
        b = Eval(GameVM::CLIENT, "Utils.RandInt(1000) .. ',' .. Utils.RandInt(1000)");
    }
    EXPECT_EQ(a, b);
    // The client's two draws above went to seedB, so the side's own state has not moved.
    EXPECT_EQ(ScriptRandom::SideState(ScriptSide::CLIENT), client);
    // After the block the side draws on its own state again, not on the local seed.
    EXPECT_EQ(ScriptRandom::Current(ScriptSide::CLIENT), &ScriptRandom::SideState(ScriptSide::CLIENT));
    EXPECT_NE(Eval(GameVM::SERVER, "Utils.RandInt('x')").find("error in function 'RandInt'"), std::string::npos);
}

TEST_F(ServicesTest, QuitGameEndsTheMenuOnlyAndTheServerTwinIsInert)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    IntergratedClient client;
    // Scripts reach the client through this global pointer, which here refers to a local of the
    // test.
    g_pScriptClient = &client;
    // Still on the logo screen: nothing.
    Run(GameVM::CLIENT, "ClientStateManager.QuitGame() ClientStateManager.SaveAndExitGaming()");
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::Logo);
    // A request alone does not switch the screen; ChangeScreenState carries it out. Both are
    // needed before the client counts as being in the menu.
    Logged([&] {
        client.RequestScreenState(ScreenState::MainMenu);
        client.ChangeScreenState();
    });
    Run(GameVM::SERVER, "ClientStateManager.QuitGame()");
    // The server's function exists and accepts the call but leaves the request at the menu,
    // although the client is in a state where quitting would work.
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::MainMenu);
    EXPECT_NE(Eval(GameVM::SERVER, "ClientStateManager.QuitGame(1)").find("error in function 'QuitGame'"),
              std::string::npos);
    Run(GameVM::CLIENT, "ClientStateManager.QuitGame()");
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::Exit);
    // Cleared before the local client goes out of scope, and also to set up the call without a
    // client that follows.
    g_pScriptClient = nullptr;
    // Without a client the call does nothing.
    Run(GameVM::CLIENT, "ClientStateManager.QuitGame()");
}

// A client recording the floating texts scripts ask for.
class TipRecordingClient : public ScriptClient {
public:
    const ClientCamera* ScriptCamera() override { return nullptr; }
    ClientGui* ScriptGui() override { return nullptr; }
    void SaveAndExitGaming() override {}
    void QuitGame() override {}
    void ScriptAddTextTip(double x, double y, const std::string& text, uint8_t red, uint8_t green, uint8_t blue) override
    {
        // Casting to int drops the fraction, so a tip at y 20.5 is recorded as 20. The colour
        // parts go through to_string as numbers, not as characters.
        tips.push_back(text + "@" + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + "#" +
                       std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue));
    }
    std::vector<std::string> tips;
};

TEST_F(ServicesTest, AddTipsFloatsATextOnTheClientAndTheServersTwinNone)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    TipRecordingClient client;
    g_pScriptClient = &client;
    Run(GameVM::CLIENT, "MiscUtils.AddTips(10, 20.5, 'found it', Color(1, 2, 3, 4))");
    // The fourth colour value, 4, is not passed on: the client's function takes red, green and
    // blue only.
    EXPECT_EQ(client.tips, std::vector<std::string>{"found it@10,20#1,2,3"});
    // Wrong arguments are a Lua error, not a tip.
    EXPECT_NE(Eval(GameVM::CLIENT, "MiscUtils.AddTips(10, 20, 'x')").find("error"), std::string::npos);
    EXPECT_NE(Eval(GameVM::CLIENT, "MiscUtils.AddTips('a', 20, 'x', Color(1, 2, 3, 4))").find("error"), std::string::npos);
    // Still the one tip from the valid call, so the arguments are checked before anything is
    // handed to the client.
    EXPECT_EQ(client.tips.size(), 1u);
    // The server's twin checks its arguments and floats nothing: tips are the client's display.
    EXPECT_EQ(Eval(GameVM::SERVER, "type(MiscUtils.AddTips)"), "function");
    EXPECT_NE(Eval(GameVM::SERVER, "MiscUtils.AddTips(10, 20, 'x')").find("error in function 'AddTips'"), std::string::npos);
    EXPECT_EQ(client.tips.size(), 1u);
    g_pScriptClient = nullptr;
    // Without a client the call does nothing.
    Run(GameVM::CLIENT, "MiscUtils.AddTips(10, 20, 'x', Color(1, 2, 3, 4))");
}

TEST_F(ServicesTest, TheClientsViewIsReadOnlyAndAbsentOnTheServer)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // Without a client (or before its world) the view is empty and the pointer is not the game's.
    EXPECT_EQ(Eval(GameVM::CLIENT, "MiscUtils.screenX .. ',' .. MiscUtils.screenWidth .. ',' .. tostring(MiscUtils.gameInputAllowed)"),
              "0,0,false");
    EXPECT_EQ(Eval(GameVM::CLIENT, "MiscUtils.isSinglePlayerMode"), "true") << "the runtime unit's member stays";
    // On the server these members are absent and read as nil, unlike AddTips, which exists there
    // as a function without effect.
    EXPECT_EQ(Eval(GameVM::SERVER, "tostring(MiscUtils.screenX) .. tostring(MiscUtils.gameInputAllowed)"), "nilnil");
    // An assignment is a statement, so it is wrapped in a function that is called at once to fit
    // where an expression is expected.
    EXPECT_NE(Eval(GameVM::CLIENT, "(function() MiscUtils.screenX = 5 end)()").find("error"), std::string::npos);
}

namespace {

// A client with a GUI of its own, whose input state the test sets.
class GuiClient : public TipRecordingClient {
public:
    ClientGui* ScriptGui() override { return &gui; }
    // Must stay above gui, which is built from it: members are initialised in the order they are
    // declared.
    ClientConfig config;
    ClientGui gui{config, [](int32_t) {}};
};

} // namespace

// GameInput: the keys and buttons as the game takes them. A window that blocks the game (or a
// text box with the focus, which the GUI folds into the same flag) makes every key and button
// read as up; a pointer over a form, the buttons only; a right press the world used, the right
// button. The server's twin reads all as up; both
// check the key's range.
TEST_F(ServicesTest, GameInputReadsTheKeysAndButtonsOnlyWhileTheGameTakesThem)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // Joins five answers in a fixed order: key 65, left button, right button, keys allowed,
    // buttons allowed. Each expected string in the table below reads in that order.
    const char* read = "tostring(GameInput.isKeyPressed(65)) .. tostring(GameInput.isLeftButtonPressed) .. "
                       "tostring(GameInput.isRightButtonPressed) .. tostring(GameInput.keysAllowed) .. "
                       "tostring(GameInput.buttonsAllowed)";
    // Without a client nothing is the game's.
    EXPECT_EQ(Eval(GameVM::CLIENT, read), "falsefalsefalsefalsefalse");
    GuiClient client;
    g_pScriptClient = &client;
    // A reference to the GUI's live input state, so the flags set below are what the next script
    // call reads.
    ClientInputState& in = client.gui.Input();
    // Key 65 and both buttons stay down for the whole table, so any false in a row comes from the
    // flags and not from a released key.
    in.keys[65] = 1;
    in.leftHeld = in.rightHeld = true;
    struct Row {
        const char* what;
        bool allowed, overGui, rightTaken;
        const char* expected;
    };
    // Over a form, the key still reads as down while both buttons read as up. In the last row just
    // the right button reads as up, though buttonsAllowed stays true, since a used press does not
    // take the mouse away from the game.
    const Row rows[] = {
        {"the game's", true, false, false, "truetruetruetruetrue"},
        {"over a form", true, true, false, "truefalsefalsetruefalse"},
        {"a window or a text box", false, false, false, "falsefalsefalsefalsefalse"},
        {"both", false, true, false, "falsefalsefalsefalsefalse"},
        {"the right press opened a block", true, false, true, "truetruefalsetruetrue"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        in.gameInputAllowed = r.allowed;
        in.pointerOverGui = r.overGui;
        in.rightPressTaken = r.rightTaken;
        EXPECT_EQ(Eval(GameVM::CLIENT, read), r.expected);
    }
    // Back to the state in which input is allowed, so that the false for key 66 can come only from
    // the key not being held.
    in.gameInputAllowed = true;
    in.pointerOverGui = false;
    in.rightPressTaken = false;
    EXPECT_EQ(Eval(GameVM::CLIENT, "tostring(GameInput.isKeyPressed(66))"), "false") << "a key not held";
    EXPECT_EQ(Eval(GameVM::SERVER, read), "falsefalsefalsefalsefalse");
    for (const GameVM::VMIndex side : {GameVM::CLIENT, GameVM::SERVER}) {
        // 256 is the first number past the keys 0 to 255. The server checks the range as well, so
        // a wrong key fails alike on both sides even though no key reads as down there.
        EXPECT_NE(Eval(side, "GameInput.isKeyPressed(256)").find("invalid array<T, N> subscript"), std::string::npos);
        EXPECT_NE(Eval(side, "GameInput.isKeyPressed(-1)").find("invalid array<T, N> subscript"), std::string::npos);
        EXPECT_NE(Eval(side, "(function() GameInput.keysAllowed = true end)()").find("error"), std::string::npos);
    }
    g_pScriptClient = nullptr;
}

// The clock and the weather: the server's setters act on its environment, the client's read its
// copy and change nothing; wrong arguments are the functions' Lua errors.
TEST_F(ServicesTest, TheClockAndWeatherRowsOnBothSides)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    const BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map(chunks, blocks);
    // Two separate data records, so a setter that reached the wrong side would show in the other
    // one.
    WorldNS::Data serverWorld, clientWorld;
    SessionNS::SessionServer sessions{false};
    EnvirmentNS::EnvirmentServer serverEnv{serverWorld, chunks, sessions, nullptr};
    EnvirmentNS::EnvirmentClient clientEnv{clientWorld, false};
    // Both sides share the map and differ in the environment pointer, which is the part the clock
    // and weather functions work on.
    ScriptWorld server;
    server.map = &map;
    server.serverEnvironment = &serverEnv;
    ScriptWorld client;
    client.map = &map;
    client.clientEnvironment = &clientEnv;
    ScriptWorlds::Server() = server;
    ScriptWorlds::Client() = client;
    // Values that differ from those the server is given, so a read from the wrong side would be
    // noticed.
    clientWorld.dayTime = 64800;
    clientWorld.weatherTime = 5;

    Kelvane::IntegratedEnv::SetCurrentServerThread();
    Run(GameVM::SERVER, "MiscUtils.SetWeatherTime(100)");
    // Setting a weather time also starts the weather, without a separate call.
    EXPECT_TRUE(serverWorld.isOnWeather);
    EXPECT_EQ(serverWorld.weatherTime, 100);
    EXPECT_EQ(Eval(GameVM::SERVER, "MiscUtils.GetWeatherTime()"), "100");
    Run(GameVM::SERVER, "MiscUtils.SetDayTimeFormat(6, 30, 15)");
    // The stored time counts seconds from 6:00, so 6:30:15 becomes 30 x 60 + 15 = 1815.
    EXPECT_EQ(serverWorld.dayTime, 1815);
    EXPECT_EQ(Eval(GameVM::SERVER, "table.concat({MiscUtils.GetDayTimeFormat()}, ':')"), "6:30:15");
    // 90000 is more than the 86400 seconds of a day and reads back as 0, not as the 3600 that
    // wrapping round would give. The speed keeps its whole part, 2.
    Run(GameVM::SERVER, "MiscUtils.SetDayTime(90000) MiscUtils.SetDaySpeed(2.9)");
    EXPECT_EQ(Eval(GameVM::SERVER, "MiscUtils.GetDayTime() .. ',' .. MiscUtils.GetDaySpeed()"), "0,2");
    // A stored time of 0 is 6:00 on the clock, which counts as day.
    EXPECT_EQ(Eval(GameVM::SERVER, "MiscUtils.isNight"), "false");
    Run(GameVM::SERVER, "MiscUtils.SetWeatherTime(0/0)");
    EXPECT_EQ(serverWorld.weatherTime, 100) << "not a number changes nothing";
    // The format setter needs its three parts; two of them are an error, not a time with zero
    // seconds.
    for (const char* wrong : {"MiscUtils.SetWeatherTime('x')", "MiscUtils.SetDayTime()", "MiscUtils.SetDayTimeFormat(1, 2)"})
        EXPECT_NE(Eval(GameVM::SERVER, wrong).find("error in function"), std::string::npos) << wrong;

    Kelvane::IntegratedEnv::SetCurrentClientThread();
    // 64800 seconds are 18 hours, and 6:00 plus 18 hours is midnight, shown as 0 and not as 24.
    EXPECT_EQ(Eval(GameVM::CLIENT, "table.concat({MiscUtils.GetDayTimeFormat()}, ':')"), "0:0:0");
    Run(GameVM::CLIENT, "MiscUtils.SetWeatherTime(300) MiscUtils.SetDayTime(5)");
    EXPECT_EQ(clientWorld.weatherTime, 5);
    EXPECT_EQ(clientWorld.dayTime, 64800);
    EXPECT_EQ(serverWorld.weatherTime, 100) << "the client's setters are inert";
    EXPECT_EQ(Eval(GameVM::CLIENT, "MiscUtils.GetWeatherTime()"), "5");
    // Having no effect does not mean accepting anything: the client's setter still checks its
    // argument.
    EXPECT_NE(Eval(GameVM::CLIENT, "MiscUtils.SetWeatherTime({})").find("error in function"), std::string::npos);

    // The published worlds point to locals of this test, so they are emptied before those go out
    // of scope.
    ScriptWorlds::Server() = ScriptWorld();
    ScriptWorlds::Client() = ScriptWorld();
}

TEST_F(ServicesTest, DataUnitConstantsAndMods)
{
    WriteBaseMod();
    WriteMod("m1", Package("m1"));
    LoadMods();
    StartVM(GameVM::SERVER);
    const GameVM::VMIndex S = GameVM::SERVER;
    // The constants are joined without a separator, so one changed value alters the whole string.
    EXPECT_EQ(Eval(S, "TOOL_TYPE_BOW .. TOOL_TYPE_HELMET .. TOOL_TYPE_STAFF"), "5919");
    // The colour must arrive as the unsigned 32-bit value with all bits set, not as -1.
    EXPECT_EQ(Eval(S, "string.format('%d', COLOR_WHITE)"), "4294967295");
    // Red is in the lowest byte and blue in the third, with the highest byte at FF for full
    // opacity.
    EXPECT_EQ(Eval(S, "COLOR_RED == 0xFF0000FF and COLOR_BLUE == 0xFFFF0000"), "true");
    EXPECT_EQ(Eval(S, "NET_MODE_CLIENT .. NET_MODE_SERVER"), "10");
    EXPECT_EQ(Eval(S, "DeathReason.FALL .. DeathReason.POISON"), "310");
    // Looks for a name with the value 2 and expects none: the numbers have a gap there, and
    // filling it would make the loop return the new name.
    EXPECT_EQ(Eval(S, "(function() for k, v in pairs(DeathReason) do if v == 2 then return k end end return 'none' end)()"),
              "none");
    EXPECT_EQ(Eval(S, "GameMode.Creative == GAME_MODE_CREATIVE"), "true");
    EXPECT_EQ(Eval(S, "Mod.GetByID('m1').displayName"), "m1 mod");
    EXPECT_EQ(Eval(S, "Mod.GetByID('nobody')"), "nil");
    EXPECT_NE(Eval(S, "Mod.GetByID()").find("error in function 'GetByID'"), std::string::npos);
    // A mod's fields are its own; the list still finds it under the id it was loaded with.
    Run(S, "Mod.GetByID('m1').displayName = 'renamed'");
    // Read from the C++ side, which shows that the script changed the loaded mod itself and not a
    // copy of it.
    EXPECT_EQ(ModOf("m1")->displayName, "renamed");
    EXPECT_NE(Eval(S, "(function() Mod.GetByID('m1').version = {} end)()").find("invalid type"), std::string::npos);
}

// The repository's base mod, its entry script included.
class BaseModServices : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The parent folder has to exist before the recursive copy. Working on a copy keeps the
        // tests away from the repository's own files.
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        LoadMods();
    }
};

TEST_F(BaseModServices, ItemRecordsByNameInTheOperatedModsScope)
{
    StartVM(GameVM::SERVER);
    // Sets the server's operated mod directly, since this test runs on that side only.
    gpOperatedMod_s = ModOf("Grovanthel");
    EXPECT_EQ(Eval(GameVM::SERVER, "ItemRegistry.GetItemByIDName('dirt').idName"), "dirt");
    EXPECT_EQ(Eval(GameVM::SERVER, "ItemRegistry.GetItemByIDName('dirt').type == ITEM_TYPE_BLOCKS"), "true");
    // Goes from name to id and back to the record, so both lookups must agree on the same item.
    EXPECT_EQ(Eval(GameVM::SERVER, "ItemRegistry.GetItemByID(Reg.ItemID('dirt')).idName"), "dirt");
    EXPECT_NE(Eval(GameVM::SERVER, "ItemRegistry.GetItemByIDName('nothing')").find("Cannot get item from ItemRegistry: nothing"),
              std::string::npos);
    EXPECT_NE(Eval(GameVM::SERVER, "ItemRegistry.GetItemByID(0)").find("Cannot get item from ItemRegistry: 0"),
              std::string::npos);
    // Records are read-only.
    EXPECT_NE(Eval(GameVM::SERVER, "(function() ItemRegistry.GetItemByIDName('dirt').type = 3 end)()").find("error"),
              std::string::npos);
    // With no mod operated the lookup is logged and the base scope serves.
    gpOperatedMod_s = nullptr;
    std::string result;
    // The value is carried out by the capture while Logged returns the text, so one call yields
    // both the answer and the message to check.
    const std::string log = Logged([&] { result = Eval(GameVM::SERVER, "ItemRegistry.GetItemByIDName('dirt').idName"); });
    EXPECT_EQ(result, "dirt");
    EXPECT_NE(log.find("ItemRegistry_GetItemByIDName_s gpOperatedMod_s == nullptr"), std::string::npos) << log;
}

TEST_F(BaseModServices, StacksAndInventoriesGoThroughTheirJsonFormsAndBadFormsAreErrors)
{
    StartVM(GameVM::SERVER);
    gpOperatedMod_s = ModOf("Grovanthel");
    // Without local these become globals of the machine, so the expressions below can use dirt and
    // sword across separate calls.
    Run(GameVM::SERVER, "dirt = ItemRegistry.GetItemByIDName('dirt') sword = ItemRegistry.GetItemByIDName('grass_sword')");
    struct Case {
        const char* expression;
        const char* result;
    };
    // A stack is written with its item's name instead of the number, as dirt5 shows. Slots count
    // from 0: with nine dirt in slot 2 of 4, the form holds slotCount 4, one stack and index 2.
    // Called on an inventory, Deserialization replaces its contents in place, so the size goes
    // from 2 to 3.
    const Case cases[] = {
        {"(function() local t = ItemStack.new(dirt, 5):Serialization() return t.id .. t.stackSize end)()", "dirt5"},
        {"ItemStack.Deserialization(ItemStack.new(dirt, 7):Serialization()).stackSize", "7"},
        {"ItemStack.Deserialization({id = 'dirt', stackSize = 3}):GetItem().idName", "dirt"},
        {"(function() local s = ItemStack.new(sword) s:SetDurable(12) "
         "return ItemStack.Deserialization(s:Serialization()):GetDurable() end)()",
         "12"},
        // Empty slots are left out; the count and the places stay.
        {"(function() local i = Inventory.new(4) i:GetSlot(2):PushStack(ItemStack.new(dirt, 9)) local t = i:Serialization() "
         "return t.slotCount .. ',' .. #t.stacks .. ',' .. t.stacks[1].index end)()",
         "4,1,2"},
        {"(function() local i = Inventory.new(4) i:GetSlot(2):PushStack(ItemStack.new(dirt, 9)) "
         "local c = Inventory.Deserialization(i:Serialization()) "
         "return c.slotCount .. ',' .. c:GetSlot(2):GetStack().stackSize .. ',' .. tostring(c:GetSlot(1):HasStack()) end)()",
         "4,9,false"},
        // Read into an inventory of the script's: it takes the form's size and stacks.
        {"(function() local i = Inventory.new(2) i:Deserialization({slotCount = 3, stacks = {{index = 0, stack = {id = 'dirt', "
         "stackSize = 2}}}}) return i.slotCount .. ',' .. i:GetSlot(0):GetStack().stackSize end)()",
         "3,2"},
        // A stack's own script object: dirt has no item script.
        {"ItemStack.new(dirt):GetModItem()", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(GameVM::SERVER, c.expression), c.result) << c.expression;
    // Forms that are not a stack's or an inventory's are Lua errors, and an inventory read from a
    // bad form keeps what it had.
    Run(GameVM::SERVER, "kept = Inventory.new(2) kept:GetSlot(0):PushStack(ItemStack.new(dirt, 4))");
    // Index 2 with slotCount 2 is one past the last slot, and the negative and very large counts
    // must fail as well. The table that contains itself has no end, so the conversion must stop
    // with an error instead of following it for ever.
    const char* bad[] = {
        "ItemStack.Deserialization({id = 'no such item'})",
        "ItemStack.Deserialization(5)",
        "ItemStack.Deserialization()",
        "ItemStack.Deserialization({}, 1)",
        "Inventory.Deserialization({slotCount = 5000})",
        "Inventory.Deserialization({slotCount = 2, stacks = {{index = 7, stack = {id = 'dirt'}}}})",
        "kept:Deserialization({slotCount = -1})",
        "kept:Deserialization({slotCount = 2, stacks = {{index = 2, stack = {id = 'dirt'}}}})",
        "(function() local t = {} t.t = t return Inventory.Deserialization(t) end)()",
        "ItemStack():Serialization()",
        "Inventory():Serialization()",
    };
    for (const char* code : bad) EXPECT_EQ(Eval(GameVM::SERVER, code).rfind("error: ", 0), 0u) << code;
    // Two bad forms were read into kept itself, one with a bad count and one with a bad index. Its
    // size and its four dirt are unchanged, so a form is not applied in part.
    EXPECT_EQ(Eval(GameVM::SERVER, "kept.slotCount .. ',' .. kept:GetSlot(0):GetStack().stackSize"), "2,4");
    gpOperatedMod_s = nullptr;
}

TEST_F(BaseModServices, TheBaseModsEntryScriptRunsItsHooksOnBothSides)
{
    GameVM& gameVM = GameVM::GetInstance();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        // Sums the failures over all the hooks, so one failing hook is enough to fail the check,
        // and the captured log is then printed with it.
        int failed = 0;
        const std::string log = Logged([&] {
            // Runs one short life of the machine in order. UPDATE comes once between START and
            // EXIT, which is why the entry script reports 1 tick when it leaves.
            for (GameVM::Hook hook : {GameVM::INIT, GameVM::START, GameVM::PRE_UPDATE, GameVM::UPDATE, GameVM::RENDER,
                                      GameVM::EXIT})
                failed += gameVM.RunHooks(index, hook);
        });
        EXPECT_EQ(failed, 0) << log;
        const std::string side = index == GameVM::CLIENT ? "client" : "server";
        EXPECT_NE(log.find("Grovanthel 1.0.0 (Grovanthel) starts on the " + side + " side"), std::string::npos) << log;
        EXPECT_NE(log.find(side + ": leaving after 1 ticks"), std::string::npos) << log;
    }
}

TEST_F(ServicesTest, StartJoiningLeavesTheMenuOnlyAndClientStateReadsTheScreen)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // Sets three fields and leaves multiplayer alone, so the false checked at the end is the
    // default of a new JoinData.
    const std::string join = "local j = JoinData.new() j.playerName = 'Ayla' j.worldName = 'Hills' j.port = 70 "
                             "ClientStateManager.StartJoining(j)";
    // Without a client: the first screen, and nothing to join.
    EXPECT_EQ(Eval(GameVM::CLIENT, "ClientState.current"), "0");
    Run(GameVM::CLIENT, join);
    IntergratedClient client;
    g_pScriptClient = &client;
    // On the logo screen the request is ignored.
    Run(GameVM::CLIENT, join);
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::Logo);
    // The ignored request must not leave its data behind either, or a later join could start with
    // it.
    EXPECT_EQ(client.GetJoinData().playerName, "");
    Logged([&] {
        client.RequestScreenState(ScreenState::MainMenu);
        client.ChangeScreenState();
    });
    // Compares with the named constant, so the number of the menu screen can change without
    // touching this check.
    EXPECT_EQ(Eval(GameVM::CLIENT, "ClientState.current == ClientState.InMenu"), "true");
    EXPECT_EQ(Eval(GameVM::SERVER, "ClientState.current"), "1");
    // The server's twin and wrong arguments change nothing.
    Run(GameVM::SERVER, join);
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::MainMenu);
    // Covers a missing argument, nil, a plain table in place of a JoinData, and one argument too
    // many.
    for (const char* wrong : {"ClientStateManager.StartJoining()", "ClientStateManager.StartJoining(nil)",
                              "ClientStateManager.StartJoining({})", "ClientStateManager.StartJoining(JoinData.new(), 1)"})
        EXPECT_NE(Eval(GameVM::CLIENT, wrong).find("error in function 'StartJoining'"), std::string::npos) << wrong;
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::MainMenu);
    // From the menu: the request is the script's, and the connecting screen follows.
    Run(GameVM::CLIENT, join);
    // The same snippet as on the logo screen, so only the current screen decides whether it is
    // taken. The request and the join data are stored together.
    EXPECT_EQ(client.GetRequestedScreenState(), ScreenState::Connecting);
    EXPECT_EQ(client.GetJoinData().playerName, "Ayla");
    EXPECT_EQ(client.GetJoinData().worldName, "Hills");
    EXPECT_EQ(client.GetJoinData().port, 70);
    EXPECT_FALSE(client.GetJoinData().multiplayer);
    g_pScriptClient = nullptr;
}

// A client recording the display scales scripts ask for.
class ScaleRecordingClient : public TipRecordingClient {
public:
    void ScriptRequestDisplayScale(float scale) override { requested.push_back(scale); }
    // Differs from the 1 that scripts get without a client, so the test can tell that the value
    // really came from here.
    float ScriptDisplayScale() override { return 0.5f; }
    std::vector<float> requested;
};

TEST_F(ServicesTest, TheDisplayScaleIsTheClientsAndRefusesWhatIsNoNumber)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    // With no client to ask, the scale falls back to 1, which leaves sizes unchanged.
    EXPECT_EQ(Eval(GameVM::CLIENT, "MiscUtils.GetMapDisplayScale()"), "1");
    ScaleRecordingClient client;
    g_pScriptClient = &client;
    EXPECT_EQ(Eval(GameVM::CLIENT, "MiscUtils.GetMapDisplayScale()"), "0.5");
    Run(GameVM::CLIENT, "MiscUtils.SetMapDisplayScale(2) MiscUtils.SetMapDisplayScale(0.01)");
    // Infinity and 0/0 are numbers to Lua, so the type check lets them through, and 1e300 does not
    // fit a float. Such values are dropped before they reach the client.
    for (const char* bad : {"0/0", "1/0", "-1/0", "1e300"}) Run(GameVM::CLIENT, std::string("MiscUtils.SetMapDisplayScale(") + bad + ")");
    // Exactly the two usable requests, in order. The small 0.01 is passed on as it is, so any
    // limit on the scale is left to the client.
    EXPECT_EQ(client.requested, (std::vector<float>{2.0f, 0.01f}));
    // A string that holds no number is a Lua error, unlike the unusable numbers above, which are
    // ignored.
    EXPECT_NE(Eval(GameVM::CLIENT, "MiscUtils.SetMapDisplayScale('big')").find("error in function 'SetMapDisplayScale'"),
              std::string::npos);
    // The view is the client's: the server has neither function.
    EXPECT_EQ(Eval(GameVM::SERVER, "tostring(MiscUtils.GetMapDisplayScale) .. tostring(MiscUtils.SetMapDisplayScale)"), "nilnil");
    // The local client is about to go out of scope, so the global must not keep its address.
    g_pScriptClient = nullptr;
}
