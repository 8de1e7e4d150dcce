#pragma once
// StringUtils: text conversions (UTF-8, wide, 32-bit and the C locale's narrow encoding), the
// UTF-8 stepping used by text layout and editing, the code-page-936 width of text, a
// case-insensitive string hash and MD5.
// Everything is static and pure; any thread may call it.
#include <cstdint>

#include "type/kvstring.h"

namespace Kelvane {

class StringUtils {
public:
    StringUtils() = default;
    StringUtils(const StringUtils&) = default;
    StringUtils& operator=(const StringUtils&) { return *this; }
    StringUtils& operator=(StringUtils&&) noexcept { return *this; }

    // UTF-8 <-> wide. A wide unit is one code point where wchar_t has 32 bits (as on Linux)
    // and a UTF-16 unit, with surrogate pairs, where it has 16. Invalid input (bad UTF-8,
    // surrogates, values beyond U+10FFFF) gives an empty result and a line on stderr;
    // UTF8ToUTF16 then also sets *ok to false. `flag` is accepted and ignored.
    static IString UTF16ToUTF8(const WIString& text);
    static WIString UTF8ToUTF16(const IString& text, bool flag = false, bool* ok = nullptr);

    // Wide <-> the current C locale's multibyte encoding. Any character that does not convert
    // makes the whole result empty. Zero characters inside the text are kept.
    static IString UnicodeToANSI(const WIString& text);
    static WIString ANSIToUnicode(const IString& text);

    // UTF-8 <-> code points. Invalid input (bad or overlong UTF-8, surrogates, beyond U+10FFFF)
    // throws std::range_error("bad conversion").
    static U32IString UTF8ToUnicode(const IString& text);
    static IString UnicodeToUTF8(const U32IString& text);

    // The code point of the sequence at p. Continuation bytes are not validated (the classic
    // lead-byte arithmetic), but a sequence cut short by the terminating zero is never read
    // past: it gives U+FFFD. A null p gives 0.
    static int GetUTF32CharFromUTF8(const char* p);
    // The number of bytes that follow a lead byte (0 for ASCII and stray continuation bytes).
    static unsigned GetTrailingBytesForUTF8(unsigned char lead);
    // Strictly decodes the one character at text (at most `available` bytes): returns its
    // length, 1-4, and the code point, or 0 for invalid UTF-8 (overlong, surrogate, beyond
    // U+10FFFF, cut short, stray continuation).
    static unsigned DecodeUTF8Char(const char* text, size_t available, char32_t& codePoint);
    // The byte offset of the index-th character of the zero-terminated text; the character
    // count gives the length, a larger index gives -1. Offsets never pass the text's end.
    static int GetUTF8IndexFromUTF32Index(const char* text, unsigned index);

    // Stepping by whole characters, for text that may hold invalid UTF-8: a byte that starts no
    // valid sequence is a character of its own. The byte length of the character at text (0 when
    // nothing is available), and the start of the character that ends at index (index > 0).
    static unsigned GetUTF8CharLength(const char* text, size_t available);
    static size_t GetUTF8CharStartBefore(const char* text, size_t index);
    // Text measured as the double-byte code page 936 measures it, where layout grids, caret
    // steps and length limits were made for it: a character below U+0080 counts one, any other
    // character (and any byte that starts no valid one) two.
    static unsigned GetCodePage936CharWidth(const char* text, size_t available);
    static size_t GetCodePage936Width(const char* text, size_t length);
    static size_t GetCodePage936Width(const IString& text);

    // The MPQ string hash over every byte (zero bytes included), ignoring ASCII case.
    // hashType selects the table row, 0-4; anything else throws Exception.
    static uint32_t GetHashCode(const IString& text, int hashType);

    // 32 lowercase hexadecimal digits. data may be null only when count is 0.
    static IString GetMD5(const unsigned char* data, unsigned offset, unsigned count);
    // The digest of all of the string's bytes, including zero bytes inside it.
    static IString GetMD5(IString text);
};

} // namespace Kelvane
