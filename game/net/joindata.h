#pragma once
// JoinNS::Data: a request to join a world -- the hosted one named worldName, or another server at
// address and port when multiplayer is set. The menus and scripts that start a connection fill
// one and hand it to the client's connecting state.
#include <cstdint>
#include <string>

namespace JoinNS {

struct Data {
    std::string playerName;
    std::string worldName;
    std::string address;
    int32_t port = 0;
    bool multiplayer = false;
};

} // namespace JoinNS
