-- Where the local player points: the unit under the mouse pointer, when the pointer belongs to the
-- game (no window blocks it, it is not over a form) and the unit lies within reach. The server
-- takes digs and placements within 192 pixels of the player's centre (measured to the unit's
-- centre); the client keeps a margin inside that, since the server's copy of the player lags a
-- little behind. The client's native requests (a wire laid over a door, a bucket, an axe's strip)
-- measure with the same figure, so that a press the native side leaves to the held item is one the
-- item can act on.
local Pointer = {}

Pointer.REACH = 176

-- The unit (x, y) under the pointer at any distance, or nil. Only the client's own player points.
function Pointer.Aim(player)
    if netMode ~= NET_MODE_CLIENT or not player.isCurrentClientPlayer or player.dying then return nil end
    if not GameInput.buttonsAllowed then return nil end
    local position = Input.mouse.normalizedPosition
    local worldX = MiscUtils.screenX + position.x * MiscUtils.screenWidth
    local worldY = MiscUtils.screenY + position.y * MiscUtils.screenHeight
    return math.floor(worldX / 16), math.floor(worldY / 16)
end

-- The unit (x, y) the pointer shows within reach, or nil.
function Pointer.Unit(player)
    local x, y = Pointer.Aim(player)
    if x == nil then return nil end
    local dx = x * 16 + 8 - (player.x + math.floor(player.width / 2))
    local dy = y * 16 + 8 - (player.y + math.floor(player.height / 2))
    if dx * dx + dy * dy > Pointer.REACH * Pointer.REACH then return nil end
    return x, y
end

return Pointer
