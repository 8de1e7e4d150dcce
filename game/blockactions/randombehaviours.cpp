// The random-event behaviours: each decides with its own draws and neighbour tests whether the
// block changes. (x, y) is always the origin of the front ticked. The order of the draws is part
// of the behaviour (the generator is shared with every other server behaviour).
#include <algorithm>
#include <cmath>

#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/liquidsimulator.h"
#include "blockactions/signalsender.h"
#include "blockactions/weightedpool.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/unit.h"
#include "world/worldmap.h"
#include "worldgen/noise.h"
#include "worldgen/treetypes.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// Tag of a unit whose grass cover shows.
constexpr uint32_t GRASS_COVER_TAG = 1;

// The behaviours' looks at cells are reads: they keep a compact section compact (the events land
// all over the active sections every tick, and most change nothing). A read cell is used before
// any write of the behaviour, as a compact cell shows what it held before its section was written.

// The cell when its chunk is loaded and it holds a front of its own (not a furniture sub-unit).
const WorldNS::Unit* RandomFrontCell(ActionServer& a, int x, int y)
{
    const WorldNS::Unit* u = a.Map().Chunks().PeekUnit(x, y);
    return u && u->HasFront() && !u->IsSubUnit() ? u : nullptr;
}

// A loaded unit with no front.
bool RandomNoFront(ActionServer& a, int x, int y)
{
    const WorldNS::Unit* u = a.Map().Chunks().PeekUnit(x, y);
    return u && !u->HasFront();
}

// The unit's water amount (0 .. 63); 0 for another liquid, no liquid or an unloaded unit.
int RandomWaterAmount(ActionServer& a, int x, int y)
{
    const WorldNS::Unit* u = a.Map().Chunks().PeekUnit(x, y);
    const int32_t water = g_wellKnownLiquids.water;
    if (!u || water <= 0 || u->LiquidID() != static_cast<uint32_t>(water)) return 0;
    return static_cast<int>(u->LiquidAmount());
}

// Some unit of columns x0 .. x1 and rows y0 .. y1 holds water of at least the amount.
bool RandomWaterWithin(ActionServer& a, int x0, int x1, int y0, int y1, int amount)
{
    for (int i = x0; i <= x1; ++i)
        for (int j = y0; j <= y1; ++j)
            if (RandomWaterAmount(a, i, j) >= amount) return true;
    return false;
}

bool RandomValidBlock(ActionServer& a, int32_t id)
{
    return id > 0 && static_cast<size_t>(id) < a.Map().Blocks().blocks.size();
}

// Picks a block of a grow group (one draw when the group has weight) and writes it at (x, y) with
// tag 0 when the map allows it there onto nothing.
void RandomGrowFromGroup(ActionServer& a, const std::vector<GrowEntry>& group, int x, int y, bool hanging)
{
    WeightedPool pool;
    for (const GrowEntry& e : group) pool.Add(e.blockId, e.weight);
    const int32_t id = pool.Pick();
    if (!RandomValidBlock(a, id)) return;
    const int at = hanging ? y + a.Map().Block(id).height : y;
    if (a.Map().CanPlaceFront(x, at, id, true, false)) a.Map().SetFront(x, at, id, 0, false);
}

// The group of an id in a table indexed by group id; null for 0 or an id outside it.
const std::vector<GrowEntry>* RandomGroup(const std::vector<std::vector<GrowEntry>>& groups, int32_t id)
{
    return id > 0 && static_cast<size_t>(id) < groups.size() ? &groups[static_cast<size_t>(id)] : nullptr;
}

// A light sensor whose state (its tag) disagrees with the light sends the signal that makes it agree.
void RandomLightTrigger(ActionServer& a, int x, int y, bool lit)
{
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u) return;
    const uint32_t tag = u->frontTag;
    bool on = false;
    if (lit && tag == 0) on = true;
    else if (!lit && tag == 1) on = false;
    else return;
    if (SignalSender* signals = a.Signals()) {
        signals->TriggerSignal(x, y, on, true);
        return;
    }
    // No wires: the trigger's own state still follows the light.
    if (a.Map().Block(static_cast<int>(u->FrontID())).isTrigger) a.Map().Chunks().SetFrontTag(x, y, on ? 1u : 0u);
}

// A grown tree's trunk segments below its crown, whatever its type's length.
constexpr int32_t MAX_GROWN_SEGMENTS = 24;

// A trunk tag's top byte: 8 plus the segment's texture shift, -8..8.
uint32_t RandomTrunkShift(double angle)
{
    return static_cast<uint32_t>(8 + static_cast<int32_t>(8.0 * std::sin(angle))) << 24;
}

// Bit 0 of the permutation entry ((24j mod 256) XOR s) * 64 + (v XOR s), taken mod 256, is 0.
bool RandomBranchBitClear(const Noise& noise, int32_t j, int32_t v)
{
    const uint32_t s = static_cast<uint32_t>(noise.Seed());
    const uint32_t index = (((24u * static_cast<uint32_t>(j)) % 256u) ^ s) * 64u + (static_cast<uint32_t>(v) ^ s);
    return (noise.Permutation()[index & 0xFFu] & 1u) == 0;
}

// No front of type TILE in columns x0 .. x1 of row y.
bool RandomRowFreeOfTiles(ActionServer& a, int x0, int x1, int y)
{
    for (int i = x0; i <= x1; ++i) {
        const WorldNS::Unit* u = a.Map().Chunks().PeekUnit(i, y);
        if (!u) return false;
        if (u->HasFront() && a.Map().Block(static_cast<int>(u->FrontID())).type == TILE) return false;
    }
    return true;
}

} // namespace

void RandomGrowGrass(ActionServer& a, int x, int y)
{
    WorldNS::WorldMap& map = a.Map();
    WorldNS::ChunkManager& chunks = map.Chunks();
    if (!chunks.IsAreaLoaded(x - 1, y - 2, 3, 4)) return;
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u) return;
    const int id = static_cast<int>(u->FrontID());
    const BlockData& b = map.Block(id);
    const BlockDataTable& table = map.Blocks();
    if (u->frontTag == GRASS_COVER_TAG) {
        if (map.IsSolid(x, y - 1)) {
            // Covered over: the grass dies.
            chunks.SetFrontTag(x, y, 0);
        } else {
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const uint32_t r = GameRandomDraw();
                    if (r % 2 != 0) continue;
                    const WorldNS::Unit* n = RandomFrontCell(a, x + dx, y + dy);
                    if (!n || n->frontTag != 0 || !map.Block(static_cast<int>(n->FrontID())).hasGrassCover) continue;
                    if (map.IsSolid(x + dx, y + dy - 1)) continue;
                    chunks.SetFrontTag(x + dx, y + dy, GRASS_COVER_TAG);
                }
            const std::vector<GrowEntry>* grow = RandomGroup(table.growGroups, b.growGroup);
            if (grow && GameRandomDraw() % 32 == 0) RandomGrowFromGroup(a, *grow, x, y - 1, false);
        }
    }
    // The ticked block may have changed above; the hanging growth belongs to the block ticked.
    const std::vector<GrowEntry>* hang = RandomGroup(table.hangGrowGroups, b.hangGrowGroup);
    if (hang && GameRandomDraw() % 64 == 0) RandomGrowFromGroup(a, *hang, x, y, true);
}

void RandomGrowVine(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 32 != 0) return;
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u || !RandomNoFront(a, x, y + 1)) return;
    a.Map().SetFront(x, y + 1, static_cast<int>(u->FrontID()), 0, false);
}

void RandomFarmland(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 8 != 0) return;
    if (!a.Map().Chunks().IsAreaLoaded(x - 8, y - 2, 17, 5)) return;
    if (!RandomFrontCell(a, x, y)) return;
    if (RandomWaterWithin(a, x - 8, x + 8, y - 2, y + 2, 60)) return;
    if (!RandomValidBlock(a, g_wellKnownBlocks.dirt)) return;
    a.Map().SetFront(x, y, g_wellKnownBlocks.dirt, 0, false);
}

void RandomGrowCrop(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 8 != 0) return;
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u) return;
    const uint32_t maxTag = static_cast<uint32_t>(std::max(0, a.Map().Block(static_cast<int>(u->FrontID())).maxTag));
    const uint32_t grown = std::min(u->frontTag + 1, maxTag);
    if (grown != u->frontTag) a.Map().Chunks().SetFrontTag(x, y, grown);
}

void RandomGrowMelon(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 8 != 0) return;
    WorldNS::ChunkManager& chunks = a.Map().Chunks();
    if (!chunks.IsAreaLoaded(x - 1, y - 1, 3, 3)) return;
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u) return;
    const BlockData& stem = a.Map().Block(static_cast<int>(u->FrontID()));
    const uint32_t maxTag = static_cast<uint32_t>(std::max(0, stem.maxTag));
    if (u->frontTag < maxTag) {
        chunks.SetFrontTag(x, y, std::min(u->frontTag + 1, maxTag));
        return;
    }
    const bool left = RandomNoFront(a, x - 1, y - 1) && RandomNoFront(a, x - 1, y) && RandomNoFront(a, x, y - 1);
    const bool right = RandomNoFront(a, x, y - 1) && RandomNoFront(a, x + 1, y - 1) && RandomNoFront(a, x + 1, y);
    if (!left && !right) return;
    const bool toRight = left && right ? (GameRandomDraw() % 2 == 1) : right;
    const int32_t melon = stem.transformId;
    if (!RandomValidBlock(a, melon)) return;
    a.Map().RemoveFront(x, y);
    if (toRight) a.Map().SetFront(x + 1, y, melon, 2, false);
    else a.Map().SetFront(x, y, melon, 1, false);
}

void RandomGrowSugarCane(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 8 != 0) return;
    if (!a.Map().Chunks().IsAreaLoaded(x - 20, y - 20, 41, 41)) return;
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u || !RandomNoFront(a, x, y - 1)) return;
    const uint32_t self = u->FrontID();
    int soilY = 0;
    bool found = false;
    for (int k = 1; k <= 6 && !found; ++k) {
        const WorldNS::Unit* below = a.Map().Chunks().PeekUnit(x, y + k);
        if (!below) return;
        if (below->HasFront() && below->FrontID() == self) continue;
        const int32_t id = static_cast<int32_t>(below->FrontID());
        const WellKnownBlockIds& w = g_wellKnownBlocks;
        if (id <= 0 || (id != w.dirt && id != w.coarseDirt && id != w.sandstone && id != w.sand)) return;
        soilY = y + k;
        found = true;
    }
    // Six canes below: the cane is as tall as it grows.
    if (!found) return;
    if (!RandomWaterWithin(a, x - 12, x + 12, soilY, soilY + 3, 20)) return;
    if (!RandomValidBlock(a, g_wellKnownBlocks.sugarCane)) return;
    a.Map().SetFront(x, y - 1, g_wellKnownBlocks.sugarCane, 0, false);
}

void RandomGrowKelp(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 8 != 0) return;
    if (!a.Map().Chunks().IsAreaLoaded(x - 4, y - 8, 10, 10)) return;
    for (int i = x - 1; i <= x; ++i) {
        for (int j = y - 3; j <= y - 2; ++j)
            if (!RandomNoFront(a, i, j)) return;
        for (int j = y - 3; j <= y; ++j)
            if (RandomWaterAmount(a, i, j) <= 60) return;
    }
    if (!RandomValidBlock(a, g_wellKnownBlocks.kelp)) return;
    a.Map().SetFront(x, y - 2, g_wellKnownBlocks.kelp, 0, false);
}

void RandomGrowTree(ActionServer& a, int x, int y)
{
    if (GameRandomDraw() % 64 != 0) return;
    WorldNS::WorldMap& map = a.Map();
    WorldNS::ChunkManager& chunks = map.Chunks();
    if (!chunks.IsAreaLoaded(x - 10, y - 60, 21, 70)) return;
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u || g_treeRegistry == nullptr) return;
    const int32_t trunk = map.Block(static_cast<int>(u->FrontID())).transformId;
    if (!RandomValidBlock(a, trunk)) return;
    const BlockData& trunkBlock = map.Block(trunk);
    if (!g_treeRegistry->Has(trunkBlock.treeId)) return;
    const TreeNS::Data& type = g_treeRegistry->Get(trunkBlock.treeId);
    // The soil: no furniture without collision under either column, one of the type's grounds.
    for (int i = x - 1; i <= x; ++i) {
        const WorldNS::Unit* soil = chunks.PeekUnit(i, y + 1);
        if (!soil) return;
        if (soil->HasFront()) {
            const BlockData& b = map.Block(static_cast<int>(soil->FrontID()));
            if (b.type == FURNITURE && b.collision != SOLID) return;
        }
    }
    const WorldNS::Unit* ground = chunks.PeekUnit(x, y + 1);
    if (!ground || !ground->HasFront() || !type.StandsOn(static_cast<int32_t>(ground->FrontID()))) return;

    Noise& noise = GetGlobalNoise();
    const int32_t n = std::min(type.length + static_cast<int32_t>(6.0 * std::fabs(noise.Get1D(x))), MAX_GROWN_SEGMENTS);
    // Without a segment the crown would stand where the base is.
    if (n < 1) return;
    // Room: both columns free from the sapling's row up to two units over the crown (the sapling
    // itself aside): the trunk is written over nothing.
    for (int j = y - 2 * n - 3; j <= y; ++j)
        for (int i = x - 1; i <= x; ++i)
            if (!(i == x && j == y) && !RandomNoFront(a, i, j)) return;
    for (int32_t j = 1; j < n; ++j) {
        const bool needsRoom = j == n - 1 || (j % 2 == 0 && RandomBranchBitClear(noise, j, x + j + y + 1));
        if (needsRoom && !RandomRowFreeOfTiles(a, x - 4, x + 4, y - 2 * j)) return;
    }

    map.RemoveFront(x, y);
    map.SetFront(x, y, trunk, RandomTrunkShift(x), false);
    for (int32_t k = 1; k < n; ++k) {
        const uint32_t branch = (k % 2 == 0 && RandomBranchBitClear(noise, k, k + 2 * x)) ? 0x10000u : 0u;
        map.SetFront(x, y - 2 * k, trunk, RandomTrunkShift(k / 3.0 + x) | static_cast<uint32_t>(k) | branch, false);
    }
    map.SetFront(x, y - 2 * n, trunk, RandomTrunkShift(n / 3.0 + x) | static_cast<uint32_t>(n + 64), false);
}

void RandomDayLightTrigger(ActionServer& a, int x, int y) { RandomLightTrigger(a, x, y, !a.IsNight()); }

void RandomMoonLightTrigger(ActionServer& a, int x, int y) { RandomLightTrigger(a, x, y, a.IsNight()); }

void RandomSmeltIce(ActionServer& a, int x, int y)
{
    const WorldNS::Unit* u = RandomFrontCell(a, x, y);
    if (!u) return;
    const uint32_t tag = u->frontTag;
    a.Map().RemoveFront(x, y);
    // What hung on the ice falls with it, and the liquids around flow into the gap.
    a.UpdateAroundArea(x, y, x + 1, y + 1, 15);
    const int32_t water = g_wellKnownLiquids.water;
    if (tag < 1 || tag > 63 || water <= 0) return;
    a.Map().Chunks().SetLiquidAt(x, y, water, static_cast<int>(tag));
    if (LiquidSimulator* liquids = a.GetServices().liquids) liquids->TriggerLiquid(x, y);
}

} // namespace Behaviours
} // namespace BlockNS
