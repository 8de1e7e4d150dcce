-- The base mod's script for the items that place something: blocks, chests and wires. A stack of
-- them keeps only what a mod writes on it: `label`, a text of the mod's choosing, which travels
-- with the stack in its saved data (tagData) and is dropped when the stack is merged into another.
-- Held by the client's own player, a block item places its block at the pointer with the right
-- button: one at the press and, once the button has stayed down HOLD_TICKS ticks, one every
-- PLACE_TICKS ticks while it stays held (a click places exactly one). The left button places
-- nothing: a left press floats a tip at the pointer that the right one places (at most one tip
-- every TIP_TICKS ticks). A right press that places nothing floats why at the pointer: out of
-- reach, the unit taken, something standing there, or nothing to hold the block up; the stack
-- stays whole. For PREVIEW_TICKS ticks after such a press, while the item stays held, the block's
-- placement preview shows where it would have gone, marked as refused: a piece of furniture
-- covers more than the unit pointed at, and the preview shows which units it needs (and so what
-- stands in its way). The player's update takes the preview away each tick before the held item
-- acts, so it goes with the item.
local Pointer = require("Grovanthel.scripts.items.Pointer")
local BlockItem = class("BlockItem", ModItem)

local HOLD_TICKS = 20
local PLACE_TICKS = 8
local TIP_TICKS = 180
local PREVIEW_TICKS = 90
local TIP_COLOUR = Color(255, 255, 255, 255)

function BlockItem:ctor()
    self.label = nil
    self.heldTicks = 0 -- ticks the right button has been down
    self.placeWait = 0 -- ticks until the held button places again
    self.leftHeld = false -- the left button was down last tick
    self.tipWait = 0      -- ticks until a left press floats the tip again
    self.preview = nil    -- the refused placement shown: {x, y, blockId, ticks left}
end

function BlockItem:TipLeftPress(player)
    local left = GameInput.isLeftButtonPressed
    local pressed = left and not self.leftHeld
    self.leftHeld = left
    if self.tipWait > 0 then self.tipWait = self.tipWait - 1 end
    if not pressed or self.tipWait > 0 then return end
    local x, y = Pointer.Aim(player)
    if x == nil then return end
    self.tipWait = TIP_TICKS
    MiscUtils.AddTips(x * 16 + 8, y * 16, LangUtils.ModText("tip.place"), TIP_COLOUR)
end

-- The mod's text that says why the block cannot go at the unit (x, y).
local function RefusalText(x, y, blockId)
    if not MapUtils.CanSetFront(x, y, blockId) then return "tip.place_taken" end
    if not MapUtils.CanSetFront(x, y, blockId, true, true) then return "tip.place_body" end
    return "tip.place_support"
end

function BlockItem:TipRefusal(player, key)
    local x, y = Pointer.Aim(player)
    if x == nil then return end
    MiscUtils.AddTips(x * 16 + 8, y * 16, LangUtils.ModText(key), TIP_COLOUR)
end

-- The refused placement's preview, set again each tick (the preview stands at a place of the
-- screen, and the view moves with the player) until its time is up.
function BlockItem:ShowPreview(player)
    local preview = self.preview
    if preview == nil then return end
    if preview.ticks <= 0 then
        self.preview = nil
        return
    end
    preview.ticks = preview.ticks - 1
    MapUtils.SetBlockRenderPreview(preview.blockId, preview.x * 16 + 8, preview.y * 16 + 8, false,
                                   player.x + math.floor(player.width / 2), player.y + math.floor(player.height / 2))
end

function BlockItem:OnHeld(player)
    self:TipLeftPress(player)
    self:ShowPreview(player)
    if not GameInput.isRightButtonPressed then
        self.heldTicks = 0
        self.placeWait = 0
        return
    end
    self.heldTicks = self.heldTicks + 1
    if self.placeWait > 0 then
        self.placeWait = self.placeWait - 1
        return
    end
    local x, y = Pointer.Unit(player)
    local item = self.itemStack:GetItem()
    if x == nil then
        if self.heldTicks == 1 and (item.blockID >= 1 or item.wireID >= 1) then
            self:TipRefusal(player, "tip.place_reach")
        end
        return
    end
    if item.wireID >= 1 then
        -- A wire request answers false even when it laid the wire: pace it like a placement.
        player:RequestPlaceWire(x, y, player.heldSlotIndex)
        self.placeWait = self.heldTicks == 1 and HOLD_TICKS or PLACE_TICKS
        return
    end
    if item.blockID < 1 then return end
    if player:RequestPlaceBlock(x, y, player.heldSlotIndex, false) then
        self.placeWait = self.heldTicks == 1 and HOLD_TICKS or PLACE_TICKS
        -- Shown this tick already: the block placed, the preview of its refusal goes at once.
        if self.preview ~= nil then MapUtils.ClearBlockRenderPreview() end
        self.preview = nil
    elseif self.heldTicks == 1 then
        self:TipRefusal(player, RefusalText(x, y, item.blockID))
        self.preview = {x = x, y = y, blockId = item.blockID, ticks = PREVIEW_TICKS}
        self:ShowPreview(player)
    end
end

function BlockItem:Init()
    self.label = nil
end

-- Nothing to keep for an unlabelled stack, so plain stacks save no tagData.
function BlockItem:Save()
    if self.label == nil then return nil end
    return {label = self.label}
end

function BlockItem:Load(data)
    if type(data) == "table" and type(data.label) == "string" then self.label = data.label end
end

return BlockItem
