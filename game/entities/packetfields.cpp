/*
 * Writes and reads the packet string. Both ways of reading take the length, check that the text
 * and its closing zero byte are there, cut the text at its first zero byte and still consume the
 * full length; they differ in whether the text is copied.
 */
#include "entities/packetfields.h"

#include <cstring>

namespace EntityNS {

void WritePacketString(Kelvane::ByteStream& stream, const std::string& text) { stream.WriteString(text); }

std::string ReadPacketString(Kelvane::ByteStream& stream)
{
    std::string result;
    ReadPacketString(stream, result);
    return result;
}

void ReadPacketString(Kelvane::ByteStream& stream, std::string& text)
{
    const uint32_t n = stream.ReadVarUInt();
    if (n == 0) {
        text.clear();
        return;
    }
    // The text and its zero byte must both be there before anything is taken.
    stream.EnsureReadable(uint64_t(n) + 1);
    const char* bytes = reinterpret_cast<const char*>(stream.ReadPointer());
    const void* zero = std::memchr(bytes, 0, n);
    // With n = 5 and the bytes a, b, 0, c, d the text becomes "ab", yet all 6 bytes are skipped so
    // the next field starts in the right place.
    text.assign(bytes, zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : n);
    stream.Skip(n + 1);
}

std::string_view ReadPacketStringView(Kelvane::ByteStream& stream)
{
    const uint32_t n = stream.ReadVarUInt();
    if (n == 0) return {};
    // Widened to 64 bits before adding 1, since a length of 0xFFFFFFFF would wrap to 0 and pass
    // the check.
    stream.EnsureReadable(uint64_t(n) + 1);
    const char* bytes = reinterpret_cast<const char*>(stream.ReadPointer());
    const void* zero = std::memchr(bytes, 0, n);
    // The view starts at the pointer taken before this skip.
    stream.Skip(n + 1);
    return std::string_view(bytes, zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : n);
}

} // namespace EntityNS
