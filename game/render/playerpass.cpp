/*
 * Places each visible live player's skeleton at the player and draws it through a hook or
 * natively, with the renderer active and in world mode meanwhile.
 */
#include "render/playerpass.h"

#include "graphics/sprite.h"
#include "players/player.h"
#include "render/skeletonrenderer.h"

bool IsPlayerVisible(const PlayerNS::Entity& player)
{
    if (!player.skeleton) return false;
    // Dying is tested before invisibility, so an invisible player still shows at the start of its
    // death.
    if (player.dying) return player.deathTimer > 540;
    if (player.isInvisibility) return false;
    return !player.isInvincible || player.time % 8 > 3;
}

void DrawPlayers(PlayerNS::Player& players, SkeletonRenderer& renderer, const PlayerRenderHooks& hooks)
{
    Kelvane::Sprite* sprite = Kelvane::g_pSprite;
    if (sprite) sprite->Begin(Kelvane::Sprite::Unsorted);
    SkeletonRenderer::ActiveScope active(renderer);
    const bool savedMode = renderer.screenMode;
    renderer.screenMode = false;
    players.ForEachLive([&](PlayerNS::Entity& player) {
        if (!IsPlayerVisible(player)) return;
        // Posed during the tick by the scripts; placed here where the player is now.
        SkeletonNS::Entity& skeleton = *player.skeleton;
        skeleton.x = player.x;
        skeleton.y = player.y;
        // The update comes before canRender, so a refused player's skeleton has still been moved
        // to its player.
        skeleton.Update();
        if (hooks.canRender && !hooks.canRender(player)) return;
        if (hooks.onRender)
            hooks.onRender(player);
        else
            skeleton.Draw(renderer);
    });
    renderer.screenMode = savedMode;
    if (sprite) sprite->End();
}
