#pragma once
// A small loaded world for the NPC routines' tests: one chunk (0, 0), stone, a platform and a
// grass-group dirt block, scenes drawn as text, NPCs made straight in a manager (no type
// registry), a host that records what the built-ins asked of the side, and a tick that runs a
// routine, gravity and the collider's move as the AI and the manager's pass do.
//
// Scene characters: '#' stone, '=' platform, 'd' dirt (grass when 'G': dirt with front tag 1),
// '~' water (liquid id 1, full), 'o' a snow ball, '.' nothing. A scene's top-left character lies
// at tile (ox, oy).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "npcs/npcbuiltins.h"
#include "npcs/npcmanager.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace NpcRoutineTest {

enum : int { STONE = 1, PLATFORM, DIRT, SNOW_BALL, BLOCK_COUNT };
constexpr int GRASS_GROUP = 7;
constexpr int WATER = 1;

// Makes NPCs without type records and counts the say sounds.
class RoutineNpcs : public NpcNS::Npc {
public:
    explicit RoutineNpcs(EntityNS::Collider* collider) : NpcNS::Npc(true, collider) {}

    NpcNS::Entity& Place(int32_t typeId, double x, double y, int32_t width, int32_t height, bool gravity = true)
    {
        NpcNS::Entity* npc = EntityNS::Manager<NpcNS::Entity>::Create(EntityNS::ENTRY_LIVE);
        const int32_t entityID = npc->entityID;
        const uint32_t uniqueID = npc->uniqueID;
        npc->Init();
        npc->entityID = entityID;
        npc->uniqueID = uniqueID;
        npc->Setup(true, width, height, 0, 32, 32, 32, 32, 1.0f, 1.0f, x, y, 0.0, 0.0);
        npc->id = typeId;
        npc->hasGravity = gravity;
        npc->defaultGravity = npc->gravity = gravity ? GRAVITY : 0.0;
        npc->defaultMaxFallSpeed = npc->maxFallSpeed = MAX_FALL_SPEED;
        npc->defaultMaxSpeed = npc->maxSpeed = 1.0;
        npc->defaultJumpForce = npc->jumpForce = 6.0;
        npc->gfxWidth = 32;
        npc->gfxHeight = 32;
        npc->randSeed = 4242;
        npc->SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
        return *npc;
    }
    void SaySound(NpcNS::Entity&) override { ++says; }

    int says = 0;
};

// The side as the built-ins see it, recording every request.
class RecordingHost : public NpcNS::BuiltinHost {
public:
    RecordingHost(WorldNS::WorldMap& map, NpcNS::Npc& npcs) : m_map(map), m_npcs(npcs) {}

    struct Effect {
        int32_t event;
        double x, y;
    };
    struct Search {
        double x, y, halfWidth, halfHeight;
    };
    struct Flame {
        double x, y, speedX, speedY;
        float scale;
    };

    WorldNS::WorldMap& Map() override { return m_map; }
    NpcNS::Npc& Manager() override { return m_npcs; }
    bool ResolveTarget(const NpcNS::Entity&, NpcNS::TargetBox& box) override
    {
        if (!hasTarget) return false;
        box = target;
        return true;
    }
    double TypeJumpForce(const NpcNS::Entity&) override { return typeJumpForce; }
    double TypeMaxSpeed(const NpcNS::Entity&) override { return typeMaxSpeed; }
    bool IsServer() const override { return server; }
    // Liquids as the AI reads them (touchLiquidID from the overlapped cells); no speed factors.
    void CheckLiquid(NpcNS::Entity& npc, bool) override
    {
        npc.oldTouchLiquidID = npc.touchLiquidID;
        npc.touchLiquidID = 0;
        const int x0 = static_cast<int>(std::floor(npc.x / 16)), x1 = static_cast<int>(std::floor((npc.x + npc.width) / 16));
        const int y0 = static_cast<int>(std::floor(npc.y / 16)), y1 = static_cast<int>(std::floor((npc.y + npc.height) / 16));
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                const WorldNS::Unit* u = m_map.Chunks().FindUnit(x, y);
                if (u && u->HasLiquid() && npc.touchLiquidID == 0) npc.touchLiquidID = static_cast<int32_t>(u->LiquidID());
            }
        ++liquidChecks;
    }
    void ApplyLiquid(NpcNS::Entity& npc) override
    {
        npc.gravity = npc.defaultGravity;
        npc.maxSpeed = npc.defaultMaxSpeed;
        npc.jumpForce = npc.defaultJumpForce;
        npc.maxFallSpeed = npc.defaultMaxFallSpeed;
    }
    void PlaySound(NpcNS::BuiltinSound, int32_t x, int32_t y) override { sounds.push_back({x, y}); }
    void BreakFrontWithDrops(int32_t x, int32_t y) override
    {
        broken.push_back({x, y});
        m_map.Chunks().RemoveFrontAt(x, y);
    }
    void QueueEffect(int32_t event, double x, double y) override { effects.push_back({event, x, y}); }
    void SearchPlayers(double x, double y, double hw, double hh) override { searches.push_back({x, y, hw, hh}); }
    void SpawnFlame(double x, double y, double sx, double sy, float scale) override
    {
        flames.push_back({x, y, sx, sy, scale});
    }

    bool server = true;
    bool hasTarget = false;
    NpcNS::TargetBox target;
    double typeJumpForce = 6.0, typeMaxSpeed = 3.0;
    int liquidChecks = 0;
    std::vector<WorldNS::MapPos> sounds, broken;
    std::vector<Effect> effects;
    std::vector<Search> searches;
    std::vector<Flame> flames;

private:
    WorldNS::WorldMap& m_map;
    NpcNS::Npc& m_npcs;
};

class RoutineWorld : public testing::Test {
protected:
    RoutineWorld()
    {
        table.blocks.resize(BLOCK_COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[PLATFORM].collision = BlockNS::PLATFORM;
        table.blocks[DIRT].collision = BlockNS::SOLID;
        table.blocks[DIRT].group = GRASS_GROUP;
        chunks.AddChunk(0, 0);
        host.ids.grassGroup = GRASS_GROUP;
        host.ids.snowGlassBall = SNOW_BALL;
    }

    void Scene(std::initializer_list<const char*> rows)
    {
        int y = oy;
        for (const char* row : rows) {
            for (int i = 0; row[i] != '\0'; ++i) {
                WorldNS::Unit* u = chunks.FindUnit(ox + i, y);
                switch (row[i]) {
                case '#': u->WriteTileFront(STONE, 0); break;
                case '=': u->WriteTileFront(PLATFORM, 0); break;
                case 'd': u->WriteTileFront(DIRT, 0); break;
                case 'G': u->WriteTileFront(DIRT, 1); break;
                case 'o': u->WriteTileFront(SNOW_BALL, 0); break;
                case '~': u->SetLiquidBits(WATER, WorldNS::MAX_LIQUID_AMOUNT); break;
                default: break;
                }
            }
            ++y;
        }
    }
    double Px(double column) const { return (ox + column) * 16.0; }
    double Py(double row) const { return (oy + row) * 16.0; }

    // An NPC whose feet stand on the top of scene row `groundRow`, its left edge at the column.
    NpcNS::Entity& Stander(double column, int groundRow, int32_t width = 16, int32_t height = 24)
    {
        NpcNS::Entity& npc = npcs.Place(1, Px(column), Py(groundRow) - height, width, height);
        npc.SetState(EntityNS::STATE_STAND, true);
        return npc;
    }

    // One tick: the routine, gravity (unless the routine applies it), the free move, the sweep and
    // the collision response, then the tick count.
    void Tick(NpcNS::Entity& npc, const std::function<void(NpcNS::Entity&)>& routine, bool gravity = true)
    {
        routine(npc);
        if (gravity) NpcNS::ApplyNpcGravity(npc);
        npc.FreeStep();
        if (collider.Move(npc, false)) npcs.OnCollide(npc);
        ++npc.time;
    }

    int ox = 100, oy = 100;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    EntityNS::EntityCollider collider{true, chunks, &table};
    RoutineNpcs npcs{&collider};
    RecordingHost host{map, npcs};
};

} // namespace NpcRoutineTest
