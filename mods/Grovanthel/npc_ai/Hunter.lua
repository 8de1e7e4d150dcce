-- The hunter: a hostile walker with a bow in its hand (its type's one tool). It roams until its AI
-- finds a player; then it walks toward them until they are within SHOOT_RANGE, stands, faces them
-- and looses an arrow every DRAW_TICKS ticks through the NPC's own item use (UseTool on slot 1),
-- aimed a little above the player so that the arrow's fall carries it onto them. Its arrows cost it
-- nothing: NPCs shoot without ammunition.
local Hunter = class("Hunter", ModNpc)

local SHOOT_RANGE = 288 -- pixels between the centres
local DRAW_TICKS = 45
-- How far above the player it aims, per pixel of distance along x.
local LOFT = 0.12

function Hunter:ctor()
    self.draw = 0
end

function Hunter:Update()
    local npc = self.npc
    local player = npc:GetPlayerTarget()
    if player == nil then
        self.draw = 0
        npc:RandomWalk(96, 48, 128, 32)
        return
    end
    local dx, dy = player.centerX - npc.centerX, player.centerY - npc.centerY
    if math.abs(dx) > 4 then npc.direction = dx > 0 end
    if dx * dx + dy * dy > SHOOT_RANGE * SHOOT_RANGE then
        self.draw = 0
        npc:Walk(true)
        return
    end
    npc.speedX = 0
    self.draw = self.draw + 1
    if self.draw < DRAW_TICKS then return end
    self.draw = 0
    npc.watchAngle = math.atan2(dy - math.abs(dx) * LOFT, dx)
    npc:UseTool(1, 0)
end

return Hunter
