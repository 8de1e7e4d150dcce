-- The base mod's player script. Every player has an instance on each side; `self.player` is the
-- player (PlayerNS.Entity) while a hook runs.
--   Motion (the local player, every client tick): the keys set the speeds (Space held in a liquid
--     swims up); the game then makes the free step, the collision move, the host unit and the
--     contacts.
--   RecalculateProperties (every player tick, both sides): the movement properties of the tick,
--     the held item's blow and the worn armour's defence.
--   Update (client, its own player): the held item acts (a tool digs, a block item places); the
--     smart cursor and the placement preview are let go first, so only a held item that sets
--     them this tick keeps them.
--     (server, every player) the regeneration buff heals as it heals a creature: a point of health
--     every REGENERATION_TICKS ticks under it, up to the player's most.
--   UpdateSkeleton (every player, every client tick): the figure's pose, the held item in its
--     hand; OnRender draws it.
--   OnDraw (the client's own player, every frame): its health bar at the top right, its mana bar
--     under it, its breath under that while it is short of air, and its buffs' icons and time
--     left at the top left.
--   OnFirstTimeJoin and OnRespawn (server): the player starts with full health; Init on the
--     server gives it to a living player that has none (a save from before health counted), and
--     gives the host's player operator level 3.
--   Save/Load and SaveCSC/LoadCSC: what the script keeps between sessions (the ticks played, and
--     in the world's player file the held hot-bar cell).
local GrovanthelPlayer = class("GrovanthelPlayer", GlobalPlayer)

local GRAVITY = PlayerUtils.GRAVITY -- pixels a tick, each tick
local FRICTION = 0.2131            -- a tick's slowing on ground of slipperiness 1
local AIR_FRICTION = 0.1           -- and in the air
local SWIM_SHARE = 0.5             -- of the jump speed: how fast Space held in a liquid rises
local REGENERATION_TICKS = 8       -- ticks under the regeneration buff for each point healed

-- Bones of the player's figure.
local BACK_UPPER_ARM, BACK_FOREARM, HEAD = 0, 1, 3
local THIGH, SHIN, OTHER_THIGH, OTHER_SHIN = 5, 6, 7, 8
local HELD_ITEM, FRONT_UPPER_ARM, FRONT_FOREARM = 9, 10, 11
local HELD_ITEM_TURN = math.pi / 2

function GrovanthelPlayer:ctor()
    self.jumpTicks = 0    -- ticks of rise left in the current jump
    self.jumpLatched = false -- Space held since the jump began: no new jump until released
    self.ticks = 0        -- ticks played, kept between sessions
    self.walkPhase = 0.0  -- the pose's walk cycle for players this client does not move
    self.lastX = nil
    self.regenerationTicks = 0 -- ticks under the regeneration buff since the last point healed
end

function GrovanthelPlayer:Init()
    self.lastX = self.player.x
    local p = self.player
    if netMode == NET_MODE_SERVER and not p.dying and p.health <= 0 then p.health = p.maxHealth end
    -- Nothing else grants operator rights: the game hosts its worlds in its own process, so the
    -- player who joins is the host's, and the host may run every command.
    if netMode == NET_MODE_SERVER and MiscUtils.isSinglePlayerMode and p.op < 3 then p:SetOP(3) end
end

function GrovanthelPlayer:OnFirstTimeJoin()
    self.player.health = self.player.maxHealth
end

function GrovanthelPlayer:OnRespawn()
    self.player.health = self.player.maxHealth
end

local regenerationId = nil

-- The server's rule of the regeneration buff (health is the server's to change).
function GrovanthelPlayer:Regenerate()
    local p = self.player
    regenerationId = regenerationId or Reg.BuffID("regeneration")
    if p.dying or p.health <= 0 or not p:HasBuff(regenerationId) then
        self.regenerationTicks = 0
        return
    end
    self.regenerationTicks = self.regenerationTicks + 1
    if self.regenerationTicks < REGENERATION_TICKS then return end
    self.regenerationTicks = 0
    if p.health < p.maxHealth then p.health = p.health + 1 end
end

function GrovanthelPlayer:Update()
    self.ticks = self.ticks + 1
    if netMode == NET_MODE_SERVER then self:Regenerate() end
    -- The held item acts for the client's own player (a tool digs, a block places).
    if netMode == NET_MODE_CLIENT and self.player.isCurrentClientPlayer then
        self.player:SetSmartMode(SmartMode.None)
        MapUtils.ClearBlockRenderPreview()
        self.player:RunHeldItemEvent()
    end
end

local function Approach(value, target, step)
    if value > target then return math.max(target, value - step) end
    return math.min(target, value + step)
end

function GrovanthelPlayer:Motion()
    local p = self.player
    if p.dying then
        p.speedX = 0
        self.jumpTicks = 0
        return
    end
    -- The game's view of the keys: none is down while the player types or a window is open.
    local left = GameInput.isKeyPressed(Keys.A)
    local right = GameInput.isKeyPressed(Keys.D)
    local jump = GameInput.isKeyPressed(Keys.Space)
    local down = GameInput.isKeyPressed(Keys.S)

    -- Walking: A and D at the full speed, friction otherwise.
    local maxSpeed = p.defaultMaxSpeed * p.speedRate
    if left ~= right then
        p.speedX = right and maxSpeed or -maxSpeed
        p.facingDirection = right
    else
        p.speedX = Approach(p.speedX, 0, p.stand and FRICTION or AIR_FRICTION)
    end

    -- Jumping: Space on the ground rises for the jump time at the jump speed while held.
    if not jump then self.jumpLatched = false end
    if p.stand and jump and not self.jumpLatched then
        self.jumpTicks = math.floor(p.defaultJumpTime * p.jumpRate)
        self.jumpLatched = true
    end
    if self.jumpTicks > 0 and (not jump or p.isCollisionTop) then self.jumpTicks = 0 end
    if self.jumpTicks > 0 then
        p.speedY = -p.defaultJumpSpeed * p.jumpSpeedRate
        self.jumpTicks = self.jumpTicks - 1
    elseif jump and p.touchLiquidID ~= 0 then
        -- Space held in a liquid swims up, speeding up by a tick's gravity: with jumps from the
        -- ground alone, water deeper than a jump could not be left and drowned whoever fell in.
        local rise = p.defaultJumpSpeed * p.jumpSpeedRate * SWIM_SHARE
        p.speedY = math.max(p.speedY - GRAVITY, -rise)
    else
        p.speedY = math.min(p.speedY + GRAVITY, p.defaultFallSpeed * p.fallSpeedRate)
    end

    -- S drops through platforms.
    p.isDownPlatform = down
end

-- The equipment window's armour cells (0-based) and the tool type each one wears; a piece counts
-- only in its own cell, as it wears down only there.
local ARMOUR_CELLS = {"HELMET", "CHESTPLATE", "LEGGINGS"}

-- The defence of the armour the player wears now.
local function WornDefense(p)
    local total = 0
    for i, kind in ipairs(ARMOUR_CELLS) do
        local slot = p.equipmentInventory:GetSlot(i - 1)
        if slot.hasStack then
            local item = slot:GetStack():GetItem()
            if item.toolType == kind then total = total + item.defense end
        end
    end
    return total
end

function GrovanthelPlayer:RecalculateProperties()
    local p = self.player
    -- The held item's blow: what a swing of it strikes with (nothing for an empty hand).
    local held = p.backpackInventory:GetSlot(p.heldSlotIndex)
    p.baseAttack.attack = held.hasStack and held:GetStack():GetItem().damage or 0
    -- Set, not added to: the server keeps the player's defence from one tick to the next, so a
    -- piece taken off must stop counting at once.
    p.baseDefense.defense = WornDefense(p)
    -- Liquids hold the player back.
    if p.touchLiquidID ~= 0 then
        p.speedRate = p.speedRate * 0.5
        p.jumpSpeedRate = p.jumpSpeedRate * 0.75
        p.fallSpeedRate = p.fallSpeedRate * 0.5
    end
end

function GrovanthelPlayer:UpdateSkeleton()
    local p = self.player
    local s = p:GetSkeleton()
    if s == nil then return end
    local x = p.x
    local moved = self.lastX and math.abs(x - self.lastX) or 0
    self.lastX = x

    s:SetFlip(not p.facingDirection)
    s:ResetAngles()
    -- The held item hangs from the front hand, a quarter turn from the forearm; a dead player
    -- drops it from view.
    local held = p.backpackInventory:GetSlot(p.heldSlotIndex)
    if p.dying or not held.hasStack then
        s:ClearItemJoint(HELD_ITEM)
    else
        -- The stack, not its item: an enchanted one shimmers in the hand.
        s:SetItemJoint(HELD_ITEM, held:GetStack())
        s:FixJointAngle(HELD_ITEM, HELD_ITEM_TURN)
    end
    if p.dying then
        s:FixJointAngle(HEAD, 0.3)
        s:FixJointAngle(BACK_UPPER_ARM, 0.5)
        s:FixJointAngle(FRONT_UPPER_ARM, 0.5)
        return
    end
    if not p.stand then
        if p.speedY < 0 then
            -- Rising: arms up and back, the legs tucked.
            s:FixJointAngle(BACK_UPPER_ARM, -2.2)
            s:FixJointAngle(FRONT_UPPER_ARM, -1.9)
            s:FixJointAngle(THIGH, -0.6)
            s:FixJointAngle(SHIN, 0.7)
            s:FixJointAngle(OTHER_THIGH, 0.3)
        else
            -- Falling: arms out, legs apart.
            s:FixJointAngle(BACK_UPPER_ARM, -1.2)
            s:FixJointAngle(FRONT_UPPER_ARM, 1.2)
            s:FixJointAngle(THIGH, -0.35)
            s:FixJointAngle(OTHER_THIGH, 0.35)
            s:FixJointAngle(OTHER_SHIN, 0.3)
        end
        return
    end
    -- Walking: the legs swing in opposite phase, each arm against its leg.
    local phase
    if p.walkCounter > 0 then
        phase = p.walkCounter * 0.25
    elseif moved > 0.1 then
        self.walkPhase = self.walkPhase + moved * 0.0833
        phase = self.walkPhase
    end
    if phase == nil then
        self.walkPhase = 0.0
        return -- the rest pose
    end
    local swing = math.sin(phase) * 0.6
    s:FixJointAngle(THIGH, swing)
    s:FixJointAngle(OTHER_THIGH, -swing)
    s:FixJointAngle(SHIN, math.max(0, -swing) * 0.8)
    s:FixJointAngle(OTHER_SHIN, math.max(0, swing) * 0.8)
    s:FixJointAngle(BACK_UPPER_ARM, -swing * 0.8)
    s:FixJointAngle(FRONT_UPPER_ARM, swing * 0.8)
    s:FixJointAngle(BACK_FOREARM, -0.3)
    s:FixJointAngle(FRONT_FOREARM, -0.3)
end

function GrovanthelPlayer:OnRender()
    local s = self.player:GetSkeleton()
    if s ~= nil then s:Draw() end
end

-- The buffs on the client's own player: a row of icons at the top left of the screen, each with
-- a bar under it that shrinks as the buff runs out (full at the longest time seen since the buff
-- came). Drawn over the lit view, in screen pixels.
local BUFF_LEFT, BUFF_TOP = 8, 8
local BUFF_SIZE, BUFF_GAP, BUFF_BAR = 32, 6, 3
local BUFF_BAR_BACK = Color(0, 0, 0, 160)
local BUFF_BAR_FRONT = Color(120, 230, 120, 255)
local WHITE = Color(255, 255, 255, 255)

-- The health, mana and breath bars: UI images of a plain white picture, tinted, in a canvas of
-- their own at the window's top right (the game keeps windows at the right edge below its
-- GuiManager::STATUS_BARS_BOTTOM, these bars and a gap, and tells the health under the pointer
-- where its HEALTH_BAR_* constants say the health bar is: keep them in step). A bar's fill is
-- as wide as the share of health (mana, breath) left; the breath bar shows only while the player
-- is short of air.
local BAR_PICTURE = "grovanthel_bar"
local BAR_WIDTH, BAR_HEIGHT, MANA_HEIGHT, BREATH_HEIGHT, BAR_MARGIN, BAR_GAP = 200, 14, 10, 8, 8, 4
local MANA_TOP = BAR_HEIGHT + BAR_GAP
local BREATH_TOP = MANA_TOP + MANA_HEIGHT + BAR_GAP
local BAR_BACK = Color(20, 20, 20, 200)
local HEALTH_FRONT = Color(220, 40, 40, 255)
local MANA_FRONT = Color(130, 70, 230, 255)
local BREATH_FRONT = Color(90, 170, 250, 255)

local function BarImage(name, x, y, width, height, color)
    local image = UIImage.new(name, x, y, width, height)
    local sprite = UISprite.new(BAR_PICTURE)
    sprite.style = UISpriteStyle.Filled
    sprite.color = color
    image.sprite = sprite
    return image
end

function GrovanthelPlayer:Bars()
    if self.bars then return self.bars end
    UITexturePool.register(BAR_PICTURE, TextureManager.load("assets/textures/ui/bar.png"))
    local height = BREATH_TOP + BREATH_HEIGHT
    local canvas = UICanvas.new("grovanthel_bars", 0, 0, BAR_WIDTH, height)
    local bars = {canvas = canvas}
    canvas:addChild(BarImage("health_back", 0, 0, BAR_WIDTH, BAR_HEIGHT, BAR_BACK), 1)
    bars.health = BarImage("health", 2, 2, BAR_WIDTH - 4, BAR_HEIGHT - 4, HEALTH_FRONT)
    canvas:addChild(bars.health, 2)
    canvas:addChild(BarImage("mana_back", 0, MANA_TOP, BAR_WIDTH, MANA_HEIGHT, BAR_BACK), 3)
    bars.mana = BarImage("mana", 2, MANA_TOP + 2, BAR_WIDTH - 4, MANA_HEIGHT - 4, MANA_FRONT)
    canvas:addChild(bars.mana, 4)
    bars.breathBack = BarImage("breath_back", 0, BREATH_TOP, BAR_WIDTH, BREATH_HEIGHT, BAR_BACK)
    canvas:addChild(bars.breathBack, 5)
    bars.breath = BarImage("breath", 2, BREATH_TOP + 2, BAR_WIDTH - 4, BREATH_HEIGHT - 4, BREATH_FRONT)
    canvas:addChild(bars.breath, 6)
    self.bars = bars
    return bars
end

-- The width of a bar's fill for a share of it (0 to 1; anything else counts as empty or full).
local function FillWidth(share)
    if share ~= share or share <= 0 then return 0 end
    return math.floor((BAR_WIDTH - 4) * math.min(share, 1) + 0.5)
end

function GrovanthelPlayer:DrawBars()
    local p = self.player
    local bars = self:Bars()
    bars.canvas:setPosition(GameWindow.width - BAR_WIDTH - BAR_MARGIN, BAR_MARGIN)
    local health = p.maxHealth > 0 and p.health / p.maxHealth or 0
    bars.health.width = FillWidth(health)
    bars.health.visible = bars.health.width > 0
    local mana = p.maxMana > 0 and p.mana / p.maxMana or 0
    bars.mana.width = FillWidth(mana)
    bars.mana.visible = bars.mana.width > 0
    local short = p.isNoBreathing or p.breath < 1
    bars.breathBack.visible = short
    bars.breath.width = FillWidth(p.breath)
    bars.breath.visible = short and bars.breath.width > 0
    bars.canvas:update()
    Sprite.beginBatch()
    bars.canvas:render()
    Sprite.endBatch()
end

function GrovanthelPlayer:OnDraw()
    local p = self.player
    if not p.isCurrentClientPlayer then return end
    self:DrawBars()
    local buffs = p:GetBuffList()
    local longest = self.buffLongest or {}
    self.buffLongest = longest
    local shown = {}
    local icons = {}
    for i = 1, buffs.count do
        local buff = buffs[i]
        shown[buff.id] = true
        if longest[buff.id] == nil or buff.time > longest[buff.id] then longest[buff.id] = buff.time end
        local x = BUFF_LEFT + (i - 1) * (BUFF_SIZE + BUFF_GAP)
        local barY = BUFF_TOP + BUFF_SIZE + 2
        local left = longest[buff.id] > 0 and buff.time / longest[buff.id] or 0
        GraphicsDevice.drawRect2D(RectFloat(x, barY, BUFF_SIZE, BUFF_BAR), BUFF_BAR_BACK)
        GraphicsDevice.drawRect2D(RectFloat(x, barY, math.floor(BUFF_SIZE * left + 0.5), BUFF_BAR), BUFF_BAR_FRONT)
        local icon = BuffRegistry.GetIcon(buff.id)
        if icon.valid then icons[#icons + 1] = {icon = icon, x = x} end
    end
    -- A buff that ended starts afresh when it comes back.
    for id in pairs(longest) do
        if not shown[id] then longest[id] = nil end
    end
    if #icons == 0 then return end
    Sprite.beginBatch()
    for _, shownIcon in ipairs(icons) do
        local source = TextureManager.getSourceRect(shownIcon.icon)
        Sprite.draw(shownIcon.icon, Vector2(shownIcon.x, BUFF_TOP), source, WHITE)
    end
    Sprite.endBatch()
end

-- The held hot-bar cell is kept too: a restart holds what the player held (the server tells the
-- client the cell it restored).
function GrovanthelPlayer:Save()
    return {ticks = self.ticks, heldSlot = self.player.heldSlotIndex}
end

function GrovanthelPlayer:Load(data)
    if type(data) ~= "table" then return end
    if type(data.ticks) == "number" then self.ticks = data.ticks end
    -- Written as the cell's index; anything else keeps the cell the player has.
    local cell = data.heldSlot
    if type(cell) == "number" and cell == math.floor(cell) and cell >= 0 and cell <= 9 then
        self.player.heldSlotIndex = cell
    end
end

function GrovanthelPlayer:SaveCSC()
    return {ticks = self.ticks}
end

function GrovanthelPlayer:LoadCSC(data)
    self:Load(data)
end

return GrovanthelPlayer
