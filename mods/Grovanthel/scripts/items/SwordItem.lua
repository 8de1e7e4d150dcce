-- The base mod's script for weapons: a tool (it counts its uses) that also counts the blows it
-- lands on players and on creatures. Both counts travel with the stack in its saved data.
local ToolItem = require("Grovanthel.scripts.items.ToolItem")
local SwordItem = class("SwordItem", ToolItem)

function SwordItem:ctor()
    ToolItem.ctor(self)
    self.hits = 0
end

function SwordItem:Init()
    ToolItem.Init(self)
    self.hits = 0
end

-- A blow is counted; the attack goes ahead unchanged.
function SwordItem:ModifyHitPlayer(player, attack)
    self.hits = self.hits + 1
    return true
end

function SwordItem:ModifyHitNpc(npc, attack)
    self.hits = self.hits + 1
    return true
end

function SwordItem:Save()
    local data = ToolItem.Save(self) or {}
    if self.hits > 0 then data.hits = self.hits end
    if next(data) == nil then return nil end
    return data
end

function SwordItem:Load(data)
    ToolItem.Load(self, data)
    if type(data) == "table" then self.hits = ToolItem.Count(data.hits) end
end

return SwordItem
