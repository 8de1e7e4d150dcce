#include <algorithm>

#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "items/item.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

double Draw01() { return GameRandomDraw() / 65536.0; }

bool IsFarmland(ActionServer& a, int x, int y)
{
    int id = 0;
    return a.Map().GetFrontID(x, y, id) == WorldNS::WorldMap::OK && id > 0 && id == g_wellKnownBlocks.farmland;
}

} // namespace

void GrassDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    if (p.dropItem && GameRandomDraw() % 4 == 0) {
        const double u2 = Draw01();
        const double u3 = Draw01();
        a.CreateDrop(16.0 * x + 8, 16.0 * y + 8, g_wellKnownItems.seed, 1, 2 * u3 - 1, 2 * u2 - 3);
    }
    a.DefaultDestroy(x, y, p);
}

void CropDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    int id = 0;
    uint32_t tag = 0;
    if (p.dropItem && a.Map().GetFrontIDTag(x, y, id, tag) == WorldNS::WorldMap::OK && id > 0) {
        double cx = 0, cy = 0;
        a.Map().GetFrontCenterXY(x, y, cx, cy);
        const BlockData& b = a.Map().Block(id);
        // The tag is the crop's growth: a riper crop gives more, within each drop's bounds.
        const int64_t stage = static_cast<int64_t>(tag & 0xFFFF);
        for (const CropDrop& drop : b.cropDrops) {
            if (drop.itemId <= 0) continue;
            const int64_t k = stage + GameRandomDraw() % 2;
            const int64_t count = k > drop.maxCount ? drop.maxCount : std::max<int64_t>(k, drop.minCount);
            if (count <= 0) continue;
            const double u2 = Draw01();
            const double u3 = Draw01();
            a.CreateDrop(cx, cy, drop.itemId, static_cast<int32_t>(count), 4 * u3 - 2, 3 * u2 - 4);
        }
    }
    a.DefaultDestroy(x, y, p);
}

void MelonDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    int id = 0;
    uint32_t tag = 0;
    if (a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) {
        a.DefaultDestroy(x, y, p);
        return;
    }
    const int32_t stem = a.Map().Block(id).transformId;
    // The melon grew from the stem it replaced (tag 2: the stem stood one unit to its left); the
    // stem comes back where its soil is still farmland.
    const int stemX = tag == 2 ? x - 1 : x;
    const bool replant = !p.boom && IsFarmland(a, stemX, y + 1);
    a.DefaultDestroy(x, y, p);
    if (replant && stem > 0) a.PlaceFront(stemX, y, stem, 0, false, true, true);
}

} // namespace Behaviours
} // namespace BlockNS
