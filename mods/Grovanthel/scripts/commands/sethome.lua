-- /sethome: the unit of the player's box's top-left corner becomes its own spawn point (what /home
-- puts the box's corner back on).
local cmdtext = require("cmdtext")

function RunCommandFromPlayer(player)
    if player:SetHome() then
        MiscUtils.Unicast(player, cmdtext.Text("cmd.sethome", player.name, math.floor(player.x / 16),
            math.floor(player.y / 16)))
    end
end
