-- /menu: opens the base mod's menu window for the player who typed it, where the player stands.
local ModWindows = require("modwindows")

function RunCommandFromPlayer(player)
    ModWindows.Open(player)
end
