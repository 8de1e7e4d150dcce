-- The base mod's script for the weapons that shoot what they find in the backpack (a gun, a bow):
-- the game does the shooting -- ammunition, the spread, the projectile -- so the script only
-- counts the shots; the count travels with the stack in its saved data.
local GunItem = class("GunItem", ModItem)

function GunItem:ctor()
    self.shots = 0
end

function GunItem:Init()
    self.shots = 0
end

function GunItem:OnUsed(player)
    self.shots = self.shots + 1
end

function GunItem:Save()
    if self.shots == 0 then return nil end
    return {shots = self.shots}
end

function GunItem:Load(data)
    if type(data) == "table" and type(data.shots) == "number" then self.shots = data.shots end
end

return GunItem
