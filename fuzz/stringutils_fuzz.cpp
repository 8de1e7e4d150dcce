// Text conversions and UTF-8 stepping over arbitrary bytes: nothing reads outside the text,
// valid text round-trips, and every code page 936 decoding is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/kvcodepage.h"
#include "utils/kvstringutils.h"

using namespace Kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const IString text(bytes);

    // Stepping over a zero-terminated copy: exactly sized so that ASan sees any overread.
    char* z = new char[size + 1];
    std::memcpy(z, data, size);
    z[size] = '\0';
    const size_t length = std::strlen(z);
    for (size_t i = 0; i <= length; ++i) StringUtils::GetUTF32CharFromUTF8(z + i);
    for (unsigned index = 0; index <= length + 1; ++index) {
        const int offset = StringUtils::GetUTF8IndexFromUTF32Index(z, index);
        if (offset < -1 || offset > static_cast<int>(length)) __builtin_trap();
    }
    delete[] z;

    bool valid = true;
    try {
        const U32IString points = StringUtils::UTF8ToUnicode(text);
        if (StringUtils::UnicodeToUTF8(points).Str() != bytes) __builtin_trap();
    } catch (const std::range_error&) {
        valid = false;
    }
    if (valid) {
        bool ok = false;
        const WIString wide = StringUtils::UTF8ToUTF16(text, false, &ok);
        if (!ok || StringUtils::UTF16ToUTF8(wide).Str() != bytes) __builtin_trap();
    }

    // Decoding code page 936 always gives valid UTF-8; encoding never fails.
    const IString decoded = Platform::CodePage936ToUTF8(text);
    try {
        StringUtils::UTF8ToUnicode(decoded);
    } catch (const std::range_error&) {
        __builtin_trap();
    }
    Platform::UTF8ToCodePage936(text);

    StringUtils::GetHashCode(text, static_cast<int>(size % 5));
    StringUtils::GetMD5(text);
    return 0;
}
