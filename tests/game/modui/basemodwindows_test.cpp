// The base mod's windows on the server, loaded from the build's asset store: a server script opens
// "menu" (and "menu_wide", which takes the menu's cells from its default) for a player through
// GuiUtils.OpenGui, the player's container opens it at its next tick and tells the client (85);
// items go into its cells and back, and what is left returns to the player when it closes. The
// "chest_peek" window shows a chest's slots while the chest stands and closes when it goes; its
// cells then fall back to the window's own slots, so nothing is made or lost either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blockactions/actionserver.h"
#include "blockactions/mapentityhost.h"
#include "blockentities/definitions.h"
#include "blockentities/entityfactory.h"
#include "blocks/blockdatatable.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "integrate/kvintegratedenv.h"
#include "itemui/buicontainerserver.h"
#include "itemui/cellforms.h"
#include "items/cellref.h"
#include "loader/gamedata.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"
#include "net/scriptworld.h"
#include "platform/kvmessagebox.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using Kelvane::Json;

namespace {

// The default member initializer of old runs before the constructor body, so it holds the folder
// from before the switch. Relative paths such as "assets/indexes/base.json" then resolve under
// KV_BUILD_ROOT until the object is destroyed.
struct WindowsWorkingFolder {
    std::filesystem::path old = std::filesystem::current_path();
    WindowsWorkingFolder() { std::filesystem::current_path(KV_BUILD_ROOT); }
    ~WindowsWorkingFolder()
    {
        std::filesystem::current_path(old);
        // The asset root is a global that SetUpTestSuite fills, so it is emptied here together
        // with the folder; otherwise later suites in the same process would inherit it.
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
    }
};

// Keeps the packets in the order they were sent, as pairs of packet number and window id. Slot and
// value updates are dropped, so sent.back() after an opening is the mod window's packet even if
// cell updates were sent around it.
class RecordingSender : public BuiServerSender {
public:
    void SendClose(GuiId id) override { sent.push_back({53, id}); }
    void SendRefused(GuiId id) override { sent.push_back({54, id}); }
    void SendSlots(GuiId, const Kelvane::ByteStream&) override {}
    void SendOpened(GuiId id) override { sent.push_back({56, id}); }
    void SendValues(GuiId, const Kelvane::ByteStream&) override {}
    void SendModUI(GuiId id, const ModUIRecord& record) override
    {
        sent.push_back({85, id});
        // Grows only with packet 85, so records.back() belongs to the latest mod window opened,
        // whatever other packets followed it in sent.
        records.push_back(record);
    }
    int Count(int packet) const
    {
        int n = 0;
        // The comparison yields 0 or 1, which adds up to the number of matches.
        for (const auto& s : sent) n += s.first == packet;
        return n;
    }
    std::vector<std::pair<int, GuiId>> sent;
    std::vector<ModUIRecord> records;
};

// The sessions as the player server sees them: the one player's container.
class OneSession : public PlayerNS::SessionLinks {
public:
    void BroadcastChat(const std::string&) override {}
    void PlayerTeleported(PlayerNS::Entity&) override {}
    // Compares addresses, so one player has a container and another, such as q in the refusal
    // test, gets nullptr.
    BuiContainerServer* ItemUIs(const PlayerNS::Entity& p) override { return &p == player ? uis : nullptr; }
    const PlayerNS::Entity* player = nullptr;
    BuiContainerServer* uis = nullptr;
};

// The game data is loaded once for the suite, since it is shared by the tests; the script VM,
// chunk, player and container are made anew for each test, so no window or item carries over.
class BaseModWindows : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to come first, because the index below is read through a relative path.
        s_folder = new WindowsWorkingFolder;
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_assetRoot =
            Kelvane::AssetFolder::FromJson(Json::Load(KvTest::ReadAll(std::filesystem::path("assets/indexes/base.json"))));
        Kelvane::g_assetRoot.Rebuild();
        LoadingProgress progress;
        GameData data(progress);
        // Succeeded is read after Join, when the loading work has ended. The result is only stored
        // here; SetUp asserts it, so each test reports the load's failure text instead of running
        // without data.
        KvTest::Logged([&] {
            data.Start();
            data.Join();
            s_loaded = data.Succeeded();
        });
        if (!s_loaded) s_failure = progress.FailureText();
    }
    static void TearDownTestSuite()
    {
        // The data goes before the folder object, whose destructor empties the asset root and
        // leaves the build folder.
        KvTest::Logged([] { ReleaseGameData(); });
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test touches a
        // registry that was not loaded.
        ASSERT_TRUE(s_loaded) << s_failure;
        ASSERT_NE(g_modUIRegistry, nullptr);
        // The test's thread plays the server from here until TearDown turns it back into the
        // client thread.
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        KvTest::Logged([] { GameVM::GetInstance().Start(GameVM::SERVER); });
        chunks.AddChunk(0, 0);
        map.SetBlockEntityFactory(&factory);
        BlockNS::ActionServer::Services services;
        services.map = &map;
        services.players = &players;
        services.entities = &host;
        actions = std::make_unique<BlockNS::ActionServer>(services);
        // Scripts reach the world through this global, which holds plain pointers to members of
        // the fixture. TearDown must reset it before those members are destroyed.
        ScriptWorlds::Server() = ScriptWorld{&chunks, &map, &players, actions.get(), nullptr, nullptr, nullptr};
        // The player is created at 480, 640, which is 16 times the 30, 40 that the tests open
        // their windows at.
        player = players.ResolveLive(players.CreatePlayer(30 * 16, 40 * 16, Account()));
        ASSERT_NE(player, nullptr);
        uis.Setup(&sender, nullptr);
        // A lambda cannot capture a member by name, so the pointer is copied into a local first.
        // The copy stays right because player is not assigned again during a test.
        PlayerNS::Entity* p = player;
        uis.SetPlayerSource([p] { return p; });
        links.player = player;
        links.uis = &uis;
        // This is how the player server finds the container of a player. A player for whom the
        // links return nullptr gets no window, as the refusal test checks.
        players.SetSessionLinks(&links);
        dirt = RootRegistry(ModKind::ITEM).FindID("dirt");
        ASSERT_GT(dirt, 0);
        lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
        // Pushes the bare pointer without giving Lua ownership, so the collector does not delete
        // the player. The VM is started for each test, so the global p has to be set each time.
        tolua_pushusertype(L, player, "PlayerNS::Entity");
        lua_setglobal(L, "p");
    }
    void TearDown() override
    {
        // Mod windows are closed first, while the script world and the server VM still exist. Ids
        // below FIRST_MOD are left alone.
        for (GuiId id : uis.UIIds())
            if (id >= GuiIds::FIRST_MOD) uis.CloseUI(id);
        ScriptWorlds::Server() = ScriptWorld();
        KvTest::Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    // Runs server code with the player as p; fails the test on a Lua error.
    void Run(const std::string& code)
    {
        lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
        const int top = lua_gettop(L);
        // Loading stops at a syntax error and the call at a runtime error; either way the message
        // is on top of the stack. ADD_FAILURE is not fatal, so the test goes on and the stack is
        // still restored below.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << code << "\n  raised: " << lua_tostring(L, -1);
        lua_settop(L, top);
    }
    // Errors are dropped without failing the test, for code that may be refused either by raising
    // or by quietly doing nothing. The caller judges by what the container and the sender show
    // afterwards.
    void RunAllowingErrors(const std::string& code)
    {
        lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) == 0) lua_pcall(L, 0, 0, 0);
        lua_settop(L, top);
    }
    // Opens a base-mod window for the player (hooked to it) at the next tick.
    void Open(const std::string& name, const std::string& more = "")
    {
        // The code in more runs after h exists and before the request, so it can add to the hook
        // data, as the chest test does with blockEntityRef. The name is pasted between single
        // quotes and must not contain one.
        Run("local h = GuiHookData() h.playerRef:SetRef(p) " + more + " GuiUtils.OpenGui(p, '" + name + "', 30, 40, h)");
        uis.Update();
    }
    // Gives nullptr both when no window has the id and when the one found is not a ModUI, so
    // callers check the result before using it.
    ModUI* Window(GuiId id) { return dynamic_cast<ModUI*>(uis.FindUI(id)); }
    // Counts the dirt in the player's cells and on the cursor. A window's own cells are not
    // included unless passed in more: with 5 dirt moved into a menu cell, the total is 5 only if
    // that cell is handed over.
    int64_t Dirt(const std::vector<CellRef>& more = {})
    {
        std::vector<CellRef> cells = ItemUICells::PlayerCells(*player);
        cells.push_back(uis.HeldStack());
        cells.insert(cells.end(), more.begin(), more.end());
        return CellRef::CountItems(cells, dirt);
    }
    int TypeOf(const std::string& name) { return RootRegistry(ModKind::MOD_UI).FindID(name); }

    static WindowsWorkingFolder* s_folder;
    static bool s_loaded;
    static std::string s_failure;

    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes, g_blockEntityDefinitions};
    // Members are constructed in this order and destroyed in reverse: map takes chunks by
    // reference and host takes map, so each must stay below what it uses.
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, *g_blockDataTable};
    BlockNS::MapEntityHost host{map};
    PlayerNS::PlayerServer players;
    std::unique_ptr<BlockNS::ActionServer> actions;
    RecordingSender sender;
    BuiContainerServer uis;
    OneSession links;
    PlayerNS::Entity* player = nullptr;
    int dirt = 0;
};

WindowsWorkingFolder* BaseModWindows::s_folder = nullptr;
bool BaseModWindows::s_loaded = false;
std::string BaseModWindows::s_failure;

} // namespace

TEST_F(BaseModWindows, AScriptOpensTheMenuAtTheNextTickAndItsChildTakesTheMenusCells)
{
    Run("local h = GuiHookData() h.playerRef:SetRef(p) GuiUtils.OpenGui(p, 'menu', 30, 40, h)");
    EXPECT_EQ(sender.Count(85), 0) << "nothing before the container's tick";
    uis.Update();
    ASSERT_EQ(sender.Count(85), 1);
    // The mod window's packet was the last one sent, so its id is taken from there; later openings
    // read it the same way.
    const GuiId id = sender.sent.back().second;
    EXPECT_EQ(id, GuiIds::FIRST_MOD);
    EXPECT_EQ(sender.records.back().typeId, TypeOf("menu"));
    EXPECT_EQ(sender.records.back().x, 30);
    ModUI* menu = Window(id);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Cells().size(), 4u);
    EXPECT_TRUE(menu->open);
    EXPECT_EQ(GuiHookData::FromBytes(sender.records.back().hookData).playerRef.handle, player->GetKeyValue())
        << "the record carries the hook data";

    Open("menu_wide");
    ASSERT_EQ(sender.Count(85), 2);
    ModUI* wide = Window(sender.sent.back().second);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->TypeId(), TypeOf("menu_wide"));
    EXPECT_EQ(wide->Cells().size(), 4u) << "OnLoad comes from its default, the menu";

    // A later request in the same tick replaces the earlier.
    Run("local h = GuiHookData() h.playerRef:SetRef(p) GuiUtils.OpenGui(p, 'menu_wide', 30, 40, h) "
        "GuiUtils.OpenGui(p, 'menu', 30, 40, h)");
    // One tick serves one request: two calls raise the count from 2 to 3, not to 4, and the record
    // is the menu's, the second one asked for.
    uis.Update();
    ASSERT_EQ(sender.Count(85), 3);
    EXPECT_EQ(sender.records.back().typeId, TypeOf("menu"));
}

TEST_F(BaseModWindows, WhatTheTypeRefusesNeverOpens)
{
    struct Case {
        const char* what;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"a name no window has", "GuiUtils.OpenGui(p, 'no_such_window', 30, 40, GuiHookData())"},
        {"the menu without its player", "GuiUtils.OpenGui(p, 'menu', 30, 40, GuiHookData())"},
        {"the wide menu without its player", "GuiUtils.OpenGui(p, 'menu_wide', 30, 40, GuiHookData())"},
        {"the chest look without a chest", "local h = GuiHookData() h.playerRef:SetRef(p) GuiUtils.OpenGui(p, 'chest_peek', 30, 40, h)"},
        {"a window for a player without a session", "local h = GuiHookData() h.playerRef:SetRef(q) GuiUtils.OpenGui(q, 'menu', 30, 40, h)"},
        {"a window for no player", "GuiUtils.OpenGui(nil, 'menu', 30, 40, GuiHookData())"},
    };
    // This player exists on the server, but OneSession knows only the fixture's player, so q has
    // no container to open a window in.
    PlayerNS::Entity* other = players.ResolveLive(players.CreatePlayer(31 * 16, 40 * 16, Account()));
    ASSERT_NE(other, nullptr);
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
    tolua_pushusertype(L, other, "PlayerNS::Entity");
    lua_setglobal(L, "q");
    for (const Case& c : cases) {
        KvTest::Logged([&] { RunAllowingErrors(c.code); });
        uis.Update();
        // The sender is not cleared between cases, so a window that opened in one case would also
        // fail the ones after it; the first message names the culprit.
        EXPECT_EQ(sender.Count(85), 0) << c.what;
        // Each live window must have an id in the list, so a refused opening may not leave a
        // window counted but not listed.
        EXPECT_EQ(uis.LiveCount(), static_cast<int32_t>(uis.UIIds().size()));
    }
    for (GuiId id : uis.UIIds()) EXPECT_LT(id, GuiIds::FIRST_MOD) << "no mod window stands";
}

TEST_F(BaseModWindows, ItemsGoIntoAMenuCellAndBackAndWhatIsLeftReturnsOnClose)
{
    CellRef::Create(ItemUICells::HotBar(*player, 0), dirt, 5);
    Open("menu");
    ASSERT_EQ(sender.Count(85), 1);
    const GuiId id = sender.sent.back().second;
    ModUI* menu = Window(id);
    ASSERT_NE(menu, nullptr);
    // The window's cell is counted from the start, so the same sum can be compared after the move:
    // 5 in the hot bar now, 5 in the cell later.
    const int64_t before = Dirt({CellRef(menu->GetTempSlot(0))});
    EXPECT_EQ(before, 5);
    // Onto the cursor, into the window's first cell, and back onto the cursor and into the hot bar.
    EXPECT_TRUE(uis.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::PICK_ALL, 0));
    // The split list pairs a cell with an amount: {0, 5} puts 5 into cell 0, and {2, 5} further
    // down puts them into cell 2.
    EXPECT_TRUE(uis.OnSlotSplit(id, SplitList{{0, 5}}, 5));
    EXPECT_EQ(CellRef(menu->GetTempSlot(0)).Count(), 5);
    EXPECT_EQ(Dirt({CellRef(menu->GetTempSlot(0))}), before);
    EXPECT_TRUE(uis.OnSlotClick(id, 0, ClickType::PICK_ALL, 0));
    EXPECT_TRUE(uis.OnSlotSplit(GuiIds::SHORTCUT, SplitList{{0, 5}}, 5));
    EXPECT_EQ(ItemUICells::HotBar(*player, 0).Count(), 5);
    EXPECT_TRUE(CellRef(menu->GetTempSlot(0)).IsEmpty());

    // Left in a cell when the window closes: back to the player.
    EXPECT_TRUE(uis.OnSlotClick(GuiIds::SHORTCUT, 0, ClickType::PICK_ALL, 0));
    EXPECT_TRUE(uis.OnSlotSplit(id, SplitList{{2, 5}}, 5));
    uis.OnCloseRequest(id);
    EXPECT_EQ(uis.FindUI(id), nullptr);
    // The window is gone, so no cell of it is passed: all 5 must be with the player or on the
    // cursor.
    EXPECT_EQ(Dirt(), before);
    // Slots past the window's cells are refused, nothing moves.
    Open("menu");
    const GuiId again = sender.sent.back().second;
    // The menu has 4 cells, 0 to 3, so 4 is the first index past the end and -1 the one before the
    // start.
    EXPECT_FALSE(uis.OnSlotClick(again, 4, ClickType::PICK_ALL, 0));
    EXPECT_FALSE(uis.OnSlotClick(again, -1, ClickType::PICK_ALL, 0));
    EXPECT_EQ(Dirt(), before);
}

TEST_F(BaseModWindows, TheChestLookShowsTheChestsSlotsAndClosesWhenTheChestGoes)
{
    const int chest = RootRegistry(ModKind::BLOCK).FindID("chest");
    ASSERT_GT(chest, 0);
    map.SetFront(30, 40, chest, 0, true);
    BlockNS::Entity* entity = map.GetBlockEntity(30, 40);
    ASSERT_NE(entity, nullptr);
    // The window shows 9 cells, each hooked to a slot, so the chest needs at least that many.
    ASSERT_GE(entity->SlotCount(), 9);
    SPIE::Create(entity->Slots()[0], dirt, 7);
    Open("chest_peek", "h.blockEntityRef:SetRef(MapUtils.GetBlockEntity(30, 40))");
    ASSERT_EQ(sender.Count(85), 1);
    const GuiId id = sender.sent.back().second;
    ModUI* peek = Window(id);
    ASSERT_NE(peek, nullptr);
    ASSERT_EQ(peek->Cells().size(), 9u);
    EXPECT_EQ(peek->GetCell(1)->hookKind, ModCell::BLOCK_ENTITY_SLOT);
    // Comparing addresses proves that the cell is the chest's slot and not a copy, so taking from
    // the window takes from the chest.
    EXPECT_EQ(peek->GetSlot(0).GetSPIE(), &entity->Slots()[0]) << "the cell shows the chest's slot";
    EXPECT_EQ(peek->GetSlot(0).Count(), 7);

    // The chest's dirt onto the cursor through the window, and back.
    EXPECT_TRUE(uis.OnSlotClick(id, 0, ClickType::PICK_ALL, 0));
    EXPECT_EQ(uis.HeldStack().Count(), 7);
    EXPECT_TRUE(uis.OnSlotSplit(id, SplitList{{0, 7}}, 7));
    EXPECT_EQ(SPIE::Count(entity->Slots()[0]), 7);

    // The chest goes: the cells fall back to the window's own slots (empty), and the next tick
    // closes the window.
    map.SetFront(30, 40, 0, 0, true);
    // Checked before Update, so the fallback must already work between the chest's removal and the
    // tick that closes the window.
    EXPECT_TRUE(peek->GetSlot(0).IsEmpty());
    EXPECT_FALSE(uis.OnSlotClick(id, 0, ClickType::PICK_ALL, 0)) << "nothing to take from a chest that went";
    uis.Update();
    EXPECT_EQ(sender.Count(53), 1);
    EXPECT_EQ(uis.FindUI(id), nullptr);
}
