-- The base mod's script for the items held and used one at a time: tools, buckets, books and the
-- like. A tool counts its uses; the count travels with the stack in its saved data (tagData).
-- Held by the client's own player, a tool aims the smart cursor towards the pointer (the nearest
-- front block that way that the tool can dig is framed) and, while the left button is held, digs:
-- the framed block when there is one and the game digs it, else the front block at the pointer
-- (the game checks the tool's kind and grade against the block, the server the reach).
local Pointer = require("Grovanthel.scripts.items.Pointer")
local ToolItem = class("ToolItem", ModItem)

function ToolItem:ctor()
    self.uses = 0
end

function ToolItem:Init()
    self.uses = 0
end

function ToolItem:OnHeld(player)
    local aimX, aimY = Pointer.Aim(player)
    local toolType = self.itemStack:GetItem().toolType
    if aimX ~= nil and toolType ~= "" then player:SetSmartMode(SmartMode.Digging, aimX, aimY, false, self.itemStack, toolType) end
    if not GameInput.isLeftButtonPressed or aimX == nil then return end
    -- The block the player sees framed is the one dug (and the one whose cracks grow). The frame
    -- weighs only the tool against the block, so it may rest on one the game keeps (the ground
    -- under a tree's trunk): then the unit at the pointer is dug, or the button would dig nothing
    -- for as long as the player stands there.
    if player.isSmartPositionFound then
        local x, y = player:GetSmartPosition()
        if player:RequestDigBlock(x, y, player.heldSlotIndex, false, toolType) then return end
    end
    local x, y = Pointer.Unit(player)
    if x == nil then return end
    player:RequestDigBlock(x, y, player.heldSlotIndex, false, toolType)
end

function ToolItem:OnUsed(player)
    self.uses = self.uses + 1
end

-- A tool never used saves nothing.
function ToolItem:Save()
    if self.uses == 0 then return nil end
    return {uses = self.uses}
end

-- Counts that are not whole, not numbers or below 0 are read as 0.
local function Count(value)
    if type(value) ~= "number" or value ~= value or value < 0 then return 0 end
    return math.floor(value)
end

function ToolItem:Load(data)
    if type(data) ~= "table" then return end
    self.uses = Count(data.uses)
end

ToolItem.Count = Count

return ToolItem
