// The byte stream readers on arbitrary bytes, driven by the input itself: every read either
// succeeds within the data or throws the stream's overflow error with the position kept
// inside the data; and values written from the input read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "utils/kvbytestream.h"

using namespace Kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    // Byte 0 seeds the order of reads; the rest is the stream, read once from the stream's own
    // storage and once borrowed where it lies (so that a read past its end is a finding).
    auto readAll = [&](ByteStream& s) {
        unsigned op = data[0];
        for (int step = 0; step < 64 && s.ReadableCount() > 0; ++step) {
            const unsigned before = s.GetReadPosition();
            try {
                switch (op % 9) {
                case 0:
                    s.ReadIntVarLen();
                    break;
                case 1: {
                    std::string text;
                    s.ReadString(text);
                    if (text.size() > s.Count()) __builtin_trap();
                    break;
                }
                case 2:
                    s.ReadInt();
                    break;
                case 3:
                    s.ReadDouble();
                    break;
                case 4:
                    s.ReadBoolean();
                    break;
                case 5: {
                    uint8_t buf[7];
                    s.GetBatch(buf, 1 + op % 7);
                    break;
                }
                case 6:
                    s.ReadUInt32BigEndian();
                    break;
                case 7:
                    s.ReadString();
                    break;
                default:
                    s.Skip(op % 5);
                    break;
                }
            } catch (const std::overflow_error&) {
                if (s.GetReadPosition() > s.Count()) __builtin_trap();
                if (op % 9 != 0 && op % 9 != 1 && op % 9 != 7 && s.GetReadPosition() != before) __builtin_trap();
                break;
            }
            if (s.GetReadPosition() <= before && op % 9 != 8) __builtin_trap();
            op = op * 31 + step;
        }
        return s.GetReadPosition();
    };
    ByteStream held;
    if (size > 1) held.AddBatch(data + 1, static_cast<unsigned>(size - 1));
    ByteStream borrowed;
    borrowed.Borrow(data + 1, static_cast<unsigned>(size - 1));
    // Both read the same way and stop at the same place.
    if (readAll(held) != readAll(borrowed)) __builtin_trap();
    if (size > 1 && !borrowed.Borrowed()) __builtin_trap();

    // Round trip of values taken from the input.
    ByteStream w;
    for (size_t i = 1; i + 4 <= size; i += 4) {
        int v;
        std::memcpy(&v, data + i, 4);
        w.WriteIntVarLen(v);
        w.WriteString(reinterpret_cast<const char*>(data + i), 4 - (v & 3));
        w.WriteInt(v);
    }
    for (size_t i = 1; i + 4 <= size; i += 4) {
        int v;
        std::memcpy(&v, data + i, 4);
        if (w.ReadIntVarLen() != v) __builtin_trap();
        std::string text;
        w.ReadString(text);
        if (text != std::string(reinterpret_cast<const char*>(data + i), 4 - (v & 3))) __builtin_trap();
        if (w.ReadInt() != v) __builtin_trap();
    }
    if (w.ReadableCount() != 0) __builtin_trap();
    return 0;
}
