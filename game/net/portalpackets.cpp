/*
 * Writes and reads the bodies of the portal packets, each writer and its reader handling the
 * fields in the same order. Readers take fields from the front of the stream, test a count or
 * length before relying on it, and finish by requiring that no bytes remain. A body that fails
 * such a test leaves by exception, so a caller never receives a half-filled result.
 */
#include "net/portalpackets.h"

#include "entities/packetfields.h"
#include "net/clientboundshapes.h"
#include "net/packetids.h"
#include "world/mapmarkerlist.h"

using Kelvane::ByteStream;

namespace PortalPackets {

namespace {

// The fewest bytes a portal of 69 takes: two one-byte varints, the colour and two empty strings.
constexpr uint64_t LEAST_PORTAL_BYTES = 1 + 1 + 4 + 1 + 1;

// Joins side, id and reason into one message, such as "server-bound 34: a name of 300 bytes". It
// never returns, so code after a call may rely on the tested condition.
[[noreturn]] void Bad(const char* side, int32_t id, const std::string& what)
{
    throw BadPacketError(std::string(side) + " " + std::to_string(id) + ": " + what);
}

void ExpectBodyEnd(const ByteStream& in, const char* side, int32_t id)
{
    if (in.ReadableCount() != 0) Bad(side, id, std::to_string(in.ReadableCount()) + " bytes follow the last field");
}

} // namespace

void WritePortalList(ByteStream& out, int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals)
{
    // Portals past the limit are dropped from the end. The clamped count is both written and used
    // for the loop, so the reader's count matches the entries that follow.
    const size_t count = std::min(portals.size(), WorldNS::MapMarkerList::MAX_PORTALS);
    out.WriteVarInt(x);
    out.WriteVarInt(y);
    out.WriteVarUInt(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const WorldNS::Portal& p = portals[i];
        out.WriteVarInt(p.xi);
        out.WriteVarInt(p.yi);
        out.WriteInt32(p.color);
        EntityNS::WritePacketString(out, p.name);
        EntityNS::WritePacketString(out, p.playerName);
    }
}

PortalList ReadPortalList(ByteStream& in)
{
    const int32_t id = ClientBoundId::PORTAL_LIST;
    PortalList list;
    list.x = in.ReadIntVarLen();
    list.y = in.ReadIntVarLen();
    const uint32_t n = in.ReadVarUInt();
    if (n > WorldNS::MapMarkerList::MAX_PORTALS)
        Bad("client-bound", id, "portal count " + std::to_string(n) + " is above " +
                                    std::to_string(WorldNS::MapMarkerList::MAX_PORTALS));
    // Each portal needs at least 8 bytes, so a count of 10 with 79 bytes left fails here, before
    // reserve allocates for it. The product is taken in 64 bits so that it cannot wrap.
    if (uint64_t(n) * LEAST_PORTAL_BYTES > in.ReadableCount())
        Bad("client-bound", id, "portal count " + std::to_string(n) + " exceeds the " +
                                    std::to_string(in.ReadableCount()) + " bytes left");
    list.portals.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        WorldNS::Portal p;
        p.xi = in.ReadIntVarLen();
        p.yi = in.ReadIntVarLen();
        p.color = in.ReadInt32();
        p.name = EntityNS::ReadPacketString(in);
        p.playerName = EntityNS::ReadPacketString(in);
        list.portals.push_back(std::move(p));
    }
    ExpectBodyEnd(in, "client-bound", id);
    return list;
}

void WriteTravel(ByteStream& out, int32_t xi, int32_t yi)
{
    out.WriteVarInt(xi);
    out.WriteVarInt(yi);
}

Travel ReadTravel(ByteStream& in)
{
    Travel t;
    t.xi = in.ReadIntVarLen();
    t.yi = in.ReadIntVarLen();
    ExpectBodyEnd(in, "server-bound", ServerBoundId::MAP_MARKER_TELEPORT);
    return t;
}

void WriteRename(ByteStream& out, int32_t x, int32_t y, const std::string& name, int32_t color)
{
    out.WriteVarInt(x);
    out.WriteVarInt(y);
    EntityNS::WritePacketString(out, name);
    out.WriteInt32(color);
}

Rename ReadRename(ByteStream& in)
{
    const int32_t id = ServerBoundId::MAP_MARKER_EDIT;
    Rename r;
    r.x = in.ReadIntVarLen();
    r.y = in.ReadIntVarLen();
    const uint32_t n = in.ReadVarUInt();
    if (n > MAX_RENAME_BYTES) Bad("server-bound", id, "a name of " + std::to_string(n) + " bytes");
    // An empty name is its length alone, with no zero byte after it. A name of 3 bytes takes 4
    // after the length: the text and the zero, both passed over by the Skip below.
    if (n > 0) {
        // The text and its zero byte.
        in.EnsureReadable(uint64_t(n) + 1);
        const char* text = reinterpret_cast<const char*>(in.ReadPointer());
        if (text[n] != '\0') Bad("server-bound", id, "the name does not end with a zero byte");
        // Assigning by length keeps zero bytes inside the name, where a plain C string copy would
        // stop at the first.
        r.name.assign(text, n);
        in.Skip(n + 1);
    }
    r.color = in.ReadInt32();
    ExpectBodyEnd(in, "server-bound", id);
    return r;
}

} // namespace PortalPackets
