#include "startup/hostedserver.h"

#include "world/chunkfiles.h"

HostedServerFactory IntegratedHostFactory(IntegratedServer::Options options)
{
    return [options](ConnectionTarget& target, const WorldNS::Data& world, uint16_t port, int32_t playerLimit) {
        IntegratedServer::Options o = options;
        // A hosted world keeps its chunks in its own folder's chunk files.
        if (!o.serializer) o.serializer = std::make_shared<WorldNS::ChunkFiles>(world.worldName);
        return std::make_unique<IntegratedHost>(std::make_unique<IntegratedServer>(&target, world, port, playerLimit, o));
    };
}
