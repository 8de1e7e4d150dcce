#pragma once
// IntegratedServer: the authoritative server of one hosted world. The client makes it when the
// player hosts a world and ticks it once per update on the main thread, switched to the server
// side around every entry (StartOnServerThread, TickOnServerThread, the waiting RequestShutdown).
// It owns its copy of the world's description, its network (the in-process transport), its
// packet writer and reader, its sessions and the server's systems; besides the main thread it
// runs the chunk thread (with the world-generation machine) and the section workers.
//
// Hosting, for the client:
//   1. IntegratedServer::Host(worldName, target, port, options) reads "base.dat" and makes the
//      server; a world that cannot be read gives a failure text and no server (nothing written).
//   2. StartOnServerThread(): the systems are built and the network started. On success (true)
//      the target's port is set and ready raised; when the network cannot start (false), the
//      target's failed is raised with LANG_SERVER_CANNOT_CONNECT, the server stops at once
//      (IsStopped) without writing anything, and the client destroys it.
//   3. TickOnServerThread() once per client update while the server exists.
//   4. RequestShutdown(false) when the client leaves: the server saves the players, every chunk
//      and the world over the following ticks, then stops (IsStopped); the client destroys it.
//      At the program's exit, RequestShutdown(true) ticks it to the end at once.
//
// Each tick the environment advances the clock and the weather and finds each session's biome,
// and the world's rules go to the playing sessions on a change and to each session as it enters
// the game. The block actions, the dig list and the block animations run in the tick; the
// chat takes the players' lines and list requests and sends the lines everyone is told.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blockentities/storemachinerecipes.h"
#include "net/connectiontarget.h"
#include "net/serverchatlines.h"
#include "net/serverscripts.h"
#include "world/chunkloaderhost.h"
#include "world/worlddata.h"

class BlockDataTable;
class ChatServer;
namespace ToolNS {
class CheckServer;
}
class ClientBoundPacketWriter;
class EffectBroadcaster;
class PlayerSessionLinks;
class ServerDrops;
class ServerOrbs;
class ServerNpcs;
class ProjectileSessions;
class TreeSessions;
namespace TreeNS {
class TreeServer;
}
class ServerBuffGiver;
class SoundSender;
class BlockAnimationList;
class LiquidSimulator;
class ServerDigList;
class TrackedBlockList;
namespace BlockNS {
class ActionServer;
class MapEntityHost;
class WireSystem;
class EntityFactory;
class Explosion;
}
namespace ProjectileNS {
class ProjectileServer;
}
class WorldRulesBroadcaster;
namespace EnvirmentNS {
class EnvirmentServer;
}
class ServerBoundPacketReader;
namespace Kelvane {
class NetworkServer;
}
namespace EntityNS {
class EntityCollider;
}
namespace PlayerNS {
class Locator;
class PlayerServer;
} // namespace PlayerNS
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS
namespace WorldNS {
class BlockEntityPass;
class ElectricNetwork;
class ChunkGenerator;
class ChunkLoader;
class ChunkManager;
class ChunkSerializer;
class ChunkWorker;
class WorldMap;
} // namespace WorldNS

class IntegratedServer : public WorldNS::ChunkLoaderHost {
public:
    // The players a hosted world takes, and the in-process sessions its transport takes.
    static constexpr int32_t HOSTED_PLAYER_LIMIT = 8;
    static constexpr unsigned MAX_SESSIONS = 100;
    // The waiting shut-down's pause between ticks.
    static constexpr unsigned SHUTDOWN_TICK_MS = 10;

    enum RunState : int32_t {
        RUNNING = WorldNS::SERVER_RUNNING,
        SHUTTING_DOWN = WorldNS::SERVER_SHUTTING_DOWN,
        FINISHED = WorldNS::SERVER_FINISHED,
    };

    struct Options {
        // The game's Lua machines (not owned); null: no scripts run.
        ServerScripts* scripts = nullptr;
        // What the chunk thread generates and how chunks are read and saved; null: empty chunks,
        // no chunk files.
        std::shared_ptr<WorldNS::ChunkGenerator> generator;
        std::shared_ptr<WorldNS::ChunkSerializer> serializer;
        // The block records the world map reads; null: the loaded game's.
        const BlockDataTable* blocks = nullptr;
        // The mods handshakes are compared with; null: the loaded game's.
        const Kelvane::Json* modManifest = nullptr;
        // -1: "ignoreHeartbeatPacket" of the game's debug switches; 0 or 1: as given.
        int ignoreHeartbeat = -1;
        // The tick count in milliseconds (the system's when unset).
        std::function<uint64_t()> clock;
        // Starts the network (the in-process listener when unset); port in, the port used out.
        std::function<bool(Kelvane::NetworkServer& network, unsigned short& port)> startNetwork;
        // The section workers' pause before each compression (the loader's default when unset).
        int sectionPauseMs = -1;
        // The recipes furnaces and brewing stands work (not owned); null: the loaded recipe tables.
        const BlockNS::MachineRecipes* machineRecipes = nullptr;
        // The long-lived thread the world's chunk jobs run on while it is free (world/chunkworker.h);
        // null: the chunk loader starts a thread of its own.
        std::shared_ptr<WorldNS::ChunkWorker> chunkWorker;
        // Makes what handles the lines of server-bound 27 (the command layer's); unset: dropped.
        std::function<std::unique_ptr<ServerChatLines>(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer,
                                                        ChatServer& chat)>
            makeChatLines;
    };

    struct HostResult {
        std::unique_ptr<IntegratedServer> server;
        // When there is no server: why, as a text to show, and its language key.
        std::string failure;
        int32_t failureKey = 0;
    };
    // Reads the world's description ("base.dat", with its backup) and makes its server for the
    // target with the hosted player limit. A world that cannot be read gives no server; nothing
    // is written to its folder.
    static HostResult Host(const std::string& worldName, ConnectionTarget& target, uint16_t port, Options options);

    IntegratedServer(ConnectionTarget* target, const WorldNS::Data& world, uint16_t port, int32_t playerLimit,
                     Options options);
    // A server that still runs is stopped without saving (its threads end, nothing is written).
    ~IntegratedServer() override;
    IntegratedServer(const IntegratedServer&) = delete;
    IntegratedServer& operator=(const IntegratedServer&) = delete;

    // ---- the client's entries (each on the server side) ------------------------------------------
    // Sets the server up and starts it; false when its network could not start (the server has
    // then stopped without writing anything, and the target's failed is raised).
    bool StartOnServerThread();
    void TickOnServerThread();
    // Asks for the shut-down; with wait, ticks (every SHUTDOWN_TICK_MS) until it has stopped.
    void RequestShutdown(bool wait);
    // The server has stopped: the client may destroy it.
    bool IsStopped() const { return m_stopped.load(); }
    // The network could not start (the server stopped at once).
    bool NetworkFailed() const { return m_networkFailed; }
    int32_t GetRunState() const { return m_runState; }
    int32_t GetRequestedRunState() const { return m_requestedRunState; }

    // ---- what the server holds (null before the start and after the stop) ----------------------------
    WorldNS::Data& World() { return m_world; }
    uint16_t Port() const { return m_port; }
    int32_t PlayerLimit() const { return m_playerLimit; }
    uint64_t WorldTicks() const { return m_worldTicks; }
    SessionNS::SessionServer* Sessions() const { return m_sessions.get(); }
    ChatServer* Chat() const { return m_chat.get(); }
    WorldNS::ChunkLoader* Loader() const { return m_loader.get(); }
    WorldNS::ChunkManager* Chunks() const { return m_chunks.get(); }
    WorldNS::WorldMap* Map() const { return m_map.get(); }
    WorldNS::BlockEntityPass* BlockEntities() const { return m_blockEntities.get(); }
    WorldNS::ElectricNetwork* Electric() const { return m_electric.get(); }
    PlayerNS::PlayerServer* Players() const { return m_players.get(); }
    PlayerNS::Locator* PlayerLocator() const { return m_playerLocator.get(); }
    ClientBoundPacketWriter* Writer() const { return m_writer.get(); }
    ServerBoundPacketReader* Reader() const { return m_reader.get(); }
    Kelvane::NetworkServer* Network() const { return m_network.get(); }
    EnvirmentNS::EnvirmentServer* Environment() const { return m_environment.get(); }
    WorldRulesBroadcaster* Rules() const { return m_rules.get(); }
    EffectBroadcaster* Effects() const { return m_effects.get(); }
    SoundSender* Sounds() const { return m_sounds.get(); }
    BlockNS::ActionServer* Actions() const { return m_actions.get(); }
    BlockNS::WireSystem* Wires() const { return m_wires.get(); }
    LiquidSimulator* Liquids() const { return m_liquids.get(); }
    TrackedBlockList* Tracked() const { return m_tracked.get(); }
    ServerDigList* Digs() const { return m_digs.get(); }
    BlockAnimationList* Animations() const { return m_animations.get(); }
    ServerDrops* Drops() const { return m_drops.get(); }
    ServerOrbs* Orbs() const { return m_orbs.get(); }
    ProjectileNS::ProjectileServer* Projectiles() const { return m_projectiles.get(); }
    BlockNS::Explosion* Explosions() const { return m_explosion.get(); }
    ServerNpcs* Npcs() const { return m_npcs.get(); }
    TreeNS::TreeServer* Trees() const { return m_trees.get(); }

    // ---- ChunkLoaderHost ----------------------------------------------------------------------------
    void CollectSessions(std::vector<WorldNS::ServerSession>& out) override;
    Kelvane::ByteStream& BeginPacket(const WorldNS::ServerSession& session, int32_t packetId) override;
    void EndPacket(const WorldNS::ServerSession& session) override;
    void WriteWeather(const WorldNS::ServerSession& session) override;
    void CapturePlayers(WorldNS::SaveUnit& unit) override;
    void UnitWritten(const WorldNS::SaveUnit& unit, bool committed) override;
    bool HasLeftPlayers() override;
    // The mod's world data from its server saver (the script host's "RegisterWorldServerSaver").
    bool SaveModData(const Mod& mod, Kelvane::Json& data) override;
    int32_t GetShutdownState() override { return m_runState; }
    void SetShutdownState(int32_t state) override { m_runState = state; }
    bool IsChunkLogOn() override { return m_autoSaveLog != 0; }
    WorldNS::Data& GetWorldData() override { return m_world; }

    // The chunk loader's view of a session.
    static WorldNS::ServerSession ServerSessionOf(SessionNS::Session& session);

private:
    class ScriptedGenerator;

    bool Start();
    void SetUpServerWorld();
    bool StartNetwork();
    void Tick();
    void UpdateWorld();
    void Stop();
    void ReleaseServerWorld();
    void RunHooks(ServerScripts::Hook hook);
    void SendWorldClock(SessionNS::Session& session);
    // The pending signals the last save wrote (a missing file is none, a damaged one is logged).
    void LoadPendingSignals();

    WorldNS::Data m_world;
    uint16_t m_port;
    int32_t m_playerLimit;
    uint8_t m_autoSaveLog = 1;
    int32_t m_runState = RUNNING;
    int32_t m_requestedRunState = RUNNING;
    Options m_options;
    ConnectionTarget* m_target;
    std::atomic<bool> m_stopped{false};
    bool m_started = false;
    bool m_networkFailed = false;
    uint64_t m_worldTicks = 0;

    // What the world's block entities are made with; they outlive the chunks that hold entities.
    BlockNS::StoreMachineRecipes m_loadedMachineRecipes;
    std::unique_ptr<BlockNS::EntityFactory> m_entityFactory;
    // The systems, in the order of their creation.
    std::shared_ptr<ClientBoundPacketWriter> m_writer;
    std::unique_ptr<SessionNS::SessionServer> m_sessions;
    std::unique_ptr<ChatServer> m_chat;
    std::shared_ptr<ServerBoundPacketReader> m_reader;
    std::unique_ptr<WorldNS::ChunkManager> m_chunks;
    std::unique_ptr<WorldNS::WorldMap> m_map;
    std::unique_ptr<WorldNS::BlockEntityPass> m_blockEntities;
    std::unique_ptr<WorldNS::ElectricNetwork> m_electric;
    std::shared_ptr<WorldNS::ChunkGenerator> m_generator;
    std::shared_ptr<WorldNS::ChunkSerializer> m_serializer;
    std::unique_ptr<ScriptedGenerator> m_scriptedGenerator;
    std::unique_ptr<WorldNS::ChunkLoader> m_loader;
    std::unique_ptr<PlayerNS::PlayerServer> m_players;
    std::unique_ptr<EnvirmentNS::EnvirmentServer> m_environment;
    std::unique_ptr<WorldRulesBroadcaster> m_rules;
    std::unique_ptr<EffectBroadcaster> m_effects;
    std::unique_ptr<SoundSender> m_sounds;
    std::unique_ptr<PlayerNS::Locator> m_playerLocator;
    std::unique_ptr<PlayerSessionLinks> m_playerLinks;
    std::unique_ptr<BlockAnimationList> m_animations;
    std::unique_ptr<LiquidSimulator> m_liquids;
    std::unique_ptr<TrackedBlockList> m_tracked;
    std::unique_ptr<BlockNS::MapEntityHost> m_entityHost;
    std::unique_ptr<BlockNS::ActionServer> m_actions;
    std::unique_ptr<BlockNS::WireSystem> m_wires;
    std::unique_ptr<ServerDigList> m_digs;
    std::unique_ptr<ServerChatLines> m_chatLines;
    std::unique_ptr<EntityNS::EntityCollider> m_collider;
    std::unique_ptr<ServerDrops> m_drops;
    std::unique_ptr<ServerOrbs> m_orbs;
    std::unique_ptr<ProjectileNS::ProjectileServer> m_projectiles;
    std::unique_ptr<ProjectileSessions> m_projectileSessions;
    std::unique_ptr<TreeNS::TreeServer> m_trees;
    std::unique_ptr<TreeSessions> m_treeSessions;
    // The buffs the projectiles' touch functions give.
    std::unique_ptr<ServerBuffGiver> m_projectileBuffs;
    std::unique_ptr<BlockNS::Explosion> m_explosion;
    std::unique_ptr<ServerNpcs> m_npcs;
    std::unique_ptr<ToolNS::CheckServer> m_tools;
    std::unique_ptr<Kelvane::NetworkServer> m_network;
};
