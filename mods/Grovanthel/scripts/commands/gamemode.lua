-- /gamemode <mode> <player>.
local cmdtext = require("cmdtext")

function RunCommand(source, mode, player)
    player:SetGameMode(mode)
    source:Response(cmdtext.Text("cmd.gamemode", player.name, mode))
end
