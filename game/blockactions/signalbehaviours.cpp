// Blocks that send signals into the wires (switches, trapped chests) and the shooter a signal fires.
#include <algorithm>
#include <cstdint>

#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/toolcheck.h"
#include "blockactions/wiresystem.h"
#include "blockentities/machines.h"
#include "blocks/blockdata.h"
#include "content/gamerandom.h"
#include "effects/soundnames.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/legacyslot.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// A trapped chest's signal goes off again this many ticks after its click.
constexpr int32_t TRAPPED_SIGNAL_TICKS = 16;
// A shot leaves the shooter this fast along its facing; a dropped item more slowly.
constexpr double SHOT_SPEED = 15.0;
constexpr double THROW_SPEED = 4.0;

double SignalDraw01() { return GameRandomDraw() / 65536.0; }

} // namespace

int32_t ClickSwitch(ActionServer& a, int x, int y, PlayerNS::Entity&, const ClickParameter&)
{
    int id = 0;
    uint32_t tag = 0;
    if (a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return ClickResult::NONE;
    if (WireSystem* wires = a.Wires()) wires->TriggerSignal(x, y, tag == 0, true);
    return ClickResult::NONE;
}

int32_t ClickTrappedStorage(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p)
{
    if (WireSystem* wires = a.Wires()) {
        wires->TriggerSignal(x, y, true, false);
        wires->DelayTriggerSignal(x, y, TRAPPED_SIGNAL_TICKS, false, false);
    }
    return ClickStorage(a, x, y, player, p);
}

void ShooterActivated(ActionServer& a, int x, int y, bool on)
{
    auto* shooter = dynamic_cast<ShooterEntity*>(a.Map().GetBlockEntity(x, y));
    if (!shooter) return;
    // The latch: one shot per rising signal.
    if (!on) {
        shooter->active = false;
        return;
    }
    int id = 0;
    if (shooter->active || a.Map().GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id <= 0) return;
    shooter->active = true;
    int full[ShooterEntity::SLOT_COUNT];
    int count = 0;
    for (int i = 0; i < ShooterEntity::SLOT_COUNT; ++i)
        if (!shooter->slots[static_cast<size_t>(i)].IsEmpty()) full[count++] = i;
    if (count == 0) return;
    SPIE& slot = shooter->slots[static_cast<size_t>(full[GameRandomDraw() % static_cast<uint32_t>(count)])];
    const Item* item = nullptr;
    if (g_itemRegistry) {
        const auto found = g_itemRegistry->items.find(slot.item->id);
        if (found != g_itemRegistry->items.end()) item = found->second.get();
    }
    // The exit point: beyond the block's side the shooter faces.
    const WorldNS::WorldMap::Area area = a.Map().FurnitureArea(x, y, id);
    const double left = 16.0 * area.left, top = 16.0 * area.top;
    const double right = left + 16.0 * area.width, bottom = top + 16.0 * area.height;
    const bool shoots = item && item->shootable && item->projectileID > 0;
    ToolNS::ProjectileMaker* projectiles = a.GetServices().projectiles;
    // The exit point lies half the thing's size out: a unit for an item, the projectile's larger
    // side for a shot (so a big one does not start inside the shooter).
    const int32_t side = shoots && projectiles ? projectiles->LargerSide(item->projectileID) : 0;
    const double reach = shoots && side > 0 ? static_cast<double>(side) : 16.0;
    static const int DX[4] = {-1, 1, 0, 0};
    static const int DY[4] = {0, 0, -1, 1};
    const int d = shooter->direction < 4 ? shooter->direction : 0;
    double ex = (left + right) / 2, ey = (top + bottom) / 2;
    if (d == 0) ex = left - reach / 2;
    if (d == 1) ex = right + reach / 2;
    if (d == 2) ey = top - reach / 2;
    if (d == 3) ey = bottom + reach / 2;
    if (shoots) {
        const double u1 = SignalDraw01(), u2 = SignalDraw01();
        const BaseAttack attack{item->damage + 8, item->knockBack + 3, item->crit};
        if (projectiles)
            projectiles->MakeLoose(item->projectileID, attack, item->coldTime, ex, ey, 0.5 * u2 - 0.25 + SHOT_SPEED * DX[d],
                                   0.5 * u1 - 0.25 + SHOT_SPEED * DY[d]);
        SPIE::RemoveOne(slot);
    } else if (slot.item->count <= 1) {
        // A lone item that cannot fly is used up.
        SPIE::Clear(slot);
    } else {
        const double u1 = SignalDraw01(), u2 = SignalDraw01();
        a.CreateDrop(ex, ey, slot.item->id, 1, 0.5 * u2 - 0.25 + THROW_SPEED * DX[d], 0.5 * u1 - 0.25 + THROW_SPEED * DY[d]);
        SPIE::RemoveOne(slot);
    }
    shooter->MarkChanged();
    a.PlaySoundAt(x, y, g_sounds.bow, 0);
}

} // namespace Behaviours
} // namespace BlockNS
