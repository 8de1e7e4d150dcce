-- /op <player> [level]: the player's operator level, 0 to 3.
local cmdtext = require("cmdtext")

function RunCommand(source, player, level)
    player:SetOP(level)
    source:Response(cmdtext.Text("cmd.op", player.name, level))
end
