// Decompression of arbitrary bytes with an arbitrary claimed size, in every form, and the
// compress/decompress round trip of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/kvbytes.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"

using namespace Kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1u << 20)) return 0;
    // The first three bytes claim a capacity of up to 4 MiB; the rest is the "compressed" input.
    const unsigned capacity = data[0] | data[1] << 8 | (data[2] & 0x3F) << 16;
    const char* body = reinterpret_cast<const char*>(data + 3);
    const unsigned count = static_cast<unsigned>(size - 3);

    const Bytes src(body, static_cast<int>(count));
    try {
        Bytes out;
        Compressor::UnCompress(src, out, capacity);
        if (static_cast<unsigned>(out.Count()) > capacity) __builtin_trap();
    } catch (const CompressorError&) {
    }

    // The raw form into exactly the capacity the caller owns (ASan guards its end).
    std::vector<unsigned char> raw(capacity > 65536 ? 65536 : capacity);
    unsigned length = static_cast<unsigned>(raw.size());
    try {
        Compressor::UnCompress(reinterpret_cast<const unsigned char*>(body), 0, count, raw.data(), length);
        if (length > raw.size()) __builtin_trap();
    } catch (const CompressorError&) {
        if (length != raw.size()) __builtin_trap(); // kept from entry
    }

    ByteStream stream;
    if (count) stream.AddBatch(body, count);
    try {
        Compressor::UnCompress(stream, capacity);
    } catch (const CompressorError&) {
        if (stream.Count() != count || (count && std::memcmp(stream.Data(), body, count) != 0)) __builtin_trap();
    }

    // Whatever the bytes, compressing and inflating them with their exact size gives them back.
    Bytes packed;
    Compressor::Compress(src, packed);
    Bytes back;
    Compressor::UnCompress(packed, back, count);
    if (back != src) __builtin_trap();
    return 0;
}
