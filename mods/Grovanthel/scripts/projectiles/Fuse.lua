-- A lit charge (grenades, TNT, glow bombs): it rolls and settles where it falls and counts its
-- fuse down (the data's "fuse", in ticks, unless it was lit with a fuse of its own: TNT lit by a
-- blast or a signal carries it as its target time); then it blows up at its centre with the data's "power"
-- (0: a burst of light and smoke that breaks nothing) and is gone. Only the server's explosion
-- changes the world; both machines show the burst.
local Fuse = class("Fuse", ModProjectile)

local DEFAULT_FUSE = 60

local function Setting(projectile, key, default)
    local data = projectile.data
    if data ~= nil and data[key] ~= nil then
        return data[key]
    end
    return default
end

function Fuse:Init()
    local lit = self.projectile.targetTime
    if lit ~= nil and lit > 0 then
        self.fuse = lit
    else
        self.fuse = Setting(self.projectile, "fuse", DEFAULT_FUSE)
    end
end

function Fuse:Update()
    local p = self.projectile
    self.fuse = (self.fuse or Setting(p, "fuse", DEFAULT_FUSE)) - 1
    if self.fuse > 0 then
        return
    end
    local x, y = p.centerX, p.centerY
    local power = Setting(p, "power", 0)
    if power > 0 then
        MiscUtils.CreateExplosion(x / 16, y / 16, power, true, true, Setting(p, "breaksBlocks", true))
    end
    EffectUtils.CreateExplosion(x, y)
    p:Kill()
end

return Fuse
