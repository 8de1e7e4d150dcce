// The server's wires: floods over one colour's networks, trigger blocks holding a network on, the
// blocks a flood tells (once per reached unit and colour, with no cell still marked), signals the
// told blocks raise (held until the flood ends, bounded per tick), delayed signals (their timing,
// renewal, saving and reading back, a chunk not loaded yet), wire removal with its drops, and the
// switch, lamp and trapped chest behaviours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blockactions/nativebehaviours.h"
#include "blockactions/wiresystem.h"
#include "effects/soundnames.h"
#include "game/blockactions/blockfixture.h"
#include "support/game/recordingblockscript.h"

using namespace BlockTest;
using BlockNS::HookKind;
using BlockNS::ScriptHook;
using BlockNS::WireSystem;
using KvTest::RecordingBlockScript;

namespace {

enum : int { SWITCH = BLOCK_COUNT, LAMP, LISTENER, BIG_LISTENER, TRAPPED, TAGGED, WIRE_BLOCK_COUNT };
enum : int { RED = 0, GREEN = 1, BLUE = 2, YELLOW = 3 };
constexpr int32_t FARM_GROUP = 41;

BlockNS::Hook WireHookOf(HookKind kind, const char* name)
{
    const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
    return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
}

class WireSystemTest : public ::testing::Test, public BlockWorld {
protected:
    WireSystemTest()
    {
        BlockNS::RegisterServerBehaviours();
        blocks.blocks.resize(WIRE_BLOCK_COUNT);
        for (int id = BLOCK_COUNT; id < WIRE_BLOCK_COUNT; ++id) Def(id).pOnDestroy = BlockNS::DEFAULT_DESTROY;
        Def(SWITCH).isTrigger = true;
        Def(SWITCH).pOnClicked = WireHookOf(HookKind::CLICKED, "ClickSwitch");
        Def(LAMP).pOnActivated = WireHookOf(HookKind::ACTIVATED, "LampActivated");
        listener = KvTest::MakeRecordingScript({ScriptHook::ON_SIGNAL});
        Def(LISTENER).serverVM = listener;
        Def(BIG_LISTENER).serverVM = listener;
        Def(BIG_LISTENER).type = BlockNS::FURNITURE;
        Def(BIG_LISTENER).width = 2;
        Def(BIG_LISTENER).height = 2;
        Def(TRAPPED).type = BlockNS::FURNITURE;
        Def(TRAPPED).width = 2;
        Def(TRAPPED).height = 2;
        Def(TRAPPED).pOnClicked = WireHookOf(HookKind::CLICKED, "ClickTrappedStorage");
        // Every told block checks that no cell of the test area bears the flood's mark.
        listener->action = [this](ScriptHook, int, int) {
            markedWhileTold += MarkedCells();
            if (onTold) onTold();
        };
        wires.reset(new WireSystem(*actions));
        actions->SetWires(wires.get());
        g_soundGroups.farm = FARM_GROUP;
    }
    ~WireSystemTest() override { g_soundGroups.farm = 0; }

    void Wire(int colour, int x0, int y0, int x1, int y1)
    {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) chunks.SetWire(x, y, colour + 1);
    }
    bool Active(int x, int y, int colour) { return (U(x, y).WiresActive() & (1u << colour)) != 0; }
    int MarkedCells()
    {
        int n = 0;
        for (int x = 0; x < 48; ++x)
            for (int y = 0; y < 48; ++y) n += U(x, y).WireWalkMark();
        return n;
    }
    uint32_t Tag(int x, int y) { return U(x, y).frontTag; }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) wires->Tick();
    }

    std::shared_ptr<RecordingBlockScript> listener;
    std::unique_ptr<WireSystem> wires;
    int markedWhileTold = 0;
    std::function<void()> onTold;
};

TEST_F(WireSystemTest, AFloodTellsEveryReachedUnitOncePerColourAndNoCellIsMarkedWhileOneIsTold)
{
    // A 2 x 2 square of red under four listeners, a red tail leading away, and blue only on (10,10).
    for (int x = 10; x <= 11; ++x)
        for (int y = 10; y <= 11; ++y) map.SetFront(x, y, LISTENER, 0, false);
    Wire(RED, 10, 10, 11, 11);
    Wire(RED, 12, 11, 15, 11);
    Wire(BLUE, 10, 10, 10, 10);
    // A red wire one unit away (diagonal) is another network.
    Wire(RED, 12, 12, 12, 12);
    U(12, 11).word1 &= ~(1u << WorldNS::Unit::WIRES_SHIFT); // the gap: (12,11) holds none
    wires->SetWireActivate(10, 10, true);
    // Red and blue each flood (10,10): it hears twice, the others once.
    EXPECT_EQ(listener->Take(), "OnSignal@10,10:1 OnSignal@10,11:1 OnSignal@11,10:1 OnSignal@11,11:1 OnSignal@10,10:1");
    for (int x = 10; x <= 11; ++x)
        for (int y = 10; y <= 11; ++y) EXPECT_TRUE(Active(x, y, RED)) << x << "," << y;
    EXPECT_TRUE(Active(10, 10, BLUE));
    EXPECT_FALSE(Active(12, 12, RED)) << "a diagonal neighbour is not connected";
    EXPECT_FALSE(Active(13, 11, RED)) << "past the gap";
    EXPECT_EQ(markedWhileTold, 0);
    EXPECT_EQ(MarkedCells(), 0);
    // Activating an active network tells nobody; deactivating tells each unit once more.
    wires->SetWireActivate(11, 11, true);
    EXPECT_EQ(listener->Take(), "");
    wires->SetWireActivate(11, 11, false);
    // Only the colours present at (11,11) flood: the blue at (10,10) stays on.
    EXPECT_EQ(listener->Take(), "OnSignal@11,11:0 OnSignal@10,11:0 OnSignal@11,10:0 OnSignal@10,10:0");
    EXPECT_FALSE(Active(10, 10, RED));
    EXPECT_TRUE(Active(10, 10, BLUE));
    EXPECT_EQ(markedWhileTold, 0);
}

TEST_F(WireSystemTest, ASwitchHoldsItsNetworkOnUntilEverySwitchOnItIsOff)
{
    map.SetFront(5, 5, SWITCH, 0, false);
    map.SetFront(9, 5, SWITCH, 0, false);
    map.SetFront(7, 4, LAMP, 0, false);
    Wire(RED, 5, 5, 9, 5);
    Wire(RED, 7, 4, 7, 4);
    PlayerNS::Entity& p = AddPlayerAt(7, 7);
    EXPECT_EQ(actions->ClickFront(5, 5, p), 0);
    EXPECT_EQ(Tag(5, 5), 1u);
    EXPECT_EQ(Tag(7, 4), 1u) << "the lamp is lit";
    // Lit by its tag alone: a front state would add a red heat glow around it.
    EXPECT_EQ(U(7, 4).FrontState(), 0u);
    EXPECT_EQ(actions->ClickFront(9, 5, p), 0);
    EXPECT_EQ(Tag(9, 5), 1u);
    // The first switch off: the second holds the network on, and the flood leaves no mark.
    actions->ClickFront(5, 5, p);
    EXPECT_EQ(Tag(5, 5), 0u);
    EXPECT_TRUE(Active(7, 5, RED));
    EXPECT_EQ(Tag(7, 4), 1u);
    EXPECT_EQ(MarkedCells(), 0);
    actions->ClickFront(9, 5, p);
    EXPECT_FALSE(Active(7, 5, RED));
    EXPECT_EQ(Tag(7, 4), 0u) << "the lamp went out";
    EXPECT_EQ(U(7, 4).FrontState(), 0u);
    EXPECT_EQ(MarkedCells(), 0);
}

TEST_F(WireSystemTest, OnlyTriggerBlocksTakeTheSignalsStateAsTheirTag)
{
    map.SetFront(3, 3, TAGGED, 5, false);
    map.SetFront(4, 3, SWITCH, 0, false);
    wires->TriggerSignal(3, 3, true, true);
    wires->TriggerSignal(4, 3, true, true);
    EXPECT_EQ(Tag(3, 3), 5u);
    EXPECT_EQ(Tag(4, 3), 1u);
    wires->TriggerSignal(4, 3, false, false);
    EXPECT_EQ(Tag(4, 3), 1u) << "without setTriggerState the tag stays";
}

TEST_F(WireSystemTest, ASignalIntoAFurnitureFloodsFromEachOfItsUnits)
{
    // The 2 x 2 listener's origin is (21,21): its area is columns 20-21, rows 20-21. Each unit
    // carries its own colour, so each flood tells the block at its origin once.
    map.SetFront(21, 21, BIG_LISTENER, 0, false);
    chunks.SetWire(20, 20, RED + 1);
    chunks.SetWire(20, 21, GREEN + 1);
    chunks.SetWire(21, 20, BLUE + 1);
    chunks.SetWire(21, 21, YELLOW + 1);
    wires->TriggerSignal(20, 20, true, true);
    EXPECT_EQ(listener->Take(), "OnSignal@21,21:1 OnSignal@21,21:1 OnSignal@21,21:1 OnSignal@21,21:1");
    EXPECT_TRUE(Active(20, 20, RED) && Active(20, 21, GREEN) && Active(21, 20, BLUE) && Active(21, 21, YELLOW));
}

TEST_F(WireSystemTest, SignalsRaisedWhileAFloodRunsWaitForItAndRunInOrder)
{
    // Red under two listeners; green from (30,10) under a third listener at (30,10).
    map.SetFront(10, 10, LISTENER, 0, false);
    map.SetFront(11, 10, LISTENER, 0, false);
    map.SetFront(30, 10, LISTENER, 0, false);
    Wire(RED, 10, 10, 11, 10);
    Wire(GREEN, 30, 10, 31, 10);
    bool raised = false;
    size_t heldInside = 0;
    onTold = [&] {
        if (raised) return;
        raised = true;
        EXPECT_TRUE(wires->Flooding());
        wires->TriggerSignal(30, 10, true, true);
        heldInside = wires->HeldSignals();
    };
    wires->SetWireActivate(10, 10, true);
    EXPECT_EQ(heldInside, 1u);
    EXPECT_EQ(wires->HeldSignals(), 0u);
    // The red flood told both its units before the green one began.
    EXPECT_EQ(listener->Take(), "OnSignal@10,10:1 OnSignal@11,10:1 OnSignal@30,10:1");
    EXPECT_TRUE(Active(31, 10, GREEN));
    EXPECT_EQ(markedWhileTold, 0);
}

TEST_F(WireSystemTest, BlocksThatAnswerEverySignalWithAnotherRunABoundedNumberPerTick)
{
    // Two listeners on separate networks, each flipping the other's network whenever told: an
    // endless exchange.
    map.SetFront(10, 10, LISTENER, 0, false);
    map.SetFront(20, 10, LISTENER, 0, false);
    Wire(RED, 10, 10, 10, 10);
    Wire(RED, 20, 10, 20, 10);
    listener->action = [&](ScriptHook, int x, int) {
        markedWhileTold += MarkedCells();
        const int other = x == 10 ? 20 : 10;
        wires->SetWireActivate(other, 10, !Active(other, 10, RED));
    };
    wires->SetWireActivate(10, 10, true);
    // The first flood, then the held signals the tick's budget allows.
    EXPECT_EQ(listener->calls.size(), static_cast<size_t>(WireSystem::NESTED_PER_TICK) + 1);
    EXPECT_EQ(wires->HeldSignals(), 1u);
    listener->calls.clear();
    Ticks(3);
    EXPECT_EQ(listener->calls.size(), 3u * WireSystem::NESTED_PER_TICK);
    EXPECT_LE(wires->HeldSignals(), WireSystem::MAX_HELD);
    EXPECT_EQ(markedWhileTold, 0);
    EXPECT_EQ(MarkedCells(), 0);
}

TEST_F(WireSystemTest, HeldSignalsBeyondTheLimitAreRefusedAndCounted)
{
    map.SetFront(10, 10, LISTENER, 0, false);
    Wire(RED, 10, 10, 10, 10);
    onTold = [&] {
        for (size_t i = 0; i < WireSystem::MAX_HELD + 10; ++i) wires->TriggerSignal(40, 40, true, true);
    };
    wires->SetWireActivate(10, 10, true);
    EXPECT_EQ(wires->RefusedSignals(), 10);
    EXPECT_EQ(wires->HeldSignals(), WireSystem::MAX_HELD - WireSystem::NESTED_PER_TICK);
}

TEST_F(WireSystemTest, DelayedSignalsFireAtTheFirstEighthTickPastTheirDelay)
{
    struct Case {
        int ticksBefore; // ticks run before scheduling
        int delay;
        int firesAfter; // ticks after scheduling at which the lamp is lit (not before)
    } cases[] = {
        {0, 0, 9},   // scheduled at tick 0: 0 - 0 is not above 0; tick 8 fires it
        {3, 0, 6},   // scheduled at tick 3: tick 8
        {0, 16, 25}, // 16 ticks must pass and then some: tick 24
        {5, 16, 20}, // scheduled at 5: 24 - 5 = 19 > 16
        {1, 7, 16},  // scheduled at 1: 8 - 1 = 7 is not above 7; tick 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        wires.reset(new WireSystem(*actions));
        actions->SetWires(wires.get());
        map.SetFront(5, 5, LAMP, 0, false);
        chunks.SetWire(5, 5, RED + 1);
        U(5, 5).word1 &= ~(0xFu << WorldNS::Unit::WIRES_ACTIVE_SHIFT);
        Ticks(c.ticksBefore);
        ASSERT_TRUE(wires->DelayTriggerSignal(5, 5, c.delay, true, true));
        int lit = -1;
        for (int t = 1; t <= 40 && lit < 0; ++t) {
            wires->Tick();
            if (Tag(5, 5) == 1) lit = t;
        }
        EXPECT_EQ(lit, c.firesAfter);
        EXPECT_EQ(wires->PendingDelayed(), 0u);
        map.RemoveFront(5, 5);
    }
}

TEST_F(WireSystemTest, ASecondDelayOnTheSameBlockOnlyPostponesTheFirst)
{
    map.SetFront(5, 5, LAMP, 0, false);
    chunks.SetWire(5, 5, RED + 1);
    EXPECT_TRUE(wires->DelayTriggerSignal(5, 5, 16, true, true));
    Ticks(12);
    // Same block, other state: the first entry keeps its state and delay, only its wait restarts.
    EXPECT_TRUE(wires->DelayTriggerSignal(5, 5, 2, false, true));
    EXPECT_EQ(wires->PendingDelayed(), 1u);
    Ticks(16);
    EXPECT_EQ(Tag(5, 5), 0u) << "not yet: the wait began again at tick 12";
    Ticks(8);
    EXPECT_EQ(Tag(5, 5), 1u) << "fired with the first state";
    // Delays out of range, and units outside any loaded chunk, are refused.
    EXPECT_FALSE(wires->DelayTriggerSignal(5, 5, -1, true, true));
    EXPECT_FALSE(wires->DelayTriggerSignal(5, 5, WireSystem::MAX_DELAY + 1, true, true));
    EXPECT_FALSE(wires->DelayTriggerSignal(5000, 5, 4, true, true));
    EXPECT_EQ(wires->PendingDelayed(), 0u);
}

TEST_F(WireSystemTest, PendingSignalsSurviveSavingAndFireAfterTheChunkIsBack)
{
    map.SetFront(5, 5, LAMP, 0, false);
    chunks.SetWire(5, 5, RED + 1);
    map.SetFront(8, 5, LISTENER, 0, false);
    chunks.SetWire(8, 5, RED + 1);
    ASSERT_TRUE(wires->DelayTriggerSignal(5, 5, 40, true, false));
    Ticks(10);
    // A signal still held behind a flood is saved too.
    bool once = false;
    onTold = [&] {
        if (once) return;
        once = true;
        for (int i = 0; i < WireSystem::NESTED_PER_TICK + 1; ++i) wires->SetWireActivate(30, 30, i % 2 == 0);
    };
    wires->SetWireActivate(8, 5, true);
    ASSERT_EQ(wires->HeldSignals(), 1u);
    const std::string saved = wires->SavePending();

    // A new server world reads it while the chunk is not loaded yet.
    WireSystem reloaded(*actions);
    const WireSystem::LoadResult r = reloaded.LoadPending(saved);
    EXPECT_EQ(r.taken, 2);
    EXPECT_EQ(r.rejected, 0);
    EXPECT_EQ(reloaded.PendingDelayed(), 1u);
    EXPECT_EQ(reloaded.HeldSignals(), 1u);
    chunks.RemoveChunk(0, 0);
    for (int i = 0; i < 64; ++i) reloaded.Tick();
    EXPECT_EQ(reloaded.PendingDelayed(), 1u) << "its chunk is not loaded: it waits";
    chunks.AddChunk(0, 0);
    map.SetFront(5, 5, LAMP, 0, false);
    chunks.SetWire(5, 5, RED + 1);
    for (int i = 0; i < 8; ++i) reloaded.Tick();
    EXPECT_EQ(reloaded.PendingDelayed(), 0u);
    EXPECT_EQ(Tag(5, 5), 1u);
}

TEST_F(WireSystemTest, DamagedSavedSignalsAreSkippedLineByLine)
{
    const struct {
        const char* text;
        int taken, rejected;
    } cases[] = {
        {"", 0, 0},
        {"signals 2\nD 1 1 5 1 1\n", 0, 1},
        {"garbage", 0, 1},
        {"signals 1\nD 1 1 5 1 1\nD 2 2 5 1\n", 1, 1},
        {"signals 1\nD 1 1 -5 1 1\n", 0, 1},
        {"signals 1\nD 1 1 5 2 1\n", 0, 1},
        {"signals 1\nD 99999999999 1 5 1 1\n", 0, 1},
        {"signals 1\nD 1 1 999999999999 1 1\n", 0, 1},
        {"signals 1\nD 1 1 5x 1 1\n", 0, 1},
        {"signals 1\nA 1 1 1 0\nS 2 2 0 1\nQ 1 1 1 1\n", 2, 1},
        {"signals 1\nD 1 1 5 1 1\nD 1 1 9 0 0\n", 1, 1}, // one entry per block
        {"signals 1\nD 1 1 5 1 1 7\n", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WireSystem w(*actions);
        const WireSystem::LoadResult r = w.LoadPending(c.text);
        EXPECT_EQ(r.taken, c.taken);
        EXPECT_EQ(r.rejected, c.rejected);
        EXPECT_EQ(w.PendingDelayed() + w.HeldSignals(), static_cast<size_t>(c.taken));
    }
}

TEST_F(WireSystemTest, RemovingWiresDropsOneItemPerColour)
{
    // Wire items: red, green, blue (no yellow item: its wire drops nothing).
    for (int colour = 1; colour <= 3; ++colour) {
        const std::string name = "wire" + std::to_string(colour);
        RootRegistry(ModKind::ITEM).Register(name);
        ItemTypeData row;
        row.type = WIRES;
        row.max = 99;
        row.wireId = colour;
        row.enabled = true;
        items.rows.push_back(row);
    }
    items.Build();
    const int32_t red = ITEM_COUNT;
    EXPECT_EQ(wires->WireItem(RED), red);
    EXPECT_EQ(wires->WireItem(YELLOW), 0);
    const size_t sounds0 = sounds.Queued().size();
    EXPECT_FALSE(wires->RemoveWireAndDrop(6, 6, true)) << "no wire";
    EXPECT_EQ(sounds.Queued().size(), sounds0);
    EXPECT_FALSE(wires->RemoveWireAndDrop(5000, 6, true)) << "not loaded";
    Wire(RED, 6, 6, 6, 6);
    Wire(BLUE, 6, 6, 6, 6);
    Wire(YELLOW, 6, 6, 6, 6);
    Wire(GREEN, 6, 6, 6, 6);
    EXPECT_TRUE(wires->RemoveWireAndDrop(6, 6, true));
    EXPECT_EQ(U(6, 6).Wires(), 0u);
    ASSERT_EQ(drops.drops.size(), 3u);
    EXPECT_EQ(drops.Count(red), 1);
    EXPECT_EQ(drops.Count(red + 1), 1);
    EXPECT_EQ(drops.Count(red + 2), 1);
    EXPECT_DOUBLE_EQ(drops.drops[0].x, 16.0 * 6 + 8);
    EXPECT_GE(drops.drops[0].speedY, -3.0);
    EXPECT_LT(drops.drops[0].speedY, -1.0);
    Wire(RED, 7, 6, 7, 6);
    EXPECT_TRUE(wires->RemoveWireAndDrop(7, 6, false));
}

TEST_F(WireSystemTest, ATrappedChestSignalsOnWhenOpenedAndOffSixteenTicksLater)
{
    map.SetFront(21, 21, TRAPPED, 0, false);
    map.SetFront(23, 21, LAMP, 0, false);
    Wire(RED, 21, 21, 23, 21);
    PlayerNS::Entity& p = AddPlayerAt(21, 19);
    EXPECT_EQ(actions->ClickFront(21, 21, p), 10) << "it opens as a storage";
    EXPECT_EQ(Tag(23, 21), 1u);
    EXPECT_EQ(wires->PendingDelayed(), 1u);
    EXPECT_EQ(Tag(21, 21), 0u) << "a trapped chest is no trigger: its tag stays";
    Ticks(17);
    EXPECT_EQ(Tag(23, 21), 1u);
    Ticks(8);
    EXPECT_EQ(Tag(23, 21), 0u);
    EXPECT_FALSE(Active(22, 21, RED));
}

} // namespace
