#pragma once
// What a client reports of its own player -- its motion (server-bound 6), aim (10), tool use (11)
// and contacts with the ground or a ceiling (37) -- and the rules the server takes them by. The
// client is authoritative for its player's motion, within reason: every number is finite, a
// position stays inside the world and within reach of where the server last had the player,
// speeds stay below what any movement gives, and a contact lies at the player's box (the block
// hooks it runs act on the tiles there). A report that breaks a rule is refused whole
// (ReportRefused) and the player is left as it was.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace PlayerNS {

class Entity;

class ReportRefused : public std::runtime_error {
public:
    explicit ReportRefused(const std::string& what) : std::runtime_error(what) {}
};

// |x| and |y| of a position, in pixels: tile coordinates stay far inside int32.
constexpr double MAX_COORDINATE = 1 << 30;
// How far one motion report may move the player (pixels): more than the fastest fall over the
// slowest send interval a session gets, far less than a teleport.
constexpr double MAX_MOTION_STEP = 4096.0;
// |speedX| and |speedY| (pixels per tick).
constexpr double MAX_SPEED = 512.0;
// How far a contact may lie from the player's top-left corner, on each axis (pixels).
constexpr double MAX_CONTACT_OFFSET = 32.0;
// How near to where the server moved the player (a teleport, a respawn) its client's first
// motion from there lies, on each axis (pixels): the client stands there when it learns of the
// move, and moves a few pixels a tick over its send interval.
constexpr double MAX_ARRIVAL_OFFSET = 256.0;

// Server-bound 6: x, y, speedX, speedY. While the player awaits its arrival (Entity::
// awaitingArrival) a motion farther than MAX_ARRIVAL_OFFSET from it was sent before the client
// learned of the move: it is passed over (false) and nothing changes; a nearer one arrives.
bool ApplyClientMotion(Entity& player, double x, double y, double speedX, double speedY);
// Server-bound 10: the aim angle (radians).
void ApplyClientMouseAngle(Entity& player, float angle);
// Server-bound 11: the tool use to relay to the other players; an id above 0 (the used item)
// also asks for a use of the held item (Entity::useItem).
void ApplyClientToolUse(Entity& player, int32_t actionId);
// Server-bound 37: kind 1 landed, 2 hit a ceiling, at (x, y), the player's corner then; while the
// player awaits its arrival, a contact away from its box is stale and passed over (false).
bool ApplyClientContact(Entity& player, int32_t kind, double x, double y);

} // namespace PlayerNS
