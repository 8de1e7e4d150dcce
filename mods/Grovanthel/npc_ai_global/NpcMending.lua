-- Mending: every scripted NPC but a boss heals one point of health after each MEND_TICKS ticks
-- without a fall of its health, while it is below its maximum. A fall, whatever dealt it (a
-- weapon, a script, its own script's blow), starts the count again. The server heals (clients
-- learn the health from the sync). The points it healed stay with the NPC when it is saved.
local NpcMending = class("NpcMending", GlobalNpc)

local MEND_TICKS = 120

function NpcMending.CheckCreateInstance(npc)
    return not npc.isBoss
end

function NpcMending:ctor()
    self.calm = 0         -- ticks since the last fall of its health
    self.mended = 0       -- points healed over the NPC's life
    self.lastHealth = nil -- the health the last tick left
end

-- Every scripted NPC runs this each tick: it reads the health alone, and the maximum only when a
-- point is due.
function NpcMending:Update()
    if netMode ~= NET_MODE_SERVER then return end
    local npc = self.npc
    local health = npc.health
    local last = self.lastHealth
    self.lastHealth = health
    if last ~= nil and health < last then
        self.calm = 0
        return
    end
    local calm = self.calm + 1
    if calm < MEND_TICKS then
        self.calm = calm
        return
    end
    self.calm = 0
    if health > 0 and health < npc.maxHealth then
        npc.health = health + 1
        self.lastHealth = health + 1
        self.mended = self.mended + 1
    end
end

function NpcMending:Save()
    return {mended = self.mended}
end

function NpcMending:Load(saved)
    if type(saved) == "table" and type(saved.mended) == "number" then
        self.mended = math.max(0, math.floor(saved.mended))
    end
end

return NpcMending
