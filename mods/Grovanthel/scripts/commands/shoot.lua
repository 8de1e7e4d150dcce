-- /shoot <projectile> [speed]: a projectile from the player's middle the way it faces.
function RunCommandFromPlayer(player, projectile, speed)
    local x = player.x + player.width / 2
    local y = player.y + player.height / 2
    local direction = player.facingDirection and 1 or -1
    ProjectileUtils.Create(projectile, x, y, speed * direction, 0)
end
