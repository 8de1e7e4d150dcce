-- /give <player> <item> [count]: the items into the player's backpack (what finds no room drops).
local cmdtext = require("cmdtext")

function RunCommand(source, player, item, count)
    player:AddBackpack(item, count)
    source:Response(cmdtext.Text("cmd.give", count, LangUtils.ItemName(item), player.name))
end
