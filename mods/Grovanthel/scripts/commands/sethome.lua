-- /sethome: the unit the player stands in becomes its own spawn point.
function RunCommandFromPlayer(player)
    player:SetHome()
end
