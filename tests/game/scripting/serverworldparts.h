#pragma once
// The server's side of a world for tests of loaded mods' content: chunk (0, 0) with every section
// kept loaded, its collider and map, the players with their locator, sounds, the block actions and
// the server's NPCs (with their scripts, without natural spawns), installed as the server's script
// world. A test fixture inherits it beside its mod fixture and starts it once the game data are
// loaded, with the thread on the server side; the caller builds the ground.
#include <memory>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "effects/soundsender.h"
#include "entities/entitycollider.h"
#include "game/world/fakeloaderhost.h"
#include "net/scriptworld.h"
#include "net/servernpcs.h"
#include "npcs/npcserver.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "scripting/npcscripts.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace KvTest {

class ServerWorldParts {
protected:
    void StartServerWorld()
    {
        collider.reset(new EntityNS::EntityCollider(true, chunks, g_blockDataTable));
        map.reset(new WorldNS::WorldMap(chunks, *g_blockDataTable));
        WorldNS::Chunk* chunk = chunks.AddChunk(0, 0);
        for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) chunk->GetSection(i).ticket = 4;

        ServerNpcs::Services services;
        services.chunks = &chunks;
        services.collider = collider.get();
        services.players = &players;
        services.playerLocator = &locator;
        services.sounds = &sounds;
        services.scripts = &NpcNS::GetScriptHost();
        services.spawnQuick = 0;
        services.stopSpawn = 1;
        npcs.reset(new ServerNpcs(services));
        BlockNS::ActionServer::Services blockServices;
        blockServices.map = map.get();
        blockServices.players = &players;
        actions.reset(new BlockNS::ActionServer(blockServices));
        ScriptWorld world;
        world.actions = actions.get();
        world.chunks = &chunks;
        world.map = map.get();
        world.serverPlayers = &players;
        world.serverNpcs = &npcs->Npcs();
        ScriptWorlds::Server() = world;
    }
    void StopServerWorld()
    {
        if (npcs) npcs->Npcs().Clear();
        npcs.reset();
        actions.reset();
        ScriptWorlds::Server() = ScriptWorld();
    }

    WorldNS::ChunkManager chunks;
    std::unique_ptr<EntityNS::EntityCollider> collider;
    std::unique_ptr<WorldNS::WorldMap> map;
    PlayerNS::PlayerServer players;
    PlayerNS::Locator locator{players, chunks, nullptr};
    WorldTest::FakeLoaderHost host;
    SoundSender sounds{host};
    std::unique_ptr<BlockNS::ActionServer> actions;
    std::unique_ptr<ServerNpcs> npcs;
};

} // namespace KvTest
