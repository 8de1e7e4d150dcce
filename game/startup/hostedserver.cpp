#include "startup/hostedserver.h"

HostedServerFactory IntegratedHostFactory(IntegratedServer::Options options)
{
    return [options](ConnectionTarget& target, const WorldNS::Data& world, uint16_t port, int32_t playerLimit) {
        return std::make_unique<IntegratedHost>(
            std::make_unique<IntegratedServer>(&target, world, port, playerLimit, options));
    };
}
