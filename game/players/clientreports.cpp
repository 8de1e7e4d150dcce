/*
 * Screens what a client sends about its own player and stores it on the entity. Any throw comes
 * before the first write, so a refusal changes nothing. An accepted motion becomes the reference
 * that the next motion and contacts are measured against, and a contact waits on the entity until
 * the block hooks clear its kind.
 */
#include "players/clientreports.h"

#include <cmath>

#include "players/playerentity.h"

namespace PlayerNS {

namespace {

// Finiteness comes first: a NaN compares false with the limit, so the second test would let it
// through.
void CheckPosition(const char* what, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) throw ReportRefused(std::string(what) + " is not a finite position");
    if (std::fabs(x) > MAX_COORDINATE || std::fabs(y) > MAX_COORDINATE)
        throw ReportRefused(std::string(what) + " lies outside the world");
}

} // namespace

bool ApplyClientMotion(Entity& player, double x, double y, double speedX, double speedY)
{
    CheckPosition("the motion", x, y);
    if (!std::isfinite(speedX) || !std::isfinite(speedY)) throw ReportRefused("the motion's speed is not a finite number");
    if (std::fabs(speedX) > MAX_SPEED || std::fabs(speedY) > MAX_SPEED)
        throw ReportRefused("the motion's speed is beyond any movement");
    if (player.awaitingArrival) {
        // With the player placed at x 1000, a report of 1256 arrives; 1257 is dropped and the flag
        // stays set, so the next report meets the same test.
        if (std::fabs(x - player.x) > MAX_ARRIVAL_OFFSET || std::fabs(y - player.y) > MAX_ARRIVAL_OFFSET) return false;
        player.awaitingArrival = 0;
    } else if (std::fabs(x - player.x) > MAX_MOTION_STEP || std::fabs(y - player.y) > MAX_MOTION_STEP) {
        throw ReportRefused("the motion moves the player beyond its reach");
    }
    player.x = x;
    player.y = y;
    player.spx = speedX;
    player.spy = speedY;
    return true;
}

void ApplyClientMouseAngle(Entity& player, float angle)
{
    if (!std::isfinite(angle)) throw ReportRefused("the aim angle is not a finite number");
    player.mouseAngle = angle;
}

void ApplyClientToolUse(Entity& player, int32_t actionId)
{
    player.actionId = actionId;
    // Set for ids of 0 and below too, which leave useItem untouched.
    player.actionPending = 1;
    // A tool use names the used item: it asks for a use of the held item, which the tool checker
    // carries out (or drops while the weapon cools down).
    if (actionId > 0) player.useItem = 1;
}

bool ApplyClientContact(Entity& player, int32_t kind, double x, double y)
{
    if (kind != 1 && kind != 2) throw ReportRefused("contact kind " + std::to_string(kind) + " is neither 1 nor 2");
    CheckPosition("the contact", x, y);
    if (std::fabs(x - player.x) > MAX_CONTACT_OFFSET || std::fabs(y - player.y) > MAX_CONTACT_OFFSET) {
        // The flag stays set: an accepted motion, not a contact, ends the wait.
        if (player.awaitingArrival) return false;
        throw ReportRefused("the contact does not lie at the player's box");
    }
    player.contactKind = static_cast<uint8_t>(kind);
    player.contactX = x;
    player.contactY = y;
    return true;
}

} // namespace PlayerNS
