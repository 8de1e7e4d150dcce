#pragma once
// The builders of the main menu and the language choice (the account, world and mod pages have
// classes of their own). Each makes its form, attaches it to the manager's context and installs
// its handlers; the manager lays them out and opens them. The main menu's community button only
// clicks: nothing lies behind it.
#include <cstdint>
#include <memory>

class GuiBase;
class GuiManager;

// Control ids of the main menu.
namespace MainMenuId {
enum : int {
    SINGLE_PLAYER = 0,
    MULTI_PLAYER = 1,
    SETTINGS = 2,
    MODS = 3,
    DISCORD = 4,
    LANGUAGE = 5,
    QUIT = 6,
    // The name of the music playing, under the buttons.
    MUSIC = 7
};
// Updates the name of the music stands once shown: about five seconds at sixty a second.
constexpr int32_t MUSIC_UPDATES = 300;
}
// Control ids of the language window.
namespace LanguageWindowId {
enum : int { OK = 2000, TITLE = 2001, NOTE = 2002, FIRST_LANGUAGE = 2003 };
}

std::shared_ptr<GuiBase> BuildMainMenu(GuiManager& manager);
std::shared_ptr<GuiBase> BuildLanguageWindow(GuiManager& manager);

// Closes the form and opens the target; a missing target (a form built without the manager's
// pages, as in tests) keeps the form open, with a line in the log.
void GoToPage(const std::shared_ptr<GuiBase>& from, const std::shared_ptr<GuiBase>& to);
