// The core services as scripts use them: the application and window variables, the frame clock,
// audio, joysticks, touches, the mouse and the keyboard's combinations; and the rule by which every
// kind of integer parameter takes a number.
#include <SDL2/SDL.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "audio/kvaudio.h"
#include "engine/audio/kvwavfixture.h"
#include "engine/script/bindings/luabindtestsupport.h"
#include "input/kvgamewindow.h"
#include "utils/kvfile.h"

// The engine links SDL privately; these resolve at run time through it.
#pragma weak SDL_JoystickAttachVirtual
#pragma weak SDL_JoystickDetachVirtual

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using BindTest::ArgumentError;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

// Ten ways of handing over an integer are crossed with eleven numbers. The point is that a field,
// a constructor and a method argument of the same kind never disagree about the same number.
TEST(LuaIntegerParameters, EveryKindTakesNumbersByTheSameRule)
{
    BindTest::State L;
    // Numbers given, and what each kind keeps: within its range a number is itself (truncated);
    // beyond it, it saturates; NaN gives 0; an unsigned kind takes -2^31..-1 as their two's
    // complement, and a byte keeps the low 8 bits of the unsigned value.
    const char* const numbers[] = {"2^31", "2^32-1", "2^32", "1e300", "-1", "-2^31-1", "0/0", "1/0", "-1/0", "2.9", "-2.9"};
    // The entries stand in the order of numbers, and the loop below indexes all the lists with one
    // counter, so a new number needs a new entry in each of the three. Saturation shows at 2^32-1,
    // which gives 2147483647 and does not wrap to -1.
    const std::vector<std::string> asInt = {"2147483647", "2147483647", "2147483647", "2147483647", "-1", "-2147483648",
                                            "0", "2147483647", "-2147483648", "2", "-2"};
    // -1 becomes 4294967295, but -2^31-1 lies below the range taken as two's complement and gives
    // 0. -2.9 is truncated to -2 first and then becomes 4294967294.
    const std::vector<std::string> asUnsigned = {"2147483648", "4294967295", "4294967295", "4294967295", "4294967295",
                                                 "0", "0", "4294967295", "0", "2", "4294967294"};
    // The byte is cut from the unsigned result, not from the number given: 2^32 has already
    // saturated to 4294967295, whose low 8 bits are 255, while 2^31 fits and leaves 0. -2.9
    // becomes 4294967294 and then 254.
    const std::vector<std::string> asByte = {"0", "255", "255", "255", "255", "0", "0", "255", "0", "2", "254"};
    const struct {
        const char* kind;
        const char* code; // $ stands for the number
        // A reference to one of the three lists above, which live as long as this table.
        const std::vector<std::string>& expected;
    } kinds[] = {
        {"int field", "local r = Rect() r.x = $ return r.x", asInt},
        {"int constructor argument", "return Rect.new($, 0, 0, 0).y + Rect.new($, 0, 0, 0).x", asInt},
        {"int method argument", "local s = ByteStream() s:writeInt($) return s:readInt()", asInt},
        {"int as a variable-length integer", "local s = ByteStream() s:writeIntVarLen($) return s:readIntVarLen()", asInt},
        {"unsigned field", "local s = Size() s.width = $ return s.width", asUnsigned},
        {"unsigned constructor argument", "return ObbDouble.new(0, 0, $, 0, 0).width", asUnsigned},
        {"unsigned static argument", "return ImageInfo.new($, 0, 1).width", asUnsigned},
        {"unsigned field of a generated constructor", "return RectFloat(0, 0, 0, $).height", asUnsigned},
        {"byte field", "local c = Color() c.red = $ return c.red", asByte},
        {"byte method argument", "local b = Bytes() b:add($) return b[1]", asByte},
    };
    for (const auto& k : kinds) {
        for (size_t i = 0; i < std::size(numbers); ++i) {
            std::string code = k.code;
            // Replaces every $, since the constructor case has two: there y is 0, so the sum is
            // the x under test. The parentheses keep an expression such as 2^32-1 together as one
            // operand. The inserted text holds no $, so the search comes to an end.
            for (size_t at; (at = code.find('$')) != std::string::npos;) code.replace(at, 1, std::string("(") + numbers[i] + ")");
            EXPECT_EQ(Eval(L, code), k.expected[i]) << k.kind << ": " << numbers[i];
        }
    }
    // A key outside 0..255 after the same conversion is refused; NaN is key 0.
    EXPECT_EQ(Eval(L, "return Input.keyboard:isKeyPressed(0/0), Input.keyboard:isKeyPressed(255.9)"), "false,false");
    // These pass the conversion and fail at the lookup: -1 becomes 4294967295, and 1e300 and 1/0
    // saturate to the same value, all far beyond the last key, 255.
    for (const char* key : {"256", "-1", "1e300", "1/0", "2^31"}) {
        EXPECT_EQ(ErrorOf(L, std::string("Input.keyboard:isKeyPressed(") + key + ")"), "invalid array<T, N> subscript") << key;
    }
    // A schedule's interval is unsigned.
    IntegratedEnv env(false);
    // Pushed without ownership: the environment stays on the C++ stack, and Lua's collector does
    // not delete it.
    tolua_pushusertype(L, &env, "IntegratedEnv");
    lua_setglobal(L, "env");
    // The ids are kept in globals so that the C++ side can fetch the schedules and read their
    // intervals, which checks the stored value and not a converted copy.
    Eval(L, "a = env:createSchedule(2^32 - 1) b = env:createSchedule(-1) c = env:createSchedule(1e300) d = env:createSchedule()");
    lua_getglobal(L, "a");
    EXPECT_EQ(env.GetSchedule(*static_cast<EntityID*>(tolua_tousertype(L, -1, nullptr))).interval, 4294967295u);
    lua_getglobal(L, "c");
    EXPECT_EQ(env.GetSchedule(*static_cast<EntityID*>(tolua_tousertype(L, -1, nullptr))).interval, 4294967295u);
    lua_getglobal(L, "d");
    // Without an argument the interval is 0.
    EXPECT_EQ(env.GetSchedule(*static_cast<EntityID*>(tolua_tousertype(L, -1, nullptr))).interval, 0u);
    // Removes the three ids pushed above. They stayed on the stack while the pointers into them
    // were in use.
    lua_pop(L, 3);
    env.ClearAllSchedules();
}

TEST(LuaAppWindowAndTime, ModuleVariablesReadTheEngineRecords)
{
    BindTest::State L;
    // The expected sizes are built from the window's own records, so the test does not depend on
    // the display it runs on.
    const Size<unsigned int> display = g_gameWindow.GetDisplayResolution();
    ExpectCases(L, {
        {"return App.isPC, App.isMobile, App.engineVersion, App.dataPath", "true,false,1.0.0,assets"},
        {"return App.persistentDataPath", File::GetPersistentDataPath().Str()},
        {"return type(App.appName), type(App.companyName)", "string,string"},
        {"return GameWindow.width, GameWindow.height, GameWindow.fullScreen, GameWindow.caption",
         std::to_string(g_gameWindow.GetWindowWidth()) + "," + std::to_string(g_gameWindow.GetWindowHeight()) +
             ",false," + g_gameWindow.GetCaption().Str()},
        {"local s = GameWindow.displayResolution return tolua.type(s), s.width, s.height",
         "Size," + std::to_string(display.width) + "," + std::to_string(display.height)},
        // Assigned read-only variables stay in the module table and leave the engine alone.
        {"GameWindow.width = 5 return GameWindow.width, rawget(GameWindow, 'width')", "5,5"},
    });
    // On a thread that is not the client's, the clock is the default one that nothing advances.
    std::string seen;
    // The Lua state is created inside the thread, so both the bindings and the clock they read are
    // used from a thread that has no client role.
    std::thread t([&] {
        BindTest::State state;
        seen = Eval(state, "return string.format('%.9g', Time.deltaTime), string.format('%.9g', Time.smoothDeltaTime), "
                           "Time.frameCount, Time.realtimeSinceStartup");
    });
    t.join();
    // This is 1/60 in single precision. Nine digits are printed to tell it from the double, which
    // would read 0.0166666667.
    EXPECT_EQ(seen, "0.0166666675,0.0166666675,0,0");
}

class LuaAudioTest : public testing::Test {
protected:
    // The audio environment is opened once for all tests of the suite, while L and its wav global
    // are made anew for each one.
    static void SetUpTestSuite() { g_audio.BeginAudioEnv(); }
    static void TearDownTestSuite() { g_audio.EndAudioEnv(); }
    void SetUp() override
    {
        PushValue(L, MakeWav(0.3));
        lua_setglobal(L, "wav");
    }
    static Bytes MakeWav(double seconds) { return KvTest::MakeWav(seconds); }

    BindTest::State L;
};

TEST_F(LuaAudioTest, SoundsAndMusicLoadPlayFadeAndUnload)
{
    // The file goes into the persistent data directory under its full path. Scripts reach it
    // through the global file, and the path appears again in the error text checked below.
    const std::string file = (std::filesystem::path(File::GetPersistentDataPath().Str()) / "luaaudio.wav").string();
    const Bytes bytes = MakeWav(0.05);
    KvTest::WriteAll(file, std::string(bytes.Data(), static_cast<size_t>(bytes.Count())));
    lua_pushstring(L, file.c_str());
    lua_setglobal(L, "file");
    // The cases share one Lua state and must stay in this order: sound and music are globals set
    // by the loading cases, used by the playback cases and unloaded by the last one. Volumes are
    // clamped to 0..1, so 2 reads back as 1 and -1 as 0. stopMusic(500) leaves the music fading
    // out, while stopMusic() ends it at once and returns the state to 0.
    ExpectCases(L, {
        {"return Audio.musicVolume", "1"},
        {"Audio.setMusicVolume(2) local a = Audio.musicVolume Audio.setMusicVolume(-1) local b = Audio.musicVolume "
         "Audio.setMusicVolume(0.5) return a, b, Audio.musicVolume",
         "1,0,0.5"},
        {"Audio.setAllSoundEffectVolume(0.25) Audio.setAllSoundEffectVolume(0/0) return 1", "1"},
        // Found by fuzzing: a volume that is not a number reached the mixer's integer level.
        {"Audio.setMusicVolume(0/0) local a = Audio.musicVolume Audio.setMusicVolume(0.5) return a", "0"},
        {"local b = AssetBundle() b:addFileData('s.wav', wav) sound = Audio.loadSoundEffectFromMemory(wav) "
         "local part = Audio.loadSoundEffectFromMemory(wav, 0, wav.count) local fromFile = "
         "Audio.loadSoundEffectFromFileSystem(file) local fromBundle = Audio.loadSoundEffectFromAssetBundle(b, 's.wav') "
         "Audio.unloadSoundEffectByID(part) Audio.unloadSoundEffectByID(fromFile) Audio.unloadSoundEffectByID(fromBundle) "
         "return sound > 0, part ~= sound",
         "true,true"},
        {"local b = AssetBundle() b:addFileData('m.wav', wav) music = Audio.loadMusicEffectFromMemory(wav) "
         "local part = Audio.loadMusicEffectFromMemory(wav, 0, wav.count) local fromFile = "
         "Audio.loadMusicEffectFromFileSystem(file) local fromBundle = Audio.loadMusicEffectFromAssetBundle(b, 'm.wav') "
         "Audio.unloadMusicEffectByID(part) Audio.unloadMusicEffectByID(fromFile) Audio.unloadMusicEffectByID(fromBundle) "
         "return music > 0",
         "true"},
        {"Audio.playMusic(music) return Audio.isMusicPlaying(), Audio.getMusicPlayingTimePoint(music)", "true,0"},
        {"Audio.pauseMusic() local p = Audio.isMusicPaused() Audio.resumeMusic() return p, Audio.isMusicPaused()",
         "true,false"},
        {"Audio.stopMusic(500) return Audio.getMusicFadingState() == FadingState.FadingOut", "true"},
        {"Audio.stopMusic() Audio.playMusic(music, 1, 2000) local s = Audio.getMusicFadingState() Audio.stopMusic() "
         "return s, Audio.isMusicPlaying(), Audio.getMusicFadingState()",
         "1,false,0"},
        {"Audio.playMusic(music, 1, 0, 100) local p = Audio.isMusicPlaying() Audio.stopMusic() return p", "true"},
        {"Audio.unloadMusicEffectByID(music) Audio.unloadSoundEffectByID(sound) return 1", "1"},
    });
    // Ids that were never handed out are refused. The text is left open in these three checks,
    // which require just that an error is raised.
    EXPECT_NE(ErrorOf(L, "Audio.playMusic(9999)"), "");
    EXPECT_NE(ErrorOf(L, "Audio.unloadSoundEffectByID(9999)"), "");
    // The range starts inside the data but runs far past its end.
    EXPECT_NE(ErrorOf(L, "Audio.loadSoundEffectFromMemory(wav, 10, 1e9)"), "");
    // A part of the data needs both an offset and a count. With the offset alone no form fits, and
    // the message comes from the one that takes the data by itself.
    EXPECT_EQ(ErrorOf(L, "Audio.loadSoundEffectFromMemory(wav, 1)"),
              ArgumentError("loadSoundEffectFromMemory", 2, "number", "[no object]"));
    // An explicit nil is not the same as leaving the argument out: playMusic(music) is valid,
    // playMusic(1, nil) is not.
    EXPECT_EQ(ErrorOf(L, "Audio.playMusic(1, nil)"), ArgumentError("playMusic", 2, "nil", "number"));
    EXPECT_EQ(ErrorOf(L, "Audio.loadSoundEffectFromFileSystem(file .. '.none')"), "Cannot open file: " + file + ".none");
    LuaTest::LogCapture log;
    EXPECT_EQ(ErrorOf(L, "Audio.loadMusicEffectFromAssetBundle(AssetBundle(), 'none')"),
              "Cannot read file, file path is not exist: none");
}

class LuaJoystickTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Joystick::BeginEnv()); }
    void SetUp() override
    {
        // The function is a weak symbol, so its address is null when the SDL library found at run
        // time does not provide it. The assertion stops the test before a call through null.
        ASSERT_NE(&SDL_JoystickAttachVirtual, nullptr);
        // The Lua object refers to the fixture's joystick without owning it, so scripts see the
        // events processed from C++ and the collector leaves it alone.
        tolua_pushusertype(L, &joystick, "Joystick");
        lua_setglobal(L, "joystick");
    }

    BindTest::State L;
    Joystick joystick;
};

TEST_F(LuaJoystickTest, DevicesAreCopiesByIndexAndMissingIndexesAreNeverWritten)
{
    // Attaches a virtual controller with 3 axes, 2 buttons and no hats, so no hardware is needed.
    // SDL returns a negative index on failure.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 2, 0);
    ASSERT_GE(index, 0);
    // The device becomes visible to joystick when the pending SDL events are processed, so this
    // has to come before the first script access.
    joystick.ProcessPlatformEvents();
    // Script indexes start at 1, so the one device is joystick[1], and 0 is as missing as 2. Axes
    // count from 0: with 3 axes, -1 and 3 are outside and read as 0. Indexes follow the integer
    // rule: 0/0 becomes 0, which has no device, and 1.9 becomes 1.
    ExpectCases(L, {
        {"return joystick.isSupported, Input.joystick.isSupported", "true,true"},
        {"local d = joystick[1] return tolua.type(d), d.isConnected, d.axisCount, d:getAxis(0), d:getAxis(-1), "
         "d:getAxis(3)",
         "JoystickDevice,true,3,0,0,0"},
        {"local d = joystick[2] return d.isConnected, d.axisCount, d:getAxis(0)", "false,0,0"},
        {"return joystick[0/0].isConnected, joystick[-2^31].isConnected, joystick[1.9].isConnected", "false,false,true"},
        // Reads are copies: collecting one leaves the device alone.
        {"local d = joystick[1] d = nil collectgarbage() return joystick[1].isConnected", "true"},
    });
    // An index without a device is refused, and the default device that answers for every such
    // index stays as it was.
    EXPECT_EQ(ErrorOf(L, "joystick[2] = joystick[1]"), "Joystick has no device at index 2");
    EXPECT_EQ(ErrorOf(L, "joystick[0] = joystick[1]"), "Joystick has no device at index 0");
    EXPECT_EQ(Eval(L, "return joystick[2].isConnected, joystick[7].axisCount"), "false,0");
    // A connected index takes the device's copy.
    EXPECT_EQ(Eval(L, "joystick[1] = joystick[2] return joystick[1].isConnected, joystick[1].axisCount"), "false,0");
    // An indexed assignment has three arguments, the object, the index and the value, so the nil
    // is argument 3.
    EXPECT_EQ(ErrorOf(L, "joystick[1] = nil"), ArgumentError(".seti", 3, "nil", "value"));
    // Assigning to isSupported raises nothing; the expected error comes from the second statement,
    // which calls the index operator by hand without an object.
    EXPECT_EQ(ErrorOf(L, "Input.joystick.isSupported = 1 return Joystick['.geti'](nil, 1)"),
              "invalid 'self' in function 'operator[]'");
    EXPECT_EQ(ErrorOf(L, "joystick[1]:getAxis('x')"), ArgumentError("getAxis", 2, "string", "number"));
    // The removal also arrives as an event, so the events are processed once more while joystick
    // still exists, and no virtual device is left for later tests.
    SDL_JoystickDetachVirtual(index);
    joystick.ProcessPlatformEvents();
}

TEST(LuaPointers, TouchesAndTheMouseReadTheirPositions)
{
    BindTest::State L;
    // A touch is made by hand with id 7 and handed to Lua without ownership; it lives until the
    // end of the test.
    TouchLocation touch(7, TouchStateType(), Vector2T<float>(0.25f, 0.5f));
    tolua_pushusertype(L, &touch, "Touch");
    lua_setglobal(L, "touch");
    const Size<unsigned int> display = g_gameWindow.GetDisplayResolution();
    char expected[128];
    // Touches store a position relative to the display, and position scales it up: on a display of
    // 1920 by 1080, (0.25, 0.5) gives (480, 540). normalizedPosition returns the stored values.
    std::snprintf(expected, sizeof expected, "7,%g,%g,0.25,0.5", 0.25 * display.width, 0.5 * display.height);
    EXPECT_EQ(Eval(L, "local p, n = touch.position, touch.normalizedPosition return touch.id, p.x, p.y, n.x, n.y"),
              expected);
    // This is the mouse shared by the whole program, so the changes made here are undone at the
    // end of the test.
    Mouse& mouse = g_input.GetMouse();
    mouse.SetNormalizedPosition(Vector2T<float>(0.5f, 0.75f));
    mouse.SetRightButton(true);
    mouse.SetMiddleButtonInstantDown();
    // The six flags follow the order of the chunk below. The middle button reads as not pressed
    // but as just gone down, which shows that the two states are kept apart.
    std::snprintf(expected, sizeof expected, "%g,%g,0.5,0.75,false,true,false,true,false,false", 0.5 * display.width,
                  0.75 * display.height);
    EXPECT_EQ(Eval(L, "local m = Input.mouse local p, n = m.position, m.normalizedPosition "
                      "return p.x, p.y, n.x, n.y, m.isLeftButtonPressed, m.isRightButtonPressed, "
                      "m.isMiddleButtonPressed, m.isMiddleButtonInstantDown, m.isLeftButtonInstantUp, "
                      "m.isRightButtonDoubleClick"),
              expected);
    // nil is accepted as false when it is written out, while the next check shows that a missing
    // argument is an error. The second call makes the cursor visible again.
    EXPECT_EQ(Eval(L, "Input.mouse:setCursorVisible(nil) Input.mouse:setCursorVisible(true) return rawequal(Input.mouse, "
                      "Input.mouse)"),
              "true");
    EXPECT_EQ(ErrorOf(L, "Input.mouse:setCursorVisible()"), ArgumentError("setCursorVisible", 2, "[no object]", "boolean"));
    // The id is a plain number with no members, so the error is Lua's own.
    EXPECT_EQ(ErrorOf(L, "return touch.id.x"), "attempt to index field 'id' (a number value)");
    EXPECT_EQ(ErrorOf(L, "return Touch['.get'].id(nil)"), "invalid 'self' in accessing variable '__Touch_id'");
    // Releases the button, runs one update and resets the position, so that later tests do not
    // find this one's input in the shared mouse.
    mouse.SetRightButton(false);
    mouse.Update();
    mouse.SetNormalizedPosition(Vector2T<float>());
}

using LuaKeyboardVM = BindTest::VMTest;

// A combination fires when one of its own keys goes down and all its keys are then held. Other
// held keys neither trigger it nor prevent it.
TEST_F(LuaKeyboardVM, CombinationsFireOnTheirOwnKeysAndStayValidAsTheListGrows)
{
    Keyboard& keyboard = g_input.GetKeyboard();
    // The zero in the second getHotKeys is skipped, so other names the same combination as first.
    // The loop asks for 200 more combinations after both objects were taken: an object holding a
    // pointer into the keyboard's list could be left dangling when the list grows.
    ASSERT_TRUE(RunVM("fired = {} local k = Input.keyboard "
                      "first = k:getHotKeys(Keys.A, Keys.S) firstId = first:addListener(function() fired[#fired + 1] = 'AS' end) "
                      "other = k:getHotKeys(Keys.S, 0, Keys.A) "
                      "for i = 1, 200 do k:getHotKeys(Keys.F1, i) end "
                      "k:getHotKeys(Keys.A):addListener(function() fired[#fired + 1] = 'A' end)"));
    // The same combination in any order: a separate object on the same listeners.
    EXPECT_EQ(Eval(L, "return rawequal(first, other), tolua.type(other)"), "false,HotKeyCombination");
    // The steps build on each other: keys stay down until released, and fired is the whole list so
    // far. In the last one S is still held, so pressing A completes both combinations, (A, S)
    // before (A), even though D and Q are down too.
    const struct {
        bool press;
        Keys key;
        const char* fired;
    } steps[] = {
        {true, Keys::A, "A"},      // (A) fires; (A, S) waits for S
        {true, Keys::D, "A"},      // D is neither's: nothing fires while A is held
        {true, Keys::S, "A,AS"},   // the last key of (A, S)
        {true, Keys::Q, "A,AS"},   // both held, Q is not theirs
        {false, Keys::A, "A,AS"},
        {true, Keys::A, "A,AS,AS,A"},
    };
    for (const auto& s : steps) {
        if (s.press) keyboard.KeyDown(s.key); else keyboard.KeyUp(s.key);
        EXPECT_EQ(Eval(L, "return table.concat(fired, ',')"), s.fired) << static_cast<int>(s.key);
    }
    // D and Q were never released above, and the keyboard is shared, so all four keys are let go
    // before the next part.
    for (Keys k : {Keys::A, Keys::S, Keys::D, Keys::Q}) keyboard.KeyUp(k);
    // An object taken before the list grew still removes the listener, through either object.
    ASSERT_TRUE(RunVM("other:removeListener(firstId) fired = {}"));
    // The order is S, then A, so that A would complete (A, S) if its listener were still there.
    // With it removed, just (A) answers.
    keyboard.KeyDown(Keys::S);
    keyboard.KeyDown(Keys::A);
    EXPECT_EQ(Eval(L, "return table.concat(fired, ',')"), "A");
    keyboard.KeyUp(Keys::A);
    keyboard.KeyUp(Keys::S);
    // After the keyboard drops its combinations, an old object is still safe to use.
    g_input.ClearAllListeners();
    EXPECT_TRUE(RunVM("local id = first:addListener(function() end) first:removeListener(id)"));
    // The input outlives this test, so whatever the last chunk may have registered is dropped
    // while the Lua state it belongs to still exists.
    g_input.ClearAllListeners();
}

// Gives each test an environment of its own, visible to scripts as env. Time passes for it only
// when Ticks is called, so a test decides exactly how many updates happen.
class LuaEnvironmentVM : public BindTest::VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        // The base set-up has to run first, since this pushes onto its L. The environment remains
        // owned by the fixture.
        tolua_pushusertype(L, &env, "IntegratedEnv");
        lua_setglobal(L, "env");
    }
    void TearDown() override
    {
        // Schedules hold listeners written in Lua, so they are cleared before the base class takes
        // the Lua state down.
        env.ClearAllSchedules();
        VMTest::TearDown();
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) env.Update();
    }

    IntegratedEnv env{false};
};

TEST_F(LuaEnvironmentVM, SchedulesFireEveryIntervalAndARemovedOneIsReportedNotReached)
{
    // The listener records ticks + 1 because the update listener that counts has not yet run for
    // the current update: on the 4th one ticks is still 3. The schedule made without an interval
    // serves as a control that fires on each tick.
    ASSERT_TRUE(RunVM("ticks, fired = 0, {} env:addOnUpdateListener(function() ticks = ticks + 1 end) "
                      "id = env:createSchedule(3) schedule = env:getSchedule(id) "
                      "listener = schedule:addListener(function() fired[#fired + 1] = ticks + 1 end) "
                      "every = env:getSchedule(env:createSchedule()) "
                      "everyCount = 0 every:addListener(function() everyCount = everyCount + 1 end)"));
    Ticks(10);
    // Interval 3 fires on the 4th, 7th and 10th tick (schedules run before the update listeners).
    EXPECT_EQ(Eval(L, "return table.concat(fired, ','), everyCount, ticks"), "4,7,10,10,10");
    EXPECT_EQ(Eval(L, "return tolua.type(schedule), env.registry == env.registry"), "Schedule,true");
    // Takes away the listener and leaves the schedule running, so the handle stays valid until the
    // schedule itself is removed further down.
    ASSERT_TRUE(RunVM("schedule:removeListener(listener)"));
    // Three ticks are one full interval: the 13th would have fired, so a count that stays at 3
    // shows that the listener is gone.
    Ticks(3);
    EXPECT_EQ(Eval(L, "return #fired"), "3");
    // Once removed and flushed by the next update, the schedule is gone: its handle reports it.
    ASSERT_TRUE(RunVM("env:removeSchedule(id)"));
    // Removal takes effect during an update, so one has to pass before the handle can be expected
    // to fail.
    Ticks(1);
    for (const char* use : {"schedule:addListener(print)", "schedule:removeListener(listener)", "env:getSchedule(id)"}) {
        // Checks only that the message begins with this text, since rfind from position 0 can
        // match nowhere else; what follows is left open.
        EXPECT_EQ(ErrorOf(L, use).rfind("Schedule not found", 0), 0u) << use;
    }
    EXPECT_EQ(ErrorOf(L, "env:removeSchedule(nil)"), ArgumentError("removeSchedule", 2, "nil", "value"));
}

// A script's start listener runs once, at the next update, before that update's listeners; one
// removed first never runs.
TEST_F(LuaEnvironmentVM, AStartListenerRunsOnceAtTheNextUpdate)
{
    // The update listener is registered before the start listener, so the order found below cannot
    // come from the order of registration. The listener gone is removed before any update has run.
    ASSERT_TRUE(RunVM("order = {} env:addOnUpdateListener(function() order[#order + 1] = 'update' end) "
                      "env:addOnStartListener(function() order[#order + 1] = 'start' end) "
                      "gone = env:addOnStartListener(function() order[#order + 1] = 'gone' end) "
                      "env:removeOnStartListener(gone)"));
    EXPECT_EQ(Eval(L, "return #order"), "0") << "nothing runs before an update";
    Ticks(3);
    // Three updates give three entries from the update listener but a single start, at the front,
    // and none from the removed one.
    EXPECT_EQ(Eval(L, "return table.concat(order, ',')"), "start,update,update,update");
}
