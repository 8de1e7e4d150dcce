#pragma once
// The player's cells as the item UIs see them, and the legacy single-slot form in which any cell
// travels in the UI mirror (client-bound 55): varint item id (0 empty), then the item's own form.
#include <vector>

#include "items/cellref.h"
#include "utils/kvbytestream.h"

namespace PlayerNS {
class Entity;
}

namespace ItemUICells {

// Player cells: the hot bar (backpack cells 0-9), the backpack (10-49), all 50, the trash, the
// equipment cells and the personal storage.
constexpr int HOT_BAR = 10;
constexpr int BACKPACK = 40;
constexpr int BACKPACK_FIRST = 10;
constexpr int PLAYER_CELLS = 50;
// The equipment inventory's cells past the equipment window's eight keep what the player's
// crafting grid (9 cells) and the enchanting table (2 cells) hold, so that those items are saved
// with the player and never lost when a window closes or the session ends.
constexpr int EQUIPMENT_WINDOW = 8;
constexpr int CRAFT_GRID_FIRST = 8;
constexpr int CRAFT_GRID = 9;
constexpr int ENCHANT_FIRST = CRAFT_GRID_FIRST + CRAFT_GRID; // 17
constexpr int ENCHANT_CELLS = 2;
// The anvil's tool and material, kept and saved likewise.
constexpr int ANVIL_FIRST = ENCHANT_FIRST + ENCHANT_CELLS; // 19
constexpr int ANVIL_CELLS = 2;

CellRef HotBar(PlayerNS::Entity& player, int i);
CellRef Backpack(PlayerNS::Entity& player, int i); // i 0..39
CellRef Trash(PlayerNS::Entity& player);
CellRef Equipment(PlayerNS::Entity& player, int i); // i 0..23
CellRef Ender(PlayerNS::Entity& player, int i);
CellRef Cursor(PlayerNS::Entity& player);
std::vector<CellRef> HotBarCells(PlayerNS::Entity& player);
std::vector<CellRef> BackpackCells(PlayerNS::Entity& player);
// All 50, hot bar first.
std::vector<CellRef> PlayerCells(PlayerNS::Entity& player);
std::vector<CellRef> EnderCells(PlayerNS::Entity& player);

// The player's quick move: the 40 backpack cells first, then the 10 hot-bar cells. Items moved.
int32_t QuickMoveIntoPlayer(PlayerNS::Entity& player, CellRef cell);
// Into the 50 cells in order (hot bar first). Items moved.
int32_t MoveIntoPlayerCells(PlayerNS::Entity& player, CellRef cell);
// The cell's stack into the trash cell (what the trash held goes), the cell emptied.
void MoveToTrash(PlayerNS::Entity& player, CellRef cell);

// The legacy single-slot form of a cell.
void WriteCell(Kelvane::ByteStream& out, const CellRef& cell);
// Reads that form into a cell (no listener runs): the cell is emptied, then filled when the id is
// 1 or more. A bad form throws and leaves the cell empty.
void ReadCell(Kelvane::ByteStream& in, const CellRef& cell);

} // namespace ItemUICells
