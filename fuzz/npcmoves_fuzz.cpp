// The NPC movement routines and built-in behaviours under fuzzer-chosen NPCs and arguments: the
// input draws a small scene of tiles and water, an NPC's box, speeds, counters and script numbers
// (any double, NaN and the infinities among them), then a sequence of routine calls, each
// followed by the manager's move through the collider. Nothing may crash, hit undefined
// behaviour or throw; after every movement routine the speeds are finite and within the
// routines' bound, and the NPC's place stays finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "gamefuzz.h"
#include "entities/entitycollider.h"
#include "npcs/npcbuiltins.h"
#include "npcs/npcmanager.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

// Ids run STONE 1, PLATFORM 2, DIRT 3, BALL 4, so BLOCK_COUNT comes out as 5, the size handed to
// the one-chunk world. A new block goes before BLOCK_COUNT.
enum : int { STONE = 1, PLATFORM, DIRT, BALL, BLOCK_COUNT };
constexpr int ORIGIN = 100; // the scene's top-left tile
// Tiles 100 to 147 on both axes, which is pixels 1600 to 2367 at 16 a tile. DrawScene dereferences
// these units unchecked, so the square must stay inside the loaded chunk.
constexpr int SCENE = 48;   // tiles a side

// A server-side manager built without a type registry, so its NPCs are made bare and get their
// fields by hand.
struct FuzzNpcs : NpcNS::Npc {
    explicit FuzzNpcs(EntityNS::Collider* collider) : NpcNS::Npc(true, collider) {}
    NpcNS::Entity& Make()
    {
        // The qualified call goes to the base manager's Create, since the NPC manager's own takes
        // a type id. The ids it assigned are saved around Init and put back afterwards, so the
        // entry keeps them whatever Init resets.
        NpcNS::Entity* npc = EntityNS::Manager<NpcNS::Entity>::Create(EntityNS::ENTRY_LIVE);
        const int32_t entityID = npc->entityID;
        const uint32_t uniqueID = npc->uniqueID;
        npc->Init();
        npc->entityID = entityID;
        npc->uniqueID = uniqueID;
        return *npc;
    }
};

// Answers the routines from plain fields that each input fills, and traps when a routine hands out
// a place or speed that is not finite.
struct FuzzHost : NpcNS::BuiltinHost {
    FuzzHost(WorldNS::WorldMap& map, NpcNS::Npc& npcs) : map(map), npcs(npcs) {}
    WorldNS::WorldMap& Map() override { return map; }
    NpcNS::Npc& Manager() override { return npcs; }
    bool ResolveTarget(const NpcNS::Entity&, NpcNS::TargetBox& box) override
    {
        // The box is written even when there is no target; the return value alone tells the
        // routine whether to use it.
        box = target;
        return hasTarget;
    }
    double TypeJumpForce(const NpcNS::Entity&) override { return jumpForce; }
    double TypeMaxSpeed(const NpcNS::Entity&) override { return maxSpeed; }
    bool IsServer() const override { return server; }
    void CheckLiquid(NpcNS::Entity& npc, bool) override
    {
        // The old id has to be taken before the new one overwrites it. Where no unit is loaded
        // under the NPC's centre, the liquid becomes 0.
        npc.oldTouchLiquidID = npc.touchLiquidID;
        const WorldNS::Unit* u = map.Chunks().FindUnit(npc.GetCenterTileX(), npc.GetCenterTileY());
        npc.touchLiquidID = u ? static_cast<int32_t>(u->LiquidID()) : 0;
    }
    void ApplyLiquid(NpcNS::Entity& npc) override
    {
        // Liquid changes nothing here: both values just return to their defaults, which may
        // themselves be NaN or infinite for a given input.
        npc.gravity = npc.defaultGravity;
        npc.maxSpeed = npc.defaultMaxSpeed;
    }
    void PlaySound(NpcNS::BuiltinSound, int32_t, int32_t) override {}
    // Really removes the tile, so later steps of the same input move through the changed scene.
    void BreakFrontWithDrops(int32_t x, int32_t y) override { map.Chunks().RemoveFrontAt(x, y); }
    void QueueEffect(int32_t, double x, double y) override
    {
        if (!std::isfinite(x) || !std::isfinite(y)) __builtin_trap();
    }
    void SearchPlayers(double x, double y, double, double) override
    {
        if (!std::isfinite(x) || !std::isfinite(y)) __builtin_trap();
    }
    void SpawnFlame(double x, double y, double sx, double sy, float) override
    {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sx) || !std::isfinite(sy)) __builtin_trap();
    }

    WorldNS::WorldMap& map;
    NpcNS::Npc& npcs;
    bool server = true, hasTarget = false;
    NpcNS::TargetBox target;
    double jumpForce = 6.0, maxSpeed = 3.0;
};

struct World {
    World()
    {
        BlockDataTable& table = ground.blocks;
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[PLATFORM].collision = BlockNS::PLATFORM;
        table.blocks[DIRT].collision = BlockNS::SOLID;
        // This 7 must equal grassGroup below, so that the routines find DIRT where they look for
        // that group. The number itself does not matter.
        table.blocks[DIRT].group = 7;
        host.ids.grassGroup = 7;
        host.ids.snowGlassBall = BALL;
    }
    // Members are built in this order and each needs the earlier ones: the collider takes the
    // ground, the NPC manager takes the collider, and the host refers to the map and the manager.
    GameFuzz::OneChunkWorld ground{BLOCK_COUNT};
    EntityNS::EntityCollider collider{true, ground.chunks, &ground.blocks};
    FuzzNpcs npcs{&collider};
    FuzzHost host{ground.map, npcs};
};

World& TheWorld()
{
    // Built once and shared by all inputs, so each run has to redraw the scene and clear the NPCs
    // before using it.
    static World world;
    return world;
}

// A script's number: mostly ordinary, sometimes not finite or extreme.
double Number(FuzzedDataProvider& in)
{
    // Draws 5 to 9 fall to the default, so about half the numbers are ordinary. Once the input is
    // used up the provider returns the lowest value, 0, and every further number is NaN.
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return in.ConsumeFloatingPoint<double>();
    case 4: return in.ConsumeBool() ? 1e-300 : -1e-300;
    default: return in.ConsumeFloatingPointInRange(-20.0, 20.0);
    }
}

int32_t Count(FuzzedDataProvider& in)
{
    // Either the whole int32 range, INT32_MIN and INT32_MAX included, or a small value from -4 to
    // 300 that is likelier to reach the ordinary branches.
    return in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange<int32_t>(-4, 300);
}

void DrawScene(World& w, FuzzedDataProvider& in)
{
    // Wipes what the previous input drew; strokes then overwrite each other in order.
    for (int x = 0; x < SCENE; ++x)
        for (int y = 0; y < SCENE; ++y) *w.ground.chunks.FindUnit(ORIGIN + x, ORIGIN + y) = WorldNS::Unit();
    const int strokes = in.ConsumeIntegralInRange(0, 64);
    for (int i = 0; i < strokes; ++i) {
        const int x = in.ConsumeIntegralInRange(0, SCENE - 1), y = in.ConsumeIntegralInRange(0, SCENE - 1);
        const int len = in.ConsumeIntegralInRange(1, 16);
        const int kind = in.ConsumeIntegralInRange(0, 5);
        const bool across = in.ConsumeBool();
        for (int k = 0; k < len; ++k) {
            // Strokes are clamped at the scene's edge: x = 45 with length 16 writes columns 145
            // and 146, then column 147 fourteen times.
            const int ux = ORIGIN + (across ? std::min(x + k, SCENE - 1) : x);
            const int uy = ORIGIN + (across ? y : std::min(y + k, SCENE - 1));
            WorldNS::Unit* u = w.ground.chunks.FindUnit(ux, uy);
            switch (kind) {
            case 0: u->WriteTileFront(STONE, 0); break;
            case 1: u->WriteTileFront(PLATFORM, 0); break;
            case 2: u->WriteTileFront(DIRT, 1); break;
            case 3: u->WriteTileFront(BALL, 0); break;
            case 4: u->SetLiquidBits(1, WorldNS::MAX_LIQUID_AMOUNT); break;
            // Clearing lets a later stroke cut gaps into walls and floors drawn earlier.
            default: u->ClearFront(); break;
            }
        }
    }
}

void CheckSpeeds(const NpcNS::Entity& npc)
{
    // Finiteness is tested first because NaN > bound is false, so the bound test alone would let
    // NaN pass.
    if (!std::isfinite(npc.spx) || !std::isfinite(npc.spy)) __builtin_trap();
    if (std::fabs(npc.spx) > NpcNS::MAX_ROUTINE_SPEED || std::fabs(npc.spy) > NpcNS::MAX_ROUTINE_SPEED) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    FuzzedDataProvider in(data, size);
    // Ties the random draws inside the routines to the input.
    SeedGameRandom(in.ConsumeIntegral<uint32_t>());
    DrawScene(w, in);
    w.npcs.Clear();
    NpcNS::Entity& npc = w.npcs.Make();
    // The box within reach of the scene (the world keeps NPCs in loaded places); all else free.
    const double x = in.ConsumeFloatingPointInRange(ORIGIN * 16.0 - 400, (ORIGIN + SCENE) * 16.0 + 400);
    // From 1200 to 2768, so the NPC may start up to 400 pixels outside the drawn tiles.
    const double y = in.ConsumeFloatingPointInRange(ORIGIN * 16.0 - 400, (ORIGIN + SCENE) * 16.0 + 400);
    // Boxes up to 256 pixels: the larger ones the type data allows only slow the sweeps down.
    const int32_t width = in.ConsumeIntegralInRange(0, 256), height = in.ConsumeIntegralInRange(0, 256);
    // Setup comes before the assignments below, so the drawn values are the ones that stand.
    npc.Setup(true, width, height, 0, 32, 32, 32, 32, 1.0f, 1.0f, x, y, 0.0, 0.0);
    npc.hasGravity = in.ConsumeBool();
    // Live and default values get the same number, because ApplyLiquid copies the gravity and
    // maxSpeed defaults back and would otherwise undo the draw.
    npc.defaultGravity = npc.gravity = in.ConsumeBool() ? Number(in) : NpcNS::Npc::GRAVITY;
    npc.maxFallSpeed = npc.defaultMaxFallSpeed = Number(in);
    npc.maxSpeed = npc.defaultMaxSpeed = Number(in);
    npc.spx = Number(in);
    npc.spy = Number(in);
    npc.stateBits = in.ConsumeIntegral<uint8_t>();
    npc.time = Count(in);
    npc.frame = Count(in);
    npc.frames = Count(in);
    npc.frameSpeed = Count(in);
    npc.frameStyle = in.ConsumeIntegralInRange(0, 2);
    npc.gfxWidth = Count(in);
    npc.gfxHeight = Count(in);
    npc.state = Count(in);
    npc.stateTimer = Count(in);
    npc.walkTimer = Count(in);
    npc.phaseLength = Count(in);
    npc.walking = in.ConsumeBool();
    npc.hurry = in.ConsumeBool();
    npc.noMove = in.ConsumeBool();
    npc.canClimbWall = in.ConsumeBool();
    npc.climbing = in.ConsumeBool();
    npc.noFixByBlock = in.ConsumeBool();
    npc.jumpCount = in.ConsumeIntegral<uint8_t>();
    npc.tag = Count(in);
    npc.health = Count(in);
    npc.maxHealth = Count(in);
    npc.touchLiquidID = in.ConsumeIntegralInRange(0, 3);
    // Tiles 92 to 156, so the saved place can also lie outside the scene.
    npc.saveXi = ORIGIN + in.ConsumeIntegralInRange(-8, SCENE + 8);
    npc.saveYi = ORIGIN + in.ConsumeIntegralInRange(-8, SCENE + 8);
    npc.watchAngle = Number(in);
    npc.moveAngle = in.ConsumeFloatingPointInRange(-10.0, 10.0);
    npc.randSeed = in.ConsumeIntegral<uint32_t>();
    npc.SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
    // Drawn apart from the NPC's own limits, so the type's values and the NPC's may disagree.
    w.host.jumpForce = Number(in);
    w.host.maxSpeed = Number(in);
    w.host.hasTarget = in.ConsumeBool();
    // Finite but up to a million pixels away, with sizes down to 0. The braces fix the order of
    // the four draws, left to right.
    w.host.target = NpcNS::TargetBox{in.ConsumeFloatingPointInRange(-1e6, 1e6), in.ConsumeFloatingPointInRange(-1e6, 1e6),
                                     in.ConsumeIntegralInRange(0, 64), in.ConsumeIntegralInRange(0, 64)};

    // The draw below takes its upper end from this array's size, so a new entry is picked up at
    // once but changes which routine existing inputs select.
    const NpcRoutine routines[] = {
        NpcRoutine::SHEEP_AI, NpcRoutine::VILLAGER_AI, NpcRoutine::ENDER_DRAGON_AI, NpcRoutine::SNAKE_HEAD_AI,
        NpcRoutine::SNAKE_BODY_AI, NpcRoutine::HELL_DESTROYER_BODY_AI, NpcRoutine::ON_SNOW_QUEEN_KILLED,
        NpcRoutine::ON_NETHER_DESTROYER_KILLED, NpcRoutine::CREATE_HUMAN_BONE, NpcRoutine::SHEEP_DRAW};
    // Stops when the bytes run out; an empty provider would only repeat case 0 with the same
    // arguments.
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
        bool bounded = true;
        // Both 9 and 10 reach the default, giving the built-in routines two chances in eleven.
        switch (in.ConsumeIntegralInRange(0, 10)) {
        case 0: NpcNS::RandomWalk(w.host, npc, Count(in), Count(in), Count(in), Count(in)); break;
        case 1: NpcNS::Walk(w.host, npc, in.ConsumeBool()); break;
        case 2: NpcNS::Swim(w.host, npc, in.ConsumeBool()); break;
        case 3: NpcNS::Fly(w.host, npc, in.ConsumeBool(), in.ConsumeBool(), Number(in)); break;
        case 4: NpcNS::RandomTeleport(w.host, npc, Count(in), in.ConsumeBool(), in.ConsumeBool()); break;
        case 5: NpcNS::Jump(w.host, npc, in.ConsumeBool()); break;
        case 6:
            NpcNS::NeedsJump(w.host, npc);
            // Not held to the speed bound: on the first step the speeds may still be the raw NaN
            // or infinity drawn above.
            bounded = false;
            break;
        case 7:
            NpcNS::FindLiquid(w.ground.map, npc);
            bounded = false;
            break;
        case 8:
            NpcNS::ApplyNpcGravity(npc);
            break;
        default:
            // The side chosen here stays in force for the following steps until this case draws
            // again.
            w.host.server = in.ConsumeBool();
            NpcNS::RunBuiltinRoutine(routines[in.ConsumeIntegralInRange<size_t>(0, std::size(routines) - 1)], w.host, npc);
            bounded = false;
            break;
        }
        // Must run before SafeValue below, which would hide an unbounded speed left by the
        // routine.
        if (bounded) CheckSpeeds(npc);
        // The manager's pass moves only bounded speeds.
        npc.spx = NpcNS::SafeValue(npc.spx);
        npc.spy = NpcNS::SafeValue(npc.spy);
        npc.FreeStep();
        if (w.collider.Move(npc, false)) w.npcs.OnCollide(npc);
        if (!std::isfinite(npc.x) || !std::isfinite(npc.y)) __builtin_trap();
        // Wraps to 0 at INT32_MAX, a value Count can draw, since adding 1 there would be signed
        // overflow in the target itself.
        npc.time = npc.time < INT32_MAX ? npc.time + 1 : 0;
    }
    return 0;
}
