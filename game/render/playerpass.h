#pragma once
// The player pass of the in-game picture, once a frame: every visible player of the client's
// manager, in table order, placed at its position and drawn by its scripts ("CanRender" may
// refuse, "OnRender" draws) through the pass's skeleton renderer, which is the active one while
// they run. A player without render hooks is drawn as its skeleton. Holding a block as a hand
// light comes with items. Main thread.
#include <cstdint>
#include <functional>

namespace PlayerNS {
class Player;
class Entity;
} // namespace PlayerNS
class SkeletonRenderer;

struct PlayerRenderHooks {
    // False when any script refuses to draw the player; unset: drawn.
    std::function<bool(PlayerNS::Entity&)> canRender;
    // Runs every script's "OnRender"; unset: the skeleton is drawn natively.
    std::function<void(PlayerNS::Entity&)> onRender;
};

// Whether the pass draws the player: a dying one only while its death timer is above 540 (the
// first 60 ticks after the death); a living one unless invisible, and while invincible only 4
// ticks of every 8 (its tick counter mod 8 above 3); never one without a skeleton.
bool IsPlayerVisible(const PlayerNS::Entity& player);

// Begins and ends its own sprite batch (when a batcher exists).
void DrawPlayers(PlayerNS::Player& players, SkeletonRenderer& renderer, const PlayerRenderHooks& hooks);
