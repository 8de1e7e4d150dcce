#pragma once
// NetMode: the role of the calling thread, read from its side mark (IntegratedEnv sets it).
namespace Kelvane {

enum class NetMode : int {
    Client = 0,
    Server = 1,
    Normal = 2, // a thread never marked
};

} // namespace Kelvane
