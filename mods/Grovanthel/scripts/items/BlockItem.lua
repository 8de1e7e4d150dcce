-- The base mod's script for the items that place something: blocks, chests and wires. A stack of
-- them keeps only what a mod writes on it: `label`, a text of the mod's choosing, which travels
-- with the stack in its saved data (tagData) and is dropped when the stack is merged into another.
local BlockItem = class("BlockItem", ModItem)

function BlockItem:ctor()
    self.label = nil
end

function BlockItem:Init()
    self.label = nil
end

-- Nothing to keep for an unlabelled stack, so plain stacks save no tagData.
function BlockItem:Save()
    if self.label == nil then return nil end
    return {label = self.label}
end

function BlockItem:Load(data)
    if type(data) == "table" and type(data.label) == "string" then self.label = data.label end
end

return BlockItem
