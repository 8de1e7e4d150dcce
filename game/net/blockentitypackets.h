#pragma once
// Client-bound 82 (place), 83 (remove) and 84 (copy) of a block entity: the unit as two varints,
// then for 82 and 84 the 12-byte entity description {int32 kind, int32 type id, uint8 present,
// three zero bytes}.
#include <cstdint>

#include "blockentities/entitykinds.h"
#include "utils/kvbytestream.h"

namespace BlockEntityPackets {

void WritePlace(Kelvane::ByteStream& out, int32_t x, int32_t y, const BlockNS::EntityDescription& d);
void WriteRemove(Kelvane::ByteStream& out, int32_t x, int32_t y);
void WriteCopy(Kelvane::ByteStream& out, int32_t x, int32_t y, const BlockNS::EntityDescription& d);

// The body of packet id, whole (throws BadPacketError for a kind outside 1 to 19, a present byte
// other than 0 or 1, padding that is not zero or bytes after the last field; the stream's own
// error for a short body).
void Read(Kelvane::ByteStream& in, int32_t id, int32_t& x, int32_t& y, BlockNS::EntityDescription& d);

} // namespace BlockEntityPackets
