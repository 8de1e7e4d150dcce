-- /say <text>: the text to every player, as the server's.
local cmdtext = require("cmdtext")

function RunCommand(source, text)
    if MiscUtils.Broadcast == nil then
        source:Response(cmdtext.Text("cmd.unavailable", "say"))
        return
    end
    MiscUtils.Broadcast(cmdtext.Text("cmd.say", text))
end
