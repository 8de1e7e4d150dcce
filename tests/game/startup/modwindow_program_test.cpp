// A mod window driven through the real program: a test mod's server script opens the base mod's
// "menu" window for the player (GuiUtils.OpenGui), the client draws it above the backpack it
// opens, and five dirt go from the hot bar into the window's first cell and back with clicks. At
// every step the server's player holds the dirt, or the window does while the player's cells are
// empty, and after the round the hot bar holds all five: none made or lost.
#include "game/startup/playedworld.h"

namespace {

// The server's player, every fifth update: whether the window was asked for, its first hot-bar
// cell and its cursor ("-" or "name:count").
void WriteWindowLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "WindowLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "WindowLog", "displayName": "WindowLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["WindowLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "WindowLogPlayer.lua", R"(
local WindowLogPlayer = class("WindowLogPlayer", GlobalPlayer)
local updates = 0
local opened = false
local function cell(inventory, i)
    local c = inventory:GetSlot(i)
    if not c.hasStack then return "-" end
    local s = c:GetStack()
    return s:GetItem().idName .. ":" .. s.stackSize
end
function WindowLogPlayer.Update(data)
    if netMode == NET_MODE_CLIENT then return end
    local p = data.player
    updates = updates + 1
    if not opened and updates > 120 then
        opened = true
        local h = GuiHookData()
        h.playerRef:SetRef(p)
        GuiUtils.OpenGui(p, "menu", math.floor((p.x + p.width / 2) / 16), math.floor((p.y + p.height / 2) / 16), h)
    end
    if updates % 5 == 0 then
        print(string.format("[win] %d %s %s", opened and 1 or 0, cell(p.backpackInventory, 0), cell(p.mouseInventory, 0)))
    end
end
return WindowLogPlayer
)");
}

struct WindowLog {
    int opened = 0;
    std::string hotBar, cursor;
};

std::vector<WindowLog> WindowLogs(const std::string& text)
{
    std::vector<WindowLog> out;
    const std::string tag = "[win] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        WindowLog d;
        char hot[64], cursor[64];
        if (std::sscanf(text.c_str() + at + tag.size(), "%d %63s %63s", &d.opened, hot, cursor) != 3) continue;
        d.hotBar = hot;
        d.cursor = cursor;
        out.push_back(d);
    }
    return out;
}

// The menu (224 x 112) stands right above the backpack (512 x 244), the two centred as one column
// on the 1080 x 540 window; the hot bar (560 x 56) under the backpack. The menu's cells are 46 wide
// on a 48 grid from (16, 40).
constexpr int kMenuHeight = 112;
constexpr int kPackX = kWidth / 2 - 256;
constexpr int kPackY = kHeight / 2 + kMenuHeight - (kMenuHeight + 244) / 2;
constexpr int kMenuX = kPackX + 256 - 112, kMenuY = kPackY - kMenuHeight;
constexpr Point kMenuCell0{kMenuX + 16 + 23, kMenuY + 40 + 23};
constexpr Point kHotBarCell0{kPackX + 256 - 280 + 4 + 24, kPackY + 244 + 4 + 24};

} // namespace

class ModWindowProgramTest : public ItemWindowsProgramTest {
protected:
    bool WaitWindowLog(Program& program, const std::function<bool(const WindowLog&)>& test, int timeoutMs = 30000)
    {
        return WaitNewest(program, WindowLogs, test, timeoutMs);
    }
};

TEST_F(ModWindowProgramTest, AnItemGoesIntoAModWindowCellAndBackNoneMadeOrLost)
{
    WriteLitWorld("windows", kNoon, false);
    WritePlayerFile("windows", "alice", {{0, {"dirt", 5}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteWindowLogMod(work);
    Program program(work, display->Name(), "modwindow.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    PlayItems(window, program);
    ASSERT_TRUE(WaitWindowLog(program, [](const WindowLog& d) { return d.opened == 1 && d.hotBar == "dirt:5"; }, 60000))
        << program.Text();
    // The window drawn over the world above the backpack (client-bound 85 follows the request
    // within a tick; the clicks below wait on the server's answers).
    StillView(window);
    Snapshot(window, "menu open");

    // Onto the cursor, into the menu's first cell: the server's player holds none of it then.
    Click(window, kHotBarCell0);
    ASSERT_TRUE(WaitWindowLog(program, [](const WindowLog& d) { return d.hotBar == "-" && d.cursor == "dirt:5"; }))
        << Snapshot(window, "picked") << program.Text();
    Click(window, kMenuCell0);
    ASSERT_TRUE(WaitWindowLog(program, [](const WindowLog& d) { return d.hotBar == "-" && d.cursor == "-"; }))
        << Snapshot(window, "in the window") << program.Text();
    Snapshot(window, "dirt in the menu");
    // Back: from the cell onto the cursor, and into the hot bar's first cell.
    Click(window, kMenuCell0);
    ASSERT_TRUE(WaitWindowLog(program, [](const WindowLog& d) { return d.cursor == "dirt:5"; }))
        << Snapshot(window, "taken back") << program.Text();
    Click(window, kHotBarCell0);
    ASSERT_TRUE(WaitWindowLog(program, [](const WindowLog& d) { return d.hotBar == "dirt:5" && d.cursor == "-"; }))
        << Snapshot(window, "back in the hot bar") << program.Text();
    // Stays so: nothing comes back twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<WindowLog> logs = WindowLogs(program.Text());
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().hotBar, "dirt:5");
    EXPECT_EQ(logs.back().cursor, "-");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
