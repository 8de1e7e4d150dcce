// Script listeners of the input devices and of audio, called through a real Lua VM.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/kvaudio.h"
#include "engine/audio/kvwavfixture.h"
#include "input/kvinput.h"
#include "script/luacallback.h"
#include "support/kvluatest.h"

using namespace Kelvane;

namespace {

using InputScriptTest = LuaTest::CallbackTest;

TEST_F(InputScriptTest, ScrollListenersGetBothOffsets)
{
    Mouse mouse;
    std::string order;
    mouse.GetScrollListener().Add([&](double, double) { order += "native,"; });
    // Only the first script listener's id is kept, for the removal below. The second uses the
    // table form, which puts 'bound' ahead of the scroll offsets.
    const EntityID id = mouse.AddScriptScrollListener(Callback("record"));
    mouse.AddScriptScrollListener(Callback("{record, 'bound'}"));
    mouse.SetScroll(1.5, -2);
    EXPECT_EQ(Calls(), "1.5,-2|bound,1.5,-2");
    EXPECT_EQ(order, "native,");
    mouse.RemoveScriptScrollListener(id);
    mouse.SetScroll(0, 3);
    // Reading Calls() also starts the log afresh: the earlier scroll is absent here, and only the
    // bound listener is left to record 0,3.
    EXPECT_EQ(Calls(), "bound,0,3");
    mouse.ClearAllListeners();
    mouse.SetScroll(0, 3);
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(InputScriptTest, KeyboardScriptListeners)
{
    Keyboard keyboard;
    keyboard.AddScriptTextListener(Callback("function(c) record('text', c) end"));
    keyboard.AddScriptEditingKeyListener(Callback("function(k) record('edit', k) end"));
    // select('#', ...) counts the arguments, so "down,0" proves that a trigger listener is called
    // with none.
    keyboard.GetPressDownTrigger(Keys::S).listeners->AddScriptListener(Callback("function(...) record('down', select('#', ...)) end"));
    keyboard.GetPressUpTrigger(Keys::S).listeners->AddScriptListener(Callback("function() record('up') end"));
    keyboard.GetHotKeyCombination(Keys::S, Keys::LeftControl, Keys::None)
        .listeners->AddScriptListener(Callback("function() record('save') end"));
    // The character reaches Lua as a number: 0x4E2D is 20013.
    keyboard.TextInput(0x4E2D);
    keyboard.EditingKey(Keys::Left);
    keyboard.KeyDown(Keys::LeftControl);
    keyboard.KeyDown(Keys::S);
    // S is already held, so this call records nothing; the log shows one "down" and one "save",
    // with the trigger ahead of the combination.
    keyboard.KeyDown(Keys::S);
    keyboard.KeyUp(Keys::S);
    EXPECT_EQ(Calls(), "text,20013|edit,37|down,0|save|up");
    keyboard.ClearAllListeners();
    keyboard.TextInput('a');
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(InputScriptTest, AScriptErrorStopsOnlyThatCall)
{
    Keyboard keyboard;
    keyboard.AddScriptTextListener(Callback("function(c) error('boom') end"));
    keyboard.AddScriptTextListener(Callback("record"));
    EXPECT_NO_THROW(keyboard.TextInput('z'));
    // 'z' is 122. The first listener raised its error before this one ran, so the error has to end
    // inside its own call without skipping the rest of the list.
    EXPECT_EQ(Calls(), "122");
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(InputScriptTest, MusicFinishedScriptListenersRunAtTheNextUpdate)
{
    g_audio.BeginAudioEnv();
    ASSERT_TRUE(g_audio.IsOpened());
    g_audio.AddScriptMusicFinishedListener(Callback("function(...) record('finished', select('#', ...)) end"));
    const unsigned id = g_audio.LoadMusicEffectFromMemory(KvTest::MakeWav(0.02));
    g_audio.PlayMusic(id, 1, 0, 0);
    ASSERT_TRUE(KvTest::WaitFor([] { return !g_audio.IsMusicPlaying(); }));
    // The music has ended by now, yet no listener has run: the end is only reported from Update,
    // on the thread that calls it.
    EXPECT_EQ(Calls(), "");
    g_audio.Update();
    EXPECT_EQ(Calls(), "finished,0");
    // g_audio outlives this case, so the Lua callback must be dropped here and not stay behind in
    // the global.
    g_audio.ClearAllListeners();
    g_audio.EndAudioEnv();
    EXPECT_TRUE(vm.IsStackBalance());
}

} // namespace
