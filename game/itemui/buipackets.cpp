/*
 * Encodes and decodes the item-UI packet bodies on a ByteStream. The readers check each count or
 * size against the bytes left before they use it, so a short body throws instead of filling a
 * record or list halfway.
 */
#include "itemui/buipackets.h"

#include <stdexcept>
#include <string>

using Kelvane::ByteStream;

void ModUIRecord::Write(ByteStream& out) const
{
    out.WriteInt32(typeId);
    out.WriteInt32(x);
    out.WriteInt32(y);
    out.AddBatch(hookData.data(), HOOK_BYTES);
}

void ModUIRecord::Read(ByteStream& in)
{
    in.EnsureReadable(WIRE_BYTES);
    typeId = in.ReadInt32();
    x = in.ReadInt32();
    y = in.ReadInt32();
    in.GetBatch(hookData.data(), HOOK_BYTES);
}

namespace BuiWire {

SplitList ReadSplitList(ByteStream& in)
{
    const uint32_t n = in.ReadVarUInt();
    if (n > MAX_SPLIT_ENTRIES)
        throw std::runtime_error("a split of " + std::to_string(n) + " entries is longer than any UI");
    // At 8 bytes an entry the longest list, 128, needs 1024 bytes; checked once here, the reads in
    // the loop cannot run short.
    in.EnsureReadable(uint64_t(n) * 8);
    SplitList list(n);
    for (SplitEntry& e : list) {
        e.slot = in.ReadInt32();
        e.count = in.ReadInt32();
    }
    return list;
}

void WriteSplitList(ByteStream& out, const SplitList& list)
{
    out.WriteVarUInt(static_cast<uint32_t>(list.size()));
    for (const SplitEntry& e : list) {
        out.WriteInt32(e.slot);
        out.WriteInt32(e.count);
    }
}

void ReadBlock(ByteStream& in, ByteStream& block)
{
    const uint32_t size = in.ReadVarUInt();
    in.EnsureReadable(size);
    block.Borrow(in.ReadPointer(), size);
    // Skips the whole block at once, so `in` stays aligned however much of it the block's reader
    // consumes.
    in.Skip(size);
}

} // namespace BuiWire
