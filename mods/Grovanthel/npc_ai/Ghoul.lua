-- The ghoul: a hostile walker that chases the nearest player its AI finds and jumps what stands in
-- its way (the walk's wall jumps, and its computed jumps over gaps and up to a higher player).
-- Without a player it shambles about. Every hit makes it angrier, up to MAX_RAGE: each point of
-- rage adds a tenth to its pace. Its thick hide halves the knockback of every blow. The rage is
-- kept in its mod data (synchronised to the clients) and with it when it is saved.
local Ghoul = class("Ghoul", ModNpc)

local MAX_RAGE = 5
-- Closer than this (pixels, centre to centre along x) it keeps its facing: no turning on the spot
-- under a player standing on its head.
local TURN_DISTANCE = 4

function Ghoul:ctor()
    self.rage = 0
end

function Ghoul:Update()
    local npc = self.npc
    if self.rage > 0 then npc.maxSpeed = npc.maxSpeed * (1 + 0.1 * self.rage) end
    local player = npc:GetPlayerTarget()
    if player == nil then
        npc:RandomWalk(96, 48, 128, 32)
        return
    end
    -- The walk turns toward its target only every 64 ticks: the ghoul keeps its eyes on it.
    local dx = player.centerX - npc.centerX
    if math.abs(dx) > TURN_DISTANCE then npc.direction = dx > 0 end
    npc:Walk(true)
    npc:TryMakeSound(400)
end

function Ghoul:OnHit()
    self.rage = math.min(MAX_RAGE, self.rage + 1)
    self.npc.modData.rage = self.rage
end

function Ghoul:ModifyHit(attack)
    attack.knockBack = math.floor(attack.knockBack / 2)
    return true
end

function Ghoul:Save()
    return {rage = self.rage}
end

function Ghoul:Load(saved)
    if type(saved) == "table" and type(saved.rage) == "number" then
        self.rage = math.max(0, math.min(MAX_RAGE, math.floor(saved.rage)))
        self.npc.modData.rage = self.rage
    end
end

return Ghoul
