#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/liquidsimulator.h"
#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "effects/soundnames.h"
#include "players/playerentity.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// The door's swing: three frames of six ticks, forward when opening.
void Swing(ActionServer& a, int x, int y, bool forward, uint32_t tag)
{
    a.PlayAnimation(x, y, 0, 3, 6, forward, static_cast<int>(tag));
    a.PlaySoundAt(x, y, 0, g_soundGroups.door);
}

// The columns [c0, c1] and rows [r0, r1] are loaded and hold only fragile fronts, which are
// broken; true when the area is empty afterwards.
bool ClearForDoor(ActionServer& a, int c0, int c1, int r0, int r1)
{
    WorldNS::WorldMap& map = a.Map();
    WorldNS::ChunkManager& chunks = map.Chunks();
    if (c1 < c0 || r1 < r0) return true;
    if (!chunks.IsAreaLoaded(c0, r0, c1 - c0, r1 - r0)) return false;
    for (int i = c0; i <= c1; ++i)
        for (int j = r0; j <= r1; ++j) {
            const WorldNS::Unit* u = chunks.FindUnit(i, j);
            if (u && u->HasFront() && !map.Block(static_cast<int>(u->FrontID())).isFragile) return false;
        }
    for (int i = c0; i <= c1; ++i)
        for (int j = r0; j <= r1; ++j) {
            int ox = i, oy = j;
            if (map.ResolveFrontOrigin(ox, oy)) a.DestroyFront(ox, oy, DestroyParameter::Plain());
        }
    for (int i = c0; i <= c1; ++i)
        for (int j = r0; j <= r1; ++j) {
            const WorldNS::Unit* u = chunks.FindUnit(i, j);
            if (!u || u->HasFront()) return false;
        }
    return true;
}

} // namespace

bool OpenDoor(ActionServer& a, int x, int y)
{
    WorldNS::WorldMap& map = a.Map();
    int id = 0;
    if (map.GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id <= 0) return false;
    const int closedId = id;
    const BlockData& closed = map.Block(id);
    const int openId = closed.transformId;
    const BlockData* open = a.BlockOf(openId);
    if (!open || open->type != FURNITURE || closed.type != FURNITURE) return false;
    const int cw = closed.width, ch = closed.height, ow = open->width, oh = open->height;
    const int top = y - ch + 1, bottom = y - ch + oh;

    // The door opens away from the nearest player: to the left when the player stands to its right.
    double cx = 0, cy = 0;
    map.GetFrontCenterXY(x, y, cx, cy);
    bool sideA = false;
    if (PlayerNS::Entity* p = a.NearestPlayer(cx, cy, 160.0)) sideA = cx < p->x + p->width / 2.0;
    int ox = 0;
    uint32_t tag = 0;
    bool found = false;
    for (int attempt = 0; attempt < 2 && !found; ++attempt, sideA = !sideA) {
        if (sideA) {
            ox = x - ow + cw;
            tag = 0;
            found = ClearForDoor(a, ox, ox + ow - 2, top, bottom);
        } else {
            ox = x - cw / 2;
            tag = 1;
            found = ClearForDoor(a, ox + 1, ox + ow - 1, top, bottom);
        }
    }
    if (!found) return false;
    // The clearing may have broken what the door stood on: it must still be there.
    if (map.GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id != closedId) return false;
    const int nx = ox + ow / 2, ny = y - ch + oh;
    const WorldNS::WorldMap::Area area = map.FurnitureArea(nx, ny, openId);
    if (!map.Chunks().IsAreaLoaded(area.left, area.top, area.width - 1, area.height - 1)) return false;

    if (LiquidSimulator* liquids = a.GetServices().liquids)
        for (int i = x - 1; i <= x + 1; ++i)
            for (int j = y - ch; j <= y + 1; ++j)
                if (map.IsUnitLoaded(i, j)) liquids->TriggerLiquid(i, j);
    map.RemoveFront(x, y);
    map.SetFront(nx, ny, openId, tag, true);
    Swing(a, nx, ny, true, tag);
    return true;
}

bool CloseDoor(ActionServer& a, int x, int y)
{
    WorldNS::WorldMap& map = a.Map();
    int id = 0;
    uint32_t tag = 0;
    if (map.GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return false;
    const BlockData& open = map.Block(id);
    const int closedId = open.transformId;
    if (!a.BlockOf(closedId)) return false;
    const int ow = open.width, oh = open.height;
    const int cx = x + (tag == 0 ? ow - 1 : 0) - ow / 2;
    // Nothing is removed unless the closed door can be written whole.
    const WorldNS::WorldMap::Area area = map.FurnitureArea(cx, y, closedId);
    if (!map.Chunks().IsAreaLoaded(area.left, area.top, area.width - 1, area.height - 1)) return false;
    map.RemoveFront(x, y);
    map.SetFront(cx, y, closedId, 0, true);
    WorldNS::ChunkManager& chunks = map.Chunks();
    for (int j = y - oh + 1; j <= y; ++j)
        if (chunks.IsUnitLoaded(cx, j)) chunks.RemoveLiquidAt(cx, j);
    Swing(a, cx, y, false, tag);
    return true;
}

int32_t ClickOpenDoor(ActionServer& a, int x, int y, PlayerNS::Entity&, const ClickParameter&)
{
    OpenDoor(a, x, y);
    return 0;
}

int32_t ClickCloseDoor(ActionServer& a, int x, int y, PlayerNS::Entity&, const ClickParameter&)
{
    CloseDoor(a, x, y);
    return 0;
}

void DoorActivated(ActionServer& a, int x, int y, bool on)
{
    int id = 0;
    if (a.Map().GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id <= 0) return;
    const int32_t sub = a.Map().Block(id).subGroup;
    if (on && sub == g_wellKnownBlocks.subGroupClosedDoor && sub > 0) OpenDoor(a, x, y);
    else if (!on && sub == g_wellKnownBlocks.subGroupOpenedDoor && sub > 0) CloseDoor(a, x, y);
}

void LampActivated(ActionServer& a, int x, int y, bool on)
{
    int id = 0;
    uint32_t tag = 0;
    if (a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return;
    const bool lit = tag == 0 && on;
    if (!lit && !(tag == 1 && !on)) return;
    // The tag alone says the lamp is lit: each client lights it from the lamp block's own light
    // colour. A front state is a heat glow (red), which worlds saved by earlier versions kept on
    // their lit lamps: it goes with the next switch.
    a.Map().Chunks().SetFrontTag(x, y, lit ? 1 : 0);
    if (WorldNS::Unit* u = a.Map().Chunks().FindUnit(x, y); u && u->FrontState() != 0) u->SetFrontState(0);
}

} // namespace Behaviours
} // namespace BlockNS
