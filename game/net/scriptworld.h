#pragma once
// ScriptWorld: the world objects of one side that the scripts of that side act on (MapUtils, the
// entity references, PlayerUtils, the players' world actions). The server world names its
// objects here while it exists, the client world its own; the bindings read them.
//
// The server's are read only on a thread marked as the server side (its tick and its scripts):
// the set-up machine, which runs on the loading thread before any world exists, finds none. Main
// thread only; the pointers are not owned.
#include <cstdint>

#include "entities/uniqueentity.h"

namespace WorldNS {
class ChunkLoader;
class ChunkManager;
class WorldMap;
} // namespace WorldNS
namespace PlayerNS {
class Entity;
class PlayerServer;
class PlayerClient;
} // namespace PlayerNS
namespace BlockNS {
class ActionServer;
class ActionClient;
} // namespace BlockNS
namespace ToolNS {
class Check;
}
namespace NpcNS {
struct Entity;
class Npc;
} // namespace NpcNS
namespace EntityNS {
class ClientEntityIdMap;
}
namespace RenderNS {
class BlockRenderer;
class WireRenderer;
} // namespace RenderNS
class ClientCamera;
namespace EnvirmentNS {
class EnvirmentClient;
class EnvirmentServer;
} // namespace EnvirmentNS
class DynamicLightMap;
class ChatServer;
class ServerBoundPacketWriter;
class EffectBroadcaster;
namespace EffectNS {
class Effect;
}
namespace ProjectileNS {
class ProjectileServer;
class ProjectileClient;
} // namespace ProjectileNS
namespace BlockNS {
class Explosion;
}
namespace SessionNS {
class SessionServer;
}
namespace DropNS {
class DropServer;
}

struct ScriptWorld {
    WorldNS::ChunkManager* chunks = nullptr;
    WorldNS::WorldMap* map = nullptr;
    // The server's side.
    PlayerNS::PlayerServer* serverPlayers = nullptr;
    BlockNS::ActionServer* actions = nullptr;
    WorldNS::ChunkLoader* loader = nullptr;
    // The client's side.
    PlayerNS::PlayerClient* clientPlayers = nullptr;
    BlockNS::ActionClient* clientActions = nullptr;
    // The side's tool checker (the server's CheckServer, the client's Check).
    ToolNS::Check* tools = nullptr;
    // The client's display: its camera and block renderer (the placement preview).
    const ClientCamera* camera = nullptr;
    RenderNS::BlockRenderer* blockRenderer = nullptr;
    // The side's NPC manager; on the client, with the map from the server's ids to its copies.
    NpcNS::Npc* serverNpcs = nullptr;
    NpcNS::Npc* clientNpcs = nullptr;
    const EntityNS::ClientEntityIdMap* clientNpcIds = nullptr;
    // The side's environment: the clock and the weather.
    EnvirmentNS::EnvirmentServer* serverEnvironment = nullptr;
    EnvirmentNS::EnvirmentClient* clientEnvironment = nullptr;
    // The scripts' effect and light services: the server's effect queue; the client's effects and
    // light map.
    EffectBroadcaster* effectQueue = nullptr;
    EffectNS::Effect* clientEffects = nullptr;
    DynamicLightMap* lightMap = nullptr;
    // The side's projectiles, and the server's explosions.
    ProjectileNS::ProjectileServer* serverProjectiles = nullptr;
    ProjectileNS::ProjectileClient* clientProjectiles = nullptr;
    BlockNS::Explosion* explosions = nullptr;
    // The client's wire layer (the scripts' SetWireVisible, IsWireVisible).
    RenderNS::WireRenderer* wireRenderer = nullptr;
    // The server's chat (the scripts' broadcasts and lines to one player).
    ChatServer* chat = nullptr;
    // The client's packets to the server (the mods' own messages, server-bound 52).
    ServerBoundPacketWriter* serverWriter = nullptr;
    // The server's sessions and the port it listens on (MiscUtils' chat, kicks and bans).
    SessionNS::SessionServer* sessions = nullptr;
    const uint16_t* port = nullptr;
    // The server's drops (ItemUtils.CreateDrop).
    DropNS::DropServer* serverDrops = nullptr;
};

namespace ScriptWorlds {

// The objects each side named (all null while it names none).
ScriptWorld& Server();
ScriptWorld& Client();
// The server's world for the calling thread: null unless the thread is on the server side and a
// server world exists.
ScriptWorld* ServerForThisThread();
// The client's world, or null while there is none.
ScriptWorld* ClientWorld();
// The world of the calling thread's side (server or client), or null.
ScriptWorld* ForThisThread();

// A player by its handle: on the server the live player of that entry whose uniqueID matches; on
// the client the copy the server's id maps to, with the same uniqueID. Null otherwise.
PlayerNS::Entity* ServerPlayer(const UNIQUE_ENTITY& handle);
PlayerNS::Entity* ClientPlayer(const UNIQUE_ENTITY& handle);
// The same on the calling thread's side; null on a thread of neither side.
PlayerNS::Entity* PlayerOfThisThread(const UNIQUE_ENTITY& handle);

// An NPC by its key, by the same rules: on the server the live NPC of that entry whose uniqueID
// matches; on the client the copy the server's id maps to (IsRemoteNpcHandleValid says whether
// there is one).
NpcNS::Entity* ServerNpc(const UNIQUE_ENTITY& handle);
NpcNS::Entity* ClientNpc(const UNIQUE_ENTITY& handle);
bool IsRemoteNpcHandleValid(const UNIQUE_ENTITY& handle);
NpcNS::Entity* NpcOfThisThread(const UNIQUE_ENTITY& handle);

} // namespace ScriptWorlds
