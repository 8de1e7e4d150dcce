-- /time <hour> [minute]: the world's clock.
local cmdtext = require("cmdtext")

function RunCommand(source, hour, minute)
    MiscUtils.SetDayTimeFormat(hour, minute, 0)
    source:Response(cmdtext.Text("cmd.time", string.format("%02d:%02d", hour, minute)))
end
