#pragma once
// Engine values as the tests build and compare them: byte streams made of given bytes, lists of
// names as plain strings, MD5 digests as text.
#include <cstdint>
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytestream.h"
#include "utils/kvstringutils.h"

namespace KvTest {

// A stream holding the bytes, read from the first.
inline Kelvane::ByteStream StreamOf(const std::vector<uint8_t>& bytes)
{
    Kelvane::ByteStream s;
    if (!bytes.empty()) s.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return s;
}

// The stream's bytes.
inline std::vector<uint8_t> BytesOf(const Kelvane::ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Count()); }

// The stream's bytes as a string.
inline std::string TextOf(const Kelvane::ByteStream& s) { return std::string(reinterpret_cast<const char*>(s.Data()), s.Count()); }

// The stream's bytes in lower-case hexadecimal, two digits a byte.
inline std::string Hex(const Kelvane::ByteStream& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < s.Count(); ++i) {
        out += digits[s.Data()[i] >> 4];
        out += digits[s.Data()[i] & 15];
    }
    return out;
}

// The four bytes of a 32-bit value as stored (little-endian).
inline std::string Int32Bytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The names in their order.
inline std::vector<std::string> Names(const Kelvane::ArrayList<Kelvane::IString>& list)
{
    std::vector<std::string> out;
    for (const Kelvane::IString& s : list) out.push_back(s.Str());
    return out;
}

// The MD5 digest of the text, as the engine writes it.
inline std::string Md5(const std::string& s) { return Kelvane::StringUtils::GetMD5(Kelvane::IString(s)).Str(); }

} // namespace KvTest
