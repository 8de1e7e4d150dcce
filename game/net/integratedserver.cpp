#include "net/integratedserver.h"

#include "blockentities/definitions.h"
#include "blockentities/entityfactory.h"
#include "world/blockentitypass.h"
#include "world/electricnetwork.h"

#include <exception>
#include <utility>

#include "blockactions/actionserver.h"
#include "blockactions/mapentityhost.h"
#include "blockactions/npcweaponcheck.h"
#include "blockactions/blockanimationlist.h"
#include "blockactions/liquidsimulator.h"
#include "blockactions/serverdiglist.h"
#include "blockactions/toolcheck.h"
#include "blockactions/trackedblocklist.h"
#include "blockactions/wiresystem.h"
#include "utils/kvfile.h"
#include "world/saveunit.h"
#include "blocks/blockdatatable.h"
#include "content/gamedebug.h"
#include "content/languagestore.h"
#include "content/loadedmods.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundsender.h"
#include "integrate/kvintegratedenv.h"
#include "net/chatserver.h"
#include "net/clientboundwriter.h"
#include "net/envirmentserver.h"
#include "net/playersessionlinks.h"
#include "net/serverbuffgiver.h"
#include "net/playersync.h"
#include "net/scriptworld.h"
#include "net/serverboundreader.h"
#include "net/serverdrops.h"
#include "net/serverorbs.h"
#include "net/servernpcs.h"
#include "blockactions/explosion.h"
#include "net/projectilesessions.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"
#include "worldgen/noise.h"
#include "world/chunkbuffer.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "net/treesessions.h"
#include "trees/treeserver.h"
#include "worldgen/treetypes.h"
#include "net/worldrules.h"
#include "network/kvnetworkserver.h"
#include "platform/kvclock.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "script/luacallback.h"
#include "utils/kvlog.h"
#include "world/chunkjobs.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/encodedfile.h"
#include "world/worldmap.h"

using Kelvane::Log;

namespace {

// Everything between the two runs on the server side: the server's Lua stub and side mark.
class ServerSide {
public:
    ServerSide()
    {
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        Kelvane::LuaCallback::SetCurrentStubIndex(1);
    }
    ~ServerSide()
    {
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        Kelvane::LuaCallback::SetCurrentStubIndex(0);
    }
    ServerSide(const ServerSide&) = delete;
    ServerSide& operator=(const ServerSide&) = delete;
};

// A block table with no blocks, for a server made before the game's data are loaded.
const BlockDataTable& NoBlocks()
{
    static const BlockDataTable table;
    return table;
}

} // namespace

// The chunk thread's generator: the world-generation machine lives on the chunk thread from its
// first job to its last; the chunks are made by the generator inside.
class IntegratedServer::ScriptedGenerator : public WorldNS::ChunkGenerator {
public:
    ScriptedGenerator(WorldNS::ChunkGenerator& inner, ServerScripts* scripts) : m_inner(inner), m_scripts(scripts) {}

    void ThreadStarted() override
    {
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        Kelvane::LuaCallback::SetCurrentStubIndex(2);
        if (m_scripts) {
            try {
                m_scripts->StartWorldGenMachine();
            } catch (const std::exception& e) {
                Log::ServerError("The world-generation machine cannot start: %s", e.what());
            }
        }
        m_inner.ThreadStarted();
    }
    void ThreadStopping() override
    {
        m_inner.ThreadStopping();
        if (m_scripts) m_scripts->StopWorldGenMachine();
    }
    void Generate(WorldNS::ChunkBuffer& buffer) override { m_inner.Generate(buffer); }

private:
    WorldNS::ChunkGenerator& m_inner;
    ServerScripts* m_scripts;
};

// ---- hosting -------------------------------------------------------------------------------------

IntegratedServer::HostResult IntegratedServer::Host(const std::string& worldName, ConnectionTarget& target,
                                                    uint16_t port, Options options)
{
    HostResult result;
    WorldNS::Data world;
    bool loaded = false;
    try {
        loaded = WorldNS::Data::Load(worldName, world);
    } catch (const WorldNS::FileCannotOpenException&) {
        loaded = false;
    } catch (const std::exception& e) {
        Log::ServerError("Failed to read world:%s %s", worldName.c_str(), e.what());
        loaded = false;
    }
    if (!loaded) {
        // Hosting it would save a default world over the one that could not be read.
        Log::ServerError("The world %s cannot be read; it is not hosted.", worldName.c_str());
        result.failureKey = LANG_CANNOT_OPEN_FILE;
        const std::string text = LanguageStore::GetInstance().Text(LANG_CANNOT_OPEN_FILE).Str();
        result.failure = text.empty() ? "base.dat of " + worldName : text + " (base.dat of " + worldName + ")";
        return result;
    }
    world.worldName = worldName;
    result.server.reset(new IntegratedServer(&target, world, port, HOSTED_PLAYER_LIMIT, std::move(options)));
    return result;
}

IntegratedServer::IntegratedServer(ConnectionTarget* target, const WorldNS::Data& world, uint16_t port,
                                   int32_t playerLimit, Options options)
    : m_world(world), m_port(port), m_playerLimit(playerLimit), m_options(std::move(options)), m_target(target)
{
    // What reads the process's noise (the client's block variants, scripts on this thread) follows
    // the hosted world's seed, as its generation does.
    GetGlobalNoise().SetSeed(world.worldSeed);
}

IntegratedServer::~IntegratedServer()
{
    if (m_started && !m_stopped.load()) {
        // Never shut down: the threads end and nothing is written.
        Log::ServerWarn("The server is destroyed without a shut-down; nothing is saved.");
        ReleaseServerWorld();
    }
}

// ---- entries ---------------------------------------------------------------------------------------

bool IntegratedServer::StartOnServerThread()
{
    ServerSide side;
    return Start();
}

void IntegratedServer::TickOnServerThread()
{
    ServerSide side;
    Tick();
}

void IntegratedServer::RequestShutdown(bool wait)
{
    if (m_requestedRunState == RUNNING) m_requestedRunState = SHUTTING_DOWN;
    Log::ServerInfo("Ready to shut down.");
    // A server that never started has nothing to tick to its end.
    if (!wait || !m_started) return;
    while (!m_stopped.load()) {
        TickOnServerThread();
        if (!m_stopped.load()) Kelvane::Platform::SleepMs(SHUTDOWN_TICK_MS);
    }
    Log::ServerInfo("Shut down.");
}

// ---- start -------------------------------------------------------------------------------------------

bool IntegratedServer::Start()
{
    if (m_started) return !m_networkFailed;
    m_started = true;
    SetUpServerWorld();
    if (!StartNetwork()) {
        // Nothing has run yet: the server ends here, writing nothing, and the client learns it
        // from the target.
        m_networkFailed = true;
        ReleaseServerWorld();
        m_runState = m_requestedRunState = FINISHED;
        m_stopped.exchange(true);
        return false;
    }
    if (m_options.scripts) m_options.scripts->StartMachine();
    m_loader->StartThread();
    // The saved NPCs no chunk held at the last save (the start's recovery has run).
    if (m_options.serializer) {
        std::vector<std::string> told;
        m_npcs->LoadWaiting(WorldNS::Data::WorldFolder(m_world.worldName).Str(), &told);
        // Told to the first player in game, as the world's other repairs.
        for (const std::string& line : told) m_sessions->Tell(line);
    }
    if (m_options.serializer) LoadPendingSignals();
    RunHooks(ServerScripts::INIT);
    // The mods' saved world data, between their init and start hooks.
    if (m_options.scripts) {
        ServerScripts* scripts = m_options.scripts;
        m_world.DeliverModData(g_modList.get(), [scripts](const Mod& mod, const Kelvane::Json& data) { scripts->LoadModData(mod, data); });
    }
    RunHooks(ServerScripts::START);
    return true;
}

void IntegratedServer::SetUpServerWorld()
{
    const int ignoreHeartbeat = m_options.ignoreHeartbeat;
    m_writer = std::make_shared<ClientBoundPacketWriter>();
    m_sessions.reset(new SessionNS::SessionServer(ignoreHeartbeat < 0 ? GameDebug::GetFlag(GameDebug::IGNORE_HEARTBEAT_PACKET)
                                                                       : ignoreHeartbeat != 0));
    m_reader = std::make_shared<ServerBoundPacketReader>(m_sessions.get());
    m_chunks.reset(new WorldNS::ChunkManager());
    const BlockDataTable* blocks = m_options.blocks ? m_options.blocks : g_blockDataTable;
    m_map.reset(new WorldNS::WorldMap(*m_chunks, blocks ? *blocks : NoBlocks()));
    m_entityFactory.reset(new BlockNS::EntityFactory(m_options.machineRecipes ? m_options.machineRecipes : &m_loadedMachineRecipes));
    // Scripted kinds take their types from the loaded game's definitions, when there are any.
    m_entityFactory->SetScriptedTypes(g_blockEntityDefinitions);
    m_map->SetBlockEntityFactory(m_entityFactory.get());
    m_blockEntities.reset(new WorldNS::BlockEntityPass(*m_chunks));
    m_electric.reset(new WorldNS::ElectricNetwork(*m_map));
    m_blockEntities->SetElectricGrid(m_electric.get());
    m_generator = m_options.generator ? m_options.generator : std::make_shared<WorldNS::EmptyChunkGenerator>();
    m_serializer = m_options.serializer ? m_options.serializer : std::make_shared<WorldNS::NoChunkFiles>();
    m_scriptedGenerator.reset(new ScriptedGenerator(*m_generator, m_options.scripts));
    WorldNS::ChunkLoader::Options loaderOptions;
    // A chunk read from its file has its liquids settled before use (what a save caught flowing).
    const BlockDataTable* settleBlocks = blocks ? blocks : &NoBlocks();
    loaderOptions.settleRead = [settleBlocks](WorldNS::ChunkBuffer& chunk) { LiquidSimulator::ScanChunk(chunk, *settleBlocks); };
    loaderOptions.sectionWorkers = m_target ? m_target->SectionWorkers() : 1;
    loaderOptions.chunkWorker = m_options.chunkWorker;
    if (m_options.sectionPauseMs >= 0) loaderOptions.sectionPauseMs = static_cast<unsigned>(m_options.sectionPauseMs);
    m_loader.reset(new WorldNS::ChunkLoader(*m_chunks, *this, *m_serializer, *m_scriptedGenerator, loaderOptions));
    m_loader->SetBlockEntities(&m_map->Blocks(), m_entityFactory.get());
    m_players.reset(new PlayerNS::PlayerServer(nullptr));
    m_environment.reset(new EnvirmentNS::EnvirmentServer(m_world, *m_chunks, *m_sessions,
                                                         [this](SessionNS::Session& session) { SendWorldClock(session); }));
    m_rules.reset(new WorldRulesBroadcaster(m_world, *m_writer));
    m_effects.reset(new EffectBroadcaster(*this));
    m_sounds.reset(new SoundSender(*this));
    g_soundSender = m_sounds.get();
    m_playerLocator.reset(new PlayerNS::Locator(*m_players, *m_chunks, m_map.get()));
    m_playerLinks.reset(new PlayerSessionLinks(*m_sessions, m_environment.get()));
    m_players->SetWorld(m_chunks.get(), m_map.get());
    m_players->SetEffects(m_sounds.get(), m_effects.get());
    m_players->SetSessionLinks(m_playerLinks.get());
    PlayerNS::g_playerServer = m_players.get();
    m_animations.reset(new BlockAnimationList());
    m_liquids.reset(new LiquidSimulator(*m_map, *m_chunks));
    m_tracked.reset(new TrackedBlockList(*m_map, *m_chunks));
    m_entityHost.reset(new BlockNS::MapEntityHost(*m_map));
    m_actions.reset(new BlockNS::ActionServer({m_map.get(), nullptr, m_effects.get(), m_sounds.get(), m_players.get(),
                                               m_liquids.get(), m_tracked.get(), m_animations.get(), m_entityHost.get()}));
    m_liquids->SetActions(m_actions.get());
    // Light sensors read the world's clock.
    m_actions->SetWorldData(&m_world);
    m_wires.reset(new BlockNS::WireSystem(*m_actions));
    m_actions->SetWires(m_wires.get());
    m_actions->SetElectric(m_electric.get());
    // The random ticks reach the blocks' scripts through the block actions.
    m_loader->SetRandomEventHandler(
        [actions = m_actions.get()](int32_t x, int32_t y, uint32_t) { actions->RandomTickFront(x, y); });
    m_tracked->SetActions(m_actions.get());
    m_digs.reset(new ServerDigList(*m_actions, *m_players));
    m_reader->SetBlockSystems(m_actions.get(), m_digs.get());
    m_collider.reset(new EntityNS::EntityCollider(true, *m_chunks, m_options.blocks));
    m_drops.reset(new ServerDrops(*m_chunks, *m_collider, *m_players, *m_sessions, *m_writer, m_sounds.get(), m_effects.get()));
    m_players->SetWorldLinks(m_drops.get());
    m_actions->SetDrops(m_drops.get());
    {
        TreeNS::TreeServer::Links links;
        links.chunks = m_chunks.get();
        links.blocks = blocks;
        links.trees = g_treeRegistry;
        links.actions = m_actions.get();
        links.effects = m_effects.get();
        links.sounds = m_sounds.get();
        m_trees.reset(new TreeNS::TreeServer(links));
        m_actions->SetTrees(m_trees.get());
        m_treeSessions.reset(new TreeSessions(*m_sessions, *m_writer, *m_trees));
    }
    // The orbs keep their chunks in front of the drops, the NPCs in front of both.
    m_orbs.reset(new ServerOrbs(*m_chunks, *m_collider, *m_players, *m_sessions, *m_writer, m_effects.get()));
    m_orbs->SetNextKeeper(m_drops.get());
    m_players->SetOrbLinks(m_orbs.get());
    m_players->SetTips(&m_orbs->Tips());
    m_drops->SetTips(&m_orbs->Tips());
    // The NPCs keep their chunks in front of the drops: the loader's one keeper serves both.
    {
        ServerNpcs::Services services{m_chunks.get(), m_collider.get(), m_players.get(), m_playerLocator.get(),
                                      m_effects.get(), m_sounds.get(), m_environment.get(), &m_world,
                                      m_options.scripts ? m_options.scripts->NpcScripts() : nullptr, nullptr,
                                      m_sessions.get(), m_writer.get()};
        services.drops = m_drops.get();
        services.actions = m_actions.get();
        services.next = m_orbs.get();
        services.orbs = m_orbs.get();
        m_npcs.reset(new ServerNpcs(services));
        NpcNS::NpcServer& npcs = m_npcs->Npcs();
        npcs.SetPlayers(m_players.get());
        NpcNS::SpawnWorld spawnWorld;
        spawnWorld.chunks = m_chunks.get();
        spawnWorld.map = m_map.get();
        spawnWorld.blocks = blocks;
        spawnWorld.biomes = g_biomeRegistry;
        spawnWorld.water = g_wellKnownLiquids.water;
        spawnWorld.lava = g_wellKnownLiquids.lava;
        spawnWorld.night = [this] { return m_environment && m_environment->Night(); };
        spawnWorld.sessions = [this](std::vector<NpcNS::SpawnSession>& out) { CollectSpawnSessions(*m_sessions, out); };
        npcs.SetSpawnWorld(std::move(spawnWorld));
        m_reader->SetNpcs(&npcs);
        m_actions->SetNpcs(&npcs);
    }
    m_loader->SetEntityKeeper(m_npcs.get());
    {
        ProjectileNS::ServerLinks links;
        links.chunks = m_chunks.get();
        links.collider = m_collider.get();
        links.blocks = blocks;
        links.map = m_map.get();
        links.actions = m_actions.get();
        links.npcs = &m_npcs->Npcs();
        links.players = m_players.get();
        links.effects = m_effects.get();
        links.noPvp = &m_world.noPvp;
        links.scripts = m_options.scripts ? m_options.scripts->ProjectileScripts() : nullptr;
        m_projectileBuffs.reset(new ServerBuffGiver(m_players.get(), &m_npcs->Npcs()));
        links.buffs = m_projectileBuffs.get();
        m_projectiles.reset(new ProjectileNS::ProjectileServer(links));
        m_players->SetThrowMaker(m_projectiles.get());
        m_actions->SetProjectiles(m_projectiles.get());
        // The ash weather's fire charges: a server projectile of the well-known type that hits
        // players and NPCs alike, none when the game has no such type.
        m_environment->SetFireChargeMaker([this](double x, double y, double speedX, double speedY) {
            if (!m_projectiles || g_projectiles.fireCharge < 1) return;
            m_projectiles->Create(false, g_projectiles.fireCharge, BaseAttack{12, 8, 0}, true, true, 0, x,
                                  y, speedX, speedY);
        });
        m_projectileSessions.reset(new ProjectileSessions(*m_sessions, *m_writer));
        BlockNS::ExplosionLinks blast;
        blast.chunks = m_chunks.get();
        blast.map = m_map.get();
        blast.blocks = blocks;
        blast.actions = m_actions.get();
        blast.players = m_players.get();
        blast.npcs = &m_npcs->Npcs();
        blast.sounds = m_sounds.get();
        blast.noBlowTiles = &m_world.noBlowTiles;
        m_explosion.reset(new BlockNS::Explosion(blast));
    }
    // The players' item uses: swings against the map and the players.
    ToolNS::CheckServer::Services toolServices;
    toolServices.actions = m_actions.get();
    toolServices.sounds = m_sounds.get();
    toolServices.players = m_players.get();
    toolServices.npcs = m_npcs ? &m_npcs->Npcs() : nullptr;
    toolServices.projectiles = m_projectiles.get();
    m_tools.reset(new ToolNS::CheckServer({m_players.get(), m_chunks.get(), m_collider.get(), &m_world, blocks ? blocks : &NoBlocks()},
                                          toolServices));

    SessionNS::SessionServer::Context context;
    context.world = &m_world;
    context.playerLimit = m_playerLimit;
    context.writer = m_writer.get();
    context.players = m_players.get();
    context.map = m_map.get();
    context.actions = m_actions.get();
    context.sendWorldClock = [this](SessionNS::Session& session) { SendWorldClock(session); };
    context.enteredGame = [this](SessionNS::Session& session) { m_rules->SendTo(session); };
    context.modManifest = m_options.modManifest ? m_options.modManifest : &g_modManifest;
    context.clock = m_options.clock;
    m_sessions->SetContext(std::move(context));
    m_chat.reset(new ChatServer(*m_sessions, *m_writer));
    m_reader->SetChat(m_chat.get());
    // The commands take the typed lines.
    if (m_options.makeChatLines) {
        m_chatLines = m_options.makeChatLines(*m_sessions, *m_writer, *m_chat);
        ServerChatLines* lines = m_chatLines.get();
        m_chat->SetLineHandler([lines](SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line) {
            lines->OnChatLine(session, player, line);
        });
    }
    // What the world's load found damaged and restored: the first player in game is told.
    for (const std::string& line : m_world.repairs) m_sessions->Tell(line);
    ScriptWorlds::Server() = ScriptWorld{m_chunks.get(), m_map.get(), m_players.get(), m_actions.get(), m_loader.get(), nullptr, nullptr, m_tools.get()};
    // The scripts' NPC functions (NpcUtils, NPC references) act on this world's NPCs.
    if (m_npcs) ScriptWorlds::Server().serverNpcs = &m_npcs->Npcs();
    ScriptWorlds::Server().serverEnvironment = m_environment.get();
    ScriptWorlds::Server().effectQueue = m_effects.get();
    // The scripts' projectile functions and explosions act on this world's.
    ScriptWorlds::Server().serverProjectiles = m_projectiles.get();
    ScriptWorlds::Server().explosions = m_explosion.get();
    ScriptWorlds::Server().chat = m_chat.get();
    ScriptWorlds::Server().sessions = m_sessions.get();
    ScriptWorlds::Server().port = &m_port;
    if (m_drops) ScriptWorlds::Server().serverDrops = &m_drops->Drops();
}

bool IntegratedServer::StartNetwork()
{
    m_network.reset(new Kelvane::NetworkServer(m_sessions.get()));
    m_network->RegisterServerBoundProtocols(m_reader);
    m_reader->SetModPackets(m_options.scripts ? m_options.scripts->ModPackets() : nullptr);
    unsigned short port = m_port;
    bool started = false;
    try {
        started = m_options.startNetwork ? m_options.startNetwork(*m_network, port) : m_network->StartFake(port, MAX_SESSIONS);
    } catch (const std::exception& e) {
        Log::ServerError("%s", e.what());
        started = false;
    }
    if (!started) {
        Log::ServerWarn("Server network init failed!");
        if (m_target) m_target->Fail(LANG_SERVER_CANNOT_CONNECT);
        return false;
    }
    m_port = port;
    if (m_target) {
        m_target->port = port;
        m_target->ready.exchange(true);
    }
    return true;
}

// ---- tick --------------------------------------------------------------------------------------------

void IntegratedServer::Tick()
{
    if (!m_started || m_stopped.load()) return;
    if (m_requestedRunState != m_runState) m_runState = m_requestedRunState;
    m_reader->BeginTick();
    m_network->Update();
    m_loader->Update();
    if (m_runState == FINISHED) {
        Stop();
        return;
    }
    UpdateWorld();
    // What the tick wrote leaves now: a client updating after the tick reads it in its next
    // update rather than one later.
    m_network->Flush();
}

void IntegratedServer::UpdateWorld()
{
    RunHooks(ServerScripts::PRE_UPDATE);
    if (m_chat) m_chat->Tick();
    m_liquids->Update();
    m_tracked->Update();
    m_wires->Tick();
    // The chunks the chunk thread found damaged and generated again.
    for (const std::string& line : m_serializer->TakeRepairs()) m_sessions->Tell(line);
    // The mods' hooks that ran away and were switched off.
    if (m_options.scripts)
        for (const std::string& line : m_options.scripts->TakeNotices()) m_sessions->Tell(line);
    m_sessions->UpdateSessions();
    m_digs->Update();
    m_environment->UpdateWeatherEvents();
    m_players->Prepare();
    m_npcs->BeginTick();
    m_drops->BeginTick();
    m_orbs->BeginTick();
    m_players->RelayServerActions();
    m_players->TickAllPlayers();
    // The locator grids as the tick left the entities, for the moves and queries after it.
    EntityNS::RebuildLocator(*m_chunks, WorldNS::LOCATOR_PLAYER, *m_players);
    m_npcs->Move();
    m_drops->MoveAndMerge();
    m_orbs->Move();
    m_trees->Tick();
    // With the NPC and player grids as the tick left them.
    m_projectiles->Tick(m_projectileSessions.get());
    m_blockEntities->Tick();
    // The players' contact pass, where the NPCs moved to: the hostile NPCs they touch hit them,
    // then they pick up the drops they touch.
    m_npcs->ContactPlayers();
    m_players->Update();
    m_tools->UpdatePlayers();
    ToolNS::UpdateNpcUses(m_npcs->Npcs(), m_tools.get());
    m_players->DetectWatcherChanges();
    // The players' item windows: values, mirrors, windows closed when their block is gone or far.
    m_sessions->UpdateItemUIs();
    // Each session hears of the players it sees, before the per-tick records are cleared.
    PlayerNS::SyncPlayersToSessions({m_sessions.get(), m_players.get(), m_writer.get()});
    m_drops->Sync();
    m_orbs->Sync();
    m_npcs->Sync();
    m_treeSessions->Update();
    m_digs->SendStages(*this);
    m_effects->Flush();
    m_sounds->Broadcast();
    m_orbs->SendTips();
    m_animations->SendAnimations(*this);
    m_environment->SendClocks();
    // Everything that sends what changed has sent it.
    m_blockEntities->ClearChanged();
    m_rules->Update(*m_sessions);
    m_players->ClearTickState();
    RunHooks(ServerScripts::UPDATE);
    ++m_worldTicks;
}

void IntegratedServer::RunHooks(ServerScripts::Hook hook)
{
    if (m_options.scripts) m_options.scripts->RunHooks(hook);
}

void IntegratedServer::SendWorldClock(SessionNS::Session& session) { WorldNS::SendWorldClock(*this, ServerSessionOf(session)); }

// ---- stop --------------------------------------------------------------------------------------------

void IntegratedServer::Stop()
{
    if (m_reader) {
        const std::string counts = m_reader->TakeCounts();
        if (!counts.empty()) Log::ServerInfo("Server-bound packets of this game: %s", counts.c_str());
    }
    RunHooks(ServerScripts::EXIT);
    if (m_options.scripts) m_options.scripts->StopMachine();
    m_loader->StopThread();
    // Players still connected (everyone but the host, who left first) are told the server has
    // closed: nothing else reaches them, and their world would stand still until the heartbeat
    // ran out.
    m_sessions->KickAllPlayers();
    m_network->Flush();
    m_network->Close();
    ReleaseServerWorld();
    m_stopped.exchange(true);
}

void IntegratedServer::ReleaseServerWorld()
{
    if (m_map && ScriptWorlds::Server().map == m_map.get()) ScriptWorlds::Server() = ScriptWorld();
    // The network goes first: nothing it holds reaches the systems after it.
    if (m_network) m_network->Close();
    m_network.reset();
    if (PlayerNS::g_playerServer == m_players.get()) PlayerNS::g_playerServer = nullptr;
    m_playerLinks.reset();
    m_playerLocator.reset();
    if (m_reader) m_reader->SetBlockSystems(nullptr, nullptr);
    if (m_reader) m_reader->SetChat(nullptr);
    if (m_chat) m_chat->SetLineHandler(nullptr);
    m_chatLines.reset();
    m_chat.reset();
    m_tools.reset();
    if (m_loader) m_loader->SetEntityKeeper(nullptr);
    if (m_loader) m_loader->SetRandomEventHandler(nullptr);
    if (m_players) m_players->SetWorldLinks(nullptr);
    if (m_players) m_players->SetOrbLinks(nullptr);
    if (m_players) m_players->SetTips(nullptr);
    if (m_players) m_players->SetThrowMaker(nullptr);
    if (m_reader) m_reader->SetNpcs(nullptr);
    if (m_actions) m_actions->SetNpcs(nullptr);
    if (m_environment) m_environment->SetFireChargeMaker(nullptr);
    if (m_actions) m_actions->SetProjectiles(nullptr);
    if (m_actions) m_actions->SetTrees(nullptr);
    m_treeSessions.reset();
    m_trees.reset();
    m_explosion.reset();
    m_projectiles.reset();
    m_projectileBuffs.reset();
    m_projectileSessions.reset();
    m_npcs.reset();
    m_orbs.reset();
    m_drops.reset();
    m_collider.reset();
    m_digs.reset();
    if (m_actions) m_actions->SetWires(nullptr);
    m_wires.reset();
    m_actions.reset();
    m_entityHost.reset();
    m_tracked.reset();
    m_liquids.reset();
    m_animations.reset();
    if (g_soundSender == m_sounds.get()) g_soundSender = nullptr;
    m_sounds.reset();
    m_effects.reset();
    m_rules.reset();
    m_environment.reset();
    m_players.reset();
    // Stops the chunk thread and the section workers before the chunks go.
    m_loader.reset();
    m_scriptedGenerator.reset();
    m_serializer.reset();
    m_generator.reset();
    m_blockEntities.reset();
    m_electric.reset();
    m_map.reset();
    m_chunks.reset();
    m_reader.reset();
    m_sessions.reset();
    m_writer.reset();
}

// ---- ChunkLoaderHost -----------------------------------------------------------------------------------

WorldNS::ServerSession IntegratedServer::ServerSessionOf(SessionNS::Session& session)
{
    return WorldNS::ServerSession{&session.view, session.state, session.playerSlot, &session};
}

void IntegratedServer::CollectSessions(std::vector<WorldNS::ServerSession>& out)
{
    out.clear();
    if (!m_sessions) return;
    m_sessions->ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsRequestClose()) out.push_back(ServerSessionOf(s));
    });
}

Kelvane::ByteStream& IntegratedServer::BeginPacket(const WorldNS::ServerSession& session, int32_t packetId)
{
    return m_writer->BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void IntegratedServer::EndPacket(const WorldNS::ServerSession&) { m_writer->EndWritePacket(); }

void IntegratedServer::WriteWeather(const WorldNS::ServerSession& session)
{
    SessionNS::Session& s = *static_cast<SessionNS::Session*>(session.handle);
    // The environment sets a session's biome; until it has, there is no weather to tell.
    if (s.biomeId == 0 && s.backgroundId == 0) return;
    m_writer->WriteEnvironmentPacket(s, s.biomeId, s.backgroundId, m_world.windSpeed, m_world.isOnWeather,
                                     m_world.weatherRate, m_environment && m_environment->Lightning());
}

void IntegratedServer::CapturePlayers(WorldNS::SaveUnit& unit)
{
    if (m_sessions) m_sessions->CapturePlayers(unit);
    if (m_npcs) m_npcs->CaptureWaiting(unit);
    // The pending signals go with the chunks whose wires they will switch.
    if (m_wires) {
        WorldNS::SaveUnitFile file;
        file.folder = BlockNS::WireSystem::SAVE_FOLDER;
        file.name = BlockNS::WireSystem::SAVE_NAME;
        const std::string text = m_wires->SavePending();
        file.bytes.AddBatch(text.data(), static_cast<unsigned>(text.size()));
        unit.files.push_back(std::move(file));
    }
}

void IntegratedServer::LoadPendingSignals()
{
    const std::string path = WorldNS::Data::WorldFolder(m_world.worldName).Str() + "/" +
                             BlockNS::WireSystem::SAVE_FOLDER + "/" + BlockNS::WireSystem::SAVE_NAME;
    std::string text;
    if (!Kelvane::File::ReadQuietly(Kelvane::IString(path), text)) return;
    const BlockNS::WireSystem::LoadResult r = m_wires->LoadPending(text);
    if (r.rejected > 0) Log::ServerError("%s: %d damaged signal lines were skipped.", path.c_str(), r.rejected);
}

void IntegratedServer::UnitWritten(const WorldNS::SaveUnit&, bool committed)
{
    if (m_sessions) m_sessions->UnitWritten(committed);
}

bool IntegratedServer::HasLeftPlayers() { return m_sessions && m_sessions->HasLeftPlayers(); }

bool IntegratedServer::SaveModData(const Mod& mod, Kelvane::Json& data)
{
    return m_options.scripts && m_options.scripts->SaveModData(mod, data);
}
