/*
 * Builds the item browser and the recipe lookup as forms of controls and keeps them in step with
 * the manager's ItemBrowser and RecipeLookup records. An event handler changes the record first
 * and then calls LayoutBrowser or ShowLookupPage, which copy the record into cells, tabs and
 * labels. Item clicks in either window meet in OpenFor, which searches the recipe store, opens the
 * lookup if needed and redraws it. The browser's list is filled at its first layout rather than
 * when the form is built. Layout places the browser before the lookup, because the lookup makes
 * room for the browser's controls.
 */
#include "gui/lookupwindows.h"

#include <algorithm>
#include <string>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/textfill.h"
#include "gui/cell.h"
#include "gui/cellcontainer.h"
#include "gui/clientinputstate.h"
#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/itemwindows.h"
#include "items/itemregistry.h"
#include "players/playerentity.h"
#include "recipes/recipestore.h"

namespace LookupWindows {

namespace {


// Reads the global at each call, so it may be null; the callers here test it before they
// dereference it.
RecipeStore* Store() { return g_recipeStore; }

// The labels here carry either a language key in textId or a finished text. The key is therefore
// cleared when the formatted numbers go in.
void SetPageText(Label* label, int32_t key, int32_t a, int32_t b)
{
    if (!label) return;
    label->textId = 0;
    label->text = Kelvane::IString(FormParts::FormatNumbers(LanguageStore::GetInstance().Text(key).Str(), {a, b}));
}

// Refills the list from the registry for the current category and then filters it by the search
// text, so a shortened text can bring items back. Callers set browser.category first and lay the
// browser out afterwards, since nothing here touches the cells.
void ApplyFilter(GuiManager& m, GuiBase& form)
{
    ItemBrowser& browser = m.Browser();
    if (g_itemRegistry) browser.Fill(*g_itemRegistry, browser.category);
    // A missing box counts as an empty search.
    const EditBox* box = form.FindAs<EditBox>(SEARCH_BOX);
    const std::string text = box ? box->text.Str() : std::string();
    ItemBrowser::Texts texts;
    texts.name = [](int32_t id) {
        return LanguageStore::GetInstance().Get(LangTable::ITEM_NAME, id).Str();
    };
    texts.description = [](int32_t id) { return LanguageStore::GetInstance().ItemDescription(id); };
    CellContainer* container = m.ItemContainer();
    // The browser's container is addressed by item id, the same id LayoutBrowser writes into a
    // cell's slotIndex. Without a container no item counts as shown.
    texts.shown = [container](int32_t id) { return container && !container->SlotItem(BROWSER, id).Empty(); };
    browser.Filter(text, texts);
}

// Any kind other than 0 to 2 gets the hammer, which the lookup's hidden tabs also carry.
const char* KindIcon(int32_t kind)
{
    switch (kind) {
    case 0: return "craft";
    case 1: return "smelt";
    case 2: return "brew";
    default: return "hammer";
    }
}

} // namespace

// ---- the item browser -----------------------------------------------------------------------------

std::shared_ptr<GuiBase> BuildItemBrowser(GuiManager& manager)
{
    // The height of 480 only lasts until Layout fits the window to the screen; the cells and the
    // search box then follow from LayoutBrowser.
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, BROWSER_WIDTH, 480);
    form->guiId = BROWSER;
    form->windowKind = 1;
    form->blocksGameInput = true;
    form->hasBackground = true;
    form->backgroundTexture = form->frameTexture = manager.NamedTexture("base");
    form->backgroundColour = 0xC8FFFFFFu;
    Button* mode = nullptr;
    // Negative x puts the button outside the window: it spans -260 to -60, and the tabs further
    // down span -46 to -4. Layout reads these positions to keep the lookup clear of them.
    if (form->AddButton(MODE, LANG_NEIMODE_SEARCH, Kelvane::IString(), -260, 8, 200, 48, &mode)) mode->textScale = 0.7f;
    FormParts::IconButton(manager, *form, PREVIOUS, 0, "arrow1", 0, 0, 48, 48);
    FormParts::IconButton(manager, *form, NEXT, 0, "arrow2", 320, 0, 48, 48);
    if (Label* page = FormParts::CentredLabel(*form, PAGE_TEXT, 0, 48, 0, 272, 48)) page->textScale = 0.7f;
    // Cells for the largest number of rows are made once and stay hidden until LayoutBrowser gives
    // them an item and a y. With 8 columns, row 2 and column 3 give id 5 + 16 + 3 = 24.
    for (int32_t row = 0; row < ItemBrowser::MAX_ROWS; ++row)
        for (int32_t column = 0; column < ItemBrowser::COLUMNS; ++column) {
            Cell* cell = nullptr;
            form->AddCell(FIRST_CELL + ItemBrowser::COLUMNS * row + column, 0, &manager.SlotRenderer(),
                          ItemBrowser::CELL * column, 0, ItemBrowser::CELL, ItemBrowser::CELL, false, false, 0, &cell);
            if (cell) {
                cell->textureIndex = manager.NamedTexture("cell4");
                cell->visible = false;
            }
        }
    EditBox* box = nullptr;
    form->AddEditBox(SEARCH_BOX, LANG_SEARCH_EDITBOX, Kelvane::IString(), 0, 432, BROWSER_WIDTH, 48, &box);
    // One tab per item group, left of the window.
    const int32_t groups = g_itemRegistry ? static_cast<int32_t>(g_itemRegistry->rootGroups.size()) : 0;
    for (int32_t k = 0; k < groups; ++k) {
        Button* tab = nullptr;
        // Tab k stands for rootGroups[k], and the event handler turns the id back into that index.
        // The order of creation must therefore match the order of the groups.
        if (!form->AddRadioButton(FIRST_TAB + k, 4, Kelvane::IString(), -46, 42 * k + 4, 42, 42, &tab)) continue;
        tab->textureIndex = manager.NamedTexture("button3");
        // The first tab has a picture of its own; the others show their group's icon item, or the
        // bare button when the group names none.
        if (k == 0) tab->iconTexture = manager.NamedTexture("item_class0");
        else if (g_itemRegistry->rootGroups[static_cast<size_t>(k)].iconItemId > 0)
            tab->iconItem = g_itemRegistry->rootGroups[static_cast<size_t>(k)].iconItemId;
        tab->checked = k == 0;
    }
    // The handlers are stored in the form itself, so they hold plain pointers: a shared pointer to
    // the form would keep it alive for good. The manager has to outlive the form.
    GuiManager* m = &manager;
    GuiBase* self = form.get();
    form->onOpen = [m](const std::shared_ptr<GuiBase>&) { LayoutBrowser(*m); };
    form->onEvent = [m, self](int32_t event, int32_t id, Control* control, int32_t) {
        ItemBrowser& browser = m->Browser();
        if ((id == PREVIOUS || id == NEXT) && event == GuiEvent::CLICK) {
            // Without rows there is no page to turn, but the click is still heard.
            if (browser.rows > 0) {
                if (id == PREVIOUS) browser.Previous();
                else browser.Next();
                LayoutBrowser(*m);
            }
            GuiManager::PlayClick();
        } else if (id == SEARCH_BOX && event == GuiEvent::TOGGLE) {
            // Typing searches every category (no tab stands for that); an empty box lists the
            // first category again.
            const EditBox* box = self->FindAs<EditBox>(SEARCH_BOX);
            // Typing a first letter sets the category to ALL and clears every tab; deleting the
            // last letter sets category 0 and checks the first tab. The category must be set
            // before ApplyFilter, which fills the list from it.
            const bool searching = box && !box->text.Empty();
            browser.category = searching ? ItemBrowser::ALL : 0;
            // Tab ids start far above the cell ids, so the lower bound is enough to pick them out.
            // The kind test makes the cast to Button valid.
            for (const std::unique_ptr<Control>& c : self->controls)
                if (c->controlId >= FIRST_TAB && c->kind == Control::BUTTON)
                    static_cast<Button&>(*c).checked = !searching && c->controlId == FIRST_TAB;
            ApplyFilter(*m, *self);
            LayoutBrowser(*m);
        } else if (id == MODE && event == GuiEvent::CLICK) {
            const PlayerNS::Entity* local = m->GetCollaborators().localPlayer ? m->GetCollaborators().localPlayer() : nullptr;
            // Give mode turns on only while the local player is in creative mode. Turning it off
            // needs no player, because the first operand is then already false.
            browser.giveMode = !browser.giveMode && local && local->gameMode == GAME_MODE_CREATIVE;
            if (Button* b = self->FindAs<Button>(MODE)) {
                b->textId = browser.giveMode ? LANG_NEIMODE_GOD : LANG_NEIMODE_SEARCH;
                b->text = Kelvane::IString();
            }
            GuiManager::PlayClick();
        } else if (id >= FIRST_CELL && id < FIRST_CELL + ItemBrowser::COLUMNS * ItemBrowser::MAX_ROWS &&
                   event == GuiEvent::CLICK && control && control->kind == Control::CELL) {
            const Cell& cell = static_cast<const Cell&>(*control);
            const int32_t item = cell.SlotItem().itemId;
            // An empty cell has no item to look up or to ask for.
            if (item < 1) return;
            if (browser.giveMode) {
                // The give command takes the player first: the line names the local player, in
                // quotes when the name holds a space, as a completed name is written.
                const auto& send = m->GetCollaborators().sendChat;
                const PlayerNS::Entity* local =
                    m->GetCollaborators().localPlayer ? m->GetCollaborators().localPlayer() : nullptr;
                if (send && local && !local->account.name.Str().empty()) {
                    const std::string& name = local->account.name.Str();
                    const std::string quoted = name.find(' ') != std::string::npos ? "\"" + name + "\"" : name;
                    // The item goes by its registry name, not its number. For a player called Red
                    // Fox the line starts with /give "Red Fox" and ends with that name.
                    send("/give " + quoted + " " + RootRegistry(ModKind::ITEM).GetName(item));
                }
            } else {
                // The lookup starts afresh from the browser, while a click inside the lookup
                // passes false and so keeps the way back.
                OpenFor(*m, item, true);
            }
        } else if (id >= FIRST_TAB && id < FIRST_TAB + ANSWERING_TABS && event == GuiEvent::RADIO && control &&
                   static_cast<Button*>(control)->checked) {
            // The search text stays in force, because ApplyFilter reads the box again: a tab
            // chosen after typing narrows the search to its own category. The next change to the
            // text sets the category anew.
            browser.category = id - FIRST_TAB;
            ApplyFilter(*m, *self);
            LayoutBrowser(*m);
            GuiManager::PlayClick();
        }
    };
    return form;
}

void LayoutBrowser(GuiManager& manager)
{
    GuiBase* form = manager.itemBrowser.get();
    if (!form) return;
    ItemBrowser& browser = manager.Browser();
    // The flag marks the first fill. Later layouts keep the list as it is, and only a handler that
    // changes the category or the text filters again.
    if (!browser.ready) {
        browser.ready = true;
        ApplyFilter(manager, *form);
    }
    // This has to come before the page text and the cells, because the number of rows, and with it
    // the pages, follows from the height.
    browser.Layout(form->height);
    SetPageText(form->FindAs<Label>(PAGE_TEXT), LANG_SEARCH_PAGE, browser.Page(), browser.Pages());
    for (int32_t row = 0; row < ItemBrowser::MAX_ROWS; ++row)
        for (int32_t column = 0; column < ItemBrowser::COLUMNS; ++column) {
            Cell* cell = form->FindAs<Cell>(FIRST_CELL + ItemBrowser::COLUMNS * row + column);
            if (!cell) continue;
            cell->y = browser.RowY(row);
            // An id below 1 means that the list has nothing for this place, and the cell is
            // hidden. Otherwise the item id doubles as the slot index in the browser's container.
            const int32_t item = browser.ItemAt(row, column);
            cell->visible = item > 0;
            cell->slotIndex = item;
        }
    // The box stays at the bottom edge: a height of 480 and a box of 48 give 432, the place it was
    // built at.
    if (Control* box = form->Find(SEARCH_BOX)) box->y = form->height - box->height;
}

// ---- the recipe lookup ------------------------------------------------------------------------------

std::shared_ptr<GuiBase> BuildRecipeLookup(GuiManager& manager)
{
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, LOOKUP_WIDTH, LOOKUP_HEIGHT);
    form->guiId = LOOKUP;
    form->windowKind = 1;
    form->blocksGameInput = true;
    form->hasBackground = true;
    form->backgroundTexture = form->frameTexture = manager.NamedTexture("base");
    form->backgroundColour = 0xC8FFFFFFu;
    form->AddPictureBox(HEADER_PLATE, manager.NamedTexture("base3"), 8, 8, 384, 60, 0xC8FFFFFFu, true);
    Cell* searched = nullptr;
    // This cell shows a slot of its own, which ShowLookupPage fills with the searched item beside
    // the slots of the page.
    form->AddCell(SEARCHED_CELL, RecipeLookup::SEARCHED_SLOT, &manager.SlotRenderer(), 16, 16, 44, 44, false, false, 0,
                  &searched);
    Label* header = nullptr;
    if (form->AddLabel(HEADER_TEXT, LANG_CHOOSE_SEARCH_ITEM, Kelvane::IString(), 74, 0, 226, 76, &header)) {
        header->textAlignment = 32;
        header->textScale = 0.65f;
    }
    if (Button* back = nullptr; form->AddButton(BACK, LANG_BACK, Kelvane::IString(), 8, 80, 64, 36, &back))
        back->textScale = 0.6f;
    // Tab j stands for entry j of lookup.tabs and not for recipe kind j. The hammer is therefore
    // only a placeholder, and ShowLookupPage sets the icon with each page. With a step of 40 and a
    // width of 36, the tabs sit at 90, 130 and 170 with gaps of 4.
    for (int32_t j = 0; j < RecipeLookup::KINDS; ++j) {
        Button* tab = nullptr;
        if (!form->AddRadioButton(FIRST_KIND_TAB + j, 5, Kelvane::IString(), 90 + 40 * j, 80, 36, 36, &tab)) continue;
        tab->iconTexture = manager.NamedTexture("hammer");
        tab->visible = false;
    }
    form->AddPictureBox(AREA, manager.NamedTexture("base3"), 8, 124, 384, 240, 0x8CFFFFFFu, true);
    FormParts::IconButton(manager, *form, PREVIOUS_PAGE, 0, "arrow1", 16, 378, 36, 36);
    FormParts::IconButton(manager, *form, NEXT_PAGE, 0, "arrow2", 52, 378, 36, 36);
    Label* page = nullptr;
    if (form->AddLabel(LOOKUP_PAGE_TEXT, 0, Kelvane::IString(), 200, 380, 180, 36, &page)) {
        page->colour = 0xFFAFAFAFu;
        page->textAlignment = 34;
        page->textScale = 0.65f;
    }
    // Cell i shows lookup slot i for good; only its position and visibility change from page to
    // page.
    for (int32_t i = 0; i < RecipeLookup::PAGE_SLOTS; ++i) {
        Cell* cell = nullptr;
        form->AddCell(FIRST_RECIPE_CELL + i, i, &manager.SlotRenderer(), 0, 0, 44, 44, false, false, 0, &cell);
        if (cell) cell->visible = false;
    }
    Label* hint = nullptr;
    if (form->AddLabel(HINT, LANG_RECIPE_SEARCH_TIP, Kelvane::IString(), 0, 180, 400, 100, &hint)) hint->textAlignment = 4;
    GuiManager* m = &manager;
    form->onOpen = [m](const std::shared_ptr<GuiBase>&) { ShowLookupPage(*m); };
    // Slots with a cycle group, set by ShowLookupPage, are moved on here at each update while the
    // form is being updated.
    form->onUpdate = [m](const std::shared_ptr<GuiBase>&) { m->CycleLookupSlots(); };
    form->onEvent = [m](int32_t event, int32_t id, Control* control, int32_t) {
        RecipeLookup& lookup = m->Lookup();
        // The searched item's own cell answers too, so a click with the other button switches
        // between what makes the item and what uses it.
        if (((id >= FIRST_RECIPE_CELL && id < FIRST_RECIPE_CELL + RecipeLookup::PAGE_SLOTS) || id == SEARCHED_CELL) &&
            event == GuiEvent::CLICK && control && control->kind == Control::CELL) {
            const int32_t item = static_cast<const Cell&>(*control).SlotItem().itemId;
            if (item > 0) OpenFor(*m, item, false);
        } else if (id >= FIRST_KIND_TAB && id < FIRST_KIND_TAB + RecipeLookup::KINDS && event == GuiEvent::RADIO &&
                   control && static_cast<Button*>(control)->checked) {
            // SelectTab gets the index of the tab, not the recipe kind.
            lookup.SelectTab(id - FIRST_KIND_TAB);
            ShowLookupPage(*m);
            GuiManager::PlayClick();
        } else if (id == BACK && event == GuiEvent::CLICK) {
            // The page is redrawn only when Back reports that it went somewhere; the click is
            // heard in either case.
            if (Store() && lookup.Back(*Store())) ShowLookupPage(*m);
            GuiManager::PlayClick();
        } else if ((id == PREVIOUS_PAGE || id == NEXT_PAGE) && event == GuiEvent::CLICK) {
            if (id == PREVIOUS_PAGE) lookup.PreviousPage();
            else lookup.NextPage();
            ShowLookupPage(*m);
            GuiManager::PlayClick();
        }
    };
    return form;
}

// Draws one of three states. With no search yet, the tip is shown; with an unmatched item, its
// name stands over a message; otherwise the recipes of the current page appear with their tabs.
// The unmatched item takes precedence over lookup.current throughout.
void ShowLookupPage(GuiManager& manager)
{
    GuiBase* form = manager.recipeLookup.get();
    RecipeLookup& lookup = manager.Lookup();
    CellContainer* container = manager.ItemContainer();
    if (!form) return;
    // An item without recipes the way it was searched: its name over an empty page that says so.
    const int32_t none = lookup.unmatched.item;
    const bool searched = lookup.current.item > 0 || none > 0;
    for (int32_t j = 0; j < RecipeLookup::KINDS; ++j) {
        Button* tab = form->FindAs<Button>(FIRST_KIND_TAB + j);
        if (!tab) continue;
        // With two entries in lookup.tabs, tabs 0 and 1 are shown and tab 2 is hidden. The same
        // flag keeps the icon's choice below from reading past the end of the list.
        const bool shown = none == 0 && j < static_cast<int32_t>(lookup.tabs.size());
        tab->visible = shown;
        tab->checked = shown && j == lookup.currentTab;
        tab->iconTexture = manager.NamedTexture(shown ? KindIcon(lookup.tabs[static_cast<size_t>(j)].kind) : "hammer");
    }
    // The page starts value-initialised and is drawn only when there are recipes. The loop below
    // runs over it regardless, so that slots, cycles and cells left from the previous page are
    // overwritten.
    std::array<RecipeLookup::PageSlot, RecipeLookup::PAGE_SLOTS> page{};
    if (Store() && none == 0) page = lookup.DrawPage(*Store());
    // This must stand before the loop, or it would wipe the cycle groups the loop has just set.
    manager.ClearLookupCycles();
    for (int32_t i = 0; i < RecipeLookup::PAGE_SLOTS; ++i) {
        const RecipeLookup::PageSlot& s = page[static_cast<size_t>(i)];
        if (container) container->ShowLookupItem(i, s.used ? s.itemId : 0, s.count);
        manager.SetLookupCycle(i, s.used ? s.cycleGroup : 0);
        if (Cell* cell = form->FindAs<Cell>(FIRST_RECIPE_CELL + i)) {
            cell->visible = s.used;
            cell->x = s.x;
            cell->y = s.y;
        }
    }
    const int32_t shownItem = none > 0 ? none : lookup.current.item;
    if (container) container->ShowLookupItem(RecipeLookup::SEARCHED_SLOT, shownItem, 1);
    const LanguageStore& texts = LanguageStore::GetInstance();
    if (Label* hint = form->FindAs<Label>(HINT)) {
        hint->visible = !searched || none > 0;
        hint->textId = none > 0 ? 0 : LANG_RECIPE_SEARCH_TIP;
        // Mode 0 was a left click, asking what makes the item, and the other mode asks what uses
        // it. The message matches that question and has the item's name filled in.
        hint->text = none > 0 ? Kelvane::IString(FillInValues(
                                    texts.Text(lookup.unmatched.mode == 0 ? LANG_RECIPE_NONE_MAKES : LANG_RECIPE_NONE_USES).Str(),
                                    {texts.Get(LangTable::ITEM_NAME, none).Str()}))
                              : Kelvane::IString();
    }
    if (Label* header = form->FindAs<Label>(HEADER_TEXT)) {
        header->textId = searched ? 0 : LANG_CHOOSE_SEARCH_ITEM;
        header->text = searched ? texts.Get(LangTable::ITEM_NAME, shownItem) : Kelvane::IString();
    }
    // An unmatched item has no pages, whatever the record counts. The record's page starts at 0,
    // so the first of three pages is written with the numbers 1 and 3.
    const int32_t pages = none > 0 ? 0 : lookup.PageCount();
    if (pages > 0) SetPageText(form->FindAs<Label>(LOOKUP_PAGE_TEXT), LANG_SEARCH_INFO_PAGE, lookup.current.page + 1, pages);
    else if (Label* text = form->FindAs<Label>(LOOKUP_PAGE_TEXT)) text->text = Kelvane::IString();
}

bool OpenFor(GuiManager& manager, int32_t itemId, bool fresh)
{
    if (itemId < 1 || !Store()) return false;
    const ClientInputState* in = manager.GetCollaborators().input;
    int32_t mode = -1;
    // The left button wins when both are pressed. With neither pressed there is no mode to search
    // in, so nothing is opened and the result is false.
    if (in && (in->leftHeld || in->leftDown)) mode = 0;
    else if (in && (in->rightHeld || in->rightDown)) mode = 1;
    if (mode < 0) return false;
    const bool found = manager.Lookup().Search(*Store(), itemId, mode, fresh, false);
    // A search that finds nothing opens the window all the same, to say so.
    if (manager.recipeLookup && !manager.recipeLookup->shown) manager.recipeLookup->Open();
    // A window that was already open is not opened again, so the new result has to be drawn here.
    ShowLookupPage(manager);
    if (found) GuiManager::PlayClick();
    return found;
}

void Layout(GuiManager& manager, int32_t W, int32_t H, int32_t free)
{
    constexpr int32_t kGap = 8;
    // The hot bar's columns (centred at the screen's bottom) while it holds the rows from free.
    const int32_t barLeft = W / 2 - ItemWindows::HOT_BAR_WIDTH / 2, barRight = barLeft + ItemWindows::HOT_BAR_WIDTH;
    // The ranges are half open, so columns that only touch do not meet. With free equal to H there
    // is no bar to avoid and the answer is false.
    const auto meetsBar = [&](int32_t left, int32_t right) { return free < H && left < barRight && barLeft < right; };
    GuiBase* browser = manager.itemBrowser.get();
    int32_t controlsLeft = W;
    if (browser) {
        browser->x = W - browser->width;
        // Below the status bars at the top right: they stay readable while the player browses.
        browser->y = GuiManager::STATUS_BARS_BOTTOM;
        // With H = 720 and the bar starting at 640, a browser over the bar's columns ends at 632;
        // otherwise it ends at 720. The height is measured from the y set just before.
        browser->height = (meetsBar(browser->x, W) ? free - kGap : H) - browser->y;
        // A new height changes the rows, so the browser is laid out again. Before its first
        // opening this is skipped, since it would fill the list early; onOpen does it then.
        if (manager.Browser().ready) LayoutBrowser(manager);
        // The mode button and the tabs stand left of the window.
        controlsLeft = browser->x;
        for (const std::unique_ptr<Control>& c : browser->controls)
            if (c->visible) controlsLeft = std::min(controlsLeft, browser->x + c->x);
    }
    if (GuiBase* lookup = manager.recipeLookup.get()) {
        // The lookup stays centred when it and 64 pixels more fit before the browser's controls.
        // With W = 1920 and controls from 1292, 760 + 464 = 1224 fits. With W = 1280 and controls
        // from 652, 440 + 464 = 904 does not, and the lookup moves to 644 / 2 - 200 = 122.
        const int32_t centred = W / 2 - lookup->width / 2;
        lookup->x = browser && controlsLeft < centred + lookup->width + 64
                        ? std::max(kGap, (controlsLeft - kGap) / 2 - lookup->width / 2)
                        : centred;
        const int32_t room = meetsBar(lookup->x, lookup->x + lookup->width) ? free : H;
        // A lookup 420 high on a screen of 720 gets y = 150, or 110 when the bar starts at 640. On
        // a low screen the gap wins, so the top stays in view.
        lookup->y = std::max(kGap, room / 2 - lookup->height / 2);
    }
}

} // namespace LookupWindows
