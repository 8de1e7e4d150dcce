-- /effect <effect> [x] [y]: the effect at the middle of the unit, for everyone who sees it.
local cmdtext = require("cmdtext")

function RunCommand(source, effect, x, y)
    local px, py = cmdtext.UnitCentre(x, y)
    EffectUtils.SendFromServer(effect, px, py)
end
