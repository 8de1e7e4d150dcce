#pragma once
// GuiManager: the client's owner of the game GUI. Once the game data are loaded it builds every
// form once (Build), places them on the screen (Layout), decides each update whether the pointer
// is over the GUI and whether the game may take input (UpdateInputCapture), and runs the form
// pass: open and close requests become the shown flag, the frame's input goes to the controls of
// the shown forms (UpdateForms), and the shown forms are drawn over the screen's own content
// (DrawForms).
//
// Build is a fixed sequence of steps, each making its forms. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/guibase.h"
#include "gui/itembrowser.h"
#include "gui/menustate.h"
#include "gui/noticelines.h"
#include "gui/recipelookup.h"
#include "gui/skinchoice.h"
#include "net/joindata.h"
#include "render/itemslotrenderer.h"

class AccountScreens;
class BuiContainerClient;
class CellContainer;
struct ModUIRecord;
class ClientConfig;
class JoinModsDialog;
class ModList;
class ModListScreen;
class ServerScreens;
class WorldScreens;
struct ClientInputState;
namespace PlayerNS {
class Entity;
}

struct AdvancementLayout;

class GuiManager {
public:
    // The client's collaborators (Bind).
    struct Collaborators {
        TextRenderer* textRenderer = nullptr;
        ClientInputState* input = nullptr;
        ClientConfig* config = nullptr;
        // The screen's size in pixels: the layout's W and H.
        std::function<void(int32_t& width, int32_t& height)> screenSize;
        // Asks the client for a screen state (7 quits the game).
        std::function<void(int32_t state)> requestScreenState;
        // The music playing at the menu as the main menu names it (its name and author); empty
        // while none plays. Unset: none.
        std::function<std::string()> playingMusic;
        // The mods the mod list shows.
        const ModList* mods = nullptr;
        // Copies the join request into the client and asks for the screen that hosts its world
        // (2); false when the client refuses. Unset while the client cannot host a world: the
        // world list then draws its worlds disabled.
        std::function<bool(const JoinNS::Data& request)> hostWorld;
        // Copies a multiplayer join request (address, port) into the client and asks for the
        // connecting screen; false when the client refuses. Unset: the server list draws its
        // servers disabled.
        std::function<bool(const JoinNS::Data& request)> joinServer;
        // The registered skins in id order; unset: none (a manager built without the game's content).
        std::function<std::vector<SkinChoice>()> skins;
        // Why the last connection ended: what the notice shows.
        std::function<std::string()> disconnectReason;
        // The answers to the world's login system: the registration's password (server-bound 35)
        // and the login password (server-bound 36), each empty to cancel.
        std::function<void(const std::string& password)> sendRegistration;
        std::function<void(const std::string& password)> sendLoginPassword;
        // Draws the local player's figure at a screen point (the equipment window's character
        // view); unset while there is none.
        std::function<void(float x, float y)> drawLocalPlayer;
        // The local player (the anvil's levels, the browser's give mode); unset or null: none.
        std::function<PlayerNS::Entity*()> localPlayer;
        // Sends a chat line (the browser's give mode); unset while the client has no chat.
        std::function<void(const std::string& line)> sendChat;
        // The map's requests: travel to the portal at (xi, yi) (server-bound 33) and rename the
        // portal at (x, y) (server-bound 34); unset while there is no connection.
        std::function<void(int32_t xi, int32_t yi)> sendPortalTravel;
        std::function<void(int32_t x, int32_t y, const std::string& name, int32_t color)> sendPortalRename;
        // The advancement screen asks for the finished set (server-bound 29); unset while there is
        // no connection.
        std::function<void()> sendAdvancementRequest;
        // Client-bound 85: the server opened a mod window under the gui id; unset: the window is
        // refused (a close request goes back).
        std::function<void(BuiContainerClient& container, int32_t guiId, const ModUIRecord& record)> openModWindow;
        // The backpack's sort button (server-bound 32); unset while there is no connection.
        std::function<void()> sendSortBackpack;
    };

    // Named UI textures, in loading order after the five control defaults.
    static const std::vector<std::string>& NamedTextureNames();
    static constexpr int ITEM_CLASS_PICTURES = 8;

    GuiManager();
    ~GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    void Reset();
    void Bind(const Collaborators& collaborators);
    void Build();
    bool IsBuilt() const { return m_built; }
    void Layout();
    void UpdateInputCapture();
    bool IsPointerOverForm() const;
    // Whether a shown form's text box has the focus: the keys are the player's typing, not the
    // game's (the backpack key, the hot-bar digits).
    bool IsTextFocused() const;
    // Whether a form that blocks the game's input (a window, a page, the map, the advancements,
    // the death screen) is shown or about to be, the one given excepted.
    bool IsGameCovered(const GuiBase* except = nullptr) const;
    // Whether the chat box and its log would lie over a shown form's controls: as IsGameCovered,
    // but the death display, which leaves the log's corner free, does not cover them -- the line
    // that says how the player died arrives with it and must be readable.
    bool IsChatCovered(const GuiBase* chatBox) const;
    // Whether the keyboard is the player's typing: a text box has the focus, or the chat box is
    // shown or asked to open (the keys typed right after the chat key are the line's first).
    bool IsTyping() const;
    void CloseAllWindows(bool keepHotBar);
    // Client-bound 56: the window of a block UI opens with the backpack under it (any game
    // window shown closes first), and the hot bar's cells become interactive.
    void OpenWindow(int32_t guiId);
    // Client-bound 69: the portal list offered from the portal at (x, y) fills the map's view;
    // the map itself opens with client-bound 56 (gui id 14).
    void OfferPortals(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals);
    // The player's key for the backpack: with no game window shown, the backpack opens under the
    // equipment window and the own crafting grid, and the hot bar becomes interactive; with one
    // shown, every game window closes.
    void ToggleBackpack();
    // The hot bar's cells take and give items only while a window is open.
    void SetHotBarInteractive(bool on);
    // The client's item-UI container the cells show (kept across Build; null: no items shown).
    void SetItemContainer(CellContainer* container);
    CellContainer* ItemContainer() const { return m_itemContainer; }
    // The server closed the window of the gui id: with any game window shown, every game window
    // closes; otherwise the first shown form of that id.
    void CloseWindowById(int32_t guiId);
    // The local player died: every window closes (the hot bar stays) and the death display counts
    // the ticks down to the respawn. One tick of the count-down per in-game tick; the respawn
    // ends it (as does CloseAllWindows, on leaving the game).
    void ShowDeathScreen(int32_t ticks);
    void TickDeathScreen();
    // A cell clicked while the GUI looks items up: the lookup leaves that mode; for an item, every
    // window closes (the hot bar stays) and the item browser and the recipe lookup open, showing
    // its recipes or saying it has none; the click sounds either way.
    void StartItemLookup(int32_t itemId, int32_t mode);
    // The next cell click looks its item up instead of moving it (the crafting grid's button).
    void BeginItemLookup(int32_t origin);
    // What the item browser lists and what the recipe lookup shows, kept while the program runs.
    ItemBrowser& Browser() { return m_browser; }
    RecipeLookup& Lookup() { return m_lookup; }
    // The lookup slots that show the members of an ore-dictionary entry in turn: cleared with each
    // page, set per slot, advanced once a frame while the lookup shows (a member every 64 frames).
    void ClearLookupCycles();
    void SetLookupCycle(int32_t slot, int32_t group);
    void CycleLookupSlots();
    void EndDeathScreen();
    bool IsDeathScreenShown() const { return m_menuState && m_menuState->deathScreen; }
    // Escape in a game: the pause page closes when shown; otherwise the first shown form that
    // blocks the game closes (an item window with the backpack and every window beside it);
    // otherwise the pause page opens. The death display is no such form: Escape never ends the
    // count-down, but the pause page opens in the display's place (a dead player may want to
    // quit), and the display comes back once no page stands over it while the player is dead.
    void PressEscape();

    // The drag-to-move helper of scrolling views: a left press starts the drag at the pointer
    // and the view's values, a release ends it; while the button is held the values follow the
    // pointer the opposite way.
    struct DragRecord {
        int32_t startPointerX = 0, startPointerY = 0, startValueX = 0, startValueY = 0;
        bool active = false;
    };
    static void TrackDrag(const ClientInputState& in, DragRecord& record, int32_t& valueX, int32_t& valueY);
    // The form pass's update: the windows the server opened or closed (the item container's
    // ShowServerWindows), requests, then the frame's input to the shown forms' controls and
    // the hover. Calls UpdateInputCapture first when the screen state does not.
    void UpdateForms(bool inputCaptured = true);
    // The form pass's drawing, inside the caller's sprite batch: requests, then each shown form's
    // onUpdate, background, onDrawUnder, controls and onDraw, in list order.
    void DrawForms();
    // Entering the main-menu state: the first page is the main menu.
    void ShowFirstPage();
    // The disconnected state: the notice with the reason; the dialogs of the login system.
    void OpenNotice();
    void OpenPasswordDialog();
    void OpenRegisterDialog();
    void Destroy();

    // The cell whose item a tooltip names: the visible cell under the pointer that shows an item,
    // in the topmost shown item window there (a window's background hides those under it); the
    // hot bar only while a window makes it interactive; none while the cursor holds a stack.
    const Cell* HoveredItemCell() const;
    // The label whose hint shows: the visible label with a hint under the pointer, in the topmost
    // shown form there; none while the cursor holds a stack or a cell's item tooltip shows.
    const Label* HoveredHint() const;
    // Where a tooltip of w x h goes for the pointer at (px, py) on a W x H screen: right of and
    // below the pointer; left of it where the right edge would cut it, above it where the bottom
    // would; never past the top-left margin.
    static void PlaceItemTooltip(int32_t px, int32_t py, int32_t w, int32_t h, int32_t W, int32_t H, int32_t& x,
                                 int32_t& y);

    // A line to tell the player once (a damaged file restored, a chunk generated again, a chat
    // line): drawn over the top of the screen, after every form, for NoticeLines::SHOWN_UPDATES
    // updates of the forms.
    void AddNotice(const std::string& line);
    const NoticeLines& Notices() const { return m_notices; }
    static constexpr uint32_t NOTICE_COLOUR = 0xFFFFE080;

    // Marks "click" to play in the next frame.
    static void PlayClick();

    // The chat box's row on a screen H high: above the hot bar's row at the bottom, with a gap, so
    // that neither the box nor the chat log above it covers the hot bar.
    static constexpr int32_t CHAT_BOX_HEIGHT = 32;
    static int32_t ChatBoxTop(int32_t H);
    // The status bars (health, mana under it, and breath under that) the base mod draws at the
    // screen's top right: this wide from the right edge and down to this row, a gap under them
    // included. A window at the right edge starts below them.
    static constexpr int32_t STATUS_BARS_WIDTH = 216;
    static constexpr int32_t STATUS_BARS_BOTTOM = 56;
    // The health bar among them: this far from the screen's top and right edges, this big.
    static constexpr int32_t HEALTH_BAR_MARGIN = 8, HEALTH_BAR_WIDTH = 200, HEALTH_BAR_HEIGHT = 14;
    // What the pointer on the status bars tells: the local player's health on the health bar;
    // empty elsewhere, without a local player or with the interface hidden.
    std::string StatusHint() const;
    // The bottom of what the forms over the game may use on a screen H high: the hot bar's top
    // while it shows at the screen's bottom, else H.
    int32_t FreeBottom(int32_t H) const;

    // The index of a named texture ("button", "lang", "item_class0", ...), or -1.
    int32_t NamedTexture(const std::string& name) const;

    GuiContext& Context() { return m_context; }
    const GuiContext& Context() const { return m_context; }
    MenuState* GetMenuState() { return m_menuState.get(); }
    const Collaborators& GetCollaborators() const { return m_bind; }
    void ScreenSize(int32_t& width, int32_t& height) const;

    // The forms this manager builds (null before Build).
    std::shared_ptr<GuiBase> mainMenu;
    std::shared_ptr<GuiBase> languageWindow;
    std::shared_ptr<GuiBase> modList;
    std::shared_ptr<GuiBase> hotBar;
    // The item windows (gui ids 2-7, 10, 11).
    std::shared_ptr<GuiBase> backpack;
    std::shared_ptr<GuiBase> equipment;
    std::shared_ptr<GuiBase> ownCrafting;
    std::shared_ptr<GuiBase> craftingTable;
    std::shared_ptr<GuiBase> furnace;
    std::shared_ptr<GuiBase> brewing;
    std::shared_ptr<GuiBase> chest;
    std::shared_ptr<GuiBase> shooter;
    std::shared_ptr<GuiBase> anvil;
    std::shared_ptr<GuiBase> enchanting;
    // The item browser (12) and the recipe lookup (13).
    std::shared_ptr<GuiBase> itemBrowser;
    std::shared_ptr<GuiBase> recipeLookup;
    // The hot-bar slot the local player holds (its cell is marked), -1 none.
    int32_t selectedHotBarSlot = -1;
    std::shared_ptr<GuiBase> chatInput;
    std::shared_ptr<GuiBase> accountList;
    std::shared_ptr<GuiBase> deleteAccountDialog;
    std::shared_ptr<GuiBase> createCharacter;
    std::shared_ptr<GuiBase> worldList;
    std::shared_ptr<GuiBase> deleteWorldDialog;
    std::shared_ptr<GuiBase> createWorldDialog;
    std::shared_ptr<GuiBase> joinModsDialog;
    std::shared_ptr<GuiBase> noticeWindow;
    std::shared_ptr<GuiBase> registerDialog;
    std::shared_ptr<GuiBase> passwordDialog;
    // The server pages and the settings (null before Build, as every form).
    std::shared_ptr<GuiBase> serverList;
    std::shared_ptr<GuiBase> deleteServerDialog;
    std::shared_ptr<GuiBase> addServerDialog;
    std::shared_ptr<GuiBase> settings;
    // The page the settings window goes back to (the main menu or the pause page).
    std::weak_ptr<GuiBase> settingsReturn;
    std::shared_ptr<GuiBase> pause;
    std::shared_ptr<GuiBase> advancements;
    // The advancement screen's records (gui/advancementscreen.h) and the form of its notices.
    std::shared_ptr<AdvancementLayout> advancementLayout;
    std::shared_ptr<GuiBase> advancementNotices;
    std::shared_ptr<GuiBase> deathDisplay;
    // The map of the portals (gui id 14).
    std::shared_ptr<GuiBase> map;

    // The account pages (null before Build).
    AccountScreens* GetAccountScreens() const { return m_accountScreens.get(); }
    // The server pages (null before Build).
    ServerScreens* GetServerScreens() const { return m_serverScreens.get(); }

    // The GUI toggle that F1 inverts in game: while it is off the interface of the game is hidden
    // (the hot bar unless a window is open, the advancement notices and the notice lines); the
    // windows the player opens still show.
    bool guiToggle = true;
    // Whether the form is drawn while the toggle hides the interface.
    bool ShownWithInterfaceHidden(const GuiBase& form) const;

    // The item drawing of the cells.
    ItemSlotRenderer& SlotRenderer() { return m_slotRenderer; }

private:
    void LoadTextures();
    // The names the place log gives the forms built here.
    void NameForms();
    void RunRequests();
    // The death display hidden under a page (the pause page, the settings) shows again once
    // the page is gone and the player is still dead.
    void RestoreDeathDisplay();
    void OfferInput(ClientInputState in);
    // A cell drag whose button was released goes to the container as one split.
    void ApplyDrag(const ClientInputState& in);
    // The items of a form's visible cells, over the cells; the cursor's stack at the pointer.
    void DrawCellItems(const GuiBase& form);
    void DrawHeldStack();
    // The hovered item's name and tooltip lines, over everything else the forms draw.
    void DrawItemTooltip();
    void DrawHint();
    // A tip box with the text by the pointer, placed as PlaceItemTooltip says.
    void DrawTipBox(const std::string& shown);
    void DrawNotices();

    Collaborators m_bind;
    GuiContext m_context;
    std::unique_ptr<MenuState> m_menuState;
    std::unique_ptr<ModListScreen> m_modListScreen;
    std::unique_ptr<AccountScreens> m_accountScreens;
    std::unique_ptr<WorldScreens> m_worldScreens;
    std::unique_ptr<ServerScreens> m_serverScreens;
    std::unique_ptr<JoinModsDialog> m_joinModsDialog;
    std::vector<std::pair<std::string, int32_t>> m_namedTextures;
    ItemSlotRenderer m_slotRenderer;
    CellContainer* m_itemContainer = nullptr;
    NoticeLines m_notices;
    ItemBrowser m_browser;
    RecipeLookup m_lookup;
    std::array<int32_t, RecipeLookup::PAGE_SLOTS> m_lookupCycles{};
    int32_t m_lookupFrame = 0;
    bool m_built = false;
};

// The client's GUI manager while a client world exists, else null.
extern GuiManager* g_guiManager;
