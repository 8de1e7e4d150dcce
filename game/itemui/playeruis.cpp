/*
 * Binds the player's own windows to their cells: hot bar, backpack with trash, equipment, crafting
 * grids and enchanting table. GetSlot maps a window's slot to a cell in one of the player's
 * inventories, except for the crafting result, which the UI holds itself. A change in a crafting
 * grid runs Refresh, which finds the recipe and shows its result, and TakeResult runs it again
 * before it spends inputs through UseInputs. On the server, Recompute draws the enchanting table's
 * three offers and stores them, and OnAction charges for and applies the stored one, so the offers
 * must be redrawn after each change.
 */
#include "itemui/playeruis.h"

#include "content/enumnametables.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "itemui/buicontainer.h"
#include "itemui/buicontainerserver.h"
#include "itemui/cellforms.h"
#include "items/itemregistry.h"
#include "recipes/recipesearcher.h"
#include "recipes/recipestore.h"
#include "players/playeradvancements.h"
#include "players/playerentity.h"
#include "players/playerserver.h"

using namespace ItemUICells;

namespace {

// A take of a crafted result is the event of the crafting advancements (the server's player only).
void CraftedOnServer(PlayerNS::Entity* player, int32_t itemId)
{
    PlayerNS::PlayerServer* server = PlayerNS::g_playerServer;
    if (player && player->IsServerSide() && server)
        PlayerNS::Advancements::FireCrafted(*player, itemId, server->GetSessionLinks());
}

// The armour tool types, in the order of their equipment slots.
constexpr int32_t TOOL_HELMET = 9;
constexpr int32_t TOOL_CHESTPLATE = 10;
constexpr int32_t TOOL_LEGGINGS = 11;

// Gives the UIs one shared null check: `of` is an accessor such as HotBar or Equipment and is
// called only when the UI has a player.
CellRef PlayerCell(const BaseUI& ui, CellRef (*of)(PlayerNS::Entity&, int), int index)
{
    PlayerNS::Entity* player = ui.Player();
    return player ? of(*player, index) : CellRef();
}

} // namespace

// ---- 1 hot bar ------------------------------------------------------------------------------------

ShortcutBUI::ShortcutBUI(BuiContainer* owner)
    : BaseUI(owner, FIXED_UI_SLOTS[GuiIds::SHORTCUT], FIXED_UI_VALUES[GuiIds::SHORTCUT])
{
}

CellRef ShortcutBUI::GetSlot(int32_t index) { return PlayerCell(*this, &HotBar, index); }

bool ShortcutBUI::QuickInsert(CellRef stack)
{
    PlayerNS::Entity* player = Player();
    // One moved item is enough for true; what did not fit stays in `stack`.
    return player && CellRef::QuickMoveTo(stack, HotBarCells(*player)) > 0;
}

void ShortcutBUI::OnSlotPick(int32_t slot, int32_t flags)
{
    PlayerNS::Entity* player = Player();
    CellRef cell = Cell(slot);
    if (!player || cell.IsEmpty()) return;
    // The quick move wins when both flags are set. The 1 equals GuiIds::SHORTCUT, the window the
    // stack leaves.
    if (flags & SlotFlags::QUICK_MOVE) Owner()->QuickMoveStack(1, cell);
    else if (flags & SlotFlags::TRASH) MoveToTrash(*player, cell);
}

// ---- 2 backpack and trash ---------------------------------------------------------------------------

InventoryBUI::InventoryBUI(BuiContainer* owner)
    : BaseUI(owner, FIXED_UI_SLOTS[GuiIds::INVENTORY], FIXED_UI_VALUES[GuiIds::INVENTORY])
{
}

CellRef InventoryBUI::GetSlot(int32_t index)
{
    PlayerNS::Entity* player = Player();
    if (!player) return CellRef();
    // Slot 0 is backpack cell 10, because Backpack adds BACKPACK_FIRST.
    return index == TRASH_SLOT ? Trash(*player) : Backpack(*player, index);
}

bool InventoryBUI::QuickInsert(CellRef stack)
{
    PlayerNS::Entity* player = Player();
    return player && CellRef::QuickMoveTo(stack, BackpackCells(*player)) > 0;
}

void InventoryBUI::OnSlotPick(int32_t slot, int32_t flags)
{
    PlayerNS::Entity* player = Player();
    CellRef cell = Cell(slot);
    if (!player || cell.IsEmpty()) return;
    if (flags & SlotFlags::QUICK_MOVE) Owner()->QuickMoveStack(2, cell);
    else if ((flags & SlotFlags::TRASH) && slot != TRASH_SLOT) MoveToTrash(*player, cell);
}

// ---- 3 equipment ------------------------------------------------------------------------------------

StatsBUI::StatsBUI(BuiContainer* owner) : BaseUI(owner, FIXED_UI_SLOTS[GuiIds::STATS], FIXED_UI_VALUES[GuiIds::STATS]) {}

CellRef StatsBUI::GetSlot(int32_t index) { return PlayerCell(*this, &Equipment, index); }

int32_t StatsBUI::ArmourSlot(int32_t itemId)
{
    // Registry rows are asked for ids 1 to ItemCount only, so an id of 0 ends here with -1.
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return -1;
    switch (g_itemRegistry->Row(itemId).toolType) {
    case TOOL_HELMET: return 0;
    case TOOL_CHESTPLATE: return 1;
    case TOOL_LEGGINGS: return 2;
    default: return -1;
    }
}

bool StatsBUI::QuickInsert(CellRef stack)
{
    const int32_t slot = ArmourSlot(stack.ItemId());
    if (slot < 0) return false;
    // ArmourSlot gives 0 to 2, so a quick insert fills the worn slots and never the appearance
    // slots 3 to 5.
    CellRef target = Cell(slot);
    return target.IsValid() && CellRef::MoveTo(stack, target) > 0;
}

void StatsBUI::OnSlotPick(int32_t slot, int32_t flags)
{
    PlayerNS::Entity* player = Player();
    CellRef cell = Cell(slot);
    if (player && (flags & SlotFlags::QUICK_MOVE) && !cell.IsEmpty()) QuickMoveIntoPlayer(*player, cell);
}

bool StatsBUI::CanPut(int32_t slot, const CellRef& stack)
{
    // Slots 0-2 wear the armour, 3-5 show the appearance; 6 and 7 take nothing.
    if (slot < 0 || slot > 5) return false;
    // The remainder pairs each appearance slot with its worn one: a chestplate, armour slot 1,
    // fits slots 1 and 4. An item that is not armour gives -1, which no remainder here equals.
    return ArmourSlot(stack.ItemId()) == slot % 3;
}

// ---- 4, 5 crafting grids ------------------------------------------------------------------------------

CraftBUI::CraftBUI(BuiContainer* owner, GuiId id) : BaseUI(owner, FIXED_UI_SLOTS[id], FIXED_UI_VALUES[id]) {}

// The nine inputs are equipment cells 8 to 16 whichever id the UI was built with, so both crafting
// windows work on the same stored items.
CellRef CraftBUI::GetSlot(int32_t index)
{
    if (index == RESULT_SLOT) return CellRef(&OwnSlot(RESULT_SLOT));
    return PlayerCell(*this, &Equipment, CRAFT_GRID_FIRST + index);
}

// The result slot is filled by Refresh alone; an item put there would be overwritten by the next
// search.
bool CraftBUI::CanPut(int32_t slot, const CellRef&) { return slot != RESULT_SLOT; }

bool CraftBUI::OnOpen()
{
    // The grid's cells belong to the player and may still hold items from an earlier window, so
    // the result has to be worked out before any slot changes.
    Refresh();
    return true;
}

void CraftBUI::OnSlotPut(int32_t slot, int32_t) { if (slot != RESULT_SLOT) Refresh(); }

void CraftBUI::OnSlotPick(int32_t slot, int32_t) { if (slot != RESULT_SLOT) Refresh(); }

// Searches the grid for a recipe, shows its first result and returns the recipe's id. m_recipe is
// reset first, so each path without a usable result returns 0, which TakeResult takes as nothing
// to craft.
int32_t CraftBUI::Refresh()
{
    m_recipe = 0;
    SPIE& out = OwnSlot(RESULT_SLOT);
    std::shared_ptr<ItemStack> shown;
    if (g_recipeStore && Player()) {
        RecipeSearcher searcher;
        for (int32_t i = 0; i < CRAFT_GRID; ++i) {
            const CellRef cell = Cell(i);
            // Empty cells are added too, with count 0, so that entry i of the input is always grid
            // cell i; UseInputs relies on the same order.
            searcher.input.push_back({cell.ItemId(), cell.IsEmpty() ? 0 : cell.Count()});
        }
        const int32_t recipe = searcher.Search(*g_recipeStore, g_wellKnownRecipeConfigs.craft3x);
        const RecipeNS::RecipeData* data = g_recipeStore->FindRecipe(recipe);
        if (data && !data->results.empty() && !data->results[0].IsNull()) {
            try {
                shown = ItemStack::CreateFromJson(data->results[0]);
            } catch (const std::exception&) {
                // A result that cannot be built counts as no match: m_recipe stays 0 and the
                // recipe cannot be taken.
                shown = nullptr;
            }
            if (shown) m_recipe = recipe;
        }
    }
    // Only a different result is written, so that an unchanged one is not sent again.
    CellRef result(&out);
    if (!shown) {
        if (!out.IsEmpty()) SPIE::Clear(out);
    } else if (out.IsEmpty() || !result.IsAlike(*shown) || result.Count() != shown->GetStackSize()) {
        result.PutStack(shown);
        result.MarkChanged();
    }
    return m_recipe;
}

// Spends the inputs of one craft, all or none: the whole plan is made before the first cell
// changes, and a failed plan returns false with the grid untouched. It leaves the shown result as
// it was, so callers run Refresh afterwards.
bool CraftBUI::UseInputs(int32_t recipe)
{
    RecipeSearcher searcher;
    std::vector<CellRef> cells;
    for (int32_t i = 0; i < CRAFT_GRID; ++i) {
        cells.push_back(Cell(i));
        searcher.input.push_back({cells.back().ItemId(), cells.back().IsEmpty() ? 0 : cells.back().Count()});
    }
    std::vector<int32_t> take;
    if (!g_recipeStore || !searcher.PlanTake(*g_recipeStore, recipe, take)) return false;
    for (int32_t i = 0; i < CRAFT_GRID; ++i) {
        // The plan has one entry per grid cell, and a cell with nothing to give is neither
        // rewritten nor marked changed.
        if (take[static_cast<size_t>(i)] <= 0) continue;
        CellRef::SetCount(cells[static_cast<size_t>(i)], cells[static_cast<size_t>(i)].Count() - take[static_cast<size_t>(i)]);
        cells[static_cast<size_t>(i)].MarkChanged();
    }
    return true;
}

namespace {

// Whether the player's 50 cells have room for the whole stack of the cell.
bool PlayerHasRoomFor(PlayerNS::Entity& player, const CellRef& stack)
{
    // Adds up the free space until the stack fits. For a result of 4 with a maximum of 64, an
    // alike cell holding 62 adds 2, which is not enough; an empty cell then adds 64 and the answer
    // is true.
    int64_t room = 0;
    for (const CellRef& cell : PlayerCells(player)) {
        if (cell.IsEmpty()) room += stack.Max();
        else if (CellRef::IsAlike(cell, stack)) room += std::max(0, cell.Max() - cell.Count());
        if (room >= stack.Count()) return true;
    }
    return false;
}

} // namespace

// Crafts from the result slot and returns whether anything was made. A quick move repeats the
// craft into the player's cells, the pick types put one result on an empty cursor, and COLLECT
// adds one to an alike stack already held.
bool CraftBUI::TakeResult(int32_t slot, int32_t type, int32_t flags, CellRef held)
{
    if (slot != RESULT_SLOT || (flags & SlotFlags::TRASH)) return false;
    // The grid as it is now decides, whatever the result showed before.
    if (Refresh() == 0) return false;
    CellRef result(&OwnSlot(RESULT_SLOT));
    PlayerNS::Entity* player = Player();
    // Read now, because the later Refresh may clear the slot or show another item while the
    // advancement needs the one just crafted.
    const int32_t craftedId = result.ItemId();
    if (flags & SlotFlags::QUICK_MOVE) {
        if (!player) return false;
        const int32_t recipe = m_recipe;
        int32_t made = 0;
        // Each round checks the room before any input is spent, so a craft is paid for only when
        // its whole result fits. The Refresh at the end of a round updates m_recipe: with inputs
        // for three crafts it changes after the third, and the loop ends with made at 3.
        while (made < MAX_REPEATS && m_recipe == recipe && PlayerHasRoomFor(*player, result)) {
            if (!UseInputs(recipe)) break;
            QuickMoveIntoPlayer(*player, result);
            ++made;
            Refresh();
        }
        Refresh();
        if (made > 0) CraftedOnServer(player, craftedId);
        return made > 0;
    }
    switch (type) {
    case ClickType::PICK_ALL:
    case ClickType::PICK_HALF:
    case ClickType::NOTIFY_QUICK:
    case ClickType::NOTIFY_OTHER:
        // These four types act alike, so PICK_HALF also takes the whole result; one craft is never
        // split.
        if (!held.IsEmpty()) return false;
        // Handed over first: a cursor that refuses it costs no inputs.
        if (!CellRef::Replace(held, result)) return false;
        if (!UseInputs(m_recipe)) {
            // The cursor was empty before the hand-over, so clearing it undoes the hand-over
            // exactly.
            CellRef::Clear(held);
            return false;
        }
        break;
    case ClickType::COLLECT: {
        if (held.IsEmpty() || !CellRef::IsAlike(held, result)) return false;
        const int64_t sum = static_cast<int64_t>(held.Count()) + result.Count();
        // The whole result must fit on the held stack: with a maximum of 64, 62 held and 4 crafted
        // make 66 and are refused before any input is spent.
        if (sum > held.Max()) return false;
        if (!UseInputs(m_recipe)) return false;
        CellRef::SetCount(held, static_cast<int>(sum));
        break;
    }
    default:
        // SWAP ends here, as nothing may be exchanged into the result slot.
        return false;
    }
    held.MarkChanged();
    Refresh();
    CraftedOnServer(player, craftedId);
    return true;
}

void CraftBUI::OnClose()
{
    if (PlayerNS::Entity* player = Player())
        for (int32_t i = 0; i < CRAFT_GRID; ++i) {
            CellRef cell = Cell(i);
            // What the player's 50 cells cannot hold stays in the grid's equipment cells, where
            // the next OnOpen finds it.
            if (!cell.IsEmpty()) MoveIntoPlayerCells(*player, cell);
        }
    // The result is only a preview whose inputs were not spent, so it is dropped and not handed to
    // the player.
    SPIE::Clear(OwnSlot(RESULT_SLOT));
}

// ---- 9 enchanting table -----------------------------------------------------------------------------

EnchantBUI::EnchantBUI(BuiContainer* owner)
    : BaseUI(owner, FIXED_UI_SLOTS[GuiIds::ENCHANT], FIXED_UI_VALUES[GuiIds::ENCHANT])
{
}

CellRef EnchantBUI::GetSlot(int32_t index) { return PlayerCell(*this, &Equipment, ENCHANT_FIRST + index); }

bool EnchantBUI::QuickInsert(CellRef stack)
{
    if (!g_itemRegistry || stack.IsEmpty() || stack.ItemId() > g_itemRegistry->ItemCount()) return false;
    // Only items of type TOOLS are quick-inserted.
    if (g_itemRegistry->Row(stack.ItemId()).type != TOOLS) return false;
    CellRef target = Cell(0);
    if (!target.IsValid() || CellRef::MoveTo(stack, target) == 0) return false;
    // The move above is reported as a put, so that EnchantBUIServer draws offers for the new item.
    OnSlotPut(0, 0);
    return true;
}

void EnchantBUI::OnSlotPick(int32_t slot, int32_t flags)
{
    PlayerNS::Entity* player = Player();
    CellRef cell = Cell(slot);
    if (player && (flags & SlotFlags::QUICK_MOVE) && !cell.IsEmpty()) QuickMoveIntoPlayer(*player, cell);
}

void EnchantBUI::OnClose()
{
    if (PlayerNS::Entity* player = Player())
        for (int32_t i = 0; i < ENCHANT_CELLS; ++i) {
            CellRef cell = Cell(i);
            if (!cell.IsEmpty()) MoveIntoPlayerCells(*player, cell);
        }
    for (Value& v : values) v.value = 0;
}

// ---- the server's enchanting table ------------------------------------------------------------------

namespace {

// The player pays experience levels: false (nothing paid) when it has fewer.
bool RemoveExpLevel(PlayerNS::Entity& player, int32_t levels)
{
    if (levels < 0 || player.expLevel < levels) return false;
    const int32_t old = player.expLevel;
    const int32_t level = old - levels;
    // Keeps the same share of progress towards the next level, whose cost is level * 2 + 7. Paying
    // 3 levels from level 10 with 13 of 27 points leaves level 7 with 13 / 27 * 21, cut to 10
    // points.
    int32_t remain = static_cast<int32_t>(static_cast<float>(player.remainExp) / static_cast<float>(old * 2 + 7) *
                                          static_cast<float>(level * 2 + 7));
    // The points must stay below the cost of the next level, so they are capped at one less.
    if (remain >= level * 2 + 7) remain = level * 2 + 6;
    player.remainExp = remain;
    player.expLevel = level;
    return true;
}


} // namespace

void EnchantBUIServer::OnSlotPut(int32_t, int32_t) { Recompute(); }

void EnchantBUIServer::OnSlotPick(int32_t slot, int32_t flags)
{
    // The base moves the item out first, so Recompute sees the cell as the pick left it.
    EnchantBUI::OnSlotPick(slot, flags);
    Recompute();
}

// Rates the blocks around the table and draws three offers from that power. Old offers are wiped
// before the early returns, so when the item or the world allows none, OnAction finds level 0 and
// refuses.
void EnchantBUIServer::Recompute()
{
    auto* server = static_cast<BuiContainerServer*>(Owner());
    BuiWorld* world = server ? server->World() : nullptr;
    m_power = 0;
    if (world)
        for (int32_t ux = x - 5; ux <= x + 5; ++ux)
            for (int32_t uy = y - 6; uy <= y; ++uy) {
                // Of a block that spans several units only the origin counts, so a large bookcase
                // adds its 8 once.
                if (!world->IsLoaded(ux, uy) || world->IsSubUnit(ux, uy)) continue;
                const int32_t front = world->FrontId(ux, uy);
                if (front == 0) continue;
                if (g_wellKnownBlocks.book != 0 && front == g_wellKnownBlocks.book) m_power += 2;
                else if (g_wellKnownBlocks.subGroupBookcase != 0 && world->FrontSubGroup(ux, uy) == g_wellKnownBlocks.subGroupBookcase)
                    m_power += 8;
            }
    // Power runs from 1 to 30: three bookcases and a book give 3 * 8 + 2 = 26, four bookcases give
    // 32, cut to 30, and bare surroundings give 1.
    m_power = m_power < 1 ? 1 : m_power > 30 ? 30 : m_power;
    for (int32_t k = 0; k < 3; ++k) {
        m_levels[k] = 0;
        m_picks[k] = EnchantmentNS::Entity{};
    }
    for (Value& v : values) v.value = 0;
    CellRef item = Cell(0);
    if (item.IsEmpty() || item.Count() != 1 || g_wellKnownItems.book == 0 || item.ItemId() != g_wellKnownItems.book) return;
    int32_t levels[3];
    for (int32_t k = 0; k < 3; ++k) {
        // The draw's low two bits shift the power by -2 to +1, so a power of 26 offers levels 24
        // to 27.
        const int32_t level = m_power + static_cast<int32_t>(GameRandomDraw() & 3) - 2;
        levels[k] = level < 1 ? 1 : level > 30 ? 30 : level;
    }
    // All three offers are checked before one is stored, so the table shows three or none. A null
    // world also ends here, before PickEnchantment is called on it.
    for (int32_t k = 0; k < 3; ++k)
        if (!world || world->EnchantCandidates(levels[k]) < 1) return;
    PlayerNS::Entity* player = Player();
    for (int32_t k = 0; k < 3; ++k) {
        m_levels[k] = levels[k];
        // The enchantment is picked with the offer and stored, so OnAction applies the same one
        // the window names.
        m_picks[k] = world->PickEnchantment(levels[k], static_cast<uint32_t>(GameRandomDraw()));
        const bool pays = player && player->gameMode != GAME_MODE_CREATIVE;
        // Only the shown value carries the sign: a player at level 12 sees an offer of 15 as -15,
        // while m_levels keeps 15 as the price.
        values[static_cast<size_t>(EnchantValues::LEVEL + k)].value =
            pays && player->expLevel < levels[k] ? -levels[k] : levels[k];
        values[static_cast<size_t>(EnchantValues::ENCHANTMENT + k)].value = m_picks[k].id;
        values[static_cast<size_t>(EnchantValues::ENCHANTMENT_LEVEL + k)].value = m_picks[k].level;
    }
}

void EnchantBUIServer::OnAction(int32_t, int32_t k)
{
    // k indexes the offer arrays, so its range is tested before m_levels is read; a level of 0
    // marks a missing offer.
    if (k < 0 || k > 2 || m_levels[k] == 0) return;
    CellRef item = Cell(0);
    PlayerNS::Entity* player = Player();
    if (item.IsEmpty() || !player) return;
    // RemoveExpLevel checks the player's level again, so an offer that became too dear since it
    // was drawn is refused with nothing paid.
    if (player->gameMode != GAME_MODE_CREATIVE && !RemoveExpLevel(*player, m_levels[k])) return;
    if (g_wellKnownItems.book != 0 && item.ItemId() == g_wellKnownItems.book && g_wellKnownItems.enchantedBook != 0) {
        CellRef::Create(item, g_wellKnownItems.enchantedBook, 1);
        // The book carries the offer's enchantment, not nothing.
        std::shared_ptr<ItemStack> book = item.GetStack();
        if (book && m_picks[k].id > 0) {
            Kelvane::ArrayList<EnchantmentNS::Entity> list = book->GetEnchantments();
            list.Add(m_picks[k]);
            book->SetEnchantments(list);
            item.PutStack(book);
            item.MarkChanged();
        }
    }
    if (auto* server = static_cast<BuiContainerServer*>(Owner()))
        if (server->World()) server->World()->PlaySoundGroup("enchant", x, y);
    // The enchanted book is no longer the plain one Recompute looks for, so the offers are cleared
    // and a repeated action does nothing.
    Recompute();
}
