/*
 * Builds the forms of the item windows and places them on the screen. The Build functions fill a
 * form with cells tied to slot numbers and, where needed, hang callbacks on it: onUpdate refreshes
 * what depends on the player or on the container's values, onEvent turns clicks into actions. The
 * callbacks reach shared state through the manager and its context, captured as plain pointers, so
 * both have to outlive the forms. Layout places the backpack first and the other windows relative
 * to it, while the hot bar follows the backpack in its own update.
 */
#include "gui/itemwindows.h"

#include <algorithm>
#include <cstdint>

#include "blockentities/machines.h"
#include "content/clientconfig.h"
#include "content/langkeys.h"
#include "gui/cell.h"
#include "gui/cellcontainer.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/itemtexts.h"
#include "itemui/guiids.h"
#include "items/itemregistry.h"
#include "content/languagestore.h"
#include "players/playerentity.h"
#include "render/spriterender.h"

namespace ItemWindows {

namespace {

// Tool types an equipment slot takes.
constexpr int32_t HELMET = 9, CHESTPLATE = 10, LEGGINGS = 11;

// A window of a block UI: hidden, a game window showing the UI of the gui id, framed.
std::shared_ptr<GuiBase> NewWindow(GuiManager& manager, int32_t guiId, int32_t width, int32_t height,
                                   uint32_t frameColour)
{
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, width, height);
    form->guiId = guiId;
    form->windowKind = 1;
    form->hasBackground = true;
    form->backgroundTexture = form->frameTexture = manager.NamedTexture("base");
    form->backgroundColour = frameColour;
    GuiContext* context = &manager.Context();
    // The container is looked up at the time of the call, so the form follows whichever one the
    // context then holds. Without one every index reads 0, which the anvil takes as no cost and
    // the enchanting window as no offer.
    form->uiValue = [context, guiId](int32_t index) {
        return context->container ? context->container->UIValue(guiId, index) : 0;
    };
    return form;
}

// The title tab above a window: the frame at y -44 and a centred label over it.
void TitleTab(GuiManager& manager, GuiBase& form, int32_t pictureId, int32_t labelId, int32_t textId, int32_t x,
              int32_t width)
{
    // The tab stands at a negative y, outside the form's own rectangle, and being 40 high it
    // leaves a gap of 4 before the window's top edge. The form's height does not include it, which
    // is why Layout measures the extent of the controls instead.
    form.AddPictureBox(pictureId, manager.NamedTexture("base"), x, -44, width, 40, 0xDEFFFFFFu, true);
    Label* label = FormParts::CentredLabel(form, labelId, textId, x, -44, width, 40);
    if (label) label->textScale = 0.6f;
}

// The cells that only give items out are made with push off and pick on. The pointer returned
// stays null when the form hands no cell back, so callers test it before setting anything more.
Cell* AddCell(GuiManager& manager, GuiBase& form, int32_t id, int32_t slot, int32_t x, int32_t y, int32_t w,
              int32_t h, bool push, bool pick, int32_t group, const char* empty = nullptr)
{
    Cell* cell = nullptr;
    form.AddCell(id, slot, &manager.SlotRenderer(), x, y, w, h, push, pick, group, &cell);
    if (cell && empty) cell->emptyPicture = manager.NamedTexture(empty);
    return cell;
}

Label* GreyLabel(GuiBase& form, int32_t id, int32_t textId, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Label* label = nullptr;
    if (form.AddLabel(id, textId, Kelvane::IString(), x, y, w, h, &label)) label->colour = 0xFF808080u;
    return label;
}

// Gives 0 when there is no registry or the id lies outside 1 to ItemCount, which also keeps such
// ids away from Row. As 0 equals none of the three equipment types, the equipment window's filter
// turns these items down.
int32_t ToolTypeOf(int32_t itemId)
{
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return 0;
    return g_itemRegistry->Row(itemId).toolType;
}

// Works from the form's own size: a backpack of 512 by 244 on a screen of 1280 by 720 gets x 640 -
// 256 = 384 and y 360 - 122 = 238.
void Centre(GuiBase* form, int32_t W, int32_t H)
{
    if (!form) return;
    form->x = W / 2 - form->width / 2;
    form->y = H / 2 - form->height / 2;
}

} // namespace

void BuildHotBar(GuiManager& manager, GuiBase& hotBar)
{
    // Control ids start at 1 while slots start at 0; the selection below compares the slot. A
    // pitch of 56 for cells 48 wide leaves 8 between them, so the cell of slot 2 starts at 4 + 112
    // = 116.
    for (int32_t i = 0; i < HOT_BAR_CELLS; ++i) AddCell(manager, hotBar, i + 1, i, 4 + 56 * i, 4, 48, 48, false, false, 1);
    GuiManager* m = &manager;
    hotBar.onUpdate = [m](const std::shared_ptr<GuiBase>& form) {
        int32_t W = 0, H = 0;
        m->ScreenSize(W, H);
        // Placed anew on each update, so the bar follows when the backpack opens, closes or is
        // moved by Layout. The selection is likewise worked out for every cell, which clears the
        // old one without having to remember it.
        PlaceHotBar(m->backpack.get(), *form, W, H);
        for (const std::unique_ptr<Control>& control : form->controls)
            if (control->kind == Control::CELL) {
                // The kind test above is what makes this static_cast valid.
                Cell& cell = static_cast<Cell&>(*control);
                cell.selected = cell.slotIndex == m->selectedHotBarSlot;
            }
    };
}

void PlaceHotBar(const GuiBase* backpack, GuiBase& hotBar, int32_t W, int32_t H)
{
    // A shown backpack carries the bar directly under its bottom edge, centred on it, and Layout
    // reserves HOT_BAR_HEIGHT there. With the backpack null or hidden the bar goes to the bottom
    // centre of the screen.
    if (backpack && backpack->shown) {
        hotBar.x = backpack->x + backpack->width / 2 - HOT_BAR_WIDTH / 2;
        hotBar.y = backpack->y + backpack->height;
        return;
    }
    hotBar.x = W / 2 - HOT_BAR_WIDTH / 2;
    hotBar.y = H - HOT_BAR_HEIGHT;
}

std::shared_ptr<GuiBase> BuildBackpack(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, BACKPACK, 512, 244, 0xFFFFFFFFu);
    form->blocksGameInput = true;
    // No top edge: the equipment window sits on it.
    form->borders = NineSliceEdge::LEFT | NineSliceEdge::BOTTOM | NineSliceEdge::RIGHT;
    // Four rows of ten, the control id being the slot plus BACKPACK_FIRST_CELL. Slot 23, for
    // instance, stands in column 3 of row 2, counted from 0, at x 16 + 144 = 160 and y 36 + 96 =
    // 132.
    for (int32_t i = 0; i < 40; ++i)
        AddCell(manager, *form, BACKPACK_FIRST_CELL + i, i, 16 + 48 * (i % 10), 36 + 48 * (i / 10), 46, 46, true,
                true, 1);
    // The trash: its own cell right of the last row (the slot after the forty).
    AddCell(manager, *form, TRASH_CELL, TRASH_SLOT, TRASH_X, TRASH_Y, 46, 46, true, true, 0, "trash");
    const ClientConfig* config = manager.GetCollaborators().config;
    // Half the cell's 46 is 23 and half the tip's 64 is 32, so the y below centres the tip on the
    // trash cell; the x leaves 6 between the two.
    Button* tip = nullptr;
    // The tip beside the trash cell it tells of: under the window it would lie over the hot bar.
    if (form->AddButton(TRASH_TIP, LANG_TRASH_TIP, Kelvane::IString(), TRASH_X + 46 + 6, TRASH_Y + 23 - 32, 180, 64,
                        &tip)) {
        tip->textScale = 0.6f;
        tip->wrap = true;
        tip->textureIndex = manager.NamedTexture("button4");
        // Shows until the configuration records knowTrash, and also when there is no configuration
        // at all.
        tip->visible = !(config && config->knowTrash);
    }
    Label* title = nullptr;
    if (form->AddLabel(BACKPACK_TITLE, LANG_INVENTORY, Kelvane::IString(), 16, 0, 160, 36, &title))
        title->textScale = 0.7f;
    // The sort button on the title row's right end.
    if (Button* sort = nullptr; form->AddButton(BACKPACK_SORT, 0, Kelvane::IString(), 512 - 16 - 36, 0, 36, 36, &sort))
        sort->iconTexture = manager.NamedTexture("sort");
    // The local player's level and hunger on the title row, between the title and the sort button;
    // the pointer on one shows the experience toward the next level, or the food of the most.
    for (const int32_t id : {BACKPACK_LEVEL, BACKPACK_HUNGER}) {
        Label* label = nullptr;
        if (form->AddLabel(id, 0, Kelvane::IString(), id == BACKPACK_LEVEL ? 196 : 320, 0, 120, 36, &label))
            label->textScale = 0.6f;
    }
    GuiManager* m = &manager;
    // Every frame: the server's sync changes the values while the window shows.
    form->onUpdate = [m](const std::shared_ptr<GuiBase>& self) {
        // The localPlayer callback may be unset or return null. The format helper then gives empty
        // strings, so both labels go blank instead of showing zeros that belong to nobody.
        const PlayerNS::Entity* local = m->GetCollaborators().localPlayer ? m->GetCollaborators().localPlayer() : nullptr;
        const LanguageStore& texts = LanguageStore::GetInstance();
        const auto format = [&](int32_t textId, std::initializer_list<int32_t> values) {
            return local ? Kelvane::IString(FormParts::FormatNumbers(texts.Text(textId).Str(), values)) : Kelvane::IString();
        };
        if (Label* label = self->FindAs<Label>(BACKPACK_LEVEL)) {
            const int32_t level = local ? local->expLevel : 0;
            label->text = format(LANG_INVENTORY_EXP, {level});
            // A level a script set past reason still gets a number that fits.
            const int64_t next = PlayerNS::Entity::ExpToNextLevel(level);
            label->hint = format(LANG_EXP_FORMAT, {local ? local->remainExp : 0,
                                                   static_cast<int32_t>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX))});
        }
        if (Label* label = self->FindAs<Label>(BACKPACK_HUNGER)) {
            const int32_t hunger = local ? local->hunger : 0;
            label->text = format(LANG_INVENTORY_HUNGER, {hunger});
            label->hint = format(LANG_HUNGER_FORMAT, {hunger, PlayerNS::Entity::FULL_HUNGER});
        }
    };
    // A plain pointer, because onEvent is handed no form, and a shared_ptr kept in the form's own
    // callback would hold the form alive for good.
    GuiBase* self = form.get();
    form->onEvent = [m, self](int32_t event, int32_t controlId, Control*, int32_t) {
        if (controlId == BACKPACK_SORT) {
            if (event != GuiEvent::CLICK) return;
            if (m->GetCollaborators().sendSortBackpack) m->GetCollaborators().sendSortBackpack();
            GuiManager::PlayClick();
            return;
        }
        if (controlId != TRASH_TIP) return;
        ClientConfig* config = m->GetCollaborators().config;
        // Any event from the tip counts here, not a click alone, and the knowTrash test makes the
        // rest a one-time step. The flag is set before Save so that the saved configuration
        // includes it.
        if (!config || config->knowTrash) return;
        if (Control* button = self->Find(TRASH_TIP)) button->visible = false;
        config->knowTrash = true;
        config->Save();
        GuiManager::PlayClick();
    };
    return form;
}

std::shared_ptr<GuiBase> BuildEquipment(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, EQUIPMENT, 266, 180, 0xFFFFFFFFu);
    GreyLabel(*form, 10, LANG_EQUIPMENT, 12, 0, 44, 36);
    GreyLabel(*form, 11, LANG_APPEARANCE, 164, 0, 44, 36);
    const char* pictures[3] = {"helmet", "chestplate", "leggings"};
    // The left column holds slots 0 to 2 under the equipment label, the right one slots 3 to 5
    // under the appearance label, with the pieces in the same order. Control ids jump from 2 to 5,
    // so in the right column the id is the slot plus 2.
    for (int32_t i = 0; i < 3; ++i) {
        AddCell(manager, *form, i, i, 16, 36 + 48 * i, 46, 46, true, true, 0, pictures[i]);
        AddCell(manager, *form, 5 + i, 3 + i, 166, 36 + 48 * i, 46, 46, true, true, 0, pictures[i]);
    }
    form->AddPictureBox(12, manager.NamedTexture("base2"), 66, 36, 96, 142, 0xC8BCBCBCu, true);
    // The character view: the local player's figure over the picture.
    GuiManager* m = &manager;
    // The point is taken from the form's current x and y, so the figure moves with the window.
    // With drawLocalPlayer unset the picture stays without a figure.
    form->onDraw = [m](const std::shared_ptr<GuiBase>& self) {
        const auto& draw = m->GetCollaborators().drawLocalPlayer;
        if (draw) draw(static_cast<float>(self->x + 100), static_cast<float>(self->y + 90));
    };
    // Each piece has two slots three apart: a helmet fits 0 and 3 and no other. A slot added to
    // this window needs a case of its own, since the default refuses every item.
    form->slotFilter = [](int32_t slot, int32_t itemId) {
        const int32_t type = ToolTypeOf(itemId);
        switch (slot) {
        case 0:
        case 3: return type == HELMET;
        case 1:
        case 4: return type == CHESTPLATE;
        case 2:
        case 5: return type == LEGGINGS;
        default: return false;
        }
    };
    return form;
}

std::shared_ptr<GuiBase> BuildOwnCrafting(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, OWN_CRAFTING, 246, 180, 0xFFFFFFFFu);
    Label* title = GreyLabel(*form, 6, LANG_CRAFTING, 76, 0, 102, 42);
    if (title) title->textAlignment = 36;
    // Each row is a control id, a slot and an x. The slots 0, 1, 3 and 4 are the upper left two by
    // two of a grid three wide, so a slot below 3 belongs to the upper row at y 58 and the others
    // to the lower one at 106. The result is slot 9, the same as in the crafting table's window.
    const int32_t grid[4][3] = {{1, 0, 24}, {2, 1, 72}, {3, 3, 24}, {4, 4, 72}};
    for (const auto& g : grid) AddCell(manager, *form, g[0], g[1], g[2], g[1] < 3 ? 58 : 106, 46, 46, true, true, 2);
    if (Cell* result = AddCell(manager, *form, 5, 9, 168, 82, 46, 46, false, true, 0, "hammer"))
        result->rightLocked = true;
    form->AddPictureBox(7, manager.NamedTexture("arrow2"), 128, 94, 32, 24, 0xBC646464u, false);
    // The recipe lookup: the next cell click names the item to look up. Inside the window, under
    // the result cell (the backpack's top edge is the window's bottom).
    FormParts::IconButton(manager, *form, LOOKUP_BUTTON, 0, "question", 173, 136, 36, 36);
    GuiManager* m = &manager;
    form->onEvent = [m](int32_t event, int32_t controlId, Control*, int32_t) {
        if (controlId != LOOKUP_BUTTON || event != GuiEvent::CLICK) return;
        m->BeginItemLookup(OWN_CRAFTING);
        GuiManager::PlayClick();
    };
    return form;
}

std::shared_ptr<GuiBase> BuildCraftingTable(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, CRAFTING_TABLE, 512, 186, 0xFFFFFFFFu);
    Label* title = nullptr;
    if (form->AddLabel(0, LANG_CRAFTING, Kelvane::IString(), 84, 0, 128, 42, &title)) title->textScale = 0.7f;
    // The nine cells all carry control id 5 and differ by slot alone, so the id cannot tell them
    // apart. Slot 5 lands in column 2 of row 1, counted from 0, at x 84 + 96 = 180 and y 42 + 48 =
    // 90.
    for (int32_t i = 0; i < 9; ++i)
        AddCell(manager, *form, 5, i, 84 + 48 * (i % 3), 42 + 48 * (i / 3), 46, 46, true, true, 2);
    if (Cell* result = AddCell(manager, *form, 4, 9, 332, 82, 64, 64, false, true, 0, "hammer"))
        result->rightLocked = true;
    form->AddPictureBox(2, manager.NamedTexture("arrow2"), 248, 94, 32, 24, 0xBC646464u, false);
    return form;
}

std::shared_ptr<GuiBase> BuildFurnace(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, FURNACE, 256, 156, 0xC8FFFFFFu);
    TitleTab(manager, *form, 291, 290, LANG_SMELTING, 64, 128);
    // Slots 0 and 1 take items in as well as giving them out; slots 2 and 3 have push off, so the
    // player only takes from them. The empty pictures mark slot 1 as the fuel's place and slot 3
    // as the place of what the fuel leaves.
    AddCell(manager, *form, 295, 0, 40, 10, 44, 44, true, true, 0);
    AddCell(manager, *form, 296, 1, 40, 100, 44, 44, true, true, 0, "fire");
    AddCell(manager, *form, 297, 2, 162, 46, 56, 56, false, true, 0);
    AddCell(manager, *form, 298, 3, 100, 100, 44, 44, false, true, 0, "fuel_return");
    form->AddPictureBox(293, manager.NamedTexture("burn"), 48, 62, 30, 30, 0xFFFFFFFFu, false, true, 3, 1, 16);
    form->AddPictureBox(292, manager.NamedTexture("process"), 106, 60, 40, 32, 0xFFFFFFFFu, false, true, 0, 0, 16);
    return form;
}

std::shared_ptr<GuiBase> BuildBrewing(GuiManager& manager)
{
    // Low enough that the stand's window, the backpack and the hot bar stand on the smallest
    // screen together, its title tab included. Read from the top left: the fuel with the brews it
    // has left; the ingredient, bubbling while it brews into the pipe under it; the bottle the pipe
    // takes it to, and the potion it gives.
    std::shared_ptr<GuiBase> form = NewWindow(manager, BREWING, BREWING_WIDTH, BREWING_HEIGHT, 0xC8FFFFFFu);
    TitleTab(manager, *form, 301, 300, LANG_BREWING, 64, 172);
    // The cells are added in reading order, so the slots come as 2, 0, 1, 3. The slot number and
    // not this order ties a cell to its place in the stand, so moving a cell on the window must
    // leave its slot as it is.
    AddCell(manager, *form, 309, 2, 20, 16, 44, 44, true, true, 0, "blaze_powder");
    // The gauge's full length: the brews a powder lasts.
    form->AddPictureBox(303, manager.NamedTexture("brewing_fuel"), 22, 66, 40, 12, 0xFFFFFFFFu, false, true, 0, 1,
                        BlockNS::BrewEntity::BREWS_PER_FUEL);
    AddCell(manager, *form, 307, 0, 128, 12, 44, 44, true, true, 0, "ingredient");
    form->AddPictureBox(305, manager.NamedTexture("brewing_bubble"), 96, 14, 24, 40, 0xFFFFFFFFu, false, true, 3, 0,
                        16);
    form->AddPictureBox(304, manager.NamedTexture("brewing_process"), 138, 60, 24, 36, 0xFFFFFFFFu, false, true, 2, 0,
                        16);
    AddCell(manager, *form, 308, 1, 80, 100, 44, 44, true, true, 0, "glass_bottle");
    form->AddPictureBox(306, manager.NamedTexture("tube"), 126, 108, 52, 28, 0xFFFFFFFFu, false);
    if (Cell* result = AddCell(manager, *form, 310, 3, 180, 94, 56, 56, false, true, 0, "potion"))
        result->rightLocked = true;
    // As the crafting grid's: the next cell click looks its item's recipes up.
    FormParts::IconButton(manager, *form, BREWING_LOOKUP, 0, "question", 250, 108, 36, 36);
    GuiManager* m = &manager;
    form->onEvent = [m](int32_t event, int32_t controlId, Control*, int32_t) {
        if (controlId != BREWING_LOOKUP || event != GuiEvent::CLICK) return;
        m->BeginItemLookup(BREWING);
        GuiManager::PlayClick();
    };
    return form;
}

std::shared_ptr<GuiBase> BuildChest(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, CHEST, 512, 186, 0xC8FFFFFFu);
    form->AddLabel(4, LANG_STORAGE, Kelvane::IString(), 16, 0, 512, 42);
    // Three rows of ten with the backpack's pitch of 48 and its left margin of 16. As both windows
    // are 512 wide and Layout centres one on the other, the chest's columns line up with the
    // backpack's.
    for (int32_t i = 0; i < 30; ++i)
        AddCell(manager, *form, 5 + i, i, 16 + 48 * (i % 10), 42 + 48 * (i / 10), 46, 46, true, true, 0);
    // The chest's actions: 3 fill up, 1 take all, 2 put all, 0 sort.
    const int32_t buttons[4][3] = {{0, LANG_QUICK_STACK, 80}, {3, LANG_QUICK_SORT, 140}, {1, LANG_QUICK_PICK, 200},
                                   {2, LANG_QUICK_PUSH, 260}};
    // At x 512, the window's own width, the buttons stand outside its right edge, and Layout's
    // centring, which goes by the width, takes no account of them. From top to bottom the control
    // ids are 0, 3, 1, 2.
    for (const auto& b : buttons) form->AddButton(b[0], b[1], Kelvane::IString(), 512, b[2], 200, 48);
    GuiContext* context = &manager.Context();
    form->onEvent = [context](int32_t event, int32_t controlId, Control* control, int32_t) {
        if (event != GuiEvent::CLICK || !control || control->kind != Control::BUTTON) return;
        // Indexed by control id: button 0 sends action 3, buttons 1 and 2 send their own number,
        // and button 3 sends 0. The range test has to stay ahead of the lookup, since other ids
        // would read outside the table.
        static const int32_t actions[4] = {3, 1, 2, 0};
        if (controlId < 0 || controlId > 3) return;
        if (context->container) context->container->SendUIAction(CHEST, actions[controlId], 0);
        GuiManager::PlayClick();
    };
    return form;
}

std::shared_ptr<GuiBase> BuildShooter(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, SHOOTER, 160, 156, 0xC8FFFFFFu);
    TitleTab(manager, *form, 341, 340, LANG_SHOOTER, 30, 100);
    // Three rows of three, with ids and slots rising together: slot 7 stands in column 1 of row 2,
    // counted from 0, at x 8 + 48 = 56 and y 8 + 96 = 104.
    for (int32_t i = 0; i < 9; ++i)
        AddCell(manager, *form, 350 + i, i, 8 + 48 * (i % 3), 8 + 48 * (i / 3), 44, 44, true, true, 0);
    return form;
}

std::shared_ptr<GuiBase> BuildAnvil(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, ANVIL, 336, 108, 0xC8FFFFFFu);
    form->blocksGameInput = true;
    TitleTab(manager, *form, ANVIL_PLATE, ANVIL_TITLE, LANG_REPAIR, 96, 144);
    AddCell(manager, *form, ANVIL_TOOL, 0, 22, 32, 44, 44, true, true, 0);
    AddCell(manager, *form, ANVIL_MATERIAL, 1, 142, 32, 44, 44, true, true, 0);
    if (Cell* result = AddCell(manager, *form, ANVIL_RESULT, 2, 262, 24, 56, 56, false, true, 0, "hammer"))
        result->rightLocked = true;
    form->AddPictureBox(ANVIL_PLUS, manager.NamedTexture("adding"), 88, 42, 32, 32, 0xFFFFFFFFu, false);
    form->AddPictureBox(ANVIL_ARROW, manager.NamedTexture("process2"), 208, 42, 40, 32, 0xFFFFFFFFu, false);
    Label* cost = nullptr;
    if (form->AddLabel(ANVIL_COST, 0, Kelvane::IString(), 16, 82, 256, 16, &cost)) cost->textScale = 0.6f;
    GuiManager* m = &manager;
    form->onUpdate = [m](const std::shared_ptr<GuiBase>& self) {
        // UI value 0 is the cost in levels. It is read once and used for both the text and the
        // lock on the result, so the two agree within a frame; below 1 the cost line is blank.
        const int32_t c = self->uiValue ? self->uiValue(0) : 0;
        if (Label* label = self->FindAs<Label>(ANVIL_COST)) {
            const LanguageStore& texts = LanguageStore::GetInstance();
            label->textId = 0;
            label->text = c < 1 ? Kelvane::IString()
                                : Kelvane::IString(FormParts::FormatNumbers(
                                      texts.CountText(LANG_REPAIR_NEED_EXP, LANG_REPAIR_NEED_EXP_ONE, c).Str(), {c}));
        }
        // Every frame, so that a level gained while the window shows lets the take through.
        const PlayerNS::Entity* local = m->GetCollaborators().localPlayer ? m->GetCollaborators().localPlayer() : nullptr;
        // With a cost of 5, an expLevel of 4 keeps the result in its cell and 5 releases it. A
        // player in gameMode 1 may take it at any cost, and without a local player there is no
        // level to compare, so the take is let through.
        if (Cell* result = self->FindAs<Cell>(ANVIL_RESULT))
            result->allowPick = !local || local->gameMode == 1 || local->expLevel >= c;
    };
    return form;
}

// The cost is the size of the value whatever its sign: 7 and -7 both give 7. INT32_MIN has no
// positive counterpart in int32_t and negating it would overflow, so it becomes 0, which the
// callers treat as no offer.
int32_t EnchantOfferCost(int32_t value)
{
    // The server negates a level the player could not pay when it offered it.
    return value == INT32_MIN ? 0 : value < 0 ? -value : value;
}

// The text is empty without a cost, the cost alone when the offer names no enchantment, and
// otherwise the enchantment with its level on one line and the cost below it. The pays flag only
// picks the wording of the cost; whether the button can be clicked is decided in the window's
// update.
std::string EnchantOfferText(int32_t cost, int32_t enchantment, int32_t enchantmentLevel, bool pays)
{
    if (cost < 1) return std::string();
    const LanguageStore& texts = LanguageStore::GetInstance();
    const std::string costText = FormParts::FormatNumbers(
        texts.Text(pays ? LANG_ENCHANT_REACHABLE_LEVEL : LANG_ENCHANT_UNREACHABLE_LEVEL).Str(), {cost});
    if (enchantment < 1) return costText;
    return ItemTexts::Enchantment(enchantment, enchantmentLevel) + "\n" + costText;
}

std::shared_ptr<GuiBase> BuildEnchanting(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = NewWindow(manager, ENCHANTING, ENCHANT_WIDTH, ENCHANT_HEIGHT, 0xC8FFFFFFu);
    form->blocksGameInput = true;
    TitleTab(manager, *form, ENCHANT_PLATE, ENCHANT_TITLE, LANG_ENCHANT, 64, 158);
    // An offer starts disabled, so a click does nothing until an update has read its values and
    // found it payable. A pitch of 88 for buttons 80 wide leaves 8 between them.
    for (int32_t k = 0; k < ENCHANT_OFFERS; ++k) {
        Button* offer = nullptr;
        if (form->AddButton(ENCHANT_FIRST_OFFER + k, 0, Kelvane::IString(), 16 + 88 * k, 12, 80, 80, &offer)) {
            // The enchantment's name and the cost, wrapped on the square face: at this scale a word
            // of ten letters ("Efficiency", "Projectile") still fits a line.
            offer->textScale = 0.38f;
            offer->wrap = true;
            offer->enabled = false;
        }
    }
    AddCell(manager, *form, ENCHANT_ITEM, 0, 122, 104, 44, 44, true, true, 0, "hammer");
    GuiManager* m = &manager;
    form->onUpdate = [m](const std::shared_ptr<GuiBase>& self) {
        // Every frame, so that a level gained while the window shows opens the offer at once.
        const PlayerNS::Entity* local = m->GetCollaborators().localPlayer ? m->GetCollaborators().localPlayer() : nullptr;
        const auto value = [&self](int32_t index) { return self->uiValue ? self->uiValue(index) : 0; };
        for (int32_t k = 0; k < ENCHANT_OFFERS; ++k) {
            Button* offer = self->FindAs<Button>(ENCHANT_FIRST_OFFER + k);
            if (!offer) continue;
            // The values lie in three runs, starting at LEVEL, ENCHANTMENT and ENCHANTMENT_LEVEL,
            // and k is the offset into each of them.
            const int32_t level = value(EnchantValues::LEVEL + k);
            const int32_t cost = EnchantOfferCost(level);
            // With a local player the level is compared afresh and the sign is ignored, so an
            // offer that came as -7 opens once expLevel reaches 7. Without one the sign decides: 7
            // pays and -7 does not. The test for a cost above 0 comes first, so that an empty
            // offer stays shut even in gameMode 1.
            const bool pays = cost > 0 && (local ? local->gameMode == 1 || local->expLevel >= cost : level > 0);
            offer->textId = 0;
            offer->text = Kelvane::IString(EnchantOfferText(cost, value(EnchantValues::ENCHANTMENT + k),
                                                            value(EnchantValues::ENCHANTMENT_LEVEL + k), pays));
            offer->enabled = pays;
        }
    };
    GuiContext* context = &manager.Context();
    form->onEvent = [context](int32_t event, int32_t controlId, Control* control, int32_t) {
        // An offer that cannot be paid is disabled by the update, so its click ends here and
        // nothing is sent. What goes out for the others is the offer's index k, counted from 0,
        // not the control id.
        if (event != GuiEvent::CLICK || !control || control->kind != Control::BUTTON || !control->enabled) return;
        const int32_t k = controlId - ENCHANT_FIRST_OFFER;
        if (k < 0 || k >= ENCHANT_OFFERS) return;
        if (context->container) context->container->SendUIAction(ENCHANTING, ENCHANT_ACTION, k);
        GuiManager::PlayClick();
    };
    return form;
}

void Layout(GuiManager& manager, int32_t W, int32_t H)
{
    GuiBase* inv = manager.backpack.get();
    // Everything below is placed relative to the backpack, so without one the other windows keep
    // their positions.
    if (!inv) return;
    GuiBase* const above[] = {manager.equipment.get(),     manager.ownCrafting.get(), manager.craftingTable.get(),
                              manager.furnace.get(),       manager.brewing.get(),     manager.chest.get(),
                              manager.shooter.get(),       manager.anvil.get(),       manager.enchanting.get()};
    // Places the windows from the backpack's current position, so it has to run again after each
    // change to that. The crafting grid is hung on the equipment window and stays where it is
    // without one. Their widths, 266 and 246, add up to the backpack's 512, so the pair spans it
    // exactly.
    const auto placeAbove = [&]() {
        if (GuiBase* equipment = manager.equipment.get()) {
            equipment->x = inv->x;
            equipment->y = inv->y - equipment->height;
            if (GuiBase* grid = manager.ownCrafting.get()) {
                grid->x = equipment->x + equipment->width;
                grid->y = equipment->y + equipment->height - grid->height;
            }
        }
        for (GuiBase* form : {manager.craftingTable.get(), manager.furnace.get(), manager.brewing.get(),
                              manager.chest.get(), manager.shooter.get(), manager.anvil.get(),
                              manager.enchanting.get()}) {
            if (!form) continue;
            form->x = inv->x + inv->width / 2 - form->width / 2;
            form->y = inv->y - form->height;
        }
    };
    Centre(inv, W, H);
    // Moving down from the centre makes room for the window above: on a screen 720 high the
    // backpack goes from y 238 to 302, and a chest 186 high then starts at 116.
    inv->y += 64;
    placeAbove();
    // The column of the window shown over the backpack (its title tab included), the backpack and
    // the hot bar under it keeps to the screen: lower where its top would leave it, higher where
    // the hot bar would, the top winning.
    int32_t top = inv->y;
    for (GuiBase* form : above) {
        FormParts::Extent e;
        // A window with openRequested set counts as shown, so the column already fits it when it
        // appears. Hidden ones are left out, since a tall window that is not up would move the
        // column for nothing. The extent is read only after ControlExtent has returned true.
        if (form && (form->shown || form->openRequested) && FormParts::ControlExtent(*form, e)) top = std::min(top, e.top);
    }
    const int32_t bottom = inv->y + inv->height + HOT_BAR_HEIGHT;
    int32_t shift = 0;
    // A bottom edge 30 past the limit gives a shift of -30, that is, upward.
    if (bottom > H - FormParts::SCREEN_MARGIN) shift = H - FormParts::SCREEN_MARGIN - bottom;
    // This test has to come second, as it replaces the shift found above. With the top 10 below
    // its margin and a shift of -30, the column would end 20 too high, so the shift becomes -10
    // and the hot bar is what runs over.
    if (top + shift < FormParts::SCREEN_MARGIN) shift = FormParts::SCREEN_MARGIN - top;
    if (shift != 0) {
        // Only the backpack is moved here: placeAbove brings the other windows along, and the hot
        // bar catches up in its next update.
        inv->y += shift;
        placeAbove();
    }
}

} // namespace ItemWindows
