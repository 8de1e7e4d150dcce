-- /buff <player> <buff> [seconds]: the buff for that long (60 ticks a second).
local cmdtext = require("cmdtext")

function RunCommand(source, player, buff, seconds)
    player:AddBuff(buff, math.max(1, math.floor(seconds * 60)))
    source:Response(cmdtext.Text("cmd.buff", LangUtils.BuffName(buff), player.name))
end
