#pragma once
// ServerListEntry: two strings and a port -- one server of the server list (name, address, port);
// the rows of the player list and the world's login entries take the same form. Moving an entry
// takes both strings and leaves the source's empty.
#include <cstdint>
#include <utility>

#include "type/kvstring.h"

struct ServerListEntry {
    Kelvane::IString name;
    Kelvane::IString address;
    int32_t port = 0;

    ServerListEntry() = default;
    ServerListEntry(Kelvane::IString name_, Kelvane::IString address_, int32_t port_)
        : name(std::move(name_)), address(std::move(address_)), port(port_)
    {
    }
    ServerListEntry(const ServerListEntry&) = default;
    ServerListEntry& operator=(const ServerListEntry&) = default;
    ServerListEntry(ServerListEntry&& other) noexcept
        : name(std::exchange(other.name, Kelvane::IString())), address(std::exchange(other.address, Kelvane::IString())),
          port(other.port)
    {
    }
    ServerListEntry& operator=(ServerListEntry&& other) noexcept
    {
        name = std::exchange(other.name, Kelvane::IString());
        address = std::exchange(other.address, Kelvane::IString());
        port = other.port;
        return *this;
    }
};
