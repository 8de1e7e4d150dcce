#pragma once
// The pause page: the in-game menu, opened and closed with Escape. Back to the game closes it,
// the settings button leads to the settings page, and
// "Save and quit" closes it and asks the client to leave the game (screen state 4), which shuts a
// hosted world's server down, saving the world, and returns to the menu. While it is shown the
// game takes no input; the world goes on (see the client world's tick). Main thread only.
#include <cstdint>
#include <memory>

class GuiBase;
class GuiManager;

namespace PauseDialogId {
enum : int32_t { TITLE = 1, BACK = 2, SETTINGS = 3, SAVE_AND_QUIT = 4 };
constexpr int32_t WIDTH = 450;
constexpr int32_t HEIGHT = 170;
// The screen state that leaves the game.
constexpr int32_t LEAVING_STATE = 4;
} // namespace PauseDialogId

std::shared_ptr<GuiBase> BuildPauseDialog(GuiManager& manager);
