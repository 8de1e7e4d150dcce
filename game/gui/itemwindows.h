#pragma once
// The item windows of the game GUI, built once by the GUI manager: the hot bar's ten cells, the
// backpack (InventoryWindow: forty cells and the trash, under the equipment window and the
// player's own crafting grid), and the windows of the block UIs (crafting table, furnace, brewing
// stand, chest, shooter). Each shows the item UI of its gui id in the client container through
// its cells; progress pictures read the UI's values. Layout places them as the manager's table
// says. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class GuiBase;
class GuiManager;

namespace ItemWindows {

// Gui ids of the fixed item UIs.
enum GuiIds : int32_t {
    HOT_BAR = 1,
    BACKPACK = 2,
    EQUIPMENT = 3,
    OWN_CRAFTING = 4,
    CRAFTING_TABLE = 5,
    FURNACE = 6,
    BREWING = 7,
    ANVIL = 8,
    ENCHANTING = 9,
    CHEST = 10,
    SHOOTER = 11,
    PORTAL = 14
};
// Control ids of the backpack window: cells 11..50 for slots 0..39, the trash cell (slot 40), the
// trash tip and the title.
// The sort button asks the server to sort and merge the forty backpack cells (server-bound 32).
// The level and hunger labels show the local player's, as the server last synced them.
enum BackpackIds : int32_t {
    BACKPACK_FIRST_CELL = 11,
    TRASH_CELL = 51,
    TRASH_TIP = 239,
    BACKPACK_TITLE = 230,
    BACKPACK_SORT = 231,
    BACKPACK_LEVEL = 232,
    BACKPACK_HUNGER = 233,
};
// The backpack's trash slot, and where its cell stands: right of the window, beside the last row.
constexpr int32_t TRASH_SLOT = 40;
constexpr int32_t TRASH_X = 512 + 4, TRASH_Y = 36 + 48 * 3;
// The hot bar's cells: control ids 1..10 for slots 0..9.
constexpr int32_t HOT_BAR_CELLS = 10;
constexpr int32_t HOT_BAR_WIDTH = 560, HOT_BAR_HEIGHT = 56;

// The hot bar's cells on the manager's hot-bar form, inert until a window makes them interactive;
// its update handler places it and marks the held cell.
void BuildHotBar(GuiManager& manager, GuiBase& hotBar);
std::shared_ptr<GuiBase> BuildBackpack(GuiManager& manager);
std::shared_ptr<GuiBase> BuildEquipment(GuiManager& manager);
std::shared_ptr<GuiBase> BuildOwnCrafting(GuiManager& manager);
std::shared_ptr<GuiBase> BuildCraftingTable(GuiManager& manager);
std::shared_ptr<GuiBase> BuildFurnace(GuiManager& manager);
// The brewing stand: the fuel (blaze powder) with its gauge of brews left, the ingredient, the
// bottle and the potion, each empty cell showing what goes in it; the ingredient's bubbles and the
// arrow under it fill as a brew goes on. Its question button looks recipes up, as the crafting
// grid's does.
std::shared_ptr<GuiBase> BuildBrewing(GuiManager& manager);
constexpr int32_t BREWING_WIDTH = 300, BREWING_HEIGHT = 156;
constexpr int32_t BREWING_LOOKUP = 302;
std::shared_ptr<GuiBase> BuildChest(GuiManager& manager);
std::shared_ptr<GuiBase> BuildShooter(GuiManager& manager);
// The anvil: the tool, the material and the result with its cost in levels; the result can be
// taken only while the local player has the levels (or plays in creative mode).
std::shared_ptr<GuiBase> BuildAnvil(GuiManager& manager);
// Control ids of the anvil window.
enum AnvilIds : int32_t { ANVIL_TITLE = 320, ANVIL_PLATE = 321, ANVIL_TOOL = 322, ANVIL_MATERIAL = 323,
                          ANVIL_RESULT = 324, ANVIL_COST = 325, ANVIL_PLUS = 326, ANVIL_ARROW = 327 };
// The enchanting table: the table's item cell (slot 0; the hammer shows while it is empty) and
// the three offers, each naming the enchantment it gives and its cost in levels. An offer the
// local player can pay (or any offer in creative mode) is a button that asks the server for it;
// the server checks the levels again.
std::shared_ptr<GuiBase> BuildEnchanting(GuiManager& manager);
// Control ids of the enchanting table's window: the offers are ENCHANT_FIRST_OFFER + k, k = 0..2.
enum EnchantIds : int32_t { ENCHANT_TITLE = 330, ENCHANT_PLATE = 331, ENCHANT_ITEM = 332, ENCHANT_FIRST_OFFER = 333 };
constexpr int32_t ENCHANT_OFFERS = 3;
constexpr int32_t ENCHANT_WIDTH = 286, ENCHANT_HEIGHT = 164;
// The action that asks for offer k: a = 0, b = k.
constexpr int32_t ENCHANT_ACTION = 0;
// An offer's cost in levels from its value as the server sends it (negated when the player could
// not pay it then); 0 without an offer.
int32_t EnchantOfferCost(int32_t value);
// An offer's face: the enchantment and its level, then the cost (reachable or not); the cost
// alone for an offer whose enchantment is not told; nothing without a cost.
std::string EnchantOfferText(int32_t cost, int32_t enchantment, int32_t enchantmentLevel, bool pays);
// The own crafting grid's button that starts looking items up.
constexpr int32_t LOOKUP_BUTTON = 8;

// Places the windows on a W x H screen: the backpack centred 64 lower, the equipment above it
// (left edges equal), the own crafting grid right of the equipment (bottoms equal), the block
// windows above the backpack centred on it. The column of the shown window, the backpack and the
// hot bar under it is moved, where it would leave the screen, just enough to keep on it.
void Layout(GuiManager& manager, int32_t W, int32_t H);
// The hot bar's place: under the backpack, centred on it, while the backpack shows; else at the
// bottom centre of the screen.
void PlaceHotBar(const GuiBase* backpack, GuiBase& hotBar, int32_t W, int32_t H);

} // namespace ItemWindows
