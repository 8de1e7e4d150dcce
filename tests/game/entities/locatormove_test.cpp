// The NPC grid's rebuild taken in one walk with the moves: it must list and move exactly as the
// two separate walks do.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "entities/active.h"
#include "entities/collider.h"
#include "entities/locatormanager.h"
#include "entities/manager.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/locator.h"

using namespace EntityNS;

namespace {

struct ListedEntity : Active {
    ListedEntity() { SetControl(CONTROL_CHECK_BLOCK, true); }
    int payload = 0;
};

class ListedManager : public Manager<ListedEntity> {
public:
    explicit ListedManager(Collider* collider = nullptr) : Manager(true, collider) {}
    ListedEntity* Make(int payload, int32_t state = ENTRY_LIVE)
    {
        ListedEntity* e = Create(state);
        e->payload = payload;
        return e;
    }
};

// Pushes every sweep down by its own count of pixels and kills the entity at a chosen sweep.
class SinkingCollider : public Collider {
public:
    bool Move(Active& e, bool passPlatforms) override
    {
        ++sweeps;
        passed.push_back(passPlatforms);
        e.resolved.x = e.x;
        e.resolved.y = e.y + sweeps;
        if (sweeps == killAtSweep) e.SetState(STATE_KILLED, true);
        return true;
    }
    int sweeps = 0;
    int killAtSweep = -1;
    std::vector<bool> passed;
};

class SinkingManager : public ListedManager {
public:
    using ListedManager::ListedManager;
    void OnCollide(ListedEntity& e) override
    {
        e.x = e.resolved.x;
        e.y = e.resolved.y;
    }
};

// Two worlds made alike: one takes the grid's rebuild and the moves as two walks, the other as one.
struct Side {
    WorldNS::ChunkManager chunks;
    SinkingCollider collider;
    SinkingManager npcs{&collider};
    Side()
    {
        chunks.AddChunk(0, 0);
        chunks.AddChunk(1, 0);
    }
    void Populate()
    {
        // A plain mover, one taking three sub-steps, an inactive one with sub-steps (it is put on
        // its path but neither listed nor swept), one across the chunk border, one removed.
        ListedEntity* a = npcs.Make(1);
        a->x = 100;
        a->y = 200;
        a->width = 20;
        a->height = 30;
        ListedEntity* b = npcs.Make(2);
        b->previous.x = 300;
        b->previous.y = 300;
        b->x = 390;
        b->y = 330;
        b->width = 16;
        b->height = 16;
        b->subSteps = 3;
        ListedEntity* c = npcs.Make(3);
        c->previous.x = 0;
        c->x = 60;
        c->y = 500;
        c->width = 10;
        c->height = 10;
        c->subSteps = 2;
        c->SetControl(CONTROL_INACTIVE, true);
        ListedEntity* d = npcs.Make(4);
        d->x = WorldNS::LocatorGrid::SQUARE_PIXELS - 10;
        d->y = 900;
        d->width = 40;
        d->height = 40;
        ListedEntity* e = npcs.Make(5);
        e->x = 700;
        e->y = 700;
        e->width = 8;
        e->height = 8;
        npcs.Remove(*e);
    }
};

void ExpectSameGrids(Side& one, Side& two)
{
    for (int cx = 0; cx <= 1; ++cx) {
        SCOPED_TRACE(cx);
        const WorldNS::LocatorGrid& a = one.chunks.GetChunk(cx, 0)->locators[WorldNS::LOCATOR_NPC];
        const WorldNS::LocatorGrid& b = two.chunks.GetChunk(cx, 0)->locators[WorldNS::LOCATOR_NPC];
        ASSERT_EQ(a.Entries().size(), b.Entries().size());
        for (size_t i = 0; i < a.Entries().size(); ++i) {
            EXPECT_EQ(a.Entries()[i].handle, b.Entries()[i].handle);
            EXPECT_EQ(a.Entries()[i].x, b.Entries()[i].x);
            EXPECT_EQ(a.Entries()[i].y, b.Entries()[i].y);
            EXPECT_EQ(a.Entries()[i].w, b.Entries()[i].w);
            EXPECT_EQ(a.Entries()[i].h, b.Entries()[i].h);
        }
        ASSERT_EQ(a.Links().size(), b.Links().size());
        for (size_t i = 0; i < a.Links().size(); ++i) {
            EXPECT_EQ(a.Links()[i].entry, b.Links()[i].entry);
            EXPECT_EQ(a.Links()[i].next, b.Links()[i].next);
        }
    }
}

TEST(LocatorMoveTest, OneWalkListsAndMovesAsTheTwoWalksDo)
{
    for (int killAt : {-1, 2, 5}) {
        SCOPED_TRACE(killAt);
        Side two, one;
        two.collider.killAtSweep = one.collider.killAtSweep = killAt;
        two.Populate();
        one.Populate();
        RebuildLocator(two.chunks, WorldNS::LOCATOR_NPC, two.npcs);
        two.npcs.MoveAll(true);
        RebuildLocatorAndMove(one.chunks, WorldNS::LOCATOR_NPC, one.npcs, true);

        ExpectSameGrids(two, one);
        EXPECT_EQ(one.collider.sweeps, two.collider.sweeps);
        EXPECT_EQ(one.collider.passed, two.collider.passed);
        for (int id = 1; id <= 5; ++id) {
            SCOPED_TRACE(id);
            const ListedEntity* a = two.npcs.GetByEntityID(id);
            const ListedEntity* b = one.npcs.GetByEntityID(id);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a == nullptr) continue;
            EXPECT_EQ(a->x, b->x);
            EXPECT_EQ(a->y, b->y);
            EXPECT_EQ(a->subSteps, b->subSteps);
            EXPECT_EQ(a->stateBits, b->stateBits);
        }
        // The listed places are those before the moves: the first mover is found where it stood.
        std::vector<WorldNS::LocatorHandle> found;
        one.chunks.SearchByRect(WorldNS::LOCATOR_NPC, found, 20, 30, 100, 200);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(EntityOfLocatorHandle(found[0]).entityID, 1);
        // The inactive one is not listed, yet moved along its path.
        one.chunks.SearchByRect(WorldNS::LOCATOR_NPC, found, 200, 200, 0, 450);
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(one.npcs.GetByEntityID(3)->x, 60);
    }
}

} // namespace
