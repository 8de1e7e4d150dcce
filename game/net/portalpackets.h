#pragma once
// The portal packets' bodies: client-bound 69 (the portal list offered from a portal) and
// server-bound 33 (travel to a portal) and 34 (rename the portal the map was opened for). Readers
// take the whole body, check every count and length against the bytes present before anything
// is allocated, and throw BadPacketError for a body that cannot be; nothing is applied here.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvbytestream.h"
#include "world/worlddata.h"

namespace PortalPackets {

// Client-bound 69: {varint x, varint y, varint count, count x {varint xi, varint yi, int32 colour,
// string name, string playerName}}. At most WorldNS::MapMarkerList::MAX_PORTALS are written.
void WritePortalList(Kelvane::ByteStream& out, int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals);
struct PortalList {
    int32_t x = 0, y = 0;
    std::vector<WorldNS::Portal> portals;
};
// A count beyond the bytes left or beyond MAX_PORTALS, or bytes after the last portal, fail.
PortalList ReadPortalList(Kelvane::ByteStream& in);

// Server-bound 33: {varint xi, varint yi}.
void WriteTravel(Kelvane::ByteStream& out, int32_t xi, int32_t yi);
struct Travel {
    int32_t xi = 0, yi = 0;
};
Travel ReadTravel(Kelvane::ByteStream& in);

// Server-bound 34: {varint x, varint y, string name, int32 colour}. The name is read as the
// bytes the client sent, embedded zero bytes included, so that the server's check sees them; a
// name longer than MAX_RENAME_BYTES fails the packet before it is copied.
void WriteRename(Kelvane::ByteStream& out, int32_t x, int32_t y, const std::string& name, int32_t color);
struct Rename {
    int32_t x = 0, y = 0;
    std::string name;
    int32_t color = 0;
};
constexpr uint32_t MAX_RENAME_BYTES = 255;
Rename ReadRename(Kelvane::ByteStream& in);

} // namespace PortalPackets
