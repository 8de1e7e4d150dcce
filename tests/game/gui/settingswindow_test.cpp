// The settings window against a real GUI manager: it shows the configuration without changing it,
// the sliders and check boxes change it, OK saves "config.json" and goes back to the page it came
// from (the main menu or the pause page).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "game/gui/menufixture.h"
#include "gui/pausedialog.h"
#include "gui/scrollbar.h"
#include "gui/settingswindow.h"
#include "support/kvtestfiles.h"

namespace fs = std::filesystem;
namespace W = SettingsWindowId;

namespace {

class SettingsWindowTest : public KvTest::MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        LanguageStore& store = LanguageStore::GetInstance();
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH,
                          R"({"ui": [["LANG_MUSIC_VOLUME", "Music %d%%"], ["LANG_SOUND_VOLUME", "Sound %d"]]})");
        store.Select(LANGUAGE_ENGLISH);
        fs::remove(ConfigFile());
    }
    fs::path ConfigFile() const { return data / "config.json"; }
    GuiBase& Settings() { return *manager.settings; }
    Slider& SliderOf(int32_t id) { return *Settings().FindAs<Slider>(id); }
    std::string Caption(int32_t id) { return Settings().FindAs<Label>(id)->text.Str(); }
    bool Checked(int32_t id) { return Settings().FindAs<Button>(id)->checked; }
    // A press on the slider's track to the right (+1) or left (-1) of its knob, released.
    void Step(int32_t id, int32_t direction)
    {
        Slider& s = SliderOf(id);
        input.pointerX = s.ScreenX() + (direction > 0 ? s.width - 2 : 2);
        input.pointerY = s.ScreenY() + s.height / 2;
        input.leftDown = input.leftHeld = true;
        Frame();
        input.leftHeld = false;
        input.leftUp = true;
        Frame();
    }
};

} // namespace

// Opening fills the window in from the configuration (values clamped into 0..100 for the sliders,
// captions filled in) and fires nothing: the configuration is as it was.
TEST_F(SettingsWindowTest, OpeningShowsTheConfigurationWithoutChangingIt)
{
    const struct {
        int32_t music, sound;
        bool show, touch;
        int32_t musicShown, soundShown;
    } cases[] = {{30, 70, true, false, 30, 70}, {0, 100, false, true, 0, 100}, {250, -4, true, true, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.music);
        config.musicVolume = c.music;
        config.soundVolume = c.sound;
        config.showMusicVersion = c.show;
        config.enableTouchPannel = c.touch;
        Show(manager.settings);
        EXPECT_EQ(SliderOf(W::MUSIC).value, c.musicShown);
        EXPECT_EQ(SliderOf(W::SOUND).value, c.soundShown);
        EXPECT_EQ(Caption(W::MUSIC_CAPTION), "Music " + std::to_string(c.musicShown) + "%");
        EXPECT_EQ(Caption(W::SOUND_CAPTION), "Sound " + std::to_string(c.soundShown));
        EXPECT_EQ(Checked(W::SHOW_MUSIC), c.show);
        EXPECT_EQ(Checked(W::TOUCH), c.touch);
        EXPECT_EQ(config.musicVolume, c.music);
        EXPECT_EQ(config.soundVolume, c.sound);
        EXPECT_EQ(config.showMusicVersion, c.show);
        EXPECT_EQ(config.enableTouchPannel, c.touch);
        EXPECT_FALSE(fs::exists(ConfigFile()));
    }
}

TEST_F(SettingsWindowTest, SlidersAndCheckBoxesChangeTheConfiguration)
{
    config.musicVolume = 31;
    config.soundVolume = 50;
    config.showMusicVersion = true;
    config.enableTouchPannel = false;
    Show(manager.settings);
    Step(W::MUSIC, -1);
    EXPECT_EQ(config.musicVolume, 30);
    EXPECT_EQ(Caption(W::MUSIC_CAPTION), "Music 30%");
    Step(W::SOUND, +1);
    Step(W::SOUND, +1);
    EXPECT_EQ(config.soundVolume, 52);
    EXPECT_EQ(Caption(W::SOUND_CAPTION), "Sound 52");
    Step(W::SOUND, -1);
    EXPECT_EQ(config.soundVolume, 51);
    Click(Settings(), W::SHOW_MUSIC);
    EXPECT_FALSE(config.showMusicVersion);
    Click(Settings(), W::TOUCH);
    EXPECT_TRUE(config.enableTouchPannel);
    Click(Settings(), W::TOUCH);
    EXPECT_FALSE(config.enableTouchPannel);
    EXPECT_EQ(config.musicVolume, 30);
    EXPECT_FALSE(fs::exists(ConfigFile()));
}

// OK saves the configuration and goes back: to the main menu from the main menu, to the pause page
// from the pause page.
TEST_F(SettingsWindowTest, OkSavesAndGoesBackToWhereTheWindowWasOpened)
{
    ASSERT_TRUE(manager.mainMenu->Find(MainMenuId::SETTINGS)->enabled);
    Click(*manager.mainMenu, MainMenuId::SETTINGS);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Settings()});
    config.musicVolume = 50;
    Show(manager.settings);
    Step(W::MUSIC, -1);
    Click(Settings(), W::OK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.mainMenu.get()});
    ClientConfig saved;
    saved.Load(Kelvane::IString(ConfigFile().string()));
    EXPECT_EQ(saved.musicVolume, 49);

    Show(manager.pause);
    ASSERT_TRUE(manager.pause->Find(PauseDialogId::SETTINGS)->enabled);
    Click(*manager.pause, PauseDialogId::SETTINGS);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Settings()});
    Click(Settings(), W::SHOW_MUSIC);
    Click(Settings(), W::OK);
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.pause.get()});
    saved.Load(Kelvane::IString(ConfigFile().string()));
    EXPECT_EQ(saved.showMusicVersion, config.showMusicVersion);
    EXPECT_EQ(saved.musicVolume, 49);
}

// The switch "Show the playing music" names the track playing under the main menu's buttons for a
// while each time the page opens or a track starts, and nothing while no track plays (no audio
// device, a track that cannot be read) or the switch is off.
TEST_F(SettingsWindowTest, TheMusicSwitchNamesThePlayingTrackUnderTheMainMenuForAWhile)
{
    std::string playing;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.playingMusic = [&playing] { return playing; };
    manager.Bind(c);
    Label* named = manager.mainMenu->FindAs<Label>(MainMenuId::MUSIC);
    ASSERT_NE(named, nullptr);
    const auto seen = [&] { return named->IsVisible() ? named->ShownText().Str() : "(hidden)"; };
    const struct {
        bool on;
        const char* playing;
        const char* shown;
    } cases[] = {{true, "Morning Grove - Grovanthel", "Morning Grove - Grovanthel"},
                 {false, "Morning Grove - Grovanthel", "(hidden)"},
                 {true, "", "(hidden)"},
                 {true, "Dusk", "Dusk"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.shown);
        config.showMusicVersion = k.on;
        playing = k.playing;
        Show(manager.mainMenu);
        EXPECT_EQ(seen(), k.shown);
    }

    // The name stands for its updates, then leaves the menu to its sky.
    config.showMusicVersion = true;
    playing = "Morning Grove - Grovanthel";
    Show(manager.mainMenu);
    for (int32_t update = 2; update < MainMenuId::MUSIC_UPDATES; ++update) Frame();
    EXPECT_EQ(seen(), "Morning Grove - Grovanthel");
    Frame();
    EXPECT_EQ(seen(), "(hidden)");
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_EQ(seen(), "(hidden)");
    // Another track, or the page opened again, names it again.
    playing = "Dusk";
    Frame();
    EXPECT_EQ(seen(), "Dusk");
    for (int32_t update = 0; update < MainMenuId::MUSIC_UPDATES; ++update) Frame();
    EXPECT_EQ(seen(), "(hidden)");
    Show(manager.mainMenu);
    EXPECT_EQ(seen(), "Dusk");

    // Switched off in the settings, the name is gone when the main menu comes back.
    Click(*manager.mainMenu, MainMenuId::SETTINGS);
    Click(Settings(), W::SHOW_MUSIC);
    Click(Settings(), W::OK);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{manager.mainMenu.get()});
    Frame();
    EXPECT_EQ(seen(), "(hidden)");
}
