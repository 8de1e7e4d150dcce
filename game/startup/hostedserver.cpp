#include "startup/hostedserver.h"

#include "blocks/blockdatatable.h"
#include "scripting/worldgenscripts.h"
#include "world/chunkfiles.h"

HostedServerFactory IntegratedHostFactory(IntegratedServer::Options options)
{
    return [options](ConnectionTarget& target, const WorldNS::Data& world, uint16_t port, int32_t playerLimit) {
        IntegratedServer::Options o = options;
        // The world's own chunks, unless the caller chose others: kept in the world's chunk files,
        // and generated from its seed by the loaded mods' world-generation scripts (a game without
        // block records has nothing to generate with and keeps the server's empty chunks).
        if (!o.serializer) o.serializer = std::make_shared<WorldNS::ChunkFiles>(world.worldName);
        if (!o.generator && g_blockDataTable != nullptr) o.generator = MakeScriptedWorldGenerator(world.worldSeed);
        return std::make_unique<IntegratedHost>(std::make_unique<IntegratedServer>(&target, world, port, playerLimit, o));
    };
}
