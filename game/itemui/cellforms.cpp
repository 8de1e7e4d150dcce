/*
 * Turns the item UIs' cell numbers into references to the player's inventory cells, moves stacks
 * between those cells, and writes or reads a single cell for the UI mirror. A CellRef may stand
 * for an SPIE, a Slot or no cell, and WriteCell and ReadCell handle the three cases separately.
 */
#include "itemui/cellforms.h"

#include "items/inventory.h"
#include "players/playerentity.h"
#include "players/playerserver.h"

namespace ItemUICells {

CellRef HotBar(PlayerNS::Entity& player, int i) { return CellRef(player.backpackInventory->GetSlot(i)); }
CellRef Backpack(PlayerNS::Entity& player, int i) { return CellRef(player.backpackInventory->GetSlot(BACKPACK_FIRST + i)); }
CellRef Trash(PlayerNS::Entity& player) { return CellRef(player.trashInventory->GetSlot(0)); }
CellRef Equipment(PlayerNS::Entity& player, int i) { return CellRef(player.equipmentInventory->GetSlot(i)); }
CellRef Ender(PlayerNS::Entity& player, int i) { return CellRef(player.enderInventory->GetSlot(i)); }
CellRef Cursor(PlayerNS::Entity& player) { return CellRef(player.mouseInventory->GetSlot(0)); }

std::vector<CellRef> HotBarCells(PlayerNS::Entity& player) { return CellsOf(*player.backpackInventory, 0, HOT_BAR); }
std::vector<CellRef> BackpackCells(PlayerNS::Entity& player)
{
    return CellsOf(*player.backpackInventory, BACKPACK_FIRST, BACKPACK);
}
std::vector<CellRef> PlayerCells(PlayerNS::Entity& player) { return CellsOf(*player.backpackInventory, 0, PLAYER_CELLS); }
std::vector<CellRef> EnderCells(PlayerNS::Entity& player) { return CellsOf(*player.enderInventory); }

int32_t QuickMoveIntoPlayer(PlayerNS::Entity& player, CellRef cell) { return PlayerNS::QuickMoveToInventory(player, cell); }

int32_t MoveIntoPlayerCells(PlayerNS::Entity& player, CellRef cell)
{
    if (cell.IsEmpty()) return 0;
    return CellRef::QuickMoveTo(cell, PlayerCells(player));
}

void MoveToTrash(PlayerNS::Entity& player, CellRef cell)
{
    CellRef trash = Trash(player);
    // The trash cell itself is left out: replacing it with its own stack and then clearing it
    // would destroy the content.
    if (cell.IsEmpty() || cell == trash) return;
    // The trash's old content goes only once the new one is in.
    if (CellRef::Replace(trash, cell)) CellRef::Clear(cell);
}

void WriteCell(Kelvane::ByteStream& out, const CellRef& cell)
{
    if (const SPIE* spie = cell.GetSPIE()) SPIE::WriteToByteStream(out, *spie);
    else if (const Slot* slot = cell.GetSlot()) WriteStackAsLegacySlot(out, slot->GetStackRaw());
    else out.WriteVarUInt(0);
}

void ReadCell(Kelvane::ByteStream& in, const CellRef& cell)
{
    if (SPIE* spie = cell.GetSPIE()) {
        try {
            SPIE::ReadFromByteStream(in, *spie);
        } catch (...) {
            // A throw may come after some fields are filled, so the half-read item is wiped before
            // the error goes on.
            SPIE::Clear(*spie);
            throw;
        }
    } else if (Slot* slot = cell.GetSlot()) {
        // Emptied before the read, so that a throw in ReadLegacySlotAsStack leaves no old stack
        // behind.
        slot->ClearStack();
        slot->SetStackDirect(ReadLegacySlotAsStack(in));
    } else {
        // No cell: the form is read past (as a legacy slot: no stack, no script) so the block stays
        // aligned.
        SPIE scratch;
        SPIE::ReadFromByteStream(in, scratch);
    }
}

} // namespace ItemUICells
