-- The cave bat: a flier (no gravity) that flutters about at random and swoops at a player within
-- its sight. It never settles: the moment it touches the ground it climbs again, and a bat pressed
-- against a ceiling drops away from it.
local CaveBat = class("CaveBat", ModNpc)

local SWOOP_ACCELERATION = 0.15

function CaveBat:Update()
    local npc = self.npc
    if npc:GetPlayerTarget() ~= nil then
        npc:Fly(true, SWOOP_ACCELERATION, false)
    else
        npc:Fly(false)
    end
    if npc.stand then
        npc.speedY = -npc.maxSpeed
    elseif npc.isCollisionTop then
        npc.speedY = npc.maxSpeed
    end
    npc:TryMakeSound(600)
end

return CaveBat
