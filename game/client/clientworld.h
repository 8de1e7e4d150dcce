#pragma once
// ClientWorld: the client-side systems of a game, built once with the client and reset (not
// rebuilt) between games, with the in-game tick and the in-game frame.
//
// The systems in the order they are built (the client application holds the rows marked "app"
// and hands them in):
//    1 max-FPS switch (app)                     26 ClientChunkSync
//    2 sprite drawer (the device's)             27 client collider            -- entity collision
//    3 ClientCamera                             28 client dig list            -- digging
//    4 ClientInput (app)                        29 in-game environment        -- world clock
//    5 texture regions (the device's atlas)     30 dynamic light map          -- lighting
//    6 mouse cursor                 -- cursor   31 lighting renderer          -- lighting
//    7 shared drawing context (app GUI)         32 ViewReporter
//    8 ClientConfig (app)                       33 item-slot drawer           -- item windows
//    9 ConnectionTarget (app)                   34 item catalogue             -- item windows
//   10 network client (app)                     35 in-game sky                -- sky
//   11 server-bound packet writer (app)         36 drawing contexts (app GUI)
//   12 client-bound packet reader (app)         37 drops                      -- drops
//   13 the reader registered (app)              38 effects                    -- effects
//   14 sound levels (app config)                39 experience orbs            -- orbs
//   15 local sound player (app GUI)             40 NPCs                       -- NPCs
//   16 logo textures (app)                      41 players: PlayerClient
//   17 menu environment             -- clock    42 projectiles                -- projectiles
//   18 menu sky                     -- sky      43 tool check                 -- item use
//   19 mini-map chunk list          -- map      44 number tips                -- tips
//   20 client ChunkManager, WorldMap            45 trees                      -- trees
//   21 BlockNS::ActionClient                    46 weather elements           -- weather
//   22 block renderer        -- block drawing   47 chat log                   -- chat
//   23 block drawer          -- block drawing   48 command client             -- commands
//   24 block overlay pass    -- block drawing   49 player list overlay        -- player list
//   25 wire drawer           -- wires           50 GUI manager (app)
// They are freed in the reverse order. Main thread only; the chunk sync inflates on its worker.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "blockentities/entityfactory.h"
#include "client/actionclient.h"
#include "client/chatform.h"
#include "client/chatlog.h"
#include "client/clientcamera.h"
#include "client/floatingtexts.h"
#include "client/mousecursor.h"
#include "client/playerlistoverlay.h"
#include "client/tipdisplay.h"
#include "render/effectrenderer.h"
#include "render/orbrenderer.h"
#include "render/tilehighlight.h"
#include "render/backlayercache.h"
#include "render/hookreplay.h"
#include "render/wirerenderer.h"
#include "client/viewreporter.h"
#include "net/clientworldsink.h"
#include "npcs/npcsyncsnapshots.h"
#include "world/worlddata.h"

class BlockDataTable;
class ClientDigList;
class BuiClientSender;
class BuiContainerClient;
class ClientItemContainer;
class ClientConfig;
class LiquidRegistry;
class ClientGui;
class GuiBase;
class TextRenderer;
class ClientInput;
class ServerBoundPacketWriter;
namespace Kelvane {
class GraphicsDevice;
}
namespace NpcNS {
class Npc;
}
namespace BgpNS {
class Sky;
}
namespace EnvirmentNS {
class EnvirmentClient;
}
namespace LightingNS {
class Renderer;
}
namespace EntityNS {
class EntityCollider;
}
namespace ExperienceNS {
class ExperienceClient;
}
namespace EffectNS {
class Effect;
struct View;
} // namespace EffectNS
namespace ProjectileNS {
class ProjectileClient;
class ScriptHost;
class Renderer;
} // namespace ProjectileNS
namespace WeatherElementNS {
class AIClient;
class Renderer;
class WeatherElementClient;
} // namespace WeatherElementNS
namespace NpcNS {
class AIClient;
class Npc;
class Renderer;
class ScriptHost;
} // namespace NpcNS
class SkeletonRenderer;
namespace PlayerNS {
class Entity;
class LocalPlayerSync;
class Locator;
class PlayerClient;
}
namespace RenderNS {
class BlockLightCells;
class BlockRenderer;
}
class DynamicLightMap;
namespace ToolNS {
class Check;
}
namespace WorldNS {
class ChunkManager;
class ClientChunkSync;
class WorldMap;
} // namespace WorldNS

// The client-bound packets of the world act on it as their ClientWorldSink.
class ClientWorld final : public ClientWorldSink {
public:
    // What the application holds and the world uses.
    struct Application {
        ClientInput* input = nullptr;
        ClientGui* gui = nullptr;
        ServerBoundPacketWriter* writer = nullptr;
        // Every mod's client preUpdate hook.
        std::function<void()> preUpdate;
        // The joined world keeps its characters on the client (the local account is saved).
        std::function<bool()> clientSideCharacters;
        // Touch control is on (scripts aim, not the mouse).
        std::function<bool()> touchControl;
        // The NPCs' scripts on the client (null: NPCs run without scripts).
        NpcNS::ScriptHost* npcScripts = nullptr;
        // The projectiles' scripts on the client (null: projectiles run without scripts).
        ProjectileNS::ScriptHost* projectileScripts = nullptr;
    };
    // The local account is saved every this many ticks of a running world, when the world keeps
    // its characters on the client.
    static constexpr int ACCOUNT_SAVE_TICKS = 3600;
    // The world's area that must have arrived around the view's centre: 257 x 257 units reaching
    // 2048 pixels each way.
    static constexpr int TERRAIN_REACH = 2048;
    static constexpr int TERRAIN_AREA = 257;
    static constexpr int KEY_ESCAPE = 27;
    static constexpr int KEY_F1 = 112;
    static constexpr int KEY_BACKPACK = 69; // E
    // T opens the chat box; Tab held shows the player list.
    static constexpr int KEY_CHAT = 84;
    static constexpr int KEY_PLAYER_LIST = 9;
    // The colour of the frame's clears.
    static const uint32_t CLEAR_COLOUR = 0xFF000000u;
    // What covers the view while the local player is dead.
    static constexpr uint8_t DEATH_TINT_RED = 110, DEATH_TINT_ALPHA = 110;

    // windowWidth x windowHeight: the window the camera starts from.
    ClientWorld(int32_t windowWidth, int32_t windowHeight, const Application& app);
    ~ClientWorld() override;
    ClientWorld(const ClientWorld&) = delete;
    ClientWorld& operator=(const ClientWorld&) = delete;

    // The window's size: a change makes the camera fit it, capped (ClientCamera::FitWindow). True
    // when the view's size changed.
    bool FitWindow(int32_t windowWidth, int32_t windowHeight);

    // The world map, block actions, block renderer, lighting and falling tree copies over the
    // content tables loaded now (the game data load after the client world is built); nothing
    // when they are bound already.
    void BindContent();
    // Entering the game screen (state 6): starts what runs only in game (the lighting worker).
    void EnterGame();
    // Leaving a game (states 4 and 5): the world back to its state before any game; the
    // lighting worker, when it runs, is stopped and waited for; the interface shown again.
    void Reset();
    // Whether the game's interface is drawn: F1 hides it (the GUI's toggle).
    bool InterfaceShown() const;

    // The menus' sky: one tick of the menu's environment and sky (the menu clock advanced by the
    // caller), and its drawing over the whole screen.
    void UpdateMenuSky();
    void RenderMenuSky();

    // The terrain check: pending unless every chunk of the 257 x 257-unit area around the centre
    // (pixels) is loaded. Returns the pending flag it set.
    int CheckTerrain(double centreX, double centreY);
    // The sections around the local player: pending when one of them has not arrived.
    int CheckSectionsAroundPlayer();
    // What has arrived of what the game waits for while the terrain is pending: the chunks of the
    // terrain check's area around the view's centre and the sections of the view and of the
    // local player's surroundings (done of total).
    struct Arrival {
        int done = 0;
        int total = 0;
    };
    Arrival TerrainArrival();

    // Client-bound 63 placed the local player (moved already): the view goes straight to it, the
    // block renderer rebuilds its whole area and the death display ends. Without the jump the
    // view would ease across the world and, with the terrain around it pending, stop short: its
    // reported centre would keep the server sending sections far from the player.
    void PlaceLocalPlayer(const PlayerNS::Entity& player);
    // Client-bound 61: the local player is dying. Every window closes and the death display counts
    // down the player's wait; the view is tinted until the respawn.
    void LocalPlayerDying(const PlayerNS::Entity& player);

    // One in-game tick, between the application's input sampling and its end of the tick.
    void Tick();
    // One in-game frame into the world's render target, scaled onto the window. A view of the
    // size of what is being drawn into (the window, at zoom 1) is drawn there at once: the copy
    // would put every pixel where it was drawn.
    void Render(Kelvane::GraphicsDevice& device, int32_t windowWidth, int32_t windowHeight);
    // The parts of a frame's view, for measuring where a frame goes: an observer set here is
    // called on the main thread as a frame begins (BEGIN) and after each part is drawn, with that
    // part (a part drawn in several steps is reported after each). None by default. FURNITURE is
    // the blocks' furniture pass (trees among it), told apart from the tiles' passes.
    enum class FramePart { BEGIN, SKY, BLOCKS, FURNITURE, ENTITIES, WEATHER, LIGHT, OVERLAYS };
    void SetFramePartObserver(std::function<void(FramePart)> observer) { m_partObserver = std::move(observer); }

    ClientCamera& Camera() { return m_camera; }
    WorldNS::ChunkManager& Chunks() { return *m_chunks; }
    WorldNS::WorldMap& Map() { return *m_map; }
    ClientDigList& Digs() { return *m_digs; }
    RenderNS::BlockRenderer& BlockRenderer() { return *m_blockRenderer; }
    LightingNS::Renderer& Lighting() { return *m_lighting; }
    DynamicLightMap& LightMap() { return *m_lightMap; }
    BgpNS::Sky& Sky() { return *m_sky; }
    BgpNS::Sky& MenuSky() { return *m_menuSky; }
    EnvirmentNS::EnvirmentClient& MenuEnvironment() { return *m_menuEnvironment; }
    // The menu world's description: the menu clock.
    WorldNS::Data& MenuWorldData() { return m_menuWorldData; }

    // ---- ClientWorldSink ----------------------------------------------------------------------
    // The client's copy of the world's description: the clock, the weather, the rules.
    WorldNS::Data& WorldData() override { return m_worldData; }
    WorldNS::ClientChunkSync& ChunkSync() override { return *m_chunkSync; }
    EnvirmentNS::EnvirmentClient& Environment() override { return *m_environment; }
    int32_t SoundCount() const override;
    void PlaySound(int32_t soundId) override;
    void PlayThunder() override;
    void AddBlockAnimation(const BlockAnimationRecord& record) override;
    void PlaceBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d) override;
    void RemoveBlockEntity(int32_t x, int32_t y) override;
    void CopyBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d) override;
    DropNS::DropClient* Drops() override { return m_drops.get(); }
    // The client's NPCs (the copies the server reports) and their AI.
    NpcNS::NpcClient* Npcs() override { return m_npcs.get(); }
    ExperienceNS::ExperienceClient* Orbs() override { return m_orbs.get(); }
    TreeNS::TreeClient* Trees() override { return m_trees.get(); }
    void AddTipRecord(const TipNS::TipRecord& record, bool number) override;
    TipNS::TipDisplay& Tips() { return m_tips; }
    RenderNS::OrbRenderer& OrbRenderer() { return m_orbRenderer; }
    RenderNS::WireRenderer& WireRenderer() { return m_wireRenderer; }
    // The local player holds a wire item: the wire layer shows.
    bool HoldsWireItem() const;
    NpcNS::AIClient& NpcAI() { return *m_npcAI; }
    void SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage) override;
    void PlayEffectEvent(const EffectEvent& event) override;
    void CreateEffect(int32_t type, double centreX, double centreY, double speedX, double speedY, double rotateSpeed,
                      double scale, double alpha, uint32_t tint, int32_t disappearTime, bool gravity) override;
    void SpawnExplosion(double x, double y) override;
    void AddFloatingText(const std::string& text, double x, double y, uint8_t red, uint8_t green, uint8_t blue) override;
    const FloatingTexts& Texts() const { return m_tips.Texts(); }
    EffectNS::Effect& Effects() { return *m_effects; }
    // The weather's falling particles (46), their AI and their drawing.
    WeatherElementNS::WeatherElementClient& WeatherElements() { return *m_weather; }
    WeatherElementNS::AIClient& WeatherAI() { return *m_weatherAI; }
    WeatherElementNS::Renderer& WeatherRenderer() { return *m_weatherRenderer; }
    // How many times the rain sound has played.
    int64_t RainSounds() const { return m_rainSounds; }
    // The NPC renderer (40): it draws the NPCs of the manager attached (the world's own copies
    // until another is) on layers 0 and 1 and their health bars over the light map.
    NpcNS::Renderer& NpcRenderer() { return *m_npcRenderer; }
    ProjectileNS::ProjectileClient* Projectiles() override { return m_projectiles.get(); }
    void AttachNpcs(NpcNS::Npc* npcs);
    BlockNS::ActionClient& Actions() { return *m_actions; }
    ViewReporter& Reporter() { return *m_viewReporter; }
    PlayerNS::PlayerClient& Players() { return *m_players; }
    // The players' locator (the nearest player around a point), bound to the current world map.
    PlayerNS::Locator& PlayerLocator() { return *m_playerLocator; }
    // The local player's item UIs (the windows draw and operate them; their held stack is the local
    // player's cursor cell).
    BuiContainerClient& ItemUIs() { return *m_itemUIs; }
    // The local player's send to the server (null for a world built without a packet writer).
    PlayerNS::LocalPlayerSync* LocalSync() { return m_localSync.get(); }
    // The player-send interval the server asked for (client-bound 9), in ticks.
    void SetPlayerSendInterval(int32_t ticks);
    int TerrainPending() const { return m_terrainPending; }
    // The tile under the mouse, set each tick.
    int32_t MouseTileX() const { return m_mouseTileX; }
    int32_t MouseTileY() const { return m_mouseTileY; }
    // The pointer in the world: its tile, the smart cursor's target and how long it held, what it
    // hovers.
    const MouseCursor& Cursor() const { return m_cursor; }
    // In-game ticks run since the world was built.
    int64_t TickCount() const { return m_ticks; }
    // The world's render target (0 before the first frame).
    unsigned int RenderTargetId() const { return m_renderTarget; }
    // Whether the world's layers of the view (from the sky to the light map over the front
    // blocks) are kept between frames and put back where a still view would draw them again (on
    // by default; the pictures are the same either way), and what it did.
    void SetBackLayerKept(bool kept);
    bool BackLayerKept() const { return m_backLayerKept; }
    const RenderNS::BackLayerCache& BackLayer() const { return m_backLayer; }
    // Where the entities' drawing hooks run once a frame (what ran and what was done again).
    const RenderNS::HookReplay& DrawHooks() const { return m_hookReplay; }
    // Frames drawn in a single pass after a drawing hook that could not be recorded.
    static constexpr int SINGLE_PASS_FRAMES = 240;
    // With "checkViewBack" (or this set): frames checked, and those whose two pictures differed.
    void SetBackLayerChecked(bool checked) { m_backLayerChecked = checked; }
    uint64_t BackLayerChecks() const { return m_backLayerChecks; }
    uint64_t BackLayerMismatches() const { return m_backLayerMismatches; }

    // The chat (47): the log of lines, the box's behaviour; the player list (49).
    ChatLog& Chat() { return m_chatLog; }
    ChatForm& ChatBox() { return m_chatForm; }
    // What Enter does with a line the chat box lets through (the commands' parse, which sends
    // chat and commands on); unset: every such line goes to the server as it is.
    void SetChatLineHandler(std::function<void(const std::string& line)> handler) { m_chatLineHandler = std::move(handler); }
    PlayerListOverlay& PlayerList() { return m_playerList; }
    // The chat log and the player list over the screen (W x H pixels), in a sprite batch of their
    // own; nothing without a device.
    void DrawChatOverlays(TextRenderer& text, int32_t screenWidth, int32_t screenHeight);

    // The pause page is shown (the world goes on; its weather particles wait).
    bool IsPausePageShown() const;

private:
    // The falling tree copies over the block and tree tables of the moment.
    void MakeTrees();
    void UpdatePauseKey();
    // The chat box's key (T), the chat log's tick and the player list's requests.
    void UpdateChat();
    // The hot bar shown in game, the backpack key and the digits that pick the held cell.
    void UpdateItemKeys();
    // The players' part of a running tick, in the tick's order.
    void TickPlayers();
    // Which side of the local player the mouse is on, and its aim.
    void UpdateLocalAim(PlayerNS::Entity& player);
    // The NPCs' part of the tick: the flush, the AI pass, grid 0, the sweep of the NPCs the client
    // moves.
    void TickNpcs();
    // The players, drawn by their scripts.
    // The local player's scripts' "OnDraw" over the view, in screen pixels.
    void DrawLocalPlayerOverlay();
    void DrawPlayers();

    // The block renderer's view: the camera's top-left tile and its size in tiles.
    void UpdateBlockRenderer();
    // The block renderer redraws the block's area at (x, y) and the units around it.
    void RedrawArea(int32_t x, int32_t y, int32_t blockId);
    void DrawPasses(std::initializer_list<int> passes);
    void PartDrawn(FramePart part)
    {
        if (m_partObserver) m_partObserver(part);
    }
    // Steps 3 to 15 of a frame, into what is being drawn into, of the view's size w x h.
    void DrawView(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h);
    // Steps 3 to 5, the back of the view, over the rows shown; true when it cut the drawing to
    // those rows (the scissor is left on for the rest of the view).
    bool DrawBackLayer(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                       int32_t shownTop, int32_t shownBottom);
    // Steps 3 to 15 but for the frame's end: the back of the view, the entities, the liquids,
    // the weather, the front passes, the wires and the light map over them (the scissor as it
    // was after them). backKept: the back of the view is drawn through its own cache.
    void DrawWorldLayers(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h, int32_t shownTop,
                         int32_t shownBottom, bool backKept = false);
    // The caches' sign of the view (see BackLayerCache::Rests): what moves all of it at once.
    uint64_t ViewSign() const;
    // The back of the view through its own cache, for a frame whose layers are drawn whole.
    bool DrawBackLayerKept(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                           int32_t shownTop, int32_t shownBottom);
    // The same through the view's cache (the tiles a still view drew alike are put back, not
    // drawn).
    void DrawWorldLayersKept(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h, int32_t shownTop,
                             int32_t shownBottom);
    // Both ways, whole and through the cache, each frame; the pictures compared (a check for
    // tests, which logs what differs).
    // Tells (and counts) the held mismatches old enough, or all; with resized, those of the last
    // few frames are told as drawn while the window changed size and not counted.
    void TellHeldMismatches(bool resized, bool all);
    void DrawWorldLayersChecked(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h, int32_t shownTop,
                                int32_t shownBottom);
    // Before a rehearsal of the layers: no texture bound (see the definition).
    static void StartRehearsalTextures(Kelvane::GraphicsDevice& device);
    // The scissor to the view's rows shown.
    static void CutToRows(Kelvane::GraphicsDevice& device, unsigned int w, int32_t shownTop, int32_t shownBottom);

    void UpdateSky();
    // The camera's view for the effects.
    EffectNS::View EffectView() const;
    // The weather elements' part of the tick: the flush, the AI pass, the rain sound, the block test.
    void TickWeather();
    // The NPC and the player under the pointer (none while a form takes the input).
    void UpdateHover();
    void SubmitLighting();

    Application m_app;
    const BlockDataTable* m_boundBlocks = nullptr;
    const LiquidRegistry* m_boundLiquids = nullptr;
    WorldNS::Data m_worldData;
    WorldNS::Data m_menuWorldData;
    ClientCamera m_camera;
    std::unique_ptr<EnvirmentNS::EnvirmentClient> m_menuEnvironment;
    std::unique_ptr<BgpNS::Sky> m_menuSky;
    std::unique_ptr<WorldNS::ChunkManager> m_chunks;
    std::unique_ptr<WorldNS::WorldMap> m_map;
    // Makes the mirrored block entities (no recipes: the client's machines do not work).
    BlockNS::EntityFactory m_entityFactory;
    std::unique_ptr<BlockNS::ActionClient> m_actions;
    std::unique_ptr<ClientDigList> m_digs;
    // The local player's dig and place requests reach the world through it.
    class BlockLinks;
    std::unique_ptr<BlockLinks> m_blockLinks;
    std::unique_ptr<RenderNS::BlockRenderer> m_blockRenderer;
    std::unique_ptr<WorldNS::ClientChunkSync> m_chunkSync;
    std::unique_ptr<EnvirmentNS::EnvirmentClient> m_environment;
    std::unique_ptr<DynamicLightMap> m_lightMap;
    std::unique_ptr<LightingNS::Renderer> m_lighting;
    std::unique_ptr<RenderNS::BlockLightCells> m_lightCells;
    std::unique_ptr<ViewReporter> m_viewReporter;
    std::unique_ptr<BgpNS::Sky> m_sky;
    std::unique_ptr<EntityNS::EntityCollider> m_collider;
    std::unique_ptr<EffectNS::Effect> m_effects;
    std::unique_ptr<NpcNS::Renderer> m_npcRenderer;
    std::unique_ptr<ProjectileNS::ProjectileClient> m_projectiles;
    std::unique_ptr<ProjectileNS::Renderer> m_projectileRenderer;
    std::unique_ptr<WeatherElementNS::WeatherElementClient> m_weather;
    std::unique_ptr<WeatherElementNS::AIClient> m_weatherAI;
    std::unique_ptr<WeatherElementNS::Renderer> m_weatherRenderer;
    int64_t m_rainSounds = 0;
    // The server's floating texts (client-bound 96), drawn after the world.
    TipNS::TipDisplay m_tips;
    RenderNS::OrbRenderer m_orbRenderer;
    // The effects of both layers, walked once a frame.
    EffectRender::LayeredDraw m_effectLayers;
    RenderNS::WireRenderer m_wireRenderer;
    std::unique_ptr<PlayerNS::PlayerClient> m_players;
    std::unique_ptr<DropNS::DropClient> m_drops;
    std::unique_ptr<TreeNS::TreeClient> m_trees;
    std::unique_ptr<ExperienceNS::ExperienceClient> m_orbs;
    std::unique_ptr<NpcNS::NpcClient> m_npcs;
    NpcNS::SyncSnapshots m_npcSnapshots;
    std::unique_ptr<NpcNS::AIClient> m_npcAI;
    std::unique_ptr<PlayerNS::Locator> m_playerLocator;
    std::unique_ptr<PlayerNS::LocalPlayerSync> m_localSync;
    std::unique_ptr<ToolNS::Check> m_tools;
    // The local player's item UIs, their sender and the GUI's cells over them.
    std::unique_ptr<BuiClientSender> m_itemUISender;
    std::unique_ptr<BuiContainerClient> m_itemUIs;
    std::unique_ptr<ClientItemContainer> m_itemCells;
    std::unique_ptr<SkeletonRenderer> m_skeletonRenderer;
    int m_terrainPending = 0;
    int32_t m_mouseTileX = 0, m_mouseTileY = 0;
    double m_mousePixelX = 0.0, m_mousePixelY = 0.0;
    MouseCursor m_cursor;
    RenderNS::TileHighlight m_tileHighlight;
    // A frame's input serves every tick the frame runs: a right press acts on the block under the
    // pointer in the first of them only, before the held item's script places anything there.
    bool m_rightPressUsed = false;
    // This tick's right press used a block.
    bool m_rightPressClicked = false;
    // The press has used the held tool (a bucket, an axe) on the unit under the pointer.
    bool m_rightPressToolUsed = false;
    int64_t m_ticks = 0;
    // Running ticks since the local account was last saved.
    int32_t m_accountSaveTicks = 0;
    unsigned int m_renderTarget = 0;
    RenderNS::BackLayerCache m_backLayer;
    // The back of the view alone (the sky to the back block passes), kept in the frames the
    // world's layers are drawn whole.
    RenderNS::BackLayerCache m_viewBack;
    bool m_backLayerKept = true;
    RenderNS::HookReplay m_hookReplay;
    int m_singlePassFrames = 0;
    // Frames the view has drawn straight into the window at its current size, counted down from
    // SETTLING_FRAMES after the size (or the way of drawing) changed: none is kept before 0.
    static constexpr int SETTLING_FRAMES = 8;
    int m_settlingFrames = SETTLING_FRAMES;
    unsigned int m_directWidth = 0, m_directHeight = 0;
    uint64_t m_singlePassSpells = 0;
    bool m_backLayerChecked = false;
    uint64_t m_backLayerChecks = 0;
    uint64_t m_backLayerMismatches = 0;
    // Frames of the view drawn, and checked frames whose two drawings differed, not yet told.
    struct HeldMismatch {
        uint64_t frame;
        size_t differing, x, y;
    };
    uint64_t m_viewFrames = 0;
    std::vector<HeldMismatch> m_heldMismatches;
    // With "checkViewBackPictures": the folder the first differing frames' two pictures go to.
    std::string m_backLayerPictures;
    // The frame being drawn started from a clear (the sky does not paint the whole view).
    bool m_frameCleared = false;
    // Where the view stood when the back layer was last drawn through its cache.
    double m_backLayerViewLeft = 0.0, m_backLayerViewTop = 0.0;
    std::function<void(FramePart)> m_partObserver;
    ChatLog m_chatLog;
    ChatForm m_chatForm;
    std::shared_ptr<GuiBase> m_chatFormBound;
    PlayerListOverlay m_playerList;
    std::function<void(const std::string& line)> m_chatLineHandler;
};
