#include "entities/packetfields.h"

#include <cstring>

namespace EntityNS {

void WritePacketString(Kelvane::ByteStream& stream, const std::string& text) { stream.WriteString(text); }

std::string ReadPacketString(Kelvane::ByteStream& stream)
{
    const uint32_t n = stream.ReadVarUInt();
    if (n == 0) return std::string();
    // The text and its zero byte must both be there before anything is taken.
    stream.EnsureReadable(uint64_t(n) + 1);
    const char* text = reinterpret_cast<const char*>(stream.ReadPointer());
    const void* zero = std::memchr(text, 0, n);
    std::string result(text, zero ? static_cast<const char*>(zero) - text : n);
    stream.Skip(n + 1);
    return result;
}

} // namespace EntityNS
