/*
 * Place, destroy and click hooks of the blocks that hold contents or shoot. The place hooks share
 * PlaceEntityOf and the destroy hooks share DestroyWithEntity, each passing the entity kind its
 * block uses, and the two hooks of one block must name the same kind. The click hook changes no
 * contents: it plays the block's effects and hands its caller a result code.
 */
#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/blockentityhost.h"
#include "blockactions/mapentityhost.h"
#include "blockactions/nativebehaviours.h"
#include "blockentities/entitykinds.h"
#include "blockentities/machines.h"
#include "blocks/blockdata.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// Makes nothing when there is no entity host. A standard exception from the host is reported and
// goes no further, so the calling hook carries on with the block placed.
void PlaceEntityOf(ActionServer& a, int x, int y, int32_t kind, const PlaceParameter& p)
{
    BlockEntityHost* host = a.Entities();
    if (!host) return;
    try {
        host->PlaceEntity(x, y, kind, 0, p);
    } catch (const std::exception& e) {
        a.ReportHookFailure("PlaceEntity", x, y, e.what());
    }
}

// The entity goes first, while its block is still on the map; DefaultDestroy then takes the block
// with the same parameters.
void DestroyWithEntity(ActionServer& a, int x, int y, int32_t kind, const DestroyParameter& p)
{
    a.RemoveBlockEntity(x, y, kind, p);
    a.DefaultDestroy(x, y, p);
}

} // namespace

void ChestPlaced(ActionServer& a, int x, int y, const PlaceParameter& p) { PlaceEntityOf(a, x, y, KIND_STORAGE, p); }
void FurnacePlaced(ActionServer& a, int x, int y, const PlaceParameter& p) { PlaceEntityOf(a, x, y, KIND_SMELT, p); }
void BrewingStandPlaced(ActionServer& a, int x, int y, const PlaceParameter& p)
{
    PlaceEntityOf(a, x, y, KIND_BREW, p);
}

void ShooterPlaced(ActionServer& a, int x, int y, const PlaceParameter& p)
{
    PlaceEntityOf(a, x, y, KIND_SHOOTER, p);
    // The placer's facing (left, top, bottom, right) turns into the shooter's (left, right, up,
    // down) as the placer sees it: it shoots away from the side it was placed against.
    static const int32_t DIRECTION[4] = {1, 0, 3, 2};
    // A placeDir outside 0..3 would read past the table, so it falls back to direction 0.
    const int32_t dir = p.placeDir >= 0 && p.placeDir < 4 ? DIRECTION[p.placeDir] : 0;
    if (BlockEntityHost* host = a.Entities()) {
        try {
            // The direction is set after PlaceEntityOf because it belongs to the entity made
            // there; this runs even if that call failed and was reported.
            host->SetShooterDirection(x, y, dir);
        } catch (const std::exception& e) {
            a.ReportHookFailure("SetShooterDirection", x, y, e.what());
        }
    } else {
        // The map's own entity, made with the block.
        MapEntityHost(a.Map()).SetShooterDirection(x, y, dir);
    }
}

void ChestDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    DestroyWithEntity(a, x, y, KIND_STORAGE, p);
}
void InsideChestDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    DestroyWithEntity(a, x, y, KIND_STORAGE, p);
}
void FurnaceDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    DestroyWithEntity(a, x, y, KIND_SMELT, p);
}
void ShooterDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    DestroyWithEntity(a, x, y, KIND_SHOOTER, p);
}
void BrewingStandDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    DestroyWithEntity(a, x, y, KIND_BREW, p);
}

int32_t ClickStorage(ActionServer& a, int x, int y, PlayerNS::Entity&, const ClickParameter&)
{
    int id = 0;
    // Only the sound depends on finding the block; the animation and the STORAGE result follow
    // either way.
    if (a.Map().GetFrontID(x, y, id) == WorldNS::WorldMap::OK && id > 0) {
        const BlockData& b = a.Map().Block(id);
        a.PlaySoundAt(x, y, b.functionSoundId, b.functionSoundGroupId);
    }
    // The lid opens.
    a.PlayAnimation(x, y, 0, 4, 4, true, 0);
    return ClickResult::STORAGE;
}

} // namespace Behaviours
} // namespace BlockNS
