// Electric machines and cables: placing one copies the block type's electric values into its
// entity, runs its first electric step and rebuilds its network; removing one drops what its
// entity holds (DefaultDestroy) and rebuilds the networks it touched. A click on a machine opens
// no window: a thermal generator takes one fuel item from the held cell, an appliance takes the
// held stack into its empty own slot or gives its item back to an empty hand.
#include <algorithm>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/blockentityhost.h"
#include "blockactions/nativebehaviours.h"
#include "blockentities/electricentities.h"
#include "blocks/blockdata.h"
#include "items/legacyslot.h"
#include "items/slot.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"
#include "world/electricnetwork.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// The units just outside the ports of block id at origin (x, y).
std::vector<WorldNS::MapPos> PortNeighbours(const BlockData& b, int x, int y)
{
    std::vector<WorldNS::MapPos> out;
    if (!b.electricData) return out;
    const int w = std::max(1, b.width), h = std::max(1, b.height);
    const int left = WorldNS::FurnitureLeft(x, w), top = WorldNS::FurnitureTop(y, h);
    for (const ElectricNS::Port& p : b.electricData->ports) {
        switch (p.side) {
        case 0: out.emplace_back(left - 1, top + p.offset); break;
        case 1: out.emplace_back(left + p.offset, top - 1); break;
        case 2: out.emplace_back(left + p.offset, top + h); break;
        case 3: out.emplace_back(left + w, top + p.offset); break;
        default: break;
        }
    }
    return out;
}

void ConnectAndRebuild(ActionServer& a, int x, int y)
{
    WorldNS::ElectricNetwork* net = a.Electric();
    if (!net) return;
    net->UpdateConnections(x, y, true);
    net->Rebuild(x, y);
}

// The block at (x, y) goes; its neighbours' masks and networks follow.
void RemoveAndRebuild(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    int id = 0;
    const bool known = a.Map().GetFrontID(x, y, id) == WorldNS::WorldMap::OK && id > 0;
    const std::vector<WorldNS::MapPos> around = known ? PortNeighbours(a.Map().Block(id), x, y) : std::vector<WorldNS::MapPos>();
    a.DefaultDestroy(x, y, p);
    WorldNS::ElectricNetwork* net = a.Electric();
    if (!net) return;
    for (const WorldNS::MapPos& n : around) {
        net->UpdateConnections(n.x, n.y, false);
        net->Rebuild(n.x, n.y);
    }
}

} // namespace

void ElectricMachinePlaced(ActionServer& a, int x, int y, const PlaceParameter& p)
{
    int id = 0;
    if (a.Map().GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id <= 0) return;
    const BlockData& b = a.Map().Block(id);
    if (b.hasEntity && a.Entities()) {
        try {
            a.Entities()->PlaceEntity(x, y, b.entityKind, b.blockEntityId, p);
        } catch (const std::exception& e) {
            a.ReportHookFailure("PlaceEntity", x, y, e.what());
        }
    }
    Entity* e = a.Map().GetBlockEntity(x, y);
    if (e && IsElectricKind(e->kind) && b.electricData) {
        e->SetElectricValues(b.electricData->voltage, b.electricData->outputVoltage, b.electricData->capacity);
        if (WorldNS::ElectricNetwork* net = a.Electric()) e->ElectricUpdate(*net, x, y);
    }
    ConnectAndRebuild(a, x, y);
}

void ElectricMachineDestroy(ActionServer& a, int x, int y, const DestroyParameter& p) { RemoveAndRebuild(a, x, y, p); }

void CablePlaced(ActionServer& a, int x, int y, const PlaceParameter&) { ConnectAndRebuild(a, x, y); }

void CableDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    // A cable drops as itself, whatever the tool's silk touch or fortune.
    DestroyParameter plain = p;
    plain.silkTouch = 0;
    plain.fortune = 0;
    a.DefaultDestroy(x, y, plain);
    WorldNS::ElectricNetwork* net = a.Electric();
    if (!net) return;
    // Every neighbour's connections first, so that no rebuild walks a mask that still names the
    // cable.
    static const int DX[4] = {-1, 0, 0, 1};
    static const int DY[4] = {0, -1, 1, 0};
    for (int k = 0; k < 4; ++k) net->UpdateConnections(x + DX[k], y + DY[k], false);
    for (int k = 0; k < 4; ++k) net->Rebuild(x + DX[k], y + DY[k]);
}

int32_t ClickElectricMachine(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter&)
{
    Entity* e = a.Map().GetBlockEntity(x, y);
    if (!e || !IsElectricKind(e->kind) || player.dying) return ClickResult::NONE;
    if (player.heldSlot < 0 || player.heldSlot >= ActionServer::HOT_BAR_CELLS) return ClickResult::NONE;
    Slot* cell = player.backpackInventory->FindSlot(player.heldSlot);
    if (!cell) return ClickResult::NONE;
    ItemStack* held = cell->GetStackRaw();
    const bool creative = player.gameMode == GAME_MODE_CREATIVE;
    SPIE* slots = e->Slots();
    if (e->kind == 8) {
        // Fuel: one item of an "euFuelTotal" onto the fuel slot.
        SPIE& fuel = slots[ElectricGeneratorEntity::FUEL];
        if (!held || held->GetStackSize() < 1 || ElectricFuelValue(held->ItemId()) <= 0) return ClickResult::NONE;
        const int32_t id = held->ItemId();
        if (!OutputFits(fuel, id, 1)) return ClickResult::NONE;
        AddOutput(fuel, id, 1);
        fuel.changed = true;
        if (!creative) cell->DecrStackSize(1);
        e->OnContentsChanged();
        e->MarkChanged();
        return ClickResult::NONE;
    }
    if (IsApplianceKind(e->kind)) {
        SPIE& own = slots[ElectricApplianceEntity::OWN];
        if (held && held->GetStackSize() > 0 && own.IsEmpty()) {
            own.item = StackToLegacy(held);
            own.changed = true;
            if (!creative) cell->SetStackDirect(nullptr);
            e->OnContentsChanged();
            e->MarkChanged();
        } else if (!held && !own.IsEmpty()) {
            cell->SetStackDirect(LegacyToStack(own));
            SPIE::Clear(own);
            own.changed = true;
            e->OnContentsChanged();
            e->MarkChanged();
        }
    }
    return ClickResult::NONE;
}

} // namespace Behaviours
} // namespace BlockNS
