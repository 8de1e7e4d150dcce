#pragma once
// The death display: while the local player is dead, "You died!" over the world and, under it,
// the seconds left until the respawn. The server's dying packet shows it with the wait in ticks
// (the windows close first), each in-game tick counts one down, and the respawn (or leaving the
// game) ends it. The display takes the game's input while it shows. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class GuiBase;
class GuiManager;

namespace DeathDisplayId {
enum : int32_t { TITLE = 1, COUNT_DOWN = 2 };
constexpr int32_t WIDTH = 600;
constexpr int32_t HEIGHT = 120;
// The title's colour (packed red, green, blue, alpha from the low byte up).
constexpr uint32_t TITLE_COLOUR = 0xFF3030FFu;
} // namespace DeathDisplayId

namespace DeathDisplay {

// Whole seconds shown for a wait of that many ticks, rounded up (0 once the wait is over).
int32_t SecondsLeft(int32_t ticks);
// The count-down text: the first "%d" of the language text takes the seconds; a text without one
// is shown as it is.
std::string CountDownText(const std::string& text, int32_t seconds);

} // namespace DeathDisplay

std::shared_ptr<GuiBase> BuildDeathDisplay(GuiManager& manager);
