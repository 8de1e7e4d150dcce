-- A shot in flight: bullets, arrows, bolts and charges. It ends on the first block it touches and
-- on the first NPC or player it hits (unless its type's data say it pierces), and at the latest
-- when its life (the data's "life", in ticks) runs out.
local Shot = class("Shot", ModProjectile)

local DEFAULT_LIFE = 600

local function Setting(projectile, key, default)
    local data = projectile.data
    if data ~= nil and data[key] ~= nil then
        return data[key]
    end
    return default
end

function Shot:Update()
    local p = self.projectile
    if p.tickTime >= Setting(p, "life", DEFAULT_LIFE) then
        p:Kill()
    end
end

function Shot:OnTileCollide(speedX, speedY)
    self.projectile:Kill()
end

function Shot:OnHitNpc(npc, attack)
    if not Setting(self.projectile, "pierce", false) then
        self.projectile:Kill()
    end
end

function Shot:OnHitPlayer(player, attack)
    if not Setting(self.projectile, "pierce", false) then
        self.projectile:Kill()
    end
end

return Shot
