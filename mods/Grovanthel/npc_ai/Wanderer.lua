-- The wanderer: a friendly walker that strolls about at random and stops to greet a player who
-- comes near. Its AI finds the nearest player within the type's "checkTargetDistance"; while that
-- player stays within GREET_RANGE the wanderer stands still facing them (state GREETING) and says
-- hello once per meeting. Struck, it runs off at twice its pace for a while. The greetings it gave
-- stay with it when it is saved.
local Wanderer = class("Wanderer", ModNpc)

local WANDERING, GREETING = 0, 1
local GREET_RANGE = 96 -- pixels between the centres
local FRIGHT_TICKS = 120

function Wanderer:ctor()
    self.greetings = 0
    self.fright = 0
end

-- The target player when it is within greeting range, else nil.
local function PlayerToGreet(npc)
    local player = npc:GetPlayerTarget()
    if player == nil then return nil end
    local dx, dy = player.centerX - npc.centerX, player.centerY - npc.centerY
    if dx * dx + dy * dy > GREET_RANGE * GREET_RANGE then return nil end
    return player
end

-- Every wanderer runs this each tick: it asks the NPC only what it needs (the values it set
-- itself it remembers).
function Wanderer:Update()
    local npc = self.npc
    local fright = self.fright
    if fright > 0 then
        fright = fright - 1
        self.fright = fright
        if fright == 0 then npc.hurry = false end
        npc.maxSpeed = npc.defaultMaxSpeed * 2
    end
    local player = fright == 0 and PlayerToGreet(npc) or nil
    if player ~= nil then
        if not self.greeting then
            self.greeting = true
            npc.state = GREETING
            self.greetings = self.greetings + 1
            npc:MakeSound()
        end
        npc.speedX = 0
        npc.direction = player.centerX > npc.centerX
        return
    end
    if self.greeting ~= false then
        self.greeting = false
        npc.state = WANDERING
    end
    npc:RandomWalk(128, 64, 96, 32)
end

function Wanderer:OnHit()
    self.fright = FRIGHT_TICKS
    self.npc.hurry = true
end

function Wanderer:Save()
    return {greetings = self.greetings}
end

function Wanderer:Load(saved)
    if type(saved) == "table" and type(saved.greetings) == "number" then
        self.greetings = math.max(0, math.floor(saved.greetings))
    end
end

return Wanderer
