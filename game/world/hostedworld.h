#pragma once
// The world this process's server hosts at the moment, by its folder name. The integrated server
// names it while it runs (HostedWorldScope around its run); code that changes world folders on
// behalf of scripts asks first, so that nothing removes or rewrites the folder the chunk thread and
// the server are reading and saving.
//
// May be read and written from any thread.
#include <string>

namespace WorldNS {

// The hosted world's name; empty while no world is hosted.
std::string HostedWorldName();
// Whether a world of exactly this name is hosted (false for the empty name).
bool IsWorldHosted(const std::string& name);
// Names the hosted world (empty: none is hosted).
void SetHostedWorldName(const std::string& name);

// Names the world for the scope's life, and names none again afterwards.
class HostedWorldScope {
public:
    explicit HostedWorldScope(const std::string& name) { SetHostedWorldName(name); }
    ~HostedWorldScope() { SetHostedWorldName(std::string()); }
    HostedWorldScope(const HostedWorldScope&) = delete;
    HostedWorldScope& operator=(const HostedWorldScope&) = delete;
};

} // namespace WorldNS
