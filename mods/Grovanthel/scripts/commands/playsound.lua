-- /playsound <sound> [x] [y]: the sound at the middle of the unit.
local cmdtext = require("cmdtext")

function RunCommand(source, sound, x, y)
    local px, py = cmdtext.UnitCentre(x, y)
    SoundUtils.PlaySound(sound, px, py)
end
