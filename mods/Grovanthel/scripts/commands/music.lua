-- /music <track>: names the track's place in the music list (the client chooses what it plays).
local cmdtext = require("cmdtext")

function RunCommand(source, track)
    source:Response(cmdtext.Text("cmd.music", track + 1))
end
