-- /spawn: back to the world's spawn point.
local cmdtext = require("cmdtext")

function RunCommandFromPlayer(player)
    player:TeleportToSpawn()
    MiscUtils.Unicast(player, cmdtext.Text("cmd.spawn", player.name))
end
