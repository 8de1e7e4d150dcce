-- /home: back to the player's own spawn point, when it has one; the dead are left to their respawn.
-- No bed check: a home made with /sethome has no bed, and the check would forget it on arrival.
local cmdtext = require("cmdtext")

function RunCommandFromPlayer(player)
    if player.dying then
        MiscUtils.Unicast(player, cmdtext.Text("cmd.dying", player.name))
    elseif player:GoHome(false) then
        MiscUtils.Unicast(player, cmdtext.Text("cmd.home", player.name))
    else
        MiscUtils.Unicast(player, cmdtext.Text("cmd.home_none", player.name))
    end
end
