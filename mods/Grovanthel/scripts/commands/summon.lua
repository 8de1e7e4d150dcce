-- /summon <npc> [x] [y] [count]: NPCs of the type at the middle of the unit.
local cmdtext = require("cmdtext")

function RunCommand(source, npc, x, y, count)
    local px, py = cmdtext.UnitCentre(x, y)
    for _ = 1, count do NpcUtils.Create(npc, px, py) end
    source:Response(cmdtext.Text("cmd.summon", count, LangUtils.NpcName(npc)))
end
