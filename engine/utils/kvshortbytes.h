#pragma once
// ShortBytesWord: up to eight bytes of a text as one 64-bit word, laid out as a copy of them into
// a zeroed word would lay them out (the first byte lowest on a little-endian machine), read with
// at most two overlapping loads: a copy of unknown length into a word that is then read back
// stalls on the stores, and short names are hashed and compared on the loader's hottest paths.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Kelvane {

// The n bytes at p (n at most 8), zeros after them.
inline uint64_t ShortBytesWord(const char* p, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const auto byte = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        // The bytes both loads read are the same bytes.
        return static_cast<uint64_t>(first) | static_cast<uint64_t>(last) << (8 * (n - 4));
    }
    if (n == 0) return 0;
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
#else
    uint64_t word = 0;
    if (n) std::memcpy(&word, p, n);
    return word;
#endif
}

} // namespace Kelvane
