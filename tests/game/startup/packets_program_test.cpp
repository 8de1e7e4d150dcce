// Every row of the game's packets that its own server and client send, through played sessions of
// the game program on a display of the test's own: a world with its login system on, a test mod
// whose scripts take the player through what the game does on each side (blocks placed, dug and
// clicked, wires laid and cut, buffs, NPCs struck and killed, arrows, drops, orbs, effects,
// explosions, liquids, advancements, a mod's container and packets, teleports far and back, a death
// and the respawn at a bed), and the rest done as a player does it (the chest window and the
// backpack's cells, the advancement screen, eating, throwing, shears, an axe on a log and on a
// tree, the chat and a command, a portal's map), ending with a kick; then a second visit with the
// password. Each game's end logs, per id, the packets each side's reader read, dropped and failed:
// none may be dropped or fail, and each row the tour sends must have been read.
#include "game/startup/playedworld.h"

#include <set>

#include "net/packetids.h"

namespace {

// Where things stand (units): the spawn's column and the ground's top row are the picture tests'.
// Left of the player: a bed, a portal door (opened by the script), the chest the client places, an
// oak log; right of it: the sheep's pen (pillars with a roof over the middle two columns) with a
// furnace on its roof, the oak tree, the cow, a pool of water and the spot an explosion blows.
constexpr int kTourBedX = 505;      // a bed's origin: 502..505, rows 318..319
constexpr int kTourDoorX = 508;     // the door's origin: 507..508, rows 317..319
constexpr int kTourChestX = 510;    // the chest's origin: 509..510, rows 318..319
constexpr int kTourLogX = 511;      // the log, row 319
constexpr int kTourWireX = 506;     // a wire laid in the air above the ground, row 316
constexpr int kTourDigX = 513;      // the dirt dug under the player's right foot, row 320
constexpr int kTourPenLeft = 514, kTourPenRight = 517; // pillars 3 high, a roof over 515..516
constexpr int kTourFurnaceX = 516;  // the furnace's origin on the pen's roof: 515..516, rows 315..316
constexpr int kTourTreeX = 522;     // the oak's origin (base 521..522, rows 318..319)
constexpr int kTourTreeSegments = 4;
constexpr int kTourCowX = 530;
constexpr int kTourWaterX = 540;
constexpr int kTourBlastX = 552;
constexpr int kTourFarX = kSpawnX - 400, kTourFarY = kSurfaceRow - 4; // a far portal of the world's list
constexpr uint32_t kTourFarColour = 0xFF20C020u;
// The point inside the pen that the sheep's box always covers (pixels).
constexpr double kSheepPointX = (kTourPenLeft + 2) * 16.0, kSheepPointY = kSurfaceRow * 16.0 - 12;

// The hot bar the player comes with: keys 1 to 0 hold cells 0 to 9.
const Cells kTourCells = {{0, {"grass_sword", 1}}, {1, {"grass_axe", 1}},   {2, {"grass_pickaxe", 1}},
                          {3, {"apple", 3}},       {4, {"grenade", 3}},     {5, {"shears", 1}},
                          {6, {"chest", 2}},       {7, {"red_wire", 5}},    {8, {"wire_cutter", 1}},
                          {9, {"dirt", 10}},       {10, {"stone", 10}}};

void WriteTourWorld(const std::string& name)
{
    const DirtWorld world{name, 20261215, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(
        world,
        [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
            const uint32_t dirt = static_cast<uint32_t>(blocks.GetID("dirt"));
            const uint32_t log = static_cast<uint32_t>(blocks.Register("log_oak"));
            chunk.At(kTourLogX, kSurfaceRow - 1).WriteTileFront(log, 0);
            for (const int x : {kTourPenLeft, kTourPenRight})
                for (int y = kSurfaceRow - 3; y < kSurfaceRow; ++y) chunk.At(x, y).WriteTileFront(dirt, 0);
            for (int x = kTourPenLeft + 1; x < kTourPenRight; ++x) chunk.At(x, kSurfaceRow - 3).WriteTileFront(dirt, 0);
            PutOak(chunk, static_cast<uint32_t>(blocks.Register("tree_oak")), kTourTreeX, kSurfaceRow, kTourTreeSegments);
        },
        [&](WorldNS::Data& data) {
            data.useLoginSystem = true;
            data.portals.push_back({"Far", "", static_cast<int32_t>(kTourFarColour), kTourFarX, kTourFarY});
        });
}

std::string Num(int v) { return std::to_string(v); }

// The test mod: its entry script gives the mod a container (key 1: two backpack cells and a
// synced number, its window on the client a GuiContainer that tells the server an event) and the
// readers of its own packets; its player script runs the tour, the server's part by the server's
// ticks and the client's stage by stage, and logs the client's own player every tick.
void WriteTourMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "PacketTour";
    KvTest::WriteAll(mod / "package.json", R"({"id": "PacketTour", "displayName": "PacketTour", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "init.lua", R"(
local M = {}
M.__index = M
function M.new() return setmetatable({}, M) end

TourBox = class("TourBox", Container)
function TourBox:ctor(player)
    Container.ctor(self)
    self:AddSlotToContainer(player.backpackInventory, 20)
    self:AddSlotToContainer(player.backpackInventory, 21)
    self.ticks = 0
end
function TourBox:CanInteractWith(player) return true end
function TourBox:OnUpdate()
    -- A synced number in the native container's watcher, on both sides alike; the server's
    -- changes travel to the client.
    if self.__n == nil then return end
    local watcher = self.__n.dataWatcher
    if self.number == nil then self.number = watcher:AddInteger(5, true) end
    self.ticks = self.ticks + 1
    if netMode ~= NET_MODE_CLIENT then watcher:UpdateInteger(self.number, self.ticks) end
    -- The client's window swaps its two cells once (a slot command to the server).
    if netMode == NET_MODE_CLIENT and not self.swapped then
        self.swapped = true
        self:CommandSwapSlot(self, 0, self, 1)
    end
end
function TourBox:OnDetectChange() self:DetectAndSendChangeInteger(1, self.ticks) end
function TourBox:OnReceiveChange(id, value) end
function TourBox:OnEvent(id, s) print("[tour] container event " .. id .. " " .. s) end

TourBoxUI = class("TourBoxUI", GuiContainer)
function TourBoxUI:ctor(box)
    GuiContainer.ctor(self, box)
    self:TriggerServerEvent(9, "opened")
end

local function open(key, player, b, c)
    if key == 1 then return TourBox.new(player) end
    return nil
end
local tour = Mod.GetByID("PacketTour")
tour:RegisterServerGuiLoaderCallback(open)
tour:RegisterClientGuiLoaderCallback(function(key, player, b, c)
    local box = open(key, player, b, c)
    if box == nil then return nil end
    return TourBoxUI.new(box)
end)
if netMode == NET_MODE_CLIENT then
    tour:RegisterClientBoundReaderCallback(function()
        print("[tour] client heard " .. tour.clientBoundPacket.readerBuffer:readInt())
    end)
else
    tour:RegisterServerBoundReaderCallback(function(player)
        print("[tour] server heard " .. tour.serverBoundPacket.readerBuffer:readInt())
    end)
end
return M
)");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["TourPlayer"]})");
    KvTest::WriteAll(mod / "player" / "TourPlayer.lua", std::string(R"(
local TourPlayer = class("TourPlayer", GlobalPlayer)
local function log(s) print("[tour] " .. s) end
local function tour() return Mod.GetByID("PacketTour") end

-- The server's part, by its ticks since the player came.
local function ServerTour(data, p)
    data.t = (data.t or 0) + 1
    local t = data.t
    local cx = p.x + p.width / 2
    local feet = p.y + p.height
    if t == 60 then
        log("bed " .. tostring(MapUtils.PlaceFront()" + Num(kTourBedX) + R"(, 319, Reg.BlockID("bed"))))
        log("door " .. tostring(MapUtils.PlaceFront()" + Num(kTourDoorX) + R"(, 319, Reg.BlockID("portal_door"))) .. " " ..
            tostring(MapUtils.SetFrontTag()" + Num(kTourDoorX) + R"(, 319, 1)))
        log("water " .. tostring(MapUtils.SetLiquid()" + Num(kTourWaterX) + R"(, 317, Reg.LiquidID("water"), 63)))
        log("furnace " .. tostring(MapUtils.PlaceFront()" + Num(kTourFurnaceX) + R"(, 316, Reg.BlockID("furnace"))))
    elseif t == 80 then
        p:AddBuff(Reg.BuffID("speed"), 600)
    elseif t == 100 then
        p:RemoveBuff(Reg.BuffID("speed"))
        p:AddBackpack(Reg.ItemID("apple"), 2)
    elseif t == 120 then
        -- The cow is simulated on the client too (its hurts travel whole), the sheep is not.
        data.cow = NpcUtils.Create(Reg.NpcID("cow"), )" + Num(kTourCowX * 16) + R"(, feet - 24)
        data.cow.netUpdate = true
        data.sheep = NpcUtils.Create(Reg.NpcID("sheep"), )" + Num((kTourPenLeft + 1) * 16 + 3) + R"(, feet - 24)
        data.walker = NpcUtils.Create(Reg.NpcID("cow"), )" + Num((kTourCowX + 4) * 16) + R"(, feet - 24)
        log("npcs " .. tostring(data.cow ~= nil) .. " " .. tostring(data.sheep ~= nil) .. " " .. tostring(data.walker ~= nil))
    elseif t == 140 then
        data.cow:AddBuff(Reg.BuffID("speed"), 300)
        data.cow:Strike(Attack.new(1, 0, 0), 0, false)
    elseif t == 142 then
        data.cow:Strike(Attack.new(1, 0, 0), 0, false)
    elseif t == 160 then
        data.cow:RemoveBuff(Reg.BuffID("speed"))
    elseif t == 180 then
        ProjectileUtils.Create(Reg.ProjectileID("arrow"), cx + 96, feet - 96, 3, -3)
        -- Projectiles the client does not predict: their motion travels.
        ProjectileUtils.Create(Reg.ProjectileID("glow_bomb"), cx + 240, feet - 160, 0, -2)
        ProjectileUtils.Create(Reg.ProjectileID("boomerang"), cx + 64, feet - 200, 4, 0)
    elseif t == 182 then
        -- The second cow looks up and away: its watch angle travels.
        data.walker.watchAngle = 1.25
    elseif t == 200 then
        ItemUtils.CreateDrop(Reg.ItemID("stone"), 2, cx, feet - 24)
    elseif t == 220 then
        EffectUtils.SendFromServer(Reg.EffectID("star"), cx, feet - 32)
        EffectUtils.CreateExplosion(cx + 200, feet - 16)
        MiscUtils.CreateExplosion()" + Num(kTourBlastX) + R"(, 319, 3, false, false, true)
    elseif t == 240 then
        MiscUtils.Unicast(p, "tour unicast")
        p:FinishAdvancement(Reg.AdvancementID("hunter"))
        -- A blow that pushes the player back.
        p:Strike(1, Attack.new(1, 8, 0), 0.3)
    elseif t == 400 then
        log("furnace gone " .. tostring(MapUtils.RemoveFront()" + Num(kTourFurnaceX) + R"(, 316)))
    elseif t == 700 then
        log("spawn " .. tostring(p.hasSpawn))
    elseif t == 260 then
        local m = tour()
        m.clientBoundPacket.writerBuffer:writeInt(95)
        log("sent " .. tostring(m.clientBoundPacket:Send(p)))
    elseif t == 898 then
        -- The cow is brought beside the player, where its orbs come and are taken.
        data.cow.x = p.x + 48
        data.cow.y = feet - 24
    elseif t == 900 then
        data.cow:StrikeFromPlayer(p, Attack.new(1000, 0, 0))
    elseif t == 1000 then
        data.home = {p.x + p.width / 2, feet}
        p:Teleport()" + Num(1150 * 16) + R"(, 200 * 16)
    elseif t == 1240 then
        p:Teleport(data.home[1], data.home[2])
    elseif t == 1400 then
        p:Strike(1, Attack.new(100000, 0, 0))
    elseif t == 2040 then
        -- Respawned at the bed: back to where the rest of the tour stands.
        log("respawned at " .. string.format("%.0f", p.x / 16))
        p:Teleport(data.home[1], data.home[2])
    elseif t == 2100 then
        log("server done " .. string.format("%.0f", p.x / 16))
    end
end

-- The client's part, stage by stage: each repeats until it is done or its ticks run out.
local stages = {
    {"chest", 120, function(p) p:RequestPlaceBlock()" + Num(kTourChestX) + R"(, 319, 6, false)
        return MapUtils.GetFrontID()" + Num(kTourChestX) + R"(, 319) == Reg.BlockID("chest") end},
    {"wire", 20, function(p) p:RequestPlaceWire()" + Num(kTourWireX) + R"(, 316, 7)
        return MapUtils.HasWire()" + Num(kTourWireX) + R"(, 316) end},
    {"cut", 60, function(p) p.heldSlotIndex = 8
        p:RequestDigBlock()" + Num(kTourWireX) + R"(, 316, 8, false, "")
        return not MapUtils.HasWire()" + Num(kTourWireX) + R"(, 316) end},
    {"dig", 400, function(p, s) p.heldSlotIndex = 2
        p:RequestDigBlock()" + Num(kTourDigX) + R"(, 320, 2, false, p.backpackInventory:GetSlot(2):GetStack():GetItem().toolType)
        return MapUtils.GetFrontID()" + Num(kTourDigX) + R"(, 320) == 0 end},
    {"bed", 60, function(p, s) p.heldSlotIndex = 0
        if s.ticks < 30 then return false end
        return p:RequestClickMap()" + Num(kTourBedX) + R"(, 319) end},
    {"container", 60, function(p, s)
        if s.ticks == 1 then p:OpenGuiRemote(tour(), 1, 0, 0) end
        return s.ticks > 40 end},
    {"close", 20, function(p, s)
        if s.ticks == 1 then p:CloseGui(tour(), 1) end
        return s.ticks > 10 end},
    {"packet", 10, function(p)
        local m = tour()
        m.serverBoundPacket.writerBuffer:writeInt(52)
        return m.serverBoundPacket:Send() end},
    -- The furnace's window, left open: the server takes the furnace away, which closes it.
    {"furnace", 10, function(p)
        return p:RequestClickMap()" + Num(kTourFurnaceX) + R"(, 316) end},
}
local function ClientTour(data, p)
    data.t = (data.t or 0) + 1
    if data.t < 80 then return end
    data.stage = data.stage or 1
    local stage = stages[data.stage]
    if stage == nil then
        if not data.done then data.done = true log("client done") end
        -- The tree's base, while the player stands near it: there, then gone.
        if math.abs(p.x / 16 - )" + Num(kSpawnX) + R"() < 30 then
            local base = MapUtils.GetFrontID()" + Num(kTourTreeX) + R"(, 319)
            if base == Reg.BlockID("tree_oak") then data.sawTree = true end
            if data.sawTree and base == 0 and not data.felled then
                data.felled = true
                log("tree felled")
            end
        end
        return
    end
    data.s = data.s or {ticks = 0}
    data.s.ticks = data.s.ticks + 1
    local ok = stage[3](p, data.s)
    if ok or data.s.ticks >= stage[2] then
        log("stage " .. stage[1] .. " " .. (ok and "ok" or "timeout"))
        data.stage = data.stage + 1
        data.s = nil
    end
end

function TourPlayer.Update(data)
    local p = data.player
    -- A value of the player's remote watcher, on both sides alike; the client's changes travel
    -- to the server.
    if data.remote == nil then data.remote = p.remoteDataWatcher:AddInteger(0, true) end
    if netMode == NET_MODE_CLIENT and p.isCurrentClientPlayer and (data.t or 0) % 120 == 100 then
        p.remoteDataWatcher:UpdateInteger(data.remote, data.t)
    end
    if netMode ~= NET_MODE_CLIENT then
        ServerTour(data, p)
        return
    end
    if not p.isCurrentClientPlayer then return end
    ClientTour(data, p)
    print(string.format("[tourp] %.3f %.3f %d", p.x, p.y, p.stand and 1 or 0))
end
return TourPlayer
)"));
}

struct TourLog {
    double x = 0, y = 0;
    int stand = 0;
};

std::vector<TourLog> TourLogs(const std::string& text)
{
    std::vector<TourLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[tourp] ")) {
        TourLog d;
        if (std::sscanf(line.c_str(), "%lf %lf %d", &d.x, &d.y, &d.stand) == 3) out.push_back(d);
    }
    return out;
}

// One side's counts of a game: the ids read, dropped and failed, each with its number.
struct PacketCounts {
    std::map<int, uint64_t> read, dropped, failed;
};

std::map<int, uint64_t> CountList(const std::string& list)
{
    std::map<int, uint64_t> out;
    if (list == "none") return out;
    size_t at = 0;
    while (at < list.size()) {
        int id = 0;
        unsigned long long n = 0;
        int used = 0;
        if (std::sscanf(list.c_str() + at, "%dx%llu%n", &id, &n, &used) != 2) break;
        out[id] += n;
        at += static_cast<size_t>(used);
        while (at < list.size() && list[at] == ' ') ++at;
    }
    return out;
}

// Every line of the side ("Client-bound" or "Server-bound") in the program's output, summed.
PacketCounts CountsOf(const std::string& text, const std::string& side, int& lines)
{
    PacketCounts counts;
    lines = 0;
    for (const std::string& line : ProgramRun::TaggedLines(text, side + " packets of this game: ")) {
        ++lines;
        const size_t dropped = line.find("; dropped "), failed = line.find("; failed ");
        if (line.rfind("read ", 0) != 0 || dropped == std::string::npos || failed == std::string::npos) {
            ADD_FAILURE() << "a counts line of another form: " << line;
            continue;
        }
        for (const auto& [id, n] : CountList(line.substr(5, dropped - 5))) counts.read[id] += n;
        for (const auto& [id, n] : CountList(line.substr(dropped + 10, failed - dropped - 10))) counts.dropped[id] += n;
        for (const auto& [id, n] : CountList(line.substr(failed + 9))) counts.failed[id] += n;
    }
    return counts;
}

std::string Ids(const std::map<int, uint64_t>& counts)
{
    std::string out;
    for (const auto& [id, n] : counts) out += std::to_string(id) + "x" + std::to_string(n) + " ";
    return out.empty() ? "none" : out;
}

// The rows the game's server and client send that the tour reaches. Those it leaves out, and why:
// client-bound 1 and 36 are empty rows no server writes, 27, 30, 33, 43, 45, 62, 77, 78, 82, 83,
// 84 and 94 the rows no server of this game sends (no server code raises an NPC's animation reset
// or sets a projectile's synced float), and 92 travels only for NPCs whose scripts watch values,
// which no NPC of the base mod does; 25 goes out when a projectile in a session's sight changes
// its state, which none of the tour's does (the script's last a tick or two, the thrown grenade
// goes off where it lands); 6, 7, 8, 13 and 42 tell of other players, and 54
// answers a click the server refused, which an honest client of one player never meets (so it
// never sends server-bound 19, the answer to 54). Server-bound 13 and 20 (refused), 23 and 45
// (discarded), 38 and 46 to 50 are rows this game's client never writes.
const std::set<int> kClientBoundToured = {
    2,  3,  4,  5,  9,  10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28, 29, 31, 32, 34, 35, 37,
    38, 39, 40, 44, 46, 47, 48, 50, 51, 52, 53, 55, 56, 57, 58, 59, 60, 61, 63, 64, 65, 66, 67, 68, 69, 70, 71,
    72, 73, 74, 75, 76, 79, 80, 81, 85, 86, 87, 88, 89, 90, 91, 93, 95, 96, 97};
const std::set<int> kServerBoundToured = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18,
                                          21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                          39, 40, 41, 42, 43, 44, 51, 52, 53};

// The points of the item windows over the world on the 1080 x 540 window: the chest's (512 x 186)
// right above the backpack (512 x 244, centred 64 lower), its cells 46 wide on a 48 grid from
// (16, 42), its quick buttons right of it; the backpack's sort button on its title row.
constexpr int kTourPackX = kWidth / 2 - 256, kTourPackY = kHeight / 2 - 122 + 64;
constexpr int kTourChestWindowY = kTourPackY - 186;
Point ChestCell(int i) { return {kTourPackX + 16 + 48 * (i % 10) + 23, kTourChestWindowY + 42 + 48 * (i / 10) + 23}; }
constexpr Point kChestQuickSort{kTourPackX + 512 + 100, kTourChestWindowY + 140 + 24};
constexpr Point kBackpackSort{kTourPackX + 512 - 16 - 18, kTourPackY + 18};
constexpr Point kTrashCell{kTourPackX + 512 + 4 + 23, kTourPackY + 36 + 48 * 3 + 23};
// The password dialog's login button, right of its cancel button.
constexpr Point kTourPasswordLogin{kWidth / 2 - 150 + 155 + 72, kPasswordY + 92 + 18};

} // namespace

class PacketsProgramTest : public ItemWindowsProgramTest {
protected:
    // Where the camera, centred on a logged player, draws a world pixel.
    static Point ScreenOfPixel(const TourLog& p, double x, double y)
    {
        return Point{static_cast<int>(std::floor(x - (p.x + 14) + kWidth / 2)),
                     static_cast<int>(std::floor(y - (p.y + 23) + kHeight / 2))};
    }
    bool Logged(Program& program, const std::string& line, int timeoutMs = 60000)
    {
        return KvTest::WaitFor([&] { return program.Logged(line); }, timeoutMs);
    }
    // Types a command into the chat box (T opens it; the slash has a key of its own) and sends it.
    void Command(Window window, Program& program, const std::string& line)
    {
        OpenChatBox(window, program);
        ASSERT_FALSE(HasFatalFailure());
        display->PressKey(window, XK_slash);
        display->TypeText(window, line);
        SendChatLine(window, program);
    }
    // Escape closes the windows shown; where none was left to close it opens the pause page,
    // which is closed again.
    void Escape(Window window)
    {
        display->PressKey(window, XK_Escape, 200);
        StillView(window);
        if (IsPauseButton(*display, window)) {
            Click(window, kPauseBack);
            StillView(window);
        }
    }
    // The far portal's marker on the map, opened at the door.
    static Point FarMarker()
    {
        return Point{kWidth / 2 + (kTourFarX / 4 - kTourDoorX / 4),
                     kMapAreaHeight / 2 + (kTourFarY / 4 - (kSurfaceRow - 1) / 4)};
    }
    bool MapShown(Window window)
    {
        return KvTest::WaitFor(
            [&] {
                const X11Test::Picture square = display->Capture(window, FarMarker().x - 6, FarMarker().y - 6, 12, 12);
                int n = 0;
                for (const uint32_t c : square.pixels) n += X11Test::Near(c, kTourFarColour & 0xFFFFFF, 40);
                return n >= 60;
            },
            15000);
    }
};

TEST_F(PacketsProgramTest, EveryRowTheGameSendsInAPlayedSessionIsReadNoneDroppedOrFailed)
{
    WriteTourWorld("tour");
    WritePlayerFile("tour", "alice", kTourCells);
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteTourMod(work);
    std::string texts;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        // The first visit registers a password (client-bound 70, server-bound 35).
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        Register(window, program, "secret1");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(InGame(window, program));

        // The scripted tour on both sides.
        ASSERT_TRUE(Logged(program, "[tour] client done", 120000)) << program.Text();
        ASSERT_TRUE(Logged(program, "[tour] server done", 120000)) << program.Text();
        Snapshot(window, "tour_scripted");
        const TourLog at = StandingStill(window, program, &TourLogs);

        // The chest: its window with the backpack; stone from the backpack to the cursor, split
        // over two chest cells, the rest into a third; the quick sort; Escape closes it.
        const X11Test::Picture beforeChest = display->Capture(window, kTourPackX, kTourChestWindowY, 512, 186);
        RightClick(window, ScreenOfPlayer(at, kTourChestX, kSurfaceRow - 1));
        ASSERT_TRUE(Changes(window, beforeChest, kTourPackX, kTourChestWindowY))
            << Snapshot(window, "tour_no_chest") << program.Text();
        StillView(window);
        Click(window, BackpackCell(0)); // the stone, in the first backpack cell after the hot bar
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RightDrag(window, {ChestCell(1), ChestCell(2)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Click(window, ChestCell(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Click(window, kChestQuickSort);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Snapshot(window, "tour_chest");
        Escape(window);

        // The backpack's sort button; the hot bar's dirt into the trash (the next visit learns of
        // the trash's cell); E again closes it.
        OpenBackpack(window, program);
        Click(window, kBackpackSort);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Click(window, HotBarCell(9));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Click(window, kTrashCell);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Snapshot(window, "tour_trash");
        display->PressKey(window, XK_e, 300);
        StillView(window);

        // The advancement screen asks for the finished advancements.
        display->PressKey(window, XK_l, 300);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Snapshot(window, "tour_advancements");
        display->PressKey(window, XK_l, 300);
        StillView(window);

        // An apple eaten, a grenade thrown up and away, the shears on the sheep, the axe on the
        // log, then held on the tree's base until the trunk falls.
        const TourLog here = StandingStill(window, program, &TourLogs);
        display->PressKey(window, XK_4, 100);
        RightClick(window, ScreenOfPlayer(here, kSpawnX, kSurfaceRow - 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        display->PressKey(window, XK_5, 100);
        RightClick(window, ScreenOfPlayer(here, kSpawnX - 6, kSurfaceRow - 12));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        display->PressKey(window, XK_6, 100);
        RightClick(window, ScreenOfPixel(here, kSheepPointX, kSheepPointY));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        display->PressKey(window, XK_2, 100);
        RightClick(window, ScreenOfPlayer(here, kTourLogX, kSurfaceRow - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Point base = ScreenOfPlayer(here, kTourTreeX, kSurfaceRow - 1);
        display->Button(window, base.x, base.y, Button1, true);
        const bool felled = Logged(program, "[tour] tree felled", 30000);
        display->Button(window, base.x, base.y, Button1, false);
        ASSERT_TRUE(felled) << Snapshot(window, "tour_not_felled") << program.Text();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000)); // the segments fall and land
        Snapshot(window, "tour_felled");

        // The chat: a command's answer comes back; the menu command opens a mod window over the
        // backpack, and Escape closes them.
        Command(window, program, "help");
        ASSERT_FALSE(HasFatalFailure());
        const X11Test::Picture noMenu = Settled(window, kTourPackX, kTourPackY, 512, 244);
        Command(window, program, "menu");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Changes(window, noMenu, kTourPackX, kTourPackY)) << Snapshot(window, "tour_no_menu") << program.Text();
        Snapshot(window, "tour_menu");
        Escape(window);

        // The portal door's map: the door's portal renamed, then the far marker travelled to.
        const TourLog still = StandingStill(window, program, &TourLogs);
        RightClick(window, ScreenOfPlayer(still, kTourDoorX, kSurfaceRow - 2));
        ASSERT_TRUE(MapShown(window)) << Snapshot(window, "tour_no_map") << program.Text();
        Snapshot(window, "tour_map");
        Click(window, kMapRenameBox);
        display->TypeText(window, "Home");
        Click(window, kMapRenameButton);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !MapShown(window); }, 10000)) << Snapshot(window, "tour_map_stays");
        const TourLog again = StandingStill(window, program, &TourLogs);
        RightClick(window, ScreenOfPlayer(again, kTourDoorX, kSurfaceRow - 2));
        ASSERT_TRUE(MapShown(window)) << Snapshot(window, "tour_no_map_again") << program.Text();
        Click(window, FarMarker());
        ASSERT_TRUE(WaitNewest<TourLog>(program, &TourLogs, [](const TourLog& d) {
            return std::abs(d.x - kTourFarX * 16.0) < 64;
        })) << Snapshot(window, "tour_not_travelled") << program.Text();

        // A kick ends the game: the client's counts, then the server's as it stops.
        Command(window, program, "kick alice");
        ASSERT_TRUE(Logged(program, "Client-bound packets of this game", 30000)) << program.Text();
        ASSERT_TRUE(Logged(program, "Server-bound packets of this game", 30000)) << program.Text();
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
        texts += program.Text();
    }
    {
        // The second visit: the password (client-bound 71, server-bound 36).
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(Shows(window, "password", {kPasswordBox, kPasswordCancel}, {kRegisterRepeat}, 60000)) << program.Text();
        Click(window, kPasswordBox);
        display->TypeText(window, "secret1");
        Click(window, kTourPasswordLogin);
        ASSERT_TRUE(InGame(window, program));
        ASSERT_TRUE(KvTest::WaitFor([&] { return TourLogs(program.Text()).size() > 60; }, 60000)) << program.Text();
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
        texts += program.Text();
    }

    int clientLines = 0, serverLines = 0;
    const PacketCounts client = CountsOf(texts, "Client-bound", clientLines);
    const PacketCounts server = CountsOf(texts, "Server-bound", serverLines);
    EXPECT_EQ(clientLines, 2) << "one line a game";
    EXPECT_EQ(serverLines, 2);
    EXPECT_TRUE(client.dropped.empty()) << "client-bound rows dropped: " << Ids(client.dropped);
    EXPECT_TRUE(client.failed.empty()) << "client-bound rows failed: " << Ids(client.failed);
    EXPECT_TRUE(server.dropped.empty()) << "server-bound rows dropped: " << Ids(server.dropped);
    EXPECT_TRUE(server.failed.empty()) << "server-bound rows failed: " << Ids(server.failed);
    std::string clientMissing, serverMissing;
    for (const int id : kClientBoundToured)
        if (!client.read.count(id)) clientMissing += std::to_string(id) + " ";
    for (const int id : kServerBoundToured)
        if (!server.read.count(id)) serverMissing += std::to_string(id) + " ";
    EXPECT_EQ(clientMissing, "") << "client-bound rows read: " << Ids(client.read);
    EXPECT_EQ(serverMissing, "") << "server-bound rows read: " << Ids(server.read);
    // No refused packet of the game's own server in the log either.
    std::string refusals;
    for (const char* tag : {"packet ", "packets "})
        for (const std::string& line : ProgramRun::TaggedLines(texts, tag))
            if (line.find("dropped:") != std::string::npos || line.find("read and dropped") != std::string::npos ||
                line.find("suppressed") != std::string::npos)
                refusals += tag + line + "\n";
    EXPECT_EQ(refusals, "");
    // The two runs' output beside the pictures, for a look after a failure.
    if (HasFailure()) KvTest::WriteAll(fs::path(KV_BUILD_ROOT) / "test_pictures" / "packets_tour.txt", texts);
}
