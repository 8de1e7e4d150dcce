-- /spawn: back to the world's spawn point. The dead are not moved (their respawn places them).
local cmdtext = require("cmdtext")

function RunCommandFromPlayer(player)
    if player.dying then return end
    player:TeleportToSpawn()
    MiscUtils.Unicast(player, cmdtext.Text("cmd.spawn", player.name))
end
