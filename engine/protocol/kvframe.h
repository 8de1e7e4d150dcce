#pragma once
// The frame every packet travels in: a varint body length, then the body (a varint packet id and
// the payload). Varints are unsigned LEB128 of at most five bytes, as ByteStream writes them.
#include <cstddef>
#include <cstdint>

namespace Kelvane {

// The longest body a connection accepts. The game's largest packets (compressed world sections,
// account and mod data) are far below it; a longer declared length is a broken or hostile peer.
constexpr unsigned kMaxFrameLength = 4u * 1024u * 1024u;
// The longest varint.
constexpr unsigned kMaxVarIntBytes = 5;
// A whole frame of the longest body with its length prefix.
constexpr unsigned kMaxFrameBytes = kMaxFrameLength + kMaxVarIntBytes;

enum class FrameStatus {
    Complete,   // a whole frame is at the front
    Incomplete, // the bytes end inside the frame; more may come
    Malformed,  // the frame can never be read: zero length, too long, or an over-long varint
};

// Examines the frame at the front of data without consuming anything. For a complete frame,
// headerSize is the size of the length varint and bodyLength the declared length.
FrameStatus PeekFrame(const uint8_t* data, size_t size, unsigned& headerSize, unsigned& bodyLength);

// Decodes a varint at the front of data: the bytes it took, 0 when data ends inside it, or -1 when
// it runs past five bytes.
int PeekVarInt(const uint8_t* data, size_t size, uint32_t& value);

} // namespace Kelvane
