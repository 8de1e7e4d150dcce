#include "players/playerserver.h"

namespace PlayerNS {

PlayerServer::PlayerServer(EntityNS::Collider* collider) : Player(true, collider) {}

void PlayerServer::TickPlayer(Entity& player)
{
    player.ResetMovementProperties();
    player.isLavaImmune = 0;
    player.isInvisibility = 0;
    if (player.isInvincible) {
        if (--player.invincibleTime <= 0) {
            player.isInvincible = 0;
            player.invincibleTime = 0;
        }
    }
    if (player.throwableCooldown > 1) {
        --player.throwableCooldown;
    } else {
        player.throwableCooldown = 0;
        player.throwableOut = 0;
    }
    player.previous.speedX = player.spx;
    player.previous.speedY = player.spy;
    ++player.time;
    RunTickScripts(player);
}

} // namespace PlayerNS
