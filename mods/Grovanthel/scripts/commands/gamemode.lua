-- /gamemode <mode> <player>. The answer names the mode in the reader's language.
local cmdtext = require("cmdtext")

function RunCommand(source, mode, player)
    player:SetGameMode(mode)
    source:Response(cmdtext.Text("cmd.gamemode", player.name, LangUtils.ModText("cmd.gamemode." .. mode)))
end
