/*
 * Encodes and decodes the packet bodies that place, remove and copy a block entity. The writers
 * are built from one encoder for the unit and one for the 12-byte description, and Read takes the
 * same fields back in the same order, so a change to one side has to be made on the other. Read
 * learns from the packet id whether a description follows the unit.
 */
#include "net/blockentitypackets.h"

#include <string>

#include "net/clientboundshapes.h"
#include "net/packetids.h"

namespace BlockEntityPackets {

namespace {

void WriteUnit(Kelvane::ByteStream& out, int32_t x, int32_t y)
{
    // A negative coordinate travels as its uint32 bits, and the cast in Read brings it back: -1
    // goes out as 4294967295.
    out.WriteVarUInt(static_cast<uint32_t>(x));
    out.WriteVarUInt(static_cast<uint32_t>(y));
}

void WriteDescription(Kelvane::ByteStream& out, const BlockNS::EntityDescription& d)
{
    out.WriteInt32(d.kind);
    out.WriteInt32(d.id);
    const uint8_t tail[4] = {static_cast<uint8_t>(d.present ? 1 : 0), 0, 0, 0};
    out.AddBatch(tail, 4);
}

[[noreturn]] void Refuse(int32_t id, const std::string& what)
{
    throw BadPacketError("client-bound " + std::to_string(id) + ": " + what);
}

} // namespace

void WritePlace(Kelvane::ByteStream& out, int32_t x, int32_t y, const BlockNS::EntityDescription& d)
{
    WriteUnit(out, x, y);
    WriteDescription(out, d);
}

void WriteRemove(Kelvane::ByteStream& out, int32_t x, int32_t y) { WriteUnit(out, x, y); }

void WriteCopy(Kelvane::ByteStream& out, int32_t x, int32_t y, const BlockNS::EntityDescription& d) { WritePlace(out, x, y, d); }

void Read(Kelvane::ByteStream& in, int32_t id, int32_t& x, int32_t& y, BlockNS::EntityDescription& d)
{
    x = static_cast<int32_t>(in.ReadVarUInt());
    y = static_cast<int32_t>(in.ReadVarUInt());
    // A remove carries no description, so d is reset first and never keeps what the caller had in
    // it.
    d = BlockNS::EntityDescription();
    if (id != ClientBoundId::BLOCK_ENTITY_REMOVE) {
        d.kind = in.ReadInt32();
        d.id = in.ReadInt32();
        const uint8_t present = in.Read<uint8_t>();
        const uint8_t pad[3] = {in.Read<uint8_t>(), in.Read<uint8_t>(), in.Read<uint8_t>()};
        if (d.kind < 1 || d.kind > BlockNS::KIND_LAST) Refuse(id, "a block entity of kind " + std::to_string(d.kind));
        if (present > 1 || pad[0] || pad[1] || pad[2]) Refuse(id, "a block entity description with stray bytes");
        d.present = present == 1;
    }
    // Runs for all three layouts, so a remove followed by a description fails as well.
    ClientBoundShapes::ExpectEnd(in, id);
}

} // namespace BlockEntityPackets
