#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blocks/blockdata.h"
#include "content/gamerandom.h"
#include "effects/soundnames.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

void DirectionPlaced(ActionServer& a, int x, int y, const PlaceParameter& p)
{
    if (!a.Map().IsUnitLoaded(x, y)) return;
    a.Map().Chunks().SetFrontTag(x, y, (p.placeDir & 4) == 0 ? 1u : 0u);
}

void PaintingPlaced(ActionServer& a, int x, int y, const PlaceParameter&)
{
    int id = 0;
    if (a.Map().GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id <= 0) return;
    const int32_t maxTag = a.Map().Block(id).maxTag;
    if (maxTag <= 0) return;
    // One picture of the block's set, drawn at random.
    a.Map().Chunks().SetFrontTag(x, y, static_cast<uint32_t>(GameRandomDraw() % static_cast<uint32_t>(maxTag)));
}

void TowerPlaced(ActionServer&, int, int, const PlaceParameter&) {}

// A tower is taken down only by its own script: unscripted destruction leaves it standing.
void TowerDestroy(ActionServer&, int, int, const DestroyParameter&) {}

void NetherAltarDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    if (p.showEffect) a.PlaySoundAt(x, y, g_sounds.monster, 0);
    a.DefaultDestroy(x, y, p);
}

} // namespace Behaviours
} // namespace BlockNS
