// The advancement screen in the real program: L opens it over the dimmed world; opening it is the
// event of "inventory", whose box is drawn finished (bright) where the boxes still waiting on their
// parents are grey; the hint floats over "inventory" until the pointer has rested on that box, and
// never again after it. After quitting, the player file lists "inventory" and "config.json" keeps
// that the hint was seen.
#include "game/startup/playedworld.h"

namespace {

// The base mod's tree on the 1080 x 540 window once the screen opens. The screen ends above the
// hot bar's row (56), its OK button's row under the tree's area (8 + 42 + 8): the area is 1080 x
// 426. The tree's cells (columns 0-10, rows 1-8) are drawn 48 pixels a side, the largest size at
// which its 8 rows fit, and centred there: the view at (264, 240), cell (x, y) has its top-left
// corner at (x * 48 + 276, y * 48 - 27).
constexpr int kCell = 48;
Point AdvancementCell(int x, int y) { return {x * kCell + 276, y * kCell - 27}; }
const Point kInventoryBox = AdvancementCell(0, 4);
const Point kFurnaceBox = AdvancementCell(6, 1); // waits on the crafting table: locked

// The mean brightness (sum of the channels) of a box's top band, above its icon.
double BoxBand(const X11Test::Picture& p)
{
    double sum = 0;
    int n = 0;
    for (int y = 2; y < 5; ++y)
        for (int x = 6; x < kCell - 6; ++x) {
            sum += Brightness(p.At(x, y));
            ++n;
        }
    return sum / n;
}

// Near-white pixels where the hint floats: 28 to 44 pixels above the box, over and beside it.
int HintPixels(X11Test::PrivateDisplay& display, Window window)
{
    const X11Test::Picture p = display.Capture(window, std::max(0, kInventoryBox.x - 64), kInventoryBox.y - 48, 192, 40);
    int n = 0;
    for (uint32_t pixel : p.pixels) n += Brightness(pixel) >= 600;
    return n;
}

// The player's settings say that the hint was seen.
bool HintSeen()
{
    const std::string text = KvTest::ReadAll(GameDataFolder() / "config.json");
    std::vector<std::string> diagnostics;
    const Kelvane::Json config = Kelvane::Json::Load(text, &diagnostics);
    return diagnostics.empty() && config.IsObject() && config.Get("knowOperation").ToBool();
}

} // namespace

class AdvancementProgramTest : public WorldPictureTest {};

TEST_F(AdvancementProgramTest, InventoryIsDrawnFinishedAndItsHintGoesForGoodOnceHovered)
{
    WriteLitWorld("advance", kNoon, false);
    WritePlayerFile("advance", "alice", {{0, {"grass_sword", 1}}});
    fs::remove(GameDataFolder() / "config.json");
    const fs::path work = ProgramRun::WorkFolder();
    {
        Program program(work, display->Name(), "advance.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return program.Logged("Screen: InGame"); });
        display->MovePointer(window, 4, 4);

        display->PressKey(window, XK_l, 200);
        // The box is drawn finished once the server's answer has come. It is told from the locked
        // furnace box of the same moment, not from a picture taken before the key: on a busy machine
        // that picture may hold a notice or the loading text just where the box comes.
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                const double inventory = BoxBand(display->Capture(window, kInventoryBox.x, kInventoryBox.y, kCell, kCell));
                const double furnace = BoxBand(display->Capture(window, kFurnaceBox.x, kFurnaceBox.y, kCell, kCell));
                return inventory > furnace + 150;
            },
            60000))
            << Snapshot(window, "no_tree") << program.Text();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double inventory = BoxBand(display->Capture(window, kInventoryBox.x, kInventoryBox.y, kCell, kCell));
        const double furnace = BoxBand(display->Capture(window, kFurnaceBox.x, kFurnaceBox.y, kCell, kCell));
        EXPECT_GT(inventory, furnace + 150) << "finished bright, locked grey; " << Snapshot(window, "tree");
        EXPECT_GE(HintPixels(*display, window), 20) << Snapshot(window, "hint");

        // The pointer rests on the box: the tooltip shows instead, and the client keeps at once
        // that the hint was seen (a frame drawn with the pointer there, however long it takes);
        // away again, the hint is gone and stays so.
        display->MovePointer(window, kInventoryBox.x + 20, kInventoryBox.y + 20);
        ASSERT_TRUE(KvTest::WaitFor([] { return HintSeen(); }, 20000)) << Snapshot(window, "hovered") << program.Text();
        display->MovePointer(window, 4, 4);
        EXPECT_TRUE(KvTest::WaitFor([&] { return HintPixels(*display, window) < 5; }, 20000))
            << Snapshot(window, "hint_stays");
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_LT(HintPixels(*display, window), 5) << Snapshot(window, "hint_stays");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Closed and opened again: still no hint.
        const auto finishedBright = [&] {
            return BoxBand(display->Capture(window, kInventoryBox.x, kInventoryBox.y, kCell, kCell)) >
                   BoxBand(display->Capture(window, kFurnaceBox.x, kFurnaceBox.y, kCell, kCell)) + 150;
        };
        display->PressKey(window, XK_l, 200);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !finishedBright(); }, 20000)) << Snapshot(window, "not_closed");
        display->PressKey(window, XK_l, 200);
        ASSERT_TRUE(KvTest::WaitFor(finishedBright, 20000)) << Snapshot(window, "reopened");
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_LT(HintPixels(*display, window), 5) << Snapshot(window, "hint_back");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    PlayerNS::SaveRecord record;
    ASSERT_TRUE(record.Load(Kelvane::IString("advance"), Kelvane::IString("alice")));
    ASSERT_TRUE(record.advancements.present);
    bool listed = false;
    for (const Kelvane::Json& name : record.advancements.value.Elements()) listed |= name.ToString() == "inventory";
    EXPECT_TRUE(listed) << record.advancements.value.Dump();
    const Kelvane::Json config = Kelvane::Json::Load(KvTest::ReadAll(GameDataFolder() / "config.json"));
    EXPECT_TRUE(config.Get("knowOperation").ToBool());
}
