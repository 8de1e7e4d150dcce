/*
 * Writes a tip record to a byte stream and reads it back; both functions must keep the same field
 * order and widths, as the bytes carry no field names.
 */
#include "tips/tiprecord.h"

#include "utils/kvbytestream.h"

namespace TipNS {

void WriteTipRecord(const TipRecord& record, Kelvane::ByteStream& out)
{
    out.WriteInt32(record.kind);
    out.WriteInt32(0);
    out.WriteDouble(record.x);
    out.WriteDouble(record.y);
    out.WriteInt32(record.value);
    out.WriteInt32(record.extra);
}

TipRecord ReadTipRecord(Kelvane::ByteStream& in)
{
    TipRecord r;
    r.kind = in.ReadInt32();
    // Skips the reserved field so that x is read from offset 8.
    in.ReadInt32();
    r.x = in.ReadDouble();
    r.y = in.ReadDouble();
    r.value = in.ReadInt32();
    r.extra = in.ReadInt32();
    return r;
}

} // namespace TipNS
