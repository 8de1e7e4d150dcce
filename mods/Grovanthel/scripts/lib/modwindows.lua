-- The base mod's windows, opened by name for a player from any server script:
--   local ModWindows = require("modwindows")   -- "requires": [["modwindows", "lib\\modwindows.lua"]]
--   ModWindows.Open(player)                     -- the menu window
--   ModWindows.Open(player, "menu_wide")
-- A window stays open while its player stands within reach of where it was opened.
local ModWindows = {}

function ModWindows.Open(player, name)
    local hook = GuiHookData()
    hook.playerRef:SetRef(player)
    local x = math.floor((player.x + player.width / 2) / 16)
    local y = math.floor((player.y + player.height / 2) / 16)
    GuiUtils.OpenGui(player, name or "menu", x, y, hook)
end

return ModWindows
