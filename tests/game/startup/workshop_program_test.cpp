// A player's workshop driven through the real program with clicks and keys: a chest placed and
// filled from the backpack, a furnace crafted at a crafting table from eight cobblestone, iron ore
// smelted in it with coal, the full chest dug and placed elsewhere. What the server holds is read
// from a test mod's player script; the chunk file written as the program closes must hold the
// chest and the furnace, and after a restart both read back as they were left.
#include "game/startup/playedworld.h"

#include "world/blocksaverentity.h"

namespace {

// Where the blocks stand on the ground left of the spawn, each by the unit clicked to place it
// (a 2 x 2 furniture's right column). The chest stands next to the player, so that its drop lies
// within the reach of the pull (4 units); it moves to the right of the player, short of the wool
// square.
constexpr int kShopGround = kSurfaceRow - 1;
constexpr int kShopChestX = kSpawnX - 2, kShopTableX = kSpawnX - 7, kShopFurnaceX = kSpawnX - 10;
constexpr int kShopChestMovedX = kSpawnX + 3;

// The client's own player each tick: its box, standing, the held hot-bar cell and hot-bar cells
// 0 to 4 ("-" or "name:count"). The server, every tenth update, lists the block entities whose
// origins lie in the strip of ground the test uses: "block@x,y[slot=name:count,...]".
void WriteShopLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "ShopLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "ShopLog", "displayName": "ShopLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["ShopLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "ShopLogPlayer.lua", R"(
local ShopLogPlayer = class("ShopLogPlayer", GlobalPlayer)
local updates = 0
local function cell(inventory, i)
    local c = inventory:GetSlot(i)
    if not c.hasStack then return "-" end
    local s = c:GetStack()
    return s:GetItem().idName .. ":" .. s.stackSize
end
local function entities()
    local parts = {}
    for x = )" + std::to_string(kShopFurnaceX - 3) + ", " + std::to_string(kShopChestMovedX + 1) + R"( do
        for y = )" + std::to_string(kShopGround - 3) + ", " + std::to_string(kShopGround) + R"( do
            local ok, e = pcall(MapUtils.GetBlockEntity, x, y)
            if ok and e and e.xi == x and e.yi == y then
                local items = {}
                for i = 1, e.slotCount do
                    local s = e:GetSlot(i)
                    if s.hasItem then items[#items + 1] = (i - 1) .. "=" .. Reg.ItemIDName(s.id) .. ":" .. s.count end
                end
                parts[#parts + 1] = Reg.BlockIDName(MapUtils.GetFrontID(x, y)) .. "@" .. x .. "," .. y ..
                    "[" .. table.concat(items, ",") .. "]"
            end
        end
    end
    return table.concat(parts, " ")
end
function ShopLogPlayer.Update(data)
    local p = data.player
    if netMode == NET_MODE_CLIENT then
        if not p.isCurrentClientPlayer then return end
        local inv = p.backpackInventory
        print(string.format("[shop] %.3f %.3f %d %d %s %s %s %s %s", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
            cell(inv, 0), cell(inv, 1), cell(inv, 2), cell(inv, 3), cell(inv, 4)))
        return
    end
    updates = updates + 1
    if updates % 10 == 0 then print("[shopsrv] " .. entities() .. " .") end
end
return ShopLogPlayer
)");
}

struct ShopLog {
    double x = 0, y = 0;
    int stand = 0, held = 0;
    std::array<std::string, 5> hotBar;
};

std::vector<ShopLog> ShopLogs(const std::string& text)
{
    std::vector<ShopLog> out;
    const std::string tag = "[shop] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        ShopLog d;
        char cells[5][64];
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %63s %63s %63s %63s %63s", &d.x, &d.y, &d.stand,
                        &d.held, cells[0], cells[1], cells[2], cells[3], cells[4]) != 9)
            continue;
        for (int i = 0; i < 5; ++i) d.hotBar[i] = cells[i];
        out.push_back(d);
    }
    return out;
}

// The server's newest list of block entities, each "block@x,y[...]" by its place "x,y".
std::map<std::string, std::string> ShopEntities(const std::string& text)
{
    std::map<std::string, std::string> out;
    const std::string tag = "[shopsrv] ";
    const size_t at = text.rfind(tag);
    if (at == std::string::npos) return out;
    const size_t end = text.find(" .", at);
    if (end == std::string::npos) return out;
    std::string line = text.substr(at + tag.size(), end - at - tag.size());
    for (size_t from = 0; from < line.size();) {
        size_t space = line.find(' ', from);
        if (space == std::string::npos) space = line.size();
        const std::string part = line.substr(from, space - from);
        const size_t atSign = part.find('@'), bracket = part.find('[');
        if (atSign != std::string::npos && bracket != std::string::npos)
            out[part.substr(atSign + 1, bracket - atSign - 1)] = part;
        from = space + 1;
    }
    return out;
}

std::string Place(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// The windows over the world, on the 1080 x 540 window: the chest's and the crafting table's
// (512 x 186) and the furnace's (256 x 156) stand centred on the backpack, right above it.
constexpr int kBlockWindowY = kBackpackY - 186;
constexpr int kFurnaceWindowX = kBackpackX + 256 - 128, kFurnaceWindowY = kBackpackY - 156;
Point CraftingGridCell(int i) { return {kBackpackX + 84 + 48 * (i % 3) + 23, kBlockWindowY + 42 + 48 * (i / 3) + 23}; }
constexpr Point kCraftingResult{kBackpackX + 332 + 32, kBlockWindowY + 82 + 32};
constexpr Point kFurnaceInput{kFurnaceWindowX + 40 + 22, kFurnaceWindowY + 10 + 22};
constexpr Point kFurnaceFuel{kFurnaceWindowX + 40 + 22, kFurnaceWindowY + 100 + 22};
constexpr Point kFurnaceOutput{kFurnaceWindowX + 162 + 28, kFurnaceWindowY + 46 + 28};

// The records of a chunk file's block entities, as "kind-name@x,y" with the items their forms
// hold ("name:count" in slot order, empty slots left out).
std::map<std::string, std::vector<std::string>> SavedEntities(const std::string& world, std::string& problem)
{
    std::map<std::string, std::vector<std::string>> out;
    ClearRootRegistries();
    for (const char* block : {"dirt", "wool_lime", "chest", "crafting_table", "furnace"})
        RootRegistry(ModKind::BLOCK).Register(block);
    for (const char* kind : {"Storage", "Smelt"}) RootRegistry(ModKind::BLOCK_ENTITY).Register(kind);
    WorldNS::ChunkFiles files(world);
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    if (!files.Load(*buffer)) problem = "the chunk file does not read";
    const NameIdMapper& kinds = RootRegistry(ModKind::BLOCK_ENTITY);
    for (int s = 0; s < WorldNS::SECTION_COUNT && problem.empty(); ++s)
        for (const WorldNS::BlockSaverEntity& r : buffer->GetSection(s).savedEntities) {
            const Kelvane::Json json = r.ToJson(kinds);
            std::vector<std::string> items;
            const auto add = [&](const Kelvane::Json& item) {
                const Kelvane::Json* id = item.IsObject() ? item.TryGetMember("id") : nullptr;
                const Kelvane::Json* count = item.IsObject() ? item.TryGetMember("count") : nullptr;
                if (id && count) items.push_back(id->ToString() + ":" + std::to_string(count->ToInt()));
            };
            const Kelvane::Json tag = r.TagData();
            if (const Kelvane::Json* cells = tag.IsObject() ? tag.TryGetMember("eItems") : nullptr)
                for (int k = 0; k < cells->Size(); ++k) add((*cells)[k][1]);
            for (const char* slot : {"input", "fuel", "output", "fuelReturn"})
                if (const Kelvane::Json* item = tag.IsObject() ? tag.TryGetMember(slot) : nullptr) add(*item);
            const int x = r.chunkXi * WorldNS::CHUNK_UNITS + r.xInChunk, y = r.chunkYi * WorldNS::CHUNK_UNITS + r.yInChunk;
            const Kelvane::Json* id = json.IsObject() ? json.TryGetMember("id") : nullptr;
            out[(id ? id->ToString() : "?") + "@" + Place(x, y)] = items;
        }
    ClearRootRegistries();
    return out;
}

} // namespace

class WorkshopProgramTest : public ItemWindowsProgramTest {
protected:
    bool WaitShop(Program& program, const std::function<bool(const ShopLog&)>& test, int timeoutMs = 30000)
    {
        return WaitNewest(program, ShopLogs, test, timeoutMs);
    }
    // Waits until the server's list satisfies the test; that list.
    bool WaitEntities(Program& program, const std::function<bool(const std::map<std::string, std::string>&)>& test,
                      int timeoutMs = 30000)
    {
        return KvTest::WaitFor([&] { return test(ShopEntities(program.Text())); }, timeoutMs);
    }
    ShopLog Standing(Window window, Program& program) { return StandingStill(window, program, ShopLogs); }
    static Point ScreenOf(const ShopLog& p, int unitX, int unitY) { return ScreenOfPlayer(p, unitX, unitY); }
    // A right click on a block and the wait for its window over the area given.
    testing::AssertionResult OpensWindow(Window window, Point block, int x, int y, int width, int height,
                                         const char* step)
    {
        display->MovePointer(window, 4, 4);
        // Not waited still: the sky's clouds show through a window's translucent face.
        const X11Test::Picture before = display->Capture(window, x, y, width, height);
        RightClick(window, block);
        if (Changes(window, before, x, y)) {
            StillView(window);
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << step << " did not open; " << Snapshot(window, step);
    }
    void CloseWindows(Window window)
    {
        display->PressKey(window, XK_Escape, 300);
        display->MovePointer(window, 4, 4);
        StillView(window);
    }
};

TEST_F(WorkshopProgramTest, AChestIsFilledAFurnaceCraftedAndFiredAndBothReadBackAfterARestart)
{
    WriteLitWorld("workshop", kNoon, false);
    WritePlayerFile("workshop", "alice",
                    {{0, {"chest", 1}},
                     {1, {"crafting_table", 1}},
                     {2, {"grass_axe", 1}},
                     {10, {"cobblestone", 8}},
                     {11, {"iron_ore", 1}},
                     {12, {"coal", 1}},
                     {13, {"dirt", 20}},
                     {14, {"stone", 10}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteShopLogMod(work);
    std::map<std::string, std::string> left;
    {
        Program program(work, display->Name(), "workshop.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !ShopLogs(program.Text()).empty(); });
        const ShopLog start = Standing(window, program);
        ASSERT_EQ(start.held, 0) << program.Text();
        ASSERT_EQ(start.hotBar[0], "chest:1") << program.Text();

        // The chest and the crafting table placed from the hot bar.
        RightClick(window, ScreenOf(start, kShopChestX, kShopGround));
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.hotBar[0] == "-"; }))
            << Snapshot(window, "chest placed") << program.Text();
        display->PressKey(window, XK_2, 200);
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.held == 1; })) << program.Text();
        RightClick(window, ScreenOf(start, kShopTableX, kShopGround));
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.hotBar[1] == "-"; }))
            << Snapshot(window, "table placed") << program.Text();
        std::string chestAt;
        ASSERT_TRUE(WaitEntities(program, [&](const std::map<std::string, std::string>& e) {
            for (const auto& [place, text] : e)
                if (text.rfind("chest@", 0) == 0) chestAt = place;
            return !chestAt.empty();
        })) << program.Text();
        const ShopLog placed = Standing(window, program);

        // The chest's window; a shift-click moves the dirt and the stone from the backpack into it.
        ASSERT_TRUE(OpensWindow(window, ScreenOf(placed, kShopChestX, kShopGround), kBackpackX, kBlockWindowY, 512, 186,
                                "chest window"))
            << program.Text();
        display->SetKey(window, XK_Shift_L, true);
        Click(window, BackpackCell(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Click(window, BackpackCell(4));
        display->SetKey(window, XK_Shift_L, false);
        ASSERT_TRUE(WaitEntities(program, [&](const std::map<std::string, std::string>& e) {
            return e.count(chestAt) && e.at(chestAt).find("dirt:20") != std::string::npos &&
                   e.at(chestAt).find("stone:10") != std::string::npos;
        })) << Snapshot(window, "chest filled") << program.Text();
        Snapshot(window, "chest filled");
        CloseWindows(window);

        // The crafting table's window: the eight cobblestone, one into each cell around the middle.
        ASSERT_TRUE(OpensWindow(window, ScreenOf(placed, kShopTableX, kShopGround), kBackpackX, kBlockWindowY, 512, 186,
                                "crafting table window"))
            << program.Text();
        const X11Test::Picture emptyGrid = Settled(window, kBackpackX + 84, kBlockWindowY + 42, 144, 144);
        const X11Test::Picture emptyResult = Settled(window, kCraftingResult.x - 32, kCraftingResult.y - 32, 64, 64);
        Click(window, BackpackCell(0));
        RightDrag(window, {CraftingGridCell(0), CraftingGridCell(1), CraftingGridCell(2), CraftingGridCell(5),
                           CraftingGridCell(8), CraftingGridCell(7), CraftingGridCell(6), CraftingGridCell(3)});
        // The result cell shows the furnace.
        ASSERT_TRUE(Changes(window, emptyResult, kCraftingResult.x - 32, kCraftingResult.y - 32))
            << Snapshot(window, "furnace shown") << program.Text();
        Snapshot(window, "furnace shown");
        // Taken: the furnace on the pointer, the grid empty again; then onto the fourth hot-bar cell.
        Click(window, kCraftingResult);
        const X11Test::Picture grid = Settled(window, kBackpackX + 84, kBlockWindowY + 42, 144, 144);
        EXPECT_LT(Differing(grid, emptyGrid, 24), 144 * 144 / 50)
            << SavePicture(grid, "grid after take") << " " << SavePicture(emptyGrid, "grid before");
        Click(window, HotBarCell(3));
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.hotBar[3] == "furnace:1"; }))
            << Snapshot(window, "furnace taken") << program.Text();
        CloseWindows(window);

        // The furnace placed and fired: the ore into its input, the coal into its fuel cell.
        display->PressKey(window, XK_4, 200);
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.held == 3; })) << program.Text();
        RightClick(window, ScreenOf(placed, kShopFurnaceX, kShopGround));
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.hotBar[3] == "-"; }))
            << Snapshot(window, "furnace placed") << program.Text();
        std::string furnaceAt;
        ASSERT_TRUE(WaitEntities(program, [&](const std::map<std::string, std::string>& e) {
            for (const auto& [place, text] : e)
                if (text.rfind("furnace@", 0) == 0) furnaceAt = place;
            return !furnaceAt.empty();
        })) << program.Text();
        ASSERT_TRUE(OpensWindow(window, ScreenOf(placed, kShopFurnaceX, kShopGround), kFurnaceWindowX, kFurnaceWindowY,
                                256, 156, "furnace window"))
            << program.Text();
        const X11Test::Picture emptyOutput = Settled(window, kFurnaceOutput.x - 20, kFurnaceOutput.y - 20, 40, 40);
        Click(window, BackpackCell(1));
        Click(window, kFurnaceInput);
        Click(window, BackpackCell(2));
        Click(window, kFurnaceFuel);
        // The ingot shows in the output cell.
        EXPECT_TRUE(Changes(window, emptyOutput, kFurnaceOutput.x - 20, kFurnaceOutput.y - 20))
            << Snapshot(window, "ingot shown") << program.Text();
        ASSERT_TRUE(WaitEntities(
            program,
            [&](const std::map<std::string, std::string>& e) {
                return e.count(furnaceAt) && e.at(furnaceAt).find("iron_ingot:1") != std::string::npos;
            },
            120000))
            << Snapshot(window, "smelted") << program.Text();
        Snapshot(window, "smelted");
        CloseWindows(window);

        // The full chest dug with the axe: the chest item comes back to the first hot-bar cell and
        // is placed again further left, its contents with it.
        display->PressKey(window, XK_3, 200);
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.held == 2; })) << program.Text();
        const Point chest = ScreenOf(placed, kShopChestX, kShopGround);
        display->Button(window, chest.x, chest.y, Button1, true);
        const bool dug = WaitEntities(program, [&](const std::map<std::string, std::string>& e) { return !e.count(chestAt); });
        display->Button(window, chest.x, chest.y, Button1, false);
        ASSERT_TRUE(dug) << Snapshot(window, "chest dug") << program.Text();
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.hotBar[0] == "chest:1"; }))
            << Snapshot(window, "chest picked up") << program.Text();
        display->PressKey(window, XK_1, 200);
        ASSERT_TRUE(WaitShop(program, [](const ShopLog& d) { return d.held == 0; })) << program.Text();
        const ShopLog again = Standing(window, program);
        RightClick(window, ScreenOf(again, kShopChestMovedX, kShopGround));
        std::string movedAt;
        ASSERT_TRUE(WaitEntities(program, [&](const std::map<std::string, std::string>& e) {
            for (const auto& [place, text] : e)
                if (text.rfind("chest@", 0) == 0) movedAt = place;
            return !movedAt.empty() && e.at(movedAt).find("dirt:20") != std::string::npos &&
                   e.at(movedAt).find("stone:10") != std::string::npos;
        })) << Snapshot(window, "chest moved") << program.Text();
        EXPECT_NE(movedAt, chestAt);
        left = ShopEntities(program.Text());
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    std::string problem;
    const std::map<std::string, std::vector<std::string>> saved = SavedEntities("workshop", problem);
    ASSERT_TRUE(problem.empty()) << problem;
    std::string listed;
    for (const auto& [key, items] : saved) {
        listed += key + ":";
        for (const std::string& item : items) listed += " " + item;
        listed += "\n";
    }
    ASSERT_EQ(saved.size(), 2u) << listed;
    bool chestSaved = false, furnaceSaved = false;
    for (const auto& [key, items] : saved) {
        if (key.rfind("Storage@", 0) == 0)
            chestSaved = items == std::vector<std::string>{"dirt:20", "stone:10"};
        if (key.rfind("Smelt@", 0) == 0)
            furnaceSaved = std::find(items.begin(), items.end(), "iron_ingot:1") != items.end() &&
                           std::none_of(items.begin(), items.end(),
                                        [](const std::string& i) { return i.rfind("iron_ore", 0) == 0; });
    }
    EXPECT_TRUE(chestSaved) << listed;
    EXPECT_TRUE(furnaceSaved) << listed;
    {
        Program program(work, display->Name(), "workshop-again.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !ShopEntities(program.Text()).empty(); });
        std::map<std::string, std::string> read;
        EXPECT_TRUE(WaitEntities(program, [&](const std::map<std::string, std::string>& e) {
            read = e;
            return e == left;
        })) << "left:\n" << ::testing::PrintToString(left) << "\nread back:\n" << ::testing::PrintToString(read);
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
}
