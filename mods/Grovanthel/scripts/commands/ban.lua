-- /ban <name>: closes the name's sessions and refuses it from now on.
local cmdtext = require("cmdtext")

function RunCommand(source, name)
    if MiscUtils.Ban == nil then
        source:Response(cmdtext.Text("cmd.unavailable", "ban"))
        return
    end
    MiscUtils.Ban(name)
    source:Response(cmdtext.Text("cmd.ban", name))
end
