-- The snow globe: every click shakes it. It counts the shakes (kept with its chunk) and shows the
-- other frame of its block for each one.
local SnowGlobe = class("SnowGlobe", ModBlockEntity)

function SnowGlobe:ctor()
    self.shakes = 0
end

function SnowGlobe:OnClicked(click)
    self.shakes = self.shakes + 1
    local entity = self.blockEntity
    entity.modData.shakes = self.shakes
    entity:SetAnimation(self.shakes % 2)
end

function SnowGlobe:Save()
    return {shakes = self.shakes}
end

function SnowGlobe:Load(saved)
    if type(saved) == "table" and type(saved.shakes) == "number" then
        self.shakes = math.max(0, math.floor(saved.shakes))
    end
end

return SnowGlobe
