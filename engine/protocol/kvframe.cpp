/*
 * Decodes the length in front of a frame and tells whether the whole frame has arrived. Neither
 * function keeps state, so after an incomplete result the caller simply asks again with more
 * bytes.
 */
#include "protocol/kvframe.h"

namespace Kelvane {

int PeekVarInt(const uint8_t* data, size_t size, uint32_t& value)
{
    uint32_t result = 0;
    for (unsigned i = 0; i < kMaxVarIntBytes; ++i) {
        if (i >= size) return 0;
        const uint8_t b = data[i];
        // Bits beyond bit 31 are dropped, as ByteStream reads them.
        result |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        // A clear top bit ends the varint: 0xAC 0x02 gives 44 + (2 << 7) = 300 and returns 2.
        if ((b & 0x80) == 0) {
            value = result;
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

FrameStatus PeekFrame(const uint8_t* data, size_t size, unsigned& headerSize, unsigned& bodyLength)
{
    uint32_t length = 0;
    const int taken = PeekVarInt(data, size, length);
    if (taken < 0) return FrameStatus::Malformed;
    if (taken == 0) return FrameStatus::Incomplete;
    // Checked before the body is awaited, so a bad length is refused at once.
    if (length == 0 || length > kMaxFrameLength) return FrameStatus::Malformed;
    headerSize = static_cast<unsigned>(taken);
    bodyLength = length;
    // Cannot wrap, since taken never exceeds size.
    if (size - static_cast<size_t>(taken) < length) return FrameStatus::Incomplete;
    return FrameStatus::Complete;
}

} // namespace Kelvane
