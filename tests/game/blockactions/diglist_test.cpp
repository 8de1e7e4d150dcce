/*
 * Checks digging and block requests from three sides, each over the fixture's small block world.
 * The server tests send digs to the server's list, run its ticks, and then finish or stop, reading
 * the outcome from the records, the map, the drops and the packets. The client tests drive
 * ClientDigList alone and capture what it would send. The request tests join PlayerClient to a
 * ClientDigList through a fake link, with no server running, so a server's answer is played by
 * writing to the map. Most expected tick counts are hardness divided by speed: dirt has 60 and
 * stone 120, while the shovel makes 3 a tick and the pick 2.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "blockactions/clientdiglist.h"
#include "content/gamerandom.h"
#include "game/blockactions/blockfixture.h"
#include "items/item.h"
#include "items/durablerandom.h"
#include "players/digtool.h"
#include "players/playerblocklinks.h"
#include "players/playerclient.h"

using namespace BlockTest;
using Result = ServerDigList::Result;

namespace {

// Gives the server's dig list a floor to work on: dirt in row 21 and stone in row 22 beneath it,
// with y growing downwards. Players are put at row 18, within reach of both rows near their own
// column.
class ServerDigTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        // A fixed seed makes the game generator's draws repeat from run to run, so the drops a
        // test counts cannot vary.
        SeedGameRandom(99);
        Row(DIRT, 21, 0, 60);
        Row(STONE, 22, 0, 60);
    }
    // The server's ticks: dig packets come before the update, as the network reads them first.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            digs->Update();
            // Sending belongs to the tick even when no session is listening: an ended record stays
            // in the list until its end has been sent, so without this call ended digs would pile
            // up.
            digs->SendStages(host);
        }
    }
    // Skips stopped records, so null means that no dig is live on the unit, although an ended one
    // may still wait there for its end to be sent. The pointer is to an element of the list, so
    // fetch it again after a Dig or a tick.
    const DigProgressRecord* Record(int x, int y, bool front = true)
    {
        for (const DigProgressRecord& r : digs->Records())
            if (r.Is(x, y, front) && !r.stopped) return &r;
        return nullptr;
    }
    // Whether the client's "finished" report breaks the block after n ticks of digging.
    void DigTicks(PlayerNS::Entity& p, int x, int y, int cell, int n)
    {
        // Each pass renews the dig and then runs one tick, so progress grows by the tool's speed:
        // 10 passes with the shovel make 10 x 3 = 30. Dig's result is dropped, so a refusal shows
        // only in a later check. The dig is left open; the caller finishes or stops it.
        for (int i = 0; i < n; ++i) {
            digs->Dig(p, x, y, true, cell);
            Ticks(1);
        }
    }
};

// Dig is given only a cell index, so the speed and levels in the record can come only from the
// stack in that cell and from the player. In the expected product 3 is the shovel's own speed and
// the last 2 is the player's digSpeedRate.
TEST_F(ServerDigTest, TheServerTakesTheDigSpeedAndLevelsFromTheToolItHolds)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    // Efficiency 2, fortune 3 and silk touch 1 on the stack.
    auto stack = Cell(p, 0).GetStack();
    Kelvane::ArrayList<EnchantmentNS::Entity> e;
    e.Add({EFFICIENCY, 2});
    e.Add({FORTUNE, 3});
    e.Add({SILK_TOUCH, 1});
    stack->SetEnchantments(e);
    p.digSpeedRate = 2.0;
    ASSERT_EQ(digs->Dig(p, 5, 21, true, 0), ServerDigList::DONE);
    const DigProgressRecord* r = Record(5, 21);
    ASSERT_NE(r, nullptr);
    // (2 x 0.25 + 1) x 3 x 2.
    EXPECT_FLOAT_EQ(r->speed, 9.0f);
    EXPECT_EQ(r->fortune, 3);
    EXPECT_EQ(r->silkTouch, 1);
}

// The cases share one player and one world, and one of them succeeds and leaves a live record at
// (7, 20). No other case may use that unit, or its check for a missing record would find this one.
TEST_F(ServerDigTest, ADigIsRefusedForTheWrongToolAGradeTooLowAnEmptyCellOrOutOfReach)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    Give(p, 1, WOOD_PICK);
    Give(p, 2, DIRT_ITEM, 3);
    map.SetFront(7, 20, LEAF, 0, false);
    map.SetFront(8, 20, FIRM, 0, false);
    struct Case {
        const char* what;
        int x, y, cell;
        Result expected;
    } cases[] = {
        {"a shovel on stone", 5, 22, 0, ServerDigList::WRONG_TOOL},
        {"a wooden pick on a block of grade 2", 8, 20, 1, ServerDigList::WRONG_TOOL},
        {"a block item on dirt", 5, 21, 2, ServerDigList::WRONG_TOOL},
        {"an empty cell", 5, 21, 5, ServerDigList::BAD_CELL},
        {"a cell below the backpack", 5, 21, -1, ServerDigList::BAD_CELL},
        {"a cell past the backpack", 5, 21, 50, ServerDigList::BAD_CELL},
        {"out of reach", 40, 21, 0, ServerDigList::OUT_OF_REACH},
        {"an empty unit", 5, 10, 0, ServerDigList::NO_BLOCK},
        {"an unloaded chunk", -5, 21, 0, ServerDigList::NOT_LOADED},
        {"any tool digs a fragile block", 7, 20, 2, ServerDigList::DONE},
        {"a wooden pick on stone of grade 1", 6, 22, 1, ServerDigList::WRONG_TOOL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The marks are cleared before each case, so that a replaced cell seen below was marked by
        // this call and not by an earlier refusal.
        for (int cell = 0; cell < 3; ++cell) Cell(p, cell).ClearChanges();
        EXPECT_EQ(digs->Dig(p, c.x, c.y, true, c.cell), c.expected);
        EXPECT_EQ(Record(c.x, c.y) != nullptr, c.expected == ServerDigList::DONE);
        // A refused tool's cell goes back to the client as the server holds it.
        if (c.cell >= 0 && c.cell < 3 && c.expected != ServerDigList::DONE && c.expected != ServerDigList::NOT_LOADED) {
            // The cell is sent back for more than a wrong tool: out of reach and an empty unit
            // count too, but an unloaded chunk is left out of the check. Cells 5, -1 and 50 are
            // skipped because only cells 0 to 2 were filled and cleared.
            EXPECT_TRUE(Cell(p, c.cell).IsReplaced());
        }
    }
}

TEST_F(ServerDigTest, AToolThatNeverBreaksDigsOnlyWhatItsDurabilityCovers)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, FOREVER_PICK);
    Cell(p, 0).GetStack()->SetDurable(1.0);
    // Stone's 120 needs 2.
    EXPECT_EQ(digs->Dig(p, 5, 22, true, 0), ServerDigList::WRONG_TOOL);
    // One point of durability covers 60 of hardness (the wear test sees dirt's 60 cost 1.0), so
    // stone needs 120 / 60 = 2. Having exactly that much is enough.
    Cell(p, 0).GetStack()->SetDurable(2.0);
    EXPECT_EQ(digs->Dig(p, 5, 22, true, 0), ServerDigList::DONE);
}

TEST_F(ServerDigTest, AFinishBreaksTheBlockOnlyOnceTheServersOwnProgressReachedTheHardness)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL); // 3 a tick: dirt's 60 takes 20 ticks
    // Five ticks make 5 x 3 = 15 of the 60, so the finish below comes early and is held instead of
    // being carried out or thrown away.
    DigTicks(p, 5, 21, 0, 5);
    EXPECT_EQ(digs->Finish(p, 5, 21, true), ServerDigList::WAITING);
    EXPECT_EQ(Front(5, 21), DIRT);
    EXPECT_TRUE(drops.drops.empty());
    // The finish waits while the server's own progress catches up: 15 more ticks.
    Ticks(14);
    // 15 + 14 x 3 = 57 is still 3 short. The next tick reaches exactly 60 and breaks the block,
    // with no further Dig or Finish call from the player.
    EXPECT_EQ(Front(5, 21), DIRT);
    Ticks(1);
    EXPECT_EQ(Front(5, 21), 0);
    EXPECT_EQ(drops.Count(DIRT_ITEM), 1);
}

TEST_F(ServerDigTest, AFinishFarAheadOfAnyProgressDecaysAndResendsTheUnit)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 1, PICK); // 2 a tick: stone's 120 takes 60 ticks
    DigTicks(p, 5, 22, 1, 2);
    EXPECT_EQ(digs->Finish(p, 5, 22, true), ServerDigList::WAITING);
    // Cleared after the finish, so that the units counted below were marked while it waited and
    // ran out.
    chunks.ResetChangeLists();
    // Only 2 x 2 = 4 of 120 is done when the wait begins. The test relies on the wait being too
    // short for 2 a tick to make up the other 116.
    Ticks(ServerDigList::FINISH_WAIT_TICKS);
    EXPECT_EQ(Front(5, 22), STONE);
    EXPECT_GT(MarkedUnits(), 0u) << "the client's predicted removal is undone";
    const DigProgressRecord* r = Record(5, 22);
    ASSERT_NE(r, nullptr);
    // Mode 1 is a decaying dig and 0 one still going. The record outlives the failed finish, so
    // the player could take the dig up again.
    EXPECT_EQ(r->mode, 1);
    EXPECT_TRUE(drops.drops.empty());
}

TEST_F(ServerDigTest, AFinishWithoutADigOrOfAnotherPlayersDigChangesNothing)
{
    PlayerNS::Entity& a = AddPlayerAt(5, 18, "Ann");
    PlayerNS::Entity& b = AddPlayerAt(7, 18, "Ben");
    Give(a, 0, SHOVEL);
    Give(b, 0, SHOVEL);
    chunks.ResetChangeLists();
    EXPECT_EQ(digs->Finish(a, 5, 21, true), ServerDigList::NO_RECORD);
    // Even without a record the unit is marked for sending, because the client has already removed
    // the block on its own side and must get it back.
    EXPECT_GT(MarkedUnits(), 0u);
    // 30 x 3 = 90 is well past dirt's 60, yet the block still stands until its owner's finish. The
    // refusals of the other player are thus about ownership and not about missing progress.
    DigTicks(a, 6, 21, 0, 30);
    EXPECT_EQ(digs->Finish(b, 6, 21, true), ServerDigList::NOT_OWNER);
    EXPECT_EQ(digs->Stop(b, 6, 21, true), ServerDigList::NOT_OWNER);
    EXPECT_EQ(Record(6, 21)->mode, 0) << "another player's stop leaves the dig going";
    EXPECT_EQ(Front(6, 21), DIRT);
    EXPECT_EQ(digs->Finish(a, 6, 21, true), ServerDigList::DONE);
    EXPECT_EQ(Front(6, 21), 0);
}

TEST_F(ServerDigTest, AStoppedDigDecaysByAFractionOfTheHardnessAndResumesFromWhatIsLeft)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    Def(SAND).hardness = 100; // softer than 256: an integer step would never decay it
    map.SetFront(6, 20, SAND, 0, false);
    DigTicks(p, 6, 20, 0, 10); // 30
    EXPECT_EQ(digs->Stop(p, 6, 20, true), ServerDigList::DONE);
    Ticks(1);
    // One step is 100 / 256 = 0.390625, which takes 30 to about 29.61. Progress has to be kept as
    // a fraction for this to show at all.
    EXPECT_NEAR(Record(6, 20)->progress, 30.0 - 100.0 / 256.0, 1e-4);
    Ticks(9);
    EXPECT_NEAR(Record(6, 20)->progress, 30.0 - 10 * (100.0 / 256.0), 1e-4);
    digs->Dig(p, 6, 20, true, 0);
    Ticks(1);
    // Ten steps left 30 - 3.90625 = 26.09375, and one tick of digging adds the shovel's 3.
    // Resuming neither starts from zero nor gives back what had decayed.
    EXPECT_NEAR(Record(6, 20)->progress, 33.0f - 10 * (100.0f / 256.0f), 1e-4);
    digs->Stop(p, 6, 20, true);
    // About 29.09 is left, and at 0.390625 a tick that is gone after 75 ticks, so 200 leave a wide
    // margin.
    Ticks(200);
    EXPECT_EQ(Record(6, 20), nullptr) << "decayed to nothing";
}

TEST_F(ServerDigTest, ABlockOfHardnessZeroBreaksAtOnce)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    map.SetFront(6, 20, SOFT, 0, false);
    ASSERT_EQ(digs->Dig(p, 6, 20, true, 0), ServerDigList::DONE);
    // No tick runs between the dig and the finish: a progress of 0 already meets a hardness of 0.
    EXPECT_EQ(digs->Finish(p, 6, 20, true), ServerDigList::DONE);
    EXPECT_EQ(Front(6, 20), 0);
    EXPECT_EQ(drops.Count(SOFT_ITEM), 1);
    // A crack stage compares progress with hardness, so zero hardness needs its own answer, 0,
    // whatever the progress.
    EXPECT_EQ(DigCrackStage(0.0f, 0), 0);
    EXPECT_EQ(DigCrackStage(5.0f, 0), 0);
}

TEST_F(ServerDigTest, APlayerKeepsAFewRecordsTheOldestGivingWay)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    for (int x = 0; x < 10; ++x) digs->Dig(p, x, 21, true, 0);
    int live = 0;
    // Counts live records and not the size of the list, since the ones that gave way are still in
    // it, stopped, until their end is sent. Ten digs without a tick between them keep the newest,
    // column 9, and give up column 0.
    for (const DigProgressRecord& r : digs->Records()) live += !r.stopped;
    EXPECT_EQ(live, ServerDigList::MAX_RECORDS_PER_PLAYER);
    EXPECT_NE(Record(9, 21), nullptr);
    EXPECT_EQ(Record(0, 21), nullptr);
    // Gone once their end was sent.
    Ticks(2);
    EXPECT_EQ(digs->Records().size(), static_cast<size_t>(ServerDigList::MAX_RECORDS_PER_PLAYER));
}

TEST_F(ServerDigTest, ADigOfABlockPutBackBeforeTheEndWasSentStartsAfresh)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    DigTicks(p, 5, 21, 0, 20);
    ASSERT_EQ(digs->Finish(p, 5, 21, true), ServerDigList::DONE);
    // No tick has run since the finish, so the old record with its full 60 may still be in the
    // list. Were it reused, the finish below would break the new block at once.
    map.SetFront(5, 21, DIRT, 0, false);
    ASSERT_EQ(digs->Dig(p, 5, 21, true, 0), ServerDigList::DONE);
    ASSERT_NE(Record(5, 21), nullptr);
    EXPECT_EQ(Record(5, 21)->progress, 0.0f);
    EXPECT_EQ(digs->Finish(p, 5, 21, true), ServerDigList::WAITING) << "no progress carried over";
    EXPECT_EQ(Front(5, 21), DIRT);
}

TEST_F(ServerDigTest, ADigNobodyReportsAnyMoreDecays)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    digs->Dig(p, 5, 21, true, 0);
    // One tick past the idle limit is enough to turn the dig to decaying, but too soon for its 1 x
    // 3 or more of progress to be forgotten along with the record.
    Ticks(ServerDigList::IDLE_TICKS + 1);
    ASSERT_NE(Record(5, 21), nullptr);
    EXPECT_EQ(Record(5, 21)->mode, 1);
}

TEST_F(ServerDigTest, ToolsWearByTheProgressMadeAndBreakWithASound)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    DigTicks(p, 5, 21, 0, 20);
    const uint32_t randomBefore = GameRandomState();
    // The break draws from the game's generator (drops); the wear alone does not.
    DigProgressRecord r = *Record(5, 21);
    digs->ApplyToolWear(r);
    EXPECT_EQ(GameRandomState(), randomBefore) << "wear draws from its own generator";
    EXPECT_DOUBLE_EQ(Cell(p, 0).GetStack()->GetDurable(), 100.0 - 1.0);

    // Half a point is less than the 1.0 this dig costs, so the finish uses the tool up and empties
    // its cell.
    Cell(p, 0).GetStack()->SetDurable(0.5);
    ASSERT_EQ(digs->Finish(p, 5, 21, true), ServerDigList::DONE);
    EXPECT_TRUE(Cell(p, 0).IsEmpty()) << "the shovel broke";

    // Creative mode and non-tools never wear.
    p.gameMode = 1;
    Give(p, 0, SHOVEL);
    DigTicks(p, 6, 21, 0, 20);
    ASSERT_EQ(digs->Finish(p, 6, 21, true), ServerDigList::DONE);
    EXPECT_DOUBLE_EQ(Cell(p, 0).GetStack()->GetDurable(), 100.0);
    // Back to normal mode, or the non-tool check below would pass merely because creative mode
    // wears nothing.
    p.gameMode = 0;
    Def(LEAF).hardness = 0; // a block item digs nothing harder
    map.SetFront(7, 20, LEAF, 0, false);
    Give(p, 2, DIRT_ITEM, 1);
    DigTicks(p, 7, 20, 2, 1);
    ASSERT_EQ(digs->Finish(p, 7, 20, true), ServerDigList::DONE);
    // The single dirt item is neither worn nor used up by digging with it.
    EXPECT_EQ(CountIn(p, DIRT_ITEM), 1);
}

TEST_F(ServerDigTest, CrackStagesGoToTheSessionsThatSeeTheUnitAndClearWhenTheDigEnds)
{
    WorldTest::FakeSession& near = host.AddSession(1, 5, 20);
    WorldTest::FakeSession& far = host.AddSession(2, 5000, 20);
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 0, SHOVEL);
    std::vector<int> stages;
    for (int i = 0; i < 20; ++i) {
        digs->Dig(p, 5, 21, true, 0);
        digs->Update();
        digs->SendStages(host);
    }
    // The finish is followed by SendStages without an Update, so the closing stage 0 must go out
    // straight from the ended dig.
    digs->Finish(p, 5, 21, true);
    digs->SendStages(host);
    for (const WorldTest::Packet& packet : near.packets) {
        ASSERT_EQ(packet.id, 50);
        // The fields must be read in the order they were written: x, y, a byte for the front
        // layer, then the stage.
        Kelvane::ByteStream in = packet.Stream();
        EXPECT_EQ(in.ReadIntVarLen(), 5);
        EXPECT_EQ(in.ReadIntVarLen(), 21);
        EXPECT_EQ(in.Read<uint8_t>(), 1);
        stages.push_back(in.ReadIntVarLen());
    }
    // Twenty ticks raise the progress from 3 to 60 but give only five packets, so a stage is sent
    // when it changes and not each tick. The 0 at the end clears the cracks.
    EXPECT_EQ(stages, (std::vector<int>{1, 2, 3, 4, 5, 0}));
    EXPECT_TRUE(far.packets.empty());
}

TEST_F(ServerDigTest, ParticlesAndTheDigSoundComeEverySixteenTicksWhileProgressIsBelowTheHardness)
{
    PlayerNS::Entity& p = AddPlayerAt(5, 18);
    Give(p, 1, PICK); // 60 ticks for stone
    int sounds16 = 0;
    // 64 ticks hold four spans of sixteen. The dig is renewed each tick and never finished, so the
    // block stays in place for the whole loop.
    for (int i = 0; i < 64; ++i) {
        digs->Dig(p, 5, 22, true, 1);
        const size_t before = sounds.Queued().size();
        digs->Update();
        // Counts the ticks in which the queue grew, not the sounds, so several sounds in one tick
        // would count once.
        sounds16 += sounds.Queued().size() > before;
    }
    EXPECT_EQ(sounds16, 4);
}

// ---- the client's list --------------------------------------------------------------------------

class ClientDigTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        Row(DIRT, 21, 0, 60);
        client.SetSender([this](const DigPacket& p) { sent.push_back(p); });
    }
    // The list works on the fixture's own map, so a removal it predicts can be read back through
    // Front.
    ClientDigList client{map};
    std::vector<DigPacket> sent;
};

TEST_F(ClientDigTest, ARecordReportsEachTickPredictsTheRemovalAndSaysFinishedOnce)
{
    // Dirt's 60 at 20 a tick: three ticks.
    for (int i = 0; i < 3; ++i) {
        // Progress is made in Tick, for a dig already in the list. The first pass therefore only
        // starts the dig, and the next two bring it to 20 and 40; the tick after the loop reaches
        // 60.
        client.Tick();
        client.Update(0, 5, 21, true, 20.0f, 0, 0);
        client.SendChanges();
    }
    ASSERT_EQ(sent.size(), 3u);
    for (const DigPacket& p : sent) EXPECT_EQ(p.mode, DigPacket::UPDATE);
    EXPECT_EQ(client.CrackAt(5, 21, true), 4) << "40 of 60";
    client.Tick();
    EXPECT_EQ(Front(5, 21), 0) << "the removal is predicted";
    EXPECT_EQ(client.CrackAt(5, 21, true), 0);
    sent.clear();
    client.SendChanges();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mode, DigPacket::FINISHED);
    // The record is kept after the removal until FINISHED has gone out, and this tick then drops
    // it.
    client.Tick();
    EXPECT_TRUE(client.Records().empty());
}

TEST_F(ClientDigTest, ADigNotRefreshedSaysStopOnceAndGoes)
{
    client.Update(0, 5, 21, true, 1.0f, 0, 0);
    // Nothing renews the dig after this tick, so the send reports STOP. In the test above an
    // Update comes between each Tick and its send, which gives UPDATE instead.
    client.Tick();
    client.SendChanges();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mode, DigPacket::STOP);
    client.Tick();
    client.SendChanges();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(client.Records().empty());
}

TEST_F(ClientDigTest, CrackStagesAreClampedAndPrunedWithTheirBlocks)
{
    client.SetCrackStage(5, 21, true, 9);
    EXPECT_EQ(client.CrackAt(5, 21, true), 5);
    // A stage below 0 becomes 0, and 0 means no cracks, so the unit gets no entry and the list
    // still holds one.
    client.SetCrackStage(6, 21, true, -4);
    EXPECT_EQ(client.Cracks(true).size(), 1u);
    client.SetCrackStage(7, 10, true, 3); // no block there
    client.SetCrackStage(5, 21, false, 2); // no wall there
    // The tick drops marks on units that have no block in their layer, leaving only the dirt at
    // (5, 21).
    client.Tick();
    EXPECT_EQ(client.Cracks(true).size(), 1u);
    EXPECT_TRUE(client.Cracks(false).empty());
    client.SetCrackStage(5, 21, true, 0);
    EXPECT_TRUE(client.Cracks(true).empty());
    // A server naming ever more units cannot grow the list without bound.
    for (int i = 0; i < 5000; ++i) client.SetCrackStage(i, 21, true, 1 + i % 5);
    // The stages sent run from 1 to 5 and never hit 0, which would remove an entry. No tick
    // follows, so it is the cap and not the pruning that holds the size down.
    EXPECT_EQ(client.Cracks(true).size(), ClientDigList::MAX_CRACKS);
}

// ---- the local player's requests -----------------------------------------------------------------

// The client world's side of the requests over the fixture's map: its checks, the dig list and a
// record of the placements sent.
class FakeLinks : public PlayerNS::ClientBlockLinks {
public:
    // Keeps only references, so the map and the dig list must live longer than this object.
    // RequestTest gets the map from its base and declares digs before links.
    FakeLinks(WorldNS::WorldMap& map, ClientDigList& digs) : m_map(map), m_digs(digs) {}
    WorldNS::WorldMap& Map() override { return m_map; }
    bool HasWall(int32_t x, int32_t y) override
    {
        int id = 0;
        // The lookup returns 0 when it succeeds and hands the wall back through id. An empty unit
        // can succeed as well, so id must also be above 0.
        return m_map.GetWallID(x, y, id) == 0 && id > 0;
    }
    bool CanDigFront(int32_t x, int32_t y) override { return m_map.ResolveFrontOrigin(x, y); }
    bool CanPlaceFront(int32_t x, int32_t y, int32_t id) override { return m_map.CanPlaceFront(x, y, id, false, false); }
    void PlaceFrontLocally(int32_t x, int32_t y, int32_t id) override { m_map.PlaceFront(x, y, id); }
    bool CanSetWall(int32_t x, int32_t y, int32_t id) override { return m_map.CanSetWall(x, y, id, true); }
    void SetWallLocally(int32_t x, int32_t y, int32_t id) override { m_map.SetWall(x, y, id); }
    void UpdateDig(int32_t cell, int32_t x, int32_t y, bool front, float speed, int32_t st, int32_t fo) override
    {
        m_digs.Update(cell, x, y, front, speed, st, fo);
    }
    void SendPlaceBlock(int32_t x, int32_t y, int32_t cell, bool front, int32_t id, int32_t facing) override
    {
        // The layer is stored as 1 for front and 0 for wall, so that a placement fits one array of
        // integers and can be compared as a whole.
        placed.push_back({x, y, cell, front ? 1 : 0, id, facing});
    }
    void SendUseAxe(int32_t x, int32_t y, int32_t cell) override { axeUses.push_back({x, y, cell}); }
    std::vector<std::array<int32_t, 6>> placed;
    std::vector<std::array<int32_t, 3>> axeUses;

private:
    WorldNS::WorldMap& m_map;
    ClientDigList& m_digs;
};

class RequestTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        Row(DIRT, 21, 0, 60);
        Row(STONE, 22, 0, 60);
        Account a;
        a.name = "Me";
        // The position is the player's top left corner and a unit is 16 wide, so half the player's
        // size is taken off to put the centre in the middle of unit (5, 18), at (88, 296).
        me = client.AddRemotePlayer(true, 1, 1, 5 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2,
                                    18 * 16.0 + 8 - PlayerNS::Entity::HEIGHT / 2, a);
        ASSERT_NE(me, nullptr);
        client.SetBlockLinks(&links);
    }
    // The slot pointer is used unchecked, so pass only cells that exist. The tests hand
    // out-of-range cells such as 50 and -1 to the client's requests instead.
    Slot& MyCell(int cell) { return *me->backpackInventory->FindSlot(cell); }
    void MyGive(int cell, int itemId, int count = 1) { MyCell(cell).SetStackDirect(Stack(itemId, count)); }

    PlayerNS::PlayerClient client;
    ClientDigList digs{map};
    FakeLinks links{map, digs};
    PlayerNS::Entity* me = nullptr;
};

TEST_F(RequestTest, ADigRequestRefreshesTheDigWithTheToolsSpeedAndLevelsOrFails)
{
    MyGive(0, SHOVEL);
    MyGive(1, WOOD_PICK);
    Kelvane::ArrayList<EnchantmentNS::Entity> e;
    e.Add({EFFICIENCY, 4});
    e.Add({FORTUNE, 2});
    MyCell(0).GetStack()->SetEnchantments(e);
    EXPECT_TRUE(client.RequestDigBlock(5, 21, 0, false, "SHOVEL"));
    ASSERT_EQ(digs.Records().size(), 1u);
    EXPECT_FLOAT_EQ(digs.Records()[0].speed, 6.0f) << "(4 x 0.25 + 1) x 3";
    EXPECT_EQ(digs.Records()[0].fortune, 2);
    struct Case {
        const char* what;
        int x, y, cell;
        bool wall;
        const char* tool;
    } refused[] = {
        {"the script names another tool kind", 5, 21, 0, false, "PICKAXE"},
        {"the grade is too low", 6, 22, 1, false, "PICKAXE"},
        {"an empty cell", 5, 21, 4, false, "SHOVEL"},
        {"a cell past the backpack", 5, 21, 50, false, "SHOVEL"},
        {"a cell below it", 5, 21, -1, false, "SHOVEL"},
        {"no block", 5, 10, 0, false, "SHOVEL"},
        {"no wall", 5, 21, 0, true, "SHOVEL"},
    };
    for (const Case& c : refused) EXPECT_FALSE(client.RequestDigBlock(c.x, c.y, c.cell, c.wall, c.tool)) << c.what;
    // The one record is the accepted dig from above: a refused request must not start a dig on
    // another unit, such as (6, 22).
    EXPECT_EQ(digs.Records().size(), 1u);
}

TEST_F(RequestTest, APlaceRequestShowsTheBlockTakesAnItemAndSendsItsFacing)
{
    MyGive(2, DIRT_ITEM, 3);
    MyGive(3, WALL_ITEM, 1);
    // Up and to the right of the player's centre.
    EXPECT_TRUE(client.RequestPlaceBlock(8, 20, 2, false));
    EXPECT_EQ(Front(8, 20), DIRT);
    EXPECT_EQ(MyCell(2).GetStack()->GetStackSize(), 2);
    ASSERT_EQ(links.placed.size(), 1u);
    // The expected facing comes from the same function the client can use, so this checks that it
    // is passed on; the PlaceFacing test checks the bits themselves.
    EXPECT_EQ(links.placed[0], (std::array<int32_t, 6>{8, 20, 2, 1, DIRT, PlayerNS::PlaceFacing(*me, 8, 20)}));
    EXPECT_EQ(me->placedThisTick, 1);
    EXPECT_TRUE(client.RequestPlaceBlock(8, 19, 3, true));
    EXPECT_EQ(Wall(8, 19), WALL);
    // The cell held a single wall item, so placing it leaves the cell empty and not with a stack
    // of 0.
    EXPECT_TRUE(MyCell(3).IsEmpty());
    EXPECT_FALSE(client.RequestPlaceBlock(8, 20, 2, false)) << "taken";
    EXPECT_FALSE(client.RequestPlaceBlock(9, 20, 3, false)) << "the cell is empty";
    EXPECT_FALSE(client.RequestPlaceBlock(9, 20, 0, false)) << "nothing in the cell";
    EXPECT_EQ(links.placed.size(), 2u);
    me->gameMode = 1;
    EXPECT_TRUE(client.RequestPlaceBlock(9, 20, 2, false));
    EXPECT_EQ(MyCell(2).GetStack()->GetStackSize(), 2) << "creative";
}

// A right click with the held axe on a log asks the server to strip it (server-bound 31 with the
// unit and the cell) and predicts nothing; anything else sends nothing.
TEST_F(RequestTest, AnAxeRequestSendsTheUnitAndTheHeldCellOnlyForALogWithinReach)
{
    map.SetFront(7, 18, LOG, 0, false);
    map.SetFront(7, 17, STRIPPED_LOG, 0, false);
    map.SetFront(40, 18, LOG, 0, false);
    MyGive(3, AXE);
    MyGive(4, PICK);
    me->heldSlot = 3;
    EXPECT_TRUE(client.RequestStripBlock(7, 18, 3));
    ASSERT_EQ(links.axeUses.size(), 1u);
    EXPECT_EQ(links.axeUses[0], (std::array<int32_t, 3>{7, 18, 3}));
    EXPECT_EQ(Front(7, 18), LOG) << "the server strips it";
    struct Case {
        const char* what;
        int x, y, cell, held;
    } refused[] = {
        {"a stripped log", 7, 17, 3, 3},   {"dirt", 7, 21, 3, 3},           {"nothing", 7, 16, 3, 3},
        {"out of reach", 40, 18, 3, 3},    {"a pick", 7, 18, 4, 4},         {"an empty cell", 7, 18, 5, 5},
        {"not the held cell", 7, 18, 3, 4}, {"a cell past the backpack", 7, 18, 50, 3},
        {"an unloaded unit", -3, 18, 3, 3},
    };
    for (const Case& c : refused) {
        // The held slot is set per case, so that a case is refused for the reason it names. Only
        // two of them have a cell that differs from the held one.
        me->heldSlot = c.held;
        EXPECT_FALSE(client.RequestStripBlock(c.x, c.y, c.cell)) << c.what;
    }
    // The right slot and a log within reach are restored first, so being dead is the only reason
    // left to refuse.
    me->heldSlot = 3;
    me->dying = 1;
    EXPECT_FALSE(client.RequestStripBlock(7, 18, 3)) << "a dead player";
    EXPECT_EQ(links.axeUses.size(), 1u);
}

// A right click with a bucket held asks the server to pour or scoop (server-bound 31 with the unit
// and the cell) when the client's cells say it would: room for a full bucket's liquid, enough
// liquid for the empty one. The cell shows the other bucket at once, so a second click before the
// server's answer asks for what the server will then find; a creative player's bucket waits.
TEST_F(RequestTest, ABucketRequestSendsTheUnitAndShowsTheOtherBucketWhenItWouldPourOrScoop)
{
    // Item rows are looked up by id, so the new row has to land at the index that Register
    // returns. Registering and appending are done together for that reason, and Build runs once
    // both buckets are in.
    const auto bucket = [&](const char* name, int liquid) {
        const int id = RootRegistry(ModKind::ITEM).Register(name);
        ItemTypeData row;
        row.type = TOOLS;
        row.max = 1;
        row.liquidId = liquid;
        items.rows.push_back(row);
        return id;
    };
    const int empty = bucket("bucket_empty", 0), water = bucket("bucket_water", 1);
    items.Build();
    // These ids are global to the process. They are saved here and put back at the end, so that
    // later tests do not see this test's bucket.
    const WellKnownItemIds saved = g_wellKnownItems;
    g_wellKnownItems.bucketEmpty = empty;
    MyGive(3, water);
    MyGive(4, AXE);
    me->heldSlot = 3;
    EXPECT_TRUE(client.RequestUseHeldTool(7, 20, 3));
    ASSERT_EQ(links.axeUses.size(), 1u);
    EXPECT_EQ(links.axeUses[0], (std::array<int32_t, 3>{7, 20, 3}));
    EXPECT_EQ(MyCell(3).GetStackRaw()->ItemId(), empty) << "shown empty at once";
    EXPECT_FALSE(U(7, 20).HasLiquid()) << "the server pours";
    // The second click: the server's water has not arrived, so there is nothing to scoop yet.
    EXPECT_FALSE(client.RequestUseHeldTool(7, 20, 3));
    chunks.SetLiquidAt(7, 20, 1, 63); // the server's unit arrives
    EXPECT_TRUE(client.RequestUseHeldTool(7, 20, 3));
    // The click changes only the cell: the full 63 stays in the client's unit until the server
    // says otherwise. The cases below count on that when they pour onto full water and scoop again
    // in creative mode.
    EXPECT_EQ(MyCell(3).GetStackRaw()->ItemId(), water);
    // A partly filled unit for the check further down: 31 is too little for an empty bucket to
    // scoop, while 63 was enough.
    chunks.SetLiquidAt(8, 20, 1, 31);
    struct Case {
        const char* what;
        int x, y, cell, held;
    } refused[] = {
        {"onto full water", 7, 20, 3, 3},   {"into dirt", 7, 21, 3, 3},     {"out of reach", 40, 20, 3, 3},
        {"an unloaded unit", -3, 20, 3, 3}, {"not the held cell", 8, 19, 3, 4}, {"a cell past the backpack", 8, 19, 50, 3},
        {"an empty cell", 8, 19, 5, 5},
    };
    for (const Case& c : refused) {
        me->heldSlot = c.held;
        EXPECT_FALSE(client.RequestUseBucket(c.x, c.y, c.cell)) << c.what;
    }
    MyGive(3, empty);
    me->heldSlot = 3;
    EXPECT_FALSE(client.RequestUseBucket(8, 20, 3)) << "too little to scoop";
    EXPECT_FALSE(client.RequestUseBucket(8, 19, 3)) << "nothing to scoop";
    me->gameMode = 1;
    EXPECT_TRUE(client.RequestUseBucket(7, 20, 3));
    EXPECT_EQ(MyCell(3).GetStackRaw()->ItemId(), empty) << "creative: the server keeps it as it is";
    me->gameMode = 0;
    me->dying = 1;
    EXPECT_FALSE(client.RequestUseBucket(7, 20, 3)) << "a dead player";
    // The three are the first pour, the scoop after the water arrived and the creative scoop. The
    // refused clicks sent nothing.
    EXPECT_EQ(links.axeUses.size(), 3u);
    // Held, the axe still strips through the same click.
    me->dying = 0;
    map.SetFront(7, 18, LOG, 0, false);
    me->heldSlot = 4;
    EXPECT_TRUE(client.RequestUseHeldTool(7, 18, 4));
    EXPECT_EQ(links.axeUses.size(), 4u);
    g_wellKnownItems = saved;
}

// In these cases the low two bits give the main direction, 0 left, 1 right, 2 above and 3 below,
// with 4 added for a block to the left and 8 for one above. Unit (10, 6) has its centre at (168,
// 104), 68 to the right and only 4 below, which gives 1. Unit (6, 0) has its centre at (104, 8),
// 92 above, which gives 8 + 2 = 10.
TEST(PlaceFacing, TheBitsSayWhereTheBlockLiesFromThePlayer)
{
    PlayerNS::Entity p;
    p.x = 100 - p.width / 2;
    p.y = 100 - p.height / 2;
    // The player's centre is (100, 100); unit (6, 6) has its centre at (104, 104).
    struct Case {
        int x, y, facing;
    } cases[] = {
        {10, 6, 1},     // right, below a little: bit 8 clear (the centre is above), angle small
        {0, 6, 4 | 0},  // left: the player is right of it
        {6, 0, 8 | 2},  // above: the player is below it
        {6, 12, 3},     // below
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerNS::PlaceFacing(p, c.x, c.y), c.facing) << c.x << "," << c.y;
}

} // namespace
