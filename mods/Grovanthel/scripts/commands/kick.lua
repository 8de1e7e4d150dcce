-- /kick <player>: closes the player's session.
local cmdtext = require("cmdtext")

function RunCommand(source, player)
    local name = player.name
    if MiscUtils.KickPlayer == nil then
        source:Response(cmdtext.Text("cmd.unavailable", "kick"))
        return
    end
    MiscUtils.KickPlayer(name)
    source:Response(cmdtext.Text("cmd.kick", name))
end
