/*
 * Turns world updates into packet payloads and back, each writer paired with a reader that takes
 * the fields in the same order, so a change to one side must be made to the other. Readers with a
 * variable-length part note the read position first, and on an exception put it back and rethrow,
 * leaving the stream as they found it. Section coordinates and cell positions share one pair of
 * varints at the front of a body.
 */
#include "world/sectionpackets.h"

#include <stdexcept>
#include <string>

using Kelvane::ByteStream;

namespace WorldNS {

namespace {

// The cast restores the sign: -1 travels as 0xFFFFFFFF in five bytes and comes back as -1.
int32_t ReadVar(ByteStream& in) { return static_cast<int32_t>(in.ReadVarUInt()); }

} // namespace

void WritePosition(ByteStream& out, int32_t x, int32_t y)
{
    out.WriteVarInt(x);
    out.WriteVarInt(y);
}

CellPos ReadPosition(ByteStream& in)
{
    const unsigned start = in.GetReadPosition();
    try {
        CellPos p;
        p.x = ReadVar(in);
        p.y = ReadVar(in);
        return p;
    } catch (...) {
        // x may already be consumed when y proves short, so the rewind covers both.
        in.SetReadPosition(start);
        throw;
    }
}

void WriteWorldClock(ByteStream& out, double realDayTime, double daySpeed)
{
    out.WriteDouble(realDayTime);
    out.WriteDouble(daySpeed);
}

void ReadWorldClock(ByteStream& in, double& realDayTime, double& daySpeed)
{
    // Both doubles are checked at once, so a short body throws before either output changes.
    in.EnsureReadable(16);
    realDayTime = in.ReadDouble();
    daySpeed = in.ReadDouble();
}

void WriteSectionData(ByteStream& out, int32_t sx, int32_t sy, const uint8_t* data, unsigned n)
{
    WritePosition(out, sx, sy);
    out.WriteVarUInt(n);
    // With n zero the body ends after the length, and data may be null.
    if (n) out.AddBatch(data, n);
}

void ReadSectionData(ByteStream& in, int32_t& sx, int32_t& sy, std::vector<uint8_t>& data)
{
    const unsigned start = in.GetReadPosition();
    try {
        const CellPos p = ReadPosition(in);
        const uint32_t n = in.ReadVarUInt();
        // Must precede the copy, which reads n bytes straight from the stream's memory.
        in.EnsureReadable(n);
        data.assign(in.ReadPointer(), in.ReadPointer() + n);
        in.Skip(n);
        sx = p.x;
        sy = p.y;
    } catch (...) {
        in.SetReadPosition(start);
        throw;
    }
}

void WriteUnit(ByteStream& out, int32_t x, int32_t y, const Unit& cell)
{
    WritePosition(out, x, y);
    out.Write<uint32_t>(cell.frontTag);
    out.Write<uint32_t>(cell.word1);
    out.Write<uint32_t>(cell.word2);
    out.Write<uint32_t>(cell.word3);
}

void ReadUnit(ByteStream& in, int32_t& x, int32_t& y, Unit& cell)
{
    const unsigned start = in.GetReadPosition();
    try {
        const CellPos p = ReadPosition(in);
        in.EnsureReadable(sizeof(Unit));
        Unit u;
        u.frontTag = in.Read<uint32_t>();
        u.word1 = in.Read<uint32_t>();
        u.word2 = in.Read<uint32_t>();
        u.word3 = in.Read<uint32_t>();
        x = p.x;
        y = p.y;
        // Outputs are set only after every read has succeeded, so a failure leaves the caller's
        // cell intact.
        cell = u;
    } catch (...) {
        in.SetReadPosition(start);
        throw;
    }
}

void WriteUnitLiquids(ByteStream& out, int32_t sx, int32_t sy, const LiquidRecord* records, int count)
{
    // Checked before the first write, so a refused call adds nothing to out.
    if (count < 1 || count > MAX_LIQUID_RECORDS) throw std::invalid_argument("a liquid packet holds 1 to 1024 records");
    WritePosition(out, sx, sy);
    out.WriteVarInt(count);
    out.AddBatch(records, static_cast<unsigned>(count) * 3u);
}

void ReadUnitLiquids(ByteStream& in, int32_t& sx, int32_t& sy, std::vector<LiquidRecord>& records)
{
    static_assert(sizeof(LiquidRecord) == 3, "a liquid record is three bytes on the wire");
    const unsigned start = in.GetReadPosition();
    try {
        const CellPos p = ReadPosition(in);
        const uint32_t n = in.ReadVarUInt();
        // A section has 1024 cells: a longer list is no liquid packet the server writes.
        if (n > static_cast<uint32_t>(MAX_LIQUID_RECORDS))
            throw std::length_error("client-bound 52: " + std::to_string(n) + " liquid records are more than a section holds");
        // At most 1024 * 3 = 3072 bytes; a count of zero passes and empties records.
        in.EnsureReadable(uint64_t(n) * 3u);
        records.resize(n);
        if (n) in.GetBatch(records.data(), n * 3u);
        sx = p.x;
        sy = p.y;
    } catch (...) {
        in.SetReadPosition(start);
        throw;
    }
}

} // namespace WorldNS
