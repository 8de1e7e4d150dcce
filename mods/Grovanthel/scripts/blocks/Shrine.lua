-- The healing shrine. A click heals the player who made it and spends the shrine (front tag 1,
-- drawn dark); the random ticks charge it again (tag 0). While it is charged, the client draws a
-- glow over it, pulsing with the frame counter, after the furniture pass.
local Shrine = {}

local HEAL = 6
-- The glow picture: the third row of the shrine's texture (2 x 2 units of 16 pixels).
local GLOW_ROW_Y = 64
local SIZE = 32

-- Whether the shrine whose origin is (x, y) is charged, and its block id.
local function Charged(x, y)
    local id, tag = MapUtils.GetFrontIDTag(x, y)
    return id ~= 0 and tag == 0, id
end

function Shrine.OnClicked(x, y, click)
    if not Charged(x, y) then
        return
    end
    local player = click.playerRef.ref
    if player == nil then
        return
    end
    player:Heal(HEAL)
    MapUtils.SetFrontTag(x, y, 1)
end

function Shrine.OnRandomTick(x, y)
    local id, tag = MapUtils.GetFrontIDTag(x, y)
    if id ~= 0 and tag ~= 0 then
        MapUtils.SetFrontTag(x, y, 0)
    end
end

function Shrine.PostRenderFurniture(x, y, frame)
    local charged, id = Charged(x, y)
    if not charged then
        return
    end
    local phase = frame % 60
    if phase > 30 then
        phase = 60 - phase
    end
    local px = math.floor((x - 1) * 16 - MiscUtils.screenX)
    local py = math.floor((y - 1) * 16 - MiscUtils.screenY)
    Sprite.draw(BlockUtils.GetData(id).textureLocation, Vector2(px, py), Rect(0, GLOW_ROW_Y, SIZE, SIZE),
                Color(255, 255, 255, 80 + phase * 5))
end

return Shrine
