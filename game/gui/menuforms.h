#pragma once
// The builders of the main menu and the language choice (the account, world and mod pages have
// classes of their own). Each makes its form, attaches it to the manager's context and installs
// its handlers; the manager lays them out and opens them. The main menu draws the buttons of
// pages the game does not have yet (multiplayer's server list, the settings) disabled, and the
// community button too: nothing lies behind it.
#include <memory>

class GuiBase;
class GuiManager;

// Control ids of the main menu.
namespace MainMenuId {
enum : int { SINGLE_PLAYER = 0, MULTI_PLAYER = 1, SETTINGS = 2, MODS = 3, DISCORD = 4, LANGUAGE = 5, QUIT = 6 };
}
// Control ids of the language window.
namespace LanguageWindowId {
enum : int { OK = 2000, TITLE = 2001, NOTE = 2002, FIRST_LANGUAGE = 2003 };
}

std::shared_ptr<GuiBase> BuildMainMenu(GuiManager& manager);
std::shared_ptr<GuiBase> BuildLanguageWindow(GuiManager& manager);

// Closes the form and opens the target; a page that does not exist yet keeps the form open.
void GoToPage(const std::shared_ptr<GuiBase>& from, const std::shared_ptr<GuiBase>& to);
