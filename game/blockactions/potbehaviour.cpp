/*
 * Breaks a pot: rolls its loot, shows the break effect, then runs the default destruction. The
 * loot comes from the pot list of a biome, which is judged by a nearby player and not by the pot's
 * own position. One weighted entry is picked, and its count and drop speeds use further draws from
 * the game's shared generator.
 */
#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/weightedpool.h"
#include "content/gamerandom.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "effects/effectregistry.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/worldmap.h"
#include "worldgen/biomes.h"

namespace BlockNS {
namespace Behaviours {

namespace {

double PotDraw01() { return GameRandomDraw() / 65536.0; }

// The biome whose pot list a broken pot draws from: that of the nearest player within 500
// pixels, else the forest's.
int32_t PotBiome(ActionServer& a, int x, int y)
{
    PlayerNS::Entity* near = a.NearestPlayer(16.0 * x, 16.0 * y, 500.0);
    int32_t biome = 0;
    if (near) {
        auto* server = dynamic_cast<PlayerNS::PlayerServer*>(a.Players());
        if (server && server->GetSessionLinks()) biome = server->GetSessionLinks()->PlayerBiome(*near);
    }
    // No player in range, no session links and an unknown biome all end up here.
    if (biome <= 0) biome = g_wellKnownBiomes.forest;
    return biome;
}

void DropPotLoot(ActionServer& a, int x, int y)
{
    if (!g_biomeRegistry) return;
    const int32_t biome = PotBiome(a, x, y);
    // The forest id is returned untested by PotBiome, so this check covers it as well.
    if (biome < 0 || biome > g_biomeRegistry->MaxBiomeID()) return;
    const std::vector<BiomeNS::PotItem>& list = g_biomeRegistry->Biome(biome).pot;
    WeightedPool pool;
    // The pool holds list indexes, not item ids, so the pick leads back to the entry's count
    // bounds.
    for (size_t i = 0; i < list.size(); ++i) pool.Add(static_cast<int32_t>(i), list[i].weight);
    const int32_t pick = pool.Pick();
    if (pick < 0) return;
    const BiomeNS::PotItem& item = list[static_cast<size_t>(pick)];
    int64_t count = item.min;
    // Both bounds are included: min 2 and max 5 add 0 to 3. A fixed count takes no draw, which
    // matters to the order of later draws.
    if (item.min < item.max) count += GameRandomDraw() % (static_cast<int64_t>(item.max) - item.min + 1);
    double cx = 0, cy = 0;
    a.Map().GetFrontCenterXY(x, y, cx, cy);
    // Separate statements fix the order of the two draws, which C++ leaves open between call
    // arguments.
    const double u1 = PotDraw01();
    const double u2 = PotDraw01();
    if (count > 0) a.CreateDrop(cx, cy, item.itemId, static_cast<int32_t>(count), 4 * u2 - 2, 3 * u1 - 4);
}

} // namespace

void PotDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    if (p.dropItem) DropPotLoot(a, x, y);
    int id = 0;
    uint32_t tag = 0;
    if (p.showEffect && a.Effects() && a.Map().GetFrontIDTag(x, y, id, tag) == WorldNS::WorldMap::OK)
        a.Effects()->Add(EffectEventKind::POT_BREAK, 0, 0, 0, 0, g_effects.potBreak, static_cast<uint8_t>(tag),
                         16.0 * x + 8, 16.0 * y + 8);
    // This comes last because the loot's centre and the effect's tag are read from the pot while
    // it still stands.
    a.DefaultDestroy(x, y, p);
}

} // namespace Behaviours
} // namespace BlockNS
