/*
 * Keeps one process-wide world name behind a mutex; the getter returns a copy made under the lock,
 * so no caller reads the string while another thread replaces it.
 */
#include "world/hostedworld.h"

#include <mutex>

namespace WorldNS {

namespace {

std::mutex g_mutex;
std::string g_hostedWorld;

} // namespace

std::string HostedWorldName()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_hostedWorld;
}

bool IsWorldHosted(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return !name.empty() && name == g_hostedWorld;
}

void SetHostedWorldName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hostedWorld = name;
}

} // namespace WorldNS
