-- /advancement <player> <advancement>: finishes the advancement for the player.
local cmdtext = require("cmdtext")

function RunCommand(source, player, advancement)
    if player.FinishAdvancement == nil then
        source:Response(cmdtext.Text("cmd.unavailable", "advancement"))
        return
    end
    player:FinishAdvancement(advancement)
    source:Response(cmdtext.Text("cmd.advancement", LangUtils.AdvancementName(advancement), player.name))
end
