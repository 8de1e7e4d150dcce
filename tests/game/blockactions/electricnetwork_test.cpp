// The electric network on a small world: generators, cables, transformers, appliances and storages
// placed through the block actions with their native behaviours; the search and distribution
// (direct neighbours, resistance, ceil of what arrives, storage sides, two sources, rings, even widths),
// the cable tags and connection masks, the walk marks cleared, removal rebuilding what remains,
// machine slots dropped on breaking, and the click that feeds a thermal generator.
#include <gtest/gtest.h>

#include <memory>

#include "blockactions/mapentityhost.h"
#include "blockactions/nativebehaviours.h"
#include "blockentities/electricentities.h"
#include "blockentities/entityfactory.h"
#include "content/gamerandom.h"
#include "game/blockactions/blockfixture.h"
#include "world/cabletag.h"
#include "world/electricnetwork.h"

using namespace BlockTest;
namespace CT = WorldNS::CableTag;

namespace {

enum : int {
    EN_CABLE = BLOCK_COUNT,
    EN_LOSSY_CABLE, // resistance 4
    EN_GEN,         // a steady generator, output 10
    EN_THERMAL,     // output 10
    EN_MACHINE,     // an appliance taking 8 a pass
    EN_WIDE,        // a 2 x 2 appliance
    EN_STORE,       // a storage taking 10 and giving 6
    EN_TRANSFORMER,
    EN_BLOCK_COUNT
};

BlockNS::Hook NamedHook(BlockNS::HookKind kind, const char* name)
{
    const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
    return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
}

class ElectricNetworkTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        BlockNS::RegisterServerBehaviours();
        blocks.blocks.resize(EN_BLOCK_COUNT);
        Electric(EN_CABLE, 1, 1, WorldNS::ELECTRIC_TRANSMITTER, 0, R"({"maxVoltage": 100, "resistance": 1})");
        Electric(EN_LOSSY_CABLE, 1, 1, WorldNS::ELECTRIC_TRANSMITTER, 0, R"({"resistance": 4.0})");
        Electric(EN_GEN, 1, 1, WorldNS::ELECTRIC_GENERATOR, 9, R"({"outputVoltage": 10, "maxElectricStorage": 100})");
        Electric(EN_THERMAL, 1, 1, WorldNS::ELECTRIC_GENERATOR, 8, R"({"outputVoltage": 10, "maxElectricStorage": 100})");
        Electric(EN_MACHINE, 1, 1, WorldNS::ELECTRIC_APPLIANCE, 14, R"({"inputVoltage": 8, "maxElectricStorage": 100})");
        Electric(EN_WIDE, 2, 2, WorldNS::ELECTRIC_APPLIANCE, 15, R"({"inputVoltage": 8, "maxElectricStorage": 100})");
        Electric(EN_STORE, 1, 1, WorldNS::ELECTRIC_STORAGE, 19,
                 R"({"inputVoltage": 10, "outputVoltage": 6, "maxElectricStorage": 1000})");
        Electric(EN_TRANSFORMER, 1, 1, WorldNS::ELECTRIC_TRANSFORMER, 0, "{}");
        map.SetBlockEntityFactory(&factory);
        actions->SetEntities(&entityHost);
        actions->SetElectric(&net);
        items.rows[APPLE].euFuelTotal = 200;
    }

    void Electric(int id, int w, int h, int32_t type, int32_t kind, const char* data)
    {
        BlockData& b = Def(id);
        b.type = BlockNS::FURNITURE;
        b.width = w;
        b.height = h;
        b.electricType = type;
        b.electricData = BlockNS::DeepPtr<ElectricNS::Data>(
            std::make_shared<ElectricNS::Data>(ElectricNS::Data::FromJson(Kelvane::Json::Load(data))));
        b.electricData->BuildPorts(w, h);
        const bool cable = type == WorldNS::ELECTRIC_TRANSMITTER;
        if (kind > 0) {
            b.hasEntity = true;
            b.entityKind = kind;
            b.pOnClicked = NamedHook(BlockNS::HookKind::CLICKED, "ClickElectricMachine");
        }
        b.pOnPlaced = NamedHook(BlockNS::HookKind::PLACED, cable ? "CablePlaced" : "ElectricMachinePlaced");
        b.pOnDestroy = NamedHook(BlockNS::HookKind::DESTROY, cable ? "CableDestroy" : "ElectricMachineDestroy");
    }

    void Put(int id, int x, int y) { ASSERT_TRUE(actions->PlaceFront(x, y, id, 0, true, false, false)) << id; }
    void Cables(int id, int y, int x0, int x1)
    {
        for (int x = x0; x <= x1; ++x) Put(id, x, y);
    }
    BlockNS::Entity* At(int x, int y) { return map.GetBlockEntity(x, y); }
    BlockNS::SubscriberPort& Sub(int x, int y) { return *At(x, y)->Subscriber(); }
    BlockNS::PublisherPort& Pub(int x, int y) { return *At(x, y)->Publisher(); }
    uint32_t Tag(int x, int y) { return U(x, y).frontTag; }
    // One pass of the machines at the units: their update and electric step.
    void Pass(std::initializer_list<std::pair<int, int>> units)
    {
        for (const auto& u : units) {
            BlockNS::Entity* e = At(u.first, u.second);
            ASSERT_NE(e, nullptr);
            e->Update();
            e->ElectricUpdate(net, u.first, u.second);
        }
    }
    size_t WalkMarks()
    {
        size_t n = 0;
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 64; ++y) n += U(x, y).WireWalkMark();
        return n;
    }

    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockNS::MapEntityHost entityHost{map};
    WorldNS::ElectricNetwork net{map};
};

} // namespace

TEST_F(ElectricNetworkTest, AGeneratorFeedsAnApplianceThroughACableButNotWhenTheyTouch)
{
    // Row 20: generator and machine side by side. Row 30: the same with one cable between.
    Put(EN_GEN, 10, 20);
    Put(EN_MACHINE, 11, 20);
    Put(EN_GEN, 10, 30);
    Put(EN_CABLE, 11, 30);
    Put(EN_MACHINE, 12, 30);
    Pass({{10, 20}, {11, 20}, {10, 30}, {12, 30}});
    EXPECT_DOUBLE_EQ(Sub(11, 20).currentInputVoltage, 0) << "its predecessor is the source itself";
    EXPECT_DOUBLE_EQ(Sub(12, 30).currentInputVoltage, 8) << "what it needs, of the 10 - 1 that arrive";
    EXPECT_DOUBLE_EQ(Pub(10, 30).currentOutputVoltage, 8);
    ASSERT_EQ(Pub(10, 30).subscribers.size(), 1u);
    EXPECT_EQ(Pub(10, 30).subscribers[0], (BlockNS::GridPos{12, 30}));
    ASSERT_EQ(Sub(12, 30).publishers.size(), 1u);
    EXPECT_EQ(Sub(12, 30).publishers[0], (BlockNS::GridPos{10, 30}));
    const uint32_t tag = Tag(11, 30);
    EXPECT_TRUE(CT::Powered(tag));
    EXPECT_EQ(CT::Amount(tag), 8u);
    EXPECT_EQ(CT::EntrySide(tag), 0) << "entered from the left";
    EXPECT_EQ(CT::Connections(tag), 0x9u) << "left and right touch ports";
    EXPECT_EQ(WalkMarks(), 0u);
    // The machine's buffer fills on the next pass.
    Pass({{10, 30}, {12, 30}});
    EXPECT_DOUBLE_EQ(static_cast<BlockNS::ElectricApplianceEntity*>(At(12, 30))->storage.electricStorage, 16);
}

TEST_F(ElectricNetworkTest, ResistanceIsSubtractedPerCableAndASinkTakesAtMostTheCeilingOfWhatArrives)
{
    struct Case {
        int lossy;   // lossy cables (4 each) between source and sink
        double took; // what the machine is given
    };
    // 10 arrives at the first cable; after n lossy cables 10 - 4n remains (none past 0).
    const Case cases[] = {{1, 6}, {2, 2}, {3, 0}};
    int y = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lossy);
        Put(EN_GEN, 5, y);
        Cables(EN_LOSSY_CABLE, y, 6, 5 + c.lossy);
        Put(EN_MACHINE, 6 + c.lossy, y);
        Pass({{5, y}, {6 + c.lossy, y}});
        EXPECT_DOUBLE_EQ(Sub(6 + c.lossy, y).currentInputVoltage, c.took);
        EXPECT_EQ(CT::Powered(Tag(6, y)), c.took > 0);
        y += 4;
    }
    // A resistance of 1.5 leaves 8.5: a sink that needs 9 takes ceil(8.5) = 9.
    Def(EN_CABLE).electricData->resistance = 1.5;
    Def(EN_MACHINE).electricData->voltage = 9;
    Put(EN_GEN, 5, 40);
    Put(EN_CABLE, 6, 40);
    Put(EN_MACHINE, 7, 40);
    Pass({{5, 40}, {7, 40}});
    EXPECT_DOUBLE_EQ(Sub(7, 40).currentInputVoltage, 9);
}

TEST_F(ElectricNetworkTest, AStorageTakesThroughItsOtherSidesAndGivesOnlyThroughItsOutputSide)
{
    // gen - cable - storage - cable - machine; the storage gives upwards by default.
    Put(EN_GEN, 10, 20);
    Put(EN_CABLE, 11, 20);
    Put(EN_STORE, 12, 20);
    Put(EN_CABLE, 13, 20);
    Put(EN_MACHINE, 14, 20);
    auto* store = static_cast<BlockNS::ElectricStorageEntity*>(At(12, 20));
    store->storage.electricStorage = 500;
    Pass({{10, 20}, {12, 20}, {14, 20}});
    EXPECT_DOUBLE_EQ(store->subscriber.currentInputVoltage, 9) << "the generator's 10 less one cable";
    EXPECT_DOUBLE_EQ(Sub(14, 20).currentInputVoltage, 0) << "the right side is no output";
    // Turned to give through its right side, it feeds the machine: the generator's last 1 passes
    // through it, then its own 6 less one cable arrive as 5.
    store->outputDirection = 3;
    net.Rebuild(12, 20);
    EXPECT_DOUBLE_EQ(Sub(14, 20).currentInputVoltage, 6);
    EXPECT_DOUBLE_EQ(store->publisher.currentOutputVoltage, 5);
    EXPECT_DOUBLE_EQ(store->subscriber.currentInputVoltage, 9);
    EXPECT_DOUBLE_EQ(Pub(10, 20).currentOutputVoltage, 10);
    // A storage without its entity passes nothing on; a transformer in its place passes the full
    // voltage (10 less two cables).
    map.RemoveFront(12, 20);
    map.SetFront(12, 20, EN_STORE, 0, false);
    map.Chunks().GetChunk(0, 0)->RemoveEntityAt(12, 20);
    net.Rebuild(10, 20);
    EXPECT_DOUBLE_EQ(Sub(14, 20).currentInputVoltage, 0);
    map.RemoveFront(12, 20);
    map.SetFront(12, 20, EN_TRANSFORMER, 0, false);
    Def(EN_MACHINE).electricData->voltage = 30;
    Sub(14, 20).currentNeedVoltage = 30;
    net.Rebuild(10, 20);
    EXPECT_DOUBLE_EQ(Sub(14, 20).currentInputVoltage, 8);
    EXPECT_EQ(CT::Amount(Tag(13, 20)), 8u);
    EXPECT_EQ(WalkMarks(), 0u);
}

TEST_F(ElectricNetworkTest, TwoSourcesShareCablesAndTheFirstOnesFlowStaysShown)
{
    // g1 - c - c - c - g2, with a machine under the middle cable (its top port touches it).
    Put(EN_GEN, 10, 20);
    Cables(EN_CABLE, 20, 11, 13);
    Put(EN_GEN, 14, 20);
    Put(EN_MACHINE, 12, 21);
    Def(EN_MACHINE).electricData->voltage = 30;
    static_cast<BlockNS::ElectricApplianceEntity*>(At(12, 21))->subscriber.inputVoltage = 30;
    Pass({{10, 20}, {14, 20}, {12, 21}});
    const double fromFirst = Pub(10, 20).currentOutputVoltage, fromSecond = Pub(14, 20).currentOutputVoltage;
    EXPECT_GT(fromFirst, 0);
    EXPECT_GT(fromSecond, 0);
    EXPECT_DOUBLE_EQ(Sub(12, 21).currentInputVoltage, fromFirst + fromSecond);
    EXPECT_EQ(Sub(12, 21).publishers.size(), 2u);
    // Every cable on a way to the sink is powered; the first source's cable keeps its amount.
    EXPECT_TRUE(CT::Powered(Tag(11, 20)));
    EXPECT_EQ(CT::Amount(Tag(11, 20)), static_cast<uint32_t>(fromFirst));
    EXPECT_TRUE(CT::Powered(Tag(13, 20)));
    EXPECT_EQ(CT::Amount(Tag(13, 20)), static_cast<uint32_t>(fromSecond));
    EXPECT_TRUE(CT::Powered(Tag(12, 20)));
    EXPECT_EQ(WalkMarks(), 0u);
}

TEST_F(ElectricNetworkTest, ACableCarriesWhatEverySinkBeyondItTakes)
{
    // g - c11 .. c16 - C, with A under c12 and B under c15; each machine takes 2.
    Put(EN_GEN, 10, 20);
    Cables(EN_CABLE, 20, 11, 16);
    Put(EN_MACHINE, 17, 20);
    Put(EN_MACHINE, 12, 21);
    Put(EN_MACHINE, 15, 21);
    Def(EN_MACHINE).electricData->voltage = 2;
    for (int x : {17, 12, 15}) static_cast<BlockNS::ElectricApplianceEntity*>(At(x, x == 17 ? 20 : 21))->subscriber.inputVoltage = 2;
    Pass({{10, 20}, {17, 20}, {12, 21}, {15, 21}});
    for (const auto& m : {std::make_pair(17, 20), std::make_pair(12, 21), std::make_pair(15, 21)})
        EXPECT_DOUBLE_EQ(Sub(m.first, m.second).currentInputVoltage, 2) << m.first;
    EXPECT_DOUBLE_EQ(Pub(10, 20).currentOutputVoltage, 6);
    // Each cable shows the sum of the sinks whose way to the source runs through it.
    const uint32_t carried[] = {6, 6, 4, 4, 4, 2};
    for (int x = 11; x <= 16; ++x) {
        EXPECT_TRUE(CT::Powered(Tag(x, 20))) << x;
        EXPECT_EQ(CT::Amount(Tag(x, 20)), carried[x - 11]) << x;
    }
    EXPECT_EQ(WalkMarks(), 0u);
}

TEST_F(ElectricNetworkTest, ARingIsCrossedTheWayItsPortsComeAndAnyStartGivesTheSameFlow)
{
    // g - ring of eight cables (columns 11-13, rows 21-23) - M. Both ways round are five cables
    // long: the top one is tried first (a cable's ports go left, top, bottom, right), so it
    // carries the flow, and the cable before M is entered from above, not again from below.
    Put(EN_GEN, 10, 22);
    Cables(EN_CABLE, 21, 11, 13);
    Cables(EN_CABLE, 23, 11, 13);
    Put(EN_CABLE, 11, 22);
    Put(EN_CABLE, 13, 22);
    Put(EN_MACHINE, 14, 22);
    Pass({{10, 22}, {14, 22}});
    struct Expected {
        int x, y, entry;
        uint32_t amount;
    };
    const Expected cables[] = {{11, 22, 0, 5}, {11, 21, 2, 5}, {12, 21, 0, 5}, {13, 21, 0, 5}, {13, 22, 1, 5},
                               {11, 23, 1, 0}, {12, 23, 0, 0}, {13, 23, 0, 0}};
    // Rebuilt from the source, the sink and a cable of the idle way: the search finds the units in
    // another order each time, the flow is the same.
    for (const auto& start : {std::make_pair(10, 22), std::make_pair(14, 22), std::make_pair(12, 23)}) {
        net.Rebuild(start.first, start.second);
        EXPECT_DOUBLE_EQ(Sub(14, 22).currentInputVoltage, 5) << start.first;
        EXPECT_DOUBLE_EQ(Pub(10, 22).currentOutputVoltage, 5) << start.first;
        for (const Expected& c : cables) {
            const uint32_t tag = Tag(c.x, c.y);
            EXPECT_EQ(CT::EntrySide(tag), c.entry) << c.x << "," << c.y << " from " << start.first;
            EXPECT_EQ(CT::Powered(tag), c.amount != 0) << c.x << "," << c.y << " from " << start.first;
            EXPECT_EQ(CT::Amount(tag), c.amount) << c.x << "," << c.y << " from " << start.first;
        }
        EXPECT_EQ(WalkMarks(), 0u);
    }
}

TEST_F(ElectricNetworkTest, EvenSidesHaveTwoPortsAndConnectionMasksFollowPlacingAndBreaking)
{
    // The 2 x 2 appliance's origin is its bottom-right unit (columns 10-11, rows 19-20): cables
    // touch its top at both columns.
    Put(EN_WIDE, 11, 20);
    Put(EN_CABLE, 10, 18);
    Put(EN_CABLE, 11, 18);
    Put(EN_CABLE, 12, 18);
    EXPECT_EQ(CT::Connections(Tag(10, 18)), (1u << 2) | (1u << 3)) << "down to the machine, right to a cable";
    EXPECT_EQ(CT::Connections(Tag(11, 18)), (1u << 0) | (1u << 2) | (1u << 3));
    EXPECT_EQ(CT::Connections(Tag(12, 18)), 1u << 0) << "the column past the machine touches only its left cable";
    Put(EN_GEN, 13, 18);
    Pass({{13, 18}, {11, 20}});
    EXPECT_DOUBLE_EQ(Sub(11, 20).currentInputVoltage, 8);
    // Breaking a cable updates its neighbours' masks and rebuilds what remains.
    actions->DestroyFront(12, 18, BlockNS::DestroyParameter::Plain());
    EXPECT_EQ(CT::Connections(Tag(11, 18)), (1u << 0) | (1u << 2));
    EXPECT_DOUBLE_EQ(Sub(11, 20).currentInputVoltage, 0) << "cut off from the generator";
    EXPECT_TRUE(Pub(13, 18).subscribers.empty());
    EXPECT_EQ(WalkMarks(), 0u);
}

TEST_F(ElectricNetworkTest, RebuildingWhereNoElectricBlockStandsChangesNothing)
{
    Put(EN_GEN, 10, 20);
    Put(EN_CABLE, 11, 20);
    Put(EN_MACHINE, 12, 20);
    Pass({{10, 20}, {12, 20}});
    const uint64_t before = net.Rebuilds();
    const uint32_t tag = Tag(11, 20);
    for (const auto& u : {std::pair<int, int>{30, 30}, {5000, 20}, {-5, -5}}) net.Rebuild(u.first, u.second);
    map.SetFront(40, 40, STONE, 0, false);
    net.Rebuild(40, 40);
    EXPECT_EQ(net.Rebuilds(), before);
    EXPECT_EQ(Tag(11, 20), tag);
    EXPECT_DOUBLE_EQ(Sub(12, 20).currentInputVoltage, 8);
}

TEST_F(ElectricNetworkTest, AMachinesSlotsDropWhenItBreaksAndItsNetworkLetsGo)
{
    Put(EN_GEN, 10, 20);
    Put(EN_CABLE, 11, 20);
    Put(EN_MACHINE, 12, 20);
    Pass({{10, 20}, {12, 20}});
    BlockNS::Entity* m = At(12, 20);
    SPIE::Create(m->Slots()[BlockNS::ElectricApplianceEntity::CHARGE], PEBBLE, 2);
    SPIE::Create(m->Slots()[BlockNS::ElectricApplianceEntity::OWN], APPLE, 5);
    actions->DestroyFront(12, 20, BlockNS::DestroyParameter::Plain());
    EXPECT_EQ(At(12, 20), nullptr);
    EXPECT_EQ(drops.Count(PEBBLE), 2);
    EXPECT_EQ(drops.Count(APPLE), 5);
    EXPECT_TRUE(Pub(10, 20).subscribers.empty());
    EXPECT_DOUBLE_EQ(Pub(10, 20).currentOutputVoltage, 0);
    EXPECT_FALSE(CT::Powered(Tag(11, 20)));
    // A generator's fuel drops too.
    Put(EN_THERMAL, 20, 20);
    SPIE::Create(At(20, 20)->Slots()[BlockNS::ElectricGeneratorEntity::FUEL], APPLE, 3);
    actions->DestroyFront(20, 20, BlockNS::DestroyParameter::Plain());
    EXPECT_EQ(drops.Count(APPLE), 8);
}

// A cable drops as itself whatever the tool: silk touch and fortune are left out of its break.
TEST_F(ElectricNetworkTest, ABrokenCableDropsAsItselfWhateverTheToolsSilkTouchAndFortune)
{
    SeedGameRandom(3);
    BlockData& cable = Def(EN_CABLE);
    cable.isLossyCollection = true;
    cable.lossyItemId = PEBBLE;  // what a break without silk touch gives
    cable.itemId = ORE_ITEM;     // what silk touch would give
    cable.chanceItemId = APPLE;  // what fortune 15 would give most breaks
    cable.chanceDrop = 0.0001f;
    BlockNS::DestroyParameter p;
    p.silkTouch = 1;
    p.fortune = 15;
    for (int i = 0; i < 20; ++i) {
        Put(EN_CABLE, 11, 20);
        actions->DestroyFront(11, 20, p);
        ASSERT_EQ(Front(11, 20), 0);
    }
    EXPECT_EQ(drops.Count(PEBBLE), 20);
    EXPECT_EQ(drops.Count(ORE_ITEM), 0);
    EXPECT_EQ(drops.Count(APPLE), 0);
}

TEST_F(ElectricNetworkTest, AClickFeedsAThermalGeneratorOneFuelAndAMachineItsItem)
{
    PlayerNS::Entity& p = AddPlayerAt(10, 18);
    Put(EN_THERMAL, 12, 19);
    Put(EN_CABLE, 13, 19);
    Put(EN_MACHINE, 14, 19);
    Give(p, 0, APPLE, 4);
    p.heldSlot = 0;
    EXPECT_EQ(actions->ClickFront(12, 19, p), 0) << "no window opens";
    auto* g = static_cast<BlockNS::ThermalGeneratorEntity*>(At(12, 19));
    EXPECT_EQ(CountIn(p, APPLE), 3);
    EXPECT_DOUBLE_EQ(g->remainingBurn, 200) << "the fuel started burning at once";
    // It runs, becomes a source, and the machine is fed through the cable.
    Pass({{12, 19}, {14, 19}});
    EXPECT_DOUBLE_EQ(Sub(14, 19).currentInputVoltage, 8);
    EXPECT_TRUE(CT::Powered(Tag(13, 19)));
    // Something that does not burn stays in the hand.
    Give(p, 0, PEBBLE, 1);
    actions->ClickFront(12, 19, p);
    EXPECT_EQ(CountIn(p, PEBBLE), 1);
    EXPECT_TRUE(g->slots[BlockNS::ElectricGeneratorEntity::FUEL].IsEmpty());
    // The machine takes the held stack into its empty slot and gives it back to an empty hand.
    actions->ClickFront(14, 19, p);
    EXPECT_EQ(CountIn(p, PEBBLE), 0);
    EXPECT_EQ(SPIE::ItemId(At(14, 19)->Slots()[BlockNS::ElectricApplianceEntity::OWN]), PEBBLE);
    actions->ClickFront(14, 19, p);
    EXPECT_EQ(CountIn(p, PEBBLE), 1);
    EXPECT_TRUE(At(14, 19)->Slots()[BlockNS::ElectricApplianceEntity::OWN].IsEmpty());
}

TEST_F(ElectricNetworkTest, QueuesKeepTheirStorageBetweenRebuilds)
{
    Put(EN_GEN, 10, 20);
    Cables(EN_CABLE, 20, 11, 40);
    Put(EN_MACHINE, 41, 20);
    Pass({{10, 20}, {41, 20}});
    net.Rebuild(10, 20);
    const size_t capacity = net.QueueCapacity();
    for (int i = 0; i < 5; ++i) net.Rebuild(10, 20);
    EXPECT_EQ(net.QueueCapacity(), capacity);
    EXPECT_DOUBLE_EQ(Sub(41, 20).currentInputVoltage, 0) << "30 cables of 1 use up the generator's 10";
    EXPECT_EQ(WalkMarks(), 0u);
}

TEST_F(ElectricNetworkTest, ARebuildThatChangesNoCableMarksNoUnitForTheClients)
{
    Put(EN_GEN, 10, 20);
    Cables(EN_CABLE, 20, 11, 15);
    Put(EN_MACHINE, 16, 20);
    Pass({{10, 20}, {16, 20}});
    chunks.ResetChangeLists();
    net.Rebuild(13, 20);
    EXPECT_EQ(MarkedUnits(), 0u) << "the same flow again";
    // Less need: the amounts change, and exactly the cables on the way are marked.
    Sub(16, 20).currentNeedVoltage = 3;
    net.Rebuild(13, 20);
    EXPECT_EQ(MarkedUnits(), 5u);
    EXPECT_EQ(CT::Amount(Tag(12, 20)), 3u);
}
