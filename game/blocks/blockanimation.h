#pragma once
// BlockNS::Animation: one running block animation (a door swinging, a chest opening). The server
// makes it and sends it whole as the body of client-bound packet 58, so its 36 little-endian bytes
// are a wire format; the client's block renderer keeps a list of them and advances each one tick
// at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace BlockNS {

struct Animation {
    static constexpr size_t WIRE_SIZE = 36;

    int32_t counter = 0;
    int32_t reserved = 0;
    int32_t firstFrame = 0;
    int32_t frameCount = 0;
    int32_t ticksPerFrame = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t value = 0;
    // 1 counts up, 0 counts down.
    uint8_t countUp = 0;
    // 0 when sent; set by the client when the animation ends.
    uint8_t done = 0;
    uint8_t reserved2[2] = {0, 0};

    // The frame span in ticks, or -1 when the record cannot be played: a frame count or a number
    // of ticks per frame below 1 (a divisor), or a product past 32 bits.
    int64_t Span() const
    {
        if (frameCount < 1 || ticksPerFrame < 1) return -1;
        const int64_t span = static_cast<int64_t>(frameCount) * ticksPerFrame;
        return span > INT32_MAX ? -1 : span;
    }
    bool Playable() const { return Span() > 0; }

    // The 36 bytes of the wire form (the host is little-endian, as the wire).
    static Animation FromBytes(const uint8_t* bytes)
    {
        Animation a;
        std::memcpy(&a, bytes, WIRE_SIZE);
        return a;
    }
    void ToBytes(uint8_t* bytes) const { std::memcpy(bytes, this, WIRE_SIZE); }
};
static_assert(sizeof(Animation) == Animation::WIRE_SIZE, "the wire body of a block animation is 36 bytes");

} // namespace BlockNS
