-- /give <player> <item> [count]: the items into the player's backpack (what finds no room drops).
-- The backpack takes at most one full stack a call, so the count goes in stacks of the item's
-- largest; a count of more stacks than a backpack holds gives that many stacks, and the answer
-- tells how many items were given.
local cmdtext = require("cmdtext")

local BACKPACK_STACKS = 50

function RunCommand(source, player, item, count)
    local most = math.max(ItemUtils.GetMaxCount(item), 1)
    local given = 0
    for _ = 1, BACKPACK_STACKS do
        local n = math.min(count - given, most)
        if n < 1 then break end
        player:AddBackpack(item, n)
        given = given + n
    end
    source:Response(cmdtext.Text("cmd.give", given, LangUtils.ItemName(item), player.name))
end
