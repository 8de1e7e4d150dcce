// The destroyer head's brood: small eaters made at its centre on their tick counts (faster once
// hurt), only over a free loaded tile for the plain one, never by a head that is gone, and
// never for a type id the registry does not hold.
#include <gtest/gtest.h>

#include <vector>

#include "content/gamerandom.h"
#include "game/loader/modfixture.h"
#include "npcroutinefixture.h"
#include "npcs/npcregistry.h"

using KvTest::ModFixture;
using NpcNS::Entity;

namespace {

// Works with a registry loaded from a small mod, because the head makes its eaters by type id and
// their sizes come from the loaded definitions.
class DestroyerHeadTest : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/npcs.json", R"([{
            "small_hell_eater": {"width": 10, "height": 8, "health": 5},
            "small_fire_hell_eater": {"width": 12, "height": 12, "health": 5},
            "hell_destroyer_head": {"width": 40, "height": 40, "health": 300}}])"}});
        Load();
        // Without a successful load the ids looked up below would mean nothing, so the set-up
        // stops here.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        eater = RootRegistry(ModKind::NPC).GetID("small_hell_eater");
        fireEater = RootRegistry(ModKind::NPC).GetID("small_fire_hell_eater");
        headType = RootRegistry(ModKind::NPC).GetID("hell_destroyer_head");
        table.blocks.resize(NpcRoutineTest::BLOCK_COUNT);
        table.blocks[NpcRoutineTest::STONE].collision = BlockNS::SOLID;
        // The heads' centre at pixel 5020 is tile 313 (5020 / 16). The tests write to that tile
        // without a null check, so this chunk has to be loaded.
        chunks.AddChunk(0, 0);
        host.ids.smallHellEater = eater;
        host.ids.smallFireHellEater = fireEater;
        SeedGameRandom(7);
    }

    std::vector<Entity*> Made(int32_t type)
    {
        // Finds live entities only. New eaters are not among them until npcs.Prepare() has run.
        std::vector<Entity*> out;
        npcs.ForEachLive([&](Entity& e) {
            if (e.id == type) out.push_back(&e);
        });
        return out;
    }

    int32_t eater = 0, fireEater = 0, headType = 0;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    // The map refers to chunks and table, and the host to map and npcs, so this order of members
    // has to be kept.
    WorldNS::WorldMap map{chunks, table};
    NpcNS::Npc npcs{true, nullptr};
    NpcRoutineTest::RecordingHost host{map, npcs};
};

} // namespace

TEST_F(DestroyerHeadTest, EatersComeOnTheirTicksAndFasterOnceTheHeadIsHurt)
{
    struct Case {
        const char* what;
        int32_t health, time;
        bool solidCentre;
        int eaters, fireEaters;
    };
    // A healthy head makes a plain eater at 256 but not at 128, while at 100 of 300 health 128 is
    // enough. The fire ticks 192 and 448 both lie 192 past a multiple of 256, so they never meet a
    // plain eater's tick.
    const Case cases[] = {
        {"the first tick", 300, 0, false, 0, 0},
        {"an eater's tick", 300, 256, false, 1, 0},
        {"an eater's tick over a wall", 300, 256, true, 0, 0},
        {"not a tick", 300, 128, false, 0, 0},
        {"a fire eater's tick", 300, 448, false, 0, 1},
        {"a fire eater's tick over a wall", 300, 448, true, 0, 1},
        {"a third of health: every 128", 100, 128, false, 1, 0},
        {"half of health: fire every 256", 150, 192, false, 0, 1},
        {"badly hurt: an eater every 128", 10, 384, false, 1, 0},
        {"badly hurt: fire every 256", 10, 192, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        npcs.Clear();
        host.sounds.clear();
        Entity& head = npcs.Create(headType, 5000, 5000, 0, 0);
        head.health = c.health;
        head.time = c.time;
        const int tx = head.GetCenterTileX(), ty = head.GetCenterTileY();
        // The chunk is kept from case to case, so the tile is set or cleared each time; a wall
        // left over would stop the next plain eater.
        if (c.solidCentre)
            chunks.FindUnit(tx, ty)->WriteTileFront(NpcRoutineTest::STONE, 0);
        else
            chunks.FindUnit(tx, ty)->ClearFront();
        EXPECT_TRUE(NpcNS::RunBuiltinRoutine(NpcRoutine::HELL_DESTROYER_HEAD_AI, host, head));
        EXPECT_TRUE(Made(eater).empty() && Made(fireEater).empty()) << "made for the next flush only";
        npcs.Prepare();
        const std::vector<Entity*> eaters = Made(eater), fire = Made(fireEater);
        EXPECT_EQ(static_cast<int>(eaters.size()), c.eaters);
        EXPECT_EQ(static_cast<int>(fire.size()), c.fireEaters);
        // One sound goes with each eater made, so a tick blocked by the wall must be silent too.
        EXPECT_EQ(static_cast<int>(host.sounds.size()), c.eaters + c.fireEaters);
        for (Entity* e : eaters) {
            // The eater is shifted by half its own size: 10x8 puts its corner at (5015, 5016), and
            // 5 and 4 more give 5020.
            EXPECT_EQ(e->x + e->width / 2, 5020.0) << "centred on the head";
            EXPECT_EQ(e->y + e->height / 2, 5020.0);
            EXPECT_GE(e->spx, -2.0);
            EXPECT_LT(e->spx, 2.0);
        }
        for (Entity* e : fire) {
            EXPECT_GE(e->spy, -1.0);
            EXPECT_LT(e->spy, 1.0);
        }
    }
}

TEST_F(DestroyerHeadTest, AHeadThatIsGoneOrUnboundMakesNothing)
{
    Entity& head = npcs.Create(headType, 5000, 5000, 0, 0);
    // 512 is a multiple of both 256 and 128, so a head still in place would make an eater on this
    // tick.
    head.time = 256 * 2;
    head.health = 1;
    npcs.Remove(head);
    NpcNS::RunBuiltinRoutine(NpcRoutine::HELL_DESTROYER_HEAD_AI, host, head);
    npcs.Prepare();
    EXPECT_TRUE(Made(eater).empty());
    EXPECT_TRUE(Made(fireEater).empty());

    // Eater types the registry does not hold: logged, nothing made, the head goes on.
    Entity& other = npcs.Create(headType, 5000, 5000, 0, 0);
    // 960 is 3 * 256 + 192, a fire eater's tick for a badly hurt head, so the routine does get as
    // far as asking for a type.
    other.time = 960;
    other.health = 1;
    host.ids.smallHellEater = 0;
    host.ids.smallFireHellEater = 1 << 20;
    NpcNS::RunBuiltinRoutine(NpcRoutine::HELL_DESTROYER_HEAD_AI, host, other);
    npcs.Prepare();
    size_t live = 0;
    npcs.ForEachLive([&](Entity&) { ++live; });
    // The one left is the second head: the first went with its removal, and no eater joined.
    EXPECT_EQ(live, 1u);
    // A failed making must not be heard; the list was never cleared here, so this covers the
    // removed head as well.
    EXPECT_TRUE(host.sounds.empty());
}
