// Runs in its own process: it points SDL at an audio driver that does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/kvaudio.h"
#include "kvwavfixture.h"
#include "support/kvtestutil.h"

using namespace Kelvane;

namespace {

TEST(AudioFallback, NoUsableDeviceFallsBackToTheDummyDriverWithAWarning)
{
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    testing::internal::CaptureStdout();
    ASSERT_NO_THROW(g_audio.BeginAudioEnv());
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(g_audio.IsOpened());
    EXPECT_NE(log.find("[WARN]Failed to init SDL Mixer at SDL_Init(SDL_INIT_AUDIO): "), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN]No audio device could be opened; falling back to the dummy audio driver."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO]SDL Mixer Init SUCCESS!"), std::string::npos) << log;

    // Sound works as usual on the dummy device.
    const unsigned id = g_audio.LoadSoundEffectFromMemory(KvTest::MakeWav(0.05));
    EXPECT_TRUE(g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f));
    ASSERT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), 1);
    EXPECT_TRUE(g_soundEffectEntityPool.GetActiveEntities()[0]->IsChannelPlaying());
    EXPECT_TRUE(KvTest::WaitFor([] {
        g_audio.Update();
        return g_soundEffectEntityPool.GetActiveEntities().Count() == 0;
    }));

    // A second start changes nothing; ending and starting again works.
    g_audio.BeginAudioEnv();
    g_audio.EndAudioEnv();
    EXPECT_FALSE(g_audio.IsOpened());
    EXPECT_THROW(g_audio.GetSoundEffect(id), std::out_of_range);
    g_audio.BeginAudioEnv();
    EXPECT_TRUE(g_audio.IsOpened());
    g_audio.EndAudioEnv();
}

} // namespace
