-- /tp <player> [x] [y]: the player's feet to the bottom of the unit (relative to whoever ran it).
-- Coordinates are kept as given, rock or not: they are what was asked for. Without them (the unit
-- is then the runner's own centre unit) the player goes where the runner stands, feet on the
-- runner's feet: the bottom of the centre unit is a unit higher, and in a passage just tall enough
-- for the runner it would put the player's head into the ceiling.
-- A dying player is not moved: the respawn places them.
local cmdtext = require("cmdtext")

-- The unit of the player's box centre, as the command's relative coordinates count from it.
local function CentreUnit(player)
    return math.floor((player.x + math.floor(player.width / 2)) / 16),
        math.floor((player.y + math.floor(player.height / 2)) / 16)
end

function RunCommandFromPlayer(runner, player, x, y)
    if player.dying then
        MiscUtils.Unicast(runner, cmdtext.Text("cmd.dying", player.name))
        return
    end
    local ux, uy = math.floor(x), math.floor(y)
    local cx, cy = CentreUnit(runner)
    local px, py = ux * 16 + 8, uy * 16 + 16
    if ux == cx and uy == cy then
        px = runner.x + math.floor(runner.width / 2)
        py = runner.y + runner.height
    end
    player:Teleport(px, py, true)
    MiscUtils.Unicast(runner, cmdtext.Text("cmd.tp", player.name, ux, uy))
end
