-- The river fish: a swimmer that roams its water at random and does not leave it of its own
-- accord: swimming up under the surface it turns down again. On land it flops (the swim routine's
-- hops toward water it can see) and loses a point of health every DRY_TICKS ticks out of water
-- until it dies or finds water again.
local RiverFish = class("RiverFish", ModNpc)

local DRY_TICKS = 40

function RiverFish:ctor()
    self.dry = 0
end

function RiverFish:Update()
    local npc = self.npc
    npc:Swim(false)
    if npc.inLiquid then
        self.dry = 0
        -- Rising, with no water in the cell just above its head: the surface is there.
        local speedY = npc.speedY
        if speedY < 0 then
            local column = math.floor(npc.centerX / 16)
            local above = math.floor((npc.y - 2) / 16)
            if not MapUtils.HasLiquid(column, above) then npc.speedY = -speedY end
        end
        return
    end
    self.dry = self.dry + 1
    if self.dry % DRY_TICKS == 0 then
        -- Its own suffocation: a one-point blow from nowhere, with no immunity after it.
        npc:Strike(Attack(1, 0, 0), 0, false, true)
    end
end

return RiverFish
