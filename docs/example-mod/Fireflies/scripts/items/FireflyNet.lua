-- The firefly net counts the swings it is used for; the count travels with the stack in its saved
-- data, so a net keeps it across saves and trades.
local FireflyNet = class("FireflyNet")

function FireflyNet:ctor()
    self.swings = 0
end

function FireflyNet:Init()
    self.swings = 0
end

function FireflyNet:OnUsed(player)
    self.swings = self.swings + 1
end

function FireflyNet:Save()
    if self.swings == 0 then return nil end
    return {swings = self.swings}
end

function FireflyNet:Load(data)
    if type(data) == "table" and type(data.swings) == "number" and data.swings >= 0 then
        self.swings = math.floor(data.swings)
    end
end

return FireflyNet
