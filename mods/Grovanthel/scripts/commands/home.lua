-- /home: back to the player's own spawn point, when it has one.
function RunCommandFromPlayer(player)
    player:GoHome()
end
