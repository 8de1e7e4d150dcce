-- The ghoul: a hostile walker that chases the nearest player its AI finds and jumps what stands in
-- its way (the walk's wall jumps, and its computed jumps over gaps and up to a higher player).
-- Without a player it shambles about. Every hit makes it angrier, up to MAX_RAGE: each point of
-- rage adds a tenth to its pace. Its thick hide halves the knockback of every blow. The rage is
-- kept in its mod data (synchronised to the clients) and with it when it is saved.
-- After a blow lands it gathers itself for REST_TICKS ticks and lands none: a player's hurt window
-- is only 40 ticks, and a ghoul clinging to a player struck them at the end of every window.
local Ghoul = class("Ghoul", ModNpc)

local MAX_RAGE = 5
-- Closer than this (pixels, centre to centre along x) it keeps its facing: no turning on the spot
-- under a player standing on its head.
local TURN_DISTANCE = 4
-- Ticks without a blow after one has landed (a little over a second).
local REST_TICKS = 64
-- Its target's health falling while the boxes are at most this far apart (pixels) counts as its
-- own blow: the players' contact pass strikes after the AI, so the ghoul learns of it a tick later.
local REACH = 8

function Ghoul:ctor()
    self.rage = 0
    self.rest = 0
    self.targetHealth = nil -- the target's health at the last tick, nil without a target
end

local function Gap(a, b)
    local gx = math.max(a.x - (b.x + b.width), b.x - (a.x + a.width), 0)
    local gy = math.max(a.y - (b.y + b.height), b.y - (a.y + a.height), 0)
    return math.max(gx, gy)
end

-- The server decides the blows: the rest counts down, starts again when the target lost health
-- within reach, and while it lasts the blow is held at nothing (the AI gives the type's attack
-- back every tick before this runs).
function Ghoul:Rest(player)
    if netMode ~= NET_MODE_SERVER then return end
    local npc = self.npc
    if self.rest > 0 then self.rest = self.rest - 1 end
    if player == nil then
        self.targetHealth = nil
    else
        local health = player.health
        if self.targetHealth ~= nil and health < self.targetHealth and Gap(npc, player) <= REACH then
            self.rest = REST_TICKS
        end
        self.targetHealth = health
    end
    if self.rest > 0 then
        npc.baseAttack.attack = 0
        npc.baseAttack.knockBack = 0
        npc.baseAttack.crit = 0
    end
end

function Ghoul:Update()
    local npc = self.npc
    if self.rage > 0 then npc.maxSpeed = npc.maxSpeed * (1 + 0.1 * self.rage) end
    local player = npc:GetPlayerTarget()
    self:Rest(player)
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
