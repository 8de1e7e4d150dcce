#pragma once
// Field encodings of the game's packets that entity and player packets share (the packet layer
// uses the same forms): the packet string, and f32 written from a double.
#include <string>
#include <string_view>

#include "utils/kvbytestream.h"

namespace EntityNS {

// varint byte length n; when n > 0 the n bytes and one zero byte; nothing more for n = 0.
void WritePacketString(Kelvane::ByteStream& stream, const std::string& text);
// Reads n + 1 bytes (checked against what is left before anything is allocated) and keeps the
// text up to its first zero byte. Throws std::overflow_error when the packet ends first.
std::string ReadPacketString(Kelvane::ByteStream& stream);
// The same into text, whose storage is reused (lines read many times a second); text is left
// as it was when the packet ends first.
void ReadPacketString(Kelvane::ByteStream& stream, std::string& text);
// The same text seen where it lies in the stream, without a copy: valid while the stream's bytes
// stay as they are (the packet's handling).
std::string_view ReadPacketStringView(Kelvane::ByteStream& stream);

// f32: the double rounded to single precision.
inline void WriteF32(Kelvane::ByteStream& stream, double value) { stream.WriteFloat(static_cast<float>(value)); }

} // namespace EntityNS
