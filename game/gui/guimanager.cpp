/*
 * Builds the game's GUI forms, lays them out on the screen and drives them through two passes, one
 * for input and one for drawing. Build needs the collaborators from Bind, because it copies the
 * text renderer into what it makes. UpdateForms then captures the input, turns open and close
 * requests into the shown flag and offers the input to the shown forms. DrawForms runs the
 * requests again, lays everything out afresh and draws the forms in the order of the context's
 * list, with the held stack, tips and notices on top. Most other methods here just raise requests
 * or change the menu, death and lookup state that these passes read. Destroy takes it all down so
 * that Build can run again.
 */
#include "gui/guimanager.h"
#include "gui/advancementscreen.h"
#include "gui/mapscreen.h"

#include <algorithm>

#include "gui/accountscreens.h"
#include "gui/cell.h"
#include "gui/cellcontainer.h"
#include "gui/clientinputstate.h"
#include "gui/connectionforms.h"
#include "gui/deathdisplay.h"
#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/itemtexts.h"
#include "gui/itemwindows.h"
#include "gui/joinmodsdialog.h"
#include "gui/lookupwindows.h"
#include "gui/menuforms.h"
#include "gui/modlistscreen.h"
#include "gui/pausedialog.h"
#include "gui/serverscreens.h"
#include "gui/settingswindow.h"
#include "gui/worldscreens.h"
#include "render/soundevents.h"
#include "render/textrenderer.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "players/playerentity.h"
#include "recipes/recipestore.h"

GuiManager* g_guiManager = nullptr;

namespace {

// The order must match the defaults array in LoadTextures, which pairs the two by index: swapping
// two rows here would give cells the button picture.
const char* const kControlTextures[5][2] = {{"button", "textures/ui\\button.png"},
                                            {"cell", "textures/ui\\cell.png"},
                                            {"editbox", "textures/ui\\editbox.png"},
                                            {"scrollbar", "textures/ui\\scrollbar.png"},
                                            {"slider", "textures/ui\\slider.png"}};

// Both halves are cut to whole pixels: a 600 wide form on a 1280 wide screen gets x 640 - 300 =
// 340. A form wider than the screen gets a negative x (on 400: 200 - 300 = -100), which is why
// several callers follow with KeepOnScreen.
void Centre(GuiBase* form, int32_t W, int32_t H)
{
    if (!form) return;
    form->x = W / 2 - form->width / 2;
    form->y = H / 2 - form->height / 2;
}

} // namespace

// The names serve both as lookup keys for NamedTexture and as file names in LoadTextures, so
// renaming one here also changes the file that is loaded. The list is made at the first call and
// the reference stays valid afterwards.
const std::vector<std::string>& GuiManager::NamedTextureNames()
{
    static const std::vector<std::string> names = {
        "cell2", "cell4", "shortcut", "button4", "button3", "tipbox", "base", "base2", "base3", "arrow1", "arrow2",
        "arrow3", "arrow4", "delete", "add", "male", "female", "health", "bubble", "exp", "hunger", "helmet",
        "chestplate", "leggings", "backpack", "hammer", "sort", "question", "adding", "brewing_bubble",
        "brewing_fuel", "brewing_process", "burn", "process", "process2", "tube", "blaze_powder", "glass_bottle",
        "fire", "trash", "craft", "smelt", "brew", "chat", "conf", "advance_tip", "advance_box", "advance_arrow",
        "backpack_button", "task", "flip_levels", "recipe", "fuel_return", "lang", "mana", "exp_bar", "aim", "book",
        "ingredient", "potion"};
    return names;
}

// The newest manager becomes the global one. The slot renderer has no text renderer yet; Build
// supplies it from the collaborators.
GuiManager::GuiManager() : m_slotRenderer(nullptr) { g_guiManager = this; }

GuiManager::~GuiManager()
{
    Destroy();
    // Another manager made after this one has taken the global pointer over, and must keep it when
    // this one goes.
    if (g_guiManager == this) g_guiManager = nullptr;
}

// The collaborators and the item container survive, since Destroy leaves both alone, so Build can
// follow without a new Bind.
void GuiManager::Reset()
{
    Destroy();
    guiToggle = true;
}

// Replaces the whole set. A changed text renderer does not reach forms that are already built,
// because they hold the pointer they were created with.
void GuiManager::Bind(const Collaborators& collaborators) { m_bind = collaborators; }

// Answers 0 x 0 while no screen size callback is bound, so callers have to cope with an empty
// screen.
void GuiManager::ScreenSize(int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (m_bind.screenSize) m_bind.screenSize(width, height);
}

void GuiManager::PlayClick() { PlayClickSound(); }

// Counted up from the bottom: the hot bar's row, a gap of 8, then the box itself. The box's lower
// edge is therefore at H - HOT_BAR_HEIGHT - 8.
int32_t GuiManager::ChatBoxTop(int32_t H) { return H - ItemWindows::HOT_BAR_HEIGHT - 8 - CHAT_BOX_HEIGHT; }

// A linear search in which the first entry with the name wins. The -1 for an unknown name is the
// index GetTexture answers with null, so drawing with it shows nothing.
int32_t GuiManager::NamedTexture(const std::string& name) const
{
    for (const auto& entry : m_namedTextures)
        if (entry.first == name) return entry.second;
    return -1;
}

// Fills the context's texture table and the name list side by side. AddTexture gives an index even
// to a file that fails to load, so one missing picture does not shift the others.
void GuiManager::LoadTextures()
{
    int32_t* defaults[5] = {&m_context.buttonTexture, &m_context.cellTexture, &m_context.editBoxTexture,
                            &m_context.scrollBarTexture, &m_context.sliderTexture};
    for (int i = 0; i < 5; ++i) {
        *defaults[i] = m_context.AddTexture(kControlTextures[i][1]);
        // The control textures are entered by name as well, so NamedTexture("cell") and the
        // context's cellTexture give the same index.
        m_namedTextures.push_back({kControlTextures[i][0], *defaults[i]});
    }
    for (const std::string& name : NamedTextureNames()) {
        // The experience picture lies in a folder of its own; for the other names the path follows
        // from the name, "trash" giving textures/ui\trash.png.
        const std::string path = name == "exp" ? "textures/experience\\exp.png" : "textures/ui\\" + name + ".png";
        m_namedTextures.push_back({name, m_context.AddTexture(path)});
    }
    // Numbered from zero: item_class0 up to item_class followed by ITEM_CLASS_PICTURES - 1.
    for (int i = 0; i < ITEM_CLASS_PICTURES; ++i) {
        const std::string name = "item_class" + std::to_string(i);
        m_namedTextures.push_back({name, m_context.AddTexture("textures/ui\\" + name + ".png")});
    }
}

// The steps depend on one another: the context is replaced first, then gets its container and
// textures, and the forms that refer to them come after. The order in which forms join the
// context's list also matters later, because drawing walks it forwards and the tooltip search
// backwards, so a later form lies on top.
void GuiManager::Build()
{
    if (m_built) return;
    // 1. The menu state and the context.
    m_menuState = std::make_unique<MenuState>();
    // A fresh context has no container, textures or forms, so whatever is set on it must be set
    // after this line.
    m_context = GuiContext();
    // 2. The player's UI container (made by the client, which owns its packet writer).
    m_context.container = m_itemContainer;
    // 3. The UI textures and the durability bar of the item cells.
    LoadTextures();
    m_slotRenderer.textRenderer = m_bind.textRenderer;
    m_slotRenderer.Load();
    // 4. The menu pages, in order: main menu, account list, account delete, character creation,
    // world list, world delete, world warning, world creation, server list, server delete, server
    // add, mod list, pause, settings, language choice.
    mainMenu = BuildMainMenu(*this);
    // The screen objects are kept beside their forms because Layout calls them later. The form
    // pointers copied out of them share ownership with them.
    m_accountScreens = std::make_unique<AccountScreens>(*this);
    m_accountScreens->Build();
    accountList = m_accountScreens->List();
    deleteAccountDialog = m_accountScreens->DeleteDialog();
    createCharacter = m_accountScreens->Creation();
    m_worldScreens = std::make_unique<WorldScreens>(*this);
    m_worldScreens->Build();
    worldList = m_worldScreens->List();
    deleteWorldDialog = m_worldScreens->DeleteDialog();
    createWorldDialog = m_worldScreens->Creation();
    m_joinModsDialog = std::make_unique<JoinModsDialog>(*this);
    m_joinModsDialog->Build();
    joinModsDialog = m_joinModsDialog->Form();
    m_serverScreens = std::make_unique<ServerScreens>(*this);
    m_serverScreens->Build();
    serverList = m_serverScreens->List();
    deleteServerDialog = m_serverScreens->DeleteDialog();
    addServerDialog = m_serverScreens->AddDialog();
    m_modListScreen = std::make_unique<ModListScreen>(*this);
    modList = m_modListScreen->Build();
    pause = BuildPauseDialog(*this);
    settings = BuildSettingsWindow(*this);
    languageWindow = BuildLanguageWindow(*this);
    // 5. The hot bar and its cells.
    hotBar = GuiBase::Create(m_bind.textRenderer);
    hotBar->AttachToManager(&m_context);
    // A form starts out shown by default, so the ones that should wait for a request are hidden by
    // hand.
    hotBar->shown = false;
    hotBar->guiId = ItemWindows::HOT_BAR;
    hotBar->width = ItemWindows::HOT_BAR_WIDTH;
    hotBar->height = ItemWindows::HOT_BAR_HEIGHT;
    ItemWindows::BuildHotBar(*this, *hotBar);
    // 6. The item windows.
    backpack = ItemWindows::BuildBackpack(*this);
    equipment = ItemWindows::BuildEquipment(*this);
    ownCrafting = ItemWindows::BuildOwnCrafting(*this);
    craftingTable = ItemWindows::BuildCraftingTable(*this);
    furnace = ItemWindows::BuildFurnace(*this);
    brewing = ItemWindows::BuildBrewing(*this);
    itemBrowser = LookupWindows::BuildItemBrowser(*this);
    anvil = ItemWindows::BuildAnvil(*this);
    enchanting = ItemWindows::BuildEnchanting(*this);
    chest = ItemWindows::BuildChest(*this);
    shooter = ItemWindows::BuildShooter(*this);
    recipeLookup = LookupWindows::BuildRecipeLookup(*this);
    // Destroy replaces m_lookup with a new object, so the recipe kinds have to be set again at
    // each build.
    m_lookup.SetKinds(g_wellKnownRecipeConfigs.craft3x, g_wellKnownRecipeConfigs.smelt, g_wellKnownRecipeConfigs.brew);
    // The function holds a bare pointer to this manager. The context is a member and cannot
    // outlive it, and Destroy clears the function anyway.
    m_context.startLookup = [this](int32_t itemId, int32_t mode) { StartItemLookup(itemId, mode); };
    // 7. The chat input.
    chatInput = GuiBase::Create(m_bind.textRenderer);
    chatInput->AttachToManager(&m_context);
    chatInput->shown = false;
    // This is what lets IsGameCovered and PressEscape count the chat line among the forms that
    // keep input from the game.
    chatInput->blocksGameInput = true;
    chatInput->width = 600;
    chatInput->height = 32;
    EditBox* chat = nullptr;
    if (chatInput->AddEditBox(1000, LANG_CHAT_TIP, Kelvane::IString(), 0, 0, 600, 32, &chat))
        chat->textureIndex = NamedTexture("chat");
    // 8. The notice window, the registration and password dialogs, the death display, the map and
    // the advancement screen with its notices.
    noticeWindow = ConnectionForms::BuildNoticeWindow(*this);
    registerDialog = ConnectionForms::BuildRegisterDialog(*this);
    passwordDialog = ConnectionForms::BuildPasswordDialog(*this);
    // The death display, shown over the game while the local player waits to respawn.
    deathDisplay = BuildDeathDisplay(*this);
    map = MapScreen::Build(*this);
    advancements = AdvancementScreen::Build(*this);
    advancementNotices = AdvancementScreen::BuildNotices(*this);
    // Has to come after the last form is built, because NameForms passes over members that are
    // still null.
    NameForms();
    // 9.
    Layout();
    // Set last: until then UpdateForms and DrawForms return at once and never see a half-built set
    // of forms.
    m_built = true;
}

// Works through pointers to the members, so one table covers them and a form that was not built is
// skipped. A form missing from the table keeps an empty name.
void GuiManager::NameForms()
{
    const std::pair<std::shared_ptr<GuiBase>*, const char*> names[] = {
        {&mainMenu, "mainmenu"}, {&languageWindow, "language"}, {&modList, "modlist"}, {&hotBar, "hotbar"},
        {&backpack, "backpack"}, {&equipment, "equipment"}, {&ownCrafting, "owncrafting"},
        {&craftingTable, "craftingtable"}, {&furnace, "furnace"}, {&brewing, "brewing"}, {&chest, "chest"},
        {&shooter, "shooter"}, {&anvil, "anvil"}, {&enchanting, "enchanting"}, {&itemBrowser, "browser"},
        {&recipeLookup, "lookup"}, {&chatInput, "chat"}, {&accountList, "accounts"},
        {&deleteAccountDialog, "deleteaccount"}, {&createCharacter, "character"}, {&worldList, "worlds"},
        {&deleteWorldDialog, "deleteworld"}, {&createWorldDialog, "createworld"}, {&joinModsDialog, "worldwarning"},
        {&noticeWindow, "notice"}, {&registerDialog, "register"}, {&passwordDialog, "password"},
        {&serverList, "servers"}, {&deleteServerDialog, "deleteserver"}, {&addServerDialog, "addserver"},
        {&settings, "settings"}, {&pause, "pause"}, {&advancements, "advancements"},
        {&advancementNotices, "advancementnotices"}, {&deathDisplay, "death"}, {&map, "map"}};
    for (const auto& entry : names)
        if (*entry.first) (*entry.first)->name = entry.second;
}

// Runs at the end of Build and again in every DrawForms, so a changed screen size or a window
// opened since takes effect without a notification. The input pass tests the pointer against the
// positions left by the latest run. The order inside matters: forms with their own placement move
// first, the hot bar follows the backpack, and the rest is then fitted above the hot bar.
void GuiManager::Layout()
{
    int32_t W = 0, H = 0;
    ScreenSize(W, H);
    // The pages of the menus: centred as they are drawn for; then moved, where the screen is too
    // small for that, just enough to keep every control on it.
    for (GuiBase* form : {mainMenu.get(), createCharacter.get(), createWorldDialog.get(), languageWindow.get(),
                          noticeWindow.get()}) {
        Centre(form, W, H);
        if (form) FormParts::KeepOnScreen(*form, W, H);
    }
    // The login system's dialogs: centred, 32 lower.
    for (GuiBase* form : {registerDialog.get(), passwordDialog.get()}) {
        Centre(form, W, H);
        if (!form) continue;
        // Adding is fine here although Layout runs again and again, because Centre has just set y
        // anew and the offset cannot pile up.
        form->y += 32;
        FormParts::KeepOnScreen(*form, W, H);
    }
    // The warning's buttons keep to the screen's bottom by its own rule.
    Centre(joinModsDialog.get(), W, H);
    if (m_accountScreens) m_accountScreens->Layout(W, H);
    if (m_worldScreens) m_worldScreens->Layout(W, H);
    if (m_serverScreens) m_serverScreens->Layout(W, H);
    // This one takes the screen's middle rather than its size.
    if (m_modListScreen) m_modListScreen->Layout(W / 2, H / 2);
    ItemWindows::Layout(*this, W, H);
    // Forms with a placement of their own (the mod windows, which may move the backpack): before
    // the hot bar, which keeps to the backpack.
    const std::vector<std::shared_ptr<GuiBase>> placed = m_context.forms;
    // Hidden forms are asked too. The walk goes over a copy because a handler may attach or remove
    // forms and so change the context's list.
    for (const std::shared_ptr<GuiBase>& form : placed)
        if (form->onLayout) form->onLayout(form);
    if (hotBar) ItemWindows::PlaceHotBar(backpack.get(), *hotBar, W, H);
    // What shows over the game keeps clear of the hot bar's row: the pages centred above it, the
    // screens that cover the game (the map, the advancements, the item browser) end over it, and
    // the chat box stands above it.
    const int32_t free = FreeBottom(H);
    for (GuiBase* form : {pause.get(), deathDisplay.get(), settings.get()}) {
        Centre(form, W, H);
        if (form) FormParts::KeepOnScreen(*form, W, H, free);
    }
    LookupWindows::Layout(*this, W, H, free);
    if (map) MapScreen::Layout(*map, W, free);
    if (advancements) AdvancementScreen::Place(*advancements, W, free);
    if (chatInput) {
        chatInput->x = 32;
        chatInput->y = ChatBoxTop(H);
        // Three quarters of the screen's width, 960 on a screen of 1280; the width of 600 given in
        // Build lasts only until the first layout.
        chatInput->width = static_cast<int32_t>(static_cast<float>(W) * 0.75f);
        chatInput->height = CHAT_BOX_HEIGHT;
    }
}

// Answers the lowest y that pages shown over the game may reach. A hot bar that has merely been
// asked to open counts already, so the pages make room for it beforehand. With the backpack shown
// the full height is free, since the bar then sits under the backpack instead.
int32_t GuiManager::FreeBottom(int32_t H) const
{
    // The hot bar at the screen's bottom: shown in game, where no window lifts it under the
    // backpack.
    const bool atBottom = hotBar && (hotBar->shown || hotBar->openRequested) && !(backpack && backpack->shown);
    return atBottom ? H - ItemWindows::HOT_BAR_HEIGHT : H;
}

// Decides whether the pointer belongs to the GUI. Without an input state the answer is no.
bool GuiManager::IsPointerOverForm() const
{
    if (!m_bind.input) return false;
    const int px = m_bind.input->pointerX, py = m_bind.input->pointerY;
    for (const std::shared_ptr<GuiBase>& form : m_context.forms) {
        if (!form->shown) continue;
        // A form with a background texture claims its whole rectangle, gaps between controls
        // included. One without claims just the spots where a visible control is hit, so the
        // pointer passes through the rest to the game.
        if (form->backgroundTexture != -1 && form->Contains(px, py)) return true;
        for (const std::unique_ptr<Control>& control : form->controls)
            if (control->visible && control->HitTest(px, py)) return true;
    }
    return false;
}

// The edit box must be visible as well as focused, because hiding a control does not by itself
// take the focus from it.
bool GuiManager::IsTextFocused() const
{
    for (const std::shared_ptr<GuiBase>& form : m_context.forms)
        if (form->shown && form->focused && form->focused->kind == Control::EDIT_BOX && form->focused->visible) return true;
    return false;
}

// Pending opens count like shown forms, which closes the gap between a request and the pass that
// carries it out. A null argument excludes no form.
bool GuiManager::IsGameCovered(const GuiBase* except) const
{
    for (const std::shared_ptr<GuiBase>& form : m_context.forms)
        if (form.get() != except && form->blocksGameInput && (form->shown || form->openRequested)) return true;
    return false;
}

// Like IsGameCovered, but the death display does not count. RestoreDeathDisplay relies on this:
// otherwise the display could stand in its own way.
bool GuiManager::IsChatCovered(const GuiBase* chatBox) const
{
    for (const std::shared_ptr<GuiBase>& form : m_context.forms)
        if (form.get() != chatBox && form != deathDisplay && form->blocksGameInput &&
            (form->shown || form->openRequested))
            return true;
    return false;
}

// The chat line counts as typing from the moment it is asked to open, before its edit box has the
// focus.
bool GuiManager::IsTyping() const
{
    return IsTextFocused() || (chatInput && (chatInput->shown || chatInput->openRequested));
}

void GuiManager::UpdateInputCapture()
{
    if (!m_bind.input) return;
    ClientInputState& in = *m_bind.input;
    // The owner of the pointer is decided when a button changes or while none is held, and then
    // kept for the length of the hold. A drag begun on the world stays the game's when it crosses
    // a window, and one begun on a window stays the GUI's when it leaves it.
    const bool edge = in.leftDown || in.leftUp || in.rightDown || in.rightUp;
    if (edge || (!in.leftHeld && !in.rightHeld)) in.pointerOverGui = IsPointerOverForm();
    // A window asked to open blocks already: it shows in this update's form pass, after this
    // capture, and the keys pressed meanwhile are meant for it. Typing blocks on any form.
    in.gameInputAllowed = !IsTyping() && !IsGameCovered();
}

// Stored twice on purpose: Build replaces the context and takes the container back from
// m_itemContainer.
void GuiManager::SetItemContainer(CellContainer* container)
{
    m_itemContainer = container;
    m_context.container = container;
}

// Switches picking and pushing for the hot bar's cells, which take part in item moves only beside
// an open window.
void GuiManager::SetHotBarInteractive(bool on)
{
    if (!hotBar) return;
    for (const std::unique_ptr<Control>& control : hotBar->controls) {
        // The kind is tested first, which makes the cast below valid. Controls with ids outside 1
        // to 10 keep their settings.
        if (control->kind != Control::CELL || control->controlId < 1 || control->controlId > 10) continue;
        Cell& cell = static_cast<Cell&>(*control);
        cell.allowPick = cell.allowPush = on;
    }
}

// Opens the window for a gui id in place of those now shown, with the backpack beside it. The
// changes are requests, so nothing appears before the next RunRequests.
void GuiManager::OpenWindow(int32_t guiId)
{
    std::shared_ptr<GuiBase> window;
    switch (guiId) {
    case ItemWindows::CRAFTING_TABLE: window = craftingTable; break;
    case ItemWindows::FURNACE: window = furnace; break;
    case ItemWindows::BREWING: window = brewing; break;
    case ItemWindows::CHEST: window = chest; break;
    case ItemWindows::SHOOTER: window = shooter; break;
    case ItemWindows::ANVIL: window = anvil; break;
    case ItemWindows::ENCHANTING: window = enchanting; break;
    case ItemWindows::PORTAL:
        // The map covers the screen alone: the other windows close and the hot bar is inert.
        if (!map) return;
        if (m_context.IsAnyWindowShown()) m_context.CloseWindows();
        map->Open();
        SetHotBarInteractive(false);
        return;
    default: return;
    }
    // An unknown id or a window that was not built returns before anything is closed, so the
    // windows on screen stay as they are.
    if (!window) return;
    if (m_context.IsAnyWindowShown()) m_context.CloseWindows();
    if (backpack) backpack->Open();
    window->Open();
    SetHotBarInteractive(true);
}

// The map and the menu state both exist only between Build and Destroy; an offer outside that time
// is dropped.
void GuiManager::OfferPortals(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals)
{
    if (map && m_menuState) MapScreen::Offer(*this, *map, m_menuState->mapView, x, y, portals);
}

// One key both opens and closes: with any game window shown, a chest for instance, it closes them
// all instead of adding the backpack's three forms.
void GuiManager::ToggleBackpack()
{
    if (m_context.IsAnyWindowShown()) {
        m_context.CloseWindows();
        SetHotBarInteractive(false);
        return;
    }
    for (const std::shared_ptr<GuiBase>& form : {backpack, equipment, ownCrafting})
        if (form) form->Open();
    SetHotBarInteractive(true);
}

// Clears the screen for a change of state: the game windows, the cell drag, an armed item lookup,
// the pages over the game and the death state. The hot bar goes too unless keepHotBar is set.
void GuiManager::CloseAllWindows(bool keepHotBar)
{
    if (!keepHotBar && hotBar) hotBar->Close();
    if (m_context.IsAnyWindowShown()) {
        m_context.CloseWindows();
        SetHotBarInteractive(false);
    }
    m_context.ClearDrag();
    m_context.ClearLookup();
    for (const std::shared_ptr<GuiBase>& form : {pause, chatInput, advancements})
        if (form && form->shown) form->Close();
    // The death state must be cleared along with the display, or RestoreDeathDisplay would ask for
    // it again at the end of the next request pass.
    if (m_menuState) {
        m_menuState->deathScreen = false;
        m_menuState->respawnCountdown = 0;
    }
    // Closed without asking whether it is shown, so that an open request still waiting is
    // cancelled too: RunRequests carries out the close after the open.
    if (deathDisplay) deathDisplay->Close();
    if (advancementLayout) advancementLayout->notices.clear();
}

// Arms the lookup and nothing more. The origin is kept in the context until StartItemLookup,
// CloseAllWindows or Destroy clears it.
void GuiManager::BeginItemLookup(int32_t origin)
{
    m_context.itemLookup = true;
    m_context.lookupValue = origin;
}

// The lookup mode ends first, so one armed lookup leads to one search even when the item is not
// valid. Without a recipe store, or for an id of 0 or less, only the click sounds.
void GuiManager::StartItemLookup(int32_t itemId, int32_t mode)
{
    m_context.ClearLookup();
    // An item without recipes opens the lookup all the same, which says so.
    if (g_recipeStore && itemId > 0) {
        // The search runs before the windows change, and the page is filled after both forms were
        // asked to open.
        m_lookup.Search(*g_recipeStore, itemId, mode, true, false);
        CloseAllWindows(true);
        for (const std::shared_ptr<GuiBase>& form : {itemBrowser, recipeLookup})
            if (form) form->Open();
        LookupWindows::ShowLookupPage(*this);
    }
    PlayClick();
}

// The frame count restarts with the slots, so a new page shows its first members for a full
// interval.
void GuiManager::ClearLookupCycles()
{
    m_lookupCycles.fill(0);
    m_lookupFrame = 0;
}

// Slots outside the page are ignored, and a negative group is stored as 0, which means the slot
// does not cycle.
void GuiManager::SetLookupCycle(int32_t slot, int32_t group)
{
    if (slot >= 0 && slot < RecipeLookup::PAGE_SLOTS) m_lookupCycles[static_cast<size_t>(slot)] = group > 0 ? group : 0;
}

// Counts one frame a call and, at each multiple of CYCLE_FRAMES, puts another member of its group
// into each cycling slot.
void GuiManager::CycleLookupSlots()
{
    const int32_t frame = m_lookupFrame;
    // The count goes back to 0 after 0x7FFFFFFE, so the addition cannot overflow.
    m_lookupFrame = frame < 0x7FFFFFFF - 1 ? frame + 1 : 0;
    // The frame has already been counted here, so the rhythm goes on while there is no container.
    // Frame 0 is left out because 0 is a multiple too and would change the items at once.
    if (frame <= 0 || frame % RecipeLookup::CYCLE_FRAMES != 0 || !m_context.container) return;
    for (int32_t i = 0; i < RecipeLookup::PAGE_SLOTS; ++i) {
        const int32_t group = m_lookupCycles[static_cast<size_t>(i)];
        if (group > 0) m_context.container->ShowLookupItem(i, RecipeLookup::CycleMember(group, frame), 1);
    }
}

// CloseAllWindows has to come first, because it clears the very death state that is set below. The
// hot bar stays, and a negative wait is taken as 0.
void GuiManager::ShowDeathScreen(int32_t ticks)
{
    CloseAllWindows(true);
    if (!m_menuState) return;
    m_menuState->deathScreen = true;
    m_menuState->respawnCountdown = ticks > 0 ? ticks : 0;
    if (deathDisplay) deathDisplay->Open();
}

// Stops at 0 and does not end the death screen; that takes EndDeathScreen or CloseAllWindows.
void GuiManager::TickDeathScreen()
{
    if (m_menuState && m_menuState->deathScreen && m_menuState->respawnCountdown > 0) --m_menuState->respawnCountdown;
}

void GuiManager::EndDeathScreen()
{
    if (m_menuState) {
        m_menuState->deathScreen = false;
        m_menuState->respawnCountdown = 0;
    }
    if (deathDisplay) deathDisplay->Close();
}

// Does one thing a press: closes the pause page, or else the first blocking form in the list, or
// else opens the pause page.
void GuiManager::PressEscape()
{
    if (!pause) return;
    if (pause->shown) {
        pause->Close();
        return;
    }
    // Escape first closes what blocks the game (an item window, the chat line); the pause page
    // opens over the bare game only.
    for (const std::shared_ptr<GuiBase>& form : m_context.forms) {
        // The death display blocks the game too, but Escape must not close it; passing over it
        // lets a dead player reach the pause page.
        if (!form->shown || !form->blocksGameInput || form == deathDisplay) continue;
        // The backpack goes with every game window shown beside it.
        if (form->windowKind == 1) {
            m_context.CloseWindows();
            SetHotBarInteractive(false);
        } else {
            form->Close();
        }
        return;
    }
    // Dead, the page takes the display's place at the screen's middle rather than lying over it.
    if (IsDeathScreenShown() && deathDisplay) deathDisplay->Close();
    pause->Open();
}

// Brings the death display back once nothing but the chat line lies over the game. Being called at
// the end of each request pass, it needs no word from the forms that had covered the display. The
// tests on shown and openRequested keep it from asking twice.
void GuiManager::RestoreDeathDisplay()
{
    if (!deathDisplay || !IsDeathScreenShown() || deathDisplay->shown || deathDisplay->openRequested) return;
    if (IsChatCovered(chatInput.get())) return;
    deathDisplay->Open();
}

void GuiManager::CloseWindowById(int32_t guiId)
{
    // With any game window shown the id is not compared: the windows belong together and close
    // together. The id matters only for the other forms below, where the first shown match is
    // closed.
    if (m_context.IsAnyWindowShown()) {
        m_context.CloseWindows();
        return;
    }
    const std::vector<std::shared_ptr<GuiBase>> forms = m_context.forms;
    for (const std::shared_ptr<GuiBase>& form : forms)
        if (form->shown && form->guiId == guiId) {
            form->Close();
            return;
        }
}

// Turns a left button drag into two values, such as a map's offset, that move against the pointer.
// They are worked out from the start of the drag instead of step by step, so no error builds up:
// from value 100 at pointer 300, moving to 280 gives 100 + 300 - 280 = 120.
void GuiManager::TrackDrag(const ClientInputState& in, DragRecord& record, int32_t& valueX, int32_t& valueY)
{
    if (in.leftDown) {
        record = {in.pointerX, in.pointerY, valueX, valueY, true};
    } else if (in.leftUp || !in.leftHeld) {
        // A button that is simply no longer held ends the drag as well, in case its release was
        // never seen. The values keep what the update before gave them.
        record.active = false;
        return;
    }
    if (!record.active) return;
    valueX = record.startValueX + record.startPointerX - in.pointerX;
    valueY = record.startValueY + record.startPointerY - in.pointerY;
}

// Runs in both the update and the draw pass, so a request raised by an input handler already shows
// in the next drawing. For one form the open is carried out before the close, which leaves a form
// with both requests hidden.
void GuiManager::RunRequests()
{
    const std::vector<std::shared_ptr<GuiBase>> forms = m_context.forms;
    for (const std::shared_ptr<GuiBase>& form : forms) {
        if (form->openRequested) {
            // The flag is cleared before onOpen is called, so an open asked for by the handler is
            // kept for the next pass. A close asked for there is carried out just below, in this
            // pass.
            form->openRequested = false;
            form->shown = true;
            if (form->onOpen) form->onOpen(form);
        }
        if (form->closeRequested) {
            form->closeRequested = false;
            form->shown = false;
            // A hidden form gets no more input, so a press or focus left on it would never see its
            // end and would still be there when the form opens again.
            for (const std::unique_ptr<Control>& control : form->controls) control->ResetPress();
            if (form->focused) form->focused->OnBlur();
            form->focused = nullptr;
        }
    }
    // At once, not at the next pass: no frame's input may reach the game while the player is dead.
    RestoreDeathDisplay();
}

// Takes the input by value because a press that a control has taken is struck out of it, for the
// controls and forms that follow.
void GuiManager::OfferInput(ClientInputState in)
{
    // Handlers may open, close, attach and remove forms: walk a copy of the list.
    const std::vector<std::shared_ptr<GuiBase>> forms = m_context.forms;
    for (const std::shared_ptr<GuiBase>& form : forms) {
        if (!form->shown) continue;
        // Walks by index and reads the size anew each time, since a handler may add controls to
        // the form and move the vector's storage.
        for (size_t i = 0; i < form->controls.size(); ++i) {
            Control* control = form->controls[i].get();
            const bool handled = control->OnMouse(in);
            // A press goes to one control only; releases reach every control that may hold one.
            if (handled && (in.leftDown || in.rightDown)) in.leftDown = in.rightDown = false;
            control->OnKey(in);
            // A handler has asked to close the form: its remaining controls and its onInput get
            // nothing more from this input.
            if (form->closeRequested) break;
        }
        if (form->onInput && form->shown && !form->closeRequested) form->onInput(in);
    }
    ApplyDrag(in);
}

// Ends a cell drag when its button goes up. An even split follows the left button, one item a cell
// the right one; while the button is held there is nothing to do here.
void GuiManager::ApplyDrag(const ClientInputState& in)
{
    CellDrag& drag = m_context.drag;
    if (drag.mode == CellDrag::NONE) return;
    const bool even = drag.mode == CellDrag::EVEN;
    const bool released = even ? in.leftUp : in.rightUp;
    const bool held = even ? in.leftHeld : in.rightHeld;
    if (!released && held) return;
    // Released: the marked cells' amounts go to the container as one split. A drag whose button
    // is up without a release seen (the window lost the pointer) ends without one.
    if (released && drag.container && drag.form && drag.form->guiId >= 1) {
        CellContainer::SplitList list;
        // Summed in 64 bits so that the comparison with INT32_MAX sees the true total. Three
        // marked cells of 5 items each give three list entries and a total of 15.
        int64_t total = 0;
        for (const std::unique_ptr<Control>& control : drag.form->controls) {
            if (control->kind != Control::CELL) continue;
            const Cell& cell = static_cast<const Cell&>(*control);
            // Marked cells that were left without an item, as when there are more cells than
            // items, stay out of the split.
            if (!cell.dragMarked || cell.dragAmount < 1) continue;
            list.push_back({cell.slotIndex, cell.dragAmount});
            total += cell.dragAmount;
        }
        if (!list.empty() && total <= INT32_MAX)
            drag.container->OnSlotSplit(drag.form->guiId, list, static_cast<int32_t>(total));
    }
    // Also reached when no split was sent, so the cells never keep their marks after the button is
    // up.
    m_context.ClearDrag();
}

void GuiManager::UpdateForms(bool inputCaptured)
{
    if (!m_built) return;
    m_notices.Update();
    // The windows the server opened or closed since the last update, before the forms run.
    if (m_itemContainer) m_itemContainer->ShowServerWindows();
    // The capture comes before the requests run, so a form about to close still blocks the game
    // for this update. A caller that has captured the input already passes true.
    if (!inputCaptured) UpdateInputCapture();
    RunRequests();
    if (!m_bind.input) return;
    const ClientInputState& in = *m_bind.input;
    if ((in.leftDown && in.leftUp) || (in.rightDown && in.rightUp)) {
        // A press and its release within one update (a slow frame): the press first, then the
        // release, so the click still counts.
        ClientInputState press = in, release = in;
        press.leftUp = press.rightUp = false;
        // The button must read as held during the press, even if it is up by now, or ApplyDrag
        // would end a drag just begun before the release arrives.
        press.leftHeld = press.leftHeld || in.leftDown;
        press.rightHeld = press.rightHeld || in.rightDown;
        release.leftDown = release.rightDown = false;
        // The engine holds a click quicker than a tick for that tick: released, it is not held.
        release.leftHeld = in.leftHeld && !in.leftUp;
        release.rightHeld = in.rightHeld && !in.rightUp;
        // Text and keys went out with the press; leaving them in the release would type them
        // twice.
        release.typedCount = 0;
        release.hasTypedText = false;
        release.keyPressed = false;
        OfferInput(press);
        OfferInput(release);
    } else {
        OfferInput(in);
    }
    // Hover: the visible control under the pointer of each shown form.
    for (const std::shared_ptr<GuiBase>& form : m_context.forms) {
        Control* under = nullptr;
        if (form->shown)
            for (const std::unique_ptr<Control>& control : form->controls)
                if (control->visible && control->HitTest(in.pointerX, in.pointerY)) under = control.get();
        // The controls are told only when the hovered one changes. A form that is hidden has none
        // under the pointer, so its old hover is cleared here too. Where controls overlap, the
        // last one in the list wins, which is the one drawn on top.
        if (form->hovered != under) {
            if (form->hovered) form->hovered->ClearHover();
            form->hovered = under;
            if (under) under->SetHover();
        }
    }
}

void GuiManager::DrawForms()
{
    if (!m_built) return;
    // The requests come before the layout, because the layout asks which forms are shown, for
    // instance whether the backpack lifts the hot bar.
    RunRequests();
    Layout();
    const std::vector<std::shared_ptr<GuiBase>> forms = m_context.forms;
    for (const std::shared_ptr<GuiBase>& form : forms) {
        if (!form->shown || (!guiToggle && !ShownWithInterfaceHidden(*form))) continue;
        if (form->onUpdate) form->onUpdate(form);
        if (form->hasBackground)
            m_context.DrawNineSlice(form->backgroundTexture, 16, 0, static_cast<float>(form->x),
                                    static_cast<float>(form->y), form->width, form->height, form->backgroundColour,
                                    static_cast<uint32_t>(form->borders));
        if (form->onDrawUnder) form->onDrawUnder(form);
        for (const std::unique_ptr<Control>& control : form->controls)
            if (control->visible) control->Draw();
        // After the controls, so the items lie on their cells, and before onDraw, so the form can
        // still draw over them.
        DrawCellItems(*form);
        if (form->onDraw) form->onDraw(form);
    }
    DrawHeldStack();
    DrawItemTooltip();
    DrawHint();
    DrawNotices();
}

// Finds the cell whose item the tooltip describes. While a stack is on the cursor there is none,
// so the tip does not cover the move.
const Cell* GuiManager::HoveredItemCell() const
{
    if (!m_context.container || !m_bind.input || !m_context.container->HeldItem().Empty()) return nullptr;
    const int32_t px = m_bind.input->pointerX, py = m_bind.input->pointerY;
    const bool windowShown = m_context.IsAnyWindowShown();
    // The forms drawn last lie on top.
    for (auto form = m_context.forms.rbegin(); form != m_context.forms.rend(); ++form) {
        const GuiBase& f = **form;
        // Without an open window the hot bar's cells are part of the game view and give no
        // tooltip.
        if (!f.shown || (&f == hotBar.get() && !windowShown)) continue;
        for (auto control = f.controls.rbegin(); control != f.controls.rend(); ++control) {
            const Control& c = **control;
            if (c.kind != Control::CELL || !c.visible || !c.enabled || !c.HitTest(px, py)) continue;
            const Cell& cell = static_cast<const Cell&>(c);
            // An empty cell ends the search as well: it covers whatever lies beneath, whose item
            // must not be described in its place.
            return cell.SlotItem().Empty() ? nullptr : &cell;
        }
        if (f.hasBackground && f.Contains(px, py)) return nullptr;
    }
    return nullptr;
}

// The search is that of HoveredItemCell, for labels. The item tooltip goes first, so the two are
// not drawn over each other.
const Label* GuiManager::HoveredHint() const
{
    if (!m_bind.input || HoveredItemCell()) return nullptr;
    if (m_context.container && !m_context.container->HeldItem().Empty()) return nullptr;
    const int32_t px = m_bind.input->pointerX, py = m_bind.input->pointerY;
    for (auto form = m_context.forms.rbegin(); form != m_context.forms.rend(); ++form) {
        const GuiBase& f = **form;
        if (!f.shown || (!guiToggle && !ShownWithInterfaceHidden(f))) continue;
        for (auto control = f.controls.rbegin(); control != f.controls.rend(); ++control) {
            const Control& c = **control;
            if (c.kind != Control::LABEL || !c.visible || !c.HitTest(px, py)) continue;
            const Label& label = static_cast<const Label&>(c);
            // A label without a hint is passed over and the search goes on beneath it, unlike an
            // empty cell, which ends it.
            if (!label.hint.Empty()) return &label;
        }
        if (f.hasBackground && f.Contains(px, py)) return nullptr;
    }
    return nullptr;
}

// Places the tip to the lower right of the pointer and flips it to the other side where it would
// cross the margin, for each axis by itself. With px 1200, w 150 and W 1280, 1216 + 150 + 8 is
// over 1280, so x becomes 1200 - 16 - 150 = 1034. Where neither side has room, it starts at the
// margin of 8.
void GuiManager::PlaceItemTooltip(int32_t px, int32_t py, int32_t w, int32_t h, int32_t W, int32_t H, int32_t& x,
                                  int32_t& y)
{
    constexpr int32_t kGap = 16, kMargin = 8;
    x = px + kGap;
    y = py + kGap;
    if (x + w + kMargin > W) x = std::max(kMargin, px - kGap - w);
    if (y + h + kMargin > H) y = std::max(kMargin, py - kGap - h);
}

void GuiManager::DrawItemTooltip()
{
    TextRenderer* text = m_bind.textRenderer;
    const Cell* cell = text ? HoveredItemCell() : nullptr;
    if (!cell) return;
    const std::vector<std::string> lines = ItemTexts::TooltipLines(cell->SlotItem());
    if (lines.empty()) return;
    DrawTipBox(ItemTexts::TooltipText(lines));
}

// Gives the health text while the pointer is on the health bar in the top right corner, and an
// empty string otherwise, which DrawTipBox does not draw. The rectangle is half-open: its right
// and lower edges no longer count.
std::string GuiManager::StatusHint() const
{
    if (!guiToggle || !m_bind.input || !m_bind.localPlayer) return std::string();
    const PlayerNS::Entity* local = m_bind.localPlayer();
    if (!local) return std::string();
    int32_t W = 0, H = 0;
    ScreenSize(W, H);
    const int32_t px = m_bind.input->pointerX, py = m_bind.input->pointerY;
    const int32_t left = W - HEALTH_BAR_MARGIN - HEALTH_BAR_WIDTH;
    if (px < left || px >= left + HEALTH_BAR_WIDTH || py < HEALTH_BAR_MARGIN ||
        py >= HEALTH_BAR_MARGIN + HEALTH_BAR_HEIGHT)
        return std::string();
    return FormParts::FormatNumbers(LanguageStore::GetInstance().Text(LANG_HEALTH_FORMAT).Str(),
                                    {local->health, local->maxHealth});
}

// A label's own hint goes first; the status text follows only with nothing on the cursor and no
// form under the pointer.
void GuiManager::DrawHint()
{
    if (!m_bind.textRenderer) return;
    if (const Label* label = HoveredHint()) {
        DrawTipBox(label->hint.Str());
        return;
    }
    // A window over the bars hides them: only the form under the pointer speaks then.
    if (m_context.container && !m_context.container->HeldItem().Empty()) return;
    if (IsPointerOverForm()) return;
    DrawTipBox(StatusHint());
}

// Works in two steps because the box depends on the size of the text: the text is laid out at 0, 0
// to measure it, then moved to its place. The box is drawn in between so that the text lies on it.
void GuiManager::DrawTipBox(const std::string& shown)
{
    TextRenderer* text = m_bind.textRenderer;
    if (!text || !m_bind.input || shown.empty()) return;
    int32_t W = 0, H = 0;
    ScreenSize(W, H);
    constexpr float kScale = 0.5f;
    constexpr int32_t kPadding = 8;
    // The limits are at least 1, since the screen size may still be 0 x 0.
    text->Layout(0, 0, shown.c_str(), static_cast<int>(shown.size()), std::max(W, 1), std::max(H, 1),
                 TextAlign::LEFT | TextAlign::TOP, kScale, 1, 0, false);
    const TextLayout& placed = text->GetLayout();
    int32_t x = 0, y = 0;
    // The padding counts on both sides: a text of 100 x 40 needs a box of 116 x 56.
    PlaceItemTooltip(m_bind.input->pointerX, m_bind.input->pointerY, placed.placedWidth + 2 * kPadding,
                     placed.placedHeight + 2 * kPadding, W, H, x, y);
    m_context.DrawNineSlice(NamedTexture("tipbox"), 16, 0, static_cast<float>(x), static_cast<float>(y),
                            placed.placedWidth + 2 * kPadding, placed.placedHeight + 2 * kPadding, 0xFFFFFFFFu);
    text->MoveTo(static_cast<float>(x + kPadding), static_cast<float>(y + kPadding));
    text->End();
}

bool GuiManager::ShownWithInterfaceHidden(const GuiBase& form) const
{
    // The hot bar is part of an open window: its cells take and give items then.
    if (&form == hotBar.get()) return m_context.IsAnyWindowShown();
    // The advancement notices go away with the interface; the other forms are windows and pages
    // the player opened, and stay usable.
    return &form != advancementNotices.get();
}

void GuiManager::AddNotice(const std::string& line) { m_notices.Add(line); }

void GuiManager::DrawNotices()
{
    if (m_notices.Empty() || !m_bind.textRenderer || !guiToggle) return;
    int32_t W = 0, H = 0;
    ScreenSize(W, H);
    // Over the top of the screen, with a shadow so that they read on the sky as on the menus.
    constexpr int32_t kMargin = 8;
    constexpr float kScale = 0.5f;
    const int32_t lineHeight = static_cast<int32_t>(TextRenderer::LINE_HEIGHT * kScale);
    // The height leaves one line more than there are notices, so three notices get room for four
    // lines. The width cannot go below 0 on a screen narrower than the two margins.
    m_bind.textRenderer->LayoutTextWithFlag(static_cast<float>(kMargin), static_cast<float>(kMargin),
                                            Kelvane::IString(m_notices.Text()), std::max(0, W - 2 * kMargin),
                                            lineHeight * static_cast<int32_t>(m_notices.Count()) + lineHeight,
                                            TextAlign::LEFT | TextAlign::TOP, kScale, NOTICE_COLOUR, false);
}

// Draws the items apart from their cells. Forms with gui id 0 belong to no item UI and are
// skipped, as is everything while there is no container.
void GuiManager::DrawCellItems(const GuiBase& form)
{
    if (!m_context.container || form.guiId < 1) return;
    for (const std::unique_ptr<Control>& control : form.controls) {
        if (control->kind != Control::CELL || !control->visible) continue;
        const Cell& cell = static_cast<const Cell&>(*control);
        const SlotItemView item = cell.SlotItem();
        if (item.Empty()) continue;
        // The 32 x 32 item box in the middle of the cell.
        const float x = static_cast<float>(cell.ScreenX() + cell.width / 2 - 16);
        // Half the cell less half the item box: a cell 48 high at y 100 puts its item at 100 + 24
        // - 16 = 108.
        const float y = static_cast<float>(cell.ScreenY() + cell.height / 2 - 16);
        DrawSlotItem(m_slotRenderer, x, y, item, 1.0f, item.count, false, 0xFFFFFFFFu);
    }
}

void GuiManager::DrawHeldStack()
{
    if (!m_context.container || !m_bind.input) return;
    const SlotItemView held = m_context.container->HeldItem();
    if (held.Empty()) return;
    // What a running drag has given out is no longer on the cursor.
    const int32_t shown = m_context.drag.mode != CellDrag::NONE ? held.count - m_context.drag.used : held.count;
    // With 10 held and 3 given out the cursor shows 7; once the drag has given out the last item,
    // nothing is drawn.
    if (shown <= 0) return;
    DrawSlotItem(m_slotRenderer, static_cast<float>(m_bind.input->pointerX - 16),
                 static_cast<float>(m_bind.input->pointerY - 16), held, 1.0f, shown, false, 0xFFFFFFFFu);
}

// Returns to the main menu by closing whatever else is shown or about to be. The main menu is left
// out of the closing, because a close request on it would be carried out after the open.
void GuiManager::ShowFirstPage()
{
    if (!m_built || !mainMenu) return;
    const std::vector<std::shared_ptr<GuiBase>> forms = m_context.forms;
    for (const std::shared_ptr<GuiBase>& form : forms)
        if (form != mainMenu && (form->shown || form->openRequested)) form->Close();
    mainMenu->Open();
}

// Like the two dialogs below, does nothing before Build or after Destroy, when the pointer is
// null.
void GuiManager::OpenNotice()
{
    if (noticeWindow) noticeWindow->Open();
}

void GuiManager::OpenPasswordDialog()
{
    if (passwordDialog) passwordDialog->Open();
}

void GuiManager::OpenRegisterDialog()
{
    if (registerDialog) registerDialog->Open();
}

// Serves both the destructor and Reset, and may run on a manager that was never built. The
// collaborators and the item container are not touched.
void GuiManager::Destroy()
{
    m_modListScreen.reset();
    m_accountScreens.reset();
    m_worldScreens.reset();
    m_serverScreens.reset();
    m_joinModsDialog.reset();
    // The drag holds bare pointers to a form and a container, so it is dropped before the forms
    // go.
    m_context.drag = CellDrag();
    m_context.hoveredSlot = HoveredSlot();
    m_context.Release();
    m_context.startLookup = nullptr;
    m_context.ClearLookup();
    m_menuState.reset();
    m_browser = ItemBrowser();
    m_lookup = RecipeLookup();
    ClearLookupCycles();
    // The context's list has let go of the forms already; a form dies here unless someone else
    // still shares it. A new form member belongs in this list too, or the form would live on after
    // Destroy.
    for (std::shared_ptr<GuiBase>* form :
         {&mainMenu, &languageWindow, &modList, &hotBar, &backpack, &equipment, &ownCrafting, &craftingTable, &furnace,
          &brewing, &chest, &shooter, &anvil, &enchanting, &itemBrowser, &recipeLookup, &chatInput, &accountList, &deleteAccountDialog,
          &createCharacter, &worldList, &deleteWorldDialog, &createWorldDialog, &joinModsDialog, &noticeWindow,
          &registerDialog, &passwordDialog, &serverList, &deleteServerDialog, &addServerDialog, &settings,
          &pause, &advancements, &advancementNotices, &deathDisplay, &map})
        form->reset();
    advancementLayout.reset();
    // The indexes belong to the table released above. Left in place they would also be found
    // before the entries of the next build, since NamedTexture takes the first match.
    m_namedTextures.clear();
    m_built = false;
}
