#include "client/clientworld.h"

#include "render/treesegmentrenderer.h"
#include "trees/treeclient.h"
#include "worldgen/treetypes.h"

#include "client/eatrequest.h"
#include "client/throwrequest.h"
#include "client/npcclick.h"
#include "world/blockentitymirror.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "blockactions/clientdiglist.h"
#include "blockactions/npcweaponcheck.h"
#include "blockactions/toolcheck.h"
#include "blocks/blockdatatable.h"
#include "drops/dropclient.h"
#include "npcs/npcclienteffects.h"
#include "orbs/orbclient.h"
#include "npcs/npcclient.h"
#include "effects/effect.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvlog.h"
#include "graphics/renderstates.h"
#include "graphics/rendertarget.h"
#include "graphics/sprite.h"
#include "graphics/texturecollection.h"
#include "gui/advancementscreen.h"
#include "gui/clientgui.h"
#include "gui/clientitemcontainer.h"
#include "gui/clientinput.h"
#include "items/sharedlookups.h"
#include "itemui/buicontainerclient.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "net/itemuipackets.h"
#include "net/localplayersync.h"
#include "net/scriptworld.h"
#include "net/serverboundwriter.h"
#include "npcs/npcaiclient.h"
#include "npcs/npcmanager.h"
#include "players/liquidcontact.h"
#include "players/playerblocklinks.h"
#include "players/playerclient.h"
#include "players/playerlocator.h"
#include "players/playerscripts.h"
#include "render/droprenderer.h"
#include "render/playerpass.h"
#include "render/skeletonrenderer.h"
#include "client/liquidbiome.h"
#include "net/envirmentclient.h"
#include "render/blockdrawer.h"
#include "render/blocklightcells.h"
#include "render/dynamiclights.h"
#include "render/effectrenderer.h"
#include "render/lighting.h"
#include "render/npcrenderer.h"
#include "render/projectilerenderer.h"
#include "projectiles/projectileclient.h"
#include "render/sky.h"
#include "render/weatherrenderer.h"
#include "weather/weatherclient.h"
#include "render/blockrenderer.h"
#include "render/soundevents.h"
#include "effects/soundregistry.h"
#include "world/liquidregistry.h"
#include "worldgen/noise.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/worldmap.h"

namespace {

// How many differing frames of a check leave their two pictures.
constexpr uint64_t kDifferingFramesSaved = 3;

// A pixel coordinate as an int, kept where the unit arithmetic cannot overflow.
int PixelOf(double value)
{
    constexpr double LIMIT = 1.0e9;
    if (!(value > -LIMIT)) return static_cast<int>(-LIMIT);
    if (!(value < LIMIT)) return static_cast<int>(LIMIT);
    return static_cast<int>(std::floor(value));
}

int FloorDiv(int value, int divisor)
{
    const int q = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? q - 1 : q;
}

// The client's world map reads the loaded blocks; a client built without game data (tools, tests
// of the screens) reads an empty table.
const BlockDataTable& Blocks()
{
    if (g_blockDataTable) return *g_blockDataTable;
    // Making a table names it the loaded one: the stand-in for none must not stay named so (a
    // table loaded before the first call would have been hidden behind it).
    static const BlockDataTable empty;
    if (g_blockDataTable == &empty) g_blockDataTable = nullptr;
    return empty;
}

void UseAlphaBlending(Kelvane::GraphicsDevice& device)
{
    device.GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
    device.GetDepthStencilState()->SetDepthBufferEnabled(false);
}

} // namespace

ClientWorld::ClientWorld(int32_t windowWidth, int32_t windowHeight, const Application& app)
    : m_app(app), m_camera(windowWidth, windowHeight)
{
    m_camera.FitWindow(windowWidth, windowHeight);
    // "keepViewBack": false draws the back of the view whole every frame (to compare pictures).
    if (Kelvane::g_debugConfig.HasConfig()) {
        const Kelvane::Json& keep = Kelvane::g_debugConfig.GetJson()["keepViewBack"];
        if (keep.IsBoolean()) m_backLayerKept = keep.ToBool();
        if (!m_backLayerKept)
            Kelvane::Log::ClientInfo("The back of the view is drawn whole every frame (development configuration)");
        // "checkViewBack": true draws it both ways each frame and logs where they differ.
        const Kelvane::Json& check = Kelvane::g_debugConfig.GetJson()["checkViewBack"];
        m_backLayerChecked = check.IsBoolean() && check.ToBool();
        // "checkViewBackPictures": a folder where the first frames that differ leave both pictures.
        const Kelvane::Json& pictures = Kelvane::g_debugConfig.GetJson()["checkViewBackPictures"];
        if (pictures.IsString()) m_backLayerPictures = pictures.ToString();
    }
    // 17-18: the menu's environment over the menu world, and the menu sky.
    m_menuEnvironment = std::make_unique<EnvirmentNS::EnvirmentClient>(m_menuWorldData, true);
    m_menuSky = std::make_unique<BgpNS::Sky>(true);
    // 20: the client's chunks and the world map over them.
    m_chunks = std::make_unique<WorldNS::ChunkManager>();
    m_chunks->Reset();
    // 21-24: the world map, the block actions and the block renderer read the content tables:
    // built over those of the moment here and again by BindContent once the game data are in.
    // 26
    ServerBoundPacketWriter* writer = m_app.writer;
    m_chunkSync = std::make_unique<WorldNS::ClientChunkSync>(*m_chunks, [writer](int32_t sx, int32_t sy) {
        if (writer) writer->WriteSectionReceivedPacket(sx, sy);
    });
    // 29: the in-game environment over the client's copy of the world's description.
    m_environment = std::make_unique<EnvirmentNS::EnvirmentClient>(m_worldData, false);
    m_environment->Bind([this] { PlayThunder(); });
    // 30-31: the dynamic lights and the lighting renderer, whose worker runs while in game.
    m_lightMap = std::make_unique<DynamicLightMap>();
    // 32
    ViewReporter::Sender sender;
    sender.centre = [writer](int32_t x, int32_t y) {
        if (writer) writer->WriteViewCenterPacket(x, y);
    };
    sender.size = [writer](int32_t w, int32_t h, int32_t grid) {
        if (writer) writer->WriteViewSizePacket(w, h, grid);
    };
    m_viewReporter = std::make_unique<ViewReporter>(m_camera, std::move(sender));
    // 35: the in-game sky.
    m_sky = std::make_unique<BgpNS::Sky>(false);
    // 38: the effects, lit through the light map; they collide through the collider BindContent
    // makes.
    m_effects = std::make_unique<EffectNS::Effect>(nullptr);
    DynamicLightMap* lights = m_lightMap.get();
    m_effects->SetLightSink([lights](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
        lights->Add(x, y, a, r, g, b);
    });
    // 46: the weather's particles, spawned by the environment over the client's chunks, splashing
    // into the effects and glowing in the light map; they meet blocks through the collider
    // BindContent makes.
    m_weather = std::make_unique<WeatherElementNS::WeatherElementClient>(nullptr);
    m_weatherAI = std::make_unique<WeatherElementNS::AIClient>(*m_weather);
    m_weatherRenderer = std::make_unique<WeatherElementNS::Renderer>(m_weather.get());
    m_environment->BindWeather(m_weather.get(), m_chunks.get());
    // 40: the NPCs' renderer and the health-bar texture; the renderer draws the manager attached.
    m_npcRenderer = std::make_unique<NpcNS::Renderer>(nullptr);
    m_npcRenderer->SetHookReplay(&m_hookReplay);
    m_npcRenderer->LoadHealthBarTexture();
    m_chatLog.LoadTexture();
    m_playerList.LoadTexture();
    m_tileHighlight.Load();
    // The projectiles the server reports, their effects and short lights; they sweep through the
    // collider BindContent makes.
    {
        ProjectileNS::ClientLinks links;
        links.chunks = m_chunks.get();
        links.effects = m_effects.get();
        links.light = [lights](int32_t x, int32_t y, int32_t ticks, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
            lights->AddDelay(x, y, ticks, a, r, g, b);
        };
        links.scripts = m_app.projectileScripts;
        links.findNpc = [](const UNIQUE_ENTITY& key) { return ScriptWorlds::ClientNpc(key); };
        links.findPlayer = [](const UNIQUE_ENTITY& key) { return ScriptWorlds::ClientPlayer(key); };
        m_projectiles = std::make_unique<ProjectileNS::ProjectileClient>(links);
        m_projectileRenderer = std::make_unique<ProjectileNS::Renderer>(m_projectiles.get());
    }
    // 41: the players, moved through the collider (27, made with the world map by BindContent) by
    // their scripts' Motion, the local player's send, and the renderer of their figures.
    m_players = std::make_unique<PlayerNS::PlayerClient>();
    PlayerNS::PlayerClient::SoundPlayer sounds;
    sounds.playSound = [](int32_t id) { PlaySoundLocal(id); };
    sounds.playGroup = [](int32_t id) { PlaySoundGroupLocal(id); };
    m_players->SetSoundPlayer(std::move(sounds));
    // Landing dust, death smoke, burning hands and the held torch's light.
    m_players->SetEffects(m_effects.get(), [lights](int32_t x, int32_t y, int32_t ticks, uint8_t level, uint8_t r,
                                                    uint8_t g, uint8_t b) { lights->AddDelay(x, y, ticks, level, r, g, b); });
    m_players->SetAimSource([this] {
        PlayerNS::PlayerClient::AimInput aim;
        if (m_app.input) {
            aim.mouseWorldX = m_app.input->mouseX + m_camera.viewLeft;
            aim.mouseWorldY = m_app.input->mouseY + m_camera.viewTop;
        }
        aim.touchControl = m_app.touchControl && m_app.touchControl();
        return aim;
    });
    if (writer) m_localSync = std::make_unique<PlayerNS::LocalPlayerSync>(*m_players, *writer);
    // The item windows' container, over the local player's cells.
    if (writer) m_itemUISender = std::make_unique<ClientBuiSender>(*writer);
    m_itemUIs = std::make_unique<BuiContainerClient>();
    m_itemUIs->SetPlayerSource([this] { return m_players->GetLocalPlayer(); });
    m_itemUIs->Setup(m_itemUISender.get());
    m_skeletonRenderer = std::make_unique<SkeletonRenderer>();
    // The drops the server reports, swept through the collider BindContent makes.
    m_drops = std::make_unique<DropNS::DropClient>(*m_chunks, nullptr, *m_players);
    // The falling tree segments the server reports, stopped by the solid blocks of the chunks here.
    MakeTrees();
    // 39: the orbs the server reports, sparkling through the effects; their textures and the
    // number font of the tips.
    m_orbs = std::make_unique<ExperienceNS::ExperienceClient>(nullptr, *m_players);
    m_orbs->SetEffects(m_effects.get());
    m_orbRenderer.LoadTextures();
    m_wireRenderer.LoadTextures();
    m_tips.LoadNumberFont();
    // 40: the NPCs the server reports and their AI, which runs the NPCs the client simulates
    // through the collider BindContent makes; the renderer draws them.
    m_npcs = std::make_unique<NpcNS::NpcClient>(nullptr, nullptr, m_app.npcScripts);
    m_npcAI = std::make_unique<NpcNS::AIClient>(*m_npcs, nullptr);
    // The NPCs' buffs show as particles and glow.
    NpcNS::BuffVisuals buffVisuals;
    buffVisuals.effects = m_effects.get();
    buffVisuals.delayedLight = [this](int32_t x, int32_t y, int32_t duration, uint8_t c0, uint8_t c1, uint8_t c2,
                                      uint8_t c3) { m_lightMap->AddDelay(x, y, duration, c0, c1, c2, c3); };
    m_npcs->SetBuffVisuals(std::move(buffVisuals));
    m_npcAI->SetSnapshots(&m_npcSnapshots);
    m_npcAI->Services().players = m_players.get();
    m_npcAI->Services().isDay = [this] { return !m_environment->Night(); };
    m_npcAI->Services().rain = [this] { return m_worldData.isOnWeather ? m_worldData.weatherRate : 0.0; };
    // The destroyer's flames are client effects, made where this frame's view sees them.
    m_npcAI->Services().spawnFlame = [this](double x, double y, double speedX, double speedY, float scale) {
        m_effects->SetView(EffectView());
        NpcNS::SpawnFlameEffect(*m_effects, x, y, speedX, speedY, scale);
    };
    // A step the server asks for (client-bound 78) is the client AI's step.
    m_npcs->SetNetUpdateStep([this](NpcNS::Entity& npc) { m_npcAI->UpdateEntity(npc); });
    m_npcRenderer->SetManager(m_npcs.get());
    // 33: the GUI's cells over the item UIs (the cursor is the local player's cursor cell).
    if (m_app.gui) {
        m_itemCells = std::make_unique<ClientItemContainer>(*m_itemUIs, m_app.gui->Manager());
        m_app.gui->Manager().SetItemContainer(m_itemCells.get());
        // The equipment window's character view.
        GuiManager::Collaborators collaborators = m_app.gui->Manager().GetCollaborators();
        collaborators.drawLocalPlayer = [this](float x, float y) {
            PlayerNS::Entity* local = m_players ? m_players->GetLocalPlayer() : nullptr;
            if (local && local->skeleton && m_skeletonRenderer) m_skeletonRenderer->DrawAt(*local->skeleton, true, x, y);
        };
        collaborators.localPlayer = [this] { return m_players ? m_players->GetLocalPlayer() : nullptr; };
        collaborators.sendPortalTravel = [this](int32_t xi, int32_t yi) {
            if (m_app.writer) m_app.writer->WriteMapMarkerTeleportPacket(xi, yi);
        };
        collaborators.sendPortalRename = [this](int32_t x, int32_t y, const std::string& name, int32_t color) {
            if (m_app.writer) m_app.writer->WriteMapMarkerEditPacket(x, y, name, color);
        };
        collaborators.sendChat = [this](const std::string& line) {
            if (m_app.writer) m_app.writer->WriteChatPacket(line);
        };
        collaborators.sendAdvancementRequest = [this] {
            if (m_app.writer) m_app.writer->WriteAdvancementRequestPacket();
        };
        collaborators.sendSortBackpack = [this] {
            if (m_app.writer) m_app.writer->WriteSortBackpackPacket();
        };
        m_app.gui->Manager().Bind(collaborators);
    }
    BindContent();
}

class ClientWorld::BlockLinks final : public PlayerNS::ClientBlockLinks {
public:
    explicit BlockLinks(ClientWorld& world) : m_world(world) {}
    WorldNS::WorldMap& Map() override { return *m_world.m_map; }
    bool HasWall(int32_t x, int32_t y) override { return m_world.m_actions->HasWall(x, y); }
    bool CanDigFront(int32_t x, int32_t y) override { return m_world.m_actions->CanDigFront(x, y); }
    bool CanPlaceFront(int32_t x, int32_t y, int32_t blockId) override
    {
        return m_world.m_actions->CanPlaceFront(x, y, blockId, false, false, false);
    }
    void PlaceFrontLocally(int32_t x, int32_t y, int32_t blockId) override
    {
        m_world.m_map->PlaceFront(x, y, blockId);
        m_world.RedrawArea(x, y, blockId);
    }
    bool CanSetWall(int32_t x, int32_t y, int32_t blockId) override
    {
        return m_world.m_map->CanSetWall(x, y, blockId, true);
    }
    void SetWallLocally(int32_t x, int32_t y, int32_t blockId) override
    {
        m_world.m_map->SetWall(x, y, blockId);
        m_world.RedrawArea(x, y, 0);
    }
    void UpdateDig(int32_t cell, int32_t x, int32_t y, bool front, float speed, int32_t silkTouch,
                   int32_t fortune) override
    {
        m_world.m_digs->Update(cell, x, y, front, speed, silkTouch, fortune);
    }
    void SendPlaceBlock(int32_t x, int32_t y, int32_t cell, bool front, int32_t blockId, int32_t facing) override
    {
        if (m_world.m_app.writer) m_world.m_app.writer->WritePlaceBlockPacket(x, y, cell, front, blockId, facing);
    }
    void SendUseAxe(int32_t x, int32_t y, int32_t cell) override
    {
        if (m_world.m_app.writer) m_world.m_app.writer->WriteUseToolOnBlockPacket(x, y, cell);
    }
    void SendClickBlock(int32_t x, int32_t y) override
    {
        if (m_world.m_app.writer) m_world.m_app.writer->WriteClickBlockPacket(x, y);
    }
    void PlaceWireLocally(int32_t x, int32_t y, int32_t wireId) override
    {
        m_world.m_map->Chunks().SetWire(x, y, wireId);
        m_world.RedrawArea(x, y, 0);
    }
    void SendPlaceWire(int32_t x, int32_t y, int32_t cell, int32_t wireId) override
    {
        if (m_world.m_app.writer) m_world.m_app.writer->WritePlaceWirePacket(x, y, cell, wireId);
    }
    void CutWiresLocally(int32_t x, int32_t y) override
    {
        m_world.m_map->Chunks().RemoveWireAt(x, y);
        m_world.RedrawArea(x, y, 0);
    }
    void SendCutWire(int32_t x, int32_t y, int32_t cell) override
    {
        if (m_world.m_app.writer) m_world.m_app.writer->WriteRemoveWirePacket(x, y, cell);
    }

private:
    ClientWorld& m_world;
};

bool ClientWorld::HoldsWireItem() const
{
    const PlayerNS::Entity* player = m_players ? m_players->GetLocalPlayer() : nullptr;
    if (!player || !player->backpackInventory) return false;
    const Slot* slot = player->backpackInventory->FindSlot(player->heldSlot);
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    return stack && stack->GetItem().wireID >= 1;
}

void ClientWorld::RedrawArea(int32_t x, int32_t y, int32_t blockId)
{
    if (!m_blockRenderer) return;
    const WorldNS::WorldMap::Area a = m_map->FurnitureArea(x, y, blockId);
    for (int i = a.left - 1; i <= a.Right() + 1; ++i)
        for (int j = a.top - 1; j <= a.Bottom() + 1; ++j) m_blockRenderer->MarkCellDirty(i, j);
}

void ClientWorld::MakeTrees()
{
    TreeNS::TreeClient::Links links;
    links.blocks = g_blockDataTable;
    links.trees = g_treeRegistry;
    links.solid = [this](int32_t ux, int32_t uy) {
        const WorldNS::Unit* u = m_chunks->FindUnit(ux, uy);
        return u && u->HasFront() && g_blockDataTable &&
               g_blockDataTable->Get(static_cast<int>(u->FrontID())).collision == BlockNS::SOLID;
    };
    m_trees = std::make_unique<TreeNS::TreeClient>(links);
}

void ClientWorld::BindContent()
{
    const BlockDataTable* blocks = &Blocks();
    const LiquidRegistry* liquids = g_liquidRegistry;
    if (m_blockRenderer && blocks == m_boundBlocks && liquids == m_boundLiquids) return;
    m_boundBlocks = blocks;
    m_boundLiquids = liquids;
    // What reads the old tables goes first: the lighting (its worker stopped), its cell source,
    // the renderer, the actions, the map.
    if (m_lighting) m_lighting->Stop();
    m_lightCells.reset();
    m_lighting.reset();
    m_blockRenderer.reset();
    m_players->SetBlockLinks(nullptr);
    m_blockLinks.reset();
    m_digs.reset();
    m_actions.reset();
    m_tools.reset();
    m_players->SetEntityCollider(nullptr);
    m_drops->SetCollider(nullptr);
    m_orbs->SetCollider(nullptr);
    m_projectiles->SetEntityCollider(nullptr);
    m_npcs->SetCollider(nullptr);
    m_effects->SetCollider(nullptr);
    m_weather->SetCollider(nullptr);
    m_weatherAI->Init(nullptr, nullptr, nullptr, nullptr);
    m_npcAI->SetCollider(nullptr);
    m_npcAI->Services().playerLocator = nullptr;
    m_collider.reset();
    m_playerLocator.reset();
    m_map.reset();
    m_map = std::make_unique<WorldNS::WorldMap>(*m_chunks, *blocks);
    // The falling trees are told apart by the block and tree tables loaded now: made with the
    // world, before the game data were in, they would refuse every segment.
    MakeTrees();
    m_playerLocator = std::make_unique<PlayerNS::Locator>(*m_players, *m_chunks, m_map.get());
    m_collider = std::make_unique<EntityNS::EntityCollider>(false, *m_chunks, blocks);
    m_players->SetEntityCollider(m_collider.get());
    m_drops->SetCollider(m_collider.get());
    m_orbs->SetCollider(m_collider.get());
    m_projectiles->SetEntityCollider(m_collider.get());
    m_npcAI->SetCollider(m_collider.get());
    m_npcAI->Services().playerLocator = m_playerLocator.get();
    m_npcs->SetCollider(m_collider.get());
    // 43: the tool check, over the players, the chunks and the collider of these blocks.
    m_tools = std::make_unique<ToolNS::Check>(
        ToolNS::Check::World{m_players.get(), m_chunks.get(), m_collider.get(), &m_worldData, blocks}, false);
    m_effects->SetCollider(m_collider.get());
    m_weather->SetCollider(m_collider.get());
    DynamicLightMap* weatherLights = m_lightMap.get();
    m_weatherAI->Init(
        m_effects.get(),
        [weatherLights](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) { weatherLights->Add(x, y, a, r, g, b); },
        m_collider.get(), m_chunks.get());
    m_actions = std::make_unique<BlockNS::ActionClient>(*m_map);
    // A solid block is not placed over the NPCs the client holds.
    m_actions->SetNpcs(m_npcs.get());
    m_actions->SetManagers(&m_camera, m_players.get(), g_soundRegistry);
    // The blocks' flames, glyphs, chips and drops, their light, and the light level their
    // emitters may ask for.
    DynamicLightMap* blockLights = m_lightMap.get();
    m_actions->SetEffects(
        m_effects.get(),
        [blockLights](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) { blockLights->Add(x, y, a, r, g, b); },
        [this](int32_t x, int32_t y) { return m_lighting ? static_cast<int32_t>(m_lighting->LightLevelAt(x, y)) : 0; });
    m_digs = std::make_unique<ClientDigList>(*m_map);
    m_digs->SetSender([this](const DigPacket& packet) {
        if (m_app.writer) m_app.writer->WriteDigPacket(packet);
    });
    m_digs->SetRemovedHook([this](int32_t x, int32_t y, bool) { RedrawArea(x, y, 0); });
    m_blockLinks = std::make_unique<BlockLinks>(*this);
    m_players->SetBlockLinks(m_blockLinks.get());
    RenderNS::BlockContent content;
    content.blocks = blocks;
    content.liquids = liquids;
    content.noiseSeed = GetGlobalNoise().Seed();
    m_blockRenderer = std::make_unique<RenderNS::BlockRenderer>(*m_chunks, content);
    m_blockRenderer->SetDigList(&m_digs->CrackLists());
    RenderNS::BlockRenderer* renderer = m_blockRenderer.get();
    m_chunkSync->SetRedraw([renderer] { renderer->RequestFullRebuild(); },
                           [renderer](int32_t x, int32_t y) { renderer->MarkCellDirty(x, y); },
                           [renderer](int32_t x, int32_t y, int32_t w, int32_t h) { renderer->MarkAreaDirty(x, y, w, h); });
    m_lighting = std::make_unique<LightingNS::Renderer>(*m_lightMap, blocks, liquids);
    // The frame ends in the window, opaque, or in a target copied there unblended.
    m_lighting->SetFrameAlphaUnseen(true);
    // A still view relights nothing: the worker floods only inputs that changed.
    m_lighting->SetKeepUnchanged(true);
    m_lightCells = std::make_unique<RenderNS::BlockLightCells>(*m_blockRenderer);
    ScriptWorlds::Client() = ScriptWorld{m_chunks.get(), m_map.get(), nullptr, nullptr, nullptr, m_players.get(), m_actions.get(), m_tools.get(),
                                          &m_camera,      m_blockRenderer.get()};
    // The scripts' NPC functions act on the client's copies, found by the server's ids.
    ScriptWorlds::Client().clientNpcs = m_npcs.get();
    ScriptWorlds::Client().clientNpcIds = m_npcs ? &m_npcs->IdMap() : nullptr;
    ScriptWorlds::Client().clientEnvironment = m_environment.get();
    ScriptWorlds::Client().clientEffects = m_effects.get();
    ScriptWorlds::Client().lightMap = m_lightMap.get();
    ScriptWorlds::Client().clientProjectiles = m_projectiles.get();
    ScriptWorlds::Client().wireRenderer = &m_wireRenderer;
    ScriptWorlds::Client().serverWriter = m_app.writer;
}

ClientWorld::~ClientWorld()
{
    TellHeldMismatches(false, true);
    // The GUI's chat box may outlive the world: it keeps no callback into it.
    if (m_chatFormBound) {
        m_chatFormBound->onOpen = nullptr;
        m_chatFormBound->onEvent = nullptr;
    }
    if (ScriptWorlds::Client().map == m_map.get()) ScriptWorlds::Client() = ScriptWorld();
    // The reverse order of the rows. The lighting worker, when one runs, is stopped and waited for
    // before anything it reads goes; when none ever ran (no game was played) nothing waits.
    m_skeletonRenderer.reset();
    if (m_app.gui && m_itemCells) {
        m_app.gui->Manager().SetItemContainer(nullptr);
        GuiManager::Collaborators collaborators = m_app.gui->Manager().GetCollaborators();
        collaborators.drawLocalPlayer = nullptr;
        collaborators.sendPortalTravel = nullptr;
        collaborators.sendPortalRename = nullptr;
        collaborators.sendChat = nullptr;
        collaborators.sendAdvancementRequest = nullptr;
        collaborators.sendSortBackpack = nullptr;
        collaborators.localPlayer = nullptr;
        m_app.gui->Manager().Bind(collaborators);
    }
    m_itemCells.reset();
    m_itemUIs.reset();
    m_itemUISender.reset();
    m_localSync.reset();
    m_tools.reset();
    m_playerLocator.reset();
    m_npcAI.reset();
    m_npcs.reset();
    m_orbs.reset();
    m_trees.reset();
    m_drops.reset();
    m_players.reset();
    m_projectileRenderer.reset();
    m_projectiles.reset();
    m_npcRenderer.reset();
    if (m_environment) m_environment->BindWeather(nullptr, nullptr);
    m_weatherRenderer.reset();
    m_weatherAI.reset();
    m_weather.reset();
    m_effects.reset();
    m_collider.reset();
    m_sky.reset();
    m_viewReporter.reset();
    if (m_lighting) m_lighting->Stop();
    m_lightCells.reset();
    m_lighting.reset();
    m_lightMap.reset();
    m_environment.reset();
    if (m_chunkSync) m_chunkSync->Stop();
    m_chunkSync.reset();
    m_blockRenderer.reset();
    if (m_players) m_players->SetBlockLinks(nullptr);
    m_blockLinks.reset();
    m_digs.reset();
    m_actions.reset();
    m_map.reset();
    if (m_chunks) m_chunks->Clear();
    m_chunks.reset();
    m_menuSky.reset();
    m_menuEnvironment.reset();
    if (m_renderTarget != 0 && Kelvane::g_pGraphicsDevice) {
        Kelvane::RenderTargetManager& targets = *Kelvane::g_pGraphicsDevice->GetRenderTargetManager();
        if (std::shared_ptr<Kelvane::RenderTarget> target = targets.Get(m_renderTarget)) targets.Unload(target);
    }
    if (Kelvane::g_pGraphicsDevice) {
        m_backLayer.Release(*Kelvane::g_pGraphicsDevice);
        m_viewBack.Release(*Kelvane::g_pGraphicsDevice);
    }
}

bool ClientWorld::FitWindow(int32_t windowWidth, int32_t windowHeight)
{
    if (!m_camera.FitWindow(windowWidth, windowHeight)) return false;
    m_blockRenderer->RequestFullRebuild();
    return true;
}

void ClientWorld::EnterGame()
{
    BindContent();
    m_backLayer.Invalidate();
    m_viewBack.Invalidate();
    // The menu's sky is not drawn in the game: its kept gradient would only hold memory.
    if (m_menuSky) m_menuSky->ForgetKeptGradient();
    m_lightMap->Reset(true);
    m_lighting->Start();
}

int32_t ClientWorld::SoundCount() const { return g_soundRegistry ? g_soundRegistry->SoundCount() : 0; }

void ClientWorld::PlaySound(int32_t soundId) { PlaySoundLocal(soundId); }

void ClientWorld::PlayThunder() { PlaySoundGroupLocal(g_soundGroups.thunder); }

void ClientWorld::SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage)
{
    m_digs->SetCrackStage(x, y, front, stage);
}

void ClientWorld::PlaceBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d)
{
    if (m_map) WorldNS::MirrorPlaceBlockEntity(*m_map, m_entityFactory, x, y, d);
}

void ClientWorld::RemoveBlockEntity(int32_t x, int32_t y)
{
    if (m_map) WorldNS::MirrorRemoveBlockEntity(*m_map, x, y);
}

void ClientWorld::CopyBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d)
{
    if (m_map) WorldNS::MirrorCopyBlockEntity(*m_map, m_entityFactory, x, y, d);
}

void ClientWorld::AddBlockAnimation(const BlockAnimationRecord& record)
{
    BlockNS::Animation animation;
    animation.counter = record.counter;
    animation.firstFrame = record.firstFrame;
    animation.frameCount = record.frameCount;
    animation.ticksPerFrame = record.ticksPerFrame;
    animation.x = record.x;
    animation.y = record.y;
    animation.value = record.value;
    animation.countUp = record.countUp ? 1 : 0;
    m_blockRenderer->AddAnimation(animation);
}

EffectNS::View ClientWorld::EffectView() const
{
    return EffectNS::View{m_camera.viewLeft, m_camera.viewTop, static_cast<double>(m_camera.width),
                          static_cast<double>(m_camera.height)};
}

void ClientWorld::PlayEffectEvent(const EffectEvent& event)
{
    m_effects->SetView(EffectView());
    m_effects->PlayEvent(event);
}

void ClientWorld::CreateEffect(int32_t type, double centreX, double centreY, double speedX, double speedY,
                               double rotateSpeed, double scale, double alpha, uint32_t tint, int32_t disappearTime,
                               bool gravity)
{
    m_effects->SetView(EffectView());
    m_effects->CreateFromRecord(type, centreX, centreY, speedX, speedY, rotateSpeed, scale, alpha, tint, disappearTime,
                                gravity);
}

void ClientWorld::SpawnExplosion(double x, double y)
{
    m_effects->SetView(EffectView());
    m_effects->SpawnExplosion(x, y);
}

void ClientWorld::AddTipRecord(const TipNS::TipRecord& record, bool number)
{
    if (number) m_tips.AddNumberRecord(record);
    else m_tips.AddTextRecord(record);
}

void ClientWorld::AddFloatingText(const std::string& text, double x, double y, uint8_t red, uint8_t green, uint8_t blue)
{
    m_tips.AddTextTip(x, y, text, red, green, blue);
}

void ClientWorld::UpdateHover()
{
    const bool allowed = !m_app.gui || m_app.gui->Input().gameInputAllowed;
    if (!allowed) {
        m_cursor.SetHovered(0, 0);
        return;
    }
    m_cursor.SetHovered(MouseCursor::FirstUnder(*m_npcs, m_mousePixelX, m_mousePixelY),
                        MouseCursor::FirstUnder(*m_players, m_mousePixelX, m_mousePixelY));
}

void ClientWorld::Reset()
{
    m_cursor.Reset();
    m_lighting->Stop();
    m_lightMap->Reset(true);
    m_sky->Reset();
    m_chunkSync->Stop();
    m_chunks->Reset();
    m_actions->Reset();
    m_digs->Clear();
    m_blockRenderer->Reset();
    m_environment->Reset();
    m_viewReporter->Reset();
    m_itemUIs->Reset();
    m_drops->Clear();
    m_trees->Clear();
    m_orbs->Clear();
    m_projectiles->Clear();
    m_npcs->Clear();
    m_players->Clear();
    m_effects->Clear();
    m_tips.Clear();
    m_weather->Clear();
    if (m_localSync) m_localSync->Reset();
    m_chatLog.Reset();
    m_playerList.Reset();
    m_terrainPending = 0;
    // The next world starts with its interface shown, whatever F1 left.
    if (m_app.gui) m_app.gui->Manager().guiToggle = true;
}

bool ClientWorld::InterfaceShown() const { return !m_app.gui || m_app.gui->Manager().guiToggle; }

int ClientWorld::CheckTerrain(double centreX, double centreY)
{
    const int halfW = m_camera.width / 2, halfH = m_camera.height / 2;
    const int left = PixelOf(centreX) - halfW;
    const int top = PixelOf(centreY) - halfH;
    const int x = FloorDiv(left + halfW - TERRAIN_REACH, WorldNS::UNIT_PIXELS);
    const int y = FloorDiv(top + halfH - TERRAIN_REACH, WorldNS::UNIT_PIXELS);
    m_terrainPending = m_chunks->IsAreaLoaded(x, y, TERRAIN_AREA, TERRAIN_AREA) ? 0 : 1;
    return m_terrainPending;
}

int ClientWorld::CheckSectionsAroundPlayer()
{
    const PlayerNS::Entity* player = m_players->GetLocalPlayer();
    if (m_terrainPending != 0 || !player) return m_terrainPending;
    const int tx = PixelOf(player->x / 16.0) - 2;
    const int ty = PixelOf(player->y / 16.0) - 2;
    const CellRange r = RectToCellRange(tx, ty, player->width / 16 + 4, player->height / 16 + 4, WorldNS::SECTION_UNITS);
    for (int sx = r.x0; sx <= r.x1; ++sx) {
        for (int sy = r.y0; sy <= r.y1; ++sy) {
            const int cx = WorldNS::ChunkOfSection(sx), cy = WorldNS::ChunkOfSection(sy);
            WorldNS::Chunk* chunk = m_chunks->GetChunk(cx, cy);
            if (!chunk || !chunk->GetSection((sx & WorldNS::SECTION_MASK) * WorldNS::SECTIONS_PER_SIDE +
                                             (sy & WorldNS::SECTION_MASK)).received) {
                m_terrainPending = 1;
                return m_terrainPending;
            }
        }
    }
    return m_terrainPending;
}

void ClientWorld::PlaceLocalPlayer(const PlayerNS::Entity& player)
{
    m_camera.JumpTo(player.x + player.width / 2, player.y + player.height / 2);
    m_blockRenderer->RequestFullRebuild();
    if (m_app.gui) m_app.gui->Manager().EndDeathScreen();
}

void ClientWorld::LocalPlayerDying(const PlayerNS::Entity& player)
{
    if (m_app.gui) m_app.gui->Manager().ShowDeathScreen(player.deathTimer);
}

ClientWorld::Arrival ClientWorld::TerrainArrival()
{
    Arrival arrival;
    const int centreX = PixelOf(m_camera.viewLeft) + m_camera.width / 2;
    const int centreY = PixelOf(m_camera.viewTop) + m_camera.height / 2;
    const int ux = FloorDiv(centreX - TERRAIN_REACH, WorldNS::UNIT_PIXELS);
    const int uy = FloorDiv(centreY - TERRAIN_REACH, WorldNS::UNIT_PIXELS);
    for (int cx = WorldNS::ChunkOf(ux); cx <= WorldNS::ChunkOf(ux + TERRAIN_AREA); ++cx) {
        for (int cy = WorldNS::ChunkOf(uy); cy <= WorldNS::ChunkOf(uy + TERRAIN_AREA); ++cy) {
            ++arrival.total;
            if (m_chunks->GetChunk(cx, cy)) ++arrival.done;
        }
    }
    const auto countSections = [&](const CellRange& r) {
        for (int sx = r.x0; sx <= r.x1; ++sx) {
            for (int sy = r.y0; sy <= r.y1; ++sy) {
                ++arrival.total;
                const WorldNS::Chunk* chunk = m_chunks->GetChunk(WorldNS::ChunkOfSection(sx), WorldNS::ChunkOfSection(sy));
                if (chunk && chunk->GetSection((sx & WorldNS::SECTION_MASK) * WorldNS::SECTIONS_PER_SIDE +
                                               (sy & WorldNS::SECTION_MASK)).received)
                    ++arrival.done;
            }
        }
    };
    countSections(RectToCellRange(FloorDiv(PixelOf(m_camera.viewLeft), WorldNS::UNIT_PIXELS),
                                  FloorDiv(PixelOf(m_camera.viewTop), WorldNS::UNIT_PIXELS), m_camera.viewTilesX,
                                  m_camera.viewTilesY, WorldNS::SECTION_UNITS));
    if (const PlayerNS::Entity* player = m_players->GetLocalPlayer())
        countSections(RectToCellRange(PixelOf(player->x / 16.0) - 2, PixelOf(player->y / 16.0) - 2, player->width / 16 + 4,
                                      player->height / 16 + 4, WorldNS::SECTION_UNITS));
    return arrival;
}

void ClientWorld::SetPlayerSendInterval(int32_t ticks)
{
    if (m_localSync) m_localSync->SetSendInterval(ticks);
}

void ClientWorld::TickPlayers()
{
    // A right click uses the block under the pointer (a door, a bed, a workstation's window; the
    // server decides what it does), unless the held wire lays its wire there. It comes before the
    // players' scripts, so that a block the held item places with the same press is not used by
    // it too; a frame's press acts once, however many ticks the frame runs.
    m_rightPressClicked = false;
    if (m_app.gui && !m_app.gui->Input().rightHeld && !m_app.gui->Input().rightDown)
        m_app.gui->Input().rightPressTaken = false;
    if (m_app.gui && m_players->GetLocalPlayer()) {
        ClientInputState& in = m_app.gui->Input();
        if (!in.rightDown) m_rightPressUsed = false;
        if (in.rightDown && !m_rightPressUsed && in.gameInputAllowed && !in.pointerOverGui) {
            m_rightPressUsed = true;
            // An NPC under the pointer that the held item acts on (milk, stew, wool) comes first.
            PlayerNS::Entity* player = m_players->GetLocalPlayer();
            m_rightPressClicked = player != nullptr && m_app.writer &&
                                  RequestUseItemOnNpc(*player, *m_npcs, m_mousePixelX, m_mousePixelY, *m_app.writer);
            if (!m_rightPressClicked) m_rightPressClicked = m_players->RequestPressBlock(m_mouseTileX, m_mouseTileY);
            // Nothing else took the click: an eatable item held is eaten (the server checks it).
            if (!m_rightPressClicked && player != nullptr && m_app.writer)
                m_rightPressClicked = RequestEatHeldItem(*player, *m_app.writer);
            // Then a throwable item held is thrown along the aim (the server checks it): the aim of
            // this frame's pointer, which a press often moves to in the same frame as it clicks;
            // the aim of the last tick would throw toward where the pointer was before.
            if (!m_rightPressClicked && player != nullptr && m_app.writer) {
                UpdateLocalAim(*player);
                m_rightPressClicked = RequestThrowHeldItem(*player, *m_app.writer);
            }
            // A press that opened or used something is spent: the held item's scripts see the
            // button up until it is let go, so a block held does not also try to go where the
            // chest or door stands (and float its refusal there).
            if (m_rightPressClicked) in.rightPressTaken = true;
        }
    }
    if (PlayerNS::Entity* thrower = m_players->GetLocalPlayer(); thrower && thrower->throwColdTime > 0)
        --thrower->throwColdTime;
    // 20. The managers' flush at the start of the tick, with the players' pre-update (scripts).
    m_players->Prepare();
    // 21. The other players play back what the server sent of them.
    m_players->InterpolateRemotePlayers();
    PlayerNS::Entity* local = m_players->GetLocalPlayer();
    // 22. The local player's step: its scripts' Motion and the free move.
    m_players->UpdateLocalMotion();
    // 25. The locator grids of the kinds the client finds: the players.
    EntityNS::RebuildLocator(*m_chunks, WorldNS::LOCATOR_PLAYER, *m_players);
    // 27. The managers' update: the local player's collision move.
    m_players->Update();
    // 31. The action relay.
    m_players->RelayClientActions();
    // 32. The liquid the local player touches, from the client's own cells: the player's scripts
    // see it in the tick it enters, not a round trip later. Then its aim, and its swing while the
    // left button is held in the game.
    if (local) PlayerNS::UpdateTouchLiquid(*local, *m_chunks);
    if (local) UpdateLocalAim(*local);
    if (local && m_app.gui) {
        const ClientInputState& in = m_app.gui->Input();
        if (in.leftHeld && in.gameInputAllowed && !in.pointerOverGui) ToolNS::RequestLocalUse(*local);
        // A right click that used no block pours or scoops with the held bucket, or strips the
        // block under the pointer with the held axe (the server decides).
        // Once a press, however many ticks its frame runs: a bucket poured twice would scoop its
        // own pour back up.
        if (!in.rightDown) m_rightPressToolUsed = false;
        if (in.rightDown && !m_rightPressToolUsed && in.gameInputAllowed && !in.pointerOverGui && !m_rightPressClicked) {
            m_rightPressToolUsed = true;
            m_players->RequestUseHeldTool(m_mouseTileX, m_mouseTileY, local->heldSlot);
        }
    }
    // 33, 35. The players' tick (their scripts' properties and poses), the watchers.
    m_players->TickAllPlayers();
    m_players->DetectWatcherChanges();
    // 34. The players' item uses.
    if (m_tools) m_tools->UpdatePlayers();
    // The NPCs' item uses, after the players'.
    if (m_npcs) ToolNS::UpdateNpcUses(*m_npcs, m_tools.get());
    // 37. What changed of the local player goes to the server.
    if (m_localSync) m_localSync->Send();
}

void ClientWorld::TickNpcs()
{
    // 20, 23, 25, 26.
    m_npcs->Prepare();
    m_npcAI->UpdateAll();
    EntityNS::RebuildLocator(*m_chunks, WorldNS::LOCATOR_NPC, *m_npcs);
    m_npcs->MoveAll(false);
}

void ClientWorld::UpdateLocalAim(PlayerNS::Entity& player)
{
    m_players->UpdateAim(player);
    if (m_app.touchControl && m_app.touchControl()) {
        if (player.aimOffsetX > 0) player.aimRight = 1;
        else if (player.aimOffsetX < 0) player.aimRight = 0;
    } else if (m_app.input) {
        const double mouseWorldX = m_app.input->mouseX + m_camera.viewLeft;
        player.aimRight = mouseWorldX > player.x + player.width / 2 ? 1 : 0;
    }
}

void ClientWorld::DrawPlayers()
{
    m_skeletonRenderer->cameraX = m_camera.viewLeft;
    m_skeletonRenderer->cameraY = m_camera.viewTop;
    PlayerRenderHooks hooks;
    // Each hook once a frame, however often the frame goes through the world's layers.
    using Hook = RenderNS::HookReplay::Hook;
    hooks.canRender = [this](PlayerNS::Entity& player) {
        return m_hookReplay.Run(&player, Hook::PLAYER_CAN_RENDER, [&] { return PlayerNS::CanRender(player); });
    };
    // Scripts that draw the player draw it; without any, its figure is drawn as posed.
    const PlayerNS::ScriptHooks* scripts = PlayerNS::SideScripts(false);
    if (scripts && scripts->Defines(PlayerNS::Hook::OnRender))
        hooks.onRender = [this](PlayerNS::Entity& player) {
            m_hookReplay.Run(&player, Hook::PLAYER_RENDER, [&] {
                PlayerNS::RunHook(player, PlayerNS::Hook::OnRender);
                return true;
            });
        };
    ::DrawPlayers(*m_players, *m_skeletonRenderer, hooks);
}

void ClientWorld::DrawLocalPlayerOverlay()
{
    // The local player's scripts draw over the lit view in screen pixels ("OnDraw"; the base mod
    // shows the player's buffs there). No batch is open: a hook opens its own.
    PlayerNS::Entity* local = m_players->GetLocalPlayer();
    const PlayerNS::ScriptHooks* scripts = PlayerNS::SideScripts(false);
    if (local == nullptr || scripts == nullptr || !scripts->Defines(PlayerNS::Hook::OnDraw)) return;
    PlayerNS::RunHook(*local, PlayerNS::Hook::OnDraw);
}

void ClientWorld::UpdatePauseKey()
{
    ClientGui* gui = m_app.gui;
    if (!gui || !m_app.input || !m_app.input->WentDown(KEY_ESCAPE)) return;
    gui->Manager().PressEscape();
}

void ClientWorld::UpdateChat()
{
    ClientGui* gui = m_app.gui;
    const std::shared_ptr<GuiBase> form = gui ? gui->Manager().chatInput : nullptr;
    // The GUI builds its forms once the game data are loaded: the box is bound when it exists.
    if (form != m_chatFormBound) {
        m_chatFormBound = form;
        m_chatForm.Attach(form, &m_chatLog, [this](const std::string& line) {
            if (m_chatLineHandler) m_chatLineHandler(line);
            else if (m_app.writer) m_app.writer->WriteChatPacket(line);
        });
    }
    const bool chatOpen = form && form->shown;
    const bool typing = chatOpen || (gui && gui->Manager().IsTyping());
    const bool tabHeld = m_app.input && !typing && m_app.input->IsDown(KEY_PLAYER_LIST);
    m_playerList.Tick(tabHeld, [this] {
        if (m_app.writer) m_app.writer->WritePlayerListRequestPacket();
    });
    // The chat box and its log belong to the bare game: over a window, a page or a screen that
    // blocks the game they would lie over its controls, so T waits and the closed log hides. The
    // death display is not such a screen: the dead read how they died and may answer.
    const bool covered = gui && gui->Manager().IsChatCovered(form.get());
    if (form && !typing && !covered && !IsPausePageShown() && !form->openRequested && m_app.input &&
        m_app.input->WentDown(KEY_CHAT))
        m_chatForm.Open();
    m_chatLog.SetCovered(covered);
    bool up = false, down = false;
    if (gui && chatOpen) {
        const ClientInputState& in = gui->Input();
        up = in.wheelUp || (in.keyPressed && in.lastKey == 38);
        down = in.wheelDown || (in.keyPressed && in.lastKey == 40);
    }
    m_chatLog.Update(chatOpen, up, down);
}

void ClientWorld::DrawChatOverlays(TextRenderer& text, int32_t screenWidth, int32_t screenHeight)
{
    Kelvane::Sprite* sprite = Kelvane::g_pGraphicsDevice ? Kelvane::g_pSprite : nullptr;
    if (sprite == nullptr) return;
    Kelvane::g_pGraphicsDevice->GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
    sprite->Begin(Kelvane::Sprite::Unsorted);
    m_chatLog.Draw(text, screenWidth, screenHeight);
    m_playerList.Draw(text, screenWidth, screenHeight);
    sprite->End();
}

void ClientWorld::UpdateItemKeys()
{
    ClientGui* gui = m_app.gui;
    PlayerNS::Entity* local = m_players->GetLocalPlayer();
    if (!gui || !local) return;
    GuiManager& manager = gui->Manager();
    // The hot bar shows while the player plays.
    if (manager.hotBar && !manager.hotBar->shown && !manager.hotBar->openRequested && !IsPausePageShown())
        manager.hotBar->Open();
    if (!m_app.input) return;
    const bool typing = manager.IsTyping();
    // E opens the backpack, or closes whatever game window is shown; a dead player opens nothing.
    if (!typing && !IsPausePageShown() && !local->dying && m_app.input->WentDown(KEY_BACKPACK)) manager.ToggleBackpack();
    // L opens or closes the advancements; their notices age here.
    AdvancementScreen::Tick(manager, *local,
                            !typing && !IsPausePageShown() && m_app.input->WentDown(AdvancementScreen::KEY_ADVANCEMENTS));
    // A digit picks the held hot-bar cell: 1 the first, 0 the tenth.
    const int digit = m_app.input->selectedDigit;
    if (!typing && digit >= 0 && digit <= 9) local->heldSlot = (digit + 9) % 10;
    manager.selectedHotBarSlot = local->heldSlot;
}

void ClientWorld::Tick()
{
    ++m_ticks;
    ClientInput* input = m_app.input;
    // 2. The GUI's input capture and form pass; Escape opens or closes the pause page.
    if (m_app.gui) m_app.gui->Update();
    UpdatePauseKey();
    UpdateItemKeys();
    // 3. The camera follows the local player.
    PlayerNS::Entity* player = m_players->GetLocalPlayer();
    if (m_terrainPending == 0 && player) {
        m_camera.mode = ClientCamera::SMOOTH;
        m_camera.MoveTo(player->x + player->width / 2, player->y + player->height / 2, false);
    }
    // 4. F1 flips the GUI toggle and the chat log's.
    if (input && input->WentDown(KEY_F1) && m_app.gui && !m_app.gui->Manager().IsTyping()) {
        m_app.gui->Manager().guiToggle = !m_app.gui->Manager().guiToggle;
        m_chatLog.ToggleShown();
    }
    // The death display counts down with the game's ticks, also while the terrain is pending.
    if (m_app.gui) m_app.gui->Manager().TickDeathScreen();
    // 5. The mods' preUpdate hooks. (6, the engine's game framework, runs in the engine's update.)
    if (m_app.preUpdate) m_app.preUpdate();
    // 7-8. What arrived, and whether the world around the view and the player is there.
    m_chunkSync->ApplyReceivedSections();
    CheckTerrain(m_camera.viewLeft + m_camera.width / 2, m_camera.viewTop + m_camera.height / 2);
    CheckSectionsAroundPlayer();
    // 12. The tile under the mouse.
    if (input) {
        m_mouseTileX = FloorDiv(input->mouseX + PixelOf(m_camera.viewLeft), WorldNS::UNIT_PIXELS);
        m_mouseTileY = FloorDiv(input->mouseY + PixelOf(m_camera.viewTop), WorldNS::UNIT_PIXELS);
        m_mousePixelX = double(input->mouseX) + PixelOf(m_camera.viewLeft);
        m_mousePixelY = double(input->mouseY) + PixelOf(m_camera.viewTop);
    }
    // 10-11. The player list's requests, the chat box's key and the chat log.
    UpdateChat();
    // 9. The dynamic lights follow the view.
    m_lightMap->SetView(m_camera.tileX, m_camera.tileY, m_camera.viewTilesX, m_camera.viewTilesY);
    m_lightMap->Update();
    // 13. The environment (the clock, the biome's fade, lightning), before the managers: its
    // random draws come first in the tick. Then the sky.
    m_environment->SetCameraView(m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height);
    m_environment->Update(m_camera.viewTop, IsPausePageShown());
    UpdateSky();
    // 16. The view goes to the server, also while the terrain is pending.
    m_viewReporter->Step();
    // 17. Nothing moves until the world around the view and the player has arrived.
    if (m_terrainPending == 0) {
        // 18. The block scan, rebuilt when the renderer prepared its view again.
        m_effects->SetView(EffectView());
        m_actions->Update(m_blockRenderer->CellsRebuilt());
        // The digs advance before the players' scripts refresh them, and report after.
        m_digs->Tick();
        // The players' dust, smoke and flames are made where this tick's view sees them.
        m_effects->SetView(EffectView());
        TickPlayers();
        m_digs->SendChanges();
        m_drops->Tick();
        m_trees->Tick();
        // The orbs' sparkles are made only around the view.
        m_effects->SetView(EffectView());
        m_orbs->Tick();
        TickNpcs();
        m_effects->SetView(EffectView());
        m_projectiles->Tick();
        m_effects->Tick();
        m_tips.Update();
        TickWeather();
        // 28. What the pointer hovers, while the game takes input.
        UpdateHover();
        // 38. The block renderer: its window, animations and shapes.
        m_chunks->ResetChangeLists();
        m_blockRenderer->ClearCellsRebuilt();
        UpdateBlockRenderer();
        m_players->ClearTickState();
        if (++m_accountSaveTicks > ACCOUNT_SAVE_TICKS) {
            m_accountSaveTicks = 0;
            if (m_app.clientSideCharacters && m_app.clientSideCharacters()) m_players->SaveLocalAccount();
        }
    }
    {
        // The hold counter and the frame follow the smart cursor as the local player's scripts set
        // it this tick, after they ran: the frame drawn is the block their digs of this tick took.
        const PlayerNS::SmartCursor& smart = m_players->smartCursor;
        m_cursor.Tick(m_mousePixelX, m_mousePixelY, smart.found, smart.x, smart.y);
    }
    // 39. A new lighting job when the worker is idle.
    SubmitLighting();
}

namespace {

BgpNS::SkyCamera SkyCameraOf(const ClientCamera& camera)
{
    BgpNS::SkyCamera c;
    c.x = camera.viewLeft;
    c.y = camera.viewTop;
    c.width = camera.width;
    c.height = camera.height;
    return c;
}

} // namespace

void ClientWorld::TickWeather()
{
    m_weather->Prepare();
    m_weatherAI->SetView(WeatherElementNS::ElementView{m_camera.viewLeft, m_camera.viewTop, double(m_camera.width),
                                                       double(m_camera.height)});
    // Splashes and sparks are made where this tick's view sees them.
    m_effects->SetView(EffectView());
    m_weatherAI->UpdateAll();
    if (m_weatherAI->TakeRainSound()) {
        ++m_rainSounds;
        PlaySoundGroupLocal(g_soundGroups.rain);
    }
    m_weather->Update();
}

void ClientWorld::UpdateSky()
{
    BgpNS::SkyEnvironment e;
    e.dayTime = m_worldData.dayTime;
    e.windSpeed = m_worldData.windSpeed;
    e.isOnWeather = m_worldData.isOnWeather;
    e.weatherRate = m_worldData.weatherRate;
    e.light = m_environment->Light();
    e.flash = m_environment->Flash();
    e.background = m_environment->Background();
    e.biome = m_environment->Biome();
    e.prevBackground = m_environment->PrevBackground();
    e.prevBiome = m_environment->PrevBiome();
    e.skyFade = m_environment->SkyFade();
    m_sky->Update(e, SkyCameraOf(m_camera));
}

void ClientWorld::UpdateMenuSky()
{
    m_menuEnvironment->Update();
    BgpNS::SkyEnvironment e = BgpNS::MenuSkyEnvironment(m_menuWorldData.dayTime);
    e.light = m_menuEnvironment->Light();
    m_menuSky->Update(e, SkyCameraOf(m_camera));
}

void ClientWorld::RenderMenuSky() { m_menuSky->Draw(); }

void ClientWorld::SubmitLighting()
{
    if (!m_lighting->IsRunning() || m_lighting->State() != LightingNS::IDLE) return;
    LightingNS::LightView view;
    view.viewX = m_camera.tileX;
    view.viewY = m_camera.tileY;
    view.width = m_camera.viewTilesX;
    view.height = m_camera.viewTilesY;
    view.pixelX = m_camera.viewLeft;
    view.pixelY = m_camera.viewTop;
    view.tick = m_ticks;
    m_lighting->BuildInput(view, *m_lightCells, m_environment->Light());
}

void ClientWorld::UpdateBlockRenderer()
{
    RenderNS::BlockView view;
    view.x = m_camera.tileX;
    view.y = m_camera.tileY;
    view.width = m_camera.viewTilesX;
    view.height = m_camera.viewTilesY;
    m_blockRenderer->Update(view);
}

bool ClientWorld::IsPausePageShown() const
{
    return m_app.gui && m_app.gui->Manager().pause && m_app.gui->Manager().pause->shown;
}

void ClientWorld::DrawPasses(std::initializer_list<int> passes)
{
    for (const int pass : passes)
        m_blockRenderer->Draw(static_cast<RenderNS::BlockPass>(pass), m_camera.viewLeft, m_camera.viewTop);
}

void ClientWorld::Render(Kelvane::GraphicsDevice& device, int32_t windowWidth, int32_t windowHeight)
{
    PartDrawn(FramePart::BEGIN);
    // 1.
    if (m_camera.width <= 0 || m_camera.height <= 0) {
        device.Clear(Kelvane::Color(0, 0, 0, 255));
        UseAlphaBlending(device);
        return;
    }
    const unsigned int w = static_cast<unsigned int>(m_camera.width), h = static_cast<unsigned int>(m_camera.height);
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    if (static_cast<int32_t>(w) == windowWidth && static_cast<int32_t>(h) == windowHeight && bound.x == 0 &&
        bound.y == 0 && bound.width == w && bound.height == h) {
        // What the frame draws into has the window's size: a sky that paints all of it opaquely
        // needs no clear under it, which costs a full-screen fill.
        m_frameCleared = !m_sky->CoversSurface(windowWidth, windowHeight);
        if (!m_frameCleared) device.DropWaitingClear();
        else device.Clear(Kelvane::Color(0, 0, 0, 255));
        UseAlphaBlending(device);
        // 2 and 19 would copy the view where it is drawn: it is drawn there.
        DrawView(device, w, h);
        UseAlphaBlending(device);
        return;
    }
    // 2. The world's render target, of the view's size.
    Kelvane::RenderTargetManager& targets = *device.GetRenderTargetManager();
    std::shared_ptr<Kelvane::RenderTarget> target = m_renderTarget != 0 ? targets.Get(m_renderTarget) : nullptr;
    if (!target) {
        m_renderTarget = targets.LoadRenderTarget(w, h, false, static_cast<Kelvane::SurfaceFormat>(0),
                                                  Kelvane::DepthFormat::Depth24Stencil8, 0,
                                                  Kelvane::RenderTargetUsage::DiscardContents);
        target = targets.Get(m_renderTarget);
    } else if (target->GetWidth() != w || target->GetHeight() != h) {
        target->SetSize(w, h);
    }
    device.Clear(Kelvane::Color(0, 0, 0, 255));
    UseAlphaBlending(device);
    target->Bind();
    device.Clear(Kelvane::Color(0, 0, 0, 255));
    UseAlphaBlending(device);
    DrawView(device, w, h);
    // 16-18. The tile highlight, health bars and number tips join with the cursor and their kinds.
    // 19. The view scaled onto the window, opaque.
    target->UnBind();
    // A view of the window's size is copied as it is.
    if (static_cast<int32_t>(w) == windowWidth && static_cast<int32_t>(h) == windowHeight && device.CopyRenderTarget(*target)) {
        UseAlphaBlending(device);
        return;
    }
    Kelvane::BlendState& blend = *device.GetBlendState();
    blend.SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
    Kelvane::Sprite& sprite = *device.GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    sprite.Draw(Kelvane::TextureLocation(target->GetTextureID(), false, 1), Kelvane::Vector2T<float>(0, 0),
                Kelvane::Rect<int, unsigned int>(0, 0, w, h), Kelvane::Color(255, 255, 255, 255), 0.0f,
                Kelvane::Vector2T<float>(0, 0),
                Kelvane::Vector2T<float>(static_cast<float>(windowWidth) / static_cast<float>(w),
                                         static_cast<float>(windowHeight) / static_cast<float>(h)),
                false, false, 0.0f);
    sprite.End();
    UseAlphaBlending(device);
}

void ClientWorld::SetBackLayerKept(bool kept)
{
    if (kept == m_backLayerKept) return;
    m_backLayerKept = kept;
    m_backLayer.Invalidate();
    m_viewBack.Invalidate();
}

void ClientWorld::AttachNpcs(NpcNS::Npc* npcs) { m_npcRenderer->SetManager(npcs); }

bool ClientWorld::DrawBackLayer(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                                int32_t shownTop, int32_t shownBottom)
{
    using P = RenderNS::BlockPass;
    // A rehearsal is no part of the frame's drawing.
    const bool drawing = device.GetDrawProbe() == nullptr;
    // 3. The sky.
    m_sky->Draw(shownTop, shownBottom);
    UseAlphaBlending(device);
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    // A scissor of someone else's, or a view not at the target's corner, is left alone.
    const bool cut = (shownTop > 0 || shownBottom < static_cast<int32_t>(h)) && !rasterizer.GetScissorTestEnabled() &&
                     bound.x == 0 && bound.y == 0;
    if (cut) CutToRows(device, w, shownTop, shownBottom);
    // 4. Blindness (a lighting state scripts set) darkens the whole view.
    if (m_lightMap->state == LIGHTING_STATE_BLINDNESS)
        device.DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, w, h), Kelvane::Color(0, 0, 0, 200), 0.0f);
    if (drawing) PartDrawn(FramePart::SKY);
    // 5. The back passes.
    DrawPasses({static_cast<int>(P::WALLS), static_cast<int>(P::WALL_CRACKS), static_cast<int>(P::BACK_SHADOWS)});
    if (drawing) PartDrawn(FramePart::BLOCKS);
    DrawPasses({static_cast<int>(P::FURNITURE)});
    if (drawing) PartDrawn(FramePart::FURNITURE);
    DrawPasses({static_cast<int>(P::BACKGROUND_FRONTS)});
    if (drawing) PartDrawn(FramePart::BLOCKS);
    return cut;
}

void ClientWorld::StartRehearsalTextures(Kelvane::GraphicsDevice& device)
{
    // A draw's hash holds every texture bound, those its shader samples or not (the sky's plain
    // colours): what the frame drew before would tell a rehearsal after the drawing from the one
    // before it. Each starts with none bound (the next draws bind their own again).
    device.GetTextureCollection()->Clear();
}

void ClientWorld::CutToRows(Kelvane::GraphicsDevice& device, unsigned int w, int32_t shownTop, int32_t shownBottom)
{
    device.GetRasterizerState()->SetScissorTestEnabled(true);
    device.SetScissorRect(Kelvane::Rect<int, unsigned int>(
        0, shownTop, w, static_cast<unsigned int>(std::max(shownBottom - shownTop, 0))));
}

uint64_t ClientWorld::ViewSign() const
{
    using Kelvane::DrawProbe;
    const auto bits = [](double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    // Where the camera stands, the cells the block passes draw from, the light map's jobs and
    // state, the background fading in.
    uint64_t sign = DrawProbe::Mix(bits(m_camera.viewLeft), bits(m_camera.viewTop));
    sign = DrawProbe::Mix(sign, m_blockRenderer->RebuiltUnits());
    sign = DrawProbe::Mix(sign, m_lighting->RequestedJobs());
    sign = DrawProbe::Mix(sign, static_cast<uint64_t>(static_cast<uint32_t>(m_lightMap->state)));
    sign = DrawProbe::Mix(sign, static_cast<uint64_t>(static_cast<uint32_t>(m_environment->Background())));
    sign = DrawProbe::Mix(sign, static_cast<uint64_t>(static_cast<uint32_t>(m_environment->Biome())));
    sign = DrawProbe::Mix(sign, static_cast<uint64_t>(static_cast<uint32_t>(m_environment->SkyFade())));
    // A light job in flight changes the view when it lands: until then no two frames' signs agree.
    if (m_lighting->State() != LightingNS::IDLE) sign = DrawProbe::Mix(sign, m_viewFrames);
    return sign;
}

bool ClientWorld::DrawBackLayerKept(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                                    int32_t shownTop, int32_t shownBottom)
{
    using Plan = RenderNS::BackLayerCache::Plan;
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const Kelvane::Rect<int, unsigned int> scissor = device.GetScissorRect();
    const auto uncut = [&] {
        rasterizer.SetScissorTestEnabled(false);
        device.SetScissorRect(scissor);
    };
    if (m_viewBack.Rests(ViewSign())) return DrawBackLayer(device, w, h, shownTop, shownBottom);
    // A rehearsal: what the layer would draw, nothing drawn and no script run; the scissor as it
    // was after it.
    RenderNS::BlockDrawer& drawer = m_blockRenderer->Drawer();
    const auto rehearse = [&](bool again) {
        if (again) m_viewBack.BeginCheck(device);
        else m_viewBack.BeginRehearsal(device, w, h);
        StartRehearsalTextures(device);
        drawer.SetRehearsing(true);
        const bool cutThere = DrawBackLayer(device, w, h, shownTop, shownBottom);
        drawer.SetRehearsing(false);
        if (cutThere) uncut();
        return cutThere;
    };
    // The drawn layer is kept only when a rehearsal after the drawing agrees with the one before
    // it: a drawing that changed what it draws from (a first use that sets something up) keeps
    // nothing that a later rehearsal would take for what it shows.
    const auto keep = [&] {
        if (m_viewBack.KeepsAfter()) {
            rehearse(true);
            m_viewBack.EndCheck(device, drawer.HooksLeftOut() > 0);
        }
        m_viewBack.Keep(device);
    };
    bool cut = rehearse(false);
    const Plan plan = m_viewBack.EndRehearsal(device, drawer.HooksLeftOut() > 0);
    if (plan != Plan::WHOLE) {
        // The kept layer goes back where the layer would be drawn (inside the rows shown).
        if (cut) CutToRows(device, w, shownTop, shownBottom);
        if (m_viewBack.Restore(device)) {
            PartDrawn(FramePart::SKY);
            if (plan == Plan::PART) {
                // Drawn again over what was put back, inside the changed box alone.
                uncut();
                m_viewBack.BeginPart(device);
                DrawBackLayer(device, w, h, shownTop, shownBottom);
                if (!m_viewBack.EndPart(device)) {
                    // The drawing changed the scissor that kept it to the box: drawn whole over
                    // what the frame started from.
                    device.ApplyState(false);
                    if (m_frameCleared) device.Clear(Kelvane::Color(0, 0, 0, 255));
                    return DrawBackLayer(device, w, h, shownTop, shownBottom);
                }
                keep();
                if (cut) CutToRows(device, w, shownTop, shownBottom);
            }
            return cut;
        }
        if (cut) uncut();
    }
    cut = DrawBackLayer(device, w, h, shownTop, shownBottom);
    if (cut) uncut();
    keep();
    if (cut) CutToRows(device, w, shownTop, shownBottom);
    return cut;
}

void ClientWorld::DrawWorldLayers(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                                  int32_t shownTop, int32_t shownBottom, bool backKept)
{
    using P = RenderNS::BlockPass;
    // A rehearsal is no part of the frame's drawing.
    const bool drawing = device.GetDrawProbe() == nullptr;
    const auto drawn = [&](FramePart part) {
        if (drawing) PartDrawn(part);
    };
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const Kelvane::Rect<int, unsigned int> scissor = device.GetScissorRect();
    // 3-5. The back of the view, itself kept while all of it cannot be (something moves across
    // the view), as it is never under the entities.
    const bool cut = backKept && drawing ? DrawBackLayerKept(device, w, h, shownTop, shownBottom)
                                         : DrawBackLayer(device, w, h, shownTop, shownBottom);
    // 6. Falling tree segments, behind everything that moves. 7. NPCs of layer 0, the players,
    // projectiles of layer 0. 8. Drops, then orbs. 9. Effects of layer 0. 10. The overlay pass:
    // the liquids.
    RenderNS::DrawTreeSegments(*m_trees, m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height);
    UseAlphaBlending(device);
    m_npcRenderer->SetView(EntityNS::RenderView{m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height});
    m_npcRenderer->DrawAll(0, Kelvane::Sprite::Unsorted);
    UseAlphaBlending(device);
    DrawPlayers();
    UseAlphaBlending(device);
    m_projectileRenderer->SetView(EntityNS::RenderView{m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height});
    m_projectileRenderer->DrawAll(0, Kelvane::Sprite::Unsorted);
    UseAlphaBlending(device);
    RenderNS::DrawDrops(*m_drops, m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height);
    UseAlphaBlending(device);
    m_orbRenderer.DrawAll(*m_orbs, m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height);
    UseAlphaBlending(device);
    m_effectLayers.DrawBack(*m_effects, m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height);
    UseAlphaBlending(device);
    drawn(FramePart::ENTITIES);
    // Underground, liquids take their biome's tint.
    const ClientNS::LiquidBiome liquidBiome = ClientNS::LiquidBiomeOf(m_environment->Background(), m_environment->Biome());
    m_blockRenderer->SetLiquidBiome(liquidBiome.underground, liquidBiome.name);
    DrawPasses({static_cast<int>(P::LIQUIDS)});
    drawn(FramePart::BLOCKS);
    // 11. Weather elements of layer 0.
    m_weatherRenderer->SetView(EntityNS::RenderView{m_camera.viewLeft, m_camera.viewTop, m_camera.width, m_camera.height});
    m_weatherRenderer->DrawElements();
    UseAlphaBlending(device);
    drawn(FramePart::WEATHER);
    // 12. The front passes.
    DrawPasses({static_cast<int>(P::FRONTS), static_cast<int>(P::FRONT_CRACKS), static_cast<int>(P::DISCARDED_MODS),
                static_cast<int>(P::PLACEMENT_PREVIEW)});
    drawn(FramePart::BLOCKS);
    // 13. Entities of layer 1. 14. Wires.
    m_npcRenderer->DrawAll(1, Kelvane::Sprite::Unsorted);
    UseAlphaBlending(device);
    m_projectileRenderer->DrawAll(1, Kelvane::Sprite::Unsorted);
    UseAlphaBlending(device);
    m_effectLayers.DrawFront();
    UseAlphaBlending(device);
    drawn(FramePart::ENTITIES);
    m_wireRenderer.Draw(*m_blockRenderer, m_camera.viewLeft, m_camera.viewTop, HoldsWireItem());
    UseAlphaBlending(device);
    drawn(FramePart::BLOCKS);
    // 15. The light map over the view (the mesh ShownRows took over: every drawing of the frame
    // lights it alike).
    if (cut) {
        rasterizer.SetScissorTestEnabled(false);
        device.SetScissorRect(scissor);
    }
    m_lighting->DrawTaken(m_camera.viewLeft, m_camera.viewTop);
    UseAlphaBlending(device);
    drawn(FramePart::LIGHT);
}

void ClientWorld::DrawWorldLayersKept(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                                      int32_t shownTop, int32_t shownBottom)
{
    using Plan = RenderNS::BackLayerCache::Plan;
    // A view that jumped half its size or more (a teleport, a respawn) shows another place: what
    // the layers did before says nothing of it.
    const double jumpX = std::abs(m_camera.viewLeft - m_backLayerViewLeft);
    const double jumpY = std::abs(m_camera.viewTop - m_backLayerViewTop);
    if (jumpX >= w / 2.0 || jumpY >= h / 2.0) {
        m_backLayer.Invalidate();
        m_viewBack.Invalidate();
    }
    m_backLayerViewLeft = m_camera.viewLeft;
    m_backLayerViewTop = m_camera.viewTop;
    if (m_backLayer.Rests(ViewSign())) return DrawWorldLayers(device, w, h, shownTop, shownBottom, true);
    // A rehearsal: what the layers would draw, nothing drawn and no block script run (the
    // entities' drawing hooks run in the frame's first pass alone, what they draw known only so:
    // the passes after it do again what they recorded).
    RenderNS::BlockDrawer& drawer = m_blockRenderer->Drawer();
    const auto rehearse = [&](bool again) {
        if (again) m_backLayer.BeginCheck(device);
        else m_backLayer.BeginRehearsal(device, w, h);
        StartRehearsalTextures(device);
        drawer.SetRehearsing(true);
        DrawWorldLayers(device, w, h, shownTop, shownBottom);
        drawer.SetRehearsing(false);
    };
    // The drawing is kept only when a rehearsal after it agrees with the one before it: a drawing
    // that changed what it draws from (a first use that sets something up) keeps nothing that a
    // later rehearsal would take for what it shows.
    const auto keep = [&] {
        if (m_backLayer.KeepsAfter()) {
            rehearse(true);
            m_backLayer.EndCheck(device, drawer.HooksLeftOut() > 0);
        }
        m_backLayer.Keep(device);
    };
    rehearse(false);
    const Plan plan = m_backLayer.EndRehearsal(device, drawer.HooksLeftOut() > 0);
    if (plan != Plan::WHOLE && m_backLayer.Restore(device)) {
        PartDrawn(FramePart::SKY);
        if (plan == Plan::KEEP) return;
        // Drawn again over what was put back, inside the changed box alone.
        m_backLayer.BeginPart(device);
        DrawWorldLayers(device, w, h, shownTop, shownBottom);
        if (m_backLayer.EndPart(device)) return keep();
        // The drawing changed the scissor that kept it to the box: drawn whole over what the
        // frame started from.
        device.ApplyState(false);
        if (m_frameCleared) device.Clear(Kelvane::Color(0, 0, 0, 255));
        return DrawWorldLayers(device, w, h, shownTop, shownBottom);
    }
    DrawWorldLayers(device, w, h, shownTop, shownBottom, true);
    keep();
}

void ClientWorld::DrawWorldLayersChecked(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h,
                                         int32_t shownTop, int32_t shownBottom)
{
    // Drawn whole first, as without the cache, over what the frame starts from...
    DrawWorldLayers(device, w, h, shownTop, shownBottom);
    const Kelvane::ImageInfo whole = device.ReadPixels(0, 0, w, h);
    // ... then through the cache over the same start.
    device.ApplyState(false);
    if (m_frameCleared) device.Clear(Kelvane::Color(0, 0, 0, 255));
    DrawWorldLayersKept(device, w, h, shownTop, shownBottom);
    const Kelvane::ImageInfo kept = device.ReadPixels(0, 0, w, h);
    ++m_backLayerChecks;
    const size_t pixels = static_cast<size_t>(w) * h;
    size_t first = pixels, differing = 0;
    for (size_t i = 0; i < pixels; ++i) {
        if (std::memcmp(whole.data.Data() + i * 4, kept.data.Data() + i * 4, 4) == 0) continue;
        if (first == pixels) first = i;
        ++differing;
    }
    const RenderNS::BackLayerCache& c = m_backLayer;
    if (differing > 0) {
        // Told a few frames later, unless the window turns out to have changed size meanwhile.
        m_heldMismatches.push_back(HeldMismatch{m_viewFrames, differing, first % w, first / w});
        if (!m_backLayerPictures.empty() && m_backLayerMismatches + m_heldMismatches.size() <= kDifferingFramesSaved) {
            const std::string name = m_backLayerPictures + "/viewback_" + std::to_string(m_backLayerChecks);
            try {
                Kelvane::Image::SaveAsPNGToFile(whole, Kelvane::IString(name + "_whole.png"));
                Kelvane::Image::SaveAsPNGToFile(kept, Kelvane::IString(name + "_kept.png"));
                Kelvane::Log::ClientInfo("[viewback] pictures: %s_whole.png, %s_kept.png", name.c_str(), name.c_str());
            } catch (const std::exception& e) {
                Kelvane::Log::Error("The differing pictures could not be saved: %s", e.what());
            }
        }
    }
    if (differing > 0 || m_backLayerChecks % 60 == 0)
        Kelvane::Log::ClientInfo(
            "[viewback] checked %llu mismatched %llu kept %llu part %llu whole %llu untold %llu unsteady %llu rested %llu"
            " back kept %llu part %llu",
            static_cast<unsigned long long>(m_backLayerChecks), static_cast<unsigned long long>(m_backLayerMismatches),
            static_cast<unsigned long long>(c.KeptFrames()), static_cast<unsigned long long>(c.PartFrames()),
            static_cast<unsigned long long>(c.WholeFrames()), static_cast<unsigned long long>(c.UntoldFrames()),
            static_cast<unsigned long long>(c.UnsteadyFrames()), static_cast<unsigned long long>(c.RestedFrames()),
            static_cast<unsigned long long>(m_viewBack.KeptFrames()),
            static_cast<unsigned long long>(m_viewBack.PartFrames()));
}

void ClientWorld::TellHeldMismatches(bool resized, bool all)
{
    // A frame drawn in the few frames before the program heard the window change size was drawn
    // into a buffer the window system had already made another size: its drawings are not
    // comparable, whatever the view does.
    size_t kept = 0;
    for (const HeldMismatch& m : m_heldMismatches) {
        if (resized && m.frame + SETTLING_FRAMES >= m_viewFrames) {
            Kelvane::Log::ClientInfo("[viewback] a frame drawn as the window changed size, not counted: %zu pixels "
                                     "differ, the first at %zu, %zu",
                                     m.differing, m.x, m.y);
        } else if (all || m.frame + SETTLING_FRAMES < m_viewFrames) {
            ++m_backLayerMismatches;
            Kelvane::Log::ClientInfo("[viewback] mismatch: %zu pixels differ, the first at %zu, %zu", m.differing, m.x,
                                     m.y);
        } else {
            m_heldMismatches[kept++] = m;
        }
    }
    m_heldMismatches.resize(kept);
}

void ClientWorld::DrawView(Kelvane::GraphicsDevice& device, unsigned int w, unsigned int h)
{
    ++m_viewFrames;
    // Rows the light map's opaque darkness paints over across the view show nothing drawn under
    // it: the sky and the world are drawn only over the rows left.
    const LightingNS::Renderer::Rows shown = m_lighting->ShownRows(m_camera.viewLeft, m_camera.viewTop,
                                                                   static_cast<int32_t>(w), static_cast<int32_t>(h));
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    // 3-15. The world up to its light map: kept between frames where it draws into the window at
    // its corner.
    const bool direct = !device.HasRenderTargetBound() && !rasterizer.GetScissorTestEnabled() && bound.x == 0 &&
                        bound.y == 0 && bound.width == w && bound.height == h;
    // The window system gives the window's buffer its new size a frame or two after the program
    // hears of it: until the size has held a few frames nothing is kept from it (a picture kept
    // from a buffer of the old size would come back wrong), and the frames are drawn once.
    const bool resized = !direct || w != m_directWidth || h != m_directHeight;
    if (resized) {
        m_directWidth = direct ? w : 0;
        m_directHeight = direct ? h : 0;
        m_settlingFrames = SETTLING_FRAMES;
        m_backLayer.Invalidate();
        m_viewBack.Invalidate();
    }
    if (!m_heldMismatches.empty()) TellHeldMismatches(resized, false);
    const bool settled = m_settlingFrames == 0;
    if (m_settlingFrames > 0) --m_settlingFrames;
    const bool kept = m_backLayerKept && m_singlePassFrames == 0 && direct && settled;
    if (m_singlePassFrames > 0) --m_singlePassFrames;
    // The entities' drawing hooks run once whatever the frame does: recorded the first time, done
    // again from the recording after.
    m_hookReplay.BeginFrame();
    m_hookReplay.SetActive(kept);
    if (!kept) DrawWorldLayers(device, w, h, shown.top, shown.bottom);
    else if (m_backLayerChecked) DrawWorldLayersChecked(device, w, h, shown.top, shown.bottom);
    else DrawWorldLayersKept(device, w, h, shown.top, shown.bottom);
    m_hookReplay.SetActive(false);
    // A hook that drew past what can be recorded ran more than once: the next frames go through
    // the world's layers once, where each hook runs once.
    if (m_hookReplay.FoundUnrecorded()) {
        if (m_singlePassSpells++ == 0)
            Kelvane::Log::ClientInfo("A drawing hook drew past the sprite batcher or changed the drawing states: the view "
                                     "is drawn in a single pass for %d frames each time (not logged again)",
                                     SINGLE_PASS_FRAMES);
        m_singlePassFrames = SINGLE_PASS_FRAMES;
        m_backLayer.Invalidate();
        m_viewBack.Invalidate();
    }
    // The frame's layouts are current again; the liquids move on.
    m_blockRenderer->EndFrame();
    // 16. The smart cursor's target, fading in while it holds.
    if (m_cursor.ShowsHighlight())
        m_tileHighlight.Draw(m_cursor.TargetX(), m_cursor.TargetY(), m_cursor.HighlightAlpha(), m_camera.viewLeft,
                             m_camera.viewTop);
    UseAlphaBlending(device);
    // 17. The NPCs' health bars.
    m_npcRenderer->DrawHealthBars();
    UseAlphaBlending(device);
    // The floating texts, over the light map: a message is read in the dark too. They and the
    // local player's own overlay (its buffs) are interface, which F1 hides.
    if (InterfaceShown()) {
        m_tips.DrawAll(m_camera.viewLeft, m_camera.viewTop);
        UseAlphaBlending(device);
        DrawLocalPlayerOverlay();
        UseAlphaBlending(device);
    }
    // A dead player sees the world through red until it respawns.
    const PlayerNS::Entity* local = m_players->GetLocalPlayer();
    if (local && local->dying)
        device.DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, w, h),
                          Kelvane::Color(DEATH_TINT_RED, 0, 0, DEATH_TINT_ALPHA), 0.0f);
    PartDrawn(FramePart::OVERLAYS);
}
