-- /sethome: the unit the player stands in (under its box's centre) becomes its own spawn point.
local cmdtext = require("cmdtext")

function RunCommandFromPlayer(player)
    if player:SetHome() then
        local ux = math.floor((player.x + player.width / 2) / 16)
        local uy = math.floor((player.y + player.height / 2) / 16)
        MiscUtils.Unicast(player, cmdtext.Text("cmd.sethome", player.name, ux, uy))
    end
end
