/*
 * Keeps one shared scripts object per side in a function-local static array, which starts out null
 * and is reached through both accessors.
 */
#include "containers/containerscripts.h"

namespace {

std::shared_ptr<ContainerScripts>& Installed(bool server)
{
    static std::shared_ptr<ContainerScripts> sides[2];
    return sides[server ? 1 : 0];
}

} // namespace

void SetContainerScripts(bool server, std::shared_ptr<ContainerScripts> scripts) { Installed(server) = std::move(scripts); }

const std::shared_ptr<ContainerScripts>& GetContainerScripts(bool server) { return Installed(server); }
