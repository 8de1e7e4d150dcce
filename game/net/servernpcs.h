#pragma once
// ServerNpcs: the server world's NPC manager and its AI with the services the AI reaches (the
// players and their locator, effects, sounds, the clock and the weather), and the NPCs' place in
// the server tick:
//   BeginTick (after the players' flush): the NPCs' flush, then the AI pass with the free moves;
//   Move (after the players' grid is rebuilt): grid 0 rebuilt, then the sweep through the blocks.
//
// Made by the integrated server after its players, sounds, effects and collider; main thread only.
#include <memory>

#include "npcs/npcaiserver.h"
#include "npcs/npcmanager.h"

class EffectBroadcaster;
class SoundSender;
namespace EnvirmentNS {
class EnvirmentServer;
}
namespace PlayerNS {
class Locator;
class PlayerServer;
} // namespace PlayerNS
namespace WorldNS {
class ChunkManager;
class Data;
} // namespace WorldNS

class ServerNpcs {
public:
    struct Services {
        WorldNS::ChunkManager* chunks = nullptr;
        EntityNS::EntityCollider* collider = nullptr;
        PlayerNS::PlayerServer* players = nullptr;
        PlayerNS::Locator* playerLocator = nullptr;
        EffectBroadcaster* effects = nullptr;
        SoundSender* sounds = nullptr;
        EnvirmentNS::EnvirmentServer* environment = nullptr;
        const WorldNS::Data* world = nullptr;
        // The NPCs' scripts (null: NPCs run without scripts).
        NpcNS::ScriptHost* scripts = nullptr;
    };
    explicit ServerNpcs(const Services& services);
    ServerNpcs(const ServerNpcs&) = delete;
    ServerNpcs& operator=(const ServerNpcs&) = delete;

    NpcNS::Npc& Npcs() { return *m_npcs; }
    NpcNS::AIServer& AI() { return *m_ai; }

    void BeginTick();
    void Move();

private:
    Services m_services;
    std::unique_ptr<NpcNS::Npc> m_npcs;
    std::unique_ptr<NpcNS::AIServer> m_ai;
};
