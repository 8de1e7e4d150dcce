/*
 * Drives the global g_audio through its public calls and compares the outcome with what SDL's
 * mixer itself reports. Loading yields an id, the id yields a sound or music object, and playing a
 * sound takes an entity from g_soundEffectEntityPool, which may or may not own a mixer channel.
 * Entities return to the pool in Update or when their sound is unloaded, and Update is also where
 * finished music reaches its listeners. The tests share one audio environment, so the fixture
 * resets volumes before each test and unloads what was loaded after it. Playback advances on the
 * mixer's own thread, so tests wait for a sound or a piece of music to end before checking what
 * follows.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/kvaudio.h"
#include "kvwavfixture.h"
#include "support/kvtestutil.h"
#include "utils/kvassetbundle.h"
#include "utils/kvexception.h"

// The engine links the mixer privately; these queries resolve at run time through it.
#pragma weak Mix_Volume
#pragma weak Mix_VolumeMusic
#pragma weak Mix_Playing
#pragma weak Mix_GetMusicPosition
#pragma weak Mix_RegisterEffect
#pragma weak Mix_UnregisterAllEffects
#pragma weak Mix_QuerySpec
#pragma weak Mix_Paused
#pragma weak Mix_LoadWAV_RW
#pragma weak Mix_FreeChunk

using namespace Kelvane;
using KvTest::MakeWav;
using KvTest::WaitFor;

namespace {

class AudioTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A weak symbol that nothing provides has a null address, so this stops the suite before a
        // test calls through it.
        ASSERT_NE(&Mix_Volume, nullptr);
        g_audio.BeginAudioEnv();
    }
    static void TearDownTestSuite() { g_audio.EndAudioEnv(); }

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a closed device.
        ASSERT_TRUE(g_audio.IsOpened());
        // Volumes live in g_audio and outlast a test: one test below ends with the sound effect
        // volume at 0, which would silence the next.
        g_audio.SetAllSoundEffectVolume(1.0f);
        g_audio.SetMusicVolume(1.0f);
    }
    void TearDown() override
    {
        // Music is halted with no fade before its data is unloaded.
        g_audio.StopMusic(0);
        // Unloading an id that is already free throws std::out_of_range, so these lists may hold
        // loaded ids only.
        for (unsigned id : m_sounds) g_audio.UnloadSoundEffectByID(id);
        for (unsigned id : m_music) g_audio.UnloadMusicEffectByID(id);
        g_audio.Update();
        g_audio.ClearAllListeners();
        // An entity still in use here has leaked, and it is reported in the test that leaked it
        // rather than in a later one.
        EXPECT_EQ(g_soundEffectEntityPool.CountInUse(), 0u);
    }

    // Records the id so that TearDown unloads it. A test that unloads the sound itself must call
    // Forget.
    unsigned LoadSound(double seconds, int16_t sample = 10000)
    {
        const unsigned id = g_audio.LoadSoundEffectFromMemory(MakeWav(seconds, sample));
        m_sounds.push_back(id);
        return id;
    }
    unsigned LoadMusic(double seconds)
    {
        const unsigned id = g_audio.LoadMusicEffectFromMemory(MakeWav(seconds));
        m_music.push_back(id);
        return id;
    }
    // The id must still be in the list: erasing the end iterator is undefined.
    void Forget(unsigned id) { m_sounds.erase(std::find(m_sounds.begin(), m_sounds.end(), id)); }

    // Gives the entity of the latest Play, relying on the pool to append new entities at the end
    // of its active list. Null when nothing is active.
    static SoundEffectEntity* LastEntity()
    {
        const auto& active = g_soundEffectEntityPool.GetActiveEntities();
        return active.Count() ? active[active.Count() - 1] : nullptr;
    }

    std::vector<unsigned> m_sounds;
    std::vector<unsigned> m_music;
};

TEST_F(AudioTest, DeviceIsOpenedAsTheEngineExpects)
{
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
    // Rate, sample width and channel count match what MakeWav writes by default, so samples need
    // no conversion and the panning test can compare exact values.
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(format, 0x8010);
    EXPECT_EQ(channels, 2);
    // Channel -1 means all channels and volume -1 means read without changing.
    EXPECT_EQ(Mix_Volume(-1, -1) >= 0, true);
}

TEST_F(AudioTest, MusicVolumeIsClampedAndScaledToTheMixer)
{
    // The stored value is clamped to 0..1, and the mixer level is that value times 128 with the
    // fraction dropped: 0.999 gives 127.87, so 127.
    const struct {
        float given, stored;
        int mixer;
    } cases[] = {{1.5f, 1.0f, 128}, {-2.0f, 0.0f, 0}, {0.5f, 0.5f, 64}, {0.999f, 0.999f, 127}, {0.0f, 0.0f, 0},
                 {1.0f, 1.0f, 128}};
    for (const auto& c : cases) {
        g_audio.SetMusicVolume(c.given);
        EXPECT_FLOAT_EQ(g_audio.GetMusicVolume(), c.stored) << c.given;
        EXPECT_EQ(Mix_VolumeMusic(-1), c.mixer) << c.given;
    }
}

TEST_F(AudioTest, EntityVolumeIsScaledByTheSoundEffectVolume)
{
    // Five seconds of sound keep the channel busy through the whole loop, so each level is read
    // from a live channel.
    const unsigned id = LoadSound(5.0);
    // The level is global times own times 128, with own clamped to 0..1 first: 0.5 x 0.5 gives 32,
    // an own volume of 2.0 counts as 1.0 and gives 128, and -1.0 gives 0.
    const struct {
        float global, own;
        int mixer;
    } cases[] = {{0.5f, 1.0f, 64}, {1.0f, 1.0f, 128}, {1.0f, 0.25f, 32}, {0.5f, 0.5f, 32},
                 {1.0f, 2.0f, 128}, {1.0f, -1.0f, 0}, {0.0f, 1.0f, 0}};
    ASSERT_TRUE(g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f));
    SoundEffectEntity* entity = LastEntity();
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(entity->Avaliable());
    for (const auto& c : cases) {
        g_audio.SetAllSoundEffectVolume(c.global);
        entity->SetVolume(c.own);
        EXPECT_EQ(Mix_Volume(entity->GetChannel(), -1), c.mixer) << c.global << " x " << c.own;
        // The getter returns the entity's own clamped volume, without the global factor: in the
        // first case it reads 1.0 while the channel is at 64.
        EXPECT_FLOAT_EQ(entity->GetVolume(), std::min(1.0f, std::max(0.0f, c.own)));
    }
}

TEST_F(AudioTest, SoundEffectVolumeSetsEveryChannelAndKeepsEachSoundsOwnVolume)
{
    const unsigned id = LoadSound(5.0);
    // An own volume of 0.5 makes this channel differ from the idle ones, so overwriting it with
    // the plain global level would show.
    g_audio.GetSoundEffect(id)->Play(0.5f, 0.0f, 0.0f);
    SoundEffectEntity* entity = LastEntity();
    ASSERT_TRUE(entity->Avaliable());

    g_audio.SetAllSoundEffectVolume(0.5f);
    EXPECT_FLOAT_EQ(g_audio.GetAllSoundEffectVolume(), 0.5f);
    EXPECT_EQ(Mix_Volume(0, -1), 64);    // a reserved channel
    EXPECT_EQ(Mix_Volume(127, -1), 64);  // the last one
    // 0.5 global x 0.5 own x 128.
    EXPECT_EQ(Mix_Volume(entity->GetChannel(), -1), 32);

    g_audio.SetAllSoundEffectVolume(3.0f);
    EXPECT_FLOAT_EQ(g_audio.GetAllSoundEffectVolume(), 1.0f);
    // The global value is clamped to 1.0, and the level comes back as 0.5 x 128. The own volume
    // was therefore kept, not worn down by the earlier change.
    EXPECT_EQ(Mix_Volume(entity->GetChannel(), -1), 64);
    g_audio.SetAllSoundEffectVolume(-1.0f);
    EXPECT_FLOAT_EQ(g_audio.GetAllSoundEffectVolume(), 0.0f);
    EXPECT_EQ(Mix_Volume(0, -1), 0);
}

// Captures the first sample pair that reaches the channel's effect chain after the panning.
struct PanProbe {
    // The mixer's thread writes the probe while the test thread polls it, so both take this lock.
    std::mutex lock;
    bool seen = false;
    int16_t left = 0, right = 0;
};

// Mixer effect callback: stream holds the channel's samples, length is in bytes, and data is the
// pointer given at registration, here the PanProbe.
void CapturePan(int, void* stream, int length, void* data)
{
    auto* probe = static_cast<PanProbe*>(data);
    // One stereo frame of 16-bit samples is 4 bytes, 2 for the left side and 2 for the right.
    if (length < 4) return;
    std::lock_guard<std::mutex> guard(probe->lock);
    // The first frame is enough because the test sound has the same value in every sample.
    if (probe->seen) return;
    std::memcpy(&probe->left, stream, 2);
    std::memcpy(&probe->right, static_cast<char*>(stream) + 2, 2);
    probe->seen = true;
}

TEST_F(AudioTest, PanningSplitsTheSoundBetweenLeftAndRight)
{
    const unsigned id = LoadSound(5.0, 10000);
    // The levels add up to 255. Left is (1 - pan) / 2 x 255 with the fraction dropped, and right
    // is the rest: pan 0.5 gives 63.75, so 63 and 192, and pan 0 gives 127 and 128. A pan of -5 is
    // clamped to -1.
    const struct {
        float pan;
        int left, right;
    } cases[] = {{-1.0f, 255, 0}, {1.0f, 0, 255}, {0.0f, 127, 128}, {-5.0f, 255, 0}, {0.5f, 63, 192}};
    for (const auto& c : cases) {
        ASSERT_TRUE(g_audio.GetSoundEffect(id)->Play(1.0f, c.pan, 0.0f));
        SoundEffectEntity* entity = LastEntity();
        ASSERT_TRUE(entity->Avaliable());
        EXPECT_FLOAT_EQ(entity->GetPan(), std::min(1.0f, std::max(-1.0f, c.pan)));
        PanProbe probe;
        // Effects run in the order they were registered, so adding the probe after Play puts it
        // behind the panning and lets it see the scaled samples.
        ASSERT_NE(Mix_RegisterEffect(entity->GetChannel(), &CapturePan, nullptr, &probe), 0);
        // The callback runs only when the mixer fills its next buffer, so the result has to be
        // waited for.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> guard(probe.lock);
            return probe.seen;
        }));
        // The mixer holds the address of probe, which dies at the end of this iteration, so the
        // effect has to go first.
        Mix_UnregisterAllEffects(entity->GetChannel());
        // The mixer scales each side by level / 255.
        const auto expected = [](int level) { return static_cast<int16_t>(10000.0f * (level / 255.0f)); };
        // For pan 0.5, level 63 turns 10000 into 2470.6, stored as 2470, and level 192 gives 7529.
        EXPECT_EQ(probe.left, expected(c.left)) << "pan " << c.pan;
        EXPECT_EQ(probe.right, expected(c.right)) << "pan " << c.pan;
        // Stopping takes the channel away and Update then releases the entity, so the next case
        // starts with none active.
        entity->Stop();
        g_audio.Update();
    }
}

TEST_F(AudioTest, PitchIsClampedAndStoredOnly)
{
    const unsigned id = LoadSound(5.0);
    // Pitch is clamped to -1..1. Only the stored value is checked, not the sound that comes out.
    const struct {
        float given, stored;
    } cases[] = {{0.5f, 0.5f}, {3.0f, 1.0f}, {-3.0f, -1.0f}};
    for (const auto& c : cases) {
        g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, c.given);
        EXPECT_FLOAT_EQ(LastEntity()->GetPitch(), c.stored);
    }
}

TEST_F(AudioTest, EntityWithoutChannelPausesNothingAndResumeStartsIt)
{
    const unsigned id = LoadSound(10.0);
    // A Play without a given channel never gets a reserved one, so this many sounds fill the
    // mixer.
    const int free = SoundEffectEntityPool::kChannelCount - SoundEffectEntityPool::kReservedChannels;
    // Ten seconds is long enough that none of these sounds ends and frees a channel while the test
    // runs.
    for (int i = 0; i < free; ++i) ASSERT_TRUE(g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f));
    for (SoundEffectEntity* e : g_soundEffectEntityPool.GetActiveEntities()) {
        ASSERT_TRUE(e->Avaliable());
        EXPECT_GE(e->GetChannel(), SoundEffectEntityPool::kReservedChannels);
    }
    // Every unreserved channel is busy: Play still reports success, without a channel.
    EXPECT_TRUE(g_audio.GetSoundEffect(id)->Play(0.5f, 0.0f, 0.0f));
    SoundEffectEntity* late = LastEntity();
    // State and channel are separate: the entity says Playing although it owns no channel and
    // nothing is heard.
    EXPECT_FALSE(late->Avaliable());
    EXPECT_FALSE(late->IsChannelPlaying());
    EXPECT_EQ(late->GetState(), SoundEffectEntity::Playing);

    // Pause acts through the channel, so without one the state stays as it was.
    late->Pause();
    EXPECT_EQ(late->GetState(), SoundEffectEntity::Playing);
    EXPECT_FALSE(late->Avaliable());

    SoundEffectEntity* first = g_soundEffectEntityPool.GetActiveEntities()[0];
    // Read before Stop, because a stopped entity no longer owns a channel.
    const int freed = first->GetChannel();
    first->Stop();
    // Resume asks the mixer for a channel again, and the one just freed is the only one it can
    // get. No Update may come between: it would release the late entity instead.
    late->Resume();
    EXPECT_EQ(late->GetChannel(), freed);
    EXPECT_TRUE(late->IsChannelPlaying());
    EXPECT_EQ(late->GetState(), SoundEffectEntity::Playing);
}

TEST_F(AudioTest, EntityWithoutChannelIsReleasedAtTheNextUpdate)
{
    const unsigned id = LoadSound(10.0);
    const int free = SoundEffectEntityPool::kChannelCount - SoundEffectEntityPool::kReservedChannels;
    // The <= plays one sound more than there are free channels, so the last entity gets none.
    for (int i = 0; i <= free; ++i) g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f);
    ASSERT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), free + 1);
    // A sound that got no channel is dropped here, not queued until one is free.
    g_audio.Update();
    EXPECT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), free);
    for (SoundEffectEntity* e : g_soundEffectEntityPool.GetActiveEntities()) EXPECT_TRUE(e->IsChannelPlaying());
}

TEST_F(AudioTest, PauseAndResumeFollowTheChannel)
{
    const unsigned id = LoadSound(10.0);
    g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f);
    SoundEffectEntity* e = LastEntity();
    e->Pause();
    EXPECT_EQ(e->GetState(), SoundEffectEntity::Paused);
    EXPECT_EQ(Mix_Paused(e->GetChannel()), 1);
    // Pausing twice must not toggle the sound back on.
    e->Pause();
    EXPECT_EQ(e->GetState(), SoundEffectEntity::Paused);
    // A paused sound is kept by the pool.
    g_audio.Update();
    EXPECT_EQ(LastEntity(), e);
    // Play on a paused entity continues it on the channel it still holds, just as Resume does
    // below.
    e->Play();
    EXPECT_EQ(e->GetState(), SoundEffectEntity::Playing);
    EXPECT_EQ(Mix_Paused(e->GetChannel()), 0);
    e->Pause();
    e->Resume();
    EXPECT_EQ(e->GetState(), SoundEffectEntity::Playing);
    EXPECT_EQ(Mix_Paused(e->GetChannel()), 0);
    // Kept for the Mix_Playing check, since the entity gives up its channel in Stop.
    const int channel = e->GetChannel();
    e->Stop();
    EXPECT_EQ(e->GetState(), SoundEffectEntity::Stopped);
    EXPECT_FALSE(e->Avaliable());
    EXPECT_EQ(Mix_Playing(channel), 0);
    // Stopping again, now without a channel, changes nothing.
    e->Stop();
    EXPECT_EQ(e->GetState(), SoundEffectEntity::Stopped);
}

TEST_F(AudioTest, FinishedSoundReturnsItsEntityAtTheNextUpdate)
{
    const unsigned shortId = LoadSound(0.05);
    // The long sound is the control: Update must release the finished entity and leave this one
    // alone.
    const unsigned longId = LoadSound(10.0);
    g_audio.GetSoundEffect(longId)->Play(1.0f, 0.0f, 0.0f);
    g_audio.GetSoundEffect(shortId)->Play(1.0f, 0.0f, 0.0f);
    SoundEffectEntity* shortEntity = LastEntity();
    ASSERT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), 2);
    // The mixer ends the sound on its own thread, while the pool learns of it only in Update.
    ASSERT_TRUE(WaitFor([&] { return !shortEntity->IsChannelPlaying(); }));
    // Nothing is released before the tick's update.
    EXPECT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), 2);
    EXPECT_EQ(g_soundEffectEntityPool.CountInUse(), 2u);
    g_audio.Update();
    EXPECT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), 1);
    EXPECT_EQ(g_soundEffectEntityPool.CountInUse(), 1u);
    EXPECT_EQ(g_soundEffectEntityPool.GetActiveEntities()[0]->GetEffect(), g_audio.GetSoundEffect(longId).get());
}

TEST_F(AudioTest, ChannelReusedByAnotherSoundBelongsToTheNewcomer)
{
    const unsigned shortId = LoadSound(0.05);
    const unsigned longId = LoadSound(10.0);
    g_audio.GetSoundEffect(shortId)->Play(1.0f, 0.0f, 0.0f);
    SoundEffectEntity* finished = LastEntity();
    const int channel = finished->GetChannel();
    // Asks the mixer about the saved channel number, so the wait does not depend on the entity's
    // own view of it.
    ASSERT_TRUE(WaitFor([&] { return Mix_Playing(channel) == 0; }));
    // Before any update, the mixer gives the same channel to the next sound.
    g_audio.GetSoundEffect(longId)->Play(0.5f, 0.0f, 0.0f);
    SoundEffectEntity* newcomer = LastEntity();
    // The rest of the test needs both sounds on one channel. The mixer takes the first free
    // unreserved channel, which is the one that just ended.
    ASSERT_EQ(newcomer->GetChannel(), channel);
    // Ownership moves with the new Play, even though the old entity is still waiting for Update.
    EXPECT_FALSE(finished->Avaliable());
    // The old entity can no longer halt or re-tune the channel.
    finished->SetVolume(1.0f);
    // 0.5 x 128 is the newcomer's level; had the old entity still reached the channel, it would
    // read 128.
    EXPECT_EQ(Mix_Volume(channel, -1), 64);
    // Unloading halts the channels of that sound's entities, and this one now belongs to another
    // sound.
    g_audio.UnloadSoundEffectByID(shortId);
    Forget(shortId);
    EXPECT_TRUE(newcomer->IsChannelPlaying());
    g_audio.Update();
    ASSERT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), 1);
    EXPECT_EQ(g_soundEffectEntityPool.GetActiveEntities()[0], newcomer);
}

TEST_F(AudioTest, UnloadingAPlayingSoundHaltsEveryChannelFirst)
{
    const unsigned id = LoadSound(10.0);
    const unsigned other = LoadSound(10.0);
    g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f);
    // Two plays of one sound take two channels, and unloading has to halt both while c3, which
    // plays the other sound, goes on.
    const int c1 = LastEntity()->GetChannel();
    g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f);
    const int c2 = LastEntity()->GetChannel();
    g_audio.GetSoundEffect(other)->Play(1.0f, 0.0f, 0.0f);
    const int c3 = LastEntity()->GetChannel();
    ASSERT_NE(c1, c2);
    ASSERT_EQ(Mix_Playing(c1) + Mix_Playing(c2) + Mix_Playing(c3), 3);

    // A playing channel reads the sound's samples, so it must be halted before they are freed.
    g_audio.UnloadSoundEffect(g_audio.GetSoundEffect(id));
    Forget(id);
    EXPECT_EQ(Mix_Playing(c1), 0);
    EXPECT_EQ(Mix_Playing(c2), 0);
    EXPECT_EQ(Mix_Playing(c3), 1);
    // The entities of the unloaded sound went back at once, with no Update in between.
    EXPECT_EQ(g_soundEffectEntityPool.GetActiveEntities().Count(), 1);
    EXPECT_THROW(g_audio.GetSoundEffect(id), std::out_of_range);
    // Null is ignored.
    g_audio.UnloadSoundEffect(nullptr);
    g_audio.UnloadMusicEffect(nullptr);
}

TEST_F(AudioTest, FreedIdsAreReusedLastFirst)
{
    const unsigned a = LoadSound(0.01);
    const unsigned b = LoadSound(0.01);
    const unsigned c = LoadSound(0.01);
    EXPECT_GE(a, 1u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    g_audio.UnloadSoundEffectByID(b);
    g_audio.UnloadSoundEffectByID(c);
    Forget(b);
    Forget(c);
    // Freed ids form a stack: b was released first and c second, so c comes back first.
    EXPECT_EQ(LoadSound(0.01), c);
    EXPECT_EQ(LoadSound(0.01), b);

    const unsigned m1 = LoadMusic(0.01);
    // Unloading twice frees the id once: the next two loads get m1 and then another id.
    const auto music = g_audio.GetMusicEffect(m1);
    // The shared_ptr keeps the object alive after the first unload, so the second call gets a real
    // object whose slot is already empty.
    g_audio.UnloadMusicEffect(music);
    g_audio.UnloadMusicEffect(music);
    // LoadMusic records m1 again when the id is reused, and a second entry would make TearDown
    // unload it twice.
    m_music.erase(std::find(m_music.begin(), m_music.end(), m1));
    EXPECT_EQ(LoadMusic(0.01), m1);
    // Had the id been freed twice, this load would be given m1 as well and share it with the
    // previous one.
    EXPECT_NE(LoadMusic(0.01), m1);
    // An unloaded object keeps its old id, so an id read from an object does not prove that it is
    // still loaded.
    EXPECT_EQ(music->GetID(), m1);
}

TEST_F(AudioTest, UnknownIdsAreRangeErrors)
{
    const unsigned id = LoadSound(0.01);
    const unsigned music = LoadMusic(0.01);
    // Ids start at 1, so 0 is never valid. The others lie past the loaded id, up to the largest
    // unsigned value.
    const unsigned bad[] = {0u, id + 1, 1000u, 0xFFFFFFFFu};
    for (unsigned b : bad) {
        EXPECT_THROW(g_audio.GetSoundEffect(b), std::out_of_range) << b;
        EXPECT_THROW(g_audio.UnloadSoundEffectByID(b), std::out_of_range) << b;
        // Sounds and music are numbered separately, so id + 1 could be a loaded music id. It is
        // swapped for music + 1, which is not.
        EXPECT_THROW(g_audio.GetMusicEffect(b == id + 1 ? music + 1 : b), std::out_of_range) << b;
        EXPECT_THROW(g_audio.PlayMusic(b == id + 1 ? music + 1 : b, 0, 0, 0), std::out_of_range) << b;
    }
    // A freed id as well.
    g_audio.UnloadSoundEffectByID(id);
    Forget(id);
    EXPECT_THROW(g_audio.GetSoundEffect(id), std::out_of_range);
    EXPECT_THROW(g_audio.UnloadSoundEffectByID(id), std::out_of_range);
}

TEST_F(AudioTest, BadDataIsReportedAndNothingIsRegistered)
{
    // The id freed last is the one the next successful load takes.
    const unsigned next = LoadSound(0.01);
    g_audio.UnloadSoundEffectByID(next);
    Forget(next);
    Bytes garbage("this is not a sound file at all", 31);
    Bytes wav = MakeWav(0.01);
    // 30 bytes end inside the 44-byte header MakeWav writes: the RIFF mark is there, but the
    // format block is cut short and no samples follow.
    Bytes truncated(wav.Data(), 30);
    for (const Bytes* data : {&garbage, &truncated}) {
        EXPECT_THROW(g_audio.LoadSoundEffectFromMemory(*data), Exception);
        EXPECT_THROW(g_audio.LoadMusicEffectFromMemory(*data), Exception);
    }
    EXPECT_THROW(g_audio.LoadSoundEffectFromMemory(Bytes()), Exception);
    // Ranges outside the buffer are refused before anything is read.
    const struct {
        unsigned offset, size;
    } ranges[] = {{0, static_cast<unsigned>(wav.Count()) + 1}, {1, static_cast<unsigned>(wav.Count())},
                  {0xFFFFFFFFu, 2}, {static_cast<unsigned>(wav.Count()), 1}};
    // The first two ranges run one byte past the end, and the last starts right at the end. In the
    // third, 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a check that simply adds offset and size
    // would let it through.
    for (const auto& r : ranges) {
        EXPECT_THROW(g_audio.LoadSoundEffectFromMemory(wav, r.offset, r.size), Exception);
        EXPECT_THROW(g_audio.LoadMusicEffectFromMemory(wav, r.offset, r.size), Exception);
    }
    // Nothing was registered: no failed load took the free id.
    EXPECT_EQ(LoadSound(0.01), next);
}

// A sound is checked when loaded but decoded only when first played, into the same samples a
// decode at loading gives; a range of a buffer keeps its own copy of the file.
TEST_F(AudioTest, SoundsAreDecodedWhenFirstPlayed)
{
    Bytes wav = MakeWav(0.05, 1234);
    const unsigned id = g_audio.LoadSoundEffectFromMemory(wav, 0, static_cast<unsigned>(wav.Count()));
    m_sounds.push_back(id);
    // Wipes the caller's buffer before the first decode. A sound that only pointed into it would
    // now find zeros instead of a WAV file.
    std::memset(wav.Data(), 0, static_cast<size_t>(wav.Count()));
    const std::shared_ptr<SoundEffect> sound = g_audio.GetSoundEffect(id);
    EXPECT_FALSE(sound->IsDecoded());
    EXPECT_TRUE(sound->Play(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(sound->IsDecoded());
    EXPECT_TRUE(LastEntity()->IsChannelPlaying());

    const Bytes fresh = MakeWav(0.05, 1234);
    SDL_RWops* stream = SDL_RWFromConstMem(fresh.Data(), fresh.Count());
    // Decodes the same file directly with the mixer as a reference. The 1 makes the mixer close
    // the stream.
    Mix_Chunk* direct = Mix_LoadWAV_RW(stream, 1);
    ASSERT_NE(direct, nullptr);
    Mix_Chunk* played = sound->GetHandle();
    // Lengths must agree before memcmp, which reads direct->alen bytes from both buffers.
    ASSERT_EQ(played->alen, direct->alen);
    EXPECT_EQ(std::memcmp(played->abuf, direct->abuf, direct->alen), 0);
    // Only the reference chunk is freed here, since the other belongs to the sound.
    Mix_FreeChunk(direct);
}

TEST_F(AudioTest, LoadsFromARangeOfABuffer)
{
    Bytes wav = MakeWav(0.2);
    // Four bytes before the file and two after it: ignoring the offset would miss the RIFF mark at
    // the start.
    Bytes padded("xxxx", 4);
    padded.AddBytes(wav);
    padded.AddRaw("yy", 2);
    const unsigned id = g_audio.LoadSoundEffectFromMemory(padded, 4, static_cast<unsigned>(wav.Count()));
    m_sounds.push_back(id);
    EXPECT_TRUE(g_audio.GetSoundEffect(id)->Play(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(LastEntity()->IsChannelPlaying());
    const unsigned music = g_audio.LoadMusicEffectFromMemory(padded, 4, static_cast<unsigned>(wav.Count()));
    m_music.push_back(music);
    g_audio.PlayMusic(music, 0, 0, 0);
    EXPECT_TRUE(g_audio.IsMusicPlaying());
}

TEST_F(AudioTest, LoadsFromBundlesAndFiles)
{
    AssetBundle bundle;
    // This entry is added before compression is switched off and raw.wav after, so files added
    // under both settings are loaded.
    bundle.AddFileData("sounds/click.wav", MakeWav(0.05));
    bundle.SetIsCompressInSerialization(false);
    bundle.AddFileData("sounds/raw.wav", MakeWav(0.05));
    const unsigned raw = g_audio.LoadSoundEffectFromAssetBundle(bundle, "sounds/raw.wav");
    m_sounds.push_back(raw);
    const unsigned id = g_audio.LoadSoundEffectFromAssetBundle(bundle, "sounds/click.wav");
    m_sounds.push_back(id);
    // The sound has not been played yet, but asking for its handle must still give a chunk.
    EXPECT_NE(g_audio.GetSoundEffect(id)->GetHandle(), nullptr);
    const unsigned music = g_audio.LoadMusicEffectFromAssetBundle(bundle, "sounds/click.wav");
    m_music.push_back(music);
    EXPECT_NE(g_audio.GetMusicEffect(music)->GetHandle(), nullptr);
    try {
        g_audio.LoadSoundEffectFromAssetBundle(bundle, "sounds/none.wav");
        ADD_FAILURE() << "no error for a missing bundle file";
    } catch (const Exception& e) {
        // The whole text is compared, so changing the message or the way it names the path breaks
        // this test.
        EXPECT_EQ(std::string(e.what()), "Cannot read file, file path is not exist: sounds/none.wav");
    }
    // "sounds" is only the folder part of the stored paths, and no file has that name.
    EXPECT_THROW(g_audio.LoadMusicEffectFromAssetBundle(bundle, "sounds"), Exception);

    const std::string path = (KvTest::TempRoot() / "tone.wav").string();
    Bytes wav = MakeWav(0.05);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wav.Data(), 1, static_cast<size_t>(wav.Count()), f);
    std::fclose(f);
    const unsigned fromFile = g_audio.LoadSoundEffectFromFile(path.c_str());
    m_sounds.push_back(fromFile);
    EXPECT_TRUE(g_audio.GetSoundEffect(fromFile)->Play(1.0f, 0.0f, 0.0f));
    const unsigned musicFromFile = g_audio.LoadMusicEffectFromFile(path.c_str());
    m_music.push_back(musicFromFile);

    const std::string missing = (KvTest::TempRoot() / "missing.wav").string();
    // Both loaders have the same signature, so one loop over member pointers checks that they
    // report the same error.
    for (auto load : {&Audio::LoadSoundEffectFromFile, &Audio::LoadMusicEffectFromFile}) {
        try {
            (g_audio.*load)(missing.c_str());
            ADD_FAILURE() << "no error for a missing file";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file: " + missing);
        }
    }
}

TEST_F(AudioTest, PlayMusicFromAPositionMovesThere)
{
    const unsigned id = LoadMusic(10.0);
    // The arguments after the id are loops, fade-in and start position, both times in
    // milliseconds; -1 loops without end. 5000 must show up as 5.0 seconds, and the upper bound
    // leaves room for playback that has already moved on.
    g_audio.PlayMusic(id, -1, 0, 5000);
    EXPECT_TRUE(g_audio.IsMusicPlaying());
    EXPECT_EQ(g_audio.GetMusicFadingState(), FadingState::NoFading);
    const double position = Mix_GetMusicPosition(g_audio.GetMusicEffect(id)->GetHandle());
    EXPECT_GE(position, 5.0);
    EXPECT_LT(position, 6.0);

    g_audio.PlayMusic(id, 1, 0, 0);
    // Starting the same music again at 0 must rewind it, not carry on from about 5 seconds.
    EXPECT_LT(Mix_GetMusicPosition(g_audio.GetMusicEffect(id)->GetHandle()), 1.0);
}

TEST_F(AudioTest, EndlessLoopsKeepShortMusicPlaying)
{
    const unsigned id = LoadMusic(0.1);
    g_audio.PlayMusic(id, -1, 0, 0);
    // 400 ms is four times the length of the music, so it can still be playing only if it repeats.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(g_audio.IsMusicPlaying());
    g_audio.PlayMusic(id, 1, 0, 0);
    EXPECT_TRUE(WaitFor([] { return !g_audio.IsMusicPlaying(); }));
}

TEST_F(AudioTest, FadesInAndOut)
{
    const unsigned id = LoadMusic(10.0);
    // The long fade keeps the state at FadingIn while it is checked. The second case starts over
    // while the first is still fading, and from 3000 ms.
    const struct {
        int fadeInMs, positionMs;
        double minPosition;
    } cases[] = {{2000, 0, 0.0}, {2000, 3000, 3.0}};
    for (const auto& c : cases) {
        g_audio.PlayMusic(id, 1, c.fadeInMs, c.positionMs);
        EXPECT_TRUE(g_audio.IsMusicPlaying());
        EXPECT_EQ(g_audio.GetMusicFadingState(), FadingState::FadingIn);
        EXPECT_GE(Mix_GetMusicPosition(g_audio.GetMusicEffect(id)->GetHandle()), c.minPosition);
    }
    g_audio.StopMusic(2000);
    EXPECT_EQ(g_audio.GetMusicFadingState(), FadingState::FadingOut);
    // Music counts as playing until its fade-out is over.
    EXPECT_TRUE(g_audio.IsMusicPlaying());
    // A stop without fade ends the music at once, even in the middle of a fade-out.
    g_audio.StopMusic(0);
    EXPECT_FALSE(g_audio.IsMusicPlaying());
    EXPECT_EQ(g_audio.GetMusicFadingState(), FadingState::NoFading);
}

TEST_F(AudioTest, PauseAndResumeMusic)
{
    const unsigned id = LoadMusic(10.0);
    EXPECT_FALSE(g_audio.IsMusicPaused());
    g_audio.PlayMusic(id, 1, 0, 0);
    g_audio.PauseMusic();
    EXPECT_TRUE(g_audio.IsMusicPaused());
    g_audio.ResumeMusic();
    EXPECT_FALSE(g_audio.IsMusicPaused());
    EXPECT_TRUE(g_audio.IsMusicPlaying());
}

TEST_F(AudioTest, PlayingTimePointIsAlwaysZero)
{
    const unsigned id = LoadMusic(1.0);
    g_audio.PlayMusic(id, 1, 0, 500);
    // No id throws here, unlike in GetMusicEffect, and the music that started at 500 ms reports 0
    // too.
    for (unsigned any : {0u, id, id + 1, 12345u}) EXPECT_EQ(g_audio.GetMusicPlayingTimePoint(any), 0u);
}

TEST_F(AudioTest, MusicFinishedListenersRunOnTheNextUpdateOnTheMainThread)
{
    const unsigned id = LoadMusic(0.05);
    const std::thread::id mainThread = std::this_thread::get_id();
    int calls = 0;
    std::thread::id caller;
    // The listener refers to locals of this test, so it has to be cleared before they go out of
    // scope.
    g_audio.GetFinishedListener().Add([&] {
        ++calls;
        caller = std::this_thread::get_id();
    });
    g_audio.Update();
    g_audio.PlayMusic(id, 1, 0, 0);
    g_audio.Update();
    // Neither the Update before playback nor the one just after its start may call the listener.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(WaitFor([] { return !g_audio.IsMusicPlaying(); }));
    // Ended, but nothing ran inside the mixer's hook.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 0);
    g_audio.Update();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(caller, mainThread);
    // Each ending is reported once, so a further Update adds no call.
    g_audio.Update();
    EXPECT_EQ(calls, 1);

    // Cleared listeners are not called any more.
    g_audio.ClearAllListeners();
    g_audio.PlayMusic(id, 1, 0, 0);
    ASSERT_TRUE(WaitFor([] { return !g_audio.IsMusicPlaying(); }));
    g_audio.Update();
    EXPECT_EQ(calls, 1);
}

TEST_F(AudioTest, ScriptFinishedListenersAreHeldUntilRemovedOrCleared)
{
    int removed = 0, cleared = 0;
    auto tracked = [](int& releases) {
        // A shared_ptr runs its deleter when the last owner lets go, even if the pointer is null.
        // That counts releases without needing a real script function.
        return std::shared_ptr<LuaCallback>(nullptr, [&releases](LuaCallback*) { ++releases; });
    };
    const EntityID id = g_audio.AddScriptMusicFinishedListener(tracked(removed));
    g_audio.AddScriptMusicFinishedListener(tracked(cleared));
    g_audio.RemoveScriptMusicFinishedListener(id);
    const unsigned music = LoadMusic(0.02);
    g_audio.PlayMusic(music, 1, 0, 0);
    ASSERT_TRUE(WaitFor([] { return !g_audio.IsMusicPlaying(); }));
    g_audio.Update();
    EXPECT_EQ(removed, 1);
    // The listener that was kept must still hold its callback after an ending has been reported.
    EXPECT_EQ(cleared, 0);
    g_audio.ClearAllListeners();
    EXPECT_EQ(cleared, 1);
}

TEST_F(AudioTest, ListenerThatRemovesItselfRunsOnce)
{
    const unsigned id = LoadMusic(0.02);
    int calls = 0;
    // Declared before Add because the listener needs the id that Add returns. It is captured by
    // reference and is set by the time Update runs the listener.
    EntityID self;
    self = g_audio.GetFinishedListener().Add([&] {
        ++calls;
        // Removes the entry while the listeners are being called, which the list has to survive.
        g_audio.GetFinishedListener().Remove(self);
    });
    // The second round shows that the listener is really gone: calls would reach 2 otherwise.
    for (int round = 0; round < 2; ++round) {
        g_audio.PlayMusic(id, 1, 0, 0);
        ASSERT_TRUE(WaitFor([] { return !g_audio.IsMusicPlaying(); }));
        g_audio.Update();
    }
    EXPECT_EQ(calls, 1);
}

} // namespace
