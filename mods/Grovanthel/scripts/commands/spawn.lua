-- /spawn: back to the world's spawn point.
function RunCommandFromPlayer(player)
    player:TeleportToSpawn()
end
