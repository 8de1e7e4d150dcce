#pragma once
// The settings window: the music and sound volumes (sliders 0-100 with their captions), whether
// the playing music is named, the touch controls, and OK. It shows the client configuration as it
// is when it opens (nothing fires while it is filled in); each change goes into the configuration
// at once (the music's volume is heard at once too), and OK saves "config.json" and goes back to
// the page the window was opened from: the main menu, or the pause page in a game. Built once by
// the GUI manager. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class ClientConfig;
class GuiBase;
class GuiManager;

namespace SettingsWindowId {
enum : int32_t {
    OK = 2,
    TITLE = 1,
    MUSIC = 3,
    SOUND = 4,
    MUSIC_CAPTION = 5,
    SOUND_CAPTION = 6,
    SHOW_MUSIC = 7,
    TOUCH = 8,
};
constexpr int32_t WIDTH = 450;
constexpr int32_t HEIGHT = 340;
} // namespace SettingsWindowId

std::shared_ptr<GuiBase> BuildSettingsWindow(GuiManager& manager);
// Leaves the page for the settings; the window's OK comes back to it.
void OpenSettingsFrom(GuiManager& manager, const std::shared_ptr<GuiBase>& from);
// A volume caption: the language's text with the value filled in.
std::string VolumeCaption(int32_t key, int32_t value);
