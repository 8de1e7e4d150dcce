// The trunk of a tree cut: the cut segment and every one above it fall.
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/treefeller.h"
#include "content/gamerandom.h"
#include "players/playerentity.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// A trunk has at most 64 segments and its crown (the tag's index stays below 128).
constexpr int MAX_TRUNK_SEGMENTS = 128;
// The square around the trunk in which the nearest player decides the fall's side, in pixels.
constexpr double FELLER_SEARCH_HALF = 100.0;

} // namespace

void TreeDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    int id = 0;
    uint32_t tag = 0;
    if (!a.Map().ResolveFrontOrigin(x, y) || a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id < 1)
        return;
    struct Segment {
        int y;
        uint32_t tag;
    };
    std::vector<Segment> column;
    for (int sy = y; static_cast<int>(column.size()) < MAX_TRUNK_SEGMENTS; sy -= 2) {
        int here = 0;
        uint32_t hereTag = 0;
        if (a.Map().GetFrontIDTag(x, sy, here, hereTag) != WorldNS::WorldMap::OK || here != id) break;
        column.push_back({sy, hereTag});
    }

    bool facing = false;
    const PlayerNS::Entity* player = p.boom ? nullptr : a.NearestPlayer(16.0 * x + 8, 16.0 * y + 8, FELLER_SEARCH_HALF);
    if (player) facing = 16.0 * x + 8 > player->x + player->width / 2.0;
    else facing = GameRandomDraw() % 2 == 0;

    TreeFeller* feller = a.GetServices().trees;
    const bool falls = p.showEffect && p.dropItem && feller != nullptr;
    // A falling segment carries the tree's drops: the block's own item would come twice.
    DestroyParameter quiet = p;
    if (falls) quiet.dropItem = false;
    for (int i = static_cast<int>(column.size()) - 1; i >= 0; --i) {
        const Segment& s = column[static_cast<size_t>(i)];
        if (falls) feller->CreateSegment(id, x, s.y, s.tag, facing, i, !p.boom, 16 * x - 16, 16 * s.y - 16);
        a.DefaultDestroy(x, s.y, quiet);
    }
}

} // namespace Behaviours
} // namespace BlockNS
