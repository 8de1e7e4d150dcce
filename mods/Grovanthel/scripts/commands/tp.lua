-- /tp <player> [x] [y]: the player's feet to the bottom of the unit (relative to whoever ran it).
-- A dying player is not moved: the respawn places them.
local cmdtext = require("cmdtext")

function RunCommand(source, player, x, y)
    if player.dying then
        source:Response(cmdtext.Text("cmd.dying", player.name))
        return
    end
    local px = math.floor(x) * 16 + 8
    local py = math.floor(y) * 16 + 16
    player:Teleport(px, py, true)
    source:Response(cmdtext.Text("cmd.tp", player.name, math.floor(x), math.floor(y)))
end
