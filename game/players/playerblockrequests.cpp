// The local player's dig and place requests, which the item scripts make each tick the player
// digs or places.
#include <cstdint>

#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "items/buckets.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/digtool.h"
#include "players/playerblocklinks.h"
#include "players/playerclient.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace PlayerNS {

namespace {


// The stack of a backpack cell, null for a cell out of range or empty.
Slot* CellSlot(Entity& player, int32_t cell)
{
    if (cell < 0 || cell >= player.backpackInventory->GetSlotCount()) return nullptr;
    Slot* slot = player.backpackInventory->FindSlot(cell);
    return slot && slot->GetStackRaw() ? slot : nullptr;
}

bool IsWireCutter(const ItemStack& stack) { return stack.GetItem().toolType == "WIRE_CUTTER"; }

} // namespace

bool PlayerClient::RequestDigBlock(int32_t x, int32_t y, int32_t cell, bool isWall, const std::string& toolType)
{
    Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks) return false;
    Slot* slot = CellSlot(*player, cell);
    if (!slot) return false;
    const ItemStack& stack = *slot->GetStackRaw();
    // A wire cutter digs no block: held on a unit, it cuts the unit's wires.
    if (IsWireCutter(stack)) return RequestCutWire(x, y, cell);
    WorldNS::WorldMap& map = m_blockLinks->Map();
    int frontId = 0, wallId = 0;
    map.GetFrontID(x, y, frontId);
    map.GetWallID(x, y, wallId);
    const DigLevels levels = ReadDigLevels(stack);
    const int id = isWall ? wallId : frontId;
    if (id <= 0) return false;
    const BlockNS::BlockData& block = map.Block(id);
    // The script names the tool kind it digs with; the item's grade and durability decide the rest.
    if (!ToolDigsBlock(stack, block, toolType)) return false;
    // Whether the client's block actions keep the unit's front (or wall) from being dug.
    const auto kept = [&](int32_t ux, int32_t uy) {
        return isWall ? !m_blockLinks->HasWall(ux, uy) : !m_blockLinks->CanDigFront(ux, uy);
    };
    if (kept(x, y)) return false;
    const float speed = DigSpeed(*player, stack, levels.efficiency);
    m_blockLinks->UpdateDig(cell, x, y, !isWall, speed, levels.silkTouch, levels.fortune);
    // The frame shows the block being dug. The search that placed it weighs only the tool against
    // the block, so it may rest on one the game keeps (the ground under a tree's trunk) while the
    // tool digs another block and its cracks grow there.
    if (smartCursor.found && (smartCursor.x != x || smartCursor.y != y) && kept(smartCursor.x, smartCursor.y)) {
        smartCursor.x = x;
        smartCursor.y = y;
    }
    return true;
}

bool PlayerClient::RequestPlaceBlock(int32_t x, int32_t y, int32_t cell, bool isWall)
{
    Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks) return false;
    Slot* slot = CellSlot(*player, cell);
    if (!slot) return false;
    const Item& item = slot->GetStackRaw()->GetItem();
    const int32_t blockId = item.blockID;
    if (blockId <= 0) return false;
    const int32_t facing = PlaceFacing(*player, x, y);
    player->placedThisTick = 1;
    player->lastUsedItemId = item.id;
    if (!isWall) {
        if (!m_blockLinks->CanPlaceFront(x, y, blockId)) return false;
        m_blockLinks->PlaceFrontLocally(x, y, blockId);
    } else {
        if (!m_blockLinks->CanSetWall(x, y, blockId)) return false;
        m_blockLinks->SetWallLocally(x, y, blockId);
    }
    if (player->gameMode != GAME_MODE_CREATIVE) slot->DecrStackSize(1);
    player->placeColdTime = 1;
    m_blockLinks->SendPlaceBlock(x, y, cell, !isWall, blockId, facing);
    return true;
}

void ClientBlockLinks::PlaceWireLocally(int32_t x, int32_t y, int32_t wireId) { Map().Chunks().SetWire(x, y, wireId); }

int32_t PlayerClient::WireToLay(int32_t x, int32_t y, int32_t cell)
{
    Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks || player->dying) return 0;
    Slot* slot = CellSlot(*player, cell);
    if (!slot) return 0;
    const int32_t wire = slot->GetStackRaw()->GetItem().wireID;
    if (wire < 1 || wire > 4 || !UnitWithinPointerReach(*player, x, y)) return 0;
    const WorldNS::Unit* u = m_blockLinks->Map().Chunks().FindUnit(x, y);
    return u && !u->HasWire(wire) ? wire : 0;
}

bool PlayerClient::RequestPlaceWire(int32_t x, int32_t y, int32_t cell)
{
    const int32_t wire = WireToLay(x, y, cell);
    if (wire == 0) return false;
    Entity* player = GetLocalPlayer();
    Slot* slot = CellSlot(*player, cell);
    m_blockLinks->PlaceWireLocally(x, y, wire);
    // The cell the wire came from, which the server checks again (not merely the held one).
    m_blockLinks->SendPlaceWire(x, y, cell, wire);
    if (player->gameMode != GAME_MODE_CREATIVE) slot->DecrStackSize(1);
    // The scripts' call answers false even when the wire was placed.
    return false;
}

void ClientBlockLinks::CutWiresLocally(int32_t x, int32_t y) { Map().Chunks().RemoveWireAt(x, y); }

bool PlayerClient::RequestCutWire(int32_t x, int32_t y, int32_t cell)
{
    Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks || player->dying || cell != player->heldSlot) return false;
    Slot* slot = CellSlot(*player, cell);
    if (!slot || !IsWireCutter(*slot->GetStackRaw()) || !UnitWithinPointerReach(*player, x, y)) return false;
    const WorldNS::Unit* u = m_blockLinks->Map().Chunks().FindUnit(x, y);
    if (!u || u->Wires() == 0) return false;
    m_blockLinks->CutWiresLocally(x, y);
    m_blockLinks->SendCutWire(x, y, cell);
    return true;
}

bool PlayerClient::RequestStripBlock(int32_t x, int32_t y, int32_t cell)
{
    Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks || player->dying || cell != player->heldSlot) return false;
    Slot* slot = CellSlot(*player, cell);
    if (!slot || !IsAxe(*slot->GetStackRaw()) || !UnitWithinPointerReach(*player, x, y)) return false;
    WorldNS::WorldMap& map = m_blockLinks->Map();
    int frontId = 0;
    if (map.GetFrontID(x, y, frontId) != WorldNS::WorldMap::OK || frontId <= 0 || !AxeStrips(map.Block(frontId)))
        return false;
    m_blockLinks->SendUseAxe(x, y, cell);
    return true;
}

bool PlayerClient::RequestUseBucket(int32_t x, int32_t y, int32_t cell)
{
    Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks || !g_itemRegistry || player->dying || cell != player->heldSlot) return false;
    Slot* slot = CellSlot(*player, cell);
    if (!slot || !UnitWithinPointerReach(*player, x, y)) return false;
    const int32_t itemId = slot->GetStackRaw()->ItemId();
    WorldNS::WorldMap& map = m_blockLinks->Map();
    const WorldNS::Unit* u = map.Chunks().FindUnit(x, y);
    if (!u) return false;
    const int32_t poured = Buckets::LiquidOf(*g_itemRegistry, itemId);
    int32_t becomes = 0;
    if (poured > 0 && !map.IsSolidFront(*u) &&
        (!u->HasLiquid() ||
         (u->LiquidID() == static_cast<uint32_t>(poured) && u->LiquidAmount() < WorldNS::MAX_LIQUID_AMOUNT)))
        becomes = g_wellKnownItems.bucketEmpty;
    else if (Buckets::IsEmptyBucket(itemId) && u->HasLiquid() &&
             u->LiquidAmount() >= static_cast<uint32_t>(Buckets::SCOOP_AMOUNT))
        becomes = Buckets::BucketOf(*g_itemRegistry, static_cast<int32_t>(u->LiquidID()));
    const Item* other = becomes > 0 ? g_itemRegistry->GetItemByID(becomes) : nullptr;
    if (!other) return false;
    m_blockLinks->SendUseAxe(x, y, cell);
    // The cell shows the other bucket at once, as the server will make it: a second click before
    // its answer then asks for what the server will find (a pour twice would scoop the first
    // pour back up). A stack of several, or a creative player's bucket, waits for the answer.
    if (player->gameMode != GAME_MODE_CREATIVE && slot->GetStackRaw()->GetStackSize() == 1)
        slot->SetStackDirect(ItemStack::Create(other, 1));
    return true;
}

bool PlayerClient::RequestUseHeldTool(int32_t x, int32_t y, int32_t cell)
{
    Entity* player = GetLocalPlayer();
    Slot* slot = player ? CellSlot(*player, cell) : nullptr;
    if (slot && g_itemRegistry && Buckets::IsBucket(*g_itemRegistry, slot->GetStackRaw()->ItemId()))
        return RequestUseBucket(x, y, cell);
    return RequestStripBlock(x, y, cell);
}

bool PlayerClient::RequestPressBlock(int32_t x, int32_t y)
{
    // Wire is laid over doors, switches and lamps so that signals reach them: a wire item's press
    // on such a block lays its wire rather than opening or switching the block. Once that colour
    // is there the press goes to the block again, so a circuit can be tried without putting the
    // wire away.
    const Entity* player = GetLocalPlayer();
    if (!player || !m_blockLinks) return false;
    if (WireToLay(x, y, player->heldSlot) != 0) return false;
    // The server clicks only a block whose origin lies within its reach; a press on one beyond it
    // is left to the held item (the food is eaten, the ball thrown) rather than spent on nothing.
    // The pointer's margin keeps the line where the other pointer requests draw it.
    int ox = x, oy = y;
    if (!m_blockLinks->Map().IsUnitLoaded(x, y) || !m_blockLinks->Map().ResolveFrontOrigin(ox, oy)) return false;
    if (!UnitWithinPointerReach(*player, ox, oy)) return false;
    return RequestClickMap(x, y);
}

bool PlayerClient::RequestClickMap(int32_t x, int32_t y)
{
    if (!GetLocalPlayer() || !m_blockLinks) return false;
    WorldNS::WorldMap& map = m_blockLinks->Map();
    if (!map.IsUnitLoaded(x, y) || !map.ResolveFrontOrigin(x, y)) return false;
    int id = 0;
    if (map.GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id <= 0 || id > map.Blocks().BlockCount()) return false;
    const BlockNS::BlockData& block = map.Block(id);
    // A block with a server script may answer a click: whether its OnClicked is bound is known
    // only where the server's machine runs, which a client of a remote server does not have.
    if (block.pOnClicked.Empty() && !block.hasEntity && !block.serverVM) return false;
    m_lastClickedBlock = id;
    m_blockLinks->SendClickBlock(x, y);
    return true;
}

} // namespace PlayerNS
