// Sounds named by mods through the game's content kinds, loaded into the engine under SDL's dummy driver, and the client's
// pending-sound player: marks, the engine's record of played sounds, the volume and groups.
#include <gtest/gtest.h>

#include <string>

#include "audio/kvaudio.h"
#include "audio/kvsoundeffect.h"
#include "engine/audio/kvwavfixture.h"
#include "game/loader/modfixture.h"
#include "gui/clientgui.h"
#include "gui/menuforms.h"
#include "content/gamerandom.h"
#include "render/soundevents.h"
#include "content/clientconfig.h"
#include "effects/soundregistry.h"

namespace {

// The same bytes stand in for each sound file the tests write, returned as a std::string because
// that is what the fixture's file lists take.
std::string Wav()
{
    const Kelvane::Bytes bytes = KvTest::MakeWav(0.05);
    return bytes.ToStdString();
}

class SoundEventsTest : public KvTest::ModFixture {
protected:
    // The audio environment is opened once for the whole suite, so engine settings such as the
    // volume carry over from one test to the next.
    static void SetUpTestSuite() { Kelvane::g_audio.BeginAudioEnv(); }
    static void TearDownTestSuite() { Kelvane::g_audio.EndAudioEnv(); }

    void SetUp() override
    {
        ModFixture::SetUp();
        ASSERT_TRUE(Kelvane::g_audio.IsOpened());
        // The last applied volume is static and outlives any one player. Without this reset, a
        // value left by an earlier test could match the new setting and the player would skip
        // applying it.
        ClientSoundPlayer::ResetLastAppliedVolume();
    }

    // The base mod with "click" and "pop" (pop from the shared assets), and a second mod whose
    // group mixes its own sound, the base mod's and a number.
    void LoadTwoMods()
    {
        Write("assets_src/shared/pop.wav", Wav());
        Kelvane::AssetManager::AddSourceMapping("assets", Kelvane::ArrayList<Kelvane::IString>{Abs("assets_src")});
        // "door" names the same sound twice to show that duplicates are kept, and "silent" is a
        // valid group with no sounds.
        WriteBaseMod({{"data/sounds.json",
                       R"([{"click": {"path": "sounds/click.wav"}, "pop": {"path": "shared/pop.wav", "kvResource": true}}])"},
                      {"sounds/click.wav", Wav()},
                      {"data/sound_config.json", R"({"soundGroup": [{"door": ["click", "click"], "silent": []}]})"}});
        // In "mix" the number 3 is not a sound name and is dropped, while the bare "click"
        // resolves to the base mod's sound, so the loaded group is boom, click.
        WriteMod("extra", Package("extra"),
                 {{"data/sounds.json", R"([{"boom": {"path": "boom.wav"}}])"},
                  {"boom.wav", Wav()},
                  {"data/sound_config.json", R"({"soundGroup": [{"mix": ["boom", 3, "click"]}]})"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        registry = g_soundRegistry;
    }

    // Base mod names are looked up bare; those of the second mod need its prefix, as in
    // "extra:boom".
    int Sound(const char* name) const { return RootRegistry(ModKind::SOUND).GetID(name); }
    int Group(const char* name) const { return RootRegistry(ModKind::SOUND_GROUP).GetID(name); }
    // Goes from the sound's record to the engine's effect and reads its running play count, so
    // later expectations in a test build on earlier plays.
    unsigned int Plays(int sound) const
    {
        return Kelvane::g_audio.GetSoundEffect(registry->GetRecord(sound).soundEffectId)->GetPlayCount();
    }

    // The game data's registry, until the fixture releases them.
    SoundRegistry* registry = nullptr;
};

TEST_F(SoundEventsTest, ModsNameLoadAndGroupTheirSounds)
{
    LoadTwoMods();
    const int click = Sound("click"), pop = Sound("pop"), boom = Sound("extra:boom");
    EXPECT_EQ(click, 1);
    EXPECT_EQ(pop, 2);
    EXPECT_EQ(boom, 3);
    // Three sounds give a count of 4 because ids start at 1; id 0 is kept to mean no sound.
    EXPECT_EQ(registry->SoundCount(), 4);
    for (const int id : {click, pop, boom}) EXPECT_NE(registry->GetRecord(id).soundEffectId, 0u) << id;
    EXPECT_EQ(registry->GetGroup(Group("door")), (std::vector<int32_t>{click, click}));
    EXPECT_EQ(registry->GetGroup(Group("extra:mix")), (std::vector<int32_t>{boom, click}));
    EXPECT_TRUE(registry->GetGroup(Group("silent")).empty());
    // An id past the end or below zero yields an empty group, so callers need no range check.
    EXPECT_TRUE(registry->GetGroup(99).empty());
    EXPECT_TRUE(registry->GetGroup(-1).empty());
}

TEST_F(SoundEventsTest, GroupNamingAnUnknownSoundStopsTheLoading)
{
    WriteBaseMod({{"data/sounds.json", R"([{"click": {"path": "click.wav"}}])"},
                  {"click.wav", Wav()},
                  {"data/sound_config.json", R"({"soundGroup": [{"door": ["click", "creak"]}]})"}});
    Load();
    EXPECT_FALSE(succeeded);
    EXPECT_NE(progress.FailureText().find("data\\sound_config.json Initialize Error:\n"), std::string::npos)
        << progress.FailureText();
    EXPECT_NE(progress.FailureText().find("creak"), std::string::npos);
}

TEST_F(SoundEventsTest, PendingSoundsPlayOnceInTheNextUpdate)
{
    LoadTwoMods();
    ClientConfig config;
    ClientSoundPlayer player(&config);
    const int click = Sound("click"), pop = Sound("pop");

    // Marking is a flag on the record, not a queue: two requests for click before an update still
    // give one play.
    PlaySoundLocal(click);
    PlaySoundLocal(click);
    PlaySoundLocal(pop);
    // With a count of 4 the valid ids are 1 to 3, so these are the empty slot, a negative, the
    // first id past the end and a far one. Each must be ignored.
    for (const int bad : {0, -1, registry->SoundCount(), 1 << 30}) PlaySoundLocal(bad);
    EXPECT_TRUE(registry->GetRecord(click).pending);
    player.PlayPendingSounds();
    EXPECT_EQ(Plays(click), 1u);
    EXPECT_EQ(Plays(pop), 1u);
    EXPECT_FALSE(registry->GetRecord(click).pending);
    // No new marks were made, so a second update must leave the count at 1.
    player.PlayPendingSounds();
    EXPECT_EQ(Plays(click), 1u);

    // With sound off the marks are cleared without playing.
    player.SetSoundOn(false);
    PlaySoundLocal(click);
    player.PlayPendingSounds();
    EXPECT_FALSE(registry->GetRecord(click).pending);
    EXPECT_EQ(Plays(click), 1u);
}

TEST_F(SoundEventsTest, VolumeIsAppliedOnlyWhenItChanges)
{
    LoadTwoMods();
    ClientConfig config;
    config.soundVolume = 50;
    ClientSoundPlayer player(&config);
    player.PlayPendingSounds();
    // The setting runs from 0 to 100 and the applied value from 0 to 128, so 50 gives 64, which
    // the engine reports as 0.5.
    EXPECT_EQ(ClientSoundPlayer::LastAppliedVolume(), 64);
    EXPECT_FLOAT_EQ(Kelvane::g_audio.GetAllSoundEffectVolume(), 0.5f);
    // Changes the engine's volume behind the player's back. If the player applied its setting on
    // each update, the value would return to 0.5.
    Kelvane::g_audio.SetAllSoundEffectVolume(1.0f);
    player.PlayPendingSounds();
    EXPECT_FLOAT_EQ(Kelvane::g_audio.GetAllSoundEffectVolume(), 1.0f); // unchanged setting: no call
    config.soundVolume = 100;
    player.PlayPendingSounds();
    EXPECT_EQ(ClientSoundPlayer::LastAppliedVolume(), 128);
}

TEST_F(SoundEventsTest, GroupSoundsDrawFromTheGameRandom)
{
    LoadTwoMods();
    const int mix = Group("extra:mix");
    SeedGameRandom(7);
    // Repeats the game's generator step by step, with unsigned wraparound at 32 bits. From seed 7
    // the first state is 4064526900; its upper 16 bits are 62019, which is odd, so index 1 is
    // drawn and the first sound is click.
    uint32_t x = 7;
    for (int i = 0; i < 20; ++i) {
        x = x * 1194211693u + 12345u;
        const int expected = registry->GetGroup(mix)[(x >> 16) % 2];
        ASSERT_EQ(RandomSoundOfGroup(mix), expected);
    }
    // An empty or unknown group gives no sound and takes no draw.
    const uint32_t state = GameRandomState();
    EXPECT_EQ(RandomSoundOfGroup(Group("silent")), 0);
    EXPECT_EQ(RandomSoundOfGroup(1000), 0);
    EXPECT_EQ(GameRandomState(), state);

    // Both entries of "door" are click, so the outcome does not depend on the draw. No player runs
    // here, so the mark stays set.
    PlaySoundGroupLocal(Group("door"));
    EXPECT_TRUE(registry->GetRecord(Sound("click")).pending);
}

TEST_F(SoundEventsTest, ClickingAMenuButtonPlaysClickOnceAndQuitPlaysNone)
{
    LoadTwoMods();
    g_sounds.click = Sound("click");
    ClientConfig config;
    ClientSoundPlayer player(&config);
    ClientInputState input;
    GuiManager manager;
    GuiManager::Collaborators c;
    c.input = &input;
    c.config = &config;
    c.screenSize = [](int32_t& w, int32_t& h) {
        w = 1080;
        h = 540;
    };
    c.requestScreenState = [](int32_t) {};
    manager.Bind(c);
    manager.Build();
    manager.ShowFirstPage();
    manager.UpdateForms();
    // Plays a full click over two frames, press then release, clearing the per-frame input after
    // each. Pending sounds are played only after both frames, so each click adds at most one to
    // the count.
    const auto click = [&](const Control& control) {
        // The offset of 4 puts the pointer inside the control rather than on its corner.
        input.pointerX = control.ScreenX() + 4;
        input.pointerY = control.ScreenY() + 4;
        input.leftDown = input.leftHeld = true;
        manager.UpdateInputCapture();
        manager.UpdateForms();
        input.ClearFrame();
        input.leftHeld = false;
        input.leftUp = true;
        manager.UpdateInputCapture();
        manager.UpdateForms();
        input.ClearFrame();
        player.PlayPendingSounds();
    };
    click(*manager.mainMenu->Find(MainMenuId::LANGUAGE));
    EXPECT_EQ(Plays(Sound("click")), 1u);
    click(*manager.languageWindow->Find(LanguageWindowId::OK));
    EXPECT_EQ(Plays(Sound("click")), 2u);
    // The count stays at the 2 reached by the earlier clicks, so quitting marked no click sound.
    click(*manager.mainMenu->Find(MainMenuId::QUIT));
    EXPECT_EQ(Plays(Sound("click")), 2u);
    // g_sounds is global, so the id is put back to 0 to keep it from reaching later tests.
    g_sounds.click = 0;
}

TEST_F(SoundEventsTest, TheMenuTrackOfTheMusicListPlays)
{
    LoadTwoMods();
    MenuMusic music;
    ClientConfig config;
    EXPECT_FALSE(music.Start(&config)); // no track in the list
    // LoadTwoMods has mapped assets_src as an asset source, which lets the list name the track by
    // a path relative to it.
    Write("assets_src/musics/menu1.wav", KvTest::MakeWav(0.5).ToStdString());
    LoadMusicListFromText(R"([{"menu1": {"path": "musics/menu1.wav", "name": "Menu"}}])");
    config.musicVolume = 50;
    EXPECT_TRUE(music.Start(&config));
    EXPECT_TRUE(Kelvane::g_audio.IsMusicPlaying());
    EXPECT_FLOAT_EQ(Kelvane::g_audio.GetMusicVolume(), 0.5f);
    EXPECT_TRUE(music.Start(&config)); // already playing: goes on
    music.Stop();
    EXPECT_FALSE(Kelvane::g_audio.IsMusicPlaying());
    // A path that leaves the asset folder plays nothing.
    LoadMusicListFromText(R"([{"menu1": {"path": "../../etc/passwd"}}])");
    // The music was stopped above, so this result comes from the path and not from a track still
    // playing.
    EXPECT_FALSE(music.Start(&config));
    // The music list is global too and would otherwise outlast this test.
    ClearMusicList();
}

} // namespace
