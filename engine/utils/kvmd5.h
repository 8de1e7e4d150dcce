#pragma once
// MD5 message digest (RFC 1321). Content is named by its digest in the asset store and by the
// atlas packer, so the result must match every other MD5 implementation bit for bit.
#include <array>
#include <cstddef>
#include <cstdint>

#include "type/kvstring.h"

namespace Kelvane {

class MD5 {
public:
    using Digest = std::array<uint8_t, 16>;

    MD5() { Reset(); }

    void Reset();
    // Feeds count bytes; data may be null when count is 0.
    void Update(const void* data, size_t count);
    // The digest of everything fed since the last reset; the object is reset afterwards.
    Digest Finish();

    // 32 lowercase hexadecimal digits, high nibble of each byte first.
    static IString ToHex(const Digest& digest);
    static Digest Of(const void* data, size_t count);

private:
    void Blocks(const uint8_t* data, size_t blockCount);

    uint32_t m_state[4];
    uint64_t m_length = 0; // bytes fed so far
    uint8_t m_buffer[64];
    size_t m_buffered = 0;
};

} // namespace Kelvane
