-- Mending: every scripted NPC but a boss heals one point of health each MEND_TICKS ticks it goes
-- unhurt while below its maximum. A fall of its health from one tick to the next, whatever dealt
-- it (a weapon, a script, its own script's blow), starts the count again. The server heals
-- (clients learn the health from the sync). The points it healed stay with the NPC when it is
-- saved.
local NpcMending = class("NpcMending", GlobalNpc)

local MEND_TICKS = 120

function NpcMending.CheckCreateInstance(npc)
    return not npc.isBoss
end

function NpcMending:ctor()
    self.calm = 0         -- ticks unhurt below the maximum
    self.mended = 0       -- points healed over the NPC's life
    self.lastHealth = nil -- the health the last tick left
end

function NpcMending:Update()
    if netMode ~= NET_MODE_SERVER then return end
    local npc = self.npc
    local health = npc.health
    local hurt = self.lastHealth ~= nil and health < self.lastHealth
    if hurt or health <= 0 or health >= npc.maxHealth then
        self.calm = 0
    else
        self.calm = self.calm + 1
        if self.calm >= MEND_TICKS then
            self.calm = 0
            health = health + 1
            npc.health = health
            self.mended = self.mended + 1
        end
    end
    self.lastHealth = health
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
