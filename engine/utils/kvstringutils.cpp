/*
 * Converts text between UTF-8, wide, 32-bit and locale encodings, steps through it by character,
 * and hashes it. Strict decoding rests on DecodeUTF8Char: whole-string converters reach it through
 * DecodeUTF8, while stepping and width functions use it one character at a time.
 * GetUTF32CharFromUTF8 and GetUTF8IndexFromUTF32Index rely on the lead byte alone, through
 * TrailingBytes, so on malformed text they can disagree with the strict functions. Bad input
 * surfaces as an empty string, an exception or a zero length, depending on the function.
 */
#include "utils/kvstringutils.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "utils/kvexception.h"
#include "utils/kvmd5.h"

namespace Kelvane {

namespace {

// The lead-byte table: how many bytes follow a lead byte.
constexpr unsigned TrailingBytes(unsigned char lead)
{
    // A stray continuation byte (0x80-0xBF) gives 0, so it is stepped over alone. The five- and
    // six-byte forms still count here although DecodeUTF8Char refuses them. The result indexes
    // kOffsetsFromUTF8, so it must not exceed 5.
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}

// The ConvertUTF offsets: what the lead byte's marker bits add to the accumulated value.
constexpr uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};

constexpr char32_t kReplacement = 0xFFFD;

// Strict UTF-8 decoding of a whole string. Returns false and the offending byte offset on failure.
bool DecodeUTF8(const std::string& in, std::u32string& out, size_t& errorAt)
{
    out.clear();
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        char32_t cp;
        const unsigned length = StringUtils::DecodeUTF8Char(in.data() + i, in.size() - i, cp);
        if (length == 0) {
            // out still holds the characters decoded before this offset; both callers discard it.
            errorAt = i;
            return false;
        }
        out.push_back(cp);
        i += length;
    }
    return true;
}

bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Does no checking of its own: callers must pass a scalar value, or a surrogate would be encoded
// as three bytes. For example, U+20AC takes the third branch and becomes E2 82 AC.
void AppendUTF8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The MPQ hash table, 5 rows of 256, computed at compile time.
constexpr std::array<uint32_t, 0x500> BuildHashTable()
{
    std::array<uint32_t, 0x500> table{};
    uint32_t seed = 0x00100001u;
    for (uint32_t i = 0; i < 256; ++i) {
        for (uint32_t r = 0; r < 5; ++r) {
            // The seed stays below 0x2AAAAB, so the product fits in 32 bits. Each entry uses two
            // steps, high half first, and the sequence runs across the five rows before the next
            // column, so swapping the loops would change the table.
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const uint32_t hi = seed & 0xFFFF;
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const uint32_t lo = seed & 0xFFFF;
            table[r * 256 + i] = (hi << 16) | lo;
        }
    }
    return table;
}

constexpr std::array<uint32_t, 0x500> kHashTable = BuildHashTable();
// Entry 256 is the second one generated and entry 1 the sixth, so these values also pin the loop
// order.
static_assert(kHashTable[0] == 0x55C636E2u && kHashTable[1] == 0x02BE0170u && kHashTable[256] == 0x76F8C1B1u,
              "hash table seed sequence");

} // namespace

IString StringUtils::UTF16ToUTF8(const WIString& text)
{
    const std::wstring& in = text.Str();
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = static_cast<char32_t>(in[i]);
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and
        // the extra increment skips the low half. An unpaired half stays in cp and is refused by
        // the scalar check below.
        if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size()) {
            const char32_t low = static_cast<char32_t>(in[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (!IsScalarValue(cp)) {
            std::fprintf(stderr, "UTF16ToUTF8: invalid character U+%04X at index %zu\n", static_cast<unsigned>(cp), i);
            return IString();
        }
        AppendUTF8(out, cp);
    }
    return IString(std::move(out));
}

WIString StringUtils::UTF8ToUTF16(const IString& text, bool /*flag*/, bool* ok)
{
    if (ok) *ok = true;
    std::u32string points;
    size_t errorAt = 0;
    if (!DecodeUTF8(text.Str(), points, errorAt)) {
        std::fprintf(stderr, "UTF8ToUTF16: invalid UTF-8 at byte %zu\n", errorAt);
        if (ok) *ok = false;
        return WIString();
    }
    std::wstring out;
    out.reserve(points.size());
    for (char32_t cp : points) {
        // Splits what UTF16ToUTF8 joins: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
        // give D83D and lower ten bits 0x200 give DE00.
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return WIString(std::move(out));
}

IString StringUtils::UnicodeToANSI(const WIString& text)
{
    std::string out;
    // The state is carried from character to character, as a stateful encoding needs.
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (wchar_t wc : text.Str()) {
        const size_t n = std::wcrtomb(buffer, wc, &state);
        if (n == static_cast<size_t>(-1)) return IString();
        out.append(buffer, n);
    }
    // Close any shift sequence of a stateful encoding.
    const size_t n = std::wcrtomb(buffer, L'\0', &state);
    // Converting the zero character writes any closing shift sequence followed by a zero byte; n -
    // 1 drops that byte. With no shift pending n is 1 and nothing is added.
    if (n != static_cast<size_t>(-1) && n > 1) out.append(buffer, n - 1);
    return IString(std::move(out));
}

WIString StringUtils::ANSIToUnicode(const IString& text)
{
    const std::string& in = text.Str();
    std::wstring out;
    out.reserve(in.size());
    std::mbstate_t state{};
    size_t i = 0;
    while (i < in.size()) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, in.data() + i, in.size() - i, &state);
        // -1 marks an invalid sequence and -2 one cut short. The call was given all the remaining
        // bytes, so nothing could complete it.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return WIString();
        out.push_back(wc);
        i += n == 0 ? 1 : n; // 0: a zero character, one byte long
    }
    return WIString(std::move(out));
}

U32IString StringUtils::UTF8ToUnicode(const IString& text)
{
    std::u32string out;
    size_t errorAt = 0;
    if (!DecodeUTF8(text.Str(), out, errorAt)) throw std::range_error("bad conversion");
    return U32IString(std::move(out));
}

IString StringUtils::UnicodeToUTF8(const U32IString& text)
{
    std::string out;
    out.reserve(text.Length());
    for (char32_t cp : text.Str()) {
        if (!IsScalarValue(cp)) throw std::range_error("bad conversion");
        AppendUTF8(out, cp);
    }
    return IString(std::move(out));
}

// codePoint is written only on success, so on a 0 return it keeps the caller's value.
unsigned StringUtils::DecodeUTF8Char(const char* text, size_t available, char32_t& codePoint)
{
    if (!text || available == 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char b = s[0];
    if (b < 0x80) {
        codePoint = b;
        return 1;
    }
    unsigned need;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only start overlong forms, and F5 upwards only values beyond U+10FFFF, so
    // they fall through to the refusal.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // available is at least 1 here, so the subtraction cannot wrap, and the loop below stays
    // within the given bytes.
    if (available - 1 < need) return 0;
    for (unsigned k = 1; k <= need; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    // Catches what the lead byte cannot: E0 80 80 decodes to 0, below 0x800; ED A0 80 to the
    // surrogate D800; F4 90 80 80 to 0x110000.
    if (cp < min || !IsScalarValue(cp)) return 0;
    codePoint = cp;
    return need + 1;
}

unsigned StringUtils::GetTrailingBytesForUTF8(unsigned char lead) { return TrailingBytes(lead); }

int StringUtils::GetUTF32CharFromUTF8(const char* p)
{
    if (!p) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned trailing = TrailingBytes(s[0]);
    uint32_t value = s[0];
    for (unsigned k = 1; k <= trailing; ++k) {
        if (s[k] == 0) return static_cast<int>(kReplacement); // cut short by the end of the text
        value = (value << 6) + s[k];
    }
    // Marker bits were added in with the data and are taken off at once: C3 A9 gives (0xC3 << 6) +
    // 0xA9 = 0x3169, less 0x3080 is 0xE9. Unsigned arithmetic keeps this right even where the
    // longer forms wrap.
    return static_cast<int>(value - kOffsetsFromUTF8[trailing]);
}

int StringUtils::GetUTF8IndexFromUTF32Index(const char* text, unsigned index)
{
    const size_t length = text ? std::strlen(text) : 0;
    size_t offset = 0;
    unsigned count = 0;
    while (offset < length) {
        if (count == index) return static_cast<int>(offset);
        // May jump past length when the last sequence is cut short, which is why the return below
        // uses length and not offset. For the bytes 61 E2, offset goes 0, 1, 4, and index 2 gives
        // 2.
        offset += 1 + TrailingBytes(static_cast<unsigned char>(text[offset]));
        ++count;
    }
    // A last sequence cut short counts as one character ending at the text's end.
    return count == index ? static_cast<int>(length) : -1;
}

unsigned StringUtils::GetUTF8CharLength(const char* text, size_t available)
{
    if (!text || available == 0) return 0;
    char32_t cp = 0;
    const unsigned length = DecodeUTF8Char(text, available, cp);
    // Counting an invalid byte as one long lets loops that step by this result advance.
    return length == 0 ? 1 : length;
}

size_t StringUtils::GetUTF8CharStartBefore(const char* text, size_t index)
{
    if (!text || index == 0) return 0;
    // At most one valid sequence of two or more bytes ends at index (a lead byte is never a
    // continuation byte), and stepping forward meets its start; otherwise the last byte stands
    // alone.
    for (size_t back = 2; back <= 4 && back <= index; ++back) {
        char32_t cp = 0;
        // The decoded length must equal back exactly: in "ab", two bytes back decodes 'a' with
        // length 1, so the answer comes from the fallback, index - 1.
        if (DecodeUTF8Char(text + index - back, back, cp) == back) return index - back;
    }
    return index - 1;
}

unsigned StringUtils::GetCodePage936CharWidth(const char* text, size_t available)
{
    if (!text || available == 0) return 0;
    return static_cast<unsigned char>(text[0]) < 0x80 ? 1 : 2;
}

size_t StringUtils::GetCodePage936Width(const char* text, size_t length)
{
    size_t width = 0;
    for (size_t i = 0; i < length;) {
        width += GetCodePage936CharWidth(text + i, length - i);
        // Width and advance are separate measures: 61 E4 BD A0 has width 1 + 2 = 3 over four
        // bytes, while a stray byte adds two and advances one. text must not be null unless length
        // is 0.
        i += GetUTF8CharLength(text + i, length - i);
    }
    return width;
}

size_t StringUtils::GetCodePage936Width(const IString& text)
{
    return GetCodePage936Width(text.Str().data(), text.Str().size());
}

uint32_t StringUtils::GetHashCode(const IString& text, int hashType)
{
    if (hashType < 0 || hashType > 4)
        throw Exception(IString("GetHashCode: hash type %d is outside 0-4", hashType));
    const uint32_t* row = kHashTable.data() + hashType * 256;
    uint32_t s1 = 0x7FED7FEDu;
    uint32_t s2 = 0xEEEEEEEEu;
    for (char ch : text.Str()) {
        uint32_t c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A'; // ASCII only, whatever the locale
        // s1 is updated first, and the s2 line uses the new value, so the order matters. Sums wrap
        // at 32 bits by design of the hash; an empty text returns the starting s1.
        s1 = row[c] ^ (s1 + s2);
        s2 = c + s1 + s2 + (s2 << 5) + 3;
    }
    return s1;
}

IString StringUtils::GetMD5(const unsigned char* data, unsigned offset, unsigned count)
{
    if (!data && count) throw Exception("GetMD5: null data");
    // With count 0 the offset is ignored and the digest is that of empty input. Otherwise the
    // caller must ensure that offset + count lies within data.
    return MD5::ToHex(MD5::Of(count ? data + offset : nullptr, count));
}

IString StringUtils::GetMD5(IString text) { return MD5::ToHex(MD5::Of(text.Str().data(), text.Length())); }

} // namespace Kelvane
