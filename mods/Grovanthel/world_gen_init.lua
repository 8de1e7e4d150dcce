-- The base mod's world generation. The chunk thread calls init, startGenChunk(cx, cy, noise,
-- buffer) and exit for every chunk it generates; everything here depends only on the world's seed
-- (through the noise) and on the chunk's place, never on the chunks generated before.
--
-- The world, by chunk row (1024 units each, y growing downward):
--   row -1 and above  sky
--   row 0             the surface: ground at row 360 under the spawn column 512, hills and
--                     valleys elsewhere; a surface biome per region of 512 columns, oceans
--                     filled with water up to row 360; caves below the crust
--   rows 0 and 1      the underground: cave biomes by depth (below a region's surface biome
--                     its own cave, then stone, andesite, diorite or granite caves, then the
--                     lava caves with their lava pools)
--   row 2             the nether: dry rooms whose floors grow its plants, over its lava sea,
--                     and below the sea rooms that may hold lava
--   row 3 and deeper  bedrock (the generator's own)
local WorldGen = class("GrovanthelWorldGen")

local SEA_LEVEL = 360
local SPAWN_X = 512
local REGION = 512          -- columns of one surface biome
local DEEP_REGION = 768     -- columns of one deep cave biome
local SHALLOW_END = 900     -- world rows: below the crust down to here, the region's cave
local DEEP_END = 1500       -- then the deep caves; below, the lava caves
local NETHER_ROW = 2        -- the chunk row of the nether
-- The nether's lava sea, in rows of its chunk: its ceiling waves around SEA_TOP, lava fills it from
-- SEA_LAVA down to its floor at SEA_FLOOR.
local NETHER_SEA_TOP = 820
local NETHER_SEA_LAVA = 900
local NETHER_SEA_FLOOR = 960
-- The share of the rooms below the sea that hold a lava pool.
local NETHER_LAVA_ROOMS = 0.3
local SECTION = 32

local SURFACE_ORDER = {"forest", "desert", "snow_land", "jungle", "tainted_land",
                       "ocean", "badland", "flesh", "mushroom_fields", "volcano"}
local CAVE_BELOW = {forest = "normal_cave", desert = "desert_cave", snow_land = "ice_cave",
                    jungle = "jungle_cave", tainted_land = "tainted_cave", ocean = "mud_cave",
                    badland = "waste_cave", flesh = "flesh_cave", mushroom_fields = "mushroom_cave",
                    volcano = "magma_cave"}
local DEEP_ORDER = {"stone_cave", "andesite_cave", "diorite_cave", "granite_cave"}

-- The surface, one column at a time, in the world generation's statement language: a sum of two
-- noise waves around row 360, flattened towards the spawn column and level 8 columns to either
-- side of it, so that the spawn (and a body standing on it) stands on ground at row 360; c is the
-- depth of the surface crust.
local SURFACE_PROGRAM = [[
double wave = perlin2D(mapXi * 0.0045, 0.37) + perlin2D(mapXi * 0.021, 1.7) * 0.25;
double here = perlin2D(512 * 0.0045, 0.37) + perlin2D(512 * 0.021, 1.7) * 0.25;
double w = (mapXi - 512) / 64.0;
if w < 0 then
    w = 0 - w;
endif
w = w - 0.125;
if w < 0 then
    w = 0.0;
elseif w > 1 then
    w = 1.0;
endif
int h = 360 + (wave - here) * 150 * w;
int c = 36 + perlin2D(mapXi * 0.031, 2.9) * 24;
]]

-- Sample and mask slots: units whose front was carved out (for liquids in caves).
local EMPTY = 1

-- Ore veins come from the block configuration's ore groups ("ores"): each ore's block, its density
-- (veins per 256 x 256 units), its vein radius and the world rows its veins keep to (startYi to
-- endYi); a biome names the group its ground takes ("oreGroupName").
-- The giant mushrooms of the mushroom fields: one tried every this many columns at most.
local MUSHROOM_SPACING = 24
-- Trees: a place tried every TREE_STEP columns of a surface biome's ground; one that grows keeps
-- the next TREE_GAP columns bare. The spawn's tree is tried from SPAWN_TREE_X rightwards.
local TREE_STEP = 3
local TREE_GAP = 10
local SPAWN_TREE_X = SPAWN_X + 10
-- Buildings: the places of a chunk where the biome there may ask for one of its buildings, and
-- how far below the surface an underground building's place must lie.
local BUILDING_PLACES = 16
local BUILDING_DEPTH = 48

function WorldGen:ctor()
    self.ids = nil
end

-- Names to ids, once per machine.
function WorldGen:init()
    if self.ids then return end
    local ids = {biome = {}, type = {}}
    for _, name in ipairs(SURFACE_ORDER) do ids.biome[name] = Reg.BiomeID(name) end
    for _, name in pairs(CAVE_BELOW) do ids.biome[name] = Reg.BiomeID(name) end
    for _, name in ipairs(DEEP_ORDER) do ids.biome[name] = Reg.BiomeID(name) end
    ids.biome.lava_cave = Reg.BiomeID("lava_cave")
    ids.biome.nether = Reg.BiomeID("nether")
    ids.type.surface = Reg.BiomeTypeID("Surface")
    ids.type.underground = Reg.BiomeTypeID("Underground")
    ids.type.nether = Reg.BiomeTypeID("Nether")
    ids.water = Reg.LiquidID("water")
    ids.ice = Reg.BlockID("ice")
    ids.lakes = {}
    ids.lava = Reg.LiquidID("lava")
    ids.oreGroups = {}
    local groups = BlockUtils.oreGroups
    for g = 1, groups.count do
        local group, ores = groups[g], {}
        for i = 1, group.dataList.count do
            local ore = group.dataList[i]
            ores[i] = {id = ore.oreID, density = ore.density, radius = ore.radius, from = ore.startYi, to = ore.endYi}
        end
        ids.oreGroups[#ids.oreGroups + 1] = {name = group.name, ores = ores}
    end
    ids.biomeOres = {}
    ids.mushroomStem = Reg.BlockID("mushroom_stem")
    ids.mushroomCaps = {Reg.BlockID("red_mushroom_block"), Reg.BlockID("brown_mushroom_block")}
    ids.trees = {}
    ids.buildings = {}
    self.ids = ids
end

-- The surface biome of a world column's region: the spawn's two regions are forest, the others
-- go round the ten surface biomes from a place the seed chooses.
function WorldGen:SurfaceName(X)
    local region = math.floor(X / REGION)
    if region == 0 or region == 1 then return "forest" end
    return SURFACE_ORDER[(region + self.turn) % #SURFACE_ORDER + 1]
end

-- The cave biome of a section (world section coordinates), by depth: the boundaries between the
-- depths move a little from section column to section column.
function WorldGen:CaveBiome(SX, SY)
    local X, Y = SX * SECTION + SECTION / 2, SY * SECTION + SECTION / 2
    local shift = math.floor(self.noise:GetDoubleFromInt1D(SX * 13 + 5) * 48)
    if Y < SHALLOW_END + shift then return self.ids.biome[CAVE_BELOW[self:SurfaceName(X)]] end
    if Y < DEEP_END + shift then
        return self.ids.biome[DEEP_ORDER[math.floor(X / DEEP_REGION) % #DEEP_ORDER + 1]]
    end
    return self.ids.biome.lava_cave
end

-- The 34 x 34 section matrix of a chunk (its sections and the ring of its neighbours').
function WorldGen:Matrix(cx, cy, biomeOf)
    local matrix = {}
    for sx = -1, 32 do
        for sy = -1, 32 do
            matrix[(sx + 1) * 34 + (sy + 1) + 1] = biomeOf(self, cx * 32 + sx, cy * 32 + sy)
        end
    end
    return matrix
end

function WorldGen:SurfaceBiomeOfSection(SX)
    return self.ids.biome[self:SurfaceName(SX * SECTION + SECTION / 2)]
end

-- Heights of the chunk's columns: the statement language's pass.
function WorldGen:Surface(buffer)
    local code = buffer:GetCode()
    if code:GetVar("h") == nil then code:CompileCode(SURFACE_PROGRAM) end
    local heights, crusts = {}, {}
    for x = 0, 1023 do
        buffer:RunCodeArea(x, 0, 1, 1)
        heights[x] = code:GetVar("h")
        crusts[x] = code:GetVar("c")
    end
    return heights, crusts
end

-- How much deeper an ocean column lies (most in its region's middle).
function WorldGen:OceanDepth(X)
    if self:SurfaceName(X) ~= "ocean" then return 0 end
    local inRegion = X - math.floor(X / REGION) * REGION
    local edge = math.min(inRegion, REGION - 1 - inRegion)
    return math.floor(72 * math.min(1, edge / 64))
end

-- Near the surface at any world column (what the program computes, give or take a unit), for
-- decisions that chunks on both sides of a border must make alike.
function WorldGen:SurfaceNear(X)
    local p = function(x, y) return (self.noise:Perlin2D(x, y) + 1) * 0.5 end
    local wave = p(X * 0.0045, 0.37) + p(X * 0.021, 1.7) * 0.25
    local here = p(SPAWN_X * 0.0045, 0.37) + p(SPAWN_X * 0.021, 1.7) * 0.25
    local w = math.min(math.max(math.abs(X - SPAWN_X) / 64 - 0.125, 0), 1)
    return SEA_LEVEL + (wave - here) * 150 * w + self:OceanDepth(X)
end

-- Lowers ocean columns and fills them with water up to sea level.
function WorldGen:Oceans(cx, buffer, heights)
    local ids = self.ids
    for x = 0, 1023 do
        local depth = self:OceanDepth(cx * 1024 + x)
        if depth > 0 then
            heights[x] = heights[x] + depth
            if heights[x] > SEA_LEVEL then
                buffer:SetLiquidArea(x, SEA_LEVEL, 1, heights[x] - SEA_LEVEL, ids.water, 63)
            end
        end
    end
end

-- Surface lakes: a biome's special terrains "Lake", "IceLake" and "LavaLake" sink basins into its
-- ground -- "times" says how often, "height" how deep -- and fill them with water (under a sheet
-- of ice on an ice lake) or lava. A lake is decided by the columns of its window alone, lies inside
-- one chunk and one region, and keeps off the spawn's ground and its tree, so that no two chunks
-- disagree about it. Its water stands at its lower lip, so the basin holds it.
local LAKE_WINDOW = 64      -- one lake tried in each window of this many columns
local LAKE_KINDS = {Lake = "water", IceLake = "water", LavaLake = "lava"}

function WorldGen:LakeKind(biomeId)
    local kinds = self.ids.lakes
    if kinds[biomeId] ~= nil then return kinds[biomeId] end
    local kind = false
    local special = BiomeUtils.GetData(biomeId).terrains.specialTerrains
    for i = 1, special.count do
        local t = special[i]
        if LAKE_KINDS[t.name] and t.times > 0 and t.height > 0 then
            kind = {liquid = LAKE_KINDS[t.name] == "lava" and self.ids.lava or self.ids.water, ice = t.name == "IceLake",
                    times = t.times, depth = t.height}
            break
        end
    end
    kinds[biomeId] = kind
    return kind
end

function WorldGen:SurfaceLakes(cx, buffer, heights)
    local ids = self.ids
    local originX = cx * 1024
    self.lakeColumns, self.lakes = {}, {}
    for w = 0, 1024 / LAKE_WINDOW - 1 do
        local windowX = originX + w * LAKE_WINDOW
        local half = 8 + math.floor(math.abs(self.noise:GetDoubleFromInt1D(windowX * 59 + 5)) * 16)
        local centre = w * LAKE_WINDOW + LAKE_WINDOW / 2
        local left, right = centre - half - 1, centre + half + 1
        local kind = self:LakeKind(ids.biome[self:SurfaceName(originX + left)])
        local wanted = kind and math.abs(self.noise:GetDoubleFromInt1D(windowX * 53 + 17)) < kind.times * 0.75
        local clear = left >= 1 and right <= 1022 and self:SurfaceName(originX + left) == self:SurfaceName(originX + right)
                      and self:OceanDepth(originX + left) == 0 and self:OceanDepth(originX + right) == 0
                      and (cx ~= 0 or right < SPAWN_X - 24 or left > SPAWN_TREE_X + 48)
        if wanted and clear then
            local level = math.max(heights[left], heights[right])
            for x = left + 1, right - 1 do
                local t = (x - centre) / (half + 1)
                local bottom = level + math.floor(kind.depth * math.sqrt(1 - t * t) + 0.5)
                if heights[x] < bottom then heights[x] = bottom end
                if heights[x] > level then
                    buffer:SetLiquidArea(x, level, 1, heights[x] - level, kind.liquid, 63)
                    if kind.ice then buffer:SetTile(x, level, ids.ice, 0, true) end
                end
                self.lakeColumns[x] = true
            end
            self.lakes[#self.lakes + 1] = {left = left, right = right, level = level, depth = kind.depth}
        end
    end
end

-- The ground around a lake's basin stays whole: hollows the caves carved there (within a few units
-- of the water) are ground again, so the lake never drains into a cave below.
function WorldGen:LineLakes(buffer, heights)
    for _, lake in ipairs(self.lakes) do
        for x = math.max(lake.left - 2, 0), math.min(lake.right + 2, 1023) do
            for y = math.max(lake.level, heights[x]), math.min(lake.level + lake.depth + 4, 1023) do
                local unit = buffer:GetUnit(x, y)
                if not unit.isFrontPreset and not unit.isLiquidPreset then unit.isFrontPreset = true end
            end
        end
    end
end

-- Rooms carved out of the underground, the same for every chunk that asks about a place: each an
-- oval inside an area of GetRandomAreas, none within 24 units of the surface; some hold water,
-- the deep ones lava; in the nether those above the lava sea stay dry and some below it hold lava.
function WorldGen:Caves(cx, cy, buffer, underSurface, key, minW, maxW, minH, maxH, density)
    local ids = self.ids
    local originX, originY = cx * 1024, cy * 1024
    local areas = buffer:GetRandomAreas(key, WorldGenArea(originX, originY, 1024, 1024), minW, maxW, minH, maxH, density)
    for _, a in ipairs(areas) do
        local x0, y0 = a.xi - originX, a.yi - originY
        local deepEnough = not underSurface or a.yi >= self:SurfaceNear(a.xi + math.floor(a.wi / 2)) + 24
        if x0 < 1024 and y0 < 1024 and x0 + a.wi > 0 and y0 + a.hi > 0 and deepEnough then
            local rx, ry = a.wi / 2, a.hi / 2
            for row = 0, a.hi - 1 do
                local t = (row + 0.5 - ry) / ry
                local half = math.floor(rx * math.sqrt(math.max(0, 1 - t * t)))
                if half > 0 then buffer:ClearFrontArea(x0 + math.floor(rx) - half, y0 + row, 2 * half, 1) end
            end
            local Y = a.yi + math.floor(ry)
            local roll = math.abs(self.noise:GetDoubleFromInt2D(a.xi, a.yi))
            local liquid = nil
            if cy == NETHER_ROW then
                if Y >= originY + NETHER_SEA_FLOOR and roll < NETHER_LAVA_ROOMS then liquid = ids.lava end
            elseif Y >= DEEP_END + 64 then
                liquid = ids.lava
            elseif roll < 0.25 then
                liquid = ids.water
            end
            if liquid then
                local top = y0 + math.floor(ry)
                buffer:SetLiquidAreaByCondition(x0, top, a.wi, a.hi - math.floor(ry), liquid, 63, EMPTY, EMPTY)
            end
        end
    end
end

-- Long caves: thin winding bands where the noise crosses zero, fading in below the crust and out
-- above the lava caves; in the deep chunk row one tunnel runs across every chunk at the same row
-- (its noise is taken at world columns, so the chunks' pieces meet).
function WorldGen:NoiseCaves(cx, cy, buffer)
    buffer:PerlinMakeCave(0, 0, 1024, 1024, 0.011, 0.019, -0.035, 0.035, SEA_LEVEL + 70, 80, DEEP_END + 300, 120)
    if cy == 1 then
        buffer:PerlinMakeCaveHorizontal(512, 420, 4096, 9, 0.004, 0.5, 3, 60, 0.03, 0.5, 2, 4, 0.03, 0.5, 2, 4)
    end
end

-- Winding caves that start at scattered places of the chunk (each stays in its chunk).
function WorldGen:WormCaves(cx, cy, buffer, underSurface)
    local originX, originY = cx * 1024, cy * 1024
    for _, a in ipairs(buffer:GetRandomAreas(3, WorldGenArea(originX, originY, 1024, 1024), 1, 1, 1, 1, 12)) do
        local x, y = a.xi - originX, a.yi - originY
        if x >= 0 and x < 1024 and y >= 0 and y < 1024 and (not underSurface or a.yi >= self:SurfaceNear(a.xi) + 40) then
            buffer:MakeCaveRandomDirection(x, y)
        end
    end
end

-- Lakes in the hollows the caves left: tried from scattered places; only an enclosed hollow of a
-- few thousand units takes one (water, lava in the deep).
function WorldGen:Lakes(cx, cy, buffer)
    local originX, originY = cx * 1024, cy * 1024
    for _, a in ipairs(buffer:GetRandomAreas(4, WorldGenArea(originX, originY, 1024, 1024), 1, 1, 1, 1, 96)) do
        local x, y = a.xi - originX, a.yi - originY
        if x > 0 and x < 1023 and y > 0 and y < 1023 then
            buffer:GenerateLake(x, y, a.yi >= DEEP_END + 64 and self.ids.lava or self.ids.water, 3000)
        end
    end
end

-- The ore group a biome's ground takes, by its name (false for none).
function WorldGen:OreGroupOf(biomeId)
    local group = self.ids.biomeOres[biomeId]
    if group ~= nil then return group end
    group = false
    if biomeId > 0 then
        local name = BiomeUtils.GetData(biomeId).oreGroupName
        for _, g in ipairs(self.ids.oreGroups) do
            if g.name == name then group = g break end
        end
    end
    self.ids.biomeOres[biomeId] = group
    return group
end

-- Ore veins: ovals of ore replacing the settled ground, at the world rows each ore keeps to, where
-- the biome at the vein's middle takes the ore's group. Each group's veins are scattered on their
-- own keys, the same for every chunk that asks about a place.
function WorldGen:Ores(cx, cy, buffer)
    local originX, originY = cx * 1024, cy * 1024
    for g, group in ipairs(self.ids.oreGroups) do
        for i, ore in ipairs(group.ores) do
            local size = math.max(1, ore.radius) * 2
            local areas = buffer:GetRandomAreas(20 + 16 * (g - 1) + i, WorldGenArea(originX, originY, 1024, 1024), size,
                                                size * 3, size, size * 2, ore.density * 16)
            for _, a in ipairs(areas) do
                local x, y = a.xi - originX, a.yi - originY
                -- The biome is read inside the chunk, so that a vein across a border is whole.
                local middleX = math.min(math.max(x + math.floor(a.wi / 2), 0), 1023)
                local middleY = math.min(math.max(y + math.floor(a.hi / 2), 0), 1023)
                if a.yi >= ore.from and a.yi + a.hi <= ore.to and x < 1024 and y < 1024 and x + a.wi > 0 and
                    y + a.hi > 0 and self:OreGroupOf(buffer:GetUnit(middleX, middleY).biomeID) == group then
                    buffer:AddBlockRandomOval(ore.id, x, y, a.wi, a.hi, true, false, false)
                end
            end
        end
    end
end

-- Giant mushrooms on the mushroom fields' ground.
function WorldGen:SurfaceMushrooms(cx, buffer, heights)
    local caps = self.ids.mushroomCaps
    local x = 8
    while x < 1016 do
        local X = cx * 1024 + x
        local grown = false
        if self:SurfaceName(X) == "mushroom_fields" and math.abs(self.noise:GetDoubleFromInt1D(X * 31 + 7)) < 0.3 then
            local cap = caps[math.floor(math.abs(self.noise:GetDoubleFromInt1D(X * 17)) * #caps) % #caps + 1]
            grown = buffer:GenerateLargeMushroom(x, heights[x] - 1, cap, self.ids.mushroomStem)
        end
        x = x + (grown and MUSHROOM_SPACING or 4)
    end
end

-- The tree blocks a biome grows and how thickly: its tree styles are saplings, each growing into
-- the tree block of the same name ("sapling_oak" into "tree_oak"); a sapling without one is left
-- out.
function WorldGen:TreeKinds(biomeId)
    local kinds = self.ids.trees[biomeId]
    if kinds then return kinds end
    local info = BiomeUtils.GetData(biomeId).treeInfo
    kinds = {density = info.density, blocks = {}}
    for i = 1, info.styles.count do
        local sapling = Reg.BlockIDName(info.styles[i])
        local found, tree = pcall(Reg.BlockID, (sapling:gsub("sapling_", "tree_", 1)))
        if found and tree > 0 then kinds.blocks[#kinds.blocks + 1] = tree end
    end
    self.ids.trees[biomeId] = kinds
    return kinds
end

-- One tree at chunk column x if the ground there takes it: the biome's kind that the world column
-- draws.
function WorldGen:TryTree(buffer, heights, x, kinds)
    local X = self.originX + x
    local pick = math.floor(math.abs(self.noise:GetDoubleFromInt1D(X * 43 + 11)) * #kinds.blocks) % #kinds.blocks + 1
    return buffer:GenerateTree(x, heights[x], kinds.blocks[pick])
end

-- Trees on the surface biomes' ground, as thick as each biome's tree density has them. The ground
-- where players appear (the spawn column and 8 to either side, with a tree's branches) stays
-- bare; the first place right of it that takes a tree gets one, so that a new world shows one
-- beside the spawn.
function WorldGen:Trees(cx, buffer, heights)
    self.originX = cx * 1024
    local spawnLeft, spawnRight = SPAWN_X - 8 - 9, SPAWN_X + 8 + 9
    if cx == 0 then
        local forest = self:TreeKinds(self.ids.biome.forest)
        if #forest.blocks > 0 then
            for x = SPAWN_TREE_X, SPAWN_TREE_X + 32 do
                if self:TryTree(buffer, heights, x, forest) then
                    spawnRight = x + TREE_GAP
                    break
                end
            end
        end
    end
    local x = 17
    while x <= 1007 do
        local X = cx * 1024 + x
        local grown = false
        if (cx ~= 0 or x < spawnLeft or x > spawnRight) and not self:NearLake(x) then
            local kinds = self:TreeKinds(self.ids.biome[self:SurfaceName(X)])
            local roll = math.abs(self.noise:GetDoubleFromInt1D(X * 29 + 3))
            if #kinds.blocks > 0 and roll < kinds.density * TREE_STEP then
                grown = self:TryTree(buffer, heights, x, kinds)
            end
        end
        x = x + (grown and TREE_GAP or TREE_STEP)
    end
end

-- Whether a tree at chunk column x would stand in or beside a lake.
function WorldGen:NearLake(x)
    for dx = -3, 3 do
        if self.lakeColumns[x + dx] then return true end
    end
    return false
end

-- A biome's buildings, in the order the loader sorted them (largest first).
function WorldGen:BuildingsOf(biomeId)
    local list = self.ids.buildings[biomeId]
    if list then return list end
    list = BiomeUtils.GetBuildings(biomeId)
    self.ids.buildings[biomeId] = list
    return list
end

-- Whether a building entry of a biome may stand at chunk place (x, y): its own chunk when it names
-- one (or any other chunk when it names one to avoid), its span of the chunk, and the draw of
-- its density at that place.
function WorldGen:BuildingWanted(entry, cx, cy, x, y)
    local named = cx == entry.specificChunkXi and cy == entry.specificChunkYi
    if entry.isSpecificGen and not named then return false end
    if entry.isSpecificNoGen and named then return false end
    if x < entry.genBeginXi or x >= entry.genEndXi or y < entry.genBeginYi or y >= entry.genEndYi then return false end
    local X, Y = cx * 1024 + x, cy * 1024 + y
    return math.abs(self.noise:GetDoubleFromInt2D(X * 7 + entry.buildingId, Y * 5 + 1)) < entry.density
end

-- Building requests: at a few places of the chunk, the biome there asks for the first of its
-- buildings that wants that place (on the surface line when the entry says so), each building at
-- most once a chunk. Underground places keep clear of the surface, so that no building breaks into
-- the ground players walk on. The buffer places them (each tried three times) and stamps them
-- into the chunk.
function WorldGen:Buildings(cx, cy, buffer, heights)
    local originX, originY = cx * 1024, cy * 1024
    local requested = {}
    local places = buffer:GetRandomAreas(40, WorldGenArea(originX, originY, 1024, 1024), 1, 1, 1, 1, BUILDING_PLACES)
    for _, a in ipairs(places) do
        local x, y = a.xi - originX, a.yi - originY
        if x >= 0 and x < 1024 and y >= 0 and y < 1024 then
            local biome = buffer:GetUnit(x, y).biomeID
            for _, entry in ipairs(biome > 0 and self:BuildingsOf(biome) or {}) do
                local at = y
                if entry.fixSurfaceLine then at = heights and heights[x] or -1 end
                local clear = entry.fixSurfaceLine or a.yi >= self:SurfaceNear(a.xi) + BUILDING_DEPTH
                if not requested[entry.buildingId] and at >= 0 and clear and self:BuildingWanted(entry, cx, cy, x, at) then
                    buffer:CreateBuilding(entry.buildingId, x, at, 3)
                    requested[entry.buildingId] = true
                    break
                end
            end
        end
    end
    if next(requested) then buffer:ApplyBuildings() end
end

-- The boundary array splitting each column into surface and underground decorations: the world
-- row down to which floors take their biome's surface list. The buffer keeps its arrays from
-- chunk to chunk, so the array is added once and updated after.
function WorldGen:Boundary(buffer, rows)
    if self.boundary and pcall(buffer.UpdateBoundaryArray, buffer, self.boundary, rows) then return self.boundary end
    self.boundary = buffer:AddBoundaryArray(rows)
    return self.boundary
end

-- Each biome's decorations on the floors and under the ceilings of every layer; the ground where
-- players appear (the spawn column and 8 to either side) stays bare. rows[x + 1] is the world row
-- down to which column x's floors take their biome's surface list (the underground list below).
function WorldGen:Decorations(cx, cy, buffer, rows)
    local boundary = self:Boundary(buffer, rows)
    local types = self.ids.type
    for _, t in ipairs({types.surface, types.underground, types.nether}) do
        if cx == 0 and cy == 0 then
            buffer:CreateAllPlaceableByBiomeType(0, 0, SPAWN_X - 8, 1024, t, boundary)
            buffer:CreateAllPlaceableByBiomeType(SPAWN_X + 9, 0, 1024 - SPAWN_X - 9, 1024, t, boundary)
            buffer:CreateAllPlaceableByBiomeType(SPAWN_X - 8, SEA_LEVEL + 1, 17, 1024 - SEA_LEVEL - 1, t, boundary)
        else
            buffer:CreateAllPlaceableByBiomeType(0, 0, 1024, 1024, t, boundary)
        end
    end
end

function WorldGen:Overworld(cx, cy, buffer)
    local ids = self.ids
    local heights, crusts
    if cy == 0 then
        heights, crusts = self:Surface(buffer)
        self:Oceans(cx, buffer, heights)
        self:SurfaceLakes(cx, buffer, heights)
        for x = 0, 1023 do
            local h, c = heights[x], crusts[x]
            local biome = ids.biome[self:SurfaceName(cx * 1024 + x)]
            buffer:SetBiomeArea(x, h, 1, c, ids.type.surface, biome, true, true)
            buffer:SetBiomeArea(x, h + c, 1, 1024 - h - c, ids.type.underground, biome, true, true)
            -- Grass on dry ground.
            if h <= SEA_LEVEL and not self.lakeColumns[x] then buffer:GetUnit(x, h).isGrassCoverPreset = true end
        end
        buffer:SetBiomeIDFromMatrixByBiomeType(ids.type.surface, self:Matrix(cx, cy, function(s, SX)
            return s:SurfaceBiomeOfSection(SX)
        end))
    else
        buffer:SetBiomeArea(0, 0, 1024, 1024, ids.type.underground, ids.biome.normal_cave, true, true)
    end
    buffer:SetBiomeIDFromMatrixByBiomeType(ids.type.underground, self:Matrix(cx, cy, WorldGen.CaveBiome))
    buffer:PushAllSubBlocks()
    self:Caves(cx, cy, buffer, cy == 0, 1, 6, 40, 4, 18, 480)
    self:NoiseCaves(cx, cy, buffer)
    self:WormCaves(cx, cy, buffer, cy == 0)
    if heights then self:LineLakes(buffer, heights) end
    self:Lakes(cx, cy, buffer)
    return heights, crusts
end

-- The nether; returns, for its decorations, the world rows of its lava sea's ceiling: the floors
-- above it are the nether's ground (its surface list), those of the sea and below its deeps.
function WorldGen:Nether(cx, cy, buffer)
    local ids = self.ids
    buffer:SetBiomeArea(0, 0, 1024, 1024, ids.type.nether, ids.biome.nether, true, true)
    buffer:PushAllSubBlocks()
    self:Caves(cx, cy, buffer, false, 2, 30, 110, 16, 50, 160)
    -- The lava sea: an open band across the chunk whose ceiling waves, half full of lava.
    local originX = cx * 1024
    local rows = {}
    for x = 0, 1023 do
        local top = NETHER_SEA_TOP + math.floor(self.noise:Perlin2D((originX + x) * 0.01, 0.5) * 60)
        buffer:ClearFrontArea(x, top, 1, NETHER_SEA_FLOOR - top)
        rows[x + 1] = cy * 1024 + top
    end
    buffer:SetLiquidAreaByCondition(0, NETHER_SEA_LAVA, 1024, NETHER_SEA_FLOOR - NETHER_SEA_LAVA, ids.lava, 63, EMPTY, EMPTY)
    self:WormCaves(cx, cy, buffer, false)
    return rows
end

function WorldGen:startGenChunk(cx, cy, noise, buffer)
    if cy < 0 or cy > 2 then return end
    self.noise = noise
    self.turn = math.floor(math.abs(noise:GetDoubleFromInt1D(7919)) * 10) % 10
    -- Slot EMPTY: units without a front, planned or written.
    buffer:GetMask(EMPTY).isFrontPreset = true
    buffer:GetSample(EMPTY).isFrontPreset = false
    local heights, crusts, surfaceRows
    if cy == NETHER_ROW then
        surfaceRows = self:Nether(cx, cy, buffer)
    else
        heights, crusts = self:Overworld(cx, cy, buffer)
        surfaceRows = {}
        for x = 0, 1023 do
            surfaceRows[x + 1] = heights and (heights[x] + crusts[x]) or -1
        end
    end
    buffer:SettleAllElementByBiomes()
    if cy < NETHER_ROW then self:Ores(cx, cy, buffer) end
    if heights then
        self:SurfaceMushrooms(cx, buffer, heights)
        self:Trees(cx, buffer, heights)
    end
    if cy < NETHER_ROW then self:Buildings(cx, cy, buffer, heights) end
    self:Decorations(cx, cy, buffer, surfaceRows)
end

-- A block entity that a building places with a format: the sunken vault's chest gets the items
-- its format lists, one stack a slot. Other formats are another mod's to answer.
function WorldGen:onSetBlockEntityFormat(format, data, x, y, record)
    if format ~= "vault_loot" then return nil end
    local slots = {}
    for i, entry in ipairs(data.items or {}) do
        slots[#slots + 1] = {i - 1, {id = entry[1], count = entry[2]}}
    end
    return {eItems = slots}
end

return WorldGen
