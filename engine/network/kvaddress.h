#pragma once
// Address: a host as dotted IPv4 text and a port in host byte order.
#include <cstdint>
#include <utility>

#include "type/kvstring.h"

namespace Kelvane {

class Address {
public:
    static constexpr uint16_t kFamilyIPv4 = 2;

    Address() = default;
    Address(const IString& host, unsigned short port) : m_host(host), m_port(port), m_family(kFamilyIPv4) {}
    Address(const Address&) = default;
    Address(Address&&) noexcept = default;
    Address& operator=(const Address&) = default;
    Address& operator=(Address&&) noexcept = default;
    ~Address() = default;

    const IString& GetHost() const { return m_host; }
    unsigned short GetPort() const { return m_port; }
    unsigned short GetFamily() const { return m_family; }

    IString m_host;
    uint16_t m_port = 0;
    uint16_t m_family = kFamilyIPv4;
};

} // namespace Kelvane
